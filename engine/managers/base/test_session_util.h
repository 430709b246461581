/*
 * Gives tests a session whose answers come from public fields and whose calls leave counts to
 * read, with a store that keeps its files in a map. OpenStore hands out whatever the test has put
 * in Store. A read starts with BeginReadFile and moves on with each ReadFile; a write gathers its
 * chunks in memory and reaches the map only at EndWriteFile.
 */
#pragma once

// A session with nothing behind it, for tests of what the base classes do.

#include <map>
#include <string>

#include "engine/foundation/memory_stream.h"
#include "engine/managers/base/engine_manager.h"
#include "engine/managers/base/handle_managers.h"
#include "engine/managers/base/session_manager.h"

class TTestSessionManager : public TVODEngineSessionManager {
 public:
  using TVODEngineSessionManager::TVODEngineSessionManager;

  uint32_t Ticks = 1000;
  bool UserSession = false;
  int32_t ThreadID = 0;
  int32_t Cancelled = 0;

  int32_t GetCharacterSet() override { return 1; }
  std::u16string GetCurrentUserName() override { return u"Tester"; }
  uint32_t GetTickCount() override { return Ticks; }
  // Unsigned subtraction holds across a wrap of the counter: from 4294967290 to 5 gives 11.
  uint32_t CalcElapsedTime(uint32_t StartTicks, uint32_t EndTicks) override { return EndTicks - StartTicks; }
  std::u16string GetCollationName(int32_t) override { return u"UNI"; }
  void Login(const std::u16string&, const std::u16string&) override {}
  void Logout() override {}
  TVODDatabaseManager* OpenDatabase(const std::u16string&, TVODLockType) override { return nullptr; }
  TVODStoreManager* OpenStore(const std::u16string&, TVODLockType, bool) override { return Store; }
  void CloseStore(TVODStoreManager*& StoreManager) override {
    TVODSessionManager::CloseStore(StoreManager);
    ++StoreCloses;
  }
  void CancelProgress() override { ++Cancelled; }
  int32_t GetThreadID() override { return ThreadID; }
  bool IsUserSession() override { return UserSession; }

  // Not owned, and null until a test sets it; OpenStore then gives null too.
  TVODStoreManager* Store = nullptr;
  int32_t StoreCloses = 0;
};

// A store of named byte strings in memory.
class TTestStoreManager : public TVODStoreManager {
 public:
  std::map<std::u16string, std::string> Files;
  // Counted from 0, afresh after each BeginReadFile: 0 fails the first read, 2 the third, -1 none.
  int32_t FailReadAt = -1;  // the n-th ReadFile call moves nothing
  int32_t Cancels = 0;

  void RefreshFiles(const std::u16string&) override {}
  int64_t BeginReadFile(const std::u16string& FileToRead) override {
    FReading = FileToRead;
    FPos = 0;
    FReads = 0;
    return static_cast<int64_t>(Files.at(FileToRead).size());
  }
  int32_t ReadFile(TVODStream& DestStream, int32_t BytesToRead) override {
    if (FReads++ == FailReadAt) return 0;
    const std::string& Data = Files.at(FReading);
    // The last read is cut to what is left: 10 bytes read 4 at a time give 4, 4, 2 and then 0.
    const int32_t Count = static_cast<int32_t>(std::min<size_t>(BytesToRead, Data.size() - FPos));
    DestStream.Write(Data.data() + FPos, Count);
    FPos += static_cast<size_t>(Count);
    return Count;
  }
  void CancelReadFile() override { ++Cancels; }
  void EndReadFile() override {}
  void BeginWriteFile(const std::u16string& FileToWrite) override {
    FWriting = FileToWrite;
    FPending.clear();
  }
  int32_t WriteFile(TVODStream& SourceStream, int32_t BytesToWrite) override {
    std::string Chunk(static_cast<size_t>(BytesToWrite), '\0');
    const int32_t Got = SourceStream.Read(Chunk.data(), BytesToWrite);
    FPending.append(Chunk.data(), static_cast<size_t>(Got));
    return Got;
  }
  void CancelWriteFile() override { ++Cancels; }
  // The file is replaced whole, and only here, so a cancelled write leaves the old bytes in the
  // map.
  void EndWriteFile() override { Files[FWriting] = FPending; }
  void CopyFile(const std::u16string&, const std::u16string&) override {}
  void RenameFile(const std::u16string&, const std::u16string&) override {}
  void DeleteFile(const std::u16string&) override {}

 private:
  std::u16string FReading;
  std::u16string FWriting;
  std::string FPending;
  size_t FPos = 0;
  int32_t FReads = 0;
};
