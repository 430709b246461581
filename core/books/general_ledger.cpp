// The general ledger of the main data module: the journal's events that
// keep the account balances in step with every row written, changed or
// deleted, the balance update with its roll-up, the period helpers and the
// events of the chart, balance, control-account and period tables.

#include "core/books/general_ledger.h"

#include <map>
#include <set>

#include "core/base/app_globals.h"
#include "core/company/data_module.h"
#include "core/company/own_transaction.h"
#include "core/books/posting_support.h"
#include "core/base/shared_routines.h"
#include "platform/data/fields.h"
#include "platform/lang/message_service.h"
#include "platform/rtl/exception.h"

// ----- the arithmetic

QString PeriodOfDate(TDateTime Date) {
  const DateParts Parts = DecodeDate(Date);
  return QStringLiteral("%1%2").arg(Parts.Year, 4, 10, QLatin1Char('0')).arg(Parts.Month, 2, 10, QLatin1Char('0'));
}

std::vector<TBalanceMove> MovesOfPostedRow(const TJnlAmounts& Before, const TJnlAmounts& After) {
  const double Old = Before.Dr - Before.Cr;
  const double New = After.Dr - After.Cr;
  if (!Before.AcCode.isEmpty() && Before.AcCode != After.AcCode)
    return {{Before.AcCode, Before.Period, RoundMoney(Old), u'-'}, {After.AcCode, After.Period, RoundMoney(New), u'+'}};
  if (!Before.Period.isEmpty() && Before.Period != After.Period)
    return {{After.AcCode, Before.Period, RoundMoney(Old), u'-'}, {After.AcCode, After.Period, RoundMoney(New), u'+'}};
  return {{After.AcCode, After.Period, RoundMoney(New - Old), u'+'}};
}

TBalanceMove MoveOfDeletedRow(const TJnlAmounts& Row) {
  return {Row.AcCode, Row.Period, RoundMoney(Row.Dr - Row.Cr), u'-'};
}

bool YearToDateMoves(const QString& RowPeriod, const QString& PostedPeriod) { return RowPeriod >= PostedPeriod; }

std::vector<TChartLink> RollUpChain(const QString& AccountCode,
                                    const std::function<std::optional<TChartLink>(const QString&)>& Find) {
  const auto Missing = [](const QString& Code) {
    return Exception((QStringLiteral("Can not find Account Code: ") + Code).toStdU16String());
  };
  std::vector<TChartLink> Chain;
  std::set<QString> Met;
  std::optional<TChartLink> Account = Find(AccountCode);
  if (!Account) throw Missing(AccountCode);
  for (;;) {
    Met.insert(Account->AcCode);
    Chain.push_back(*Account);
    if (Account->ACLevel.trimmed() == QStringLiteral("1")) break;
    const QString Up = Account->ULCode;
    if (Up.isEmpty() || Up == Account->AcCode) break;
    // A chart whose up-level codes lead back to an account already passed
    // would move the same balances round for ever.
    if (Met.count(Up) != 0)
      throw Exception((QStringLiteral("The up-level accounts of ") + AccountCode +
                       QStringLiteral(" lead back to account ") + Up)
                          .toStdU16String());
    Account = Find(Up);
    if (!Account) throw Missing(Up);
  }
  return Chain;
}

// ----- the tables

namespace {

Variant Text(const QString& Value) { return Variant(Value.toStdU16String()); }

QString Str(TDataSet* D, const char* Name) { return D->FieldByName(QString::fromLatin1(Name))->AsString(); }

// Null amounts count as nothing, as they always have: AsFloat reads Null
// as 0, in one read of the field where a test for Null first takes two.
double Num(TDataSet* D, const char* Name) { return D->FieldByName(QString::fromLatin1(Name))->AsFloat(); }

void SetStr(TDataSet* D, const char* Name, const QString& Value) {
  D->FieldByName(QString::fromLatin1(Name))->SetAsString(Value);
}

void SetNum(TDataSet* D, const char* Name, double Value) { D->FieldByName(QString::fromLatin1(Name))->SetAsFloat(Value); }

void OpenIfClosed(TDataSet& D) {
  if (!D.Active()) D.Open();
}

void MoveBalances(Tdm& Dm, const std::vector<TBalanceMove>& Moves);

void Flush(TDataSet* D) { static_cast<TVODTable*>(D)->FlushBuffers(); }

constexpr double kControlAccountsFunction = 28200;
constexpr double kPeriodFunction = 28300;

}  // namespace

void Tdm::SetupLedgerTables() {
  BindTable(taAcChart, dbUNO, "AcChart", "AcCode");
  BindTable(taAcChartBal, dbUNO, "AcBal", "AcCode", false);
  dsAcChart.Name = QStringLiteral("dsAcChart");
  dsAcChart.SetDataSet(&taAcChart);
  taAcChartBal.SetMasterSource(&dsAcChart);
  taAcChartBal.SetMasterFields(QStringLiteral("AcCode"));
  BindTable(taAcDef, dbUNO, "acdef", "ID");
  BindTable(taAcUpdate, dbKRV, "AcChart", "AcCode");
  BindTable(taAcChartSearch, dbKRV, "AcChart", "AcCode");
  BindTable(taAcBal, dbKRV, "AcBal", "AcCode;Period");
  BindTable(taPeriod, dbKRV, "Period", "Period");
  BindTable(taJnl, dbKRV, "Jnl", "SqNo;ItemNo");
  BindTable(taDefAcChart, dbMCOM, "Acchart", "AcCode");
  for (auto [Table, Name] : {std::pair{&taAcChart, "taAcChart"}, std::pair{&taAcChartBal, "taAcChartBal"},
                             std::pair{&taAcDef, "taAcDef"}, std::pair{&taAcUpdate, "taAcUpdate"},
                             std::pair{&taAcChartSearch, "taAcChartSearch"}, std::pair{&taAcBal, "taAcBal"},
                             std::pair{&taPeriod, "taPeriod"}, std::pair{&taJnl, "taJnl"},
                             std::pair{&taDefAcChart, "taDefAcChart"}})
    Table->Name = QString::fromLatin1(Name);

  taJnl.OnNewRecord = [this](TDataSet* D) { taJnlNewRecord(D); };
  taJnl.BeforeEdit = [this](TDataSet* D) { taJnlBeforeEdit(D); };
  taJnl.AfterPost = [this](TDataSet* D) { taJnlAfterPost(D); };
  taJnl.AfterCancel = [this](TDataSet* D) { taJnlAfterCancel(D); };
  taJnl.BeforeDelete = [this](TDataSet* D) { taJnlBeforeDelete(D); };
  for (TVODTable* Chart : {&taAcChart, &taAcChartSearch}) {
    Chart->OnNewRecord = [this](TDataSet* D) { taAcChartNewRecord(D); };
    Chart->BeforeEdit = [this](TDataSet* D) { taAcChartBeforeEdit(D); };
    Chart->BeforePost = [this](TDataSet* D) { taAcChartBeforePost(D); };
    Chart->AfterPost = [this](TDataSet* D) { taAcChartAfterPost(D); };
    Chart->BeforeDelete = [this](TDataSet* D) { taAcChartBeforeDelete(D); };
    Chart->AfterDelete = [this](TDataSet* D) { taAcChartAfterDelete(D); };
    // The fields are made at every open.
    Chart->AfterOpen = [this](TDataSet* D) {
      D->FieldByName(QStringLiteral("OpeningBal"))->OnChange = [this](TField* F) { taAcChartOpeningBalChange(F); };
    };
  }
  taAcChartBal.OnNewRecord = [this](TDataSet* D) { taAcChartBalNewRecord(D); };
  taAcDef.BeforeEdit = [this](TDataSet* D) { taAcDefBeforeEdit(D); };
  taAcDef.BeforePost = [this](TDataSet* D) { taAcDefBeforePost(D); };
  taPeriod.BeforeEdit = [this](TDataSet* D) { taPeriodBeforeEdit(D); };
}

// ----- balance update

void Tdm::UpdateAcbal(const QString& AccountCode, const QString& Period, double Amt, QChar Options) {
  if (ProgramEdition == QStringLiteral("QVS") && !(PosUpdateGl && PosUpdateGl())) return;
  const double Signed = Options == u'+' ? Amt : -Amt;
  if (TBalanceBatch* Batch = TBalanceBatch::Collecting(*this)) {
    Batch->Add(AccountCode, Period, Signed);
    return;
  }
  MoveBalances(*this, {{AccountCode, Period, Signed, u'+'}});
}

namespace {

// The moves (Amt signed, option '+') written: each account of their chains
// moved once per period by the sum that reached it.
void MoveBalances(Tdm& Dm, const std::vector<TBalanceMove>& Moves) {
  TVODTable& taAcUpdate = Dm.taAcUpdate;
  TVODTable& taAcBal = Dm.taAcBal;
  OpenIfClosed(taAcUpdate);
  OpenIfClosed(taAcBal);
  // Every account of every walk is found before the first write, so a
  // missing one leaves nothing half moved; an account the walks of several
  // moves share is moved once by what reached it.
  std::map<QString, std::vector<TChartLink>> Chains;
  std::map<std::pair<QString, QString>, double> Totals;
  std::map<QString, TChartLink> Links;
  // An up-level account the walks of several accounts share is read once.
  std::map<QString, std::optional<TChartLink>> Read;
  TField* const UpCode = taAcUpdate.FieldByName(QStringLiteral("ULCode"));
  TField* const Level = taAcUpdate.FieldByName(QStringLiteral("ACLevel"));
  // The account the chart stands on after this walk's own searches, so a
  // write to it needs no search of its own: the walk up ends on a top
  // account, which is mostly the first one written (codes of up-level
  // accounts sort before their sub-accounts').
  QString ChartOn;
  const auto SeekChart = [&](const QString& Code) {
    if (!ChartOn.isNull() && ChartOn == Code) return true;
    const bool Found = taAcUpdate.FindKey({Text(Code)});
    ChartOn = Found ? Code : QString();
    return Found;
  };
  const auto Find = [&](const QString& Code) {
    const auto Known = Read.find(Code);
    if (Known != Read.end()) return Known->second;
    std::optional<TChartLink> Found;
    if (SeekChart(Code)) Found = TChartLink{Code, UpCode->AsString(), Level->AsString()};
    Read.emplace(Code, Found);
    return Found;
  };
  // The moves are summed per account and period first, so each chain is
  // walked once per account and period moved and not once per journal row
  // (a voucher of 200 lines on a few accounts did 800 look-ups in these
  // maps). The sums are rounded where they are written, as before.
  // They are walked in the order they first came, so a missing account is
  // named as it was when every row walked its own chain.
  std::map<std::pair<QString, QString>, double> Direct;
  std::vector<std::map<std::pair<QString, QString>, double>::const_iterator> Order;
  for (const TBalanceMove& Move : Moves) {
    const auto [At, Made] = Direct.try_emplace({Move.AcCode, Move.Period}, 0.0);
    At->second += Move.Signed();
    if (Made) Order.push_back(At);
  }
  for (const auto& At : Order) {
    const auto& [AcCode, Period] = At->first;
    const double Sum = At->second;
    auto Chain = Chains.find(AcCode);
    if (Chain == Chains.end()) Chain = Chains.emplace(AcCode, RollUpChain(AcCode, Find)).first;
    for (const TChartLink& Account : Chain->second) {
      Totals[{Account.AcCode, Period}] += Sum;
      if (Links.find(Account.AcCode) == Links.end()) Links.emplace(Account.AcCode, Account);
    }
  }
  // The fields are looked up once for the walk, not by name at every row:
  // a row dated early in the year walks every later period of every
  // account of its chain.
  const auto Field = [](TVODTable& Table, const char* Name) { return Table.FieldByName(QString::fromLatin1(Name)); };
  TField* const ChartBal = Field(taAcUpdate, "CurBal");
  TField* const Code = Field(taAcBal, "AcCode");
  TField* const RowPeriod = Field(taAcBal, "Period");
  TField* const CurBal = Field(taAcBal, "CurBal");
  TField* const YtdBal = Field(taAcBal, "YTDBal");
  // Null amounts count as nothing, as they always have (AsFloat reads Null
  // as 0).
  const auto Value = [](const TField* F) { return FieldFloat(F); };
  const auto Add = [&](TField* F, double Amount) { F->SetAsFloat(Value(F) + Amount); };
  const bool Summed = Moves.size() > 1;
  TOwnTransaction Transaction(Dm.dbKRV);
  for (const auto& [Key, Sum] : Totals) {
    const auto& [AcCode, Period] = Key;
    const TChartLink& Account = Links.at(AcCode);
    // Cents summed are cents again, without what adding doubles leaves.
    const double Amount = Summed ? RoundMoney(Sum) : Sum;
    const bool Found = taAcBal.FindKey({Text(AcCode), Text(Period)});
    // Moves that cancel out write nothing where the balance row is there.
    if (Summed && Amount == 0 && Found) continue;
    // Another session may have deleted the account since the walk found it;
    // an edit where the chart stands would move some other account.
    if (!SeekChart(AcCode))
      throw Exception((QStringLiteral("Can not find Account Code: ") + AcCode).toStdU16String());
    taAcUpdate.Edit();
    Add(ChartBal, Amount);
    taAcUpdate.Post();

    if (Found) {
      taAcBal.Edit();
      Add(CurBal, Amount);
      Add(YtdBal, Amount);
      taAcBal.Post();
    } else {
      // A period the account has no row for: the row starts from the
      // year to date of the account's last earlier row, so that its own
      // year to date is right and not only the movement.
      double Before = 0;
      taAcBal.FindNearest({Text(AcCode)});
      for (; !taAcBal.Eof() && FieldTextIs(Code, AcCode) && RowPeriod->AsString() < Period; taAcBal.Next())
        Before = Value(YtdBal);
      taAcBal.Append();
      Code->SetAsString(AcCode);
      RowPeriod->SetAsString(Period);
      SetStr(&taAcBal, "ACLevel", Account.ACLevel.trimmed());
      SetStr(&taAcBal, "ULCode", Account.ULCode);
      taAcBal.FieldByName(QStringLiteral("DetailAC"))
          ->SetAsVariant(taAcUpdate.FieldByName(QStringLiteral("DetailAc"))->AsVariant());
      CurBal->SetAsFloat(Amount);
      YtdBal->SetAsFloat(Before + Amount);
      SetNum(&taAcBal, "Budget", 0);
      SetNum(&taAcBal, "LastYear", 0);
      taAcBal.Post();
      taAcBal.FindKey({Text(AcCode), Text(Period)});
    }
    // The year to date of every later period of the account: the rows that
    // follow in key order, which are the account's later periods (period
    // codes are six digits, so key order is period order), so the period
    // of each is not read again.
    for (taAcBal.Next(); !taAcBal.Eof() && FieldTextIs(Code, AcCode); taAcBal.Next()) {
      taAcBal.Edit();
      Add(YtdBal, Amount);
      taAcBal.Post();
    }
  }
  Transaction.Commit();
}

// The batches collecting now, one at most per data module.
std::map<const Tdm*, TBalanceBatch*>& Batches() {
  static std::map<const Tdm*, TBalanceBatch*> Made;
  return Made;
}

}  // namespace

TBalanceBatch* TBalanceBatch::Collecting(const Tdm& Dm) {
  const auto Found = Batches().find(&Dm);
  return Found == Batches().end() ? nullptr : Found->second;
}

TBalanceBatch::TBalanceBatch(Tdm& Dm) : FDm(Dm) {
  // Inside another batch the moves go to the outer one, which writes them
  // before its own caller commits.
  FOwn = Batches().emplace(&Dm, this).second;
}

TBalanceBatch::~TBalanceBatch() {
  if (FOwn) Batches().erase(&FDm);
}

void TBalanceBatch::Add(const QString& AcCode, const QString& Period, double Signed) {
  FMoves.push_back({AcCode, Period, Signed, u'+'});
}

void TBalanceBatch::Apply() {
  if (!FOwn) return;
  // Moves made while writing these are written at once.
  Batches().erase(&FDm);
  FOwn = false;
  if (FMoves.empty()) return;
  const std::vector<TBalanceMove> Moves = std::move(FMoves);
  FMoves.clear();
  MoveBalances(FDm, Moves);
}

QString Tdm::GetPeriod(TDateTime JnlDate) { return PeriodOfDate(JnlDate); }

bool Tdm::CheckActivePeriod(const QString& Period) {
  if (InsertingItemLine) return true;
  OpenIfClosed(taPeriod);
  if (taPeriod.IndexFieldNames() != QStringLiteral("Period")) taPeriod.SetIndexFieldNames(QStringLiteral("Period"));
  if (!taPeriod.FindKey({Text(Period)})) return false;
  const TField* Closed = taPeriod.FieldByName(QStringLiteral("Close"));
  return Closed->IsNull() || !Closed->AsBoolean();
}

// ----- journal events

namespace {

// A field of the journal's events, found where it was found the last time:
// the events run at every journal row posted (a voucher of 200 lines posts
// 200), and finding four fields by name cost a fifth of what the event
// does. The name is checked at every use, so a dataset whose fields lie
// elsewhere (the accounting module's own journal table, a journal opened
// again) finds the field by name again.
class TJnlFieldSlot {
 public:
  explicit TJnlFieldSlot(const char* Name) : FName(QString::fromLatin1(Name)) {}
  TField* In(TDataSet* DataSet) {
    const TFields& Fields = DataSet->Fields();
    if (FIndex >= 0 && FIndex < Fields.Count() && Fields[FIndex]->FieldName() == FName) return Fields[FIndex];
    TField* Found = DataSet->FieldByName(FName);
    FIndex = Fields.IndexOf(Found);
    return Found;
  }

 private:
  QString FName;
  int FIndex = -1;
};

struct TJnlFields {
  TJnlFieldSlot Checked{"Checked"}, AcCode{"AcCode"}, Period{"ACPeriod"}, Dr{"Dr"}, Cr{"Cr"};
};

TJnlFields& JnlFields() {
  static TJnlFields Made;
  return Made;
}

// What a journal row holds that moves a balance.
TJnlAmounts JnlAmountsOf(TDataSet* DataSet) {
  TJnlFields& F = JnlFields();
  return {F.AcCode.In(DataSet)->AsString(), F.Period.In(DataSet)->AsString(), F.Dr.In(DataSet)->AsFloat(),
          F.Cr.In(DataSet)->AsFloat()};
}

}  // namespace

void Tdm::taJnlNewRecord(TDataSet* DataSet) {
  TJnlFields& F = JnlFields();
  F.Checked.In(DataSet)->SetAsBoolean(false);
  F.Dr.In(DataSet)->SetAsFloat(0);
  F.Cr.In(DataSet)->SetAsFloat(0);
  TempJnlDr = 0;
  TempJnlCr = 0;
  PrevJnlAcCode.clear();
  OldPeriod.clear();
}

void Tdm::taJnlBeforeEdit(TDataSet* DataSet) {
  const TJnlAmounts Row = JnlAmountsOf(DataSet);
  TempJnlDr = Row.Dr;
  TempJnlCr = Row.Cr;
  PrevJnlAcCode = Row.AcCode;
  OldPeriod = Row.Period;
}

void Tdm::taJnlAfterPost(TDataSet* DataSet) {
  const TJnlAmounts Before{PrevJnlAcCode, OldPeriod, TempJnlDr, TempJnlCr};
  const TJnlAmounts After = JnlAmountsOf(DataSet);
  // The kept values belong to this post whatever the update does.
  TempJnlDr = 0;
  TempJnlCr = 0;
  PrevJnlAcCode.clear();
  OldPeriod.clear();
  for (const TBalanceMove& Move : MovesOfPostedRow(Before, After))
    UpdateAcbal(Move.AcCode, Move.Period, Move.Amt, Move.Option);
}

void Tdm::taJnlAfterCancel(TDataSet*) {
  TempJnlDr = 0;
  TempJnlCr = 0;
  PrevJnlAcCode.clear();
  OldPeriod.clear();
}

void Tdm::taJnlBeforeDelete(TDataSet* DataSet) {
  const TBalanceMove Move = MoveOfDeletedRow(JnlAmountsOf(DataSet));
  UpdateAcbal(Move.AcCode, Move.Period, Move.Amt, Move.Option);
}

// ----- chart events

QString Tdm::CompanyCurrency() {
  const bool WasOpen = taCompany.Active();
  if (!WasOpen) taCompany.Open();
  QString Currency;
  try {
    taCompany.First();
    if (!taCompany.Eof()) Currency = Str(&taCompany, "CURCODE");
  } catch (...) {
    if (!WasOpen) taCompany.Close();
    throw;
  }
  if (!WasOpen) taCompany.Close();
  return Currency;
}

void Tdm::taAcChartNewRecord(TDataSet* DataSet) {
  SetNum(DataSet, "OpeningBal", 0);
  SetNum(DataSet, "CurBal", 0);
  SetStr(DataSet, "ACLevel", QStringLiteral("1"));
  SetStr(DataSet, "AcType", QStringLiteral("10"));
  SetStr(DataSet, "Cat", QStringLiteral("N"));
  DataSet->FieldByName(QStringLiteral("DetailAc"))->SetAsBoolean(true);
  SetStr(DataSet, "CurCode", CompanyCurrency());
  DataSet->FieldByName(QStringLiteral("CreateDate"))->SetAsDateTime(Today());
  SetStr(DataSet, "ModifiedBy", UserId);
  DataSet->FieldByName(QStringLiteral("ModifiedDate"))->SetAsDateTime(Now());
}

void Tdm::taAcChartBeforeEdit(TDataSet* DataSet) { OldACOpening = Num(DataSet, "OpeningBal"); }

void Tdm::taAcChartOpeningBalChange(TField* Sender) {
  TDataSet* DataSet = Sender->DataSet();
  if (DataSet == nullptr) return;
  const bool Inserting = DataSet->State() == dsInsert;
  if (!Inserting && DataSet->State() != dsEdit) return;
  // The balance the row had when the edit began, moved by how far the
  // opening balance has moved since then: typing 150 and then 120 over
  // 100 moves it by 20, not by 70.
  const auto OldOf = [&](const char* Name) {
    if (Inserting) return 0.0;
    const Variant V = DataSet->FieldByName(QString::fromLatin1(Name))->OldValue();
    return V.IsNull() ? 0.0 : V.AsDouble();
  };
  SetNum(DataSet, "CurBal", OldOf("CurBal") + Num(DataSet, "OpeningBal") - OldOf("OpeningBal"));
}

void Tdm::AppendBalanceRows(TDataSet* Account) {
  const QString Code = Str(Account, "AcCode");
  OpenIfClosed(taAcBal);
  if (taAcBal.FindKey({Text(Code), Text(kOpeningPeriod)})) return;
  taAcBal.FindNearest({Text(Code)});
  if (!taAcBal.Eof() && Str(&taAcBal, "AcCode") == Code) return;  // the account has rows already

  std::vector<QString> Periods;
  OpenIfClosed(taPeriod);
  taPeriod.Refresh();
  for (taPeriod.First(); !taPeriod.Eof(); taPeriod.Next()) Periods.push_back(Str(&taPeriod, "Period"));

  const double Opening = Num(Account, "OpeningBal");
  const Variant Detail = Account->FieldByName(QStringLiteral("DetailAc"))->AsVariant();
  TOwnTransaction Transaction(dbUNO);
  const auto Append = [&](const QString& Period, double CurBal) {
    taAcBal.Append();
    SetStr(&taAcBal, "AcCode", Code);
    SetStr(&taAcBal, "Period", Period);
    SetStr(&taAcBal, "ACLevel", Str(Account, "ACLevel").trimmed());
    taAcBal.FieldByName(QStringLiteral("DetailAC"))->SetAsVariant(Detail);
    SetStr(&taAcBal, "ULCode", Str(Account, "ULCode"));
    SetNum(&taAcBal, "CurBal", CurBal);
    SetNum(&taAcBal, "YTDBal", Opening);
    SetNum(&taAcBal, "Budget", 0);
    SetNum(&taAcBal, "LastYear", 0);
    taAcBal.Post();
  };
  Append(kOpeningPeriod, Opening);
  for (const QString& Period : Periods) Append(Period, 0);
  Transaction.Commit();
}

void Tdm::EditBalanceRows(TDataSet* Account) {
  const QString Code = Str(Account, "AcCode");
  const double Opening = Num(Account, "OpeningBal");
  const double Moved = Opening - OldACOpening;
  const Variant Detail = Account->FieldByName(QStringLiteral("DetailAc"))->AsVariant();
  OpenIfClosed(taAcBal);
  TOwnTransaction Transaction(dbUNO);
  taAcBal.FindNearest({Text(Code)});
  for (; !taAcBal.Eof() && Str(&taAcBal, "AcCode") == Code; taAcBal.Next()) {
    taAcBal.Edit();
    if (Str(&taAcBal, "Period") == kOpeningPeriod) {
      SetNum(&taAcBal, "CurBal", Opening);
      SetNum(&taAcBal, "YTDBal", Opening);
    } else {
      SetNum(&taAcBal, "YTDBal", Num(&taAcBal, "YTDBal") + Moved);
    }
    SetStr(&taAcBal, "ACLevel", Str(Account, "ACLevel").trimmed());
    taAcBal.FieldByName(QStringLiteral("DetailAC"))->SetAsVariant(Detail);
    SetStr(&taAcBal, "ULCode", Str(Account, "ULCode"));
    taAcBal.Post();
  }
  Transaction.Commit();
}

void Tdm::taAcChartBeforePost(TDataSet* DataSet) {
  if (!InsertingItemLine) {
    if (DataSet->State() == dsInsert)
      AppendBalanceRows(DataSet);
    else if (!NoChecking)
      EditBalanceRows(DataSet);
  }
  if (!InsertingItemLine && !ImportingData) {
    SetStr(DataSet, "ModifiedBy", UserId);
    DataSet->FieldByName(QStringLiteral("ModifiedDate"))->SetAsDateTime(Now());
  }
}

void Tdm::taAcChartAfterPost(TDataSet* DataSet) {
  OldACOpening = 0;
  Flush(DataSet);
}

void Tdm::taAcChartAfterDelete(TDataSet* DataSet) { Flush(DataSet); }

void Tdm::taAcChartBeforeDelete(TDataSet* DataSet) {
  // A query of its own: the shared ones may be in an outer routine's walk.
  TVODQuery Delete;
  Delete.SetSessionName(dbKRV.SessionName());
  Delete.SetDatabaseName(dbKRV.DatabaseName());
  Delete.SetSQLText(QStringLiteral("delete from acbal where AcCode = :AcCode;"));
  Delete.ParamByName(QStringLiteral("AcCode"))->SetAsString(Str(DataSet, "AcCode"));
  TOwnTransaction Transaction(dbKRV);
  Delete.ExecSQL();
  Transaction.Commit();
  if (taAcBal.Active()) taAcBal.Refresh();
}

void Tdm::taAcChartBalNewRecord(TDataSet* DataSet) {
  for (const char* Name : {"CurBal", "YTDBal", "Budget", "LastYear"}) SetNum(DataSet, Name, 0);
}

// ----- control accounts and periods

void Tdm::taAcDefBeforeEdit(TDataSet*) {
  if (NoChecking || InsertingItemLine || ImportingData) return;
  if (!CheckEdit(kControlAccountsFunction)) {
    Texts().MessageDlg(QStringLiteral("NoRight"), mtWarning, {mbOK});
    Abort();
  }
}

void Tdm::taAcDefBeforePost(TDataSet* DataSet) {
  SetStr(DataSet, "Modifiedby", UserId);
  DataSet->FieldByName(QStringLiteral("ModifiedDate"))->SetAsDateTime(Now());
}

void Tdm::taPeriodBeforeEdit(TDataSet*) {
  if (NoChecking || InsertingItemLine || ImportingData) return;
  if (!CheckEdit(kPeriodFunction)) {
    Texts().MessageDlg(QStringLiteral("NoRight"), mtWarning, {mbOK});
    Abort();
  }
}
