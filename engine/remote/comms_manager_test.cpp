/*
 * Joins two comms managers by a loopback socket pair and checks how whole frames travel, stall and
 * fail. Frames are built by the sender, sent whole through Send or cut short through the raw
 * socket, and picked up by the receiver's Receive. Both managers report through hooks that record
 * what they are told, and DoError throws, so a test sees a failure as a caught TOwnerError. A
 * frame larger than the socket may hold is sent from a second thread, because the test's own
 * thread has to be receiving meanwhile.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "engine/foundation/compression.h"
#include "engine/managers/base/engine_manager.h"
#include "engine/managers/base/function_codes.h"
#include "engine/remote/comms.h"
#include "engine/remote/loopback_test_util.h"

namespace {

// Not derived from EVODCommsFrameError, so catching it proves that the failure went through
// DoError and did not escape from the manager as a raw frame error.
class TOwnerError : public Exception {
 public:
  using Exception::Exception;
};

// What an owner does with the hooks: errors become its own exception,
// time-outs and progress are recorded.
class TTestComms : public TVODCommsManager {
 public:
  TTestComms(TVODCompressionManager* Compression, TVODEngineManagerSettings* Settings)
      : TVODCommsManager(nullptr, Compression, Settings) {}

  std::function<void(bool&)> OnTimeout;
  std::vector<std::u16string> Errors;
  std::vector<int32_t> ReceivePercents;
  std::vector<TVODCommsTrace> Traces;

  // With no OnTimeout set, StayConnected is left as it came and the wait goes on.
  void DoTimeout(bool& StayConnected) override {
    if (OnTimeout) OnTimeout(StayConnected);
  }
  void DoReceiveProgress(int32_t, int32_t PercentDone) override { ReceivePercents.push_back(PercentDone); }
  // Has to throw, as RaiseError and FrameFailure count on it. The message is recorded first.
  void DoError(const std::u16string& Message) override {
    Errors.push_back(Message);
    throw TOwnerError(Message);
  }
  void DoTrace(const TVODCommsTrace& Trace) override { Traces.push_back(Trace); }
};

// Both managers share one settings object, and so one signature, but have a compression manager
// each. The managers are declared last because they hold pointers to the members above them and
// must be destroyed before those.
class CommsManager : public ::testing::Test {
 protected:
  CommsManager() : Settings(nullptr), Sender(&Compression, &Settings), Receiver(&ReceiverCompression, &Settings) {
    Sender.Open(&Pair.Client);
    Receiver.Open(Pair.Server.get());
    // Seconds until DoTimeout is called. This does not end a receive by itself, since the hook
    // keeps waiting unless OnTimeout says otherwise.
    Receiver.Timeout = 5;
  }

  // A finished frame of the sender's, not yet sent.
  std::unique_ptr<TVODCommsRequest> Frame(int32_t Code, int32_t BodySize, int32_t R = 0) {
    auto Request = Sender.GetNewRequest();
    Request->Compression = R;
    Request->StartWriting(Code);
    // 31 is odd, so the pattern repeats only after 256 bytes and a shifted or lost piece shows up.
    // Byte 9, for example, is 279 - 256 = 23.
    for (int32_t i = 0; i < BodySize; ++i) Request->WriteStream().WriteByte(static_cast<uint8_t>(i * 31));
    // Whether the body is enciphered is settled here, so a test sets Encrypted on the sender
    // before it calls Frame.
    Request->FinishWriting();
    return Request;
  }

  // Sends the first Count bytes of a frame as they are.
  void SendRaw(TVODCommsMemoryStream& Stream, int32_t Count) {
    // One SendStream call may take fewer bytes than asked; the loop goes on from the position it
    // leaves.
    Stream.SetPosition(0);
    while (Stream.Position() < Count) ASSERT_GT(Pair.Client.SendStream(Stream, Count - Stream.Position()), 0);
  }

  // Receives expecting a failure; answers the owner's message.
  std::u16string ReceiveFailure() {
    std::unique_ptr<TVODCommsRequest> Request;
    bool Stay = true;
    try {
      Receiver.Receive(Request, Stay);
    } catch (const TOwnerError& E) {
      // A receive that fails must not hand a half-filled request to its caller.
      EXPECT_EQ(Request, nullptr);
      return E.Message();
    }
    return u"(no failure)";
  }

  TLoopbackPair Pair;
  TVODEngineManagerSettings Settings;
  TVODCompressionManager Compression;
  TVODCompressionManager ReceiverCompression;
  TTestComms Sender;
  TTestComms Receiver;
};

// The frame is 300032 bytes, so at 65536 a piece it needs at least five. It also exceeds the
// 65536-byte limit before log-in, which is why the receiver is marked as logged in.
TEST_F(CommsManager, LargeFramesCrossInChunksWithProgressAndTrace) {
  Sender.Encrypted = true;
  Receiver.Encrypted = true;
  Receiver.LoggedIn = true;
  auto Request = Frame(vod_function::ExecuteStatement, 300000);
  std::thread Writer([&] {
    Sender.Send(*Request);
    Sender.TraceRequest(*Request, u"big");
  });
  std::unique_ptr<TVODCommsRequest> Reply;
  // Starts false to show that Receive itself sets it to true when a frame arrives.
  bool Stay = false;
  Receiver.ReceiveProgress().Interval = 0;
  Receiver.Receive(Reply, Stay);
  Writer.join();
  ASSERT_NE(Reply, nullptr);
  EXPECT_TRUE(Stay);
  Reply->StartReading();
  TVODCommsMemoryStream& In = Reply->ReadStream();
  ASSERT_EQ(In.Size(), 32 + 300000);
  bool Same = true;
  // Gathered into one flag so that a damaged body gives one failure, not thousands.
  for (int32_t i = 0; i < 300000; ++i) Same = Same && In.Memory()[32 + i] == static_cast<uint8_t>(i * 31);
  EXPECT_TRUE(Same);
  ASSERT_FALSE(Receiver.ReceivePercents.empty());
  EXPECT_EQ(Receiver.ReceivePercents.back(), 100);
  ASSERT_EQ(Sender.Traces.size(), 1u);
  EXPECT_EQ(Sender.Traces[0].FunctionCode, vod_function::ExecuteStatement);
  EXPECT_EQ(Sender.Traces[0].ResultCode, -1);
  EXPECT_EQ(Sender.Traces[0].Size, 32 + 300000);
  EXPECT_EQ(Sender.Traces[0].Info, u"big");
}

// The frame is 100032 bytes against a limit of 65536 before log-in, so its header alone is enough
// to refuse it. The sender's error is caught inside the thread because an exception leaving a
// thread function ends the process.
TEST_F(CommsManager, BeforeLogInALargeFrameIsRefusedAndTheConnectionClosed) {
  auto Request = Frame(vod_function::ExecuteStatement, 100000);
  std::thread Writer([&] {
    try {
      Sender.Send(*Request);
    } catch (const TOwnerError&) {
      // The receiver hangs up in the middle.
    }
  });
  EXPECT_EQ(ReceiveFailure(), u"The stream size received is invalid");
  EXPECT_FALSE(Pair.Server->Connected());
  // Still one block at most: the size was refused before the read stream grew to hold it.
  EXPECT_LE(Receiver.GetNewRequest()->ReadStream().Capacity(), 8192);
  Pair.Client.Disconnect();
  Writer.join();
}

TEST_F(CommsManager, AHugeAnnouncedSizeAllocatesNothing) {
  Receiver.LoggedIn = true;
  Receiver.MaximumFrameSize = 0x7FFFFFD8;
  auto Request = Frame(vod_function::ExecuteStatement, 8);
  TVODCommsMemoryStream& Out = Request->WriteStream();
  // A multiple of 8 and 8 below the absolute limit, so the header passes the size checks once
  // MaximumFrameSize is raised to the same value. It goes into both the aligned and the unaligned
  // size, leaving no padding to object to.
  const int32_t Huge = 0x7FFFFFD8;
  std::memcpy(Out.Memory() + 16, &Huge, 4);
  std::memcpy(Out.Memory() + 20, &Huge, 4);
  SendRaw(Out, 40);
  Pair.Client.Disconnect();
  // The frame grows only with what arrives, so a lie about the size ends as
  // a short frame, not as a two-gigabyte allocation.
  EXPECT_EQ(ReceiveFailure(), u"There was an error while receiving the stream");
  EXPECT_LT(Receiver.GetNewRequest()->ReadStream().Capacity(), 1 << 20);
}

TEST_F(CommsManager, APeerClosingInTheMiddleIsAReceiveError) {
  struct Case {
    int32_t BytesSent;
    const char16_t* Message;
  };
  const Case Cases[] = {
      {0, u"The stream signature was not received"},
      {20, u"The stream signature was not received"},
      {32, u"There was an error while receiving the stream"},
      {3000, u"There was an error while receiving the stream"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.BytesSent);
    // A failed receive closes its connection, so each case needs a new pair. The frame is 4032
    // bytes: 0 and 20 stop before the header is complete, 32 stops right after it and 3000 inside
    // the body.
    TLoopbackPair Fresh;
    Sender.Close();
    Receiver.Close();
    Sender.Open(&Fresh.Client);
    Receiver.Open(Fresh.Server.get());
    auto Request = Frame(vod_function::ExecuteStatement, 4000);
    TVODCommsMemoryStream& Out = Request->WriteStream();
    Out.SetPosition(0);
    while (Out.Position() < C.BytesSent) ASSERT_GT(Fresh.Client.SendStream(Out, C.BytesSent - Out.Position()), 0);
    Fresh.Client.Disconnect();
    EXPECT_EQ(ReceiveFailure(), C.Message);
    EXPECT_FALSE(Fresh.Server->Connected());
  }
}

TEST_F(CommsManager, AHeaderInTwoPiecesIsStillOneFrame) {
  auto Request = Frame(vod_function::PingServer, 3);
  TVODCommsMemoryStream& Out = Request->WriteStream();
  std::thread Writer([&] {
    Out.SetPosition(0);
    // Ten bytes end inside the 16-byte signature, so the receiver has to keep what it has and wait
    // for the other 22 header bytes.
    Pair.Client.SendStream(Out, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    while (Out.Position() < Out.Size()) Pair.Client.SendStream(Out, Out.Size() - Out.Position());
  });
  std::unique_ptr<TVODCommsRequest> Reply;
  bool Stay = false;
  Receiver.Receive(Reply, Stay);
  Writer.join();
  ASSERT_NE(Reply, nullptr);
  Reply->StartReading();
  EXPECT_EQ(Reply->ReadStream().Code, vod_function::PingServer);
  // 32 + 3 bytes: the five bytes of padding that made the frame 40 on the wire are cut by
  // StartReading.
  EXPECT_EQ(Reply->ReadStream().Size(), 35);
}

TEST_F(CommsManager, TimeOutHookDecidesWhetherToKeepWaiting) {
  // Each wait runs out at once, so the hook is called again and again without delay until its
  // third call declines.
  Receiver.Timeout = 0;
  int Calls = 0;
  Receiver.OnTimeout = [&](bool& Stay) {
    if (++Calls == 3) Stay = false;
  };
  const int32_t IdleBefore = Receiver.IdleRequests();
  std::unique_ptr<TVODCommsRequest> Request;
  bool Stay = true;
  Receiver.Receive(Request, Stay);
  EXPECT_EQ(Calls, 3);
  EXPECT_FALSE(Stay);
  EXPECT_EQ(Request, nullptr);
  // The stack had nothing to offer, so the call worked with a new request, and giving it back
  // raises the count by one.
  EXPECT_EQ(Receiver.IdleRequests(), IdleBefore + 1);
  // Declining to stay connected ends the wait but leaves closing the socket to the owner.
  EXPECT_TRUE(Pair.Server->Connected());
}

TEST_F(CommsManager, SendingOnALostConnectionIsReportedThroughTheOwner) {
  Pair.Client.Disconnect();
  // Building a frame needs no connection; the loss is noticed in Send.
  auto Request = Frame(vod_function::PingServer, 0);
  try {
    Sender.Send(*Request);
    FAIL() << "sent";
  } catch (const TOwnerError& E) {
    EXPECT_EQ(E.Message(), u"There was an error while sending the stream");
  }
}

}  // namespace
