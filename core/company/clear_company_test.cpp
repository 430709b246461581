/*
 * Tests the clearing of a company and the deletion of its opening balances against real database
 * files, through the data module and through the main window. The Shop fixture is built once with
 * known figures, and each test opens its own copy of it, so a test may destroy what it likes. The
 * tests compare exact balances, row counts and registered numbers, and run the books check where
 * the stock and the bills should still agree. Failures are provoked by a dropped table and by
 * failing file writes, with the rows compared before and after. The last test drives the same
 * tools in three languages and saves pictures of their windows.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMessageBox>

#include "core/base/command_registry.h"
#include "shell/main_form.h"
#include "shell/maintenance_commands.h"
#include "core/company/rights_test_support.h"
#include "core/books/stock_party_test_support.h"
#include "engine/foundation/fault_file.h"
#include "platform/lang/si_lang_dispatcher.h"
#include "platform/ui/message_box_service.h"

namespace {

// A company in use: items with opening quantities, a vendor with two
// opening bills (one of them paid in part by a voucher), a customer with
// one, a vendor invoice and a sales invoice against a sales order posted
// through the journal tables as postings write them, journal rows and
// account balances.
struct Shop : stock_party_test::Company {
  // A copy of the shop, made once per build and kept (as the users-and-
  // rights template is); Files as the company's.
  explicit Shop(TVODFileManager* Files = nullptr) : Company(Kept(), Files) {}

  // The static local builds the template at the first call and hands the same path to later Shops
  // of this process. The data module is closed and destroyed before the folder is copied, so the
  // copy is taken from files no longer in use.
  static const std::filesystem::path& Kept() {
    static const std::filesystem::path Data =
        rights_test::KeptTemplate("clear-company-shop", [](rights_test::Folders& Into) {
          Shop Made{Fresh{}};
          rights_test::CloseTemplate(*Made.Dm);
          Made.Dm.reset();
          std::filesystem::copy(Made.F.Data, Into.Data,
                                std::filesystem::copy_options::recursive |
                                    std::filesystem::copy_options::overwrite_existing);
        }) / "data";
    return Data;
  }

 private:
  // A tag that picks the constructor which fills an empty company. The public constructor calls
  // Kept, so building the template through it would enter Kept again while its static is still
  // being made.
  struct Fresh {};
  explicit Shop(Fresh) : Company(true) {
    // Twelve pieces at an average of 2 are worth 24, which is the opening balance given to account
    // 1200 below.
    AddItem("P1", "P", 12, 12, 2);
    // An item of type S is passed over by the stock check, so its quantities play no part in
    // ExpectBooks.
    AddItem("S1", "S", 0, 0, 0);
    // The opening 250 is what V1's two opening bills leave open: 100, and 200 less the 50 paid
    // before the opening.
    Exec("INSERT INTO Client (MCode, MTYPE, CURBAL, OPENINGBAL, CurCode) VALUES ('V1', 'V', 250, 250, 'HKD')");
    Exec("INSERT INTO Client (MCode, MTYPE, CURBAL, OPENINGBAL, CurCode) VALUES ('C1', 'C', 80, 80, 'HKD')");
    OpeningBill("OB1", "V1", 100, 0);
    OpeningBill("OB2", "V1", 200, 50);
    OpeningBill("OB3", "C1", 80, 0);
    for (const char* No : {"OB1", "OB2", "OB3"})
      Exec(QStringLiteral("INSERT INTO UNo (UNo, SqNo, Type) VALUES ('%1', '%1', 'OB')").arg(QLatin1String(No)));
    // A voucher pays 40 of OB1.
    Exec("INSERT INTO VP (SqNo, JnlNo, MCode, TotalPaid) VALUES ('P1', 'VP001', 'V1', 40)");
    Exec("INSERT INTO InvPaidItem (SqNo, ItemNo, BillNo, MCode, Pay) VALUES ('P1', 1, 'OB1', 'V1', 40)");
    // The payment is written by hand in three places that must agree: the InvPaidItem row, the
    // bill's Paid and the vendor's balance. OB1 then owes 60 and OB2 150, which makes the 210 set
    // for V1 in the next update.
    Exec("UPDATE InvUnpay SET Paid = 40, ForPaid = 40 WHERE BillNo = 'OB1'");
    Exec("UPDATE Client SET CURBAL = 210 WHERE MCode = 'V1'");
    Exec("INSERT INTO UNo (UNo, SqNo, Type) VALUES ('VP001', 'P1', 'VP')");

    // A vendor invoice of 10 at 5 and a sales invoice of 4 against an
    // order of 10, with their bills and party balances.
    Exec("INSERT INTO So (SqNo, BillNo, Completed) VALUES ('S0001', 'SO001', FALSE)");
    Exec(
        "INSERT INTO SoItem (SqNo, ItemNo, BillNo, StockCode, Qty, ShipedQty, Completed) VALUES ('S0001', 1, "
        "'SO001', 'P1', 10, 0, FALSE)");
    // Set by hand to match the order line just inserted, 10 ordered and 0 shipped, because a plain
    // INSERT into SoItem leaves Stock alone.
    Exec("UPDATE Stock SET SOQTY = 10 WHERE StockCode = 'P1'");
    // Signal 1 brings 10 pieces in and -1 below takes 4 out, so P1 goes from 12 to 18. The totals
    // raise V1 from 210 to 260 and C1 from 80 to 116.
    Post("V0001", "VI001", "VI", "V1", 10, 5, 1, "", 50);
    Post("I0001", "SI001", "SI", "C1", 4, 9, -1, "SO001", 36);
    Exec("INSERT INTO Jnl (SqNo, ItemNo, JnlNo, AcCode, Dr, Cr) VALUES ('V0001', 1, 'VI001', '1200', 50, 0)");
    Exec("INSERT INTO Jnl (SqNo, ItemNo, JnlNo, AcCode, Dr, Cr) VALUES ('V0001', 2, 'VI001', '2100', 0, 50)");
    // The balances are the openings plus the journal rows above: 24 + 50 = 74 here and -250 - 50 =
    // -300 for account 2100.
    Exec("INSERT INTO AcChart (AcCode, OpeningBal, CurBal) VALUES ('1200', 24, 74)");
    Exec("INSERT INTO AcChart (AcCode, OpeningBal, CurBal) VALUES ('2100', -250, -300)");
    // Each account gets a '000000' row and one real period, so that a test can tell the row that
    // takes the opening in CurBal from the one that must fall to 0.
    for (const char* Row : {"('1200', '000000', 74, 74)", "('1200', '202601', 50, 74)",
                            "('2100', '000000', -300, -300)", "('2100', '202601', -50, -300)"})
      Exec(QStringLiteral("INSERT INTO AcBal (AcCode, Period, CurBal, YTDBal) VALUES %1").arg(QLatin1String(Row)));
    Responder.Clear();
  }

 public:
  // Total fills both ItemTotal and ForItemTotal, and PaidBefore fills the two opening-paid and the
  // two paid fields, so a new bill has no payment since the opening. Neither the number register
  // nor the party's balance is touched; the caller keeps those in step.
  void OpeningBill(const char* No, const char* Party, double Total, double PaidBefore) {
    Exec(QStringLiteral("INSERT INTO InvUnpay (BillNo, MCode, ItemTotal, ForItemTotal, OPaid, ForOPaid, Paid, ForPaid, "
                        "CurCode, CurRate, VType, Source, Signal, FullPaid) VALUES ('%1', '%2', %3, %3, %4, %4, %4, "
                        "%4, 'HKD', 1, 'OB', 'OB', -1, FALSE)")
             .arg(QLatin1String(No), QLatin1String(Party))
             .arg(Total)
             .arg(PaidBefore));
  }

  // One document as its posting writes it: header number, stock row, bill
  // and party balance in one transaction.
  void Post(const char* SqNo, const char* BillNo, const char* Kind, const char* Party, double Qty, double Price,
            int Signal, const char* OrderNo, double Total) {
    Tdm& D = *Dm;
    D.dbKRV.StartTransaction();
    try {
      // Puts the number into UNo inside the same transaction, so a document that fails to post
      // does not keep its number.
      D.CheckBillNo(QLatin1String(BillNo), QLatin1String(SqNo), QLatin1String(Kind));
      if (!D.taStockJnl.Active()) D.taStockJnl.Open();
      D.taStockJnl.Append();
      auto Set = [&](const char* F, const Variant& V) { D.taStockJnl.FieldByName(QLatin1String(F))->SetAsVariant(V); };
      Set("SqNo", Variant(QString::fromLatin1(SqNo).toStdU16String()));
      Set("ItemNo", Variant(1.0));
      Set("BillNo", Variant(QString::fromLatin1(BillNo).toStdU16String()));
      Set("Reason", Variant(QString::fromLatin1(Kind).toStdU16String()));
      Set("StockCode", Variant(u"P1"));
      Set("Qty", Variant(Qty));
      Set("UnitPrice", Variant(Price));
      Set("Signal", Variant(int32_t{Signal}));
      Set("OrderNo", Variant(QString::fromLatin1(OrderNo).toStdU16String()));
      Set("OItemNo", Variant(1.0));
      D.taStockJnl.Post();
      if (!D.taUnpayInv.Active()) D.taUnpayInv.Open();
      D.taUnpayInv.Append();
      D.taUnpayInv.FieldByName(QStringLiteral("BillNo"))->SetAsString(QLatin1String(BillNo));
      D.taUnpayInv.FieldByName(QStringLiteral("MCode"))->SetAsString(QLatin1String(Party));
      D.taUnpayInv.FieldByName(QStringLiteral("VType"))->SetAsString(QLatin1String(Kind));
      D.taUnpayInv.FieldByName(QStringLiteral("ItemTotal"))->SetAsFloat(Total);
      D.taUnpayInv.FieldByName(QStringLiteral("ForItemTotal"))->SetAsFloat(Total);
      D.taUnpayInv.Post();
      // The balance moves by the same amount as the new bill's ItemTotal, which keeps CURBAL equal
      // to the party's open bills.
      D.UpdateClientBal(QLatin1String(Party), QString(), Total, 0);
      D.dbKRV.Commit(true);
    } catch (...) {
      D.dbKRV.Rollback();
      throw;
    }
  }
  // COUNT gives a row even for an empty table, so the -999999 that Value returns for an empty
  // result does not turn up here.
  int Count(const char* Table) {
    return static_cast<int>(Value(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(Table))));
  }
  QStringList Numbers() {
    QStringList Out;
    stock_party_check::EachRow(*Dm, QStringLiteral("SELECT UNo FROM UNo ORDER BY UNo"),
                               [&](TDataSet& R) { Out << stock_party_check::Str(R, "UNo"); });
    return Out;
  }
  // What a failed clearing must leave as it was.
  struct Snapshot {
    // Counts and two figures that a clearing would change. The defaulted comparison is exact,
    // doubles included, which suits values that must not have been written at all.
    int Jnl, StockJnl, Bills, Numbers, Clients, Items;
    double OnHand, VendorBalance;
    bool operator==(const Snapshot&) const = default;
  };
  Snapshot Take() {
    return {Count("Jnl"),    Count("StockJnl"), Count("InvUnpay"),       Count("UNo"),
            Count("Client"), Count("Stock"),    Item("P1", "OnHandQty"), Balance("V1")};
  }
  // Filled by the write-failure test; empty means that nothing was raised, so it has to be cleared
  // before each run.
  QString Raised;  // the failure a tool raised to its caller
  // Every row of the tables the clearings touch, as text.
  QStringList Dump() {
    // Each row becomes one line starting with its table's name, and the lines are sorted. Two
    // dumps are therefore equal when the rows are, whatever order the tables return them in.
    QStringList Out;
    for (const char* Table : {"Jnl", "StockJnl", "InvUnpay", "InvPaidItem", "UNo", "Client", "Stock", "AcChart",
                              "AcBal", "So", "SoItem", "VP", "users", "rights", "Company"})
      stock_party_check::EachRow(*Dm, QStringLiteral("SELECT * FROM %1").arg(QLatin1String(Table)), [&](TDataSet& R) {
        QString Row = QLatin1String(Table);
        for (int I = 0; I < R.Fields().Count(); ++I) Row += u'|' + R.Fields()[I]->AsString();
        Out << Row;
      });
    Out.sort();
    return Out;
  }
  // Passes when the check finds no difference; otherwise the failure text lists the differences it
  // found.
  void ExpectBooks() { EXPECT_TRUE(Books().isEmpty()) << Books().join(QStringLiteral("; ")).toStdString(); }
};

TEST(ClearCompany, DeleteTransactionsKeepsMastersAndPutsBalancesBackToTheirOpenings) {
  Shop S;
  S.ExpectBooks();
  // 12 opening, 10 in and 4 out. This shows that the postings really moved the stock, so the 12
  // expected after the clearing is a change and not the starting value.
  ASSERT_EQ(S.Item("P1", "OnHandQty"), 18);
  ASSERT_TRUE(S.Dm->DeleteTransaction());
  EXPECT_TRUE(S.Responder.Messages().empty()) << S.Responder.Keys().join(',').toStdString();

  for (const char* Table : {"StockJnl", "Jnl", "So", "SoItem", "VP", "InvPaidItem"})
    EXPECT_EQ(S.Count(Table), 0) << Table;
  EXPECT_EQ(S.Item("P1", "OnHandQty"), 12);
  EXPECT_EQ(S.Item("P1", "SOQTY"), 0);
  EXPECT_EQ(S.Item("P1", "POQTY"), 0);
  // Down from 260: the invoice of 50 is gone and the voucher's 40 is owed again.
  EXPECT_EQ(S.Balance("V1"), 250);
  EXPECT_EQ(S.Balance("C1"), 80);
  // The opening bills stay, without the voucher's payment.
  EXPECT_EQ(S.Text("SELECT BillNo FROM InvUnpay WHERE VType <> 'OB'"), QStringLiteral("<none>"));
  // Five bills before, of which VI001 and SI001 are deleted.
  EXPECT_EQ(S.Count("InvUnpay"), 3);
  EXPECT_EQ(S.Value("SELECT Paid FROM InvUnpay WHERE BillNo = 'OB1'"), 0);
  // OB2 keeps the 50 paid before the opening; only payments made by the deleted vouchers are taken
  // back.
  EXPECT_EQ(S.Value("SELECT ForPaid FROM InvUnpay WHERE BillNo = 'OB2'"), 50);
  EXPECT_EQ(S.Text("SELECT FullPaid FROM InvUnpay WHERE BillNo = 'OB1'"), QStringLiteral("False"));
  // Only their numbers stay registered.
  EXPECT_EQ(S.Numbers(), (QStringList{"OB1", "OB2", "OB3"}));
  // Account balances: the opening, for the year and in no period.
  EXPECT_EQ(S.Value("SELECT CurBal FROM AcChart WHERE AcCode = '1200'"), 24);
  EXPECT_EQ(S.Value("SELECT CurBal FROM AcBal WHERE AcCode = '1200' AND Period = '000000'"), 24);
  EXPECT_EQ(S.Value("SELECT YTDBal FROM AcBal WHERE AcCode = '1200' AND Period = '000000'"), 24);
  // A real period loses its movement but keeps the opening in its year-to-date figure, hence 0
  // here and -250 in the next line.
  EXPECT_EQ(S.Value("SELECT CurBal FROM AcBal WHERE AcCode = '2100' AND Period = '202601'"), 0);
  EXPECT_EQ(S.Value("SELECT YTDBal FROM AcBal WHERE AcCode = '2100' AND Period = '202601'"), -250);
  S.ExpectBooks();
}

TEST(ClearCompany, ClearAllDataLeavesOnlyTheSupervisor) {
  Shop S;
  // A second user and a right for it are added so that the clearing has something to remove
  // besides ADMIN.
  S.Exec("INSERT INTO users (USERID) VALUES ('ADMIN')");
  S.Exec("INSERT INTO users (USERID) VALUES ('CLERK')");
  S.Exec("INSERT INTO rights (USERID, FID) VALUES ('CLERK', 11100)");
  ASSERT_TRUE(S.Dm->DeleteAllFiles());
  EXPECT_TRUE(S.Responder.Messages().empty()) << S.Responder.Keys().join(',').toStdString();
  // The flag is raised for the run and must be down again, or later work on this data module would
  // run with it set.
  EXPECT_FALSE(S.Dm->NoChecking);
  // Text reads only the first row, so the count in the next line is needed to show that ADMIN is
  // the only one left.
  EXPECT_EQ(S.Text("SELECT USERID FROM users"), QStringLiteral("ADMIN"));
  EXPECT_EQ(S.Count("users"), 1);
  for (const char* Table : {"rights", "AcChart", "Client", "Stock", "Company", "StockJnl", "InvUnpay", "InvPaidItem",
                            "VP", "So", "SoItem", "Jnl", "AcBal", "UNo"})
    EXPECT_EQ(S.Count(Table), 0) << Table;
}

// A statement that fails late (its table is gone) takes back everything
// the earlier ones did.
TEST(ClearCompany, AFailureHalfWayLeavesEveryTableAsItWas) {
  Shop S;
  // Both lists reach CMPaid late, when StockJnl, So and other tables have already been emptied in
  // the open transaction, so the rollback has real work to undo.
  S.Exec("DROP TABLE cmpaid");
  // Taken after the table is dropped, since the drop is part of the setup and is not undone by the
  // rollback.
  const Shop::Snapshot Before = S.Take();
  EXPECT_FALSE(S.Dm->DeleteTransaction());
  EXPECT_EQ(S.Responder.Messages().size(), 1u);
  EXPECT_EQ(S.Take(), Before);
  S.Responder.Clear();
  EXPECT_FALSE(S.Dm->DeleteAllFiles());
  EXPECT_EQ(S.Responder.Messages().size(), 1u);
  // Checked after a failed run this time: the flag must fall on the error path as well.
  EXPECT_FALSE(S.Dm->NoChecking);
  EXPECT_EQ(S.Take(), Before);
  S.ExpectBooks();
}

// The file layer fails a write at ever later points of each clearing: each
// failure is reported and leaves every row as it was, until a run gets
// through whole.
TEST(ClearCompany, AFailedWriteLeavesTheCompanyAsItWas) {
  // The opening-balance tools are called here without a result, so their closing message is the
  // sign that they got through.
  auto Ended = [](Shop& S) { return S.Responder.Keys().contains(QStringLiteral("OpeningDeleted")); };
  // The opening-balance tools raise a failure to the main window, which
  // shows it; here it is taken as shown.
  auto Shown = [](Shop& S, const std::function<void()>& Tool) {
    try {
      Tool();
    } catch (const Exception& E) {
      S.Raised = QString::fromStdU16String(E.Message());
    }
  };
  // Run gives true when the tool finished, and Check then looks at one effect of it, so that a
  // tool which did nothing cannot pass as a success.
  struct Case {
    const char* Name;
    std::function<bool(Shop&)> Run;
    std::function<void(Shop&)> Check;
  } Cases[] = {
      {"DeleteTransaction", [](Shop& S) { return S.Dm->DeleteTransaction(); },
       [](Shop& S) { EXPECT_EQ(S.Count("StockJnl"), 0); }},
      {"DeleteAllFiles", [](Shop& S) { return S.Dm->DeleteAllFiles(); },
       [](Shop& S) { EXPECT_EQ(S.Count("Stock"), 0); }},
      {"DeleteVendorOpeningBalance",
       [&](Shop& S) {
         Shown(S, [&] { DeleteVendorOpeningBalance(*S.Dm, nullptr); });
         return Ended(S);
       },
       [](Shop& S) { EXPECT_EQ(S.Count("InvUnpay"), 3); }},
      {"DeleteStockOpeningBalance",
       [&](Shop& S) {
         Shown(S, [&] { DeleteStockOpeningBalance(*S.Dm, nullptr); });
         return Ended(S);
       },
       [](Shop& S) { EXPECT_EQ(S.Item("P1", "OPENINGQTY"), 0); }},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    // Declared before the shop because the data module keeps a pointer to it and must be destroyed
    // first.
    TVODFaultFileManager Files;
    Shop S(&Files);
    S.Exec("DELETE FROM InvPaidItem");  // the vendor's opening bills may go
    // One dump serves for the whole case: a failed run must leave the rows equal to it, so the
    // next run starts from the same company.
    const QStringList Before = S.Dump();
    int Failures = 0;
    bool Through = false;
    // Doubling N tries the writes 1, 2, 4, 8 and so on, which reaches both early and late points
    // in few runs. The loop ends when N lies beyond the writes the tool makes and the run
    // succeeds; the upper limit stops a tool that never does.
    for (int32_t N = 1; !Through && N < 1 << 20; N *= 2) {
      Files.ClearFaults();
      Files.FailAt(TVODFaultKind::fkWrite, N, EIO);
      S.Responder.Clear();
      S.Raised.clear();
      Through = C.Run(S);
      if (Through) {
        // Success is accepted only if the planned failure was never reached.
        EXPECT_FALSE(Files.Failed()) << "a failed write reported as done";
        break;
      }
      SCOPED_TRACE(N);
      ++Failures;
      EXPECT_TRUE(Files.Failed());
      // The failure must be told exactly once, either by a message or by an exception to the
      // caller, not by both and not by neither.
      ASSERT_EQ(S.Responder.Messages().size() + (S.Raised.isEmpty() ? 0 : 1), 1u)
          << S.Responder.Keys().join(',').toStdString() << S.Raised.toStdString();
      EXPECT_FALSE(S.Dm->NoChecking);
      ASSERT_EQ(S.Dump(), Before);
    }
    // The planned failure is still waiting for its write, so it is removed before the checks use
    // the database.
    Files.ClearFaults();
    EXPECT_TRUE(Through);
    // At least N = 1, 2 and 4 must have failed, which proves that the tool was really interrupted
    // and did not just succeed at the first try.
    EXPECT_GE(Failures, 3);
    C.Check(S);
  }
}

TEST(ClearCompany, OpeningBalancesOfVendorsAndStock) {
  Shop S;
  // Refused while a voucher pays one of the vendor's opening bills.
  const Shop::Snapshot Before = S.Take();
  // The voucher's InvPaidItem row for OB1 is still there, so the tool answers "OBPaid" and must
  // change nothing.
  DeleteVendorOpeningBalance(*S.Dm, nullptr);
  EXPECT_EQ(S.Responder.Keys(), QStringList{"OBPaid"});
  EXPECT_EQ(S.Take(), Before);
  // The three opening bills, the voucher VP001 and the two invoices VI001 and SI001.
  EXPECT_EQ(S.Numbers().size(), 6);

  S.Exec("DELETE FROM InvPaidItem");
  S.Responder.Clear();
  DeleteVendorOpeningBalance(*S.Dm, nullptr);
  EXPECT_EQ(S.Responder.Keys(), QStringList{"OpeningDeleted"});
  EXPECT_EQ(S.Text("SELECT BillNo FROM InvUnpay WHERE VType = 'OB' ORDER BY BillNo"), QStringLiteral("OB3"));
  EXPECT_FALSE(S.Numbers().contains(QStringLiteral("OB1")));
  EXPECT_FALSE(S.Numbers().contains(QStringLiteral("OB2")));
  EXPECT_TRUE(S.Numbers().contains(QStringLiteral("OB3")));
  // The current 260 less the opening 250. The 10 left is the invoice of 50 less the voucher's 40,
  // which is still counted in the balance although its InvPaidItem row was removed.
  EXPECT_EQ(S.Balance("V1"), 210 + 50 - 250);
  EXPECT_EQ(S.Value("SELECT OPENINGBAL FROM Client WHERE MCode = 'V1'"), 0);
  // The customer's opening bill and balance are not the vendor tool's business, so C1 stays at
  // 116.
  EXPECT_EQ(S.Balance("C1"), 80 + 36);

  S.Responder.Clear();
  DeleteStockOpeningBalance(*S.Dm, nullptr);
  EXPECT_EQ(S.Responder.Keys(), QStringList{"OpeningDeleted"});
  // 18 on hand less the opening 12, which is what the journal alone brought: 10 in and 4 out.
  EXPECT_EQ(S.Item("P1", "OnHandQty"), 6);
  EXPECT_EQ(S.Item("P1", "OPENINGQTY"), 0);
}

// Through the main window: both questions, and the single-user test.
TEST(ClearCompany, TheToolsAskTwiceAndRunAlone) {
  Shop S;
  UserId = QStringLiteral("ADMIN");
  std::filesystem::create_directories(S.F.Root / "xdg");
  // Sends what the window keeps in the user's data folder into the test's own directory, away from
  // the real one.
  setenv("XDG_DATA_HOME", (S.F.Root / "xdg").c_str(), 1);
  TMainForm Form(QString::fromStdString(S.F.Program.string()), QString::fromStdString(S.F.Data.string()));
  RegisterMaintenanceCommands();
  const Shop::Snapshot Before = S.Take();

  // No to either question: nothing runs.
  for (TModalResult First : {mrNo, mrYes}) {
    S.Responder.Clear();
    S.Responder.Answer(First);
    // The first pass refuses the first question; the second accepts it and refuses the next, so
    // both ways out are covered.
    if (First == mrYes) S.Responder.Answer(mrNo);
    Form.RunCommand(QStringLiteral("EmptyAllTransactions1"));
    EXPECT_EQ(S.Responder.Keys().value(0), QStringLiteral("ClearAllTransation"));
    EXPECT_EQ(S.Take(), Before);
  }
  // Another session in the company: "MoreUser", and nothing runs.
  {
    // A second data module on the same folder, with its users table open, stands for another user
    // at work. It is destroyed at the end of this block, which lets the same command run
    // afterwards.
    Tdm Other(S.F.Options());
    Other.ConnectMCOM();
    ASSERT_TRUE(Other.ConnectDatabase());
    Other.users.Open();
    // The commands work on the global dm, so it is pointed at the shop's module here and again
    // after the block, whatever creating and destroying Other did to it.
    dm = S.Dm.get();
    S.Responder.Clear();
    Form.RunCommand(QStringLiteral("DeleteStockOpeningBalance1"));
    EXPECT_EQ(S.Responder.Keys(), QStringList{"MoreUser"});
    EXPECT_EQ(S.Item("P1", "OPENINGQTY"), 12);
  }
  dm = S.Dm.get();
  S.Responder.Clear();
  // Two answers for the two questions, queued before the command because it asks them while it
  // runs.
  S.Responder.Answer(mrYes).Answer(mrYes);
  Form.RunCommand(QStringLiteral("DeleteStockOpeningBalance1"));
  EXPECT_EQ(S.Responder.Keys(), (QStringList{"DelStockOpening", "ClearAllData2", "OpeningDeleted"}));
  EXPECT_EQ(S.Item("P1", "OnHandQty"), 6);

  // With the back-office program beside this one: Delete Transactions Data
  // ends in the accounting period, Clear All Data in the first-run windows
  // in turn and the chart check.
  std::ofstream(S.F.Program / "krv") << "";
  // Collects the follow-up steps in the order they run. The callbacks below hold it by reference,
  // so none of them may be called after the test ends.
  QStringList Ran;
  Form.OnAccountingPeriodStart = [&] { Ran << "AccountingPeriod"; };
  Form.OnCheckAcChart = [&] { Ran << "CheckAcChart"; };
  const char* const FirstRun[] = {"CompanyInformation1", "CurrencyFile1", "SystemNumber1", "SystemSetup1"};
  for (const char* Name : FirstRun)
    CommandDispatcher().Register(QString::fromLatin1(Name),
                                 [&Ran, Name](TMainFormBase&, const TMenuEntry&) { Ran << Name; });
  S.Responder.Clear();
  S.Responder.Answer(mrYes).Answer(mrYes);
  Form.RunCommand(QStringLiteral("EmptyAllTransactions1"));
  EXPECT_EQ(S.Responder.Keys(), (QStringList{"ClearAllTransation", "ClearAllTransation2"}));
  // The first-run commands are registered as well, so this also shows that deleting transactions
  // does not start them.
  EXPECT_EQ(Ran, QStringList{"AccountingPeriod"});
  EXPECT_EQ(S.Count("StockJnl"), 0);
  S.ExpectBooks();

  Ran.clear();
  S.Responder.Clear();
  S.Responder.Answer(mrYes).Answer(mrYes);
  Form.RunCommand(QStringLiteral("ClearAllData1"));
  EXPECT_EQ(S.Responder.Keys(), (QStringList{"ClearAllData", "ClearAllData2"}));
  // The order counts here: company, currencies, numbers and settings come first, and the chart
  // check comes last.
  EXPECT_EQ(Ran,
            (QStringList{"CompanyInformation1", "CurrencyFile1", "SystemNumber1", "SystemSetup1", "CheckAcChart"}));
  EXPECT_EQ(S.Count("Stock"), 0);
  for (const char* Name : FirstRun) CommandDispatcher().Unregister(QString::fromLatin1(Name));
}

// The questions are shown as the program shows them, to be seen and
// answered; messages with only OK are answered at once.
class Questions : public TMessageService {
 public:
  // A request with a Yes button goes to the real message box, which the test then photographs and
  // clicks. Anything else is answered with OK without a window, so that it cannot block the run.
  TModalResult Show(const TMessageRequest& Request) override {
    Keys << Request.Key;
    if (Request.Buttons.Contains(mbYes)) return Real.Show(Request);
    return mrOk;
  }
  // Holds the key of each message, shown or not, and serves to explain a failed count of
  // questions.
  QStringList Keys;
  TMessageBoxService Real;
};

// Pictures of each tool's two questions and its progress window, in the
// three languages, through the main window.
TEST(ClearCompany, PicturesOfTheQuestionsAndTheProgressInEachLanguage) {
  // Indexed by the language number, which starts at 1, so the first entry is only a filler.
  const char* const Names[] = {"", "english", "traditional", "simplified"};
  const QString Dir = company_test::ScreenshotDir();
  for (int Language = 1; Language <= 3; ++Language) {
    SCOPED_TRACE(Language);
    // A new shop for each language, because the last tool of the round empties the company.
    Shop S;
    S.Exec("DELETE FROM InvPaidItem");
    UserId = QStringLiteral("ADMIN");
    std::filesystem::create_directories(S.F.Root / "xdg");
    setenv("XDG_DATA_HOME", (S.F.Root / "xdg").c_str(), 1);
    TMainForm Form(QString::fromStdString(S.F.Program.string()), QString::fromStdString(S.F.Data.string()));
    RegisterMaintenanceCommands();
    // Clearing all data leads into the first-run steps, whose windows are
    // tested elsewhere.
    company_test::FirstRunStandIns StandIns;
    // A false from the setter is accepted if the language wanted is the active one already.
    ASSERT_TRUE(LangDispatcher().SetActiveLanguage(Language) || LangDispatcher().ActiveLanguage() == Language);
    Questions Asked;
    // Routes messages to Asked for as long as it lives. Being declared later, it ends before Asked
    // is destroyed.
    TMessageServiceScope Scope(Asked);
    company_test::ProgressPicture Progress;
    // The order goes from the narrowest tool to the widest: clearing all data leaves the others
    // nothing to work on, so it comes last.
    const std::pair<const char*, const char*> Tools[] = {{"DeleteStockOpeningBalance1", "delete_stock_opening"},
                                                         {"DeleteVendorOpeningBalance1", "delete_vendor_opening"},
                                                         {"EmptyAllTransactions1", "delete_transactions"},
                                                         {"ClearAllData1", "clear_all_data"}};
    for (const auto& [Command, Stem] : Tools) {
      SCOPED_TRACE(Command);
      const QString Name = QString::fromLatin1(Stem);
      int Shown = 0;
      company_test::ModalScript Script;
      for (int Question : {1, 2})
        Script.When<QMessageBox>([&, Question](QMessageBox* Box) {
          // The picture is taken before Yes is clicked, while the box is still on the screen.
          EXPECT_TRUE(Box->grab().save(
              Dir +
              QStringLiteral("/%1_question%2_%3.png").arg(Name).arg(Question).arg(QLatin1String(Names[Language]))));
          ++Shown;
          // The button is found by its role, because its caption changes with the language.
          for (QAbstractButton* B : Box->buttons())
            if (Box->buttonRole(B) == QMessageBox::YesRole) B->click();
        });
      // Set up before the command starts, since the progress window appears and closes inside
      // RunCommand.
      Progress.Arm(Dir + QStringLiteral("/%1_progress_%2.png").arg(Name, QLatin1String(Names[Language])));
      Asked.Keys.clear();
      Form.RunCommand(QString::fromLatin1(Command));
      EXPECT_EQ(Shown, 2) << Asked.Keys.join(',').toStdString();
      EXPECT_TRUE(Progress.Taken());
    }
    EXPECT_EQ(S.Count("Stock"), 0);
  }
  // The dispatcher is shared by the whole test program, so it is set to language 1 for the tests
  // that follow.
  LangDispatcher().SetActiveLanguage(1);
}

}  // namespace
