/*
 * Runs the remote cursor and the remote store against a fake server inside the test process and
 * checks both the rows that arrive and how many requests they cost. A scripted table answers open
 * and positioning requests with a state block and a batch of rows, built through the same row and
 * column classes the client reads them with. The cursor fixture registers those answers as
 * handlers, opens a session, database and table in that order, and leaves the tests a cursor that
 * reads ten rows ahead. The last test sends a file through a fake store in pieces and compares
 * what comes back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "engine/foundation/memory_stream.h"
#include "engine/foundation/string_utils.h"
#include "engine/foundation/values.h"
#include "engine/foundation/vod_exception.h"
#include "engine/managers/base/engine_manager.h"
#include "engine/managers/base/function_codes.h"
#include "engine/remote/fake_server_test_util.h"
#include "engine/remote/remote_cursor.h"
#include "engine/remote/remote_managers.h"
#include "engine/remote/remote_session.h"

namespace {

// Request codes as the client sends them. They serve as keys of the server's handlers and as
// arguments of CountOf, so a wrong number would leave a request without its answer.
constexpr int32_t kOpenTable = 123;
constexpr int32_t kFreeCursor = 184;
constexpr int32_t kFirstRow = 210;
constexpr int32_t kLastRow = 211;
constexpr int32_t kNextRow = 212;
constexpr int32_t kPriorRow = 213;

// The server's side of one table "Stock" (RowID, Code, Qty; primary key on
// Code) with rows "R01", "R02", ...: its description and its row batches,
// built by the layouts a real server uses.
class TFakeTable {
 public:
  // Builds the description once from a first cursor, then has a second cursor load it, so that
  // rows and bookmarks are laid out by the indexes and columns the client will also read.
  TFakeTable(TVODEngineManager& Engine, int32_t RowCount)
      : FSession(&Engine), FDatabase(std::make_unique<TVODRemoteDatabaseManager>(&FSession, 0)), FDescription(1) {
    auto* Shape = new TVODRemoteCursor(FDatabase.get(), false, false, u"Stock", 0);
    AddColumn(*Shape, 1, u"RowID", 6, 0, true);
    TVODColumn* Code = AddColumn(*Shape, 2, u"Code", 1, 10, false);
    AddColumn(*Shape, 3, u"Qty", 6, 0, false);
    TVODColumn* Twice = AddColumn(*Shape, 4, u"Twice", 6, 0, false);
    // The server sends only the expression for this column. Row() sets no value for it, so a
    // correct result in a test has to come from the client's own evaluation.
    Twice->SetComputed(true);
    Twice->ComputeExpr()->SetExpression(u"Qty * 2");
    std::unique_ptr<TVODConfigObject> Member = Shape->Indexes().GetNewObject();
    auto* Index = static_cast<TVODIndex*>(Member.get());
    Index->SetID(10);
    Index->SetName(u"PK");
    Index->SetIndexType(1);
    std::unique_ptr<TVODConfigObject> Part = Index->IndexColumns().GetNewObject();
    static_cast<TVODIndexColumn*>(Part.get())->SetSourceColumn(Code);
    Index->IndexColumns().Add(std::move(Part));
    Shape->Indexes().Add(std::move(Member));
    Shape->MapDefaultTableColumns();
    // Columns, cursor columns and indexes must be saved in this order, because LoadDescription
    // reads them back one after another.
    Shape->Columns().Save(FDescription, false);
    Shape->CursorColumns().Save(FDescription, false);
    Shape->Indexes().Save(FDescription, false);
    // The copy the rows are made with has read that description, as the
    // client's cursor will.
    TVODMemoryStream Described(1);
    // Works on a copy, so that FDescription stays without a state block; each open reply adds its
    // own after it.
    Described.Write(FDescription.Memory(), FDescription.Size());
    // Uses the parameter, since FCodes is still empty here and the method RowCount() would give 0.
    WriteState(Described, RowCount);
    // Writing left the position at the end; loading has to start from the first byte.
    Described.SetPosition(0);
    FRows = new TVODRemoteCursor(FDatabase.get(), false, false, u"Stock", 0);
    FRows->LoadDescription(Described);
    // Pads to two digits, R01 to R09 and then R10, so that the codes sort as text in row order up
    // to R99.
    for (int32_t i = 1; i <= RowCount; ++i) FCodes.push_back(i < 10 ? u"R0" + IntToText(i) : u"R" + IntToText(i));
  }

  int32_t RowCount() const { return static_cast<int32_t>(FCodes.size()); }

  // Reply of 123: handle, read-only, description, state.
  void WriteOpenReply(TVODCommsMemoryStream& Out) {
    Out.WriteInteger(31);
    Out.WriteBoolean(false);
    Out.Write(FDescription.Memory(), FDescription.Size());
    WriteState(Out, RowCount());
  }

  // Serves 210 to 213 as a server does.
  bool Serve(int32_t Code, TVODCommsMemoryStream& In, TVODCommsRequest& Reply) {
    In.ReadInteger();  // cursor handle
    // Only relative moves carry the client's bookmark and its two flags. They must be read off
    // here, or the read-ahead that follows would be taken from the wrong bytes.
    if (Code == kNextRow || Code == kPriorRow) {
      TVODContainedCursorKeyValues Key(*FRows);
      Key.Load(In);
      FBOF = In.ReadBoolean();
      FEOF = In.ReadBoolean();
      const std::u16string Sent = Key.Count() > 0 ? Key.Items(0)->AsString() : u"";
      // The position comes from the bookmark and not from the last reply, because the client may
      // have walked through its batch since. A bookmark that matches no row leaves position 0.
      FPos = 0;
      for (int32_t i = 0; i < RowCount(); ++i)
        if (BookmarkText(i) == Sent) FPos = i;
    }
    const int32_t ReadAhead = In.ReadInteger();
    const int32_t Last = RowCount() - 1;
    bool Backward = false;
    switch (Code) {
      case kFirstRow:
        FPos = 0;
        FBOF = Last < 0;
        FEOF = Last < 0;
        break;
      // Last and Prior send the rows that end at the new position, so the client can go on
      // backwards from its cache.
      case kLastRow:
        FPos = Last;
        FBOF = Last < 0;
        FEOF = Last < 0;
        Backward = true;
        break;
      case kNextRow:
        FBOF = false;
        // At the last row the position stays and only the flag changes, so the batch holds that
        // row again and the client still has a current row. Prior does the same at the first row.
        FEOF = FPos >= Last;
        if (!FEOF) ++FPos;
        break;
      case kPriorRow:
        FEOF = false;
        FBOF = FPos <= 0;
        if (!FBOF) --FPos;
        Backward = true;
        break;
    }
    TVODCommsMemoryStream& Out = Reply.WriteStream();
    WriteState(Out, RowCount());
    Out.WriteBoolean(FBOF);
    Out.WriteBoolean(FEOF);
    TVODMemoryStream Batch(1);
    int32_t Current = 0;
    if (Last >= 0) {
      // With 25 rows and a read-ahead of 10, Last gives positions 15 to 24, which is R16 to R25.
      // Next from R10 gives 10 to 19, R11 to R20. The bounds cut the batch short near either end.
      const int32_t From = Backward ? std::max(0, FPos - (ReadAhead - 1)) : FPos;
      const int32_t To = Backward ? FPos : std::min(Last, FPos + ReadAhead - 1);
      for (int32_t i = From; i <= To; ++i) {
        // Current is the byte offset of the entry the cursor stands on, not its index. Going
        // forward that is the first entry, at 0; going backward it is the last, whose offset is
        // known only once the rows before it are written.
        if (i == To && Backward) Current = Batch.Size();
        Batch.WriteInteger(i + 1);
        Row(i)->Save(Batch);
      }
    }
    // The size goes ahead of the rows so that the client can tell where the batch ends and the
    // offset begins. An empty table sends size 0 and offset 0.
    Out.WriteInteger(Batch.Size());
    Out.Write(Batch.Memory(), Batch.Size());
    Out.WriteInteger(Current);
    return true;
  }

 private:
  static TVODColumn* AddColumn(TVODCursor& Shape, int32_t ID, const std::u16string& Name, int32_t DataType,
                               int32_t Length, bool Hidden) {
    std::unique_ptr<TVODConfigObject> Member = Shape.Columns().GetNewObject();
    auto* Column = static_cast<TVODColumn*>(Member.get());
    Column->SetID(ID);
    Column->SetName(Name);
    Column->SetDataType(DataType);
    if (Length) Column->SetLength(Length);
    Column->SetHidden(Hidden);
    return static_cast<TVODColumn*>(Shape.Columns().Add(std::move(Member)));
  }

  // Opens every positioning reply and closes the open reply. The fields carry no tags, so their
  // order and types must match what ReadState expects. Both counts are equal, as this table
  // applies no filter or range.
  static void WriteState(TVODMemoryStream& Out, int32_t RowCount) {
    Out.WriteInteger(0);  // active index: the primary key
    Out.WriteBoolean(false);
    Out.WriteDouble(0);
    Out.WriteBoolean(false);
    Out.WriteInteger(RowCount);
    Out.WriteInteger(RowCount);
  }

  // Makes the row at zero-based position i: position 3 has number and RowID 4, code R04 and Qty
  // 30. The tests' expected values rest on this.
  std::unique_ptr<TVODCursorRow> Row(int32_t i) {
    std::unique_ptr<TVODCursorRow> Result = FRows->CreateRow(false);
    Result->Initialize();
    Result->SetNumber(i + 1);
    Result->Values().Value(0)->SetAsInteger(i + 1);
    Result->Values().Value(1)->SetAsString(FCodes[static_cast<size_t>(i)]);
    Result->Values().Value(2)->SetAsInteger(i * 10);
    return Result;
  }

  // Gives the first bookmark value of a row as text, the same form in which Serve reads the value
  // sent by the client.
  std::u16string BookmarkText(int32_t i) {
    std::unique_ptr<TVODCursorRow> R = Row(i);
    return R->BookmarkValues().Count() > 0 ? R->BookmarkValues().Items(0)->AsString() : u"";
  }

  // Declared ahead of the database manager, which holds a pointer to it and so has to be destroyed
  // first.
  TVODRemoteSessionManager FSession;
  std::unique_ptr<TVODRemoteDatabaseManager> FDatabase;  // frees both shape cursors
  TVODMemoryStream FDescription;
  TVODRemoteCursor* FRows = nullptr;
  std::vector<std::u16string> FCodes;
  int32_t FPos = 0;
  bool FBOF = true;
  bool FEOF = true;
};

// Gives each test its own server, table and session. Tests call Open with the number of rows
// before they use Cursor or Row.
class RemoteCursor : public ::testing::Test {
 protected:
  void Open(int32_t Rows) {
    Table = std::make_unique<TFakeTable>(Engine, Rows);
    // Handlers are in place before the session connects, since opening the database and the table
    // already needs their replies.
    Server.Handlers[vod_function::OpenDatabase] = [](TVODCommsMemoryStream&, TVODCommsRequest& Reply) {
      Reply.WriteStream().WriteInteger(11);
      return true;
    };
    Server.Handlers[kOpenTable] = [this](TVODCommsMemoryStream&, TVODCommsRequest& Reply) {
      Table->WriteOpenReply(Reply.WriteStream());
      return true;
    };
    Server.Handlers[kFreeCursor] = [](TVODCommsMemoryStream&, TVODCommsRequest&) { return true; };
    // Code is captured by value because the handler runs long after the loop variable is gone.
    for (int32_t Code : {kFirstRow, kLastRow, kNextRow, kPriorRow})
      Server.Handlers[Code] = [this, Code](TVODCommsMemoryStream& In, TVODCommsRequest& Reply) {
        return Table->Serve(Code, In, Reply);
      };
    Session = std::make_unique<TVODRemoteSessionManager>(&Engine);
    Session->Port = static_cast<uint32_t>(Server.Port());
    Session->SetPing(false);
    Session->Open(u"p", u"s", u"d");
    Session->Login(u"Clerk", u"pw");
    Database = Session->OpenDatabase(u"Shop", ltShared);
    Cursor = Database->OpenTable(u"", u"Stock", false, false);
    // Fixes the batch size the request counts below depend on. It is set before any positioning,
    // so the first batch already has ten rows.
    Cursor->SetRowsToRead(10);
    Row = Cursor->CreateRow(false);
  }

  // Reads into the shared Row, overwriting what it held, and returns the code column.
  std::u16string Current() {
    Cursor->ReadCurrentRow(*Row);
    return Row->Values().Value(1)->AsString();
  }

  // Members are destroyed from the bottom up: the row and the session go before the table and the
  // server, so the handlers' table is still there for whatever the session sends while closing.
  TVODEngineManager Engine;
  TFakeServer Server;
  std::unique_ptr<TFakeTable> Table;
  std::unique_ptr<TVODRemoteSessionManager> Session;
  TVODDatabaseManager* Database = nullptr;
  TVODCursor* Cursor = nullptr;
  std::unique_ptr<TVODCursorRow> Row;
};

TEST_F(RemoteCursor, TenNextsWithAReadAheadOfTenCostOneRequest) {
  Open(25);
  EXPECT_EQ(Cursor->Columns().Count(), 4);
  EXPECT_EQ(Cursor->CursorColumns().Count(), 3);
  EXPECT_EQ(Cursor->ActiveIndex(), 0);
  Cursor->First();
  EXPECT_EQ(Current(), u"R01");
  EXPECT_EQ(Cursor->RowNumber(), 1);
  EXPECT_EQ(Cursor->RowCount(), 25);
  std::vector<std::u16string> Seen;
  // First brings R01 to R10. Nine of these moves stay inside that batch; the tenth asks the
  // server, which sends R11 to R20.
  for (int i = 0; i < 10; ++i) {
    Cursor->Next();
    Seen.push_back(Current());
  }
  EXPECT_EQ(Seen.front(), u"R02");
  EXPECT_EQ(Seen.back(), u"R11");
  EXPECT_EQ(Server.CountOf(kNextRow), 1);
  EXPECT_EQ(Server.CountOf(kFirstRow), 1);
  EXPECT_FALSE(Cursor->EoF());
}

TEST_F(RemoteCursor, PriorAfterLastWalksBackThroughTheCachedBatch) {
  Open(25);
  Cursor->Last();
  EXPECT_EQ(Current(), u"R25");
  for (int i = 0; i < 9; ++i) Cursor->Prior();
  EXPECT_EQ(Current(), u"R16");
  EXPECT_EQ(Cursor->RowNumber(), 16);
  EXPECT_EQ(Server.CountOf(kPriorRow), 0);
  // The batch held the ten rows up to the last; the next Prior asks.
  Cursor->Prior();
  EXPECT_EQ(Current(), u"R15");
  EXPECT_EQ(Server.CountOf(kPriorRow), 1);
}

// The batch ends at R03, but only the server can say that no row follows. The cursor therefore
// sends one request, gets EOF with R03 again, and stays on it.
TEST_F(RemoteCursor, NextAtTheEndOfAShortBatchAsksTheServerWhichReportsEof) {
  Open(3);
  Cursor->First();
  Cursor->Next();
  Cursor->Next();
  EXPECT_EQ(Current(), u"R03");
  EXPECT_EQ(Server.CountOf(kNextRow), 0);
  Cursor->Next();
  EXPECT_EQ(Server.CountOf(kNextRow), 1);
  EXPECT_TRUE(Cursor->EoF());
  EXPECT_EQ(Current(), u"R03");
}

TEST_F(RemoteCursor, ComputedColumnsAreWorkedOutFromTheRowsThatCame) {
  Open(5);
  // Passing true makes a row that also has the computed value at index 3. R05 has Qty 40 and so
  // 80; R04 has 30 and so 60.
  std::unique_ptr<TVODCursorRow> Computed = Cursor->CreateRow(true);
  Cursor->Last();
  Cursor->ReadCurrentRow(*Computed);
  EXPECT_EQ(Computed->Values().Value(2)->AsInteger(), 40);
  EXPECT_EQ(Computed->Values().Value(3)->AsInteger(), 80);
  Cursor->Prior();
  Cursor->ReadCurrentRow(*Computed);
  EXPECT_EQ(Computed->Values().Value(3)->AsInteger(), 60);
}

TEST_F(RemoteCursor, SaveToStreamWritesTheCountOnlyWhenAskedTo) {
  Open(2);
  // The reply is the byte count, the bytes, then a state block and batch as after a move, which
  // the cursor reads to stay in step with the server.
  Server.Handlers[241] = [this](TVODCommsMemoryStream& In, TVODCommsRequest& Reply) {
    Reply.WriteStream().WriteInteger(5);
    Reply.WriteStream().Write("rows!", 5);
    // The sync block and read-ahead are those of a relative move.
    return Table->Serve(kNextRow, In, Reply);
  };
  Cursor->First();
  for (bool WriteSize : {false, true}) {
    TVODMemoryStream Out(1);
    Cursor->SaveToStream(Out, WriteSize);
    // The count is a four-byte little-endian integer. The explicit length 4 is needed because the
    // string would otherwise stop at the first zero byte.
    std::string Expected = WriteSize ? std::string("\x05\0\0\0", 4) + "rows!" : "rows!";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(Out.Memory()), static_cast<size_t>(Out.Size())), Expected);
  }
  EXPECT_EQ(Cursor->RowCount(), 2);
}

// With no rows, both flags are set and the batch is empty, so there is no current entry and the
// row number stays 0.
TEST_F(RemoteCursor, AnEmptyTableIsAtBothEnds) {
  Open(0);
  Cursor->First();
  EXPECT_TRUE(Cursor->BoF());
  EXPECT_TRUE(Cursor->EoF());
  EXPECT_EQ(Cursor->RowCount(), 0);
  EXPECT_EQ(Cursor->RowNumber(), 0);
}

TEST_F(RemoteCursor, TheClientsFilterSkipsRowsOfTheCache) {
  Open(25);
  Cursor->SetFilterRow(Row.get());
  // The handler looks at Row, which is also the cursor's filter row, so it sees each candidate as
  // it is loaded. Qty runs 0, 10, 20, 30, so R02 and R03 are passed over within the first batch.
  Cursor->OnFilterRow = [&](bool& Accept) { Accept = Row->Values().Value(2)->AsInteger() % 30 == 0; };
  Cursor->First();
  EXPECT_EQ(Current(), u"R01");  // Qty 0
  Cursor->Next();
  EXPECT_EQ(Current(), u"R04");  // Qty 30
  EXPECT_EQ(Server.CountOf(kNextRow), 0);
}

TEST_F(RemoteCursor, UnknownFiltersAreRefusedBeforeAnyRequest) {
  Open(1);
  // Counts the requests made while opening; the same count afterwards shows that the error arose
  // on the client.
  const size_t Before = Server.Codes().size();
  try {
    Cursor->DropFilter(99);
    ADD_FAILURE() << "no error";
  } catch (const EVODException& E) {
    EXPECT_EQ(E.ErrorCode(), vod_error::Filter);
    EXPECT_EQ(E.ErrorMsg(), u"A filter error occurred (Filter not found)");
  }
  EXPECT_EQ(Server.Codes().size(), Before);
}

// The database frees its cursors before its own close request goes out, so that request is the
// last one. Cursor must not be used after this call.
TEST_F(RemoteCursor, ClosingTheDatabaseFreesTheCursorOnTheServer) {
  Open(2);
  Session->CloseDatabase(Database);
  EXPECT_EQ(Server.CountOf(kFreeCursor), 1);
  const std::vector<int32_t> Codes = Server.Codes();
  EXPECT_EQ(Codes.back(), vod_function::CloseDatabase);
}

class RemoteStore : public ::testing::Test {
 protected:
  RemoteStore() { Store.Attach(Server); }
  TVODEngineManager Engine;
  TFakeServer Server;
  TFakeStore Store;
};

TEST_F(RemoteStore, WritesAndReadsAFileInPieces) {
  TVODRemoteSessionManager Session(&Engine);
  Session.Port = static_cast<uint32_t>(Server.Port());
  Session.SetPing(false);
  Session.Open(u"p", u"s", u"d");
  Session.Login(u"Clerk", u"pw");
  TVODStoreManager* Remote = Session.OpenStore(u"Backups", ltShared, false);

  std::string Content(100000, '\0');
  // Since 7 is odd, the pattern runs through all 256 byte values, zero included, before it
  // repeats.
  for (size_t i = 0; i < Content.size(); ++i) Content[i] = static_cast<char>(i * 7);
  TVODMemoryStream Source(1);
  Source.Write(Content.data(), static_cast<int32_t>(Content.size()));
  Source.SetPosition(0);
  Remote->BeginWriteFile(u"Shop.VODBkp");
  EXPECT_EQ(Remote->WriteFile(Source, 60000), 60000);
  // Source keeps its position between calls, so the second piece starts at byte 60000 and returns
  // the 40000 that are left, not the 60000 asked for.
  EXPECT_EQ(Remote->WriteFile(Source, 60000), 40000);
  Remote->EndWriteFile();
  EXPECT_EQ(Store.Files[u"Shop.VODBkp"], Content);

  EXPECT_EQ(Remote->BeginReadFile(u"Shop.VODBkp"), 100000);
  TVODMemoryStream Dest(1);
  EXPECT_EQ(Remote->ReadFile(Dest, 100000), 65536);  // asked for at most 64 KiB
  EXPECT_EQ(Remote->ReadFile(Dest, 100000), 100000 - 65536);
  EXPECT_EQ(Remote->ReadFile(Dest, 100000), 0);  // at the end: nothing copied
  Remote->EndReadFile();
  // The request size is capped but not fitted to what remains: the second and third calls also ask
  // for 65536, though 34464 and 0 bytes are left.
  EXPECT_EQ(Store.Asked, (std::vector<int32_t>{65536, 65536, 65536}));
  ASSERT_EQ(Dest.Size(), 100000);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(Dest.Memory()), 100000), Content);
  Session.CloseStore(Remote);
  EXPECT_EQ(Server.Codes().back(), vod_function::CloseStore);
}

}  // namespace
