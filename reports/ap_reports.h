#pragma once

// The accounts-payable reports: what the shop paid its vendors (by vendor
// and by date, with the bills each payment settled), the vendor ledger of
// the payables journal with its running balance, every vendor's balance at
// a date, the open vendor bills and their aging by days past due, the
// vendor list and the printed payable voucher. Each dialog is the common
// report window with its ranges, queries, calculated fields and built-in
// layout; none writes anything.
//
// The vendor dialogs narrow the main module's party table to vendors
// (index "MCode", filter "MType='V'") while they are shown and put the
// filter away when they close.

#include <QString>

#include "engine/components/query.h"
#include "engine/components/table.h"
#include "platform/data/data_source.h"
#include "reports/stock_reports.h"

class QCheckBox;

// NetOpening of the journal: the vendor's payables lines before the period
// (Dr - Cr) less its stored opening balance; a vendor owed money is
// negative. Missing values count as 0.
double JournalNetOpening(const Variant& JnlOpening, const Variant& VendorOpening);
// NetOpening of the balance report: the stored opening plus Cr - Dr up to
// the as-at date; positive when the shop owes.
double BalanceNetOpening(const Variant& OpeningBal, const Variant& JnlOpening);

// The vendor dialogs' common window: the vendor pair over Tdm.taClient.
// The payables dialogs reuse the stock reports' base for its parameter
// binding, table holding and pipeline registration.
class TApReportDialog : public TStockReportDialog {
  Q_OBJECT

 public:
  TApReportDialog(const char* className, bool WithDates, QWidget* parent);

 protected:
  void SetDefaults() override;
  void CloseTables() override;
  // Every marker of the vendor range and, where given, of the dates.
  void BindRange(TVODQuery& Query, bool Dates) const;
};

class TDlgVendorPayment : public TApReportDialog {
  Q_OBJECT

 public:
  explicit TDlgVendorPayment(QWidget* parent = nullptr) : TDlgVendorPayment("TDlgVendorPayment", parent) {}

  TVODQuery quVp;
  TVODTable taVpItem, taInvunpay;
  TDataSource dsVp, dsVpItem, dsInvunpay;
  TReportPipeline ppVP, ppPaymentDetail, ppInvoice, ppVendor;

  void ppSummaryBand2AfterPrint(TReportBand* Band);

 protected:
  TDlgVendorPayment(const char* className, QWidget* parent);
  std::unique_ptr<TReportLayout> BuiltInLayout() override;
  void RunQueries() override;
  bool MainQueryEmpty() override { return quVp.IsEmpty(); }
  void CloseQueries() override;
  void AfterLoadFormat() override;
  void CloseTables() override;
  // The sub-report of the bills a payment settled.
  void PaymentDetail(TReportBand& Band, double Width, bool WithDateHead);
};

class TDlgVendorPaymentByDate : public TDlgVendorPayment {
  Q_OBJECT

 public:
  explicit TDlgVendorPaymentByDate(QWidget* parent = nullptr);

 protected:
  std::unique_ptr<TReportLayout> BuiltInLayout() override;
};

class TDlgAPJournal : public TApReportDialog {
  Q_OBJECT

 public:
  explicit TDlgAPJournal(QWidget* parent = nullptr);

  QCheckBox* cbZero;
  TVODQuery quOpening, quVendor, quApJnl;
  TDataSource dsVendor, dsApJnl;
  TReportPipeline ppMaster, ppVendor, ppApJnl;

  void quVendorCalcFields(TDataSet* DataSet);

 protected:
  std::unique_ptr<TReportLayout> BuiltInLayout() override;
  void SetDefaults() override;
  void RunQueries() override;
  bool MainQueryEmpty() override { return quVendor.IsEmpty(); }
  void CloseQueries() override;
  void AfterLoadFormat() override;
  void CloseTables() override;
};

class TDlgVendorBalance : public TApReportDialog {
  Q_OBJECT

 public:
  explicit TDlgVendorBalance(QWidget* parent = nullptr);

  TDBDateEdit* wwDBDTAsDate;
  TVODQuery quBalance, quVendor;
  TDataSource dsVendor;
  TReportPipeline ppVendor;
  TDateTime AsDate{};

  void quVendorCalcFields(TDataSet* DataSet);

 protected:
  std::unique_ptr<TReportLayout> BuiltInLayout() override;
  void SetDefaults() override;
  void CompleteRanges() override;
  void RunQueries() override;
  bool MainQueryEmpty() override { return quVendor.IsEmpty(); }
  void CloseQueries() override;
  void CloseTables() override;
};

class TDlgVendorUnpaid : public TApReportDialog {
  Q_OBJECT

 public:
  explicit TDlgVendorUnpaid(QWidget* parent = nullptr);

  TVODQuery quVendor, quUnpay;
  TDataSource dsVendor, dsUnpay;
  TReportPipeline ppVendor, ppOutstandingInvoice;

  void quUnpayCalcFields(TDataSet* DataSet);

 protected:
  std::unique_ptr<TReportLayout> BuiltInLayout() override;
  void RunQueries() override;
  bool MainQueryEmpty() override { return quUnpay.IsEmpty(); }
  void CloseQueries() override;
  void AfterLoadFormat() override;
  void CloseTables() override;
};

class TDlgVendorAging : public TApReportDialog {
  Q_OBJECT

 public:
  explicit TDlgVendorAging(QWidget* parent = nullptr);

  TVODQuery quVendor, qu0, qu30, qu60, qu90, qu120;
  TDataSource dsVendor;
  TReportPipeline ppCustomer;

 protected:
  std::unique_ptr<TReportLayout> BuiltInLayout() override;
  void RunQueries() override;
  bool MainQueryEmpty() override { return quVendor.IsEmpty(); }
  void CloseQueries() override;
  void CloseTables() override;
};

class TDlgVendorInformation : public TApReportDialog {
  Q_OBJECT

 public:
  explicit TDlgVendorInformation(QWidget* parent = nullptr);

  TVODQuery quVendor;
  TDataSource dsVendor;
  TReportPipeline ppVendor;

 protected:
  std::unique_ptr<TReportLayout> BuiltInLayout() override;
  void RunQueries() override;
  bool MainQueryEmpty() override { return quVendor.IsEmpty(); }
  void CloseQueries() override { quVendor.Close(); }
  void CloseTables() override;
};

// The payable voucher: a journal-number range over the payables lines. The
// combos list every payables line while the dialog waits; a run narrows
// the list to its range and always puts the full list back.
class TdlgAcApVoucher : public TStockReportDialog {
  Q_OBJECT

 public:
  explicit TdlgAcApVoucher(QWidget* parent = nullptr);
  ~TdlgAcApVoucher() override;

  TVODQuery quJnl;
  TVODTable taJnlDetail, taClient, taAcChart;
  TDataSource dsJnl, dsJnlDetail, dsClient, dsAcChart;
  TReportPipeline ppJnl, ppJnlDetail, ppAcChart, ppVendor;

 protected:
  std::unique_ptr<TReportLayout> BuiltInLayout() override;
  void SetDefaults() override;
  void CompleteRanges() override;
  void RunQueries() override;
  bool MainQueryEmpty() override { return quJnl.IsEmpty(); }
  void CloseQueries() override {}
  void AfterRun() override;
  void CloseTables() override;

 private:
  void FullList();
  QString typedFrom_, typedTo_;
};
