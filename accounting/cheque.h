#pragma once

// "Print Cheque" (Report Center), the cheque window: one cheque's date, payee
// (typed, or taken from a customer, vendor or staff member), amount in
// figures and in words in the interface language, and whether "OR BEARER" is
// struck out; printed onto cheque stationery through five labels the window
// fills. Nothing is stored.

#include <QString>
#include <memory>

#include "platform/report/report.h"
#include "platform/ui/form_base.h"
#include "printing/report_runner.h"

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class TDBCalcEdit;
class TDBDateEdit;
class TDBLookupCombo;
class TLinkLabel;

// The amount in words as the interface language writes it: Traditional
// Chinese under "BIG5", Simplified under "GB", English otherwise.
QString ChequeAmountInWords(double Amount, const QString& LanguageCode);
// The amount as the cheque prints it: thousands separators, two decimals.
QString ChequeAmountText(double Amount);

class TfmCheque : public TForm {
  Q_OBJECT

 public:
  explicit TfmCheque(QWidget* parent = nullptr);
  ~TfmCheque() override;

  TReport ppReport1;
  TReportRunner Runner;

  QLabel* lblCompany;
  TDBDateEdit* wwDBDTDate;
  QLineEdit* edPayee;
  TLinkLabel* fcLabelBearer;
  TDBCalcEdit* adEditAmount;
  QLineEdit* edAmountWord;
  TDBLookupCombo* wwDBLCClientCode;
  TDBLookupCombo* wwDBLCSoldBy;
  QPushButton* BitBtnPreview;
  QPushButton* BitBtnPrint;
  QPushButton* BitBtnClose;
  QMenu* PopupMenu1;
  QAction* ModifyVoucherFormat1;

  // The window opened these tables itself and closes them again.
  bool CloseClient = false;
  bool CloseStaff = false;
  bool CloseCo = false;

  bool BearerStruckOut() const;

  void adEditAmountExit();
  void wwDBLCClientCodeCloseUp();
  void wwDBLCSoldByCloseUp();
  void fcLabelBearerClick();
  void BitBtnPreviewClick() { PrintReport(TReportSender::Preview); }
  void BitBtnPrintClick() { PrintReport(TReportSender::Print); }
  void ModifyVoucherFormat1Click();
  // Fills the five labels from the controls and sends the report.
  void PrintReport(TReportSender Sender);

  static std::unique_ptr<TReportLayout> BuiltInLayout();

 protected:
  void FormShow() override;
  void FormClose() override;
  bool FormKeyDown(QKeyEvent* Key) override;

 private:
  void siLangRT1ChangeLanguage();
  void FillLabels();
};

// Registers "IssueCheque1" with the main window's dispatcher.
void RegisterChequeCommand();
