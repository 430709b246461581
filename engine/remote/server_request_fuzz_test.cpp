// Hostile clients: every request the server serves, before and after a
// log-in, sent with its payload damaged at random (counts, lengths,
// handles, rows, parameter lists), and now and then a whole frame damaged
// on the wire. Whatever comes, the server answers with its own error or
// drops that one connection: it never crashes, never raises a failure
// outside the engine's errors, never stops answering, and keeps serving
// everyone else.
//
// The run is a fixed number of inputs from a fixed seed, printed at the
// start; QVS_FUZZ_LOOPS runs more inputs and QVS_STREAM_FUZZ_SEED another
// sequence (an input is replayed by its seed and number).
//
// Left out: the script debugger's requests (363, 368 to 372), which wait
// for the debugger by design until the script pauses or ends.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

#include "engine/catalog/stores.h"
#include "engine/foundation/mutated_streams_test_util.h"
#include "engine/remote/server_test_util.h"

using namespace server_test;

namespace {

using Bytes = std::vector<uint8_t>;

// One request in its undamaged form. The run damages a copy of the payload for each input and
// leaves the seed itself as it is, so the same seed can be drawn again later.
struct TSeed {
  int32_t Code;
  Bytes Payload;
};

// Runs the writer against a scratch stream and copies the bytes out before the stream goes. An
// empty writer gives an empty payload, which is how requests without a body are listed.
Bytes BytesOf(const Writer& Write) {
  TVODMemoryStream S(1);
  if (Write) Write(S);
  return Bytes(S.Memory(), S.Memory() + S.Size());
}

// The server's data is made once in the constructor; connections and handles come and go with
// Establish and DropClient. The seed lists hold handle values as plain bytes, so a list built
// before a new Establish names handles of the old connection and has to be built again.
class ServerRequestFuzz : public ServerSqlTest {
 protected:
  ServerRequestFuzz() {
    EXPECT_EQ(Run(u"CREATE TABLE Item (Code INTEGER, Name VARCHAR(20), Qty INTEGER, Memo CLOB, PRIMARY KEY (Code))"),
              0);
    EXPECT_EQ(Run(u"CREATE INDEX ByName ON Item (Name)"), 0);
    EXPECT_EQ(Run(u"INSERT INTO Item VALUES (1, 'one', 10, 'a'), (2, 'two', 20, NULL), (3, 'three', 30, 'ccc')"), 3);
    EXPECT_EQ(Run(u"CREATE PROCEDURE Twice (IN A INTEGER, OUT B INTEGER) BEGIN SET B = A * 2; END"), 0);
    // The store added below gets the relative path "files", so the directory is made before
    // anything can open it.
    std::filesystem::create_directories(Folder / "files");
    // The store goes straight into the session's configuration instead of through a request. The
    // session comes back locked, so the Unlock at the end of this block must be reached before the
    // client sends anything more.
    auto* Session = Engine->AcquireServerSession(Client->Handle, true);
    Session->ConfigManager()->BeginUpdate();
    auto* Stores = static_cast<TVODPrivilegedConfigObjects*>(Session->Config()->Stores());
    std::unique_ptr<TVODConfigObject> Member = Stores->GetNewObject(Session->CurrentUser());
    auto* Store = static_cast<TVODStore*>(Member.get());
    Store->SetName(u"Files");
    Store->SetStoreType(kStoreLocal);
    Store->SetPath(u"files");
    // The move hands over ownership but leaves the object where it is, so the raw Store pointer
    // still serves for the grant that follows.
    Stores->Add(std::move(Member));
    Store->GrantDefaultPrivileges();
    Session->ConfigManager()->EndUpdate();
    Session->Unlock();
    // Rows and bookmarks in the forms a client sends, made as a client's
    // cursor makes them.
    WithLocalCursor(u"Item", [&](TVODCursor& C) {
      // The cursor has to stand on a row before GetCurrentRow can fill one. The saved row begins
      // with its slot number in four bytes, which RowsNumberedBelowOneAreNoRows relies on.
      C.First();
      std::unique_ptr<TVODCursorRow> Row = C.CreateRow(false);
      C.GetCurrentRow(*Row, false);
      TVODMemoryStream Plain(1), Flagged(1), Full(1), Mark(1), Key(1);
      // Three forms of the same row, because the requests differ in which they read: 216 and 240
      // get the plain one, 230, 231, 234, 237 and 238 the flagged one, 235, 236 and 243 the full
      // one. A seed with the wrong form would not be a payload that works.
      Row->Save(Plain);
      Row->Save(Flagged, false, true);
      Row->Save(Full, true, true);
      Row->BookmarkValues().Save(Mark);
      Row->KeyValues().Save(Key);
      // The streams end with this callback, so their bytes are copied into the fixture.
      RowPlain.assign(Plain.Memory(), Plain.Memory() + Plain.Size());
      RowFlagged.assign(Flagged.Memory(), Flagged.Memory() + Flagged.Size());
      RowFull.assign(Full.Memory(), Full.Memory() + Full.Size());
      Bookmark.assign(Mark.Memory(), Mark.Memory() + Mark.Size());
      KeyBytes.assign(Key.Memory(), Key.Memory() + Key.Size());
    });
    // Only the input side of Twice is sent: A = 21, from which the procedure would set B to 42.
    // The same bytes also serve as the parameter list of the user-defined request.
    TVODParamValues Params(1);
    TVODParamValue* P = Params.CreateNew();
    P->SetName(u"A");
    P->SetParamType(kParamInput);
    P->SetDataType(6);
    P->SetAsInteger(21);
    ParamBytes = BytesOf([&](TVODMemoryStream& S) { Params.Save(S); });
  }

  // Logged out, so that no session is left holding the table (a damaged
  // reconnection may have taken it over).
  void DropClient() {
    if (!Client) return;
    // The handle is read first because the client object is gone by the time the server is asked
    // to remove the session.
    const int32_t Old = Client->Handle;
    if (Client->Post(vod_function::LogoutFromSession)) Client->ClosedByServer();
    Client.reset();
    // Covers the case where the log-out could not be posted or did not reach the session. The
    // result is ignored, since after a normal log-out there may be nothing left to remove.
    Engine->RemoveServerSession(Old);
  }

  // A logged-in connection with a handle of every kind; false when the
  // server refused something on the way.
  bool Establish() {
    // The order of the steps matters: the cursor, statement, procedure and script are opened in
    // the database Shop, and the filter on the cursor, so each needs the handle made before it.
    // Starting with DropClient keeps two logged-in clients of this fixture from existing side by
    // side.
    DropClient();
    Client = LoggedInClient();
    // An accepted request answers with the new handle as the first integer of its body. A refusal
    // becomes 0, which the check at the end reads as failure, so a later step may send a 0 handle
    // without harm to the result.
    const auto Handle = [&](int32_t Code, const Writer& Write) {
      TReply Reply = Client->Send(Code, Write);
      return Reply.Code == 0 ? Reply.Body().ReadInteger() : 0;
    };
    Shop = Handle(vod_function::OpenDatabase, [](TVODMemoryStream& S) {
      S.WriteString(u"Shop");
      S.WriteByte(ltShared);
    });
    Cursor = Handle(123, [&](TVODMemoryStream& S) {
      S.WriteInteger(Shop);
      S.WriteString(u"");
      S.WriteString(u"Item");
      S.WriteBoolean(false);
      S.WriteBoolean(false);
    });
    Statement = Handle(250, [&](TVODMemoryStream& S) {
      S.WriteInteger(Shop);
      S.WriteString(u"UPDATE Item SET Qty = Qty + 1 WHERE Code = 2");
    });
    Procedure = Handle(260, [&](TVODMemoryStream& S) {
      S.WriteInteger(Shop);
      S.WriteString(u"Twice");
    });
    // The script declares the variable i because the seed for request 374 asks for a variable by
    // that name.
    Script = Handle(360, [&](TVODMemoryStream& S) {
      S.WriteInteger(Shop);
      S.WriteString(u"SCRIPT BEGIN DECLARE i INTEGER DEFAULT 0;\nSET i = i + 1;\nEND");
    });
    Store = Handle(vod_function::OpenStore, [](TVODMemoryStream& S) {
      S.WriteString(u"Files");
      S.WriteByte(ltShared);
    });
    Filter = Handle(222, [&](TVODMemoryStream& S) {
      S.WriteInteger(Cursor);
      S.WriteString(u"Qty > 10");
      S.WriteBoolean(false);
      S.WriteBoolean(false);
      S.WriteBoolean(false);
    });
    // One missing handle is enough to fail, since the seeds built from it would be refused for the
    // handle alone and the damaged part of the payload would not be reached.
    return Shop > 0 && Cursor > 0 && Statement > 0 && Procedure > 0 && Script > 0 && Store > 0 && Filter > 0;
  }

  // Every request served after a log-in, with a payload that works.
  std::vector<TSeed> LoggedInSeeds() {
    std::vector<TSeed> Seeds;
    // The writer runs at once, inside Add, so capturing local lambdas and handles by reference is
    // sound and the bytes show the handles as they are now.
    const auto Add = [&](int32_t Code, const Writer& Write) { Seeds.push_back({Code, BytesOf(Write)}); };
    const auto Raw = [](TVODMemoryStream& S, const Bytes& B) {
      if (!B.empty()) S.Write(B.data(), static_cast<int32_t>(B.size()));
    };
    // The block many cursor requests share: a bookmark followed by two flags. Kept in one place so
    // that the layouts below stay in step.
    const auto Sync = [&](TVODMemoryStream& S) {
      Raw(S, Bookmark);
      S.WriteBoolean(false);
      S.WriteBoolean(false);
    };
    const int32_t N = 5;
    Add(vod_function::OpenDatabase, [](TVODMemoryStream& S) {
      S.WriteString(u"Shop");
      S.WriteByte(ltShared);
    });
    // Requests that close a handle are in the list as well, so later inputs may name a handle that
    // is already gone. That is a wanted case; the run renews all handles from time to time.
    Add(vod_function::CloseDatabase, [&](TVODMemoryStream& S) { S.WriteInteger(Shop); });
    Add(vod_function::OpenStore, [](TVODMemoryStream& S) {
      S.WriteString(u"Files");
      S.WriteByte(ltShared);
    });
    Add(vod_function::CloseStore, [&](TVODMemoryStream& S) { S.WriteInteger(Store); });
    Add(vod_function::StartTransaction, [&](TVODMemoryStream& S) {
      S.WriteInteger(Shop);
      S.WriteInteger(1);
      S.WriteString(u"Item");
      S.WriteInteger(-1);
    });
    Add(vod_function::CommitTransaction, [&](TVODMemoryStream& S) {
      S.WriteInteger(Shop);
      S.WriteBoolean(true);
      S.WriteBoolean(false);
    });
    Add(vod_function::RollbackTransaction, [&](TVODMemoryStream& S) { S.WriteInteger(Shop); });
    Add(123, [&](TVODMemoryStream& S) {
      S.WriteInteger(Shop);
      S.WriteString(u"");
      S.WriteString(u"Item");
      S.WriteBoolean(false);
      S.WriteBoolean(false);
    });
    // Codes grouped in one loop take the same payload layout. A code whose layout changes has to
    // leave its group, or its seed stops being a working one.
    for (int32_t Code : {180, 221, 227, 241}) Add(Code, [&](TVODMemoryStream& S) {
        S.WriteInteger(Cursor);
        Sync(S);
        S.WriteInteger(N);
      });
    for (int32_t Code : {181, 184, 232, 233}) Add(Code, [&](TVODMemoryStream& S) { S.WriteInteger(Cursor); });
    Add(183, [&](TVODMemoryStream& S) {
      S.WriteInteger(Cursor);
      S.WriteBoolean(false);
      S.WriteInteger(N);
    });
    Add(190, [&](TVODMemoryStream& S) {
      S.WriteInteger(Cursor);
      S.WriteInteger(1);
      S.WriteInteger(1);
      S.WriteBoolean(false);
    });
    Add(200, [&](TVODMemoryStream& S) {
      S.WriteInteger(Cursor);
      S.WriteInteger(1);
      Sync(S);
      S.WriteInteger(N);
    });
    for (int32_t Code : {210, 211}) Add(Code, [&](TVODMemoryStream& S) {
        S.WriteInteger(Cursor);
        S.WriteInteger(N);
      });
    for (int32_t Code : {212, 213}) Add(Code, [&](TVODMemoryStream& S) {
        S.WriteInteger(Cursor);
        Sync(S);
        S.WriteInteger(N);
      });
    for (int32_t Code : {214, 215}) Add(Code, [&](TVODMemoryStream& S) {
        S.WriteInteger(Cursor);
        S.WriteInteger(2);
        S.WriteInteger(N);
      });
    Add(216, [&](TVODMemoryStream& S) {
      S.WriteInteger(Cursor);
      Raw(S, RowPlain);
      S.WriteInteger(N);
    });
    Add(217, [&](TVODMemoryStream& S) {
      S.WriteInteger(Cursor);
      Raw(S, Bookmark);
      S.WriteInteger(N);
    });
    Add(219, [&](TVODMemoryStream& S) {
      S.WriteInteger(Cursor);
      Raw(S, KeyBytes);
      S.WriteBoolean(true);
      S.WriteBoolean(false);
      Sync(S);
      S.WriteInteger(N);
    });
    Add(220, [&](TVODMemoryStream& S) {
      S.WriteInteger(Cursor);
      Raw(S, KeyBytes);
      Raw(S, KeyBytes);
      Sync(S);
      S.WriteInteger(N);
    });
    Add(222, [&](TVODMemoryStream& S) {
      S.WriteInteger(Cursor);
      S.WriteString(u"Name LIKE 't%' AND Qty > 5");
      S.WriteBoolean(true);
      S.WriteBoolean(false);
      S.WriteBoolean(true);
    });
    for (int32_t Code : {223, 224, 225}) Add(Code, [&](TVODMemoryStream& S) {
        S.WriteInteger(Cursor);
        S.WriteInteger(Filter);
        Sync(S);
        S.WriteInteger(N);
      });
    Add(226, [&](TVODMemoryStream& S) {
      S.WriteInteger(Cursor);
      S.WriteInteger(1);
      S.WriteInteger(2);
      Sync(S);
      S.WriteInteger(N);
    });
    Add(230, [&](TVODMemoryStream& S) {
      S.WriteInteger(Cursor);
      Raw(S, RowFlagged);
      S.WriteInteger(-1);
      S.WriteInteger(-1);
    });
    for (int32_t Code : {231, 238}) Add(Code, [&](TVODMemoryStream& S) {
        S.WriteInteger(Cursor);
        Raw(S, RowFlagged);
      });
    for (int32_t Code : {234, 237}) Add(Code, [&](TVODMemoryStream& S) {
        S.WriteInteger(Cursor);
        Raw(S, RowFlagged);
        Sync(S);
        S.WriteInteger(N);
      });
    Add(235, [&](TVODMemoryStream& S) {
      S.WriteInteger(Cursor);
      Raw(S, RowFull);
      S.WriteInteger(N);
    });
    Add(236, [&](TVODMemoryStream& S) {
      S.WriteInteger(Cursor);
      Raw(S, RowFull);
      Sync(S);
      S.WriteInteger(N);
    });
    Add(240, [&](TVODMemoryStream& S) {
      S.WriteInteger(Cursor);
      // The row's size goes ahead of its bytes here. In the seed the two agree; damage to either
      // makes the stated length differ from what follows.
      S.WriteInteger(static_cast<int32_t>(RowPlain.size()));
      Raw(S, RowPlain);
      Sync(S);
      S.WriteInteger(N);
    });
    Add(243, [&](TVODMemoryStream& S) {
      S.WriteInteger(Cursor);
      S.WriteBoolean(true);
      S.WriteInteger(static_cast<int32_t>(RowFull.size()));
      Raw(S, RowFull);
      Sync(S);
      S.WriteInteger(N);
    });
    // A query with a parameter and grouping, so that preparing is tried on more than the simple
    // UPDATE that Establish uses.
    Add(250, [&](TVODMemoryStream& S) {
      S.WriteInteger(Shop);
      S.WriteString(u"SELECT Name, COUNT(*) FROM Item WHERE Qty > :Q GROUP BY Name");
    });
    Add(251, [&](TVODMemoryStream& S) {
      S.WriteInteger(Statement);
      for (bool Want : {true, false, true}) S.WriteBoolean(Want);
      S.WriteInteger(0);
      for (bool Want : {true, true, true}) S.WriteBoolean(Want);
      S.WriteInteger(0);
    });
    Add(252, [&](TVODMemoryStream& S) { S.WriteInteger(Statement); });
    Add(260, [&](TVODMemoryStream& S) {
      S.WriteInteger(Shop);
      S.WriteString(u"Twice");
    });
    Add(261, [&](TVODMemoryStream& S) {
      S.WriteInteger(Procedure);
      for (bool Want : {true, true, true}) S.WriteBoolean(Want);
      Raw(S, ParamBytes);
    });
    Add(262, [&](TVODMemoryStream& S) { S.WriteInteger(Procedure); });
    Add(361, [&](TVODMemoryStream& S) {
      S.WriteInteger(Script);
      for (bool Want : {true, true, true}) S.WriteBoolean(Want);
      S.WriteInteger(0);
    });
    for (int32_t Code : {362, 364, 373}) Add(Code, [&](TVODMemoryStream& S) { S.WriteInteger(Script); });
    for (int32_t Code : {365, 366, 367}) Add(Code, [&](TVODMemoryStream& S) {
        S.WriteInteger(Script);
        S.WriteInteger(2);
      });
    Add(374, [&](TVODMemoryStream& S) {
      S.WriteInteger(Script);
      S.WriteString(u"i");
    });
    for (int32_t Code : {300, 301, 303, 304}) Add(Code, {});
    Add(401, [&](TVODMemoryStream& S) {
      S.WriteInteger(Store);
      S.WriteString(u"*");
    });
    for (int32_t Code : {402, 406, 412}) Add(Code, [&](TVODMemoryStream& S) {
        S.WriteInteger(Store);
        S.WriteString(u"note.txt");
      });
    Add(403, [&](TVODMemoryStream& S) {
      S.WriteInteger(Store);
      S.WriteInteger(100);
    });
    for (int32_t Code : {404, 405, 408, 409}) Add(Code, [&](TVODMemoryStream& S) { S.WriteInteger(Store); });
    Add(407, [&](TVODMemoryStream& S) {
      S.WriteInteger(Store);
      // The count 5 matches the five letters written next, without the closing zero of the
      // literal. Damage can make it claim more or fewer bytes than there are.
      S.WriteInteger(5);
      S.Write("hello", 5);
    });
    for (int32_t Code : {410, 411}) Add(Code, [&](TVODMemoryStream& S) {
        S.WriteInteger(Store);
        S.WriteString(u"note.txt");
        S.WriteString(u"copy.txt");
      });
    Add(vod_function::UserDefinedRequest, [&](TVODMemoryStream& S) {
      S.WriteString(u"Anything");
      Raw(S, ParamBytes);
    });
    Add(vod_function::LoginToSession, [](TVODMemoryStream& S) {
      S.WriteString(u"Administrator");
      S.WriteString(u"ZorvaNight");
    });
    // Ends the session when it is served. The run notices through its check with request 300 and
    // logs in again.
    Add(vod_function::LogoutFromSession, {});
    for (int32_t Code : {182, 242, 9998, 12345}) Add(Code, {});
    return Seeds;
  }

  // What a connection that has not logged in may send.
  std::vector<TSeed> LogInSeeds() {
    // Needs a connected Client, because the reconnection seed copies its handle and unique id.
    // Call it after Establish.
    std::vector<TSeed> Seeds;
    // Connecting and reconnecting both start with this block; the session options follow it in the
    // one, the session's handle and unique id in the other.
    const auto Identity = [](TVODMemoryStream& S) {
      S.WriteLargeInt(22400);
      S.WriteInteger(3);
      S.WriteString(u"fuzz client");
      S.WriteBoolean(false);
      S.WriteString(u"proc");
      S.WriteString(u"sess");
    };
    Seeds.push_back({vod_function::ConnectSession, BytesOf([&](TVODMemoryStream& S) {
                       Identity(S);
                       S.WriteString(u"description");
                       S.WriteInteger(77);
                       S.WriteBoolean(false);
                       S.WriteByte(0);
                       S.WriteInteger(15);
                       S.WriteInteger(100);
                       S.WriteBoolean(false);
                       S.WriteBoolean(false);
                       S.WriteLongWord(1000);
                       S.WriteInteger(3);
                     })});
    Seeds.push_back({vod_function::ReconnectSession, BytesOf([&](TVODMemoryStream& S) {
                       Identity(S);
                       S.WriteInteger(77);
                       // These name a real session, so a copy whose damage spares them can take
                       // that session away from the client that holds it.
                       S.WriteInteger(Client->Handle);
                       S.WriteString(Client->UniqueID);
                     })});
    Seeds.push_back({vod_function::LoginToSession, BytesOf([](TVODMemoryStream& S) {
                       S.WriteString(u"Administrator");
                       S.WriteString(u"");
                     })});
    // This request and 300 belong after a log-in. They are sent here without one, so that the
    // refusal is tried too.
    Seeds.push_back({vod_function::OpenDatabase, BytesOf([](TVODMemoryStream& S) {
                       S.WriteString(u"Shop");
                       S.WriteByte(ltShared);
                     })});
    Seeds.push_back({300, {}});
    return Seeds;
  }

  // Filled once by the constructor and not tied to a connection, so they stay usable after every
  // new log-in.
  Bytes RowPlain, RowFlagged, RowFull, Bookmark, KeyBytes, ParamBytes;
  // Set by Establish and good only for the connection that opened them.
  int32_t Cursor = 0, Statement = 0, Procedure = 0, Script = 0, Store = 0, Filter = 0;
};

// Sends one request and takes what comes back, answering the server's
// callbacks as a client without handlers would; false when the answer
// shows a fault: a failure outside the engine's errors, or none in time.
bool Exchange(TTestClient& Client, int32_t Code, const Bytes& Payload, std::string& Fault) {
  const Writer Write = [&](TVODMemoryStream& S) {
    if (!Payload.empty()) S.Write(Payload.data(), static_cast<int32_t>(Payload.size()));
  };
  // A request that cannot be posted means the server has already dropped the connection, which is
  // an allowed outcome.
  if (!Client.Post(Code, Write)) return true;
  // A log-out is never answered.
  if (Code == vod_function::LogoutFromSession) return true;
  // One request may bring several callbacks before its final answer, so replies are read until one
  // is not a callback.
  for (;;) {
    TReply Reply = Client.Receive();
    // The code -1 stands for both a closed connection and a wait that ran out; TimedOut tells them
    // apart, and only the second is a fault.
    if (Reply.Code == -1) {
      if (!Client.Comms.TimedOut) return true;  // the connection was dropped
      Fault = "no answer in time";
      return false;
    }
    if (Reply.Code == 9999) {
      Fault = "a failure outside the engine's errors: " + ToUtf8(Reply.Message);
      return false;
    }
    if (Reply.Code == kLoginCallbackCode) {
      // Declines the log-in callback with a false flag and an empty name and password, then goes
      // back to wait for the real answer.
      if (!Client.Post(vod_function::LoginCallbackResponse, [](TVODMemoryStream& S) {
            S.WriteBoolean(false);
            S.WriteString(u"");
            S.WriteString(u"");
            S.WriteBoolean(false);
          }))
        return true;
      continue;
    }
    // These callbacks take a single flag as their reply. True is sent for each of the five codes.
    if (Reply.Code >= 9001 && Reply.Code <= 9005) {
      if (!Client.Post(vod_function::GeneralCallbackResponse, [](TVODMemoryStream& S) { S.WriteBoolean(true); }))
        return true;
      continue;
    }
    // Success and the engine's own errors both end here: for this test a refusal is as good an
    // answer as a result.
    return true;
  }
}

// The same frame with its bytes damaged on the wire, header included; the
// connection is given up afterwards.
void SendDamagedFrame(TTestClient& Client, int32_t Code, const Bytes& Payload, stream_fuzz::Mutator& Mutate) {
  auto Request = Client.Comms.GetNewRequest();
  Request->StartWriting(Code);
  if (!Payload.empty()) Request->WriteStream().Write(Payload.data(), static_cast<int32_t>(Payload.size()));
  // The frame is finished before it is damaged, so the header is complete and is part of what the
  // mutator sees.
  Request->FinishWriting();
  TVODCommsMemoryStream& Frame = Request->WriteStream();
  const Bytes Damaged = Mutate.Mutate(Bytes(Frame.Memory(), Frame.Memory() + Frame.Size()));
  // The size is set before the copy because the damaged frame may be longer than the original.
  // Memory is asked for again afterwards, as growing the stream may move its buffer.
  Frame.SetSize(static_cast<int32_t>(Damaged.size()));
  if (!Damaged.empty()) std::memcpy(Frame.Memory(), Damaged.data(), Damaged.size());
  // A failed send only shows that the server closed the connection first. No answer is awaited,
  // since a damaged header may mean that none comes.
  try {
    Client.Comms.Send(*Request);
  } catch (const Exception&) {
  }
}

TEST_F(ServerRequestFuzz, DamagedRequestsEndInAnEngineErrorOrADroppedConnection) {
  const char* Loops = std::getenv("QVS_FUZZ_LOOPS");
  // Text that is not a number gives 0 with atoll, and the loop then runs no inputs at all.
  const int64_t Inputs = Loops != nullptr ? std::atoll(Loops) : 600;
  const uint64_t Seed = stream_fuzz::FirstSeed();
  std::printf("server requests: seed %llu, %lld inputs\n", static_cast<unsigned long long>(Seed),
              static_cast<long long>(Inputs));
  stream_fuzz::Mutator Mutate(Seed);
  // Choices are drawn from a generator apart from the one that makes the damage, both derived from
  // the one printed seed. Its state carries on from input to input, so replaying input 250 means
  // running the 249 before it, and one more or one fewer draw in the loop changes every later
  // input of a seed.
  std::mt19937_64 Pick(Seed ^ 0x5E4E4);
  ASSERT_TRUE(Establish());
  const std::vector<TSeed> LogIn = LogInSeeds();
  std::vector<TSeed> Served = LoggedInSeeds();
  bool Fresh = false;
  for (int64_t Input = 1; Input <= Inputs; ++Input) {
    std::string Fault;
    // One input in five comes from a connection without a log-in, about 120 of the default 600.
    // One in ten, drawn further down, is damaged as a whole frame.
    const bool BeforeLogIn = Pick() % 5 == 0;
    const std::vector<TSeed>& Seeds = BeforeLogIn ? LogIn : Served;
    const TSeed& Chosen = Seeds[Pick() % Seeds.size()];
    // Now and then another request's code over this payload.
    const int32_t Code = Pick() % 10 == 0 ? Seeds[Pick() % Seeds.size()].Code : Chosen.Code;
    const bool OnTheWire = Pick() % 10 == 0;
    std::unique_ptr<TTestClient> Stranger;
    TTestClient* To = Client.get();
    if (BeforeLogIn) {
      Stranger = NewClient();
      // Half of the strangers call Connect first, so requests meet both a connection that has done
      // so and a bare one.
      if (Pick() % 2 == 0) Stranger->Connect();
      To = Stranger.get();
    }
    if (OnTheWire) {
      SendDamagedFrame(*To, Code, Chosen.Payload, Mutate);
      // After a damaged frame the two ends may no longer agree where the next one starts, so this
      // connection is not used again. A stranger needs no such mark, as it goes at the end of its
      // input.
      if (!BeforeLogIn) Fresh = true;
    } else if (!Exchange(*To, Code, Mutate.Mutate(Chosen.Payload), Fault)) {
      ADD_FAILURE() << "seed " << Seed << ", input " << Input << ", request " << Code << ": " << Fault;
      return;
    }
    // A connection the server dropped, or whose handles went, is made
    // again with fresh handles.
    if (!BeforeLogIn && (Fresh || Input % 40 == 0 || Client->Send(300).Code != 0)) {
      Stranger.reset();
      DropClient();
      // Sessions end on the server's own threads, so the count is waited for. One that never goes
      // fails the run here, before a new log-in could hide it.
      ASSERT_TRUE(WaitUntil([&] { return Engine->SessionCount() == 0; })) << Engine->SessionCount();
      ASSERT_TRUE(Establish()) << "seed " << Seed << ", input " << Input;
      // The new connection has other handles, so the old payloads no longer fit.
      Served = LoggedInSeeds();
      Fresh = false;
    }
  }
  // Everyone else is still served.
  Client.reset();
  auto Last = LoggedInClient();
  EXPECT_EQ(Last->Send(300).Code, 0);
}

// Faults the run found, each on its own.

// A row a client sends names its slot; a number below 1 names none: it is
// refused as a row that is not there, and no lock is taken or kept for it.
TEST_F(ServerRequestFuzz, RowsNumberedBelowOneAreNoRows) {
  ASSERT_TRUE(Establish());
  const auto Send = [&](int32_t Code, int32_t Number) {
    // Works on a copy and overwrites the slot number in its first four bytes; RowFlagged keeps the
    // real one for the last part of the test.
    Bytes Row = RowFlagged;
    std::memcpy(Row.data(), &Number, 4);
    return Client->Send(Code, [&](TVODMemoryStream& S) {
      S.WriteInteger(Cursor);
      S.Write(Row.data(), static_cast<int32_t>(Row.size()));
      // Request 230 reads two more integers after the row, 231 does not.
      if (Code == 230) {
        S.WriteInteger(-1);
        S.WriteInteger(-1);
      }
    });
  };
  // Zero is the value right at the limit, -7 one well below it.
  for (int32_t Number : {0, -7}) {
    TReply Refused = Send(230, Number);
    EXPECT_EQ(Refused.Code, 1007) << Number << " " << ToUtf8(Refused.Message);
  }
  // With its own number the same row passes both requests. The refusals above therefore came from
  // the number and not from the rest of the payload.
  int32_t First = 0;
  std::memcpy(&First, RowFlagged.data(), 4);
  EXPECT_EQ(Send(230, First).Code, 0);
  EXPECT_EQ(Send(231, First).Code, 0);
}

}  // namespace
