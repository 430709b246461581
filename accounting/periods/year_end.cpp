#include "accounting/periods/year_end.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <optional>

#include "accounting/periods/accounting_periods.h"
#include "accounting/accounting_texts.h"
#include "accounting/periods/financial_year_setup.h"
#include "core/base/app_globals.h"
#include "core/base/command_registry.h"
#include "core/company/data_module.h"
#include "core/base/main_form_base.h"
#include "core/company/own_transaction.h"
#include "engine/components/query.h"
#include "platform/data/fields.h"
#include "platform/lang/message_service.h"
#include "platform/rtl/exception.h"
#include "platform/ui/busy_cursor.h"
#include "platform/ui/db_date_edit.h"
#include "platform/ui/db_spin_edit.h"
#include "platform/ui/form_font.h"

namespace {

// The tables whose rows the closing deletes, each with the column that
// dates a row. Orders and open bills are kept, so their dates do not stop
// the year from closing.
struct TDatedTable {
  const char* Table;
  const char* DateColumn;
};
constexpr TDatedTable kDatedTables[] = {
    {"Jnl", "JnlDate"},     {"SI", "BILLDATE"}, {"SR", "BILLDATE"}, {"Vi", "BILLDATE"},
    {"Vr", "BILLDATE"},     {"SA", "BillDate"}, {"DN", "BILLDATE"}, {"CM", "BillDate"},
    {"CMP", "JnlDate"},     {"TV", "JNLDATE"},  {"CP", "JnlDate"},  {"VP", "JnlDate"},
    {"InvPaidItem", "JnlDate"}, {"StockJnl", "JnlDate"},
};

// The statements that clear the year, in their order, with the progress
// each sets before it runs (-1: none) and after it has run (-1: none;
// a second value is set right after the first).
struct TClearing {
  const char* Sql;
  int Before;
  int After;
  int ThenAfter;
};
constexpr TClearing kClearing[] = {
    {"Delete from SI;", -1, 8, -1},
    {"Delete from SIItem;", -1, 15, -1},
    {"Delete from InvPaidItem;", -1, 18, -1},
    {"Delete from CP;", -1, 20, -1},
    {"Delete from VP;", -1, 22, 30},
    {"Delete from TV;", -1, 32, -1},
    // An order stays while any of its lines is not shipped as ordered;
    // its lines start the next year with what is still to come.
    {"Delete from Po where BillNo not in (select distinct BillNo from PoItem where Qty <> ShipedQty or Qty < "
     "ShipedQty);",
     -1, 33, -1},
    {"Delete from PoItem where BillNo not in (select distinct BillNo from Po);", -1, 34, -1},
    {"Update PoItem set OpeningQty=Qty-ShipedQty, CompletedQty=0;", -1, 35, -1},
    {"Delete from So where BillNo not in (select distinct BillNo from SoItem where Qty <> ShipedQty or Qty < "
     "ShipedQty);",
     -1, 36, -1},
    {"Delete from SoItem where BillNo not in (select distinct BillNo from So);", -1, 37, -1},
    {"Update SoItem set OpeningQty=Qty-ShipedQty, CompletedQty=0;", -1, 38, 40},
    {"Delete from Vi;", -1, 42, -1},
    {"Delete from ViItem;", -1, 45, -1},
    {"Delete from StockJnl;", -1, 50, -1},
    {"Delete from SA;", -1, 55, -1},
    {"Delete from SAItem;", -1, 60, -1},
    {"Delete from DN;", -1, 62, -1},
    {"Delete from DNItem;", -1, 65, -1},
    {"Delete from Jnl;", -1, 72, -1},
    {"Delete from SR;", -1, 73, -1},
    {"Delete from SRItem;", -1, 74, -1},
    {"Delete from Vr;", -1, 75, -1},
    {"Delete from VrItem;", -1, 76, 84},
    // A bill paid to within half a cent either way is settled; the rest
    // are the next year's opening bills, paid so far as they were.
    {"Delete from invunpay where (ItemTotal-Paid < 0.005) and  (ItemTotal-Paid > -0.005);", -1, 85, -1},
    {"Update invunpay set VType='OB', Source='OB';", -1, 86, -1},
    {"Update invunpay set OPaid=Paid, ForOPaid=ForPaid;", -1, 88, -1},
    {"Delete from CM;", -1, 89, -1},
    {"Delete from CMItem", -1, -1, -1},
    {"Delete from CMP", 91, -1, -1},
    {"Delete from CMPaid;", 93, -1, -1},
    // Used numbers stay registered only for the bills that remain.
    {"Delete from UNo where UNo not in (Select BillNo from Invunpay);", 94, -1, -1},
};

void Report(const TYearEndWork& Work, int Position) {
  if (Position >= 0 && Work.Progress) Work.Progress(Position);
}

void Say(const TYearEndWork& Work, const QString& Key) {
  if (Work.Status) Work.Status(Key);
}

void Exec(TVODQuery& Query, const QString& Sql) {
  Query.Close();
  Query.SetSQLText(Sql);
  Query.ExecSQL();
}

template <class D>
void OnCompany(Tdm& Dm, D& DataSet) {
  DataSet.SetSessionName(Dm.dbKRV.SessionName());
  DataSet.SetDatabaseName(Dm.dbKRV.DatabaseName());
}

// The first value of the first row Sql gives, or nothing.
template <class Bind>
std::optional<Variant> FirstValue(Tdm& Dm, const QString& Sql, Bind&& BindParams) {
  TVODQuery Query;
  OnCompany(Dm, Query);
  Query.SetSQLText(Sql);
  BindParams(Query);
  Query.Open();
  std::optional<Variant> Value;
  if (!Query.IsEmpty()) Value = Query.Fields()[0]->AsVariant();
  Query.Close();
  return Value;
}

double SumOf(Tdm& Dm, const char* Sql, const QString& Period) {
  const std::optional<Variant> Sum = FirstValue(Dm, QString::fromLatin1(Sql), [&](TVODQuery& Q) {
    Q.ParamByName(QStringLiteral("Period"))->SetAsString(Period);
  });
  return !Sum || Sum->IsNull() ? 0.0 : Sum->AsDouble();
}

// The year's last period: the one the period table holds last.
QString LastPeriod(Tdm& Dm) {
  const std::optional<Variant> Last =
      FirstValue(Dm, QStringLiteral("Select Max(Period) from Period"), [](TVODQuery&) {});
  return !Last || Last->IsNull() ? QString() : QString::fromStdU16String(Last->AsString());
}

// The retained-earnings code of the control accounts' first row.
QString RetainedEarningCode(Tdm& Dm) {
  TVODQuery Query;
  OnCompany(Dm, Query);
  Query.SetSQLText(QStringLiteral("Select ID, RetainedEarning from acdef order by ID"));
  Query.Open();
  QString Code;
  if (!Query.IsEmpty()) Code = Query.FieldByName(QStringLiteral("RetainedEarning"))->AsString();
  Query.Close();
  return Code;
}

void CarryClientBalances(TVODQuery& Query) { Exec(Query, QStringLiteral("Update Client set OpeningBal=CurBal;")); }

void CarryStockQuantities(TVODQuery& Query) {
  Exec(Query, QStringLiteral("Update Stock set OpeningQty=OnHandQty;"));
}

// The profit goes into the retained earnings as part of their opening
// balance; a chart without that account books nothing.
void PostRetainedEarning(Tdm& Dm, double NetProfit) {
  const QString Code = RetainedEarningCode(Dm);
  TVODTable& Chart = Dm.taAcChart;
  struct Closer {
    TVODTable& T;
    ~Closer() {
      try {
        if (T.State() != dsBrowse && T.State() != dsInactive) T.Cancel();
        T.Close();
      } catch (...) {
        // Already on the way out with the first failure.
      }
    }
  } Close{Chart};
  if (Code.isEmpty()) return;
  if (!Chart.Active()) Chart.Open();
  if (!Chart.FindKey({Variant(Code.toStdU16String())})) return;
  Chart.Edit();
  TField* Opening = Chart.FieldByName(QStringLiteral("OpeningBal"));
  TField* Current = Chart.FieldByName(QStringLiteral("CurBal"));
  Opening->SetAsFloat((Current->IsNull() ? 0.0 : Current->AsFloat()) - NetProfit);
  Current->SetAsFloat(Opening->AsFloat());
  Chart.Post();
}

void CarryAccountBalances(TVODQuery& Query) {
  Exec(Query, QStringLiteral("Update Acchart set OpeningBal=CurBal where ACType<='49';"));
  Exec(Query, QStringLiteral("Update Acchart set OpeningBal=0, CurBal=0 where ACType>'49';"));
}

QString TextOf(const char* Key) { return QString::fromLatin1(Key); }

}  // namespace

bool CheckLaterTransactions(Tdm& Dm, TDateTime EndDate) {
  const TDateTime Day = DateOf(EndDate);
  for (const TDatedTable& T : kDatedTables) {
    const QString Sql = QStringLiteral("Select %1 from %2 where %1 > :EndDate").arg(TextOf(T.DateColumn), TextOf(T.Table));
    const std::optional<Variant> Later =
        FirstValue(Dm, Sql, [&](TVODQuery& Q) { Q.ParamByName(QStringLiteral("EndDate"))->SetAsDate(Day); });
    if (Later) return false;
  }
  return true;
}

TNetProfit CalculateNetProfit(Tdm& Dm, const QString& Period, const TYearEndWork* Work) {
  const auto Step = [&](int Position) {
    if (Work != nullptr) Report(*Work, Position);
  };
  TNetProfit P;
  P.TotalYTDIncome = SumOf(Dm,
                           "select Sum(B.YTDBal*-1 ) as TotalYTDIncome from AcBal B, ACChart C where "
                           "(B.AcCode=C.AcCode) and (B.Period = :Period) and (C.ACType between '50' and '59') and "
                           "(B.AcLevel='6' or (B.DetailAc=True and B.AcLevel<'6'));",
                           Period);
  Step(40);
  P.TotalYTDCOGS = SumOf(Dm,
                         "select Sum(B.YTDBal) as TotalYTDCOGS from AcBal B, ACChart C where (B.AcCode=C.AcCode) and "
                         "(B.Period = :Period) and (C.ACType between '60' and '69') and (B.YTDBal <> 0 or B.CurBal "
                         "<> 0) and (B.AcLevel='6' or (B.DetailAc=True and B.AcLevel<'6'));",
                         Period);
  Step(70);
  P.TotalYTDOtherExp = SumOf(Dm,
                             "select Sum(B.YTDBal) as TotalYTDOtherExp from AcBal B, ACChart C where "
                             "(B.AcCode=C.AcCode) and (B.Period = :Period) and (C.ACType between '70' and '99') and "
                             "(B.AcLevel='6' or (B.DetailAc=True and B.AcLevel<'6'));",
                             Period);
  return P;
}

std::vector<QString> YearEndStatements() {
  std::vector<QString> Out;
  for (const TClearing& Step : kClearing) Out.push_back(QString::fromLatin1(Step.Sql));
  return Out;
}

void DeleteYearTransactions(Tdm& Dm, const TYearEndWork& Work) {
  Tdm::TQueryLoan Search(Dm, Dm.quSearch);
  Say(Work, QStringLiteral("DelTransaction"));
  Report(Work, 0);
  for (const TClearing& Step : kClearing) {
    Report(Work, Step.Before);
    Exec(*Search, QString::fromLatin1(Step.Sql));
    Report(Work, Step.After);
    Report(Work, Step.ThenAfter);
  }
}

double RunYearEnd(Tdm& Dm, TDateTime EndDate, const TYearEndWork& Work) {
  EndDate = DateOf(EndDate);
  double NetProfit = 0;
  {
    TOwnTransaction Transaction(Dm.dbKRV);
    // Asked again inside the transaction: what is dated after the year
    // must not be deleted with it.
    if (!CheckLaterTransactions(Dm, EndDate)) {
      const TsiCustomLang Texts(TTextTable::Load(AccountingTextTable("year_end")));
      throw Exception(Texts.GetText(QStringLiteral("NotEndDate")).toStdU16String());
    }
    {
      Tdm::TQueryLoan Search(Dm, Dm.quSearch);
      CarryClientBalances(*Search);
      CarryStockQuantities(*Search);

      Say(Work, QStringLiteral("CalNetProfit"));
      Report(Work, 0);
      const QString Period = LastPeriod(Dm);
      Report(Work, 10);
      const TNetProfit Profit = CalculateNetProfit(Dm, Period, &Work);
      Report(Work, 100);
      Say(Work, QString());
      NetProfit = Profit.YTDNetProfit();
      PostRetainedEarning(Dm, NetProfit);
    }

    // Nothing may hold a row of the tables the statements empty.
    Dm.dbKRV.CloseDataSets();
    Dm.dbUNO.CloseDataSets();

    DeleteYearTransactions(Dm, Work);
    {
      Tdm::TQueryLoan Search(Dm, Dm.quSearch);
      CarryAccountBalances(*Search);
    }

    // The new year, made here so that the commit leaves a whole company:
    // twelve periods from the next day with balance rows from the carried
    // openings, and the header accounts summed again (the retained
    // earnings moved below them). The set-up window may make it again.
    SetUpAccountingYear(Dm, IncDay(EndDate, 1), kDefaultPeriodCount);
    RebuildAcBal(Dm);
    Transaction.Commit();
  }
  return NetProfit;
}

// ----- the window

TfmYearEnd::TfmYearEnd(QWidget* parent)
    : TForm(parent, AccountingTextTable("year_end"), QStringLiteral("fmYearEnd")) {
  setFont(FormFont());
  auto* Outer = new QVBoxLayout(this);
  auto* DateRow = new QHBoxLayout;
  Label1 = new QLabel(this);
  Label1->setObjectName(QStringLiteral("Label1"));
  wwDBDTEndDate = new TDBDateEdit(this, QStringLiteral("wwDBDTEndDate"));
  Label1->setBuddy(wwDBDTEndDate);
  DateRow->addWidget(Label1);
  DateRow->addWidget(wwDBDTEndDate, 1);
  Outer->addLayout(DateRow);
  LabelStatus = new QLabel(this);
  LabelStatus->setObjectName(QStringLiteral("LabelStatus"));
  Outer->addWidget(LabelStatus);
  ProgressBar1 = new QProgressBar(this);
  ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setValue(0);
  Outer->addWidget(ProgressBar1);
  auto* Buttons = new QHBoxLayout;
  Buttons->addStretch(1);
  BitBtnOk = new QPushButton(this);
  BitBtnOk->setObjectName(QStringLiteral("BitBtnOk"));
  BitBtnOk->setDefault(true);
  BitBtnClose = new QPushButton(this);
  BitBtnClose->setObjectName(QStringLiteral("BitBtnClose"));
  BitBtnClose->setAutoDefault(false);
  Buttons->addWidget(BitBtnOk);
  Buttons->addWidget(BitBtnClose);
  Outer->addLayout(Buttons);

  Connect(BitBtnOk, &QPushButton::clicked, [this] { BitBtnOkClick(); });
  Connect(BitBtnClose, &QPushButton::clicked, [this] { close(); });
  TranslateControls();
}

TfmYearEnd::~TfmYearEnd() = default;

void TfmYearEnd::FormShow() {
  // The year the company has now ends where this one is proposed to.
  const std::optional<Variant> End =
      FirstValue(*dm, QStringLiteral("Select ENDDATE from Company"), [](TVODQuery&) {});
  wwDBDTEndDate->SetDate(!End || End->IsNull() ? std::nullopt : std::optional<TDateTime>(DateOf(End->AsDateTime())));
}

void TfmYearEnd::SetStatus(const QString& Key) {
  LabelStatus->setText(Key.isEmpty() ? QString() : siLangRT1.GetText(Key));
  LabelStatus->repaint();
}

void TfmYearEnd::SetProgress(int Position) {
  ProgressBar1->setValue(Position);
  ProgressBar1->repaint();
}

void TfmYearEnd::BitBtnOkClick() {
  if (FRunning || dm == nullptr) return;
  const std::optional<TDateTime> Chosen = wwDBDTEndDate->Date();
  if (!Chosen || !CheckLaterTransactions(*dm, *Chosen)) {
    siLangRT1.MessageDlg(QStringLiteral("NotEndDate"), mtWarning, {mbOK});
    wwDBDTEndDate->setFocus();
    return;
  }
  const TDateTime EndDate = DateOf(*Chosen);
  FRunning = true;
  struct Idle {
    TfmYearEnd& W;
    ~Idle() { W.FRunning = false; }
  } Done{*this};
  // The rights checks stand aside for the whole action, the set-up window
  // of the new year included, and come back however it ends.
  std::optional<TNoCheckingScope> Unchecked;
  Unchecked.emplace(*dm);
  if (dm->Texts().MessageDlg(QStringLiteral("ConfirmYearEnd"), mtWarning, {mbYes, mbNo}) != mrYes) return;

  TYearEndWork Work;
  Work.Status = [this](const QString& Key) { SetStatus(Key); };
  Work.Progress = [this](int Position) { SetProgress(Position); };
  try {
    std::optional<TBusyCursor> Busy;
    Busy.emplace();
    RunYearEnd(*dm, EndDate, Work);
    {
      TfmACStart SetUp(this);
      SetUp.wwDBDTStartDate->SetDate(IncDay(EndDate, 1));
      SetUp.SpinEditTotalPeriod->SetValue(kDefaultPeriodCount);
      SetUp.SpinEditTotalPeriodExit();
      Busy.reset();
      SetUp.exec();
    }
    SetStatus(QStringLiteral("YearEndCompleted"));
    SetProgress(0);
  } catch (const Exception& E) {
    Unchecked.reset();
    SetStatus(QString());
    MessageDlgText(QString::fromStdU16String(E.Message()), mtCustom, {mbOK});
    close();
    return;
  }
  Unchecked.reset();
  siLangRT1.MessageDlg(QStringLiteral("YearEndCompleted"), mtInformation, {mbOK});
  close();
}

void RegisterYearEndCommand() {
  CommandDispatcher().Register(QStringLiteral("YearEnd1"), [](TMainFormBase& Form, const TMenuEntry&) {
    if (dm == nullptr) return;
    if (Form.siLangRT1.MessageDlg(QStringLiteral("YearEnd"), mtWarning, {mbYes, mbNo}) != mrYes) return;
    if (Form.siLangRT1.MessageDlg(QStringLiteral("ConfirmYearEnd"), mtWarning, {mbYes, mbNo}) != mrYes) return;
    ShowModalForm<TfmYearEnd>();
  });
}

// The main window finds this file's commands through its installer.
static const TCommandInstaller kInstallYearEndCommand(TCommandInstaller::kYearEnd, RegisterYearEndCommand);
