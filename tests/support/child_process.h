#pragma once

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace qvs_test {

// Runs Child in a forked process that reports its verdict over a pipe and
// waits for the parent's word before it ends (ending drops its locks), or
// is killed outright, as a crash would end it. A child that dies on its own
// before its verdict reads as not ready.
class ChildProcess {
 public:
  template <class Body>
  explicit ChildProcess(Body&& Child) {
    if (::pipe(FToParent) != 0 || ::pipe(FToChild) != 0) throw std::runtime_error("pipe");
    FPid = ::fork();
    if (FPid < 0) throw std::runtime_error("fork");
    if (FPid == 0) {
      char Status = Child() ? 'y' : 'n';
      (void)!::write(FToParent[1], &Status, 1);
      char Go;
      (void)!::read(FToChild[0], &Go, 1);
      ::_exit(0);
    }
    // The parent keeps only its own ends: a child that dies before its
    // verdict then reads as an end of file, not as a wait for ever.
    ::close(FToParent[1]);
    ::close(FToChild[0]);
    FToParent[1] = FToChild[0] = -1;
  }
  ~ChildProcess() { Finish(); }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The child's verdict on its own steps, once it is ready.
  bool Ready() {
    char Status = 'n';
    return ::read(FToParent[0], &Status, 1) == 1 && Status == 'y';
  }
  void Finish() {
    if (FPid <= 0) return;
    // A child that died already has closed its end: no SIGPIPE for that.
    struct sigaction Ignore {}, Saved {};
    Ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &Ignore, &Saved);
    char Go = 'g';
    (void)!::write(FToChild[1], &Go, 1);
    ::sigaction(SIGPIPE, &Saved, nullptr);
    Reap();
  }
  // SIGKILL: no destructor, no flush, no unlock runs in the child.
  void Kill() {
    if (FPid <= 0) return;
    ::kill(FPid, SIGKILL);
    Reap();
  }

 private:
  void Reap() {
    int Status = 0;
    ::waitpid(FPid, &Status, 0);
    FPid = -1;
    for (int Fd : {FToParent[0], FToParent[1], FToChild[0], FToChild[1]})
      if (Fd >= 0) ::close(Fd);
  }

  pid_t FPid = -1;
  int FToParent[2]{};
  int FToChild[2]{};
};

// Runs this test program afresh as a process of its own (its own engine,
// its own windows: nothing of the parent's state crosses), running only the
// tests Filter names, with Vars ("NAME=value") added to its environment.
// The parent's test-runner settings stay behind, so a sharded parent's
// child runs its one test. Descriptors without close-on-exec are inherited.
inline pid_t SpawnSelf(const std::string& Filter, const std::vector<std::string>& Vars) {
  std::vector<std::string> All = Vars;
  for (char** E = environ; *E != nullptr; ++E)
    if (std::string_view(*E).rfind("GTEST_", 0) != 0) All.emplace_back(*E);
  std::vector<char*> Envp;
  for (std::string& V : All) Envp.push_back(V.data());
  Envp.push_back(nullptr);
  std::string Self = "/proc/self/exe";
  std::string Filtering = "--gtest_filter=" + Filter;
  char* Argv[] = {Self.data(), Filtering.data(), nullptr};
  pid_t Pid = -1;
  if (::posix_spawn(&Pid, Self.c_str(), nullptr, nullptr, Argv, Envp.data()) != 0) throw std::runtime_error("spawn");
  return Pid;
}

// Waits for a child of this process until Deadline; one still running then
// is killed. Answers its exit status, -1 when it did not exit on its own.
inline int WaitOrKill(pid_t Pid, std::chrono::steady_clock::time_point Deadline) {
  int Status = 0;
  for (;;) {
    const pid_t Done = ::waitpid(Pid, &Status, WNOHANG);
    if (Done == Pid) return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
    if (Done < 0) return -1;
    if (std::chrono::steady_clock::now() >= Deadline) {
      ::kill(Pid, SIGKILL);
      ::waitpid(Pid, &Status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Reads Count bytes from Fd, waiting at most Millis in all; answers how
// many came (fewer on a time-out or an end of file).
inline int ReadWithin(int Fd, char* Into, int Count, int Millis) {
  const auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(Millis);
  int Got = 0;
  while (Got < Count) {
    const auto Left =
        std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - std::chrono::steady_clock::now()).count();
    if (Left <= 0) break;
    pollfd P{Fd, POLLIN, 0};
    if (::poll(&P, 1, static_cast<int>(Left)) <= 0) break;
    const ssize_t N = ::read(Fd, Into + Got, static_cast<size_t>(Count - Got));
    if (N <= 0) break;
    Got += static_cast<int>(N);
  }
  return Got;
}

}  // namespace qvs_test
