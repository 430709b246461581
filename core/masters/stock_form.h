#pragma once

#include <functional>

#include "core/masters/master_file_form.h"
#include "engine/components/table.h"

class QTabWidget;
class QToolButton;
class TDBComboBox;
class TDBImage;
class TDBLookupCombo;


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
  bool FCloseClass = false;
  bool FCloseUnit = false;
  bool FCloseStockSearch = false;
  bool FCloseCo = false;
};
