#pragma once

// The shop programs' process plumbing: every engine runs in a forked child
// (the parent never holds one, so a killed writer's locks and hot journal
// are met by the next child that opens the folder), and children report
// through pipes.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

#include "bench/shop/shop_work.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/text.h"

// Present in the address sanitizer's run-time only; elsewhere null.
extern "C" void __sanitizer_purge_allocator() __attribute__((weak));

namespace shop_test {

// A child running Body with the write end of a pipe; the parent reads.
class Child {
 public:
  explicit Child(const std::function<int(int Out)>& Body) {
    int Fds[2];
    if (::pipe(Fds) != 0) throw std::runtime_error("pipe");
    // Under the address sanitizer a child's every allocation would recycle
    // a chunk from the parent's quarantine and so copy, page by page, the
    // parent's heap it shares until it writes: most of a short-lived
    // child's time. Drained first, the child starts on fresh pages.
    if (__sanitizer_purge_allocator) __sanitizer_purge_allocator();
    FPid = ::fork();
    if (FPid < 0) throw std::runtime_error("fork");
    if (FPid == 0) {
      ::close(Fds[0]);
      int Status = 1;
      try {
        Status = Body(Fds[1]);
      } catch (const Exception& E) {
        std::fprintf(stderr, "child %d: %s\n", static_cast<int>(::getpid()), ToUtf8(E.Message()).c_str());
      } catch (const std::exception& E) {
        std::fprintf(stderr, "child %d: %s\n", static_cast<int>(::getpid()), E.what());
      }
      ::_exit(Status);
    }
    ::close(Fds[1]);
    FIn = Fds[0];
  }
  ~Child() {
    if (FPid > 0) Kill();
    if (FIn >= 0) ::close(FIn);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  int In() const { return FIn; }
  // SIGKILL: nothing of the child's runs after it.
  void Kill() {
    ::kill(FPid, SIGKILL);
    Wait();
  }
  // The child's exit status (-1 when it did not exit on its own).
  int Wait() {
    int Status = 0;
    ::waitpid(FPid, &Status, 0);
    FPid = -1;
    return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
  }
  // Reads until Lines whole lines have come (kept for ReadAll) or the pipe
  // closed.
  void WaitForLines(int Lines) {
    char Byte;
    while (std::count(FRead.begin(), FRead.end(), '\n') < Lines && ::read(FIn, &Byte, 1) == 1) FRead += Byte;
  }
  // Everything the child wrote until it closed the pipe.
  std::string ReadAll() {
    std::string Text = std::move(FRead);
    FRead.clear();
    char Buffer[4096];
    for (ssize_t N; (N = ::read(FIn, Buffer, sizeof Buffer)) > 0;) Text.append(Buffer, static_cast<size_t>(N));
    return Text;
  }

 private:
  pid_t FPid = -1;
  int FIn = -1;
  std::string FRead;
};

inline void WriteText(int Out, const std::string& Text) {
  for (size_t Done = 0; Done < Text.size();) {
    const ssize_t N = ::write(Out, Text.data() + Done, Text.size() - Done);
    if (N <= 0) return;
    Done += static_cast<size_t>(N);
  }
}

inline std::string NewFolder(const char* Name) {
  const char* Base = std::getenv("QVS_TEST_TMP");
  std::filesystem::path Root = Base && *Base ? Base : std::filesystem::temp_directory_path();
  std::filesystem::create_directories(Root);
  std::string Pattern = (Root / (std::string(Name) + ".XXXXXX")).string();
  if (!::mkdtemp(Pattern.data())) throw std::runtime_error("mkdtemp");
  return Pattern;
}

inline int ArgOr(int argc, char** argv, const char* Name, int Default) {
  for (int I = 1; I + 1 < argc; ++I)
    if (std::string(argv[I]) == Name) return std::atoi(argv[I + 1]);
  return Default;
}

// Makes the company (schema and Items items) in a child of its own.
inline void MakeCompany(const std::string& Root, int32_t Items, uint64_t Seed) {
  Child Maker([&](int) {
    shop::EngineShop Engine(Root + "/config", Root + "/company", true);
    Engine.LoadItems(Items, Seed);
    return 0;
  });
  if (Maker.Wait() != 0) throw std::runtime_error("the company could not be made");
}

// Opens the company in a child and checks it; empty when all holds.
inline std::string CheckCompany(const std::string& Root, int64_t HighestReported, int64_t ExpectSales = -1) {
  Child Checker([&](int Out) {
    shop::EngineShop Engine(Root + "/config", Root + "/company", false, "Check");
    std::string Verdict = Engine.CheckConsistency(HighestReported);
    if (Verdict.empty() && ExpectSales >= 0) {
      const shop::CheckValues V = Engine.Counts();
      if (V.Sales != ExpectSales || V.Lines != ExpectSales * shop::kLinesPerSale)
        Verdict = "expected " + std::to_string(ExpectSales) + " sales, found " + std::to_string(V.Sales) +
                  " with " + std::to_string(V.Lines) + " lines";
    }
    WriteText(Out, Verdict.empty() ? "ok" : Verdict);
    return 0;
  });
  const std::string Verdict = Checker.ReadAll();
  const int Status = Checker.Wait();
  if (Status != 0) return "the checker could not open the company (exit " + std::to_string(Status) + ")";
  return Verdict == "ok" ? std::string() : Verdict;
}

}  // namespace shop_test
