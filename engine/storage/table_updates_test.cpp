// Published updates between two copies of a database, each in its own
// folder with its own catalog (and so its own publish ID). The tests play
// the database manager: SAVE into an update file, LOAD record by record in
// one transaction.

#include "engine/storage/table_updates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <random>

#include "engine/foundation/data_types.h"
#include "engine/foundation/fault_file.h"
#include "engine/storage/table_manager_test_util.h"

using namespace table_test;

namespace {

struct CatalogOptions {
  bool Published = true;
  bool WithNote = true;
  int32_t NoteType = kTypeChar;
  int32_t PublishType = 0;
  int32_t PublishCompression = 0;
};

// Stock: Shop INTEGER, Code VARCHAR(10), Qty INTEGER, Note VARCHAR(20),
// primary key (Shop, Code), published. Updates: the listing table.
class StockCatalog : public TableFixture {
 public:
  explicit StockCatalog(const CatalogOptions& O) {
    auto T = NewTable(u"Stock");
    TVODColumn* Shop = AddColumn(*T, u"Shop", kTypeInteger);
    TVODColumn* Code = AddColumn(*T, u"Code", kTypeChar, 10);
    AddColumn(*T, u"Qty", kTypeInteger);
    if (O.WithNote) AddColumn(*T, u"Note", O.NoteType, O.NoteType == kTypeChar ? 20 : 0);
    TVODIndex* Index = AddIndex(*T, u"StockKey", 1, {Shop, Code});
    TVODConstraint* Key = Keep(*T, AddConstraint(*T, u"StockKey", 1, {Shop, Code}));
    Key->SetEnforcingIndex(Index);
    Index->SetOwnerConstraint(Key);
    T->SetIsPublished(O.Published);
    T->SetPublishType(O.PublishType);
    T->SetPublishCompression(O.PublishCompression);
    ShopCatalog::Finish(*T, 1);
    Stock = AddToSchema(std::move(T));

    auto U = NewTable(u"Updates");
    AddColumn(*U, u"TableName", kTypeChar, 40);
    AddColumn(*U, u"UpdateType", kTypeChar, 10);
    AddColumn(*U, u"UpdateTimeStamp", kTypeTimeStamp);
    AddColumn(*U, u"Manifest", kTypeChar, 200);
    AddColumn(*U, u"KeyData", kTypeChar, 200);
    AddColumn(*U, u"RowData", kTypeChar, 200);
    ShopCatalog::Finish(*U, 2);
    Updates = AddToSchema(std::move(U));
  }
  void TestBody() override {}
  TVODConfig& Cfg() { return Config; }

  TVODBaseTable* Stock = nullptr;
  TVODBaseTable* Updates = nullptr;
};

// One copy of the database.
struct Copy {
  explicit Copy(const CatalogOptions& O = {})
      : OwnCatalog(std::make_unique<StockCatalog>(O)), Catalog(*OwnCatalog), Db(Catalog.Cfg(), U(Tmp.path())) {}
  // Another session on a given folder and catalog.
  Copy(StockCatalog& Shared, const std::u16string& Folder) : Catalog(Shared), Db(Shared.Cfg(), Folder) {}
  TVODTableManager& Stock() {
    if (Opened == nullptr) Opened = &Db.Open(*Catalog.Stock);
    return *Opened;
  }
  void CloseAll() {
    Db.Managers.CloseAll();
    Opened = nullptr;
  }

  void Insert(int32_t Shop, const std::u16string& Code, int32_t Qty, const std::u16string& Note = u"") {
    RowBuffer Row(Stock());
    Row[u"Shop"].SetAsInteger(Shop);
    Row[u"Code"].SetAsString(Code);
    Row[u"Qty"].SetAsInteger(Qty);
    if (!Note.empty()) Row[u"Note"].SetAsString(Note);
    StoredRow S;
    ASSERT_TRUE(Stock().Insert(*Row.Values, S.Number, S.Version, S.UpdateCounter));
  }
  // The stored row with the key, as values bound to a copy of its slot.
  std::unique_ptr<RowBuffer> Find(int32_t Shop, const std::u16string& Code, int32_t* Number = nullptr) {
    auto Row = std::make_unique<RowBuffer>(Stock());
    (*Row)[u"Shop"].SetAsInteger(Shop);
    (*Row)[u"Code"].SetAsString(Code);
    if (!Stock().SearchIndexRow(*Row->Slot, *Row->Values, true, 0)) return nullptr;
    Row->Values->SetRow(Row->Slot.get());
    Row->Values->SetModified(false);
    if (Number != nullptr) *Number = Stock().IndexNavigator(0).RowNumber();
    return Row;
  }
  void SetQty(int32_t Shop, const std::u16string& Code, int32_t Qty) {
    int32_t Number = 0;
    auto Row = Find(Shop, Code, &Number);
    ASSERT_NE(Row, nullptr);
    (*Row)[u"Qty"].SetAsInteger(Qty);
    int32_t Counter = Row->Slot->UpdateCounter();
    ASSERT_TRUE(Stock().Update(this, *Row->Values, Number, Row->Slot->Version(), Counter));
  }
  void Remove(int32_t Shop, const std::u16string& Code) {
    int32_t Number = 0;
    auto Row = Find(Shop, Code, &Number);
    ASSERT_NE(Row, nullptr);
    int32_t Counter = Row->Slot->UpdateCounter();
    ASSERT_TRUE(Stock().Delete(this, *Row->Values, Number, Row->Slot->Version(), Counter));
  }
  // "Shop/Code=Qty[Note]" of every live row, in key order.
  std::vector<std::u16string> Rows() {
    std::vector<std::u16string> Out;
    TVODTableManager& M = Stock();
    for (int32_t N = 1; N <= M.GetPhysicalRowCount(); ++N) {
      RowBuffer Row(M);
      M.GetRowByNumber(N, *Row.Slot);
      if (Row.Slot->Status() == 1) continue;
      Row.Values->SetRow(Row.Slot.get());
      std::u16string Text = Row[u"Shop"].AsString() + u"/" + Row[u"Code"].AsString() + u"=" + Row[u"Qty"].AsString();
      if (Catalog.Stock->Columns().FindByName(u"Note", false) != nullptr && !Row[u"Note"].Null())
        Text += u"[" + Row[u"Note"].AsString() + u"]";
      Out.push_back(Text);
    }
    std::sort(Out.begin(), Out.end());
    return Out;
  }
  // The stored records, uncompressed.
  std::vector<std::vector<uint8_t>> Records() {
    std::vector<std::vector<uint8_t>> Out;
    TVODTableManager& M = Stock();
    int32_t Block = 1;
    while (Block <= M.GetPublishedUpdatesManager()->LastNumber()) {
      TVODMemoryStream S(1);
      M.ReadPublishedUpdatesStream(Block, S, Catalog.Stock->PublishCompression() > 0);
      Out.emplace_back(S.Memory(), S.Memory() + S.Size());
    }
    return Out;
  }
  // SAVE UPDATES of this copy's one table into an update file.
  std::vector<uint8_t> Save(int32_t Compression) {
    TVODMemoryStream File(1);
    TVODTableUpdates Updates(Stock());
    int64_t Current = 0;
    int64_t Last = 0;
    EXPECT_TRUE(Updates.SaveUpdates(File, Stock().PublishedUpdatesSize(), Current, Last, Compression));
    return std::vector<uint8_t>(File.Memory(), File.Memory() + File.Size());
  }
  // LOAD UPDATES of an update file holding this table's portion, in one
  // transaction, rolled back on failure.
  void Load(const std::vector<uint8_t>& File, int32_t Compression, bool IgnoreMissing = false) {
    TVODMemoryStream Source(1);
    Source.Write(File.data(), static_cast<int32_t>(File.size()));
    Source.SetPosition(0);
    TVODTableUpdates Updates(Stock());
    Updates.BeginLoadUpdates(false);
    Db.StartTransaction({&Stock()});
    try {
      int64_t Current = 0;
      const int64_t Size = static_cast<int64_t>(File.size());
      while (Current < Size) {
        Updates.LoadNextUpdate(Source, Size, Current, Compression);
        Updates.LoadUpdate(IgnoreMissing);
      }
    } catch (...) {
      Db.EndTransaction(false);
      Updates.EndLoadUpdates(false);
      throw;
    }
    Db.EndTransaction(true);
    Updates.EndLoadUpdates(false);
  }

  qvs_test::TempFolder Tmp;
  std::unique_ptr<StockCatalog> OwnCatalog;
  StockCatalog& Catalog;
  FakeDatabase Db;
  TVODTableManager* Opened = nullptr;
};

struct Bytes {
  std::vector<uint8_t> B;
  Bytes& I8(uint8_t V) {
    B.push_back(V);
    return *this;
  }
  Bytes& I32(int32_t V) {
    for (int i = 0; i < 4; ++i) B.push_back(static_cast<uint8_t>(static_cast<uint32_t>(V) >> (8 * i)));
    return *this;
  }
  Bytes& Raw(const std::vector<uint8_t>& From, size_t At, size_t Count) {
    B.insert(B.end(), From.begin() + static_cast<std::ptrdiff_t>(At),
             From.begin() + static_cast<std::ptrdiff_t>(At + Count));
    return *this;
  }
  Bytes& Str(const std::u16string& S) {
    I32(static_cast<int32_t>(S.size()));
    for (char16_t C : S) {
      B.push_back(static_cast<uint8_t>(C & 0xFF));
      B.push_back(static_cast<uint8_t>(C >> 8));
    }
    return *this;
  }
  Bytes& Int(const std::u16string& Name, int32_t V) { return Str(Name).I32(kTypeInteger).I32(0).I8(0).I32(V); }
  Bytes& Text(const std::u16string& Name, const std::u16string& V) {
    return Str(Name).I32(kTypeChar).I32(0).I8(0).Str(V);
  }
};

int64_t StampAt(const std::vector<uint8_t>& R, size_t At) {
  int64_t V = 0;
  for (int i = 7; i >= 0; --i) V = (V << 8) | R[At + static_cast<size_t>(i)];
  return V;
}

TEST(TableUpdates, LoggedRecordsMatchTheFieldList) {
  Copy A;
  A.Insert(7, u"AB", 3, u"n");
  A.SetQty(7, u"AB", 5);
  A.Remove(7, u"AB");
  const std::vector<std::vector<uint8_t>> R = A.Records();
  ASSERT_EQ(R.size(), 3u);
  const std::u16string ID = A.Catalog.Stock->PublishID();
  // The time stamp follows the manifest (count, ID) and the type.
  const size_t StampOffset = 4 + 4 + 2 * ID.size() + 4;
  int64_t Previous = 0;
  for (const auto& Record : R) {
    ASSERT_GT(Record.size(), StampOffset + 8);
    EXPECT_GT(StampAt(Record, StampOffset), Previous);
    Previous = StampAt(Record, StampOffset);
  }
  Bytes Insert;  // BY COLUMN: the columns the insert set
  Insert.I32(1).Str(ID).I32(1).Raw(R[0], StampOffset, 8).I32(4);
  Insert.Int(u"Shop", 7).Text(u"Code", u"AB").Int(u"Qty", 3).Text(u"Note", u"n");
  EXPECT_EQ(R[0], Insert.B);
  Bytes Update;  // the old key, then only the changed column
  Update.I32(1).Str(ID).I32(2).Raw(R[1], StampOffset, 8).I32(2).Int(u"Shop", 7).Text(u"Code", u"AB");
  Update.I32(1).Int(u"Qty", 5);
  EXPECT_EQ(R[1], Update.B);
  Bytes Delete;
  Delete.I32(1).Str(ID).I32(3).Raw(R[2], StampOffset, 8).I32(2).Int(u"Shop", 7).Text(u"Code", u"AB");
  EXPECT_EQ(R[2], Delete.B);
  EXPECT_EQ(A.Stock().GetPublishedUpdatesManager()->LastTimeStamp(), Previous);
}

TEST(TableUpdates, ByRowLogsEveryVisibleColumn) {
  CatalogOptions O;
  O.PublishType = 1;
  Copy A(O);
  A.Insert(1, u"X", 2);
  A.SetQty(1, u"X", 4);
  const auto R = A.Records();
  ASSERT_EQ(R.size(), 2u);
  const std::u16string ID = A.Catalog.Stock->PublishID();
  const size_t StampOffset = 4 + 4 + 2 * ID.size() + 4;
  Bytes Update;
  Update.I32(1).Str(ID).I32(2).Raw(R[1], StampOffset, 8).I32(2).Int(u"Shop", 1).Text(u"Code", u"X");
  Update.I32(4).Int(u"Shop", 1).Text(u"Code", u"X").Int(u"Qty", 4).Str(u"Note").I32(kTypeChar).I32(0).I8(1);
  EXPECT_EQ(R[1], Update.B);
}

TEST(TableUpdates, SaveThenLoadReproducesTheRows) {
  for (int32_t Compression : {0, 6}) {
    SCOPED_TRACE(Compression);
    CatalogOptions O;
    O.PublishCompression = Compression == 0 ? 0 : 3;
    Copy A(O);
    Copy B(O);
    A.Insert(1, u"K1", 10, u"first");
    A.Insert(1, u"K2", 20);
    A.Insert(2, u"K1", 30);
    A.SetQty(1, u"K2", 21);
    A.Remove(2, u"K1");
    const std::vector<uint8_t> File = A.Save(Compression);
    if (Compression == 0) {
      // Uncompressed, the file holds the records exactly as logged.
      std::vector<uint8_t> Expected;
      for (const auto& R : A.Records()) {
        Bytes L;
        L.I32(static_cast<int32_t>(R.size()));
        Expected.insert(Expected.end(), L.B.begin(), L.B.end());
        Expected.insert(Expected.end(), R.begin(), R.end());
      }
      EXPECT_EQ(File, Expected);
    }
    B.Load(File, Compression);
    EXPECT_EQ(B.Rows(), (std::vector<std::u16string>{u"1/K1=10[first]", u"1/K2=21"}));
    EXPECT_EQ(B.Rows(), A.Rows());

    // B logged what it applied with A's ID in front of its own: sent back,
    // the records stop at A.
    const auto Logged = B.Records();
    ASSERT_EQ(Logged.size(), 5u);
    TVODMemoryStream First(1);
    First.Write(Logged[0].data(), static_cast<int32_t>(Logged[0].size()));
    First.SetPosition(0);
    TVODUpdateRecordHeader H;
    ReadUpdateHeader(First, H);
    EXPECT_EQ(H.Manifest, (std::vector<std::u16string>{A.Catalog.Stock->PublishID(), B.Catalog.Stock->PublishID()}));
    const size_t Before = A.Records().size();
    A.Load(B.Save(Compression), Compression);
    EXPECT_EQ(A.Rows(), B.Rows());
    EXPECT_EQ(A.Records().size(), Before);
  }
}

TEST(TableUpdates, MissingRowsFailOrArePassedOver) {
  Copy A;
  Copy B;
  A.Insert(1, u"K1", 10);
  const std::vector<uint8_t> Insert = A.Save(0);
  A.Stock();
  TVODTableUpdates(A.Stock()).EmptyUpdates();
  A.SetQty(1, u"K1", 11);
  A.Remove(1, u"K1");
  const std::vector<uint8_t> UpdateAndDelete = A.Save(0);

  try {
    B.Load(UpdateAndDelete, 0);
    ADD_FAILURE() << "no error";
  } catch (const EVODException& E) {
    EXPECT_EQ(E.ErrorCode(), 1305);
    EXPECT_EQ(E.ErrorMsg(), u"Error loading the updates for the database Shop (No row found in the table Stock with the "
                            u"primary key values of 1,K1)");
  }
  // A load that fails part way leaves nothing of its earlier records.
  Copy C;
  C.Insert(9, u"Z", 1);
  std::vector<uint8_t> InsertThenMissing = C.Save(0);
  InsertThenMissing.insert(InsertThenMissing.end(), UpdateAndDelete.begin(), UpdateAndDelete.end());
  EXPECT_EQ(EngineError([&] { B.Load(InsertThenMissing, 0); }).ErrorCode(), 1305);
  EXPECT_TRUE(B.Rows().empty());
  B.Load(UpdateAndDelete, 0, true);  // the delete of a missing row is always passed over
  EXPECT_TRUE(B.Rows().empty());
  B.Load(Insert, 0);
  EXPECT_EQ(B.Rows(), std::vector<std::u16string>{u"1/K1=10"});
}

TEST(TableUpdates, LostColumnsAreSkippedAndChangedTypesRefused) {
  Copy A;
  A.Insert(1, u"K1", 10, u"note");
  const std::vector<uint8_t> File = A.Save(0);

  CatalogOptions NoNote;
  NoNote.WithNote = false;
  Copy B(NoNote);
  B.Load(File, 0);
  EXPECT_EQ(B.Rows(), std::vector<std::u16string>{u"1/K1=10"});

  CatalogOptions IntNote;
  IntNote.NoteType = kTypeInteger;
  Copy C(IntNote);
  try {
    C.Load(File, 0);
    ADD_FAILURE() << "no error";
  } catch (const EVODException& E) {
    EXPECT_EQ(E.ErrorCode(), 1305);
    EXPECT_EQ(E.ErrorMsg(), u"Error loading the updates for the database Shop (Invalid or mismatched metadata for the "
                            u"column Note in the table Stock in the update file)");
  }
  EXPECT_TRUE(C.Rows().empty());
}

// A LOAD trigger (action type 5) on the receiving copy's table.
void AddLoadTrigger(Copy& C, const std::u16string& Name, int32_t Time) {
  TVODBaseTable& Table = *C.Catalog.Stock;
  std::unique_ptr<TVODConfigObject> Member = Table.Triggers().GetNewObject();
  auto* T = static_cast<TVODTrigger*>(Member.get());
  T->SetName(Name);
  T->SetActionTime(Time);
  T->SetActionType(5);
  T->SetEnabled(true);
  Table.Triggers().Add(std::move(Member));
  Table.Triggers().SetupTriggerInformation();
}

TEST(TableUpdates, LoadTriggersRunAroundEachRecordAndMaySkipIt) {
  Copy A;
  A.Insert(1, u"K1", 10);
  A.Insert(1, u"K2", 20);
  A.SetQty(1, u"K1", 11);
  A.Remove(1, u"K2");
  A.Remove(1, u"K1");
  const std::vector<uint8_t> File = A.Save(0);

  Copy B;
  AddLoadTrigger(B, u"Gate", 1);
  AddLoadTrigger(B, u"Seen", 2);
  FakeEvaluator& Eval = B.Db.Evaluate;
  const int32_t Code = B.Catalog.Stock->Columns().FindByName(u"Code", true)->Position();
  std::vector<std::u16string> Operations;
  // The record's key or row comes as the old row: K2 is skipped whole,
  // and the delete of K1 is refused before it reaches the table.
  Eval.Bodies[u"Gate"] = [&](TVODTriggerCall& Call) {
    EXPECT_TRUE(Call.LoadingUpdates);
    EXPECT_EQ(Call.Operation, toLoadRow);
    const std::u16string Key = Call.OldValues->Items(Code)->AsString();
    Operations.push_back(Key);
    if (Key == u"K2") Call.Aborted = true;
    if (Key == u"K1" && Operations.size() == 5) Call.Aborted = true;
  };
  B.Load(File, 0);
  EXPECT_EQ(Operations, (std::vector<std::u16string>{u"K1", u"K2", u"K1", u"K2", u"K1"}));
  EXPECT_EQ(B.Rows(), std::vector<std::u16string>{u"1/K1=11"});
  // AFTER LOAD ran for the insert and the update of K1 only.
  EXPECT_EQ(std::count(Eval.Fired.begin(), Eval.Fired.end(), u"Seen"), 2);
}

TEST(TableUpdates, AnErrorLoadTriggerMaySkipAFailingRecord) {
  Copy A;
  A.Insert(1, u"K1", 10);
  A.Insert(1, u"K2", 20);
  const std::vector<uint8_t> File = A.Save(0);

  Copy B;
  B.Insert(1, u"K1", 99);  // the first record's key is taken here
  AddLoadTrigger(B, u"Mend", 3);
  int32_t Handled = 0;
  B.Db.Evaluate.Bodies[u"Mend"] = [&](TVODTriggerCall& Call) {
    ASSERT_NE(Call.Exception, nullptr);
    ++Handled;
    Call.Aborted = true;
  };
  B.Load(File, 0);
  EXPECT_EQ(Handled, 1);
  EXPECT_EQ(B.Rows(), (std::vector<std::u16string>{u"1/K1=99", u"1/K2=20"}));

  // Without the trigger the same load fails whole.
  Copy C;
  C.Insert(1, u"K1", 99);
  EXPECT_EQ(EngineError([&] { C.Load(File, 0); }).ErrorCode(), 1305);
  EXPECT_EQ(C.Rows(), std::vector<std::u16string>{u"1/K1=99"});
}

TEST(TableUpdates, StreamFormAndListing) {
  Copy A;
  TVODMemoryStream Empty(1);
  TVODTableUpdates(A.Stock()).SaveUpdatesToStream(Empty, true);
  EXPECT_EQ(std::vector<uint8_t>(Empty.Memory(), Empty.Memory() + Empty.Size()), Bytes().I32(0).B);

  A.Insert(3, u"Z", 1);
  A.SetQty(3, u"Z", 2);
  TVODMemoryStream Stream(1);
  TVODTableUpdates(A.Stock()).SaveUpdatesToStream(Stream, true);
  const auto R = A.Records();
  Bytes Expected;
  Expected.I32(static_cast<int32_t>(8 + R[0].size() + R[1].size()));
  for (const auto& Record : R) Expected.I32(static_cast<int32_t>(Record.size())).Raw(Record, 0, Record.size());
  EXPECT_EQ(std::vector<uint8_t>(Stream.Memory(), Stream.Memory() + Stream.Size()), Expected.B);

  // A cursor's cached updates applied back into another copy.
  Copy B;
  Stream.SetPosition(0);
  const int32_t Total = Stream.ReadInteger();
  TVODTableUpdates Into(B.Stock());
  Into.BeginLoadUpdates(false);
  Into.LoadUpdatesFromStream(Stream, Total, false);
  EXPECT_EQ(B.Rows(), std::vector<std::u16string>{u"3/Z=2"});

  // The listing: one row per record.
  TVODTableManager& List = A.Db.Open(*A.Catalog.Updates);
  TVODTableUpdates Lister(A.Stock());
  Lister.BeginLoadUpdates(false);
  TVODMemoryStream File(1);
  const std::vector<uint8_t> Saved = A.Save(0);
  File.Write(Saved.data(), static_cast<int32_t>(Saved.size()));
  File.SetPosition(0);
  int64_t Current = 0;
  while (Current < File.Size()) {
    Lister.LoadNextUpdate(File, File.Size(), Current, 0);
    Lister.LoadUpdatesIntoTable(List);
  }
  ASSERT_EQ(List.GetRowCount(), 2);
  RowBuffer First(List);
  List.GetRowByNumber(1, *First.Slot);
  First.Values->SetRow(First.Slot.get());
  EXPECT_EQ(First[u"TableName"].AsString(), u"Stock");
  EXPECT_EQ(First[u"UpdateType"].AsString(), u"Insert");
  EXPECT_EQ(First[u"RowData"].AsString(), u"Shop: 3\r\nCode: Z\r\nQty: 1\r\n");
  EXPECT_TRUE(First[u"KeyData"].Null());
  RowBuffer Second(List);
  List.GetRowByNumber(2, *Second.Slot);
  Second.Values->SetRow(Second.Slot.get());
  EXPECT_EQ(Second[u"UpdateType"].AsString(), u"Update");
  EXPECT_EQ(Second[u"KeyData"].AsString(), u"Shop: 3\r\nCode: Z\r\n");
  EXPECT_EQ(Second[u"RowData"].AsString(), u"Qty: 2\r\n");
  EXPECT_EQ(Second[u"UpdateTimeStamp"].AsLargeInt(), StampAt(R[1], 4 + 4 + 2 * A.Catalog.Stock->PublishID().size() + 4));
}

TEST(TableUpdates, BackupAndRestoreRoundTrip) {
  for (bool WithUpdates : {true, false}) {
    SCOPED_TRACE(WithUpdates);
    Copy A;
    A.Insert(1, u"K1", 10);
    A.Insert(1, u"K2", 20);
    TVODMemoryStream Backup(1);
    int64_t Current = 0;
    ASSERT_TRUE(TVODTableUpdates(A.Stock()).Backup(Backup, 1000000, Current, 0, WithUpdates));
    A.Remove(1, u"K1");
    A.Insert(5, u"Q", 1);
    Backup.SetPosition(0);
    Current = 0;
    ASSERT_TRUE(TVODTableUpdates(A.Stock()).Restore(Backup, 1000000, Current, 0));
    A.CloseAll();
    EXPECT_EQ(A.Rows(), (std::vector<std::u16string>{u"1/K1=10", u"1/K2=20"}));
    EXPECT_EQ(A.Records().size(), WithUpdates ? 2u : 0u);
    A.Insert(6, u"R", 1);  // the log takes new records
    EXPECT_EQ(A.Records().size(), WithUpdates ? 3u : 1u);
  }
}

TEST(TableUpdates, PublishingAClosedTableStartsItsLog) {
  CatalogOptions O;
  O.Published = false;
  Copy A(O);
  A.Insert(1, u"K1", 10);
  A.CloseAll();
  {
    TVODTableManager Closed(A.Db, *A.Catalog.Stock);
    TVODTableUpdates(Closed).Publish(1);
  }
  EXPECT_TRUE(A.Catalog.Stock->IsPublished());
  EXPECT_EQ(A.Catalog.Stock->PublishType(), 1);
  // The headers took the new check sum: the table opens and logs.
  A.Insert(1, u"K2", 20);
  EXPECT_EQ(A.Records().size(), 1u);
  A.CloseAll();
  {
    TVODTableManager Closed(A.Db, *A.Catalog.Stock);
    TVODTableUpdates(Closed).Unpublish();
  }
  EXPECT_FALSE(A.Catalog.Stock->IsPublished());
  A.Insert(1, u"K3", 30);
  EXPECT_EQ(A.Rows(), (std::vector<std::u16string>{u"1/K1=10", u"1/K2=20", u"1/K3=30"}));
  EXPECT_FALSE(std::filesystem::exists(A.Tmp.path() / "Stock.VODPbl"));
}

// A load whose commit fails at any write, sync or size change leaves the
// table with all of the update file or none of it, also for the next
// session.
TEST(TableUpdates, AFailedLoadCommitLeavesAllOrNothing) {
  Copy A;
  A.Insert(1, u"K1", 10, u"n");
  A.Insert(1, u"K2", 20);
  A.SetQty(1, u"K1", 11);
  const std::vector<uint8_t> File = A.Save(0);
  const std::vector<std::u16string> Before{u"0/K0=1"};
  const std::vector<std::u16string> After{u"0/K0=1", u"1/K1=11[n]", u"1/K2=20"};
  for (TVODFaultKind Kind : {TVODFaultKind::fkWrite, TVODFaultKind::fkSync, TVODFaultKind::fkSize}) {
    bool Reached = false;
    int32_t Failures = 0;
    for (int32_t N = 1; N < 80 && !Reached; ++N) {
      SCOPED_TRACE("kind " + std::to_string(static_cast<int>(Kind)) + " step " + std::to_string(N));
      qvs_test::TempFolder Folder;
      StockCatalog Catalog{CatalogOptions{}};
      bool Failed = false;
      {
        Copy B(Catalog, U(Folder.path()));
        B.Insert(0, u"K0", 1);
        B.Db.Files.FailAt(Kind, N, EIO);
        try {
          B.Load(File, 0);
        } catch (const std::exception&) {
          Failed = true;
        }
        B.Db.Files.ClearFaults();
        B.CloseAll();
      }
      Copy Next(Catalog, U(Folder.path()));
      EXPECT_EQ(Next.Rows(), Failed ? Before : After);
      Reached = !Failed;
      Failures += Failed ? 1 : 0;
    }
    EXPECT_TRUE(Reached);
    // A commit cuts no file (the journal's header is cleared in place), so
    // a size fault need find nothing to fail.
    if (Kind != TVODFaultKind::fkSize) {
      EXPECT_GT(Failures, 0);
    }
  }
}

// Lengths that cannot belong to the table's portion are the read error,
// never a repeat of the previous record, an endless loop or a read past
// the end.
TEST(TableUpdates, ImpossibleLengthsAreTheReadError) {
  Copy A;
  A.Insert(1, u"K1", 10);
  const std::vector<uint8_t> Good = A.Save(0);
  const int32_t RecordLength = static_cast<int32_t>(Good.size()) - 4;
  std::vector<uint8_t> Body(Good.begin() + 4, Good.end());
  struct Case {
    const char* Name;
    std::vector<uint8_t> File;
    int64_t Total;  // the portion's size as the header gives it
  };
  auto With = [&](int32_t Length, size_t Keep) {
    std::vector<uint8_t> F = Bytes().I32(Length).B;
    F.insert(F.end(), Body.begin(), Body.begin() + static_cast<std::ptrdiff_t>(std::min(Keep, Body.size())));
    return F;
  };
  const std::vector<Case> Cases = {
      {"length 0", With(0, 0), 4},
      {"negative length", With(-8, Body.size()), static_cast<int64_t>(Good.size())},
      {"record cut short", With(RecordLength, Body.size() - 3), static_cast<int64_t>(Good.size())},
      {"record passes the portion", Good, static_cast<int64_t>(Good.size()) - 2},
      {"length of 3 bytes", std::vector<uint8_t>{1, 0, 0}, 3},
  };
  const std::u16string Expected =
      u"Error loading the updates for the database Shop (Error reading the table Stock from the update file)";
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    Copy B;
    TVODTableUpdates Updates(B.Stock());
    Updates.BeginLoadUpdates(false);
    TVODMemoryStream File(1);
    File.Write(C.File.data(), static_cast<int32_t>(C.File.size()));
    File.SetPosition(0);
    int64_t Current = 0;
    EVODException E = EngineError([&] {
      Updates.LoadNextUpdate(File, C.Total, Current, 0);
      Updates.LoadUpdate(false);
    });
    EXPECT_EQ(E.ErrorCode(), 1305);
    EXPECT_EQ(E.ErrorMsg(), Expected);
    File.SetPosition(0);
    E = EngineError([&] { Updates.LoadUpdatesFromStream(File, C.Total, false); });
    EXPECT_EQ(E.ErrorCode(), 1305);
    EXPECT_EQ(E.ErrorMsg(), Expected);
    EXPECT_TRUE(B.Rows().empty());
  }
}

// Mutated update files and streams end in 1305 or a clean apply; nothing
// crashes, hangs or allocates what the input cannot pay for.
// TABLE_UPDATES_FUZZ_ROUNDS makes a longer run by hand.
TEST(TableUpdates, MutatedUpdateFilesEndInTheReadErrorOrApply) {
  Copy A;
  A.Insert(1, u"K1", 10, u"n");
  A.Insert(2, u"K2", 20);
  A.SetQty(1, u"K1", 11);
  A.Remove(2, u"K2");
  const std::vector<uint8_t> Plain = A.Save(0);
  const std::vector<uint8_t> Packed = A.Save(6);
  // A record that inflates far beyond the limit.
  std::vector<uint8_t> Bomb;
  {
    TVODMemoryStream Big(1);
    Big.SetSize(4 * 1024 * 1024);
    TVODMemoryStream Small(1);
    TVODCompressionManager Z;
    Z.SetCompressionLevel(9);
    Big.SetPosition(0);
    Z.Compress(Big, Small);
    Bomb = Bytes().I32(Small.Size()).B;
    Bomb.insert(Bomb.end(), Small.Memory(), Small.Memory() + Small.Size());
  }

  const char* Env = std::getenv("TABLE_UPDATES_FUZZ_ROUNDS");
  const int Rounds = Env != nullptr ? std::atoi(Env) : 150;
  std::mt19937 Random(2025);
  Copy B;
  TVODTableUpdates Updates(B.Stock());
  Updates.MaxRecordSize = 1024 * 1024;
  Updates.BeginLoadUpdates(false);
  int Applied = 0;
  for (int Round = 0; Round < Rounds; ++Round) {
    const int Kind = Round % 3;
    std::vector<uint8_t> M = Round % 10 == 8 ? Bomb : Kind == 0 ? Plain : Packed;
    const int32_t Compression = (Round % 10 == 8 || Kind != 0) ? 6 : 0;
    const int Edits = Round % 10 == 8 ? 0 : 1 + static_cast<int>(Random() % 3);
    for (int e = 0; e < Edits && !M.empty(); ++e) {
      const size_t At = Random() % M.size();
      switch (Random() % 3) {
        case 0:
          M[At] ^= static_cast<uint8_t>(1 + Random() % 255);
          break;
        case 1:
          M.resize(At);
          break;
        default: {
          const int32_t V = (Random() % 2) != 0 ? 0x7FFFFFFF : -static_cast<int32_t>(Random() % 3);
          for (size_t i = 0; i < 4 && At + i < M.size(); ++i)
            M[At + i] = static_cast<uint8_t>(static_cast<uint32_t>(V) >> (8 * i));
        }
      }
    }
    TVODMemoryStream Source(1);
    Source.Write(M.data(), static_cast<int32_t>(M.size()));
    Source.SetPosition(0);
    B.Db.StartTransaction({&B.Stock()});
    bool Ok = true;
    try {
      if (Round % 2 == 0) {
        int64_t Current = 0;
        while (Current < static_cast<int64_t>(M.size())) {
          Updates.LoadNextUpdate(Source, static_cast<int64_t>(M.size()), Current, Compression);
          Updates.LoadUpdate(true);
        }
      } else if (Compression == 0) {
        Updates.LoadUpdatesFromStream(Source, static_cast<int64_t>(M.size()), true);
      }
      ++Applied;
    } catch (const EVODException& E) {
      Ok = false;
      EXPECT_EQ(E.ErrorCode(), 1305) << ToUtf8(E.ErrorMsg());
    }
    B.Db.EndTransaction(false);
    if (Round % 10 == 8) {
      EXPECT_FALSE(Ok) << "the inflated record was accepted";
    }
  }
  EXPECT_GT(Applied, 0);
  B.CloseAll();
  EXPECT_TRUE(B.Rows().empty());  // every load was rolled back
}

}  // namespace

// The records of one stream that name other columns, or the same column
// with another type, at a place where an earlier record named one: each
// entry is found by its own name and checked, and no value of an earlier
// record stays in the row of a later one.
TEST(TableUpdates, EachRecordNamesItsOwnColumns) {
  auto Record = [](int32_t Type, const std::function<void(Bytes&)>& Groups) {
    Bytes R;
    R.I32(1).Str(u"elsewhere").I32(Type).I32(1).I32(0);
    Groups(R);
    Bytes L;
    L.I32(static_cast<int32_t>(R.B.size())).Raw(R.B, 0, R.B.size());
    return L.B;
  };
  auto Stream = [](const std::vector<std::vector<uint8_t>>& Records) {
    auto S = std::make_unique<TVODMemoryStream>(1);
    for (const auto& R : Records) S->Write(R.data(), static_cast<int32_t>(R.size()));
    S->SetPosition(0);
    return S;
  };
  auto Full = [](int32_t Shop, const std::u16string& Code) {
    return [=](Bytes& R) { R.I32(4).Int(u"Shop", Shop).Text(u"Code", Code).Int(u"Qty", 10).Text(u"Note", u"n1"); };
  };
  Copy B;
  TVODTableUpdates Into(B.Stock());
  Into.BeginLoadUpdates(false);
  {
    auto All = Stream({
        Record(1, Full(1, u"K1")),
        Record(1, [](Bytes& R) { R.I32(4).Int(u"Shop", 1).Text(u"Code", u"K2").Text(u"Note", u"n2").Int(u"Qty", 20); }),
        // A column this table lacks, named as long as the one before it.
        Record(1, [](Bytes& R) { R.I32(3).Int(u"Shop", 1).Text(u"Code", u"K3").Int(u"Qtx", 5); }),
        Record(2, [](Bytes& R) { R.I32(2).Int(u"Shop", 1).Text(u"Code", u"K1").I32(1).Text(u"Note", u"u"); }),
        Record(2, [](Bytes& R) { R.I32(2).Int(u"Shop", 1).Text(u"Code", u"K2").I32(1).Int(u"Qty", 21); }),
        Record(1, [](Bytes& R) { R.I32(2).Int(u"Shop", 1).Text(u"Code", u"K4"); }),
        Record(3, [](Bytes& R) { R.I32(2).Int(u"Shop", 1).Text(u"Code", u"K4"); }),
    });
    Into.LoadUpdatesFromStream(*All, All->Size(), false);
  }
  const std::vector<std::u16string> Loaded = {u"1/K1=10[u]", u"1/K2=21[n2]", u"1/K3=0"};
  EXPECT_EQ(B.Rows(), Loaded);
  // K3 took nothing of K2's values.
  auto K3 = B.Find(1, u"K3");
  ASSERT_NE(K3, nullptr);
  EXPECT_TRUE((*K3)[u"Qty"].Null());
  EXPECT_TRUE((*K3)[u"Note"].Null());

  // A later record whose column at a place known from the record before
  // changed its type, or whose name there is damaged, is refused.
  const std::vector<uint8_t> TypeChanged =
      Record(1, [](Bytes& R) { R.I32(4).Int(u"Shop", 2).Text(u"Code", u"K2").Int(u"Qty", 1).Int(u"Note", 7); });
  std::vector<uint8_t> NameDamaged = Record(1, Full(2, u"K2"));
  // The last entry's name count: the entry is the name (4 + 8 bytes), type
  // and sub type, the null flag and the text "n1" (4 + 4 bytes).
  NameDamaged[NameDamaged.size() - (12 + 8 + 1 + 8)] = 0x7F;
  struct Case {
    const char* Name;
    std::vector<uint8_t> Last;
    std::u16string Detail;
  };
  const std::vector<Case> Cases = {
      {"type changed", TypeChanged,
       u"Invalid or mismatched metadata for the column Note in the table Stock in the update file"},
      {"name damaged", NameDamaged, u"Error reading the table Stock from the update file"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    B.Db.StartTransaction({&B.Stock()});
    auto S = Stream({Record(1, Full(2, u"K1")), C.Last});
    const EVODException E = EngineError([&] { Into.LoadUpdatesFromStream(*S, S->Size(), false); });
    B.Db.EndTransaction(false);
    EXPECT_EQ(E.ErrorCode(), 1305);
    EXPECT_EQ(E.ErrorMsg(), u"Error loading the updates for the database Shop (" + C.Detail + u")");
  }
  EXPECT_EQ(B.Rows(), Loaded);
}
