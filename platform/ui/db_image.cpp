/*
 * Shows a picture kept as encoded bytes in a field. Loading and clearing put the new bytes in
 * pending_ before Commit, WriteField hands them to the field, and ShowField decodes the field into
 * picture_, from which Rescale makes the visible pixmap.
 */
#include "platform/ui/db_image.h"

#include <QFile>

#include "platform/data/fields.h"
#include "platform/rtl/exception.h"

TDBImage::TDBImage(QWidget* parent, const QString& name) : QLabel(parent), TDBControl(this) {
  setObjectName(name);
  setAlignment(Qt::AlignCenter);
  setMinimumSize(1, 1);
}

void TDBImage::ShowField() {
  picture_ = QPixmap();
  TField* f = Field();
  if (f && !f->IsNull()) {
    const Variant::Bytes bytes = f->AsVariant().AsBytes();
    picture_.loadFromData(bytes.data(), static_cast<uint>(bytes.size()));
  }
  Rescale();
}

void TDBImage::WriteField() {
  TField* f = Field();
  if (!f) return;
  if (pending_.isEmpty()) {
    f->Clear();
    return;
  }
  f->SetAsVariant(Variant(Variant::Bytes(pending_.begin(), pending_.end())));
}

void TDBImage::LoadFromFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    throw Exception(u"Cannot open file \"" + path.toStdU16String() + u"\"");
  const QByteArray data = file.readAll();
  // A trial decode ahead of BeginChange, so a bad file never starts a change.
  QPixmap check;
  if (!check.loadFromData(data))
    throw Exception(u"\"" + path.toStdU16String() + u"\" is not a picture");
  if (!BeginChange()) return;
  pending_ = data;
  Commit();
}

void TDBImage::ClearPicture() {
  if (!BeginChange()) return;
  pending_.clear();
  Commit();
}

void TDBImage::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  Rescale();
}

void TDBImage::Rescale() {
  if (picture_.isNull()) {
    setPixmap(QPixmap());
    return;
  }
  // Scaled from the full picture each time, so repeated resizing loses no detail. A 400x200
  // picture in a 100x100 area shows as 100x50.
  setPixmap(picture_.scaled(contentsRect().size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}
