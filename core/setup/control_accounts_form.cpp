/*
 * Edits the control accounts record, taAcDef, in a window of four tabs filled with account
 * lookups. All the lookups draw on one table, taAcChartSearch, so its filter decides what each of
 * them offers: detail accounts outside categories R and P, except while the AR or AP box has the
 * focus. The constructor opens the tables, builds the boxes and keeps the visible ones in
 * FLookups, which the later steps walk through. On closing, FormCloseQuery asks, checks the codes
 * against the chart and posts; FormClose then lifts the filter.
 */
#include "core/setup/control_accounts_form.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "core/base/command_registry.h"
#include "core/company/data_module.h"
#include "core/setup/setup_window_support.h"
#include "engine/components/engine.h"
#include "platform/data/fields.h"
#include "platform/lang/message_service.h"
#include "platform/ui/db_lookup_combo.h"

namespace {

// A hidden field still gets its box, bound to the record, but stays out of FLookups, so LookupOf
// does not find it and AccountsExist does not check it.
struct TAccountField {
  const char* Field;
  bool Hidden = false;
};

// For "R" this gives Cat='R' and DetailAc=True, so accounts that are not detail accounts are never
// offered.
QString CategoryFilter(const char* Cat) {
  return QStringLiteral("Cat=") + TVODEngine::QuotedSQLStr(QString::fromLatin1(Cat)) +
         QStringLiteral(" and DetailAc=True");
}

}  // namespace

// Categories R and P are left out here because the AR and AP boxes offer them through
// CategoryFilter.
QString OtherDetailAccountsFilter() {
  return QStringLiteral("DetailAc=True and Cat<>") + TVODEngine::QuotedSQLStr(QStringLiteral("R")) +
         QStringLiteral(" and Cat<>") + TVODEngine::QuotedSQLStr(QStringLiteral("P"));
}

TfmControlAC::TfmControlAC(QWidget* parent)
    : TForm(parent, QStringLiteral(":/core/control_ac_form.lang"), QStringLiteral("fmControlAC")) {
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  Tdm& D = *dm;
  // Set before the table is opened, so the boxes start on the narrowed list.
  SetChartFilter(OtherDetailAccountsFilter());
  if (!D.taAcChartSearch.Active()) D.taAcChartSearch.Open();
  // Remembers whether this window opened taAcDef; FormClose closes it only then, so a table
  // already in use elsewhere stays open.
  CloseTable = !D.taAcDef.Active();
  if (CloseTable) D.taAcDef.Open();
  D.taAcDef.First();
  dsAcDef.SetDataSet(&D.taAcDef);
  dsAcChartSearch.SetDataSet(&D.taAcChartSearch);
  QFont F = font();
  Tdm::SystemFont(F);
  setFont(F);

  // Binds a box to its field in taAcDef and to the shared chart table. The field name is also part
  // of the object name, so AR gives wwDBLCAR.
  auto MakeLookup = [&](QWidget* Parent, const char* Field) {
    auto* L = new TDBLookupCombo(Parent, QStringLiteral("wwDBLC") + QString::fromLatin1(Field));
    L->SetDataSource(&dsAcDef);
    L->SetDataField(QString::fromLatin1(Field));
    L->SetLookupDataSet(&D.taAcChartSearch);
    L->SetLookupField(QStringLiteral("AcCode"));
    L->AddDisplayColumn(QStringLiteral("AcCode"), 12, TColumnTitles("Account Code", "會計科目編號", "会计科目编号"));
    L->AddDisplayColumn(QStringLiteral("EName"), 30, TColumnTitles("Account Name", "會計科目名稱", "会计科目名称"));
    return L;
  };

  auto* Layout = new QVBoxLayout(this);
  PageControl1 = new QTabWidget(this);
  // Every tab shows its whole caption: the window is as wide as its tabs.
  PageControl1->setUsesScrollButtons(false);
  PageControl1->setObjectName(QStringLiteral("PageControl1"));
  Layout->addWidget(PageControl1);
  auto Page = [&](const char* Name, std::initializer_list<TAccountField> Fields) {
    auto* P = new QWidget(PageControl1);
    P->setObjectName(QString::fromLatin1(Name));
    auto* Form = new QFormLayout(P);
    for (const TAccountField& A : Fields) {
      // The label is named after the field as well, "lb" plus AR for instance. AddRow has to come
      // before the hiding below, since labelForField finds the label only once the row is in the
      // form.
      TDBLookupCombo* L = AddRow(Form, (QByteArray("lb") + A.Field).constData(), MakeLookup(P, A.Field));
      if (A.Hidden) {
        L->hide();
        Form->labelForField(L)->hide();
      } else {
        FLookups.push_back(L);
      }
    }
    PageControl1->addTab(P, QString::fromLatin1(Name));
    return P;
  };
  tsSales = Page("tsSales", {{"Sales"}, {"SalesReturn"}, {"RemarkSales"}, {"AR"}, {"FreightCharges"},
                             {"BankReceipt"}, {"SubCharges"}, {"SalesDeposit"}, {"SalesDiscount"}, {"SalesTax"},
                             {"ARCr", true}});
  tsPurchase = Page("tsPurchase", {{"RemarkPurchase"}, {"AP"}, {"FreightCost"}, {"BankPay"}, {"OtherCost"},
                                   {"PurchaseDeposit"}, {"PurchaseDiscount"}, {"PurchaseTax"}, {"APDr", true},
                                   {"Purchase", true}, {"PurchaseReturn", true}});

  tsStock = new QWidget(PageControl1);
  tsStock->setObjectName(QStringLiteral("tsStock"));
  // Row 0 holds the column titles and column 0 the row labels, so the box for R and C sits at R +
  // 1, C + 1.
  auto* Grid = new QGridLayout(tsStock);
  const char* const Columns[] = {"StockSales", "COGS", "Inventory", "StockAdj"};
  for (int C = 0; C < 4; ++C) {
    auto* Title = new QLabel(tsStock);
    Title->setObjectName(QStringLiteral("lb") + QString::fromLatin1(Columns[C]));
    Grid->addWidget(Title, 0, C + 1);
  }
  const char* const Rows[] = {"lbProduct", "lbService", "lbWIP", "lbRawMaterial"};
  for (int R = 0; R < 4; ++R) {
    auto* Label = new QLabel(tsStock);
    Label->setObjectName(QString::fromLatin1(Rows[R]));
    Grid->addWidget(Label, R + 1, 0);
    for (int C = 0; C < 4; ++C) {
      // The field name is the column plus the row number counted from 1: C = 1 and R = 1 give
      // COGS2, the cost account of the service row.
      const QByteArray Field = QByteArray(Columns[C]) + QByteArray::number(R + 1);
      TDBLookupCombo* L = MakeLookup(tsStock, Field.constData());
      Grid->addWidget(L, R + 1, C + 1);
      // All sixteen boxes are kept here with their two labels, hidden ones included; the column
      // title is fetched back from row 0 of the grid.
      FStockNames.push_back({L, Label, qobject_cast<QLabel*>(Grid->itemAtPosition(0, C + 1)->widget())});
      // Services carry no stock: no inventory account on show, and no
      // adjustment account at all.
      const bool Hidden = R == 1 && (C == 2 || C == 3);
      // Only Inventory2 and StockAdj2 are hidden, so fourteen of the sixteen boxes join FLookups.
      if (Hidden)
        L->hide();
      else
        FLookups.push_back(L);
      // Inventory2 keeps its field and is merely out of sight, whereas this box is bound to
      // nothing.
      if (R == 1 && C == 3) L->SetDataField(QString());
    }
  }
  PageControl1->addTab(tsStock, QStringLiteral("tsStock"));
  tsOther = Page("tsOther", {{"Exchange"}, {"ExchangeLoss"}, {"RetainedEarning"}});
  PageControl1->setCurrentIndex(0);

  // The search works only after the pages are built, and only for visible boxes. Both results are
  // used without a null test, so AR and AP must stay visible in the page lists above.
  TDBLookupCombo* AR = LookupOf(QStringLiteral("AR"));
  TDBLookupCombo* AP = LookupOf(QStringLiteral("AP"));
  AR->OnEnter = [this](QWidget*) { Guarded([this] { wwDBLCAREnter(); }); };
  AR->OnExit = [this](QWidget*) { Guarded([this] { wwDBLCARExit(); }); };
  AP->OnEnter = [this](QWidget*) { Guarded([this] { wwDBLCApEnter(); }); };
  AP->OnExit = [this](QWidget*) { Guarded([this] { wwDBLCApExit(); }); };

  auto* Buttons = new QHBoxLayout;
  Buttons->addStretch();
  BitBtn1 = new QPushButton(this);
  BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
  BitBtn1->setAutoDefault(false);
  Buttons->addWidget(BitBtn1);
  Layout->addLayout(Buttons);
  Connect(BitBtn1, &QPushButton::clicked, [this] { BitBtn1Click(); });
  // A box of the stock grid is named by its column and its row, as the
  // user finds it ("Sales Account (Product Type)"), so that a value it
  // refuses is told under that name; the names follow the language.
  siLangRT1.OnChangeLanguage = [this](TsiCustomLang*) { NameStockBoxes(); };
  // Runs when all controls exist and before NameStockBoxes, which reads the label texts.
  TranslateControls();
  NameStockBoxes();
}

TfmControlAC::~TfmControlAC() = default;

void TfmControlAC::NameStockBoxes() {
  // Takes the closing colon off a label, the plain one and the full-width one of Chinese text, so
  // "Sales Account:" and "Product Type:" give "Sales Account (Product Type)".
  const auto Caption = [](const QLabel* L) {
    QString T = L->text().trimmed();
    while (T.endsWith(u':') || T.endsWith(u'\uFF1A')) T.chop(1);
    return T.trimmed();
  };
  for (const TStockName& N : FStockNames)
    N.Box->setAccessibleName(QStringLiteral("%1 (%2)").arg(Caption(N.Column), Caption(N.Row)));
}

// Returns null for a field that has no box or only a hidden one.
TDBLookupCombo* TfmControlAC::LookupOf(const QString& Field) const {
  for (TDBLookupCombo* L : FLookups)
    if (L->DataField() == Field) return L;
  return nullptr;
}

// An empty filter switches filtering off altogether, which is how FormClose gives the whole chart
// back.
void TfmControlAC::SetChartFilter(const QString& Filter) {
  TVODTable& T = dm->taAcChartSearch;
  T.SetFilter(Filter);
  T.SetFiltered(!Filter.isEmpty());
}

// The filter sits on the table shared by all boxes, so each Enter needs its Exit; otherwise the
// next box would offer only this category.
void TfmControlAC::wwDBLCAREnter() { SetChartFilter(CategoryFilter("R")); }
void TfmControlAC::wwDBLCARExit() { SetChartFilter(OtherDetailAccountsFilter()); }
void TfmControlAC::wwDBLCApEnter() { SetChartFilter(CategoryFilter("P")); }
void TfmControlAC::wwDBLCApExit() { SetChartFilter(OtherDetailAccountsFilter()); }

// Gathers the codes of the visible boxes, passing over any box without a field, and has them
// checked in one call. A missing code is named in the warning.
bool TfmControlAC::AccountsExist() {
  std::vector<QString> Codes;
  for (TDBLookupCombo* L : FLookups)
    if (L->Field() != nullptr) Codes.push_back(L->Field()->AsString());
  const QString Missing = dm->MissingAccount(Codes);
  if (Missing.isEmpty()) return true;
  MessageDlgText(QStringLiteral("Can not find Account Code: ") + Missing, mtWarning, {mbOK});
  return false;
}

bool TfmControlAC::FormCloseQuery() {
  TVODTable& T = dm->taAcDef;
  // Writes out changes the boxes still hold. It must come before the state is read, as such a
  // write can be what puts the table into edit.
  for (TDBLookupCombo* L : FLookups) L->WriteChange();
  if (!T.Active()) return true;
  // An edited row is saved only on Yes; any other answer drops the change and lets the window
  // close. A newly inserted row is not asked about and goes straight to the account check.
  if (T.State() == dsEdit) {
    if (dm->Texts().MessageDlg(QStringLiteral("SaveRecord"), mtConfirmation, {mbYes, mbNo}) != mrYes) {
      T.Cancel();
      return true;
    }
  } else if (T.State() != dsInsert) {
    return true;
  }
  // A posting to an account the chart lacks is refused whole: the window
  // stays open on the row until the code is mended or the change dropped.
  if (!AccountsExist()) return false;
  T.Post();
  return true;
}

// The chart table is left open but unfiltered, so its next user does not inherit this window's
// choice of accounts.
void TfmControlAC::FormClose() {
  Tdm& D = *dm;
  if (CloseTable) D.taAcDef.Close();
  SetChartFilter(QString());
}

// The menu command works only after this has been called. The handler needs neither the main form
// nor the menu entry, so both go unnamed.
void RegisterControlAcCommand() {
  CommandDispatcher().Register(QStringLiteral("ControlAccountsFile1"),
                               [](TMainFormBase&, const TMenuEntry&) { ShowModalForm<TfmControlAC>(); });
}
