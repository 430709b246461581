/*
 * Exercises the header rules through real tables: a header row is inserted by SQL, opened for
 * editing, and one field is set so that its event fires. The tests then compare the other fields,
 * the messages shown, the tax runs and the calls made on a fake entry form. The cases of a test
 * share one fixture, so each pass cancels its edit, closes the tables and deletes its rows before
 * the next. Global flags are raised only around the field change itself, so preparing the header
 * is not affected by them.
 */
#include <gtest/gtest.h>

#include <QPushButton>
#include <cmath>
#include <map>

#include "core/company/company_test_support.h"
#include "core/company/data_module.h"
#include "shell/main_form.h"
#include "platform/rtl/exception.h"
#include "platform/ui/lookup_dialog.h"
#include "trade/trade_test_support.h"

namespace {

using trade_test::FakeEntryForm;
using trade_test::TradeCompany;

QString Q(const char* S) { return QString::fromLatin1(S); }

// Stands in for an entry window: tests type into a header through its fields and see the rules
// run.
class TradeHeaderRules : public TradeCompany {
 protected:
  void SetUp() override {
    TradeCompany::SetUp();
    // Replaces the tax step by a counter, so the tests check how often it runs and not what it
    // works out.
    Vnt->TaxRoutine = [this](TTradeKind) { ++TaxRuns; };
  }
  // Puts one header of the kind in the table with the given stored values
  // and opens it for editing, as an entry window's Edit does.
  TVODTable& EditHeader(TTradeKind K, const std::map<QString, QString>& Values) {
    // Names and values go into the SQL as they are, so a caller must quote text itself, as in
    // 'OLD', and write dates as DATE literals. The fixed SqNo '1' is the number that a test's line
    // rows must carry to belong to this header.
    QString Names = "SqNo, BillNo", Given = "'1', 'B1'";
    for (const auto& [Name, Value] : Values) {
      Names += ", " + Name;
      Given += ", " + Value;
    }
    Exec(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(Q(TradeKind(K).HeaderTable), Names, Given));
    TVODTable& T = Vnt->Header(K);
    T.Open();
    // The lines are opened too, because the exchange rate rule asks whether there are any.
    Vnt->Lines(K).Open();
    T.First();
    T.Edit();
    return T;
  }
  int TaxRuns = 0;
};

// ---- Discounts

struct DiscountCase {
  const char* Name;
  TTradeKind Kind;
  const char* Preset;  // stored values "Field=Value;..."
  const char* Typed;   // field typed into
  double Value;
  // A std::string and not a plain pointer, because one case builds its expected rate at run time.
  std::string Expect;  // "Field=Value;..."
  // How many times the tax step must run for the one typed value.
  int TaxRuns;
  bool Importing = false;
};

// "A=1;B=2" becomes two entries. Empty pieces are skipped, but a piece without "=" has no second
// part to read, and a repeated name keeps its last value.
std::map<QString, QString> Pairs(const char* Text) {
  std::map<QString, QString> Out;
  for (const QString& Pair : Q(Text).split(u';', Qt::SkipEmptyParts)) {
    const QStringList Parts = Pair.split(u'=');
    Out[Parts[0]] = Parts[1];
  }
  return Out;
}

// Types one discount value per case and checks that the linked rate or amount follows while the
// typed one is kept.
TEST_F(TradeHeaderRules, DiscountsFollowEachOtherByRateAndByAmount) {
  // A total of 1000 less a first discount of 100 leaves 900 as the base for the second amount of
  // 95.
  const double Rate2 = 95.0 / 900 * 100;
  // Seventeen significant digits bring the same double back from the text; a shorter form could
  // miss the tolerance of 1e-9.
  const QString R2 = QString::number(Rate2, 'g', 17);
  // In the rate case, 3.333 percent of 1000 is 33.33, and at 7.8 that is 259.974, stored as
  // 259.97. Two cases end with a remainder of 0 and differ: a typed second amount of 50 stays and
  // only its rate becomes 0, but a first amount of 1000 clears the second amount as well, because
  // there the second rate's own rule runs.
  const DiscountCase Cases[] = {
      {"amount gives the rate and is kept", tkVi, "FORITEMTOTAL=1000;CURRATE=7.8", "FORDISCAMT1", 50,
       "DISCRATE1=5;FORDISCAMT1=50;DISCRATE2=0", 1},
      {"second amount over what the first leaves", tkVi, "FORITEMTOTAL=1000;CURRATE=7.8;FORDISCAMT1=50;DISCRATE1=5",
       "FORDISCAMT2", 95, "DISCRATE2=10;FORDISCAMT2=95", 1},
      {"rate gives the amounts at the exchange rate", tkVi, "FORITEMTOTAL=1000;CURRATE=7.8", "DISCRATE1", 3.333,
       "FORDISCAMT1=33.33;DISCAMT1=259.97;DISCRATE1=3.333", 1},
      {"first amount keeps the second to the cent", tkVi,
       "FORITEMTOTAL=1000;CURRATE=7.8;FORDISCAMT2=95;DISCRATE2=9.5;DISCAMT2=741", "FORDISCAMT1", 100,
       "DISCRATE1=10;FORDISCAMT2=95;DISCAMT2=741;DISCRATE2=" + R2.toStdString(), 1},
      {"second amount of nothing", tkSi, "FORITEMTOTAL=1000;CURRATE=1;FORDISCAMT2=95;DISCRATE2=10;DISCAMT2=95",
       "FORDISCAMT2", 0, "DISCRATE2=0;FORDISCAMT2=0", 1},
      {"amount on a zero total keeps the rate", tkQuot, "ForItemTotal=0;CurRate=1;DiscRate1=7", "ForDiscAmt1", 20,
       "DiscRate1=7;ForDiscAmt1=20", 1},
      {"second amount over a zero remainder", tkVi, "FORITEMTOTAL=1000;CURRATE=1;FORDISCAMT1=1000;DISCRATE1=100",
       "FORDISCAMT2", 50, "DISCRATE2=0;FORDISCAMT2=50", 1},
      {"first amount leaves nothing for the second", tkVi,
       "FORITEMTOTAL=1000;CURRATE=1;FORDISCAMT2=50;DISCRATE2=5;DISCAMT2=50", "FORDISCAMT1", 1000,
       "DISCRATE1=100;DISCRATE2=0;FORDISCAMT2=0;DISCAMT2=0", 1},
      {"delivery note has no tax step", tkDn, "FORITEMTOTAL=1000;CURRATE=1", "DISCRATE1", 10,
       "FORDISCAMT1=100;DISCAMT1=100", 0},
      {"the merge import writes as it reads", tkVi, "FORITEMTOTAL=1000;CURRATE=1;DISCRATE1=2", "FORDISCAMT1", 50,
       "DISCRATE1=2;FORDISCAMT1=50", 0, true},
  };
  for (const DiscountCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TaxRuns = 0;
    TVODTable& T = EditHeader(C.Kind, Pairs(C.Preset));
    {
      // Raised only after the header is prepared, so it covers just the typed value.
      FlagScope Importing(ImportingData, C.Importing);
      T.FieldByName(C.Typed)->SetAsFloat(C.Value);
    }
    for (const auto& [Field, Value] : Pairs(C.Expect.c_str()))
      EXPECT_NEAR(T.FieldByName(Field)->AsFloat(), Value.toDouble(), 1e-9) << Field.toStdString();
    // Two runs would mean that both the explicit tax step and the one behind the second rate had
    // fired.
    EXPECT_EQ(TaxRuns, C.TaxRuns);
    // No rate, amount or balance is ever infinite or undefined.
    for (const char* Field :
         {"DiscRate1", "DiscRate2", "ForDiscAmt1", "ForDiscAmt2", "DiscAmt1", "DiscAmt2", "Balance"})
      EXPECT_TRUE(std::isfinite(T.FieldByName(Field)->AsFloat())) << Field;
    // A guard left up would silently switch off the discount rules for every later change.
    EXPECT_FALSE(Vnt->NotUpdateDiscRate || Vnt->NotUpdateDiscAmt);
    T.Cancel();
    Vnt->CloseAll();
    Exec(QStringLiteral("DELETE FROM %1").arg(Q(TradeKind(C.Kind).HeaderTable)));
  }
}

// Prices are worked out again only if a form is registered and showing, the document has lines and
// no import is running. Each refusing case takes away one of these, or uses a sales kind.
TEST_F(TradeHeaderRules, ARateChangeRepricesOnlyThroughAShowingFormWithLines) {
  FakeEntryForm Form;
  const struct {
    const char* Name;
    TTradeKind Kind;
    bool Register, Shown, Lines, Importing;
    int Repriced;
  } Cases[] = {
      {"form showing, lines present", tkVi, true, true, true, false, 1},
      {"no lines", tkVi, true, true, false, false, 0},
      {"form not showing", tkVi, true, false, true, false, 0},
      {"no form", tkPo, false, true, true, false, 0},
      {"importing", tkVi, true, true, true, true, 0},
      // A sales kind's form never shows, whatever registers.
      {"sales invoice", tkSi, true, true, true, false, 0},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    Form.Repriced = 0;
    Form.Shown = C.Shown;
    if (C.Register) Vnt->RegisterEntryForm(C.Kind, &Form);
    // Inserted before EditHeader opens the line table, with the SqNo that EditHeader gives the
    // header.
    if (C.Lines)
      Exec(QStringLiteral("INSERT INTO %1 (SqNo, ItemNo) VALUES ('1', 1)").arg(Q(TradeKind(C.Kind).LineTable)));
    // The discount is stored beforehand so the test can show that a new exchange rate leaves it
    // alone.
    TVODTable& T = EditHeader(C.Kind, {{"CurRate", "1"}, {"DiscRate1", "5"}, {"ForDiscAmt1", "50"}});
    {
      FlagScope Importing(ImportingData, C.Importing);
      T.FieldByName("CurRate")->SetAsFloat(7.8);
    }
    EXPECT_EQ(Form.Repriced, C.Repriced);
    // The rule itself changes no other field.
    EXPECT_DOUBLE_EQ(T.FieldByName("ForDiscAmt1")->AsFloat(), 50);
    T.Cancel();
    // Also called for the case that registered nothing. The form outlives the loop, so no kind may
    // keep a pointer to it into the next case.
    Vnt->UnregisterEntryForm(C.Kind, &Form);
    Vnt->CloseAll();
    Exec(QStringLiteral("DELETE FROM %1").arg(Q(TradeKind(C.Kind).HeaderTable)));
    Exec(QStringLiteral("DELETE FROM %1").arg(Q(TradeKind(C.Kind).LineTable)));
  }
}

// ---- Terms, bill date and period

class TradeDates : public TradeHeaderRules {
 protected:
  // The year is 2026, with January open, February closed and no row for March. The four parties
  // differ in payment type, and type 9 is one the due date calculation does not know.
  void SetUp() override {
    TradeHeaderRules::SetUp();
    Exec("UPDATE Company SET STARTDATE = DATE '2026-01-01', ENDDATE = DATE '2026-12-31'");
    Exec("INSERT INTO Period (Period, Close) VALUES ('202601', FALSE), ('202602', TRUE)");
    const char* Clients[][2] = {{"P1", "1"}, {"P2", "2"}, {"P3", "3"}, {"P9", "9"}};
    for (const auto& [Code, PayType] : Clients)
      Exec(QStringLiteral("INSERT INTO Client (MCode, PAYTYPE, Terms) VALUES ('%1', '%2', 30)")
               .arg(Q(Code), Q(PayType)));
  }
  void TearDown() override {
    // Cleared before the base class tears down, while Dm is still there to be used.
    Dm->PosUpdateGl = nullptr;
    TradeHeaderRules::TearDown();
  }
};

// With terms of 30, P1 goes from 10 January to 9 February. P2 counts from 15 January to 14
// February, but a bill of the 20th counts from 15 February and gives 17 March. P3 counts from 31
// January and gives 2 March.
TEST_F(TradeDates, TermsSetTheDueDateByThePartysPaymentType) {
  const struct {
    const char* Party;  // "" none
    int Day;
    int DueYear, DueMonth, DueDay;
  } Cases[] = {
      {"P1", 10, 2026, 2, 9},   // days after the bill
      {"P2", 10, 2026, 2, 14},  // from the 15th of the month
      {"P2", 20, 2026, 3, 17},  // from the 15th of the next month
      {"P3", 10, 2026, 3, 2},   // from the month's end
      {"P9", 10, 2026, 1, 10},  // unknown type: the bill date
      {"", 10, 2026, 1, 10},    // no party: the bill date
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(std::string(C.Party) + " " + std::to_string(C.Day));
    // The day is put in without padding, so the cases use two-digit days.
    std::map<QString, QString> Values{{"BILLDATE", QStringLiteral("DATE '2026-01-%1'").arg(C.Day)}};
    // Without a party the column is left out of the insert and stays null.
    if (*C.Party) Values["MCODE"] = QStringLiteral("'%1'").arg(Q(C.Party));
    TVODTable& T = EditHeader(tkVi, Values);
    // The bill date was stored by SQL and fired nothing, so this change alone sets the due date.
    T.FieldByName("TERMS")->SetAsInteger(30);
    EXPECT_EQ(T.FieldByName("DUEDATE")->AsDateTime().Value, EncodeDate(C.DueYear, C.DueMonth, C.DueDay).Value);
    // Bulk work leaves the due date alone.
    for (bool* Flag : {&InsertingItemLine, &ImportingData}) {
      FlagScope Bulk(*Flag, true);
      // Terms of 0 would pull P1's due date back to 10 January if the raised flag did not hold the
      // rule.
      T.FieldByName("TERMS")->SetAsInteger(0);
      EXPECT_EQ(T.FieldByName("DUEDATE")->AsDateTime().Value, EncodeDate(C.DueYear, C.DueMonth, C.DueDay).Value);
    }
    T.Cancel();
    Vnt->CloseAll();
    Exec("DELETE FROM vi");
  }
  // Working out a due date must not show any message, even for the unknown payment type.
  EXPECT_TRUE(Responder.Keys().isEmpty()) << Responder.Keys().join(",").toStdString();
}

struct BillDateCase {
  const char* Name;
  TTradeKind Kind;
  const char* Edition;
  bool UpdateGl;
  bool Showing;
  // Points at the global flag itself, so the loop can raise it for just the one change.
  bool* Flag;  // a bulk flag set for the change, or none
  int Month, Day, Year;
  const char* Message;   // "" none
  const char* Period;    // ACPERIOD afterwards
  // The expected due date is built with the bill's own year, so a case cannot have one that falls
  // in the next year.
  int DueMonth, DueDay;  // 0: DueDate unchanged (2026-01-01)
};

// Every case sets one bill date and checks the refusal, the message, the period, the due date and
// the focus together. The party is P1 with terms of 1, so an accepted 20 January is due on 21
// January. The vendor invoice of 5 February is refused, yet its due date has already moved to 6
// February, while the refused sales invoice keeps 1 January.
TEST_F(TradeDates, ABillDateSetsItsPeriodAndIsCheckedByKindAndEdition) {
  bool* None = nullptr;
  const BillDateCase Cases[] = {
      // The vendor invoice: due date, then period.
      {"open period", tkVi, "KRV", false, false, None, 1, 20, 2026, "", "202601", 1, 21},
      {"closed period", tkVi, "KRV", false, false, None, 2, 5, 2026, "PeriodLocked", "202602", 2, 6},
      {"unknown period", tkVi, "KRV", false, true, None, 3, 5, 2026, "PeriodLocked", "202603", 3, 6},
      {"outside the year, no form", tkVi, "KRV", false, false, None, 3, 5, 2027, "", "202703", 3, 6},
      {"outside the year, form showing", tkVi, "KRV", false, true, None, 3, 5, 2027, "NotInPeriod", "202703", 3, 6},
      {"till edition without ledger", tkVi, "QVS", false, true, None, 2, 5, 2026, "", "202602", 2, 6},
      {"till edition with ledger", tkVi, "QVS", true, false, None, 2, 5, 2026, "PeriodLocked", "202602", 2, 6},
      {"while lines are inserted", tkVi, "KRV", false, false, &InsertingItemLine, 2, 5, 2026, "", "202602", 0, 0},
      {"while importing", tkVi, "KRV", false, false, &ImportingData, 2, 5, 2026, "PeriodLocked", "202602", 0, 0},
      {"purchase return", tkVr, "QVS", true, true, None, 2, 5, 2026, "PeriodLocked", "202602", 2, 6},
      // The sales invoice checks the period first: a refusal leaves the due date.
      {"sales invoice refused", tkSi, "QVS", false, false, None, 2, 5, 2026, "PeriodLocked", "202602", 0, 0},
      {"sales invoice accepted", tkSi, "QVS", false, false, None, 1, 5, 2026, "", "202601", 1, 6},
      {"sales invoice outside the year", tkSi, "KRV", false, false, None, 1, 5, 2027, "", "202701", 1, 6},
      {"sales return in the till edition", tkSr, "QVS", false, false, None, 2, 5, 2026, "PeriodLocked", "202602", 2, 6},
      // The delivery note only moves its due date; the adjustment only its period.
      {"delivery note", tkDn, "KRV", false, false, None, 2, 5, 2026, "", "", 2, 6},
      {"stock adjustment", tkSa, "KRV", false, true, None, 2, 5, 2026, "PeriodLocked", "202602", 0, 0},
      {"stock adjustment in the till edition", tkSa, "QVS", false, true, None, 2, 5, 2026, "", "202602", 0, 0},
  };
  FakeEntryForm Form;
  for (const BillDateCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    ProgramEdition = Q(C.Edition);
    const bool Gl = C.UpdateGl;
    // The answer is captured by value, so the callback does not depend on the loop's variables.
    Dm->PosUpdateGl = [Gl] { return Gl; };
    Form.Focused.clear();
    // A case without a showing form registers a null pointer.
    Vnt->RegisterEntryForm(C.Kind, C.Showing ? &Form : nullptr);
    Responder.Clear();
    // Party and due date values are inserted only for kinds that have those groups, as the stock
    // adjustment has neither.
    const bool HasParty = HasGroup(TradeKind(C.Kind), hgParty);
    const bool HasDue = HasGroup(TradeKind(C.Kind), hgDueDate);
    std::map<QString, QString> Values;
    if (HasParty) Values = {{"MCode", "'P1'"}, {"Terms", "1"}};
    if (HasDue) Values["DueDate"] = "DATE '2026-01-01'";
    TVODTable& T = EditHeader(C.Kind, Values);
    const TDateTime Date = EncodeDate(C.Year, C.Month, C.Day);
    bool Aborted = false;
    {
      // The scope needs some flag to raise. Cases without one use CopyingDocument, which the bill
      // date rules do not read.
      FlagScope Bulk(C.Flag ? *C.Flag : CopyingDocument, true);
      try {
        T.FieldByName("BillDate")->SetAsDateTime(Date);
      } catch (const EAbort&) {
        Aborted = true;
      }
    }
    // A message and an abort must come together: neither a silent refusal nor a warning that lets
    // the date through is accepted.
    EXPECT_EQ(Aborted, *C.Message != 0);
    EXPECT_EQ(Responder.Keys().join(","), Q(C.Message));
    // A refused date stays in the field for the user to correct.
    EXPECT_EQ(T.FieldByName("BillDate")->AsDateTime().Value, Date.Value);
    // Kinds without a period field skip this check.
    if (T.FindField("AcPeriod")) {
      EXPECT_EQ(T.FieldByName("AcPeriod")->AsString(), Q(C.Period));
    }
    if (HasDue) {
      const TDateTime Due = C.DueMonth ? EncodeDate(C.Year, C.DueMonth, C.DueDay) : EncodeDate(2026, 1, 1);
      EXPECT_EQ(T.FieldByName("DueDate")->AsDateTime().Value, Due.Value);
    }
    // The date box gets the focus only after a refusal, with the form showing, for a kind that has
    // an entry form.
    const bool Focus = Aborted && C.Showing && TradeKind(C.Kind).EntryForm;
    EXPECT_EQ(Form.Focused, Focus ? QStringList{"DBEditInvoiceDate"} : QStringList{});
    T.Cancel();
    Vnt->UnregisterEntryForm(C.Kind, &Form);
    Vnt->CloseAll();
    Exec(QStringLiteral("DELETE FROM %1").arg(Q(TradeKind(C.Kind).HeaderTable)));
  }
}

// ---- Journal texts

TEST_F(TradeHeaderRules, JournalTextsExpandRemarkCodes) {
  // The leading dot marks a code: ".R01" turns into the remark, while a plain "R01" stays as
  // typed.
  Exec("INSERT INTO Remark (MCode, EName) VALUES ('R01', 'Paid by cheque')");
  const struct {
    TTradeKind Kind;
    const char* Field;
    const char* Typed;
    bool* Flag;
    const char* Becomes;
  } Cases[] = {
      {tkVi, "JNLTXT1", ".R01", nullptr, "Paid by cheque"},
      {tkSa, "JnlTxt2", ".R01", nullptr, "Paid by cheque"},
      {tkSi, "JNLTXT2", "R01", nullptr, "R01"},
      // Without a main window to ask, an unknown code is cleared.
      {tkVr, "JNLTXT1", ".ZZ", nullptr, ""},
      {tkVi, "JNLTXT1", ".R01", &ImportingData, ".R01"},
      {tkSr, "JNLTXT1", ".R01", &InsertingItemLine, ".R01"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(std::string(C.Field) + " " + C.Typed);
    TVODTable& T = EditHeader(C.Kind, {});
    {
      // CopyingDocument fills in for the cases without a flag, and it does not hold the journal
      // text rule back.
      FlagScope Bulk(C.Flag ? *C.Flag : CopyingDocument, true);
      T.FieldByName(C.Field)->SetAsString(Q(C.Typed));
    }
    EXPECT_EQ(T.FieldByName(C.Field)->AsString(), Q(C.Becomes));
    T.Cancel();
    Vnt->CloseAll();
    Exec(QStringLiteral("DELETE FROM %1").arg(Q(TradeKind(C.Kind).HeaderTable)));
  }
}

// ---- Salesman

TEST_F(TradeHeaderRules, ASalesmanBringsHisCommissionRate) {
  Exec("INSERT INTO Staff (StaffCode, EName, COMRATE) VALUES ('S01', 'Sam', 2.5), ('S02', 'Sue', 4)");
  // The order of the cases matters, because the staff table keeps its position from one case to
  // the next.
  const struct {
    TTradeKind Kind;
    const char* Typed;
    bool Importing;
    double Rate;
  } Cases[] = {
      {tkSi, "S01", false, 2.5},
      // The staff table stands on S01 now: the search finds S02.
      {tkSr, "S02", false, 4},
      // ... and S02 again is taken from the row it stands on.
      {tkSi, "S02", false, 4},
      // Unknown or empty, the rate stays.
      {tkSi, "NOBODY", false, 9},
      {tkSr, "", false, 9},
      // No bulk flag holds the rule back.
      {tkSi, "S01", true, 2.5},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(std::string(TradeKind(C.Kind).Header) + " '" + C.Typed + "'");
    // Stored by SQL, so the salesman rule has not run yet. A rate still at 9 afterwards shows that
    // the rule wrote nothing.
    TVODTable& T = EditHeader(C.Kind, {{"SALESMAN", "'OLD'"}, {"SALESCOMRATE", "9"}});
    {
      FlagScope Importing(ImportingData, C.Importing);
      T.FieldByName("SALESMAN")->SetAsString(Q(C.Typed));
    }
    EXPECT_DOUBLE_EQ(T.FieldByName("SALESCOMRATE")->AsFloat(), C.Rate);
    T.Cancel();
    Vnt->CloseAll();
    Exec(QStringLiteral("DELETE FROM %1").arg(Q(TradeKind(C.Kind).HeaderTable)));
  }
}

TEST_F(TradeHeaderRules, AnUnknownRemarkCodeIsAskedForInTheMainWindow) {
  Exec("INSERT INTO Remark (MCode, EName) VALUES ('R01', 'Paid by cheque'), ('R02', 'Paid in cash')");
  // The main window must exist before a code is typed, because without one an unknown code is
  // cleared and nobody is asked.
  auto Main = std::make_unique<TMainForm>(rights_test::Q(F.Program), rights_test::Q(F.Data));
  for (const bool Pick : {true, false}) {
    SCOPED_TRACE(Pick ? "picked" : "cancelled");
    TVODTable& T = EditHeader(tkVi, {});
    int Shown = 0;
    // Set up before the field is changed: the dialog is modal and opens inside the assignment,
    // which does not return until the script has closed it.
    company_test::ModalScript Script;
    Script.When<TDBLookupDialog>([&](TDBLookupDialog* D) {
      ++Shown;
      if (Pick) {
        // Typed in lower case, and it still has to find R02.
        company_test::Type(D->SearchWord, "r02");
        D->BtnOK->click();
      } else {
        D->BtnCancel->click();
      }
    });
    T.FieldByName("JNLTXT2")->SetAsString(".ZZ");
    // The picked text is written into the same field, and that must not bring up a second dialog.
    EXPECT_EQ(Shown, 1);
    EXPECT_EQ(T.FieldByName("JNLTXT2")->AsString(), Pick ? "Paid in cash" : "");
    T.Cancel();
    Vnt->CloseAll();
    Exec("DELETE FROM vi");
  }
}

}  // namespace
