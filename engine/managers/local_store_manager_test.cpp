/*
 * Runs the local store manager against real files in a temporary folder and checks what is on disk
 * afterwards, not just what the calls return. The store tests share a fixture that logs a session
 * in and opens one store; they plant files directly in its folder, call the manager, then compare
 * contents, listings, status messages and exact error texts. A separate test feeds the header
 * codecs cut and bit-flipped input without a session. The last test adds a remote store to the
 * configuration and expects opening it to fail.
 */
#include "engine/managers/local_store_manager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "engine/foundation/memory_stream.h"
#include "engine/managers/mixed_session_manager.h"
#include "engine/managers/store_file_headers.h"
#include "engine/managers/store_test_util.h"
#include "tests/support/test_folder.h"

using namespace managers_test;
namespace fs = std::filesystem;

namespace {

// A file that cannot be opened reads as an empty string, so comparing with non-empty contents also
// fails when the file is missing.
std::string Slurp(const fs::path& Path) {
  std::ifstream In(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(In), {});
}

// The stream is a temporary that closes at the end of the statement, so the bytes are written
// before the next line runs.
void Spit(const fs::path& Path, const std::string& Bytes) { std::ofstream(Path, std::ios::binary) << Bytes; }

// Puts the header's size in front of it as four bytes in the machine's own order, the form in
// which the listing test plants headers on disk.
std::string WithLength(const std::vector<uint8_t>& Header) {
  const int32_t Length = static_cast<int32_t>(Header.size());
  std::string Bytes(reinterpret_cast<const char*>(&Length), 4);
  Bytes.append(reinterpret_cast<const char*>(Header.data()), Header.size());
  return Bytes;
}

TVODBackupHeader SampleBackup(const TVODDigest& Signature) {
  TVODBackupHeader H;
  H.Signature.Assign(Signature);
  H.Description = u"Nightly";
  H.DatabaseName = u"Shop";
  H.DatabasePath = u"Shop";
  H.TimeStamp = 63'800'000'000'000;
  H.CreatedBy = u"Administrator";
  H.Compression = 6;
  H.IncludesCatalog = true;
  // The first two bytes, low one first, are 0x2710 = 10000, which the listing test expects back as
  // CatalogVersion.Raw().
  H.Catalog = {0x10, 0x27, 0, 0, 0, 0, 0, 0, 7, 0, 0, 0};  // version 1.0000, then more
  // The listing shows the name and the last number, "Items", a tab and "1234"; the decoder test
  // reads the checksum back.
  H.Tables = {{u"Items", 0xDEADBEEF, 0, 1234}};
  return H;
}

TVODUpdateHeader SampleUpdates(const TVODDigest& Signature) {
  TVODUpdateHeader H;
  H.Signature.Assign(Signature);
  H.Description = u"Day";
  H.DatabaseName = u"Shop";
  H.TimeStamp = 5;
  H.CreatedBy = u"Administrator";
  H.Tables = {{u"Items", 0, 0}, {u"Lines", 0, 0}};
  return H;
}

// Each test starts with the store already open once, and with an empty configuration folder of its
// own.
class StoreTest : public ::testing::Test {
 protected:
  StoreTest() {
    OpenAndLogin(*Session);
    AddStore(*Session, u"Files", u"Files");
    Store = OpenStore(*Session, u"Files");
  }

  fs::path StoreDir() { return Folder / "Files"; }

  // The order of these members matters: Path is built from Folder and Session from Engine and
  // Path. Destruction runs in reverse, so the engine is gone before the folder object is.
  qvs_test::TempFolder Folder;
  std::u16string Path = U16(Folder.str());
  std::unique_ptr<TVODEngineManager> Engine = NewEngine();
  TestSession* Session = NewSession(*Engine, {Path});
  TVODLocalStoreManager* Store = nullptr;
};

TEST_F(StoreTest, OpenMakesTheFolderBelowTheConfigurationAndCountsUses) {
  EXPECT_TRUE(fs::is_directory(StoreDir()));
  EXPECT_EQ(OpenStore(*Session, u"Files"), Store);  // one manager per store and session
  EXPECT_EQ(Store->UseCount(), 2);
  // The fixture and the line above opened the store once each, so this close takes the count from
  // 2 to 1 and the store stays open; the next one takes it to 0.
  Store->Close(false);
  EXPECT_TRUE(Store->Opened());
  Store->Close(false);
  EXPECT_FALSE(Store->Opened());
  EXPECT_EQ(ErrorOf([&] { Store->DeleteFile(u"x"); }),
            "ZodadudAV Error #402 The store Files must be open in order to perform this operation (DELETE FILE x)");
  // A folder that cannot be made: 401, and the store stays closed.
  std::ofstream(Folder / "plain") << "x";
  // "plain" is an ordinary file, so no folder can be created below it.
  AddStore(*Session, u"Blocked", u"plain/inner");
  EXPECT_EQ(ErrorOf([&] { OpenStore(*Session, u"Blocked"); }),
            "ZodadudAV Error #401 The path specified for the store Blocked does not exist (" + Folder.str() +
                "/plain/inner)");
}

TEST_F(StoreTest, EveryNameOutsideTheFolderIsRefusedAndTouchesNothing) {
  Spit(Folder / "outside.txt", "keep");
  Spit(StoreDir() / "in.txt", "in");
  // The link's own name is plain and lies inside the folder; only following it shows that it leads
  // out.
  fs::create_symlink(Folder / "outside.txt", StoreDir() / "link.txt");
  // LINK.TXT must be refused too, although only link.txt was created. The mask is refused because
  // these operations name a single file.
  for (const char16_t* Name : {u"../outside.txt", u"..", u".", u"", u"/etc/passwd", u"sub/in.txt",
                               u"..\\outside.txt", u"link.txt", u"LINK.TXT", u"*.txt"}) {
    const std::string Expected =
        "ZodadudAV Error #1306 Error with the store Files (Invalid file name " + ToUtf8(Name) + ")";
    SCOPED_TRACE(ToUtf8(Name));
    EXPECT_EQ(ErrorOf([&] { Store->DeleteFile(Name); }), Expected);
    EXPECT_EQ(ErrorOf([&] { Store->BeginWriteFile(Name); }), Expected);
    EXPECT_EQ(ErrorOf([&] { Store->BeginReadFile(Name); }), Expected);
    EXPECT_EQ(ErrorOf([&] { Store->CopyFile(u"in.txt", Name); }), Expected);
    // The source of a copy is checked as strictly as its target, with the same message.
    EXPECT_EQ(ErrorOf([&] { Store->CopyFile(Name, u"copy.txt"); }), Expected);
    EXPECT_EQ(ErrorOf([&] { Store->RenameFile(u"in.txt", Name); }), Expected);
  }
  // The error text alone would not show that nothing was touched, so the files are compared after
  // all the attempts.
  EXPECT_EQ(Slurp(Folder / "outside.txt"), "keep");
  EXPECT_EQ(Slurp(StoreDir() / "in.txt"), "in");
  EXPECT_FALSE(fs::exists(StoreDir() / "copy.txt"));
  // A link that stays inside the folder is an ordinary name.
  fs::create_symlink(StoreDir() / "in.txt", StoreDir() / "alias.txt");
  TVODMemoryStream Into(1);
  // The returned size is that of the file behind the link: "in" is 2 bytes.
  EXPECT_EQ(Store->BeginReadFile(u"alias.txt"), 2);
  Store->EndReadFile();
}

TEST_F(StoreTest, ListingSniffsBackupAndUpdateHeaders) {
  const TVODDigest& Mine = Session->Settings().SignatureDigest();
  TVODDigest Other;
  Other.SetAsString(u"another signature");
  const std::string Backup = WithLength(EncodeBackupHeader(SampleBackup(Mine), 1));
  Spit(StoreDir() / "a.VODBkp", Backup);
  // The lower-case extension must be recognised as well.
  Spit(StoreDir() / "b.vodupd", WithLength(EncodeUpdateHeader(SampleUpdates(Mine), 1)));
  Spit(StoreDir() / "c.txt", "hello");
  // The length in front still promises the whole header, but the file ends 3 bytes short of it.
  Spit(StoreDir() / "d.VODBkp", Backup.substr(0, Backup.size() - 3));
  Spit(StoreDir() / "e.VODBkp", WithLength(EncodeBackupHeader(SampleBackup(Other), 1)));
  // These four bytes announce a header of 2147483647 bytes with a single byte behind them; the
  // file must still be listed, as an other file.
  Spit(StoreDir() / "f.VODBkp", std::string("\xff\xff\xff\x7f", 4) + "x");
  Store->RefreshFiles(u"*.*");
  std::map<std::u16string, TVODStoreFile*> ByName;
  for (int32_t i = 0; i < Store->FilesList().NumStoreFiles(); ++i)
    ByName[Store->FilesList().StoreFiles(i)->Name] = Store->FilesList().StoreFiles(i);
  // Asserted before the lookups, because operator[] on an absent name would insert a null pointer
  // that the lines below dereference.
  ASSERT_EQ(ByName.size(), 6u);
  EXPECT_EQ(ByName[u"a.VODBkp"]->FileType, 1);
  EXPECT_EQ(ByName[u"b.vodupd"]->FileType, 2);
  EXPECT_EQ(ByName[u"c.txt"]->FileType, 0);
  EXPECT_EQ(ByName[u"d.VODBkp"]->FileType, 0);
  EXPECT_EQ(ByName[u"e.VODBkp"]->FileType, 0);  // made under another signature
  EXPECT_EQ(ByName[u"f.VODBkp"]->FileType, 0);
  const TVODStoreFile& A = *ByName[u"a.VODBkp"];
  EXPECT_EQ(A.Description, u"Nightly");
  EXPECT_EQ(A.CreatedBy, u"Administrator");
  EXPECT_EQ(A.CreatedOn, 63'800'000'000'000);
  EXPECT_EQ(A.CompressionLevel, 6);
  EXPECT_TRUE(A.IncludesCatalog);
  EXPECT_EQ(A.CatalogVersion.Raw(), 10000);
  EXPECT_EQ(A.Tables, std::vector<std::u16string>{u"Items\t1234"});
  // The size is that of the whole file, including the four length bytes.
  EXPECT_EQ(A.Size, static_cast<int64_t>(Backup.size()));
  EXPECT_EQ(ByName[u"b.vodupd"]->Tables, (std::vector<std::u16string>{u"Items\t0", u"Lines\t0"}));
  EXPECT_EQ(ByName[u"c.txt"]->Size, 5);
  // A new listing replaces the former one: 1 entry, not 7.
  Store->RefreshFiles(u"*.txt");
  EXPECT_EQ(Store->FilesList().NumStoreFiles(), 1);
}

TEST_F(StoreTest, CancelledWriteAndStoppedCopyKeepTheEarlierFile) {
  Spit(StoreDir() / "report.txt", "old");
  TVODMemoryStream Data(1);
  Data.Write("new contents", 12);
  // WriteFile takes bytes from the stream's current position, which filling the stream left at its
  // end.
  Data.SetPosition(0);
  Store->BeginWriteFile(u"report.txt");
  EXPECT_EQ(Store->WriteFile(Data, 12), 12);
  EXPECT_EQ(Slurp(StoreDir() / "report.txt"), "old");
  Store->CancelWriteFile();
  EXPECT_EQ(Slurp(StoreDir() / "report.txt"), "old");
  // Beginning a read ends a write in progress the same way.
  Store->BeginWriteFile(u"report.txt");
  Store->BeginReadFile(u"report.txt");
  EXPECT_FALSE(Store->Writing());
  Store->EndReadFile();
  EXPECT_EQ(Slurp(StoreDir() / "report.txt"), "old");
  // One entry in the folder means that both abandoned writes also removed their temporary files.
  EXPECT_EQ(std::distance(fs::directory_iterator(StoreDir()), fs::directory_iterator()), 1);

  Data.SetPosition(0);
  Store->BeginWriteFile(u"report.txt");
  Store->WriteFile(Data, 12);
  Store->EndWriteFile();
  EXPECT_EQ(Slurp(StoreDir() / "report.txt"), "new contents");

  // 3 * 65536 + 17 = 196625 bytes is three full copy chunks and a remainder of 17, so a copy can
  // be stopped partway and a complete one must handle a short last chunk.
  Spit(StoreDir() / "big.bin", std::string(3 * 65536 + 17, 'b'));
  Spit(StoreDir() / "target.bin", "earlier");
  std::vector<std::string> Messages;
  Session->OnStatusMessage = [&](const std::u16string& M) { Messages.push_back(ToUtf8(M)); };
  Session->WantStatusMessages = true;
  Session->WantProgress = true;
  Session->SetProgressInterval(0);
  int Calls = 0;
  // The first call sets Continue to true (1 < 2), the second to false (2 < 2), which stops the
  // copy.
  Session->OnProgress = [&](int32_t, bool& Continue) { Continue = ++Calls < 2; };
  // A stopped copy raises no error; the caller learns of it only through the last status message.
  Store->CopyFile(u"big.bin", u"target.bin");
  EXPECT_EQ(Slurp(StoreDir() / "target.bin"), "earlier");
  EXPECT_FALSE(fs::exists(StoreDir() / "target.bin.VODPart"));
  ASSERT_FALSE(Messages.empty());
  // The opening message names the target of the copy, while the closing ones name its source.
  EXPECT_EQ(Messages.front(), "Copying the file target.bin in the store Files...");
  EXPECT_EQ(Messages.back(), "The copy of the file big.bin in the store Files did not complete");
  // Without the callback nothing stops the same copy, which now has to replace the target.
  Session->OnProgress = nullptr;
  Store->CopyFile(u"big.bin", u"target.bin");
  EXPECT_EQ(Slurp(StoreDir() / "target.bin"), std::string(3 * 65536 + 17, 'b'));
  EXPECT_EQ(Messages.back(), "The file big.bin in the store Files was copied successfully");
}

TEST_F(StoreTest, RenameDeleteAndDrop) {
  Spit(StoreDir() / "a.txt", "a");
  Store->RenameFile(u"a.txt", u"b.txt");
  EXPECT_TRUE(fs::exists(StoreDir() / "b.txt"));
  Store->DeleteFile(u"b.txt");
  Store->DeleteFile(u"b.txt");  // a missing file is no error
  EXPECT_FALSE(fs::exists(StoreDir() / "b.txt"));
  Spit(StoreDir() / "c.txt", "c");
  // Dropper below is a second manager for the same store entry, so the fixture's manager gives the
  // store up first.
  Store->Close(true);
  auto* Entry = static_cast<TVODStore*>(Session->Config()->Stores()->FindByName(u"Files", true));
  TVODLocalStoreManager Dropper(Entry, Session, &Session->EngineManager()->OSFileManager());
  // Keeping the contents leaves both the file and the folder, so the second call still has
  // something to remove.
  Dropper.Drop(true);
  EXPECT_TRUE(fs::exists(StoreDir() / "c.txt"));
  Dropper.Drop(false);
  EXPECT_FALSE(fs::exists(StoreDir()));
}

// Header decoders against damage: every cut and random flips either
// decode or refuse; none reads outside the bytes or allocates wildly.
TEST(StoreFileHeaders, DamagedHeadersAreRefusedWithoutCrashing) {
  TVODDigest Signature;
  Signature.SetAsString(u"sig");
  const char* Env = std::getenv("QVS_FUZZ_LOOPS");
  // A value that is not a number gives 0 loops, which skips the random flips but not the cuts.
  const int Loops = Env != nullptr ? std::atoi(Env) : 300;
  for (int32_t CharacterSet : {0, 1}) {
    const std::vector<uint8_t> Backup = EncodeBackupHeader(SampleBackup(Signature), CharacterSet);
    const std::vector<uint8_t> Updates = EncodeUpdateHeader(SampleUpdates(Signature), CharacterSet);
    TVODBackupHeader B;
    TVODUpdateHeader U;
    std::u16string Reason;
    ASSERT_TRUE(DecodeBackupHeader(Backup.data(), static_cast<int64_t>(Backup.size()), CharacterSet, -1, B, Reason));
    EXPECT_EQ(B.Tables.size(), 1u);
    EXPECT_EQ(B.Tables[0].CheckSum, 0xDEADBEEF);
    ASSERT_TRUE(DecodeUpdateHeader(Updates.data(), static_cast<int64_t>(Updates.size()), CharacterSet, -1, U, Reason));
    // Covers each proper prefix, from no bytes at all to one byte short; the full length was
    // decoded above.
    for (size_t Cut = 0; Cut < Backup.size(); ++Cut) {
      TVODBackupHeader H;
      EXPECT_FALSE(DecodeBackupHeader(Backup.data(), static_cast<int64_t>(Cut), CharacterSet, -1, H, Reason));
    }
    for (size_t Cut = 0; Cut < Updates.size(); ++Cut) {
      TVODUpdateHeader H;
      EXPECT_FALSE(DecodeUpdateHeader(Updates.data(), static_cast<int64_t>(Cut), CharacterSet, -1, H, Reason));
    }
    // A fixed seed per character set, 42 or 43, makes a failing run repeatable.
    std::mt19937 Random(42 + CharacterSet);
    for (int i = 0; i < Loops; ++i) {
      std::vector<uint8_t> Bad = i % 2 == 0 ? Backup : Updates;
      // Flips one to four single bits. Two flips may hit the same bit and cancel out, or land
      // where any value is valid, so the decoder's answer is not asserted below.
      for (int Flips = 1 + static_cast<int>(Random() % 4); Flips > 0; --Flips)
        Bad[Random() % Bad.size()] ^= static_cast<uint8_t>(1u << (Random() % 8));
      TVODBackupHeader H;
      TVODUpdateHeader G;
      if (i % 2 == 0)
        DecodeBackupHeader(Bad.data(), static_cast<int64_t>(Bad.size()), CharacterSet, 4096, H, Reason);
      else
        DecodeUpdateHeader(Bad.data(), static_cast<int64_t>(Bad.size()), CharacterSet, 4096, G, Reason);
      // Only one of the two headers was decoded into and the other is empty, so the sum bounds
      // whichever was used.
      EXPECT_LE(H.Tables.size() + G.Tables.size(), static_cast<size_t>(kMaxStoreFileTables));
    }
  }
  // A table count above the limit is refused however much room there is.
  TVODBackupHeader Many = SampleBackup(Signature);
  Many.Tables.assign(kMaxStoreFileTables + 1, TVODBackupTableEntry{u"T", 0, 0, 0});
  const std::vector<uint8_t> Big = EncodeBackupHeader(Many, 1);
  TVODBackupHeader H;
  std::u16string Reason;
  EXPECT_FALSE(DecodeBackupHeader(Big.data(), static_cast<int64_t>(Big.size()), 1, -1, H, Reason));
  // The reason is compared to show that the count itself caused the refusal and not some other
  // check.
  EXPECT_EQ(Reason, u"Invalid backup header table count");
}

TEST_F(StoreTest, RemoteStoresAreRefusedUntilTheRemoteSessionExists) {
  UpdateConfig(*Session, [&](TVODConfig& Config) {
    auto* Stores = static_cast<TVODPrivilegedConfigObjects*>(Config.Stores());
    std::unique_ptr<TVODConfigObject> Member = Stores->GetNewObject(Session->CurrentUser());
    // This pointer is taken before the object is moved into the collection, because Member is null
    // afterwards and the privileges are granted after the move. It hides the fixture's Store
    // inside the lambda.
    auto* Store = static_cast<TVODStore*>(Member.get());
    Store->SetName(u"Head");
    Store->SetStoreType(kStoreRemote);
    Stores->Add(std::move(Member));
    Store->GrantDefaultPrivileges();
  });
  EXPECT_EQ(ErrorOf([&] { Session->OpenStore(u"Head", ltShared, false); }),
            "ZodadudAV Error #1306 Error with the store Head (Remote stores are not available in this session)");
  // The same store with true as the last argument gets a different reason, that of a local
  // operation's target.
  EXPECT_EQ(ErrorOf([&] { Session->OpenStore(u"Head", ltShared, true); }),
            "ZodadudAV Error #1306 Error with the store Head (A remote store cannot be the target of a local operation)");
  auto* Mixed = new TVODMixedSessionManager(Engine.get(), false, true);
  // The same configuration folder lets this session find both Head and Files.
  Mixed->Settings().SetConfigPath(Path);
  OpenAndLogin(*Mixed, u"Mixed");
  // The first 22 characters end just after the error number, so the rest of the message is left
  // open here.
  EXPECT_EQ(ErrorOf([&] { Mixed->OpenStore(u"Head", ltShared, false); }).substr(0, 22), "ZodadudAV Error #1306 ");
  // A local store opens in the same session, so the refusal above concerns the remote store and
  // not the session as a whole.
  EXPECT_NE(Mixed->OpenStore(u"Files", ltShared, false), nullptr);
}

}  // namespace
