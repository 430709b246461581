#pragma once

#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <memory>
#include <vector>

#include "platform/ui/form_base.h"
#include "pos/pos_data_module.h"

class TDBComboBox;
class TDBControl;
class TDBEdit;

// "Preferences": the company's preferences row (default) and, where the
// point-of-sale program lies beside this one, the till's set-up (the
// first cmconfig row) and this till's number in the settings file. Outside
// the point-of-sale edition the window has a point-of-sale data module of
// its own while it is open, which dmPOS names meanwhile.
class TfmSetup : public TForm {
  Q_OBJECT

 public:
  explicit TfmSetup(QWidget* parent = nullptr);
  ~TfmSetup() override;

  QTabWidget* PageControl1;
  QWidget *tsGeneral, *tsSearch, *tsCM;
  TDBComboBox *wwDBCBUnitPriceMask, *wwDBCBQtyMask;
  QLineEdit* EditTillID = nullptr;
  QPushButton *BitBtnClose, *sbDirectory;
  // The module the point-of-sale page works on; none without that page.
  TdmPOS* Pos() const { return FPos; }
  // Whether the window made that module itself.
  bool OwnsPos() const { return FOwnPos != nullptr; }

  void BitBtnCloseClick() { close(); }
  void sbDirectoryClick();
  void wwDBCBUnitPriceMaskChange();
  void wwDBCBQtyMaskChange();

 protected:
  void FormShow() override;
  bool FormCloseQuery() override;
  void FormClose() override;

 private:
  void BuildGeneral();
  void BuildSearch();
  void BuildCM();
  void ReleasePos();
  void ShowMask(const char* Positive, const char* Negative, const QString& Mask);
  std::vector<TDBControl*> FControls;
  std::unique_ptr<TdmPOS::TScopedInstance> FOwnPos;
  TdmPOS* FPos = nullptr;
  bool FCloseCompany = false;
  bool FCloseChart = false;
  bool FCloseStaff = false;
};

void RegisterSetupCommand();
