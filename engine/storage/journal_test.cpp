#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <random>

#include "engine/catalog/lock_layout.h"
#include "engine/foundation/fault_file.h"
#include "engine/foundation/locales.h"
#include "engine/storage/journal_test_util.h"
#include "engine/storage/storage_test_util.h"

using namespace storage_test;

namespace {

constexpr int32_t kWriterSlot = 7;

uint8_t PatternByte(int32_t Group, int32_t i) { return static_cast<uint8_t>(Group * 31 + i * 7); }
int32_t NotesSize(int32_t Group) { return Group * 131 % 1500 + 1; }
int32_t RecordSize(int32_t Group) { return Group * 57 % 2500 + 1; }

// Overwrites a row's Qty in the cache.
void SetRowQty(TVODRowsetNavigator& Nav, int32_t Row, int32_t Qty) {
  bool Changes = false;
  Nav.GotoNumber(Row, 1, Changes);
  Nav.RowValues().Value(1)->SetAsInteger(Qty);
  int32_t Counter = 0;
  Nav.Update(Nav.RowValues(), Row, Counter);
}

// Overwrites a row's Name in the cache.
void SetRowName(TVODRowsetNavigator& Nav, int32_t Row, const std::u16string& Name) {
  bool Changes = false;
  Nav.GotoNumber(Row, 1, Changes);
  Nav.RowValues().Value(3)->SetAsString(Name);
  int32_t Counter = 0;
  Nav.Update(Nav.RowValues(), Row, Counter);
}

// One write group's changes in the caches: a new row (with a BLOB), the
// first row's Qty set to the group number (an overwrite), and a
// published-update record.
void StageGroup(TableFiles& T, int32_t Group) {
  TVODRowsetNavigator Nav(T.Rows);
  {
    NewRow Row(T.Rows);
    Row.Values->Value(0)->SetAsInteger(T.Rows.GetLastRowID());
    Row.Values->Value(1)->SetAsInteger(Group);
    Row.Values->Value(3)->SetAsString(u"R" + FromUtf8(std::to_string(Group)));
    TVODMemoryStream* Blob = Row.Values->Value(4)->BlobStream();
    Blob->SetSize(NotesSize(Group));
    for (int32_t i = 0; i < Blob->Size(); ++i) Blob->Memory()[i] = PatternByte(Group, i);
    Row.Values->Value(4)->SetModified(true);
    int32_t Number = 0, Counter = 0;
    Nav.Insert(T.Rows.GetLastVersion(), *Row.Values, Number, Counter);
  }
  if (Group > 1) SetRowQty(Nav, 1, Group);
  TVODMemoryStream Record(1);
  Record.SetSize(RecordSize(Group));
  for (int32_t i = 0; i < Record.Size(); ++i) Record.Memory()[i] = PatternByte(Group, i);
  T.Updates.WriteStream(Record);
}

void ApplyGroup(TableFiles& T, int32_t Group) {
  StageGroup(T, Group);
  T.Commit();
}

// The number of whole groups the files hold; a part of a group, a lost
// group or any verify finding fails the test.
int32_t CheckedGroups(TableFiles& T) {
  for (TVODTableFileManager* F : std::vector<TVODTableFileManager*>{&T.Rows, &T.Blobs, &T.Updates})
    F->CheckForChanges();
  const int32_t Groups = T.Rows.RowCount();
  EXPECT_EQ(T.Rows.LastNumber(), Groups);
  TVODRowsetNavigator Nav(T.Rows);
  bool Changes = false;
  for (int32_t g = 1; g <= Groups; ++g) {
    EXPECT_TRUE(Nav.GotoNumber(g, 1, Changes));
    EXPECT_EQ(Nav.RowValues().Value(0)->AsInteger(), g);
    EXPECT_EQ(Nav.RowValues().Value(1)->AsInteger(), g == 1 ? Groups : g);
    TVODMemoryStream Blob(1);
    T.Blobs.ReadStream(Nav.Row().Version(), Nav.RowValues().Value(4)->BlobBlockNumber(), Blob);
    EXPECT_EQ(Blob.Size(), NotesSize(g));
    bool Same = Blob.Size() == NotesSize(g);
    for (int32_t i = 0; Same && i < Blob.Size(); ++i) Same = Blob.Memory()[i] == PatternByte(g, i);
    EXPECT_TRUE(Same) << "BLOB of group " << g;
  }
  int32_t Block = 1;
  int32_t Records = 0;
  while (Block <= T.Updates.LastNumber()) {
    TVODMemoryStream Record(1);
    T.Updates.ReadStream(Block, Record);
    ++Records;
    EXPECT_EQ(Record.Size(), RecordSize(Records));
    if (Record.Size() > 0) {
      EXPECT_EQ(Record.Memory()[Record.Size() - 1], PatternByte(Records, Record.Size() - 1));
    }
  }
  EXPECT_EQ(Records, Groups);
  for (TVODTableFileManager* F : std::vector<TVODTableFileManager*>{&T.Rows, &T.Blobs, &T.Updates}) {
    bool Found = false;
    T.Owner.Log.clear();
    F->Verify(Found, false);
    EXPECT_FALSE(Found) << ToUtf8(F->FileName()) << " " << (T.Owner.Log.empty() ? "" : ToUtf8(T.Owner.Log[0]));
  }
  return Groups;
}

std::vector<uint8_t> Snapshot(const std::filesystem::path& Folder) {
  std::vector<uint8_t> All;
  for (const char* Ext : {".VODTbl", ".VODBlb", ".VODPbl"}) {
    std::vector<uint8_t> B = FileBytes(Folder / (std::string("Stock") + Ext));
    All.insert(All.end(), B.begin(), B.end());
    All.push_back(0xEE);
  }
  return All;
}

void WriteBytes(const std::filesystem::path& Path, const std::vector<uint8_t>& Bytes) {
  std::ofstream(Path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
}

class JournalTest : public StorageFixture {
 protected:
  // Three committed groups, written through Manager with a journal.
  void Prepare(TVODFileManager& Manager) {
    TableFiles T(*Table, Manager, Folder);
    TVODJournal Journal(Manager, Folder, kWriterSlot);
    T.Owner.JournalInUse = &Journal;
    T.CreateAndOpen();
    for (int32_t g = 1; g <= 3; ++g) ApplyGroup(T, g);
  }
  int32_t GroupsOnDisk() {
    TVODOSFileManager Fresh(nullptr);
    TableFiles T(*Table, Fresh, Folder);
    T.Open();
    return CheckedGroups(T);
  }
  // Group 4 journaled whole and synced, and with WriteRows the row file
  // written too: what a writer killed between its files leaves. The
  // journal stays hot: its writer never reached the commit point.
  void LeaveHalfGroup(bool WriteRows) {
    TableFiles T(*Table, Files, Folder);
    TVODJournal Journal(Files, Folder, kWriterSlot);
    T.Owner.JournalInUse = &Journal;
    T.Open();
    StageGroup(T, 4);
    for (TVODTableFileManager* F : std::vector<TVODTableFileManager*>{&T.Rows, &T.Blobs, &T.Updates})
      F->JournalChanges(Journal);
    Journal.Sync();
    if (WriteRows) T.Rows.Commit(false, false);
    ASSERT_GT(std::filesystem::file_size(JournalPath()), 0u);
  }
  std::filesystem::path JournalPath() const { return Tmp.path() / "Session7.VODJnl"; }
  std::u16string JournalName() const { return TVODJournal::JournalFileName(Folder, kWriterSlot); }
  void Fresh() {
    std::filesystem::remove_all(Tmp.path());
    std::filesystem::create_directories(Tmp.path());
  }
};

// Fault-seam files that still show their bytes through shared views, as
// the operating system's do: the journal then takes a header's original,
// and every row's, from the views, not from reads the seam counts.
class TViewFaultFile : public TVODFaultFile {
 public:
  using TVODFaultFile::TVODFaultFile;
  const uint8_t* SharedHead(int32_t Count) override { return TVODOSFile::SharedHead(Count); }
  const uint8_t* SharedView(int64_t Offset, int64_t Count) override { return TVODOSFile::SharedView(Offset, Count); }
};

class TViewFaultFileManager : public TVODFaultFileManager {
 public:
  std::unique_ptr<TVODFile> CreateFileObject() override { return std::make_unique<TViewFaultFile>(this); }
};

// Each read, write, size change, sync and write-back start of a group
// fails in turn: the error is reported, and disk and cache keep the last
// committed state; so too where the originals come from the files' shared
// views.
TEST_F(JournalTest, EveryFailingStepOfAGroupLeavesTheLastCommit) {
  TVODFaultFileManager Plain;
  TViewFaultFileManager Viewed;
  for (TVODFaultFileManager* Manager :
       {static_cast<TVODFaultFileManager*>(&Plain), static_cast<TVODFaultFileManager*>(&Viewed)}) {
    SCOPED_TRACE(Manager == &Plain ? "read originals" : "originals from the views");
    Fresh();
    TVODFaultFileManager& Faults = *Manager;
    Prepare(Faults);
    std::vector<uint8_t> Committed = Snapshot(Tmp.path());
    for (TVODFaultKind Kind : {TVODFaultKind::fkWrite, TVODFaultKind::fkSync, TVODFaultKind::fkSize,
                               TVODFaultKind::fkRead, TVODFaultKind::fkWriteBack}) {
      for (int32_t N = 1;; ++N) {
        SCOPED_TRACE(testing::Message() << "kind " << static_cast<int>(Kind) << " step " << N);
        bool Failed = false;
        {
          TableFiles T(*Table, Faults, Folder);
          TVODJournal Journal(Faults, Folder, kWriterSlot);
          T.Owner.JournalInUse = &Journal;
          T.Open();
          Faults.FailAt(Kind, N, N % 2 == 0 ? ENOSPC : EIO);
          try {
            ApplyGroup(T, 4);
          } catch (const EVODException& E) {
            Failed = true;
            EXPECT_TRUE(E.ErrorCode() == vod_error::FileManager || E.ErrorCode() == vod_error::Corrupt)
                << ToUtf8(E.ErrorMsg());
            // A failed write names its cause, also where it is reported
            // as the table's damage: a full disk is not a damaged file.
            if (Kind == TVODFaultKind::fkWrite) {
              const int32_t Cause = N % 2 == 0 ? ENOSPC : EIO;
              EXPECT_EQ(E.OSError(), Cause) << ToUtf8(E.ErrorMsg());
              EXPECT_NE(E.ErrorMsg().find(SystemErrorMessage(Cause)), std::u16string::npos) << ToUtf8(E.ErrorMsg());
            }
          } catch (const Exception& E) {
            Failed = true;  // a failed sync or size change: the platform's text
          }
          Faults.ClearFaults();
          if (Failed) {
            // What the table manager does with a failed statement; a failed
            // write group has dropped its changes already.
            for (TVODTableFileManager* F : std::vector<TVODTableFileManager*>{&T.Rows, &T.Blobs, &T.Updates})
              F->Rollback();
            EXPECT_EQ(Snapshot(Tmp.path()), Committed);
            EXPECT_EQ(CheckedGroups(T), 3);  // the same files, still open
          }
        }
        if (!Failed) {
          // The group went through: every step of it has had its turn. It
          // changes no file's size (the journal's header is cleared in place,
          // blocks are appended by writes), so only a size fault finds none.
          if (Kind != TVODFaultKind::fkSize) {
            EXPECT_GT(N, 1);
          }
          EXPECT_EQ(GroupsOnDisk(), 4);
          std::filesystem::remove_all(Tmp.path());
          std::filesystem::create_directories(Tmp.path());
          Prepare(Faults);
          Committed = Snapshot(Tmp.path());
          break;
        }
        EXPECT_EQ(GroupsOnDisk(), 3);
      }
    }
  }
}

// Another writer (its own descriptors and views) commits between two
// groups of this one: the originals this writer's next group takes from
// its views, mapped by its group before (the header, the row both groups
// change), are the other writer's, so a write failing at any step of that
// group puts back the other writer's commit, not this writer's last.
TEST_F(JournalTest, AFailedGroupAfterAnotherWritersCommitPutsBackTheirHeader) {
  TViewFaultFileManager Mine;
  TViewFaultFileManager Theirs;
  Prepare(Mine);
  TableFiles T(*Table, Mine, Folder);
  TVODJournal Journal(Mine, Folder, kWriterSlot);
  T.Owner.JournalInUse = &Journal;
  T.Open();
  ApplyGroup(T, 4);
  {
    TableFiles Other(*Table, Theirs, Folder);
    TVODJournal OtherJournal(Theirs, Folder, kWriterSlot + 1);
    Other.Owner.JournalInUse = &OtherJournal;
    Other.Open();
    for (TVODTableFileManager* F : std::vector<TVODTableFileManager*>{&Other.Rows, &Other.Blobs, &Other.Updates})
      F->CheckForChanges();
    ApplyGroup(Other, 5);
  }
  const std::vector<uint8_t> Committed = Snapshot(Tmp.path());
  for (int32_t N = 1;; ++N) {
    SCOPED_TRACE(testing::Message() << "write " << N);
    for (TVODTableFileManager* F : std::vector<TVODTableFileManager*>{&T.Rows, &T.Blobs, &T.Updates})
      F->CheckForChanges();
    Mine.FailAt(TVODFaultKind::fkWrite, N, EIO);
    bool Failed = false;
    try {
      ApplyGroup(T, 6);
    } catch (const EVODException& E) {
      Failed = true;
    }
    Mine.ClearFaults();
    if (!Failed) {
      EXPECT_GT(N, 1);
      EXPECT_EQ(GroupsOnDisk(), 6);
      break;
    }
    for (TVODTableFileManager* F : std::vector<TVODTableFileManager*>{&T.Rows, &T.Blobs, &T.Updates}) F->Rollback();
    EXPECT_EQ(Snapshot(Tmp.path()), Committed);
    EXPECT_EQ(GroupsOnDisk(), 5);
  }
}

// A transaction's group holds more files than one table has: all of them
// are journaled and written once (a file added again counts once), and a
// failure at any write puts every one of them back.
TEST_F(JournalTest, AGroupOverTwoTablesCommitsOrFailsWhole) {
  TVODBaseTable* Other = AddStockShapedTable(u"Other");
  TVODFaultFileManager Faults;
  TableFiles A(*Table, Faults, Folder);
  TableFiles B(*Other, Faults, Folder);
  TVODJournal Journal(Faults, Folder, kWriterSlot);
  A.Owner.JournalInUse = &Journal;
  B.Owner.JournalInUse = &Journal;
  A.CreateAndOpen();
  B.CreateAndOpen();
  const std::vector<TVODTableFileManager*> All{&A.Rows, &A.Blobs, &A.Updates, &B.Rows, &B.Blobs, &B.Updates};
  auto Commit = [&] {
    TVODWriteGroup Group(&Journal, true);
    for (TVODTableFileManager* F : All) Group.Add(*F);
    Group.Add(A.Rows);
    Group.Commit();
  };
  auto RowCountOnDisk = [&](const std::string& Name) {
    return I32At(FileBytes(Tmp.path() / (Name + ".VODTbl")), 54);
  };
  StageGroup(A, 1);
  StageGroup(B, 1);
  Commit();
  EXPECT_EQ(RowCountOnDisk("Stock"), 1);
  EXPECT_EQ(RowCountOnDisk("Other"), 1);
  auto BothTables = [&] {
    std::vector<uint8_t> All = Snapshot(Tmp.path());
    for (const char* Ext : {".VODTbl", ".VODBlb", ".VODPbl"}) {
      const std::vector<uint8_t> Bytes = FileBytes(Tmp.path() / (std::string("Other") + Ext));
      All.insert(All.end(), Bytes.begin(), Bytes.end());
    }
    return All;
  };
  const std::vector<uint8_t> Committed = BothTables();
  for (int32_t N = 1;; ++N) {
    SCOPED_TRACE(testing::Message() << "write " << N);
    StageGroup(A, 2);
    StageGroup(B, 2);
    Faults.FailAt(TVODFaultKind::fkWrite, N, EIO);
    bool Failed = false;
    try {
      Commit();
    } catch (const Exception&) {
      Failed = true;
    }
    Faults.ClearFaults();
    if (!Failed) break;
    for (TVODTableFileManager* F : All) F->Rollback();
    EXPECT_EQ(BothTables(), Committed);
    ASSERT_LT(N, 100);
  }
  EXPECT_EQ(RowCountOnDisk("Stock"), 2);
  EXPECT_EQ(RowCountOnDisk("Other"), 2);
}

// The process dies at any write or sync of a group (every later one fails
// too), then the power goes: whatever reached the disk, the recovered files
// hold whole groups and nothing committed is lost.
TEST_F(JournalTest, PowerCutAfterAnyStepLosesNothingCommitted) {
  for (TVODFaultKind Kind : {TVODFaultKind::fkWrite, TVODFaultKind::fkSync, TVODFaultKind::fkWriteBack}) {
    for (int32_t N = 1;; ++N) {
      SCOPED_TRACE(testing::Message() << "kind " << static_cast<int>(Kind) << " step " << N);
      std::filesystem::remove_all(Tmp.path());
      std::filesystem::create_directories(Tmp.path());
      bool Died = false;
      {
        TVODFaultFileManager Faults;
        Prepare(Faults);
        {
          TableFiles T(*Table, Faults, Folder);
          TVODJournal Journal(Faults, Folder, kWriterSlot);
          T.Owner.JournalInUse = &Journal;
          T.Open();
          Faults.FailAt(Kind, N, EIO, true);
          try {
            ApplyGroup(T, 4);
          } catch (const Exception&) {
            Died = true;
          }
          // Nothing the dying process does on its way out may reach the disk.
          Faults.FailAt(TVODFaultKind::fkWrite, 1, EIO, true);
          Faults.FailAt(TVODFaultKind::fkSize, 1, EIO, true);
          Faults.FailAt(TVODFaultKind::fkSync, 1, EIO, true);
        }
        Faults.PowerCut();
      }
      // A new process: the slot is free, so the journal is hot.
      TVODOSFileManager Fresh(nullptr);
      TVODJournal::RecoverFile(Fresh, TVODJournal::JournalFileName(Folder, kWriterSlot));
      const int32_t Groups = GroupsOnDisk();
      if (Died) {
        EXPECT_TRUE(Groups == 3 || Groups == 4) << Groups;
      } else {
        EXPECT_EQ(Groups, 4);
        break;
      }
    }
  }
}

// A hot journal is one whose owner byte nobody holds; a held one is left
// alone, so a live writer's group is never rolled back under it. The slot
// byte does not count: a new session holds it from its open, before it has
// looked at what the slot's last holder left.
TEST_F(JournalTest, OnlyJournalsOfDeadWritersAreRecovered) {
  Prepare(Files);
  const std::vector<uint8_t> Committed = Snapshot(Tmp.path());
  auto Lock = Files.CreateFile(Folder + u"/Database.lck", false, false, false);
  {
    TableFiles T(*Table, Files, Folder);
    TVODJournal Journal(Files, Folder, kWriterSlot);
    T.Owner.JournalInUse = &Journal;
    T.Open();
    ApplyGroup(T, 4);
    // Half of a fifth group: journaled and written, not committed.
    ApplyGroup(T, 5);  // commits
    TVODRowsetNavigator Nav(T.Rows);
    SetRowQty(Nav, 1, 99);
    T.Rows.WriteHeader(false);  // journaled, then written; no commit point
    EXPECT_GT(std::filesystem::file_size(Tmp.path() / "Session7.VODJnl"), 0u);

    // The writer lives: its owner byte is held through another descriptor.
    TVODOSFileManager Other(nullptr);
    auto Holder = Other.OpenFile(Folder + u"/Database.lck", false, false, false);
    ASSERT_TRUE(Holder->LockRegion(vod_lock_layout::TableJournalOwnerOffset(kWriterSlot), 1, true));
    EXPECT_FALSE(TVODJournal::RecoverHotJournals(Files, Folder, *Lock));
    Holder.reset();
    // It died, and a new session took its slot: the next reader rolls the
    // half group back all the same.
    auto NewSession = Other.OpenFile(Folder + u"/Database.lck", false, false, false);
    ASSERT_TRUE(NewSession->LockRegion(vod_lock_layout::SessionSlotOffset(kWriterSlot), 1, true));
    EXPECT_TRUE(TVODJournal::RecoverHotJournals(Files, Folder, *Lock));
    EXPECT_EQ(std::filesystem::file_size(Tmp.path() / "Session7.VODJnl"), 0u);
    T.Owner.JournalInUse = nullptr;
  }
  EXPECT_EQ(GroupsOnDisk(), 5);
  EXPECT_NE(Snapshot(Tmp.path()), Committed);
}

// A write group journals its files before it writes them, and their header
// writes do not walk the queued blocks again: a block changed in between
// (one the journal had not met, or one it had compared with the file and
// kept only the changed bytes of) still has its original saved (and
// synced) before it is overwritten, so a writer killed before its commit
// point leaves it to be put back.
TEST_F(JournalTest, ABlockChangedAfterItsFileWasJournaledIsStillSavedFirst) {
  struct Case {
    const char* Name;
    int32_t RowChangedLater;
  };
  for (const Case& C : {Case{"another row", 2}, Case{"the same row again", 1}}) {
    SCOPED_TRACE(C.Name);
    Fresh();
    Prepare(Files);
    const std::vector<uint8_t> Committed = Snapshot(Tmp.path());
    {
      TableFiles T(*Table, Files, Folder);
      TVODJournal Journal(Files, Folder, kWriterSlot);
      T.Owner.JournalInUse = &Journal;
      T.Open();
      TVODRowsetNavigator Nav(T.Rows);
      SetRowQty(Nav, 1, 55);
      T.Rows.JournalChanges(Journal);
      Journal.Sync();
      SetRowQty(Nav, C.RowChangedLater, 77);
      T.Rows.Commit(false, false);  // written; no commit point
      EXPECT_NE(Snapshot(Tmp.path()), Committed);
      T.Owner.JournalInUse = nullptr;
    }
    TVODOSFileManager Fresh(nullptr);
    EXPECT_TRUE(TVODJournal::RecoverFile(Fresh, JournalName()));
    EXPECT_EQ(Snapshot(Tmp.path()), Committed);
    EXPECT_EQ(GroupsOnDisk(), 3);
  }
}

// A lone row's run is compared with the file too, so its journal keeps only
// the bytes that change. A byte the comparison found the same and a later
// change of the same group (or of the group after a failed one) alters is
// still saved before it is written: the written bytes are compared again.
TEST_F(JournalTest, ABytePassedOverByTheComparisonIsStillSavedBeforeItChanges) {
  enum class TThen { Nothing, ChangeTheNameToo, FailFirst };
  struct Case {
    const char* Name;
    TThen Then;
  };
  for (const Case& C : {Case{"one figure changed", TThen::Nothing},
                        Case{"the same row's name changed after the comparison", TThen::ChangeTheNameToo},
                        Case{"the name changed in the group after a failed one", TThen::FailFirst}}) {
    SCOPED_TRACE(C.Name);
    Fresh();
    TViewFaultFileManager Faults;
    Prepare(Faults);
    const std::vector<uint8_t> Committed = Snapshot(Tmp.path());
    {
      TableFiles T(*Table, Faults, Folder);
      TVODJournal Journal(Faults, Folder, kWriterSlot);
      T.Owner.JournalInUse = &Journal;
      T.Open();
      if (C.Then == TThen::FailFirst) {
        TVODRowsetNavigator Nav(T.Rows);
        SetRowQty(Nav, 1, 55);
        Faults.FailAt(TVODFaultKind::fkSync, 2, EIO);  // the row file's sync, after its write
        EXPECT_THROW(T.Commit(), Exception);
        Faults.ClearFaults();
        for (TVODTableFileManager* F : std::vector<TVODTableFileManager*>{&T.Rows, &T.Blobs, &T.Updates}) F->Rollback();
        ASSERT_EQ(Snapshot(Tmp.path()), Committed);
      }
      TVODRowsetNavigator Nav(T.Rows);
      if (C.Then == TThen::FailFirst) {
        SetRowName(Nav, 1, u"Renamed");
      } else {
        SetRowQty(Nav, 1, 55);
      }
      T.Rows.JournalChanges(Journal);
      Journal.Sync();
      // The header's original, and of the row only what changed: the
      // group's records (a file, the header, the row) are shorter than they
      // would be with the row saved whole.
      const std::vector<uint8_t> Head = FileBytes(JournalPath());
      ASSERT_GE(Head.size(), 24u);
      const int64_t Covered = I32At(Head, 16);
      const int64_t Whole = 35 + 15 + T.Rows.ActualHeaderSize() + 15 + T.Rows.BufferSize();
      EXPECT_LT(Covered, Whole - T.Rows.BufferSize() / 2) << "row of " << T.Rows.BufferSize() << " bytes";
      if (C.Then == TThen::ChangeTheNameToo) SetRowName(Nav, 1, u"Renamed");
      T.Rows.Commit(false, false);  // written; no commit point
      EXPECT_NE(Snapshot(Tmp.path()), Committed);
      T.Owner.JournalInUse = nullptr;
    }
    TVODOSFileManager Fresh(nullptr);
    EXPECT_TRUE(TVODJournal::RecoverFile(Fresh, JournalName()));
    EXPECT_EQ(Snapshot(Tmp.path()), Committed);
    EXPECT_EQ(GroupsOnDisk(), 3);
  }
}

// Rows appended past the file's end have no original: the journal neither
// reads nor keeps them, also where they are written in one run with the
// last row in place, and recovery cuts them off again.
TEST_F(JournalTest, AppendedRowsAreNeitherReadNorSavedForTheJournal) {
  TVODFaultFileManager Faults;  // no views: every original is a counted read
  Prepare(Faults);
  const std::vector<uint8_t> Committed = Snapshot(Tmp.path());
  {
    TableFiles T(*Table, Faults, Folder);
    TVODJournal Journal(Faults, Folder, kWriterSlot);
    T.Owner.JournalInUse = &Journal;
    T.Open();
    TVODRowsetNavigator Nav(T.Rows);
    ASSERT_EQ(T.Rows.LastNumber(), 3);
    SetRowQty(Nav, 3, 55);  // the last row in place
    for (int32_t i = 0; i < 200; ++i) {
      NewRow Row(T.Rows);
      Row.Values->Value(0)->SetAsInteger(T.Rows.GetLastRowID());
      Row.Values->Value(3)->SetAsString(u"Appended");
      int32_t Number = 0, Counter = 0;
      Nav.Insert(T.Rows.GetLastVersion(), *Row.Values, Number, Counter);
    }
    const int32_t Reads = Faults.Count(TVODFaultKind::fkRead);
    T.Rows.JournalChanges(Journal);
    Journal.Sync();
    T.Rows.Commit(false, false);  // written; no commit point
    // The header's original and row 3's, each read once.
    EXPECT_EQ(Faults.Count(TVODFaultKind::fkRead) - Reads, 2);
    const std::vector<uint8_t> Head = FileBytes(JournalPath());
    ASSERT_GE(Head.size(), 24u);
    EXPECT_LT(I32At(Head, 16), 35 + 15 + T.Rows.ActualHeaderSize() + 15 + T.Rows.BufferSize());
    EXPECT_NE(Snapshot(Tmp.path()), Committed);
    T.Owner.JournalInUse = nullptr;
  }
  TVODOSFileManager Fresh(nullptr);
  EXPECT_TRUE(TVODJournal::RecoverFile(Fresh, JournalName()));
  EXPECT_EQ(Snapshot(Tmp.path()), Committed);
}

// A group that moves one figure in each of many rows (enough that they are
// compared with the file) journals the bytes it changes, not the rows
// whole, and still puts them all back.
TEST_F(JournalTest, AGroupJournalsOnlyTheBytesItChanges) {
  Prepare(Files);
  constexpr int32_t kRows = 1000;
  {
    TableFiles T(*Table, Files, Folder);
    TVODJournal Journal(Files, Folder, kWriterSlot);
    T.Owner.JournalInUse = &Journal;
    T.Open();
    TVODRowsetNavigator Nav(T.Rows);
    for (int32_t i = 0; i < kRows; ++i) {
      NewRow Row(T.Rows);
      Row.Values->Value(0)->SetAsInteger(T.Rows.GetLastRowID());
      Row.Values->Value(3)->SetAsString(u"Row " + FromUtf8(std::to_string(i)));
      int32_t Number = 0, Counter = 0;
      Nav.Insert(T.Rows.GetLastVersion(), *Row.Values, Number, Counter);
    }
    T.Commit();
    T.Owner.JournalInUse = nullptr;
  }
  const std::vector<uint8_t> Committed = Snapshot(Tmp.path());
  {
    TableFiles T(*Table, Files, Folder);
    TVODJournal Journal(Files, Folder, kWriterSlot);
    T.Owner.JournalInUse = &Journal;
    T.Open();
    TVODRowsetNavigator Nav(T.Rows);
    for (int32_t Row = 4; Row < 4 + kRows; ++Row) SetRowQty(Nav, Row, 1000 + Row);
    for (TVODTableFileManager* F : std::vector<TVODTableFileManager*>{&T.Rows, &T.Blobs, &T.Updates})
      F->JournalChanges(Journal);
    Journal.Sync();
    const auto Journaled = std::filesystem::file_size(JournalPath());
    EXPECT_LT(Journaled, static_cast<uintmax_t>(kRows) * T.Rows.BufferSize() / 2)
        << "rows of " << T.Rows.BufferSize() << " bytes";
    T.Rows.Commit(false, false);  // written; no commit point
    EXPECT_NE(Snapshot(Tmp.path()), Committed);
    T.Owner.JournalInUse = nullptr;
  }
  TVODOSFileManager Fresh(nullptr);
  EXPECT_TRUE(TVODJournal::RecoverFile(Fresh, JournalName()));
  EXPECT_EQ(Snapshot(Tmp.path()), Committed);
}

// Under an exclusive lock a full cache writes blocks in the middle of a
// group; they are journaled like the rest, so a failing commit still puts
// the last committed state back.
TEST_F(JournalTest, BlocksWrittenForRoomInsideAGroupRollBackToo) {
  TVODFaultFileManager Faults;
  Prepare(Faults);
  const std::vector<uint8_t> Committed = Snapshot(Tmp.path());
  {
    TableFiles T(*Table, Faults, Folder);
    TVODJournal Journal(Faults, Folder, kWriterSlot);
    T.Owner.JournalInUse = &Journal;
    T.Owner.Exclusive = true;
    T.Open();
    ASSERT_EQ(T.Rows.WriteBehavior(), wbWhenFull);
    const int64_t Before = T.Rows.Writes();
    TVODRowsetNavigator Nav(T.Rows);
    for (int32_t i = 0; i < 1000; ++i) {
      NewRow Row(T.Rows);
      Row.Values->Value(0)->SetAsInteger(T.Rows.GetLastRowID());
      int32_t Number = 0, Counter = 0;
      Nav.Insert(T.Rows.GetLastVersion(), *Row.Values, Number, Counter);
    }
    EXPECT_GT(T.Rows.Writes(), Before);  // room was made by writing
    EXPECT_NE(Snapshot(Tmp.path()), Committed);
    Faults.FailAt(TVODFaultKind::fkSync, 2, EIO);  // the first file sync of the commit
    EXPECT_THROW(T.Commit(), Exception);
    Faults.ClearFaults();
    EXPECT_EQ(Snapshot(Tmp.path()), Committed);
  }
  EXPECT_EQ(GroupsOnDisk(), 3);
}

// A writer process of flushed groups is killed at random, again and again;
// a reader process keeps the files open across the kills and checks after
// each one that every group the writer reported is whole and nothing is
// partly there. QVS_KILL_LOOPS sets the number of kills (300+ by hand).
TEST_F(JournalTest, KilledWritersLeaveWholeGroups) {
  const char* Env = std::getenv("QVS_KILL_LOOPS");
  const int Kills = Env != nullptr ? std::max(1, std::atoi(Env)) : 30;
  {
    TableFiles T(*Table, Files, Folder);
    T.CreateAndOpen();
  }
  auto Lock = Files.CreateFile(Folder + u"/Database.lck", false, false, false);
  TableFiles Reader(*Table, Files, Folder);
  Reader.Owner.LockFile = Lock.get();
  Reader.Open();
  std::mt19937 Random(20261213);
  int32_t Reported = 0;
  for (int Kill = 0; Kill < Kills; ++Kill) {
    int Pipe[2];
    ASSERT_EQ(::pipe(Pipe), 0);
    const pid_t Child = ::fork();
    ASSERT_GE(Child, 0);
    if (Child == 0) {
      ::close(Pipe[0]);
      TVODOSFileManager Own(nullptr);
      auto ChildLock = Own.OpenFile(Folder + u"/Database.lck", false, false, false);
      if (!ChildLock->LockRegion(vod_lock_layout::SessionSlotOffset(kWriterSlot), 1, true)) ::_exit(3);
      TableFiles W(*Table, Own, Folder);
      TVODJournal Journal(Own, Folder, kWriterSlot);
      W.Owner.JournalInUse = &Journal;
      W.Open();
      for (int32_t g = W.Rows.RowCount() + 1;; ++g) {
        ApplyGroup(W, g);
        (void)!::write(Pipe[1], &g, sizeof g);
      }
    }
    ::close(Pipe[1]);
    // Let it commit a few groups, then kill it somewhere inside the next.
    const int Wanted = static_cast<int>(Random() % 4);
    int32_t Got = 0;
    for (int i = 0; i < Wanted && ::read(Pipe[0], &Got, sizeof Got) == sizeof Got; ++i) Reported = Got;
    ::usleep(Random() % 3000);
    ::kill(Child, SIGKILL);
    int Status = 0;
    ::waitpid(Child, &Status, 0);
    while (::read(Pipe[0], &Got, sizeof Got) == sizeof Got) Reported = Got;
    ::close(Pipe[0]);
    ASSERT_TRUE(WIFSIGNALED(Status)) << "the writer stopped on its own: " << WEXITSTATUS(Status);

    const int32_t Groups = CheckedGroups(Reader);
    ASSERT_FALSE(HasFailure()) << "after kill " << Kill;
    EXPECT_GE(Groups, Reported);
    EXPECT_LE(Groups, Reported + 1);
    Reported = Groups;
  }
  EXPECT_GT(Reported, 0);
}

// What was done to a journal's bytes, and the problem recovery names.
struct JournalDamage {
  const char* What;
  std::function<void(std::vector<uint8_t>&)> Do;
  const char16_t* Problem;
  // The records left name the row file, which the writer had written.
  bool NamesTheWrittenFile = false;
};

// A journal damaged after its writer died (cut short, zeroed, changed) is
// never applied, not even the part that still checks: it is reported, kept
// aside, emptied and raised as error 600 once, and the next look finds the
// database free. The writer had written the row file: where the records
// left still name it, that file gets the Writing flag (nothing else of it
// changes), the report names it, and it opens only for a repair.
TEST_F(JournalTest, ADamagedJournalIsSetAsideWholeAndReported) {
  const std::vector<JournalDamage> Cases = {
      {"cut short", [](std::vector<uint8_t>& J) { J.resize(J.size() - 100); }, u"the journal is cut short", true},
      {"cut in half", [](std::vector<uint8_t>& J) { J.resize(J.size() / 2); }, u"the journal is cut short", true},
      {"cut inside its header", [](std::vector<uint8_t>& J) { J.resize(20); }, u"the journal is cut short"},
      {"zeroed", [](std::vector<uint8_t>& J) { std::fill(J.begin(), J.end(), 0); }, u"the journal holds only zeros"},
      {"header changed", [](std::vector<uint8_t>& J) { J[17] ^= 1; }, u"its header does not check", true},
      {"record changed", [](std::vector<uint8_t>& J) { J[J.size() / 2] ^= 0x10; }, u"its records do not check", true},
  };
  for (const JournalDamage& C : Cases) {
    SCOPED_TRACE(C.What);
    Fresh();
    Prepare(Files);
    LeaveHalfGroup(true);
    std::vector<uint8_t> Bytes = FileBytes(JournalPath());
    // Past the group's first sync, which a cut-short or bad record under
    // its first header would be excused as.
    MarkLaterHeader(Bytes);
    C.Do(Bytes);
    WriteBytes(JournalPath(), Bytes);
    const std::vector<uint8_t> Before = Snapshot(Tmp.path());
    std::vector<std::u16string> Reports;
    TVODJournalOptions Options;
    Options.Report = [&](const std::u16string& Text) { Reports.push_back(Text); };
    const EVODException E = EngineError([&] { TVODJournal::RecoverFile(Files, JournalName(), Options); });
    EXPECT_EQ(E.ErrorCode(), vod_error::FileManager);
    EXPECT_NE(E.ErrorMsg().find(C.Problem), std::u16string::npos) << ToUtf8(E.ErrorMsg());
    std::vector<uint8_t> Expected = Before;
    // The row file's Writing flag, first in the snapshot.
    if (C.NamesTheWrittenFile) Expected[53] = 1;
    EXPECT_EQ(Snapshot(Tmp.path()), Expected);
    EXPECT_EQ(std::filesystem::file_size(JournalPath()), 0u);
    EXPECT_EQ(FileBytes(Tmp.path() / "Session7.VODJnl.Bad"), Bytes);
    ASSERT_EQ(Reports.size(), 1u);
    const std::u16string Outcome =
        C.NamesTheWrittenFile ? u"; the files Stock.VODTbl were left part written and their tables cannot be opened "
                                u"until they are repaired (REPAIR TABLE) or restored from a backup"
                              : u", and the tables it names may need a verify";
    EXPECT_EQ(Reports[0], u"The journal " + JournalName() + u" was not applied (" + C.Problem + u"); it was kept as " +
                              JournalName() + u".Bad and emptied" + Outcome);
    EXPECT_FALSE(TVODJournal::RecoverFile(Files, JournalName(), Options));
    if (C.NamesTheWrittenFile) {
      TableFiles T(*Table, Files, Folder);
      EXPECT_NE(EngineError([&] { T.Rows.Open(); })
                    .ErrorMsg()
                    .find(u"A write operation did not complete and a repair is required"),
                std::u16string::npos);
    }
  }
}

// An enciphered header is marked through the session's key: the flag is
// set and the rest of the header's cipher run still reads as before, so
// only a repair opens the file and its verify finds nothing else.
TEST_F(JournalTest, AnEncipheredFileIsMarkedThroughTheKey) {
  Table->SetEncrypted(true);
  Prepare(Files);
  LeaveHalfGroup(true);
  std::vector<uint8_t> Bytes = FileBytes(JournalPath());
  Bytes.resize(Bytes.size() / 2);
  WriteBytes(JournalPath(), Bytes);
  TVODDigest Key;
  Key.SetAsString(u"password");
  TVODJournalOptions Options;
  Options.PasswordDigest = &Key;
  EXPECT_EQ(EngineError([&] { TVODJournal::RecoverFile(Files, JournalName(), Options); }).ErrorCode(),
            vod_error::FileManager);
  TableFiles T(*Table, Files, Folder);
  EXPECT_NE(EngineError([&] { T.Rows.Open(); }).ErrorMsg().find(u"A write operation did not complete"),
            std::u16string::npos);
  T.Owner.RepairMode = true;
  T.Rows.Open();
  EXPECT_TRUE(T.Rows.Writing());
  bool Found = false;
  EXPECT_TRUE(T.Rows.Verify(Found, false));
  EXPECT_TRUE(Found);
  ASSERT_EQ(T.Owner.Log.size(), 1u) << ToUtf8(T.Owner.Log.back());
  EXPECT_NE(T.Owner.Log[0].find(u"(Write interrupted) - Not Fixed"), std::u16string::npos);
}

// The power went while a group's first sync was on its way: its header
// reached the disk and its records did not all. No table byte was written
// under that header, so the database opens without an error; the journal
// is still kept aside and reported, in case it was damaged later instead.
TEST_F(JournalTest, AFirstSyncCutShortIsSetAsideWithoutAnError) {
  const std::vector<JournalDamage> Cases = {
      {"records missing", [](std::vector<uint8_t>& J) { J.resize(J.size() - 100); }, u"the journal is cut short"},
      {"records stale", [](std::vector<uint8_t>& J) { J[J.size() / 2] ^= 0x10; }, u"its records do not check"},
  };
  for (const JournalDamage& C : Cases) {
    SCOPED_TRACE(C.What);
    Fresh();
    Prepare(Files);
    const std::vector<uint8_t> Committed = Snapshot(Tmp.path());
    LeaveHalfGroup(false);
    std::vector<uint8_t> Bytes = FileBytes(JournalPath());
    C.Do(Bytes);
    WriteBytes(JournalPath(), Bytes);
    std::vector<std::u16string> Reports;
    TVODJournalOptions Options;
    Options.Report = [&](const std::u16string& Text) { Reports.push_back(Text); };
    EXPECT_FALSE(TVODJournal::RecoverFile(Files, JournalName(), Options));
    EXPECT_EQ(std::filesystem::file_size(JournalPath()), 0u);
    EXPECT_EQ(FileBytes(Tmp.path() / "Session7.VODJnl.Bad"), Bytes);
    EXPECT_EQ(Snapshot(Tmp.path()), Committed);
    ASSERT_EQ(Reports.size(), 1u);
    EXPECT_NE(Reports[0].find(C.Problem), std::u16string::npos);
    EXPECT_EQ(GroupsOnDisk(), 3);
  }
}

// A writer killed during its first append leaves records without the
// header that would cover them: nothing had been synced, so no table byte
// followed, and the journal is dropped without a word.
TEST_F(JournalTest, AJournalWhoseHeaderNeverCameIsDroppedQuietly) {
  Prepare(Files);
  LeaveHalfGroup(false);
  std::vector<uint8_t> Bytes = FileBytes(JournalPath());
  std::fill(Bytes.begin(), Bytes.begin() + 40, 0);
  WriteBytes(JournalPath(), Bytes);
  std::vector<std::u16string> Reports;
  TVODJournalOptions Options;
  Options.Report = [&](const std::u16string& Text) { Reports.push_back(Text); };
  EXPECT_FALSE(TVODJournal::RecoverFile(Files, JournalName(), Options));
  EXPECT_TRUE(Reports.empty());
  EXPECT_EQ(std::filesystem::file_size(JournalPath()), 0u);
  EXPECT_EQ(GroupsOnDisk(), 3);
}

// While a dead writer's group goes back, a file's header is the last of
// its bytes to return: a reader that finds the header it knew takes the
// blocks behind it as that header's, so until then it must still see the
// dead writer's header (and wait for the recovery).
TEST_F(JournalTest, RecoveryPutsEachHeaderBackLast) {
  Prepare(Files);
  const std::vector<uint8_t> Committed = FileBytes(FilePath(".VODTbl"));
  LeaveHalfGroup(true);
  const std::vector<uint8_t> Left = FileBytes(FilePath(".VODTbl"));
  const auto Header = [](const std::vector<uint8_t>& B) { return std::vector<uint8_t>(B.begin(), B.begin() + 54); };
  ASSERT_NE(Header(Left), Header(Committed));
  TVODFaultFileManager Recovering;
  std::vector<bool> WriterHeaderSeen;
  Recovering.BeforeOperation = [&](TVODFaultKind Kind, const std::u16string& Name) {
    if (Kind == TVODFaultKind::fkWrite && Name.ends_with(u".VODTbl"))
      WriterHeaderSeen.push_back(Header(FileBytes(FilePath(".VODTbl"))) == Header(Left));
  };
  EXPECT_TRUE(TVODJournal::RecoverFile(Recovering, JournalName()));
  ASSERT_GE(WriterHeaderSeen.size(), 2u);
  EXPECT_EQ(std::count(WriterHeaderSeen.begin(), WriterHeaderSeen.end(), false), 0);
  EXPECT_EQ(FileBytes(FilePath(".VODTbl")), Committed);
}

// A journal anyone could leave in the folder: recovery finds each file by
// the name inside the database folder and refuses, whole and before
// writing a byte, a group naming anything but a table file of its own
// folder, or sizes and ranges such a file cannot have. A group that keeps
// to them is put back (the builder itself is right).
TEST_F(JournalTest, ACraftedJournalWritesOnlyIntoItsOwnTableFiles) {
  const std::filesystem::path Db = Tmp.path() / "Shop";
  const std::u16string DbFolder = U(Db);
  const std::filesystem::path Outside = Tmp.path() / "Outside.VODTbl";
  std::vector<uint8_t> OutsideBytes(64, 0x5A);
  auto Setup = [&] {
    std::filesystem::remove_all(Db);
    std::filesystem::create_directories(Db);
    WriteBytes(Outside, OutsideBytes);
    WriteBytes(Db / "VODDatabase.VODCat", std::vector<uint8_t>(100, 1));
    TableFiles T(*Table, Files, DbFolder);
    T.CreateAndOpen();
    ApplyGroup(T, 1);
  };
  const std::vector<uint8_t> Four = {'A', 'B', 'C', 'D'};
  struct Case {
    const char* What;
    std::function<void(CraftedJournal&, int64_t RowFileSize)> Make;
    const char16_t* Problem;  // null: applied
  };
  const std::vector<Case> Cases = {
      {"a name leading out of the folder",
       [&](CraftedJournal& J, int64_t) { J.Files = {{u"../Outside.VODTbl", 64}}; J.Ranges = {{0, 0, Four}}; },
       u"not a table file of the database"},
      {"a full path",
       [&](CraftedJournal& J, int64_t) { J.Files = {{U(Outside), 64}}; J.Ranges = {{0, 0, Four}}; },
       u"not a table file of the database"},
      {"the catalog",
       [&](CraftedJournal& J, int64_t) { J.Files = {{u"VODDatabase.VODCat", 100}}; J.Ranges = {{0, 0, Four}}; },
       u"not a table file of the database"},
      {"a negative size", [&](CraftedJournal& J, int64_t) { J.Files = {{u"Stock.VODTbl", -1}}; },
       u"a size no file can have"},
      {"a size of 2^34", [&](CraftedJournal& J, int64_t) { J.Files = {{u"Stock.VODTbl", int64_t{1} << 34}}; },
       u"a size no file can have"},
      {"a size no write reached", [&](CraftedJournal& J, int64_t) { J.Files = {{u"Stock.VODTbl", 1000000000}}; },
       u"past anything written"},
      {"bytes before the file",
       [&](CraftedJournal& J, int64_t Size) { J.Files = {{u"Stock.VODTbl", Size}}; J.Ranges = {{0, -8, Four}}; },
       u"outside the file"},
      {"bytes past its size",
       [&](CraftedJournal& J, int64_t) { J.Files = {{u"Stock.VODTbl", 100}}; J.Ranges = {{0, 98, Four}}; },
       u"outside the file"},
      {"another slot's",
       [&](CraftedJournal& J, int64_t Size) { J.Slot = 8; J.Files = {{u"Stock.VODTbl", Size}}; },
       u"written for another slot"},
      {"another database's",
       [&](CraftedJournal& J, int64_t Size) { J.FolderName = u"Elsewhere"; J.Files = {{u"Stock.VODTbl", Size}}; },
       u"written for another database"},
      {"its own table file",
       [&](CraftedJournal& J, int64_t Size) { J.Files = {{u"stock.vodtbl", Size}}; J.Ranges = {{0, 0, Four}}; },
       nullptr},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    Setup();
    const int64_t RowFileSize = static_cast<int64_t>(std::filesystem::file_size(Db / "Stock.VODTbl"));
    CraftedJournal J;
    J.FolderName = u"Shop";
    C.Make(J, RowFileSize);
    WriteBytes(Db / "Session7.VODJnl", J.Bytes());
    const std::vector<uint8_t> Before = Snapshot(Db);
    const std::u16string Name = TVODJournal::JournalFileName(DbFolder, 7);
    if (C.Problem == nullptr) {
      EXPECT_TRUE(TVODJournal::RecoverFile(Files, Name));
      const std::vector<uint8_t> Rows = FileBytes(Db / "Stock.VODTbl");
      EXPECT_EQ(std::vector<uint8_t>(Rows.begin(), Rows.begin() + 4), Four);
      EXPECT_EQ(static_cast<int64_t>(Rows.size()), RowFileSize);
    } else {
      const EVODException E = EngineError([&] { TVODJournal::RecoverFile(Files, Name); });
      EXPECT_EQ(E.ErrorCode(), vod_error::FileManager);
      EXPECT_NE(E.ErrorMsg().find(C.Problem), std::u16string::npos) << ToUtf8(E.ErrorMsg());
      EXPECT_EQ(Snapshot(Db), Before);
    }
    EXPECT_EQ(FileBytes(Outside), OutsideBytes);
    EXPECT_EQ(std::filesystem::file_size(Db / "Session7.VODJnl"), 0u);
  }
}

// Journals made hostile at random from a real hot one, their checks made
// good again half the time so that the damage reaches what the records
// say: recovery either puts a group back inside the database's own table
// files or refuses with error 600 and writes nothing; nothing outside the
// folder changes and nothing else is raised. QVS_JOURNAL_FUZZ sets the
// count (120 by default), QVS_JOURNAL_FUZZ_SEED the seed.
TEST_F(JournalTest, HostileJournalsNeverWriteOutsideTheirDatabase) {
  const char* Count = std::getenv("QVS_JOURNAL_FUZZ");
  const char* SeedText = std::getenv("QVS_JOURNAL_FUZZ_SEED");
  const int Runs = Count != nullptr ? std::max(1, std::atoi(Count)) : 120;
  const uint32_t Seed = SeedText != nullptr ? static_cast<uint32_t>(std::strtoul(SeedText, nullptr, 10)) : 85045;
  std::printf("hostile journals: %d runs, seed %u\n", Runs, Seed);
  std::mt19937 Random(Seed);
  Prepare(Files);
  LeaveHalfGroup(true);
  const std::vector<uint8_t> Hot = FileBytes(JournalPath());
  const std::filesystem::path Outside = Tmp.path().parent_path() / (Tmp.path().filename().string() + ".outside");
  std::filesystem::create_directories(Outside);
  WriteBytes(Outside / "Stock.VODTbl", std::vector<uint8_t>(256, 0x77));
  std::map<std::string, std::vector<uint8_t>> Half;
  for (const char* Ext : {".VODTbl", ".VODBlb", ".VODPbl"}) Half[Ext] = FileBytes(FilePath(Ext));
  int Applied = 0;
  for (int Run = 0; Run < Runs; ++Run) {
    SCOPED_TRACE(testing::Message() << "run " << Run << ", seed " << Seed);
    for (const auto& [Ext, Bytes] : Half) WriteBytes(FilePath(Ext), Bytes);
    std::vector<uint8_t> J = Hot;
    const int Kind = static_cast<int>(Random() % 4);
    if (Kind == 0) {
      for (int i = 1 + static_cast<int>(Random() % 8); i > 0; --i) J[Random() % J.size()] ^= static_cast<uint8_t>(1 + Random() % 255);
    } else if (Kind == 1) {
      J.resize(Random() % J.size());
    } else if (Kind == 2) {
      const size_t At = 40 + Random() % (J.size() - 40);
      for (size_t i = At; i < std::min(J.size(), At + 1 + Random() % 24); ++i) J[i] = static_cast<uint8_t>(Random());
    } else {
      // A file record's name given a path: the slash lands in its text.
      const size_t At = 40 + 3 + 2 * (Random() % 8);
      if (At + 1 < J.size()) J[At] = '/', J[At + 1] = 0;
    }
    if (Random() % 2 == 0 && J.size() > 40) {
      const std::vector<uint8_t> Records(J.begin() + 40, J.end());
      const uint32_t Records32 = static_cast<uint32_t>(J[24] | J[25] << 8 | J[26] << 16 | J[27] << 24);
      std::vector<uint8_t> Header = CraftedJournal::Header(kWriterSlot, Tmp.path().filename().u16string(), Records,
                                                           Random() % 3 == 0 ? static_cast<uint32_t>(Random() % 64)
                                                                             : Records32);
      std::copy(Header.begin(), Header.end(), J.begin());
    }
    WriteBytes(JournalPath(), J);
    try {
      if (TVODJournal::RecoverFile(Files, JournalName())) ++Applied;
    } catch (const EVODException& E) {
      EXPECT_EQ(E.ErrorCode(), vod_error::FileManager) << ToUtf8(E.ErrorMsg());
      // Nothing of the group is written; a file it had reached may be
      // left marked as being written.
      for (const auto& [Ext, Bytes] : Half) {
        std::vector<uint8_t> Now = FileBytes(FilePath(Ext));
        if (Now.size() > 53 && Bytes.size() > 53 && Now[53] == 1) Now[53] = Bytes[53];
        EXPECT_EQ(Now, Bytes) << Ext;
      }
    }
    EXPECT_EQ(std::filesystem::file_size(JournalPath()), 0u);
    if (HasFailure()) break;
  }
  int OutsideFiles = 0;
  for (const auto& Entry : std::filesystem::directory_iterator(Outside)) {
    (void)Entry;
    ++OutsideFiles;
  }
  EXPECT_EQ(OutsideFiles, 1);
  EXPECT_EQ(FileBytes(Outside / "Stock.VODTbl"), std::vector<uint8_t>(256, 0x77));
  std::filesystem::remove_all(Outside);
  EXPECT_GT(Applied, 0);
}

}  // namespace
