#pragma once

// Bank reconciliation: the journal lines of one bank account within a
// date range, each ticked (Jnl.Checked) once it has appeared on the bank
// statement. The figures follow from the ticks: the account's balance
// before the range and at its end, the range's movement, what is not yet
// presented (the unticked lines) and the statement balance that follows.
//
// TBankRecData holds the datasets and the arithmetic and touches no
// widget, so the benchmark can drive it alone; TfmBankRec is the window
// over it ("Bank Reconciliation"). Nothing but the Checked field of journal lines is ever written.
// Ticking one line posts it on its own; turning every tick round is one
// transaction of dbKRV, so a failure leaves every tick as it was.

#include <QString>
#include <memory>

#include "engine/components/query.h"
#include "engine/components/table.h"
#include "platform/data/data_source.h"
#include "platform/report/pipeline.h"
#include "platform/report/report.h"
#include "platform/rtl/datetime.h"
#include "platform/ui/form_base.h"
#include "printing/report_runner.h"

class QAction;
class QLabel;
class QMenu;
class QPushButton;
class TDBDateEdit;
class TDBGrid;
class TDBLookupCombo;
class Tdm;

// The journal table's filter for an account and an inclusive date range,
// the code and the dates as the engine's quoted literals:
// (AcCode='1020') and (JnlDate>= DATE'2018-10-01') and (JnlDate<= DATE'2018-10-31')
QString BankRecFilter(const QString& AcCode, TDateTime FromDate, TDateTime ToDate);

class TBankRecData {
 public:
  explicit TBankRecData(Tdm& Dm);
  ~TBankRecData();
  TBankRecData(const TBankRecData&) = delete;
  TBankRecData& operator=(const TBankRecData&) = delete;

  TVODQuery quAcCode;
  TVODTable taJnl;
  TVODQuery quOpening;
  TVODQuery quAcBalance;
  TVODQuery quJnl;
  TDataSource dsAcCode, dsJnl, dsOpening, dsAcBalance, dsquJnl;

  // Sum of Balance over the range, and over its unticked lines.
  double CurAmt = 0;
  double TempAmt = 0;

  // The bank accounts that take postings, afresh.
  void OpenAccounts();
  // Filters the journal to the account and range, totals it and opens the
  // two balance queries; the account list is moved to the account.
  void ApplyFilter(const QString& AcCode, TDateTime FromDate, TDateTime ToDate);
  bool Applied() const { return taJnl.Active(); }
  void CalcTotals();
  // Turns every tick of the range round in one transaction; the current
  // line, the controls and the totals are put back however it ends.
  void InvertChecks();
  // The report's lines of the range, in date and number order.
  void OpenReportLines();
  void Close();

  const QString& AcCode() const { return acCode_; }
  TDateTime FromDate() const { return fromDate_; }
  TDateTime ToDate() const { return toDate_; }
  // The chosen account's OpeningBal (0 when none is chosen).
  double AccountOpeningBal() const { return openingBal_; }

  // The shown figures.
  double AccountOpening();
  double AccountBalance();
  double UnPresentedAmt() const { return TempAmt; }
  double BankBalance() { return AccountBalance() - TempAmt; }

  // After every change of the figures (a posted tick, an inversion).
  std::function<void()> OnTotalsChanged;

 private:
  void taJnlAfterPost();
  void RefreshBalance();
  void ReturnTo(const TBookmark& Mark);

  Tdm& FDm;
  QString acCode_;
  TDateTime fromDate_{}, toDate_{};
  double openingBal_ = 0;
};

class TfmBankRec : public TForm {
  Q_OBJECT

 public:
  explicit TfmBankRec(QWidget* parent = nullptr);
  ~TfmBankRec() override;

  TBankRecData Rec;
  TReport ppReport1;
  TReportPipeline ppJournal, ppAcChart, ppCompany, ppAccountOpening, ppAccountBalance;
  TReportRunner Runner;

  TDBDateEdit* wwDBDTFromDate;
  TDBDateEdit* wwDBDTToDate;
  TDBLookupCombo* wwDBLCACCode;
  QLabel* lblAcName;
  TDBGrid* wwDBGrid1;
  QLabel* lblOpening;
  QLabel* lblCurrent;
  QLabel* lblBalance;
  QLabel* lblUnPresented;
  QLabel* lblBank;
  QPushButton* BitBtnPreview;
  QPushButton* BitBtnPrint;
  QPushButton* BitBtnCancel;
  QMenu* PopupMenu1;
  QAction* ModifyVoucherFormat1;
  QAction* SendReportbyEMail1;

  void wwDBDTFromDateExit();
  void wwDBLCACCodeCloseUp();
  void wwDBGrid1TitleButtonClick(int Column);
  void wwDBGrid1Exit();
  void ppDetailBand1BeforePrint(TReportBand* Band);
  void BitBtnPreviewClick() { PrintReport(TReportSender::Preview); }
  void BitBtnPrintClick() { PrintReport(TReportSender::Print); }
  void SendReportbyEMail1Click() { PrintReport(TReportSender::EMail); }
  void ModifyVoucherFormat1Click();
  void LoadFormat();
  void PrintReport(TReportSender Sender);
  // The five figures as shown, "#,0.00".
  void ShowTotals();

  static std::unique_ptr<TReportLayout> BuiltInLayout();

 protected:
  void FormShow() override;
  void FormClose() override;
  bool FormKeyDown(QKeyEvent* Key) override;

 private:
  void ApplyFilter();
  void siLangRT1ChangeLanguage();
};

// Registers "BankReconciliation1" with the main window's dispatcher.
void RegisterBankReconciliationCommand();
