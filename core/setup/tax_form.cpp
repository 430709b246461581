/*
 * Runs a modal window with a grid of tax codes above the company's country, tax flags and two
 * default taxes. The grid and the lookups work on the data module's shared tax table, while the
 * settings go through the window's own company table, whose before-edit handler checks the user's
 * right. Picking a country saves at once with both flags cleared; FormClose writes out the lookups
 * and posts what is still pending in either table. The constructor opens the tables before the
 * controls are bound to them.
 */
#include "core/setup/tax_form.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "core/base/command_registry.h"
#include "core/company/data_module.h"
#include "core/setup/setup_window_support.h"
#include "platform/data/fields.h"
#include "platform/lang/message_service.h"
#include "platform/rtl/exception.h"
#include "platform/ui/db_check_box.h"
#include "platform/ui/db_combo_box.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/db_lookup_combo.h"

namespace {

// The function number handed to CheckEdit before the company row may be changed.
constexpr double kTaxRight = 28000;

}  // namespace

TfmTax::TfmTax(QWidget* parent) : TForm(parent, QStringLiteral(":/core/tax_form.lang"), QStringLiteral("fmTax")) {
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  QFont F = font();
  Tdm::SystemFont(F);
  setFont(F);
  Tdm& D = *dm;
  // Noted before opening, so that FormClose closes the shared tax table only if it was opened
  // here.
  CloseTable = !D.taTax.Active();
  if (CloseTable) D.taTax.Open();
  taCompany.Name = QStringLiteral("taCompany");
  // Same session and database as the data module's connection, but a cursor of its own: editing
  // here does not move another company table or change its state.
  taCompany.SetSessionName(D.dbKRV.SessionName());
  taCompany.SetDatabaseName(D.dbKRV.DatabaseName());
  taCompany.SetTableName(QStringLiteral("Company"));
  taCompany.SetIndexFieldNames(QStringLiteral("COCODE"));
  // Set before Open, so that no edit of the row can begin without the rights check.
  taCompany.BeforeEdit = [this](TDataSet* S) { taCompanyBeforeEdit(S); };
  // The cast holds because this handler is attached to taCompany alone, which is a TVODTable.
  taCompany.AfterPost = [](TDataSet* S) { static_cast<TVODTable*>(S)->FlushBuffers(); };
  taCompany.Open();
  dsCompany.SetDataSet(&taCompany);

  auto* Layout = new QVBoxLayout(this);
  DBGrid1 = new TDBGrid(this, QStringLiteral("DBGrid1"));
  DBGrid1->SetDataSource(&D.dsTax);
  DBGrid1->AddColumn(QStringLiteral("TaxCode"), 20, TColumnTitles("Tax Code", "稅項編號", "税项编号"));
  DBGrid1->AddColumn(QStringLiteral("TaxRate"), 12, TColumnTitles("Tax Rate", "稅率", "税率"));
  DBGrid1->AddColumn(QStringLiteral("EName"), 40, TColumnTitles("Description", "說明", "说明"));
  {
    // A saved tax code is not typed over: the company's default taxes and
    // the stock items refer to it.
    std::vector<TGridColumn> Columns = DBGrid1->Columns();
    // Columns holds a copy, so the change takes effect through SetColumns. The front entry is
    // TaxCode because it was added first; a column added before it would get the lock instead.
    Columns.front().NewRecordOnly = true;
    DBGrid1->SetColumns(std::move(Columns));
  }
  DBGrid1->SetKeyOptions(TGridKeyOptions{gkEnterToNextColumn, gkInsert, gkDelete});
  Layout->addWidget(DBGrid1, 1);

  auto* Settings = new QGroupBox(this);
  Settings->setObjectName(QStringLiteral("gbTaxSettings"));
  auto* Form = new QFormLayout(Settings);
  wwDBCBCountry = new TDBComboBox(Settings, QStringLiteral("wwDBCBCountry"));
  // Each pair is the text shown and the code kept in TAXTYPE: picking Thailand stores T.
  for (const auto& [Text, Value] : {std::pair{"China", "C"}, std::pair{"Thailand", "T"},
                                    std::pair{"Euro Country", "E"}, std::pair{"Other Country", "O"}})
    wwDBCBCountry->AddItem(QString::fromLatin1(Text), QString::fromLatin1(Value));
  wwDBCBCountry->SetDataSource(&dsCompany);
  wwDBCBCountry->SetDataField(QStringLiteral("TAXTYPE"));
  AddRow(Form, "lbCountry", wwDBCBCountry);
  auto Check = [&](const char* Name, const char* Field, const char* Label) {
    auto* C = new TDBCheckBox(Settings, QString::fromLatin1(Name));
    C->SetDataSource(&dsCompany);
    C->SetDataField(QString::fromLatin1(Field));
    return AddRow(Form, Label, C);
  };
  DBCheckBoxBeforeDisc = Check("DBCheckBoxBeforeDisc", "TAXBEFOREDISC", "lbBeforeDisc");
  DBCheckBoxAccumulation = Check("DBCheckBoxAccumulation", "TAXACCUMULATION", "lbAccumulation");
  // Builds one default-tax row: a code box bound to the company field, listing the tax table, with
  // a label beside it for the description. NameLabel is a reference to the member pointer, so the
  // call itself fills in TaxName1 or TaxName2.
  auto Lookup = [&](const char* Name, const char* Field, const char* Label, QLabel*& NameLabel, const char* NameOf) {
    auto* Row = new QWidget(Settings);
    auto* H = new QHBoxLayout(Row);
    H->setContentsMargins(0, 0, 0, 0);
    auto* L = new TDBLookupCombo(Row, QString::fromLatin1(Name));
    L->SetDataSource(&dsCompany);
    L->SetDataField(QString::fromLatin1(Field));
    L->SetLookupDataSet(&dm->taTax);
    L->SetLookupField(QStringLiteral("TaxCode"));
    L->AddDisplayColumn(QStringLiteral("TaxCode"), 20, TColumnTitles("Tax Code", "稅項編號", "税项编号"));
    L->AddDisplayColumn(QStringLiteral("EName"), 40, TColumnTitles("Description", "說明", "说明"));
    L->OnChange = [this](QWidget*) { ShowTaxNames(); };
    NameLabel = new QLabel(Row);
    NameLabel->setObjectName(QString::fromLatin1(NameOf));
    H->addWidget(L);
    H->addWidget(NameLabel, 1);
    AddRow(Form, Label, Row)->setObjectName(QString::fromLatin1(Name) + QStringLiteral("Row"));
    // The caption names the code box, not the row that holds it.
    if (auto* Caption = qobject_cast<QLabel*>(Form->labelForField(Row))) Caption->setBuddy(L);
    return L;
  };
  wwDBLCTax1 = Lookup("wwDBLCTax1", "DEFTAX1", "lbTax1", TaxName1, "TaxName1");
  wwDBLCTax2 = Lookup("wwDBLCTax2", "DEFTAX2", "lbTax2", TaxName2, "TaxName2");
  Layout->addWidget(Settings);
  // The activated signal comes from a choice by the user, not from the record being loaded, so
  // opening the window leaves the flags alone. It also comes when the same country is picked
  // again, which clears them too.
  Connect(wwDBCBCountry, &QComboBox::activated, [this] { wwDBCBCountryCloseUp(); });

  auto* Buttons = new QHBoxLayout;
  Buttons->addStretch();
  BitBtnClose = new QPushButton(this);
  BitBtnClose->setObjectName(QStringLiteral("BitBtnClose"));
  BitBtnClose->setAutoDefault(false);
  Buttons->addWidget(BitBtnClose);
  Layout->addLayout(Buttons);
  Connect(BitBtnClose, &QPushButton::clicked, [this] { BitBtnCloseClick(); });
  // The first fill of the descriptions; it needs both labels to exist and the company table to be
  // open.
  ShowTaxNames();
  TranslateControls();
  resize(640, 520);
}

TfmTax::~TfmTax() {
  // The grid is a child widget and is destroyed by the base class after this body, so it is
  // detached from the shared data source while the window is still whole.
  DBGrid1->SetDataSource(nullptr);
  // The handler captures this window; it is removed before the table is closed.
  taCompany.BeforeEdit = nullptr;
  // An exception leaving a destructor would end the program, so a failing close is swallowed.
  try {
    taCompany.Close();
  } catch (...) {
    // Going away: the table is freed with the window.
  }
}

void TfmTax::taCompanyBeforeEdit(TDataSet*) {
  // NoChecking lets a caller suspend the check. Otherwise a user without the right gets the
  // message, and Abort stops the edit before the row changes.
  if (!dm->NoChecking && !dm->CheckEdit(kTaxRight)) {
    dm->Texts().MessageDlg(QStringLiteral("NoRight"), mtWarning, {mbOK});
    Abort();
  }
}

void TfmTax::wwDBCBCountryCloseUp() {
  // The country goes into the record before the flags. Writing it may already have put the table
  // into edit, hence the state test before Edit.
  wwDBCBCountry->WriteChange();
  if (taCompany.State() != dsEdit && taCompany.State() != dsInsert) taCompany.Edit();
  taCompany.FieldByName(QStringLiteral("TAXBEFOREDISC"))->SetAsBoolean(false);
  taCompany.FieldByName(QStringLiteral("TAXACCUMULATION"))->SetAsBoolean(false);
  // Country and flags are saved in one post. For example T with both flags on, changed to E, is
  // stored as E with both off.
  taCompany.Post();
}

void TfmTax::ShowTaxNames() {
  // Looks a code up with a query of its own, so the row current in the grid does not move. The
  // code travels as a parameter, so a quote in it cannot break the statement. An empty code, or
  // one with no row in Tax, gives an empty description.
  auto NameOf = [](const QString& Code) {
    if (Code.isEmpty()) return QString();
    TVODQuery Q;
    Q.SetSessionName(dm->dbKRV.SessionName());
    Q.SetDatabaseName(dm->dbKRV.DatabaseName());
    Q.SetSQLText(QStringLiteral("Select EName from Tax where TaxCode=:Code;"));
    Q.ParamByName(QStringLiteral("Code"))->SetAsString(Code);
    Q.Open();
    const QString Name = Q.IsEmpty() ? QString() : Q.FieldByName(QStringLiteral("EName"))->AsString();
    Q.Close();
    return Name;
  };
  // Without a company row there are no codes to describe, and the labels stay as they are.
  if (taCompany.IsEmpty()) return;
  TaxName1->setText(NameOf(taCompany.FieldByName(QStringLiteral("DEFTAX1"))->AsString()));
  TaxName2->setText(NameOf(taCompany.FieldByName(QStringLiteral("DEFTAX2"))->AsString()));
}

void TfmTax::FormClose() {
  Tdm& D = *dm;
  // The lookups are written out before the state is tested, because writing a changed code can
  // itself put the company row into edit.
  for (TDBControl* C : {static_cast<TDBControl*>(wwDBLCTax1), static_cast<TDBControl*>(wwDBLCTax2)}) C->WriteChange();
  if (taCompany.State() == dsEdit || taCompany.State() == dsInsert) taCompany.Post();
  // A row left in the grid is saved as leaving it would, or dropped when
  // it has no code.
  if (D.taTax.State() == dsInsert || D.taTax.State() == dsEdit) {
    if (D.taTax.FieldByName(QStringLiteral("TaxCode"))->AsString().isEmpty())
      D.taTax.Cancel();
    else
      D.taTax.Post();
  }
  // Closed only after the pending row was posted or cancelled. The company table is this window's
  // own and is closed in either case.
  if (CloseTable) D.taTax.Close();
  taCompany.Close();
}

void RegisterTaxCommand() {
  CommandDispatcher().Register(QStringLiteral("TaxFile1"),
                               [](TMainFormBase&, const TMenuEntry&) { ShowModalForm<TfmTax>(); });
}
