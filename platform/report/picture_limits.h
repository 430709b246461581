#pragma once

// Pictures come from layout files and BLOB fields, both outside input: the
// header's size is checked before a single pixel is decoded.

#include <QByteArray>
#include <QImage>
#include <QString>

constexpr int kMaxPictureSide = 16384;
constexpr qint64 kMaxPicturePixels = 40LL * 1000 * 1000;

// Decodes a PNG, JPEG, BMP or GIF picture within the limits above; false
// with the reason when the data is no picture or too large.
bool DecodeBoundedPicture(const QByteArray& data, QImage& out, QString* reason = nullptr);
