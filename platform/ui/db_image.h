#pragma once

#include <QLabel>
#include <QPixmap>

#include "platform/ui/db_control.h"

// A picture stored in a BLOB field, scaled to fit the control with its
// proportions kept. LoadFromFile and ClearPicture change the field under
// the same editing rules as typing.
class TDBImage : public QLabel, public TDBControl {
 public:
  explicit TDBImage(QWidget* parent = nullptr, const QString& name = {});

  // Raises Exception when the file cannot be read or holds no picture;
  // the field is then left as it was.
  void LoadFromFile(const QString& path);
  void ClearPicture();
  const QPixmap& Picture() const { return picture_; }

 protected:
  void ShowField() override;
  void WriteField() override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Rescale();

  QPixmap picture_;
  QByteArray pending_;
};
