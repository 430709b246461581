/*
 * Runs the external module object against real fixture libraries, one per behaviour, and checks
 * what callers see: types, use counts, call results, error texts, SQL text and stored bytes. A
 * fixture class holds one configuration per test, and modules are built directly on it instead of
 * being added to its module list. Tests that call into a library follow one order: LoadModule
 * takes a use, OpenModule yields a handle, the calls use that handle, then CloseModule and
 * UnloadModule give both back. Failures surface as engine errors, code 202 for module trouble and
 * 502 for missing administrator rights.
 */
#include "engine/catalog/modules.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/catalog/catalog_test_util.h"
#include "engine/catalog/module_test_util.h"
#include "engine/catalog/vod_config.h"
#include "engine/foundation/vod_exception.h"

using catalog_test::Bytes;
using catalog_test::ExpectEngineError;
using module_test::FixturePath;

namespace {

class ModuleTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test, so settings and hooks changed on this
  // configuration never reach another test. Modules are given its address and must be destroyed
  // first, which holds because they are locals of the test body.
  TVODConfig Config{catalog_test::FastSettings()};

  // The name is always Fix because the expected error texts quote it. Nothing is loaded here, so
  // even a path with no library behind it gives a usable object.
  std::unique_ptr<TVODModule> MakeModule(const std::u16string& Fixture) {
    auto M = std::make_unique<TVODModule>(&Config);
    M->SetName(u"Fix");
    M->SetPath(FixturePath(Fixture));
    return M;
  }

  // The engine error a call raises, for checks on the start of the text.
  template <typename Fn>
  static EVODException ErrorOf(Fn&& Action) {
    // Only engine errors are caught; any other exception passes through and fails the test in
    // GoogleTest.
    try {
      Action();
    } catch (const EVODException& E) {
      return E;
    }
    // ADD_FAILURE records the failure and carries on. FAIL would not compile here, since it
    // returns without a value from a function that must return one.
    ADD_FAILURE() << "no engine error raised";
    return EVODException(0, u"");
  }
};

TEST_F(ModuleTest, TypeAndCharacterSetOfEachFixture) {
  struct Case {
    const char16_t* Fixture;
    int32_t Type;
    const char16_t* TypeName;
    int32_t CharSet;
    const char16_t* CharSetName;
  };
  // The last three rows are the edge cases: a library without the character-set export answers -1
  // with an empty name, an ANSI library still answers both questions, and a library that cannot be
  // loaded answers type 10 instead of raising an error.
  const Case Cases[] = {
      {u"filter", 200, u"Text Filter", 1, u"Unicode"},
      {u"words", 300, u"Word Generator", 1, u"Unicode"},
      {u"migrator", 400, u"Migrator", 1, u"Unicode"},
      {u"wrongtype", 100, u"External Routines", 1, u"Unicode"},
      {u"nocharset", 300, u"Word Generator", -1, u""},
      {u"ansionly", 200, u"Text Filter", 0, u"ANSI"},
      {u"doesnotexist", 10, u"", -1, u""},
  };
  for (const Case& C : Cases) {
    auto M = MakeModule(C.Fixture);
    // Copying char16_t units into chars one by one loses nothing because the fixture names are
    // plain ASCII.
    SCOPED_TRACE(std::string(C.Fixture, C.Fixture + std::char_traits<char16_t>::length(C.Fixture)));
    EXPECT_EQ(M->ModuleType(), C.Type);
    EXPECT_EQ(M->ModuleTypeName(), C.TypeName);
    EXPECT_EQ(M->ModuleCharSet(), C.CharSet);
    EXPECT_EQ(M->ModuleCharSetName(), C.CharSetName);
    // The questions leave nothing loaded behind.
    EXPECT_FALSE(M->ModuleLoaded());
    EXPECT_EQ(M->ModuleInstanceCount(), 0);
  }
}

TEST_F(ModuleTest, LoadFailuresGiveTheModuleErrors) {
  auto Missing = MakeModule(u"doesnotexist");
  const EVODException E = ErrorOf([&] { Missing->LoadModule(100); });
  EXPECT_EQ(E.ErrorCode(), 202);
  // Only the start is compared, since the rest is the operating system loader's text and differs
  // between systems.
  const std::u16string Prefix = u"An error occurred with the module Fix (The module could not be loaded (OS Error: ";
  EXPECT_EQ(E.ErrorMsg().substr(0, Prefix.size()), Prefix);
  EXPECT_NE(E.ErrorMsg().find(u"doesnotexist"), std::u16string::npos);  // the loader's own message
  EXPECT_EQ(Missing->ModuleInstanceCount(), 0);

  auto Wrong = MakeModule(u"wrongtype");
  ExpectEngineError([&] { Wrong->LoadModule(200); }, 202,
                    u"An error occurred with the module Fix (The module is not a Text Filter module)");
  // A LoadModule that raises leaves no use behind, so its caller must not pair it with
  // UnloadModule.
  EXPECT_EQ(Wrong->ModuleInstanceCount(), 0);
  EXPECT_FALSE(Wrong->ModuleLoaded());

  auto Ansi = MakeModule(u"ansionly");
  ExpectEngineError([&] { Ansi->LoadModule(200); }, 202,
                    u"An error occurred with the module Fix (The module is not compiled to use the Unicode "
                    u"character set)");
}

TEST_F(ModuleTest, LibraryWithoutCharacterSetExportLoadsInBothSets) {
  // The library reports no character set, so there is nothing to hold against the configuration's
  // and both values must load.
  for (int32_t CharSet : {0, 1}) {
    Config.SetCharacterSet(CharSet);
    auto M = MakeModule(u"nocharset");
    M->LoadModule(300);
    EXPECT_TRUE(M->ModuleSetup());
    M->UnloadModule();
    EXPECT_FALSE(M->ModuleLoaded());
  }
}

TEST_F(ModuleTest, UseCountAndCaching) {
  int Loads = 0, Unloads = 0;
  Config.OnModuleLoad = [&](TVODConfigObject*) { ++Loads; };
  Config.OnModuleUnload = [&](TVODConfigObject*) { ++Unloads; };
  auto M = MakeModule(u"filter");
  M->LoadModule(200);
  // The second load only raises the count to 2, which is why the load hook has run once by the end
  // and the first unload leaves the library in place.
  M->LoadModule(200);
  M->UnloadModule();
  EXPECT_TRUE(M->ModuleLoaded());
  EXPECT_EQ(Unloads, 0);
  M->UnloadModule();
  EXPECT_FALSE(M->ModuleLoaded());
  EXPECT_FALSE(M->ModuleSetup());
  EXPECT_EQ(Loads, 1);
  EXPECT_EQ(Unloads, 1);

  Config.SetCacheModuleDLLs(true);
  M->LoadModule(200);
  M->UnloadModule();
  EXPECT_TRUE(M->ModuleLoaded());
  // With caching on, the unload hook still runs when the last use is returned, although the
  // library stays loaded. The hook therefore counts ended use, not freed libraries.
  EXPECT_EQ(Unloads, 2);
  Config.SetCacheModuleDLLs(false);
  M->ForceUnload();
  EXPECT_FALSE(M->ModuleLoaded());
}

TEST_F(ModuleTest, FilterCallAndCallback) {
  auto M = MakeModule(u"filter");
  int32_t SeenID = 0, SeenSize = 0;
  Config.OnModuleCallback = [&](TVODConfigObject* Module, int32_t ID, void*, int32_t& Size) {
    EXPECT_EQ(Module, M.get());
    SeenID = ID;
    SeenSize = Size;
  };
  M->LoadModule(200);
  intptr_t Handle = M->OpenModule();
  ASSERT_NE(Handle, 0);
  M->CallTextFilter(Handle, 0, u"HTML", u"<b>Hello</b> there");
  EXPECT_EQ(M->Text(), u"Hello there");
  EXPECT_EQ(SeenID, 7);
  // 11 matches the length of "Hello there" in characters; in UTF-16 bytes it would be 22.
  EXPECT_EQ(SeenSize, 11);
  // The module's own message for a failed call.
  ExpectEngineError([&] { M->CallTextFilter(Handle, 0, u"PDF", u"x"); }, 202,
                    u"An error occurred with the module Fix (Module execution error: Unknown type)");
  M->CloseModule(Handle);
  // CloseModule takes the handle by reference and zeroes it, so a closed handle cannot be passed
  // on by mistake.
  EXPECT_EQ(Handle, 0);
  M->UnloadModule();
}

TEST_F(ModuleTest, CallFailuresAreErrorsWhateverTheHandle) {
  auto Fails = MakeModule(u"fails");
  Fails->LoadModule(200);
  intptr_t Handle = Fails->OpenModule();
  const std::u16string Expected =
      u"An error occurred with the module Fix (Module execution error: The text cannot be filtered)";
  ExpectEngineError([&] { Fails->CallTextFilter(Handle, 0, u"HTML", u"x"); }, 202, Expected);
  // Handle 0: still a failure, never a silent success.
  ExpectEngineError([&] { Fails->CallTextFilter(0, 0, u"HTML", u"x"); }, 202, Expected);
  Fails->CloseModule(Handle);
  Fails->UnloadModule();

  auto Missing = MakeModule(u"missing");
  // Loading succeeds even though an export is absent; the gap is reported only by the call that
  // needs it, under that export's name.
  Missing->LoadModule(200);
  Handle = Missing->OpenModule();
  const EVODException E = ErrorOf([&] { Missing->CallTextFilter(Handle, 0, u"HTML", u"x"); });
  const std::u16string Prefix =
      u"An error occurred with the module Fix (An error occurred with the module call GetVODOutputText (OS Error: ";
  EXPECT_EQ(E.ErrorMsg().substr(0, Prefix.size()), Prefix);
  Missing->CloseModule(Handle);
  Missing->UnloadModule();
}

TEST_F(ModuleTest, LengthsHandedBackAreChecked) {
  auto Bad = MakeModule(u"badlength");
  Bad->LoadModule(200);
  intptr_t Handle = Bad->OpenModule();
  // The text passed in has 8 characters, yet the library claims 1000000 for its output. The claim
  // must end in an error naming the call and the number.
  ExpectEngineError([&] { Bad->CallTextFilter(Handle, 0, u"HTML", u"<b>x</b>"); }, 202,
                    u"An error occurred with the module Fix (Module execution error: The module call "
                    u"GetVODOutputText returned the invalid length 1000000)");
  Bad->CloseModule(Handle);
  Bad->UnloadModule();

  auto Words = MakeModule(u"badwords");
  Words->LoadModule(300);
  Handle = Words->OpenModule();
  int32_t Position = 1;
  std::u16string Word;
  ExpectEngineError([&] { Words->CallWordGenerator(Handle, 0, u"abc", Position, Word, false); }, 202,
                    u"An error occurred with the module Fix (Module execution error: The module call "
                    u"CallVODWordGenerator returned the invalid length 1029)");
  Words->CloseModule(Handle);
  Words->UnloadModule();
}

TEST_F(ModuleTest, CreateAndDropText) {
  auto M = MakeModule(u"filter");
  M->SetPath(u"lib/it's.so");
  M->SetDescription(u"Tag stripper\r\n  ");
  // The quote in the path is doubled for the SQL literal, and the line break and spaces ending the
  // description are dropped.
  EXPECT_EQ(M->CreateSQL(), u"CREATE MODULE \"Fix\"\r\nPATH 'lib/it''s.so'\r\nDESCRIPTION 'Tag stripper'");
  // The restricted form keeps the PATH clause but empties its value, so the statement's shape
  // stays the same.
  EXPECT_EQ(M->GetCreateSQL(false, false, true), u"CREATE MODULE \"Fix\"\r\nPATH ''\r\nDESCRIPTION 'Tag stripper'");
  EXPECT_EQ(M->DropSQL(), u"DROP MODULE \"Fix\"");
}

TEST_F(ModuleTest, FullPathAndLockRegion) {
  Config.SetPath(u"/data/cfg");
  TVODModule M(&Config);
  M.SetPath(u"mods/x.so");
  // The folder was set without a trailing slash, so the separator is added when the two are
  // joined.
  EXPECT_EQ(M.FullPath(), u"/data/cfg/mods/x.so");
  M.SetPath(u"/opt/x.so");
  EXPECT_EQ(M.FullPath(), u"/opt/x.so");
  M.SetLockSlot(1);
  EXPECT_EQ(M.GetLockOffset(ltShared), 50343938);
  EXPECT_EQ(M.GetLockRange(ltExclusive), 4096);
  EXPECT_EQ(M.GetLockOffset(ltRead), 0);
}

TEST_F(ModuleTest, StreamKeepsTheLockSlotAligned) {
  TVODModule M(&Config);
  M.SetName(u"Fix");
  M.SetPath(u"a.so");
  M.SetLockSlot(3);
  TVODMemoryStream Stream(1);
  M.Save(Stream, false);
  // A marker behind the module's data: it reads back correctly only if Load consumes exactly what
  // Save wrote.
  Stream.WriteInteger(12345);  // whatever follows in the configuration
  const Bytes Expected = Bytes().I32(0).Str(u"Fix").Str(u"").Bool(false).Bool(false).Str(u"a.so").I32(3).I32(12345);
  EXPECT_EQ(catalog_test::StreamBytes(Stream), Expected.Data());

  // With FixModuleLockSlot set the slot is still read, so what follows the
  // module is not misread.
  Config.SetFixModuleLockSlot(true);
  // Writing left the position at the end, so the stream is rewound before it is read.
  Stream.SetPosition(0);
  TVODModule Loaded(&Config);
  Loaded.Load(Stream);
  EXPECT_EQ(Loaded.Path(), u"a.so");
  EXPECT_EQ(Loaded.LockSlot(), 3);
  // Had Load skipped the slot, this read would return 3 instead of 12345.
  EXPECT_EQ(Stream.ReadInteger(), 12345);

  // A module without a slot takes the lowest free one when saved.
  TVODModule NoSlot(&Config);
  NoSlot.SetName(u"New");
  TVODMemoryStream Out(1);
  NoSlot.Save(Out, false);
  // Slot 0 means none assigned; Save picks one and stores it in the object too, so saving can
  // change the module.
  EXPECT_EQ(NoSlot.LockSlot(), 1);
}

TEST_F(ModuleTest, ListingNeverLoadsALibrary) {
  int Loads = 0;
  Config.OnModuleLoad = [&](TVODConfigObject*) { ++Loads; };
  auto M = MakeModule(u"filter");
  TVODModuleInfoRow Row = ModuleInfoRow(*M, true);
  EXPECT_EQ(Loads, 0);
  EXPECT_FALSE(M->ModuleLoaded());
  EXPECT_EQ(Row.FilePath, M->Path());
  EXPECT_EQ(Row.Type, u"");
  EXPECT_EQ(Row.CreateSQL, M->CreateSQL());
  Row = ModuleInfoRow(*M, false);
  EXPECT_EQ(Row.FilePath, u"");
  // The module has no description, so the DESCRIPTION clause is left out entirely.
  EXPECT_EQ(Row.CreateSQL, u"CREATE MODULE \"Fix\"\r\nPATH ''");
  // A module that is loaded already tells what it is.
  M->LoadModule(200);
  Row = ModuleInfoRow(*M, false);
  EXPECT_EQ(Row.Type, u"Text Filter");
  EXPECT_EQ(Row.CharacterSet, u"Unicode");
  // Asking for the type and character set takes and returns its own uses, leaving only the one
  // from LoadModule.
  EXPECT_EQ(M->ModuleInstanceCount(), 1);
  M->UnloadModule();
}

TEST_F(ModuleTest, OnlyAdministratorsMayLoadModules) {
  // These two calls pass simply by not raising.
  CheckModuleAdministrator(Config, Config.SystemUser(), u"CREATE MODULE");
  CheckModuleAdministrator(Config, Config.AdminUser(), u"CREATE MODULE");
  auto Clerk = std::make_unique<TVODUser>(&Config);
  Clerk->SetName(u"Clerk");
  // Add takes over the user, leaving Clerk empty, so the returned pointer is the one to use
  // afterwards.
  TVODUser* User = static_cast<TVODUser*>(Config.Users().Add(std::move(Clerk)));
  ExpectEngineError([&] { CheckModuleAdministrator(Config, User, u"CREATE MODULE"); }, 502,
                    u"Administrator privileges are required to perform this operation (CREATE MODULE)");
}

}  // namespace
