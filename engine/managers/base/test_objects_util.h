#pragma once

// Lockable objects and file managers for the tests of the lock, log and
// configuration-file managers.

#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "engine/catalog/lock_layout.h"
#include "engine/catalog/lockable.h"
#include "engine/catalog/vod_config.h"
#include "engine/foundation/locales.h"
#include "engine/foundation/memory_file.h"
#include "engine/foundation/os_file.h"
#include "engine/foundation/vod_exception.h"

// A configuration that hashes its built-in passwords cheaply.
inline std::unique_ptr<TVODConfig> MakeTestConfig() {
  TVODConfigSettings Settings;
  Settings.PasswordIterations = 1;
  return std::make_unique<TVODConfig>(Settings);
}

// The database of a database lock file.
class TestDatabaseObject : public TVODLockableConfigObject {
 public:
  explicit TestDatabaseObject(TVODConfig* Config) : TVODLockableConfigObject(Config) { SetName(u"Shop"); }
  std::u16string GetTypeName() const override { return u"database"; }
};

// A table with lock slot L in a database lock file.
class TestTableObject : public TVODLockableConfigObject {
 public:
  TestTableObject(TVODConfig* Config, int32_t LockSlot) : TVODLockableConfigObject(Config), FSlot(LockSlot) {
    SetName(u"Stock");
  }
  std::u16string GetTypeName() const override { return u"table"; }
  int64_t GetLockOffset(TVODLockType LockType) const override {
    using namespace vod_lock_layout;
    switch (LockType) {
      case ltShared:
      case ltExclusive: return TableSharedOffset(FSlot);
      case ltRead:
      case ltWrite: return TableReadWriteOffset(FSlot);
      case ltTransaction: return TableTransactionOffset(FSlot);
      default: return 0;
    }
  }
  int64_t GetLockRange(TVODLockType LockType) const override {
    if (LockType == ltNone) return 0;
    return LockType == ltTransaction ? 1 : vod_lock_layout::kRegionSize;
  }

 private:
  int32_t FSlot;
};

// A memory file manager that cannot create files, as on read-only media.
class RefusingFileManager : public TVODMemoryFileManager {
 public:
  explicit RefusingFileManager(TVODEnvironment* Environment) : TVODMemoryFileManager(Environment) {}
  std::unique_ptr<TVODFile> CreateFileObject() override { return std::make_unique<RefusingFile>(this); }

 private:
  class RefusingFile : public TVODMemoryFile {
   public:
    using TVODMemoryFile::TVODMemoryFile;
    std::unique_ptr<TVODFileStream> CreateNew() override {
      throw EVODException(vod_error::FileManager, u"File manager error (read-only media)");
    }
  };
};

// Runs Body in a child process and gives its exit status. The child opens
// its own files after the fork and never returns into the test runner.
template <class Body>
pid_t ForkChild(Body&& Run) {
  const pid_t Pid = ::fork();
  if (Pid == 0) {
    int Code = 1;
    try {
      Code = Run();
    } catch (...) {
      Code = 99;
    }
    ::_exit(Code);
  }
  return Pid;
}

inline int WaitChild(pid_t Pid) {
  int Status = 0;
  if (::waitpid(Pid, &Status, 0) != Pid) return -1;
  return WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
}

// A one-byte message pipe between parent and child.
class Pipe {
 public:
  Pipe() {
    if (::pipe(FEnds) != 0) FEnds[0] = FEnds[1] = -1;
  }
  ~Pipe() {
    for (int End : FEnds)
      if (End >= 0) ::close(End);
  }
  void Send(char Value) { (void)!::write(FEnds[1], &Value, 1); }
  char Receive() {
    char Value = 0;
    return ::read(FEnds[0], &Value, 1) == 1 ? Value : '\0';
  }

 private:
  int FEnds[2];
};
