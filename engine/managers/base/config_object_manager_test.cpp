#include "engine/managers/base/config_object_manager.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "engine/foundation/commit_scope.h"
#include "engine/foundation/fault_file.h"
#include "engine/foundation/string_utils.h"
#include "engine/managers/base/config_managers.h"
#include "engine/managers/base/rollback_journal.h"
#include "engine/managers/base/test_objects_util.h"
#include "engine/managers/base/test_session_util.h"
#include "tests/support/test_folder.h"

namespace {

std::u16string U16(const std::string& Text) { return std::u16string(Text.begin(), Text.end()); }

std::string ReadBytes(const std::filesystem::path& Path) {
  std::ifstream In(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(In), {});
}

void WriteBytes(const std::filesystem::path& Path, const std::string& Bytes) {
  std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
  Out.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
}

// Every change of a file fails once the counter reaches FailAt: writes,
// size changes, syncs, creations, renames and deletions. Sticky failures
// keep failing, as a disk that went away.
class FaultyFileManager : public TVODOSFileManager {
 public:
  using TVODOSFileManager::TVODOSFileManager;
  int32_t FailAt = 0;  // 0: never
  bool Sticky = false;
  int32_t Count = 0;
  bool Fired = false;

  bool Fail() {
    if (FailAt <= 0) return false;
    ++Count;
    if (Count == FailAt || (Sticky && Count > FailAt)) {
      Fired = true;
      return true;
    }
    return false;
  }
  std::unique_ptr<TVODFile> CreateFileObject() override { return std::make_unique<FaultyFile>(this); }

 private:
  class FaultyFile : public TVODOSFile {
   public:
    FaultyFile(FaultyFileManager* Owner) : TVODOSFile(Owner), FOwner(Owner) {}
    int32_t Write(const void* Buffer, int32_t Count) override {
      if (FOwner->Fail()) {
        SetLastError(5);
        return -1;
      }
      return TVODOSFile::Write(Buffer, Count);
    }
    void SetFileSize(int64_t Value) override {
      Check();
      TVODOSFile::SetFileSize(Value);
    }
    void Flush() override {
      Check();
      TVODOSFile::Flush();
    }
    std::unique_ptr<TVODFileStream> CreateNew() override {
      Check();
      return TVODOSFile::CreateNew();
    }
    void Rename(const std::u16string& NewFileName) override {
      Check();
      TVODOSFile::Rename(NewFileName);
    }
    void Delete() override {
      Check();
      TVODOSFile::Delete();
    }

   private:
    void Check() {
      if (FOwner->Fail()) throw EVODException(600, u"File manager error (injected fault)");
    }
    FaultyFileManager* FOwner;
  };
};

// A whole-file journal: the file's bytes and size before the group's first
// change, valid once its first byte is 1.
class WholeFileJournal : public TVODRollbackJournal {
 public:
  WholeFileJournal(TVODFileManager* Files, std::u16string Name) : FFiles(Files), FName(std::move(Name)) {}

  void Begin() override { FSaved = false; }
  void SaveOriginal(TVODFileStream& File, int64_t, int64_t) override {
    if (FSaved) return;
    const int64_t Size = File.GetSize();
    std::string Bytes(static_cast<size_t>(Size), '\0');
    File.Seek(0, orBeginning);
    if (Size > 0) File.Read(Bytes.data(), static_cast<int32_t>(Size));
    const std::u16string Target = File.FileName();
    auto J = FFiles->CreateFile(FName, false, false, false);
    const uint8_t Invalid = 0;
    const int32_t NameLength = static_cast<int32_t>(Target.size());
    J->Write(&Invalid, 1);
    J->Write(&NameLength, 4);
    J->Write(Target.data(), NameLength * 2);
    J->Write(&Size, 8);
    if (Size > 0) J->Write(Bytes.data(), static_cast<int32_t>(Size));
    J->Flush();
    const uint8_t Valid = 1;
    J->Seek(0, orBeginning);
    J->Write(&Valid, 1);
    J->Flush();
    FSaved = true;
  }
  void Commit() override {
    FFiles->DeleteFile(FName);
    FSaved = false;
  }
  void Rollback() override {
    if (FSaved) Restore();
    FSaved = false;
  }
  bool Pending() override {
    if (!FFiles->FileExists(FName, false)) return false;
    auto J = FFiles->OpenFile(FName, false, true, false);
    uint8_t Valid = 0;
    return J->Read(&Valid, 1) == 1 && Valid == 1;
  }
  bool Recover() override {
    if (!Pending()) {
      if (FFiles->FileExists(FName, false)) FFiles->DeleteFile(FName);  // torn before it counted
      return false;
    }
    Restore();
    return true;
  }

 private:
  void Restore() {
    std::u16string Target;
    std::string Bytes;
    {
      auto J = FFiles->OpenFile(FName, false, true, false);
      uint8_t Valid = 0;
      int32_t NameLength = 0;
      int64_t Size = 0;
      J->Read(&Valid, 1);
      J->Read(&NameLength, 4);
      Target.resize(static_cast<size_t>(NameLength));
      J->Read(Target.data(), NameLength * 2);
      J->Read(&Size, 8);
      Bytes.resize(static_cast<size_t>(Size));
      if (Size > 0) J->Read(Bytes.data(), static_cast<int32_t>(Size));
    }
    {
      auto F = FFiles->OpenFile(Target, false, false, false);
      F->SetSize(static_cast<int64_t>(Bytes.size()));
      F->Seek(0, orBeginning);
      if (!Bytes.empty()) F->Write(Bytes.data(), static_cast<int32_t>(Bytes.size()));
      F->Flush();
    }
    FFiles->DeleteFile(FName);
  }

  TVODFileManager* FFiles;
  std::u16string FName;
  bool FSaved = false;
};

// One local session's configuration files, as the session lays them out.
struct ConfigSession {
  ConfigSession(TVODEngineManager& Engine, TVODFileManager* Files, const std::u16string& Path,
                TVODRollbackJournal* Journal = nullptr, const std::u16string& Password = u"quortanvile")
      : Session(&Engine, false), Settings(&Engine, &Session), Config(MakeTestConfig()) {
    Settings.SetConfigPath(Path);
    Settings.SetEncryptionPassword(Password);
    Locks = std::make_unique<TVODConfigLockManager>(Config.get(), &Session, &Settings, Files);
    Locks->SetFileName(u"VODConfig.VODLck");
    Manager = std::make_unique<TVODConfigManager>(Config.get(), &Session, &Settings, Files, Locks.get());
    Manager->SetFileName(u"VODConfig.VODCfg");
    Manager->SetBackupCopyFileName(u"VODConfig.VODCfg.Old");
    Manager->SetJournal(Journal);
    Manager->Initialize();
  }
  void Open() {
    Locks->Open();
    Manager->Open();
  }
  // A visible change: the configuration's ID counter moves.
  int32_t Change() { return Config->GetNextID(); }

  TTestSessionManager Session;
  TVODLocalSessionEngineManagerSettings Settings;
  std::unique_ptr<TVODConfig> Config;
  std::unique_ptr<TVODConfigLockManager> Locks;
  std::unique_ptr<TVODConfigManager> Manager;
};

class ConfigFileTest : public ::testing::Test {
 protected:
  qvs_test::TempFolder Folder;
  std::u16string Path = U16(Folder.str());
  std::filesystem::path File = Folder / "VODConfig.VODCfg";
  TVODEngineManager Engine;
  TVODEnvironment Environment;
  TVODOSFileManager Files{&Environment};

  TVODDigest Digest(const std::u16string& Text) {
    TVODDigest D;
    D.SetAsString(Text);
    return D;
  }
  // The header deciphered with the default password's key.
  TVODConfigFileHeader Header() {
    const std::string Bytes = ReadBytes(File);
    TVODMemoryStream S(1);
    S.Write(Bytes.data(), 56);
    S.InitEncryption(Digest(u"quortanvile"));
    S.SetPosition(0);
    S.Decrypt(56);
    S.SetPosition(0);
    TVODConfigFileHeader H;
    H.Load(S);
    return H;
  }
  void SetHeader(const TVODConfigFileHeader& H) {
    std::string Bytes = ReadBytes(File);
    TVODMemoryStream S(1);
    H.Save(S);
    S.InitEncryption(Digest(u"quortanvile"));
    S.SetPosition(0);
    S.Encrypt(56);
    std::memcpy(Bytes.data(), S.Memory(), 56);
    WriteBytes(File, Bytes);
  }
};

TEST(ConfigFileHeader, FieldsAtTheirOffsets) {
  TVODConfigFileHeader H;
  H.SignatureDigest.SetAsString(u"VODEngine2025");
  H.CharacterSet = 1;
  H.Encrypted = true;
  H.PasswordDigest.SetAsString(u"quortanvile");
  H.UpdateCounter = 0x01020304;
  H.CompressionLevel = 6;
  H.BodySize = 4096;
  TVODMemoryStream S(1);
  H.Save(S);
  ASSERT_EQ(S.Size(), 56);
  const uint8_t* B = S.Memory();
  EXPECT_EQ(std::memcmp(B, H.SignatureDigest.AsBytes().data(), 16), 0);
  EXPECT_EQ(std::memcmp(B + 21, H.PasswordDigest.AsBytes().data(), 16), 0);
  const uint8_t Expected[][2] = {{16, 1}, {17, 0}, {20, 1}, {37, 4}, {38, 3}, {39, 2}, {40, 1},
                                 {41, 6}, {45, 0}, {46, 16}, {47, 0}, {48, 0}};
  for (const auto& E : Expected) EXPECT_EQ(B[E[0]], E[1]) << "offset " << int(E[0]);
  // A flag byte other than 1 reads as not encrypted.
  S.Memory()[20] = 0x37;
  S.SetPosition(0);
  TVODConfigFileHeader Back;
  Back.Load(S);
  EXPECT_FALSE(Back.Encrypted);
  EXPECT_EQ(Back.UpdateCounter, 0x01020304);
  EXPECT_EQ(Back.BodySize, 4096);
  EXPECT_EQ(S.Position(), 56);
}

TEST_F(ConfigFileTest, NewFileLayout) {
  ConfigSession A(Engine, &Files, Path);
  A.Open();
  const std::string Bytes = ReadBytes(File);
  ASSERT_GE(Bytes.size(), 56u);
  // The header is a chain of its own, read at the layout's offsets.
  TVODMemoryStream Plain(1);
  Plain.Write(Bytes.data(), 56);
  Plain.InitEncryption(Digest(u"quortanvile"));
  Plain.SetPosition(0);
  Plain.Decrypt(56);
  const uint8_t* B = Plain.Memory();
  const auto At = [B](int Offset) {
    int32_t Value;
    std::memcpy(&Value, B + Offset, 4);
    return Value;
  };
  EXPECT_EQ(std::memcmp(B, Digest(u"VODEngine2025").AsBytes().data(), 16), 0);
  EXPECT_EQ(At(16), 1);
  EXPECT_EQ(B[20], 1);
  EXPECT_EQ(std::memcmp(B + 21, Digest(u"quortanvile").AsBytes().data(), 16), 0);
  EXPECT_EQ(At(37), 1);
  EXPECT_EQ(At(41), 0);
  const int32_t BodySize = At(45);
  EXPECT_EQ(BodySize % 8, 0);
  EXPECT_GT(BodySize, 0);
  EXPECT_EQ(Bytes.size(), 56u + static_cast<size_t>(BodySize));
  const TVODConfigFileHeader H = Header();
  EXPECT_EQ(H.BodySize, BodySize);

  // The body is a chain of its own: deciphered from a fresh start it loads.
  TVODMemoryStream Body(1);
  Body.Write(Bytes.data() + 56, H.BodySize);
  Body.InitEncryption(Digest(u"quortanvile"));
  Body.SetPosition(0);
  Body.Decrypt(H.BodySize);
  Body.SetPosition(0);
  auto Loaded = MakeTestConfig();
  Loaded->Load(Body);
  EXPECT_EQ(Loaded->Users().Count(), A.Config->Users().Count());
  EXPECT_EQ(Loaded->LastID(), A.Config->LastID());
  EXPECT_FALSE(std::filesystem::exists(Folder / "VODConfig.VODCfg.new"));
}

TEST_F(ConfigFileTest, UpdatesReachOtherSessionsAndKeepACopy) {
  ConfigSession A(Engine, &Files, Path), B(Engine, &Files, Path);
  A.Open();
  B.Open();
  EXPECT_EQ(B.Locks->SessionLockSlot(), 2);

  // An update that changes nothing writes nothing.
  const std::string Before = ReadBytes(File);
  A.Manager->BeginUpdate();
  A.Manager->BeginUpdate();  // updates do not nest
  A.Manager->EndUpdate();
  EXPECT_FALSE(A.Manager->Updating());
  EXPECT_EQ(ReadBytes(File), Before);
  EXPECT_EQ(A.Manager->UpdateCounter(), 1u);
  EXPECT_FALSE(std::filesystem::exists(Folder / "VODConfig.VODCfg.Old"));

  A.Manager->BeginUpdate();
  const int32_t ID = A.Change();
  A.Manager->BeginRead();  // a read inside the update keeps its changes
  A.Manager->EndRead();
  A.Manager->EndUpdate();
  EXPECT_EQ(Header().UpdateCounter, 2);
  EXPECT_EQ(ReadBytes(Folder / "VODConfig.VODCfg.Old"), Before);

  int32_t Reloads = 0;
  B.Manager->ConfigObjectChanged = [&](TVODLockableConfigObject*) { ++Reloads; };
  B.Manager->BeginRead();
  B.Manager->BeginRead();
  EXPECT_EQ(B.Config->LastID(), ID);
  B.Manager->EndRead();
  B.Manager->EndRead();
  EXPECT_EQ(Reloads, 1);

  // A cancelled update drops the changes and reloads the file.
  B.Manager->BeginUpdate();
  B.Change();
  B.Manager->CancelUpdate();
  EXPECT_EQ(B.Config->LastID(), ID);
}

// Counts the reads of its files' bytes through a stream.
class CountingFileManager : public TVODOSFileManager {
 public:
  using TVODOSFileManager::TVODOSFileManager;
  int32_t Reads = 0;
  std::unique_ptr<TVODFile> CreateFileObject() override { return std::make_unique<CountingFile>(this); }

 private:
  class CountingFile : public TVODOSFile {
   public:
    explicit CountingFile(CountingFileManager* Owner) : TVODOSFile(Owner), FOwner(Owner) {}
    int32_t Read(void* Buffer, int32_t Count) override {
      ++FOwner->Reads;
      return TVODOSFile::Read(Buffer, Count);
    }

   private:
    CountingFileManager* FOwner;
  };
};

// A read under its lock takes the header from the file's shared view
// rather than reading it; whatever another process (a file manager of its
// own: its own descriptor and locks) writes there is seen all the same.
TEST_F(ConfigFileTest, ChecksLookAtTheHeaderWhereOthersWriteIt) {
  CountingFileManager Counted{&Environment};
  TVODOSFileManager Elsewhere{&Environment};
  ConfigSession A(Engine, &Counted, Path), B(Engine, &Elsewhere, Path);
  A.Open();
  B.Open();
  int32_t Reloads = 0;
  A.Manager->ConfigObjectChanged = [&](TVODLockableConfigObject*) { ++Reloads; };
  A.Manager->BeginRead();
  A.Manager->EndRead();
  Counted.Reads = 0;
  for (int i = 0; i < 3; ++i) {
    A.Manager->BeginRead();
    A.Manager->EndRead();
  }
  EXPECT_EQ(Counted.Reads, 0);
  EXPECT_EQ(Reloads, 0);

  B.Manager->BeginUpdate();
  const int32_t ID = B.Change();
  B.Manager->EndUpdate();
  A.Manager->BeginRead();
  EXPECT_EQ(A.Config->LastID(), ID);
  A.Manager->EndRead();
  EXPECT_EQ(Reloads, 1);
  EXPECT_GT(Counted.Reads, 0);  // the new body

  // A header damaged behind the view is met by the next check.
  TVODConfigFileHeader H = Header();
  H.CharacterSet = 0;
  SetHeader(H);
  try {
    A.Manager->BeginRead();
    ADD_FAILURE() << "the damaged header was not seen";
  } catch (const EVODException& E) {
    EXPECT_EQ(E.ErrorCode(), 100);
  }
}

// A dead writer's group is put back before a read meets what it touched.
// A session that holds the body a header names looks at the folder's
// journals only when the header moved: a group that died before its header
// (written last) left nothing that session reads, and the next opener puts
// it back.
TEST_F(ConfigFileTest, ReadsLookForDeadWritersWhenTheHeaderMoved) {
  const std::u16string JournalName = Path + u"/VODConfig.jnl";
  struct CountingJournal : WholeFileJournal {
    using WholeFileJournal::WholeFileJournal;
    int32_t Looks = 0;
    bool Pending() override {
      ++Looks;
      return WholeFileJournal::Pending();
    }
  } Journal(&Files, JournalName);
  ConfigSession A(Engine, &Files, Path, &Journal), B(Engine, &Files, Path);
  A.Open();
  B.Open();
  const auto Read = [&] {
    A.Manager->BeginRead();
    A.Manager->EndRead();
  };
  Journal.Looks = 0;
  Read();
  EXPECT_EQ(Journal.Looks, 0);

  // Another session's update moves the header: looked at, and reloaded.
  B.Manager->BeginUpdate();
  const int32_t ID = B.Change();
  B.Manager->EndUpdate();
  Read();
  EXPECT_EQ(Journal.Looks, 1);
  EXPECT_EQ(A.Config->LastID(), ID);
  const std::string Committed = ReadBytes(File);

  // A writer that saved the file and died in its body: the header names
  // the body A holds, which A does not read again.
  const auto DeadWriter = [&](bool HeaderWritten) {
    WholeFileJournal Dead(&Files, JournalName);
    {
      auto Stream = Files.OpenFile(Path + u"/VODConfig.VODCfg", false, false, false);
      Dead.Begin();
      Dead.SaveOriginal(*Stream, 0, Stream->GetSize());
    }
    std::string Torn = Committed;
    for (size_t i = 56; i < Torn.size(); ++i) Torn[i] = static_cast<char>(Torn[i] ^ 0x5A);
    WriteBytes(File, Torn);
    if (HeaderWritten) {
      TVODConfigFileHeader H = Header();
      ++H.UpdateCounter;
      SetHeader(H);
    }
  };
  DeadWriter(false);
  Journal.Looks = 0;
  ASSERT_NO_THROW(Read());
  EXPECT_EQ(Journal.Looks, 0);
  EXPECT_EQ(A.Config->LastID(), ID);
  EXPECT_TRUE(Journal.Pending());
  {
    WholeFileJournal Recovering(&Files, JournalName);
    ConfigSession C(Engine, &Files, Path, &Recovering);
    ASSERT_NO_THROW(C.Open());
    EXPECT_EQ(C.Config->LastID(), ID);
  }
  EXPECT_EQ(ReadBytes(File), Committed);

  // Died after its header: the read puts the group back first, and the
  // header it then finds is the one A knows.
  DeadWriter(true);
  int32_t Reloads = 0;
  A.Manager->ConfigObjectChanged = [&](TVODLockableConfigObject*) { ++Reloads; };
  ASSERT_NO_THROW(Read());
  EXPECT_EQ(ReadBytes(File), Committed);
  EXPECT_FALSE(Journal.Pending());
  EXPECT_EQ(Reloads, 0);
  EXPECT_EQ(A.Config->LastID(), ID);
}

// A new file and the copy kept beside it are written under other names and
// renamed into place; each rename reaches the disk (its folder synced)
// before the file counts: a power cut right after leaves both under their
// names, whole, and the next session reads what the first wrote.
TEST_F(ConfigFileTest, FilesRenamedIntoPlaceSurviveAPowerCut) {
  TVODFaultFileManager Faults(&Environment);
  int32_t Last = 0;
  {
    ConfigSession A(Engine, &Faults, Path);
    A.Open();
    A.Manager->BeginUpdate();
    A.Change();
    A.Manager->EndUpdate();
    Last = A.Config->LastID();
    EXPECT_EQ(Faults.UnsyncedRenames(), 0);
  }
  const std::string Made = ReadBytes(File);
  const std::string Copy = ReadBytes(Folder / "VODConfig.VODCfg.Old");
  ASSERT_FALSE(Copy.empty());
  Faults.PowerCut();
  EXPECT_EQ(ReadBytes(File), Made);
  EXPECT_EQ(ReadBytes(Folder / "VODConfig.VODCfg.Old"), Copy);
  ConfigSession B(Engine, &Files, Path);
  B.Open();
  EXPECT_EQ(B.Config->LastID(), Last);
}

TEST_F(ConfigFileTest, CounterRestartsAtOne) {
  { ConfigSession A(Engine, &Files, Path); A.Open(); }
  TVODConfigFileHeader H = Header();
  H.UpdateCounter = 2147483647;
  SetHeader(H);
  ConfigSession B(Engine, &Files, Path);
  B.Open();
  B.Manager->BeginUpdate();
  B.Change();
  B.Manager->EndUpdate();
  EXPECT_EQ(Header().UpdateCounter, 1);
}

TEST_F(ConfigFileTest, HeaderMismatchesRaise100) {
  { ConfigSession A(Engine, &Files, Path); A.Open(); }
  const std::string Good = ReadBytes(File);
  const TVODConfigFileHeader Original = Header();
  const std::u16string Prefix = u"There is an error in the metadata for the configuration  (";
  const struct {
    const char* What;
    std::function<void(TVODConfigFileHeader&)> Damage;
    const char16_t* Text;
  } Cases[] = {
      {"status", [](TVODConfigFileHeader& H) { H.Encrypted = false; },
       u"The encryption status does not match the encryption status in the configuration or catalog"},
      {"password", [this](TVODConfigFileHeader& H) { H.PasswordDigest.Assign(Digest(u"other")); },
       u"The encryption password does not match the default or current engine encryption password, which may be "
       u"caused by the character set not matching the character set in use by the engine"},
      {"character set", [](TVODConfigFileHeader& H) { H.CharacterSet = 0; },
       u"The character set does not match the character set in use by the engine"},
      {"signature", [this](TVODConfigFileHeader& H) { H.SignatureDigest.Assign(Digest(u"Someone else")); },
       u"The signature does not match the default or current engine signature"},
      {"body size", [](TVODConfigFileHeader& H) { H.BodySize += 8; }, u"The configuration or catalog file is damaged"},
      {"odd body size", [](TVODConfigFileHeader& H) { H.BodySize -= 3; },
       u"The configuration or catalog file is damaged"},
  };
  for (const auto& C : Cases) {
    WriteBytes(File, Good);
    TVODConfigFileHeader H = Original;
    C.Damage(H);
    SetHeader(H);
    const std::string Damaged = ReadBytes(File);
    ConfigSession S(Engine, &Files, Path);
    S.Locks->Open();
    try {
      S.Manager->Open();
      ADD_FAILURE() << C.What;
    } catch (const EVODException& E) {
      EXPECT_EQ(E.ErrorCode(), 100) << C.What;
      EXPECT_EQ(E.ErrorMsg(), Prefix + C.Text + u")") << C.What;
    }
    EXPECT_FALSE(S.Manager->Opened());
    EXPECT_EQ(S.Manager->UpdateCounter(), 0u);
    EXPECT_EQ(ReadBytes(File), Damaged) << C.What;  // the file is left alone
  }
  // Another engine password: the header does not even decipher.
  WriteBytes(File, Good);
  ConfigSession Stranger(Engine, &Files, Path, nullptr, u"not the password");
  Stranger.Locks->Open();
  EXPECT_THROW(Stranger.Manager->Open(), EVODException);
}

TEST_F(ConfigFileTest, ReadOnlyFileRefusesUpdates) {
  { ConfigSession A(Engine, &Files, Path); A.Open(); }
  std::filesystem::permissions(File, std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
  ConfigSession S(Engine, &Files, Path);
  S.Open();
  EXPECT_TRUE(S.Config->ReadOnly());
  try {
    S.Manager->BeginUpdate();
    ADD_FAILURE();
  } catch (const EVODException& E) {
    EXPECT_EQ(E.ErrorCode(), 101);
    EXPECT_EQ(E.ErrorMsg(), u"There was an error updating the configuration  (The file is read-only)");
  }
}

// A rewrite that fails at any step, once or for good, leaves the previous
// file or the new one, never a mixture; the next session to open the file
// puts back what the journal holds.
TEST_F(ConfigFileTest, FailedRewritesLeaveAWholeFile) {
  { ConfigSession A(Engine, &Files, Path); A.Open(); }
  const std::u16string JournalName = Path + u"/VODConfig.jnl";
  for (const bool Sticky : {false, true}) {
    int32_t Failures = 0, Recovered = 0;
    for (int32_t FailAt = 1;; ++FailAt) {
      int32_t Previous;
      {
        ConfigSession Reader(Engine, &Files, Path);
        Reader.Open();
        Previous = Reader.Config->LastID();
      }
      FaultyFileManager Faulty(&Environment);
      WholeFileJournal Journal(&Faulty, JournalName);
      int32_t Written = 0;
      bool Failed = false;
      {
        ConfigSession W(Engine, &Faulty, Path, &Journal);
        W.Open();
        W.Manager->BeginUpdate();
        Written = W.Change();
        Faulty.FailAt = FailAt;
        Faulty.Sticky = Sticky;
        try {
          W.Manager->EndUpdate();
        } catch (const EVODException&) {
          Failed = true;
          try {
            W.Manager->CancelUpdate();
          } catch (const EVODException&) {
          }
        }
        Faulty.FailAt = 0;
      }
      WholeFileJournal Recovering(&Files, JournalName);
      Failures += Failed;
      Recovered += Recovering.Pending();
      ConfigSession After(Engine, &Files, Path, &Recovering);
      ASSERT_NO_THROW(After.Open()) << "fault " << FailAt << (Sticky ? " sticky" : "");
      EXPECT_EQ(After.Config->LastID(), Failed ? Previous : Written) << "fault " << FailAt;
      EXPECT_FALSE(Recovering.Pending());
      if (!Faulty.Fired) break;
      ASSERT_LT(FailAt, 100);
    }
    // Every step of the rewrite was hit, and with a dead disk the journal
    // was left for the next session.
    EXPECT_GT(Failures, 5);
    if (Sticky) {
      EXPECT_GT(Recovered, 0);
    }
  }
}

// Without a journal a failed rewrite is put back from the copy, which then goes.
TEST_F(ConfigFileTest, WithoutAJournalTheCopyIsPutBack) {
  { ConfigSession A(Engine, &Files, Path); A.Open(); }
  const std::string Before = ReadBytes(File);
  FaultyFileManager Faulty(&Environment);
  ConfigSession W(Engine, &Faulty, Path);
  W.Open();
  W.Manager->BeginUpdate();
  W.Change();
  // Past the copy (create, size, write, sync, rename) and the cut to the
  // header, the body's write fails: the file is then a bare header.
  Faulty.FailAt = 7;
  EXPECT_THROW(W.Manager->EndUpdate(), EVODException);
  Faulty.FailAt = 0;
  EXPECT_TRUE(Faulty.Fired);
  EXPECT_TRUE(W.Manager->Updating());  // the caller cancels, which reloads
  W.Manager->CancelUpdate();
  EXPECT_EQ(ReadBytes(File), Before);
  EXPECT_FALSE(std::filesystem::exists(Folder / "VODConfig.VODCfg.Old"));
}

// An update held by a scope: a rewrite that fails at Commit is cancelled on
// the way out, so the session is not left updating with the file locked,
// and the file is as it was.
TEST_F(ConfigFileTest, AnUpdateScopeCancelsARewriteThatFailed) {
  {
    ConfigSession A(Engine, &Files, Path);
    A.Open();
  }
  const std::string Before = ReadBytes(File);
  FaultyFileManager Faulty(&Environment);
  ConfigSession W(Engine, &Faulty, Path);
  W.Open();
  EXPECT_THROW(
      {
        TVODUpdateScope Update(*W.Manager);
        W.Change();
        Faulty.FailAt = 7;  // the body's write, as above
        Update.Commit();
      },
      EVODException);
  EXPECT_TRUE(Faulty.Fired);
  ASSERT_FALSE(W.Manager->Updating());
  EXPECT_EQ(ReadBytes(File), Before);
  // Another session can update at once: nothing is left locked.
  ConfigSession B(Engine, &Files, Path);
  B.Open();
  {
    TVODUpdateScope Update(*B.Manager);
    B.Change();
    Update.Commit();
  }
  EXPECT_NE(ReadBytes(File), Before);
}

// A writer killed at any moment leaves, after recovery, the last update it
// committed or the one it was finishing.
TEST_F(ConfigFileTest, KilledWriterLeavesACommittedVersion) {
  { ConfigSession A(Engine, &Files, Path); A.Open(); }
  const std::u16string JournalName = Path + u"/VODConfig.jnl";
  std::mt19937 Random(12345);
  const int Rounds = std::getenv("QVS_LONG_TESTS") != nullptr ? 200 : 8;
  for (int Round = 0; Round < Rounds; ++Round) {
    int Ends[2];
    ASSERT_EQ(::pipe(Ends), 0);
    const pid_t Writer = ForkChild([&] {
      ::close(Ends[0]);
      TVODEngineManager ChildEngine;
      TVODEnvironment Env;
      TVODOSFileManager ChildFiles(&Env);
      WholeFileJournal Journal(&ChildFiles, JournalName);
      ConfigSession W(ChildEngine, &ChildFiles, Path, &Journal);
      W.Open();
      for (;;) {
        W.Manager->BeginUpdate();
        const int32_t ID = W.Change();
        W.Manager->EndUpdate();
        if (::write(Ends[1], &ID, 4) != 4) return 1;
      }
    });
    ::close(Ends[1]);
    // Wait for the first commit, then kill at a random moment.
    int32_t Committed = 0;
    ASSERT_EQ(::read(Ends[0], &Committed, 4), 4);
    ::usleep(std::uniform_int_distribution<int>(0, 20000)(Random));
    ::kill(Writer, SIGKILL);
    WaitChild(Writer);
    int32_t ID;
    while (::read(Ends[0], &ID, 4) == 4) Committed = ID;
    ::close(Ends[0]);

    WholeFileJournal Recovering(&Files, JournalName);
    ConfigSession After(Engine, &Files, Path, &Recovering);
    ASSERT_NO_THROW(After.Open()) << "round " << Round;
    const int32_t Found = After.Config->LastID();
    EXPECT_TRUE(Found == Committed || Found == Committed + 1) << Found << " after " << Committed;
  }
}

TEST(ConfigFileInMemory, SharedUnlessIsolated) {
  TVODEngineManager Engine;
  TVODMemoryFileManager& Memory = Engine.MemoryFileManager();
  ConfigSession A(Engine, &Memory, u""), B(Engine, &Memory, u"");
  A.Settings.SetConfigMemory(true);
  B.Settings.SetConfigMemory(true);
  A.Open();
  B.Open();
  A.Manager->BeginUpdate();
  const int32_t ID = A.Change();
  A.Manager->EndUpdate();
  B.Manager->BeginRead();
  EXPECT_EQ(B.Config->LastID(), ID);
  B.Manager->EndRead();
  EXPECT_TRUE(Memory.FileExists(u"VODConfig.VODCfg", false));
  EXPECT_FALSE(Memory.FileExists(u"VODConfig.VODCfg.Old", false));  // no copy kept in memory

  // Isolated sessions each get files of their own, and drop them.
  ConfigSession C(Engine, &Memory, u"");
  C.Settings.SetConfigMemory(true);
  C.Settings.SetConfigMemorySessionIsolation(true);
  C.Session.Open(u"qvs", u"Main", u"");
  C.Open();
  C.Manager->BeginRead();
  EXPECT_NE(C.Config->LastID(), ID);
  C.Manager->EndRead();
  const std::u16string Own = C.Manager->FullFileName();
  EXPECT_TRUE(Memory.FileExists(Own, false));
  C.Manager->Drop();
  C.Locks->Drop();
  EXPECT_FALSE(Memory.FileExists(Own, false));
  EXPECT_TRUE(Memory.FileExists(u"VODConfig.VODCfg", false));
}

TEST(SessionConfigFiles, WhereTheFilesLie) {
  TVODEngineManager Engine;
  TTestSessionManager A(&Engine, false), B(&Engine, false);
  A.Open(u"qvs", u"Main", u"");
  B.Open(u"qvs", u"Main", u"");
  TVODEngineManagerSettings S(nullptr);
  const struct {
    const char16_t* Path;
    const char16_t* Expected;
  } Cases[] = {{u"/data/cfg", u"/data/cfg/VODConfig.VODCfg"},
               {u"  /data/cfg  ", u"/data/cfg/VODConfig.VODCfg"},
               {u"/data/cfg/", u"/data/cfg/VODConfig.VODCfg"}};
  for (const auto& C : Cases) {
    S.SetConfigPath(C.Path);
    EXPECT_EQ(SessionConfigFileName(A, S, u"VODConfig.VODCfg"), C.Expected);
  }
  S.SetConfigMemory(true);
  EXPECT_EQ(SessionConfigFileName(A, S, u"VODConfig.VODLog"), u"VODConfig.VODLog");
  S.SetConfigMemorySessionIsolation(true);
  const std::u16string ForA = SessionConfigFileName(A, S, u"VODConfig.VODLog");
  EXPECT_EQ(ForA, u"qvs/" + IntToText(A.Handle()) + u"/Main/VODConfig.VODLog");
  EXPECT_NE(ForA, SessionConfigFileName(B, S, u"VODConfig.VODLog"));
}

}  // namespace
