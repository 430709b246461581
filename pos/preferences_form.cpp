/*
 * Builds the preferences window in code and binds its controls to the default row and, when the
 * qvs program is present, to the first till set-up row. TBuilder makes the bound controls and
 * records them in FControls, the list that the mask samples, the closing check and the release of
 * the module all walk. The constructor opens the tables before it builds the pages and notes which
 * of the shared ones it opened itself. On closing, FormCloseQuery writes pending input and may
 * refuse; FormClose then posts, closes the tables, stores the till number and lets the module go.
 */
#include "pos/preferences_form.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "core/base/field_masks.h"
#include "core/base/app_globals.h"
#include "core/base/command_registry.h"
#include "core/company/data_module.h"
#include "core/base/main_form_base.h"
#include "core/base/settings_file.h"
#include "core/setup/setup_window_support.h"
#include "platform/data/fields.h"
#include "platform/rtl/exception.h"
#include "platform/ui/db_check_box.h"
#include "platform/ui/db_combo_box.h"
#include "platform/ui/db_edit.h"
#include "platform/ui/db_lookup_combo.h"
#include "platform/ui/folder_browse_dialog.h"

namespace {

using TItems = std::initializer_list<std::pair<const char*, const char*>>;

// The part before the semicolon formats positive numbers and the part after it negative ones:
// under "#,0.00;(#,0.00)" 1234.5 reads 1,234.50 and -1234.5 reads (1,234.50). Prices offer two to
// four decimals.
const char* const kUnitPriceMasks[] = {
    "#,0.00;(#,0.00)",     "#,0.00;-#,0.00", "#,0.000;(#,0.000)", "#,0.000;-#,0.000", "#,0.0000;(#,0.0000)",
    "#,0.0000;-#,0.0000", "#0.00;(#0.00)",  "#0.00;-#0.00",      "#0.000;(#0.000)",  "#0.000;-#0.000",
    "#0.0000;(#0.0000)",  "#0.0000;-#0.0000"};
// Quantities run from no decimals to five; the five-decimal masks come only with a minus sign, not
// with brackets.
const char* const kQtyMasks[] = {
    "#,0;(#,0)",           "#,0;-#,0",           "#,0.0;(#,0.0)",       "#,0.0;-#,0.0",       "#,0.00;(#,0.00)",
    "#,0.00;-#,0.00",      "#,0.000;(#,0.000)",  "#,0.000;-#,0.000",    "#,0.0000;(#,0.0000)", "#,0.0000;-#,0.0000",
    "#,0.00000;-#,0.00000", "#0;(#0)",           "#0;-#0",              "#0.0;(#0.0)",        "#0.0;-#0.0",
    "#0.00;(#0.00)",       "#0.00;-#0.00",       "#0.000;(#0.000)",     "#0.000;-#0.000",     "#0.0000;(#0.0000)",
    "#0.0000;-#0.0000",    "#0.00000;-#0.00000"};

// The page's controls over one data source, each captioned by a label.
class TBuilder {
 public:
  // A builder may be a short-lived local: its widgets are made with Parent as owner, and Made is a
  // reference to the form's own list.
  TBuilder(QWidget* Parent, QFormLayout* Form, TDataSource* Source, std::vector<TDBControl*>& Made)
      : P(Parent), F(Form), S(Source), M(Made) {}
  TDBEdit* Edit(const char* Field, bool ReadOnly = false) {
    auto* E = new TDBEdit(P, QStringLiteral("DBEdit") + QString::fromLatin1(Field));
    Bind(E, Field);
    E->SetReadOnly(ReadOnly);
    return AddRow(F, Label(Field), E);
  }
  // Checked and Unchecked are the texts that stand for the two states in the field, so a column
  // that holds letters can be bound as well as one that holds True and False.
  TDBCheckBox* Check(const char* Field, const char* Checked = "True", const char* Unchecked = "False") {
    auto* C = new TDBCheckBox(P, QStringLiteral("DBCheckBox") + QString::fromLatin1(Field));
    C->ValueChecked = QString::fromLatin1(Checked);
    C->ValueUnchecked = QString::fromLatin1(Unchecked);
    Bind(C, Field);
    F->addRow(C);
    return C;
  }
  TDBComboBox* Combo(const char* Field, TItems Items, bool Typing = false) {
    auto* C = new TDBComboBox(P, QStringLiteral("wwDBCB") + QString::fromLatin1(Field));
    C->setEditable(Typing);
    // The items go in before Bind, so the stored value can find its text as soon as the control is
    // bound. A caller that passes no items and fills the list later must call RevertChange, as
    // BuildSearch does.
    for (const auto& [Text, Value] : Items) C->AddItem(QString::fromLatin1(Text), QString::fromLatin1(Value));
    Bind(C, Field);
    return AddRow(F, Label(Field), C);
  }
  TDBLookupCombo* Account(const char* Field, TDataSet* Chart) {
    return Lookup(Field, Chart, "AcCode", TColumnTitles("Account Code", "會計科目編號", "会计科目编号"),
                  TColumnTitles("Account Name", "會計科目名稱", "会计科目名称"));
  }
  // List must have a field EName besides Key, because the second column is fixed to it.
  TDBLookupCombo* Lookup(const char* Field, TDataSet* List, const char* Key, const TColumnTitles& KeyTitles,
                         const TColumnTitles& NameTitles) {
    auto* L = new TDBLookupCombo(P, QStringLiteral("wwDBLC") + QString::fromLatin1(Field));
    Bind(L, Field);
    L->SetLookupDataSet(List);
    L->SetLookupField(QString::fromLatin1(Key));
    L->AddDisplayColumn(QString::fromLatin1(Key), 12, KeyTitles);
    L->AddDisplayColumn(QStringLiteral("EName"), 30, NameTitles);
    return AddRow(F, Label(Field), L);
  }

 private:
  // Recording the control is what gets its typed input written on closing and its source detached
  // before the module goes. A bound control made without Bind would miss both.
  void Bind(TDBControl* C, const char* Field) {
    M.push_back(C);
    C->SetDataSource(S);
    C->SetDataField(QString::fromLatin1(Field));
  }
  // "StoreCode" gives "lbStoreCode". The name is kept in Names because the caller gets a bare
  // pointer; growing the vector does not move the bytes, since QByteArray holds them on the heap.
  const char* Label(const char* Field) {
    Names.push_back("lb" + QByteArray(Field));
    return Names.back().constData();
  }
  QWidget* P;
  QFormLayout* F;
  TDataSource* S;
  std::vector<TDBControl*>& M;
  std::vector<QByteArray> Names;
};

// Form is an output: each call points it at the new box's layout, so a TBuilder for the box has to
// be made after the call.
QGroupBox* Group(QWidget* Parent, QLayout* Into, const char* Name, QFormLayout*& Form) {
  auto* G = new QGroupBox(Parent);
  G->setObjectName(QString::fromLatin1(Name));
  Form = new QFormLayout(G);
  Into->addWidget(G);
  return G;
}

// Prefers the data module's profile and falls back on the main window's. The result is null when
// neither is there, so callers must test it.
TProInifile* SettingsFile() {
  if (dm != nullptr && dm->Settings().Profile != nullptr) return dm->Settings().Profile;
  return MainForm != nullptr ? &MainForm->Profile1 : nullptr;
}

}  // namespace

TfmSetup::TfmSetup(QWidget* parent)
    : TForm(parent, QStringLiteral(":/core/setup_form.lang"), QStringLiteral("fmSetup")) {
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  QFont Font = font();
  Tdm::SystemFont(Font);
  setFont(Font);
  // The global data module must exist before this window is made; nothing below tests for it.
  Tdm& D = *dm;
  if (!D.taDefault.Active()) D.taDefault.Open();
  // Remembers whether the table was closed before, so that FormClose closes it only if this window
  // opened it. The chart and staff tables follow the same rule.
  FCloseCompany = !D.taCompany.Active();
  if (FCloseCompany) D.taCompany.Open();
  D.taDefault.First();
  // Eof straight after First means an empty table. The appended row gives the controls something
  // to edit, and FormClose posts it.
  if (D.taDefault.Eof()) D.taDefault.Append();

  auto* Layout = new QVBoxLayout(this);
  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName(QStringLiteral("PageControl1"));
  Layout->addWidget(PageControl1, 1);
  tsGeneral = new QWidget(PageControl1);
  tsGeneral->setObjectName(QStringLiteral("tsGeneral"));
  tsSearch = new QWidget(PageControl1);
  tsSearch->setObjectName(QStringLiteral("tsSearch"));
  tsCM = new QWidget(PageControl1);
  tsCM->setObjectName(QStringLiteral("tsCM"));
  PageControl1->addTab(tsGeneral, QStringLiteral("tsGeneral"));
  PageControl1->addTab(tsSearch, QStringLiteral("tsSearch"));
  PageControl1->addTab(tsCM, QStringLiteral("tsCM"));
  BuildGeneral();
  BuildSearch();

  auto* Buttons = new QHBoxLayout;
  Buttons->addStretch();
  BitBtnClose = new QPushButton(this);
  BitBtnClose->setObjectName(QStringLiteral("BitBtnClose"));
  BitBtnClose->setAutoDefault(false);
  Buttons->addWidget(BitBtnClose);
  Layout->addLayout(Buttons);
  Connect(BitBtnClose, &QPushButton::clicked, [this] { BitBtnCloseClick(); });

  if (!ProgramFilePresent(QStringLiteral("qvs"))) {
    // FPos stays null on this path, and the closing methods take that as the sign that there is no
    // till page.
    PageControl1->setTabVisible(PageControl1->indexOf(tsCM), false);
  } else {
    // The shared module is used only in the QVS edition and when it exists. Otherwise the window
    // makes one and owns it through FOwnPos, while FPos points to whichever is in use.
    if (ProgramEdition != QStringLiteral("QVS") || dmPOS == nullptr) {
      TBusyCursor Busy;
      FOwnPos = std::make_unique<TdmPOS::TScopedInstance>(D);
      FPos = &FOwnPos->Module();
    } else {
      FPos = dmPOS;
    }
    FPos->taCMSetup.Open();
    FPos->taCMSetup.First();
    if (FPos->taCMSetup.Eof()) FPos->taCMSetup.Append();
    FCloseChart = !D.taAcChart.Active();
    if (FCloseChart) D.taAcChart.Open();
    FCloseStaff = !D.taStaff.Active();
    if (FCloseStaff) D.taStaff.Open();
    BuildCM();
    // The till number is no column of the set-up row, so it is loaded by hand here and saved by
    // hand in FormClose.
    EditTillID->setText(TillId);
  }
  TranslateControls();
}

// Covers a window destroyed without FormClose. Members are destroyed before the base class deletes
// the child widgets, so without this call the controls would outlive a module they are still bound
// to.
TfmSetup::~TfmSetup() { ReleasePos(); }

// May run twice, from FormClose and then from the destructor: the second time FPos is null and
// FOwnPos empty. A borrowed module is only detached from, not destroyed.
void TfmSetup::ReleasePos() {
  // The controls of the page let go of the module before it goes.
  if (FPos != nullptr)
    for (TDBControl* C : FControls)
      if (C->DataSource() == &FPos->dsCmSetup) C->SetDataSource(nullptr);
  FOwnPos.reset();
  FPos = nullptr;
}

void TfmSetup::BuildGeneral() {
  auto* V = new QVBoxLayout(tsGeneral);
  QFormLayout* Form;
  Group(tsGeneral, V, "gbPrinting", Form);
  TBuilder Printing(tsGeneral, Form, &dm->dsDefault, FControls);
  Printing.Combo("DefaultFormat", {{"Computer Form", "0"}, {"Company Letter", "1"}, {"User Defined Format", "2"}});
  // Typing is allowed here, so a paper size outside the list can be entered.
  Printing.Combo("PaperSize", {{"Letter 8 1/2 x 11 in", "LT"}, {"A4 210 x 297 mm", "A4"}, {"Legal 8 1/2 x 14 in", "LE"}},
                 true);
  Printing.Check("ShowPrintDialog");
  Printing.Check("AskPrinting");
  Printing.Check("DirectPrint");
  Group(tsGeneral, V, "gbCosting", Form);
  TBuilder Costing(tsGeneral, Form, &dm->dsDefault, FControls);
  Costing.Combo("StockCost", {{"Average Cost", "AVG"}, {"Standard Cost", "STD"}, {"Last Purchase Price", "LPP"}});
  // The export defaults are kept but not offered.
  QGroupBox* Export = Group(tsGeneral, V, "gbExport", Form);
  TBuilder Exporting(tsGeneral, Form, &dm->dsDefault, FControls);
  Exporting.Edit("ExportPath");
  sbDirectory = new QPushButton(QStringLiteral("..."), Export);
  sbDirectory->setObjectName(QStringLiteral("sbDirectory"));
  Form->addRow(sbDirectory);
  Connect(sbDirectory, &QPushButton::clicked, [this] { sbDirectoryClick(); });
  Exporting.Edit("ExportDate", true);
  Exporting.Edit("HostMail");
  // The edits were made with tsGeneral as parent, but adding them to the box's layout moves them
  // under the box, so hiding it hides them too. They stay bound and in FControls.
  Export->hide();
  V->addStretch();
}

void TfmSetup::BuildSearch() {
  auto* V = new QVBoxLayout(tsSearch);
  QFormLayout* Form;
  // An initializer_list does not own its items; they live as long as this variable, which is
  // enough for the Combo call below.
  const TItems Client = {{"Customer Code", "M"}, {"Customer Name", "E"}, {"Telephone No.", "T"}};
  Group(tsSearch, V, "gbSales", Form);
  TBuilder Sales(tsSearch, Form, &dm->dsDefault, FControls);
  Sales.Combo("ClientSearch", Client);
  Sales.Check("InvSupportBarCode");
  Sales.Check("ClientDropDown");
  Sales.Check("InvMultiSelectStock");
  Group(tsSearch, V, "gbDisplay", Form);
  TBuilder Display(tsSearch, Form, &dm->dsDefault, FControls);
  wwDBCBUnitPriceMask = Display.Combo("UnitPriceMask", {}, true);
  for (const char* M : kUnitPriceMasks) wwDBCBUnitPriceMask->AddItem(QString::fromLatin1(M));
  Display.Edit("UnitPriceSamp", true);
  Display.Edit("UnitPriceNSamp", true);
  wwDBCBQtyMask = Display.Combo("QtyMask", {}, true);
  for (const char* M : kQtyMasks) wwDBCBQtyMask->AddItem(QString::fromLatin1(M));
  Display.Edit("QtyMaskSamp", true);
  Display.Edit("QtyMaskNSamp", true);
  // The items came after the binding: show the stored masks again.
  wwDBCBUnitPriceMask->RevertChange();
  wwDBCBQtyMask->RevertChange();
  // Connected only after the lists are filled and the stored masks shown, so that building the
  // page does not set off ShowMask.
  Connect(wwDBCBUnitPriceMask, &QComboBox::currentTextChanged, [this] { wwDBCBUnitPriceMaskChange(); });
  Connect(wwDBCBQtyMask, &QComboBox::currentTextChanged, [this] { wwDBCBQtyMaskChange(); });
  Group(tsSearch, V, "gbPurchase", Form);
  TBuilder Purchase(tsSearch, Form, &dm->dsDefault, FControls);
  Purchase.Combo("VendorSearch", {{"Vendor Code", "M"}, {"Vendor Name", "E"}, {"Telephone No.", "T"}});
  Purchase.Check("PurSupportBarCode");
  Purchase.Check("VendorDropDown");
  Purchase.Check("PurMultiSelectStock");
  V->addStretch();
}

// Needs FPos set, its set-up table open, and the chart and staff tables open for the lookups; the
// constructor sees to all of this first.
void TfmSetup::BuildCM() {
  auto* Columns = new QHBoxLayout(tsCM);
  auto* Left = new QFormLayout;
  auto* Right = new QFormLayout;
  Columns->addLayout(Left);
  Columns->addLayout(Right);
  TBuilder L(tsCM, Left, &FPos->dsCmSetup, FControls);
  L.Edit("StoreCode");
  // A plain edit made outside the builder, so it is not in FControls and WriteChange does not
  // reach it.
  EditTillID = AddRow(Left, "lbTillID", new QLineEdit(tsCM));
  EditTillID->setObjectName(QStringLiteral("EditTillID"));
  L.Edit("MaxLineDiscount");
  L.Edit("MaxTotalDiscount");
  L.Check("AccStockQty");
  L.Edit("TotalDiscount");
  for (const char* Field : TdmPOS::kAccountFields) L.Account(Field, &dm->taAcChart);
  L.Lookup("DefaultSalesman", &dm->taStaff, "StaffCode", TColumnTitles("Employee Code", "員工編號", "员工编号"),
           TColumnTitles("English Name", "英文名稱", "英文名称"));
  TBuilder R(tsCM, Right, &FPos->dsCmSetup, FControls);
  R.Combo("CashDrawerMode", {{"None", "0"},
                             {"COM Port", "1"},
                             {"Cash Drawer for EPSON TM Series - Port 1", "2"},
                             {"Cash Drawer for EPSON TM Series - Port 2", "3"}});
  // These are the codes SerialDevicePath takes: "LPT 1" is stored as "5", which leads to key LPT1
  // and by default to /dev/lp0.
  R.Combo("CashDrawerPort",
          {{"COM 1", "1"}, {"COM 2", "2"}, {"COM 3", "3"}, {"COM 4", "4"}, {"LPT 1", "5"}, {"LPT 2", "6"}});
  R.Combo("POSDisplayMode", {{"None", "0"}, {"1 Line", "1"}, {"2 Lines", "2"}});
  R.Combo("POSDisplayPort", {{"COM 1", "1"}, {"COM 2", "2"}, {"COM 3", "3"}, {"COM 4", "4"}});
  R.Check("ChinesePOSDisplay");
  R.Combo("PoleShows", {{"Stock Code", "C"}, {"Stock Name", "N"}});
  R.Check("DisablePrinting");
  // This is the set-up row's own DefaultFormat, held as "S" or "F". The general page binds a field
  // of the same name in the default row, with the values "0" to "2".
  R.Check("DefaultFormat", "S", "F");
  R.Combo("RoundUp", {{"0", "0"}, {"1", "1"}, {"2", "2"}});
  R.Check("UseWorkingDate");
}

void TfmSetup::FormShow() { PageControl1->setCurrentWidget(tsGeneral); }

// Changes only how the two sample fields are displayed, not their values, then has their controls
// show them again.
void TfmSetup::ShowMask(const char* Positive, const char* Negative, const QString& Mask) {
  TVODTable& T = dm->taDefault;
  if (!T.Active()) return;
  for (const char* Name : {Positive, Negative}) {
    T.FieldByName(QString::fromLatin1(Name))->SetDisplayFormat(Mask);
    for (TDBControl* C : FControls)
      if (C->DataSource() == &dm->dsDefault && C->DataField() == QString::fromLatin1(Name)) C->RevertChange();
  }
}

void TfmSetup::wwDBCBUnitPriceMaskChange() {
  // Reads the combo's text rather than the field, so the samples follow a mask while it is still
  // being typed.
  ShowMask("UnitPriceSamp", "UnitPriceNSamp", UnitPriceMasks(wwDBCBUnitPriceMask->currentText()).Display);
}

void TfmSetup::wwDBCBQtyMaskChange() {
  ShowMask("QtyMaskSamp", "QtyMaskNSamp", QtyMasks(wwDBCBQtyMask->currentText()).Display);
}

void TfmSetup::sbDirectoryClick() {
  TFolderBrowseDialog Dialog;
  Dialog.Title = siLangRT1.GetText(QStringLiteral("SelectDirectory"));
  if (!Dialog.Execute(this)) return;
  TVODTable& T = dm->taDefault;
  // A field can be set only while its row is being edited or inserted. A row the constructor
  // appended is already in insert state, and Edit is skipped for it.
  if (T.State() != dsEdit && T.State() != dsInsert) T.Edit();
  T.FieldByName(QStringLiteral("ExportPath"))->SetAsString(Dialog.Folder);
}

bool TfmSetup::FormCloseQuery() {
  // Text still in a control reaches its row only here; without this step the last entry could be
  // missing from what is posted.
  for (TDBControl* C : FControls) C->WriteChange();
  if (FPos == nullptr) return true;
  // A till set-up that names an account the chart lacks is refused: the
  // window stays open on it.
  TVODTable& Setup = FPos->taCMSetup;
  if (Setup.State() != dsEdit && Setup.State() != dsInsert) return true;
  try {
    // Posted here and not left to FormClose, because only this method can still keep the window
    // open. Only EAbort counts as a refusal; other exceptions pass on to the caller.
    Setup.Post();
  } catch (const EAbort&) {
    return false;
  }
  return true;
}

// The order matters: the till part comes after the shared tables because it is skipped without a
// module, and ReleasePos comes last because Setup refers to a table inside that module.
void TfmSetup::FormClose() {
  Tdm& D = *dm;
  if (D.taDefault.Active()) {
    if (D.taDefault.State() == dsEdit || D.taDefault.State() == dsInsert) D.taDefault.Post();
    D.taDefault.Close();
  }
  if (FCloseCompany && D.taCompany.Active()) D.taCompany.Close();
  if (FCloseChart && D.taAcChart.Active()) D.taAcChart.Close();
  if (FCloseStaff && D.taStaff.Active()) D.taStaff.Close();
  // Without a till page EditTillID is null too, so it must not be read before this test.
  if (FPos == nullptr) return;
  const QString Till = EditTillID->text();
  // An emptied box keeps the old number, both in the settings file and in TillId.
  if (!Till.isEmpty()) {
    TProInifile* Settings = SettingsFile();
    QString Stored;
    if (Settings != nullptr) {
      Settings->SetSection(QStringLiteral("RETAILING"));
      Settings->SetEntry(QStringLiteral("TillID"));
      Stored = Settings->Text();
    }
    // A missing entry is written even if the number is unchanged: with TillId "01", "01" in the
    // box and nothing stored, the file receives "01".
    if (Stored.isEmpty() || TillId != Till) {
      if (Settings != nullptr) Settings->SetText(Till);
      // Without a settings file the new number still holds for the running program.
      TillId = Till;
    }
  }
  TVODTable& Setup = FPos->taCMSetup;
  if (Setup.State() == dsEdit || Setup.State() == dsInsert) Setup.Post();
  Setup.Close();
  ReleasePos();
}

void RegisterSetupCommand() {
  CommandDispatcher().Register(QStringLiteral("SystemSetup1"),
                               [](TMainFormBase&, const TMenuEntry&) { ShowModalForm<TfmSetup>(); });
}

// The main window finds this file's commands through its installer.
static const TCommandInstaller kInstallSetupCommand(TCommandInstaller::kCompanySetup, RegisterSetupCommand);
