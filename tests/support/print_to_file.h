#pragma once

// The printer dialog answered as a person sending a print to a file would:
// the last printer of the list (the file printer) chosen, the file named,
// the dialog accepted. Off screen nothing waits on a real printer.

#include <QComboBox>
#include <QLineEdit>
#include <QPrintDialog>

namespace qvs_test {

inline void PrintToFile(QPrintDialog* Dialog, const QString& File) {
  auto* Printers = Dialog->findChild<QComboBox*>(QStringLiteral("printers"));
  Printers->setCurrentIndex(Printers->count() - 1);
  Dialog->findChild<QLineEdit*>(QStringLiteral("filename"))->setText(File);
  Dialog->accept();
}

}  // namespace qvs_test
