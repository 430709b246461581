#include "platform/report/picture_limits.h"

#include <QBuffer>
#include <QImageReader>

bool DecodeBoundedPicture(const QByteArray& data, QImage& out, QString* reason) {
  auto fail = [&](const QString& why) {
    if (reason) *reason = why;
    return false;
  };
  QBuffer buffer;
  buffer.setData(data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  QSize size = reader.size();
  if (!size.isValid()) return fail(QStringLiteral("not a picture"));
  if (size.width() > kMaxPictureSide || size.height() > kMaxPictureSide ||
      qint64(size.width()) * size.height() > kMaxPicturePixels)
    return fail(QStringLiteral("a picture of %1 x %2 pixels is too large").arg(size.width()).arg(size.height()));
  reader.setAllocationLimit(static_cast<int>(kMaxPicturePixels * 4 / (1024 * 1024) + 1));
  QImage img;
  if (!reader.read(&img)) return fail(reader.errorString());
  out = img;
  return true;
}
