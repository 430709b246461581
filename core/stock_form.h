#pragma once

#include <functional>

#include "core/master_file_form.h"
#include "engine/components/table.h"

class QTabWidget;
class QToolButton;
class TDBComboBox;
class TDBImage;
class TDBLookupCombo;

// The class and unit lists the stock window looks codes up in and adds a
// typed value to. The lookup-file rules (rights, duplicates, CTYPE, stamps)
// belong to the data module's lookup tables; whoever owns them sets these.
// Left empty, the window reads the lists through tables of its own and
// adds a value after the list's new right (class 23150, unit 23185), the
// key refusing a code that is there.
struct TStockLookupLists {
  std::function<TDataSet*(Tdm&)> ClassTable;
  std::function<TDataSet*(Tdm&)> UnitTable;
  // Adds the value to its list; true when its row was saved.
  std::function<bool(Tdm&, const QString&)> AddClass;
  std::function<bool(Tdm&, const QString&)> AddUnit;
};
TStockLookupLists& StockLookupLists();

// The stock file ("Stock File", right 23100): five record pages, the
// picture, the purchase page behind right 11050, the price limits, the
// item's stock-journal test and its location rows on delete.
class TfmStock : public TfmMasterFile {
  Q_OBJECT

 public:
  explicit TfmStock(Tdm& Dm, QWidget* parent = nullptr);
  ~TfmStock() override;

  QTabWidget* pcEdit;
  QWidget* tsMain;
  QWidget* tsSales;
  QWidget* tsPurchase;
  QWidget* tsRemark;
  QWidget* tsImage;
  TDBComboBox* wwDBComboBoxStockType;
  TDBLookupCombo* wwDBLCUnit;
  TDBLookupCombo* wwDBLCClass;
  TDBLookupCombo* wwDBLCWeightUnit;
  TDBLookupCombo* wwDBLCNetWeightUnit;
  TDBEdit* DBEditOpeningStockQty;
  TDBImage* DBImage1;
  QToolButton* sbLoad;
  QToolButton* sbDel;

  // The open-picture dialog; tests put their own here. Empty: none chosen.
  std::function<QString()> OnOpenPicture;

  void sbLoadClick();
  void sbDelClick();
  void tsImageShow();
  void tsImageHide();
  void DBEditOpeningStockQtyEnter();
  void wwDBLCClassNotInList(TDataSet* LookupTable, const QString& NewValue, bool& Accept);
  void wwDBLCUnitNotInList(TDataSet* LookupTable, const QString& NewValue, bool& Accept);

 protected:
  bool CheckInput() override;
  bool CheckDupKey() override;
  void AfterAppend() override;
  void ShowFirstRecordView() override;
  void DeleteRecord() override;
  void BeforeSave() override;
  void FormClose() override;

 private:
  bool RefuseOn(QWidget* Page, const char* Key, QWidget* Control, bool Shared, TMsgDlgType Type);
  TDataSet* ClassList();
  TDataSet* UnitList();
  TVODTable FClass;
  TVODTable FUnit;
  bool FCloseClass = false;
  bool FCloseUnit = false;
  bool FCloseStockSearch = false;
  bool FCloseCo = false;
};
