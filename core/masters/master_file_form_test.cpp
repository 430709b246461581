// The master-file windows as a user meets them: their checks, rights,
// keys and the F6 entry points, as tables over the four files; the stock
// window's own rules after them.

#include "core/masters/master_file_form.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QFocusEvent>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTimer>
#include <fstream>
#include <functional>
#include <memory>

#include "core/base/app_globals.h"
#include "core/company/company_test_support.h"
#include "core/masters/job_form.h"
#include "core/company/rights_test_support.h"
#include "core/masters/staff_form.h"
#include "core/masters/stock_form.h"
#include "core/masters/member_form.h"
#include "platform/data/fields.h"
#include "platform/ui/db_edit.h"
#include "platform/ui/db_image.h"
#include "platform/ui/db_lookup_combo.h"
#include "platform/ui/incremental_search.h"
#include "tests/support/child_process.h"

namespace {

using rights_test::TRights;

// One master file as the tests see it.
struct TFile {
  // Serves as the trace label, and the case tables look a file up by it.
  const char* Name;
  std::function<std::unique_ptr<TfmMasterFile>(Tdm&)> Make;
  // A pointer to member, because the list is built once while the data module belongs to the
  // running test. Table() in the fixture joins the two.
  TVODTable Tdm::*Table;
  const char* Key;
  const char* TableName;
  // The number the file's rights are kept under. Tests also use it to single out a file: 23120 is
  // staff, 21500 the member file.
  int Right;
  // Fills what a save needs besides the key.
  std::function<void(TDataSet&)> Complete;
};

// Writes into the record directly, past the edit controls, so the value is already in its field
// when SaveRecord runs.
void SetText(TDataSet& D, const char* Field, const QString& Value) {
  D.FieldByName(QString::fromLatin1(Field))->SetAsString(Value);
}

// Built at the first call and kept to the end of the program, so references into it stay valid.
// Staff is completed with a Chinese name alone, as one of its two names is enough for a save.
const std::vector<TFile>& Files() {
  static const std::vector<TFile> All = {
      {"staff", [](Tdm& Dm) { return std::make_unique<TfmStaff>(Dm); }, &Tdm::taStaff, "StaffCode", "Staff", 23120,
       [](TDataSet& D) { SetText(D, "CName", QString::fromUtf8("陳大文")); }},
      {"job", [](Tdm& Dm) { return std::make_unique<TfmJob>(Dm); }, &Tdm::taJob, "MCode", "Job", 26500,
       [](TDataSet& D) { SetText(D, "EName", "Shop fitting"); }},
      {"member", [](Tdm& Dm) { return std::make_unique<TfmVip>(Dm); }, &Tdm::taVIP, "MCode", "VIP", 21500,
       [](TDataSet& D) { SetText(D, "EName", "Mary"); }},
      {"stock", [](Tdm& Dm) { return std::make_unique<TfmStock>(Dm); }, &Tdm::taStock, "StockCode", "Stock", 23100,
       [](TDataSet& D) { SetText(D, "EName", "Widget"); }},
  };
  return All;
}

// Runs on the company and data module of the base fixture, with ADMIN signed in. Responder stands
// in for the user at message boxes: it gives the queued answers in order and records the key of
// each message, which the tests compare.
class MasterFiles : public rights_test::Company {
 protected:
  void SetUp() override {
    rights_test::Company::SetUp();
    // UserId is a global that several tests switch to CLERK, so it is set anew before each test.
    UserId = "ADMIN";
  }
  void TearDown() override {
    rights_test::Company::TearDown();
  }
  TVODTable& Table(const TFile& File) { return (*Dm).*(File.Table); }
  // Where goes into the statement as written, so the caller supplies the quotes around text
  // values.
  int Rows(const TFile& File, const QString& Where = {}) {
    return Count(QString::fromLatin1("SELECT * FROM ") + File.TableName + (Where.isEmpty() ? "" : " WHERE " + Where));
  }
  // New record with Code, completed unless told otherwise, then Save.
  void NewAndSave(TfmMasterFile& W, const TFile& File, const QString& Code, bool Complete = true) {
    W.AppendRecord();
    SetText(Table(File), File.Key, Code);
    if (Complete) File.Complete(Table(File));
    W.SaveRecord();
  }
  TScriptedResponder Responder;
};

// Makes one new record for each row of the table and then edits one record in each file. Where a
// message is expected it must be the only one, which shows that the checks stop at the first
// failure.
TEST_F(MasterFiles, SavingChecksTheRequiredFieldsAndTheNewKey) {
  // Count also serves to run plain statements; the result is not needed here.
  Count("INSERT INTO Staff (StaffCode, EName) VALUES ('USED', 'x')");
  Count("INSERT INTO Job (MCode, EName) VALUES ('USED', 'x')");
  Count("INSERT INTO VIP (MCode, EName) VALUES ('USED', 'x')");
  Count("INSERT INTO Stock (StockCode, EName, STOCKTYPE) VALUES ('USED', 'x', 'P')");
  struct Case {
    const char* File;
    const char* Code;
    std::function<void(TDataSet&)> Fill;
    const char* Message;  // nullptr: saved
  };
  auto None = [](TDataSet&) {};
  // Rows of one file may share a code, since a refused record is cancelled: E1 fails without a
  // name and is then saved with one. The USED rows fill in a name so that they pass CheckInput and
  // reach the duplicate test.
  const Case Cases[] = {
      {"staff", "", None, "InputStaffCode"},
      {"staff", "E1", None, "InputEName"},  // neither name
      {"staff", "E1", [](TDataSet& D) { SetText(D, "CName", QString::fromUtf8("陳")); }, nullptr},
      {"staff", "USED", [](TDataSet& D) { SetText(D, "EName", "Other"); }, "UsedBy"},
      {"job", "", None, "InputJobCode"},
      {"job", "J1", None, "InputJobName"},
      {"job", "USED", [](TDataSet& D) { SetText(D, "EName", "Other"); }, "UsedBy"},
      {"member", "", None, "InputCode"},
      {"member", "M1", None, "InputEName"},
      {"member", "M1", [](TDataSet& D) { SetText(D, "CName", QString::fromUtf8("李")); }, nullptr},
      {"member", "USED", [](TDataSet& D) { SetText(D, "EName", "Other"); }, "UsedBy"},
      {"stock", "", None, "InputStockCode"},
      {"stock", "S1", None, "InputStockName"},
      {"stock", "S1",
       [](TDataSet& D) {
         // The type is blanked on purpose. The USED row below sets no type and still gets as far
         // as the duplicate test, so a new item starts out with one.
         SetText(D, "EName", "Item");
         SetText(D, "STOCKTYPE", "");
       },
       "InputStockType"},
      {"stock", "USED", [](TDataSet& D) { SetText(D, "EName", "Other"); }, "UsedBy"},
  };
  for (const Case& C : Cases) {
    // Comparing with a std::string compares the characters and not two pointers. The result is
    // used without a test for the end, so each row has to give a name that Files() contains.
    const TFile& File = *std::find_if(Files().begin(), Files().end(), [&](const TFile& F) { return F.Name == std::string(C.File); });
    SCOPED_TRACE(std::string(C.File) + " '" + C.Code + "'");
    auto W = File.Make(*Dm);
    const int Before = Rows(File);
    Responder.Clear();
    W->AppendRecord();
    SetText(Table(File), File.Key, C.Code);
    C.Fill(Table(File));
    W->SaveRecord();
    if (C.Message == nullptr) {
      EXPECT_TRUE(Responder.Keys().isEmpty()) << Responder.Keys().join(",").toStdString();
      EXPECT_EQ(Rows(File), Before + 1);
      EXPECT_EQ(Table(File).State(), dsBrowse);
      // A disabled Save shows that the buttons went back to browse mode together with the table.
      EXPECT_FALSE(W->BitBtnSave->isEnabled());
    } else {
      EXPECT_EQ(Responder.Keys(), QStringList{C.Message});
      EXPECT_EQ(Rows(File), Before);
      // The record stays as typed, in insert, for the user to mend.
      EXPECT_EQ(Table(File).State(), dsInsert);
      EXPECT_TRUE(W->BitBtnSave->isEnabled());
      // Drops the refused record, so the next row starts on a table with nothing pending.
      Table(File).Cancel();
    }
  }
  // An edited record is never tested against the keys, its own included.
  for (const TFile& File : Files()) {
    SCOPED_TRACE(File.Name);
    auto W = File.Make(*Dm);
    ASSERT_TRUE(Table(File).FindKey({Variant(u"USED")}));
    Responder.Clear();
    // Answers the EditRecord question; without a Yes the record would not go into edit.
    Responder.Answer(mrYes);
    W->EditCurrentRecord();
    SetText(Table(File), "EName", "Edited");
    W->SaveRecord();
    // A UsedBy after EditRecord would mean that the record had been found as its own duplicate.
    EXPECT_EQ(Responder.Keys(), QStringList{"EditRecord"});
    EXPECT_EQ(Rows(File, "EName = 'Edited'"), 1);
  }
}

TEST_F(MasterFiles, EmptyFilesAndMissingRights) {
  // The flags after each number are read, new, edit and delete. CLERK lacks delete on all four
  // files and new on staff alone, which is what the messages further down depend on.
  AddUser("CLERK", {{23120, true, false, true, false},
                    {26500, true, true, true, false},
                    {21500, true, true, true, false},
                    {23100, true, true, true, false}});
  for (const TFile& File : Files()) {
    SCOPED_TRACE(File.Name);
    UserId = "ADMIN";
    auto W = File.Make(*Dm);
    Responder.Clear();
    // With full rights on an empty file both operations pass the right test and stop at the record
    // test, before any question is asked.
    W->EditCurrentRecord();
    W->DeleteCurrentRecord();
    EXPECT_EQ(Responder.Keys(), QStringList({"NoRecord", "NoRecord"}));

    NewAndSave(*W, File, "K1");
    ASSERT_EQ(Rows(File), 1);
    // Jobs and members too need the delete right to delete.
    UserId = "CLERK";
    Responder.Clear();
    W->DeleteCurrentRecord();
    if (File.Right == 23120) W->AppendRecord();  // and the new right to add an employee
    // Staff gives two refusals, one for the delete and one for the new record; the other files
    // give just the first.
    EXPECT_EQ(Responder.Keys(), File.Right == 23120 ? QStringList({"NoRight", "NoRight"}) : QStringList{"NoRight"});
    EXPECT_EQ(Rows(File), 1);
    // Still in browse state, so the refused append left no row behind.
    EXPECT_EQ(Table(File).State(), dsBrowse);

    UserId = "ADMIN";
    Responder.Clear();
    // The answers are used in order: the No keeps the row, the Yes to the second question deletes
    // it.
    Responder.Answer(mrNo).Answer(mrYes);
    W->DeleteCurrentRecord();
    EXPECT_EQ(Rows(File), 1);
    W->DeleteCurrentRecord();
    EXPECT_EQ(Responder.Keys(), QStringList({"DeleteRecord", "DeleteRecord"}));
    EXPECT_EQ(Rows(File), 0);
  }
}

// F2 starts a new record on the browse page and saves during an edit; Esc
// presses Cancel, which asks first.
TEST_F(MasterFiles, KeysF2AndEsc) {
  for (const TFile& File : Files()) {
    SCOPED_TRACE(File.Name);
    auto W = File.Make(*Dm);
    // The keys below go to the control with the focus, so the window has to be on screen.
    W->show();
    Responder.Clear();
    ASSERT_EQ(W->pcMain->currentWidget(), W->tsBrowse);
    // The search key lists the table's indexes, the primary one under the
    // window's caption for its code.
    EXPECT_EQ(W->wwKCSearchBy->findText("PrimaryKey"), -1);
    // The index name is kept as the item's data while the text is the caption, so PrimaryKey is
    // found by data and not by text.
    const int Primary = W->wwKCSearchBy->findData("PrimaryKey");
    ASSERT_GE(Primary, 0);
    EXPECT_TRUE(W->wwKCSearchBy->itemText(Primary).endsWith(" Code")) << W->wwKCSearchBy->itemText(Primary).toStdString();
    company_test::Key(W->wwDBGridBrowse, Qt::Key_F2);
    ASSERT_EQ(Table(File).State(), dsInsert);
    EXPECT_EQ(W->pcMain->currentWidget(), W->tsEdit);
    SetText(Table(File), File.Key, "F2");
    File.Complete(Table(File));
    // There may be no focus control, and the key then goes to the window itself.
    company_test::Key(W->focusWidget() ? W->focusWidget() : W.get(), Qt::Key_F2);
    EXPECT_EQ(Table(File).State(), dsBrowse);
    EXPECT_EQ(Rows(File, QString::fromLatin1(File.Key) + " = 'F2'"), 1);

    // A save leaves the record page up with the table back in browse state, so F2 here starts
    // another record and does not save again.
    company_test::Key(W->focusWidget() ? W->focusWidget() : W.get(), Qt::Key_F2);
    ASSERT_EQ(Table(File).State(), dsInsert);
    // The first Esc is answered No and the insert goes on; the second is answered Yes and ends it.
    Responder.Answer(mrNo).Answer(mrYes);
    company_test::Key(W->focusWidget() ? W->focusWidget() : W.get(), Qt::Key_Escape);
    EXPECT_EQ(Table(File).State(), dsInsert);
    company_test::Key(W->focusWidget() ? W->focusWidget() : W.get(), Qt::Key_Escape);
    EXPECT_EQ(Table(File).State(), dsBrowse);
    EXPECT_EQ(Responder.Keys(), QStringList({"AbortRecord", "AbortRecord"}));
    // Esc ended the edit only and did not close the window.
    EXPECT_TRUE(W->isVisible());
    W->close();
  }
}

// A remark code typed into the remark memo becomes the remark's text on
// leaving it, except in the member file.
TEST_F(MasterFiles, RemarkCodesExpandOnLeavingTheMemo) {
  // The code, the short name and the long text all differ, so the check below can tell which of
  // them was put into the memo.
  Count("INSERT INTO Remark (MCode, EName, EMemo) VALUES ('R1', 'short', 'Works weekends only')");
  for (const TFile& File : Files()) {
    SCOPED_TRACE(File.Name);
    auto W = File.Make(*Dm);
    W->AppendRecord();
    auto* Memo = W->findChild<QWidget*>("DBMemoRemark");
    ASSERT_NE(Memo, nullptr);
    // The window is not shown in this test, and a hidden control takes no real focus, so entering
    // and leaving the memo are played with events sent by hand.
    QFocusEvent In(QEvent::FocusIn, Qt::TabFocusReason);
    QApplication::sendEvent(Memo, &In);
    // The dot marks a remark code: .R1 finds the row with MCode R1 and is replaced by its EMemo,
    // not its EName. It is written between the two events, so it is in the record when the memo is
    // left.
    SetText(Table(File), "REMARK", ".R1");
    QFocusEvent Out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(Memo, &Out);
    EXPECT_EQ(Table(File).FieldByName("REMARK")->AsString(),
              File.Right == 21500 ? ".R1" : "Works weekends only");
    Table(File).Cancel();
  }
}

// Opened by F6 from a document, the window leaves its table open on the
// record last shown, for the document to copy.
TEST_F(MasterFiles, F6LeavesTheTableOnTheRecordLastShown) {
  // Three rows in each file, so that ending on the second can be told from falling back to the
  // first or the last.
  Count("INSERT INTO Staff (StaffCode, EName) VALUES ('A', 'a'), ('B', 'b'), ('C', 'c')");
  Count("INSERT INTO Job (MCode, EName) VALUES ('A', 'a'), ('B', 'b'), ('C', 'c')");
  Count("INSERT INTO VIP (MCode, EName) VALUES ('A', 'a'), ('B', 'b'), ('C', 'c')");
  Count("INSERT INTO Stock (StockCode, EName, STOCKTYPE) VALUES ('A', 'a', 'P'), ('B', 'b', 'P'), ('C', 'c', 'P')");
  struct Case {
    TVODTable Tdm::*Table;
    const char* Key;
    std::function<bool(Tdm&)> Show;
  };
  for (const Case& C : {Case{&Tdm::taStaff, "StaffCode", ShowStaffFile}, Case{&Tdm::taJob, "MCode", ShowJobFile},
                        Case{&Tdm::taVIP, "MCode", ShowVipFile},
                        Case{&Tdm::taStock, "StockCode", [](Tdm& Dm) { return ShowStockFile(Dm, "C"); }}}) {
    TVODTable& T = (*Dm).*(C.Table);
    SCOPED_TRACE(T.Name.toStdString());
    QString Started;
    company_test::ModalScript Script;
    // The window runs modally inside C.Show, so what the user does in it has to be laid down
    // beforehand.
    Script.When<TfmMasterFile>([&](TfmMasterFile* W) {
      Started = T.FieldByName(C.Key)->AsString();
      // First goes to A and Next to B. Stock was opened on C, so B cannot be just the record it
      // started with.
      T.First();
      T.Next();
      W->BitBtnClose->click();
    });
    // True because the table is open, has rows and does not stand past the last one.
    EXPECT_TRUE(C.Show(*Dm));
    EXPECT_TRUE(Script.Done());
    // ShowFile opened the table before the window was made, so the window did not count it as its
    // own to close.
    EXPECT_TRUE(T.Active());
    EXPECT_EQ(T.FieldByName(C.Key)->AsString(), "B");
    // The position set by ShowStockFile also has to survive the Refresh that the window does on an
    // open table.
    if (C.Table == &Tdm::taStock) {
      EXPECT_EQ(Started, "C");  // the line's item
    }
  }
  // Without the read right nothing opens.
  AddUser("CLERK", {{23120, false}});
  UserId = "CLERK";
  Responder.Clear();
  // No modal script is set up here, since the call has to return before a window is made.
  EXPECT_FALSE(ShowStaffFile(*Dm));
  EXPECT_EQ(Responder.Keys(), QStringList{"NoRight"});
}

// ---- The stock window -------------------------------------------------------------

class StockFile : public MasterFiles {
 protected:
  // Most stock tests share this one window. Those that need another user or a closed database
  // replace it, because the rights in force are the ones of UserId.
  void SetUp() override {
    MasterFiles::SetUp();
    W = std::make_unique<TfmStock>(*Dm);
  }
  void TearDown() override {
    // The window holds a reference to the data module, so it has to go before the base class takes
    // the company down.
    W.reset();
    MasterFiles::TearDown();
  }
  TVODTable& S() { return Dm->taStock; }
  void Set(const char* Field, double V) { S().FieldByName(QString::fromLatin1(Field))->SetAsFloat(V); }
  double Get(const char* Field) { return S().FieldByName(QString::fromLatin1(Field))->AsFloat(); }
  std::unique_ptr<TfmStock> W;
};

// Each row makes a new item with its price limits and prices and saves it; a price outside the
// limits has to stop the save.
TEST_F(StockFile, PriceLimitsStopTheSaveOnTheSalesPage) {
  struct Case {
    double Min, Max, Standard, Retail, Wholesale, Promotion;
    const char* Message;
    const char* Focus;
  };
  // In the first row the promotion price 0 is under the minimum 10 while the other prices are 15,
  // so the promotion edit gets the focus. In the second a maximum of 10 passes with prices of 0.
  // In the third the retail price 12 is over the maximum 10.
  for (const Case& C : {Case{10, 0, 15, 15, 15, 0, "HighMinPrice", "DBEditPUnitPrice"},
                        Case{0, 10, 0, 0, 0, 0, nullptr, nullptr},
                        Case{0, 10, 0, 12, 0, 0, "LowMaxPrice", "DBEditRUnitPrice"}}) {
    SCOPED_TRACE(C.Message ? C.Message : "passes");
    // The focus is checked below, which needs a visible window.
    W->show();
    Responder.Clear();
    W->AppendRecord();
    // Minimum and retail price together give each row a code of its own: 10-15, 0-0 and 0-12.
    SetText(S(), "StockCode", QString::number(C.Min) + "-" + QString::number(C.Retail));
    SetText(S(), "EName", "Priced");
    Set("MINPRICE", C.Min);
    Set("MAXPRICE", C.Max);
    Set("SUNITPRICE", C.Standard);
    Set("RUNITPRICE", C.Retail);
    Set("DUNITPRICE", C.Wholesale);
    Set("PUNITPRICE", C.Promotion);
    W->SaveRecord();
    if (C.Message == nullptr) {
      EXPECT_TRUE(Responder.Keys().isEmpty());
      EXPECT_EQ(S().State(), dsBrowse);
      continue;
    }
    EXPECT_EQ(Responder.Keys(), QStringList{C.Message});
    // A warning, unlike the information box that Refuse shows for the ordinary field checks.
    EXPECT_EQ(Responder.Messages().back().Type, mtWarning);
    EXPECT_EQ(S().State(), dsInsert);
    // The price edits lie on a page of their own, which has to be in front before one of them can
    // take the focus.
    EXPECT_EQ(W->pcEdit->currentWidget(), W->tsSales);
    EXPECT_EQ(W->focusWidget() ? W->focusWidget()->objectName() : QString(),
              QString::fromLatin1(C.Focus));
    S().Cancel();
  }
}

TEST_F(StockFile, DeletingAnItemWithItsLocationsOrNotAtAll) {
  // USED has a journal row and one location, FREE has two locations and no journal, and O'K has
  // one location. The quote is doubled here only because the code stands in an SQL literal.
  Count("INSERT INTO Stock (StockCode, EName, STOCKTYPE) VALUES ('USED', 'u', 'P'), ('FREE', 'f', 'P'), "
        "('O''K', 'q', 'P')");
  Count("INSERT INTO StockJnl (SqNo, ItemNo, SItemNo, StockCode, Location, Qty) VALUES ('1', 1, 0, 'USED', 'MAIN', 1)");
  Count("INSERT INTO StockLoc (StockCode, Location, OnHandQty) VALUES ('FREE', 'MAIN', 0), ('FREE', 'BACK', 0), "
        "('USED', 'MAIN', 1), ('O''K', 'MAIN', 0)");
  // The rows were written by SQL while the window already had the table open, so the table has to
  // read them in.
  S().Refresh();

  // A journal row keeps the item.
  ASSERT_TRUE(S().FindKey({Variant(u"USED")}));
  // No answer is queued: the item is refused before the DeleteRecord question is put.
  W->DeleteCurrentRecord();
  EXPECT_EQ(Responder.Keys(), QStringList{"HaveBal"});
  EXPECT_EQ(Responder.Messages().back().Text.contains("USED"), true);
  EXPECT_EQ(Count("SELECT * FROM Stock WHERE StockCode = 'USED'"), 1);

  // A delete that fails leaves the location rows too.
  ASSERT_TRUE(S().FindKey({Variant(u"FREE")}));
  // Fails the item's own delete, the step that comes after its location rows have been removed.
  S().BeforeDelete = [](TDataSet*) { throw Exception(u"the disk is full"); };
  Responder.Clear();
  Responder.Answer(mrYes);
  // Clicked and not called as a method, so that the exception ends up in a message box instead of
  // in the test.
  W->BitBtnDel->click();
  ASSERT_FALSE(Responder.Messages().empty());
  EXPECT_EQ(Responder.Keys().first(), "DeleteRecord");
  EXPECT_TRUE(Responder.Messages().back().Text.contains("the disk is full"));
  EXPECT_EQ(Count("SELECT * FROM Stock WHERE StockCode = 'FREE'"), 1);
  // Both location rows are there again, so their removal was rolled back together with the failed
  // delete.
  EXPECT_EQ(Count("SELECT * FROM StockLoc WHERE StockCode = 'FREE'"), 2);
  // The transaction must be closed as well, since the deletes below work on the same connection.
  EXPECT_FALSE(Dm->dbKRV.InTransaction());

  // Takes the failing handler away so that the next deletes can go through.
  S().BeforeDelete = nullptr;
  for (const char16_t* Code : {u"FREE", u"O'K"}) {  // a quote in the code is only a character
    ASSERT_TRUE(S().FindKey({Variant(Code)}));
    Responder.Clear();
    Responder.Answer(mrYes);
    W->DeleteCurrentRecord();
    EXPECT_EQ(Responder.Keys(), QStringList{"DeleteRecord"});
  }
  // Of three items FREE and O'K are gone and USED is left; of four location rows the three of
  // those two items are gone.
  EXPECT_EQ(Count("SELECT * FROM Stock"), 1);
  EXPECT_EQ(Count("SELECT * FROM StockLoc"), 1);
}

// A program killed between the location rows and the item leaves both:
// the next open finds the item whole with its locations.
TEST_F(StockFile, AKilledDeleteLeavesTheItemWithItsLocations) {
  Count("INSERT INTO Stock (StockCode, EName, STOCKTYPE) VALUES ('FREE', 'f', 'P')");
  Count("INSERT INTO StockLoc (StockCode, Location, OnHandQty) VALUES ('FREE', 'MAIN', 0), ('FREE', 'BACK', 0)");
  // Window and data module are let go, in that order, so that the child process can open the
  // database for itself.
  W.reset();
  Dm.reset();
  {
    // The child builds its own data module and window over the same company; nothing of the
    // parent's connection is used.
    qvs_test::ChildProcess Child([this] {
      try {
        TScriptedResponder Yes;
        Yes.Answer(mrYes);
        Tdm Other(F.Options());
        Other.ConnectMCOM();
        if (!Other.ConnectDatabase()) return false;
        TfmStock Window(Other);
        if (!Other.taStock.FindKey({Variant(u"FREE")})) return false;
        // The location rows are gone inside the transaction by now.
        Other.taStock.BeforeDelete = [](TDataSet*) { ::kill(::getpid(), SIGKILL); };
        // SIGKILL cannot be caught, so no destructor and no rollback runs in the child. What the
        // parent finds afterwards is what the database itself restores.
        Window.DeleteCurrentRecord();
        return true;
      } catch (...) {
        return false;
      }
    });
    EXPECT_FALSE(Child.Ready());  // it died before its verdict
  }
  // Opens the company again in this process, which is the moment when the broken-off transaction
  // has to be undone.
  Reopen();
  EXPECT_EQ(Count("SELECT * FROM Stock WHERE StockCode = 'FREE'"), 1);
  EXPECT_EQ(Count("SELECT * FROM StockLoc WHERE StockCode = 'FREE'"), 2);
  W = std::make_unique<TfmStock>(*Dm);
  ASSERT_TRUE(S().FindKey({Variant(u"FREE")}));
  // The same delete is then carried through, to show that the item is still fully usable after the
  // kill.
  Responder.Answer(mrYes);
  W->DeleteCurrentRecord();
  EXPECT_EQ(Count("SELECT * FROM Stock"), 0);
  EXPECT_EQ(Count("SELECT * FROM StockLoc"), 0);
}

// On-hand moves by the difference between the new opening and the one before it, so stock that
// moved in the meantime is kept.
TEST_F(StockFile, OnHandFollowsTheOpeningTyped) {
  Count("INSERT INTO Stock (StockCode, EName, STOCKTYPE, OPENINGQTY, OnHandQty) VALUES ('A', 'a', 'P', 5, 7)");
  S().Refresh();
  W->show();
  ASSERT_TRUE(S().FindKey({Variant(u"A")}));
  Responder.Answer(mrYes);
  W->EditCurrentRecord();
  auto* Opening = W->DBEditOpeningStockQty;
  struct Step {
    const char* Typed;
    double OnHand;
  };
  // The item starts with opening 5 and on-hand 7. Typing 8 adds 3 and gives 10; typing 6 after
  // that takes off 2 and gives 8. The second step therefore counts from 8 and not from the stored
  // 5.
  for (const Step& Step : {Step{"8", 10}, Step{"6", 8}}) {
    W->pcEdit->setCurrentWidget(W->tsMain);
    Opening->setFocus();
    W->DBEditOpeningStockQtyEnter();  // as entering it does
    Opening->selectAll();
    company_test::Type(Opening, Step.Typed);
    ASSERT_TRUE(Opening->WriteChange());
    EXPECT_EQ(Get("OnHandQty"), Step.OnHand) << Step.Typed;
  }
  W->SaveRecord();
  // The row in the database must hold the last opening and the on-hand that goes with it, and
  // carry the user's stamp.
  EXPECT_EQ(Count("SELECT * FROM Stock WHERE OPENINGQTY = 6 AND OnHandQty = 8 AND ModifiedBy = 'ADMIN'"), 1);

  // A new item: opening 5 gives 5 on hand, a service item too.
  for (const char* Type : {"P", "S"}) {
    W->AppendRecord();
    SetText(S(), "StockCode", QString::fromLatin1("N") + Type);
    SetText(S(), "EName", "New");
    SetText(S(), "STOCKTYPE", Type);
    W->DBEditOpeningStockQtyEnter();
    // Set in the field and not typed, so this part does not depend on the edit control writing its
    // text.
    Set("OPENINGQTY", 5);
    W->SaveRecord();
    EXPECT_EQ(Get("OnHandQty"), 5) << Type;
  }
}

TEST_F(StockFile, WithoutThePurchaseRightThePageIsAbsentAndTheCostsKept) {
  Count("INSERT INTO Stock (StockCode, EName, STOCKTYPE, StandardCost, AVAGEPURPRICE, SPURPRICE) "
        "VALUES ('A', 'a', 'P', 3, 4, 5)");
  // Checks first that ADMIN does see the page, so that its absence for CLERK can only come from
  // the right.
  EXPECT_TRUE(W->pcEdit->isTabVisible(W->pcEdit->indexOf(W->tsPurchase)));
  W.reset();
  // CLERK has every right on the stock file but no read right under 11050, the one that hides the
  // purchase page.
  AddUser("CLERK", {{23100, true, true, true, true}, {11050, false}});
  UserId = "CLERK";
  // The window is made anew after the change of user, as the page is shown or hidden for the user
  // it was made under.
  W = std::make_unique<TfmStock>(*Dm);
  EXPECT_FALSE(W->pcEdit->isTabVisible(W->pcEdit->indexOf(W->tsPurchase)));
  ASSERT_TRUE(S().FindKey({Variant(u"A")}));
  Responder.Answer(mrYes);
  W->EditCurrentRecord();
  SetText(S(), "EName", "renamed");
  W->SaveRecord();
  // The costs 3, 4 and 5 must come through a save by someone who cannot see them: hidden fields
  // are neither cleared nor reset.
  EXPECT_EQ(Count("SELECT * FROM Stock WHERE EName = 'renamed' AND StandardCost = 3 AND AVAGEPURPRICE = 4 "
                  "AND SPURPRICE = 5 AND ModifiedBy = 'CLERK'"),
            1);
}

// A typed unit is added after "AddUnit"; when the unit list's rules refuse
// it (no right, a unit already there) the combo does not take it.
TEST_F(StockFile, UnitsAddedOnTheFly) {
  Count("INSERT INTO Unit (UNITCODE) VALUES ('BOX')");
  // CLERK may add stock items but can only read the unit list, so a refusal has to come from the
  // list's own right.
  AddUser("CLERK", {{23100, true, true, true, true}, {23185, true, false, false, false}});
  struct Case {
    const char* User;
    const char* Typed;
    TModalResult Answer;
    QStringList Messages;
    bool Taken;
  };
  // KG is confirmed and added. LB is declined, so the list is never asked. PCS is confirmed too,
  // but the list refuses it for CLERK and shows NoRight after the question.
  const Case Cases[] = {
      {"ADMIN", "KG", mrYes, {"AddUnit"}, true},
      {"ADMIN", "LB", mrNo, {"AddUnit"}, false},
      {"CLERK", "PCS", mrYes, {"AddUnit", "NoRight"}, false},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Typed);
    UserId = C.User;
    W = std::make_unique<TfmStock>(*Dm);
    W->AppendRecord();
    Responder.Clear();
    Responder.Answer(C.Answer);
    // Starts as true, so a refused unit passes the test only if the handler itself sets it to
    // false.
    bool Accept = true;
    W->wwDBLCUnitNotInList(nullptr, C.Typed, Accept);
    EXPECT_EQ(Accept, C.Taken);
    EXPECT_EQ(Responder.Keys(), C.Messages);
    EXPECT_EQ(Count(QString("SELECT * FROM Unit WHERE UNITCODE = '") + C.Typed + "'"), C.Taken ? 1 : 0);
    // Lets the unfinished item go before the next window is opened on the same table.
    S().Cancel();
  }
  // A unit that is there already is refused by the list's rules; nothing
  // is left pending in the list.
  UserId = "ADMIN";
  W = std::make_unique<TfmStock>(*Dm);
  W->AppendRecord();
  Responder.Clear();
  Responder.Answer(mrYes);
  bool Accept = true;
  W->wwDBLCUnitNotInList(nullptr, "BOX", Accept);
  EXPECT_FALSE(Accept);
  // Two messages: the AddUnit question and then the refusal by the list's rules.
  EXPECT_EQ(Responder.Keys().size(), 2);
  // BOX is still there once: the refused row was not stored beside the old one.
  EXPECT_EQ(Count("SELECT * FROM Unit WHERE UNITCODE = 'BOX'"), 1);
}

}  // namespace
