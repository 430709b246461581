#pragma once

#include <QHash>
#include <QString>
#include <functional>

#include "engine/components/table.h"
#include "exchange/import_wizard.h"
#include "platform/ui/form_base.h"

class QComboBox;
class QListWidget;
class QPushButton;

// The window "Import Data from Others Format File": one of sixteen master
// files of the company chosen, filled from a file of another program
// through the import wizard, with the run's counts in its log. Rows go
// through the main data module's tables and their rules; customers and
// vendors through two tables of the window whose events give new parties
// their defaults.
class TfmImportw : public TForm {
  Q_OBJECT

 public:
  explicit TfmImportw(QWidget* parent = nullptr);
  ~TfmImportw() override;

  QListWidget* ListBox1;
  QComboBox* cbFiles;
  QPushButton* BitBtnStart;
  QPushButton* BitBtnClose;
  TVODTable taClient;
  TVODTable taVendor;

  // What the window gives the wizard and reads back from it.
  struct TSMIWizardDlg {
    QHash<QString, QString> Texts;
    TDataSet* DataSet = nullptr;
    QString KeyFieldNames;
    QString InitialDir;
    QString SourceFileName;
    TImportStatistics Statistics;
  } SMIWizardDlg1;

  // The wizard's saved specifications, in the user's data folder.
  QString SpecificationFile;
  // Tests drive the wizard through this: it gets the wizard before it runs
  // (and may run it itself, answering the modal result).
  std::function<int(TfmImportWizard&)> RunWizard;

  void BitBtnStartClick();
  void BitBtnCloseClick();
  void LoadWizardStrings();
  void taClientNewRecord(TDataSet* DataSet);
  void taVendorNewRecord(TDataSet* DataSet);
  void taClientBeforePost(TDataSet* DataSet);
  void taVendorBeforePost(TDataSet* DataSet);

  // The keys of the wizard's texts, in the order they are applied.
  static const QStringList& WizardKeys();

 protected:
  void FormShow() override;

 private:
  void Run();
};

// Puts the window behind the main window's "Import Data from Other Format
// File".
void RegisterImportWCommand();
