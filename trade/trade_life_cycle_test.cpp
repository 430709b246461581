#include <signal.h>
#include <cerrno>
#include <unistd.h>

#include "engine/foundation/fault_file.h"
#include "tests/support/child_process.h"
#include "tests/support/commit_counter.h"
#include "trade/trade_books_test_support.h"

namespace {

using trade_books_test::TradeBooks;

class LifeCycleTest : public TradeBooks {
 protected:
  // What the company holds of everything a save can write.
  std::vector<double> Holdings() {
    return {Scalar("SELECT COUNT(*) FROM vi"),         Scalar("SELECT COUNT(*) FROM viitem"),
            Scalar("SELECT COUNT(*) FROM Jnl"),        Scalar("SELECT COUNT(*) FROM StockJnl"),
            Scalar("SELECT COUNT(*) FROM InvUnpay"),   Scalar("SELECT OnHandQty FROM Stock WHERE StockCode = 'A'"),
            Scalar("SELECT CURBAL FROM Client WHERE MCode = 'V1'"),
            Scalar("SELECT SUM(CurBal) FROM AcChart")};
  }
  // A new vendor invoice of V1 at 7.8 with two lines of A, 20 US dollars.
  void TypeInvoice(const QString& BillNo = QStringLiteral("VI-1")) {
    NewDocument(tkVi, BillNo, QStringLiteral("V1"), 7.8);
    AddLine(tkVi, QStringLiteral("A"), 2, 5);
    AddLine(tkVi, QStringLiteral("A"), 1, 10);
    SetTotals(tkVi, 20);
  }
  TVODTable& Vi() { return Vnt->taVi; }
  TVODTable& ViItem() { return Vnt->taViItem; }
  double Field(TDataSet& D, const char* Name) { return D.FieldByName(QString::fromLatin1(Name))->AsFloat(); }
  TVODFaultFileManager Files;
};

TEST_F(LifeCycleTest, SequenceNumbersAndLineNumbers) {
  OpenKind(tkVi);
  Vi().Append();
  const QString First = Vi().FieldByName("SqNo")->AsString();
  EXPECT_EQ(Vnt->FItemNo, 1);
  Vi().Cancel();
  // A cancelled document used no number up: the next is offered the same;
  // a saved one took it, and the next is offered the one after.
  TypeInvoice();
  EXPECT_EQ(Vi().FieldByName("SqNo")->AsString(), First);
  Vi().Post();
  EXPECT_EQ(Vi().FieldByName("SqNo")->AsString(), First);
  Vi().Append();
  EXPECT_EQ(Vi().FieldByName("SqNo")->AsString(), StepDocumentNo(First, 20, QLatin1Char('+')));
  Vi().Cancel();

  // Lines 1, 2 and 5: the next one is 6 whatever the gaps; the quotation
  // counts by its document number.
  Exec("INSERT INTO vi (SqNo, BillNo, MCODE, CURRATE, BILLDATE) VALUES ('Q9', 'VI-9', 'V2', 1, DATE '2018-03-01')");
  Exec("INSERT INTO viitem (SqNo, ITEMNO, BillNo) VALUES ('Q9', 1, 'VI-9'), ('Q9', 2, 'VI-9'), ('Q9', 5, 'VI-9')");
  Exec("INSERT INTO quot (SqNo, BillNo) VALUES ('Q8', 'QU-8')");
  Exec("INSERT INTO quotitem (SqNo, ItemNo, BillNo) VALUES ('OTHER', 3, 'QU-8'), ('Q8', 1, 'ELSE')");
  Vi().Refresh();
  ASSERT_TRUE(Vi().Locate("SqNo", Variant(std::u16string(u"Q9")), {}));
  Vi().Edit();
  EXPECT_EQ(Vnt->FItemNo, 6);
  Vi().Cancel();
  OpenKind(tkQuot);
  ASSERT_TRUE(Vnt->taQuot.Locate("SqNo", Variant(std::u16string(u"Q8")), {}));
  Vnt->taQuot.Edit();
  EXPECT_EQ(Vnt->FItemNo, 4);
  Vnt->taQuot.Cancel();
}

// After a save the lines show the saved document's rows, from the first,
// whether it was new or edited, and follow the header to another document.
TEST_F(LifeCycleTest, LinesAfterSaveAreTheSavedDocuments) {
  auto Shown = [this] {
    std::vector<std::pair<QString, double>> Rows;
    const double Here = Field(ViItem(), "ItemNo");
    for (ViItem().First(); !ViItem().Eof(); ViItem().Next())
      Rows.emplace_back(ViItem().FieldByName("SqNo")->AsString(), Field(ViItem(), "ItemNo"));
    ViItem().First();
    EXPECT_EQ(Here, Rows.empty() ? 0.0 : Rows.front().second);
    return Rows;
  };
  TypeInvoice(QStringLiteral("VI-1"));
  Vi().Post();
  const QString First = Vi().FieldByName("SqNo")->AsString();
  using Rows = std::vector<std::pair<QString, double>>;
  EXPECT_EQ(Shown(), (Rows{{First, 1}, {First, 2}}));

  TypeInvoice(QStringLiteral("VI-2"));
  AddLine(tkVi, QStringLiteral("A"), 4, 1);
  SetTotals(tkVi, 24);
  Vi().Post();
  const QString Second = Vi().FieldByName("SqNo")->AsString();
  EXPECT_EQ(Shown(), (Rows{{Second, 1}, {Second, 2}, {Second, 3}}));

  // Edited: the second line goes, the last one is changed.
  Vi().Edit();
  ViItem().Next();
  ViItem().Delete();
  ViItem().Last();
  ViItem().Edit();
  ViItem().FieldByName("Qty")->SetAsFloat(6);
  ViItem().Post();
  Vi().Post();
  EXPECT_EQ(Shown(), (Rows{{Second, 1}, {Second, 3}}));
  EXPECT_EQ(Scalar("SELECT Qty FROM viitem WHERE ItemNo = 3"), 6);

  ASSERT_TRUE(Vi().Locate("SqNo", Variant(First.toStdU16String()), {}));
  EXPECT_EQ(Shown(), (Rows{{First, 1}, {First, 2}}));
  ExpectBooksAgree();
}

TEST_F(LifeCycleTest, SaveWritesAndPostsOnceRevisedOnEachEdit) {
  TypeInvoice();
  Vi().FieldByName("FORDEPOSIT")->SetAsFloat(2.5);
  Vi().Post();
  EXPECT_EQ(Vi().State(), dsBrowse);
  EXPECT_EQ(Field(Vi(), "REVISION"), 0);
  EXPECT_EQ(Field(Vi(), "DEPOSIT"), RoundMoney(2.5 * 7.8));
  EXPECT_EQ(Vi().FieldByName("ACPERIOD")->AsString(), "201803");
  EXPECT_EQ(Vi().FieldByName("ModifiedBy")->AsString(), "ADMIN");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM viitem"), 2);
  EXPECT_EQ(Scalar("SELECT OnHandQty FROM Stock WHERE StockCode = 'A'"), 13);
  const double Owed = Field(Vi(), "Balance");
  EXPECT_DOUBLE_EQ(Scalar("SELECT CURBAL FROM Client WHERE MCode = 'V1'"), Owed);
  ExpectBooksAgree();

  // Saved again unchanged: revision 1, the same books.
  Vi().Edit();
  Vi().Post();
  EXPECT_EQ(Field(Vi(), "REVISION"), 1);
  EXPECT_DOUBLE_EQ(Scalar("SELECT CURBAL FROM Client WHERE MCode = 'V1'"), Owed);
  EXPECT_EQ(Scalar("SELECT OnHandQty FROM Stock WHERE StockCode = 'A'"), 13);
  ExpectBooksAgree();
}

// A saved invoice moved to another vendor in another currency: the journal
// rows are rewritten in place and still balance.
TEST_F(LifeCycleTest, AVendorChangeMovesBothBalances) {
  TypeInvoice();
  Vi().Post();
  // Another vendor: the old balance leaves V1, the new one lands on V2.
  Vi().Edit();
  Vi().FieldByName("MCode")->SetAsString("V2");
  Vi().FieldByName("CurRate")->SetAsFloat(7.8);
  ViItem().First();
  ViItem().Edit();
  // A new quantity proposes the price again (V2 has no last price, and A's
  // standard purchase price is 0); the user keeps 5, so the lines and the
  // totals agree.
  ViItem().FieldByName("Qty")->SetAsFloat(4);
  ViItem().FieldByName("ForUnitPrice")->SetAsFloat(5);
  ViItem().Post();
  SetTotals(tkVi, 30);
  EXPECT_EQ(Field(Vi(), "ProductAmt"), Field(Vi(), "ItemTotal"));
  Vi().Post();
  EXPECT_EQ(Field(Vi(), "REVISION"), 1);
  EXPECT_DOUBLE_EQ(Scalar("SELECT CURBAL FROM Client WHERE MCode = 'V1'"), 0);
  EXPECT_DOUBLE_EQ(Scalar("SELECT CURBAL FROM Client WHERE MCode = 'V2'"), Field(Vi(), "Balance"));
  EXPECT_EQ(Scalar("SELECT OnHandQty FROM Stock WHERE StockCode = 'A'"), 15);
  ExpectBooksAgree();
}

// A posting that fails anywhere takes the header row, its lines and every
// posting back; the document stays on screen as typed and saves once
// when tried again.
TEST_F(LifeCycleTest, FailedPostingLeavesNothingAndSavesAgain) {
  const std::vector<double> Before = Holdings();
  Postings->FailIn = QStringLiteral("PostStockJnl");
  TypeInvoice();
  EXPECT_THROW(Vi().Post(), Exception);
  EXPECT_EQ(Vi().State(), dsInsert);
  EXPECT_EQ(Vi().FieldByName("MCode")->AsString(), "V1");
  EXPECT_EQ(ViItem().RecordCount(), 2);
  EXPECT_TRUE(ViItem().CachingUpdates());
  EXPECT_EQ(Holdings(), Before);
  Postings->FailIn.clear();
  Vi().Post();
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM viitem"), 2);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM StockJnl"), 2);
  EXPECT_EQ(Scalar("SELECT OnHandQty FROM Stock WHERE StockCode = 'A'"), 13);
  ExpectBooksAgree();

  // An edit that fails keeps its revision and its changed line.
  const std::vector<double> Saved = Holdings();
  Vi().Edit();
  ViItem().First();
  ViItem().Edit();
  ViItem().FieldByName("Qty")->SetAsFloat(7);
  ViItem().Post();
  Postings->FailIn = QStringLiteral("PostInvUnpay");
  EXPECT_THROW(Vi().Post(), Exception);
  EXPECT_EQ(Vi().State(), dsEdit);
  EXPECT_EQ(Field(Vi(), "REVISION"), 0);
  EXPECT_EQ(Holdings(), Saved);
  EXPECT_EQ(ViItem().RecordCount(), 2);
  Postings->FailIn.clear();
  Vi().Post();
  EXPECT_EQ(Field(Vi(), "REVISION"), 1);
  EXPECT_EQ(Scalar("SELECT OnHandQty FROM Stock WHERE StockCode = 'A'"), 18);
  ExpectBooksAgree();

  // A failure in any routine, then Cancel: nothing of the document stays.
  const std::vector<double> Posted = Holdings();
  for (const char* Routine : {"PostJnl", "PostStockJnl", "PostInvUnpay"}) {
    SCOPED_TRACE(Routine);
    TypeInvoice(QStringLiteral("VI-") + QString::fromLatin1(Routine));
    Postings->FailIn = QString::fromLatin1(Routine);
    EXPECT_THROW(Vi().Post(), Exception);
    EXPECT_EQ(Vi().State(), dsInsert);
    EXPECT_EQ(ViItem().RecordCount(), 2);
    EXPECT_EQ(Holdings(), Posted);
    Vi().Cancel();
    EXPECT_EQ(Holdings(), Posted);
  }
}

// A write of the file layer failing anywhere in the save: the whole
// document is absent, the books are as they were, the invoice is still on
// screen as typed, and it saves once the files work again.
TEST_F(LifeCycleTest, AFailedWriteLeavesTheInvoiceAbsentAndItSavesAgain) {
  ReopenOnFiles(Files);
  const std::vector<double> Before = Holdings();
  TypeInvoice();
  int Failures = 0;
  bool Saved = false;
  for (int32_t N = 1; !Saved && N < 1 << 16; N *= 2) {
    SCOPED_TRACE(N);
    Files.ClearFaults();
    Files.FailAt(TVODFaultKind::fkWrite, N, EIO);
    try {
      Vi().Post();
      Saved = true;
      EXPECT_FALSE(Files.Failed()) << "a failed write reported as saved";
    } catch (const Exception&) {
      ++Failures;
    }
    Files.ClearFaults();
    if (Saved) break;
    ASSERT_EQ(Holdings(), Before);
    ASSERT_EQ(Vi().State(), dsInsert);
    EXPECT_EQ(Vi().FieldByName("BillNo")->AsString(), "VI-1");
    EXPECT_EQ(ViItem().RecordCount(), 2);
  }
  ASSERT_TRUE(Saved);
  EXPECT_GE(Failures, 4);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM viitem"), 2);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM StockJnl"), 2);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM InvUnpay"), 1);
  EXPECT_EQ(Scalar("SELECT OnHandQty FROM Stock WHERE StockCode = 'A'"), 13);
  ExpectBooksAgree();
  // And it changes again as any saved document does.
  Vi().Edit();
  ViItem().First();
  ViItem().Edit();
  ViItem().FieldByName("Qty")->SetAsFloat(4);
  ViItem().Post();
  Vi().Post();
  EXPECT_EQ(Scalar("SELECT OnHandQty FROM Stock WHERE StockCode = 'A'"), 15);
  ExpectBooksAgree();
}

// A read of the file layer failing in the last steps of a save, the
// commit's own and those after it: a save that committed is a saved
// document (the header leaves insert, its lines are the stored ones), one
// that did not is still on screen as typed; never a committed save shown
// as failed and posted again by the next try.
TEST_F(LifeCycleTest, AFailedReadAroundTheCommitNeverHidesACommittedSave) {
  ReopenOnFiles(Files);
  TypeInvoice(QStringLiteral("VI-0"));
  Vi().Post();
  // The reads of a save like the ones tried below.
  TypeInvoice(QStringLiteral("VI-00"));
  const int32_t Start = Files.Count(TVODFaultKind::fkRead);
  Vi().Post();
  const int32_t Reads = Files.Count(TVODFaultKind::fkRead) - Start;
  int Made = 0, HitAfterCommit = 0;
  for (int32_t Back = 0; Back < 60 && Back < Reads; ++Back) {
    SCOPED_TRACE(Back);
    const QString BillNo = QStringLiteral("VI-R%1").arg(++Made);
    TypeInvoice(BillNo);
    Files.ClearFaults();
    Files.FailAt(TVODFaultKind::fkRead, Reads - Back, EIO);
    bool Failed = false;
    try {
      Vi().Post();
    } catch (const Exception&) {
      Failed = true;
    }
    const bool Hit = Files.Failed();
    Files.ClearFaults();
    const bool Stored = Scalar(QStringLiteral("SELECT COUNT(*) FROM vi WHERE BillNo = '%1'").arg(BillNo)) == 1;
    if (Stored) {
      ASSERT_EQ(Vi().State(), dsBrowse) << "a committed save left in insert";
      EXPECT_EQ(Vi().FieldByName("BillNo")->AsString(), BillNo);
      EXPECT_FALSE(ViItem().CachingUpdates());
      EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM viitem WHERE BillNo = '%1'").arg(BillNo)), 2);
      if (Hit) ++HitAfterCommit;
    } else {
      ASSERT_TRUE(Failed) << "a save that did not commit reported as saved";
      ASSERT_EQ(Vi().State(), dsInsert);
      Vi().Cancel();
    }
  }
  // The failed read landed after the commit in some of the saves.
  EXPECT_GT(HitAfterCommit, 0);
  ExpectBooksAgree();
}

// A new header whose save rolled back after its row was written, then
// cancelled: the next new document of the same dataset is stored and shown
// with its own values (the rolled-back row's slot is taken again with the
// same number, version and counter).
TEST_F(LifeCycleTest, NewDocumentAfterCancelledFailedSave) {
  TypeInvoice(QStringLiteral("VI-X"));
  Postings->FailIn = QStringLiteral("PostJnl");
  EXPECT_THROW(Vi().Post(), Exception);
  Vi().Cancel();
  Postings->FailIn.clear();
  TypeInvoice();
  Vi().Post();
  double Found = 0;
  trade_books_test::EachRow(*Dm, "SELECT COUNT(*) FROM vi WHERE BillNo = 'VI-1'",
                            [&](TDataSet& R) { Found = R.Fields()[0]->AsFloat(); });
  EXPECT_EQ(Found, 1);
  EXPECT_EQ(Vi().FieldByName("BillNo")->AsString(), "VI-1");
}

// Another terminal (a session of its own on the same company, its trade
// module made before it connects, as at program start) meets the header
// row's edit lock whether it edits or deletes, and nothing of this
// terminal's edit or of the books moves.
TEST_F(LifeCycleTest, ASecondSessionMeetsTheEditLockAndChangesNothing) {
  auto Other = std::make_unique<Tdm>(F.Options());
  auto OtherVnt = std::make_unique<TdmVNT>(*Other);
  Other->VODSessionKRV.SetRecordLockRetryCount(0);
  Other->ConnectMCOM();
  ASSERT_TRUE(Other->ConnectDatabase());
  // Connecting a second data module restarts the process's engine, which
  // closes this one's sessions: it connects again.
  Dm->VODSessionMCOM.Open();
  ASSERT_TRUE(Dm->ConnectDatabase());
  Dm->OpenBillNoTable();
  Vnt->OpenItemTable();
  TypeInvoice();
  Vi().Post();
  TVODTable& Theirs = OtherVnt->taVi;
  Theirs.Open();
  OtherVnt->taViItem.Open();
  ASSERT_TRUE(Theirs.Locate("BillNo", Variant(std::u16string(u"VI-1")), {}));

  Vi().Edit();
  ViItem().First();
  ViItem().Edit();
  ViItem().FieldByName("Qty")->SetAsFloat(7);
  ViItem().Post();
  const std::vector<double> Before = Holdings();
  Responder.Clear();
  Responder.Answer(mrNo).Answer(mrNo);
  EXPECT_THROW(Theirs.Edit(), EAbort);
  EXPECT_EQ(Theirs.State(), dsBrowse);
  EXPECT_THROW(Theirs.Delete(), EAbort);
  EXPECT_EQ(Responder.Keys(), (QStringList{"EDITRECLOCKFAILED", "RECLOCKFAILED"}));
  EXPECT_FALSE(Other->dbKRV.InTransaction());
  EXPECT_EQ(Holdings(), Before);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM viitem"), 2);
  ExpectBooksAgree();

  // This terminal's edit goes on as typed.
  EXPECT_EQ(Vi().State(), dsEdit);
  EXPECT_EQ(ViItem().RecordCount(), 2);
  Vi().Post();
  EXPECT_EQ(Scalar("SELECT OnHandQty FROM Stock WHERE StockCode = 'A'"), 18);
  ExpectBooksAgree();
  // Saved, the lock is gone: the other terminal may edit.
  Theirs.Refresh();
  ASSERT_TRUE(Theirs.Locate("BillNo", Variant(std::u16string(u"VI-1")), {}));
  Theirs.Edit();
  EXPECT_EQ(Theirs.State(), dsEdit);
  Theirs.Cancel();
  EXPECT_EQ(Responder.Unscripted(), 0);
}

// A save of any kind, new or edited, is one commit: the sequence number
// is taken inside the save's own transaction, not when the header is made.
TEST_F(LifeCycleTest, ASaveOfEveryKindIsOneCommit) {
  ReopenOnFiles(Files);
  Dm->GoToNumberingRecord();
  const struct {
    TTradeKind Kind;
    const char* Party;
  } Kinds[] = {{tkQuot, "C1"}, {tkSo, "C1"}, {tkPo, "V1"}, {tkSi, "C1"}, {tkSr, "C1"},
               {tkDn, "C1"},   {tkVi, "V1"}, {tkVr, "V1"}, {tkSa, ""}};
  for (const auto& [K, Party] : Kinds) {
    SCOPED_TRACE(TradeKind(K).Code);
    TVODTable& H = Vnt->Header(K);
    NewDocument(K, QStringLiteral("N-") + QString::fromLatin1(TradeKind(K).Code), QString::fromLatin1(Party));
    AddLine(K, QStringLiteral("A"), 2, 5);
    {
      qvs_test::TCommitCounter Counter(Files);
      H.Post();
      EXPECT_EQ(Counter.Commits(), 1);
    }
    {
      qvs_test::TCommitCounter Counter(Files);
      H.Edit();
      TVODTable& L = Vnt->Lines(K);
      L.First();
      L.Edit();
      L.FieldByName(QStringLiteral("Qty"))->SetAsFloat(3);
      L.Post();
      H.Post();
      EXPECT_EQ(Counter.Commits(), 1);
    }
    ExpectBooksAgree();
  }
}

// Another terminal saved a document under the sequence number this one
// was offered: this save takes the next free number and moves the header
// and its held lines there, without a question. A save that fails after
// the move leaves nothing and the document on screen under the new
// number, offered again; the next save writes it there whole.
TEST_F(LifeCycleTest, ADocumentWhoseNumberAnotherTerminalTookMovesToTheNextFreeOne) {
  ReopenOnFiles(Files);
  auto Other = std::make_unique<Tdm>(F.Options());
  auto OtherVnt = std::make_unique<TdmVNT>(*Other);
  Other->ConnectMCOM();
  ASSERT_TRUE(Other->ConnectDatabase());
  Dm->VODSessionMCOM.Open();
  ASSERT_TRUE(Dm->ConnectDatabase());
  Dm->OpenBillNoTable();
  Vnt->OpenItemTable();
  Other->OpenBillNoTable();
  OtherVnt->OpenItemTable();
  Dm->GoToNumberingRecord();

  TypeInvoice();
  const QString Offered = Vi().FieldByName("SqNo")->AsString();
  // The other terminal is offered the same number and saves first.
  TVODTable& Theirs = OtherVnt->taVi;
  Theirs.Open();
  OtherVnt->taViItem.Open();
  Theirs.Append();
  EXPECT_EQ(Theirs.FieldByName("SqNo")->AsString(), Offered);
  Theirs.FieldByName("BillNo")->SetAsString("VI-2");
  Theirs.FieldByName("MCode")->SetAsString("V2");
  Theirs.FieldByName("BillDate")->SetAsDateTime(EncodeDate(2018, 3, 15));
  for (int I = 0; I < 3; ++I) {
    OtherVnt->taViItem.Append();
    OtherVnt->taViItem.FieldByName("StockCode")->SetAsString("B");
    OtherVnt->taViItem.FieldByName("Qty")->SetAsFloat(1);
    OtherVnt->taViItem.FieldByName("ForUnitPrice")->SetAsFloat(4);
    OtherVnt->taViItem.Post();
  }
  Theirs.Post();
  const QString Next = StepDocumentNo(Offered, 20, QLatin1Char('+'));

  const std::vector<double> Before = Holdings();
  Postings->FailIn = QStringLiteral("PostStockJnl");
  EXPECT_THROW(Vi().Post(), Exception);
  EXPECT_EQ(Holdings(), Before);
  ASSERT_EQ(Vi().State(), dsInsert);
  EXPECT_EQ(Vi().FieldByName("SqNo")->AsString(), Next);
  EXPECT_EQ(ViItem().RecordCount(), 2);
  Postings->FailIn.clear();

  {
    qvs_test::TCommitCounter Counter(Files);
    Vi().Post();
    EXPECT_EQ(Counter.Commits(), 1);
  }
  EXPECT_EQ(Vi().FieldByName("SqNo")->AsString(), Next);
  EXPECT_EQ(ViItem().RecordCount(), 2);
  auto Rows = [this](const char* Table, const QString& SqNo) {
    return Scalar(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE SqNo = '%2'").arg(QString::fromLatin1(Table), SqNo));
  };
  EXPECT_EQ(Rows("vi", Offered), 1);
  EXPECT_EQ(Rows("viitem", Offered), 3);
  EXPECT_EQ(Rows("vi", Next), 1);
  EXPECT_EQ(Rows("viitem", Next), 2);
  EXPECT_EQ(Rows("StockJnl", Next), 2);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM vi WHERE SqNo = '" + Next + "' AND BillNo = 'VI-1'"), 1);
  ExpectBooksAgree();
  // Both terminals are offered the number after.
  const QString After = StepDocumentNo(Next, 20, QLatin1Char('+'));
  Vi().Append();
  EXPECT_EQ(Vi().FieldByName("SqNo")->AsString(), After);
  Vi().Cancel();
  Theirs.Append();
  EXPECT_EQ(Theirs.FieldByName("SqNo")->AsString(), After);
  Theirs.Cancel();
}

// An outer caller's transaction is the caller's: the save neither commits
// nor rolls it back.
TEST_F(LifeCycleTest, OuterTransactionDecidesTheEnd) {
  const std::vector<double> Before = Holdings();
  Dm->dbKRV.StartTransaction();
  TypeInvoice();
  Vi().Post();
  EXPECT_TRUE(Dm->dbKRV.InTransaction());
  Dm->dbKRV.Rollback();
  EXPECT_EQ(Holdings(), Before);
}

TEST_F(LifeCycleTest, PartyGoneOrOverLimit) {
  // Deleted by another terminal after it was chosen: refused, nothing
  // written, still in insert.
  const std::vector<double> Before = Holdings();
  TypeInvoice();
  Exec("DELETE FROM Client WHERE MCode = 'V1'");
  try {
    Vi().Post();
    ADD_FAILURE() << "saved without its vendor";
  } catch (const Exception& E) {
    EXPECT_EQ(QString::fromStdU16String(E.Message()), Dm->Texts().GetText("InvaildVendorCode"));
  }
  EXPECT_EQ(Vi().State(), dsInsert);
  Vi().Cancel();
  Exec("INSERT INTO Client (MCode, EName, MTYPE, CurCode, CURBAL, CREDITLTD) VALUES ('V1', 'Acme', 'V', 'USD', 0, 0)");

  struct Case {
    double Limit, CurBal;
    bool Bulk;
    bool Asked;
  };
  // The invoice owes 156.00 (20 dollars at 7.8).
  for (const Case& C : {Case{0, 1000, false, false}, Case{156, 0, false, false}, Case{100, 0, true, false},
                        Case{100, 0, false, true}}) {
    SCOPED_TRACE(C.Limit);
    Exec(QStringLiteral("UPDATE Client SET CREDITLTD = %1, CURBAL = %2 WHERE MCode = 'V1'").arg(C.Limit).arg(C.CurBal));
    TypeInvoice(QStringLiteral("VI-L%1").arg(C.Limit));
    Responder.Clear();
    Responder.Answer(mrNo);
    FlagScope Bulk(ImportingData, C.Bulk);
    if (C.Asked) {
      EXPECT_THROW(Vi().Post(), EAbort);
      EXPECT_EQ(Responder.Keys(), QStringList{"OverLtd"});
      EXPECT_TRUE(Responder.Messages()[0].Text.contains("HKD56.00")) << Responder.Messages()[0].Text.toStdString();
      EXPECT_EQ(Vi().State(), dsInsert);
      EXPECT_EQ(ViItem().RecordCount(), 2);
      Vi().Cancel();
    } else {
      Vi().Post();
      EXPECT_TRUE(Responder.Keys().isEmpty());
      // Bulk mode converts and fills the period, and stamps nothing.
      if (C.Bulk) {
        EXPECT_TRUE(Vi().FieldByName("ModifiedBy")->IsNull());
        EXPECT_EQ(Vi().FieldByName("ACPERIOD")->AsString(), "201803");
      }
    }
  }
}

TEST_F(LifeCycleTest, CancelledDocumentLeavesNothing) {
  const std::vector<double> Before = Holdings();
  TypeInvoice();
  Vi().Cancel();
  EXPECT_FALSE(ViItem().CachingUpdates());
  EXPECT_EQ(Holdings(), Before);
  EXPECT_EQ(Vnt->PrevMCode, "");
}

// A writer killed in the middle of a save leaves nothing of the document;
// the books agree when the company is opened again, and the same invoice
// then saves once.
TEST_F(LifeCycleTest, KilledWhileSavingLeavesTheDocumentAbsent) {
  Postings.reset();
  Vnt.reset();
  Dm.reset();
  {
    qvs_test::ChildProcess Child([this] {
      try {
        Reopen();
        Vnt = std::make_unique<TdmVNT>(*Dm);
        Postings = std::make_unique<trade_books_test::PostingFaults>(*Vnt);
        // The journal rows and stock movements are written by now.
        Vnt->Routines.PostInvUnpay = [](TTradeKind) { ::kill(::getpid(), SIGKILL); };
        TypeInvoice();
        Vi().Post();
        return true;
      } catch (...) {
        return false;
      }
    });
    EXPECT_FALSE(Child.Ready());  // it died before its verdict
  }
  Reopen();
  Vnt = std::make_unique<TdmVNT>(*Dm);
  Postings = std::make_unique<trade_books_test::PostingFaults>(*Vnt);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM vi"), 0);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Jnl"), 0);
  EXPECT_EQ(Scalar("SELECT OnHandQty FROM Stock WHERE StockCode = 'A'"), 10);
  ExpectBooksAgree();
  TypeInvoice();
  Vi().Post();
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM StockJnl"), 2);
  ExpectBooksAgree();
}

// A sales bill typed with the number of a purchase bill (or the other way
// round) does not take over that bill's open bill: the save fails whole
// with the number named, the vendor's bill keeps its party and amount, and
// the sales bill saves under a number of its own.
TEST_F(LifeCycleTest, ABillNumberOfAnotherDocumentLeavesItsOpenBillAlone) {
  TypeInvoice(QStringLiteral("X1"));
  Vi().Post();
  // The vendor's own bill is posted over on an edit, as before.
  Vi().Edit();
  Vi().FieldByName("RefNo")->SetAsString("again");
  Vi().Post();
  const std::vector<double> Before = Holdings();
  const QString Bill = QStringLiteral("SELECT MCode || '/' || Source FROM InvUnpay WHERE BillNo = 'X1'");
  for (TTradeKind K : {tkSi, tkSr, tkVr}) {
    SCOPED_TRACE(static_cast<int>(K));
    NewDocument(K, QStringLiteral("X1"), K == tkVr ? QStringLiteral("V1") : QStringLiteral("C1"));
    AddLine(K, QStringLiteral("A"), 1, 30);
    Vnt->UpdateItemTotal(K);
    try {
      Vnt->Header(K).Post();
      ADD_FAILURE() << "saved over the vendor's bill";
    } catch (const Exception& E) {
      EXPECT_TRUE(QString::fromUtf8(E.what()).contains("X1")) << E.what();
    }
    EXPECT_EQ(Vnt->Header(K).State(), dsInsert);
    EXPECT_EQ(Holdings(), Before);
    Vnt->Header(K).Cancel();
  }
  std::vector<QString> Owner;
  trade_books_test::EachRow(*Dm, Bill, [&](TDataSet& R) { Owner.push_back(R.Fields()[0]->AsString()); });
  EXPECT_EQ(Owner, std::vector<QString>{"V1/VI"});
  NewDocument(tkSi, QStringLiteral("X2"), QStringLiteral("C1"));
  AddLine(tkSi, QStringLiteral("A"), 1, 30);
  Vnt->UpdateItemTotal(tkSi);
  Vnt->Header(tkSi).Post();
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM InvUnpay"), 2);
  ExpectBooksAgree();
}

}  // namespace
