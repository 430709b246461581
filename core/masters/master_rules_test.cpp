#include "core/masters/master_rules.h"

#include <gtest/gtest.h>

#include "core/base/app_globals.h"
#include "core/company/rights_test_support.h"
#include "platform/data/fields.h"

namespace {

// ---- The rules, as tables -----------------------------------------------------

TEST(MasterRules, MemberExpiresAfter365Days) {
  struct Case {
    int Y, M, D, EY, EM, ED;
  };
  for (const Case& C : {Case{2023, 3, 1, 2024, 2, 29},     // across 29 February: a day short of a year
                        Case{2023, 1, 10, 2024, 1, 10},    // no leap day between
                        Case{2024, 2, 29, 2025, 2, 28}}) {  // from the leap day itself
    const DateParts E = DecodeDate(MemberExpiryDate(EncodeDateTime(C.Y, C.M, C.D, 15, 30, 0, 0)));
    EXPECT_EQ((std::array{E.Year, E.Month, E.Day}), (std::array{C.EY, C.EM, C.ED})) << C.Y << "-" << C.M << "-" << C.D;
  }
}

TEST(MasterRules, PriceLimits) {
  using K = TPriceLimitFault;
  struct Case {
    double Min, Max;
    std::array<double, 4> Prices;  // standard, retail, promotion, wholesale
    K::Kind What;
    int Index;
  };
  for (const Case& C : {Case{10, 0, {15, 15, 0, 15}, K::BelowMinimum, 2},  // a promotion price of 0 is below too
                        Case{10, 0, {15, 15, 15, 15}, K::None, -1},
                        Case{10, 0, {10, 9, 8, 15}, K::BelowMinimum, 1},  // the first that fails
                        Case{0, 10, {0, 0, 0, 0}, K::None, -1},           // 0 is no price under a maximum
                        Case{0, 10, {10, 12, 0, 0}, K::AboveMaximum, 1},
                        Case{5, 10, {7, 7, 7, 11}, K::AboveMaximum, 3},
                        Case{0, 0, {-1, 1e9, 0, 3}, K::None, -1}}) {       // no limits
    const TPriceLimitFault Got = CheckPriceLimits(C.Min, C.Max, C.Prices);
    EXPECT_EQ(Got.What, C.What) << C.Min << ".." << C.Max;
    EXPECT_EQ(Got.Index, C.Index) << C.Min << ".." << C.Max;
  }
}

// ---- The events on a real company ---------------------------------------------

class MasterEvents : public rights_test::Company {
 protected:
  void SetUp() override {
    rights_test::Company::SetUp();
    UserId = "CLERK";
    ImportingData = false;
    InsertingItemLine = false;
  }
  void TearDown() override {
    ImportingData = false;
    InsertingItemLine = false;
    rights_test::Company::TearDown();
  }
  static TField* F(TDataSet& D, const char* Name) { return D.FieldByName(QString::fromLatin1(Name)); }
};

TEST_F(MasterEvents, NewRecordsTakeTheirDefaults) {
  Dm->taStaff.Open();
  Dm->taStaff.Append();
  EXPECT_EQ(F(Dm->taStaff, "SEX")->AsString(), "M");
  EXPECT_EQ(F(Dm->taStaff, "MARITALSTATUS")->AsString(), "S");
  EXPECT_FALSE(F(Dm->taStaff, "Close")->AsBoolean());
  EXPECT_EQ(F(Dm->taStaff, "CREATEDATE")->AsDateTime().Value, Today().Value);
  EXPECT_EQ(F(Dm->taStaff, "LASTACTIVEEDATE")->AsDateTime().Value, Today().Value);
  Dm->taStaff.Cancel();

  Dm->taVIP.Open();
  Dm->taVIP.Append();
  EXPECT_EQ(F(Dm->taVIP, "EXPIRYDATE")->AsDateTime().Value, Today().Value + 365);
  EXPECT_EQ(F(Dm->taVIP, "DISCRATE")->AsFloat(), 0);
  Dm->taVIP.Cancel();

  Dm->taStock.Open();
  Dm->taStock.Append();
  EXPECT_EQ(F(Dm->taStock, "STOCKTYPE")->AsString(), "P");
  EXPECT_EQ(F(Dm->taStock, "BARTYPE")->AsString(), "EAN13");
  EXPECT_TRUE(F(Dm->taStock, "SalesTax")->AsBoolean());
  EXPECT_TRUE(F(Dm->taStock, "PurTax")->AsBoolean());
  for (const char* Name : {"OnHandQty", "OPENINGQTY", "MINPRICE", "DISCRATE4", "PurTaxRate"}) {
    EXPECT_FALSE(F(Dm->taStock, Name)->IsNull()) << Name;
    EXPECT_EQ(F(Dm->taStock, Name)->AsFloat(), 0) << Name;
  }
  Dm->taStock.Cancel();
}

// Saved normally a record is stamped with the user; under the merge the
// employee and member keep what came in, the job and the item only get
// what was left empty.
TEST_F(MasterEvents, StampsAndImports) {
  struct Case {
    TVODTable* Table;
    const char* Key;
    bool FillsEmptyOnImport;
  };
  const TDateTime Imported = EncodeDateTime(2020, 5, 6, 7, 8, 9, 0);
  for (const Case& C : {Case{&Dm->taStaff, "StaffCode", false}, Case{&Dm->taJob, "MCode", true},
                        Case{&Dm->taVIP, "MCode", false}, Case{&Dm->taStock, "StockCode", true}}) {
    TVODTable& T = *C.Table;
    SCOPED_TRACE(T.Name.toStdString());
    T.Open();
    ImportingData = true;
    T.Append();
    F(T, C.Key)->SetAsString("IMP1");
    F(T, "EName")->SetAsString("Imported");
    F(T, "ModifiedBy")->SetAsString("OTHER");
    F(T, "ModifiedDate")->SetAsDateTime(Imported);
    T.Post();
    EXPECT_EQ(F(T, "ModifiedBy")->AsString(), "OTHER");
    EXPECT_EQ(F(T, "ModifiedDate")->AsDateTime().Value, Imported.Value);
    T.Append();
    F(T, C.Key)->SetAsString("IMP2");
    F(T, "EName")->SetAsString("Imported bare");
    T.Post();
    EXPECT_EQ(F(T, "ModifiedBy")->AsString(), C.FillsEmptyOnImport ? "CLERK" : "");
    EXPECT_EQ(F(T, "ModifiedDate")->IsNull(), !C.FillsEmptyOnImport);
    ImportingData = false;
    ASSERT_TRUE(T.FindKey({Variant(u"IMP1")}));
    T.Edit();
    F(T, "EName")->SetAsString("Typed");
    T.Post();
    // Every way of writing stamps the row, the item included (the import
    // wizard writes items without the stock window).
    EXPECT_EQ(F(T, "ModifiedBy")->AsString(), "CLERK");
    EXPECT_GT(F(T, "ModifiedDate")->AsDateTime().Value, Imported.Value);
    T.Close();
  }
}

// The preferences' masks reach the item's quantities and prices each time
// the table opens, after the display formats; rates show as percentages.
TEST_F(MasterEvents, StockFieldsTakeThePreferencesMasks) {
  // The preferences are the administrator's to write.
  UserId = "ADMIN";
  TVODTable& Prefs = Dm->taDefault;
  Prefs.Open();
  Prefs.Append();
  F(Prefs, "CoCode")->SetAsString("1");
  F(Prefs, "QtyMask")->SetAsString("#,0.000");
  F(Prefs, "UnitPriceMask")->SetAsString("#,0.0000;(#,0.0000)");
  Prefs.Post();
  Prefs.Close();
  UserId = "CLERK";
  for (int Open = 0; Open < 2; ++Open) {
    Dm->taStock.Open();
    EXPECT_EQ(F(Dm->taStock, "OnHandQty")->DisplayFormat(), "#,0.000");
    EXPECT_EQ(F(Dm->taStock, "DISCQTY4")->EditFormat(), "#0.000");
    EXPECT_EQ(F(Dm->taStock, "SUNITPRICE")->DisplayFormat(), "#,0.0000;(#,0.0000)");
    EXPECT_EQ(F(Dm->taStock, "AVAGEPURPRICE")->EditFormat(), "#0.0000");
    EXPECT_TRUE(F(Dm->taStock, "DISCRATE1")->DisplayFormat().endsWith("%"));
    Dm->taStock.Close();
  }
  EXPECT_FALSE(Prefs.Active());
}

// The on-hand quantity follows the opening by the difference, whoever
// writes it and whatever the item's type.
TEST_F(MasterEvents, OnHandFollowsTheOpening) {
  Count(
      "INSERT INTO Stock (StockCode, EName, STOCKTYPE, OPENINGQTY, OnHandQty) VALUES ('A', 'Item', 'P', 5, 7), "
      "('S', 'Service', 'S', 0, 0)");
  TVODTable& S = Dm->taStock;
  S.Open();
  ASSERT_TRUE(S.FindKey({Variant(u"A")}));
  S.Edit();
  F(S, "OPENINGQTY")->SetAsFloat(8);
  EXPECT_EQ(F(S, "OnHandQty")->AsFloat(), 10);
  F(S, "OPENINGQTY")->SetAsFloat(6);  // a second change in the same edit
  EXPECT_EQ(F(S, "OnHandQty")->AsFloat(), 8);
  S.Post();
  EXPECT_EQ(Dm->OldOpening, 0);

  ASSERT_TRUE(S.FindKey({Variant(u"S")}));
  S.Edit();
  F(S, "OPENINGQTY")->SetAsFloat(3);
  S.Post();
  EXPECT_EQ(F(S, "OnHandQty")->AsFloat(), 3);

  // An edit cancelled leaves its reference behind; a new item starts from 0
  // all the same.
  S.Edit();
  S.Cancel();
  EXPECT_EQ(Dm->OldOpening, 3);
  S.Append();
  F(S, "StockCode")->SetAsString("N");
  F(S, "EName")->SetAsString("New");
  F(S, "OPENINGQTY")->SetAsFloat(5);
  S.Post();
  EXPECT_EQ(F(S, "OnHandQty")->AsFloat(), 5);
}

}  // namespace
