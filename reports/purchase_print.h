#pragma once

// The print dialogs of the purchase documents: purchase orders
// (TDlgPurchaseOrder), vendor invoices (TDlgVendorInvoice), purchase
// returns (TDlgPurchaseReturn) and stock adjustment notes
// (TDlgStockAdjustment). One form (TPurchasePrintDialog) with the kinds as
// data: a range of document numbers over the trade module's header table,
// the layout by language and "Format:", preview / print / e-mail through
// the report runner and F8 behind the document's edit right. The entry
// windows find them through the report index by class or component name
// ("DlgVendorInvoice") and print one document by setting the range and
// invoking the "Print" slot.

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
class TdmVNT;
class TVODTable;

enum class TPurchasePrintKind : uint8_t { PurchaseOrder, VendorInvoice, PurchaseReturn, StockAdjustment };

// The layout base of a kind and "Format:" item ("Vi_P", "Vi_L", "UserVi");
// empty for an item that is none of the three. The language letter comes
// before it.
QString PurchaseLayoutBase(TPurchasePrintKind Kind, int FormatIndex);
// A stock adjustment line: the amount unrounded, the amount in local money
// rounded to the cent.
double AdjustmentLineAmount(double Qty, double ForUnitPrice);
double AdjustmentNetAmount(double Qty, double ForUnitPrice, double CurRate);

class TPurchasePrintDialog : public TDocumentPrintDialog {
  Q_OBJECT

 public:
  ~TPurchasePrintDialog() override;

  TReport ppReport1;
  TVODQuery quHeader;  // quPo, quVi, quVr, quSa
  TVODTable taItem;    // taPoItem, taViItem, taVrItem, taSaItem
  TVODTable taClientLookup, taStock;
  TDataSource dsHeader, dsItem, dsClientLookup, dsStock;
  TReportPipeline ppHeader, ppItem, ppVendor, ppStock, ppCompany, ppCurrency, ppStaff, ppJob;
  TReportRunner Runner;

  QLabel* lblFrom;
  QLabel* lblTo;
  QLabel* lblFormat;
  QComboBox* CBFormat;

  // The bounds of the last run, after the open bound and the exchange.
  QString PrintFrom, PrintTo;

  TPurchasePrintKind Kind() const { return kind_; }
  TVODTable& HeaderTable() override;

  void LoadFormat();
  void PrintReport(TReportSender Sender) override;
  bool ModifyVoucherFormat1Click() override;

 protected:
  TPurchasePrintDialog(TPurchasePrintKind Kind, QWidget* parent);
  void FormShow() override;
  void FormClose() override;

 private:
  TdmVNT& Vnt();
  TLayoutChoice Choice() const;
  std::unique_ptr<TReportLayout> BuiltInLayout();
  void HookRunningTotal();
  void HeaderCalcFields(TDataSet* D);
  void ItemCalcFields(TDataSet* D);
  bool ShowPrintDialog();
  // Opens a main-module table the report reads and remembers to close it.
  void Need(TVODTable& T);

  TPurchasePrintKind kind_;
  std::unique_ptr<TdmVNT> ownVnt_;
  TVODTable* header_ = nullptr;  // the module's header table of the kind
  std::vector<TVODTable*> opened_;
  bool openedDefault_ = false;
};

class TDlgPurchaseOrder : public TPurchasePrintDialog {
  Q_OBJECT
 public:
  explicit TDlgPurchaseOrder(QWidget* parent = nullptr);
};

class TDlgVendorInvoice : public TPurchasePrintDialog {
  Q_OBJECT
 public:
  explicit TDlgVendorInvoice(QWidget* parent = nullptr);
};

class TDlgPurchaseReturn : public TPurchasePrintDialog {
  Q_OBJECT
 public:
  explicit TDlgPurchaseReturn(QWidget* parent = nullptr);
};

class TDlgStockAdjustment : public TPurchasePrintDialog {
  Q_OBJECT
 public:
  explicit TDlgStockAdjustment(QWidget* parent = nullptr);
};
