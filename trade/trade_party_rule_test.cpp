/*
 * Sets a party code on a header being edited and checks what the field's rule then writes, on the
 * purchase and the sales side. A test typically loops over a table of cases: EditHeader stores and
 * opens a header with a previous party's values, the test sets MCode, and Done cancels and clears
 * up for the next case. The parties, staff, currencies and tax codes come from SetUp, and the
 * expected values follow from those records.
 */
#include <gtest/gtest.h>

#include <map>

#include "core/company/data_module.h"
#include "platform/rtl/exception.h"
#include "trade/trade_test_support.h"

namespace {

using trade_test::FakeEntryForm;
using trade_test::TradeCompany;

QString Q(const char* S) { return QString::fromLatin1(S); }

// C1 and V1 carry different discount rates and tax flags for the two sides (C1 has 10 for sales
// and 4 for purchases), so a value taken from the wrong side shows.
class TradePartyRule : public TradeCompany {
 protected:
  void SetUp() override {
    TradeCompany::SetUp();
    // Only counts the calls, so a test can tell how often a change of party led to a tax
    // calculation.
    Vnt->TaxRoutine = [this](TTradeKind) { ++TaxRuns; };
    // A customer, a vendor and a locked party, each with defaults of its own.
    Exec(
        "INSERT INTO Client (MCode, EName, Close, MTYPE, METHOD, SALESMAN, MAINCONTACT, ShipVia, ClientTaxable, "
        "VendorTaxable, Reminder, SALESDISCRATE, PURDISCRATE, CurCode, Terms, PAYTYPE, PriceLevel, TELNO, EAdd) "
        "VALUES ('C1', 'Customer', FALSE, 'C', 'Cash', 'S01', 'Ann', 'Truck', TRUE, FALSE, 'Call first', 10, 4, "
        "'HKD', 30, '1', 'R', '555-1', '1 Main St'), "
        "('V1', 'Vendor', FALSE, 'V', 'Cheque', 'S02', 'Bob', 'Ship', FALSE, TRUE, '', 3, 7, 'HKD', 10, '1', '', "
        "'555-2', ''), "
        "('L1', 'Locked', TRUE, 'C', 'Card', 'S03', 'Cy', 'Air', TRUE, TRUE, 'No', 50, 50, 'HKD', 90, '1', 'D', "
        "'555-3', '')");
    // Parties in a foreign currency and in one the currency table lacks.
    Exec(
        "INSERT INTO Client (MCode, EName, Close, MTYPE, ClientTaxable, VendorTaxable, SALESDISCRATE, PURDISCRATE, "
        "CurCode, Terms) VALUES ('U1', 'Dollar', FALSE, 'C', TRUE, TRUE, 0, 0, 'USD', 0), "
        "('X1', 'Unlisted', FALSE, 'V', TRUE, TRUE, 0, 0, 'XYZ', 0)");
    // Needed because a new salesman brings SALESCOMRATE along, a field PartyRule does not write
    // itself.
    Exec("INSERT INTO Staff (StaffCode, EName, COMRATE) VALUES ('S01', 'Sam', 2.5), ('S02', 'Sue', 4)");
    Exec("INSERT INTO Currency (CURCODE, CURRATE) VALUES ('HKD', 1), ('USD', 7.8)");
    Exec("INSERT INTO Tax (TaxCode, EName, TaxRate) VALUES ('VAT', 'Value added', 17), ('GST', 'Goods', 6)");
    // Without default tax codes a taxable party leaves the header's rates alone; a test that needs
    // codes sets its own.
    Exec("UPDATE Company SET CURCODE = 'HKD', DEFTAX1 = NULL, DEFTAX2 = NULL");
  }
  // A header of the kind with a previous party's values, being edited.
  TVODTable& EditHeader(TTradeKind K, QString Extra = {}) {
    const bool Purchase = TradeKind(K).PurchaseSide;
    if (Extra.isEmpty() && TradeKind(K).TaxRateRules) Extra = "TaxRate1, TaxRate2=5, 2";
    Exec(QStringLiteral("INSERT INTO %1 (SqNo, BillNo, MCode, Methods, %2, Contact, CurCode, CurRate, DiscRate1, "
                        "ForItemTotal, Terms%3) VALUES ('1', 'B1', 'OLD', 'Old method', 'OLDS', 'Old contact', 'HKD', "
                        "1, 0, 1000, 0%4)")
             .arg(Q(TradeKind(K).HeaderTable), Purchase ? Q("Staff") : Q("Salesman"),
                  Extra.isEmpty() ? QString() : ", " + Extra.section(u'=', 0, 0),
                  Extra.isEmpty() ? QString() : ", " + Extra.section(u'=', 1)));
    TVODTable& T = Vnt->Header(K);
    T.Open();
    // PartyRule asks whether the document has lines, so the line table is opened as well.
    Vnt->Lines(K).Open();
    T.First();
    T.Edit();
    return T;
  }
  // Cancels first, so nothing the rule wrote is saved, then removes the row, because the next
  // EditHeader stores SqNo 1 again.
  void Done(TTradeKind K) {
    Vnt->Header(K).Cancel();
    Vnt->CloseAll();
    // The company record is read again by the next case.
    Dm->taCompany.Close();
    Exec(QStringLiteral("DELETE FROM %1").arg(Q(TradeKind(K).HeaderTable)));
  }
  int TaxRuns = 0;
};

// The kind's side picks the message. The empty code on a quotation is refused like an unknown one,
// as no party has it.
TEST_F(TradePartyRule, UnknownCodesAreRefusedByTheSidesMessage) {
  const struct {
    TTradeKind Kind;
    const char* Code;
    const char* Text;
    const char* Stays;
  } Cases[] = {
      {tkSi, "NOPE", "Please input a vaild customer code!", "OLD"},
      {tkQuot, "", "Please input a vaild customer code!", "OLD"},
      {tkVr, "NOPE", "Please input a vaild vendor code!", "OLD"},
      // The vendor invoice's rule runs after the code is stored.
      {tkVi, "NOPE", "Please input a vaild vendor code!", "NOPE"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(std::string(TradeKind(C.Kind).Header) + " '" + C.Code + "'");
    TVODTable& T = EditHeader(C.Kind);
    QString Raised;
    try {
      T.FieldByName("MCode")->SetAsString(Q(C.Code));
    } catch (const Exception& E) {
      Raised = QString::fromUtf8(E.what());
    }
    EXPECT_EQ(Raised, Q(C.Text));
    EXPECT_EQ(T.FieldByName("MCode")->AsString(), Q(C.Stays));
    // The old method still being there shows that the rule threw before it copied anything.
    EXPECT_EQ(T.FieldByName("Methods")->AsString(), "Old method");
    Done(C.Kind);
  }
}

// One record gives different values by side: C1 is taxable with discount 10 on a sales invoice,
// but untaxed with 4 on a purchase order. SALESCOMRATE 2.5 is the COMRATE of its salesman S01.
TEST_F(TradePartyRule, APartysDefaultsAreCopiedBySide) {
  const struct {
    const char* Name;
    TTradeKind Kind;
    const char* Code;
    const char* Expect;  // "Field=Text;..." read back as text
    const char* Level;
  } Cases[] = {
      {"customer on a sales invoice", tkSi, "C1",
       "METHODS=Cash;SALESMAN=S01;SALESCOMRATE=2.5;CONTACT=Ann;SHIPVIA=Truck;Taxable=True;REMARK=Call first;DISCRATE1=10;"
       "TERMS=30",
       "R"},
      // Any row is taken on any kind, with the defaults of the kind's side.
      {"vendor on a sales invoice", tkSi, "V1",
       "METHODS=Cheque;SALESMAN=S02;SALESCOMRATE=4;Taxable=False;TaxRate1=0;TaxRate2=0;REMARK=;DISCRATE1=3;TERMS=10", ""},
      {"vendor on a vendor invoice", tkVi, "V1",
       "METHODS=Cheque;Staff=S02;Taxable=True;TaxRate1=5;TaxRate2=2;DISCRATE1=7;TERMS=10", "-"},
      {"customer on a purchase order", tkPo, "C1", "Methods=Cash;Staff=S01;Taxable=False;DiscRate1=4;Terms=30", "-"},
      {"delivery note", tkDn, "C1", "TELNO=555-1;SHIPTOADD=1 Main St;REMARK=Call first;DISCRATE1=10", "R"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    // No party has this level, so a level left alone still reads "-", while V1 on a sales invoice
    // overwrites it with its own empty one.
    Vnt->PriceLevel = "-";
    TVODTable& T = EditHeader(C.Kind);
    T.FieldByName("MCode")->SetAsString(Q(C.Code));
    EXPECT_EQ(T.FieldByName("MCode")->AsString(), Q(C.Code));
    for (const QString& Pair : Q(C.Expect).split(u';')) {
      const QString Field = Pair.section(u'=', 0, 0);
      const QString Value = Pair.section(u'=', 1);
      TField* F = T.FieldByName(Field);
      // Booleans are spelled out here, so the expected True and False do not depend on how the
      // field turns into text.
      EXPECT_EQ(F->DataType() == TFieldType::ftBoolean ? (F->AsBoolean() ? "True" : "False") : F->AsString(), Value)
          << Field.toStdString();
    }
    // The price level is the sales side's; the purchase side leaves it.
    EXPECT_EQ(Vnt->PriceLevel, Q(C.Level));
    EXPECT_TRUE(Responder.Keys().isEmpty());
    Done(C.Kind);
  }
}

// A blank default keeps the header's rate: C1 with only VAT set ends at 17 and 2. GONE is set but
// not in the tax table, so it writes 0. V1 on a sales invoice clears both rates, since its
// ClientTaxable is false.
TEST_F(TradePartyRule, ATaxablePartyTakesTheCompanysDefaultRates) {
  // The header had the rates 5 and 2 from its previous party.
  const struct {
    const char* Name;
    TTradeKind Kind;
    const char* Code;
    const char* Tax1;  // DEFTAX1 and DEFTAX2 as SQL
    const char* Tax2;
    double Rate1, Rate2;
  } Cases[] = {
      {"both defaults", tkVi, "V1", "'VAT'", "'GST'", 17, 6},
      {"no second default", tkSi, "C1", "'VAT'", "''", 17, 2},
      {"no defaults at all", tkPo, "V1", "NULL", "NULL", 5, 2},
      {"a default the tax table lacks", tkVr, "V1", "'GONE'", "'GST'", 0, 6},
      {"a party that pays no tax", tkSi, "V1", "'VAT'", "'GST'", 0, 0},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    // Has to come before the party is set. Done closed the company table after the previous case,
    // so the rule reads the new codes when it opens it.
    Exec(QStringLiteral("UPDATE Company SET DEFTAX1 = %1, DEFTAX2 = %2").arg(Q(C.Tax1), Q(C.Tax2)));
    TVODTable& T = EditHeader(C.Kind);
    T.FieldByName("MCode")->SetAsString(Q(C.Code));
    EXPECT_DOUBLE_EQ(T.FieldByName("TaxRate1")->AsFloat(), C.Rate1);
    EXPECT_DOUBLE_EQ(T.FieldByName("TaxRate2")->AsFloat(), C.Rate2);
    Done(C.Kind);
  }
}

// The typed 1.05 survives although the table gives HKD 1, because the currency does not change.
// XYZ is not in the table, so X1 moves the header from USD at 7.7 to the company's HKD at 1.
TEST_F(TradePartyRule, APartysCurrencyBringsItsRate) {
  const struct {
    const char* Name;
    TTradeKind Kind;
    const char* Code;
    const char* Currency;  // the header's before the party changes
    double Rate;
    const char* NewCurrency;
    double NewRate;
  } Cases[] = {
      {"same currency keeps a typed rate", tkSi, "C1", "HKD", 1.05, "HKD", 1.05},
      {"another currency takes its rate", tkQuot, "U1", "HKD", 1, "USD", 7.8},
      {"on the purchase side too", tkVi, "U1", "HKD", 1, "USD", 7.8},
      {"an unlisted currency is the company's at 1", tkPo, "X1", "USD", 7.7, "HKD", 1},
      {"also on the sales side", tkSr, "X1", "USD", 7.7, "HKD", 1},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    TVODTable& T = EditHeader(C.Kind);
    T.FieldByName("CurCode")->SetAsString(Q(C.Currency));
    T.FieldByName("CurRate")->SetAsFloat(C.Rate);
    T.FieldByName("MCode")->SetAsString(Q(C.Code));
    EXPECT_EQ(T.FieldByName("CurCode")->AsString(), Q(C.NewCurrency));
    EXPECT_DOUBLE_EQ(T.FieldByName("CurRate")->AsFloat(), C.NewRate);
    Done(C.Kind);
  }
}

// L1 has a discount of 50, terms of 90 and level D, so a copied default would show against the 0,
// 0 and S expected here.
TEST_F(TradePartyRule, ALockedPartyIsTakenWithNothingCopied) {
  FakeEntryForm Form;
  for (TTradeKind K : {tkSi, tkVi}) {
    SCOPED_TRACE(TradeKind(K).Header);
    Vnt->RegisterEntryForm(K, &Form);
    Form.Focused.clear();
    Responder.Clear();
    Vnt->PriceLevel = "S";
    TVODTable& T = EditHeader(K);
    T.FieldByName("MCode")->SetAsString("L1");
    EXPECT_EQ(Responder.Keys(), QStringList{"NotActive"});
    EXPECT_EQ(T.FieldByName("MCode")->AsString(), "L1");
    EXPECT_EQ(T.FieldByName("Methods")->AsString(), "Old method");
    EXPECT_EQ(T.FieldByName("Contact")->AsString(), "Old contact");
    EXPECT_DOUBLE_EQ(T.FieldByName("DiscRate1")->AsFloat(), 0);
    EXPECT_EQ(T.FieldByName("Terms")->AsInteger(), 0);
    EXPECT_EQ(Vnt->PriceLevel, "S");
    // Only the purchase side has a window to send the focus back to.
    EXPECT_EQ(Form.Focused, K == tkVi ? QStringList{"wwDBLCDlgVendorCode"} : QStringList{});
    // Form is a local of this test, so each kind lets go of it before the test ends.
    Vnt->UnregisterEntryForm(K, &Form);
    Done(K);
  }
}

TEST_F(TradePartyRule, DiscountTermsAndDueDateFollowTheParty) {
  // Equal rates leave the discounts alone; a different one recomputes them,
  // and once more through the totals when lines are there.
  const struct {
    const char* Name;
    const char* Preset;
    bool Lines;
    double DiscAmt;
    int Taxes;
  } Cases[] = {
      {"same rate", "DiscRate1=10", false, 0, 0},
      {"another rate", "DiscRate1=2", false, 100, 1},
      {"another rate with lines", "DiscRate1=2", true, 100, 2},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    TaxRuns = 0;
    // Stored before EditHeader opens the line table, so PartyRule finds lines and calls
    // UpdateDiscountRate, which accounts for the second tax run.
    if (C.Lines) Exec("INSERT INTO quotitem (SqNo, ItemNo) VALUES ('1', 1)");
    TVODTable& T = EditHeader(tkQuot, Q(C.Preset));
    T.FieldByName("MCode")->SetAsString("C1");
    EXPECT_DOUBLE_EQ(T.FieldByName("DiscRate1")->AsFloat(), 10);
    // The 100 is 10 % of the ForItemTotal of 1000 that EditHeader stores.
    EXPECT_DOUBLE_EQ(T.FieldByName("ForDiscAmt1")->AsFloat(), C.DiscAmt);
    EXPECT_EQ(TaxRuns, C.Taxes);
    Done(tkQuot);
    Exec("DELETE FROM quotitem");
  }
  // The due date from the party's terms, or the missing bill date.
  TVODTable& T = EditHeader(tkSi, "BILLDATE=DATE '2026-01-10'");
  T.FieldByName("MCODE")->SetAsString("C1");
  // C1 has 30 days: 21 to the end of January and 9 more.
  EXPECT_EQ(T.FieldByName("DUEDATE")->AsDateTime().Value, EncodeDate(2026, 2, 9).Value);
  Done(tkSi);
  TVODTable& U = EditHeader(tkVr, "DUEDATE=DATE '2026-01-10'");
  U.FieldByName("MCODE")->SetAsString("V1");
  // This header came with a due date but no bill date, and the rule blanks the due date.
  EXPECT_TRUE(U.FieldByName("DUEDATE")->IsNull());
  Done(tkVr);
  // Under the merge import the rule stays out of the way.
  TVODTable& V = EditHeader(tkSi);
  {
    FlagScope Importing(ImportingData, true);
    V.FieldByName("MCODE")->SetAsString("NOPE");
  }
  // A code no party has is stored without an exception, as the rule returns at once under the
  // flag.
  EXPECT_EQ(V.FieldByName("MCODE")->AsString(), "NOPE");
  Done(tkSi);
}

}  // namespace
