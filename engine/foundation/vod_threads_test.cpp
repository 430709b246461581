/*
 * Pins down what callers rely on in the thread, lock, event, timer and owning-stack classes. Two
 * small thread classes supply a body that counts its runs and one that throws, and the cases drive
 * start, wait, termination and failure through public calls. Waits, joins and events put the
 * checks after the other thread's work.
 */
#include "engine/foundation/vod_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>

namespace {

class CountingThread : public TVODThread {
 public:
  explicit CountingThread(bool Suspended) : TVODThread(Suspended) {}
  // Stops the body before this part of the object goes: Execute uses Runs, which would be
  // destroyed before the base destructor runs.
  ~CountingThread() override {
    Terminate();
    WaitFor();
  }
  std::atomic<int> Runs{0};

 protected:
  void Execute() override {
    ++Runs;
    SetReturnValue(7);
  }
};

class ThrowingThread : public TVODThread {
 public:
  ThrowingThread() : TVODThread(true) {}
  ~ThrowingThread() override { WaitFor(); }

 protected:
  void Execute() override { throw std::runtime_error("body failed"); }
};

TEST(TVODThread, SuspendedThreadStartsOnceOnResume) {
  {
    CountingThread Never(true);  // destroyed without an OS thread
    EXPECT_FALSE(Never.Started());
    EXPECT_EQ(Never.WaitFor(), 0u);
  }
  CountingThread Thread(true);
  bool Ended = false;
  // Ended turns true only if the handler runs while Finished() still says false, so the handler
  // has to come before the finished state.
  Thread.SetOnTerminate([&](TVODThread& Sender) { Ended = Sender.Finished() == false; });
  Thread.Resume();
  Thread.Resume();
  EXPECT_EQ(Thread.WaitFor(), 7u);
  EXPECT_EQ(Thread.WaitFor(), 7u);
  EXPECT_EQ(Thread.Runs.load(), 1);
  EXPECT_TRUE(Thread.Finished());
  EXPECT_TRUE(Ended);
  EXPECT_NE(Thread.ThreadID(), 0u);
  EXPECT_FALSE(Thread.Suspended());
  // A running or finished thread cannot be stopped from outside here.
  EXPECT_THROW(Thread.Suspend(), EVODThreadError);
  EXPECT_FALSE(Thread.Suspended());
}

TEST(TVODThread, AnEscapingExceptionIsKeptNotThrown) {
  ThrowingThread Thread;
  Thread.Resume();
  Thread.WaitFor();
  ASSERT_TRUE(Thread.FatalException());
  EXPECT_THROW(std::rethrow_exception(Thread.FatalException()), std::runtime_error);
}

TEST(TVODReadWriteSection, CountsReadersAndExcludesWriters) {
  TVODReadWriteSection Section;
  Section.BeginRead();
  Section.BeginRead();
  Section.BeginRead();
  EXPECT_EQ(Section.Value(), 3);
  // No write is held here; the three readers must still be counted afterwards.
  Section.EndWrite();
  EXPECT_EQ(Section.Value(), 3);
  for (int K = 0; K < 3; ++K) Section.EndRead();
  EXPECT_EQ(Section.Value(), 0);

  // Writers exclude each other: the counter stays exact.
  int Counter = 0;
  auto Work = [&] {
    for (int K = 0; K < 2000; ++K) {
      TVODWriteLock Guard(Section);
      ++Counter;
    }
  };
  std::thread A(Work), B(Work);
  A.join();
  B.join();
  // Two threads of 2000 rounds each: a lost update would leave less than 4000.
  EXPECT_EQ(Counter, 4000);
  EXPECT_EQ(Section.Value(), 0);
}

TEST(TVODEvent, AutoResetsAfterOneWait) {
  TVODEvent Event;
  EXPECT_EQ(Event.WaitFor(0), 0);
  Event.Signal();
  EXPECT_EQ(Event.WaitFor(0), 1);
  EXPECT_EQ(Event.WaitFor(0), 0);
  Event.Signal();
  Event.Reset();
  EXPECT_EQ(Event.WaitFor(0), 0);
}

TEST(TVODThreadTimer, RunsOnlyWithIntervalHandlerAndEnabled) {
  TVODThreadTimer Timer;
  Timer.SetEnabled(true);
  EXPECT_FALSE(Timer.Running());  // no handler
  TVODEvent Ticked;
  std::atomic<int> Ticks{0};
  // With interval 0 set first, giving the enabled timer a handler must not start it.
  Timer.SetInterval(0);
  Timer.SetOnTimer([&](TVODThreadTimer&) {
    ++Ticks;
    Ticked.Signal();
  });
  EXPECT_FALSE(Timer.Running());  // interval 0
  Timer.SetInterval(5);
  EXPECT_TRUE(Timer.Running());
  EXPECT_EQ(Ticked.WaitFor(10000), 1);
  // Stopping a timer with a long interval ends its thread at once.
  Timer.SetInterval(3600000);
  const auto Before = std::chrono::steady_clock::now();
  // The handler refers to Ticked and Ticks, which are destroyed before Timer, so the thread has to
  // end here.
  Timer.SetEnabled(false);
  EXPECT_FALSE(Timer.Running());
  EXPECT_LT(std::chrono::steady_clock::now() - Before, std::chrono::seconds(60));
  EXPECT_GE(Ticks.load(), 1);
}

struct Item {
  int Value;
};

TEST(TVODObjectStack, GrowsInStepsAndPopsTopFirst) {
  TVODObjectStack<Item> Stack;
  for (int K = 1; K <= 129; ++K) Stack.Push(std::make_unique<Item>(Item{K}));
  EXPECT_EQ(Stack.Count(), 129);
  // One item more than 128 gives 256 slots: capacity grows in blocks, not per push.
  EXPECT_EQ(Stack.Capacity(), 256);
  EXPECT_EQ(Stack.Peek()->Value, 129);
  EXPECT_EQ(Stack.Pop()->Value, 129);
  // A null takes a slot of its own: 129 - 1 + 1 - 1 leaves 128.
  Stack.Push(nullptr);
  EXPECT_EQ(Stack.Pop(), nullptr);
  EXPECT_EQ(Stack.Count(), 128);
  TVODObjectStack<Item> Empty;
  EXPECT_EQ(Empty.Pop(), nullptr);
  EXPECT_EQ(Empty.Peek(), nullptr);
}

TEST(TVODThreadStack, ClearEndsEveryThread) {
  TVODThreadStack Stack;
  // One thread is started and the other is not; Clear has to end both.
  Stack.Push(TVODThread::New<CountingThread>(false));
  Stack.Push(std::make_unique<CountingThread>(true));
  EXPECT_EQ(Stack.Count(), 2);
  auto Top = Stack.Pop();
  EXPECT_NE(Top, nullptr);
  Stack.Push(std::move(Top));
  Stack.Clear();
  EXPECT_EQ(Stack.Count(), 0);
}

}  // namespace
