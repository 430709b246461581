// The vendor file, its opening bills and the vendors' last prices, on a
// real company: the party rules, the cached opening bills written with the
// vendor in one short transaction, cancel and failed saves, deletion, and
// the last-price rows' rules.

#include "core/masters/vendor_form.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <map>
#include <set>
#include <QComboBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabWidget>
#include <cmath>
#include <filesystem>

#include "core/masters/opening_bills_form.h"
#include "core/company/company_test_support.h"
#include "shell/main_form.h"
#include "core/company/rights_test_support.h"
#include "core/books/stock_party_check.h"
#include "core/masters/vendor_stock_price_form.h"
#include "engine/components/query.h"
#include "engine/foundation/fault_file.h"
#include "platform/data/fields.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/exception.h"
#include "platform/lang/si_lang_dispatcher.h"
#include "platform/ui/db_edit.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/db_lookup_combo.h"
#include "platform/ui/scripted_responder.h"
#include "platform/ui/ui_test_support.h"

namespace {

using company_test::ModalScript;

// A second program on the same company. It starts before this process
// opens the company, so that the two share no open file; on PostNow it
// posts a journal entry in a transaction of its own, which must neither
// wait for anything this process holds nor fail.
class SecondProgram {
 public:
  // The pipes are made before the fork so that both processes hold both ends. The child does all
  // its work inside this constructor and ends in _exit, so it can't return into the test runner
  // and run the tests a second time. It connects at once and then blocks on the go byte, which
  // means a company already open is waiting when PostNow is called.
  explicit SecondProgram(rights_test::Folders& F) {
    if (::pipe(FGo) != 0 || ::pipe(FResult) != 0) throw std::runtime_error("pipe");
    FPid = ::fork();
    // The parent leaves here with the child's id, and a failed fork leaves too, with -1, which the
    // destructor takes as nothing to wait for. What follows runs in the child.
    if (FPid != 0) return;
    std::string Answer = "ok";
    try {
      TScriptedResponder Quiet;
      Tdm Other(F.Options());
      Other.ConnectMCOM();
      Other.ConnectDatabase();
      char Go;
      (void)!::read(FGo[0], &Go, 1);
      // Two seconds is an age to an engine that holds nothing.
      Other.dbKRV.StartTransaction(QStringList{}, 2000);
      // The two lines make one balanced entry, 10 debit against 10 credit, committed together, so
      // the tests can look for exactly two rows under J1.
      Other.ExecSQL(Other.dbKRV, "INSERT INTO Jnl (SqNo, ItemNo, AcCode, Dr, Cr) VALUES ('J1', 1, '1100', 10, 0)");
      Other.ExecSQL(Other.dbKRV, "INSERT INTO Jnl (SqNo, ItemNo, AcCode, Dr, Cr) VALUES ('J1', 2, '2100', 0, 10)");
      Other.dbKRV.Commit();
    } catch (const std::exception& E) {
      // The failure travels back as text, so the parent's comparison with "ok" prints the engine's
      // own message instead of a bare mismatch.
      Answer = std::string("error: ") + E.what();
    }
    (void)!::write(FResult[1], Answer.data(), Answer.size());
    ::_exit(0);
  }
  // A test that stops before PostNow leaves the child blocked on its read. The go byte lets it run
  // to its end so that waitpid returns. Closing the pipe would not wake it, because the child
  // holds a copy of the write end itself.
  ~SecondProgram() {
    if (FPid > 0 && !FReaped) {
      (void)!::write(FGo[1], "g", 1);
      ::waitpid(FPid, nullptr, 0);
    }
    for (int Fd : {FGo[0], FGo[1], FResult[0], FResult[1]}) ::close(Fd);
  }
  // Works once per object: it sends the go byte, blocks until the child has answered and then
  // collects the process. By the time it returns the child's transaction is either committed or
  // reported as an error.
  std::string PostNow() {
    (void)!::write(FGo[1], "g", 1);
    char Buffer[512] = {};
    // One byte of the buffer is kept back for the terminating zero. A read that gives nothing or
    // fails becomes an empty string, which doesn't equal "ok" and so fails the test.
    const ssize_t Got = ::read(FResult[0], Buffer, sizeof Buffer - 1);
    ::waitpid(FPid, nullptr, 0);
    // Tells the destructor that the process is already collected. Without it the destructor would
    // write to the pipe and wait again for an id that no longer belongs to this child.
    FReaped = true;
    return std::string(Buffer, Got > 0 ? static_cast<size_t>(Got) : 0);
  }

 private:
  pid_t FPid = -1;
  // FGo carries the start signal from the test to the child and FResult the answer back. In each,
  // index 0 is the reading end and index 1 the writing end, as pipe() fills them.
  int FGo[2]{};
  int FResult[2]{};
  bool FReaped = false;
};

// A company with a small fixed set of books, plus the helpers the tests share. Value reads what is
// stored in the tables, while Shown reads the client row as it stands in the edit buffer, and many
// tests rest on the difference between the two. Message boxes are answered from Responder, and
// modal windows are driven by a ModalScript set up before the call that shows them.
class VendorFile : public rights_test::Company {
 protected:
  void SetUp() override {
    rights_test::Company::SetUp();
    UserId = "ADMIN";
    Fill();
  }
  // The rows are chosen for the sums and look-ups below. HKD is the company's currency at rate 1,
  // and USD at 7.8 makes a converted amount easy to tell from an unconverted one. Of the three
  // accounts just 2100 is both of category P and a detail account, so a payable look-up that
  // filters rightly offers one row.
  void Fill() {
    for (const char* Sql :
         {"UPDATE Company SET CURCODE = 'HKD'", "DELETE FROM Currency",
          "INSERT INTO Currency (CURCODE, EName, CURRATE) VALUES ('HKD', 'Hong Kong Dollar', 1)",
          "INSERT INTO Currency (CURCODE, EName, CURRATE) VALUES ('USD', 'US Dollar', 7.8)",
          "DELETE FROM AcChart",
          "INSERT INTO AcChart (AcCode, EName, Cat, DetailAc) VALUES ('2100', 'Trade creditors', 'P', TRUE)",
          "INSERT INTO AcChart (AcCode, EName, Cat, DetailAc) VALUES ('2000', 'Creditors', 'P', FALSE)",
          "INSERT INTO AcChart (AcCode, EName, Cat, DetailAc) VALUES ('1100', 'Debtors', 'A', TRUE)",
          "INSERT INTO Methods (MCODE) VALUES ('CHEQUE')", "INSERT INTO Staff (StaffCode, EName) VALUES ('E1', 'Amy')",
          "INSERT INTO Stock (StockCode, EName, STOCKTYPE) VALUES ('APPLE', 'Apple', 'P')",
          "INSERT INTO Stock (StockCode, EName, STOCKTYPE) VALUES ('PEAR', 'Pear', 'P')"})
      Count(QString::fromLatin1(Sql));
  }
  // The data module goes before the base class takes the company down, and before the member Files
  // is destroyed, since a test may have made its session work through Files.
  void TearDown() override {
    Dm.reset();
    rights_test::Company::TearDown();
  }

  // Runs a fresh query on the data module's own session and returns the first column of the first
  // row. An empty result gives -999999, a number no test expects, so a missing row fails the check
  // instead of passing for a stored 0.
  double Value(const QString& Sql) {
    TVODQuery Q;
    Q.SetSessionName(Dm->dbKRV.SessionName());
    Q.SetDatabaseName(Dm->dbKRV.DatabaseName());
    Q.SetSQLText(Sql);
    Q.Open();
    const double V = Q.IsEmpty() ? -999999 : Q.Fields()[0]->AsFloat();
    Q.Close();
    return V;
  }
  TField* Field(TDataSet& D, const char* Name) { return D.FieldByName(QString::fromLatin1(Name)); }

  // A new vendor typed in, not yet saved.
  void NewVendor(TfmVendor& W, const char* Code, const char* Name = "Fruit Supplies") {
    W.AppendRecord();
    ASSERT_EQ(Dm->taClient.State(), dsInsert);
    Field(Dm->taClient, "MCode")->SetAsString(QString::fromLatin1(Code));
    Field(Dm->taClient, "EName")->SetAsString(QString::fromLatin1(Name));
  }
  // The opening-balance window, driven by Act while it is shown.
  void OpeningWindow(TfmVendor& W, const std::function<void(TfmClientOpening*)>& Act) {
    // The script has to be in place before the double click, because that call doesn't come back
    // until the modal window is closed. Done then proves that the window really appeared and that
    // Act ran.
    ModalScript Script;
    Script.When<TfmClientOpening>([&](TfmClientOpening* O) {
      Act(O);
      // Closing is done here and not in Act. An ASSERT that fails inside Act returns from Act
      // alone, so the window is still closed and the test goes on to report instead of hanging in
      // the modal loop.
      O->BitBtnClose->click();
    });
    W.DBEditOpeingBalanceDblClick();
    ASSERT_TRUE(Script.Done());
  }
  // Bills of local amounts, nothing paid.
  void EnterBills(TfmVendor& W, std::initializer_list<std::pair<const char*, double>> Bills) {
    OpeningWindow(W, [&](TfmClientOpening* O) {
      for (const auto& [No, Amount] : Bills) {
        O->BitBtnAdd->click();
        TVODTable& B = Dm->taOpeningInv;
        ASSERT_EQ(B.State(), dsInsert);
        EXPECT_EQ(Field(B, "Signal")->AsInteger(), -1);
        // The currency is set outright because a new bill starts with the vendor's own. In HKD the
        // rate is 1, so the amount typed is also the local amount and the tests can add the
        // figures up directly.
        Field(B, "CurCode")->SetAsString("HKD");
        Field(B, "BillNo")->SetAsString(QString::fromLatin1(No));
        Field(B, "ForItemTotal")->SetAsFloat(Amount);
        B.Post();
      }
    });
  }
  // Reads the current row of taClient, unsaved changes included. During an edit it can show 1500
  // while Value still finds no such vendor in the table.
  double Shown(const char* Name) { return Field(Dm->taClient, Name)->AsFloat(); }
  // Every vendor's balances agree with its bills.
  void ExpectBooksBalance() {
    using stock_party_check::EachRow;
    using stock_party_check::Num;
    using stock_party_check::Str;
    EXPECT_EQ(stock_party_check::CheckStockAndParties(*Dm), QStringList());
    // The opening balance is worked out again from the stored bills, as total less OPaid for each
    // party. Bills of 1000 and 500 with nothing in OPaid must give an OPENINGBAL of 1500. Each
    // bill number must also be registered in UNo under the type OB.
    std::map<QString, double> Opening;
    std::set<QString> Numbered;
    EachRow(*Dm, "SELECT UNo FROM UNo WHERE Type = 'OB'", [&](TDataSet& R) { Numbered.insert(Str(R, "UNo")); });
    EachRow(*Dm, "SELECT MCode, BillNo, ItemTotal, OPaid FROM InvUnpay WHERE VType = 'OB'", [&](TDataSet& R) {
      Opening[Str(R, "MCode")] += Num(R, "ItemTotal") - Num(R, "OPaid");
      EXPECT_EQ(Numbered.count(Str(R, "BillNo")), 1u) << Str(R, "BillNo").toStdString();
    });
    // Runs over the whole Client table, customers included. A party without opening bills gets a 0
    // from the map's default entry, so a balance left behind after its bills are gone is caught
    // here.
    EachRow(*Dm, "SELECT MCode, OPENINGBAL FROM Client", [&](TDataSet& R) {
      EXPECT_NEAR(Num(R, "OPENINGBAL"), Opening[Str(R, "MCode")], 0.001) << Str(R, "MCode").toStdString();
    });
  }

  // Answers are queued before the action that asks and are used up in order. Messages and keys
  // pile up until Clear, so a test that checks them exactly either clears first or counts
  // everything said since it began.
  TScriptedResponder Responder;
  // The company's files for a test that makes them fail (the data module
  // goes before them, in TearDown).
  TVODFaultFileManager Files;
};

// ----- The party rules

TEST_F(VendorFile, ANewPartyTakesItsDefaultsAndTheOpeningMovesTheCurrentBalance) {
  TVODTable& C = Dm->taClient;
  C.Open();
  C.Append();
  EXPECT_EQ(Field(C, "PAYTYPE")->AsString(), "1");
  EXPECT_EQ(Field(C, "PriceLevel")->AsString(), "S");
  EXPECT_TRUE(Field(C, "ISSUESTATEMENT")->AsBoolean());
  EXPECT_FALSE(Field(C, "VendorTaxable")->AsBoolean());
  EXPECT_EQ(Field(C, "CREATEDATE")->AsDateTime().Value, Today().Value);
  EXPECT_EQ(Field(C, "CURBAL")->AsFloat(), 0);
  Field(C, "MCode")->SetAsString("V1");
  Field(C, "CREDITLTD")->Clear();
  C.Post();
  EXPECT_EQ(Field(C, "CREDITLTD")->AsFloat(), 0);
  EXPECT_EQ(Field(C, "ModifiedBy")->AsString(), "ADMIN");

  // (current, opening when the edit began, new opening) -> current
  struct Case {
    double Current, Before, Opening, Expected;
  };
  // The rule is current plus new opening less old opening. 0 + 1500 - 0 gives 1500, 2000 + 1200 -
  // 1500 gives 1700, 0 + 200 - 500 gives -300, and -100 + 100 - 0 gives 0. A current balance may
  // therefore go below zero, and amounts that aren't opening bills stay in it.
  for (const Case& K : {Case{0, 0, 1500, 1500}, Case{2000, 1500, 1200, 1700}, Case{0, 500, 200, -300},
                        Case{-100, 0, 100, 0}}) {
    SCOPED_TRACE(K.Expected);
    // The row is changed by SQL behind the open table, so it must be refreshed before Edit.
    // OldOpening is taken when the edit begins, and a stale row would give it the figure of the
    // case before.
    Count(QStringLiteral("UPDATE Client SET CURBAL = %1, OPENINGBAL = %2 WHERE MCode = 'V1'").arg(K.Current).arg(K.Before));
    C.Refresh();
    C.Edit();
    EXPECT_EQ(Dm->OldOpening, K.Before);
    Field(C, "OPENINGBAL")->SetAsFloat(K.Opening);
    EXPECT_DOUBLE_EQ(Field(C, "CURBAL")->AsFloat(), K.Expected);
    C.Post();
    // Post puts the remembered opening back to 0. A value left over would be subtracted from the
    // next party's balance.
    EXPECT_EQ(Dm->OldOpening, 0);
  }
  C.Close();
}

TEST_F(VendorFile, AContactTakesTodayAndNowAndItsDeletionAsksWithThem) {
  Count("INSERT INTO Client (MCode, MTYPE, EName) VALUES ('V1', 'V', 'One')");
  Dm->taClient.Open();
  ASSERT_TRUE(Dm->taClient.Locate("MCode", Variant(u"V1"), {}));
  TVODTable& T = Dm->taContact;
  T.Open();
  const double Before = CurrentTime().Value;
  T.Insert();
  EXPECT_EQ(Field(T, "MCODE")->AsString(), "V1");
  EXPECT_EQ(Field(T, "CONTACTDATE")->AsDateTime().Value, Today().Value);
  const double At = Field(T, "CONTACTTIME")->AsDateTime().Value;
  // The field holds the time of day as a fraction of a day, so the date part of the clock reading
  // is taken off with floor. The tolerance of 1e-6 day is about 0.09 second and allows for
  // rounding in the stored time.
  EXPECT_GE(At + 1e-6, Before - std::floor(Before));
  EXPECT_LE(At, CurrentTime().Value - std::floor(CurrentTime().Value) + 1e-6);
  Field(T, "CONTENT")->SetAsString("Asked for the price list");
  T.Post();
  EXPECT_EQ(Field(T, "ModifiedBy")->AsString(), "ADMIN");
  const QString When = Field(T, "CONTACTDATE")->AsString() + " " + Field(T, "CONTACTTIME")->AsString();
  // Two deletions follow and take one answer each. No raises EAbort and leaves the row where it
  // is, and Yes lets the second attempt through.
  Responder.Answer(mrNo).Answer(mrYes);
  EXPECT_THROW(T.Delete(), EAbort);
  EXPECT_EQ(T.RecordCount(), 1);
  T.Delete();
  EXPECT_EQ(T.RecordCount(), 0);
  ASSERT_EQ(Responder.Messages().size(), 2u);
  EXPECT_EQ(Responder.Messages()[0].Key, "DeleteRecord");
  EXPECT_TRUE(Responder.Messages()[0].Text.contains(When)) << Responder.Messages()[0].Text.toStdString();
  // A row still typed is kept when the table closes.
  T.Insert();
  Field(T, "CONTENT")->SetAsString("Called back");
  T.Close();
  // The earlier contact was deleted, so the one row counted is the row that was still in insert
  // state when Close was called.
  EXPECT_EQ(Value("SELECT COUNT(*) FROM Contact WHERE MCODE = 'V1'"), 1);
}

// ----- The vendor window

TEST_F(VendorFile, ANewVendorAndItsOpeningBillsAreWrittenTogetherAtSave) {
  TfmVendor W(*Dm);
  EXPECT_TRUE(W.CloseClient());
  EXPECT_EQ(Dm->taClient.Filter(), "MType='V'");
  NewVendor(W, "V1");
  EXPECT_EQ(Field(Dm->taClient, "MTYPE")->AsString(), "V");
  EXPECT_EQ(Field(Dm->taClient, "CurCode")->AsString(), "HKD");
  EnterBills(W, {{"OB001", 1000}, {"OB002", 500}});
  EXPECT_EQ(Shown("OPENINGBAL"), 1500);
  EXPECT_EQ(Shown("CURBAL"), 1500);
  // Nothing is written, and nothing is held, while the clerk goes on.
  EXPECT_FALSE(Dm->dbKRV.InTransaction());
  // The 1500 shown above comes from cached bills. The tables themselves must still be empty of
  // both the bills and the vendor, or a cancel would have something to undo.
  EXPECT_EQ(Value("SELECT COUNT(*) FROM InvUnpay"), 0);
  EXPECT_EQ(Value("SELECT COUNT(*) FROM Client WHERE MCode = 'V1'"), 0);
  W.SaveRecord();
  EXPECT_EQ(Dm->taClient.State(), dsBrowse);
  EXPECT_FALSE(Dm->dbKRV.InTransaction());
  EXPECT_EQ(Value("SELECT CURBAL FROM Client WHERE MCode = 'V1'"), 1500);
  EXPECT_EQ(Value("SELECT OPENINGBAL FROM Client WHERE MCode = 'V1'"), 1500);
  EXPECT_EQ(Value("SELECT COUNT(*) FROM InvUnpay WHERE MCode = 'V1' AND VType = 'OB' AND Signal = -1"), 2);
  ExpectBooksBalance();
  // Browsing, the bills are shown read-only and nothing is started.
  OpeningWindow(W, [&](TfmClientOpening* O) {
    EXPECT_TRUE(O->ReadOnly());
    EXPECT_FALSE(O->BitBtnAdd->isEnabled());
    EXPECT_FALSE(O->BitBtnDel->isEnabled());
    EXPECT_TRUE(O->wwDBGrid1->ReadOnly());
    EXPECT_EQ(Dm->taOpeningInv.RecordCount(), 2);
    // Caching belongs to an edit. Opened while browsing, the bills are read straight from the
    // table, so closing the window leaves no pending updates behind.
    EXPECT_FALSE(Dm->taOpeningInv.CachingUpdates());
    EXPECT_FALSE(Dm->dbKRV.InTransaction());
  });
  // No message came up that the test had not prepared an answer for, so the whole path from new
  // vendor to browsing the bills is silent.
  EXPECT_EQ(Responder.Unscripted(), 0);
}

// An opening bill is typed into its grid as a clerk does, cell by cell:
// the dates typed are the ones stored (they date the bill before the
// books start), and so are the currency and the employee.
TEST_F(VendorFile, TheCellsTypedIntoAnOpeningBillAreTheOnesStored) {
  TfmVendor W(*Dm);
  W.show();
  NewVendor(W, "V1");
  OpeningWindow(W, [&](TfmClientOpening* O) {
    O->activateWindow();
    O->BitBtnAdd->click();
    QApplication::processEvents();
    ASSERT_EQ(Dm->taOpeningInv.State(), dsInsert);
    // The keys go where the focus is, the grid when a cell's editor has
    // just closed.
    auto Target = [O] { return QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : O->wwDBGrid1; };
    // Bill number, date, due date, currency, employee and amount, each
    // cell chosen and typed into, and left with Enter.
    const std::pair<int, const char*> Cells[] = {{0, "OB001"}, {1, "2025-12-31"}, {2, "2026-01-31"},
                                                 {3, "USD"},   {5, "E1"},         {6, "100"}};
    for (const auto& [Column, Text] : Cells) {
      SCOPED_TRACE(Text);
      // Leaving a cell can move the focus or destroy its editor, so the grid is given the focus
      // again before each column is chosen. Otherwise the first character could go to the control
      // used for the cell before.
      ui_test::Focus(O->wwDBGrid1);
      O->wwDBGrid1->SetSelectedColumn(Column);
      // The key code is that of the upper-case letter, as a keyboard sends it, while the text
      // keeps the case typed. The first character opens the cell's editor and Target then finds
      // that editor for the rest.
      for (QChar C : QString::fromLatin1(Text))
        ui_test::SendKey(Target(), C.toUpper().unicode(), Qt::NoModifier, QString(C));
      // A look-up's list dropped down by the typing takes the first Enter.
      for (int Enter = 0; Enter < 2 && O->wwDBGrid1->currentIndex().column() == Column; ++Enter) {
        ui_test::SendKey(Target(), Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        QApplication::processEvents();
      }
    }
  });
  W.SaveRecord();
  ASSERT_EQ(Dm->taClient.State(), dsBrowse) << Responder.Keys().join(',').toStdString();
  TVODQuery Q;
  Q.SetSessionName(Dm->dbKRV.SessionName());
  Q.SetDatabaseName(Dm->dbKRV.DatabaseName());
  Q.SetSQLText("SELECT BillNo, BillDate, DueDate, CurCode, Salesman, ForItemTotal, ItemTotal FROM InvUnpay");
  Q.Open();
  ASSERT_EQ(Q.RecordCount(), 1);
  EXPECT_EQ(Q.FieldByName("BillNo")->AsString(), "OB001");
  EXPECT_EQ(Q.FieldByName("BillDate")->AsDateTime().Value, EncodeDate(2025, 12, 31).Value);
  EXPECT_EQ(Q.FieldByName("DueDate")->AsDateTime().Value, EncodeDate(2026, 1, 31).Value);
  EXPECT_EQ(Q.FieldByName("CurCode")->AsString(), "USD");
  EXPECT_EQ(Q.FieldByName("Salesman")->AsString(), "E1");
  EXPECT_EQ(Q.FieldByName("ForItemTotal")->AsFloat(), 100);
  // The bill is 100 USD at the currency's rate of 7.8, so the local total is 780. The vendor's
  // opening balance below is kept in local money and must show the same 780, not 100.
  EXPECT_EQ(Q.FieldByName("ItemTotal")->AsFloat(), 780);
  Q.Close();
  EXPECT_EQ(Shown("OPENINGBAL"), 780);
  ExpectBooksBalance();
}

TEST_F(VendorFile, CancellingANewVendorLeavesNothingBehind) {
  TfmVendor W(*Dm);
  NewVendor(W, "V1");
  EnterBills(W, {{"OB001", 1000}, {"OB002", 500}});
  W.tsHistoryShow();
  W.BitBtn1Click();
  Field(Dm->taContact, "CONTENT")->SetAsString("First call");
  Dm->taContact.Post();
  // The numbers are already in the table although the bills are not, because a reservation is
  // stored as soon as a bill is posted to the cache. Letting the cached updates go is therefore
  // not enough at cancel; the numbers have to be given back as a separate step.
  EXPECT_EQ(Value("SELECT COUNT(*) FROM UNo WHERE Type = 'OB'"), 2);
  Responder.Answer(mrYes);
  W.CancelEdit();
  EXPECT_EQ(Dm->taClient.State(), dsBrowse);
  // The table may be closed or open after the cancel, but it must not be caching any more, or the
  // abandoned bills could be written with the next vendor saved.
  EXPECT_FALSE(Dm->taOpeningInv.Active() && Dm->taOpeningInv.CachingUpdates());
  // The contact was posted to its table before the vendor existed there, so cancelling has to
  // remove it too. Otherwise a later vendor given the code V1 would inherit a stranger's history.
  for (const char* Sql : {"SELECT COUNT(*) FROM Client", "SELECT COUNT(*) FROM InvUnpay", "SELECT COUNT(*) FROM UNo",
                          "SELECT COUNT(*) FROM Contact"})
    EXPECT_EQ(Value(QString::fromLatin1(Sql)), 0) << Sql;
  EXPECT_EQ(Responder.Keys(), QStringList{"AbortRecord"});
}

TEST_F(VendorFile, APostingElsewhereGoesThroughWhileAVendorEditHoldsOpeningBills) {
  // The data module is closed before the fork and opened again after it. A child forked with the
  // company open would inherit its file handles, and the two processes would no longer behave as
  // separate programs.
  Dm.reset();
  SecondProgram Other(F);
  Reopen();
  TfmVendor W(*Dm);
  NewVendor(W, "V1");
  EnterBills(W, {{"OB001", 1000}, {"OB002", 500}});
  // The vendor is in insert state here with two cached bills and two reserved numbers. The child
  // waits at most two seconds to start its transaction, so a lock held by this edit would come
  // back as an error text instead of "ok".
  EXPECT_EQ(Other.PostNow(), "ok");
  W.SaveRecord();
  EXPECT_EQ(Value("SELECT COUNT(*) FROM Jnl WHERE SqNo = 'J1'"), 2);
  EXPECT_EQ(Value("SELECT COUNT(*) FROM InvUnpay WHERE MCode = 'V1'"), 2);
}

TEST_F(VendorFile, ASaveThatFailsKeepsTheVendorAndItsBillsOnScreenAndSavesOnceLater) {
  // The session must be given the fault file manager while the company is being opened again, so
  // that its database files go through it and a write can be made to fail later.
  Reopen([&](Tdm& D) { D.VODSessionKRV.DatabaseFiles = &Files; });
  // The second pass builds on what the first one stored. The insert saves V1 with a bill of 1000,
  // and the edit then adds OB002 for 500, which makes the opening balance 1500 and the number of
  // bills 2.
  for (const bool Inserting : {true, false}) {
    SCOPED_TRACE(Inserting);
    TfmVendor W(*Dm);
    if (Inserting) {
      NewVendor(W, "V1");
    } else {
      ASSERT_TRUE(Dm->taClient.Locate("MCode", Variant(u"V1"), {}));
      Responder.Answer(mrYes);
      W.EditCurrentRecord();
      ASSERT_EQ(Dm->taClient.State(), dsEdit);
      Field(Dm->taClient, "TELNO")->SetAsString("2345 6789");
    }
    const char* Bill = Inserting ? "OB001" : "OB002";
    EnterBills(W, {{Bill, Inserting ? 1000.0 : 500.0}});
    const double Opening = Inserting ? 1000 : 1500;
    EXPECT_EQ(Shown("OPENINGBAL"), Opening);
    // The fault is set after the typing and cleared right after the click, so it hits the writes
    // of the save itself and not the reservation of the bill numbers, and the second save meets a
    // working disk.
    Files.FailAt(TVODFaultKind::fkWrite, 1, EIO);
    Responder.Clear();
    W.BitBtnSave->click();
    Files.ClearFaults();
    EXPECT_EQ(Responder.Messages().size(), 1u) << "the failure is said once";
    EXPECT_FALSE(Dm->dbKRV.InTransaction());
    EXPECT_EQ(Dm->taClient.State(), Inserting ? dsInsert : dsEdit);
    EXPECT_EQ(Shown("OPENINGBAL"), Opening);
    EXPECT_EQ(Shown("CURBAL"), Opening);
    // After the failure the cached bills must still be pending and the tables unchanged. If the
    // cache had been marked as applied, the retry would write the vendor without its bills; if
    // some rows had stayed in the table, they would be there twice.
    EXPECT_TRUE(Dm->taOpeningInv.CachingUpdates());
    EXPECT_EQ(Value("SELECT COUNT(*) FROM InvUnpay"), Inserting ? 0 : 1);
    EXPECT_EQ(Value("SELECT COUNT(*) FROM Client"), Inserting ? 0 : 1);
    W.SaveRecord();
    EXPECT_EQ(Dm->taClient.State(), dsBrowse);
    EXPECT_EQ(Value("SELECT COUNT(*) FROM InvUnpay"), Inserting ? 1 : 2);
    EXPECT_EQ(Value("SELECT CURBAL FROM Client WHERE MCode = 'V1'"), Opening);
    EXPECT_EQ(Value("SELECT COUNT(*) FROM Client WHERE TELNO = '2345 6789'"), Inserting ? 0 : 1);
    ExpectBooksBalance();
    W.reject();
  }
}

TEST_F(VendorFile, CuttingTheOpeningBillsOfAVendorMovesItsCurrentBalanceByTheDifference) {
  // The current balance of 2000 is made up of the opening bill of 1500 and the purchase bill of
  // 500 added below. Cutting the opening bill to 1200 must take 300 off and leave 1700, with the
  // purchase bill untouched.
  Count("INSERT INTO Client (MCode, MTYPE, EName, CURBAL, OPENINGBAL, CurCode) VALUES ('V1', 'V', 'One', 2000, 1500, "
        "'HKD')");
  Count("INSERT INTO InvUnpay (BillNo, MCode, VType, Source, CurCode, CurRate, ForItemTotal, ItemTotal, ForOPaid, "
        "OPaid, ForPaid, Paid, Signal, FullPaid) VALUES ('OB9', 'V1', 'OB', 'OB', 'HKD', 1, 1500, 1500, 0, 0, 0, 0, -1, "
        "FALSE)");
  Count("INSERT INTO UNo (UNo, SqNo, Type) VALUES ('OB9', 'OB9', 'OB')");
  // A purchase bill of the vendor is no opening bill.
  Count("INSERT INTO InvUnpay (BillNo, MCode, VType, Source, CurCode, CurRate, ForItemTotal, ItemTotal, ForPaid, Paid, "
        "Signal, FullPaid) VALUES ('VI1', 'V1', 'VI', 'VI', 'HKD', 1, 500, 500, 0, 0, -1, FALSE)");
  TfmVendor W(*Dm);
  ASSERT_TRUE(Dm->taClient.Locate("MCode", Variant(u"V1"), {}));
  Responder.Answer(mrYes);
  W.EditCurrentRecord();
  OpeningWindow(W, [&](TfmClientOpening*) {
    TVODTable& B = Dm->taOpeningInv;
    // One row, though the vendor has two bills in InvUnpay: the window's table shows those of type
    // OB and leaves VI1 out.
    ASSERT_EQ(B.RecordCount(), 1);
    B.Edit();
    Field(B, "ForItemTotal")->SetAsFloat(1200);
    B.Post();
  });
  EXPECT_EQ(Shown("OPENINGBAL"), 1200);
  EXPECT_EQ(Shown("CURBAL"), 1700);
  W.SaveRecord();
  EXPECT_EQ(Value("SELECT CURBAL FROM Client WHERE MCode = 'V1'"), 1700);
  EXPECT_EQ(Value("SELECT ItemTotal FROM InvUnpay WHERE BillNo = 'OB9'"), 1200);
  ExpectBooksBalance();

  // An edit cancelled: a deleted bill stays, with its number, and a new
  // one's number goes back.
  Responder.Answer(mrYes).Answer(mrYes).Answer(mrYes);
  // The three answers queued go in turn to starting the edit, deleting the bill and cancelling the
  // edit.
  W.EditCurrentRecord();
  OpeningWindow(W, [&](TfmClientOpening* O) {
    O->BitBtnDelClick();
    EXPECT_EQ(Dm->taOpeningInv.RecordCount(), 0);
    O->BitBtnAdd->click();
    Field(Dm->taOpeningInv, "BillNo")->SetAsString("OB10");
    Field(Dm->taOpeningInv, "ForItemTotal")->SetAsFloat(50);
    Dm->taOpeningInv.Post();
  });
  // OB10 is registered while the edit is still open, although its bill exists in the cache alone.
  // This is the reservation that the cancel below has to return.
  EXPECT_EQ(Value("SELECT COUNT(*) FROM UNo WHERE UNo = 'OB10'"), 1);
  W.CancelEdit();
  EXPECT_EQ(Value("SELECT COUNT(*) FROM InvUnpay WHERE BillNo = 'OB9'"), 1);
  // The deleted bill is back, so its number must be registered as well. With the UNo row gone, OB9
  // could be given to another bill while the old one still stands.
  EXPECT_EQ(Value("SELECT COUNT(*) FROM UNo WHERE UNo = 'OB9'"), 1);
  EXPECT_EQ(Value("SELECT COUNT(*) FROM UNo WHERE UNo = 'OB10'"), 0);
  EXPECT_EQ(Value("SELECT CURBAL FROM Client WHERE MCode = 'V1'"), 1700);
}

TEST_F(VendorFile, ACallersTransactionIsNeitherCommittedNorRolledBackBySave) {
  TfmVendor W(*Dm);
  NewVendor(W, "V1");
  EnterBills(W, {{"OB001", 1000}});
  // The transaction is opened after the bills are typed and before the save, as a caller would
  // that saves the vendor as part of something larger.
  Dm->dbKRV.StartTransaction();
  W.SaveRecord();
  EXPECT_TRUE(Dm->dbKRV.InTransaction());
  EXPECT_EQ(Dm->taClient.State(), dsBrowse);
  // The vendor and its bill both vanish with the caller's rollback, which shows that the save
  // wrote them inside this transaction and committed nothing by itself.
  Dm->dbKRV.Rollback();
  EXPECT_EQ(Value("SELECT COUNT(*) FROM Client"), 0);
  EXPECT_EQ(Value("SELECT COUNT(*) FROM InvUnpay"), 0);
}

TEST_F(VendorFile, CodesAreCheckedAcrossPartiesAndDeletionSparesVendorsWithBills) {
  Count("INSERT INTO Client (MCode, MTYPE, EName) VALUES ('C1', 'C', 'A customer')");
  Count("INSERT INTO Contact (MCODE, CONTENT) VALUES ('C1', 'a call')");
  TfmVendor W(*Dm);
  // A customer's code is taken for every party; letting the new vendor go
  // leaves the customer's history alone.
  NewVendor(W, "C1");
  // The duplicate check has to look beyond the window's own filter. C1 is a customer, so the
  // filtered vendor list doesn't contain it, yet the code is refused and the new row stays in
  // insert state for correction.
  W.SaveRecord();
  EXPECT_EQ(Responder.Keys(), QStringList{"UsedBy"});
  EXPECT_EQ(Dm->taClient.State(), dsInsert);
  Responder.Answer(mrYes);
  W.CancelEdit();
  EXPECT_EQ(Value("SELECT COUNT(*) FROM Contact WHERE MCODE = 'C1'"), 1);

  // (code, its bill: none, unpaid, paid) -> deleted
  struct Case {
    const char* Code;
    const char* Bill;
    bool Deleted;
  };
  // A bill protects its vendor even when it is fully paid, so V1 and V2 both stay. O'NEIL has no
  // bill and can go, and the quote in its code checks that the deletion of the vendor and its
  // contacts builds proper SQL.
  const Case Cases[] = {{"V1", "unpaid", false}, {"V2", "paid", false}, {"O'NEIL", "", true}};
  for (const Case& K : Cases) {
    const QString Code = TVODEngine::QuotedSQLStr(QString::fromLatin1(K.Code));
    Count("INSERT INTO Client (MCode, MTYPE, EName) VALUES (" + Code + ", 'V', 'x')");
    Count("INSERT INTO Contact (MCODE, CONTENT) VALUES (" + Code + ", 'a call')");
    if (*K.Bill != 0)
      Count(QStringLiteral("INSERT INTO InvUnpay (BillNo, MCode, VType, ItemTotal, Paid, FullPaid) VALUES ('B-%1', "
                           "%2, 'VI', 100, %3, %4)")
                .arg(QString::fromLatin1(K.Code).left(2), Code, QString::fromLatin1(K.Bill[0] == 'p' ? "100" : "0"),
                     QString::fromLatin1(K.Bill[0] == 'p' ? "TRUE" : "FALSE")));
  }
  Dm->taClient.Refresh();
  for (const Case& K : Cases) {
    SCOPED_TRACE(K.Code);
    Responder.Clear();
    ASSERT_TRUE(Dm->taClient.Locate("MCode", Variant(QString::fromLatin1(K.Code).toStdU16String()), {}));
    Responder.Answer(mrYes);
    W.DeleteCurrentRecord();
    const QString Code = TVODEngine::QuotedSQLStr(QString::fromLatin1(K.Code));
    EXPECT_EQ(Value("SELECT COUNT(*) FROM Client WHERE MCode = " + Code), K.Deleted ? 0 : 1);
    EXPECT_EQ(Value("SELECT COUNT(*) FROM Contact WHERE MCODE = " + Code), K.Deleted ? 0 : 1);
    // A vendor with bills is refused before any question is put, so the key is HaveBal alone.
    // Where deletion is possible the question DeleteRecord is the sole message.
    EXPECT_EQ(Responder.Keys(), QStringList{K.Deleted ? "DeleteRecord" : "HaveBal"});
  }
  EXPECT_EQ(Value("SELECT COUNT(*) FROM Client WHERE MCode = 'C1'"), 1);
}

TEST_F(VendorFile, ClosingDuringAnEditAsksAndNoKeepsTheWindow) {
  TfmVendor W(*Dm);
  NewVendor(W, "V1");
  // Closing is what Esc, the close box and Exit all come to.
  Responder.Answer(mrNo);
  // With No the window must keep both itself and the half-typed vendor, so the table is still in
  // insert state. The second call, answered Yes, cancels the edit and closes.
  W.reject();
  EXPECT_EQ(Dm->taClient.State(), dsInsert);
  Responder.Answer(mrYes);
  W.reject();
  // Closed, and the table the window opened closed with it.
  EXPECT_FALSE(Dm->taClient.Active());
  EXPECT_EQ(Value("SELECT COUNT(*) FROM Client"), 0);
  EXPECT_EQ(Responder.Keys(), QStringList({"AbortRecord", "AbortRecord"}));
}

TEST_F(VendorFile, AValueThatCannotBeAddedOnTheFlyStaysTypedAndMarked) {
  TfmVendor W(*Dm);
  NewVendor(W, "V1");
  bool Accept = true;
  Responder.Answer(mrYes);
  W.wwDBLCClassNotInList("FRUIT", Accept);
  EXPECT_TRUE(Accept);
  // The new row is stored with the kind C. The next case depends on that: COD exists under the
  // kind S, where this list doesn't show it, but the code still counts as taken.
  EXPECT_EQ(Value("SELECT COUNT(*) FROM Class WHERE MCODE = 'FRUIT' AND CTYPE = 'C'"), 1);
  // A code the list already has under another kind is refused by the
  // list's own duplicate rule: the row goes at once, the text stays.
  Count("INSERT INTO Class (MCODE, CTYPE) VALUES ('COD', 'S')");
  Responder.Clear();
  Responder.Answer(mrYes);
  Accept = true;
  EXPECT_THROW(W.wwDBLCClassNotInList("COD", Accept), EAbort);
  EXPECT_FALSE(Accept);
  // The refused row must not stay in insert state, or the list would be stuck on it and the next
  // look-up would meet a pending edit.
  EXPECT_EQ(Dm->taClass.State(), dsBrowse);
  EXPECT_TRUE(W.wwDBLCClass->property("NotTaken").toBool());
  EXPECT_EQ(Value("SELECT COUNT(*) FROM Class WHERE MCODE = 'COD'"), 1);
}

// The vendor's code boxes keep what is typed: a code of the list typed
// whole is taken, a class the list lacks is offered for the list, and any
// other unknown code is refused and stays in its box; the saved vendor
// opened again has what was taken and nothing the look-ups stood on.
TEST_F(VendorFile, TypedCodesInTheLookUpsAreTakenAsTypedOrRefused) {
  Count("INSERT INTO Staff (StaffCode, EName) VALUES ('Q2', 'Ben')");
  // Q2 was inserted by SQL, so look-up tables that are already open have to be refreshed before
  // the window can find the code.
  for (TVODTable* T : {&Dm->taStaff, &Dm->taCurrency})
    if (T->Active()) T->Refresh();
  {
    // The inner block ends the window's life before the company is opened again below, because the
    // window holds a reference to the data module that Reopen replaces.
    TfmVendor W(*Dm);
    W.show();
    W.activateWindow();
    QApplication::setActiveWindow(&W);
    NewVendor(W, "V7");
    struct Case {
      TDBLookupCombo* Box;
      const char* Typed;
      const char* Said;  // a message's key, "list" for the platform's own, "" for none
      const char* Field;
      const char* Value;
    } Cases[] = {
        {W.wwDBLCCurrency, "EUX", "list", "CurCode", "HKD"},  // the new vendor's default
        {W.wwDBLCCurrency, "USD", "", "CurCode", "USD"},
        {W.wwDBLCSalesman, "Q9", "list", "SALESMAN", ""},
        {W.wwDBLCSalesman, "Q2", "", "SALESMAN", "Q2"},
        {W.wwDBLCClass, "FRUIT", "AddClass", "CLASS", "FRUIT"},
    };
    // The cases run on one vendor and build on each other: a refused code is followed by a good
    // one in the same box. EUX leaves the default HKD in the field and USD then replaces it; Q9
    // leaves the salesman empty and Q2 then fills it.
    for (const Case& C : Cases) {
      SCOPED_TRACE(C.Typed);
      Responder.Clear();
      if (QLatin1String(C.Said) == QLatin1String("AddClass")) Responder.Answer(mrYes);
      // A control on a hidden page can't take the keyboard focus, so the page that holds the box
      // is brought to the front first.
      if (auto* Tabs = W.findChild<QTabWidget*>(QStringLiteral("pcEdit")))
        for (QWidget* P = C.Box->parentWidget(); P; P = P->parentWidget())
          if (Tabs->indexOf(P) >= 0) Tabs->setCurrentWidget(P);
      C.Box->setFocus();
      QApplication::processEvents();
      C.Box->selectAll();
      company_test::Type(C.Box, QString::fromLatin1(C.Typed));
      company_test::Key(C.Box, Qt::Key_Return);
      QApplication::processEvents();
      const QString Said = QString::fromLatin1(C.Said);
      if (Said.isEmpty()) {
        EXPECT_TRUE(Responder.Messages().empty()) << Responder.Keys().join(',').toStdString();
      } else {
        ASSERT_EQ(Responder.Messages().size(), 1u);
        if (Said == "list")
          EXPECT_TRUE(Responder.Messages()[0].Text.contains(QString::fromLatin1(C.Typed)));
        else
          EXPECT_EQ(Responder.Messages()[0].Key, Said);
      }
      // After a refusal the text and the focus stay in the box while the field keeps its earlier
      // value. The clerk can correct what was typed, and a save can't pick up the unknown code.
      if (Said == "list") {
        EXPECT_EQ(C.Box->text(), C.Typed);
        EXPECT_EQ(QApplication::focusWidget(), C.Box);
      }
      EXPECT_EQ(Field(Dm->taClient, C.Field)->AsString(), C.Value);
    }
    Responder.Clear();
    W.SaveRecord();
    EXPECT_EQ(Dm->taClient.State(), dsBrowse) << Responder.Keys().join(',').toStdString();
    W.close();
  }
  EXPECT_EQ(Count("SELECT * FROM Client WHERE MCode = 'V7' AND CurCode = 'USD' AND SALESMAN = 'Q2' AND CLASS = 'FRUIT'"),
            1);
  // Opening the company afresh shows that the class added during typing was really stored, and
  // stored once, rather than living on in an open table.
  Reopen();
  TfmVendor Again(*Dm);
  EXPECT_EQ(Count("SELECT * FROM Class WHERE MCODE = 'FRUIT' AND CTYPE = 'C'"), 1);
  Again.close();
}

// ----- The last prices

class LastPrices : public VendorFile {
 protected:
  void SetUp() override {
    VendorFile::SetUp();
    Count("INSERT INTO Client (MCode, MTYPE, EName, CurCode) VALUES ('V1', 'V', 'One', 'HKD')");
    Count("INSERT INTO Client (MCode, MTYPE, EName, CurCode) VALUES ('V2', 'V', 'Two', 'USD')");
    Count("INSERT INTO Client (MCode, MTYPE, EName) VALUES ('C1', 'C', 'A customer')");
  }
  // A new row of V1 for Stock, saved through the window.
  void AddRow(TfmVStockPrice& W, const char* Stock, const char* Cur, double ForPrice, double Price) {
    W.BitBtnNew->click();
    TVODTable& T = W.taLastPrice;
    // New may be refused, in which case there is no row to type into. Going on would set fields on
    // a table that is only browsing.
    if (T.State() != dsInsert) return;
    Field(T, "STOCKCODE")->SetAsString(QString::fromLatin1(Stock));
    Field(T, "CURCODE")->SetAsString(QString::fromLatin1(Cur));
    Field(T, "FORUNITPRICE")->SetAsFloat(ForPrice);
    Field(T, "UNITPRICE")->SetAsFloat(Price);
    W.BitBtnSave->click();
  }
};

TEST_F(LastPrices, RowsFollowTheVendorAndTheLocalPriceFollowsTheTypedOne) {
  TfmVStockPrice W(*Dm);
  EXPECT_TRUE(W.CloseClient());
  Dm->taClient.First();
  EXPECT_EQ(Field(Dm->taClient, "MCode")->AsString(), "V1");
  // No rows: an empty grid, and Delete does nothing.
  EXPECT_TRUE(W.taLastPrice.IsEmpty());
  W.BitBtnDelete->click();
  EXPECT_TRUE(Responder.Messages().empty());

  struct Case {
    const char* Stock;
    const char* Cur;
    double ForPrice, Price, StoredFor, Stored;
  };
  // In the company's own currency the local price is made equal to the foreign one, so for APPLE
  // the 11 typed gives way to 12.5. PEAR is priced in USD, where the local price is a figure of
  // its own and the 11 stays.
  for (const Case& K : {Case{"APPLE", "HKD", 12.5, 11, 12.5, 12.5}, Case{"PEAR", "USD", 12.5, 11, 12.5, 11}}) {
    SCOPED_TRACE(K.Stock);
    AddRow(W, K.Stock, K.Cur, K.ForPrice, K.Price);
    EXPECT_EQ(W.taLastPrice.State(), dsBrowse);
    const QString Where =
        QStringLiteral(" FROM LastPrice WHERE MCODE = 'V1' AND STOCKCODE = '%1'").arg(QString::fromLatin1(K.Stock));
    EXPECT_EQ(Value("SELECT FORUNITPRICE" + Where), K.StoredFor);
    EXPECT_EQ(Value("SELECT UNITPRICE" + Where), K.Stored);
    EXPECT_EQ(Value("SELECT COUNT(*)" + Where + " AND ModifiedBy = 'ADMIN'"), 1);
  }
  EXPECT_EQ(W.taLastPrice.RecordCount(), 2);
  W.taLastPrice.First();
  EXPECT_EQ(Field(W.taLastPrice, "StockName")->AsString(), "Apple");
  // A second row for an item the vendor has: refused, nothing saved.
  AddRow(W, "APPLE", "HKD", 9, 9);
  EXPECT_EQ(Responder.Keys(), QStringList{"DupKey"});
  // The refused row stays in insert state with its text, and the Yes queued next answers the
  // question that Cancel asks before dropping it.
  EXPECT_EQ(W.taLastPrice.State(), dsInsert);
  Responder.Answer(mrYes);
  W.BitBtnCancel->click();
  EXPECT_EQ(Value("SELECT COUNT(*) FROM LastPrice WHERE STOCKCODE = 'APPLE'"), 1);
  // The next vendor shows its own (none).
  Dm->taClient.Next();
  // Moving the client table on to V2 must bring up that vendor's rows. It has none, so any row
  // seen here would still belong to V1.
  EXPECT_TRUE(W.taLastPrice.IsEmpty());
  W.reject();
  EXPECT_FALSE(Dm->taClient.Active());
  // The window opened the client table itself, so it has to take its vendor filter off along with
  // closing it. A filter left on would hide the customers from whatever opens the table next.
  EXPECT_FALSE(Dm->taClient.Filtered());
}

// The stock box of a new row takes a stock code only as typed: an unknown
// one is refused with the stock message and stays in the box.
TEST_F(LastPrices, ATypedStockCodeIsTakenAsTypedOrRefused) {
  TfmVStockPrice W(*Dm);
  W.show();
  W.activateWindow();
  QApplication::setActiveWindow(&W);
  W.BitBtnNew->click();
  ASSERT_EQ(W.taLastPrice.State(), dsInsert);
  // The unknown code comes first, so the good one has to work in a box that has just refused
  // something, with the rejected text still in it.
  for (auto [Typed, Refused] : {std::pair{"ZZZ9", true}, std::pair{"PEAR", false}}) {
    SCOPED_TRACE(Typed);
    Responder.Clear();
    W.wwDBLCStock->setFocus();
    QApplication::processEvents();
    W.wwDBLCStock->selectAll();
    company_test::Type(W.wwDBLCStock, QString::fromLatin1(Typed));
    company_test::Key(W.wwDBLCStock, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(Responder.Keys(), Refused ? QStringList{"InvaildStockCode"} : QStringList{});
    EXPECT_EQ(Field(W.taLastPrice, "STOCKCODE")->AsString(), Refused ? "" : Typed);
    if (Refused) EXPECT_EQ(W.wwDBLCStock->text(), Typed);
  }
  W.BitBtnCancel->click();
}

TEST_F(LastPrices, AReaderMayBrowseButNotChange) {
  Count("INSERT INTO LastPrice (MCODE, STOCKCODE, UNITPRICE, FORUNITPRICE) VALUES ('V1', 'APPLE', 3, 3)");
  // The clerk has the first of the four permissions for 28020 and none of the others. UserId is
  // changed before the window is built, so the window is created under the clerk's rights.
  AddUser("CLERK", {{28020, true, false, false, false}});
  UserId = "CLERK";
  TfmVStockPrice W(*Dm);
  EXPECT_EQ(W.taLastPrice.RecordCount(), 1);
  // Delete asks first, then meets the row's right.
  for (QPushButton* B : {W.BitBtnNew, W.BitBtnEdit, W.BitBtnDelete}) {
    Responder.Clear();
    if (B == W.BitBtnDelete) Responder.Answer(mrYes);
    B->click();
    // The last key is compared because Delete says two things, its question and then the refusal.
    // New and Edit are refused straight away.
    EXPECT_EQ(Responder.Keys().last(), "NoRight") << B->objectName().toStdString();
    EXPECT_EQ(W.taLastPrice.State(), dsBrowse);
  }
  EXPECT_EQ(Value("SELECT COUNT(*) FROM LastPrice"), 1);
}

TEST_F(LastPrices, AClientTableAlreadyOpenKeepsItsFilterAndIndex) {
  TVODTable& C = Dm->taClient;
  C.Open();
  {
    TfmVStockPrice W(*Dm);
    EXPECT_FALSE(W.CloseClient());
    // The table was open without a filter, and the window leaves it so: V1, V2 and the customer C1
    // make three rows. CloseClient is false, which also keeps the table open after the window is
    // gone.
    EXPECT_EQ(C.RecordCount(), 3);  // every party, not only vendors
    W.reject();
  }
  EXPECT_TRUE(C.Active());
  EXPECT_EQ(C.IndexFieldNames(), "MCode");
  EXPECT_FALSE(C.Filtered());
  EXPECT_TRUE(C.Filter().isEmpty());
}


// ----- As a new user would: from the menu, typed in, with pictures

class VendorFlow : public VendorFile {
 protected:
  void SetUp() override {
    VendorFile::SetUp();
    std::filesystem::create_directories(F.Root / "xdg");
    // Whatever is stored under the user's data folder goes below the test's own root instead, so a
    // run neither reads nor changes the settings of the person running it.
    setenv("XDG_DATA_HOME", (F.Root / "xdg").c_str(), 1);
  }
  void MakeMain() {
    Main = std::make_unique<TMainForm>(QString::fromStdString(F.Program.string()),
                                       QString::fromStdString(F.Data.string()));
  }
  // The dispatcher is shared by the whole process, so English is restored here as well, in case a
  // test stopped halfway through its pictures. The main window goes before the company it works
  // on.
  void TearDown() override {
    LangDispatcher().SetActiveLanguage(langEnglish);
    Main.reset();
    VendorFile::TearDown();
  }
  // The window in the three languages, one picture per page Show brings up.
  void Pictures(QWidget* W, const QString& Stem, const std::vector<std::pair<QString, std::function<void()>>>& Pages) {
    const QString Dir = company_test::ScreenshotDir();
    // Names is indexed by the language number, so its order must follow those constants. The empty
    // first entry lies before the point where the loop starts.
    const char* const Names[] = {"", "english", "traditional", "simplified"};
    for (int Language = langEnglish; Language <= langSimplified; ++Language) {
      LangDispatcher().SetActiveLanguage(Language);
      for (const auto& [Page, Show] : Pages) {
        Show();
        QApplication::processEvents();
        company_test::SaveWindowPicture(W, Dir + "/" + Stem + Page + "_" + Names[Language] + ".png");
      }
    }
    LangDispatcher().SetActiveLanguage(langEnglish);
  }
  // The focus events are sent straight to the control, so typing works even when the window system
  // hasn't made the window active. No Enter follows; the focus going out is what stands for the
  // clerk leaving the box with the value finished.
  static void TypeInto(QWidget* W, const QString& Text) {
    QFocusEvent In(QEvent::FocusIn, Qt::TabFocusReason);
    QApplication::sendEvent(W, &In);
    if (auto* Edit = qobject_cast<QLineEdit*>(W)) Edit->selectAll();
    company_test::Type(W, Text);
    QFocusEvent Out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(W, &Out);
  }
  // A press is sent ahead of the double click because a control sees the two in that order from a
  // real mouse.
  static void DoubleClick(QWidget* W) {
    const QPointF At(5, 5);
    QMouseEvent Press(QEvent::MouseButtonPress, At, W->mapToGlobal(At), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(W, &Press);
    QMouseEvent Twice(QEvent::MouseButtonDblClick, At, W->mapToGlobal(At), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(W, &Twice);
  }

  std::unique_ptr<TMainForm> Main;
};

TEST_F(VendorFlow, ANewForeignVendorWithOpeningBillsAContactAndALastPrice) {
  Dm.reset();
  SecondProgram Other(F);
  Reopen();
  MakeMain();
  std::string Posted;
  ModalScript Script;
  Script.When<TfmVendor>([&](TfmVendor* W) {
    W->BitBtnAdd->click();
    ASSERT_EQ(Dm->taClient.State(), dsInsert);
    TypeInto(W->findChild<TDBEdit*>("DBEditCode"), "V100");
    TypeInto(W->findChild<TDBEdit*>("DBEditEName"), "Global Fruit Ltd");
    TypeInto(W->wwDBLCCurrency, "USD");
    Responder.Answer(mrYes);
    TypeInto(W->wwDBLCClass, "IMPORTER");
    W->pcEdit->setCurrentWidget(W->tsSelling);
    TypeInto(W->wwDBLCPaymentMethod, "CHEQUE");
    // Only the payable detail accounts are offered.
    EXPECT_EQ(Dm->taAcChartSearch.RecordCount(), 1);
    TypeInto(W->wwDBLCAPCode, "2100");
    ModalScript Opening;
    Opening.When<TfmClientOpening>([&](TfmClientOpening* O) {
      EXPECT_FALSE(O->ReadOnly());
      for (const auto& [No, Amount] : {std::pair{"OB001", 1000.0}, std::pair{"OB002", 500.0}}) {
        O->BitBtnAdd->click();
        TVODTable& B = Dm->taOpeningInv;
        EXPECT_EQ(Field(B, "CurCode")->AsString(), "USD");
        // The vendor trades in USD and the new bill starts with that, as just checked. HKD is set
        // so that 1000 and 500 add up to 1500 without conversion.
        Field(B, "CurCode")->SetAsString("HKD");
        Field(B, "BillNo")->SetAsString(QString::fromLatin1(No));
        Field(B, "ForItemTotal")->SetAsFloat(Amount);
      }
      // Just the last bill is posted by hand. The first is still in insert state when Add is
      // clicked again, and it counts in the total, so starting a new bill must post the one
      // before.
      Dm->taOpeningInv.Post();
      Pictures(O, "client_opening_form", {{QString(), [] {}}});
      O->BitBtnClose->click();
    });
    DoubleClick(W->DBEditOpeingBalance);
    EXPECT_TRUE(Opening.Done());
    EXPECT_EQ(Shown("OPENINGBAL"), 1500);
    EXPECT_EQ(Shown("CURBAL"), 1500);
    // Meanwhile another program posts, and nothing waits.
    Posted = Other.PostNow();
    W->BitBtnSave->click();
    EXPECT_EQ(Dm->taClient.State(), dsBrowse);
    // A call, on the history page.
    W->pcEdit->setCurrentWidget(W->tsHistory);
    W->BitBtn1->click();
    TVODTable& C = Dm->taContact;
    ASSERT_EQ(C.State(), dsInsert);
    EXPECT_EQ(Field(C, "CONTACTDATE")->AsDateTime().Value, Today().Value);
    // One minute, written as a fraction of a day. The contact's time has to be the present one but
    // not to the second.
    EXPECT_LT(std::fabs(Field(C, "CONTACTTIME")->AsDateTime().Value - CurrentTime().Value), 1.0 / 24 / 60);
    Field(C, "CONTENT")->SetAsString("Sent the price list");
    C.Post();
    Pictures(W, "vendor_form",
             {{"_browse", [W] { W->ShowBrowsePage(); }},
              {"_contact", [W] { W->SetBtnToBrowseMode(); W->pcEdit->setCurrentWidget(W->tsContact); }},
              {"_purchase", [W] { W->pcEdit->setCurrentWidget(W->tsSelling); }},
              {"_history", [W] { W->pcEdit->setCurrentWidget(W->tsHistory); }},
              {"_remark", [W] { W->pcEdit->setCurrentWidget(W->tsRemark); }}});
    // Closing the window ends its modal loop. Until then RunCommand below doesn't return, so all
    // of the steps above run inside that call.
    W->reject();
  });
  Main->RunCommand("VendorFile1");
  ASSERT_TRUE(Script.Done());
  EXPECT_EQ(Posted, "ok");
  EXPECT_EQ(Responder.Keys(), QStringList{"AddClass"});
  EXPECT_EQ(Value("SELECT COUNT(*) FROM Client WHERE MCode = 'V100' AND MTYPE = 'V' AND CurCode = 'USD' AND "
                  "CLASS = 'IMPORTER' AND METHOD = 'CHEQUE' AND APCode = '2100' AND CURBAL = 1500 AND "
                  "OPENINGBAL = 1500"),
            1);
  EXPECT_EQ(Value("SELECT COUNT(*) FROM InvUnpay WHERE MCode = 'V100' AND VType = 'OB'"), 2);
  EXPECT_EQ(Value("SELECT COUNT(*) FROM Contact WHERE MCODE = 'V100'"), 1);
  EXPECT_EQ(Value("SELECT COUNT(*) FROM Jnl WHERE SqNo = 'J1'"), 2);

  ModalScript Prices;
  Prices.When<TfmVStockPrice>([&](TfmVStockPrice* W) {
    EXPECT_EQ(Field(Dm->taClient, "MCode")->AsString(), "V100");
    W->BitBtnNew->click();
    TypeInto(W->wwDBLCStock, "APPLE");
    TypeInto(W->findChild<TDBEdit*>("DBEditForUnitPrice"), "12.5");
    TypeInto(W->findChild<TDBEdit*>("DBEditUnitPrice"), "11");
    W->BitBtnSave->click();
    EXPECT_EQ(W->taLastPrice.State(), dsBrowse);
    // No currency was typed, and the row is stored in HKD although the vendor trades in USD. The
    // rule for the company's own currency therefore applies and the 11 typed becomes 12.5.
    EXPECT_EQ(Field(W->taLastPrice, "UNITPRICE")->AsFloat(), 12.5);
    Pictures(W, "vstock_price_form", {{QString(), [] {}}});
    W->BitBtnExit->click();
  });
  Main->RunCommand("VendorStockLastPriceFile1");
  ASSERT_TRUE(Prices.Done());
  EXPECT_EQ(Value("SELECT UNITPRICE FROM LastPrice WHERE MCODE = 'V100' AND STOCKCODE = 'APPLE' AND CURCODE = 'HKD'"),
            12.5);
  ExpectBooksBalance();
}

}  // namespace

namespace {

// The list names its orders as the window does, in the language shown, and
// an opening balance reads in the money format wherever it shows.
TEST_F(VendorFile, TheListNamesItsOrdersAndShowsAmountsInTheMoneyFormat) {
  Count(QStringLiteral("INSERT INTO Client (MCode, EName, MTYPE, OPENINGBAL, CURBAL) VALUES ('V1', 'Acme', 'V', 1000, 1000)"));
  TfmVendor W(*Dm);
  W.show();
  QApplication::processEvents();
  auto* By = W.findChild<QComboBox*>(QStringLiteral("wwKCSearchBy"));
  ASSERT_NE(By, nullptr);
  // The items are read from the box at each call, so the same check sees the names change when the
  // language does. A list of names copied once would miss the change.
  auto Orders = [&] {
    QStringList Items;
    for (int I = 0; I < By->count(); ++I) Items << By->itemText(I);
    return Items;
  };
  EXPECT_TRUE(Orders().contains("Vendor Code")) << Orders().join(',').toStdString();
  // PrimaryKey is a name internal to the table and must not reach the clerk as an order to choose.
  EXPECT_FALSE(Orders().contains("PrimaryKey"));
  LangDispatcher().SetActiveLanguage(langTraditional);
  EXPECT_TRUE(Orders().contains(QStringLiteral("供應商編號"))) << Orders().join(',').toStdString();
  LangDispatcher().SetActiveLanguage(langEnglish);

  auto* Opening = W.findChild<QLineEdit*>(QStringLiteral("DBEditOpeingBalance"));
  ASSERT_NE(Opening, nullptr);
  EXPECT_EQ(Opening->text(), "1,000.00");
  auto* Grid = W.findChild<TDBGrid*>(QStringLiteral("wwDBGridBrowse"));
  ASSERT_NE(Grid, nullptr);
  // The column is found by its field name, so the check doesn't depend on where the balance stands
  // in the grid. The edit box and the grid have to format the same 1000 alike.
  for (int C = 0; C < static_cast<int>(Grid->Columns().size()); ++C)
    if (Grid->Columns()[static_cast<size_t>(C)].FieldName.compare("OPENINGBAL", Qt::CaseInsensitive) == 0)
      EXPECT_EQ(Grid->model()->index(0, C).data().toString(), "1,000.00");
}

}  // namespace
