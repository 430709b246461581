/*
 * Adapts one session manager to the interface through which the storage layer calls its session.
 * Most calls go straight on to the session, its settings or its configuration, so this object must
 * not be used after the session is gone. A few add something: row settings are gathered into one
 * record, time stamps have a fallback, and privilege checks first look at the kind of object.
 */
#include "engine/managers/local_session_services.h"

#include "engine/catalog/privileges.h"
#include "engine/catalog/vod_config.h"
#include "engine/managers/base/config_managers.h"
#include "engine/managers/local_session_manager.h"

int32_t TVODLocalSessionServices::CharacterSet() { return FSession.GetCharacterSet(); }

const TVODDigest& TVODLocalSessionServices::SignatureDigest() { return FSession.Settings().SignatureDigest(); }

bool TVODLocalSessionServices::ValidateSignature(const TVODDigest& Digest) {
  return FSession.Settings().ValidateSignature(Digest);
}

const TVODDigest& TVODLocalSessionServices::EncryptionPasswordDigest() {
  return FSession.Settings().EncryptionPasswordDigest();
}

TVODCompressionManager& TVODLocalSessionServices::CompressionManager() { return *FSession.CompressionManager(); }

// Refills one member and returns a reference to it, so a caller that keeps the reference sees the
// values change at the next call; copy the record to hold a fixed state. The index buffer size
// comes from the engine settings, the others from the session's own fields.
const TVODRowSettings& TVODLocalSessionServices::Settings() {
  FRowSettings.KeepTablesOpen = FSession.KeepTablesOpen;
  FRowSettings.RowLockProtocol = FSession.RowLockProtocol;
  FRowSettings.RowLockRetries = FSession.RowLockRetries;
  FRowSettings.RowLockWait = FSession.RowLockWait;
  FRowSettings.DetectRowChanges = FSession.DetectRowChanges;
  FRowSettings.FlushWrites = FSession.FlushWrites;
  FRowSettings.MinimumIndexBufferSize = FSession.Settings().MinimumIndexBufferSize();
  return FRowSettings;
}

std::u16string TVODLocalSessionServices::ProcessName() { return FSession.ProcessName(); }
int32_t TVODLocalSessionServices::SessionHandle() { return FSession.Handle(); }
std::u16string TVODLocalSessionServices::SessionName() { return FSession.Name(); }

// A session without an engine still gets a stamp, from the base class, but then it is not on the
// clock shared through the engine.
int64_t TVODLocalSessionServices::GetNextTimeStamp() {
  TVODEngineManager* Engine = FSession.EngineManager();
  return Engine != nullptr ? Engine->GetNextTimeStamp() : TVODLocalSession::GetNextTimeStamp();
}

void TVODLocalSessionServices::PushCurrentUser() { FSession.PushCurrentUser(); }

// Replaces the current user without saving it, so PushCurrentUser must come first and
// PopCurrentUser after. With no configuration loaded the user stays as it is, and the push and pop
// still balance.
void TVODLocalSessionServices::SetSystemUserCurrent() {
  if (FSession.Config() != nullptr) FSession.SetCurrentUser(FSession.Config()->SystemUser());
}

void TVODLocalSessionServices::PopCurrentUser() { FSession.PopCurrentUser(); }

void TVODLocalSessionServices::CheckConfigPrivilege(TVODConfigObject& Object, int32_t Privilege,
                                                    const std::u16string& OperationName) {
  // Only privileged objects carry grants; the rest are open to all.
  if (auto* Privileged = dynamic_cast<TVODPrivilegedConfigObject*>(&Object))
    FSession.CheckConfigPrivilege(*Privileged, Privilege, OperationName);
}

// Differs from CheckConfigPrivilege only in its parameter: the caller already holds a privileged
// object, so the cast at run time is spared.
void TVODLocalSessionServices::CheckPrivilegedObject(TVODPrivilegedConfigObject& Object, int32_t Privilege,
                                                     const std::u16string& OperationName) {
  // The object's own answer is kept per user and grant generation, so a
  // GRANT, REVOKE or change of user counts from the next row on.
  FSession.CheckConfigPrivilege(Object, Privilege, OperationName);
}

void TVODLocalSessionServices::LogException(const std::exception& Error, int32_t FunctionCode) {
  FSession.LogException(Error, FunctionCode);
}

void TVODLocalSessionServices::StartProgress() { FSession.StartProgress(); }
void TVODLocalSessionServices::EndProgress() { FSession.EndProgress(); }
bool TVODLocalSessionServices::CheckProgressInterval(int32_t PercentDone) {
  return FSession.CheckProgressInterval(PercentDone);
}
bool TVODLocalSessionServices::SetProgress(int32_t PercentDone) { return FSession.SetProgress(PercentDone); }
void TVODLocalSessionServices::StatusMessage(const std::u16string& Text, bool UserStatus) {
  FSession.StatusMessage(Text, UserStatus);
}
void TVODLocalSessionServices::LogMessage(const std::u16string& Text) { FSession.LogMessage(Text); }

void TVODLocalSessionServices::PopulateConfigTable(TVODTableManager& TableManager) {
  FSession.PopulateConfigTable(TableManager);
}

void TVODLocalSessionServices::ReadConfigForTable(TVODTableManager& TableManager) {
  FSession.ReadConfigForTable(TableManager);
}
