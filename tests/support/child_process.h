#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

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

}  // namespace qvs_test
