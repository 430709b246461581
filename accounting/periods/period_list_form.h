#pragma once

#include "platform/data/data_source.h"
#include "platform/ui/form_base.h"

class QPushButton;
class TDBGrid;

// "Accounting Period": the periods of the financial year, each of which an
// entitled user (right 28300, checked by the period table's own before-edit
// rule) locks or unlocks with its Close box, and the way to the adjustment
// of the whole year.
class TfmPeriod : public TForm {
  Q_OBJECT

 public:
  explicit TfmPeriod(QWidget* parent = nullptr);
  ~TfmPeriod() override;

  TDataSource dsPeriod;
  TDBGrid* wwDBGrid1;
  QPushButton* BitBtnAdjust;
  QPushButton* BitBtnClose;
  // True when this window opened the period table itself.
  bool CloseTable = false;

  void BitBtnAdjustClick();
  void BitBtnCloseClick();
  void siLangRT1ChangeLanguage();

 protected:
  void FormShow() override;
  bool FormCloseQuery() override;
  void FormClose() override;

 private:
  void PostPending();
};
