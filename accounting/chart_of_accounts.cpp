/*
 * Shows the chart of accounts as a tree, one tab for each account type, and edits single accounts
 * on a second page over the shared table FDm.taAcChart. The tree is drawn from a snapshot that
 * TChartTree reads in one query, while selecting a node moves the shared table's cursor, and it is
 * that cursor's record that editing, deleting and picking work on. An edit starts in AppendRecord
 * or EditCurrentRecord and ends in SaveRecord or CancelEdit. Saving changes the table but not the
 * snapshot, so RefreshTree has to run before the tree shows the result.
 */
#include "accounting/chart_of_accounts.h"

#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QTabBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "accounting/accounting_texts.h"
#include "core/base/app_globals.h"
#include "core/base/command_registry.h"
#include "core/company/data_module.h"
#include "core/base/shared_routines.h"
#include "platform/data/fields.h"
#include "platform/lang/message_service.h"
#include "platform/rtl/exception.h"
#include "platform/ui/db_check_box.h"
#include "platform/ui/db_combo_box.h"
#include "platform/ui/db_edit.h"
#include "platform/ui/db_lookup_combo.h"
#include "platform/ui/db_memo.h"
#include "platform/ui/db_navigator.h"
#include "platform/ui/db_spin_edit.h"
#include "platform/ui/form_font.h"

namespace {

// The function number under which the rights to add, edit and delete accounts are checked alike.
constexpr double kChartFunction = 20000;

// Where a node keeps its account code and whether its children were read.
constexpr int kCodeRole = Qt::UserRole;
constexpr int kLoadedRole = Qt::UserRole + 1;

// The first text is the key of the translated caption, the second the code stored in the field
// Cat. The order matters: siLangRT1ChangeLanguage relabels the combo box by position, so item 1
// must stay the bank account.
const std::pair<const char*, const char*> kCategories[] = {
    {"Normal Account", "N"}, {"Bank Account", "B"}, {"Account Receivable", "R"}, {"Account Payable", "P"}};

}  // namespace

// The order ties three things together: the tabs, the items of wwDBCBType and the codes. Tab 3,
// for example, stands for Investment and filters the tree on "20". A new type can go anywhere in
// the list, since both controls are built from it.
const std::vector<TAccountType>& AccountTypes() {
  static const std::vector<TAccountType> Types = {
      {"Current Assets", "10"},          {"Fixed Assets", "15"},          {"Accumulated Depreciation", "18"},
      {"Investment", "20"},              {"Long Term Liabilities", "30"}, {"Current Liabilities", "35"},
      {"Capital", "40"},                 {"Reserves", "45"},              {"Sales Income", "50"},
      {"Other Income", "55"},            {"Cost of Goods Sold", "60"},    {"Other Cost of Sales", "65"},
      {"Sales Expenses", "70"},          {"Management Expenses", "80"},   {"Other Expenses", "90"}};
  return Types;
}

// Builds and binds the controls first, then connects the handlers, and calls FormCreate last,
// because that fills the tree and needs the tabs, the header query and the pages to exist.
TfmAcChart::TfmAcChart(QWidget* parent)
    : TForm(parent, AccountingTextTable("ac_chart"), QStringLiteral("fmAcChart")), FDm(*dm) {
  setFont(FormFont());
  resize(760, 540);
  auto* Outer = new QVBoxLayout(this);
  PageControl1 = new QStackedWidget(this);
  PageControl1->setObjectName(QStringLiteral("PageControl1"));
  Outer->addWidget(PageControl1);
  auto Button = [this](QWidget* Parent, QBoxLayout* Row, const char* Name, QStyle::StandardPixmap Icon) {
    auto* B = new QPushButton(Parent);
    B->setObjectName(QString::fromLatin1(Name));
    B->setIcon(style()->standardIcon(Icon));
    // In a Qt dialog an auto-default button answers the Enter key; switched off, Enter in a field
    // does not press one of these.
    B->setAutoDefault(false);
    Row->addWidget(B);
    return B;
  };

  // The tree page.
  tsBrowse = new QWidget(PageControl1);
  tsBrowse->setObjectName(QStringLiteral("tsBrowse"));
  auto* BrowseLayout = new QVBoxLayout(tsBrowse);
  TabControl1 = new QTabBar(tsBrowse);
  TabControl1->setObjectName(QStringLiteral("TabControl1"));
  TabControl1->setExpanding(false);
  // Every tab shows its whole caption: the window is as wide as its tabs.
  TabControl1->setUsesScrollButtons(false);
  TabControl1->setElideMode(Qt::ElideNone);
  // The tabs are added blank, one for each type and in the same order; siLangRT1ChangeLanguage
  // gives them their captions.
  for (size_t I = 0; I < AccountTypes().size(); ++I) TabControl1->addTab(QString());
  BrowseLayout->addWidget(TabControl1);
  fcDBTreeView1 = new QTreeWidget(tsBrowse);
  fcDBTreeView1->setObjectName(QStringLiteral("fcDBTreeView1"));
  fcDBTreeView1->setColumnCount(4);
  fcDBTreeView1->header()->setStretchLastSection(false);
  fcDBTreeView1->setColumnWidth(0, 180);
  fcDBTreeView1->setColumnWidth(1, 300);
  fcDBTreeView1->setColumnWidth(2, 60);
  fcDBTreeView1->setColumnWidth(3, 120);
  BrowseLayout->addWidget(fcDBTreeView1, 1);
  auto* BrowseButtons = new QHBoxLayout;
  BitBtnAdd = Button(tsBrowse, BrowseButtons, "BitBtnAdd", QStyle::SP_FileDialogNewFolder);
  BitBtnEdit = Button(tsBrowse, BrowseButtons, "BitBtnEdit", QStyle::SP_FileDialogDetailedView);
  BitBtnDelete = Button(tsBrowse, BrowseButtons, "BitBtnDelete", QStyle::SP_TrashIcon);
  BrowseButtons->addStretch(1);
  BitBtnClose = Button(tsBrowse, BrowseButtons, "BitBtnClose", QStyle::SP_DialogCloseButton);
  BrowseLayout->addLayout(BrowseButtons);
  PageControl1->addWidget(tsBrowse);

  // The detail page over Tdm.dsAcChart.
  tsEdit = new QWidget(PageControl1);
  tsEdit->setObjectName(QStringLiteral("tsEdit"));
  auto* EditLayout = new QVBoxLayout(tsEdit);
  auto* Grid = new QGridLayout;
  int Row = 0;
  // Captures Row by reference, so a control lands in whatever row the code has reached, and two
  // calls without ++Row share a row. Column counts label and control together: with Column 2 the
  // label goes to grid column 2 and the control to column 3.
  auto Place = [&](QWidget* Control, const char* Name, int Column = 0) {
    auto* L = new QLabel(tsEdit);
    L->setObjectName(QString::fromLatin1(Name) + QStringLiteral("Label"));
    // A value the control refuses is told under this caption.
    L->setBuddy(Control);
    Grid->addWidget(L, Row, Column);
    Grid->addWidget(Control, Row, Column + 1);
  };
  auto Bind = [this](TDBControl* C, const char* Field) {
    C->SetDataSource(&FDm.dsAcChart);
    C->SetDataField(QString::fromLatin1(Field));
  };
  DBEditCode = new TDBEdit(tsEdit, QStringLiteral("DBEditCode"));
  Bind(DBEditCode, "AcCode");
  Place(DBEditCode, "DBEditCode");
  wwDBCBCat = new TDBComboBox(tsEdit, QStringLiteral("wwDBCBCat"));
  Bind(wwDBCBCat, "Cat");
  Place(wwDBCBCat, "wwDBCBCat", 2);
  ++Row;
  DBEditName = new TDBEdit(tsEdit, QStringLiteral("DBEditName"));
  Bind(DBEditName, "EName");
  Place(DBEditName, "DBEditName");
  cbDetail = new TDBCheckBox(tsEdit, QStringLiteral("cbDetail"));
  Bind(cbDetail, "DetailAc");
  // Placed without Place, so it gets no separate label. Column 3 lines it up with the controls of
  // the right-hand half.
  Grid->addWidget(cbDetail, Row, 3);
  ++Row;
  wwDBSEditLevel = new TDBSpinEdit(tsEdit, QStringLiteral("wwDBSEditLevel"));
  wwDBSEditLevel->setDecimals(0);
  // Levels run from 1, which has no upper account, to 6, the deepest, where an account is always a
  // detail account. wwDBSEditLevelChange and SaveRecord rely on both ends, so a changed limit must
  // be changed there too.
  wwDBSEditLevel->SetLimits(1, 6);
  wwDBSEditLevel->SetIncrement(1);
  Bind(wwDBSEditLevel, "ACLevel");
  Place(wwDBSEditLevel, "wwDBSEditLevel");
  wwDBLCMCode = new TDBLookupCombo(tsEdit, QStringLiteral("wwDBLCMCode"));
  Bind(wwDBLCMCode, "ULCode");
  Place(wwDBLCMCode, "wwDBLCMCode", 2);
  ++Row;
  wwDBCBType = new TDBComboBox(tsEdit, QStringLiteral("wwDBCBType"));
  Bind(wwDBCBType, "AcType");
  Place(wwDBCBType, "wwDBCBType");
  ++Row;
  DBEditOpening = new TDBEdit(tsEdit, QStringLiteral("DBEditOpening"));
  Bind(DBEditOpening, "OpeningBal");
  Place(DBEditOpening, "DBEditOpening");
  DBEditCurBal = new TDBEdit(tsEdit, QStringLiteral("DBEditCurBal"));
  Bind(DBEditCurBal, "CurBal");
  // The current balance is displayed but not typed here; without focus the Tab key passes it by.
  DBEditCurBal->SetReadOnly(true);
  DBEditCurBal->setFocusPolicy(Qt::NoFocus);
  Place(DBEditCurBal, "DBEditCurBal", 2);
  ++Row;
  DBMemoRemark = new TDBMemo(tsEdit, QStringLiteral("DBMemoRemark"));
  Bind(DBMemoRemark, "Remark");
  DBMemoRemark->setMaximumHeight(80);
  Place(DBMemoRemark, "DBMemoRemark");
  ++Row;
  // Takes the member pointer by reference because it creates the control as well as placing it.
  // For fields that are only displayed.
  const auto Shown = [&](TDBEdit*& E, const char* Name, const char* Field, int Column) {
    E = new TDBEdit(tsEdit, QString::fromLatin1(Name));
    Bind(E, Field);
    E->SetReadOnly(true);
    E->setFocusPolicy(Qt::NoFocus);
    Place(E, Name, Column);
  };
  Shown(DBEditCreateDate, "DBEditCreateDate", "CreateDate", 0);
  ++Row;
  Shown(DBEditModifiedDate, "DBEditModifiedDate", "ModifiedDate", 0);
  Shown(DBEditModifiedBy, "DBEditModifiedBy", "ModifiedBy", 2);
  EditLayout->addLayout(Grid);
  EditLayout->addStretch(1);
  auto* EditButtons = new QHBoxLayout;
  DBNavigator1 = new TDBNavigator(tsEdit, QStringLiteral("DBNavigator1"));
  DBNavigator1->SetDataSource(&FDm.dsAcChart);
  // Only the moving buttons are shown. Inserting, deleting and posting go through the form's own
  // buttons, which check the rights and the input first.
  DBNavigator1->SetVisibleButtons(TNavButtonSet{nbFirst, nbPrior, nbNext, nbLast});
  EditButtons->addWidget(DBNavigator1);
  EditButtons->addStretch(1);
  BitBtnNew2 = Button(tsEdit, EditButtons, "BitBtnNew2", QStyle::SP_FileDialogNewFolder);
  BitBtnEdit2 = Button(tsEdit, EditButtons, "BitBtnEdit2", QStyle::SP_FileDialogDetailedView);
  BitBtnDelete2 = Button(tsEdit, EditButtons, "BitBtnDelete2", QStyle::SP_TrashIcon);
  BitBtnCancel = Button(tsEdit, EditButtons, "BitBtnCancel", QStyle::SP_DialogCancelButton);
  BitBtnSave = Button(tsEdit, EditButtons, "BitBtnSave", QStyle::SP_DialogSaveButton);
  BitBtnExit2 = Button(tsEdit, EditButtons, "BitBtnExit2", QStyle::SP_ArrowBack);
  EditLayout->addLayout(EditButtons);
  PageControl1->addWidget(tsEdit);
  SetCancelButton(BitBtnCancel);

  // Lists the accounts that are not detail accounts, the only ones offered as an upper account.
  // ACLevel and AcType are selected as well because wwDBLCMCodeCloseUp copies from them.
  quHeaderAC.Name = QStringLiteral("quHeaderAC");
  quHeaderAC.SetSessionName(FDm.dbKRV.SessionName());
  quHeaderAC.SetDatabaseName(FDm.dbKRV.DatabaseName());
  quHeaderAC.SetSQLText(
      QStringLiteral("Select AcCode, ACLevel, EName, AcType from AcChart where DetailAc=False Order by AcCode;"));
  dsHeaderAC.SetDataSet(&quHeaderAC);
  wwDBLCMCode->SetLookupDataSet(&quHeaderAC);
  wwDBLCMCode->SetLookupField(QStringLiteral("AcCode"));
  wwDBLCMCode->Style = csDropDownList;

  Connect(TabControl1, &QTabBar::currentChanged, [this] { TabControl1Change(); });
  Connect(fcDBTreeView1, &QTreeWidget::currentItemChanged, [this] { fcDBTreeView1Change(); });
  Connect(fcDBTreeView1, &QTreeWidget::itemExpanded, [this](QTreeWidgetItem* Node) { fcDBTreeView1UserExpand(Node); });
  Connect(fcDBTreeView1, &QTreeWidget::itemDoubleClicked, [this] { fcDBTreeView1DblClick(); });
  Connect(BitBtnAdd, &QPushButton::clicked, [this] { BitBtnAddClick(); });
  Connect(BitBtnEdit, &QPushButton::clicked, [this] { BitBtnEditClick(); });
  // The delete buttons of both pages share one handler, since both act on the record under the
  // table's cursor.
  for (QPushButton* B : {BitBtnDelete, BitBtnDelete2})
    Connect(B, &QPushButton::clicked, [this] { BitBtnDelete2Click(); });
  Connect(BitBtnClose, &QPushButton::clicked, [this] { close(); });
  Connect(BitBtnNew2, &QPushButton::clicked, [this] { BitBtnNew2Click(); });
  Connect(BitBtnEdit2, &QPushButton::clicked, [this] { BitBtnEdit2Click(); });
  Connect(BitBtnCancel, &QPushButton::clicked, [this] { CancelEdit(); });
  Connect(BitBtnSave, &QPushButton::clicked, [this] { SaveRecord(); });
  Connect(BitBtnExit2, &QPushButton::clicked, [this] { BitBtnExit2Click(); });
  wwDBSEditLevel->OnChange = [this](QWidget*) { wwDBSEditLevelChange(); };
  // Closing the list without a choice must not overwrite the level and type of the account being
  // edited.
  wwDBLCMCode->OnCloseUp = [this](TDataSet*, TDataSet*, bool Modified) {
    if (Modified) wwDBLCMCodeCloseUp();
  };
  wwDBCBType->OnExit = [this](QWidget*) { wwDBCBTypeExit(); };
  DBEditOpening->OnEnter = [this](QWidget*) { DBEditOpeningEnter(); };
  DBMemoRemark->OnExit = [this](QWidget*) { DBMemoRemarkExit(); };
  siLangRT1.OnChangeLanguage = [this](TsiCustomLang*) { siLangRT1ChangeLanguage(); };

  FormCreate();
  TranslateControls();
  // Called by hand for the first captions and combo box items; later calls come through
  // OnChangeLanguage.
  siLangRT1ChangeLanguage();
}

// These callbacks capture this. Qt deletes child widgets in the base destructor, after the members
// of this class are gone, so they are unhooked while the form is still whole.
TfmAcChart::~TfmAcChart() {
  siLangRT1.OnChangeLanguage = nullptr;
  wwDBSEditLevel->OnChange = nullptr;
  wwDBLCMCode->OnCloseUp = nullptr;
}

void TfmAcChart::FormCreate() {
  // The chart table is shared and may already be open for another window. CloseAcChart remembers
  // that this form opened it, and FormClose acts on that.
  if (!FDm.taAcChart.Active()) {
    CloseAcChart = true;
    FDm.taAcChart.Open();
    FDm.taAcChartBal.Open();
    if (!FDm.taPeriod.Active()) FDm.taPeriod.Open();
  }
  // Set even when the table was already open, so that the navigator steps through the accounts in
  // code order.
  FDm.taAcChart.SetIndexFieldNames(QStringLiteral("AcCode"));
  if (!quHeaderAC.Active()) {
    quHeaderAC.Open();
    FCloseHeaderAc = true;
  }
  {
    // Setting the tab must not run TabControl1Change, which would fill the tree an extra time and
    // move the focus.
    FlagScope Filling(FFilling, true);
    TabControl1->setCurrentIndex(0);
  }
  FillRoot();
  ShowBrowsePage();
  QFont F = font();
  Tdm::SystemFont(F);
  setFont(F);
}

void TfmAcChart::FormClose() {
  // What the voucher window reads after the picker closed.
  if (FDm.taAcChart.Active() && !FDm.taAcChart.IsEmpty() && SearchAC) {
    // Read before anything is cancelled or closed, while the cursor still stands on the account.
    // SearchAC is true only after a node was found in the table or a record was saved; otherwise
    // the picked values stay as they were. An empty detail flag counts as false.
    FPickedAcCode = FDm.taAcChart.FieldByName(QStringLiteral("AcCode"))->AsString();
    const TField* D = FDm.taAcChart.FieldByName(QStringLiteral("DetailAc"));
    FPickedDetail = !D->IsNull() && D->AsBoolean();
  }
  // Closing the window during an edit drops the unsaved changes; nothing is posted here.
  if (Editing()) Guarded([this] { FDm.taAcChart.Cancel(); });
  if (CloseAcChart)
    for (TDataSet* D : std::initializer_list<TDataSet*>{&FDm.taAcChartBal, &FDm.taAcChart, &FDm.taPeriod})
      Guarded([D] { D->Close(); });
  if (FCloseHeaderAc) Guarded([this] { quHeaderAC.Close(); });
}

// A new record that is not posted yet counts as editing too.
bool TfmAcChart::Editing() const {
  const TDataSetState S = FDm.taAcChart.State();
  return S == dsEdit || S == dsInsert;
}

QString TfmAcChart::CurrentTabType() const {
  // A tab bar without a current tab reports -1, which would index outside the list; it is read as
  // the first tab. Tab 2 gives "18".
  const int I = std::max(0, TabControl1->currentIndex());
  return QString::fromLatin1(AccountTypes()[static_cast<size_t>(I)].AcType);
}

// ---- The tree

namespace {

// Codes compare as the chart's queries compared them: blanks at the end
// do not count.
QStringView ChartCode(QStringView Text) {
  while (Text.endsWith(u' ')) Text.chop(1);
  // Only the view is shortened, the characters stay the caller's: "1100  " comes back as "1100",
  // and a text of blanks comes back empty. The string passed in must therefore outlive the result.
  return Text;
}

}  // namespace

// Replaces the whole snapshot. FAccounts holds the rows in code order, and FChildren maps an upper
// code to the positions of its sub-accounts. Positions are kept and not pointers, because the
// vector moves its elements as it grows. Pointers handed out by Roots and Children are invalid
// after the next Read.
void TChartTree::Read(const QString& SessionName, const QString& DatabaseName) {
  FAccounts.clear();
  FChildren.clear();
  TVODQuery Query;
  Query.SetSessionName(SessionName);
  Query.SetDatabaseName(DatabaseName);
  // Ordered by the chart's key, the rows are read straight from the table
  // through its index and not copied into a result table first.
  Query.SetRequestSensitive(true);
  Query.SetSQLText(
      QStringLiteral("Select AcCode, EName, AcLevel, AcType, ULCode, CurBal from AcChart Order by AcCode;"));
  Query.Open();
  // The fields are looked up by name once, before the loop, and not again for every row.
  TField* const Fields[] = {Query.FieldByName(QStringLiteral("AcCode")), Query.FieldByName(QStringLiteral("EName")),
                            Query.FieldByName(QStringLiteral("AcLevel")), Query.FieldByName(QStringLiteral("AcType")),
                            Query.FieldByName(QStringLiteral("ULCode")), Query.FieldByName(QStringLiteral("CurBal"))};
  for (Query.First(); !Query.Eof(); Query.Next()) {
    TAccount A{Fields[0]->AsString(), Fields[1]->AsString(), Fields[2]->AsString(), Fields[3]->AsString(),
               Fields[4]->AsString(), Fields[5]->AsFloat()};
    // Up looks into A.ULCode, so it must be used up before A is moved into FAccounts below. Rows
    // with "1100" and "1100 " end in the same entry. If nothing was trimmed, the key shares the
    // existing string; otherwise a shortened copy is made. Accounts without an upper code gather
    // under the empty key.
    const QStringView Up = ChartCode(A.ULCode);
    auto Under = FChildren.find(Up);
    if (Under == FChildren.end())
      Under = FChildren.emplace(Up.size() == A.ULCode.size() ? A.ULCode : Up.toString(), std::vector<size_t>()).first;
    // The size before the append is the position this account is about to get: 0 for the first
    // row, 1 for the second. Appending to FAccounts first would shift every position by one.
    Under->second.push_back(FAccounts.size());
    FAccounts.push_back(std::move(A));
  }
  Query.Close();
}

// A root is decided by level and type alone; its upper code is not looked at. The level is stored
// as text, so " 1" and "1 " count as 1. The result keeps the code order of FAccounts.
std::vector<const TChartTree::TAccount*> TChartTree::Roots(const QString& AcType) const {
  std::vector<const TAccount*> Found;
  const QStringView Type = ChartCode(AcType);
  for (const TAccount& A : FAccounts)
    if (QStringView(A.AcLevel).trimmed() == u"1" && ChartCode(A.AcType) == Type) Found.push_back(&A);
  return Found;
}

// Gives the direct sub-accounts only, whatever their type or level. A row that names itself as its
// upper account is left out, since otherwise it would appear beneath itself again at each
// expansion. An unknown code gives an empty list.
std::vector<const TChartTree::TAccount*> TChartTree::Children(const QString& AcCode) const {
  std::vector<const TAccount*> Found;
  const QStringView Code = ChartCode(AcCode);
  const auto Under = FChildren.find(Code);
  if (Under == FChildren.end()) return Found;
  Found.reserve(Under->second.size());
  for (size_t I : Under->second)
    if (ChartCode(FAccounts[I].AcCode) != Code) Found.push_back(&FAccounts[I]);
  return Found;
}

bool TChartTree::HasChildren(const QString& AcCode) const {
  // Read creates an entry only together with its first row, so no entry is ever empty and finding
  // one is enough.
  return FChildren.find(ChartCode(AcCode)) != FChildren.end();
}

// Makes a loose node that belongs to the caller until it is added to the tree. FTree and FBoldFont
// must be ready before the call, which FillRoot sees to. A balance of 1234.5 is shown as
// "1234.50".
QTreeWidgetItem* TfmAcChart::MakeNode(const QString& AcCode, const QString& Name, const QString& Lvl, double CurBal) {
  auto* Node = new QTreeWidgetItem;
  Node->setText(0, AcCode);
  Node->setText(1, Name);
  Node->setText(2, Lvl.trimmed());
  Node->setText(3, QString::number(CurBal, 'f', 2));
  Node->setTextAlignment(3, Qt::AlignRight | Qt::AlignVCenter);
  Node->setData(0, kCodeRole, AcCode);
  // Accounts with sub-accounts are drawn bold and can be expanded.
  if (FTree.HasChildren(AcCode)) {
    for (int C = 0; C < 4; ++C) Node->setFont(C, FBoldFont);
    // The sub-accounts are not in the tree until the branch is opened, so Qt would see a childless
    // node and draw no arrow without being told to.
    Node->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
  } else {
    Node->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicator);
  }
  return Node;
}

void TfmAcChart::FillRoot() {
  FlagScope Filling(FFilling, true);
  // The whole chart is read once here; opening a branch reads nothing more.
  FTree.Read(FDm.dbKRV.SessionName(), FDm.dbKRV.DatabaseName());
  // Taken from the view at each fill, so the bold nodes follow a changed font of the tree.
  FBoldFont = fcDBTreeView1->font();
  FBoldFont.setBold(true);
  fcDBTreeView1->clear();
  // A level's nodes join the tree together: the view lays itself out once
  // for them and not once per node.
  QList<QTreeWidgetItem*> Nodes;
  for (const TChartTree::TAccount* A : FTree.Roots(CurrentTabType()))
    Nodes << MakeNode(A->AcCode, A->EName, A->AcLevel, A->CurBal);
  fcDBTreeView1->addTopLevelItems(Nodes);
  // Clearing the tree left no current node; the first account takes its place. An empty tab stays
  // without one.
  if (fcDBTreeView1->topLevelItemCount() > 0) fcDBTreeView1->setCurrentItem(fcDBTreeView1->topLevelItem(0));
}

void TfmAcChart::LoadChildren(QTreeWidgetItem* Node) {
  // Opening a collapsed branch again must not add its accounts a second time. The mark lives in
  // the node, so it goes when FillRoot replaces the nodes.
  if (Node->data(0, kLoadedRole).toBool()) return;
  Node->setData(0, kLoadedRole, true);
  QList<QTreeWidgetItem*> Nodes;
  for (const TChartTree::TAccount* A : FTree.Children(Node->data(0, kCodeRole).toString()))
    Nodes << MakeNode(A->AcCode, A->EName, A->AcLevel, A->CurBal);
  Node->addChildren(Nodes);
}

// Adds one level only. The new nodes get their own sub-accounts when they are opened in turn.
void TfmAcChart::fcDBTreeView1UserExpand(QTreeWidgetItem* Node) {
  FlagScope Filling(FFilling, true);
  LoadChildren(Node);
}

QTreeWidgetItem* TfmAcChart::FindNode(const QString& AcCode) const {
  // Searches the nodes that exist so far. An account in a branch that was never opened is not
  // found, and the caller gets nullptr.
  const QList<QTreeWidgetItem*> Found = fcDBTreeView1->findItems(AcCode, Qt::MatchExactly | Qt::MatchRecursive, 0);
  return Found.isEmpty() ? nullptr : Found.front();
}

void TfmAcChart::TabControl1Change() {
  if (FFilling) return;
  FillRoot();
  // Called directly so that SearchAC and the table's cursor fit the new tab in any case. On a tab
  // without accounts SearchAC ends false, and no account from the former tab can be picked.
  fcDBTreeView1Change();
  BitBtnAdd->setFocus();
}

// Makes the shared table follow the tree. SearchAC is cleared first, so it stays false when there
// is no node, when the code is no longer in the table, or while a record is being edited and the
// cursor must not move away from it.
void TfmAcChart::fcDBTreeView1Change() {
  QTreeWidgetItem* Node = fcDBTreeView1->currentItem();
  SearchAC = false;
  if (Node == nullptr || Editing()) return;
  SearchAC = FDm.taAcChart.Locate(QStringLiteral("AcCode"),
                                  Variant(Node->data(0, kCodeRole).toString().toStdU16String()), {});
}

// Opens the detail page for viewing, without starting an edit. The first click of the pair has
// already selected the node and moved the cursor.
void TfmAcChart::fcDBTreeView1DblClick() {
  GetCurrentAcLevel();
  SetBtnToBrowseMode();
}

// Open branches and the current account are remembered by code, because FillRoot deletes the nodes
// and pointers to them would dangle.
void TfmAcChart::RefreshTree() {
  QStringList Open;
  std::function<void(QTreeWidgetItem*)> Walk = [&](QTreeWidgetItem* N) {
    // A node is noted before its children, so "1000" comes before "1100" in the list. That order
    // is needed when reopening: expanding "1000" creates the node that "1100" is then looked up
    // in. Codes that have since gone are skipped.
    if (N->isExpanded()) Open << N->data(0, kCodeRole).toString();
    for (int I = 0; I < N->childCount(); ++I) Walk(N->child(I));
  };
  for (int I = 0; I < fcDBTreeView1->topLevelItemCount(); ++I) Walk(fcDBTreeView1->topLevelItem(I));
  // Asked of the table and not of the tree, because the navigator on the detail page or a delete
  // may have moved the cursor meanwhile. It has to be read before FillRoot selects the first node.
  const QString Current = FDm.taAcChart.Active() && !FDm.taAcChart.IsEmpty()
                              ? FDm.taAcChart.FieldByName(QStringLiteral("AcCode"))->AsString()
                              : QString();
  FDm.taAcChart.Refresh();
  // A query keeps its result until it is run again, so closing and reopening it brings in added,
  // changed and deleted header accounts.
  quHeaderAC.Close();
  quHeaderAC.Open();
  FillRoot();
  FlagScope Filling(FFilling, true);
  // The branches that were open are open again, in the order they were met.
  for (const QString& Code : Open)
    if (QTreeWidgetItem* N = FindNode(Code)) N->setExpanded(true);
  if (QTreeWidgetItem* N = Current.isEmpty() ? nullptr : FindNode(Current)) fcDBTreeView1->setCurrentItem(N);
}

// ---- Pages and buttons

void TfmAcChart::ShowBrowsePage() { PageControl1->setCurrentWidget(tsBrowse); }

// Shows the detail page, not the tree. It also opens the level, upper account and detail controls
// again, which EditCurrentRecord may have locked for the last account.
void TfmAcChart::SetBtnToBrowseMode() {
  PageControl1->setCurrentWidget(tsEdit);
  for (QWidget* W : std::initializer_list<QWidget*>{BitBtnNew2, BitBtnEdit2, BitBtnDelete2, BitBtnExit2, DBNavigator1,
                                                     wwDBSEditLevel, wwDBLCMCode, cbDetail})
    W->setEnabled(true);
  BitBtnCancel->setEnabled(false);
  BitBtnSave->setEnabled(false);
}

// Moving, deleting and leaving are locked during an edit, so on this page the record is finished
// with Save or Cancel. The level, upper account and detail controls are left to the caller, who
// knows the account.
void TfmAcChart::SetBtnToEditMode() {
  PageControl1->setCurrentWidget(tsEdit);
  for (QWidget* W : std::initializer_list<QWidget*>{BitBtnNew2, BitBtnEdit2, BitBtnDelete2, BitBtnExit2, DBNavigator1})
    W->setEnabled(false);
  BitBtnCancel->setEnabled(true);
  BitBtnSave->setEnabled(true);
}

void TfmAcChart::BitBtnExit2Click() {
  // Saving does not touch the tree, so it is brought up to date on the way back to it.
  RefreshTree();
  ShowBrowsePage();
}

// The code can be typed only for a new account. Sub-accounts refer to it in ULCode and journal
// rows in AcCode, and a changed code would leave them pointing at nothing.
void TfmAcChart::SetCodeReadOnly(bool ReadOnly) {
  DBEditCode->SetReadOnly(ReadOnly);
  DBEditCode->setFocusPolicy(ReadOnly ? Qt::NoFocus : Qt::StrongFocus);
}

// Notes where the current account stands, so that AppendRecord can propose a neighbour. From a
// level 2 account under "1000" the next new one also starts at level 2 under "1000". An empty
// chart gives a detail account at level 1.
void TfmAcChart::GetCurrentAcLevel() {
  TVODTable& Chart = FDm.taAcChart;
  if (!Chart.IsEmpty()) {
    ULCode = Chart.FieldByName(QStringLiteral("ULCode"))->AsString();
    Level = Chart.FieldByName(QStringLiteral("ACLevel"))->AsString().trimmed();
    const TField* D = Chart.FieldByName(QStringLiteral("DetailAc"));
    Detail = !D->IsNull() && D->AsBoolean();
  } else {
    ULCode.clear();
    Level = QStringLiteral("1");
    Detail = true;
  }
}

void TfmAcChart::BitBtnAddClick() {
  // On a tab without accounts the new one starts the tab's first level.
  if (fcDBTreeView1->topLevelItemCount() == 0) {
    ULCode.clear();
    Level = QStringLiteral("1");
    Detail = true;
  } else {
    GetCurrentAcLevel();
  }
  AppendRecord();
}

void TfmAcChart::BitBtnEditClick() {
  GetCurrentAcLevel();
  EditCurrentRecord();
}

// Shows the message, puts the focus on the field to correct, if one is given, and returns false so
// that a check can return the call itself. Own chooses between the texts of this form and the
// shared ones in FDm, and the key must exist in the chosen one.
bool TfmAcChart::Refuse(const char* Key, QWidget* Focus, const QStringList& Args, bool Own) {
  const QString K = QString::fromLatin1(Key);
  if (Own)
    siLangRT1.MessageDlg(K, mtInformation, {mbOK}, Args);
  else
    FDm.Texts().MessageDlg(K, mtInformation, {mbOK}, Args);
  if (Focus != nullptr) Focus->setFocus();
  return false;
}

void TfmAcChart::AppendRecord() {
  // The right is checked before the page or the record is touched, so a refusal changes nothing.
  if (!FDm.CheckNew(kChartFunction)) {
    FDm.Texts().MessageDlg(QStringLiteral("NoRight"), mtWarning, {mbOK});
    return;
  }
  // The type comes from the open tab, while level, upper account and detail flag come from the
  // members filled beforehand.
  AcType = CurrentTabType();
  TVODTable& Chart = FDm.taAcChart;
  Chart.SetIndexFieldNames(QStringLiteral("AcCode"));
  SetBtnToEditMode();
  SetCodeReadOnly(false);
  Chart.Append();
  Chart.FieldByName(QStringLiteral("DetailAc"))->SetAsBoolean(Detail);
  Chart.FieldByName(QStringLiteral("ACLevel"))->SetAsString(Level);
  // A first-level account has no upper account, so the field is left empty and its control locked.
  if (Level != QStringLiteral("1")) Chart.FieldByName(QStringLiteral("ULCode"))->SetAsString(ULCode);
  Chart.FieldByName(QStringLiteral("AcType"))->SetAsString(AcType);
  wwDBLCMCode->setEnabled(Level != QStringLiteral("1"));
  DBEditCode->setFocus();
}

// The statement must contain the parameter :Code. The query is borrowed from FDm and given back
// when Query goes out of scope. The answer is stored before closing, because it is read from the
// open result.
bool TfmAcChart::AnyRow(const QString& Sql, const QString& Code) {
  Tdm::TQueryLoan Query(FDm, FDm.quSearch);
  Query->Close();
  // The code goes in as a parameter, never into the statement's text.
  Query->SetSQLText(Sql);
  Query->ParamByName(QStringLiteral("Code"))->SetAsString(Code);
  Query->Open();
  const bool Any = !Query->IsEmpty();
  Query->Close();
  return Any;
}

void TfmAcChart::EditCurrentRecord() {
  if (!FDm.CheckEdit(kChartFunction)) {
    FDm.Texts().MessageDlg(QStringLiteral("NoRight"), mtWarning, {mbOK});
    return;
  }
  TVODTable& Chart = FDm.taAcChart;
  if (Chart.IsEmpty()) {
    FDm.Texts().MessageDlg(QStringLiteral("NoRecord"), mtInformation, {mbOK});
    return;
  }
  const QString Code = Chart.FieldByName(QStringLiteral("AcCode"))->AsString();
  if (FDm.Texts().MessageDlg(QStringLiteral("EditRecord"), mtConfirmation, {mbYes, mbNo}, {Code}) != mrYes) return;
  SetBtnToEditMode();
  Chart.Edit();
  // With sub-accounts the level and the upper account are locked, since the levels below depend on
  // this one, and so is the detail flag, because a detail account is not offered as an upper
  // account.
  const bool HasSub = AnyRow(QStringLiteral("Select ULCode from AcChart where ULCode=:Code;"), Code);
  const double CurBal = Chart.FieldByName(QStringLiteral("CurBal"))->AsFloat();
  const double Opening = Chart.FieldByName(QStringLiteral("OpeningBal"))->AsFloat();
  // The detail flag also locks once the balance has moved away from the opening one. Balance 0, or
  // 500 with opening 500, leaves it free; 750 with opening 500 locks it.
  cbDetail->setEnabled(!(HasSub || (CurBal != 0 && CurBal != Opening)));
  wwDBSEditLevel->setEnabled(!HasSub);
  wwDBLCMCode->setEnabled(!HasSub);
  SetCodeReadOnly(true);
  DBEditName->setFocus();
}

void TfmAcChart::wwDBSEditLevelChange() {
  // The spin edit also changes when another record is shown; outside an edit that must write
  // nothing.
  if (!Editing()) return;
  const QString NewLevel = QString::number(static_cast<int>(wwDBSEditLevel->Value()));
  TVODTable& Chart = FDm.taAcChart;
  // An equal level is not written again, and blanks around the stored text do not count as a
  // difference.
  if (Chart.FieldByName(QStringLiteral("ACLevel"))->AsString().trimmed() != NewLevel)
    Chart.FieldByName(QStringLiteral("ACLevel"))->SetAsString(NewLevel);
  if (NewLevel != QStringLiteral("1")) {
    wwDBLCMCode->setEnabled(true);
    // Nothing can lie below the deepest level, so an account there has to be a detail account.
    if (NewLevel == QStringLiteral("6")) Chart.FieldByName(QStringLiteral("DetailAc"))->SetAsBoolean(true);
  } else {
    // Moving an account up to the first level takes it out of its branch; a code left behind would
    // still list it under the old upper account.
    Chart.FieldByName(QStringLiteral("ULCode"))->Clear();
    wwDBLCMCode->setEnabled(false);
  }
}

// Relies on quHeaderAC standing on the picked row. The level is worked out from the picked
// account's level and the type is copied from it, so a branch keeps to one type and so to one tab.
void TfmAcChart::wwDBLCMCodeCloseUp() {
  if (!Editing() || quHeaderAC.IsEmpty()) return;
  TVODTable& Chart = FDm.taAcChart;
  const QString Picked = quHeaderAC.FieldByName(QStringLiteral("ACLevel"))->AsString().trimmed();
  Chart.FieldByName(QStringLiteral("ACLevel"))->SetAsString(StepDocumentNo(Picked, 2, u'+'));
  Chart.FieldByName(QStringLiteral("AcType"))->SetAsString(quHeaderAC.FieldByName(QStringLiteral("AcType"))->AsString());
}

void TfmAcChart::UpdateDetailEnabled() {
  TVODTable& Chart = FDm.taAcChart;
  const double CurBal = Chart.FieldByName(QStringLiteral("CurBal"))->AsFloat();
  const double Opening = Chart.FieldByName(QStringLiteral("OpeningBal"))->AsFloat();
  cbDetail->setEnabled(!(CurBal != 0 && CurBal != Opening));
}

void TfmAcChart::wwDBCBTypeExit() {
  if (!Editing()) return;
  wwDBLCMCode->setEnabled(FDm.taAcChart.FieldByName(QStringLiteral("ACLevel"))->AsString().trimmed() !=
                          QStringLiteral("1"));
  UpdateDetailEnabled();
}

void TfmAcChart::DBEditOpeningEnter() {
  if (!Editing()) return;
  const TField* F = FDm.taAcChart.FieldByName(QStringLiteral("OpeningBal"));
  // Noted when the field is entered, before the user can change it. An empty field counts as 0.
  FDm.OldACOpening = F->IsNull() ? 0.0 : F->AsFloat();
}

void TfmAcChart::DBMemoRemarkExit() {
  if (Editing()) FDm.GetMemo(FDm.taAcChart.FieldByName(QStringLiteral("Remark")));
}

// Stops at the first rule that fails, so one message is shown at a time. Only below the first
// level is an upper account required.
bool TfmAcChart::CheckInput() {
  TVODTable& Chart = FDm.taAcChart;
  const QString Code = Chart.FieldByName(QStringLiteral("AcCode"))->AsString();
  const QString Up = Chart.FieldByName(QStringLiteral("ULCode"))->AsString();
  if (Code.isEmpty()) return Refuse("InputAcCode", DBEditCode);
  if (Chart.FieldByName(QStringLiteral("EName"))->AsString().isEmpty()) return Refuse("InputAcName", DBEditName);
  if (Chart.FieldByName(QStringLiteral("ACLevel"))->AsString().trimmed() != QStringLiteral("1") && Up.isEmpty())
    return Refuse("InputUplevelAC", wwDBLCMCode);
  // An account under itself would vanish from its branch, since Children leaves such rows out.
  if (Code == Up) return Refuse("SameAccount", DBEditCode);
  return true;
}

// Meant for new records only: an edited account is already in the table and would be found as its
// own duplicate.
bool TfmAcChart::CheckDupKey() {
  const QString Code = FDm.taAcChart.FieldByName(QStringLiteral("AcCode"))->AsString();
  if (!AnyRow(QStringLiteral("Select AcCode from AcChart where AcCode=:Code;"), Code)) return true;
  return Refuse("UsedBy", DBEditCode, {Code}, false);
}

void TfmAcChart::SaveRecord() {
  // F2 saves while the cursor is still in a field. Moving the focus makes that field's exit
  // handler run before the checks.
  BitBtnSave->setFocus();
  if (QWidget* W = focusWidget(); W != nullptr && W != BitBtnSave)
    if (auto* C = dynamic_cast<TDBControl*>(W)) C->WriteChange();
  // Values typed but not yet written are pushed into the record now, since CheckInput reads the
  // fields of the table and not the controls.
  for (TDBControl* C : std::initializer_list<TDBControl*>{DBEditCode, DBEditName, wwDBSEditLevel, wwDBLCMCode,
                                                          DBEditOpening})
    if (C->Modified()) C->WriteChange();
  if (!Editing()) return;
  // Abort ends the save before Post. The record stays in edit with what was typed, and the focus
  // is on the field to correct.
  if (!CheckInput()) Abort();
  TVODTable& Chart = FDm.taAcChart;
  if (Chart.State() == dsInsert && !CheckDupKey()) Abort();
  const QString Lvl = Chart.FieldByName(QStringLiteral("ACLevel"))->AsString().trimmed();
  // The level rules are applied once more because picking an upper account writes the level
  // straight into the field. Level 1 loses its upper code, level 6 becomes a detail account.
  if (Lvl == QStringLiteral("1") && !Chart.FieldByName(QStringLiteral("ULCode"))->AsString().isEmpty())
    Chart.FieldByName(QStringLiteral("ULCode"))->Clear();
  if (Lvl == QStringLiteral("6")) Chart.FieldByName(QStringLiteral("DetailAc"))->SetAsBoolean(true);
  Chart.Post();
  // A new or renamed header account is to be offered as an upper account at once.
  quHeaderAC.Close();
  quHeaderAC.Open();
  SetBtnToBrowseMode();
  SetCodeReadOnly(true);
  // The cursor stands on the saved account, so FormClose may hand it over as the picked one.
  SearchAC = true;
}

void TfmAcChart::CancelEdit() {
  if (FDm.Texts().MessageDlg(QStringLiteral("AbortRecord"), mtConfirmation, {mbYes, mbNo}) != mrYes) {
    DBEditName->setFocus();
    // On No the edit goes on: Abort leaves before the record is cancelled and the buttons are
    // switched.
    Abort();
  }
  FDm.taAcChart.Cancel();
  SetBtnToBrowseMode();
  SetCodeReadOnly(true);
  DBEditName->setFocus();
}

void TfmAcChart::DeleteCurrentRecord() {
  if (!FDm.CheckDelete(kChartFunction)) {
    FDm.Texts().MessageDlg(QStringLiteral("NoRight"), mtWarning, {mbOK});
    return;
  }
  TVODTable& Chart = FDm.taAcChart;
  if (Chart.IsEmpty()) {
    FDm.Texts().MessageDlg(QStringLiteral("NoRecord"), mtInformation, {mbOK});
    return;
  }
  const QString Code = Chart.FieldByName(QStringLiteral("AcCode"))->AsString();
  const TField* D = Chart.FieldByName(QStringLiteral("DetailAc"));
  const bool IsDetail = !D->IsNull() && D->AsBoolean();
  // A detail account is held by its journal rows, a header account by its sub-accounts, and each
  // kind is tested for its own. Both tests come before the question, so nobody confirms a delete
  // that is then refused.
  if (IsDetail && AnyRow(QStringLiteral("Select AcCode from Jnl where AcCode=:Code;"), Code)) {
    Refuse("HaveBal", nullptr, {Code});
    return;
  }
  // An empty code is not looked up, because first-level accounts with a blank upper code could be
  // taken for its sub-accounts.
  if (!IsDetail && !Code.isEmpty() && AnyRow(QStringLiteral("Select ULCode from AcChart where ULCode=:Code;"), Code)) {
    Refuse("HaveSubAC", nullptr, {Code});
    return;
  }
  if (FDm.Texts().MessageDlg(QStringLiteral("DeleteRecord"), mtConfirmation, {mbYes, mbNo}, {Code}) != mrYes) return;
  Chart.Delete();
  quHeaderAC.Close();
  quHeaderAC.Open();
}

void TfmAcChart::BitBtnDelete2Click() {
  DeleteCurrentRecord();
  // Runs after a refused or declined delete as well; open branches are reopened, so the tree then
  // keeps its shape.
  RefreshTree();
}

// ---- Keys and language

bool TfmAcChart::FormKeyDown(QKeyEvent* Event) {
  // Only F2 on its own counts. It starts a new account, and pressed again during the edit it saves
  // it.
  if (Event->key() != Qt::Key_F2 || Event->modifiers() != Qt::NoModifier) return false;
  if (Editing())
    SaveRecord();
  else
    AppendRecord();
  return true;
}

void TfmAcChart::siLangRT1ChangeLanguage() {
  const auto T = [this](const char* Key) { return siLangRT1.GetText(QString::fromLatin1(Key)); };
  fcDBTreeView1->setHeaderLabels({T("AcCode"), T("AcName"), T("Level"), T("CurBal")});
  for (size_t I = 0; I < AccountTypes().size(); ++I)
    TabControl1->setTabText(static_cast<int>(I), T(AccountTypes()[I].Text));
  // Relabelled in place, so the shown value stays.
  if (wwDBCBCat->count() == 0) {
    // Filled on the first call only. The second value is the stored code, so a change of language
    // alters captions and not data.
    for (const auto& [Text, Value] : kCategories) wwDBCBCat->AddItem(T(Text), QString::fromLatin1(Value));
    for (const TAccountType& Type : AccountTypes()) wwDBCBType->AddItem(T(Type.Text), QString::fromLatin1(Type.AcType));
  }
  for (int I = 0; I < wwDBCBCat->count(); ++I) wwDBCBCat->setItemText(I, T(kCategories[I].first));
  for (int I = 0; I < wwDBCBType->count(); ++I)
    wwDBCBType->setItemText(I, T(AccountTypes()[static_cast<size_t>(I)].Text));
  // The column headings are part of this setting, so it is made again for each language.
  wwDBLCMCode->SetDisplayColumns({{QStringLiteral("AcCode"), 12, T("AcCode")},
                                  {QStringLiteral("ACLevel"), 4, T("Level")},
                                  {QStringLiteral("EName"), 24, T("AcName")}});
}

// The back office keeps its chart from the file-maintenance menu and page
// too, where the opening balances of the accounts are entered.
static void RegisterChartOfAccountsCommand() {
  // The menu entry finds the form by this name, so the two must stay equal.
  CommandDispatcher().Register(QStringLiteral("ChartofAccountFile1"),
                               [](TMainFormBase&, const TMenuEntry&) { ShowModalForm<TfmAcChart>(); });
}

// The main window finds this file's commands through its installer.
static const TCommandInstaller kInstallChartOfAccountsCommand(TCommandInstaller::kVouchers,
                                                              RegisterChartOfAccountsCommand);
