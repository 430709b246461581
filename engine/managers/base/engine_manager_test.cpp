/*
 * Checks the engine manager through its public interface, from settings and their open-state guard
 * to the session registry, and ends with the display texts of function codes. Each test builds its
 * own engine or a bare settings object, so no state passes from one test to the next. Test
 * sessions enter the registry in their constructor and leave it in their destructor; what is still
 * registered belongs to the engine, which frees it on close or destruction. That ownership decides
 * which sessions a test may put on the stack and which it must delete.
 */
#include "engine/managers/base/engine_manager.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "engine/foundation/memory_file.h"
#include "engine/foundation/vod_exception.h"
#include "engine/managers/base/function_codes.h"
#include "engine/managers/base/test_session_util.h"
#include "platform/rtl/text.h"

namespace {

// Returns the exception by value so that a test can check both its code and its text. When Body
// throws nothing, the failure is recorded and code 0 comes back, so a comparison with 408 or 506
// fails too. Exceptions of other types pass through.
template <class Call>
EVODException CatchEngine(Call&& Body) {
  try {
    Body();
  } catch (const EVODException& E) {
    return E;
  }
  ADD_FAILURE() << "no engine exception";
  return EVODException(0, u"");
}

TEST(EngineSettings, ChangesWhileOpenRaise408AndKeepTheValue) {
  TVODEngineManager Engine;
  TVODEngineManagerSettings& S = Engine.Settings();
  S.SetConfigPath(u"/data/cfg");
  Engine.Open();
  const EVODException E = CatchEngine([&] { S.SetConfigName(u"Other"); });
  EXPECT_EQ(E.ErrorCode(), 408);
  EXPECT_EQ(E.ErrorMsg(),
            u"The ZodadudAV engine cannot be open when performing this operation (MODIFY ENGINE)");
  EXPECT_EQ(S.ConfigName(), u"VODConfig");
  // The same folder in other letters (and trailing blanks) is no change.
  EXPECT_NO_THROW(S.SetConfigPath(u"/DATA/CFG  "));
  EXPECT_EQ(S.ConfigPath(), u"/data/cfg");
  // Secrets compare with case: another case is a change, refused.
  EXPECT_THROW(S.SetEncryptionPassword(u"QUORTANVILE"), EVODException);
  TVODEngineManagerSettings Copy(nullptr);
  // Copy has no engine and was never opened; the refusal comes from the target, S.
  EXPECT_THROW(S.Assign(&Copy), EVODException);
  Engine.Close();
  S.SetConfigName(u"Other");
  EXPECT_EQ(S.ConfigName(), u"Other");
}

TEST(EngineSettings, LogSizeHasAFloor) {
  TVODEngineManagerSettings S(nullptr);
  EXPECT_EQ(S.MaximumLogFileSize(), 1048576);
  S.SetMaximumLogFileSize(100000);
  // 100000 is raised to the floor without an exception, while 300000 below is already above it and
  // stays as given.
  EXPECT_EQ(S.MaximumLogFileSize(), 262144);
  S.SetMaximumLogFileSize(300000);
  EXPECT_EQ(S.MaximumLogFileSize(), 300000);
}

TEST(EngineSettings, SignatureValidationFollowsTheCharacterSet) {
  TVODEngineManagerSettings S(nullptr);
  // The same 13 characters give different digests in the two byte forms, and a settings object
  // accepts only the form of its current character set.
  TVODDigest AnsiDefault, UnicodeDefault, Custom;
  AnsiDefault.SetAsAnsiString("VODEngine2025");
  UnicodeDefault.SetAsString(u"VODEngine2025");
  EXPECT_TRUE(S.ValidateSignature(UnicodeDefault));
  EXPECT_FALSE(S.ValidateSignature(AnsiDefault));

  S.SetSignature(u"Shop signature");
  Custom.SetAsString(u"Shop signature");
  EXPECT_TRUE(S.ValidateSignature(Custom));
  // A signature of one's own is accepted beside the built-in one and does not replace it.
  EXPECT_TRUE(S.ValidateSignature(UnicodeDefault));

  // Must be a copy: SignatureDigest returns a reference to the field, which would follow the
  // change below and compare equal.
  const TVODDigest Before = S.SignatureDigest();
  // Changing the character set recomputes the digests of the current signature, the built-in one
  // and the password, though their texts stay the same.
  S.SetCharacterSet(0);
  EXPECT_FALSE(S.SignatureDigest().Compare(Before));
  EXPECT_TRUE(S.ValidateSignature(AnsiDefault));
  EXPECT_FALSE(S.ValidateSignature(UnicodeDefault));
  TVODDigest AnsiPassword;
  AnsiPassword.SetAsAnsiString("quortanvile");
  EXPECT_TRUE(S.EncryptionPasswordDigest().Compare(AnsiPassword));

  // Differs from the default of 2097152, so the check on Copy cannot pass by default values alone.
  S.SetMinimumIndexBufferSize(524288);
  TVODEngineManagerSettings Copy(nullptr);
  Copy.Assign(&S);
  EXPECT_EQ(Copy.MinimumIndexBufferSize(), 524288);
  EXPECT_EQ(Copy.CharacterSet(), 0);
  EXPECT_TRUE(Copy.ValidateSignature(AnsiDefault));
  EXPECT_EQ(Copy.Signature(), u"Shop signature");
}

TEST(EngineSettings, SessionCopyIsGuardedByTheSession) {
  TVODEngineManager Engine;
  // Declared after Engine so that it is destroyed, and unregistered, first. Closing the engine in
  // this test would free a session that lives on the stack.
  TTestSessionManager Session(&Engine, false);
  TVODLocalSessionEngineManagerSettings S(&Engine, &Session);
  Engine.Open();
  EXPECT_NO_THROW(S.SetConfigName(u"Shop"));  // the engine being open does not matter
  Session.Open(u"qvs", u"Main", u"");
  EXPECT_EQ(CatchEngine([&] { S.SetConfigName(u"Other"); }).ErrorCode(), 408);
  Session.Close();
  EXPECT_NO_THROW(S.SetConfigName(u"Other"));
}

// Fails to open on request and counts the calls of DoClose, still passing each on to the base so
// that registered sessions are freed.
class FailingEngine : public TVODEngineManager {
 public:
  int32_t Closes = 0;
  bool Fail = true;

 protected:
  void DoOpen() override {
    if (Fail) throw EVODException(505, u"no");
  }
  void DoClose() override {
    ++Closes;
    TVODEngineManager::DoClose();
  }
};

TEST(EngineManager, OpenAndClose) {
  FailingEngine Engine;
  EXPECT_THROW(Engine.Open(), EVODException);
  EXPECT_FALSE(Engine.Opened());
  // A failed DoOpen is followed by one DoClose, which undoes a partial start before the exception
  // reaches the caller.
  EXPECT_EQ(Engine.Closes, 1);
  Engine.Close();  // closed: nothing
  EXPECT_EQ(Engine.Closes, 1);
  Engine.Fail = false;
  Engine.Open();
  EXPECT_TRUE(Engine.Opened());
  Engine.Close();
  EXPECT_FALSE(Engine.Opened());
  // One from the failed Open and one from the real Close; the Close on a closed engine added none.
  EXPECT_EQ(Engine.Closes, 2);
}

TEST(EngineManager, FileManagersByKind) {
  TVODEngineManager Engine;
  // These two names lead to the memory manager even with InMemory false; for other names the flags
  // decide.
  EXPECT_EQ(&Engine.GetFileManagerForDatabase(u"configuration", false, false), &Engine.MemoryFileManager());
  EXPECT_EQ(&Engine.GetFileManagerForDatabase(u"__CURSOR__CACHE", false, true), &Engine.MemoryFileManager());
  EXPECT_EQ(&Engine.GetFileManagerForDatabase(u"Shop", true, false), &Engine.MemoryDatabaseFileManager());
  EXPECT_EQ(&Engine.GetFileManagerForDatabase(u"Shop", false, true), &Engine.LargeOSFileManager());
  EXPECT_EQ(&Engine.GetConfigFileManager(false, false), &Engine.OSFileManager());
  EXPECT_EQ(&Engine.GetConfigFileManager(true, true), &Engine.MemoryFileManager());
  EXPECT_EQ(Engine.OSFileManager().MaximumLockedFileSize(), 4000000000LL);
  EXPECT_EQ(Engine.LargeOSFileManager().MaximumLockedFileSize(), 128000000000LL);
  EXPECT_EQ(Engine.LargeOSFileManager().MaximumFileSize(), 1000000000000LL);
  EXPECT_FALSE(Engine.OSFileManager().ExclusiveFileAccess());
  // The file manager reflects the setting at once, without being made again.
  Engine.Settings().SetExclusiveFileAccess(true);
  EXPECT_TRUE(Engine.OSFileManager().ExclusiveFileAccess());
}

TEST(EngineManager, TimeStampsStrictlyIncrease) {
  TVODEngineManager Engine;
  int64_t Last = Engine.GetNextTimeStamp();
  for (int I = 0; I < 1000; ++I) {
    const int64_t Next = Engine.GetNextTimeStamp();
    ASSERT_GT(Next, Last);
    Last = Next;
  }
  // A stamp from the future is taken over; an older one changes nothing.
  Engine.SetTimeStamp(Last + 1000000);
  // The clock is still behind the raised stamp, so each call just adds one: +1000001, then
  // +1000002 after the ignored 5.
  EXPECT_EQ(Engine.GetNextTimeStamp(), Last + 1000001);
  Engine.SetTimeStamp(5);
  EXPECT_EQ(Engine.GetNextTimeStamp(), Last + 1000002);

  // Threads share one sequence: no stamp is handed out twice.
  std::vector<std::vector<int64_t>> Stamps(4);
  std::vector<std::thread> Threads;
  // Stamps has its final size before the threads start, so the references stay valid, and each
  // thread fills only its own list.
  for (auto& List : Stamps)
    Threads.emplace_back([&Engine, &List] {
      for (int I = 0; I < 500; ++I) List.push_back(Engine.GetNextTimeStamp());
    });
  for (auto& T : Threads) T.join();
  std::set<int64_t> All;
  for (auto& List : Stamps) All.insert(List.begin(), List.end());
  // 4 threads times 500 stamps; a duplicate would vanish in the set and lower the count.
  EXPECT_EQ(All.size(), 2000u);
}

TEST(EngineManager, SessionRegistry) {
  auto Engine = std::make_unique<TVODEngineManager>();
  auto* A = new TTestSessionManager(Engine.get(), false);
  auto* B = new TTestSessionManager(Engine.get(), true);  // locked by its creator
  B->UserSession = true;
  A->Open(u"qvs", u"A", u"");
  EXPECT_EQ(A->Handle(), 1);
  EXPECT_EQ(B->Handle(), 2);
  EXPECT_TRUE(Engine->SessionManagerExists(2));

  TVODEngineSessionManager* Found = nullptr;
  TVODEngineManager::FindOptions Plain;
  Plain.DoLock = false;
  EXPECT_TRUE(Engine->FindSessionManager(1, Found, Plain));
  EXPECT_EQ(Found, A);
  EXPECT_FALSE(Engine->FindSessionManager(3, Found, Plain));

  // B is held: a locking look-up gives up with 506 and asks B to cancel.
  TVODEngineManager::FindOptions Locking;
  Locking.DoLock = true;
  Locking.WaitCount = 3;
  Locking.WaitTime = 1;
  Locking.CancelWhenBusy = true;
  const EVODException E = CatchEngine([&] { Engine->FindSessionManager(2, Found, Locking); });
  EXPECT_EQ(E.ErrorCode(), 506);
  EXPECT_EQ(E.ErrorMsg(), u"Cannot lock the session manager (ID: 2)");
  EXPECT_GT(B->Cancelled, 0);
  B->Unlock();
  ASSERT_TRUE(Engine->FindSessionManager(2, Found, Locking));
  EXPECT_EQ(Found, B);
  // The look-up returned with B locked, so the caller owes an Unlock after each successful locking
  // find.
  EXPECT_FALSE(B->TryLock(1, 0));
  B->Unlock();

  // Identity: a locked manager that is not the one asked for is let go.
  Locking.UniqueID = u"{nobody}";
  EXPECT_FALSE(Engine->FindSessionManager(2, Found, Locking));
  EXPECT_TRUE(B->TryLock(1, 0));
  B->Unlock();
  Locking.UniqueID = B->UniqueID();
  EXPECT_TRUE(Engine->FindSessionManager(2, Found, Locking));
  B->Unlock();

  // The walk passes over sessions that are not user sessions.
  int32_t Handle = 0;
  Engine->BeginSessionManagerLoop();
  // Handle carries the position between calls: from 0 the walk passes A and stops at B, and the
  // next call finds no more. OwnHandle has no effect without DoLock.
  ASSERT_TRUE(Engine->NextSessionManager(Handle, Found, 0, false, 3, 1));
  EXPECT_EQ(Found, B);
  EXPECT_FALSE(Engine->NextSessionManager(Handle, Found, 0, false, 3, 1));
  Engine->EndSessionManagerLoop();

  delete A;
  EXPECT_FALSE(Engine->SessionManagerExists(1));
  // Closing the engine frees what is still registered.
  Engine->Open();
  Engine->Close();
  EXPECT_EQ(Engine->NumSessionManagers(), 0);
  new TTestSessionManager(Engine.get(), false);
  Engine.reset();  // and so does destroying it, closed or not
}

TEST(FunctionCodes, Names) {
  const struct {
    int32_t Code;
    const char16_t* Name;
  } Cases[] = {{0, u"None"},        {8, u"None"},         {302, u"None"},   {-1, u"None"},
               {36, u"None"},       {129, u"None"},       {1, u"Open Session"},
               {214, u"Set to Sequence #"},               {80, u"Grant Privilege(s)"},
               {303, u"Get Server Date/Time"},            {10000, u"User-Defined Request"},
               {9998, u"Login Callback Response"},        {10001, u"None"}};
  for (const auto& C : Cases) EXPECT_EQ(LogFunctionName(C.Code), C.Name) << C.Code;
  // Catches an entry added to or lost from the table that none of the cases above touches.
  EXPECT_EQ(NumFunctionCodes(), 192);
}

}  // namespace
