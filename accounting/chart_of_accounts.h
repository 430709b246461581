#pragma once

// "Chart of Account File": the chart of accounts as a tree, one tab per
// account type, whose levels are read when a node is expanded; and a
// detail page where accounts are added, changed and deleted under the
// rights of function 20000. The voucher window opens it as an account
// picker (F6) and takes the account current when it closes.
//
// Accounts are rows of Tdm.taAcChart; the main data module's events write
// a new account's balance rows and keep the balances in step.

#include <QFont>
#include <QHash>
#include <QString>
#include <QStringView>
#include <functional>
#include <unordered_map>
#include <vector>

#include "engine/components/query.h"
#include "platform/data/data_source.h"
#include "platform/ui/form_base.h"

class QLabel;
class QPushButton;
class QStackedWidget;
class QTabBar;
class QTreeWidget;
class QTreeWidgetItem;
class TDBCheckBox;
class TDBComboBox;
class TDBEdit;
class TDBLookupCombo;
class TDBMemo;
class TDBNavigator;
class TDBSpinEdit;
class Tdm;

// The account types of the tabs and the type box, in tab order.
struct TAccountType {
  const char* Text;
  const char* AcType;
};
const std::vector<TAccountType>& AccountTypes();

// The chart as the tree shows it, read in one pass over the chart: the
// level-1 accounts of a type, the sub-accounts of an account in code order,
// and whether an account has any. A branch opened later costs no read.
class TChartTree {
 public:
  struct TAccount {
    QString AcCode, EName, AcLevel, AcType, ULCode;
    double CurBal = 0;
  };

  void Read(const QString& SessionName, const QString& DatabaseName);
  std::vector<const TAccount*> Roots(const QString& AcType) const;
  // An account that names itself as its up-level account is not its own
  // sub-account, though it counts as having one, as it always has.
  std::vector<const TAccount*> Children(const QString& AcCode) const;
  bool HasChildren(const QString& AcCode) const;

 private:
  // Codes hashed and compared as text, a view of one looked up in place.
  struct TCodeHash {
    using is_transparent = void;
    size_t operator()(QStringView Code) const { return qHash(Code); }
  };
  std::vector<TAccount> FAccounts;  // in code order
  // The sub-accounts of each up-level code: looked up for every node the
  // tree shows (whether it has any), where a search of a sorted map
  // compared the code with a dozen others.
  std::unordered_map<QString, std::vector<size_t>, TCodeHash, std::equal_to<>> FChildren;
};

class TfmAcChart : public TForm {
  Q_OBJECT

 public:
  explicit TfmAcChart(QWidget* parent = nullptr);
  ~TfmAcChart() override;

  QStackedWidget* PageControl1;
  QWidget* tsBrowse;
  QWidget* tsEdit;
  QTabBar* TabControl1;
  QTreeWidget* fcDBTreeView1;
  QPushButton* BitBtnAdd;
  QPushButton* BitBtnEdit;
  QPushButton* BitBtnDelete;
  QPushButton* BitBtnClose;
  TDBEdit* DBEditCode;
  TDBComboBox* wwDBCBCat;
  TDBEdit* DBEditName;
  TDBCheckBox* cbDetail;
  TDBSpinEdit* wwDBSEditLevel;
  TDBLookupCombo* wwDBLCMCode;
  TDBComboBox* wwDBCBType;
  TDBEdit* DBEditOpening;
  TDBEdit* DBEditCurBal;
  TDBMemo* DBMemoRemark;
  TDBEdit* DBEditCreateDate;
  TDBEdit* DBEditModifiedDate;
  TDBEdit* DBEditModifiedBy;
  TDBNavigator* DBNavigator1;
  QPushButton* BitBtnNew2;
  QPushButton* BitBtnEdit2;
  QPushButton* BitBtnDelete2;
  QPushButton* BitBtnCancel;
  QPushButton* BitBtnSave;
  QPushButton* BitBtnExit2;

  // The non-detail accounts the up-level look-up lists.
  TVODQuery quHeaderAC;
  TDataSource dsHeaderAC;

  // Window fields.
  bool CloseAcChart = false;
  bool SearchAC = false;
  bool Detail = true;
  QString Level = QStringLiteral("1");
  QString AcType = QStringLiteral("10");
  QString ULCode;

  // The account current when the window closed, for the voucher window.
  const QString& PickedAcCode() const { return FPickedAcCode; }
  bool PickedDetail() const { return FPickedDetail; }

  void TabControl1Change();
  void fcDBTreeView1Change();
  void fcDBTreeView1UserExpand(QTreeWidgetItem* Node);
  void fcDBTreeView1DblClick();
  void BitBtnAddClick();
  void BitBtnEditClick();
  void BitBtnDelete2Click();
  void BitBtnNew2Click() { AppendRecord(); }
  void BitBtnEdit2Click() { EditCurrentRecord(); }
  void BitBtnExit2Click();
  void wwDBSEditLevelChange();
  void wwDBLCMCodeCloseUp();
  void wwDBCBTypeExit();
  void DBEditOpeningEnter();
  void DBMemoRemarkExit();
  void siLangRT1ChangeLanguage();

  void GetCurrentAcLevel();
  void RefreshTree();
  bool CheckInput();
  bool CheckDupKey();
  void AppendRecord();
  void EditCurrentRecord();
  void DeleteCurrentRecord();
  void CancelEdit();
  void SaveRecord();
  void ShowBrowsePage();
  void SetBtnToBrowseMode();
  void SetBtnToEditMode();

  bool Editing() const;
  // The tree's node of an account, when it has been read; the tree reads
  // the children of a node when it is first expanded.
  QTreeWidgetItem* FindNode(const QString& AcCode) const;

 protected:
  bool FormKeyDown(QKeyEvent* event) override;
  void FormClose() override;

 private:
  void FormCreate();
  void FillRoot();
  QTreeWidgetItem* MakeNode(const QString& AcCode, const QString& Name, const QString& Level, double CurBal);
  void LoadChildren(QTreeWidgetItem* Node);
  bool AnyRow(const QString& Sql, const QString& Code);
  QString CurrentTabType() const;
  void SetCodeReadOnly(bool ReadOnly);
  void UpdateDetailEnabled();
  bool Refuse(const char* Key, QWidget* Focus, const QStringList& Args = {}, bool Own = true);

  Tdm& FDm;
  bool FCloseHeaderAc = false;
  TChartTree FTree;
  QFont FBoldFont;  // of the nodes with sub-accounts
  bool FFilling = false;
  QString FPickedAcCode;
  bool FPickedDetail = false;
};
