#pragma once

// The stock reports: what happened to stock quantities (the journal with
// its running balance, the adjustment notes, the balance and value at a
// date, the items down to their safety quantity, the in / out balance of a
// period and its movements with amounts) and the stock lists and prices
// (selling and purchase price lists, the information sheet, the list by
// class, the last purchase prices both ways round and the purchase price
// history). Each dialog is the common report window with its ranges,
// queries, calculated fields and built-in layout; none writes anything.

#include <QString>
#include <initializer_list>
#include <memory>

#include "engine/components/query.h"
#include "engine/components/table.h"
#include "platform/data/data_source.h"
#include "printing/report_dialog.h"

class QCheckBox;
class TDBLookupCombo;
class TReportPipeline;
class TdmVNT;

// The source text key of a stock-journal reason; empty for a reason not
// known (the caller's table gives the text in the active language).
QString StockReasonKey(const QString& Reason);
// The unit-cost field of a cost method ("STD", "LPP", "AVG"); empty for
// any other code.
QString UnitCostFieldOf(const QString& CostMethod);
// The cost method of the preferences' text: its first three characters,
// "AVG" when empty.
QString CostMethodOf(const QString& Preference);
// A quantity that the zero-balance filter prints: at least 0.05 away from 0.
bool PrintsAsNonZero(double Qty);

// The pipeline of a record looked up by a master row: it never drops the
// master's record when it finds none.
void LookupPipeline(TReportPipeline& P, const char* Name, TReportPipeline* Master, const char* MasterField,
                    const char* DetailField);

// The drop-down columns of a pair of boxes.
struct TDropColumn {
  const char* Field;
  int Width;
  const char* English;
  const char* Traditional;
  const char* Simplified;
};
void DropColumns(std::initializer_list<TDBLookupCombo*> Boxes, std::initializer_list<TDropColumn> Columns);

class TStockReportDialog : public TReportDialog {
  Q_OBJECT

 public:
  TStockReportDialog(const char* className, const char* textTable, QWidget* parent);
  ~TStockReportDialog() override;

 protected:
  // Every marker of a name takes the value (the engine binds by position).
  static void BindText(TVODQuery& Query, const char* Name, const QString& Value);
  static void BindDate(TVODQuery& Query, const char* Name, TDateTime Value);
  // A further pair of code boxes on the panel, with its captions.
  void AddPair(TDBLookupCombo*& From, TDBLookupCombo*& To, const char* FromName, const char* ToName,
               const char* FromCaption, const char* ToCaption, TDataSet* Table, const QString& Field);
  // Reads a pair as the common range does: open bounds and a swap.
  void CompletePair(TDBLookupCombo* From, TDBLookupCombo* To, QString& Lo, QString& Hi) const;
  static void FirstAndLast(TDataSet& Table, const QString& Field, TDBLookupCombo* From, TDBLookupCombo* To);
  // A table the dialog needs while it is shown: opened when it is not,
  // and closed again at the end only when this dialog opened it.
  void Hold(TDataSet& Table);
  // The preferences' text field, empty without a record.
  static QString DefaultText(const char* Field);
  // Registers pipelines with the report; they are taken off again when
  // the dialog goes.
  void Pipelines(std::initializer_list<TReportPipeline*> List);

  void SetDefaults() override;
  TLayoutChoice LayoutChoice() const override;
  void CloseTables() override;
  // The built-in layout keeps its own paper.
  bool OwnPaper = false;

 private:
  std::vector<TDataSet*> held_;
  std::vector<TReportPipeline*> pipelines_;
};

// ============================================================ movements

class TDlgStockJnl : public TStockReportDialog {
  Q_OBJECT

 public:
  explicit TDlgStockJnl(QWidget* parent = nullptr);

  TVODQuery quOpening, quMaster, quDetail;
  TVODTable taClient;
  TDataSource dsMaster, dsDetail;
  TReportPipeline ppMaster, ppStockJnl, ppStock;

  void quMasterCalcFields(TDataSet* DataSet);
  void quDetailCalcFields(TDataSet* DataSet);

 protected:
  std::unique_ptr<TReportLayout> BuiltInLayout() override;
  void RunQueries() override;
  bool MainQueryEmpty() override { return quDetail.IsEmpty(); }
  void CloseQueries() override;
  void AfterLoadFormat() override;
  QString RangeText() const override;
  void SetDefaults() override;
  void CloseTables() override;
};

class TDlgStockAdjustmentJnl : public TStockReportDialog {
  Q_OBJECT

 public:
  explicit TDlgStockAdjustmentJnl(QWidget* parent = nullptr);
  ~TDlgStockAdjustmentJnl() override;

  // Made before the pipelines that read its sources, gone after them.
  std::unique_ptr<TdmVNT> ownVnt_;
  TDataSource dsStockSearch;
  TReportPipeline ppSa, ppSaItem, ppStock, ppCurrency, ppStaff, ppJob;
  // The trade-document module in use (the dialog's own while the program
  // has none).
  TdmVNT& Vnt();

 protected:
  std::unique_ptr<TReportLayout> BuiltInLayout() override;
  void SetDefaults() override;
  void OpenTables() override;
  void CloseTables() override;
  void RunQueries() override;
  bool MainQueryEmpty() override;
  void CloseQueries() override;
  void AfterLoadFormat() override;
  void AfterRun() override;

};

class TDlgStockBalance : public TStockReportDialog {
  Q_OBJECT

 public:
  explicit TDlgStockBalance(QWidget* parent = nullptr);

  TDBDateEdit* wwDBDTAsDate;
  QCheckBox* cbZero;
  TVODQuery quStockJnl, quStock;
  TDataSource dsStock;
  TReportPipeline ppStock;
  // The cost method of this showing (TdmVNT.StockCost where that module
  // exists).
  QString StockCost;
  TDateTime AsDate{};

  void quStockCalcFields(TDataSet* DataSet);
  void ppDetailBand1BeforePrint(TReportBand* Band);

 protected:
  std::unique_ptr<TReportLayout> BuiltInLayout() override;
  void SetDefaults() override;
  void OpenTables() override;
  void CompleteRanges() override;
  void RunQueries() override;
  bool StopsWhenEmpty() const override { return false; }
  void CloseQueries() override;
  void AfterLoadFormat() override;
  QString RangeText() const override;
  void CloseTables() override;
};

class TDlgStockOutList : public TStockReportDialog {
  Q_OBJECT

 public:
  explicit TDlgStockOutList(QWidget* parent = nullptr);

  TVODQuery quStock;
  TDataSource dsStock;
  TReportPipeline ppMaster;

  void quStockCalcFields(TDataSet* DataSet);

 protected:
  std::unique_ptr<TReportLayout> BuiltInLayout() override;
  void RunQueries() override;
  bool MainQueryEmpty() override { return quStock.IsEmpty(); }
  void CloseQueries() override { quStock.Close(); }
  QString RangeText() const override;
  void CloseTables() override;
};

class TDlgStockInOut : public TStockReportDialog {
  Q_OBJECT

 public:
  explicit TDlgStockInOut(QWidget* parent = nullptr);

  TVODQuery quOpening, quStockIn, quStockOut, quMaster;
  TDataSource dsMaster;
  TReportPipeline ppMaster;

  void quMasterCalcFields(TDataSet* DataSet);

 protected:
  std::unique_ptr<TReportLayout> BuiltInLayout() override;
  void RunQueries() override;
  bool StopsWhenEmpty() const override { return false; }
  void AfterLoadFormat() override;
  QString RangeText() const override;
  void CloseTables() override;
};

class TDlgStockInOutDetail : public TStockReportDialog {
  Q_OBJECT

 public:
  explicit TDlgStockInOutDetail(QWidget* parent = nullptr);

  TVODQuery quOpening, quMaster, quDetail;
  TDataSource dsMaster, dsDetail;
  TReportPipeline ppMaster, ppStockJnl, ppStock;

  void quMasterCalcFields(TDataSet* DataSet);
  void quDetailCalcFields(TDataSet* DataSet);

 protected:
  std::unique_ptr<TReportLayout> BuiltInLayout() override;
  void RunQueries() override;
  bool MainQueryEmpty() override { return quMaster.IsEmpty(); }
  void CloseQueries() override;
  void AfterLoadFormat() override;
  void CloseTables() override;
};

// ============================================================ lists and prices

// The four lists of the stock file over a stock-code range.
class TStockListDialog : public TStockReportDialog {
  Q_OBJECT

 public:
  TStockListDialog(const char* className, QWidget* parent);

  TVODQuery quStock;
  TDataSource dsStock;
  TReportPipeline ppStock;

 protected:
  void RunQueries() override;
  bool MainQueryEmpty() override { return quStock.IsEmpty(); }
  void CloseQueries() override { quStock.Close(); }
  void AfterLoadFormat() override;
  QString RangeText() const override;
  void CloseTables() override;
  // The price texts that take the preferences' unit-price mask.
  virtual QStringList PriceTexts() const { return {}; }
  virtual void BindExtra() {}
};

class TDlgStockPrice : public TStockListDialog {
  Q_OBJECT
 public:
  explicit TDlgStockPrice(QWidget* parent = nullptr);

 protected:
  std::unique_ptr<TReportLayout> BuiltInLayout() override;
  QStringList PriceTexts() const override;
};

class TDlgStockPurchasePrice : public TStockListDialog {
  Q_OBJECT
 public:
  explicit TDlgStockPurchasePrice(QWidget* parent = nullptr);

 protected:
  std::unique_ptr<TReportLayout> BuiltInLayout() override;
  QStringList PriceTexts() const override;
};

class TDlgStockInformation : public TStockListDialog {
  Q_OBJECT
 public:
  explicit TDlgStockInformation(QWidget* parent = nullptr);

 protected:
  std::unique_ptr<TReportLayout> BuiltInLayout() override;
};

class TDlgStockClassList : public TStockListDialog {
  Q_OBJECT
 public:
  explicit TDlgStockClassList(QWidget* parent = nullptr);

  TDBLookupCombo* wwDBLCFromClass = nullptr;
  TDBLookupCombo* wwDBLCToClass = nullptr;
  QString FromClass, ToClass;

  void wwDBLCFromClassCloseUp(bool Modified);

 protected:
  std::unique_ptr<TReportLayout> BuiltInLayout() override;
  void SetDefaults() override;
  void CompleteRanges() override;
  void BindExtra() override;
  void CloseTables() override;

};

// The dialogs with a vendor range: the vendor pair is the common pair
// (PrintFrom, PrintTo), the stock pair its own.
class TVendorStockDialog : public TStockReportDialog {
  Q_OBJECT

 public:
  TVendorStockDialog(const char* className, bool StockFirst, QWidget* parent);

  TDBLookupCombo* wwDBLCSFrom = nullptr;
  TDBLookupCombo* wwDBLCSTo = nullptr;
  QString StockFrom, StockTo;

  void wwDBLCSFromCloseUp(bool Modified);

 protected:
  void SetDefaults() override;
  void CompleteRanges() override;
  void CloseTables() override;
  // Stock pair, vendor pair and dates, or vendor pair first.
  QString PairsText(bool StockFirst) const;
};

class TLastPurchasePriceDialog : public TVendorStockDialog {
  Q_OBJECT

 public:
  TLastPurchasePriceDialog(const char* className, bool ByStock, QWidget* parent);

  TVODQuery quVLastpric;
  TDataSource dsLastPrice;
  TReportPipeline ppLastPrice;

 protected:
  std::unique_ptr<TReportLayout> BuiltInLayout() override;
  void RunQueries() override;
  bool StopsWhenEmpty() const override { return byStock_; }
  bool MainQueryEmpty() override { return quVLastpric.IsEmpty(); }
  void CloseQueries() override { quVLastpric.Close(); }
  QString RangeText() const override { return PairsText(byStock_); }
  void CloseTables() override;

 private:
  bool byStock_;
};

class TDlgVendorStockPurchaseLastPrice : public TLastPurchasePriceDialog {
  Q_OBJECT
 public:
  explicit TDlgVendorStockPurchaseLastPrice(QWidget* parent = nullptr);
};

class TDlgStockVerdorPurchaseLastPrice : public TLastPurchasePriceDialog {
  Q_OBJECT
 public:
  explicit TDlgStockVerdorPurchaseLastPrice(QWidget* parent = nullptr);
};

class TDlgStockPurPrice : public TVendorStockDialog {
  Q_OBJECT

 public:
  explicit TDlgStockPurPrice(QWidget* parent = nullptr);

  TVODQuery quStock, quDetail;
  TVODTable taVendor;
  TDataSource dsStock, dsDetail, dsVendor;
  TReportPipeline ppStock, ppInvDetail, ppVendor;

  void quDetailCalcFields(TDataSet* DataSet);

 protected:
  std::unique_ptr<TReportLayout> BuiltInLayout() override;
  void RunQueries() override;
  bool MainQueryEmpty() override { return quDetail.IsEmpty(); }
  void CloseQueries() override;
  void AfterLoadFormat() override;
  QString RangeText() const override { return PairsText(true); }
  void CloseTables() override;
};
