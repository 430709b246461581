/*
 * Reconciles a bank account with its statement: it lists the journal lines of one account between
 * two dates, lets them be ticked, and shows and prints what is still unticked. The window hands
 * the account and dates to the data class, which filters the lines, walks them for the totals and
 * reopens two sum queries, then calls back so the labels are redrawn. A posted tick takes the same
 * way back through the totals unless the data module's NoChecking is on. The report reads its
 * lines through a query of its own but shares the account and balance datasets with the window, so
 * a filter must have been applied before printing.
 */
#include "accounting/bank_reconciliation.h"

#include <QAction>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include "accounting/periods/accounting_periods.h"
#include "accounting/accounting_texts.h"
#include "core/base/app_globals.h"
#include "core/base/command_registry.h"
#include "core/company/data_module.h"
#include "core/company/own_transaction.h"
#include "core/base/shared_routines.h"
#include "engine/components/engine.h"
#include "engine/foundation/scope_guard.h"
#include "platform/data/fields.h"
#include "platform/rtl/format_float.h"
#include "platform/ui/db_date_edit.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/db_lookup_combo.h"
#include "platform/ui/form_font.h"
#include "printing/built_in_layout.h"
#include "printing/report_dialog.h"

namespace {

// Null counts as zero. The sum queries depend on this, since SQL gives null for a sum over no
// rows.
double Num(const TDataSet& D, const char* Name) {
  const TField* F = D.FieldByName(QString::fromLatin1(Name));
  return F->IsNull() ? 0.0 : F->AsFloat();
}

void SetNum(TDataSet* D, const char* Name, double Value) { D->FieldByName(QString::fromLatin1(Name))->SetAsFloat(Value); }

// Puts the dataset on the session and database that the global dm uses. It has to come before the
// dataset is opened.
void OnCompany(TVODDBDataSet& D, const char* Name) {
  D.SetSessionName(dm->dbKRV.SessionName());
  D.SetDatabaseName(dm->dbKRV.DatabaseName());
  D.Name = QString::fromLatin1(Name);
}

// A calculated field is not stored in the table; the dataset's OnCalcFields handler has to fill it
// for each row.
void CalcFloat(TDataSet& D, const char* Name) { D.CreateField<TFloatField>(QString::fromLatin1(Name), fkCalculated); }

// Every marker of the name takes the value (names in any letter case).
template <class F>
void Bind(TVODQuery& Q, const char* Name, F&& Set) {
  // The whole list is walked because one name may stand at several markers. A name that matches
  // none is passed over without an error, so a misspelt one would leave its parameter unset.
  TParams& Params = Q.Params();
  for (int I = 0; I < Params.Count(); ++I)
    if (Params[I]->Name().compare(QLatin1String(Name), Qt::CaseInsensitive) == 0) Set(*Params[I]);
}

// Groups thousands and keeps two decimals: 1234.5 becomes "1,234.50" and zero becomes "0.00".
QString Money(double Value) { return QString::fromStdU16String(FormatFloat(u"#,0.00", Value)); }

}  // namespace

// Both end dates are included. Account 1020-10 for March 2018 gives (AcCode='1020-10') and
// (JnlDate>= DATE'2018-03-01') and (JnlDate<= DATE'2018-03-31').
QString BankRecFilter(const QString& AcCode, TDateTime FromDate, TDateTime ToDate) {
  const QString From = FormatDateTime("yyyy-mm-dd", FromDate);
  const QString To = FormatDateTime("yyyy-mm-dd", ToDate);
  return QStringLiteral("(AcCode=") + TVODEngine::QuotedSQLStr(AcCode) + QStringLiteral(") and (JnlDate>= DATE") +
         TVODEngine::QuotedSQLStr(From) + QStringLiteral(") and (JnlDate<= DATE") + TVODEngine::QuotedSQLStr(To) +
         QStringLiteral(")");
}

// ================================================================= data

TBankRecData::TBankRecData(Tdm& Dm)
    : dsAcCode(&quAcCode),
      dsJnl(&taJnl),
      dsOpening(&quOpening),
      dsAcBalance(&quAcBalance),
      dsquJnl(&quJnl),
      FDm(Dm) {
  OnCompany(quAcCode, "quAcCode");
  quAcCode.SetSQL({QStringLiteral("Select * from"), QStringLiteral("AcChart"),
                   QStringLiteral("where (CAT='B') and (DetailAc=True);")});

  OnCompany(taJnl, "taJnl");
  taJnl.SetTableName(QStringLiteral("jnl"));
  taJnl.SetIndexName(QStringLiteral("BankRec"));
  taJnl.CreateField<TFloatField>(QStringLiteral("Balance"), fkCalculated)->SetDisplayFormat(QStringLiteral("#,0.00"));
  // One signed amount per line: a debit of 500 shows as 500, a credit of 120 as -120.
  taJnl.OnCalcFields = [](TDataSet* D) { SetNum(D, "Balance", Num(*D, "Dr") - Num(*D, "Cr")); };
  // Posting a tick is what brings the totals up to date. InvertChecks holds this handler back
  // through NoChecking.
  taJnl.AfterPost = [this](TDataSet*) { taJnlAfterPost(); };

  OnCompany(quOpening, "quOpening");
  // Sums strictly before the first day, whereas quAcBalance below includes the last day, so the
  // first gives the position before the range and the second the position after it.
  quOpening.SetSQL({QStringLiteral("Select sum(Dr-Cr) as TotalBalance"), QStringLiteral("from Jnl"),
                    QStringLiteral("where AcCode = :AcCode and JnlDate < :FromDate;")});
  CalcFloat(quOpening, "NetBalance");
  quOpening.OnCalcFields = [this](TDataSet* D) {
    // openingBal_ is read at the time of calculation, so ApplyFilter must set it before it opens
    // this query. With no earlier lines the result is the account's own opening balance.
    SetNum(D, "NetBalance", openingBal_ + Num(*D, "TotalBalance"));
  };

  OnCompany(quAcBalance, "quAcBalance");
  quAcBalance.SetSQL({QStringLiteral("Select sum(Dr-Cr) as TotalBalance"), QStringLiteral("from Jnl"),
                      QStringLiteral("where AcCode = :AcCode and JnlDate <= :ToDate;")});
  for (const char* F : {"NetBalance", "CurrentAmt", "UnPresentedAmt", "BankBalance"}) CalcFloat(quAcBalance, F);
  quAcBalance.OnCalcFields = [this](TDataSet* D) {
    // The bank figure takes the unticked lines back out of the book balance. With an opening
    // balance of 1000 and a sum of 500 the net is 1500; an unticked cheque of 120 makes TempAmt
    // -120, so the bank figure is 1620.
    const double Net = openingBal_ + Num(*D, "TotalBalance");
    SetNum(D, "NetBalance", Net);
    SetNum(D, "CurrentAmt", CurAmt);
    SetNum(D, "UnPresentedAmt", TempAmt);
    SetNum(D, "BankBalance", Net - TempAmt);
  };

  OnCompany(quJnl, "quJnl");
  // The report has its own cursor over the lines, so printing does not move the grid's current
  // line.
  quJnl.SetSQL({QStringLiteral("Select * "), QStringLiteral("from Jnl"),
                QStringLiteral("where AcCode= :AcCode and (JnlDate >= :FromDate and JnlDate <= :ToDate)"),
                QStringLiteral("Order by JnlDate, JnlNo, ItemNo;")});
  CalcFloat(quJnl, "Balance");
  quJnl.OnCalcFields = [](TDataSet* D) { SetNum(D, "Balance", Num(*D, "Dr") - Num(*D, "Cr")); };
}

TBankRecData::~TBankRecData() = default;

// Closed first so that the accounts and their opening balances are read afresh.
void TBankRecData::OpenAccounts() {
  quAcCode.Close();
  quAcCode.Open();
}

// Makes one account and date range current. The order matters: the calculated fields of the two
// sum queries use openingBal_, CurAmt and TempAmt, so those are settled before the queries open,
// and the callback comes last, when every figure is ready.
void TBankRecData::ApplyFilter(const QString& AcCode, TDateTime FromDate, TDateTime ToDate) {
  acCode_ = AcCode;
  fromDate_ = FromDate;
  toDate_ = ToDate;
  // Cleared first, so an account that is not found does not inherit the opening balance of the one
  // before.
  openingBal_ = 0;
  // Besides finding the opening balance, this leaves quAcCode on the chosen account, and the
  // window reads the account name from that row.
  if (quAcCode.Active() && quAcCode.Locate(QStringLiteral("AcCode"), Variant(AcCode.toStdU16String()), {}))
    openingBal_ = Num(quAcCode, "OpeningBal");
  taJnl.SetFilter(BankRecFilter(AcCode, FromDate, ToDate));
  taJnl.SetFiltered(true);
  if (!taJnl.Active()) taJnl.Open();
  CalcTotals();
  // Closed while its parameters change, then opened so that the sum is run with the new values.
  quAcBalance.Close();
  Bind(quAcBalance, "AcCode", [&](TParam& P) { P.SetAsString(AcCode); });
  Bind(quAcBalance, "ToDate", [&](TParam& P) { P.SetAsDateTime(ToDate); });
  quAcBalance.Open();
  quOpening.Close();
  Bind(quOpening, "AcCode", [&](TParam& P) { P.SetAsString(AcCode); });
  Bind(quOpening, "FromDate", [&](TParam& P) { P.SetAsDateTime(FromDate); });
  quOpening.Open();
  if (OnTotalsChanged) OnTotalsChanged();
}

// Walks every line the filter lets through: CurAmt takes them all, TempAmt only the unticked ones.
// A ticked 500 and an unticked -120 give CurAmt 380 and TempAmt -120. The user's current line is
// restored afterwards.
void TBankRecData::CalcTotals() {
  const TBookmark Mark = taJnl.GetBookmark();
  taJnl.DisableControls();
  // Runs on every way out, so an exception in the walk cannot leave the grid cut off from its
  // data. The inner catch is needed because an exception must not escape while another one is
  // unwinding.
  TVODScopeGuard Back([&] {
    taJnl.EnableControls();
    try {
      ReturnTo(Mark);
    } catch (...) {
      // The line may have gone; the totals stand either way.
    }
  });
  CurAmt = 0;
  TempAmt = 0;
  // The field object always shows the current row, so it is fetched once and read again after each
  // Next.
  const TField* Checked = taJnl.FieldByName(QStringLiteral("Checked"));
  for (taJnl.First(); !taJnl.Eof(); taJnl.Next()) {
    const double Balance = Num(taJnl, "Dr") - Num(taJnl, "Cr");
    CurAmt += Balance;
    if (!Checked->AsBoolean()) TempAmt += Balance;
  }
}

// Expects CalcTotals to have run just before. The callback is made even when the balance query is
// closed, so the labels still follow the two totals.
void TBankRecData::RefreshBalance() {
  // The calculated figures follow CurAmt and TempAmt; reading the row
  // again recalculates them.
  if (quAcBalance.Active()) quAcBalance.Refresh();
  if (OnTotalsChanged) OnTotalsChanged();
}

void TBankRecData::taJnlAfterPost() {
  // While NoChecking is on, whoever set it must recalculate afterwards; otherwise a walk over all
  // lines would follow every single post.
  if (FDm.NoChecking) return;
  CalcTotals();
  RefreshBalance();
}

// Turns round the tick of every line in the current filter, ticked to unticked and the reverse, as
// one transaction: either all lines change or none does. Does nothing before a filter has opened
// the table.
void TBankRecData::InvertChecks() {
  if (!taJnl.Active()) return;
  // A tick still being edited is stored first, so it is inverted as the user sees it. This happens
  // outside the transaction below and so survives its rollback.
  if (taJnl.State() == dsEdit || taJnl.State() == dsInsert) taJnl.Post();
  const TBookmark Mark = taJnl.GetBookmark();
  try {
    // Each post below stands aside from the totals; they are walked once
    // at the end.
    TNoCheckingScope Unchecked(FDm);
    taJnl.DisableControls();
    // The scopes end in reverse order: first the transaction, then the controls, then NoChecking.
    // All three are over before the outer catch or the closing recalculation runs.
    TVODScopeGuard Controls([this] { taJnl.EnableControls(); });
    TOwnTransaction Transaction(FDm.dbKRV);
    TField* Checked = taJnl.FieldByName(QStringLiteral("Checked"));
    try {
      // The filter tests only account and date, so changing Checked does not drop a line out of
      // the walk.
      for (taJnl.First(); !taJnl.Eof(); taJnl.Next()) {
        taJnl.Edit();
        Checked->SetAsBoolean(!Checked->AsBoolean());
        taJnl.Post();
      }
    } catch (...) {
      // A line whose post failed is let go before the rollback.
      if (taJnl.State() == dsEdit) taJnl.Cancel();
      throw;
    }
    // Reached only when every line has been posted; an exception earlier leaves the block without
    // a commit.
    Transaction.Commit();
  } catch (...) {
    // Rolled back: the lines are read again so the grid and the totals
    // show the ticks as they are stored.
    try {
      taJnl.Refresh();
      ReturnTo(Mark);
      CalcTotals();
      RefreshBalance();
    } catch (...) {
      // The first failure is the one to report.
    }
    // The failure is passed on after the clean-up, so the caller learns that nothing was inverted.
    throw;
  }
  // NoChecking and the controls are back to normal by now, so this single walk takes the place of
  // those held back during the loop.
  ReturnTo(Mark);
  CalcTotals();
  RefreshBalance();
}

// Does nothing for an empty bookmark, as from a table without lines, or for a line that no longer
// exists; the cursor then stays where it is.
void TBankRecData::ReturnTo(const TBookmark& Mark) {
  if (!Mark.empty() && taJnl.BookmarkValid(Mark)) taJnl.GotoBookmark(Mark);
}

// Until a filter has opened the query, the bare opening balance stands in for the calculated one.
// AccountBalance does the same.
double TBankRecData::AccountOpening() {
  return quOpening.Active() ? Num(quOpening, "NetBalance") : openingBal_;
}

double TBankRecData::AccountBalance() {
  return quAcBalance.Active() ? Num(quAcBalance, "NetBalance") : openingBal_;
}

void TBankRecData::OpenReportLines() {
  // The lookup list shares quAcCode and may have moved it since the filter was applied. The report
  // prints that dataset's current row, so it is put back on the applied account.
  if (quAcCode.Active()) quAcCode.Locate(QStringLiteral("AcCode"), Variant(acCode_.toStdU16String()), {});
  quJnl.Close();
  Bind(quJnl, "AcCode", [&](TParam& P) { P.SetAsString(acCode_); });
  // The stored dates are used, not what the edits hold now, so the printed lines belong to the
  // same range as the totals.
  Bind(quJnl, "FromDate", [&](TParam& P) { P.SetAsDateTime(fromDate_); });
  Bind(quJnl, "ToDate", [&](TParam& P) { P.SetAsDateTime(toDate_); });
  quJnl.Open();
}

void TBankRecData::Close() {
  for (TDataSet* D : std::initializer_list<TDataSet*>{&quJnl, &quOpening, &quAcBalance, &taJnl, &quAcCode})
    D->Close();
}

// =============================================================== window

using namespace built_in;

TfmBankRec::TfmBankRec(QWidget* parent)
    : TForm(parent, {}, QStringLiteral("fmBankRec")),
      Rec(*dm),
      ppJournal(QStringLiteral("Journal"), &Rec.dsquJnl),
      ppAcChart(QStringLiteral("AcChart"), &Rec.dsAcCode),
      ppCompany(QStringLiteral("Company"), &dm->dsCompany),
      ppAccountOpening(QStringLiteral("AccountOpening"), &Rec.dsOpening),
      ppAccountBalance(QStringLiteral("AccountBalance"), &Rec.dsAcBalance),
      Runner(ppReport1, *this, 10300, [] { return BuiltInLayout(); }) {
  siLangRT1.SetTable(AccountingPrintTexts("bank_reconciliation"));
  // FormCreate: the system font.
  QFont Font = FormFont();
  Tdm::SystemFont(Font);
  setFont(Font);

  ppJournal.Name = QStringLiteral("ppJournal");
  ppAcChart.Name = QStringLiteral("ppAcChart");
  ppCompany.Name = QStringLiteral("ppCompany");
  ppAccountOpening.Name = QStringLiteral("ppAccountOpening");
  ppAccountBalance.Name = QStringLiteral("ppAccountBalance");
  // Everything but the lines is one row as the window holds it.
  for (TReportPipeline* P : {&ppAcChart, &ppCompany, &ppAccountOpening, &ppAccountBalance}) {
    // These pipelines neither open their dataset nor step through it. Each dataset must be open
    // and on the right row before output, which PrintReport sees to.
    P->OpenDataSource = false;
    P->CurrentRecordOnly = true;
  }
  for (TReportPipeline* P : {&ppJournal, &ppAcChart, &ppCompany, &ppAccountOpening, &ppAccountBalance})
    ppReport1.AddPipeline(P);
  // Captions in the layout carry text keys, so the report is printed in the window's current
  // language.
  ppReport1.TextLookup = [this](const QString& Key) { return siLangRT1.GetText(Key); };
  // The layout refers to this handler by name. The string has to match the detail band's
  // BeforePrint exactly, or ticked lines would no longer be hidden.
  ppReport1.RegisterHandler(QStringLiteral("ppDetailBand1BeforePrint"),
                            [this](TReportBand* Band) { ppDetailBand1BeforePrint(Band); });

  auto* Outer = new QVBoxLayout(this);
  auto* Top = new QGridLayout;
  const auto Label = [this](const char* Name) {
    auto* L = new QLabel(this);
    L->setObjectName(QString::fromLatin1(Name));
    return L;
  };
  QLabel* FromCaption = Label("lblFromDate");
  QLabel* ToCaption = Label("lblToDate");
  QLabel* AcCaption = Label("lblAcCode");
  wwDBDTFromDate = new TDBDateEdit(this, QStringLiteral("wwDBDTFromDate"));
  wwDBDTToDate = new TDBDateEdit(this, QStringLiteral("wwDBDTToDate"));
  wwDBLCACCode = new TDBLookupCombo(this, QStringLiteral("wwDBLCACCode"));
  lblAcName = Label("lblAcName");
  FromCaption->setBuddy(wwDBDTFromDate);
  ToCaption->setBuddy(wwDBDTToDate);
  AcCaption->setBuddy(wwDBLCACCode);
  Top->addWidget(FromCaption, 0, 0);
  Top->addWidget(wwDBDTFromDate, 0, 1);
  Top->addWidget(ToCaption, 0, 2);
  Top->addWidget(wwDBDTToDate, 0, 3);
  Top->addWidget(AcCaption, 1, 0);
  Top->addWidget(wwDBLCACCode, 1, 1);
  Top->addWidget(lblAcName, 1, 2, 1, 2);
  Outer->addLayout(Top);

  wwDBLCACCode->SetLookupDataSet(&Rec.quAcCode);
  wwDBLCACCode->SetLookupField(QStringLiteral("AcCode"));

  wwDBGrid1 = new TDBGrid(this, QStringLiteral("wwDBGrid1"));
  wwDBGrid1->SetDataSource(&Rec.dsJnl);
  Outer->addWidget(wwDBGrid1, 1);

  auto* Figures = new QGridLayout;
  // Places a caption and its figure side by side. Each logical column takes two grid columns, so
  // column 1 lands in grid columns 2 and 3.
  const auto Figure = [&](const char* CaptionName, const char* ValueName, int Row, int Column) {
    QLabel* C = Label(CaptionName);
    QLabel* V = Label(ValueName);
    V->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    V->setMinimumWidth(110);
    Figures->addWidget(C, Row, Column * 2);
    Figures->addWidget(V, Row, Column * 2 + 1);
    return V;
  };
  lblOpening = Figure("lblOpeningCaption", "lblOpening", 0, 0);
  lblCurrent = Figure("lblCurrentCaption", "lblCurrent", 1, 0);
  lblBalance = Figure("lblBalanceCaption", "lblBalance", 2, 0);
  lblUnPresented = Figure("lblUnPresentedCaption", "lblUnPresented", 1, 1);
  lblBank = Figure("lblBankCaption", "lblBank", 2, 1);
  Outer->addLayout(Figures);

  const TReportDialog::TPrintButtons Made = TReportDialog::AddPrintButtons(*this, *Outer);
  BitBtnPreview = Made.Preview;
  BitBtnPrint = Made.Print;
  BitBtnCancel = Made.Cancel;
  PopupMenu1 = Made.Popup;
  ModifyVoucherFormat1 = Made.ModifyFormat;
  SendReportbyEMail1 = Made.EMail;

  Connect(BitBtnPreview, &QPushButton::clicked, [this] { BitBtnPreviewClick(); });
  Connect(BitBtnPrint, &QPushButton::clicked, [this] { BitBtnPrintClick(); });
  Connect(BitBtnCancel, &QPushButton::clicked, [this] { close(); });
  Connect(ModifyVoucherFormat1, &QAction::triggered, [this] { ModifyVoucherFormat1Click(); });
  Connect(SendReportbyEMail1, &QAction::triggered, [this] { SendReportbyEMail1Click(); });
  wwDBDTFromDate->OnExit = [this](QWidget*) { wwDBDTFromDateExit(); };
  // Both dates share one handler, because a change to either calls for the whole filter to be
  // applied again.
  wwDBDTToDate->OnExit = [this](QWidget*) { wwDBDTFromDateExit(); };
  wwDBLCACCode->OnCloseUp = [this](TDataSet*, TDataSet*, bool) { wwDBLCACCodeCloseUp(); };
  wwDBGrid1->OnTitleClick = [this](TDBGrid*, int Column, TField*) { wwDBGrid1TitleButtonClick(Column); };
  wwDBGrid1->OnExit = [this](TDBGrid*) { wwDBGrid1Exit(); };
  Rec.OnTotalsChanged = [this] { ShowTotals(); };

  siLangRT1.OnChangeLanguage = [this](TsiCustomLang*) { siLangRT1ChangeLanguage(); };
  TranslateControls();
  siLangRT1ChangeLanguage();
  // No query is open yet, so this fills the labels with the fallback figures instead of leaving
  // them blank.
  ShowTotals();
}

TfmBankRec::~TfmBankRec() {
  // Both callbacks point into this window, so they are cut before anything is taken apart. The
  // pipelines then leave the report before their datasets are closed.
  siLangRT1.OnChangeLanguage = nullptr;
  Rec.OnTotalsChanged = nullptr;
  for (TReportPipeline* P : {&ppJournal, &ppAcChart, &ppCompany, &ppAccountOpening, &ppAccountBalance})
    ppReport1.RemovePipeline(P);
  Rec.Close();
}

// Column titles are part of the column definitions, so a change of language sets the columns
// again. Checked has to stay first, as the title click recognises it by column 0.
void TfmBankRec::siLangRT1ChangeLanguage() {
  const auto T = [this](const char* Key) { return siLangRT1.GetText(QString::fromLatin1(Key)); };
  wwDBGrid1->SetColumns({{QStringLiteral("Checked"), 3, T("ColChecked"), true},
                         {QStringLiteral("JnlDate"), 10, T("ColDate")},
                         {QStringLiteral("JnlNo"), 10, T("ColVoucherNo")},
                         {QStringLiteral("ChequeNo"), 10, T("ColChequeNo")},
                         {QStringLiteral("Balance"), 12, T("ColAmount")},
                         {QStringLiteral("REMARK1"), 20, T("ColRemark1")},
                         {QStringLiteral("REMARK2"), 20, T("ColRemark2")}});
  wwDBLCACCode->SetDisplayColumns(
      {{QStringLiteral("AcCode"), 12, T("ColAcCode")}, {QStringLiteral("EName"), 30, T("ColAcName")}});
}

// Offers the current month and the first bank account, or blanks when there is none. It does not
// apply the filter itself; the lines are read once a date is left or the account list closes.
void TfmBankRec::FormShow() {
  wwDBDTFromDate->SetDate(StartOfCurrentMonth());
  wwDBDTToDate->SetDate(EndOfCurrentMonth());
  Rec.OpenAccounts();
  Rec.quAcCode.First();
  wwDBLCACCode->SetValue(Rec.quAcCode.IsEmpty() ? QString() : Rec.quAcCode.FieldByName(QStringLiteral("AcCode"))->AsString());
  lblAcName->setText(Rec.quAcCode.IsEmpty() ? QString() : Rec.quAcCode.FieldByName(QStringLiteral("EName"))->AsString());
  // Only the tick is typed into; everything else is shown.
  wwDBGrid1->setFocus();
}

void TfmBankRec::FormClose() {
  // A tick made just before closing may still be unposted, and closing the table without this
  // would lose it.
  if (Rec.taJnl.Active() && (Rec.taJnl.State() == dsEdit || Rec.taJnl.State() == dsInsert)) Rec.taJnl.Post();
  Rec.quAcCode.Close();
  Rec.quAcBalance.Close();
  Rec.taJnl.Close();
}

// Only the bare keys count: F8 opens the report format and F12 sends the report by e-mail. True
// means the key has been used; a combination with Shift, Ctrl or Alt is left to others.
bool TfmBankRec::FormKeyDown(QKeyEvent* Key) {
  if (Key->modifiers() != Qt::NoModifier) return false;
  if (Key->key() == Qt::Key_F8) {
    ModifyVoucherFormat1Click();
    return true;
  }
  if (Key->key() == Qt::Key_F12) {
    SendReportbyEMail1Click();
    return true;
  }
  return false;
}

void TfmBankRec::ApplyFilter() {
  const std::optional<TDateTime> From = wwDBDTFromDate->Date();
  const std::optional<TDateTime> To = wwDBDTToDate->Date();
  const QString AcCode = wwDBLCACCode->Value();
  // Nothing to show until both dates and an account are there.
  if (!From || !To || AcCode.isEmpty()) return;
  // The pending tick is stored while the table still shows the old account and dates, before the
  // filter moves it off that line.
  if (Rec.taJnl.Active() && (Rec.taJnl.State() == dsEdit || Rec.taJnl.State() == dsInsert)) Rec.taJnl.Post();
  // Any time of day is dropped, so the range is made of whole days.
  Rec.ApplyFilter(AcCode, DateOf(*From), DateOf(*To));
  lblAcName->setText(Rec.quAcCode.Active() && !Rec.quAcCode.IsEmpty()
                         ? Rec.quAcCode.FieldByName(QStringLiteral("EName"))->AsString()
                         : QString());
  // Makes the listed columns read-only and leaves Checked open to editing. FindField gives null
  // for a missing column, which is simply skipped.
  for (const char* Name : {"JnlDate", "JnlNo", "ChequeNo", "Dr", "Cr", "REMARK1", "REMARK2"})
    if (TField* F = Rec.taJnl.FindField(QString::fromLatin1(Name))) F->SetReadOnly(true);
}

void TfmBankRec::wwDBDTFromDateExit() { ApplyFilter(); }

void TfmBankRec::wwDBLCACCodeCloseUp() { ApplyFilter(); }

void TfmBankRec::wwDBGrid1TitleButtonClick(int Column) {
  // Only the title of the tick column acts; a click on another title changes nothing.
  if (Column != 0) return;
  Rec.InvertChecks();
}

// Leaving the grid stores a tick still being edited, and the table's after-post handler then
// updates the totals.
void TfmBankRec::wwDBGrid1Exit() {
  if (Rec.taJnl.Active() && (Rec.taJnl.State() == dsEdit || Rec.taJnl.State() == dsInsert)) Rec.taJnl.Post();
}

void TfmBankRec::ShowTotals() {
  lblOpening->setText(Money(Rec.AccountOpening()));
  lblCurrent->setText(Money(Rec.CurAmt));
  lblBalance->setText(Money(Rec.AccountBalance()));
  lblUnPresented->setText(Money(Rec.UnPresentedAmt()));
  lblBank->setText(Money(Rec.BankBalance()));
}

// Hides the lines already ticked, so the list holds the unpresented ones alone. It reads the
// current row of quJnl, the dataset the detail band steps through.
void TfmBankRec::ppDetailBand1BeforePrint(TReportBand* Band) {
  const TField* Checked = Rec.quJnl.FieldByName(QStringLiteral("Checked"));
  Band->Visible = !Checked->AsBoolean();
}

void TfmBankRec::LoadFormat() {
  // The reconciliation keeps its Letter paper whatever the preferences say.
  Runner.LoadFormat(TLayoutChoice{QStringLiteral("BankRec"), false});
}

// Prints the range last applied and does nothing before there is one. The format is loaded first,
// because the date labels filled in below belong to the loaded layout and would be replaced by a
// later load.
void TfmBankRec::PrintReport(TReportSender Sender) {
  if (!Rec.Applied()) return;
  LoadFormat();
  // A layout without this label gives null, and the date is then left out.
  if (auto* L = ppReport1.Find<TReportLabel>(QStringLiteral("ppLabelOpeningdate"))) {
    L->Caption = ShortDateText(Rec.FromDate());
    // The key is emptied so that no text is looked up in place of the date.
    L->CaptionKey.clear();
  }
  if (auto* L = ppReport1.Find<TReportLabel>(QStringLiteral("ppLabelClosing"))) {
    L->Caption = ShortDateText(Rec.ToDate());
    L->CaptionKey.clear();
  }
  // The company pipeline does not open its own dataset, so it is opened here if nothing else has
  // done so.
  if (!dm->taCompany.Active()) dm->taCompany.Open();
  Rec.OpenReportLines();
  Runner.Output(Sender, ShowPrintDialogPreference());
}

void TfmBankRec::ModifyVoucherFormat1Click() {
  Runner.ModifyFormat(TLayoutChoice{QStringLiteral("BankRec"), false});
}

// Builds the report's default layout in code: balances in the page header, the unpresented lines
// in the detail band and the closing figures in the summary. The names given here are also used
// elsewhere: the data names must match the pipelines, and the two date labels are found by name
// when printing.
std::unique_ptr<TReportLayout> TfmBankRec::BuiltInLayout() {
  auto L = std::make_unique<TReportLayout>();
  L->Page.SetPaper(QStringLiteral("Letter"));
  L->Page.MarginLeft = L->Page.MarginRight = L->Page.MarginTop = L->Page.MarginBottom = 6.35;
  // The printable width, which the rules and the right-hand columns are measured against.
  const double W = L->Page.PaperWidth - 2 * 6.35;
  TReportSection& B = L->Body();
  B.DataPipeline = QStringLiteral("Journal");
  B.NoDataBehavior = ndBlankReport;
  const QString Co = QStringLiteral("Company"), Ac = QStringLiteral("AcChart");
  const QString Op = QStringLiteral("AccountOpening"), Bal = QStringLiteral("AccountBalance");
  const QString Jn = QStringLiteral("Journal");

  TReportBand& H = B.AddBand(TBandKind::PageHeader, QStringLiteral("ppHeaderBand1"));
  H.Height = 52;
  auto* Title = Caption(H, QStringLiteral("ppLabelTitle"), QStringLiteral("rlTitle"), 0, 0, W, TTextAlign::Center);
  Title->Font = Font(14, true);
  Title->Height = 7;
  auto* Name = Field(H, QStringLiteral("ppDBTextCompany"), Co, QStringLiteral("ENAME"), 0, 8, W - 30);
  Name->Font = Font(11, true);
  Name->Height = 5.5;
  Field(H, QStringLiteral("ppDBTextCurCode"), Co, QStringLiteral("CURCODE"), W - 28, 8, 28, {}, TTextAlign::Right);
  Field(H, QStringLiteral("ppDBTextAcCode"), Ac, QStringLiteral("AcCode"), 0, 15, 30);
  Field(H, QStringLiteral("ppDBTextAcName"), Ac, QStringLiteral("EName"), 32, 15, 100);
  Caption(H, QStringLiteral("ppLabelOpeningCaption"), QStringLiteral("rlOpening"), 0, 21, 38);
  Amount(H, QStringLiteral("ppDBTextOpening"), Op, QStringLiteral("NetBalance"), 40, 21, 35);
  // Left blank here; PrintReport writes the first day of the range into it, and the last day into
  // ppLabelClosing.
  Fixed(H, QStringLiteral("ppLabelOpeningdate"), QString(), 80, 21, 30);
  Caption(H, QStringLiteral("ppLabelClosingCaption"), QStringLiteral("rlClosing"), 0, 26, 38);
  Amount(H, QStringLiteral("ppDBTextClosing"), Bal, QStringLiteral("NetBalance"), 40, 26, 35);
  Fixed(H, QStringLiteral("ppLabelClosing"), QString(), 80, 26, 30);
  Caption(H, QStringLiteral("ppLabelCurrentCaption"), QStringLiteral("rlCurrent"), 0, 31, 38);
  Amount(H, QStringLiteral("ppDBTextCurrent"), Bal, QStringLiteral("CurrentAmt"), 40, 31, 35);
  auto* Sub = Caption(H, QStringLiteral("ppLabelUnpresented"), QStringLiteral("rlUnpresentedTitle"), 0, 38, W);
  Sub->Font = Font(10, true);
  Sub->Height = 5;
  Caption(H, QStringLiteral("ppLabelDate"), QStringLiteral("rlDate"), 0, 45, 22);
  Caption(H, QStringLiteral("ppLabelJnlNo"), QStringLiteral("rlJournalNo"), 24, 45, 28);
  Caption(H, QStringLiteral("ppLabelChequeNo"), QStringLiteral("rlChequeNo"), 54, 45, 28);
  Caption(H, QStringLiteral("ppLabelAmount"), QStringLiteral("rlAmount"), 84, 45, 28, TTextAlign::Right);
  Caption(H, QStringLiteral("ppLabelRemark"), QStringLiteral("rlRemark"), 116, 45, 40);
  Rule(H, QStringLiteral("ppLineHead"), 0, 50.5, W);

  TReportBand& D = B.AddBand(TBandKind::Detail, QStringLiteral("ppDetailBand1"));
  D.Height = 5;
  D.BeforePrint = QStringLiteral("ppDetailBand1BeforePrint");
  Field(D, QStringLiteral("ppDBTextJnlDate"), Jn, QStringLiteral("JnlDate"), 0, 0.5, 22, QStringLiteral("yyyy-mm-dd"));
  Field(D, QStringLiteral("ppDBTextJnlNo"), Jn, QStringLiteral("JnlNo"), 24, 0.5, 28);
  Field(D, QStringLiteral("ppDBTextChequeNo"), Jn, QStringLiteral("ChequeNo"), 54, 0.5, 28);
  // Prints the calculated debit less credit of the query, the same signed amount the grid shows.
  Amount(D, QStringLiteral("ppDBTextBalance"), Jn, QStringLiteral("Balance"), 84, 0.5, 28);
  Field(D, QStringLiteral("ppDBTextRemark1"), Jn, QStringLiteral("REMARK1"), 116, 0.5, 43);
  // The last column takes whatever width remains to the right of 160.
  Field(D, QStringLiteral("ppDBTextRemark2"), Jn, QStringLiteral("REMARK2"), 160, 0.5, W - 160);

  TReportBand& F = B.AddBand(TBandKind::PageFooter, QStringLiteral("ppFooterBand1"));
  F.Height = 6;
  PrintedAtFooter(F, 1, true);

  TReportBand& S = B.AddBand(TBandKind::Summary, QStringLiteral("ppSummaryBand1"));
  S.Height = 14;
  Rule(S, QStringLiteral("ppLineSum"), 0, 0.5, W);
  Caption(S, QStringLiteral("ppLabelUnpresentedAmt"), QStringLiteral("rlUnpresentedAmt"), 0, 2, 45);
  // The summary figures come from the balance query and are not added up from the printed lines,
  // so hiding the ticked ones does not change them.
  Amount(S, QStringLiteral("ppDBTextUnpresentedAmt"), Bal, QStringLiteral("UnPresentedAmt"), 60, 2, 35);
  Caption(S, QStringLiteral("ppLabelBankAmt"), QStringLiteral("rlBankAmt"), 0, 7.5, 45);
  Amount(S, QStringLiteral("ppDBTextBankAmt"), Bal, QStringLiteral("BankBalance"), 60, 7.5, 35);
  return L;
}

// Ties the command name to the window. The form is created anew for each call and shown modally.
void RegisterBankReconciliationCommand() {
  CommandDispatcher().Register(QStringLiteral("BankReconciliation1"),
                               [](TMainFormBase&, const TMenuEntry&) { ShowModalForm<TfmBankRec>(); });
}

// The main window finds this file's commands through its installer.
static const TCommandInstaller kInstallBankReconciliationCommand(TCommandInstaller::kBank, RegisterBankReconciliationCommand);
