#pragma once

// What sold: per stock item its sales-invoice and sales-return lines of a
// period with discounts, gross profit and its rate; per salesman the memos
// of the till with their amounts, net, profit and paid; and the items of
// the till memos ranked by amount or by quantity. None writes anything.

#include <QString>
#include <memory>
#include <string>
#include <unordered_map>

#include "engine/components/query.h"
#include "engine/components/table.h"
#include "platform/data/data_source.h"
#include "reports/stock_reports.h"

class QCheckBox;

// ------------------------------------------------------------ rules

// The figures of a sales or return line of the stock journal: the line
// discount and the two header discounts compounded, the amount after them,
// the gross profit and its rate in per cent. Nothing is rounded; the rate
// is absent when the amount is 0.
struct TSalesLineFigures {
  double DiscountAmount = 0, Amt = 0, GP = 0;
  bool HasRate = false;
  double GPRate = 0;
};
TSalesLineFigures SalesLineFigures(double UnitPrice, double Qty, double ItemDisc, double DiscRate1, double DiscRate2,
                                   double TotalCost);

// The SQL text of a ranking run. ByQuantity: the quantity ranking (sales
// count positive); Descending: the check box. Both rankings read the till
// memos' movements whichever the order.
QString StockRankingSql(bool ByQuantity, bool Descending);

// ------------------------------------------------------------ dialogs

class TDlgStockMonthlySales : public TStockReportDialog {
  Q_OBJECT

 public:
  explicit TDlgStockMonthlySales(QWidget* parent = nullptr);

  TVODQuery quStock, quDetail, quSr;
  TVODTable taUnpayInv;
  TDataSource dsStock, dsDetail, dsSr;
  TReportPipeline ppStock, ppInvDetail, ppSrDetail;

  void quDetailCalcFields(TDataSet* DataSet);
  void quSrCalcFields(TDataSet* DataSet);
  void ppGroupHeaderBand1BeforeGenerate(TReportBand* Band);
  void ppSummaryBand1BeforePrint(TReportBand* Band);

 protected:
  std::unique_ptr<TReportLayout> BuiltInLayout() override;
  void RunQueries() override;
  bool MainQueryEmpty() override { return quStock.IsEmpty(); }
  void CloseQueries() override;
  void AfterLoadFormat() override;
  void CloseTables() override;

 private:
  // The value of a report variable of the loaded layout (0 without it).
  double Var(const char* Name) const;
  void SetVar(const char* Name, double Value);
  // The sub-total of a sub-report's sum (0 without it).
  double SubSum(const char* Name) const;
  // A line's salesman from its open bill, each bill looked up once a run.
  void SetSalesman(TDataSet* Line);
  std::unordered_map<std::u16string, Variant> SalesmanOfBill;
};

class TDlgSalesmanSales : public TStockReportDialog {
  Q_OBJECT

 public:
  explicit TDlgSalesmanSales(QWidget* parent = nullptr);

  TVODQuery quCM;
  TVODTable taStaff, taCurrency;
  TDataSource dsCM, dsStaff, dsCurrency;
  TReportPipeline ppInvoice, ppStaff, ppCurrency;

  void quCMCalcFields(TDataSet* DataSet);
  // The To box takes the From text whenever the From drop-down closes.
  void wwDBLCFromCloseUp(bool Modified);

 protected:
  std::unique_ptr<TReportLayout> BuiltInLayout() override;
  void RunQueries() override;
  bool MainQueryEmpty() override;
  void CloseQueries() override;
  void AfterLoadFormat() override;
  QString RangeText() const override;
  void CloseTables() override;
};

// The two rankings differ in their SQL text and title only.
class TStockRankingDialog : public TStockReportDialog {
  Q_OBJECT

 public:
  TStockRankingDialog(const char* className, bool ByQuantity, QWidget* parent);

  QCheckBox* cbSort;
  TVODQuery quDetail;
  TDataSource dsDetail;
  TReportPipeline ppStockRanking, ppStock;

 protected:
  std::unique_ptr<TReportLayout> BuiltInLayout() override;
  void SetDefaults() override;
  void RunQueries() override;
  bool MainQueryEmpty() override { return quDetail.IsEmpty(); }
  void CloseQueries() override { quDetail.Close(); }
  void AfterLoadFormat() override;
  void CloseTables() override;

 private:
  bool byQuantity_;
};

class TDlgStockRankingbyAmount : public TStockRankingDialog {
  Q_OBJECT
 public:
  explicit TDlgStockRankingbyAmount(QWidget* parent = nullptr);
};

class TDlgStockRankingbyQuantity : public TStockRankingDialog {
  Q_OBJECT
 public:
  explicit TDlgStockRankingbyQuantity(QWidget* parent = nullptr);
};
