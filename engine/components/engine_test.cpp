/*
 * Drives the engine component through its public properties, its start and stop, its server mode
 * and its session lookup, and then checks the static SQL literal writers and readers. The engine
 * tests share a fixture that gives each test a fresh component and afterwards tears down the state
 * behind it, because that state is shared by the engine components of the process. The literal
 * tests need no engine: they call static functions and compare text or values.
 */
#include "engine/components/engine.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "engine/components/session.h"
#include "engine/components/vod_error.h"
#include "engine/remote/server_engine_manager.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/text.h"
#include "tests/support/test_folder.h"

namespace {

// An engine manager whose open fails, as a broken configuration folder
// would make it.
class FailingEngineManager : public TVODEngineManager {
 protected:
  // Raises a plain Exception rather than the component's own error type, so the test can see it
  // being turned into an EVODError.
  void DoOpen() override { throw Exception(u"no engine today"); }
};

// The teardown order matters: the engine goes before the default components, since the shared
// instance disappears only with the last engine component. The factory is static, so leaving it
// set would hand the failing manager to later tests.
class EngineComponentTest : public ::testing::Test {
 protected:
  ~EngineComponentTest() override {
    Engine.reset();
    FreeDefaultComponents();
    TVODEngineInstance::EngineManagerFactory = nullptr;
  }
  // Made before the test body runs, so a test that wants another manager factory has to discard
  // this engine first.
  std::unique_ptr<TVODEngine> Engine = std::make_unique<TVODEngine>();
};

// Returns the message of the Exception that Work raises, or an empty string when it raises none,
// so comparing with "" asserts that the call was accepted. Exceptions of other types pass through
// and fail the test.
std::string MessageOf(const std::function<void()>& Work) {
  try {
    Work();
  } catch (const Exception& E) {
    return ToUtf8(E.Message());
  }
  return {};
}

TEST_F(EngineComponentTest, DefaultsAndAdjustedValues) {
  EXPECT_FALSE(Engine->Active());
  EXPECT_EQ(Engine->EngineVersion(), "2.24 Build 3");
  EXPECT_EQ(Engine->EncryptionPassword(), "quortanvile");
  EXPECT_EQ(Engine->ServerEncryptionPassword(), "quortanvile");
  EXPECT_EQ(Engine->Signature().size(), 13);
  EXPECT_EQ(Engine->ConfigName(), "VODConfig");
  EXPECT_EQ(Engine->TableExtension(), ".VODTbl");
  EXPECT_EQ(Engine->MaxLogFileSize(), 1048576);
  EXPECT_EQ(Engine->LogCategories(), (TVODLogCategories{lcInformation, lcWarning, lcError}));
  EXPECT_EQ(Engine->ServerAuthorizedAddresses(), QStringList{"127.0.0.1"});
  EXPECT_FALSE(Engine->TempTablesPath().isEmpty());

  // A missing leading point is added, and an empty extension leaves the previous value in place.
  Engine->SetConfigExtension("Cfg");
  EXPECT_EQ(Engine->ConfigExtension(), ".Cfg");
  Engine->SetConfigExtension("");
  EXPECT_EQ(Engine->ConfigExtension(), ".Cfg");
  // Values below a property's minimum are raised to it instead of being refused: 1000 becomes
  // 262144 here, and below a timeout of 5 becomes 60 and a cache size of 0 becomes 1.
  Engine->SetMaxLogFileSize(1000);
  EXPECT_EQ(Engine->MaxLogFileSize(), 262144);
  Engine->SetServerSessionTimeout(5);
  EXPECT_EQ(Engine->ServerSessionTimeout(), 60);
  Engine->SetServerThreadCacheSize(0);
  EXPECT_EQ(Engine->ServerThreadCacheSize(), 1);
}

TEST_F(EngineComponentTest, StartCopiesEverySettingInOrderAndFreezesTheProperties) {
  // The vectors are compared element by element, so a setting that is added, dropped or moved in
  // the start sequence fails the test.
  const std::vector<std::string> Expected = {
      "Signature",         "EncryptionPassword", "CommsEncryptionPassword", "LargeFileSupport",
      "ExclusiveFileAccess", "CharacterSet",     "StandardNullBehavior",    "ConfigMemory",
      "ConfigPath",        "ConfigName",         "ConfigExtension",         "LockExtension",
      "LogExtension",      "MaximumLogFileSize", "LogCategories",           "CatalogName",
      "CatalogExtension",  "BackupExtension",    "UpdateExtension",         "RowExtension",
      "IndexExtension",    "BlobExtension",      "PublishExtension",        "TempTablesPath",
      "ShowPasswords",     "ShowCatalogInfo",    "CacheModuleDLLs"};
  std::vector<std::string> Names;
  // Copying into std::string makes the comparison go by content; the names arrive as character
  // pointers.
  for (const char* Name : TVODEngineInstance::StartSettingNames()) Names.push_back(Name);
  EXPECT_EQ(Names, Expected);

  Engine->SetEncryptionPassword("Rw4kPzQm7x");
  Engine->SetLargeFileSupport(true);
  Engine->SetStandardNullBehavior(false);
  Engine->SetConfigMemory(true);
  Engine->SetTableExtension("Rows");
  Engine->SetLogCategories({lcError});
  // Above the 262144 minimum, so it reaches the settings unchanged.
  Engine->SetMaxLogFileSize(300000);
  Engine->Open();
  TVODEngineManagerSettings& S = Engine->Handle()->Settings();
  EXPECT_EQ(S.EncryptionPassword(), u"Rw4kPzQm7x");
  // The one password set above fills both the storage and the communications setting.
  EXPECT_EQ(S.CommsEncryptionPassword(), u"Rw4kPzQm7x");
  EXPECT_TRUE(S.LargeFileSupport());
  EXPECT_FALSE(S.StandardNullBehavior());
  // The component's table extension is the manager's row extension, and it arrives with its point
  // already added.
  EXPECT_EQ(S.RowExtension(), u".Rows");
  // The category set is passed on as a bit mask, in which lcError alone is 4.
  EXPECT_EQ(S.LogCategories(), 4);
  EXPECT_EQ(S.MaximumLogFileSize(), 300000);

  const std::string Started = "Cannot perform this operation when the engine has been started";
  EXPECT_EQ(MessageOf([&] { Engine->SetConfigPath("/elsewhere"); }), Started);
  EXPECT_EQ(MessageOf([&] { Engine->SetLargeFileSupport(false); }), Started);
  // A refused setter must leave the property as it was.
  EXPECT_EQ(Engine->ConfigPath(), "");
  // Equal values pass; passwords ignore trailing blanks.
  EXPECT_EQ(MessageOf([&] { Engine->SetLargeFileSupport(true); }), "");
  EXPECT_EQ(MessageOf([&] { Engine->SetEncryptionPassword("Rw4kPzQm7x  "); }), "");
  Engine->Close();
  // Closing stops the manager but keeps the handle usable.
  EXPECT_FALSE(Engine->Handle()->Opened());
}

TEST_F(EngineComponentTest, AFailedStartRunsTheStopEventsAndRaisesTheComponentError) {
  std::vector<std::string> Calls;
  // Builds a handler that appends its own name to Calls. Calls is captured by reference so that
  // all handlers write to one list, while Name is copied because the parameter is gone once Record
  // returns.
  auto Record = [&](const char* Name) { return [&Calls, Name](TVODEngine*) { Calls.push_back(Name); }; };
  auto Hook = [&](TVODEngine& E) {
    E.SetBeforeStart(Record("BeforeStart"));
    E.SetAfterStart(Record("AfterStart"));
    E.SetBeforeStop(Record("BeforeStop"));
    E.SetAfterStop(Record("AfterStop"));
  };

  // The fixture's engine already has its instance, so both are dropped before the factory is set;
  // the next engine then gets its manager from the new factory.
  Engine.reset();
  FreeDefaultComponents();
  TVODEngineInstance::EngineManagerFactory = [] { return std::make_unique<FailingEngineManager>(); };
  Engine = std::make_unique<TVODEngine>();
  Hook(*Engine);
  try {
    Engine->Open();
    // Reached only if Open returns normally; without it a start that wrongly succeeds would skip
    // the checks in the handler.
    ADD_FAILURE() << "the start succeeded";
  } catch (const EVODError& E) {
    EXPECT_EQ(E.ErrorCode(), 9999);
    EXPECT_EQ(E.ErrorMsg(), u"no engine today");
  }
  EXPECT_FALSE(Engine->Active());
  // The stop events run although the engine never came up, and AfterStart is left out because the
  // manager's open failed before it.
  EXPECT_EQ(Calls, (std::vector<std::string>{"BeforeStart", "BeforeStop", "AfterStop"}));

  Engine.reset();
  FreeDefaultComponents();
  TVODEngineInstance::EngineManagerFactory = nullptr;
  Engine = std::make_unique<TVODEngine>();
  Calls.clear();
  Hook(*Engine);
  // Replaces the recorder that Hook installed, so it has to come after that call. It throws a
  // standard exception, which must also surface as EVODError 9999.
  Engine->SetAfterStart([&](TVODEngine*) {
    Calls.push_back("AfterStart");
    throw std::runtime_error("handler failed");
  });
  try {
    Engine->Open();
    ADD_FAILURE() << "the start succeeded";
  } catch (const EVODError& E) {
    EXPECT_EQ(E.ErrorCode(), 9999);
  }
  // By the time AfterStart runs the engine is already open, so a failing handler triggers the stop
  // events yet leaves the engine active.
  EXPECT_TRUE(Engine->Active());
  EXPECT_EQ(Calls, (std::vector<std::string>{"BeforeStart", "AfterStart", "BeforeStop", "AfterStop"}));
}

TEST_F(EngineComponentTest, AServerEngineListensWithItsSettingsAndAnswersServerInformation) {
  qvs_test::TempFolder Folder;
  Engine->SetEngineType(etServer);
  Engine->SetConfigPath(QString::fromStdString(Folder.str()));
  Engine->SetServerAddress("127.0.0.1");
  // Port 0 lets the system pick a free port, so the test cannot collide with another server;
  // ListeningPort later reports the one actually bound.
  Engine->SetServerPort(0);
  Engine->SetServerMaxDeadSessions(5);
  EXPECT_EQ(Engine->ServerMaxLoginConnections(), 64);
  EXPECT_EQ(Engine->ServerLoginTimeout(), 30);
  Engine->SetServerMaxLoginConnections(8);
  Engine->SetServerLoginTimeout(0);  // at least a second
  Engine->Open();
  auto* Server = dynamic_cast<TVODServerEngineManager*>(Engine->Handle());
  // An assertion that ends the test, because the pointer is dereferenced right below.
  ASSERT_NE(Server, nullptr);
  EXPECT_EQ(Server->AuthorizedAddresses, std::vector<std::u16string>{u"127.0.0.1"});
  EXPECT_EQ(Server->MaxDeadSessions, 5);
  EXPECT_EQ(Server->MaxLoginConnections, 8);
  EXPECT_EQ(Server->LoginTimeout, 1);
  EXPECT_GT(Server->ListeningPort(), 0);
  EXPECT_GE(Engine->GetServerUpTime(), 0);
  EXPECT_EQ(Engine->GetServerSessionCount(), 0);
  // An unknown session number is reported with false, not with an exception.
  EXPECT_FALSE(Engine->RemoveServerSession(99));
  Engine->Close();
  Engine->SetEngineType(etClient);
  // Changing the type of a closed engine replaces its manager, so Server must not be used from
  // here on.
  EXPECT_EQ(dynamic_cast<TVODServerEngineManager*>(Engine->Handle()), nullptr);
}

TEST_F(EngineComponentTest, EngineComponentsShareOneInstanceAndFindTheDefaultSession) {
  Engine->SetConfigName("Shop");
  Engine->Open();
  {
    // A second component made while the engine runs sees it active and configured at once, because
    // that state lives in the shared instance. Its destruction at the end of the block must not
    // stop the engine.
    TVODEngine Second;
    EXPECT_TRUE(Second.Active());
    EXPECT_EQ(Second.ConfigName(), "Shop");
    EXPECT_EQ(&Second.Instance(), &Engine->Instance());
  }
  EXPECT_TRUE(Engine->Active());
  TVODSession* Default = DefaultSession();
  EXPECT_EQ(Default->SessionName(), "Default");
  // An empty name stands for the default session, and names match regardless of case.
  EXPECT_EQ(Engine->FindSession(""), Default);
  EXPECT_EQ(Engine->FindSession("default"), Default);
  EXPECT_EQ(Engine->FindSession("Nobody"), nullptr);
  // FindSession answers null for an unknown name, whereas GetSessionByName raises.
  EXPECT_EQ(MessageOf([&] { Engine->GetSessionByName("Nobody"); }), "Session name 'Nobody' is not valid");
  EXPECT_EQ(MessageOf([&] { Engine->GetServerSessionCount(); }), "");
  Engine->Close();
  EXPECT_EQ(MessageOf([&] { Engine->GetServerUpTime(); }),
            "Cannot perform this operation when the engine has not been started");
}

TEST_F(EngineComponentTest, TheRegistryNumbersSessionsAndLetsThemOutliveTheEngine) {
  TVODEngineInstance& Instance = Engine->Instance();
  EXPECT_EQ(Instance.AllocateSessionNumber(), 0);
  EXPECT_EQ(Instance.AllocateSessionNumber(), 1);
  // The lowest free number is handed out next: with 0 released and 1 still taken, the following
  // calls give 0 and then 2. Releasing -1 has no effect.
  Instance.ReleaseSessionNumber(0);
  Instance.ReleaseSessionNumber(-1);
  EXPECT_EQ(Instance.AllocateSessionNumber(), 0);
  EXPECT_EQ(Instance.AllocateSessionNumber(), 2);

  auto Kept = std::make_unique<TVODSession>();
  Kept->SetSessionName("Kept");
  QStringList Names;
  Engine->GetSessionNames(Names);
  EXPECT_EQ(Names, QStringList{"Kept"});  // the "Default" session is made only when asked for

  // The last engine component takes the instance with it; the session only
  // forgets it.
  Engine.reset();
  FreeDefaultComponents();
  EXPECT_EQ(TVODEngineInstance::Current(), nullptr);
  EXPECT_FALSE(Kept->Connected());
  // Freed after the instance on purpose, to show that a session's destructor copes without one.
  Kept.reset();
}

// ----- SQL literals

TEST(SQLLiteralTest, WritersFollowTheFixedForms) {
  struct Case {
    QString Got;
    const char* Expected;
  };
  const TDateTime FivePastMidnight = EncodeTime(0, 5, 0, 0);
  // Zero seconds and milliseconds are left out of times, and the 12-hour form writes hour 0 as 12.
  // A tab leaves the quotes as #9, while a line break stays inside them. 29 months are 2 years and
  // 5 months, with the months padded to two digits. Raw currency counts ten-thousandths, so 12500
  // is 1.25.
  const Case Cases[] = {
      {TVODEngine::QuotedSQLStr("it's\tok"), "'it''s'+#9+'ok'"},
      {TVODEngine::QuotedSQLStr("a\r\nb"), "'a\r\nb'"},
      {TVODEngine::DateToSQLStr(EncodeDate(2024, 3, 7)), "2024-03-07"},
      {TVODEngine::TimeToSQLStr(FivePastMidnight, false), "12:05 AM"},
      {TVODEngine::TimeToSQLStr(FivePastMidnight, true), "00:05"},
      {TVODEngine::TimeToSQLStr(EncodeTime(13, 5, 9, 0), false), "01:05:09 PM"},
      {TVODEngine::TimeToSQLStr(EncodeTime(13, 5, 0, 7), true), "13:05:00.007"},
      {TVODEngine::DateTimeToSQLStr(EncodeDateTime(2024, 3, 7, 8, 30, 0, 0), true), "2024-03-07 08:30"},
      {TVODEngine::YearMonthIntervalToSQLStr(29, ymYear), "2"},
      {TVODEngine::YearMonthIntervalToSQLStr(29, ymMonth), "29"},
      {TVODEngine::YearMonthIntervalToSQLStr(29, ymYearMonth), "2-05"},
      {TVODEngine::YearMonthIntervalToSQLStr(29, ymUnknown), ""},
      {TVODEngine::BooleanToSQLStr(true), "TRUE"},
      {TVODEngine::FloatToSQLStr(-1.25), "-1.25"},
      {TVODEngine::CurrToSQLStr(Currency::FromRaw(12500), 2), "1.25"},
      {TVODEngine::CurrToSQLStr(Currency::FromRaw(10000), 3), "1.000"},
      {TVODEngine::BinaryToSQLStr({0x00, 0xAB, 0x7F}), "00AB7F"},
  };
  for (const Case& C : Cases) EXPECT_EQ(C.Got, QString::fromUtf8(C.Expected));
}

TEST(SQLLiteralTest, EveryDayTimeIntervalTypeWritesItsParts) {
  // 1 day 2:03:04.005
  const int64_t Value = ((int64_t{1} * 24 + 2) * 60 + 3) * 60000 + 4005;
  // The leading part absorbs all larger units: 1 day 2 hours is 26 hours, 26 * 60 + 3 is 1563
  // minutes, and 1563 * 60 + 4 is 93784 seconds. Parts smaller than the type's last one are cut
  // off, not rounded.
  const std::pair<TVODDayTimeIntervalType, const char*> Cases[] = {
      {dtUnknown, ""},
      {dtDay, "1"},
      {dtHour, "26"},
      {dtMinute, "1563"},
      {dtSecond, "93784"},
      {dtMSecond, "93784005"},
      {dtDayHour, "1 2"},
      {dtDayMinute, "1 2:03"},
      {dtDaySecond, "1 2:03:04"},
      {dtDayMSecond, "1 2:03:04.005"},
      {dtHourMinute, "26:03"},
      {dtHourSecond, "26:03:04"},
      {dtHourMSecond, "26:03:04.005"},
      {dtMinuteSecond, "1563:04"},
      {dtMinuteMSecond, "1563:04.005"},
      {dtSecondMSecond, "93784.005"},
  };
  for (const auto& [Type, Text] : Cases) {
    EXPECT_EQ(TVODEngine::DayTimeIntervalToSQLStr(Value, Type), QString::fromUtf8(Text)) << Type;
    if (Type == dtUnknown) continue;
    // Reading back gives the value cut to the type's smallest part.
    const int64_t Back = TVODEngine::SQLStrToDayTimeInterval(QString::fromUtf8(Text), Type);
    // Compares texts, not numbers, since the cut value differs from Value: "26" as dtHour reads
    // back as 93600000, not 93784005.
    EXPECT_EQ(TVODEngine::DayTimeIntervalToSQLStr(Back, Type), QString::fromUtf8(Text)) << Type;
  }
  // With dtUnknown the text is not examined, so even nonsense gives 0.
  EXPECT_EQ(TVODEngine::SQLStrToDayTimeInterval("anything", dtUnknown), 0);
}

TEST(SQLLiteralTest, ReadersTakeTheFixedFormsAndRefuseOthers) {
  EXPECT_EQ(TVODEngine::SQLStrToDate("2024-03-07").Value, EncodeDate(2024, 3, 7).Value);
  EXPECT_EQ(TVODEngine::SQLStrToTime("12:05 AM").Value, EncodeTime(0, 5, 0, 0).Value);
  EXPECT_EQ(TVODEngine::SQLStrToDateTime("2024-03-07 08:30").Value, EncodeDateTime(2024, 3, 7, 8, 30, 0, 0).Value);
  EXPECT_EQ(TVODEngine::SQLStrToYearMonthInterval("2-05", ymYearMonth), 29);
  EXPECT_EQ(TVODEngine::SQLStrToYearMonthInterval("x", ymUnknown), 0);
  EXPECT_TRUE(TVODEngine::SQLStrToBoolean("true"));
  EXPECT_FALSE(TVODEngine::SQLStrToBoolean("False"));
  EXPECT_EQ(TVODEngine::SQLStrToFloat("-1.5E2"), -150.0);
  // Four decimal places are kept, so 12.5 is 125000 raw.
  EXPECT_EQ(TVODEngine::SQLStrToCurr("12.5").Raw(), 125000);
  EXPECT_EQ(TVODEngine::SQLStrToBinary("00ab"), (Variant::Bytes{0x00, 0xAB}));

  // Each entry breaks one rule, such as a missing minutes part in "1 2", a comma as decimal
  // separator, an odd number of hex digits in "ABC" or non-hex letters in "GG".
  const std::pair<std::function<void()>, const char*> Bad[] = {
      {[] { TVODEngine::SQLStrToDate("07/03/2024"); }, "Invalid SQL-formatted date string"},
      {[] { TVODEngine::SQLStrToTime("25:00"); }, "Invalid SQL-formatted time string"},
      {[] { TVODEngine::SQLStrToDateTime("2024-03-07T08:30"); }, "Invalid SQL date/time values"},
      {[] { TVODEngine::SQLStrToYearMonthInterval("2/05", ymYearMonth); },
       "Invalid SQL-formatted year-month interval string"},
      {[] { TVODEngine::SQLStrToDayTimeInterval("1 2", dtDayMinute); },
       "Invalid SQL-formatted day-time interval string"},
      {[] { TVODEngine::SQLStrToBoolean("yes"); }, "Invalid SQL-formatted boolean string"},
      {[] { TVODEngine::SQLStrToFloat("1,5"); }, "Invalid SQL-formatted float string"},
      {[] { TVODEngine::SQLStrToCurr("1.2.3"); }, "Invalid SQL-formatted currency string"},
      {[] { TVODEngine::SQLStrToBinary("ABC"); }, "Invalid SQL-formatted binary string"},
      {[] { TVODEngine::SQLStrToBinary("GG"); }, "Invalid SQL-formatted binary string"},
  };
  for (const auto& [Work, Text] : Bad) {
    try {
      Work();
      ADD_FAILURE() << "no error for " << Text;
    } catch (const EConvertError& E) {
      EXPECT_EQ(ToUtf8(E.Message()), Text);
    }
  }
}

TEST(SQLLiteralTest, FloatsUseAPointWhateverTheLocale) {
  const char* Saved = std::setlocale(LC_NUMERIC, nullptr);
  // Copied because a later setlocale call may overwrite the string that Saved points to.
  const std::string Restore = Saved != nullptr ? Saved : "C";
  // Both locales write a decimal comma. If neither is installed the calls change nothing, and the
  // checks run under the current locale.
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) std::setlocale(LC_NUMERIC, "fr_FR.UTF-8");
  EXPECT_EQ(TVODEngine::FloatToSQLStr(2.5), "2.5");
  EXPECT_EQ(TVODEngine::SQLStrToFloat("2.5"), 2.5);
  // The locale belongs to the whole process, so it is put back for later tests; the checks above
  // are EXPECTs, so a failed one still gets here.
  std::setlocale(LC_NUMERIC, Restore.c_str());
}

}  // namespace
