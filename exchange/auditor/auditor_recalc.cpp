// The auditor's recalculations: each re-derives stored figures from the
// rows they stand for and writes only what differs. A step that changes
// rows runs in a transaction of its own (TOwnTransaction) and commits at
// its end; leaving it by an error rolls its work back.

#include <QCheckBox>
#include <QCoreApplication>
#include <QProgressBar>
#include <map>
#include <utility>

#include "core/base/app_globals.h"
#include "core/company/data_module.h"
#include "core/company/own_transaction.h"
#include "exchange/auditor/auditor.h"
#include "exchange/auditor/auditor_support.h"
#include "platform/data/fields.h"
#include "platform/rtl/format_float.h"
#include "platform/rtl/text.h"

using auditor_support::EachRow;

namespace {

QString Latin(const char* S) { return QString::fromLatin1(S); }
// Num, Str and Set use the returned field at once, without a test for null, so Name must be a
// column of the open dataset.
TField* F(const TDataSet& D, const char* Name) { return D.FieldByName(Latin(Name)); }
double Num(const TDataSet& D, const char* Name) { return F(D, Name)->AsFloat(); }
QString Str(const TDataSet& D, const char* Name) { return F(D, Name)->AsString(); }
void Set(TDataSet& D, const char* Name, double Value) { F(D, Name)->SetAsFloat(Value); }
// Wraps a text for FindKey. A key of several parts must list its values in the order of the
// table's index fields, as set in BindDataSets.
Variant Key(const QString& S) { return Variant(S.toStdU16String()); }

// Strictly within half a cent.
bool WithinHalfCent(double Amount) { return Amount > -0.005 && Amount < 0.005; }

// A quantity kept to nine decimals, through its text as the stock file
// has always been written.
double NineDecimals(double Value) { return StrToFloat(FormatFloat(u"#0.000000000", Value)); }

void SetQuery(TVODQuery& Q, std::initializer_list<const char*> Lines) {
  QStringList Sql;
  for (const char* L : Lines) Sql << Latin(L);
  Q.SetSQL(Sql);
}

// Reads a grouped query into a map from its first column to the column
// named Value.
std::map<QString, double> SumsByCode(TVODQuery& Q, const char* Value) {
  std::map<QString, double> Sums;
  // Closing first makes Open run the query afresh, so the sums take in rows that earlier steps
  // have changed.
  Q.Close();
  Q.Open();
  // The first column is the key whatever its name, so a query read here must select its code
  // first. A code without rows is simply not in the map, and the callers take it as zero.
  for (Q.First(); !Q.Eof(); Q.Next()) Sums[Q.Fields()[0]->AsString()] = Num(Q, Value);
  Q.Close();
  return Sums;
}

using TLineKey = std::pair<QString, double>;

}  // namespace

namespace auditor_support {

// Gives each dataset its name, session and database, then its table and index or its SQL. Nothing
// is opened here; the steps open what they need, and ReleaseDataSets closes it all.
void BindDataSets(TfmAuditor& W) {
  auto Bind = [](TVODDBDataSet& D, const char* Name) {
    D.Name = Latin(Name);
    D.SetSessionName(dm->dbKRV.SessionName());
    D.SetDatabaseName(dm->dbKRV.DatabaseName());
  };
  // The index fields set here fix two things the steps rely on: the order of the values given to
  // FindKey and the order in which a walk meets the rows.
  auto Table = [&](TVODTable& T, const char* Name, const char* TableName, const char* Index) {
    Bind(T, Name);
    T.SetTableName(Latin(TableName));
    T.SetIndexFieldNames(Latin(Index));
  };
  Bind(W.quSumArpTotal, "quSumArpTotal");
  // The open part of each bill counts with its Signal: a bill of 100 with 30 paid adds 70 under
  // Signal 1 and takes off 70 under Signal -1.
  SetQuery(W.quSumArpTotal, {"Select MCode, sum((ItemTotal-Paid)*Signal) as Bal", "from Invunpay", "Group by MCode;"});
  Bind(W.quArpOpening, "quArpOpening");
  // OPaid is the part of Paid that has no payment rows behind it (see RecalInvPayment), so this
  // sum does not move when payments are added later.
  SetQuery(W.quArpOpening,
           {"Select MCode, sum(ItemTotal-OPaid) as Bal", "from Invunpay", "where VType='OB'", "Group by MCode;"});
  Table(W.taClient, "taClient", "client", "MCode");
  Table(W.taJnl, "taJnl", "jnl", "SqNo;ItemNo");
  Table(W.taSoItem, "taSoItem", "soitem", "BillNo;ItemNo");
  Table(W.taPoItem, "taPoItem", "poitem", "BillNo;ItemNo");
  Bind(W.quSumStock, "quSumStock");
  SetQuery(W.quSumStock, {"Select StockCode, sum(Qty*Signal) as Qty", "from stockJnl", "Group by StockCode;"});
  Bind(W.quStockOnSo, "quStockOnSo");
  // Both ShipedQty and Completed are written by RecalShipedQty, so what is summed here depends on
  // the state in which that step left the order lines. The purchase query below works the same
  // way.
  SetQuery(W.quStockOnSo, {"Select StockCode, sum(Qty-ShipedQty) as Qty", "from SoItem", "where Completed<>True",
                           "Group by StockCode;"});
  Bind(W.quStockOnPo, "quStockOnPo");
  SetQuery(W.quStockOnPo, {"Select StockCode, sum(Qty-ShipedQty) as Qty", "from PoItem", "where Completed<>True",
                           "Group by StockCode;"});
  Table(W.taAcChart, "taAcChart", "acchart", "AcCode");
  W.dsAcChart.Name = QStringLiteral("dsAcChart");
  W.dsAcChart.SetDataSet(&W.taAcChart);
  W.dsAcChart.SetAutoEdit(false);
  Table(W.taAcChartBal, "taAcChartBal", "acbal", "AcCode;Period");
  // The link on AcCode narrows taAcChartBal to the account on which taAcChart stands.
  // CalAccountCode relies on this when it walks the balance rows from First to Eof and takes them
  // all as one account's.
  W.taAcChartBal.SetMasterSource(&W.dsAcChart);
  W.taAcChartBal.SetMasterFields(QStringLiteral("AcCode"));
  // Runs on Append and gives the amounts a zero, so that a new row is compared and summed as a
  // number. The level and detail flag set here are overwritten by CopyPlace in CalAccountCode
  // before the row is posted.
  W.taAcChartBal.OnNewRecord = [](TDataSet* D) {
    F(*D, "ACLevel")->SetAsString(QStringLiteral("1"));
    F(*D, "DetailAC")->SetAsBoolean(false);
    for (const char* Name : {"CurBal", "YTDBal", "Budget", "LastYear"}) Set(*D, Name, 0);
  };
  Bind(W.quSumAcTotal, "quSumAcTotal");
  // Debits count as positive and credits as negative: an account with Dr 100 and Cr 30 in a period
  // gives 70.
  SetQuery(W.quSumAcTotal,
           {"Select AcCode, AcPeriod, sum(Dr-Cr) as Bal", "from Jnl", "Group by AcCode, AcPeriod", "Order by AcCode;"});
  Bind(W.quHeaderAC, "quHeaderAC");
  // The descending level is what makes the roll-up work: a header is met only after the headers
  // below it, whose sums it needs. Changing this order would roll up old figures.
  SetQuery(W.quHeaderAC, {"Select * from AcChart", "where DetailAc=False", "Order by ACLevel Desc, AcCode;"});
}

// The balance rows close before the chart they follow, so closing the chart does not disturb a
// detail table that is still open.
void ReleaseDataSets(TfmAuditor& W) noexcept {
  for (TDataSet* D : std::initializer_list<TDataSet*>{
           &W.taAcChartBal, &W.taAcChart, &W.quHeaderAC, &W.quSumAcTotal, &W.quStockOnPo, &W.quStockOnSo,
           &W.quSumStock, &W.taPoItem, &W.taSoItem, &W.taJnl, &W.taClient, &W.quArpOpening, &W.quSumArpTotal})
    CloseQuietly(*D);
}

// Only a row in edit or insert has anything to drop. Errors are swallowed because this runs during
// cleanup, where an exception leaving a noexcept function would end the program.
void CancelQuietly(TDataSet& D) noexcept {
  try {
    if (D.State() == dsEdit || D.State() == dsInsert) D.Cancel();
  } catch (...) {
  }
}

void CloseQuietly(TDataSet& D) noexcept {
  // A half-made row is dropped before the close, so the close has no pending change to deal with.
  CancelQuietly(D);
  try {
    D.Close();
  } catch (...) {
  }
}

}  // namespace auditor_support

void TfmAuditor::OpenForStep(TVODTable& Table, TStepEnd& End) {
  // A table that was already open is left alone and not handed to End, so it stays open for
  // whoever opened it. Only a table opened here is closed with the step.
  if (Table.Active()) return;
  Table.Open();
  End.AlsoClose(Table);
}

// ---- Opening balances of customers and vendors --------------------------

void TfmAuditor::ClientOpening() {
  // Lists the clients that have opening bills, sums those bills per client, then writes OPENINGBAL
  // where it differs. Clients without such bills are not visited; RecalClientBal walks all clients
  // and is the step that writes a zero for them.
  Log(Text("ClientOpening"));
  Status(Text("ClientOpening"));
  TOwnTransaction Work(dm->dbKRV);
  // Declared after Work and so destroyed before it: when an error leaves the step, End does its
  // cleanup first and the rollback follows. The other steps that pair these two in one block keep
  // the same order.
  TStepEnd End(*this, "ClientOpeningCompleted", true, {&taClient});
  taClient.Open();
  std::vector<QString> Clients;
  {
    // The block ends the loan of the shared query before the walk begins; the rows are kept in
    // Clients by then.
    Tdm::TQueryLoan Query(*dm, dm->quSearch2);
    EachRow(*Query,
            QStringLiteral("Select * from Client where MCode in (Select MCode from invunpay where source='OB') order "
                           "by MCode;"),
            [&](TDataSet& R) { Clients.push_back(Str(R, "MCode")); });
  }
  std::map<QString, double> Balance;
  if (!Clients.empty()) {
    Tdm::TQueryLoan Query(*dm, dm->quSearch);
    EachRow(*Query,
            QStringLiteral("Select MCode, Sum(ItemTotal-OPaid) as Balance from invunpay where source='OB' Group by "
                           "MCode order by MCode;"),
            [&](TDataSet& R) { Balance[Str(R, "MCode")] = Num(R, "Balance"); });
  }
  StartWalk(static_cast<int>(Clients.size()));
  for (const QString& Code : Clients) {
    StepWalk(Text("CheckMCode") + Code);
    const auto Found = Balance.find(Code);
    // FindKey does more than test: it moves taClient to the client's row, which the Edit below
    // changes. A client with no sum, or no longer in the table, is passed over.
    if (Found == Balance.end() || !taClient.FindKey({Key(Code)})) continue;
    if (Num(taClient, "OPENINGBAL") == Found->second) continue;
    taClient.Edit();
    Set(taClient, "OPENINGBAL", Found->second);
    taClient.Post();
  }
  // The commit comes before Done, so the step is not declared finished while its changes could
  // still be rolled back.
  Work.Commit();
  End.Done();
}

// ---- Journal rows whose record is gone ----------------------------------

namespace {

// Journal rows whose document is gone, by the document kind they name.
constexpr const char* kOrphans[] = {
    "Select SqNo, ItemNo, JnlNo, AcCode from Jnl where SqNo not in (Select SqNo from TV) and  Source='TV' order by "
    "JnlNo;",
    "Select SqNo, ItemNo, JnlNo, AcCode from Jnl where SqNo not in (Select SqNo from cp) and  Source='CP' order by "
    "JnlNo;",
    "Select SqNo, ItemNo, JnlNo, AcCode from Jnl where SqNo not in (Select SqNo from vp) and  Source='VP' order by "
    "JnlNo;",
    "Select SqNo, ItemNo, JnlNo, AcCode from Jnl where SqNo not in (Select SqNo from Si) and  Source='SI' order by "
    "JnlNo;",
    "Select SqNo, ItemNo, JnlNo, AcCode from Jnl where SqNo not in (Select SqNo from Sr) and  Source='SR' order by "
    "JnlNo;",
    "Select SqNo, ItemNo, JnlNo, AcCode from Jnl where SqNo not in (Select SqNo from Vi) and  Source='VI' order by "
    "JnlNo;",
    "Select SqNo, ItemNo, JnlNo, AcCode from Jnl where SqNo not in (Select SqNo from Vr) and  Source='VR' order by "
    "JnlNo;",
    "Select SqNo, ItemNo, JnlNo, AcCode from Jnl where SqNo not in (Select SqNo from SA) and  Source='SA' order by "
    "JnlNo;",
    // A memo's rows stand only while the memo is posted.
    "Select SqNo, ItemNo, JnlNo, AcCode from Jnl where SqNo not in (Select SqNo from CM where Status='P') and  "
    "Source='CM' order by JnlNo;",
    "Select SqNo, ItemNo, JnlNo, AcCode from Jnl where SqNo not in (Select SqNo from CMP) and  Source='SP' order "
    "by JnlNo;",
};

// A document kind whose postings the recalculations read: its header and
// line tables and its number field.
struct TPostedKind {
  // Header, Lines and Number go into the SQL as they stand. Number is the column shown to the
  // user; except for open bills, documents and postings are matched on SqNo.
  const char* Header;
  const char* Lines;  // null: its postings do not follow item lines
  const char* Number;
  const char* Condition;  // which headers are posted, and with an amount
};
// For these only Header is read, as the open-bill check matches on BillNo and puts no condition on
// the document.
constexpr TPostedKind kBillKinds[] = {{"si", "siitem", "BillNo", "1=1"},
                                      {"sr", "sritem", "BillNo", "1=1"},
                                      {"vi", "viitem", "BillNo", "1=1"},
                                      {"vr", "vritem", "BillNo", "1=1"}};
// The condition "1=1" holds for any row and keeps the "where ... and ..." of the built statement
// valid for kinds that need no test. Only the memo has a real one: it must be posted and not void.
constexpr TPostedKind kStockKinds[] = {{"si", "siitem", "BillNo", "1=1"},
                                       {"sr", "sritem", "BillNo", "1=1"},
                                       {"vi", "viitem", "BillNo", "1=1"},
                                       {"vr", "vritem", "BillNo", "1=1"},
                                       {"sa", "saitem", "BillNo", "1=1"},
                                       {"cm", "cmitem", "BillNo",
                                        "Status='P' and (Void = False or Void is null)"}};
// A document whose amount is null or zero is not expected to have journal rows, so it is not
// reported as lacking them.
constexpr TPostedKind kLedgerKinds[] = {{"si", nullptr, "BillNo", "ItemTotal is not null and ItemTotal <> 0"},
                                        {"sr", nullptr, "BillNo", "ItemTotal is not null and ItemTotal <> 0"},
                                        {"vi", nullptr, "BillNo", "ItemTotal is not null and ItemTotal <> 0"},
                                        {"vr", nullptr, "BillNo", "ItemTotal is not null and ItemTotal <> 0"},
                                        {"cp", nullptr, "JnlNo", "TotalPaid is not null and TotalPaid <> 0"},
                                        {"vp", nullptr, "JnlNo", "TotalPaid is not null and TotalPaid <> 0"},
                                        {"tv", nullptr, "JnlNo", "TotalDr is not null and TotalDr <> 0"}};
constexpr TPostedKind kPaymentKinds[] = {{"cp", nullptr, "JnlNo", "TotalPaid is not null and TotalPaid <> 0"},
                                         {"vp", nullptr, "JnlNo", "TotalPaid is not null and TotalPaid <> 0"}};

}  // namespace

// ---- Documents and their postings ----------------------------------------

// The balances below are sums of the postings (open bills, paid items,
// stock journal, journal). Summed over postings that lack a document's
// rows, they would come out lower than the documents say, and the audit
// would write that over a right figure. So the postings are first matched
// to the documents; when any are missing, or rows name a document that is
// gone, each is logged; for missing postings the balances are left as
// they are and the user is told that only "Rebuild Transactions" (which
// posts each document again) puts them right. Silent when everything
// matches.
void TfmAuditor::CheckPostings(bool Quiet) {
  // Holds only the missing postings and outlives the call, so a Quiet run can still be judged by
  // it afterwards. Rows whose document is gone go to the local Orphans and do not count there.
  FPostingsFound.clear();
  QStringList Orphans;
  // Runs Sql, takes its first column as a document number and adds the text Key, filled with that
  // number, to Into, or to FPostingsFound when no list is given. Any statement passed in must
  // therefore select the number first.
  auto Find = [&](const QString& Sql, const char* Key, QStringList* Into = nullptr) {
    // The numbers are copied out first so that the shared query is given back before the texts are
    // built.
    std::vector<QString> Numbers;
    {
      Tdm::TQueryLoan Query(*dm, dm->quSearch);
      EachRow(*Query, Sql, [&](TDataSet& R) { Numbers.push_back(R.Fields()[0]->AsString()); });
    }
    for (const QString& No : Numbers) (Into != nullptr ? *Into : FPostingsFound) << Text(Key, No);
  };
  auto Missing = [&](const TPostedKind& K, const char* Table, const char* Key) {
    // For the payment kind "cp" and the table InvPaidItem this gives: Select JnlNo from cp where
    // TotalPaid is not null and TotalPaid <> 0 and SqNo not in (Select SqNo from InvPaidItem), to
    // which Find's caller adds the order.
    QString Sql = QStringLiteral("Select %1 from %2 where %3 and SqNo not in (Select SqNo from %4)")
                      .arg(Latin(K.Number), Latin(K.Header), Latin(K.Condition), Latin(Table));
    Find(Sql + QStringLiteral(" order by %1").arg(Latin(K.Number)), Key);
  };
  Status(Text("CheckPostings"));
  for (const TPostedKind& K : kBillKinds)
    Find(QStringLiteral("Select BillNo from %1 where BillNo not in (Select BillNo from Invunpay) order by BillNo")
             .arg(Latin(K.Header)),
         "NoOpenBill");
  // A payment's paid bills and a voucher's rows are the document's own
  // lines: no rebuild writes them again, only a backup holds them.
  for (const TPostedKind& K : kPaymentKinds) Missing(K, "InvPaidItem", "NoPaidBills");
  // Only lines of stocked items move stock; a memo's voided lines do not.
  for (const TPostedKind& K : kStockKinds) {
    // The inner select keeps only documents with a line that should move stock, so an invoice
    // holding nothing but services or zero quantities is not reported. One such line is enough to
    // expect rows in StockJnl. %1 is filled in both places, and %5 stays empty except for memos.
    const QString Sql =
        QStringLiteral(
            "Select %1 from %2 where %3 and SqNo in (Select l.SqNo from %4 l, Stock s where l.StockCode = "
            "s.StockCode and s.STOCKTYPE <> 'S' and l.Qty <> 0%5) and SqNo not in (Select SqNo from StockJnl) "
            "order by %1")
            .arg(Latin(K.Number), Latin(K.Header), Latin(K.Condition), Latin(K.Lines),
                 QString::fromLatin1(K.Header) == u"cm" ? QStringLiteral(" and (l.Void = False or l.Void is null)")
                                                        : QString());
    Find(Sql, "NoStockMoves");
  }
  // The till's edition posts its documents to the ledger only on request.
  if (ProgramEdition != u"QVS")
    for (const TPostedKind& K : kLedgerKinds)
      Missing(K, "Jnl", QString::fromLatin1(K.Header) == u"tv" ? "NoVoucherRows" : "NoJournalRows");
  // Rows of a document that is gone; the journal check, when asked for,
  // has removed them already. They are named, but the balances are still
  // summed with them: the journal is the ledger's record, and only the
  // user's journal check takes rows out of it.
  if (!cbCheckJnl->isChecked())
    for (const char* Sql : kOrphans) {
      // The replacement needs the column list of kOrphans letter for letter. If a statement there
      // were written differently, nothing would be replaced, and Find would show SqNo, then the
      // first column, as the document's number. Distinct names a document once, however many rows
      // it left behind.
      QString Distinct = Latin(Sql);
      Distinct.replace(QStringLiteral("Select SqNo, ItemNo, JnlNo, AcCode"), QStringLiteral("Select Distinct JnlNo"));
      Find(Distinct, "NoDocument", &Orphans);
    }
  Status(QString());
  // FPostingsFound is complete by now; Quiet holds back only the log lines.
  if (Quiet || (FPostingsFound.isEmpty() && Orphans.isEmpty())) return;
  Log(Text("PostingsDoNotMatch"));
  for (const QString& Line : FPostingsFound + Orphans) Log(QStringLiteral("     ") + Line);
  // The two hints are independent, and both appear when postings are missing and rows without a
  // document exist as well.
  if (!FPostingsFound.isEmpty()) Log(Text("RebuildNeeded"));
  if (!Orphans.isEmpty()) Log(Text("CheckJnlNeeded"));
}

// Runs each kOrphans query, gathers the rows it finds and deletes them from the journal by key.
// All kinds share one transaction, so an error in a later kind brings back the rows deleted for
// earlier ones.
void TfmAuditor::CheckJnl() {
  Log(Text("CheckJnl"));
  TOwnTransaction Work(dm->dbKRV);
  TStepEnd End(*this, "CheckJnlCompleted", false, {&taJnl});
  for (const char* Sql : kOrphans) {
    struct TRow {
      QString SqNo;
      double ItemNo;
      QString Shown;
    };
    // The rows are gathered before the first delete because the query reads the same table the
    // deletes change.
    std::vector<TRow> Rows;
    {
      Tdm::TQueryLoan Query(*dm, dm->quSearch);
      EachRow(*Query, Latin(Sql), [&](TDataSet& R) {
        Rows.push_back({Str(R, "SqNo"), Num(R, "ItemNo"), Str(R, "JnlNo") + "; " + Str(R, "AcCode")});
      });
    }
    if (Rows.empty()) continue;
    // Opened only when the first such row turns up; a journal without any is never opened here.
    if (!taJnl.Active()) taJnl.Open();
    StartWalk(static_cast<int>(Rows.size()));
    for (const TRow& R : Rows) {
      Log(QStringLiteral("     ") + Text("DelJnlGlItem", R.Shown));
      // The key follows the index SqNo;ItemNo. A row that can no longer be found is passed over
      // without an error.
      if (taJnl.FindKey({Key(R.SqNo), Variant(R.ItemNo)})) taJnl.Delete();
      ProgressBar1->setValue(ProgressBar1->value() + 1);
    }
  }
  Work.Commit();
  End.Done();
}

// ---- Paid amounts and settled flags of open bills -------------------------

void TfmAuditor::RecalInvPayment() {
  // Sets each bill's Paid to its opening part OPaid plus the sum of its InvPaidItem rows, and does
  // the same in the bill's own currency. Posting is what brings FullPaid up to date, so a row is
  // posted also when only that flag may be wrong.
  Log(Text("InvPayment"));
  Status(Text("InvPayment"));
  TVODTable& Bills = dm->taUnpayInv;
  TOwnTransaction Work(dm->dbKRV);
  TStepEnd End(*this, "InvPaymentCompleted", false, {});
  OpenForStep(Bills, End);
  auto Shown = [&](const QString& BillNo) { return dm->Texts().Format(QStringLiteral("RecalInvPayment"), {BillNo}); };
  if (!Bills.IsEmpty()) {
    struct TSums {
      double Pay = 0, ForPay = 0;
    };
    // All payments are summed once before the walk, so the bills need no query each.
    std::map<QString, TSums> Paid;
    {
      Tdm::TQueryLoan Query(*dm, dm->quSearch2);
      EachRow(*Query,
              QStringLiteral("Select BillNo, sum(Pay) as TotalPay, sum(ForPay) as ForTotalPay  from InvPaidItem Group "
                             "by BillNo Order by BillNo;"),
              [&](TDataSet& R) { Paid[Str(R, "BillNo")] = {Num(R, "TotalPay"), Num(R, "ForTotalPay")}; });
    }
    StartWalk(Bills.RecordCount());
    for (Bills.First(); !Bills.Eof(); Bills.Next()) {
      const QString BillNo = Str(Bills, "BillNo");
      Status(Shown(BillNo));
      const double OPaid = Num(Bills, "OPaid"), ForOPaid = Num(Bills, "ForOPaid");
      const auto Found = Paid.find(BillNo);
      if (Found == Paid.end()) {
        // A bill without payment rows falls back to its opening amounts. If it is flagged as paid
        // it is saved even when the amounts already agree, so that the before-post judges the flag
        // again.
        if (!(Num(Bills, "Paid") == OPaid && Num(Bills, "ForPaid") == ForOPaid && !F(Bills, "FullPaid")->AsBoolean())) {
          Bills.Edit();
          Set(Bills, "Paid", OPaid);
          Set(Bills, "ForPaid", ForOPaid);
          Bills.Post();
        }
      } else if (!(Num(Bills, "Paid") - OPaid == Found->second.Pay &&
                   Num(Bills, "ForPaid") - ForOPaid == Found->second.ForPay)) {
        Bills.Edit();
        // With OPaid 20, payments of 79.997 and an ItemTotal of 100, NewPaid is 99.997. The gap of
        // 0.003 is within half a cent, so Paid becomes 100 and ForPaid the full ForItemTotal. With
        // payments of 70, Paid stays 90 and ForPaid is summed in the same way.
        const double NewPaid = OPaid + Found->second.Pay;
        Set(Bills, "Paid", NewPaid);
        // Paid within half a cent is paid in full, in both currencies.
        if (WithinHalfCent(Num(Bills, "ItemTotal") - NewPaid)) {
          Set(Bills, "ForPaid", Num(Bills, "ForItemTotal"));
          Set(Bills, "Paid", Num(Bills, "ItemTotal"));
        } else {
          // Short of full payment, the bill's own currency is summed from its own payment column
          // and not converted from Paid.
          Set(Bills, "ForPaid", ForOPaid + Found->second.ForPay);
        }
        Bills.Post();  // the before-post derives FullPaid
      }
      StepWalk();
    }
  }
  Work.Commit();
  End.Done();
}

// Sets the flag with two statements over the whole table instead of row by row, so the table's
// before-post does not run here and its rule has to be repeated in the SQL.
void TfmAuditor::UpdateFullPaid() {
  TOwnTransaction Work(dm->dbKRV);
  // The bar counts to 100 here, so the values set below are percentages.
  StartWalk(100);
  Status(Text("Processing"));
  QCoreApplication::processEvents();
  // The same judgement as the open-bill row's before-post, which every
  // later save of the bill runs: on the bill's own currency, both bounds
  // included. Judged otherwise, the next save would flip the flag back.
  RunSql(QStringLiteral(
      "Update Invunpay Set FullPaid=True where (ForItemTotal-ForPaid <= 0.005 and ForItemTotal-ForPaid >= -0.005)"));
  ProgressBar1->setValue(50);
  // The exact opposite of the first condition: a gap of 0.004 is settled by the first statement, a
  // gap of 0.01 is opened by this one. As no bill meets both, neither statement undoes the other.
  RunSql(QStringLiteral(
      "Update Invunpay Set FullPaid=False where (ForItemTotal-ForPaid > 0.005 or ForItemTotal-ForPaid < -0.005)"));
  ProgressBar1->setValue(100);
  Work.Commit();
}

// ---- Balances of customers and vendors -----------------------------------

void TfmAuditor::RecalClientBal() {
  Log(Text("ClientBal"));
  TOwnTransaction Work(dm->dbKRV);
  TStepEnd End(*this, "ClientBalCompleted", false, {&taClient});
  // The sums read Paid from the open bills, so CURBAL is only as right as the paid amounts that
  // RecalInvPayment keeps.
  const std::map<QString, double> Owed = SumsByCode(quSumArpTotal, "Bal");
  const std::map<QString, double> Opening = SumsByCode(quArpOpening, "Bal");
  // A client without bills counts as zero, which clears a balance left over from bills that are
  // gone.
  auto Of = [](const std::map<QString, double>& Sums, const QString& Code) {
    const auto Found = Sums.find(Code);
    return Found == Sums.end() ? 0.0 : Found->second;
  };
  taClient.Open();
  StartWalk(taClient.RecordCount());
  for (taClient.First(); !taClient.Eof(); taClient.Next()) {
    const QString Code = Str(taClient, "MCode");
    Status(Text("RecalClientCode", Code));
    // A vendor's balance is what the company owes: the bills' negation.
    const double Balance = Str(taClient, "MTYPE") == u"C" ? Of(Owed, Code) : -Of(Owed, Code);
    // quArpOpening sums without Signal, and its result is taken as it stands for customers and
    // vendors alike.
    const double OpeningBal = Of(Opening, Code);
    if (Num(taClient, "CURBAL") != Balance || Num(taClient, "OPENINGBAL") != OpeningBal) {
      taClient.Edit();
      // The row is edited when either balance differs, but only the one that differs is set.
      if (Num(taClient, "CURBAL") != Balance) Set(taClient, "CURBAL", Balance);
      if (Num(taClient, "OPENINGBAL") != OpeningBal) Set(taClient, "OPENINGBAL", OpeningBal);
      taClient.Post();
    }
    StepWalk();
  }
  Work.Commit();
  End.Done();
}

// ---- Shipped quantities of sales and purchase orders ---------------------

void TfmAuditor::RecalShipedQty() {
  // Describes one order kind, so that sales and purchases go through the same loop. Each kind
  // takes two transactions: one for the shipped quantities of its lines, one for the Completed
  // flags drawn from them.
  struct TKind {
    TVODTable& Lines;
    const char* Start;
    const char* LineText;
    const char* Done;
    // Must select the order number first and the item number second, since both are read by
    // position; their aliases differ between the two kinds. The sum is read by the name ShipedQty.
    const char* Moved;
    // Chooses the rule for a line that has no stock movements.
    bool Purchase;
    const char* Flags[4];
  };
  // The sales query turns the sign round because goods going out carry a negative Signal: a sale
  // of 5 with Signal -1 counts 5, and a return of 2 with Signal 1 brings it to 3. Purchases use
  // Signal as it is.
  const TKind Kinds[] = {
      {taSoItem,
       "SoShiped",
       "SoNo",
       "SoShipedOk",
       "Select OrderNo as SoNo, OItemNo as SoItemNo, Sum(Qty*Signal*-1) as ShipedQty from StockJnl where Reason='SI' "
       "or Reason='SR' Group by OrderNo, OItemNo Order by OrderNo, OItemNo;",
       false,
       {"Update SoItem Set Completed=False where ShipedQty<Qty;", "Update SoItem Set Completed=True where ShipedQty>=Qty;",
        "Update So Set Completed=False where BillNo in  (Select distinct BillNo from SoItem where ShipedQty<Qty);",
        "Update So Set Completed =True where BillNo not in  (Select distinct BillNo from SoItem where ShipedQty<Qty);"}},
      {taPoItem,
       "PoShiped",
       "PoNo",
       "PoShipedOk",
       "Select OrderNo as PONo, OItemNo as POItemNo, Sum(Qty*Signal) as ShipedQty from StockJnl where Reason='VI' or "
       "Reason='VR' Group by OrderNo, OItemNo Order by OrderNo, OItemNo;",
       true,
       {"Update PoItem Set Completed=True where ShipedQty>=Qty;", "Update PoItem Set Completed=False where ShipedQty<Qty;",
        "Update Po Set Completed =False where BillNo in  (Select distinct BillNo from PoItem where ShipedQty<Qty);",
        "Update Po Set Completed =True where BillNo not in  (Select distinct BillNo from PoItem where ShipedQty<Qty);"}},
  };
  // One value for each statement in Flags, as percentages of the bar started with 100.
  static constexpr int kFlagProgress[] = {20, 40, 70, 100};
  for (const TKind& K : Kinds) {
    Log(Text(K.Start));
    {
      TOwnTransaction Work(dm->dbKRV);
      // Given no completion text, because the kind is finished only after the flags below; K.Done
      // is logged by hand then.
      TStepEnd End(*this, nullptr, false, {&K.Lines});
      // An open table may hold rows read before other changes, so it is refreshed; otherwise
      // opening it reads the current ones.
      if (K.Lines.Active())
        K.Lines.Refresh();
      else
        K.Lines.Open();
      // The item number is part of the key as a double and must match exactly. That holds because
      // both sides read it with AsFloat.
      std::map<TLineKey, double> Moved;
      {
        Tdm::TQueryLoan Query(*dm, dm->quSearch2);
        EachRow(*Query, Latin(K.Moved), [&](TDataSet& R) {
          Moved[{R.Fields()[0]->AsString(), R.Fields()[1]->AsFloat()}] = Num(R, "ShipedQty");
        });
      }
      StartWalk(K.Lines.RecordCount());
      for (K.Lines.First(); !K.Lines.Eof(); K.Lines.Next()) {
        const QString BillNo = Str(K.Lines, "BillNo");
        const double ItemNo = Num(K.Lines, "ItemNo");
        // Called before any of the branches, so the continue below does not lose a step of the
        // progress bar.
        StepWalk(Text(K.LineText, BillNo + ";" + Str(K.Lines, "ItemNo")));
        const double Qty = Num(K.Lines, "Qty"), OpeningQty = Num(K.Lines, "OpeningQty");
        const double Shiped = Num(K.Lines, "ShipedQty"), CompletedQty = Num(K.Lines, "CompletedQty");
        const auto Found = Moved.find({BillNo, ItemNo});
        if (Found != Moved.end()) {
          if (Shiped - CompletedQty - (Qty - OpeningQty) == Found->second) continue;
          K.Lines.Edit();
          // Qty less OpeningQty is the part that counts as shipped without any stock movement.
          // With Qty 10, OpeningQty 8 and 5 moved, ShipedQty becomes 5 + 2 = 7.
          const double NewShiped = Found->second + (Qty - OpeningQty);
          Set(K.Lines, "ShipedQty", NewShiped);
          if (CompletedQty != 0) Set(K.Lines, "CompletedQty", Qty - NewShiped);
          K.Lines.Post();
        } else if (K.Purchase) {
          // A purchase-order line closed by hand and never received counts
          // as received in full.
          K.Lines.Edit();
          if (CompletedQty != 0) {
            Set(K.Lines, "CompletedQty", Qty);
            Set(K.Lines, "ShipedQty", Qty);
          } else {
            Set(K.Lines, "CompletedQty", 0);
            // Without movements only the opening part remains: Qty 10 and OpeningQty 8 give 2.
            Set(K.Lines, "ShipedQty", Qty - OpeningQty);
          }
          K.Lines.Post();
        } else if (CompletedQty == 0) {
          // A sales line without movements goes back to its opening part, but only while
          // CompletedQty is zero; otherwise it is left as it is.
          K.Lines.Edit();
          Set(K.Lines, "ShipedQty", Qty - OpeningQty);
          K.Lines.Post();
        }
      }
      Work.Commit();
    }
    {
      // A transaction of its own, begun after the quantities are committed: if a flag statement
      // fails, the new quantities stay and only the flags are rolled back.
      TOwnTransaction Work(dm->dbKRV);
      StartWalk(100);
      for (int I = 0; I < 4; ++I) {
        // A line is complete once ShipedQty reaches Qty, so a surplus counts as complete too. One
        // short line keeps its order open. An order without lines has no short one and is
        // therefore marked completed.
        RunSql(Latin(K.Flags[I]));
        ProgressBar1->setValue(kFlagProgress[I]);
      }
      Work.Commit();
    }
    Log(Text(K.Done));
    Log(QStringLiteral("-------------------"));
    ProgressBar1->setValue(0);
  }
}

// ---- Paid amounts of sales memos -----------------------------------------

void TfmAuditor::RecalCMPayment() {
  // Sets each memo's Paid to the sum of its CMPaid rows, or to its deposit when it has none. The
  // memo's net amount is worked out only for rows that need changing.
  Log(Text("CMPayment"));
  Status(Text("CMPayment"));
  TVODTable& Memos = dmPOS->taCmSearch;
  TOwnTransaction Work(dm->dbKRV);
  TStepEnd End(*this, "CMPaymentCompleted", false, {});
  OpenForStep(Memos, End);
  if (!Memos.IsEmpty()) {
    struct TSums {
      double Pay = 0, ForPay = 0;
    };
    std::map<QString, TSums> Tendered;
    {
      Tdm::TQueryLoan Query(*dm, dm->quSearch2);
      EachRow(*Query,
              QStringLiteral("Select BillNo, CurCode, Sum(PaidAmt) as TotalPay, sum(ForPaidAmt) as ForTotalPay  from "
                             "CMPaid Group by BillNo Order by BillNo;"),
              [&](TDataSet& R) { Tendered[Str(R, "BillNo")] = {Num(R, "TotalPay"), Num(R, "ForTotalPay")}; });
    }
    // The memo's net amounts as its search cursor shows them: unrounded,
    // taxes left out where prices include them.
    const bool TaxIncluded = CompanyTaxType == u"C";
    // Takes the column names as arguments so that one formula serves both currencies. Items of
    // 100, a discount of 5, rounding of 0.02 and taxes of 6 and 2 give 94.98 + 8 = 102.98, or
    // 94.98 where prices include tax.
    auto Net = [&](const char* ItemTotal, const char* Disc1, const char* Disc2, const char* Round, const char* Tax1,
                   const char* Tax2) {
      double V = Num(Memos, ItemTotal) - Num(Memos, Disc1) - Num(Memos, Disc2) - Num(Memos, Round);
      if (!TaxIncluded) V += Num(Memos, Tax1) + Num(Memos, Tax2);
      return V;
    };
    StartWalk(Memos.RecordCount());
    for (Memos.First(); !Memos.Eof(); Memos.Next()) {
      Status(Text("RecalCMPayment", Str(Memos, "BillNo")));
      const auto Found = Tendered.find(Str(Memos, "BillNo"));
      if (Found != Tendered.end()) {
        if (!(Num(Memos, "Paid") == Found->second.Pay && Num(Memos, "ForPaid") == Found->second.ForPay)) {
          const double NetAmt = Net("ItemTotal", "DiscAmt1", "DiscAmt2", "RoundAmt", "TaxAmt1", "TaxAmt2");
          const double ForNetAmt =
              Net("ForItemTotal", "ForDiscAmt1", "ForDiscAmt2", "ForRoundAmt", "ForTaxAmt1", "ForTaxAmt2");
          Memos.Edit();
          Set(Memos, "Paid", Found->second.Pay);
          // The gap is judged on NetAmt alone and the result applied to both currencies. A net
          // amount of 50.004 with 50.00 tendered leaves 0.004, so Paid becomes 50.004, replacing
          // the sum set just above, and ForPaid becomes ForNetAmt.
          if (WithinHalfCent(NetAmt - Found->second.Pay)) {
            Set(Memos, "ForPaid", ForNetAmt);
            Set(Memos, "Paid", NetAmt);
          } else {
            Set(Memos, "ForPaid", Found->second.ForPay);
          }
          Memos.Post();
        }
      } else if (!(Num(Memos, "Paid") == Num(Memos, "Deposit") && Num(Memos, "ForPaid") == Num(Memos, "ForDeposit"))) {
        // Reached only for a memo without CMPaid rows whose paid amounts differ from its deposit.
        Memos.Edit();
        Set(Memos, "Paid", Num(Memos, "Deposit"));
        Set(Memos, "ForPaid", Num(Memos, "ForDeposit"));
        Memos.Post();
      }
      StepWalk();
    }
  }
  Work.Commit();
  End.Done();
}

// ---- Stock on hand and on order ------------------------------------------

void TfmAuditor::CalStockBal() {
  // Rebuilds three quantities per stock item: on hand from the opening quantity and the stock
  // journal, on sales order and on purchase order from the lines still open.
  Log(Text("CalStockBal"));
  Status(Text("CalStockBal"));
  TVODTable& Stock = dm->taStockSearch;
  TOwnTransaction Work(dm->dbKRV);
  TStepEnd End(*this, "CalStockBalCompleted", true, {});
  OpenForStep(Stock, End);
  const std::map<QString, double> Moved = SumsByCode(quSumStock, "Qty");
  const std::map<QString, double> OnSo = SumsByCode(quStockOnSo, "Qty");
  const std::map<QString, double> OnPo = SumsByCode(quStockOnPo, "Qty");
  // A code missing from a sum counts as zero, so an item whose orders are all complete gets its
  // ordered quantities cleared.
  auto Of = [](const std::map<QString, double>& Sums, const QString& Code) {
    const auto Found = Sums.find(Code);
    return Found == Sums.end() ? 0.0 : Found->second;
  };
  StartWalk(Stock.RecordCount());
  for (Stock.First(); !Stock.Eof(); Stock.Next()) {
    const QString Code = Str(Stock, "StockCode");
    StepWalk(Text("RecalStockCode", Code));
    // Each stock row is edited and saved, with no comparison beforehand.
    Stock.Edit();
    if (Str(Stock, "STOCKTYPE") == u"S") {
      // A service is never held.
      for (const char* Name : {"OPENINGQTY", "OnHandQty", "SOQTY", "POQTY"}) Set(Stock, Name, 0);
    } else {
      // Going through nine decimals drops the noise of binary fractions: an opening 0.1 plus 0.2
      // moved is 0.30000000000000004 as a double and is stored as 0.3.
      Set(Stock, "OnHandQty", NineDecimals(Num(Stock, "OPENINGQTY") + Of(Moved, Code)));
      Set(Stock, "SOQTY", NineDecimals(Of(OnSo, Code)));
      Set(Stock, "POQTY", NineDecimals(Of(OnPo, Code)));
    }
    Stock.Post();
  }
  Work.Commit();
  End.Done();
}

// ---- Account balances per period and their roll-up -----------------------

void TfmAuditor::CalAccountCode() {
  // Works in two phases, each committed by itself. Phase A fills the balance rows of detail
  // accounts from the journal, and Phase B sums them up into the header accounts. An error in
  // Phase B leaves the work of Phase A in place.
  Log(Text("CalAccountCode"));
  Status(Text("CalAccountCode"));
  TStepEnd End(*this, "CalAccountCodeCompleted", true, {&taAcChartBal, &taAcChart, &quHeaderAC});
  // The period name of the opening row. It has to sort before the real periods: the running total
  // in Phase A starts from it, and Phase B takes the first row as the opening balance.
  const QString Opening = QStringLiteral("000000");
  // Phase A: every account's balance rows exist, carry the account's
  // place in the chart, and hold the journal's movements per period with
  // the running year to date.
  {
    TOwnTransaction Work(dm->dbKRV);
    // Separate from End so that the period table, if it was opened here, is released with this
    // phase and not held through Phase B.
    TStepEnd PhaseEnd(*this, nullptr, false, {});
    OpenForStep(dm->taPeriod, PhaseEnd);
    std::vector<QString> Periods;
    for (dm->taPeriod.First(); !dm->taPeriod.Eof(); dm->taPeriod.Next()) Periods.push_back(Str(dm->taPeriod, "Period"));
    std::map<std::pair<QString, QString>, double> Moved;
    quSumAcTotal.Close();
    quSumAcTotal.Open();
    for (quSumAcTotal.First(); !quSumAcTotal.Eof(); quSumAcTotal.Next())
      Moved[{Str(quSumAcTotal, "AcCode"), Str(quSumAcTotal, "AcPeriod")}] = Num(quSumAcTotal, "Bal");
    quSumAcTotal.Close();

    // The chart is the master of the balance rows, so it is opened first and the balance table is
    // reopened after it.
    taAcChart.Open();
    taAcChartBal.Close();
    taAcChartBal.Open();
    StartWalk(taAcChart.RecordCount());
    for (taAcChart.First(); !taAcChart.Eof(); taAcChart.Next()) {
      const QString Code = Str(taAcChart, "AcCode");
      StepWalk(Text("RecalAccountCode", Code));
      const QString Level = Str(taAcChart, "ACLevel"), UpLevel = Str(taAcChart, "ULCode");
      const bool Detail = F(taAcChart, "DetailAc")->AsBoolean();
      const double OpeningBal = Num(taAcChart, "OpeningBal");
      // Level, detail flag and parent code are copied from the chart into each balance row. The
      // parent code matters most: Phase B finds the children of a header by the ULCode in these
      // rows.
      auto PlaceDiffers = [&] {
        return Str(taAcChartBal, "ACLevel") != Level || F(taAcChartBal, "DetailAC")->AsBoolean() != Detail ||
               Str(taAcChartBal, "ULCode") != UpLevel;
      };
      auto CopyPlace = [&] {
        F(taAcChartBal, "ACLevel")->SetAsString(Level);
        F(taAcChartBal, "DetailAC")->SetAsBoolean(Detail);
        F(taAcChartBal, "ULCode")->SetAsString(UpLevel);
      };
      // Leaves the new row unposted. The checks of State below see that the table is not browsing,
      // fill in the rest and post, so a new row and a changed one share the same code.
      auto Begin = [&](const QString& Period) {
        taAcChartBal.Append();
        F(taAcChartBal, "AcCode")->SetAsString(Code);
        F(taAcChartBal, "Period")->SetAsString(Period);
      };
      // The opening row.
      if (!taAcChartBal.FindKey({Key(Code), Key(Opening)})) {
        Begin(Opening);
      } else if (PlaceDiffers() || Num(taAcChartBal, "CurBal") != OpeningBal ||
                 OpeningBal != Num(taAcChartBal, "YTDBal")) {
        taAcChartBal.Edit();
      }
      // Still browsing means that the row exists and nothing differs, so nothing is written. In
      // the opening row both CurBal and YTDBal hold the opening balance.
      if (taAcChartBal.State() != dsBrowse) {
        CopyPlace();
        Set(taAcChartBal, "CurBal", OpeningBal);
        Set(taAcChartBal, "YTDBal", OpeningBal);
        taAcChartBal.Post();
      }
      // A row for every period.
      for (const QString& Period : Periods) {
        // Done for header accounts as well, which leave the loop only further down: Phase B writes
        // into existing rows and creates none.
        if (!taAcChartBal.FindKey({Key(Code), Key(Period)}))
          Begin(Period);
        else if (PlaceDiffers())
          taAcChartBal.Edit();
        if (taAcChartBal.State() != dsBrowse) {
          CopyPlace();
          taAcChartBal.Post();
        }
      }
      // A header account gets its rows here but no amounts; those come from its children in Phase
      // B.
      if (!Detail) continue;
      // The movements of each period and the running year to date; a
      // period the journal has but the balance rows lack adds nothing.
      double Running = 0;
      // The walk sees only this account's rows, in period order. An opening of 100 with movements
      // of 50 and -30 gives YTDBal 100, 150 and 120, and Running ends at 120. Met in another
      // order, the year to date would be wrong.
      for (taAcChartBal.First(); !taAcChartBal.Eof(); taAcChartBal.Next()) {
        const QString Period = Str(taAcChartBal, "Period");
        double CurBal = Num(taAcChartBal, "CurBal");
        double YTDBal = Num(taAcChartBal, "YTDBal");
        if (Period != Opening) {
          const auto Found = Moved.find({Code, Period});
          // A period without journal rows is set to zero, which clears an amount left from entries
          // that are gone.
          CurBal = Found == Moved.end() ? 0.0 : Found->second;
        } else if (CurBal != OpeningBal || OpeningBal != YTDBal) {
          CurBal = OpeningBal;
          YTDBal = OpeningBal;
        }
        Running += CurBal;
        if (YTDBal != Running) YTDBal = Running;
        if (CurBal != Num(taAcChartBal, "CurBal") || YTDBal != Num(taAcChartBal, "YTDBal")) {
          taAcChartBal.Edit();
          Set(taAcChartBal, "CurBal", CurBal);
          Set(taAcChartBal, "YTDBal", YTDBal);
          taAcChartBal.Post();
        }
      }
      // After the last period the running total is the account's current balance. CurBal is not
      // part of the chart's index, so saving it does not move the row in the outer walk.
      if (Running != Num(taAcChart, "CurBal")) {
        taAcChart.Edit();
        Set(taAcChart, "CurBal", Running);
        taAcChart.Post();
      }
    }
    Work.Commit();
    taAcChartBal.Close();
    taAcChart.Close();
  }

  // Phase B: header accounts from the deepest level up, each the sum of
  // its children's rows as saved so far in this run. Level 6 is the
  // chart's floor and never a roll-up.
  {
    TOwnTransaction Work(dm->dbKRV);
    struct THeader {
      QString Code;
      QString Level;
      bool Detail;
    };
    // The headers are copied out and the query closed before the loop starts, because the loop
    // changes the chart that the query reads.
    std::vector<THeader> Headers;
    quHeaderAC.Close();
    quHeaderAC.Open();
    for (quHeaderAC.First(); !quHeaderAC.Eof(); quHeaderAC.Next())
      Headers.push_back({Str(quHeaderAC, "AcCode"), Str(quHeaderAC, "ACLevel"), F(quHeaderAC, "DetailAc")->AsBoolean()});
    quHeaderAC.Close();
    taAcChart.Open();
    taAcChartBal.Open();
    StartWalk(static_cast<int>(Headers.size()));
    QCoreApplication::processEvents();
    struct TSums {
      double Cur = 0, Ytd = 0;
    };
    for (const THeader& H : Headers) {
      StepWalk(Text("RecalAccountCode", H.Code));
      // FindKey also places the chart on this header, and that is what makes taAcChartBal show the
      // header's own rows below.
      if (H.Detail || H.Level == u"6" || !taAcChart.FindKey({Key(H.Code)})) continue;
      std::map<QString, TSums> Children;
      {
        Tdm::TQueryLoan Query(*dm, dm->quSearch);
        Query->Close();
        // Runs anew for each header, so it picks up what this loop has just posted for the headers
        // beneath it. Run once for all headers, it would miss those new sums.
        Query->SetSQLText(QStringLiteral(
            "Select Period, sum(CurBal) as C, sum(YTDBal) as Y from AcBal where ULCode = :Code Group by Period"));
        Query->ParamByName(QStringLiteral("Code"))->SetAsString(H.Code);
        Query->Open();
        for (Query->First(); !Query->Eof(); Query->Next())
          Children[Str(*Query, "Period")] = {Num(*Query, "C"), Num(*Query, "Y")};
      }
      bool First = true;
      double FirstCur = 0, LastYtd = 0;
      bool Any = false;
      for (taAcChartBal.First(); !taAcChartBal.Eof(); taAcChartBal.Next()) {
        const auto Found = Children.find(Str(taAcChartBal, "Period"));
        // A period in which no child has a row gives zeros, so old amounts in the header are
        // cleared.
        const TSums Sums = Found == Children.end() ? TSums{} : Found->second;
        if (Sums.Cur != Num(taAcChartBal, "CurBal") || Sums.Ytd != Num(taAcChartBal, "YTDBal")) {
          taAcChartBal.Edit();
          Set(taAcChartBal, "CurBal", Sums.Cur);
          Set(taAcChartBal, "YTDBal", Sums.Ytd);
          taAcChartBal.Post();
        }
        // The first row is the opening one and the last holds the final year to date. Children
        // with openings of 100 and 40 give the header an OpeningBal of 140; final YTDBal values of
        // 120 and 60 give it a CurBal of 180.
        if (First) FirstCur = Sums.Cur;
        First = false;
        LastYtd = Sums.Ytd;
        Any = true;
      }
      // Without balance rows there is nothing to take the figures from, and the header keeps its
      // own instead of being set to zero.
      if (!Any) continue;
      const bool OpeningDiffers = Num(taAcChart, "OpeningBal") != FirstCur;
      const bool CurDiffers = Num(taAcChart, "CurBal") != LastYtd;
      if (OpeningDiffers || CurDiffers) {
        taAcChart.Edit();
        if (OpeningDiffers) Set(taAcChart, "OpeningBal", FirstCur);
        if (CurDiffers) Set(taAcChart, "CurBal", LastYtd);
        taAcChart.Post();
      }
    }
    Work.Commit();
  }
  // Reached only when both phases have committed.
  End.Done();
}
