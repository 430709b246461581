#include "engine/foundation/commit_scope.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

// Records the steps it is asked for; any step can be made to fail.
struct FakeSubject {
  std::string Steps;
  std::string Failing;

  void Step(const char* Name) {
    Steps += Steps.empty() ? "" : " ";
    Steps += Name;
    if (Failing == Name) throw std::runtime_error(std::string(Name) + " failed");
  }
  void BeginUpdate() { Step("begin"); }
  void EndUpdate() { Step("end"); }
  void CancelUpdate() { Step("cancel"); }
  void BeginRead() { Step("read"); }
  void EndRead() { Step("unread"); }
};

// Runs Body; answers the message of what it threw, or "" when nothing was.
template <typename Body>
std::string Failure(Body Run) {
  try {
    Run();
  } catch (const std::runtime_error& E) {
    return E.what();
  }
  return "";
}

}  // namespace

TEST(CommitScope, AnUpdateIsCancelledOnEveryWayOutButCommit) {
  struct Case {
    const char* Name;
    const char* Failing;  // the subject step that fails
    bool WorkFails;
    bool Commits;
    const char* Steps;
    const char* Reported;
  };
  const Case Cases[] = {
      {"committed", "", false, true, "begin end", ""},
      {"left early", "", false, false, "begin cancel", ""},
      {"work failed", "", true, true, "begin cancel", "work failed"},
      // The file was not rewritten: the cancel reloads it.
      {"end failed", "end", false, true, "begin end cancel", "end failed"},
      // The cancel's own failure never hides the work's.
      {"cancel failed too", "cancel", true, true, "begin cancel", "work failed"},
      // Nothing was begun, so nothing is cancelled.
      {"begin failed", "begin", false, true, "begin", "begin failed"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    FakeSubject Subject{.Steps = "", .Failing = C.Failing};
    const std::string Reported = Failure([&] {
      TVODUpdateScope Update(Subject);
      if (C.WorkFails) throw std::runtime_error("work failed");
      if (C.Commits) Update.Commit();
    });
    EXPECT_EQ(Subject.Steps, C.Steps);
    EXPECT_EQ(Reported, C.Reported);
  }
}

TEST(CommitScope, AnExplicitCancelReportsItsFailureAndRunsOnce) {
  FakeSubject Subject;
  {
    TVODUpdateScope Update(Subject);
    Update.Cancel();
    EXPECT_FALSE(Update.Open());
    Update.Commit();
  }
  EXPECT_EQ(Subject.Steps, "begin cancel");

  FakeSubject Failing{.Steps = "", .Failing = "cancel"};
  const std::string Reported = Failure([&] {
    TVODUpdateScope Update(Failing);
    Update.Cancel();
  });
  EXPECT_EQ(Reported, "cancel failed");
  EXPECT_EQ(Failing.Steps, "begin cancel");
}

TEST(CommitScope, AReadEndsOnceWhicheverWayItIsLeft) {
  FakeSubject Subject;
  EXPECT_EQ(Failure([&] {
              TVODReadScope Read(Subject);
              throw std::runtime_error("work failed");
            }),
            "work failed");
  EXPECT_EQ(Subject.Steps, "read unread");

  // A failed end reaches the caller and is not run again on the way out.
  FakeSubject Failing{.Steps = "", .Failing = "unread"};
  EXPECT_EQ(Failure([&] {
              TVODReadScope Read(Failing);
              Read.End();
            }),
            "unread failed");
  EXPECT_EQ(Failing.Steps, "read unread");
}

TEST(CommitScope, AnyPairCancelsUnlessCommittedAndAFailedEndStillCancels) {
  std::string Steps;
  {
    TVODCommitScope Scope([&] { Steps += "cancel;"; });
    Scope.Commit([&] { Steps += "end;"; });
  }
  EXPECT_EQ(Steps, "end;");
  Steps.clear();
  EXPECT_EQ(Failure([&] {
              TVODCommitScope Scope([&] { Steps += "cancel;"; });
              Scope.Commit([&] {
                Steps += "end;";
                throw std::runtime_error("end failed");
              });
            }),
            "end failed");
  EXPECT_EQ(Steps, "end;cancel;");
}
