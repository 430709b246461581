#pragma once

// The purchase-order lists: every order of a number range or of a vendor
// range with its lines and amounts, the open order lines of a stock range
// with what is still to come, and the orders of a vendor range that still
// have an open line. A line is open while its Completed flag is not true;
// its outstanding quantity is Qty - ShipedQty, with no lower bound. None
// writes anything.

#include "reports/purchase_reports.h"

class TPoListDialog : public TPurchaseReportDialog {
  Q_OBJECT

 public:
  enum TKind { ByNo, ByVendor, OpenByStock, OpenByVendor };
  TPoListDialog(const char* className, TKind Kind, QWidget* parent);

  TVODQuery quPo, quPoItem;
  TVODTable taPoItem;
  TDataSource dsPo, dsPoItem;
  // ppPo, or ppPurchaseOrder in the two outstanding lists.
  TReportPipeline ppPo, ppPoItem, ppVendor, ppStock, ppCurrency, ppStaff, ppJob;

  void quPoCalcFields(TDataSet* DataSet);
  void PoItemCalcFields(TDataSet* DataSet);

 protected:
  void SetDefaults() override;
  void RunQueries() override;
  bool MainQueryEmpty() override;
  void CloseQueries() override;
  void AfterLoadFormat() override;
  QString RangeText() const override { return PrintFrom + QStringLiteral(" - ") + PrintTo; }
  void CloseTables() override;

  TKind kind_;
};

class TDlgPOListByNo : public TPoListDialog {
  Q_OBJECT
 public:
  explicit TDlgPOListByNo(QWidget* parent = nullptr);

 protected:
  std::unique_ptr<TReportLayout> BuiltInLayout() override;
};

class TDlgPOListByVendor : public TPoListDialog {
  Q_OBJECT
 public:
  explicit TDlgPOListByVendor(QWidget* parent = nullptr);

 protected:
  std::unique_ptr<TReportLayout> BuiltInLayout() override;
};

class TDlgOPOListByStock : public TPoListDialog {
  Q_OBJECT
 public:
  explicit TDlgOPOListByStock(QWidget* parent = nullptr);

 protected:
  std::unique_ptr<TReportLayout> BuiltInLayout() override;
};

class TDlgOPOListByVendor : public TPoListDialog {
  Q_OBJECT
 public:
  explicit TDlgOPOListByVendor(QWidget* parent = nullptr);

 protected:
  std::unique_ptr<TReportLayout> BuiltInLayout() override;
};
