#pragma once

// A table manager stand-in for the file tests: one catalog table, its row,
// BLOB and published-update files in a temporary folder, the session
// settings the files ask for, a log, and (when given a lock file) the hot
// journal recovery.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/catalog/table_test_fixture.h"
#include "engine/foundation/compression.h"
#include "engine/foundation/os_file.h"
#include "engine/foundation/vod_exception.h"
#include "engine/storage/blob_file.h"
#include "engine/storage/journal.h"
#include "engine/storage/published_updates.h"
#include "engine/storage/rowset.h"
#include "platform/rtl/text.h"
#include "tests/support/test_folder.h"

namespace storage_test {

inline std::u16string U(const std::filesystem::path& Path) { return FromUtf8(Path.string()); }

class TestOwner : public TVODTableFileOwner {
 public:
  TestOwner(TVODBaseTable& TableToUse, TVODFileManager& Files, std::u16string Folder, int32_t CharSetToUse = 1)
      : CharSet(CharSetToUse), FTable(&TableToUse), FFiles(&Files), FPath(AddTrailingBackslash(Folder)) {
    Signature.SetAsString(u"signature");
    Password.SetAsString(u"password");
  }

  TVODBaseTable& Table() override { return *FTable; }
  bool ExclusivelyLocked() override { return Exclusive; }
  bool TransactionLocked() override { return InTransaction; }
  bool Repairing() override { return RepairMode; }
  bool UpdatingCheckSum() override { return UpdatingSum; }
  int32_t CharacterSet() override { return CharSet; }
  const TVODDigest& SignatureDigest() override { return Signature; }
  const TVODDigest& EncryptionPasswordDigest() override { return Password; }
  TVODFileManager& FileManager() override { return *FFiles; }
  std::u16string TablePath() override { return FPath; }
  TVODCompressionManager& CompressionManager() override { return Compression; }
  void LogMessage(const std::u16string& Text) override { Log.push_back(Text); }
  void LogWarning(const std::u16string& Text) override { Warnings.push_back(Text); }
  bool Progress(int32_t Percent) override { return Percent <= StopAt; }
  TVODJournal* Journal() override { return JournalInUse; }
  bool RecoverHotJournals() override {
    return LockFile != nullptr && TVODJournal::RecoverHotJournals(*FFiles, FPath, *LockFile);
  }
  bool WriterActive() override { return WriterHolds; }
  void ReportRecovery(const std::u16string& Text) override { Reports.push_back(Text); }
  bool CheckForChanges() override {
    bool Changed = false;
    for (TVODTableFileManager* File : Files)
      if (File->IsOpen() && File->CheckForChanges()) Changed = true;
    return Changed;
  }
  void ReadBlobStream(int32_t RowVersion, int32_t BlockNumber, TVODMemoryStream& BlobStream, bool) override {
    Blobs->ReadStream(RowVersion, BlockNumber, BlobStream);
  }
  void WriteBlobStream(int32_t RowVersion, int32_t& BlockNumber, TVODMemoryStream& BlobStream, int32_t,
                       int32_t& CompressedSize) override {
    Blobs->WriteStream(RowVersion, BlockNumber, BlobStream);
    CompressedSize = BlobStream.Size();
  }

  int32_t CharSet = 1;
  bool Exclusive = false;
  // A transaction holds the table: blocks appended in it are not yet in
  // the file, and a read ahead may come back short.
  bool InTransaction = false;
  bool RepairMode = false;
  bool UpdatingSum = false;
  // Another session holds the table's write lock.
  bool WriterHolds = false;
  int32_t StopAt = 100;
  TVODDigest Signature;
  TVODDigest Password;
  TVODCompressionManager Compression;
  TVODJournal* JournalInUse = nullptr;
  TVODFileStream* LockFile = nullptr;
  TVODBlobManager* Blobs = nullptr;
  std::vector<TVODTableFileManager*> Files;
  std::vector<std::u16string> Log;
  std::vector<std::u16string> Warnings;
  std::vector<std::u16string> Reports;

 private:
  TVODBaseTable* FTable;
  TVODFileManager* FFiles;
  std::u16string FPath;
};

// The row, BLOB and published-update files of one table under one owner.
struct TableFiles {
  TableFiles(TVODBaseTable& Table, TVODFileManager& FileManager, const std::u16string& Folder, int32_t CharSet = 1)
      : Owner(Table, FileManager, Folder, CharSet), Rows(Owner), Blobs(Owner), Updates(Owner) {
    Owner.Files = {&Rows, &Blobs, &Updates};
    Owner.Blobs = &Blobs;
  }
  void CreateAndOpen() {
    Rows.CreateAndOpen();
    Blobs.CreateAndOpen();
    Updates.CreateAndOpen();
  }
  void Open() {
    Rows.Open();
    Blobs.Open();
    Updates.Open();
  }
  void Close() {
    Rows.Close();
    Blobs.Close();
    Updates.Close();
  }
  // Writes all three as one flushed group.
  void Commit() {
    TVODWriteGroup Group(Owner.JournalInUse, true);
    Group.Add(Rows);
    Group.Add(Blobs);
    Group.Add(Updates);
    Group.Commit();
  }

  TestOwner Owner;
  TVODRowsetManager Rows;
  TVODBlobManager Blobs;
  TVODPublishedUpdatesManager Updates;
};

// A row to insert: values over a private slot image.
struct NewRow {
  explicit NewRow(TVODRowsetManager& Rows)
      : Slot(Rows.CreateNewRow()),
        Values(std::make_unique<TVODRowsetRowValues>(Rows, Rows.TableManager().Table().Columns(), false)) {
    Values->SetRow(Slot.get());
    Values->Clear();
  }
  std::unique_ptr<TVODRowsetRow> Slot;
  std::unique_ptr<TVODRowsetRowValues> Values;
};

inline std::vector<uint8_t> FileBytes(const std::filesystem::path& Path) {
  std::ifstream In(Path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
}

inline int32_t I32At(const std::vector<uint8_t>& B, size_t Offset) {
  uint32_t V = 0;
  for (int i = 0; i < 4; ++i) V |= static_cast<uint32_t>(B.at(Offset + i)) << (8 * i);
  return static_cast<int32_t>(V);
}

template <class Call>
EVODException EngineError(Call&& Do) {
  try {
    Do();
  } catch (const EVODException& E) {
    return E;
  }
  ADD_FAILURE() << "no engine error raised";
  return EVODException(0, u"");
}

// A catalog table: the hidden row ID, Qty INTEGER, Price DECIMAL,
// Name VARCHAR(20), Notes BLOB; BLOB blocks of 512 bytes, publish blocks
// of 1024.
class StorageFixture : public TableFixture {
 protected:
  StorageFixture() : Folder(U(Tmp.path())) { Table = AddStockShapedTable(u"Stock"); }

  // Another table of the same columns and blocks, for work over several.
  TVODBaseTable* AddStockShapedTable(const std::u16string& Name) {
    auto Made = NewTable(Name);
    AddColumn(*Made, u"Qty", 6);
    AddColumn(*Made, u"Price", 9);
    AddColumn(*Made, u"Name", 1, 20);
    AddColumn(*Made, u"Notes", 3);
    Made->Columns().UpdateColumnLists();
    Made->SetRowsetRowSize(Made->Columns().RowsetRowSize());
    Made->SetBlobBlockSize(512);
    Made->SetPublishBlockSize(1024);
    Made->SetCheckSum();
    return AddToSchema(std::move(Made));
  }

  std::filesystem::path FilePath(const std::string& Extension) const { return Tmp.path() / ("Stock" + Extension); }

  qvs_test::TempFolder Tmp;
  std::u16string Folder;
  TVODOSFileManager Files{nullptr};
  TVODBaseTable* Table = nullptr;
};

}  // namespace storage_test
