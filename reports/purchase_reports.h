#pragma once

// The purchase reports: every vendor invoice of a number and date range
// with its lines, charges, discounts, deposit and balance; and four period
// reports that net purchases against purchase returns (per stock item with
// the journal lines and their compounded discounts, per vendor with the
// documents, per vendor and item, per item and vendor). Each dialog is the
// common report window with its ranges, queries, calculated fields,
// report variables and built-in layout; none writes anything.

#include <QString>
#include <memory>

#include "engine/components/query.h"
#include "engine/components/table.h"
#include "platform/data/data_source.h"
#include "reports/stock_reports.h"

class TdmVNT;
class TReportBand;
class TReportSection;

// The amounts of a purchase document after its discounts: the items, the
// two charges, less both discounts, plus both taxes unless the company's
// tax type is "C" (amounts include the tax); nothing is rounded.
struct TPurchaseAmounts {
  double ItemTotal = 0, TaxAmt1 = 0, TaxAmt2 = 0, DeliveryCost = 0, SubCharge = 0, DiscAmt1 = 0, DiscAmt2 = 0,
         Deposit = 0;
};
double AmountAfterDiscounts(const TPurchaseAmounts& A, const QString& TaxType);
// The four calculated amounts of a purchase header row (AmtAfterDisc,
// Balance and their foreign twins) by the company's tax type.
void SetAmountsAfterDiscounts(TDataSet* Header);
// A document line in its own currency: the line discount (a percentage)
// rounded to the cent, and the quantity times the price less it, rounded.
double LineDiscount(double Qty, double ForUnitPrice, double ItemDisc);
double LineAmount(double Qty, double ForUnitPrice, double ItemDisc);
// A stock-journal line's discount with the line's and both header
// discounts compounded (percentages); nothing is rounded.
double CompoundedDiscount(double UnitPrice, double Qty, double ItemDisc, double DiscRate1, double DiscRate2);

// The page header of the purchase layouts: company, title, the range and,
// where asked, the company's currency; and the page footer.
void PurchasePageHeader(TReportBand& Band, const QString& TitleKey, double Width, bool WithCurrency);
void PurchasePageFooter(TReportSection& Body, double Width);

// The common window of the purchase reports and the order lists: a
// vendor pair over the main module's party table narrowed to vendors while
// shown, or a code pair of the dialog's own; a stock pair where the report
// has a second range; and the trade-document module (the program's, or one
// of the dialog's own while the program has none).
class TPurchaseReportDialog : public TStockReportDialog {
  Q_OBJECT

 public:
  TPurchaseReportDialog(const char* className, const char* textTable, QWidget* parent);
  ~TPurchaseReportDialog() override;

  TDBLookupCombo* wwDBLCSFrom = nullptr;
  TDBLookupCombo* wwDBLCSTo = nullptr;
  QString StockFrom, StockTo;

  TdmVNT& Vnt();

 protected:
  // The vendor pair (MCode over Tdm.taClient) as the common pair.
  void VendorRange();
  // The stock pair as the common pair, or as a second pair.
  void StockRange();
  void SecondStockRange();
  // The "from" boxes copy into the "to" boxes at every close of their list.
  void CopyOnEveryClose();
  // Every marker of the ranges: PrintFrom / PrintTo, StockFrom / StockTo
  // and FromStock / ToStock, FromDate / ToDate.
  void Bind(TVODQuery& Query) const;
  // Points the module's client look-up at the dialog's header while shown.
  void FollowHeader(TDataSource& Header);
  // The code pairs and the dates, each pair joined by " - ", the pairs by
  // "; ".
  QString PairsText(std::initializer_list<int> Order) const;
  enum { kCodes, kStocks, kDates };

  void SetDefaults() override;
  void CompleteRanges() override;
  void CloseTables() override;

 private:
  std::unique_ptr<TdmVNT> ownVnt_;
  bool vendors_ = false;
  bool followsHeader_ = false;
};

class TDlgVendorInvoiceDetail : public TPurchaseReportDialog {
  Q_OBJECT

 public:
  explicit TDlgVendorInvoiceDetail(QWidget* parent = nullptr);

  TVODQuery quVi;
  TVODTable taViItem;
  TDataSource dsVi, dsViItem;
  TReportPipeline ppVendorInvoice, ppViItem, ppVendor, ppStock, ppCurrency, ppStaff, ppJob;

  void quViCalcFields(TDataSet* DataSet);
  void taViItemCalcFields(TDataSet* DataSet);

 protected:
  std::unique_ptr<TReportLayout> BuiltInLayout() override;
  void SetDefaults() override;
  void RunQueries() override;
  bool MainQueryEmpty() override { return quVi.IsEmpty(); }
  void CloseQueries() override;
  void AfterLoadFormat() override;
  QString RangeText() const override;
  void CloseTables() override;
};

// The four reports that net purchases against returns: a master query
// (stock items or vendors), a purchase and a return detail, and the
// netting variables at the group and report level.
class TNettedPurchaseDialog : public TPurchaseReportDialog {
  Q_OBJECT

 public:
  TNettedPurchaseDialog(const char* className, QWidget* parent);

  TVODQuery quMaster, quDetail, quReturn;
  TDataSource dsMaster, dsDetail, dsReturn;
  TReportPipeline ppMaster, ppDetail, ppReturn;

 protected:
  // One netted figure: the field both sections sum and the names of its
  // sums and variables.
  struct TNetColumn {
    const char* Field;
    const char* Calc;
    const char* SrCalc;
    const char* GroupVar;
    const char* TotalVar;
    const char* SrTotalVar;
    const char* NetVar;
    const char* GroupReset;  // the group variable's reset handler
    const char* TotalReset;  // the purchase total's reset handler
    double Left, Width;
    bool Money;
  };
  struct TRowColumn {
    const char* Name;
    const char* Key;  // the column's head
    const char* Field;
    double Left, Width;
    const char* Format;
    bool BlankZero;
  };
  struct TNetLayout {
    const char* TitleKey;
    const char* GroupField;  // of the master, and its name field
    const char* NameField;
    const char* GroupHeads[2];
    const char* SectionKeys[2];
    std::initializer_list<TRowColumn> Rows;
    const char* FooterKey;
    const char* SummaryKeys[3];
    const char* SummaryHandler;
    bool SummaryBeforeGenerate;
    TVarEventType GroupResetType;
    bool A4;
  };
  // The netted figures of the report and the summary handler that sets
  // the net row; the layout places them.
  void Netting(std::initializer_list<TNetColumn> Nets, const char* SummaryHandler);
  std::vector<TNetColumn> nets_;
  std::unique_ptr<TReportLayout> NettedLayout(const TNetLayout& Spec);

  void RunQueries() override;
  bool MainQueryEmpty() override { return quDetail.IsEmpty() && quReturn.IsEmpty(); }
  void CloseQueries() override;
  void AfterLoadFormat() override;
  void CloseTables() override;
};

class TDlgStockPurchase : public TNettedPurchaseDialog {
  Q_OBJECT

 public:
  explicit TDlgStockPurchase(QWidget* parent = nullptr);

  TVODTable taUnpayInv;
  // The component names of the queries of this report.
  TVODQuery& quStock = quMaster;
  TVODQuery& quVr = quReturn;

  void quDetailCalcFields(TDataSet* DataSet);

 protected:
  std::unique_ptr<TReportLayout> BuiltInLayout() override;
  void RunQueries() override;
  QString RangeText() const override { return PairsText({kCodes, kDates}); }
  void CloseTables() override;
};

class TDlgVendorMonthlyPurchase : public TNettedPurchaseDialog {
  Q_OBJECT

 public:
  explicit TDlgVendorMonthlyPurchase(QWidget* parent = nullptr);
  TVODQuery& quVendor = quMaster;
  TVODQuery& quInvoice = quDetail;
  TVODQuery& quVr = quReturn;

 protected:
  std::unique_ptr<TReportLayout> BuiltInLayout() override;
  QString RangeText() const override { return PairsText({kCodes, kDates}); }
};

class TDlgVendorStockMPurchase : public TNettedPurchaseDialog {
  Q_OBJECT

 public:
  explicit TDlgVendorStockMPurchase(QWidget* parent = nullptr);
  TVODQuery& quVendor = quMaster;
  TVODQuery& quVrDetail = quReturn;

 protected:
  std::unique_ptr<TReportLayout> BuiltInLayout() override;
  QString RangeText() const override { return PairsText({kCodes, kStocks, kDates}); }
};

class TDlgStockVendorMPurchase : public TNettedPurchaseDialog {
  Q_OBJECT

 public:
  explicit TDlgStockVendorMPurchase(QWidget* parent = nullptr);
  TVODQuery& quStock = quMaster;
  TVODQuery& quVrDetail = quReturn;

 protected:
  std::unique_ptr<TReportLayout> BuiltInLayout() override;
  QString RangeText() const override { return PairsText({kStocks, kCodes, kDates}); }
};
