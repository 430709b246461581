/*
 * Shows eight small lookup files as the tabs of one window, each a grid on a table of the global
 * data module, which must exist before the window is made. The constructor builds the pages, hides
 * those the user may not read and opens the tables the others need, noting most of those it opened
 * itself. FormClose saves or drops unfinished rows and closes tables again. The currency page also
 * sets the company's local currency, whose change goes through ChangeLocalCurrency, while a rule
 * on the rate field keeps the local rate at 1. RegisterSysFilesCommands ties the window to the
 * menu, one command for each lookup entry.
 */
#include "core/masters/lookup_files_form.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "core/base/app_globals.h"
#include "core/base/command_registry.h"
#include "core/company/data_module.h"
#include "core/setup/setup_window_support.h"
#include "platform/data/fields.h"
#include "platform/lang/message_service.h"
#include "platform/ui/db_edit.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/db_lookup_combo.h"

namespace {

// One tab with its right and its table and source. These are pointers to members, so the list can
// be constant and is applied to the data module at run time. A page's place in kPages is also its
// tab index and its place in FrontGrid's list, so a new page must go to the same position in all
// three.
struct TPage {
  const char* Name;
  double Right;
  TVODTable Tdm::*Table;
  TDataSource Tdm::*Source;
};

// In the order the page control shows them.
const TPage kPages[] = {
    {"tsCurrency", 23140, &Tdm::taCurrency, &Tdm::dsCurrency},
    {"tsMethods", 25000, &Tdm::taMethods, &Tdm::dsMethods},
    {"tsClass", 23150, &Tdm::taClass, &Tdm::dsClass},
    {"tsRemark", 23155, &Tdm::taRemark, &Tdm::dsRemark},
    {"tsCreditStatus", 23160, &Tdm::taCreditStatus, &Tdm::dsCreditStatus},
    {"tsShipVia", 23170, &Tdm::taShipVia, &Tdm::dsShipVia},
    {"tsDistrict", 23180, &Tdm::taDistrict, &Tdm::dsDistrict},
    {"tsUnit", 23185, &Tdm::taUnit, &Tdm::dsUnit},
};

// The state is asked only of an open table; a closed one has no unfinished row.
bool Pending(const TDataSet& T) { return T.Active() && (T.State() == dsEdit || T.State() == dsInsert); }

// A row left in edit or insert is saved, unless it has no code.
void PostOrDrop(TDataSet& T, const char* CodeField) {
  if (!Pending(T)) return;
  if (T.FieldByName(QString::fromLatin1(CodeField))->AsString().isEmpty())
    T.Cancel();
  else
    T.Post();
}

}  // namespace

TfmSysFiles::TfmSysFiles(QWidget* parent)
    : TForm(parent, QStringLiteral(":/core/sys_files_form.lang"), QStringLiteral("fmSysFiles")) {
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  QFont F = font();
  Tdm::SystemFont(F);
  setFont(F);
  Tdm& D = *dm;

  auto* Layout = new QVBoxLayout(this);
  PageControl1 = new QTabWidget(this);
  // Every tab shows its whole caption: the window is as wide as its tabs.
  PageControl1->setUsesScrollButtons(false);
  PageControl1->setObjectName(QStringLiteral("PageControl1"));
  Layout->addWidget(PageControl1, 1);
  // Makes a page with its grid and adds it as the next tab, so the calls below must follow the
  // order of kPages. Grid is a reference to the window's own pointer, which is set here.
  auto NewPage = [&](const TPage& P, TDBGrid*& Grid, std::vector<TGridColumn> Columns) {
    auto* Page = new QWidget(PageControl1);
    Page->setObjectName(QString::fromLatin1(P.Name));
    auto* V = new QVBoxLayout(Page);
    // Skips the "ts" of the page name, so "tsCurrency" gives the grid "DBGridCurrency".
    Grid = new TDBGrid(Page, QStringLiteral("DBGrid") + QString::fromLatin1(P.Name + 2));
    Grid->SetDataSource(&(D.*P.Source));
    // A saved row's code is not typed over: other records refer to it (the
    // local currency above all), and a new code is a new row.
    Columns.front().NewRecordOnly = true;
    Grid->SetColumns(std::move(Columns));
    Grid->SetKeyOptions(TGridKeyOptions{gkEnterToNextColumn, gkInsert, gkDelete});
    V->addWidget(Grid, 1);
    PageControl1->addTab(Page, QString::fromLatin1(P.Name));
    return Page;
  };
  auto Col = [](const char* Field, int Width, TColumnTitles Title) {
    TGridColumn C;
    C.FieldName = QString::fromLatin1(Field);
    C.Width = Width;
    C.Title = std::move(Title);
    return C;
  };
  tsCurrency = NewPage(kPages[0], DBGridCurrency,
                       {Col("CURCODE", 6, {"Code", "編號", "编号"}), Col("CURRATE", 13, {"Rate", "匯率", "汇率"}),
                        Col("EName", 48, {"Description", "說明", "说明"})});
  {
    auto* Row = new QHBoxLayout;
    auto* Label = new QLabel(tsCurrency);
    Label->setObjectName(QStringLiteral("lbLocalCurrency"));
    // Edits the company's CURCODE and takes its list from the currency table. The key cannot be
    // cleared, so the local currency can be exchanged here but not emptied.
    wwDBLCLocalCurrency = new TDBLookupCombo(tsCurrency, QStringLiteral("wwDBLCLocalCurrency"));
    wwDBLCLocalCurrency->SetDataSource(&D.dsCompany);
    wwDBLCLocalCurrency->SetDataField(QStringLiteral("CURCODE"));
    wwDBLCLocalCurrency->SetLookupDataSet(&D.taCurrency);
    wwDBLCLocalCurrency->SetLookupField(QStringLiteral("CURCODE"));
    wwDBLCLocalCurrency->AddDisplayColumn(QStringLiteral("CURCODE"), 6, TColumnTitles("Code", "編號", "编号"));
    wwDBLCLocalCurrency->AddDisplayColumn(QStringLiteral("CURRATE"), 13, TColumnTitles("Rate", "匯率", "汇率"));
    wwDBLCLocalCurrency->AddDisplayColumn(QStringLiteral("EName"), 30, TColumnTitles("Description", "說明", "说明"));
    wwDBLCLocalCurrency->AllowClearKey = false;
    wwDBLCLocalCurrency->Style = csDropDownList;
    Label->setBuddy(wwDBLCLocalCurrency);
    DBEditCurName = new TDBEdit(tsCurrency, QStringLiteral("DBEditCurName"));
    DBEditCurName->SetDataSource(&D.dsCompany);
    DBEditCurName->SetDataField(QStringLiteral("CURNAME"));
    DBEditCurName->SetReadOnly(true);
    Row->addWidget(Label);
    Row->addWidget(wwDBLCLocalCurrency);
    Row->addWidget(DBEditCurName, 1);
    static_cast<QVBoxLayout*>(tsCurrency->layout())->addLayout(Row);
    wwDBLCLocalCurrency->OnEnter = [this](QWidget*) { Guarded([this] { wwDBLCLocalCurrencyEnter(); }); };
    wwDBLCLocalCurrency->OnCloseUp = [this](TDataSet*, TDataSet*, bool Modified) {
      wwDBLCLocalCurrencyCloseUp(Modified);
    };
  }
  tsMethods = NewPage(kPages[1], DBGridMethods,
                      {Col("MCODE", 48, {"Payment Methods", "付款方式", "付款方式"}),
                       Col("ACCode", 20, {"Account Code", "會計科目編號", "会计科目编号"})});
  // Hidden as a control of the page, since it is handed to the grid for the ACCode column. Its
  // list, quDetailAc, is opened only when the page comes to the front.
  wwDBLCACCode = new TDBLookupCombo(tsMethods, QStringLiteral("wwDBLCACCode"));
  wwDBLCACCode->SetDataSource(&D.dsMethods);
  wwDBLCACCode->SetDataField(QStringLiteral("ACCode"));
  wwDBLCACCode->SetLookupDataSet(&D.quDetailAc);
  wwDBLCACCode->SetLookupField(QStringLiteral("AcCode"));
  wwDBLCACCode->AddDisplayColumn(QStringLiteral("AcCode"), 12, TColumnTitles("Account Code", "會計科目編號", "会计科目编号"));
  wwDBLCACCode->AddDisplayColumn(QStringLiteral("EName"), 30, TColumnTitles("Account Name", "會計科目名稱", "会计科目名称"));
  wwDBLCACCode->hide();
  DBGridMethods->SetColumnControl(QStringLiteral("ACCode"), wwDBLCACCode);
  tsClass = NewPage(kPages[2], DBGridClass, {Col("MCODE", 69, {"Class", "類別", "类别"})});
  tsRemark = NewPage(kPages[3], DBGridRemark,
                     {Col("MCODE", 20, {"Code", "編號", "编号"}), Col("EName", 60, {"Description", "說明", "说明"}),
                      Col("EMemo", 60, {"Detail Description", "詳細說明", "详细说明"})});
  tsCreditStatus =
      NewPage(kPages[4], DBGridCreditStatus, {Col("MCODE", 69, {"Credit Status", "信貸狀況", "信贷状况"})});
  tsShipVia = NewPage(kPages[5], DBGridShipVia, {Col("MCODE", 69, {"Delivery Methods", "送貨方式", "送货方式"})});
  tsDistrict = NewPage(kPages[6], DBGridDistrict, {Col("MCODE", 69, {"District", "地區", "地区"})});
  tsUnit = NewPage(kPages[7], DBGridUnit, {Col("UNITCODE", 69, {"Unit of Measure", "單位", "单位"})});

  auto* Buttons = new QHBoxLayout;
  Buttons->addStretch();
  // Auto-default is off because Enter in a dialog would otherwise press one of these buttons,
  // while the grids use Enter to go to the next column.
  for (auto [Button, Name] : {std::pair{&BitBtnAdd, "BitBtnAdd"}, std::pair{&BitBtnDel, "BitBtnDel"},
                              std::pair{&BitBtnClose, "BitBtnClose"}}) {
    *Button = new QPushButton(this);
    (*Button)->setObjectName(QString::fromLatin1(Name));
    (*Button)->setAutoDefault(false);
    Buttons->addWidget(*Button);
  }
  Layout->addLayout(Buttons);
  Connect(BitBtnAdd, &QPushButton::clicked, [this] { BitBtnAddClick(); });
  Connect(BitBtnDel, &QPushButton::clicked, [this] { BitBtnDelClick(); });
  Connect(BitBtnClose, &QPushButton::clicked, [this] { BitBtnCloseClick(); });
  // Connected before tabs are hidden below, so the account list is also opened when tsMethods
  // becomes the front page because those before it are hidden.
  Connect(PageControl1, &QTabWidget::currentChanged, [this] {
    if (PageControl1->currentWidget() == tsMethods) tsMethodsShow();
  });

  // Pages the user may not read are not there.
  if (UserId != QStringLiteral("ADMIN"))
    for (int I = 0; I < 8; ++I)
      if (!D.CheckRead(kPages[I].Right)) PageControl1->setTabVisible(I, false);
  auto Visible = [this](QWidget* Page) { return PageControl1->isTabVisible(PageControl1->indexOf(Page)); };
  // The flag is set only when the table was closed before, so FormClose leaves a table open that
  // someone else had opened. It is set after Open, so a failed opening is not noted.
  auto OpenFlagged = [](TVODTable& T, bool& Flag) {
    if (T.Active()) return;
    T.Open();
    Flag = true;
  };
  if (Visible(tsClass)) OpenFlagged(D.taClass, CloseClass);
  if (Visible(tsCurrency)) {
    // The local currency box on this page edits the company row, so that table is needed along
    // with the currencies.
    OpenFlagged(D.taCompany, CloseCo);
    OpenFlagged(D.taCurrency, CloseCur);
  }
  if (Visible(tsMethods)) OpenFlagged(D.taMethods, CloseMethods);
  if (Visible(tsShipVia)) OpenFlagged(D.taShipVia, CloseShipVia);
  if (Visible(tsUnit)) OpenFlagged(D.taUnit, CloseUnit);
  if (Visible(tsRemark)) OpenFlagged(D.taRemark, CloseRemark);
  if (Visible(tsCreditStatus) && !D.taCreditStatus.Active()) D.taCreditStatus.Open();
  if (Visible(tsDistrict) && !D.taDistrict.Active()) D.taDistrict.Open();
  if (D.taCompany.Active() && !D.taCompany.IsEmpty()) D.taCompany.First();
  // Must come after the tables are opened; a currency table that is closed, because its page is
  // hidden, is not filled.
  if (D.taCurrency.Active() && D.taCurrency.IsEmpty()) CreateFirstCurrency();
  // The front page is the first one left visible.
  for (int I = 0; I < 8; ++I)
    if (PageControl1->isTabVisible(I)) {
      PageControl1->setCurrentIndex(I);
      break;
    }
  // The local currency is the unit every rate is counted in: its own rate
  // is 1 for as long as it is the local currency (choosing another local
  // currency rescales every rate). A rate typed for it is refused; the
  // rescaling itself writes through SQL, not through this field.
  if (TField* Rate = D.taCurrency.FindField(QStringLiteral("CURRATE"))) {
    // Kept so that RestoreRateRule can tell whether the table still has this very field.
    FRateField = Rate;
    FOldRateValidate = Rate->OnValidate;
    // The handler found here is called first and stays in force. With HKD as local currency, 7.8
    // typed on the HKD row throws, while the same rate on a USD row passes, and a rate of 1 passes
    // on any row. It captures the window, so it must be taken off before the window goes.
    Rate->OnValidate = [this](TField* Sender) {
      if (FOldRateValidate) FOldRateValidate(Sender);
      Tdm& M = *dm;
      if (!M.taCompany.Active() || M.taCompany.IsEmpty() || Sender->AsFloat() == 1.0) return;
      const QString Local = M.taCompany.FieldByName(QStringLiteral("CURCODE"))->AsString();
      const QString Code = M.taCurrency.FieldByName(QStringLiteral("CURCODE"))->AsString();
      if (!Local.isEmpty() && Code == Local)
        throw Exception(siLangRT1.GetText(QStringLiteral("LocalCurRate")).arg(Local).toStdU16String());
    };
  }
  TranslateControls();
  resize(720, 480);
}

// The tables and sources belong to the data module and outlive the window, so the rule and the
// grids are detached while both sides still exist. After a normal close the rule is already off,
// and the first call does nothing.
TfmSysFiles::~TfmSysFiles() {
  RestoreRateRule();
  for (TDBGrid* G : {DBGridCurrency, DBGridMethods, DBGridClass, DBGridRemark, DBGridCreditStatus, DBGridShipVia,
                     DBGridDistrict, DBGridUnit})
    G->SetDataSource(nullptr);
}

// Starts an empty currency table with one currency and makes it the company's local one: CNY when
// the language is GB, else HKD, with the name in the user's language for BIG5 and GB.
void TfmSysFiles::CreateFirstCurrency() {
  Tdm& D = *dm;
  QString Code = QStringLiteral("HKD");
  QString Name = QStringLiteral("Hong Kong Dollars");
  if (LanguageCode == QStringLiteral("BIG5")) {
    Name = siLangRT1.GetText(QStringLiteral("HKD"));
  } else if (LanguageCode == QStringLiteral("GB")) {
    Code = QStringLiteral("CNY");
    Name = siLangRT1.GetText(QStringLiteral("RMB"));
  }
  D.taCurrency.Append();
  D.taCurrency.FieldByName(QStringLiteral("CURCODE"))->SetAsString(Code);
  D.taCurrency.FieldByName(QStringLiteral("EName"))->SetAsString(Name);
  // It becomes the local currency below, and that one's rate is 1.
  D.taCurrency.FieldByName(QStringLiteral("CURRATE"))->SetAsFloat(1);
  D.taCurrency.Post();
  // A first run whose company window was left untouched may have no
  // company row yet: it is made here (its new-row rule fills it).
  if (!D.taCompany.Active()) {
    D.taCompany.Open();
    // Noted like the constructor's own openings, so FormClose closes the table.
    CloseCo = true;
  }
  D.taCompany.First();
  D.taCompany.Edit();
  D.taCompany.FieldByName(QStringLiteral("CURCODE"))->SetAsString(Code);
  D.taCompany.FieldByName(QStringLiteral("CURNAME"))->SetAsString(Name);
  D.taCompany.Post();
}

// A name that is no page of the tab control changes nothing, and the front page stays.
void TfmSysFiles::ShowPage(const QString& Name) {
  if (auto* Page = findChild<QWidget*>(Name); Page && PageControl1->indexOf(Page) >= 0)
    PageControl1->setCurrentWidget(Page);
}

// The current index is -1 when there is no front tab, and the callers take the null as nothing to
// do.
TVODTable* TfmSysFiles::FrontTable() const {
  const int I = PageControl1->currentIndex();
  return I < 0 ? nullptr : &(dm->*kPages[I].Table);
}

TDBGrid* TfmSysFiles::FrontGrid() const {
  const int I = PageControl1->currentIndex();
  if (I < 0) return nullptr;
  // Same order as kPages, as the tab index selects from both.
  TDBGrid* const Grids[] = {DBGridCurrency,     DBGridMethods, DBGridClass,    DBGridRemark,
                            DBGridCreditStatus, DBGridShipVia, DBGridDistrict, DBGridUnit};
  return Grids[I];
}

void TfmSysFiles::BitBtnAddClick() {
  TVODTable* T = FrontTable();
  if (!T) return;
  T->Insert();
  // The new row is where the typing goes: left on the button, the keys
  // would reach whatever row the user clicks next.
  if (TDBGrid* G = FrontGrid()) {
    // Cell 0 is the code, which the grid lets the user type only in a new row.
    G->EditCell(0);
    G->scrollTo(G->currentIndex());
  }
}

void TfmSysFiles::BitBtnDelClick() {
  TVODTable* T = FrontTable();
  // On an empty or closed table the button does nothing.
  if (T && T->Active() && !T->IsEmpty()) T->Delete();
}

// Runs each time the page comes to the front, but opens the account list only once.
void TfmSysFiles::tsMethodsShow() {
  if (!dm->quDetailAc.Active()) {
    dm->quDetailAc.Open();
    CloseDetailAc = true;
  }
}

// Keeps the local currency the window started with; later visits do not replace it. FormCloseQuery
// compares with it, so going from HKD to USD and back to HKD counts as no change.
void TfmSysFiles::wwDBLCLocalCurrencyEnter() {
  const QString Code = dm->taCompany.Active() && !dm->taCompany.IsEmpty()
                           ? dm->taCompany.FieldByName(QStringLiteral("CURCODE"))->AsString()
                           : QString();
  if (!Code.isEmpty() && TempCurCode.isEmpty()) TempCurCode = Code;
}

// By now the choice is already in the company row, which is in edit but not saved. Answering
// anything but yes cancels that edit, and the old currency shows again.
void TfmSysFiles::wwDBLCLocalCurrencyCloseUp(bool Modified) {
  Tdm& D = *dm;
  if (!Modified || !Pending(D.taCompany)) return;
  if (siLangRT1.MessageDlg(QStringLiteral("ChangeCur"), mtConfirmation, {mbYes, mbNo}) != mrYes) {
    D.taCompany.Cancel();
    return;
  }
  // Read before anything can cancel the edit, which would bring back the old code.
  const QString Code = D.taCompany.FieldByName(QStringLiteral("CURCODE"))->AsString();
  // The rates are rescaled as stored: a row being typed is saved first.
  PostOrDrop(D.taCurrency, "CURCODE");
  bool Changed = false;
  try {
    Changed = D.ChangeLocalCurrency(Code);
  } catch (...) {
    // The edit is cancelled only if still open, since ChangeLocalCurrency may have ended it before
    // failing. The error then goes on to the caller.
    if (Pending(D.taCompany)) D.taCompany.Cancel();
    throw;
  }
  // A refused change is undone in the same way as a failed one.
  if (!Changed && Pending(D.taCompany)) D.taCompany.Cancel();
}

// Settles the open rows first, so that the code read below is the saved one, and passes it to
// SetChartCurrency only if it differs from the code at the start. Closing is never refused by the
// result.
bool TfmSysFiles::FormCloseQuery() {
  Tdm& D = *dm;
  PostOrDrop(D.taCurrency, "CURCODE");
  if (Pending(D.taCompany)) D.taCompany.Post();
  if (!TempCurCode.isEmpty() && D.taCompany.Active() && !D.taCompany.IsEmpty()) {
    const QString Now = D.taCompany.FieldByName(QStringLiteral("CURCODE"))->AsString();
    if (Now != TempCurCode) D.SetChartCurrency(Now);
  }
  return true;
}

void TfmSysFiles::RestoreRateRule() {
  // A table closed since has dropped the field, and the rule with it.
  TVODTable& Currency = dm->taCurrency;
  // A field from a later opening is a different object without this rule. The kept pointer is
  // therefore only compared, and used only once it is known to be the table's current field.
  if (FRateField != nullptr && Currency.Active() && Currency.FindField(QStringLiteral("CURRATE")) == FRateField)
    FRateField->OnValidate = FOldRateValidate;
  // Cleared so that a second call, from the destructor after FormClose, finds nothing to restore.
  FRateField = nullptr;
  FOldRateValidate = nullptr;
}

void TfmSysFiles::FormClose() {
  Tdm& D = *dm;
  // Done before the tables close, while the field is still there to take its old handler back.
  RestoreRateRule();
  if (Pending(D.taCompany)) D.taCompany.Post();
  // Each table is given with its own code field. A new row without a code is dropped, so pressing
  // Add by mistake leaves no blank record behind.
  PostOrDrop(D.taClass, "MCODE");
  PostOrDrop(D.taCurrency, "CURCODE");
  PostOrDrop(D.taMethods, "MCODE");
  PostOrDrop(D.taShipVia, "MCODE");
  PostOrDrop(D.taUnit, "UNITCODE");
  PostOrDrop(D.taCreditStatus, "MCODE");
  PostOrDrop(D.taDistrict, "MCODE");
  PostOrDrop(D.taRemark, "MCode");
  const std::pair<TDataSet*, bool> Flagged[] = {
      {&D.taClass, CloseClass},     {&D.taCompany, CloseCo},     {&D.taCurrency, CloseCur},
      {&D.taMethods, CloseMethods}, {&D.taShipVia, CloseShipVia}, {&D.taUnit, CloseUnit},
      {&D.quDetailAc, CloseDetailAc}, {&D.taRemark, CloseRemark}};
  // Runs after all rows are settled above, and closes only what this window opened.
  for (const auto& [T, Close] : Flagged)
    if (Close) T->Close();
  // These two have no flag and are closed whoever opened them.
  D.taCreditStatus.Close();
  D.taDistrict.Close();
}

void RegisterSysFilesCommands() {
  for (const TMenuEntry& E : MainMenuEntries()) {
    if (E.Kind != TCommandKind::LookupFile) continue;
    // ShowPage looks this text up among the page names, so it has to match a name in kPages.
    const QString Page = QString::fromLatin1(E.SysFilesPage);
    // The page name is captured by value, because the handler runs long after this loop has ended.
    CommandDispatcher().Register(QString::fromLatin1(E.Name), [Page](TMainFormBase&, const TMenuEntry&) {
      std::unique_ptr<TfmSysFiles> Form;
      {
        // The inner block ends the busy cursor once the window is built; otherwise it would stay
        // for as long as exec keeps the window open.
        TBusyCursor Busy;
        Form = std::make_unique<TfmSysFiles>();
      }
      Form->ShowPage(Page);
      Form->exec();
    });
  }
}
