#pragma once

// The local session as the storage layer sees it (TVODLocalSession): the
// digests, compression, row settings, user stack, privilege check, log and
// progress of one TVODLocalSessionManager. Kept apart from the session
// class because both interfaces use the same names for different things
// (Settings, CharacterSet).

#include "engine/storage/manager_services.h"

class TVODLocalSessionManager;

class TVODLocalSessionServices : public TVODLocalSession {
 public:
  explicit TVODLocalSessionServices(TVODLocalSessionManager& Session) : FSession(Session) {}
  // Cached updates: a cursor finds its session's cached-updates manager through here.
  TVODLocalSessionManager& SessionManager() const { return FSession; }

  int32_t CharacterSet() override;
  const TVODDigest& SignatureDigest() override;
  bool ValidateSignature(const TVODDigest& Digest) override;
  const TVODDigest& EncryptionPasswordDigest() override;
  // REQUIRES: the session initialized (open).
  TVODCompressionManager& CompressionManager() override;
  // The session's current row settings, copied at each call.
  const TVODRowSettings& Settings() override;
  std::u16string ProcessName() override;
  int32_t SessionHandle() override;
  std::u16string SessionName() override;
  // Update records take the engine's stamps, so every session of the
  // process orders its changes on one clock.
  int64_t GetNextTimeStamp() override;
  void PushCurrentUser() override;
  void SetSystemUserCurrent() override;
  void PopCurrentUser() override;
  void CheckConfigPrivilege(TVODConfigObject& Object, int32_t Privilege,
                            const std::u16string& OperationName) override;
  void CheckPrivilegedObject(TVODPrivilegedConfigObject& Object, int32_t Privilege,
                             const std::u16string& OperationName) override;
  void LogException(const std::exception& Error, int32_t FunctionCode) override;
  void StartProgress() override;
  void EndProgress() override;
  bool CheckProgressInterval(int32_t PercentDone) override;
  bool SetProgress(int32_t PercentDone) override;
  void StatusMessage(const std::u16string& Text, bool UserStatus) override;
  void LogMessage(const std::u16string& Text) override;
  void PopulateConfigTable(TVODTableManager& TableManager) override;
  void ReadConfigForTable(TVODTableManager& TableManager) override;

 private:
  TVODLocalSessionManager& FSession;
  TVODRowSettings FRowSettings;
};
