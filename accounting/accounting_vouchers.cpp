// Transfer voucher lines and their posting: the line rules of the work
// table, the header totals, and the voucher's journal rows when it is saved
// or deleted. The account balances follow the journal rows through the main
// data module's journal events.

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <vector>

#include "accounting/accounting_data_module.h"
#include "core/base/app_globals.h"
#include "core/company/data_module.h"
#include "core/books/general_ledger.h"
#include "core/company/own_transaction.h"
#include "core/base/shared_routines.h"
#include "engine/catalog/catalog_object.h"
#include "engine/components/query.h"
#include "platform/data/fields.h"
#include "platform/lang/message_service.h"
#include "platform/rtl/exception.h"

namespace {

QString Str(TDataSet* D, const char* Name) { return D->FieldByName(QString::fromLatin1(Name))->AsString(); }
// Null amounts count as nothing (AsFloat reads Null as 0, in one read of
// the field where a test for Null first would take two).
double Amount(const TField* F) { return F->AsFloat(); }
double Num(TDataSet* D, const char* Name) { return Amount(D->FieldByName(QString::fromLatin1(Name))); }
void SetStr(TDataSet* D, const char* Name, const QString& V) { D->FieldByName(QString::fromLatin1(Name))->SetAsString(V); }
void SetNum(TDataSet* D, const char* Name, double V) { D->FieldByName(QString::fromLatin1(Name))->SetAsFloat(V); }
Variant Text(const QString& V) { return Variant(V.toStdU16String()); }

// A journal row as far as the voucher writes it.
struct TJnlRow {
  QString JnlNo;
  Variant JnlDate;
  QString RefNo, AcCode, JobCode, ChequeNo, Period, Status, Remark1, Remark2, VType, Source;
  double Dr = 0, Cr = 0;
  bool Unchecked = false;

  bool operator==(const TJnlRow&) const = default;
};

// A line of the work table.
struct TVoucherLine {
  double ItemNo = 0;
  QString AcCode, JobCode, ChequeNo, Remark1, Remark2;
  double Dr = 0, Cr = 0;
};

// The work table's lines in line order, read straight from the table: the
// line grid's dataset would look up every line's account name as well.
std::vector<TVoucherLine> ReadVoucherLines(TVODQuery& Query) {
  const auto F = [&Query](const char* Name) { return Query.FieldByName(QString::fromLatin1(Name)); };
  TField *const ItemNo = F("ItemNo"), *const AcCode = F("AcCode"), *const JobCode = F("JobCode"),
                *const ChequeNo = F("ChequeNo"), *const Dr = F("Dr"), *const Cr = F("Cr"),
                *const Remark1 = F("Remark1"), *const Remark2 = F("Remark2");
  std::vector<TVoucherLine> Lines;
  for (Query.First(); !Query.Eof(); Query.Next())
    Lines.push_back({Amount(ItemNo), AcCode->AsString(), JobCode->AsString(), ChequeNo->AsString(),
                     Remark1->AsString(), Remark2->AsString(), Amount(Dr), Amount(Cr)});
  Query.Close();
  return Lines;
}

QString TVItemTableName() { return QString::fromStdU16String(QuoteIdentifier(kTVItemTable.toStdU16String())); }

struct TControlsOff {
  explicit TControlsOff(TDataSet& D) : Set(D) { Set.DisableControls(); }
  ~TControlsOff() { Set.EnableControls(); }
  TDataSet& Set;
};

}  // namespace

// ---- The work table's statements

void TdmKLD::OpenTVWork(TVODQuery& Query, const QString& Columns, const QString& Tail) {
  // Setting what the query has already keeps its prepared statement.
  Query.SetSessionName(FMain.MemDB.SessionName());
  Query.SetDatabaseName(FMain.MemDB.DatabaseName());
  Query.SetRequestSensitive(true);
  Query.SetSQLText(QStringLiteral("Select ") + Columns + QStringLiteral(" from ") + TVItemTableName() + Tail +
                   QStringLiteral(";"));
  // Prepared explicitly, the statement outlives the close.
  if (!Query.Prepared()) Query.Prepare();
  Query.Open();
}

void TdmKLD::EmptyTVWork() {
  FTVEmpty.SetSessionName(FMain.MemDB.SessionName());
  FTVEmpty.SetDatabaseName(FMain.MemDB.DatabaseName());
  // Emptied whole, not row by row: a delete takes and gives back a lock
  // and an index entry for every line. The work table is the module's own
  // in the memory database, where no transaction runs and no other table
  // refers to it; a table emptied whole walks as fast when it fills again.
  FTVEmpty.SetSQLText(QStringLiteral("Empty table ") + TVItemTableName());
  if (!FTVEmpty.Prepared()) FTVEmpty.Prepare();
  FTVEmpty.ExecSQL();
}

void TdmKLD::ReleaseTVWorkStatements() noexcept {
  for (TVODQuery* Query : {&FTVLines, &FTVTotals, &FTVEmpty}) {
    try {
      Query->Close();
      Query->UnPrepare();
    } catch (...) {
      // A statement that will not go is given back with its session.
    }
  }
}

// ---- Lines

void TdmKLD::taTVItemNewRecord(TDataSet* DataSet) {
  SetStr(DataSet, "JnlNo", taTV.Active() ? Str(&taTV, "JNLNO") : QString());
  SetNum(DataSet, "ItemNo", FItemNo);
  SetNum(DataSet, "Dr", 0);
  SetNum(DataSet, "Cr", 0);
  if (LoadingWorkLines) return;
  DataSet->FieldByName(QStringLiteral("Edited"))->SetAsBoolean(true);
  if (!TempRemark1.isEmpty()) SetStr(DataSet, "Remark1", TempRemark1);
  if (!TempRemark2.isEmpty()) SetStr(DataSet, "Remark2", TempRemark2);
  if (!TempChequeNo.isEmpty()) SetStr(DataSet, "ChequeNo", TempChequeNo);
}

void TdmKLD::taTVItemBeforePost(TDataSet* DataSet) {
  if (!InsertingItemLine && !ImportingData) {
    if (Str(DataSet, "AcCode").isEmpty()) {
      FMain.Texts().MessageDlg(QStringLiteral("SelectACCode"), mtWarning, {mbOK});
      Abort();
    }
    for (const char* Side : {"Dr", "Cr"}) {
      TField* F = DataSet->FieldByName(QString::fromLatin1(Side));
      F->SetAsFloat(F->IsNull() ? 0.0 : RoundMoney(F->AsFloat()));
    }
    if (Num(DataSet, "Dr") == Num(DataSet, "Cr")) {
      FMain.Texts().MessageDlg(QStringLiteral("NoZero"), mtWarning, {mbOK});
      Abort();
    }
  }
  DataSet->FieldByName(QStringLiteral("Edited"))->SetAsBoolean(!LoadingWorkLines);
}

void TdmKLD::taTVItemAfterPost(TDataSet* DataSet) {
  if (LoadingWorkLines) return;
  FItemNo = std::max(FItemNo, OFItemNo);
  if (InsertingItemLine) return;
  ++FItemNo;
  if (!ImportingData) CountTVItemTotal();
  TempRemark1 = Str(DataSet, "Remark1");
  TempRemark2 = Str(DataSet, "Remark2");
  TempChequeNo = Str(DataSet, "ChequeNo");
}

void TdmKLD::taTVItemBeforeDelete(TDataSet* DataSet) {
  if (!taTV.Active() || taTV.State() == dsInsert) return;
  TVODTable& Register = FMain.taBillNo;
  if (!Register.Active()) Register.Open();
  const QString SqNo = Str(&taTV, "SQNO");
  const double ItemNo = Num(DataSet, "ItemNo");
  if (Register.FindKey({Text(SqNo), Variant(ItemNo)})) return;
  Register.Append();
  SetStr(&Register, "BillNo", SqNo);
  SetNum(&Register, "SItemNo", ItemNo);
  Register.Post();
}

void TdmKLD::taTVItemAfterDelete(TDataSet*) {
  if (InsertingItemLine || ImportingData) return;
  CountTVItemTotal();
}

void TdmKLD::CountTVItemTotal() {
  if (!taTVItem.Active()) return;
  // A line still being typed is stored first, as moving off it would.
  taTVItem.CheckBrowseMode();
  if (taTV.State() != dsEdit && taTV.State() != dsInsert) return;
  // Summed by the table and not line by line through the grid's dataset:
  // this runs after every line, and each line read there would look up its
  // account name.
  OpenTVWork(FTVTotals, QStringLiteral("Sum(Dr), Sum(Cr)"), QString());
  const double Dr = Amount(FTVTotals.Fields()[0]), Cr = Amount(FTVTotals.Fields()[1]);
  FTVTotals.Close();
  SetNum(&taTV, "TOTALDR", RoundMoney(Dr));
  SetNum(&taTV, "TOTALCR", RoundMoney(Cr));
}

// ---- Saving

void TdmKLD::taTVAfterPost(TDataSet*) {
  if (!ImportingData) {
    // Commits only what it began: a Save (PostTV) or an outer caller keeps
    // the header row and the journal rows in its own transaction.
    TOwnTransaction Transaction(FMain.dbKRV);
    if (!InsertingItemLine) {
      // The lines' balance moves are summed per account and period and
      // written once, each up-level chain walked once and not per line.
      TBalanceBatch Balances(FMain);
      PostTVJnl();
      Balances.Apply();
    }
    Transaction.Commit();
    if (!FSavingTV) LeaveTVEdit();
  }
  if (!FSavingTV) {
    TempRemark1.clear();
    TempRemark2.clear();
    TempChequeNo.clear();
  }
}

void TdmKLD::LeaveTVEdit() {
  // The register holds rows only when the edit deleted stored lines;
  // emptying it when it holds none would cost a statement for nothing.
  if (taTVItem.Active()) {
    EmptyTVWork();
    taTVItem.Refresh();
  }
  if (TVODTable& Register = FMain.taBillNo; Register.Active() && !Register.IsEmpty()) {
    FMain.EmptyTempTable(Register.TableName());
    Register.Refresh();
  }
  dsTVItem.SetDataSet(&FMain.taJnl);
  if (FMain.taJnl.Active()) FMain.taJnl.Refresh();
}

TVODTable& TdmKLD::PostingJournal() {
  if (!FJnlPost.Active()) FJnlPost.Open();
  return FJnlPost;
}

void TdmKLD::PostTVJnl() {
  if (!taTVItem.Active() || taTVItem.IsEmpty()) return;
  TVODTable& Jnl = PostingJournal();
  // A line still being typed is stored first, as moving off it would.
  taTVItem.CheckBrowseMode();
  Jnl.Refresh();
  // What every row takes from the header, read once for the voucher.
  TJnlRow Header;
  Header.JnlNo = Str(&taTV, "JNLNO");
  Header.JnlDate = taTV.FieldByName(QStringLiteral("JNLDATE"))->AsVariant();
  Header.RefNo = Str(&taTV, "REFNO");
  Header.Period = Str(&taTV, "ACPERIOD");
  Header.Status = Str(&taTV, "STATUS");
  const QString SqNo = Str(&taTV, "SQNO");
  const auto J = [&Jnl](const char* Name) { return Jnl.FieldByName(QString::fromLatin1(Name)); };
  TField *const JItemNo = J("ItemNo"), *const JSqNo = J("SqNo"), *const JDate = J("JnlDate"),
                *const JRefNo = J("RefNo"), *const JAcCode = J("AcCode"), *const JJobCode = J("JobCode"),
                *const JChequeNo = J("ChequeNo"), *const JPeriod = J("ACPeriod"), *const JDr = J("Dr"),
                *const JCr = J("Cr"), *const JRemark1 = J("Remark1"), *const JRemark2 = J("Remark2"),
                *const JVType = J("VType"), *const JSource = J("Source"), *const JStatus = J("STATUS"),
                *const JChecked = J("Checked"), *const JJnlNo = J("JnlNo");
  // The voucher's rows already in the journal, read in one walk: a line
  // whose row holds it already is passed over without a look-up, and a
  // line without one is appended without a look-up.
  std::map<double, TJnlRow> Stored;
  const auto Keep = [&] {
    TJnlRow R;
    R.JnlNo = JJnlNo->AsString();
    R.JnlDate = JDate->AsVariant();
    R.RefNo = JRefNo->AsString();
    R.AcCode = JAcCode->AsString();
    R.JobCode = JJobCode->AsString();
    R.ChequeNo = JChequeNo->AsString();
    R.Period = JPeriod->AsString();
    R.Status = JStatus->AsString();
    R.Remark1 = JRemark1->AsString();
    R.Remark2 = JRemark2->AsString();
    R.VType = JVType->AsString();
    R.Source = JSource->AsString();
    // Null amounts and an unset mark never match a line: the row is
    // rewritten with what the line holds.
    R.Dr = JDr->IsNull() ? std::nan("") : JDr->AsFloat();
    R.Cr = JCr->IsNull() ? std::nan("") : JCr->AsFloat();
    R.Unchecked = !JChecked->IsNull() && !JChecked->AsBoolean();
    Stored.emplace(JItemNo->IsNull() ? 0.0 : JItemNo->AsFloat(), std::move(R));
  };
  Jnl.FindNearest({Text(SqNo)});
  for (; !Jnl.Eof() && JSqNo->AsString() == SqNo; Jnl.Next()) Keep();
  const QString GL = QStringLiteral("GL"), TV = QStringLiteral("TV");
  OpenTVWork(FTVLines, QStringLiteral("ItemNo, AcCode, JobCode, ChequeNo, Dr, Cr, Remark1, Remark2"),
             QStringLiteral(" Order by JnlNo, ItemNo"));
  // From the second new row on, a row starts as a copy of the row appended
  // just before, which the table stands on after its post: what the rows of
  // a voucher share (the header's values, the source, mostly empty remarks)
  // is then written once, and each row writes only what differs from the
  // row before. Every field the posting writes is either written or equal
  // to the row before, and the rest were left as a fresh row has them, so
  // a copy ends as a fresh row would. A row rewritten in place moves the
  // table, and the next new row starts fresh; so does a copy that is not
  // of the row appended before (it is cancelled).
  struct TCopying {
    TVODTable& Table;
    bool Was;
    ~TCopying() { Table.SetCopyOnAppend(Was); }
  } Copying{Jnl, Jnl.CopyOnAppend()};
  std::optional<TJnlRow> Appended;
  double AppendedItemNo = 0;
  for (const TVoucherLine& Line : ReadVoucherLines(FTVLines)) {
    TJnlRow Want = Header;
    Want.AcCode = Line.AcCode;
    Want.JobCode = Line.JobCode;
    Want.ChequeNo = Line.ChequeNo;
    Want.Remark1 = Line.Remark1;
    Want.Remark2 = Line.Remark2;
    Want.Dr = Line.Dr;
    Want.Cr = Line.Cr;
    Want.VType = GL;
    Want.Source = TV;
    Want.Unchecked = true;
    const auto Found = Stored.find(Line.ItemNo);
    // A row that holds the line already, not reconciled, is left as it is:
    // rewriting it would change nothing but cost a write.
    if (Found != Stored.end() && Found->second == Want) continue;
    // The row the new one was copied from, when it was.
    const TJnlRow* Like = nullptr;
    if (Found != Stored.end() && Jnl.FindKey({Text(SqNo), Variant(Line.ItemNo)})) {
      Appended.reset();
      Jnl.Edit();
      JChecked->SetAsBoolean(false);
      if (Found->second.JnlNo != Want.JnlNo) JJnlNo->SetAsString(Want.JnlNo);
    } else {
      Jnl.SetCopyOnAppend(Appended.has_value());
      Jnl.Append();
      Jnl.SetCopyOnAppend(false);
      if (Appended && (JItemNo->AsFloat() != AppendedItemNo || JSqNo->AsString() != SqNo)) {
        Jnl.Cancel();
        Appended.reset();
        Jnl.Append();
      }
      if (Appended)
        Like = &*Appended;
      else
        JSqNo->SetAsString(SqNo);
      JItemNo->SetAsFloat(Line.ItemNo);
      if (Like == nullptr || Like->JnlNo != Want.JnlNo) JJnlNo->SetAsString(Want.JnlNo);
    }
    const auto Set = [Like, &Want](TField* F, QString TJnlRow::*Member) {
      if (Like == nullptr || Like->*Member != Want.*Member) F->SetAsString(Want.*Member);
    };
    if (Like == nullptr || Like->JnlDate != Want.JnlDate) JDate->SetAsVariant(Want.JnlDate);
    Set(JRefNo, &TJnlRow::RefNo);
    Set(JAcCode, &TJnlRow::AcCode);
    Set(JJobCode, &TJnlRow::JobCode);
    Set(JChequeNo, &TJnlRow::ChequeNo);
    Set(JPeriod, &TJnlRow::Period);
    // The amounts are written on every row: a new row's event sets them to 0.
    JDr->SetAsFloat(Want.Dr);
    JCr->SetAsFloat(Want.Cr);
    Set(JRemark1, &TJnlRow::Remark1);
    Set(JRemark2, &TJnlRow::Remark2);
    Set(JVType, &TJnlRow::VType);
    Set(JSource, &TJnlRow::Source);
    Set(JStatus, &TJnlRow::Status);
    const bool Inserting = Jnl.State() == dsInsert;
    try {
      Jnl.Post();
    } catch (...) {
      if (Jnl.State() == dsEdit || Jnl.State() == dsInsert) Jnl.Cancel();
      throw;
    }
    if (Inserting) {
      Appended = Want;
      AppendedItemNo = Line.ItemNo;
    }
  }
  TVODTable& Register = FMain.taBillNo;
  if (Register.Active() && !Register.IsEmpty()) {
    // The register's rows are read first: deleting journal rows runs their
    // events, which must not find the register half walked.
    std::vector<std::pair<QString, double>> Deleted;
    for (Register.First(); !Register.Eof(); Register.Next())
      Deleted.emplace_back(Str(&Register, "BillNo"), Num(&Register, "SItemNo"));
    for (const auto& [Owner, ItemNo] : Deleted)
      if (Jnl.FindKey({Text(Owner), Variant(ItemNo)})) Jnl.Delete();
  }
  // The main journal shows what was written, from its first row.
  TVODTable& Shown = FMain.taJnl;
  if (!Shown.Active())
    Shown.Open();
  else if (Shown.State() == dsBrowse)
    Shown.Refresh();
  Shown.First();
}

TdmKLD::THeaderSnapshot TdmKLD::Snapshot(TDataSet& Header) const {
  THeaderSnapshot S;
  S.Inserting = Header.State() == dsInsert;
  for (int I = 0; I < Header.Fields().Count(); ++I) {
    TField* F = Header.Fields()[I];
    if (F->FieldKind() == fkData) S.Values[F->FieldName()] = F->AsVariant();
  }
  return S;
}

void TdmKLD::RefreshAfterRollback() {
  for (TDataSet* D : std::initializer_list<TDataSet*>{&FMain.taJnl, &FMain.taAcBal, &FMain.taAcUpdate,
                                                      &FMain.taSystemNo, &FMain.taUNo, &FMain.taAcChartSearch}) {
    try {
      if (D->Active() && D->State() == dsBrowse) D->Refresh();
    } catch (...) {
      // Read again at their next use.
    }
  }
}

void TdmKLD::RestoreHeader(TVODTable& Header, const THeaderSnapshot& Before, const char* KeyField) {
  FlagScope Restoring(FRestoring, true);
  Header.Refresh();
  if (Before.Inserting) {
    Header.Append();
  } else {
    const auto Key = Before.Values.find(QString::fromLatin1(KeyField));
    if (Key == Before.Values.end() || !Header.Locate(QString::fromLatin1(KeyField), Key->second, {}))
      throw Exception(u"The document being saved is no longer there.");
    Header.Edit();
  }
  for (const auto& [Name, Value] : Before.Values) Header.FieldByName(Name)->SetAsVariant(Value);
}

void TdmKLD::PostTV(const std::function<void()>& Number) {
  if (taTV.State() != dsEdit && taTV.State() != dsInsert) return;
  const THeaderSnapshot Before = Snapshot(taTV);
  {
    FlagScope Saving(FSavingTV, true);
    TOwnTransaction Transaction(FMain.dbKRV);
    try {
      if (Number) Number();
      taTV.Post();
      Transaction.Commit();
    } catch (...) {
      if (!Transaction.Own() || taTV.State() != dsBrowse) {
        // The number the save took goes with the rollback.
        if (Transaction.Own() && taTV.State() == dsInsert) FMain.ProposeSqNoAgain(taTV, Str(&taTV, "SQNO"));
        throw;
      }
      // Rolled back: the header goes back into editing with what was
      // typed; the lines are still in the work table.
      try {
        FMain.dbKRV.Rollback();
      } catch (...) {
      }
      RefreshAfterRollback();
      RestoreHeader(taTV, Before, "SQNO");
      if (taTV.State() == dsInsert) FMain.ProposeSqNoAgain(taTV, Str(&taTV, "SQNO"));
      throw;
    }
  }
  LeaveTVEdit();
  TempRemark1.clear();
  TempRemark2.clear();
  TempChequeNo.clear();
}

void TdmKLD::DeleteJournalOf(const QString& SqNo) {
  TVODTable& Jnl = FMain.taJnl;
  if (!Jnl.Active()) Jnl.Open();
  Jnl.Refresh();
  if (Jnl.MasterSource() == &dsTV) {
    FMain.DeleteItems(&Jnl);
    return;
  }
  // Unlinked, only the voucher's own rows go.
  for (;;) {
    Jnl.FindNearest({Text(SqNo)});
    if (Jnl.Eof() || Str(&Jnl, "SqNo") != SqNo) break;
    Jnl.Delete();
  }
}

void TdmKLD::taTVBeforeDelete(TDataSet* DataSet) {
  TOwnTransaction Transaction(FMain.dbKRV);
  TBalanceBatch Balances(FMain);
  DeleteJournalOf(Str(DataSet, "SQNO"));
  Balances.Apply();
  Transaction.Commit();
}

void TdmKLD::DeleteTV() {
  if (!taTV.Active() || taTV.IsEmpty()) return;
  TOwnTransaction Transaction(FMain.dbKRV);
  try {
    taTV.Delete();
    Transaction.Commit();
  } catch (...) {
    if (Transaction.Own()) {
      try {
        FMain.dbKRV.Rollback();
      } catch (...) {
      }
      RefreshAfterRollback();
      try {
        taTV.Refresh();
      } catch (...) {
      }
    }
    throw;
  }
  if (FMain.taJnl.Active()) FMain.taJnl.Refresh();
}

// ---- The Insert key of the line grids

void TdmKLD::OpenLineGap(TKldKind K) {
  TVODTable& Work = WorkTable(K);
  if (!Editable(K) || !Work.Active() || Work.IsEmpty()) return;
  if (Work.State() == dsEdit || Work.State() == dsInsert) Work.Post();
  FlagScope Inserting(InsertingItemLine, true);
  TControlsOff Off(Work);
  const char* Owner = K == kkTV ? "JnlNo" : "SqNo";
  const Variant Of = Work.FieldByName(QString::fromLatin1(Owner))->AsVariant();
  const int A = static_cast<int>(Num(&Work, "ItemNo"));
  const QString Key = QString::fromLatin1(Owner) + QStringLiteral(";ItemNo");
  TVODTable& Register = FMain.taBillNo;
  auto Renumber = [&](int From, int To) {
    if (!Work.Locate(Key, Variant(Variant::Array{Of, Variant(double(From))}), {})) return;
    Work.Edit();
    SetNum(&Work, "ItemNo", To);
    Work.Post();
    // A payment's register follows its lines, or the renumbered line would
    // later be refused as holding its own bill twice.
    if (K != kkTV && Register.Active() &&
        Register.Locate(QStringLiteral("BillNo;SItemNo"),
                        Variant(Variant::Array{Text(Str(&Work, "BillNo")), Variant(double(From))}), {})) {
      Register.Edit();
      SetNum(&Register, "SItemNo", To);
      Register.Post();
    }
  };
  std::vector<int> After;
  for (Work.First(); !Work.Eof(); Work.Next())
    if (const int N = static_cast<int>(Num(&Work, "ItemNo")); N > A) After.push_back(N);
  if (After.empty()) {
    OFItemNo = A + 2;
  } else {
    // From the last line backwards, so every key a line moves to is free.
    std::sort(After.rbegin(), After.rend());
    OFItemNo = After.front() + 2;
    for (int N : After) Renumber(N, N + 1);
  }
  Renumber(A, A + 1);
  FItemNo = A;
}
