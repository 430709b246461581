// Document numbers: the numbering record SystemNo with the next visible
// number of each kind and the shared sequence counter, the register of
// visible numbers in use (UNo), and the in-memory work table BillNo.

#include "core/base/app_globals.h"
#include "core/company/data_module.h"
#include "core/books/free_numbers.h"
#include "core/base/shared_routines.h"
#include "engine/catalog/catalog_object.h"
#include "platform/data/fields.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/exception.h"

namespace {

// The first values of a new numbering record: field, first number.
constexpr std::pair<const char*, const char*> kFirstNumbers[] = {
    {"WHCode", "WH0001"},  {"SQNO", "00000000000000000001"},
    {"SINO", "SI00001"},   {"SRNO", "SR00001"},
    {"CINO", "CI00001"},   {"DNNo", "DN00001"},
    {"PLNO", "PL00001"},   {"SONO", "SO00001"},
    {"QUOTNO", "QU00001"}, {"CMNO", "CM00001"},
    {"CPNO", "CP00001"},   {"VPNO", "VP00001"},
    {"VINO", "VI00001"},   {"VRNO", "VR00001"},
    {"PONO", "PO00001"},   {"DBNO", "DB00001"},
    {"CNNO", "CN00001"},   {"TVNO", "TV00001"},
    {"ARNO", "CP00001"},   {"APNO", "VP00001"},
    {"IVNO", "IV00001"},   {"EVNO", "EV00001"},
    {"STNO", "SA00001"},   {"SMNO", "SM00001"},
    {"CVNO", "CV00001"},   {"BVNO", "BV00001"},
    {"AVNO", "AV00001"},   {"PVNO", "PV00001"},
    {"PDONO", "PD00001"},  {"BOMNo", "BM00001"},
    {"GRNO", "GR00001"},   {"SHPINO", "SH00001"},
    {"PINO", "PI00001"},   {"MDNNO", "MDN0001"},
};

const QString kWorkTable = QStringLiteral("BillNo");

// The work table's statement as the purchase-order window and the merge
// import have always made it; the key names "SITEMNO" in another letter
// case than the column, which the engine matches without regard to case.
const QString kCreateWorkTable = QStringLiteral(
    " CREATE TABLE \"BillNo\" ( \"BillNo\" VARCHAR(40) COLLATE \"UNI\",  \"SItemNo\" FLOAT,  \"MCODE\" VARCHAR(40) "
    "COLLATE \"UNI\",  \"Qty\" FLOAT,  CONSTRAINT \"PK_BILLNO\" PRIMARY KEY (\"BillNo\", \"SITEMNO\"))");

Variant Text(const QString& Value) { return Variant(Value.toStdU16String()); }

// The register's look-ups go by the number; a window may have put the
// table in another order.
void UseNumberIndex(TVODTable& Register) {
  if (Register.IndexFieldNames() != QStringLiteral("UNo")) Register.SetIndexFieldNames(QStringLiteral("UNo"));
}

}  // namespace

void Tdm::SetupNumberingTables() {
  BindTable(taSystemNo, dbUNO, "SystemNo", "WHCode");
  BindTable(taUNo, dbUNO, "UNo", "UNo");
  BindTable(taBillNo, MemDB, "BillNo");
  taSystemNo.Name = QStringLiteral("taSystemNo");
  taUNo.Name = QStringLiteral("taUNo");
  taBillNo.Name = QStringLiteral("taBillNo");
  taSystemNo.OnNewRecord = [this](TDataSet* D) { taSystemNoNewRecord(D); };
  taSystemNo.BeforePost = [this](TDataSet* D) { taSystemNoBeforePost(D); };
  taSystemNo.AfterPost = [this](TDataSet* D) { taSystemNoAfterPost(D); };
  taSystemNo.AfterDelete = [this](TDataSet* D) { taSystemNoAfterDelete(D); };
  taUNo.AfterPost = [this](TDataSet* D) { taUNoAfterPost(D); };
}

QString Tdm::CheckBillNo(const QString& InvNo, const QString& SqNo, const QString& UType) {
  UseNumberIndex(taUNo);
  taUNo.Refresh();
  QString No = InvNo;
  while (taUNo.FindKey({Text(No)})) No = StepDocumentNo(No, 20, u'+');
  taUNo.Append();
  try {
    taUNo.FieldByName(QStringLiteral("UNo"))->SetAsString(No);
    taUNo.FieldByName(QStringLiteral("SqNo"))->SetAsString(SqNo);
    taUNo.FieldByName(QStringLiteral("Type"))->SetAsString(UType);
    taUNo.Post();
  } catch (...) {
    // A number another program took meanwhile is not ours: nothing stays
    // registered, and the table is ready for the next try.
    if (taUNo.State() == dsInsert) taUNo.Cancel();
    throw;
  }
  return No;
}

QString FreeRegisteredNumber(Tdm& Dm, const QString& No) {
  TVODTable& Register = Dm.taUNo;
  const bool Opened = !Register.Active();
  if (Opened) Register.Open();
  UseNumberIndex(Register);
  Register.Refresh();
  QString Free = No;
  while (Register.FindKey({Text(Free)})) Free = StepDocumentNo(Free, 20, u'+');
  if (Opened) Register.Close();
  return Free;
}

void Tdm::DeleteBillNo(const QString& InvNo) {
  const bool Opened = !taUNo.Active();
  if (Opened) taUNo.Open();
  struct CloseAgain {
    TVODTable& Table;
    bool Opened;
    ~CloseAgain() {
      if (!Opened) return;
      try {
        Table.Close();
      } catch (...) {
      }
    }
  } Guard{taUNo, Opened};
  if (InvNo.isEmpty()) return;
  UseNumberIndex(taUNo);
  taUNo.Refresh();
  if (taUNo.FindKey({Text(InvNo)})) taUNo.Delete();
}

void Tdm::GoToNumberingRecord() {
  if (taSystemNo.Active())
    taSystemNo.Refresh();
  else
    taSystemNo.Open();
  taSystemNo.First();
  if (!taSystemNo.Eof()) return;
  // No numbering record yet (the first-run window was left out): the
  // record with its first values is made now rather than handing out an
  // empty number.
  taSystemNo.Append();
  try {
    taSystemNo.Post();
  } catch (...) {
    // A refused record must not stay pending: the next refresh would post
    // it again and be refused again, for good. Another program that made
    // the record meanwhile is why it was refused; its record serves.
    if (taSystemNo.State() == dsInsert) taSystemNo.Cancel();
    taSystemNo.Refresh();
    taSystemNo.First();
    if (taSystemNo.Eof()) throw;
    return;
  }
  taSystemNo.First();
}

QString Tdm::NewSqNo(const TDataSet& Header) {
  if (dbKRV.InTransaction()) {
    FProposedSqNo.erase(&Header);
    return TakeSqNo();
  }
  const QString Proposed = ProposeSqNo();
  FProposedSqNo[&Header] = Proposed;
  return Proposed;
}

QString Tdm::TakeProposedSqNo(const TDataSet& Header, const QString& Shown) {
  auto It = FProposedSqNo.find(&Header);
  if (It == FProposedSqNo.end() || It->second != Shown || Shown.isEmpty()) return QString();
  const QString Taken = TakeSqNo();
  FProposedSqNo.erase(&Header);
  return Taken;
}

void Tdm::ProposeSqNoAgain(const TDataSet& Header, const QString& SqNo) {
  if (!SqNo.isEmpty()) FProposedSqNo[&Header] = SqNo;
}

QString Tdm::ProposeSqNo() {
  GoToNumberingRecord();
  return taSystemNo.FieldByName(QStringLiteral("SQNO"))->AsString();
}

QString Tdm::TakeSqNo() {
  GoToNumberingRecord();
  // The counter is read once the row is held for the edit, so another
  // program stepping it meanwhile is seen, never overwritten. Inside a
  // save's transaction the row stays held until the commit: a second
  // till's save waits for it or is refused, and never takes the same
  // number.
  taSystemNo.Edit();
  TField* Counter = taSystemNo.FieldByName(QStringLiteral("SQNO"));
  const QString Taken = Counter->AsString();
  try {
    Counter->SetAsString(StepDocumentNo(Taken, 20, u'+'));
    taSystemNo.Post();
  } catch (...) {
    if (taSystemNo.State() == dsEdit) taSystemNo.Cancel();
    throw;
  }
  return Taken;
}

void Tdm::taSystemNoNewRecord(TDataSet* DataSet) {
  for (const auto& [Field, First] : kFirstNumbers)
    DataSet->FieldByName(QString::fromLatin1(Field))->SetAsString(QString::fromLatin1(First));
}

void Tdm::taSystemNoBeforePost(TDataSet* DataSet) {
  DataSet->FieldByName(QStringLiteral("ModifiedBy"))->SetAsString(UserId);
  DataSet->FieldByName(QStringLiteral("ModifiedDate"))->SetAsDateTime(Now());
}

void Tdm::taSystemNoAfterPost(TDataSet* DataSet) { static_cast<TVODTable*>(DataSet)->FlushBuffers(); }

void Tdm::taSystemNoAfterDelete(TDataSet* DataSet) { static_cast<TVODTable*>(DataSet)->FlushBuffers(); }

void Tdm::taUNoAfterPost(TDataSet* DataSet) { static_cast<TVODTable*>(DataSet)->FlushBuffers(); }

void Tdm::OpenBillNoTable() {
  if (CreateTempTable(kWorkTable)) {
    TQueryLoan Query(*this, quMemDB);
    Query->SetSQLText(kCreateWorkTable);
    Query->ExecSQL();
    Query->Close();
  }
  taBillNo.Open();
}

void Tdm::CloseBillNoTable() {
  taBillNo.Close();
  if (CreateTempTable(kWorkTable)) return;
  TQueryLoan Query(*this, quMemDB);
  Query->SetSQLText(QStringLiteral(" Drop TABLE ") + QString::fromStdU16String(QuoteIdentifier(kWorkTable.toStdU16String())) +
                    QStringLiteral(" "));
  Query->ExecSQL();
  Query->Close();
}
