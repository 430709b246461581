#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "engine/foundation/arith.h"
#include "engine/storage/storage_test_util.h"
#include "tests/support/child_process.h"

using namespace storage_test;

namespace {

// A row as a walk met it.
struct TSeen {
  int32_t Number, Status, Qty;
  bool operator==(const TSeen&) const = default;
  friend void PrintTo(const TSeen& S, std::ostream* Out) {
    *Out << "#" << S.Number << " status " << S.Status << " qty " << S.Qty;
  }
};

class RowFileTest : public StorageFixture {
 protected:
  // Inserts a row (ID from the file's counter) and returns its slot.
  int32_t Insert(TVODRowsetManager& Rows, int32_t Qty, const std::u16string& Name = u"x", int32_t NotesSize = 0) {
    TVODRowsetNavigator Nav(Rows);
    NewRow Row(Rows);
    Row.Values->Value(0)->SetAsInteger(Rows.GetLastRowID());
    Row.Values->Value(1)->SetAsInteger(Qty);
    Row.Values->Value(2)->SetAsDouble(Qty * 2.0);
    Row.Values->Value(3)->SetAsString(Name);
    if (NotesSize > 0) {
      TVODMemoryStream* Blob = Row.Values->Value(4)->BlobStream();
      Blob->SetSize(NotesSize);
      for (int32_t i = 0; i < NotesSize; ++i) Blob->Memory()[i] = static_cast<uint8_t>(Qty + i);
      Row.Values->Value(4)->SetModified(true);
    }
    int32_t Number = 0, Counter = 0;
    Nav.Insert(Rows.GetLastVersion(), *Row.Values, Number, Counter);
    return Number;
  }

  // Writes Qty over the row in slot Number (inserted by Insert: its ID is
  // its slot).
  void Update(TVODRowsetManager& Rows, int32_t Number, int32_t Qty) {
    TVODRowsetNavigator Nav(Rows);
    NewRow Row(Rows);
    Row.Values->Value(0)->SetAsInteger(Number);
    Row.Values->Value(1)->SetAsInteger(Qty);
    Row.Values->Value(2)->SetAsDouble(Qty * 2.0);
    Row.Values->Value(3)->SetAsString(u"x");
    int32_t Counter = 0;
    Nav.Update(*Row.Values, Number, Counter);
  }

  void Delete(TVODRowsetManager& Rows, int32_t Number) {
    TVODRowsetNavigator Nav(Rows);
    NewRow Row(Rows);
    int32_t Counter = 0;
    Nav.Delete(*Row.Values, Number, Counter);
  }
};

TEST_F(RowFileTest, HeaderAndLiveSlotBytes) {
  TableFiles T(*Table, Files, Folder);
  T.Rows.CreateAndOpen();
  ASSERT_EQ(T.Rows.ActualHeaderSize(), 96);  // 75 + 4 x 5 columns, rounded to 8
  {
    const std::vector<uint8_t> B = FileBytes(FilePath(".VODTbl"));
    ASSERT_EQ(B.size(), 96u);
    EXPECT_EQ(static_cast<uint32_t>(I32At(B, 0)), Table->CheckSum());
    EXPECT_EQ(std::vector<uint8_t>(B.begin() + 4, B.begin() + 20), T.Owner.Signature.AsBytes());
    EXPECT_EQ(I32At(B, 20), 1);  // Unicode
    EXPECT_EQ(B[24], 0);         // not encrypted
    EXPECT_EQ(std::vector<uint8_t>(B.begin() + 25, B.begin() + 41), T.Owner.Password.AsBytes());
    EXPECT_EQ(I32At(B, 41), 1);  // the create's header write
    EXPECT_EQ(I32At(B, 45), 0);  // free chain empty
    EXPECT_EQ(I32At(B, 49), 1);  // next block
    EXPECT_EQ(B[53], 0);         // not writing
    for (size_t Offset : {54u, 58u, 62u}) EXPECT_EQ(I32At(B, Offset), 0) << Offset;  // counters
    EXPECT_EQ(B[66], 0);
    for (size_t Offset = 75; Offset < 95; Offset += 4) EXPECT_EQ(I32At(B, Offset), 0) << Offset;  // seeds
  }

  EXPECT_EQ(Insert(T.Rows, 7, u"AB"), 1);
  T.Rows.WriteHeader(false);
  const std::vector<uint8_t> B = FileBytes(FilePath(".VODTbl"));
  const int32_t RowSize = Table->RowsetRowSize();
  ASSERT_EQ(B.size(), static_cast<size_t>(16384 + RowSize));
  EXPECT_EQ(I32At(B, 54), 1);  // RowCount
  EXPECT_EQ(I32At(B, 58), 1);  // LastRowID
  EXPECT_EQ(I32At(B, 62), 1);  // LastVersion
  EXPECT_EQ(I32At(B, 41), 2);
  const size_t S = 16384;
  EXPECT_EQ(I32At(B, S + 0), 0);  // no free-chain pointer
  EXPECT_EQ(B[S + 4], 0);         // live
  EXPECT_EQ(I32At(B, S + 5), 1);  // version
  EXPECT_EQ(I32At(B, S + 9), 1);  // update counter
  EXPECT_EQ(I32At(B, S + 13), 0);
  EXPECT_EQ(B[S + 17], 1);  // row ID present
  EXPECT_EQ(I32At(B, S + 18), 1);
  EXPECT_EQ(B[S + 22], 1);  // Qty
  EXPECT_EQ(I32At(B, S + 23), 7);
  EXPECT_EQ(B[S + 27], 1);  // Price: 14 x 10,000
  int64_t Price = 0;
  std::memcpy(&Price, &B[S + 28], 8);
  EXPECT_EQ(Price, 140000);
  EXPECT_EQ(B[S + 36], 1);  // Name: count, then UTF-16
  EXPECT_EQ((std::vector<uint8_t>(B.begin() + S + 37, B.begin() + S + 43)),
            (std::vector<uint8_t>{2, 0, 'A', 0, 'B', 0}));

  // The columns' last values follow the time of change, one per column in
  // column order, each little-endian.
  for (int32_t i = 0; i < 5; ++i) T.Rows.SetLastValue(i, 0x01020304 * (i + 1) - i);
  T.Rows.WriteHeader(false);
  const std::vector<uint8_t> C = FileBytes(FilePath(".VODTbl"));
  for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(I32At(C, 75 + 4 * static_cast<size_t>(i)), 0x01020304 * (i + 1) - i) << i;
  EXPECT_EQ((std::vector<uint8_t>(C.begin() + 75, C.begin() + 79)), (std::vector<uint8_t>{4, 3, 2, 1}));
}

// Only a query's own result table (temporary, in memory, marked as a result
// set) is a scratch file; a user's temporary table, a session's and a
// result set kept anywhere else are not.
TEST_F(RowFileTest, OnlyAQuerysOwnResultTableIsAScratchFile) {
  struct Case {
    bool Temporary, ForSession, ResultSet, Scratch;
  };
  for (const Case& C : {Case{false, false, false, false}, Case{true, false, false, false},
                        Case{false, true, false, false}, Case{false, false, true, false},
                        Case{false, true, true, false}, Case{true, false, true, true}}) {
    SCOPED_TRACE(testing::Message() << C.Temporary << C.ForSession << C.ResultSet);
    Table->SetTemporary(C.Temporary);
    Table->SetTemporaryForSession(C.ForSession);
    Table->SetResultSet(C.ResultSet);
    TableFiles T(*Table, Files, Folder);
    T.Rows.InitializeHeader();
    EXPECT_EQ(T.Rows.ScratchFile(), C.Scratch);
  }
}

// A scratch file's batches skip the change check and the clock, yet a
// rollback still finds the last commit, rows and header alike.
TEST_F(RowFileTest, AScratchFileRollsBackToItsLastCommit) {
  Table->SetTemporary(true);
  Table->SetResultSet(true);
  TableFiles T(*Table, Files, Folder);
  T.Rows.CreateAndOpen();
  ASSERT_TRUE(T.Rows.ScratchFile());
  T.Rows.StartTransaction();
  Insert(T.Rows, 1, u"one");
  T.Rows.Commit(false, true);
  const int64_t Stamp = T.Rows.Updated();

  T.Rows.StartTransaction();
  Insert(T.Rows, 2, u"two");
  T.Rows.Commit(false, true);
  EXPECT_EQ(T.Rows.RowCount(), 2);
  EXPECT_EQ(T.Rows.Updated(), Stamp);

  T.Rows.StartTransaction();
  Insert(T.Rows, 3);
  Insert(T.Rows, 4);
  Delete(T.Rows, 1);
  T.Rows.Rollback();
  EXPECT_EQ(T.Rows.RowCount(), 2);
  EXPECT_EQ(T.Rows.LastNumber(), 2);
  EXPECT_EQ(T.Rows.NextFreeNumber(), 0);
  T.Rows.FreeBuffers(false);  // read the rows back from the file
  TVODRowsetNavigator Nav(T.Rows);
  bool Changes = false;
  ASSERT_TRUE(Nav.GotoNumber(1, 1, Changes));
  EXPECT_EQ(Nav.RowValues().Value(3)->AsString(), u"one");
  ASSERT_TRUE(Nav.GotoNumber(2, 1, Changes));
  EXPECT_EQ(Nav.RowValues().Value(1)->AsInteger(), 2);

  T.Rows.StartTransaction();
  EXPECT_EQ(Insert(T.Rows, 5), 3);
  T.Rows.Commit(false, true);
  EXPECT_EQ(T.Rows.RowCount(), 3);
}

TEST_F(RowFileTest, FreeChainAndCountersSurviveReopening) {
  {
    TableFiles T(*Table, Files, Folder);
    T.CreateAndOpen();
    for (int i = 1; i <= 10; ++i) Insert(T.Rows, i);
    Delete(T.Rows, 5);
    Delete(T.Rows, 9);
    T.Rows.WriteHeader(false);
    T.Close();
  }
  TableFiles T(*Table, Files, Folder);
  T.Open();
  EXPECT_EQ(T.Rows.RowCount(), 8);
  EXPECT_EQ(T.Rows.NextFreeNumber(), 9);
  // Last in, first out; then the file grows.
  EXPECT_EQ(Insert(T.Rows, 100), 9);
  EXPECT_EQ(Insert(T.Rows, 101), 5);
  EXPECT_EQ(Insert(T.Rows, 102), 11);
  EXPECT_EQ(T.Rows.LastRowID(), 13);
  EXPECT_EQ(T.Rows.LastVersion(), 13);

  // Empty: IDs start again, versions go on; the file keeps its length
  // until the next flush cuts it back to the header area.
  T.Rows.Empty();
  EXPECT_EQ(std::filesystem::file_size(FilePath(".VODTbl")), 16384u + 10u * Table->RowsetRowSize());
  T.Rows.WriteHeader(false);
  EXPECT_EQ(std::filesystem::file_size(FilePath(".VODTbl")), 16384u);
  EXPECT_EQ(Insert(T.Rows, 1), 1);
  EXPECT_EQ(T.Rows.LastRowID(), 1);
  EXPECT_EQ(T.Rows.LastVersion(), 14);

  // Counters restart at 1 after the largest 32-bit value.
  T.Rows.SetLastRowID(2147483647);
  EXPECT_EQ(T.Rows.GetLastRowID(), 1);
}

TEST_F(RowFileTest, UpdateCounterGoesOnAtOneAfterTheLargestValue) {
  {
    TableFiles T(*Table, Files, Folder);
    T.Rows.CreateAndOpen();
  }
  {
    std::fstream F(FilePath(".VODTbl"), std::ios::in | std::ios::out | std::ios::binary);
    const int32_t Top = 2147483647;
    F.seekp(41);
    F.write(reinterpret_cast<const char*>(&Top), 4);
  }
  TableFiles T(*Table, Files, Folder);
  T.Rows.Open();
  EXPECT_EQ(T.Rows.UpdateCounter(), 2147483647);
  Insert(T.Rows, 1);
  T.Rows.WriteHeader(false);
  EXPECT_EQ(I32At(FileBytes(FilePath(".VODTbl")), 41), 1);
}

TEST_F(RowFileTest, TransactionsHoldWritesAndRollbackDropsThem) {
  TableFiles T(*Table, Files, Folder);
  T.Rows.CreateAndOpen();
  Insert(T.Rows, 1);
  T.Rows.Commit(true, true);
  const std::vector<uint8_t> Committed = FileBytes(FilePath(".VODTbl"));

  T.Rows.StartTransaction();
  EXPECT_EQ(T.Rows.WriteBehavior(), wbNever);
  for (int i = 2; i <= 500; ++i) Insert(T.Rows, i);  // more than the cache's normal size
  EXPECT_GT(T.Rows.BufferCount(), T.Rows.BufferBucketCount());
  EXPECT_EQ(FileBytes(FilePath(".VODTbl")), Committed);
  T.Rows.Rollback();
  EXPECT_EQ(T.Rows.WriteBehavior(), wbNormal);
  EXPECT_EQ(T.Rows.RowCount(), 1);
  EXPECT_EQ(T.Rows.LastNumber(), 1);
  EXPECT_EQ(T.Rows.WriteBufferCount(), 0);

  // A rolled-back Empty does not cut the file at the next flush.
  T.Rows.StartTransaction();
  T.Rows.Empty();
  T.Rows.Rollback();
  Insert(T.Rows, 2);
  T.Rows.Commit(true, true);
  EXPECT_EQ(T.Rows.RowCount(), 2);
  EXPECT_EQ(std::filesystem::file_size(FilePath(".VODTbl")), 16384u + 2u * Table->RowsetRowSize());

  T.Rows.StartTransaction();
  Insert(T.Rows, 3);
  T.Rows.Commit(true, true);
  T.Close();
  T.Rows.Open();
  EXPECT_EQ(T.Rows.RowCount(), 3);
  TVODRowsetNavigator Nav(T.Rows);
  bool Changes = false;
  ASSERT_TRUE(Nav.GotoNumber(1, 1, Changes));
  EXPECT_EQ(Nav.RowValues().Value(1)->AsInteger(), 1);  // the slot the Empty would have cut
}

TEST_F(RowFileTest, ReusedSlotTakesOverTheBlobChain) {
  TableFiles T(*Table, Files, Folder);
  T.CreateAndOpen();
  Insert(T.Rows, 1, u"a", 600);  // two blocks
  T.Commit();
  Delete(T.Rows, 1);
  T.Commit();
  T.Close();
  T.Open();
  EXPECT_EQ(Insert(T.Rows, 2, u"b", 300), 1);
  T.Commit();
  EXPECT_EQ(T.Blobs.LastNumber(), 2);  // no new blocks
  TVODRowsetNavigator Nav(T.Rows);
  bool Changes = false;
  ASSERT_TRUE(Nav.First(Changes));
  TVODRowValue& Notes = *Nav.RowValues().Value(4);
  EXPECT_EQ(Notes.BlobBlockNumber(), 1);
  TVODMemoryStream Value(1);
  T.Blobs.ReadStream(Nav.Row().Version(), 1, Value);
  ASSERT_EQ(Value.Size(), 300);
  EXPECT_EQ(Value.Memory()[0], 2);
  // The chain now belongs to the new version: the old one reads as deleted.
  EXPECT_EQ(EngineError([&] { T.Blobs.ReadStream(1, 1, Value); }).ErrorCode(), vod_error::RowDeleted);
  EXPECT_EQ(Value.Size(), 0);
}

TEST_F(RowFileTest, NavigationAndSearch) {
  TableFiles T(*Table, Files, Folder);
  T.CreateAndOpen();
  TVODRowsetNavigator Nav(T.Rows);
  bool Changes = false;
  TVODValues Key(1);
  EXPECT_EQ(Nav.Search(Key, 0, false, Changes), 1);
  EXPECT_TRUE(Nav.BoF() && Nav.EoF());
  for (int i = 1; i <= 5; ++i) Insert(T.Rows, i * 10);
  Delete(T.Rows, 5);
  // This navigator accepts every slot, deleted ones too.
  ASSERT_TRUE(Nav.Last(Changes) || Nav.RowNumber() == 5);
  EXPECT_EQ(Nav.RowNumber(), 5);
  ASSERT_TRUE(Nav.First(Changes));
  int Seen = 1;
  while (Nav.Next(Changes)) ++Seen;
  EXPECT_EQ(Seen, 5);
  EXPECT_TRUE(Nav.EoF());
  EXPECT_TRUE(Nav.GotoNumber(3, 1, Changes));
  EXPECT_EQ(Nav.RowValues().Value(1)->AsInteger(), 30);
  EXPECT_TRUE(Nav.GotoNumber(99, 1, Changes));
  EXPECT_TRUE(Nav.EoF());
  EXPECT_EQ(Nav.RowNumber(), 5);
}

// A walk that reads the rows past the cache sees, row for row, what one
// through the cache sees, over a table the cache cannot hold: this
// session's changes before and inside a run (queued, flushed, in a
// transaction, rolled back), rows it appends, and another writer's commit
// between runs, plain and encrypted.
TEST_F(RowFileTest, AScanPastTheCacheReadsWhatTheCacheWould) {
  auto Walk = [&](bool Scan, bool Encrypted) {
    Table->SetEncrypted(Encrypted);
    for (const char* Extension : {".VODTbl", ".VODBlb", ".VODPbl"}) std::filesystem::remove(FilePath(Extension));
    TableFiles T(*Table, Files, Folder);
    T.CreateAndOpen();
    const int32_t Cache = T.Rows.BufferBucketCount();
    const int32_t Ahead = T.Rows.MaxReadAheadBuffers();
    const int32_t Rows = 3 * Cache + 5;
    for (int32_t i = 1; i <= Rows; ++i) Insert(T.Rows, i);
    T.Commit();
    T.Close();
    T.Open();
    TableFiles Writer(*Table, Files, Folder);
    Writer.Open();

    std::vector<TSeen> Seen;
    TVODRowsetNavigator Nav(T.Rows);
    Nav.SetSequentialScan(Scan);
    bool Changes = false;
    int32_t Refreshes = 0;
    bool More = false;
    do {
      More = Nav.First(Changes);
      Refreshes += Changes;
    } while (Changes);
    while (More) {
      const int32_t At = Nav.RowNumber();
      Seen.push_back({At, Nav.Row().Status(), Nav.RowValues().Value(1)->AsInteger()});
      if (At == 3) {
        Update(T.Rows, 5, 1005);  // in the run just read
        Delete(T.Rows, 9);
      } else if (At == 2 * Ahead + 1) {
        T.Commit();
      } else if (At == 2 * Ahead + 2) {
        Update(Writer.Rows, 5 * Ahead + 4, 7000);  // three runs on
        Writer.Commit();
      } else if (At == 3 * Ahead + 3) {
        // Written, then gone from the cache (as after another writer's
        // changes were found): the file holds the row's new bytes.
        Update(T.Rows, At + 2, 6000);
        T.Commit();
        T.Rows.FreeBuffers(false);
      } else if (At == Cache + 1) {
        T.Owner.InTransaction = true;
        T.Rows.StartTransaction();
        Update(T.Rows, Cache + 3, 8000);
        Delete(T.Rows, Cache + 4);
      } else if (At == Cache + 2) {
        T.Rows.Rollback();
      } else if (At == 2 * Cache) {
        T.Owner.InTransaction = true;
        T.Rows.StartTransaction();
        for (int32_t i = 0; i < 3; ++i) Insert(T.Rows, 100000 + i);
        Update(T.Rows, 2 * Cache + 2, 9000);
      }
      do {
        More = Nav.Next(Changes);
        Refreshes += Changes;
      } while (Changes);
    }
    T.Rows.Rollback();
    EXPECT_EQ(Refreshes, 1) << Scan;  // the writer's commit, met at the next read of the file
    // The scan's runs were not entered in the cache.
    if (Scan) EXPECT_LT(T.Rows.BufferCount(), Cache);
    const auto Row = [&](int32_t Number) {
      const TSeen& S = Seen.at(static_cast<size_t>(Number - 1));
      EXPECT_EQ(S.Number, Number);
      return S;
    };
    // The first of the three rows added took slot 9, freed by the delete.
    EXPECT_EQ(Seen.size(), static_cast<size_t>(Rows + 2));
    EXPECT_EQ(Row(5).Qty, 1005);
    EXPECT_EQ(Row(9).Status, 1);
    EXPECT_EQ(Row(5 * Ahead + 4).Qty, 7000);
    EXPECT_EQ(Row(3 * Ahead + 5).Qty, 6000);
    EXPECT_EQ(Row(Cache + 3).Qty, Cache + 3);
    EXPECT_EQ(Row(Cache + 4).Status, 0);
    EXPECT_EQ(Row(2 * Cache + 2).Qty, 9000);
    EXPECT_EQ(Row(Rows + 2).Qty, 100002);
    return Seen;
  };
  for (bool Encrypted : {false, true}) {
    SCOPED_TRACE(Encrypted);
    EXPECT_EQ(Walk(true, Encrypted), Walk(false, Encrypted));
  }
}

// Bytes of a header as they should be after a header write, with the five
// checks that refuse a file.
TEST_F(RowFileTest, HeaderChecksRefuseAFileThatDoesNotFit) {
  {
    TableFiles T(*Table, Files, Folder);
    T.Rows.CreateAndOpen();
  }
  struct Case {
    const char* Name;
    std::function<void()> Change;
    int32_t CharSet;
    std::u16string Reason;
  };
  const uint32_t Sum = Table->CheckSum();
  const Case Cases[] = {
      // A plain header deciphered with the table's key reads as noise, so it
      // is the password digest that does not match.
      {"encryption", [&] { Table->SetEncrypted(true); }, 1,
       u"The encryption password does not match the default or current engine encryption password, which may be "
       u"caused by the character set not matching the character set in use by the engine"},
      {"charset", [] {}, 0, u"The character set does not match the character set in use by the engine"},
      {"structure", [&] { Table->AssignCheckSum(Sum + 1); }, 1,
       u"The internal structure does not match the structure in the catalog"},
  };
  for (const Case& C : Cases) {
    C.Change();
    TableFiles T(*Table, Files, Folder, C.CharSet);
    const EVODException E = EngineError([&] { T.Rows.Open(); });
    EXPECT_EQ(E.ErrorCode(), vod_error::Metadata) << C.Name;
    EXPECT_EQ(E.ErrorMsg(), u"There is an error in the metadata for the table Stock (" + C.Reason + u")") << C.Name;
    EXPECT_FALSE(T.Rows.IsOpen());
    Table->SetEncrypted(false);
    Table->AssignCheckSum(Sum);
  }
  {
    TableFiles T(*Table, Files, Folder);
    T.Owner.Signature.SetAsString(u"other");
    EXPECT_EQ(EngineError([&] { T.Rows.Open(); }).ErrorMsg(),
              u"There is an error in the metadata for the table Stock (The signature does not match the default or "
              u"current engine signature)");
  }
  {
    // A check sum being updated is no reason to refuse.
    TableFiles T(*Table, Files, Folder);
    Table->AssignCheckSum(Sum + 1);
    T.Owner.UpdatingSum = true;
    T.Rows.Open();
    Table->AssignCheckSum(Sum);
  }
}

TEST_F(RowFileTest, EncryptedFilePasswordAndHeaderRun) {
  Table->SetEncrypted(true);
  {
    TableFiles T(*Table, Files, Folder);
    T.Rows.CreateAndOpen();
    Insert(T.Rows, 42, u"secret");
    T.Rows.WriteHeader(false);
  }
  const std::vector<uint8_t> B = FileBytes(FilePath(".VODTbl"));
  // The header is one cipher run over all 96 bytes; deciphered, it reads
  // as the plain layout.
  TVODMemoryStream Header(1);
  TVODDigest Key;
  Key.SetAsString(u"password");
  Header.InitEncryption(Key);
  Header.SetSize(96);
  std::memcpy(Header.Memory(), B.data(), 96);
  EXPECT_NE(Header.Memory()[24], 1);
  Header.SetPosition(0);
  Header.Decrypt(96);
  EXPECT_EQ(Header.Memory()[24], 1);
  EXPECT_EQ(I32At(std::vector<uint8_t>(Header.Memory(), Header.Memory() + 96), 54), 1);
  // The slot is its own run.
  TVODMemoryStream Slot(1);
  Slot.InitEncryption(Key);
  Slot.SetSize(Table->RowsetRowSize());
  std::memcpy(Slot.Memory(), B.data() + 16384, static_cast<size_t>(Table->RowsetRowSize()));
  Slot.SetPosition(0);
  Slot.Decrypt(Table->RowsetRowSize());
  EXPECT_EQ(I32At(std::vector<uint8_t>(Slot.Memory(), Slot.Memory() + 30), 23), 42);

  // An enciphered header whose flag says plain.
  {
    Header.SetPosition(0);
    Header.Memory()[24] = 0;
    Header.Encrypt(96);
    std::fstream F(FilePath(".VODTbl"), std::ios::in | std::ios::out | std::ios::binary);
    F.write(reinterpret_cast<const char*>(Header.Memory()), 96);
    F.close();
    TableFiles Flagless(*Table, Files, Folder);
    EXPECT_EQ(EngineError([&] { Flagless.Rows.Open(); }).ErrorMsg(),
              u"There is an error in the metadata for the table Stock (The encryption status does not match the "
              u"encryption status in the configuration or catalog)");
    Header.SetPosition(0);
    Header.Decrypt(96);
    Header.Memory()[24] = 1;
    Header.SetPosition(0);
    Header.Encrypt(96);
    F.open(FilePath(".VODTbl"), std::ios::in | std::ios::out | std::ios::binary);
    F.write(reinterpret_cast<const char*>(Header.Memory()), 96);
  }
  TableFiles Wrong(*Table, Files, Folder);
  Wrong.Owner.Password.SetAsString(u"guess");
  EXPECT_NE(EngineError([&] { Wrong.Rows.Open(); }).ErrorMsg().find(u"The encryption password does not match"),
            std::u16string::npos);
  TableFiles Right(*Table, Files, Folder);
  Right.Rows.Open();
  TVODRowsetNavigator Nav(Right.Rows);
  bool Changes = false;
  ASSERT_TRUE(Nav.First(Changes));
  EXPECT_EQ(Nav.RowValues().Value(3)->AsString(), u"secret");
  Table->SetEncrypted(false);
}

// Another process between the two header writes of its commit leaves the
// Writing flag on disk for a moment: a table opened then waits for it
// instead of reporting a write that did not complete.
TEST_F(RowFileTest, AWritingFlagThatClearsIsWaitedFor) {
  {
    TableFiles T(*Table, Files, Folder);
    T.Rows.CreateAndOpen();
    Insert(T.Rows, 1);
    T.Rows.WriteHeader(false);
  }
  auto SetFlag = [this](char Value) {
    std::fstream F(FilePath(".VODTbl"), std::ios::in | std::ios::out | std::ios::binary);
    F.seekp(53);
    F.put(Value);
  };
  SetFlag(1);
  std::thread Writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    SetFlag(0);
  });
  TableFiles T(*Table, Files, Folder);
  T.Owner.WriterHolds = true;
  T.Rows.Open();
  Writer.join();
  EXPECT_TRUE(T.Owner.Reports.empty());
}

// A Writing flag that no writer holds (and no journal was left to finish)
// keeps the file closed to all but a repair; the repair's verify reports
// the interrupted write and mends it with the rest.
TEST_F(RowFileTest, InterruptedWriteNeedsRepairAndVerifyMendsIt) {
  {
    TableFiles T(*Table, Files, Folder);
    T.Rows.CreateAndOpen();
    for (int i = 1; i <= 6; ++i) Insert(T.Rows, i);
    Delete(T.Rows, 2);
    Delete(T.Rows, 4);
    Delete(T.Rows, 6);
    T.Rows.WriteHeader(false);
  }
  // Slot 2 (the chain's tail) points back at 6, the head; the Writing flag
  // is left set.
  {
    std::fstream F(FilePath(".VODTbl"), std::ios::in | std::ios::out | std::ios::binary);
    const int32_t Back = 6;
    F.seekp(16384 + Table->RowsetRowSize());
    F.write(reinterpret_cast<const char*>(&Back), 4);
    F.seekp(53);
    F.put(1);
  }
  TableFiles T(*Table, Files, Folder);
  EXPECT_EQ(EngineError([&] { T.Rows.Open(); }).ErrorMsg(),
            u"There is an error in the metadata for the table Stock (A write operation did not complete and a repair "
            u"is required)");
  T.Owner.RepairMode = true;
  T.Rows.Open();
  bool Found = false;
  EXPECT_TRUE(T.Rows.Verify(Found, true));
  EXPECT_TRUE(Found);
  const std::u16string File = Folder + u"/Stock.VODTbl";
  ASSERT_GE(T.Owner.Log.size(), 2u);
  EXPECT_EQ(T.Owner.Log[0],
            u"Verification error for the Stock table file " + File + u" (Write interrupted) - Fixed");
  EXPECT_EQ(T.Owner.Log[1],
            u"Verification error for the Stock table file " + File + u" (Recursive next row pointer (6)) - Fixed");
  T.Rows.WriteHeader(false);
  // The rebuilt chain holds each deleted slot once.
  std::vector<int32_t> Chain;
  for (int32_t N = T.Rows.NextFreeNumber(); N != 0 && Chain.size() < 10;) {
    Chain.push_back(N);
    TVODBufferHold<TVODRowsetRow> Row(T.Rows, T.Rows.GetRow(N, false, 0, 1));
    N = Row->NextNumber();
  }
  std::sort(Chain.begin(), Chain.end());
  EXPECT_EQ(Chain, (std::vector<int32_t>{2, 4, 6}));
  T.Owner.Log.clear();
  Found = false;
  EXPECT_TRUE(T.Rows.Verify(Found, false));
  EXPECT_FALSE(Found);
  EXPECT_TRUE(T.Owner.Log.empty());
}

TEST_F(RowFileTest, RowLockBytesConflictAcrossStreamsAndProcesses) {
  TableFiles A(*Table, Files, Folder);
  A.Rows.CreateAndOpen();
  TVODOSFileManager OtherFiles(nullptr);
  TableFiles B(*Table, OtherFiles, Folder);
  B.Rows.Open();
  ASSERT_TRUE(A.Rows.LockRow(7));
  EXPECT_FALSE(B.Rows.LockRow(7));
  EXPECT_TRUE(B.Rows.LockRow(8));
  EXPECT_TRUE(A.Rows.UnlockRow(7));
  {
    qvs_test::ChildProcess Child([&] {
      TVODOSFileManager* Own = new TVODOSFileManager(nullptr);
      auto Stream = Own->OpenFile(Folder + u"/Stock.VODTbl", false, false, false);
      const bool Locked = Stream->LockRegion(2000000000 + 9, 1, true);
      Stream.release();
      return Locked;
    });
    ASSERT_TRUE(Child.Ready());
    EXPECT_FALSE(A.Rows.LockRow(9));
    Child.Kill();
  }
  EXPECT_TRUE(A.Rows.LockRow(9));
}

}  // namespace
