#pragma once

// A remote store seen from a local session: every file operation goes to
// the store of the same name on its server, through a remote session this
// manager opens with the store's connection settings and log-in and closes
// with the store.

#include <memory>

#include "engine/managers/local_store_manager.h"

class TVODSessionManager;

class TVODMixedStoreManager : public TVODLocalStoreManager {
 public:
  TVODMixedStoreManager(TVODStore* StoreToManage, TVODLocalSessionManager* SessionManagerToUse,
                        TVODFileManager* FileManagerToUse);
  ~TVODMixedStoreManager() override;

  // The connection while open, else null.
  TVODSessionManager* RemoteSessionManager() const { return FRemoteSessionManager.get(); }
  TVODStoreManager* RemoteStoreManager() const { return FRemoteStoreManager; }

  void RefreshFiles(const std::u16string& FilesToList) override;
  int64_t BeginReadFile(const std::u16string& FileToRead) override;
  int32_t ReadFile(TVODStream& DestStream, int32_t BytesToRead) override;
  void CancelReadFile() override;
  void EndReadFile() override;
  void BeginWriteFile(const std::u16string& FileToWrite) override;
  int32_t WriteFile(TVODStream& SourceStream, int32_t BytesToWrite) override;
  void CancelWriteFile() override;
  void EndWriteFile() override;
  void CopyFile(const std::u16string& FileToCopy, const std::u16string& NewFileName) override;
  void RenameFile(const std::u16string& FileToRename, const std::u16string& NewFileName) override;
  void DeleteFile(const std::u16string& FileToDelete) override;

 protected:
  // Connects, logs in and opens the server's store instead of a folder.
  void OpenStorePath() override;
  // Closes the server's store, logs out and closes the connection.
  void CloseStoreFile() override;

 private:
  TVODStoreManager& Remote(const std::u16string& Operation);
  void Disconnect();

  std::unique_ptr<TVODSessionManager> FRemoteSessionManager;
  TVODStoreManager* FRemoteStoreManager = nullptr;
};
