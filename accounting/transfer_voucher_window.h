#pragma once

// "Transfer Voucher Entry": general-journal vouchers, a header with date,
// period, reference and remark and any number of debit and credit lines on
// detail accounts. Browsing shows a voucher's stored journal rows; New and
// Edit switch the grid to the accounting data module's work table, which is
// posted back into the journal when the voucher is saved (TdmKLD).
//
// The window decides when a voucher may be saved (it must balance and its
// date must lie in an open period of the year), numbers it from the counter
// "TVNO" before the save's transaction (the question "ReplaceNo" comes
// first; a save that fails gives the number and the counter back at once),
// offers the balancing amount on a new line, copies another voucher's
// lines, opens the chart of accounts as an account picker (F6) and prints
// through the voucher print dialog, found by its component name.

#include <QString>
#include <functional>

#include "accounting/journal_numbering.h"
#include "accounting/accounting_data_module.h"
#include "platform/ui/form_base.h"

class QLabel;
class QPushButton;
class QMenu;
class QToolButton;
class TDBDateEdit;
class TDBEdit;
class TDBGrid;
class TDBLookupCombo;
class TDBLookupDialog;
class TDBMemo;
class TDBNavigator;
class TMainFormBase;
class Tdm;

class TfmTV : public TForm, public TKldEntryForm, public TJnlNumbering {
  Q_OBJECT

 public:
  explicit TfmTV(QWidget* parent = nullptr);
  ~TfmTV() override;

  // The voucher print dialog of the window, made on first use; until the
  // dialog is part of the program the print command says it is not
  // available yet.
  static std::function<QDialog*(QWidget* Owner)>& PrintDialogFactory();

  TDBEdit* DBEditJnlNo;
  TDBDateEdit* DBDTVoucherDate;
  TDBEdit* DBEditPeriod;
  TDBEdit* DBEditRefNo;
  TDBMemo* DBMemo1;
  TDBEdit* DBEditTotalDr;
  TDBEdit* DBEditTotalCr;
  TDBEdit* DBEditBalance;
  TDBEdit* DBEditRevision;
  TDBEdit* DBEditModifiedDate;
  TDBEdit* DBEditModifiedBy;
  TDBGrid* wwDBGrid1;
  TDBLookupCombo* wwDBLCAccountCode;
  TDBLookupCombo* wwDBLCJobCode;
  TDBNavigator* DBNavigator1;
  QPushButton* BitBtnAdd;
  QPushButton* BitBtnEdit;
  QPushButton* BitBtnDel;
  QPushButton* BitBtnCancel;
  QPushButton* BitBtnSave;
  QPushButton* BitBtnPrint;
  QPushButton* BitBtnClose;
  QToolButton* sbSearch;
  QMenu* PopupMenu1;
  TDBLookupDialog* wwLpDlgGl;

  // TKldEntryForm
  bool Showing() const override { return isVisible(); }
  void FocusControl(const QString& Name) override;

  void BitBtnAddClick();
  void BitBtnEditClick();
  void BitBtnDelClick();
  void BitBtnCancelClick();
  void BitBtnSaveClick();
  void BitBtnCloseClick();
  void PrintVoucher1Click();
  void AddSaveVoucher1Click();
  void CopyfromOtherTransferVoucher1Click();
  void sbSearchClick();
  void DBEditJnlNoEnter();
  void DBEditJnlNoExit();
  void DBMemo1Exit();
  void wwDBGrid1CellChanged();
  void wwDBGrid1FieldChanged(TField* Field);
  void wwDBGrid1Exit();
  void wwDBGrid1KeyDown(int& Key, Qt::KeyboardModifiers Shift);
  void siLangRT1ChangeLanguage();
  // F6 in the grid: the chart of accounts as a picker; its account is
  // taken when it is a detail account.
  void PickAccount();

  bool Editing() const;
  bool Inserting() const;

 protected:
  bool FormCloseQuery() override;
  void FormClose() override;
  bool FormKeyDown(QKeyEvent* event) override;
  void FormShow() override;

 private:
  void FormCreate();
  void DirectPrint();
  bool IsPeriodOpen();
  bool CheckBeforePost();
  void SetBtnToEditMode();
  void SetBtnToBrowseMode();
  void FocusGrid();
  QString Field(const char* Name) const;
  QDialog* PrintDialog(bool Create);

  Tdm& FDm;
  TdmKLD& FKld;
  bool FBrowsing = true;
};

// Registers "TransferVoucherEntry1" with the main window's dispatcher.
void RegisterAccountingVoucherCommands();
