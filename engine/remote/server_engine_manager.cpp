/*
 * Runs the server side of the engine: it opens the listening socket, creates, rebinds and removes
 * client sessions, sweeps disconnected ones and starts scheduled jobs on their own threads.
 * Opening logs in a log session and a job session first, then starts the listener and the two
 * timers; closing undoes this with the log session last, so that stopping can still be logged.
 * Requests reach a client session by handle, and the code that takes its lock must unlock or
 * delete it. Job flags live in the job session's configuration and are touched under that
 * session's lock. An atomic count of running jobs holds up closing until each job thread has
 * finished with the manager.
 */
#include "engine/remote/server_engine_manager.h"

#include <algorithm>
#include <thread>

#include "engine/catalog/jobs.h"
#include "engine/catalog/vod_config.h"
#include "engine/foundation/date_time.h"
#include "engine/foundation/dropped_errors.h"
#include "engine/foundation/like_match.h"
#include "engine/foundation/locales.h"
#include "engine/foundation/string_utils.h"
#include "engine/foundation/vod_exception.h"
#include "engine/managers/base/config_managers.h"
#include "engine/managers/base/function_codes.h"
#include "platform/rtl/text.h"
#include "engine/managers/run_finally.h"
#include "engine/remote/server_sessions.h"
#include "engine/remote/server_thread.h"

namespace {

constexpr int32_t kFunctionStart = 305;
constexpr int32_t kFunctionStop = 306;
constexpr int32_t kFunctionSweep = 307;
constexpr int32_t kFunctionJob = 94;

// The pointer form of the cast yields null for a foreign exception instead of throwing, so a
// standard exception falls through to what(), whose bytes are read as UTF-8.
std::u16string ExceptionMessage(const std::exception& Error) {
  if (const auto* Own = dynamic_cast<const Exception*>(&Error)) return Own->Message();
  return FromUtf8(Error.what());
}

}  // namespace

// A job's own thread; frees itself when done.
class TVODServerJobThread : public TVODThread {
 public:
  // The strings are copied while the scheduler still holds the configuration for reading. No
  // pointer to the job is kept, because the object may have been replaced by the time the thread
  // runs.
  TVODServerJobThread(TVODServerEngineManager* EngineManager, TVODJob* Job)
      : TVODThread(true),
        FEngineManager(EngineManager),
        FJobName(Job->Name()),
        FJobDescription(Job->Description()),
        FRunUserName(Job->RunUserName()) {}
  // Always freed by its own body once Execute has returned (free on
  // terminate), so there is nothing left to wait for here.
  ~TVODServerJobThread() override = default;

 protected:
  void Execute() override { FEngineManager->RunJob(FJobName, FJobDescription, FRunUserName); }

 private:
  TVODServerEngineManager* FEngineManager;
  std::u16string FJobName;
  std::u16string FJobDescription;
  std::u16string FRunUserName;
};

// Runs on the job's thread in three steps: do the work in a session of its own, clear the
// in-progress flag, then lower the running count. A failure in the work is logged and does not
// keep the later steps from running.
void TVODServerEngineManager::RunJob(const std::u16string& JobName, const std::u16string& Description,
                                     const std::u16string& RunUserName) {
  // The job session's copy of the job carries the flags the scheduler
  // reads; it is found by name each time, since a re-read configuration
  // replaces its objects.
  const auto MarkJob = [&](const std::function<void(TVODJob&)>& Change) {
    // The session lock is taken before the read on the configuration, the same order ScheduleJobs
    // uses. Keep both in that order, or the two could block each other.
    WithJobSession([&] {
      FJobSession->ConfigManager()->BeginRead();
      RunFinally(
          [&] {
            // The job may have been dropped or renamed since it started; then nothing is found and
            // the change is skipped.
            if (auto* Job = dynamic_cast<TVODJob*>(FJobSession->Config()->Jobs()->FindByName(JobName, false)))
              Change(*Job);
          },
          [&] { FJobSession->ConfigManager()->EndRead(); });
    });
  };
  try {
    // The session is owned inside the try block, so it is destroyed before the flag is cleared and
    // before JobFinished lets a waiting close go on.
    auto Session = std::make_unique<TVODServerJobSessionManager>(this, false);
    Session->Open(ServerProcessName(), JobName, Description);
    RunFinally(
        [&] {
          Session->LoginJobUser(RunUserName);
          RunFinally(
              [&] {
                TVODJob* Prepared = Session->PrepareJob(JobName);
                // A null result marks the job with a prepare error, and ScheduleJobs passes over
                // it for as long as that flag is set.
                if (Prepared != nullptr)
                  Session->ExecuteJob(Prepared);
                else
                  MarkJob([](TVODJob& Job) { Job.SetPrepareError(true); });
              },
              [&] { Session->LogoutJobUser(); });
        },
        [&] { Session->Close(); });
  } catch (const std::exception& Error) {
    HandleServerException(Error, kFunctionJob);
  }
  try {
    // Until this flag is cleared the scheduler skips the job, so it is reset after failed runs as
    // well as good ones.
    MarkJob([](TVODJob& Job) { Job.SetInProgress(false); });
  } catch (...) {
    // The job runs on a thread of its own, where nothing can report it; its
    // run was logged above.
    NoteDroppedError("TVODServerEngineManager::RunJob");
  }
  // This has to stay last: once the count reaches zero DoClose may delete the job session, so
  // nothing after it may use the manager.
  JobFinished();
}

// ----- TVODServerEngineManager

TVODServerEngineManager::TVODServerEngineManager() : FServerSocket(std::make_unique<TVODServerSocket>()) {
  FDeadSessionTimer.SetOnTimer([this](TVODThreadTimer&) { SweepDeadSessions(); });
  // ScheduleJobs can raise, for instance when a thread cannot be created. Catching it here logs
  // the failed pass and keeps the exception out of the timer's thread.
  FJobTimer.SetOnTimer([this](TVODThreadTimer&) {
    try {
      ScheduleJobs(false);
    } catch (const std::exception& Error) {
      HandleServerException(Error, kFunctionJob);
    }
  });
}

// Closing happens here and not in the base destructor, because by then virtual calls would no
// longer reach this class's overrides.
TVODServerEngineManager::~TVODServerEngineManager() {
  try {
    Close();
  } catch (...) {
    // A destructor cannot raise; the sessions go with the engine.
    NoteDroppedError("TVODServerEngineManager::~TVODServerEngineManager");
  }
}

// Joins computer name and process id, for example HOST:1234, and serves as the process name of the
// sessions the server opens for itself.
std::u16string TVODServerEngineManager::ServerProcessName() {
  return Environment().ComputerName() + u":" + IntToText(Environment().ProcessID());
}

int32_t TVODServerEngineManager::ListeningPort() {
  return FServerSocket->Opened() ? FServerSocket->ServerSocketWrapper().LocalPort() : 0;
}

// Runs Body with the job session locked and unlocks it even when Body raises. The wait for the
// lock has no limit, so keep Body short; without an open job session the call raises error 9999.
void TVODServerEngineManager::WithJobSession(const std::function<void()>& Body) {
  if (FJobSession == nullptr) throw EVODException(9999, u"The job manager session is not open");
  FJobSession->Lock(TVODEvent::Infinite, 10);
  RunFinally([&] { Body(); }, [&] { FJobSession->Unlock(); });
}

// The order matters: the log session comes first so that later steps can write to the log, and the
// job session must exist before ScheduleJobs, which otherwise returns without doing anything.
// Startup jobs are therefore launched before the first client can connect.
void TVODServerEngineManager::DoOpen() {
  FStartTicks.store(-1);
  FLogSession = new TVODServerSystemSessionManager(this, false);
  FLogSession->Open(ServerProcessName(), u"LogManager", u"Log Manager Session");
  FLogSession->LoginSystemUser();
  FJobSession = new TVODServerSystemSessionManager(this, false);
  FJobSession->Open(ServerProcessName(), u"JobManager", u"Job Manager Session");
  FJobSession->LoginSystemUser();
  ScheduleJobs(true);
  StartListening();
  // An interval of zero or less is raised to 1, giving 1000; a setting of 30 gives 30000.
  FDeadSessionTimer.SetInterval(static_cast<uint32_t>(std::max(1, DeadSessionInterval)) * 1000u);
  FDeadSessionTimer.SetEnabled(true);
  FJobTimer.SetInterval(60000);
  FJobTimer.SetEnabled(true);
}

void TVODServerEngineManager::StartListening() {
  TVODServerSocketWrapper& Wrapper = FServerSocket->ServerSocketWrapper();
  // The handler is set before the socket opens, since a client may connect as soon as it does.
  // Ownership of the client socket moves into the new thread object, which is handed back through
  // the Thread reference.
  Wrapper.OnGetThread = [this](TVODServerSocketWrapper&, std::unique_ptr<TVODServerClientSocketWrapper>& Socket,
                               std::unique_ptr<TVODServerClientThread>& Thread) {
    auto Made = std::make_unique<TVODServerThread>(this, std::move(Socket));
    Made->SetPriority(TVODThreadPriority::tpLower);
    Thread = std::move(Made);
  };
  try {
    FServerSocket->SetAddress(Address);
    FServerSocket->SetPort(static_cast<int32_t>(Port));
    FServerSocket->SetThreadCacheSize(static_cast<int32_t>(ThreadCacheSize));
    FServerSocket->Open();
    // The start is recorded after Open has succeeded, so a failed start leaves UpTime at -1.
    FStartTicks.store(static_cast<int64_t>(Environment().TickCount()));
    LogServerEvent(lcInformation, kFunctionStart, u"", 0);
  } catch (const std::exception& Error) {
    const std::u16string Text = FormatEngineText(u"The %s %s cannot be started (%s)",
                                                 {u"ZodadudAV", u"server", ExceptionMessage(Error)});
    LogServerEvent(lcError, kFunctionStart, Text, 505);
    throw EVODException(505, Text);
  }
}

void TVODServerEngineManager::StopListening() {
  // Makes the call harmless when the listener never opened, as when DoClose follows a failed
  // start.
  if (!FServerSocket->Opened()) return;
  FStartTicks.store(-1);
  try {
    FServerSocket->Close();
    LogServerEvent(lcInformation, kFunctionStop, u"", 0);
  } catch (const std::exception& Error) {
    const std::u16string Text = FormatEngineText(u"The %s %s cannot be stopped (%s)",
                                                 {u"ZodadudAV", u"server", ExceptionMessage(Error)});
    LogServerEvent(lcError, kFunctionStop, Text, 505);
    throw EVODException(505, Text);
  }
}

// Shuts down in dependency order, with nested cleanups so that a failing step does not keep the
// later ones from running. The job timer goes first, to stop new passes from starting jobs while
// the running ones are awaited.
void TVODServerEngineManager::DoClose() {
  FJobTimer.SetEnabled(false);
  RunFinally(
      [&] {
        // Running jobs still need this session to clear their flags, so it is kept until the count
        // is zero. The member is emptied before logout, which makes later ScheduleJobs calls
        // return at once.
        if (FJobSession != nullptr) {
          while (FRunningJobs.load() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(200));
          auto* Session = FJobSession;
          FJobSession = nullptr;
          RunFinally([&] { Session->LogoutSystemUser(); }, [&] { delete Session; });
        }
        FDeadSessionTimer.SetEnabled(false);
        StopListening();
      },
      [&] {
        RunFinally(
            [&] {
              if (FLogSession != nullptr) {
                auto* Session = FLogSession;
                RunFinally([&] { Session->LogoutSystemUser(); },
                        [&] {
                          {
                            // LogServerEvent uses the pointer under this same lock, so after the
                            // block no logging call can still be inside the session that is about
                            // to be deleted.
                            std::lock_guard Guard(FLogSection);
                            FLogSession = nullptr;
                          }
                          delete Session;
                        });
              }
            },
            [&] { TVODEngineManager::DoClose(); });
      });
}

// Handle is both input and output: NextSessionManager moves it on from 0 until no session is left.
// The loop must be ended even after an exception, hence RunFinally.
int32_t TVODServerEngineManager::SessionCount() {
  int32_t Count = 0;
  int32_t Handle = 0;
  TVODEngineSessionManager* Session = nullptr;
  BeginSessionManagerLoop();
  RunFinally([&] { while (NextSessionManager(Handle, Session, 0, false, 1, 0)) ++Count; },
          [&] { EndSessionManagerLoop(); });
  return Count;
}

int32_t TVODServerEngineManager::ConnectedSessionCount() {
  int32_t Count = 0;
  int32_t Handle = 0;
  TVODEngineSessionManager* Session = nullptr;
  BeginSessionManagerLoop();
  RunFinally(
      [&] {
        while (NextSessionManager(Handle, Session, 0, false, 1, 0)) {
          // Sessions of other kinds give null here and are left out of the count.
          auto* User = dynamic_cast<TVODServerUserSessionManager*>(Session);
          if (User != nullptr && User->Connected()) ++Count;
        }
      },
      [&] { EndSessionManagerLoop(); });
  return Count;
}

// The address must match an authorized pattern and no blocked one. A match in both lists is
// refused, and an empty authorized list refuses every address.
bool TVODServerEngineManager::CheckAddress(const std::u16string& RemoteAddress) {
  const auto Matches = [&](const std::vector<std::u16string>& Patterns) {
    return std::any_of(Patterns.begin(), Patterns.end(), [&](const std::u16string& Pattern) {
      return MatchWildcards(RemoteAddress, Pattern, 0, false);
    });
  };
  return Matches(AuthorizedAddresses) && !Matches(BlockedAddresses);
}

int64_t TVODServerEngineManager::UpTime() {
  const int64_t Start = FStartTicks.load();
  if (Start < 0) return -1;
  // The unsigned 32-bit difference stays right when the tick counter wraps. A start at 4294967000
  // and a current tick of 704 give 1000 milliseconds, so 1 second.
  return static_cast<int64_t>(static_cast<uint32_t>(Environment().TickCount() - static_cast<uint32_t>(Start))) / 1000;
}

// Events that arrive while no initialized log session exists are dropped. Failures to write are
// swallowed, so callers in error handlers need not guard this call.
void TVODServerEngineManager::LogServerEvent(int32_t EventCategory, int32_t FunctionCode,
                                             const std::u16string& EventDescription, int32_t ErrorCode) {
  std::lock_guard Guard(FLogSection);
  if (FLogSession == nullptr || !FLogSession->Initialized()) return;
  try {
    FLogSession->LogEvent(EventCategory, FunctionCode, EventDescription, ErrorCode);
  } catch (...) {
    // The log is the server's last resort for reporting: a failure to
    // write it has nowhere else to go.
    NoteDroppedError("TVODServerEngineManager::LogServerEvent");
  }
}

// Engine exceptions keep their own code and message; anything else, such as a std::runtime_error,
// is logged under 9999.
void TVODServerEngineManager::HandleServerException(const std::exception& Error, int32_t FunctionCode) {
  if (const auto* Engine = dynamic_cast<const EVODException*>(&Error))
    LogServerEvent(lcError, FunctionCode, Engine->ErrorMsg(), Engine->ErrorCode());
  else
    LogServerEvent(lcError, FunctionCode, ExceptionMessage(Error), 9999);
}

// Builds a session from the connect request and binds it to the thread. On failure the session is
// disconnected and deleted here and the first exception goes on to the caller, who receives a
// pointer only on success.
TVODServerUserSessionManager* TVODServerEngineManager::ConnectServerSession(TVODCommsRequest& Request,
                                                                          TVODServerThread& Thread) {
  auto* Session = new TVODServerUserSessionManager(this, true);
  try {
    TVODMemoryStream& S = Request.ReadStream();
    // The reads follow the order of the fields in the request stream. Moving, adding or dropping
    // one shifts all later values.
    Session->KeepTablesOpen = S.ReadBoolean();
    // Any byte other than rpOptimistic selects pessimistic locking, so an unknown value never
    // reaches the session.
    Session->RowLockProtocol = S.ReadByte() == rpOptimistic ? rpOptimistic : rpPessimistic;
    Session->RowLockRetries = S.ReadInteger();
    Session->RowLockWait = S.ReadInteger();
    Session->DetectRowChanges = S.ReadBoolean();
    Session->FlushWrites = S.ReadBoolean();
    Session->SetProgressInterval(S.ReadLongWord());
    // This field is read only for client versions from 20100 up; reading it for an older client
    // would run past what the earlier layout holds.
    if (Thread.ClientVersion >= 20100) Session->ODBCVersion = S.ReadInteger();
    Session->Open(Thread.ClientProcessName, Thread.ClientName, Thread.ClientDescription);
    Session->Connect(Thread);
  } catch (...) {
    Session->ReleaseLockOnFree = true;
    try {
      Session->Disconnect();
    } catch (...) {
      // The connection's own failure is on its way; the session is freed
      // below.
      NoteDroppedError("TVODServerEngineManager::ConnectServerSession");
    }
    delete Session;
    throw;
  }
  return Session;
}

// Returns null when the handle is not found or belongs to another kind of session. With
// AcquireLock the caller gets the session locked and must unlock or delete it.
TVODServerUserSessionManager* TVODServerEngineManager::AcquireServerSession(int32_t Handle, bool AcquireLock,
                                                                          uint32_t WaitCount) {
  TVODEngineSessionManager* Found = nullptr;
  FindOptions Options;
  Options.DoLock = AcquireLock;
  Options.WaitCount = WaitCount;
  Options.WaitTime = 10;
  if (!FindSessionManager(Handle, Found, Options)) return nullptr;
  auto* User = dynamic_cast<TVODServerUserSessionManager*>(Found);
  // The search locked the session before its kind was known, so the lock has to be given back here
  // or the session would stay locked.
  if (User == nullptr && AcquireLock) Found->Unlock();
  return User;
}

// Moves an existing session to a new connection while holding its lock, which is released even if
// Connect raises. False means no session was rebound.
bool TVODServerEngineManager::ReconnectServerSession(TVODServerThread& Thread, int32_t Handle) {
  // Only the secret proves the client: a session is never rebound by the
  // names and thread id a client can simply claim.
  if (Thread.ClientUniqueID.empty()) return false;
  TVODEngineSessionManager* Found = nullptr;
  FindOptions Options;
  Options.DoLock = true;
  Options.WaitCount = 3000;
  Options.WaitTime = 10;
  Options.CancelWhenBusy = true;
  Options.UniqueID = Thread.ClientUniqueID;
  if (!FindSessionManager(Handle, Found, Options)) return false;
  auto* User = dynamic_cast<TVODServerUserSessionManager*>(Found);
  if (User == nullptr) {
    Found->Unlock();
    return false;
  }
  RunFinally(
      [&] {
        // A session still bound to its old connection lets go of it first.
        User->Disconnect();
        User->Connect(Thread);
      },
      [&] { User->Unlock(); });
  return true;
}

bool TVODServerEngineManager::DisconnectServerSession(int32_t Handle) {
  return DisconnectServerSession(Handle, nullptr);
}

bool TVODServerEngineManager::DisconnectServerSession(int32_t Handle, const TVODServerThread* BoundTo) {
  TVODServerUserSessionManager* Session = nullptr;
  try {
    Session = AcquireServerSession(Handle, true);
    if (Session == nullptr) return false;
    // Checked under the lock: if the client has already reconnected on another thread, the old
    // thread's late call must not cut off the new connection.
    if (BoundTo != nullptr && Session->Thread() != BoundTo) {
      Session->Unlock();
      return false;
    }
    Session->Disconnect();
    // A session still logged in is kept without a connection, so the client can come back through
    // ReconnectServerSession; SweepDeadSessions removes it later if it does not. One that is not
    // logged in is closed and deleted at once.
    if (!Session->LoggedIn()) {
      Session->ReleaseLockOnFree = true;
      RunFinally([&] { Session->Close(); }, [&] { delete Session; });
    } else {
      Session->Unlock();
    }
  } catch (const std::exception& Error) {
    HandleServerException(Error, vod_function::DisconnectSession);
    throw;
  }
  return true;
}

// Ends a session whatever its state: logout, disconnect, close, then delete. The nested cleanups
// attempt each later step even when an earlier one raises.
bool TVODServerEngineManager::RemoveServerSession(int32_t Handle) {
  TVODServerUserSessionManager* Session = nullptr;
  try {
    Session = AcquireServerSession(Handle, true);
    if (Session == nullptr) return false;
    Session->ReleaseLockOnFree = true;
    RunFinally(
        [&] {
          RunFinally([&] { Session->Logout(); },
                  [&] { RunFinally([&] { Session->Disconnect(); }, [&] { Session->Close(); }); });
        },
        [&] { delete Session; });
  } catch (const std::exception& Error) {
    HandleServerException(Error, vod_function::CloseSession);
    throw;
  }
  return true;
}

// Removes disconnected sessions that are too many or too old. The section keeps two sweeps from
// running at once.
void TVODServerEngineManager::SweepDeadSessions() {
  std::lock_guard Sweeping(FSweepSection);
  // Each removal starts the walk again; a walk ends at the last session.
  for (;;) {
    TVODServerUserSessionManager* Victim = nullptr;
    int32_t Handle = 0;
    int32_t Disconnected = 0;
    const int64_t Now = CurrentTimeStampValue(false);
    for (;;) {
      TVODEngineSessionManager* Listed = nullptr;
      bool More = false;
      // The session loop is held for a single step and released before the session is locked, so a
      // slow lock does not hold up other users of the list. Handle carries the position between
      // steps.
      BeginSessionManagerLoop();
      RunFinally([&] { More = NextSessionManager(Handle, Listed, 0, false, 1, 0); },
                 [&] { EndSessionManagerLoop(); });
      if (!More) break;
      TVODServerUserSessionManager* User = nullptr;
      try {
        // A session busy with a request for longer than the tries last is
        // connected anyway: it is passed over, not waited for.
        User = AcquireServerSession(Handle, true, 100);
      } catch (const std::exception& Error) {
        HandleServerException(Error, kFunctionSweep);
        continue;
      }
      if (User == nullptr) continue;
      if (User->Connected()) {
        User->Unlock();
        continue;
      }
      ++Disconnected;
      // With MaxDeadSessions at 2, the third disconnected session met becomes the victim. The next
      // walk counts from 0 again, finds two and returns unless one of them is too old.
      const bool TooMany = Disconnected > MaxDeadSessions;
      // An expiration of zero or less turns the age test off. Otherwise the setting is scaled by
      // 1000 to compare with the timestamps, so 300 allows a difference of up to 300000.
      const bool TooOld = DeadSessionExpiration > 0 &&
                          (Now - User->LastConnected()) > static_cast<int64_t>(DeadSessionExpiration) * 1000;
      if (TooMany || TooOld) {
        Victim = User;  // stays locked
        break;
      }
      User->Unlock();
    }
    if (Victim == nullptr) return;
    try {
      Victim->ReleaseLockOnFree = true;
      RunFinally([&] { RunFinally([&] { Victim->Logout(); }, [&] { Victim->Close(); }); }, [&] { delete Victim; });
    } catch (const std::exception& Error) {
      HandleServerException(Error, vod_function::CloseSession);
    }
  }
}

// Starts a thread for each job that is due, holding the job session's lock and a configuration
// read throughout. IsStartup is true for the pass made by DoOpen and false for those of the timer.
void TVODServerEngineManager::ScheduleJobs(bool IsStartup) {
  if (FJobSession == nullptr) return;
  auto* Session = FJobSession;
  WithJobSession([&] {
    Session->ConfigManager()->BeginRead();
    RunFinally(
        [&] {
          TVODConfigObjects* Jobs = Session->Config()->Jobs();
          const int64_t Now = CurrentTimeStampValue(false);
          (void)Now;
          for (int32_t I = 0; I < Jobs->Count(); ++I) {
            auto* Job = static_cast<TVODJob*>(Jobs->Objects(I));
            if (!Job->Enabled() || Job->InProgress() || Job->PrepareError()) continue;
            // With no category set, jobs of every category may run; otherwise the names must
            // match, ignoring case.
            if (!JobRunCategory.empty() && !SameTextIgnoreCase(JobRunCategory, Job->RunCategory())) continue;
            if (!Job->RequiresScheduling(IsStartup)) continue;
            // Flag and count are both set before the thread starts. Set afterwards, a quick job
            // could clear them first, leaving the job marked as running for good.
            Job->SetInProgress(true);
            FRunningJobs.fetch_add(1);
            try {
              auto Thread = std::make_unique<TVODServerJobThread>(this, Job);
              Thread->SetPriority(TVODThreadPriority::tpLower);
              Thread->SetFreeOnTerminate(true);
              Thread->Resume();
              // From Resume on the thread frees itself, so ownership is given up without touching
              // the object, which may already be gone. If an earlier step raised, the pointer
              // would still free it.
              Thread.release();
            } catch (...) {
              // No thread will report back for this job, so the flag and the count are undone
              // here; a leftover count would make DoClose wait forever.
              Job->SetInProgress(false);
              FRunningJobs.fetch_sub(1);
              throw;
            }
          }
        },
        [&] { Session->ConfigManager()->EndRead(); });
  });
}

// Balances the increment in ScheduleJobs and must run exactly once for each started job.
void TVODServerEngineManager::JobFinished() { FRunningJobs.fetch_sub(1); }

int32_t TVODServerEngineManager::RunningJobs() { return FRunningJobs.load(); }

// Like the other job switches below, this goes through WithJobSession, so it takes turns with the
// scheduler and raises 9999 when the job session is not open.
void TVODServerEngineManager::EnableJob(const std::u16string& JobName) {
  WithJobSession([&] { FJobSession->EnableJob(JobName); });
}

void TVODServerEngineManager::EnableJobs() {
  WithJobSession([&] { FJobSession->EnableJobs(); });
}

void TVODServerEngineManager::DisableJob(const std::u16string& JobName) {
  WithJobSession([&] { FJobSession->DisableJob(JobName); });
}

void TVODServerEngineManager::DisableJobs() {
  WithJobSession([&] { FJobSession->DisableJobs(); });
}

bool TVODServerEngineManager::JobEnabled(const std::u16string& JobName) {
  bool Enabled = false;
  WithJobSession([&] { Enabled = FJobSession->JobEnabled(JobName); });
  return Enabled;
}

bool TVODServerEngineManager::EnterLogin() {
  // The counter is raised first and tested by its old value, so two callers cannot both take the
  // last place. With a limit of 2, the third caller sees 2, steps back and gets false.
  if (FLoginConnections.fetch_add(1) >= MaxLoginConnections) {
    FLoginConnections.fetch_sub(1);
    return false;
  }
  return true;
}

// Call this once for each EnterLogin that returned true; a refused call has already given its
// place back.
void TVODServerEngineManager::LeaveLogin() { FLoginConnections.fetch_sub(1); }

void TVODServerEngineManager::DoSessionManagerEvent(TVODServerSessionManagerEventType EventType,
                                                    TVODServerSessionManager& Session) {
  if (OnSessionManagerEvent) OnSessionManagerEvent(EventType, Session);
}

// Allowed is passed by reference for the handler to change. With no handler assigned it keeps the
// value the caller gave it.
void TVODServerEngineManager::DoSessionManagerLogin(const std::u16string& UserName, const std::u16string& Password,
                                                    bool& Allowed, TVODServerThread& Thread) {
  if (OnSessionManagerLoginEvent)
    OnSessionManagerLoginEvent(UserName, Password, Allowed, Thread.ClientBuild, Thread.ClientVersion,
                               Thread.ClientThreadID, Thread.ClientProcessName);
}

void TVODServerEngineManager::DoServerProcedure(TVODServerEngineManagerProcedure& Procedure) {
  if (OnServerEngineManagerProcedureEvent) OnServerEngineManagerProcedureEvent(Procedure);
}

void TVODServerEngineManager::DoTrace(const TVODCommsTrace& Trace, const TVODServerTraceClient& Client) {
  if (OnServerEngineManagerTraceEvent) OnServerEngineManagerTraceEvent(Trace, Client);
}
