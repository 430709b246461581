// The session component's remote sessions: a stRemote session connects to
// a database server through the client/server layer.

#include <algorithm>

#include "engine/components/param_convert.h"
#include "engine/components/session.h"
#include "engine/components/vod_error.h"
#include "engine/foundation/date_time.h"
#include "engine/foundation/string_utils.h"
#include "engine/foundation/values.h"
#include "engine/remote/remote_session.h"

// Builds the manager from the session's stored properties and wires its events to the component's.
// A unique_ptr holds it during setup, so an exception there frees it; after release, FHandle and
// the returned pointer refer to the same object. The lambdas capture this, so the session must
// outlive any callback from the manager.
TVODSessionManager* TVODSession::CreateRemoteSessionManager(TVODEngineManager* Engine) {
  auto Manager = std::make_unique<TVODRemoteSessionManager>(Engine);
  Manager->KeepTablesOpen = KeepTablesOpen();
  // Any protocol other than lpOptimistic is passed on as pessimistic.
  Manager->RowLockProtocol = RecordLockProtocol() == lpOptimistic ? rpOptimistic : rpPessimistic;
  Manager->RowLockRetries = RecordLockRetryCount();
  Manager->RowLockWait = RecordLockWaitTime();
  Manager->DetectRowChanges = RecordChangeDetection();
  Manager->FlushWrites = ForceBufferFlush();
  Manager->SetProgressInterval(static_cast<uint32_t>(ProgressTimeInterval()));
  TVODEngineManagerSettings& Settings = Manager->Settings();
  Settings.SetCharacterSet(CharacterSet() == csUnicode ? 1 : 0);
  // An empty signature or encryption password is not passed on, which leaves the manager's own
  // setting as it was.
  if (!FRemote.Signature.isEmpty()) Settings.SetSignature(ToU16(FRemote.Signature));
  if (!FRemote.EncryptionPassword.isEmpty()) Settings.SetCommsEncryptionPassword(ToU16(FRemote.EncryptionPassword));
  Manager->Host = ToU16(FRemote.Host);
  Manager->Address = ToU16(FRemote.Address);
  Manager->Port = static_cast<uint32_t>(FRemote.Port);
  Manager->Service = ToU16(FRemote.Service);
  Manager->SetEncrypted(FRemote.Encryption);
  Manager->OnTimeout = [this](bool& StayConnected) {
    // The default is to let the connection go: without a handler, or with one that leaves the flag
    // alone, StayConnected ends up false.
    StayConnected = false;
    if (OnRemoteTimeout) OnRemoteTimeout(this, StayConnected);
  };
  Manager->OnReconnect = [this](bool& Continue, bool& StopAsking) {
    // No default is set here, unlike for the timeout. Without a handler, both flags keep the
    // values the manager passed in.
    if (OnRemoteReconnect) OnRemoteReconnect(this, Continue, StopAsking);
  };
  Manager->OnSendProgress = [this](int32_t NumBytes, int32_t PercentDone) {
    if (OnRemoteSendProgress) OnRemoteSendProgress(this, NumBytes, PercentDone);
  };
  Manager->OnReceiveProgress = [this](int32_t NumBytes, int32_t PercentDone) {
    if (OnRemoteReceiveProgress) OnRemoteReceiveProgress(this, NumBytes, PercentDone);
  };
  Manager->OnTrace = [this](const TVODCommsTrace& Trace) {
    if (!OnRemoteTrace) return;
    // The trace is converted into a member that the next trace overwrites, so a handler that needs
    // an entry later must copy it.
    RemoteSessionTrace.DateTime = TimeStampValueToDateTime(Trace.DateTime);
    RemoteSessionTrace.ElapsedTime = static_cast<uint32_t>(Trace.ElapsedTime);
    RemoteSessionTrace.Compression = Trace.Compression;
    RemoteSessionTrace.FunctionCode = Trace.FunctionCode;
    RemoteSessionTrace.FunctionName = QString::fromStdU16String(Trace.FunctionName());
    RemoteSessionTrace.ResultCode = Trace.ResultCode;
    RemoteSessionTrace.Size = Trace.Size;
    RemoteSessionTrace.Info = QString::fromStdU16String(Trace.Info);
    OnRemoteTrace(this, RemoteSessionTrace);
  };
  // Progress, status and log messages of the server reach the component's
  // own events, as a local session's do.
  Manager->OnProgress = [this](int32_t PercentDone, bool& Continue) { DoProgress(PercentDone, Continue); };
  Manager->OnStatusMessage = [this](const std::u16string& Message) {
    DoStatusMessage(QString::fromStdU16String(Message));
  };
  Manager->OnLogMessage = [this](const std::u16string& Message) { DoLogMessage(QString::fromStdU16String(Message)); };
  TVODRemoteSessionManager* Made = Manager.release();
  // FHandle has to be set before ApplyRemoteTuning, which finds the manager through it and would
  // otherwise do nothing.
  FHandle = Made;
  ApplyRemoteTuning();
  return Made;
}

// Pushes the stored tuning values to the live manager. With no handle, or a local session's, the
// cast gives null and nothing happens, so the setters below may be called before connecting: the
// value waits in FRemote until CreateRemoteSessionManager applies it. Each setter resends the
// whole set, not just its own value.
void TVODSession::ApplyRemoteTuning() {
  auto* Manager = dynamic_cast<TVODRemoteSessionManager*>(FHandle);
  if (Manager == nullptr) return;
  Manager->SetCompression(FRemote.Compression);
  Manager->Tracing = FRemote.Trace;
  Manager->ConnectionTimeout = FRemote.ConnectionTimeout;
  Manager->SetTimeout(FRemote.Timeout);
  Manager->SetPingInterval(FRemote.PingInterval);
  Manager->SetPing(FRemote.Ping);
}

void TVODSession::SetRemoteCompression(int32_t Value) {
  // Levels outside 0 to 9 are pulled to the nearer end: 12 is stored as 9 and -3 as 0.
  FRemote.Compression = std::clamp(Value, 0, 9);
  ApplyRemoteTuning();
}

void TVODSession::SetRemoteTrace(bool Value) {
  FRemote.Trace = Value;
  ApplyRemoteTuning();
}

void TVODSession::SetRemoteConnectionTimeout(int32_t Value) {
  // Zero and negative values are stored as 1.
  FRemote.ConnectionTimeout = std::max(Value, 1);
  ApplyRemoteTuning();
}

void TVODSession::SetRemotePing(bool Value) {
  FRemote.Ping = Value;
  ApplyRemoteTuning();
}

void TVODSession::SetRemotePingInterval(int32_t Value) {
  // The shortest interval kept is 30, so 10 is stored as 30.
  FRemote.PingInterval = std::max(Value, 30);
  ApplyRemoteTuning();
}

void TVODSession::SetRemoteTimeout(int32_t Value) {
  // The lowest timeout kept is 60, so 5 is stored as 60.
  FRemote.Timeout = std::max(Value, 60);
  ApplyRemoteTuning();
}

namespace {

// The connected remote session manager, or none for a local session.
TVODRemoteSessionManager* RemoteOf(TVODSessionManager* Handle) {
  // Closed and local sessions are told apart here: a closed one raises an error, while an open
  // local one passes and yields null from the cast. The callers decide what null means.
  if (Handle == nullptr) ComponentError(QStringLiteral("Cannot perform this operation on a closed session"));
  return dynamic_cast<TVODRemoteSessionManager*>(Handle);
}

}  // namespace

// Casts the handle directly and skips RemoteOf, so a closed session gives 0 where RemoteOf would
// raise.
int32_t TVODSession::CurrentRemoteID() const {
  // A dropped connection keeps its id: the next request rebinds the same
  // server session.
  const auto* Remote = dynamic_cast<const TVODRemoteSessionManager*>(FHandle);
  return Remote != nullptr ? Remote->ServerHandle() : 0;
}

// An open local session gets an empty string, a closed one an error. The description, version and
// time getters follow the same pattern, with 0 as the local result for times.
QString TVODSession::GetRemoteServerName() {
  QString Result;
  if (TVODRemoteSessionManager* Remote = RemoteOf(FHandle))
    RunEngineCall([&] { Result = QString::fromStdU16String(Remote->GetRemoteServerName()); });
  return Result;
}

QString TVODSession::GetRemoteServerDescription() {
  QString Result;
  if (TVODRemoteSessionManager* Remote = RemoteOf(FHandle))
    RunEngineCall([&] { Result = QString::fromStdU16String(Remote->GetRemoteServerDescription()); });
  return Result;
}

QString TVODSession::GetRemoteServerVersion() {
  TVODRemoteSessionManager* Remote = RemoteOf(FHandle);
  if (Remote == nullptr) return {};
  const int64_t Version = Remote->ServerEngineVersion();
  // The version number carries four decimal digits and two are shown: 22400 with build 3 becomes
  // "2.24 Build 3".
  return QStringLiteral("%1 Build %2")
      .arg(QString::number(static_cast<double>(Version) / 10000.0, 'f', 2))
      .arg(Remote->ServerEngineBuild());
}

double TVODSession::GetRemoteDateTime() {
  double Result = 0;
  if (TVODRemoteSessionManager* Remote = RemoteOf(FHandle)) RunEngineCall([&] { Result = Remote->GetRemoteDateTime(); });
  return Result;
}

double TVODSession::GetRemoteUTCDateTime() {
  double Result = 0;
  if (TVODRemoteSessionManager* Remote = RemoteOf(FHandle))
    RunEngineCall([&] { Result = Remote->GetRemoteUTCDateTime(); });
  return Result;
}

void TVODSession::CallRemoteProcedure(const QString& NameOfProcedure) {
  TVODRemoteSessionManager* Remote = RemoteOf(FHandle);
  // Here a local session is an error, where the getters return an empty value, because the
  // procedure could not have run.
  if (Remote == nullptr) ComponentError(QStringLiteral("This method requires a remote session"));
  RunEngineCall([&] {
    TVODParamValues& Values = Remote->ParamValues();
    // Values is the manager's own list, reused between calls, so whatever an earlier call left is
    // removed before RemoteParams is copied in.
    Values.RemoveAll();
    ValuesFromParams(RemoteParams, Values);
    Remote->CallServerProcedure(ToU16(NameOfProcedure));
    // Outputs come back through the same list, so this must follow the call. If the call throws,
    // RemoteParams is left without new outputs.
    AssignOutputParams(RemoteParams, Values);
  });
}
