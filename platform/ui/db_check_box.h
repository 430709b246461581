#pragma once

#include <QCheckBox>

#include "platform/ui/db_control.h"

// A check box over a Boolean field, or over a text field that stores
// ValueChecked / ValueUnchecked. A click writes the field at once.
class TDBCheckBox : public QCheckBox, public TDBControl {
 public:
  explicit TDBCheckBox(QWidget* parent = nullptr, const QString& name = {});

  QString ValueChecked = QStringLiteral("True");
  QString ValueUnchecked = QStringLiteral("False");

 protected:
  void ShowField() override;
  void WriteField() override;
  void nextCheckState() override;
};
