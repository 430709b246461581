#pragma once

// The print dialogs of the accounting documents: transfer vouchers
// (TdlgTVVoucher), client payment receipts (TDlgClientPay) and vendor
// payment vouchers (TDlgVendorPay). One form (TVoucherPrintDialog) with the
// kinds as data: a range of journal numbers, the layout by language (and
// by "Format:" for the payments), preview / print / e-mail through the
// report runner and F8 behind the document's edit right. The entry windows
// reach them by class name through the report index and print one
// document by setting the range and invoking the "Print" slot.

#include <QString>

#include "engine/components/query.h"
#include "engine/components/table.h"
#include "platform/data/data_source.h"
#include "platform/report/pipeline.h"
#include "platform/report/report.h"
#include "printing/report_dialog.h"
#include "printing/report_runner.h"

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QPushButton;
class TDBLookupCombo;
class TVODTable;

enum class TVoucherPrintKind : uint8_t { TransferVoucher, ClientPayment, VendorPayment };

// The layout base of a kind and "Format:" item ("Voucher"; "Cp_P", "Cp_L",
// "UserCp"; ...); the language letter comes before it.
QString VoucherLayoutBase(TVoucherPrintKind Kind, int FormatIndex);
// The amount in words in an interface language.
QString AmountInWordsFor(const QString& LanguageCode, double Amount);

class TVoucherPrintDialog : public TDocumentPrintDialog {
  Q_OBJECT

 public:
  ~TVoucherPrintDialog() override;

  TReport ppReport1;
  TVODQuery quHeader;  // quTV, quCP, quVP
  TVODTable taItem;    // taTVItem, taCPItem, taVPItem
  TVODTable taClientLookup, taAccount;
  TDataSource dsHeader, dsItem, dsClientLookup;
  TReportPipeline ppHeader, ppItem, ppParty, ppCompany, ppCurrency, ppJob;
  TReportRunner Runner;

  QLabel* lblFrom;
  QLabel* lblTo;
  QLabel* lblFormat = nullptr;
  QComboBox* CBFormat = nullptr;

  // The bounds of the last run, after the open bound and the swap.
  QString PrintFrom, PrintTo;

  TVoucherPrintKind Kind() const { return kind_; }

  void LoadFormat();
  void PrintReport(TReportSender Sender) override;
  bool ModifyVoucherFormat1Click() override;

 protected:
  TVoucherPrintDialog(TVoucherPrintKind Kind, QWidget* parent);
  void FormShow() override;
  void FormClose() override;

 private:
  TVODTable& HeaderTable() override;
  QString NumberField() const;
  std::unique_ptr<TReportLayout> BuiltInLayout();
  void HeaderCalcFields(TDataSet* D);
  void ItemCalcFields(TDataSet* D);
  bool ShowPrintDialog();

  TVoucherPrintKind kind_;
  bool openedCompany_ = false;
  bool openedDefault_ = false;
};

class TdlgTVVoucher : public TVoucherPrintDialog {
  Q_OBJECT
 public:
  explicit TdlgTVVoucher(QWidget* parent = nullptr);
};

class TDlgClientPay : public TVoucherPrintDialog {
  Q_OBJECT
 public:
  explicit TDlgClientPay(QWidget* parent = nullptr);
};

class TDlgVendorPay : public TVoucherPrintDialog {
  Q_OBJECT
 public:
  explicit TDlgVendorPay(QWidget* parent = nullptr);
};
