// The accounting data module's tables, work tables and the life cycle the
// three document headers share: new-record defaults and numbers, the copy
// of stored lines into the work table when editing starts, the date tests,
// the stamps before posting, cancel and open.

#include "accounting/accounting_data_module.h"

#include <algorithm>
#include <cmath>

#include "accounting/payments/payment_rules.h"
#include "core/base/app_globals.h"
#include "core/company/data_module.h"
#include "core/base/shared_routines.h"
#include "engine/catalog/catalog_object.h"
#include "platform/data/fields.h"
#include "platform/lang/message_service.h"
#include "platform/rtl/exception.h"

// Sets up the stored voucher and payment tables and their work tables, and carries a document
// header from insert or edit to post or cancel. SetupTables binds the tables and hangs the rules
// on their events, so control mostly arrives from a dataset changing state rather than from a
// direct call. When editing starts, stored lines are copied to a work table and the kind's line
// source is pointed at it; a cancel empties the work table and points the source back at the
// stored lines. FRestoring, InsertingItemLine and ImportingData switch parts of these rules off. A
// kind's work table has to be opened before its header is edited.
TdmKLD* dmKLD = nullptr;

namespace {

QString Quoted(const QString& Name) { return QString::fromStdU16String(QuoteIdentifier(Name.toStdU16String())); }

// Text columns carry the collation "UNI"; numbers are FLOAT, flags BOOLEAN.
QString Text(const char* Name, int Size) {
  return Quoted(QString::fromLatin1(Name)) + QStringLiteral(" VARCHAR(%1) COLLATE \"UNI\"").arg(Size);
}
QString Float(const char* Name) { return Quoted(QString::fromLatin1(Name)) + QStringLiteral(" FLOAT"); }

// The copy in taTVBeforeEdit moves values by field name, so the columns it lists must exist here
// under those names. SItemNo and Edited are not in that list and stay unset by the copy.
QString CreateTVItem() {
  return QStringLiteral("CREATE TABLE ") + Quoted(kTVItemTable) + QStringLiteral(" (") + Text("JnlNo", 20) + ", " +
         Float("ItemNo") + ", " + Float("SItemNo") + ", " + Text("AcCode", 15) + ", " +
         Quoted(QStringLiteral("Edited")) + " BOOLEAN, " + Text("JobCode", 15) + ", " + Text("ChequeNo", 30) + ", " +
         Float("Dr") + ", " + Float("Cr") + ", " + Text("Remark1", 60) + ", " + Text("Remark2", 60) +
         QStringLiteral(", CONSTRAINT \"PrimaryKey\" PRIMARY KEY (\"JnlNo\", \"ItemNo\"))");
}

// One layout serves both the client and the vendor work table; only the table name differs.
// PaymentBeforeEdit copies nineteen of these columns from the stored paid items by name, all but
// SItemNo, so a column renamed here must be renamed in its field list too.
QString CreatePaymentItems(const QString& Table) {
  QStringList Columns = {Text("SqNo", 20),    Float("ItemNo"),       Text("JnlNo", 20),   Float("SItemNo"),
                         Text("BillNo", 20),  Text("MCode", 20),     Float("ItemTotal"),  Float("ForItemTotal"),
                         Text("CurCode", 4),  Float("CurRate"),      Float("Paid"),       Float("ForPaid"),
                         Float("Pay"),        Float("ForPay"),       Float("JnlPay"),     Float("ForJnlPay"),
                         Float("PaidDiscRate"), Float("PaidDiscAmt"), Float("ExchangeAmt"), Text("Salesman", 20)};
  return QStringLiteral("CREATE TABLE ") + Quoted(Table) + QStringLiteral(" (") + Columns.join(QStringLiteral(", ")) +
         QStringLiteral(", CONSTRAINT \"PrimaryKey\" PRIMARY KEY (\"SqNo\", \"ItemNo\"))");
}

// The register's statement as the rest of the program makes it.
QString CreateBillNo() {
  // The key pairs the bill with the line number, so one bill may stand on two lines of a payment,
  // but the same line cannot be registered twice.
  return QStringLiteral("CREATE TABLE ") + Quoted(kBillNoTable) + QStringLiteral(" (") + Text("BillNo", 40) + ", " +
         Float("SItemNo") + ", " + Text("MCODE", 40) + ", " + Float("Qty") +
         QStringLiteral(", CONSTRAINT \"PK_BILLNO\" PRIMARY KEY (\"BillNo\", \"SITEMNO\"))");
}

QString Str(TDataSet* D, const char* Name) { return D->FieldByName(QString::fromLatin1(Name))->AsString(); }
// A null reads as 0, so sums such as the balance or the next revision work on a header whose
// amounts were not filled in yet.
double Num(TDataSet* D, const char* Name) {
  const TField* F = D->FieldByName(QString::fromLatin1(Name));
  return F->IsNull() ? 0.0 : F->AsFloat();
}
void SetStr(TDataSet* D, const char* Name, const QString& V) { D->FieldByName(QString::fromLatin1(Name))->SetAsString(V); }
void SetNum(TDataSet* D, const char* Name, double V) { D->FieldByName(QString::fromLatin1(Name))->SetAsFloat(V); }

// A name the dataset does not have is passed over, because FindField answers null where
// FieldByName in the helpers above raises. A misspelt name therefore shows up only as a missing
// format.
void SetFormats(TDataSet& D, std::initializer_list<const char*> Names, const char* Display, const char* Edit) {
  for (const char* Name : Names)
    if (TField* F = D.FindField(QString::fromLatin1(Name))) {
      F->SetDisplayFormat(QString::fromLatin1(Display));
      F->SetEditFormat(QString::fromLatin1(Edit));
    }
}

// The caller owns the field until it hands it to a dataset with AddField.
std::unique_ptr<TField> MakeField(TFieldType Type, const char* Name, int Size, TFieldKind Kind) {
  std::unique_ptr<TField> F = CreateFieldForType(Type, Size);
  F->SetFieldName(QString::fromLatin1(Name));
  F->SetFieldKind(Kind);
  return F;
}

// The value of Key in Table is searched in FromKey of From, and Result of the row found is shown
// under Name. For a client payment, MCode finds the taClient row with that MCode and its EName
// appears as ClientName.
void AddLookup(TDataSet& Table, const char* Name, int Size, TDataSet* From, const char* Key, const char* FromKey,
               const char* Result) {
  std::unique_ptr<TField> F = MakeField(TFieldType::ftWideString, Name, Size, fkLookup);
  F->SetLookupDataSet(From);
  F->SetKeyFields(QString::fromLatin1(Key));
  F->SetLookupKeyFields(QString::fromLatin1(FromKey));
  F->SetLookupResultField(QString::fromLatin1(Result));
  Table.AddField(std::move(F));
}

}  // namespace

// A constructor that throws gets no destructor call, so the pointers SetupTables has already put
// into the main module's list must be taken out here before the members die. Only the first module
// made becomes dmKLD; a second one leaves the global alone.
TdmKLD::TdmKLD(Tdm& Main) : FMain(Main) {
  try {
    SetupTables();
  } catch (...) {
    Detach();
    throw;
  }
  if (dmKLD == nullptr) dmKLD = this;
}

// The main module outlives the tables here, so what it holds of them has to go: the journal's link
// to dsTV and the pointers in OtherDataSets. An exception must not leave a destructor, hence the
// catch around the closing.
TdmKLD::~TdmKLD() {
  try {
    CloseAll();
  } catch (...) {
    // Going away: a table that will not close goes with its session.
  }
  UnlinkJournal();
  Detach();
  if (dmKLD == this) dmKLD = nullptr;
}

// Entries are found by address, so this also works after a setup that stopped halfway. The list
// must name each table that SetupTables binds; one left out would stay behind as a dangling
// pointer. FJnlPost is missing because it is not bound through Bind.
void TdmKLD::Detach() noexcept {
  std::erase_if(FMain.OtherDataSets, [this](TDataSet* D) {
    return D == &taTV || D == &taTVItem || D == &taTVSearch || D == &taCP || D == &taCPItem || D == &taVP ||
           D == &taVpItem || D == &taInvPaidItem || D == &quUnpayInv;
  });
}

void TdmKLD::SetupTables() {
  // Binding also registers the table with the main module. A table added here needs its place in
  // Detach, FindDataSet and CloseAll as well.
  auto Bind = [&](TVODDBDataSet& T, const char* Name, TVODDatabase& Db) {
    T.Name = QString::fromLatin1(Name);
    T.SetSessionName(Db.SessionName());
    T.SetDatabaseName(Db.DatabaseName());
    FMain.OtherDataSets.push_back(&T);
  };
  Bind(taTV, "taTV", FMain.dbKRV);
  taTV.SetTableName(QStringLiteral("tv"));
  taTV.SetIndexFieldNames(QStringLiteral("JNLNO"));
  Bind(taTVSearch, "taTVSearch", FMain.dbKRV);
  taTVSearch.SetTableName(QStringLiteral("tv"));
  taTVSearch.SetIndexFieldNames(QStringLiteral("JNLNO"));
  Bind(taTVItem, "taTVItem", FMain.MemDB);
  taTVItem.SetTableName(kTVItemTable);
  taTVItem.SetIndexFieldNames(QStringLiteral("JnlNo;ItemNo"));
  Bind(taCP, "taCP", FMain.dbKRV);
  taCP.SetTableName(QStringLiteral("cp"));
  taCP.SetIndexFieldNames(QStringLiteral("JnlNo"));
  Bind(taCPItem, "taCPItem", FMain.MemDB);
  taCPItem.SetTableName(kCPItemTable);
  taCPItem.SetIndexFieldNames(QStringLiteral("SqNo;ItemNo"));
  Bind(taVP, "taVP", FMain.dbKRV);
  taVP.SetTableName(QStringLiteral("vp"));
  taVP.SetIndexFieldNames(QStringLiteral("JnlNo"));
  Bind(taVpItem, "taVpItem", FMain.MemDB);
  taVpItem.SetTableName(kVPItemTable);
  taVpItem.SetIndexFieldNames(QStringLiteral("SqNo;ItemNo"));
  Bind(taInvPaidItem, "taInvPaidItem", FMain.dbKRV);
  taInvPaidItem.SetTableName(QStringLiteral("invpaiditem"));
  taInvPaidItem.SetIndexFieldNames(QStringLiteral("SqNo;ItemNo"));
  Bind(quUnpayInv, "quUnpayInv", FMain.dbKRV);
  quUnpayInv.SetSQL({QStringLiteral("Select *"), QStringLiteral("from InvUnpay"),
                     QStringLiteral("where FullPaid=False and MCode=:MCode"), QStringLiteral("Order by BillNo, BillDate;")});

  // The line sources start on the stored rows, the journal for vouchers and the paid items for
  // payments. Starting an insert or edit moves them to the work table through LineSource, and a
  // cancel moves them back.
  const std::pair<TDataSource*, std::pair<const char*, TDataSet*>> Sources[] = {
      {&dsTV, {"dsTV", &taTV}},          {&dsTVItem, {"dsTVItem", &FMain.taJnl}},
      {&dsCp, {"dsCp", &taCP}},          {&dsCpItem, {"dsCpItem", &taInvPaidItem}},
      {&dsVP, {"dsVP", &taVP}},          {&dsVPItem, {"dsVPItem", &taInvPaidItem}}};
  for (const auto& [Source, Of] : Sources) {
    Source->Name = QString::fromLatin1(Of.first);
    Source->SetDataSet(Of.second);
    Source->SetAutoEdit(false);
  }
  FJnlPost.Name = QStringLiteral("taJnlPost");
  FJnlPost.SetSessionName(FMain.dbKRV.SessionName());
  FJnlPost.SetDatabaseName(FMain.dbKRV.DatabaseName());
  FJnlPost.SetTableName(QStringLiteral("Jnl"));
  FJnlPost.SetIndexFieldNames(QStringLiteral("SqNo;ItemNo"));
  // Whatever the main journal does at a row's events and errors, this one
  // does too, as it is at the time: the balances follow its rows the same.
  for (TDataSetNotifyEvent TDataSet::*Event :
       {&TDataSet::BeforeInsert, &TDataSet::AfterInsert, &TDataSet::OnNewRecord, &TDataSet::BeforeEdit,
        &TDataSet::AfterEdit, &TDataSet::BeforePost, &TDataSet::AfterPost, &TDataSet::BeforeCancel,
        &TDataSet::AfterCancel, &TDataSet::BeforeDelete, &TDataSet::AfterDelete})
    FJnlPost.*Event = [this, Event](TDataSet* D) {
      // The handler is looked up when the event fires, so one assigned to taJnl after this setup
      // still counts. It is given D, which is FJnlPost, and thus acts on the row being written
      // here and not on the row taJnl stands on.
      if (const TDataSetNotifyEvent& Main = FMain.taJnl.*Event) Main(D);
    };
  for (TDataSetErrorEvent TDataSet::*Event : {&TDataSet::OnPostError, &TDataSet::OnDeleteError, &TDataSet::OnEditError})
    FJnlPost.*Event = [this, Event](TDataSet* D, const Exception& E, TDataAction& Action) {
      if (const TDataSetErrorEvent& Main = FMain.taJnl.*Event) Main(D, E, Action);
    };
  // The paid items have one link, and it starts on the client payment. Work on a vendor payment
  // has to turn it to dsVP for a while, as PaymentBeforeEdit does with TFollowMaster.
  taInvPaidItem.SetMasterSource(&dsCp);
  taInvPaidItem.SetMasterFields(QStringLiteral("SqNo"));

  // Calculated and looked-up fields; the stored ones are made at open.
  taTV.AddField(MakeField(TFieldType::ftFloat, "Balance", 0, fkCalculated));
  AddLookup(taTVItem, "EName", 60, &FMain.taAcChartSearch, "AcCode", "AcCode", "EName");
  AddLookup(taCP, "ClientName", 60, &FMain.taClient, "MCode", "MCode", "EName");
  AddLookup(taCP, "ArCode", 20, &FMain.taClient, "MCode", "MCode", "ARCode");
  AddLookup(taVP, "VendorName", 60, &FMain.taClient, "MCode", "MCode", "EName");
  AddLookup(taVP, "ApCode", 20, &FMain.taClient, "MCode", "MCode", "APCode");
  quUnpayInv.AddField(MakeField(TFieldType::ftFloat, "ForBalance", 0, fkCalculated));

  // The change handlers and formats are set after opening because the stored fields do not exist
  // before it. They are set again at each opening.
  taTV.AfterOpen = [this](TDataSet* D) {
    taTVAfterOpen(D);
    D->FieldByName(QStringLiteral("JNLDATE"))->OnChange = [this](TField* F) { taTVJNLDATEChange(F); };
    SetFormats(*D, {"TOTALDR", "TOTALCR"}, "#,0.00", "#0.00");
    SetFormats(*D, {"Balance"}, "#,0.00", "#,0.00");
  };
  taTV.BeforeInsert = [this](TDataSet* D) { taTVBeforeInsert(D); };
  taTV.OnNewRecord = [this](TDataSet* D) { taTVNewRecord(D); };
  taTV.BeforeEdit = [this](TDataSet* D) { taTVBeforeEdit(D); };
  taTV.BeforePost = [this](TDataSet* D) { taTVBeforePost(D); };
  taTV.AfterPost = [this](TDataSet* D) { taTVAfterPost(D); };
  taTV.AfterCancel = [this](TDataSet* D) { taTVAfterCancel(D); };
  taTV.BeforeDelete = [this](TDataSet* D) { taTVBeforeDelete(D); };
  taTV.OnCalcFields = [this](TDataSet* D) { taTVCalcFields(D); };
  taTVSearch.OnCalcFields = [this](TDataSet* D) { taTVCalcFields(D); };
  taTVSearch.AddField(MakeField(TFieldType::ftFloat, "Balance", 0, fkCalculated));

  taTVItem.OnNewRecord = [this](TDataSet* D) { taTVItemNewRecord(D); };
  taTVItem.BeforePost = [this](TDataSet* D) { taTVItemBeforePost(D); };
  taTVItem.AfterPost = [this](TDataSet* D) { taTVItemAfterPost(D); };
  taTVItem.BeforeDelete = [this](TDataSet* D) { taTVItemBeforeDelete(D); };
  taTVItem.AfterDelete = [this](TDataSet* D) { taTVItemAfterDelete(D); };
  taTVItem.AfterOpen = [](TDataSet* D) { SetFormats(*D, {"Dr", "Cr"}, "#,0.00", "#0.00"); };

  // Client and vendor payments share one set of handlers. K is captured by value, as the loop
  // variable is gone when the events fire; H and W serve only while the handlers are being
  // assigned.
  for (TKldKind K : {kkCP, kkVP}) {
    TVODTable& H = Header(K);
    H.AfterOpen = [this, K](TDataSet* D) {
      HeaderAfterOpen(K, D);
      D->FieldByName(QStringLiteral("JnlDate"))->OnChange = [this, K](TField* F) { HeaderDateChange(K, F); };
      for (const char* R : {"Remark1", "Remark2"})
        D->FieldByName(QString::fromLatin1(R))->OnChange = [this, K](TField* F) { PaymentRemarkChange(K, F); };
      D->FieldByName(QStringLiteral("CurRate"))->OnChange = [this, K](TField* F) { PaymentCurRateChange(K, F); };
      SetFormats(*D, {"TotalPaid", "ForTotalPaid", "TotalDiscAmt", "ForTotalDiscAmt", "TotalExchangeAmt"}, "#,0.00",
                 "#0.00");
      SetFormats(*D, {"CurRate"}, "#,0.0000", K == kkCP ? "#0.00000" : "#0.0000");
    };
    H.BeforeInsert = [this, K](TDataSet* D) { HeaderBeforeInsert(K, D); };
    H.OnNewRecord = [this, K](TDataSet* D) { HeaderNewRecord(K, D); };
    H.BeforeEdit = [this, K](TDataSet* D) { PaymentBeforeEdit(K, D); };
    H.BeforePost = [this, K](TDataSet* D) { HeaderBeforePost(K, D); };
    H.AfterCancel = [this, K](TDataSet* D) { HeaderAfterCancel(K, D); };
    H.AfterPost = [this, K](TDataSet* D) { PaymentAfterPost(K, D); };
    H.BeforeDelete = [this, K](TDataSet* D) { PaymentBeforeDelete(K, D); };
    TVODTable& W = WorkTable(K);
    W.BeforeInsert = [this, K](TDataSet* D) { PaymentItemBeforeInsert(K, D); };
    W.OnNewRecord = [this, K](TDataSet* D) { PaymentItemNewRecord(K, D); };
    W.BeforeEdit = [this, K](TDataSet* D) { PaymentItemBeforeEdit(K, D); };
    W.BeforePost = [this, K](TDataSet* D) { PaymentItemBeforePost(K, D); };
    W.AfterPost = [this, K](TDataSet* D) { PaymentItemAfterPost(K, D); };
    W.BeforeCancel = [this, K](TDataSet* D) { PaymentItemBeforeCancel(K, D); };
    W.AfterCancel = [this, K](TDataSet* D) { PaymentItemAfterCancel(K, D); };
    W.BeforeDelete = [this, K](TDataSet* D) { PaymentItemBeforeDelete(K, D); };
    W.AfterDelete = [this, K](TDataSet* D) { PaymentItemAfterDelete(K, D); };
    WorkTable(K).AfterOpen = [](TDataSet* D) {
      SetFormats(*D, {"ForItemTotal", "ForPaid", "ForPay", "ForJnlPay", "ExchangeAmt"}, "#,0.00", "#0.00");
      SetFormats(*D, {"CurRate"}, "#,0.0000", "#0.0000");
    };
  }
  taInvPaidItem.AfterPost = [this](TDataSet* D) { taInvPaidItemAfterPost(D); };
  taInvPaidItem.BeforeDelete = [this](TDataSet* D) { taInvPaidItemBeforeDelete(D); };
  taInvPaidItem.AfterOpen = [](TDataSet* D) {
    SetFormats(*D, {"JnlCurRate", "CurRate"}, "#,0.0000", "#0.0000");
    // The quoted percent sign is plain text and scales nothing: a stored 7.5 is shown as 7.50%.
    SetFormats(*D, {"PaidDiscRate"}, "#,0.00'%'", "#0.00");
    SetFormats(*D,
               {"ItemTotal", "ForItemTotal", "Paid", "ForPaid", "Pay", "ForPay", "JnlPay", "ForJnlPay", "PaidDiscAmt",
                "ExchangeAmt"},
               "#,0.00", "#0.00");
  };
  quUnpayInv.OnCalcFields = [this](TDataSet* D) { quUnpayInvCalcFields(D); };
  quUnpayInv.AfterOpen = [](TDataSet* D) {
    SetFormats(*D,
               {"ForSalesComAmt", "SalesComAmt", "DiscAmt", "ItemTotal", "ForItemTotal", "OPaid", "ForOPaid", "Paid",
                "ForPaid", "ForBalance"},
               "#,0.00", "#0.00");
    SetFormats(*D, {"SalesComRate", "DiscRate"}, "#,0.00'%'", "#0.00");
    SetFormats(*D, {"CurRate"}, "#,0.0000", "#0.0000");
  };
}

// The case of the name does not matter, and an unknown name gives null. The posting journal is
// left out, so asking for taJnlPost finds nothing here.
TDataSet* TdmKLD::FindDataSet(const QString& Name) {
  for (TDataSet* D : std::initializer_list<TDataSet*>{&taTV, &taTVItem, &taTVSearch, &taCP, &taCPItem, &taVP,
                                                      &taVpItem, &taInvPaidItem, &quUnpayInv})
    if (D->Name.compare(Name, Qt::CaseInsensitive) == 0) return D;
  return nullptr;
}

// One table that fails to close does not keep the rest open: the loop goes on, the first message
// is kept, and it is raised once at the end. Later messages are dropped.
void TdmKLD::CloseAll() {
  bool Failed = false;
  std::string Message;
  for (TDataSet* D : std::initializer_list<TDataSet*>{&taTVItem, &taTVSearch, &taTV, &FJnlPost, &taCPItem, &taVpItem,
                                                      &taInvPaidItem, &taCP, &taVP, &quUnpayInv}) {
    try {
      D->Close();
    } catch (const std::exception& E) {
      if (!Failed) Message = E.what();
      Failed = true;
    }
  }
  if (Failed) throw Exception(QString::fromStdString(Message).toStdU16String());
}

// ---- Entry windows

void TdmKLD::RegisterEntryForm(TKldKind K, TKldEntryForm* Form) { FForms[K] = Form; }

// The slot is cleared only if it still holds this window. If a second window of the same kind
// registered meanwhile, the first one's closing leaves it in place.
void TdmKLD::UnregisterEntryForm(TKldKind K, TKldEntryForm* Form) {
  if (FForms[K] == Form) FForms[K] = nullptr;
}

bool TdmKLD::EntryFormShowing(TKldKind K) const { return FForms[K] != nullptr && FForms[K]->Showing(); }

void TdmKLD::FocusDate(TKldKind K) {
  if (!EntryFormShowing(K)) return;
  FForms[K]->FocusControl(K == kkTV ? QStringLiteral("DBDTVoucherDate") : QStringLiteral("DBEditJnlDate"));
}

// The journal is closed while its index and link change, and is open afterwards whether or not it
// was before. The index must begin with SqNo, since that is the column matched with the header's
// SQNO to limit the rows.
void TdmKLD::LinkJournal() {
  TVODTable& Jnl = FMain.taJnl;
  const bool WasOpen = Jnl.Active();
  if (WasOpen) Jnl.Close();
  Jnl.SetIndexFieldNames(QStringLiteral("SqNo;ItemNo"));
  Jnl.SetMasterSource(&dsTV);
  Jnl.SetMasterFields(QStringLiteral("SQNO"));
  Jnl.Open();
}

void TdmKLD::UnlinkJournal() {
  TVODTable& Jnl = FMain.taJnl;
  // A link that someone else has put on the journal is left untouched.
  if (Jnl.MasterSource() != &dsTV) return;
  try {
    Jnl.SetMasterSource(nullptr);
    Jnl.SetMasterFields(QString());
  } catch (...) {
    // The journal closes with its session.
  }
}

// ---- Work tables

void TdmKLD::OpenWorkTable(TKldKind K) {
  const QString Name = K == kkTV ? kTVItemTable : K == kkCP ? kCPItemTable : kVPItemTable;
  // CreateTempTable is asked here as a question: true means the table is missing and its CREATE
  // statement must be run below. CloseWorkTable reads the same answer the other way round and
  // drops the table on false.
  const bool WorkMissing = FMain.CreateTempTable(Name);
  const bool RegisterMissing = FMain.CreateTempTable(kBillNoTable);
  if (!FMain.MemDB.Connected()) FMain.MemDB.Open();
  auto Run = [this](const QString& Sql) {
    Tdm::TQueryLoan Query(FMain, FMain.quMemDB);
    Query->SetSQLText(Sql);
    Query->ExecSQL();
    Query->Close();
  };
  if (WorkMissing) Run(K == kkTV ? CreateTVItem() : CreatePaymentItems(Name));
  if (RegisterMissing) Run(CreateBillNo());
  TVODTable& Work = WorkTable(K);
  if (!Work.Active()) Work.Open();
  if (!FMain.taBillNo.Active()) FMain.taBillNo.Open();
}

void TdmKLD::CloseWorkTable(TKldKind K) {
  const QString Name = K == kkTV ? kTVItemTable : K == kkCP ? kCPItemTable : kVPItemTable;
  if (K == kkTV) ReleaseTVWorkStatements();
  WorkTable(K).Close();
  // The three kinds share one register. Closing the work table of any kind closes and drops it
  // too, and the next OpenWorkTable makes it anew.
  FMain.taBillNo.Close();
  // A table that will not go stays until the next window makes it again.
  try {
    if (!FMain.CreateTempTable(Name)) FMain.ExecSQL(FMain.MemDB, QStringLiteral("Drop TABLE ") + Quoted(Name));
  } catch (...) {
  }
  try {
    if (!FMain.CreateTempTable(QStringLiteral("billno")))
      FMain.ExecSQL(FMain.MemDB, QStringLiteral("Drop TABLE ") + Quoted(QStringLiteral("billno")));
  } catch (...) {
  }
}

void TdmKLD::OpenTVItemTable() { OpenWorkTable(kkTV); }
void TdmKLD::CloseTVItemTable() { CloseWorkTable(kkTV); }
void TdmKLD::OpenCPItemTable() { OpenWorkTable(kkCP); }
void TdmKLD::CloseCPItemTable() { CloseWorkTable(kkCP); }
void TdmKLD::OpenVPItemTable() { OpenWorkTable(kkVP); }
void TdmKLD::CloseVPItemTable() { CloseWorkTable(kkVP); }

// Empties the kind's work table and the bill register together, for vouchers as well, so that no
// entry of an earlier document remains. Closed tables are skipped. OnlyWhenRows also skips tables
// already empty, which saves the statement and the refresh.
void TdmKLD::EmptyWork(TKldKind K, bool OnlyWhenRows) {
  TVODTable& Work = WorkTable(K);
  for (TVODTable* T : {&Work, &FMain.taBillNo}) {
    if (!T->Active()) continue;
    if (OnlyWhenRows && T->IsEmpty()) continue;
    if (T == &taTVItem)
      EmptyTVWork();
    else
      // Emptied whole: a delete takes and gives back a lock and an index
      // entry for every line (half a payment's save went there). The work
      // table and the register are the module's own in the memory database,
      // where no transaction runs and no other table refers to them. So
      // their constraints are not checked row by row first: no key of
      // theirs is referred to, no column is required, and the check read
      // every line again for nothing (a save's emptying cost twice what it
      // does without).
      FMain.ExecSQL(FMain.MemDB,
                    QStringLiteral("EMPTY TABLE ") + Quoted(T->TableName()) + QStringLiteral(" IGNORE CONSTRAINTS"));
    T->Refresh();
  }
}

// ---- Header life cycle

bool TdmKLD::Editable(TKldKind K) {
  const TDataSetState S = Header(K).State();
  return S == dsEdit || S == dsInsert;
}

void TdmKLD::HeaderAfterOpen(TKldKind, TDataSet* DataSet) {
  // A line insert or an import that reopens the table must not have its position moved to the last
  // document.
  if (InsertingItemLine || ImportingData) return;
  DataSet->Last();
}

void TdmKLD::HeaderBeforeInsert(TKldKind K, TDataSet*) {
  // While a header is put back after a failed save, its lines are still in the work table. Going
  // on would empty that table and lose what was typed, so this test must stay first.
  if (FRestoring) return;
  FItemNo = 1;
  if (!InsertingItemLine && !ImportingData) {
    EmptyWork(K, K == kkTV);
    LineSource(K).SetDataSet(&WorkTable(K));
  }
  // A new payment starts without a journal number or party, and with nothing relieved so far.
  // PaymentBeforeEdit fills the same fields from the stored payment instead.
  if (K != kkTV) {
    TempJnlNo.clear();
    PrevMCode.clear();
    (K == kkCP ? TempCr : TempDr) = 0;
  }
}

void TdmKLD::HeaderNewRecord(TKldKind K, TDataSet* DataSet) {
  if (FRestoring) return;
  // Only proposed while the document is typed: its save takes it for good
  // (TakeHeaderSqNo), in the save's own transaction.
  SetStr(DataSet, K == kkTV ? "SQNO" : "SqNo", FMain.NewSqNo(*DataSet));
  // A voucher is finished in this branch and returns; the totals and currency set further down
  // belong to payments only.
  if (K == kkTV) {
    SetStr(DataSet, "VTYPE", QStringLiteral("GL"));
    SetStr(DataSet, "STATUS", QStringLiteral("P"));
    for (const char* N : {"TOTALDR", "TOTALCR", "REVISION"}) SetNum(DataSet, N, 0);
    DataSet->FieldByName(QStringLiteral("PRINTED"))->SetAsBoolean(false);
    TempRemark1.clear();
    TempRemark2.clear();
    TempChequeNo.clear();
    return;
  }
  SetStr(DataSet, "Status", QStringLiteral("P"));
  SetNum(DataSet, "Revision", 0);
  DataSet->FieldByName(QStringLiteral("Printed"))->SetAsBoolean(false);
  for (const char* N : {"TotalPaid", "TotalDiscAmt", "ForTotalPaid", "ForTotalDiscAmt", "TotalExchangeAmt"})
    SetNum(DataSet, N, 0);
  // A new payment takes the currency of the first company row at a rate of 1, or an empty currency
  // when there is no row. The company table is left open or closed as it was found.
  QString Currency;
  const bool WasOpen = FMain.taCompany.Active();
  if (!WasOpen) FMain.taCompany.Open();
  FMain.taCompany.First();
  if (!FMain.taCompany.Eof()) Currency = Str(&FMain.taCompany, "CURCODE");
  if (!WasOpen) FMain.taCompany.Close();
  SetStr(DataSet, "CurCode", Currency);
  SetNum(DataSet, "CurRate", 1);
}

int TdmKLD::NextItemNo(const QString& Sql, const QString& Param, const QString& Value) {
  Tdm::TQueryLoan Query(FMain, FMain.quItemNo);
  Query->Close();
  Query->SetSQLText(Sql);
  Query->ParamByName(Param)->SetAsString(Value);
  Query->Open();
  const TField* Max = Query->Fields().Count() > 0 ? Query->Fields()[0] : nullptr;
  // With no lines stored, Max is null and numbering starts at 1; with a highest line of 7 the
  // answer is 8. Gaps left by deleted lines are not filled.
  const int Next = Max == nullptr || Max->IsNull() ? 1 : static_cast<int>(Max->AsFloat()) + 1;
  Query->Close();
  return Next;
}

void TdmKLD::taTVBeforeEdit(TDataSet* DataSet) {
  if (FRestoring) return;
  // The next line number is fetched before the early return below, so an edit begun by a line
  // insert or an import has it too, although nothing is copied for them.
  FItemNo = NextItemNo(QStringLiteral("Select Max(ItemNo) from Jnl where JnlNo = :JnlNo;"), QStringLiteral("JnlNo"),
                       Str(DataSet, "JNLNO"));
  if (InsertingItemLine || ImportingData) return;
  TVODTable& Jnl = FMain.taJnl;
  if (!Jnl.Active()) Jnl.Open();
  Jnl.Refresh();
  static const QString Fields = QStringLiteral("JNLNO;ITEMNO;ACCODE;CHEQUENO;JOBCODE;DR;CR;REMARK1;REMARK2");
  // Linked, the journal shows the voucher's rows alone; unlinked (the
  // auditor), they are found by the sequence number.
  std::vector<Variant> Rows;
  const QString SqNo = Str(DataSet, "SQNO");
  if (Jnl.MasterSource() == &dsTV) {
    for (Jnl.First(); !Jnl.Eof(); Jnl.Next()) Rows.push_back(Jnl.FieldValues(Fields));
  } else {
    // FindNearest stops at the first row whose key is not below the number. If the voucher has no
    // rows, that is another voucher's row or the end, and the loop adds nothing. This needs the
    // journal ordered by SqNo.
    Jnl.FindNearest({Variant(SqNo.toStdU16String())});
    for (; !Jnl.Eof() && Str(&Jnl, "SqNo") == SqNo; Jnl.Next()) Rows.push_back(Jnl.FieldValues(Fields));
  }
  // A voucher without journal rows still clears lines left from an earlier edit and still switches
  // to the work table, so that new lines are typed there and not into the journal.
  if (Rows.empty()) {
    if (taTVItem.Active() && !taTVItem.IsEmpty()) EmptyWork(kkTV, true);
    dsTVItem.SetDataSet(&taTVItem);
    return;
  }
  // Held until the method returns, so that code testing LoadingWorkLines can tell these copied
  // rows from typed ones.
  FlagScope Loading(LoadingWorkLines, true);
  Jnl.DisableControls();
  // The destructor turns the journal's controls on again even when appending or posting a copied
  // line throws.
  struct Enable {
    TDataSet& D;
    ~Enable() { D.EnableControls(); }
  } Guard{Jnl};
  if (!taTVItem.IsEmpty()) {
    EmptyTVWork();
    taTVItem.Refresh();
  }
  // The work table was emptied first because the copies keep their JnlNo and ItemNo, its primary
  // key; a leftover row with the same pair would make the post fail.
  for (const Variant& Values : Rows) {
    taTVItem.Append();
    taTVItem.SetFieldValues(Fields, Values);
    taTVItem.Post();
  }
  Jnl.First();
  taTVItem.First();
  dsTVItem.SetDataSet(&taTVItem);
}

void TdmKLD::PaymentBeforeEdit(TKldKind K, TDataSet* DataSet) {
  if (FRestoring) return;
  // What the stored payment relieved the party of, which its save moves
  // the balance from.
  (K == kkCP ? TempCr : TempDr) =
      PaymentRelief(Num(DataSet, "ForTotalPaid"), Num(DataSet, "CurRate"), Num(DataSet, "TotalExchangeAmt"));
  // During a line insert FItemNo keeps its running value. The vouchers' handler, by contrast, asks
  // for it again each time.
  if (!InsertingItemLine)
    FItemNo = NextItemNo(QStringLiteral("Select Max(ItemNo) from InvPaidItem where SqNo = :SqNo;"),
                         QStringLiteral("SqNo"), Str(DataSet, "SqNo"));
  if (!InsertingItemLine && !ImportingData) {
    TVODTable& Register = FMain.taBillNo;
    // The old entries must go before the copy below: a bill and line number left from an earlier
    // edit of the same payment would clash with the register's key.
    if (Register.Active() && (K == kkCP || !Register.IsEmpty())) {
      FMain.EmptyTempTable(kBillNoTable);
      Register.Refresh();
    }
    TVODTable& Work = WorkTable(K);
    // The paid items are read by the payment's sequence number; linked to
    // the other kind's header they follow this one while they are read.
    TDataSource* Own = K == kkCP ? &dsCp : &dsVP;
    TFollowMaster Follow(taInvPaidItem, Own);
    // TFollowMaster turns an existing link but does not make one. When the paid items had no
    // master, Linked is false and the rows are searched by number instead of being read from the
    // linked range.
    const bool Linked = taInvPaidItem.MasterSource() == Own;
    if (!taInvPaidItem.Active()) taInvPaidItem.Open();
    taInvPaidItem.Refresh();
    const QString SqNo = Str(DataSet, "SqNo");
    std::vector<std::pair<Variant, std::pair<QString, double>>> Items;
    static const QString Fields = QStringLiteral(
        "SqNo;ItemNo;JnlNo;BillNo;MCode;ItemTotal;ForItemTotal;CurCode;CurRate;Paid;ForPaid;Pay;ForPay;JnlPay;"
        "ForJnlPay;PaidDiscRate;PaidDiscAmt;ExchangeAmt;Salesman");
    if (Linked) {
      // The number is compared even in the linked range, so rows of another payment are not taken
      // over if the range does not stand on this header.
      for (taInvPaidItem.First(); !taInvPaidItem.Eof(); taInvPaidItem.Next())
        if (Str(&taInvPaidItem, "SqNo") == SqNo) Items.push_back({taInvPaidItem.FieldValues(Fields), {}});
    } else {
      taInvPaidItem.FindNearest({Variant(SqNo.toStdU16String())});
      for (; !taInvPaidItem.Eof() && Str(&taInvPaidItem, "SqNo") == SqNo; taInvPaidItem.Next())
        Items.push_back({taInvPaidItem.FieldValues(Fields), {}});
    }
    // The positions follow the order of the Fields list: 0 is SqNo, 1 is ItemNo, 2 is JnlNo and 3
    // is BillNo. Reordering that list would put wrong values into the register without any error.
    for (auto& Item : Items) {
      const Variant& V = Item.first;
      const Variant::Array& A = V.AsArray();
      Item.second = {QString::fromStdU16String(A.at(3).AsString()), A.at(1).AsDouble()};
    }
    if (!Items.empty()) {
      FlagScope Loading(LoadingWorkLines, true);
      taInvPaidItem.DisableControls();
      struct Enable {
        TDataSet& D;
        ~Enable() { D.EnableControls(); }
      } Guard{taInvPaidItem};
      if (Work.Active()) {
        FMain.EmptyTempTable(Work.TableName());
        Work.Refresh();
      }
      // Each line gets one register row with its bill and its own number as SItemNo. The rows come
      // from the copied vector, so the paid items table is not read while the work table is
      // written.
      for (const auto& [Values, Bill] : Items) {
        Work.Append();
        Work.SetFieldValues(Fields, Values);
        Work.Post();
        Register.Append();
        SetStr(&Register, "BillNo", Bill.first);
        SetNum(&Register, "SItemNo", Bill.second);
        Register.Post();
      }
      Work.First();
      LineSource(K).SetDataSet(&Work);
    } else {
      // A payment without paid items must not show the lines of the one edited before it.
      if (Work.Active() && !Work.IsEmpty()) {
        FMain.EmptyTempTable(Work.TableName());
        Work.Refresh();
      }
      LineSource(K).SetDataSet(&Work);
    }
  }
  // Kept for comparison with what the header holds later in the edit; they are set for line
  // inserts and imports as well.
  PrevMCode = Str(DataSet, "MCode");
  TempJnlNo = Str(DataSet, "JnlNo");
}

QString TdmKLD::DateRefusal(TKldKind K) {
  TVODTable& H = Header(K);
  TField* Date = H.FieldByName(K == kkTV ? QStringLiteral("JNLDATE") : QStringLiteral("JnlDate"));
  // A missing date is not refused here; the empty answer only means that no date rule was broken.
  if (Date->IsNull()) return QString();
  TField* Period = H.FieldByName(K == kkTV ? QStringLiteral("ACPERIOD") : QStringLiteral("AcPeriod"));
  // The period is stored before any test, so the header carries it even when the date is then
  // refused. It is written only when different, which leaves an unchanged field alone.
  const QString Of = FMain.GetPeriod(Date->AsDateTime());
  if (Period->AsString() != Of) Period->SetAsString(Of);
  // PosUpdateGl may be unset, and that counts as no ledger posting. The period above has been put
  // into the header by then.
  if (K == kkVP && ProgramEdition == QStringLiteral("QVS") && !(FMain.PosUpdateGl && FMain.PosUpdateGl()))
    return QString();
  const bool WasOpen = FMain.taCompany.Active();
  if (!WasOpen) FMain.taCompany.Open();
  FMain.taCompany.First();
  const TDateTime Start = FMain.taCompany.FieldByName(QStringLiteral("STARTDATE"))->AsDateTime();
  const TDateTime End = FMain.taCompany.FieldByName(QStringLiteral("ENDDATE"))->AsDateTime();
  if (!WasOpen) FMain.taCompany.Close();
  // The whole part of a date is its day and the fraction its time. Without the floor, a document
  // of 45291.65 would fall outside a year ending on 45291; with it, both are 45291 and the last
  // day counts in full.
  const double Day = std::floor(Date->AsDateTime());
  if (Day < std::floor(Start) || Day > std::floor(End)) return QStringLiteral("NotInPeriod");
  return FMain.CheckActivePeriod(Of) ? QString() : QStringLiteral("PeriodLocked");
}

void TdmKLD::HeaderDateChange(TKldKind K, TField* Sender) {
  if (FRestoring || !Editable(K) || Sender->IsNull()) return;
  TDataSet* H = Sender->DataSet();
  const TDateTime Date = Sender->AsDateTime();
  // A payment takes the period of any date typed, whereas a voucher gets it further down, once the
  // date is known to lie in the company's year.
  if (K != kkTV) SetStr(H, "AcPeriod", FMain.GetPeriod(Date));
  if (K == kkVP && ProgramEdition == QStringLiteral("QVS") && !(FMain.PosUpdateGl && FMain.PosUpdateGl())) return;
  const bool WasOpen = FMain.taCompany.Active();
  if (!WasOpen) FMain.taCompany.Open();
  FMain.taCompany.First();
  const TDateTime Start = FMain.taCompany.FieldByName(QStringLiteral("STARTDATE"))->AsDateTime();
  const TDateTime End = FMain.taCompany.FieldByName(QStringLiteral("ENDDATE"))->AsDateTime();
  if (!WasOpen) FMain.taCompany.Close();
  const double Day = std::floor(Date);
  if (Day >= std::floor(Start) && Day <= std::floor(End)) {
    if (K == kkTV) SetStr(H, "ACPERIOD", FMain.GetPeriod(Date));
    // Inside the year, an open period ends the check. Otherwise the message is shown, the focus
    // returns to the date, and Abort raises its silent exception, with or without an entry window.
    if (FMain.CheckActivePeriod(FMain.GetPeriod(Date))) return;
    FMain.Texts().MessageDlg(QStringLiteral("PeriodLocked"), mtWarning, {mbOK});
    FocusDate(K);
    Abort();
  }
  // Outside the year, only a showing window brings the message and the abort. Without one the date
  // passes here, and DateRefusal is what tests it before a save.
  if (!EntryFormShowing(K)) return;
  FMain.Texts().MessageDlg(QStringLiteral("NotInPeriod"), mtWarning, {mbOK});
  FocusDate(K);
  Abort();
}

void TdmKLD::TakeHeaderSqNo(TKldKind K, TDataSet* DataSet) {
  // A stored header being edited already owns its number; taking another would part it from its
  // lines.
  if (DataSet->State() != dsInsert) return;
  const char* Field = K == kkTV ? "SQNO" : "SqNo";
  const QString Shown = Str(DataSet, Field);
  const QString Taken = FMain.TakeProposedSqNo(*DataSet, Shown);
  // Another program saved under the proposed number meanwhile: the lines
  // wait in the work table and are written under the header's number, so
  // the header alone moves.
  if (!Taken.isEmpty() && Taken != Shown) SetStr(DataSet, Field, Taken);
}

void TdmKLD::HeaderBeforePost(TKldKind K, TDataSet* DataSet) {
  // The sequence number is settled before NumberAtSave runs, so that callback finds the header
  // under its final number. An edited header skips both steps.
  TakeHeaderSqNo(K, DataSet);
  if (NumberAtSave && DataSet->State() == dsInsert) NumberAtSave(K);
  if (K != kkTV) {
    // Fills the period for payments whose date did not pass through HeaderDateChange, for example
    // because it was set while events were held back. A period already present is kept.
    if (Str(DataSet, "AcPeriod").isEmpty() && !DataSet->FieldByName(QStringLiteral("JnlDate"))->IsNull())
      SetStr(DataSet, "AcPeriod", FMain.GetPeriod(DataSet->FieldByName(QStringLiteral("JnlDate"))->AsDateTime()));
    for (const char* N : {"TotalPaid", "TotalDiscAmt", "ForTotalPaid", "ForTotalDiscAmt"})
      if (DataSet->FieldByName(QString::fromLatin1(N))->IsNull()) SetNum(DataSet, N, 0);
  }
  // Line inserts and imports leave the user, date and revision of the header as they are.
  if (InsertingItemLine || ImportingData) return;
  SetStr(DataSet, "ModifiedBy", UserId);
  DataSet->FieldByName(QStringLiteral("ModifiedDate"))->SetAsDateTime(Now());
  // New headers start at revision 0 and their first save keeps it. The first saved edit makes it
  // 1, and a null revision counts as 0.
  if (DataSet->State() == dsEdit) {
    const char* Revision = K == kkTV ? "REVISION" : "Revision";
    SetNum(DataSet, Revision, Num(DataSet, Revision) + 1);
  }
}

void TdmKLD::PaymentRemarkChange(TKldKind K, TField* Sender) {
  // Only a remark typed into a header being edited goes on; values set by a restore, an import or
  // a line insert are left as given.
  if (FRestoring || !Editable(K) || ImportingData || InsertingItemLine) return;
  FMain.GetRemark(Sender);
}

void TdmKLD::HeaderAfterCancel(TKldKind K, TDataSet*) {
  if (!ImportingData) {
    // A vendor payment cancelled during a line insert keeps its work lines; otherwise both the
    // work table and the register are emptied, even if they have no rows.
    if (!(K == kkVP && InsertingItemLine)) EmptyWork(K, false);
    // After the cancel the grid shows the stored lines again, from their first row, since the work
    // table no longer holds any.
    TDataSet& Stored = K == kkTV ? static_cast<TDataSet&>(FMain.taJnl) : taInvPaidItem;
    if (Stored.Active() && !Stored.IsEmpty()) Stored.First();
    LineSource(K).SetDataSet(&Stored);
  }
  if (K == kkTV) {
    TempRemark1.clear();
    TempRemark2.clear();
    TempChequeNo.clear();
  } else {
    PrevMCode.clear();
    TempJnlNo.clear();
    if (K == kkCP) TempCr = 0;
  }
}

void TdmKLD::taTVCalcFields(TDataSet* DataSet) {
  // Debits of 150.00 against credits of 120.50 give 29.50. The totals are binary fractions, so
  // without rounding a balanced voucher could show a tiny remainder instead of zero.
  SetNum(DataSet, "Balance", RoundMoney(Num(DataSet, "TOTALDR") - Num(DataSet, "TOTALCR")));
}

void TdmKLD::quUnpayInvCalcFields(TDataSet* DataSet) {
  // The amount still open in the bill's own currency: 1000 with 400 paid leaves 600, and a bill
  // whose ForPaid is null is open in full.
  SetNum(DataSet, "ForBalance", Num(DataSet, "ForItemTotal") - Num(DataSet, "ForPaid"));
}
