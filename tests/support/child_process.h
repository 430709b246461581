#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace qvs_test {

// Runs Child in a forked process that reports its verdict over a pipe and
// waits for the parent's word before it ends (ending drops its locks), or
// is killed outright, as a crash would end it.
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
    char Go = 'g';
    (void)!::write(FToChild[1], &Go, 1);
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
    for (int Fd : {FToParent[0], FToParent[1], FToChild[0], FToChild[1]}) ::close(Fd);
  }

  pid_t FPid = -1;
  int FToParent[2]{};
  int FToChild[2]{};
};

}  // namespace qvs_test
