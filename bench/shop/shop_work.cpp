/*
 * Runs one shop workload twice over, through the engine's components (EngineShop) and through the
 * SQLite C API (SqliteShop), so that times and check values can be set side by side. The
 * generators at the top turn a seed into items and sales; both classes draw from them in the same
 * order, which is what makes their tables and sums equal. A shop object is built first: it opens
 * its database, makes the schema where needed and prepares its statements, and the later calls
 * reuse those. A sale takes its number from the one-row counter table and writes header, lines and
 * stock in one transaction, and a posted sale adds stock moves, an open bill and two ledger
 * entries. Counts gathers totals for comparing the engines, while CheckConsistency tests the
 * engine's tables against each other.
 */
#include "bench/shop/shop_work.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>

#include "engine/components/database.h"
#include "engine/components/engine.h"
#include "engine/components/query.h"
#include "engine/components/session.h"
#include "engine/components/table.h"
#include "engine/catalog/password_hash.h"
#include "engine/foundation/string_utils.h"
#include "engine/foundation/values.h"
#include "engine/foundation/vod_value.h"
#include "engine/managers/base/handle_managers.h"
#include "platform/data/fields.h"
#include "platform/data/params.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/text.h"

namespace shop {

// The state moves by a fixed odd step, so it passes through all 2^64 values before it repeats; the
// shifts and multiplications then mix a copy of it and leave the state alone. A sequence therefore
// depends on the seed and the number of draws, and one extra draw on one engine's side would shift
// all its later data.
uint64_t SplitMix64::Next() {
  uint64_t Z = (FState += 0x9E3779B97F4A7C15ull);
  Z = (Z ^ (Z >> 30)) * 0xBF58476D1CE4E5B9ull;
  Z = (Z ^ (Z >> 27)) * 0x94D049BB133111EBull;
  return Z ^ (Z >> 31);
}

// Scales the default sizes, with a floor for each so that a tiny scale still gives a workable run.
// A full size of 50000 at scale 0.001 gives 50, which a floor of 100 lifts to 100.
Sizes ScaledSizes(double Scale) {
  Sizes S;
  auto Of = [Scale](int32_t Full, int32_t Least) {
    // The cast drops the fraction: 2.9 becomes 2 before the floor is applied.
    return std::max(Least, static_cast<int32_t>(static_cast<double>(Full) * Scale));
  };
  S.Items = Of(S.Items, 100);
  S.Sales = Of(S.Sales, 20);
  S.Lookups = Of(S.Lookups, 100);
  // Must follow the scaling of S.Sales, since the floor uses the scaled number: the lines of that
  // many sales plus 100.
  S.Lines = Of(S.Lines, S.Sales * kLinesPerSale + 100);
  return S;
}

// The position in this array is the column number in the item table and the index into Item::Text.
// Code comes first and is the primary key. Reordering the names means reordering kItemTextLengths
// too.
const char* const kItemTextNames[12] = {"Code",   "Name",   "Name2",  "Unit",     "Category", "Brand",
                                        "Vendor", "Barcode", "Size", "Colour", "Location", "Remark"};
// Runs parallel to kItemTextNames. It sets the VARCHAR widths in both schemas and bounds the
// random words of MakeItem, so generated text fits its column.
static const int kItemTextLengths[12] = {20, 40, 40, 8, 10, 20, 20, 20, 10, 10, 10, 40};
// These columns follow the 12 texts, so Number[I] is stored in column 12 + I. The indexes kOnHand
// and kPrice must point at OnHand and Price here, or MakeItem would set the wrong columns.
const char* const kItemNumberNames[11] = {"Price",  "Cost",   "Price2",  "Price3",  "MinQty", "MaxQty",
                                          "OnHand", "OnOrder", "TaxRate", "Discount", "PackQty"};
const char* const kItemDayNames[2] = {"CreatedDate", "ModifiedDate"};

// Pads to seven digits, so 42 becomes I0000042. Up to 9999999 the codes have equal length and sort
// as text in the order of their numbers.
std::u16string ItemCode(int32_t N) {
  char Text[16];
  std::snprintf(Text, sizeof Text, "I%07d", N);
  return FromUtf8(Text);
}

// Draws the length first and then one number per letter, so a word uses a varying number of draws.
// Lengths run from 1 to three quarters of MaxLength: for 40 the bound is 30, giving 1 to 30
// letters; for 8 it is 6. The max keeps the bound at 1 or more for very small lengths.
static std::u16string Word(SplitMix64& Random, int MaxLength) {
  static const char Letters[] = "abcdefghijklmnopqrstuvwxyz";
  const int Length = 1 + static_cast<int>(Random.Below(std::max(1, MaxLength * 3 / 4)));
  std::u16string Text;
  for (int I = 0; I < Length; ++I) Text += static_cast<char16_t>(Letters[Random.Below(26)]);
  return Text;
}

// The item depends on N for its code and on the generator's state for the rest. Callers have to
// make items 1, 2, 3 and so on from one generator; skipping an item would change those after it.
Item MakeItem(int32_t N, SplitMix64& Random) {
  Item It;
  It.Text[0] = ItemCode(N);
  for (int I = 1; I < 12; ++I) It.Text[I] = Word(Random, kItemTextLengths[I]);
  for (int I = 0; I < 11; ++I) It.Number[I] = static_cast<int32_t>(Random.Below(100000));
  // Replaces the random figure drawn in the loop above. The fixed start is what lets
  // CheckConsistency work out the expected stock from the quantities sold.
  It.Number[kOnHand] = kStartOnHand;
  // A second draw for the price keeps it between 100 and 99999, where the loop could have given 0.
  It.Number[kPrice] = 100 + static_cast<int32_t>(Random.Below(99900));
  for (int I = 0; I < 2; ++I) It.Days[I] = static_cast<int32_t>(Random.Below(365));
  return It;
}

// Builds a sale of kLinesPerSale different items. ItemCount must be at least kLinesPerSale,
// because the loop goes on until it has found that many distinct numbers; ScaledSizes keeps at
// least 100 items.
Sale MakeSale(SplitMix64& Random, int32_t ItemCount, int32_t Day) {
  Sale S;
  S.Day = Day;
  S.Till = 1 + static_cast<int32_t>(Random.Below(8));
  std::set<int32_t> Used;
  while (static_cast<int32_t>(S.Lines.size()) < kLinesPerSale) {
    const int32_t Number = 1 + static_cast<int32_t>(Random.Below(ItemCount));
    // A repeated item is dropped before its quantity and price are drawn, so it costs one draw.
    // With distinct items, each stock update of a sale touches a different row.
    if (!Used.insert(Number).second) continue;
    // Braces fix the order of evaluation from left to right, so the quantity (1 to 5) is drawn
    // before the price (100 to 9999). The largest line amount is 5 * 9999 = 49995, far inside 32
    // bits.
    S.Lines.push_back({Number, 1 + static_cast<int32_t>(Random.Below(5)), 100 + static_cast<int32_t>(Random.Below(9900))});
  }
  return S;
}

// The casts match %lld on platforms where int64_t is long rather than long long. The text stops at
// 511 characters, whatever the values.
std::string Describe(const CheckValues& V) {
  char Text[512];
  std::snprintf(Text, sizeof Text,
                "items %lld, sales %lld, lines %lld, on hand %lld, report groups %lld, report sum %lld, "
                "full sum %lld, look-up sum %lld, stock moves %lld, open bills %lld, ledger debits %lld",
                static_cast<long long>(V.Items), static_cast<long long>(V.Sales), static_cast<long long>(V.Lines),
                static_cast<long long>(V.OnHandTotal), static_cast<long long>(V.ReportGroups),
                static_cast<long long>(V.ReportSum), static_cast<long long>(V.FullSum),
                static_cast<long long>(V.LookupSum), static_cast<long long>(V.Moves),
                static_cast<long long>(V.OpenBills), static_cast<long long>(V.LedgerDebit));
  return Text;
}

// Gives SQLite its dates as text, counted from day 0 = 1 January; day 31 is 1 February and day 364
// is 31 December. The first ten characters drop any time part. Year, month, day order makes text
// comparison agree with date order, which the BETWEEN in SqliteShop's report relies on.
static std::string IsoDay(int32_t Day) {
  const TDateTime D = EncodeDate(2026, 1, 1);
  const TDateTime Shifted(D.Value + Day);
  return ToUtf8(Variant(Shifted).AsString()).substr(0, 10);
}

// The engine's counterpart of IsoDay. Both must count from the same base date, or the two engines
// would store and report different days for one sale.
static TDateTime EngineDay(int32_t Day) { return TDateTime(EncodeDate(2026, 1, 1).Value + Day); }

// Bill 42 becomes B00000042. Different bill numbers give different texts, as the UNIQUE constraint
// on sale.BillNo requires.
static std::u16string BillText(int32_t BillNo) {
  char Text[16];
  std::snprintf(Text, sizeof Text, "B%08d", BillNo);
  return FromUtf8(Text);
}

// ---------------------------------------------------------------- engine

namespace {

// A statement prepared once on the company database and run again with new
// parameter values.
class PreparedSql {
 public:
  PreparedSql(TVODDatabase& Db, const std::u16string& Text) : FStatement(Db.Handle()->PrepareStatement(Text)) {}
  void Bind(int32_t Index, const Variant& Value) { FStatement->ParamValues().Params(Index)->SetAsVariant(Value); }
  // Returns the number of rows the run changed. A caller that wants the statement's yes or no
  // answer reads Result afterwards, as VerifyTables does.
  int32_t Execute() {
    FStatement->Execute();
    return FStatement->AffectedRowCount();
  }
  bool Result() { return FStatement->StmtResult(); }

 private:
  // Owned here, so a temporary PreparedSql, as in Impl::Run, releases its statement at the end of
  // the full expression.
  std::unique_ptr<TVODStatementManager> FStatement;
};

// Puts the columns in the order texts (0 to 11), numbers (12 to 22), dates (23 and 24). The loads
// and look-ups address columns by these positions, so a new column in the middle would shift their
// offsets. The comma after the last date is needed because the key clause follows.
std::u16string ItemTableSql() {
  std::u16string Sql = u"CREATE TABLE item (";
  for (int I = 0; I < 12; ++I)
    Sql += FromUtf8(kItemTextNames[I]) + u" VARCHAR(" + FromUtf8(std::to_string(kItemTextLengths[I])) + u"), ";
  for (const char* Name : kItemNumberNames) Sql += FromUtf8(Name) + u" INTEGER, ";
  for (const char* Name : kItemDayNames) Sql += FromUtf8(Name) + u" DATE, ";
  return Sql + u"PRIMARY KEY (Code))";
}

// Run from top to bottom on creation: a table has to come before its index, and counter before its
// first row. That row starts at 0, so the first sale gets number 1. The column order is also the
// order of values in the AppendRecord calls of RunSale and GrowLines.
const char16_t* const kEngineSchema[] = {
    u"CREATE TABLE sale (SqNo INTEGER, BillNo VARCHAR(20), SaleDate DATE, Total INTEGER, Qty INTEGER, "
    u"Till INTEGER, Cashier VARCHAR(20), PRIMARY KEY (SqNo), UNIQUE (BillNo))",
    u"CREATE TABLE saleline (SqNo INTEGER, ItemNo INTEGER, Code VARCHAR(20), Qty INTEGER, Price INTEGER, "
    u"Amount INTEGER, LineDate DATE, PRIMARY KEY (SqNo, ItemNo))",
    u"CREATE INDEX ByLineDate ON saleline (LineDate)",
    u"CREATE TABLE counter (Id INTEGER, LastBill INTEGER, PRIMARY KEY (Id))",
    u"INSERT INTO counter (Id, LastBill) VALUES (1, 0)",
    u"CREATE TABLE stockmove (SqNo INTEGER, LineNo INTEGER, Code VARCHAR(20), Qty INTEGER, MoveDate DATE, "
    u"PRIMARY KEY (SqNo, LineNo))",
    u"CREATE INDEX ByMoveCode ON stockmove (Code)",
    u"CREATE TABLE openbill (SqNo INTEGER, BillNo VARCHAR(20), Party VARCHAR(20), Amount INTEGER, DueDate DATE, "
    u"PRIMARY KEY (SqNo))",
    u"CREATE TABLE ledger (SqNo INTEGER, EntryNo INTEGER, Account VARCHAR(10), Debit INTEGER, Credit INTEGER, "
    u"EntryDate DATE, PRIMARY KEY (SqNo, EntryNo))",
};

// What a posted sale adds beside its header and lines: the bill is open
// with a cash customer until paid, and the ledger takes it as sales
// against debtors.
constexpr const char* kCashParty = "CASH";
// Account of the first ledger entry of a posted sale, which carries the total as a debit. It is
// text, like the Account column.
constexpr const char* kDebtorsAccount = "1200";
// Account of the second entry, which carries the same total as a credit.
constexpr const char* kSalesAccount = "4000";
// Added to the sale's day number by both engines, so a sale on day 10 falls due on day 40.
constexpr int32_t kDueDays = 30;

}  // namespace

// Holds the open engine objects in order of dependence: the session needs the engine, the database
// the session, and tables and queries need both names. The TField pointers are borrowed from the
// open tables and are of use only while Items and Counter live.
struct EngineShop::Impl {
  std::unique_ptr<TVODEngine> Engine;
  std::unique_ptr<TVODSession> Session;
  std::unique_ptr<TVODDatabase> Db;
  std::unique_ptr<TVODTable> Items, Sales, Lines, Counter, Moves, Bills, Ledger;
  // Each statement prepared once and run again with new parameter values.
  std::unique_ptr<TVODQuery> StockUpdate, Lookup, ReportQuery, CountQuery;
  // The item table's fields by column position, fetched once so that loads and look-ups need no
  // search by name for every value.
  TField* ItemFields[kItemColumns]{};
  TField *CounterLast = nullptr, *OnHand = nullptr;

  // The table finds its session and database by name, so both must exist before the call. The
  // caller owns the opened table.
  std::unique_ptr<TVODTable> OpenTable(const char* Name) {
    auto T = std::make_unique<TVODTable>();
    T->SetSessionName(Session->SessionName());
    T->SetDatabaseName(Db->DatabaseName());
    T->SetTableName(QString::fromLatin1(Name));
    T->Open();
    return T;
  }
  void Run(const std::u16string& Sql) { PreparedSql(*Db, Sql).Execute(); }
  // Returns the query prepared but not opened. Callers set its parameters by position, counted
  // from 0 in the order they appear in the SQL text.
  std::unique_ptr<TVODQuery> Query(const char* Sql) {
    auto Q = std::make_unique<TVODQuery>();
    Q->SetSessionName(Session->SessionName());
    Q->SetDatabaseName(Db->DatabaseName());
    Q->SetSQLText(QString::fromLatin1(Sql));
    Q->Prepare();
    return Q;
  }
  // The first column of a one-row result.
  static int64_t Single(TVODQuery& Q) {
    // Reads without testing for an end of data, so it suits queries such as COUNT(*) that yield a
    // row even for an empty table. The value is taken before Close, which leaves the query ready
    // to be opened again.
    Q.Open();
    const int64_t Value = Q.Fields()[0]->AsLargeInt();
    Q.Close();
    return Value;
  }
};

// Options not named here keep the defaults of EngineShopOptions.
EngineShop::EngineShop(const std::string& ConfigFolder, const std::string& CompanyFolder, bool Create,
                       const std::string& SessionName)
    : EngineShop(ConfigFolder, CompanyFolder, Create, EngineShopOptions{SessionName, false}) {}

// The steps build on each other: engine settings, session, the new database's entry in the
// configuration, company database, schema, open tables, cached fields and last the prepared
// queries, which name those tables. With Create false the company must already be known to the
// configuration.
EngineShop::EngineShop(const std::string& ConfigFolder, const std::string& CompanyFolder, bool Create,
                       const EngineShopOptions& Options)
    : F(std::make_unique<Impl>()) {
  if (Create) {
    std::filesystem::create_directories(ConfigFolder);
    std::filesystem::create_directories(CompanyFolder);
  }
  F->Engine = std::make_unique<TVODEngine>();
  F->Engine->SetConfigPath(QString::fromStdString(ConfigFolder));
  F->Engine->SetLargeFileSupport(true);
  F->Engine->SetStandardNullBehavior(false);
  F->Engine->SetCharacterSet(csUnicode);
  // A negative size leaves the engine's own setting in place, while 0 is passed on as a real
  // value. It is set before the session opens, and skipped if the engine is already active.
  if (Options.MinimumIndexBufferSize >= 0 && !F->Engine->Active())
    F->Engine->Handle()->Settings().SetMinimumIndexBufferSize(Options.MinimumIndexBufferSize);
  F->Session = std::make_unique<TVODSession>();
  F->Session->SetSessionName(QString::fromStdString(Options.SessionName));
  F->Session->SetKeepTablesOpen(Options.KeepTablesOpen);
  F->Session->SetLoginUser("Administrator");
  F->Session->SetLoginPassword("ZorvaNight");
  F->Session->Open();
  // Registers the company database through a separate connection to the configuration. Its block
  // ends before the company is opened, so that connection is gone by then. The folder is quoted as
  // an SQL literal because it becomes part of the statement text.
  if (Create) {
    TVODDatabase Config(F->Session.get());
    Config.SetDatabaseName("Setup");
    Config.SetDatabase("Configuration");
    Config.Open();
    PreparedSql(Config, u"CREATE DATABASE Shop PATH " + QuoteStringLiteral(FromUtf8(CompanyFolder))).Execute();
  }
  F->Db = std::make_unique<TVODDatabase>(F->Session.get());
  F->Db->SetDatabaseName("Company");
  F->Db->SetDatabase("Shop");
  F->Db->Open();
  // Has to come before the tables are opened below, since a new company has none.
  if (Create) {
    F->Run(ItemTableSql());
    for (const char16_t* Sql : kEngineSchema) F->Run(Sql);
  }
  F->Items = F->OpenTable("item");
  F->Sales = F->OpenTable("sale");
  F->Lines = F->OpenTable("saleline");
  F->Counter = F->OpenTable("counter");
  F->Moves = F->OpenTable("stockmove");
  F->Bills = F->OpenTable("openbill");
  F->Ledger = F->OpenTable("ledger");
  // Relies on the column order of ItemTableSql, and on kItemColumns being no more than the table's
  // column count.
  for (int I = 0; I < kItemColumns; ++I) F->ItemFields[I] = F->Items->Fields()[I];
  F->CounterLast = F->Counter->FieldByName("LastBill");
  F->OnHand = F->Items->FieldByName("OnHand");
  F->StockUpdate = F->Query("UPDATE item SET OnHand = OnHand - :Qty WHERE Code = :Code");
  F->Lookup = F->Query("SELECT * FROM item WHERE Code = :Code");
  F->ReportQuery = F->Query(
      "SELECT LineDate, SUM(Amount) FROM saleline WHERE LineDate BETWEEN :First AND :Last GROUP BY LineDate");
  F->CountQuery = F->Query("SELECT COUNT(*) FROM item");
}

// Releases users before what they use: queries, tables, database, session, engine. Spelling it out
// keeps that order even if the members of Impl are rearranged.
EngineShop::~EngineShop() {
  F->StockUpdate.reset();
  F->Lookup.reset();
  F->ReportQuery.reset();
  F->CountQuery.reset();
  F->Items.reset();
  F->Sales.reset();
  F->Lines.reset();
  F->Counter.reset();
  F->Moves.reset();
  F->Bills.reset();
  F->Ledger.reset();
  F->Db.reset();
  F->Session.reset();
  F->Engine.reset();
}

// Loads all items in one transaction, so a failure part way leaves none of them behind and the
// exception goes on to the caller. Append opens a new record, the cached fields fill it and Post
// writes it; the fields refer to the record being edited, so nothing may move the table in
// between.
void EngineShop::LoadItems(int32_t Count, uint64_t Seed) {
  SplitMix64 Random(Seed);
  F->Db->StartTransaction();
  try {
    for (int32_t N = 1; N <= Count; ++N) {
      const Item It = MakeItem(N, Random);
      F->Items->Append();
      for (int I = 0; I < 12; ++I) F->ItemFields[I]->SetAsVariant(Variant(It.Text[I]));
      for (int I = 0; I < 11; ++I) F->ItemFields[12 + I]->SetAsInteger(It.Number[I]);
      for (int I = 0; I < 2; ++I) F->ItemFields[23 + I]->SetAsVariant(Variant(EngineDay(It.Days[I])));
      F->Items->Post();
    }
    F->Db->Commit(true);
  } catch (...) {
    F->Db->Rollback();
    throw;
  }
}

// Writes the whole sale in one transaction and returns its bill number. If a step throws, the
// rollback also undoes the counter, so the number is free for the next sale and the bill numbers
// stay without gaps.
int32_t EngineShop::RunSale(const Sale& S, bool Posted) {
  F->Db->StartTransaction(QStringList{}, -1);
  try {
    // Read inside the transaction and after a refresh, so the number builds on the last committed
    // sale rather than on a row this table object read earlier. A stale number would collide with
    // the key of sale.
    F->Counter->Refresh();
    F->Counter->First();
    const int32_t BillNo = F->CounterLast->AsInteger() + 1;
    F->Counter->Edit();
    F->CounterLast->SetAsInteger(BillNo);
    F->Counter->Post();
    // Summed before anything is appended because the header stores both totals. Lines of 2 at 150
    // and 1 at 300 give Total 600 and Qty 3.
    int32_t Total = 0, Qty = 0;
    for (const SaleLine& L : S.Lines) {
      Total += L.Qty * L.Price;
      Qty += L.Qty;
    }
    F->Sales->AppendRecord({Variant(BillNo), Variant(BillText(BillNo)), Variant(EngineDay(S.Day)), Variant(Total),
                            Variant(Qty), Variant(S.Till), Variant(u"cashier")});
    int32_t LineNo = 0;
    for (const SaleLine& L : S.Lines) {
      const std::u16string Code = ItemCode(L.ItemNumber);
      F->Lines->AppendRecord({Variant(BillNo), Variant(++LineNo), Variant(Code), Variant(L.Qty), Variant(L.Price),
                              Variant(L.Qty * L.Price), Variant(EngineDay(S.Day))});
      // Parameter 0 is :Qty and parameter 1 is :Code, following the text of the UPDATE.
      F->StockUpdate->Params()[0]->SetAsInteger(L.Qty);
      F->StockUpdate->Params()[1]->SetAsVariant(Variant(Code));
      F->StockUpdate->ExecSQL();
      // Code is the primary key, so an update hits one row or none. None means an unknown item,
      // and the throw then undoes the sale.
      if (F->StockUpdate->RowsAffected() != 1) throw std::runtime_error("stock update changed no row");
      // Movements are signed: selling 3 is entered as -3. The line number is shared with saleline,
      // so a move can be matched to its line.
      if (Posted)
        F->Moves->AppendRecord(
            {Variant(BillNo), Variant(LineNo), Variant(Code), Variant(-L.Qty), Variant(EngineDay(S.Day))});
    }
    // The two ledger entries balance: debtors are debited with Total and sales credited with the
    // same figure. The open bill has that amount too, so when all sales are posted through here
    // the sums of openbill.Amount and ledger.Debit agree.
    if (Posted) {
      F->Bills->AppendRecord({Variant(BillNo), Variant(BillText(BillNo)), Variant(FromUtf8(kCashParty)),
                              Variant(Total), Variant(EngineDay(S.Day + kDueDays))});
      F->Ledger->AppendRecord({Variant(BillNo), Variant(1), Variant(FromUtf8(kDebtorsAccount)), Variant(Total),
                               Variant(0), Variant(EngineDay(S.Day))});
      F->Ledger->AppendRecord({Variant(BillNo), Variant(2), Variant(FromUtf8(kSalesAccount)), Variant(0),
                               Variant(Total), Variant(EngineDay(S.Day))});
    }
    F->Db->Commit(true);
    return BillNo;
  } catch (...) {
    F->Db->Rollback();
    throw;
  }
}

// FindKey moves the Items table to the record, and the cached fields then read from it. The result
// adds the text lengths to the number columns: it has no meaning in the shop, but proves that the
// values were read and lets the ways of looking up be compared.
int64_t EngineShop::LookupByKey(int32_t ItemNumber) {
  if (!F->Items->FindKey({Variant(ItemCode(ItemNumber))})) throw std::runtime_error("item not found");
  int64_t Sum = 0;
  for (int I = 0; I < 12; ++I) Sum += F->ItemFields[I]->AsString().size();
  for (int I = 0; I < 11; ++I) Sum += F->ItemFields[12 + I]->AsInteger();
  return Sum;
}

// Computes the same sum as LookupByKey through the prepared SELECT. The two dates are read but
// left out of the sum, so the results stay comparable.
int64_t EngineShop::LookupByQuery(int32_t ItemNumber) {
  TVODQuery& Q = *F->Lookup;
  Q.Params()[0]->SetAsVariant(Variant(ItemCode(ItemNumber)));
  Q.Open();
  if (Q.Eof()) throw std::runtime_error("item not found");
  int64_t Sum = 0;
  for (int I = 0; I < 12; ++I) Sum += Q.Fields()[I]->AsString().size();
  for (int I = 0; I < 11; ++I) Sum += Q.Fields()[12 + I]->AsInteger();
  (void)Q.Fields()[23]->AsDateTime();
  (void)Q.Fields()[24]->AsDateTime();
  // Closed so that the next call can set another code and open it again.
  Q.Close();
  return Sum;
}

// Total is the size the table should reach, not the number of lines to add; if it is already
// there, nothing is appended. The new lines get no header and change no stock, so CheckConsistency
// would report them.
void EngineShop::GrowLines(int32_t Total, uint64_t Seed, int32_t ItemCount) {
  SplitMix64 Random(Seed);
  F->Db->StartTransaction();
  try {
    int32_t Have = F->Lines->RecordCount();
    // Starts far above the bill numbers, which count up from 1, to keep the (SqNo, ItemNo) keys of
    // both kinds apart.
    int32_t SqNo = 100000000;
    while (Have < Total) {
      ++SqNo;
      const int32_t Day = static_cast<int32_t>(Random.Below(365));
      for (int32_t LineNo = 1; LineNo <= kLinesPerSale && Have < Total; ++LineNo, ++Have) {
        const int32_t Number = 1 + static_cast<int32_t>(Random.Below(ItemCount));
        const int32_t Qty = 1 + static_cast<int32_t>(Random.Below(5));
        const int32_t Price = 100 + static_cast<int32_t>(Random.Below(9900));
        F->Lines->AppendRecord({Variant(SqNo), Variant(LineNo), Variant(ItemCode(Number)), Variant(Qty),
                                Variant(Price), Variant(Qty * Price), Variant(EngineDay(Day))});
      }
    }
    F->Db->Commit(true);
  } catch (...) {
    F->Db->Rollback();
    throw;
  }
}

// Returns the number of days that have lines, and the sum of their amounts. Both bounds are
// included. Two days with 300 and 200 give {2, 500}; a day without lines makes no group.
std::pair<int64_t, int64_t> EngineShop::Report() {
  TVODQuery& Q = *F->ReportQuery;
  Q.Params()[0]->SetAsDate(EngineDay(kReportFirstDay));
  Q.Params()[1]->SetAsDate(EngineDay(kReportLastDay));
  Q.Open();
  int64_t Groups = 0, Sum = 0;
  for (; !Q.Eof(); Q.Next()) {
    ++Groups;
    Sum += Q.Fields()[1]->AsLargeInt();
  }
  Q.Close();
  return {Groups, Sum};
}

// A new query each time: a prepared query without parameters whose table
// did not change hands back the result it kept, which is not the work.
int64_t EngineShop::FullSum() { return FirstRow("SELECT SUM(Qty * Price) FROM saleline").at(0); }

// Runs the query prepared in the constructor again, so the note above on kept results applies
// here, unlike in FullSum.
int64_t EngineShop::CountItems() { return Impl::Single(*F->CountQuery); }

int64_t EngineShop::OpenAndCount(const std::string& ConfigFolder, const std::string& CompanyFolder) {
  (void)CompanyFolder;  // the configuration knows where the company is
  // Starts from nothing, with its own engine, session and database, as the cost of opening is what
  // is measured. The locals are destroyed in reverse order, so query, database and session go
  // before the engine.
  TVODEngine Engine;
  Engine.SetConfigPath(QString::fromStdString(ConfigFolder));
  Engine.SetLargeFileSupport(true);
  Engine.SetStandardNullBehavior(false);
  TVODSession Session;
  Session.SetSessionName("Open");
  Session.SetLoginUser("Administrator");
  Session.SetLoginPassword("ZorvaNight");
  Session.Open();
  TVODDatabase Db(&Session);
  Db.SetDatabaseName("Company");
  Db.SetDatabase("Shop");
  Db.Open();
  // Finds its session and database by the names set above, so these must match. It is not prepared
  // beforehand; Single opens it directly.
  TVODQuery Count;
  Count.SetSessionName("Open");
  Count.SetDatabaseName("Company");
  Count.SetSQLText("SELECT COUNT(*) FROM item");
  return Impl::Single(Count);
}

// The figures are running totals, not the cost of one log-in. A caller reads them before and after
// an open and takes the difference.
void EngineShop::LoginHashSeconds(double& WallSeconds, double& CpuSeconds) {
  const TPasswordCheckTime Spent = PasswordCheckTime();
  WallSeconds = Spent.WallSeconds;
  CpuSeconds = Spent.CpuSeconds;
}

void EngineShop::ExecSql(const std::string& Sql) { F->Run(FromUtf8(Sql)); }

// Cells must stand in the table's column order. The rows go in as one transaction, so a row that
// fails takes the earlier ones back with it.
void EngineShop::InsertRows(const std::string& Table, const std::vector<Cells>& Rows) {
  std::unique_ptr<TVODTable> T = F->OpenTable(Table.c_str());
  F->Db->StartTransaction();
  try {
    std::vector<Variant> Values;
    for (const Cells& Row : Rows) {
      // The vector is reused between rows to save allocations; without the clear, a row would
      // start with the cells of the one before.
      Values.clear();
      for (const Cell& C : Row) Values.push_back(C.IsText ? Variant(FromUtf8(C.Text)) : Variant(C.Number));
      T->AppendRecord(Values);
    }
    F->Db->Commit(true);
  } catch (...) {
    F->Db->Rollback();
    throw;
  }
}

// An empty result gives an empty vector, and the .at(0) of the callers here then throws. A null
// becomes 0, so SUM over an empty table reads as 0, the same as SQLite's column call returns.
std::vector<int64_t> EngineShop::FirstRow(const std::string& Sql) {
  TVODQuery Q;
  Q.SetSessionName(F->Session->SessionName());
  Q.SetDatabaseName(F->Db->DatabaseName());
  Q.SetSQLText(QString::fromStdString(Sql));
  Q.Open();
  std::vector<int64_t> Row;
  if (!Q.Eof())
    for (int I = 0; I < Q.Fields().Count(); ++I)
      Row.push_back(Q.Fields()[I]->IsNull() ? 0 : Q.Fields()[I]->AsLargeInt());
  Q.Close();
  return Row;
}

std::string EngineShop::Plan(const std::string& Sql) {
  TVODQuery Q;
  Q.SetSessionName(F->Session->SessionName());
  Q.SetDatabaseName(F->Db->DatabaseName());
  Q.SetSQLText(QString::fromStdString(Sql));
  // Has to be requested before Open, because the plan is collected while the query runs.
  Q.SetRequestPlan(true);
  Q.Open();
  std::string Text;
  for (const QString& Line : Q.Plan()) Text += Line.toStdString() + "\n";
  Q.Close();
  return Text;
}

// Refreshes the tables first so that the counts include what others committed. The report, full
// sum and look-up fields stay at their defaults for the caller to fill.
CheckValues EngineShop::Counts() {
  CheckValues V;
  F->Items->Refresh();
  F->Sales->Refresh();
  F->Lines->Refresh();
  V.Items = F->Items->RecordCount();
  V.Sales = F->Sales->RecordCount();
  V.Lines = F->Lines->RecordCount();
  // Adds the stock by walking the table record by record, while the SQLite side uses SUM, so the
  // comparison also tests the engine's table navigation.
  for (F->Items->First(); !F->Items->Eof(); F->Items->Next()) V.OnHandTotal += F->OnHand->AsInteger();
  V.Moves = FirstRow("SELECT COUNT(*) FROM stockmove").at(0);
  V.OpenBills = FirstRow("SELECT SUM(Amount) FROM openbill").at(0);
  V.LedgerDebit = FirstRow("SELECT SUM(Debit) FROM ledger").at(0);
  return V;
}

// Returns an empty string if the tables agree, otherwise a text on the first contradiction found.
// HighestReported is the last bill number the caller knows to be committed; 0 skips that test. One
// pass over the lines gathers counts and quantities, and the later steps compare headers, counter
// and stock with them.
std::string EngineShop::CheckConsistency(int64_t HighestReported) {
  F->Items->Refresh();
  F->Sales->Refresh();
  F->Lines->Refresh();
  F->Counter->Refresh();
  std::map<int32_t, int32_t> LinesOf;       // SqNo -> lines
  std::map<std::u16string, int64_t> Sold;  // Code -> qty
  TField* LineSqNo = F->Lines->FieldByName("SqNo");
  TField* LineCode = F->Lines->FieldByName("Code");
  TField* LineQty = F->Lines->FieldByName("Qty");
  for (F->Lines->First(); !F->Lines->Eof(); F->Lines->Next()) {
    ++LinesOf[LineSqNo->AsInteger()];
    Sold[LineCode->AsString().toStdU16String()] += LineQty->AsInteger();
  }
  std::set<int32_t> Bills;
  TField* SaleSqNo = F->Sales->FieldByName("SqNo");
  for (F->Sales->First(); !F->Sales->Eof(); F->Sales->Next()) {
    const int32_t SqNo = SaleSqNo->AsInteger();
    Bills.insert(SqNo);
    // A sale without lines has no entry yet, and the map then supplies 0, so it is reported as
    // having 0 lines.
    if (LinesOf[SqNo] != kLinesPerSale) return "sale " + std::to_string(SqNo) + " has " + std::to_string(LinesOf[SqNo]) + " lines";
  }
  // The opposite direction: lines whose header is absent, as a sale written in part would leave
  // them.
  for (const auto& [SqNo, Count] : LinesOf)
    if (Count != 0 && !Bills.count(SqNo)) return "lines of sale " + std::to_string(SqNo) + " have no header";
  for (int64_t B = 1; B <= HighestReported; ++B)
    if (!Bills.count(static_cast<int32_t>(B))) return "reported sale " + std::to_string(B) + " is missing";
  F->Counter->First();
  // The counter and the header are written in one transaction, so the counter must equal the
  // highest stored bill. With no sales both are 0.
  const int64_t Counter = F->CounterLast->AsInteger();
  const int64_t Highest = Bills.empty() ? 0 : *Bills.rbegin();
  if (Counter != Highest)
    return "counter " + std::to_string(Counter) + " but highest bill " + std::to_string(Highest);
  // The set holds distinct numbers counted from 1, so its size equals the highest one unless some
  // are missing: 1, 2 and 4 make a size of 3 against a highest of 4.
  if (static_cast<int64_t>(Bills.size()) != Highest) return "bill numbers have gaps";
  TField* Code = F->Items->FieldByName("Code");
  for (F->Items->First(); !F->Items->Eof(); F->Items->Next()) {
    const auto It = Sold.find(Code->AsString().toStdU16String());
    // An item that was not sold must still have the full starting stock. If two sales took 3 and 2
    // of it, 5 fewer are expected.
    const int64_t Expected = kStartOnHand - (It == Sold.end() ? 0 : It->second);
    if (F->OnHand->AsInteger() != Expected)
      return "item " + Code->AsString().toStdString() + " on hand " + std::to_string(F->OnHand->AsInteger()) +
             ", expected " + std::to_string(Expected);
  }
  return VerifyTables();
}

// Checks the four tables of the bare sale with the engine's own VERIFY TABLE and stops at the
// first one reported damaged. An empty string means none was.
std::string EngineShop::VerifyTables() {
  for (const char16_t* Table : {u"item", u"sale", u"saleline", u"counter"}) {
    PreparedSql Verify(*F->Db, u"VERIFY TABLE " + std::u16string(Table));
    Verify.Execute();  // true: errors were found
    if (Verify.Result()) return "VERIFY TABLE " + ToUtf8(Table) + " found damage";
  }
  return {};
}

// ---------------------------------------------------------------- SQLite

SqliteShop::SqliteShop(const std::string& Path) {
  // Creates the file if it does not exist. There is no Create flag as in EngineShop: the IF NOT
  // EXISTS clauses below let the same code open a new or a filled database.
  if (sqlite3_open(Path.c_str(), &FDb) != SQLITE_OK) throw std::runtime_error("sqlite3_open");
  // With a rollback journal and full synchronisation, a commit waits until the data is on disk.
  // The sale timings compare durable commits, so weaker settings would make SQLite's side cheaper
  // but not equivalent.
  Exec("PRAGMA journal_mode=DELETE");
  Exec("PRAGMA synchronous=FULL");
  std::string Item = "CREATE TABLE IF NOT EXISTS item (";
  for (int I = 0; I < 12; ++I)
    Item += std::string(kItemTextNames[I]) + " VARCHAR(" + std::to_string(kItemTextLengths[I]) + "), ";
  for (const char* Name : kItemNumberNames) Item += std::string(Name) + " INTEGER, ";
  for (const char* Name : kItemDayNames) Item += std::string(Name) + " TEXT, ";
  Item += "PRIMARY KEY (Code))";
  Exec(Item.c_str());
  // An INTEGER PRIMARY KEY is SQLite's own row number, so this key needs no index besides the
  // table.
  Exec("CREATE TABLE IF NOT EXISTS sale (SqNo INTEGER PRIMARY KEY, BillNo VARCHAR(20) UNIQUE, SaleDate TEXT, "
       "Total INTEGER, Qty INTEGER, Till INTEGER, Cashier VARCHAR(20))");
  Exec("CREATE TABLE IF NOT EXISTS saleline (SqNo INTEGER, ItemNo INTEGER, Code VARCHAR(20), Qty INTEGER, "
       "Price INTEGER, Amount INTEGER, LineDate TEXT, PRIMARY KEY (SqNo, ItemNo))");
  Exec("CREATE INDEX IF NOT EXISTS ByLineDate ON saleline (LineDate)");
  Exec("CREATE TABLE IF NOT EXISTS counter (Id INTEGER PRIMARY KEY, LastBill INTEGER)");
  // Keeps the last bill number when the file already has its counter row; a plain INSERT would
  // fail on the key.
  Exec("INSERT OR IGNORE INTO counter VALUES (1, 0)");
  Exec("CREATE TABLE IF NOT EXISTS stockmove (SqNo INTEGER, LineNo INTEGER, Code VARCHAR(20), Qty INTEGER, "
       "MoveDate TEXT, PRIMARY KEY (SqNo, LineNo))");
  Exec("CREATE INDEX IF NOT EXISTS ByMoveCode ON stockmove (Code)");
  Exec("CREATE TABLE IF NOT EXISTS openbill (SqNo INTEGER PRIMARY KEY, BillNo VARCHAR(20), Party VARCHAR(20), "
       "Amount INTEGER, DueDate TEXT)");
  Exec("CREATE TABLE IF NOT EXISTS ledger (SqNo INTEGER, EntryNo INTEGER, Account VARCHAR(10), Debit INTEGER, "
       "Credit INTEGER, EntryDate TEXT, PRIMARY KEY (SqNo, EntryNo))");
  // SQLite resolves table names while preparing, so this has to follow the schema. The INSERTs
  // name no columns and depend on the column order of the CREATE statements.
  FCounterRead = Prepare("SELECT LastBill FROM counter WHERE Id = 1");
  FCounterWrite = Prepare("UPDATE counter SET LastBill = ? WHERE Id = 1");
  FSaleInsert = Prepare("INSERT INTO sale VALUES (?, ?, ?, ?, ?, ?, ?)");
  FLineInsert = Prepare("INSERT INTO saleline VALUES (?, ?, ?, ?, ?, ?, ?)");
  FStockUpdate = Prepare("UPDATE item SET OnHand = OnHand - ? WHERE Code = ?");
  FLookup = Prepare("SELECT * FROM item WHERE Code = ?");
  FReport = Prepare("SELECT LineDate, SUM(Amount) FROM saleline WHERE LineDate BETWEEN ? AND ? GROUP BY LineDate");
  FSum = Prepare("SELECT SUM(Qty * Price) FROM saleline");
  FCountItems = Prepare("SELECT COUNT(*) FROM item");
  FMoveInsert = Prepare("INSERT INTO stockmove VALUES (?, ?, ?, ?, ?)");
  FBillInsert = Prepare("INSERT INTO openbill VALUES (?, ?, ?, ?, ?)");
  FLedgerInsert = Prepare("INSERT INTO ledger VALUES (?, ?, ?, ?, ?, ?)");
}

// Statements go first: sqlite3_close refuses to close a connection that still has unfinalized
// ones.
SqliteShop::~SqliteShop() {
  for (sqlite3_stmt* S : FStatements) sqlite3_finalize(S);
  sqlite3_close(FDb);
}

// Records the statement in FStatements, which the destructor finalizes, so callers must not
// finalize it themselves. The ones prepared inside a load also live until the shop is destroyed.
sqlite3_stmt* SqliteShop::Prepare(const char* Sql) {
  sqlite3_stmt* S = nullptr;
  if (sqlite3_prepare_v2(FDb, Sql, -1, &S, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(FDb));
  FStatements.push_back(S);
  return S;
}

void SqliteShop::Exec(const char* Sql) {
  char* Error = nullptr;
  if (sqlite3_exec(FDb, Sql, nullptr, nullptr, &Error) != SQLITE_OK) {
    // Copied before sqlite3_free, since the message belongs to SQLite and is gone afterwards.
    std::string Message = Error ? Error : "sqlite3_exec";
    sqlite3_free(Error);
    throw std::runtime_error(Message);
  }
}

// For statements whose rows nobody reads. The reset makes the statement ready for the next run and
// keeps its bound values; it comes before the throw so that a failed statement is reset as well.
static void Step(sqlite3_stmt* S) {
  const int Rc = sqlite3_step(S);
  sqlite3_reset(S);
  if (Rc != SQLITE_DONE && Rc != SQLITE_ROW) throw std::runtime_error("sqlite3_step");
}

static void BindText(sqlite3_stmt* S, int Index, const std::u16string& Text) {
  const std::string Utf8 = ToUtf8(Text);
  // The UTF-8 text is a local that ends with this function, so SQLite has to take its own copy
  // (SQLITE_TRANSIENT). The length is in bytes, without the closing zero.
  sqlite3_bind_text(S, Index, Utf8.c_str(), static_cast<int>(Utf8.size()), SQLITE_TRANSIENT);
}

// Draws the same items as the engine's load for an equal seed. Parameters count from 1, so texts
// take 1 to 12, numbers 13 to 23 and dates 24 and 25, one more than the column positions used
// elsewhere.
void SqliteShop::LoadItems(int32_t Count, uint64_t Seed) {
  SplitMix64 Random(Seed);
  sqlite3_stmt* Insert = Prepare("INSERT INTO item VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
  Exec("BEGIN");
  for (int32_t N = 1; N <= Count; ++N) {
    const Item It = MakeItem(N, Random);
    for (int I = 0; I < 12; ++I) BindText(Insert, I + 1, It.Text[I]);
    for (int I = 0; I < 11; ++I) sqlite3_bind_int(Insert, 13 + I, It.Number[I]);
    for (int I = 0; I < 2; ++I) {
      const std::string Day = IsoDay(It.Days[I]);
      sqlite3_bind_text(Insert, 24 + I, Day.c_str(), -1, SQLITE_TRANSIENT);
    }
    Step(Insert);
  }
  Exec("COMMIT");
}

// Mirrors EngineShop::RunSale step by step, so both engines write the same rows and give the same
// bill numbers.
int32_t SqliteShop::RunSale(const Sale& S, bool Posted) {
  // Takes the write lock at once. A plain BEGIN would take it at the first write, after the
  // counter was read, and another writer could come in between.
  Exec("BEGIN IMMEDIATE");
  sqlite3_step(FCounterRead);
  const int32_t BillNo = sqlite3_column_int(FCounterRead, 0) + 1;
  // Reset after the column is read, because the row is no longer available afterwards.
  sqlite3_reset(FCounterRead);
  sqlite3_bind_int(FCounterWrite, 1, BillNo);
  Step(FCounterWrite);
  int32_t Total = 0, Qty = 0;
  for (const SaleLine& L : S.Lines) {
    Total += L.Qty * L.Price;
    Qty += L.Qty;
  }
  const std::string Day = IsoDay(S.Day);
  sqlite3_bind_int(FSaleInsert, 1, BillNo);
  BindText(FSaleInsert, 2, BillText(BillNo));
  sqlite3_bind_text(FSaleInsert, 3, Day.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_int(FSaleInsert, 4, Total);
  sqlite3_bind_int(FSaleInsert, 5, Qty);
  sqlite3_bind_int(FSaleInsert, 6, S.Till);
  // SQLITE_STATIC avoids a copy; that is allowed for a literal, which lives as long as the
  // program.
  sqlite3_bind_text(FSaleInsert, 7, "cashier", -1, SQLITE_STATIC);
  Step(FSaleInsert);
  int32_t LineNo = 0;
  for (const SaleLine& L : S.Lines) {
    const std::u16string Code = ItemCode(L.ItemNumber);
    sqlite3_bind_int(FLineInsert, 1, BillNo);
    sqlite3_bind_int(FLineInsert, 2, ++LineNo);
    BindText(FLineInsert, 3, Code);
    sqlite3_bind_int(FLineInsert, 4, L.Qty);
    sqlite3_bind_int(FLineInsert, 5, L.Price);
    sqlite3_bind_int(FLineInsert, 6, L.Qty * L.Price);
    sqlite3_bind_text(FLineInsert, 7, Day.c_str(), -1, SQLITE_TRANSIENT);
    Step(FLineInsert);
    sqlite3_bind_int(FStockUpdate, 1, L.Qty);
    BindText(FStockUpdate, 2, Code);
    Step(FStockUpdate);
    if (Posted) {
      sqlite3_bind_int(FMoveInsert, 1, BillNo);
      sqlite3_bind_int(FMoveInsert, 2, LineNo);
      BindText(FMoveInsert, 3, Code);
      sqlite3_bind_int(FMoveInsert, 4, -L.Qty);
      sqlite3_bind_text(FMoveInsert, 5, Day.c_str(), -1, SQLITE_TRANSIENT);
      Step(FMoveInsert);
    }
  }
  if (Posted) {
    const std::string Due = IsoDay(S.Day + kDueDays);
    sqlite3_bind_int(FBillInsert, 1, BillNo);
    BindText(FBillInsert, 2, BillText(BillNo));
    sqlite3_bind_text(FBillInsert, 3, kCashParty, -1, SQLITE_STATIC);
    sqlite3_bind_int(FBillInsert, 4, Total);
    sqlite3_bind_text(FBillInsert, 5, Due.c_str(), -1, SQLITE_TRANSIENT);
    Step(FBillInsert);
    // Entry 1 debits the debtors and entry 2 credits sales, each with a 0 on the other side, as
    // the engine's two AppendRecord calls do.
    for (int32_t Entry = 1; Entry <= 2; ++Entry) {
      sqlite3_bind_int(FLedgerInsert, 1, BillNo);
      sqlite3_bind_int(FLedgerInsert, 2, Entry);
      sqlite3_bind_text(FLedgerInsert, 3, Entry == 1 ? kDebtorsAccount : kSalesAccount, -1, SQLITE_STATIC);
      sqlite3_bind_int(FLedgerInsert, 4, Entry == 1 ? Total : 0);
      sqlite3_bind_int(FLedgerInsert, 5, Entry == 1 ? 0 : Total);
      sqlite3_bind_text(FLedgerInsert, 6, Day.c_str(), -1, SQLITE_TRANSIENT);
      Step(FLedgerInsert);
    }
  }
  Exec("COMMIT");
  return BillNo;
}

// Builds the same sum as the engine's look-ups. The reset comes after the last column is read, and
// leaves the statement ready for another code.
int64_t SqliteShop::LookupByKey(int32_t ItemNumber) {
  BindText(FLookup, 1, ItemCode(ItemNumber));
  if (sqlite3_step(FLookup) != SQLITE_ROW) throw std::runtime_error("item not found");
  int64_t Sum = 0;
  for (int I = 0; I < 12; ++I) {
    // Lengths in UTF-16 units, as the engine's fields count them; the
    // generated texts are ASCII.
    Sum += sqlite3_column_bytes(FLookup, I);
  }
  for (int I = 0; I < 11; ++I) Sum += sqlite3_column_int(FLookup, 12 + I);
  // Fetches the dates without adding them, so the look-up covers the same columns as the engine's
  // query.
  for (int I = 0; I < 2; ++I) (void)sqlite3_column_text(FLookup, 23 + I);
  sqlite3_reset(FLookup);
  return Sum;
}

// Follows the engine's version draw for draw, including the start number and the cut at Total. It
// borrows the sale's line statement and binds its seven values anew for every row.
void SqliteShop::GrowLines(int32_t Total, uint64_t Seed, int32_t ItemCount) {
  SplitMix64 Random(Seed);
  sqlite3_stmt* Count = Prepare("SELECT COUNT(*) FROM saleline");
  sqlite3_step(Count);
  int32_t Have = sqlite3_column_int(Count, 0);
  sqlite3_reset(Count);
  Exec("BEGIN");
  int32_t SqNo = 100000000;
  while (Have < Total) {
    ++SqNo;
    const std::string Day = IsoDay(static_cast<int32_t>(Random.Below(365)));
    for (int32_t LineNo = 1; LineNo <= kLinesPerSale && Have < Total; ++LineNo, ++Have) {
      const int32_t Number = 1 + static_cast<int32_t>(Random.Below(ItemCount));
      const int32_t Qty = 1 + static_cast<int32_t>(Random.Below(5));
      const int32_t Price = 100 + static_cast<int32_t>(Random.Below(9900));
      sqlite3_bind_int(FLineInsert, 1, SqNo);
      sqlite3_bind_int(FLineInsert, 2, LineNo);
      BindText(FLineInsert, 3, ItemCode(Number));
      sqlite3_bind_int(FLineInsert, 4, Qty);
      sqlite3_bind_int(FLineInsert, 5, Price);
      sqlite3_bind_int(FLineInsert, 6, Qty * Price);
      sqlite3_bind_text(FLineInsert, 7, Day.c_str(), -1, SQLITE_TRANSIENT);
      Step(FLineInsert);
    }
  }
  Exec("COMMIT");
}

// The bounds are compared as text, which works because IsoDay puts year, month and day in order of
// weight.
std::pair<int64_t, int64_t> SqliteShop::Report() {
  const std::string First = IsoDay(kReportFirstDay), Last = IsoDay(kReportLastDay);
  sqlite3_bind_text(FReport, 1, First.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(FReport, 2, Last.c_str(), -1, SQLITE_TRANSIENT);
  int64_t Groups = 0, Sum = 0;
  while (sqlite3_step(FReport) == SQLITE_ROW) {
    ++Groups;
    Sum += sqlite3_column_int64(FReport, 1);
  }
  sqlite3_reset(FReport);
  return {Groups, Sum};
}

// The prepared statement can be kept here: SQLite computes the sum anew on each run and stores no
// result. Over an empty table SUM is null, which is read as 0.
int64_t SqliteShop::FullSum() {
  sqlite3_step(FSum);
  const int64_t Sum = sqlite3_column_int64(FSum, 0);
  sqlite3_reset(FSum);
  return Sum;
}

int64_t SqliteShop::CountItems() {
  sqlite3_step(FCountItems);
  const int64_t Count = sqlite3_column_int64(FCountItems, 0);
  sqlite3_reset(FCountItems);
  return Count;
}

// Returns -1 if opening, preparing or reading fails. Without the create flag a missing file is an
// error instead of a new empty database. The clean-up runs in either case, as both calls accept a
// null pointer.
int64_t SqliteShop::OpenAndCount(const std::string& Path) {
  sqlite3* Db = nullptr;
  sqlite3_stmt* Count = nullptr;
  int64_t Value = -1;
  if (sqlite3_open_v2(Path.c_str(), &Db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
      sqlite3_prepare_v2(Db, "SELECT COUNT(*) FROM item", -1, &Count, nullptr) == SQLITE_OK &&
      sqlite3_step(Count) == SQLITE_ROW)
    Value = sqlite3_column_int64(Count, 0);
  sqlite3_finalize(Count);
  sqlite3_close(Db);
  return Value;
}

void SqliteShop::InsertRows(const std::string& Table, const std::vector<Cells>& Rows) {
  // Needed because the number of placeholders is taken from the first row.
  if (Rows.empty()) return;
  std::string Sql = "INSERT INTO " + Table + " VALUES (";
  // Three cells give VALUES (?,?,?). Later rows must have as many cells: a shorter one would keep
  // the previous row's values in its last places, since a reset does not clear them.
  for (size_t I = 0; I < Rows[0].size(); ++I) Sql += I ? ",?" : "?";
  sqlite3_stmt* Insert = Prepare((Sql + ")").c_str());
  Exec("BEGIN");
  for (const Cells& Row : Rows) {
    for (size_t I = 0; I < Row.size(); ++I) {
      const int At = static_cast<int>(I) + 1;
      if (Row[I].IsText)
        sqlite3_bind_text(Insert, At, Row[I].Text.c_str(), static_cast<int>(Row[I].Text.size()), SQLITE_TRANSIENT);
      else
        sqlite3_bind_int(Insert, At, Row[I].Number);
    }
    Step(Insert);
  }
  Exec("COMMIT");
}

// Prepared outside Prepare, so it is not in FStatements and is finalized here. Nulls come out as 0
// and an empty result as an empty vector, matching the engine's FirstRow.
std::vector<int64_t> SqliteShop::FirstRow(const std::string& Sql) {
  sqlite3_stmt* S = nullptr;
  if (sqlite3_prepare_v2(FDb, Sql.c_str(), -1, &S, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(FDb));
  std::vector<int64_t> Row;
  if (sqlite3_step(S) == SQLITE_ROW)
    for (int I = 0; I < sqlite3_column_count(S); ++I) Row.push_back(sqlite3_column_int64(S, I));
  sqlite3_finalize(S);
  return Row;
}

// Fills the same fields as EngineShop::Counts with one query each. The sums of empty tables are
// null and read as 0, so bare sales give 0 for bills and ledger on both sides.
CheckValues SqliteShop::Counts() {
  CheckValues V;
  auto One = [this](const char* Sql) {
    sqlite3_stmt* S = nullptr;
    sqlite3_prepare_v2(FDb, Sql, -1, &S, nullptr);
    sqlite3_step(S);
    const int64_t Value = sqlite3_column_int64(S, 0);
    sqlite3_finalize(S);
    return Value;
  };
  V.Items = One("SELECT COUNT(*) FROM item");
  V.Sales = One("SELECT COUNT(*) FROM sale");
  V.Lines = One("SELECT COUNT(*) FROM saleline");
  V.OnHandTotal = One("SELECT SUM(OnHand) FROM item");
  V.Moves = One("SELECT COUNT(*) FROM stockmove");
  V.OpenBills = One("SELECT SUM(Amount) FROM openbill");
  V.LedgerDebit = One("SELECT SUM(Debit) FROM ledger");
  return V;
}

}  // namespace shop
