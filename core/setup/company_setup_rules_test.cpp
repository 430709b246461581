// The record rules of the company set-up: the lookup lists, the local
// currency, the tax codes, the preferences record, the company record and
// the till set-up.
#include <gtest/gtest.h>

#include <cmath>

#include "core/books/ledger_test_support.h"
#include "platform/data/fields.h"
#include "platform/ui/scripted_responder.h"
#include "pos/pos_data_module.h"

namespace {

using rights_test::TRights;

// Refusals reach the tests as message keys in Responder instead of dialogs. The keys add up until
// Clear is called, so a test either clears before the step it checks or expects the whole list so
// far.
class CompanySetupRules : public ledger_test::LedgerCompany {
 protected:
  void SetUp() override {
    ledger_test::LedgerCompany::SetUp();
    // Making the kept template on the first run lets go of the user.
    UserId = QStringLiteral("ADMIN");
  }
  // Appends a row with the given fields and posts it; true when it stayed.
  bool AddRow(TVODTable& T, std::initializer_list<std::pair<const char*, Variant>> Fields) {
    // The table is opened on first use and stays open, so later steps of a test can search it or
    // move through it directly.
    if (!T.Active()) T.Open();
    try {
      // Append stands inside the try as well, so a refusal to start the row counts the same as one
      // raised by Post.
      T.Append();
      for (const auto& [Name, Value] : Fields) T.FieldByName(QString::fromLatin1(Name))->SetAsVariant(Value);
      T.Post();
      return true;
    } catch (const EAbort&) {
      // A refused row may still be pending; dropping it lets the next call start from a table that
      // is not inserting. Exceptions other than EAbort pass through and fail the test.
      if (T.State() == dsInsert) T.Cancel();
      return false;
    }
  }
  // Refreshes first, so that rates written by ChangeLocalCurrency are read rather than rows the
  // open table already holds. The search is an EXPECT because a gtest ASSERT cannot stand in a
  // function that returns a value.
  double Rate(const char* Code) {
    Dm->taCurrency.Refresh();
    EXPECT_TRUE(Dm->taCurrency.FindKey({Variant(QString::fromLatin1(Code).toStdU16String())})) << Code;
    return Dm->taCurrency.FieldByName(QStringLiteral("CURRATE"))->AsFloat();
  }
  // HKD at 1.0 is the local currency and the other rates are counted in it, so one USD is 7.8 HKD.
  // A failed ASSERT leaves only this helper; the calling test runs on, already marked as failed.
  void SeedRates() {
    for (const auto& [Code, R] : {std::pair{u"HKD", 1.0}, std::pair{u"USD", 7.8}, std::pair{u"CNY", 1.1}})
      ASSERT_TRUE(AddRow(Dm->taCurrency, {{"CURCODE", Variant(Code)}, {"CURRATE", Variant(R)}}));
  }
  TScriptedResponder Responder;
};

// The four lists over "class" share one code space.
TEST_F(CompanySetupRules, ClassCodesAreOneSpaceAcrossTheFourLists) {
  // Lists and Types run in parallel: the list at index 2, taShipVia, must stamp its rows with
  // CTYPE "V".
  TVODTable* Lists[] = {&Dm->taClass, &Dm->taCreditStatus, &Dm->taShipVia, &Dm->taDistrict};
  const char* Types[] = {"C", "S", "V", "D"};
  for (int Own = 0; Own < 4; ++Own) {
    // Each round has its own code, K0 to K3, so a refusal can only come from the row saved in the
    // same round.
    const std::u16string Code = u"K" + QString::number(Own).toStdU16String();
    ASSERT_TRUE(AddRow(*Lists[Own], {{"MCODE", Variant(Code)}})) << Responder.Keys().join(",").toStdString() << (Responder.Messages().empty() ? std::string() : Responder.Messages()[0].Text.toStdString());
    EXPECT_EQ(Lists[Own]->FieldByName(QStringLiteral("CTYPE"))->AsString(), QString::fromLatin1(Types[Own]));
    // In round 0 the other three lists are still empty and yet refuse K0, which shows that the
    // check looks past the list's own rows. The four rounds make twelve refusals.
    for (int Other = 0; Other < 4; ++Other) {
      if (Other == Own) continue;
      Responder.Clear();
      EXPECT_FALSE(AddRow(*Lists[Other], {{"MCODE", Variant(Code)}})) << Own << " in " << Other;
      EXPECT_EQ(Responder.Keys(), QStringList{"DupKey"});
    }
  }
  // Each list shows only its own kind.
  for (TVODTable* L : Lists) EXPECT_EQ(L->RecordCount(), 1);
}

TEST_F(CompanySetupRules, RightsOfEachListAreItsOwn) {
  // CLERK has every flag for 23150, only the first for 23180 and no row for anything else. The
  // class row is therefore saved, while the district and unit rows each add one NoRight.
  AddUser(QStringLiteral("CLERK"), {TRights{23150, true, true, true, true}, TRights{23180, true}});
  UserId = QStringLiteral("CLERK");
  EXPECT_TRUE(AddRow(Dm->taClass, {{"MCODE", Variant(u"A")}}));
  EXPECT_FALSE(AddRow(Dm->taDistrict, {{"MCODE", Variant(u"B")}}));
  EXPECT_FALSE(AddRow(Dm->taUnit, {{"UNITCODE", Variant(u"PCS")}}));
  EXPECT_EQ(Responder.Keys(), (QStringList{"NoRight", "NoRight"}));
  // The merge import writes whatever the user's rights, keeping its stamps.
  ImportingData = true;
  // The same unit row that was refused above now goes in, with ImportingData as the only
  // difference. It is an EXPECT, so a failure still reaches the line that switches the global off
  // again.
  EXPECT_TRUE(AddRow(Dm->taUnit, {{"UNITCODE", Variant(u"PCS")}}));
  ImportingData = false;
}

TEST_F(CompanySetupRules, CurrencyRowChecks) {
  // The order matters: the first row saves USD, which makes the fifth a duplicate. Each refused
  // row breaks one rule only: the empty code has a good rate, and EUR and GBP are new codes with a
  // rate of 0 and -2. ZZZ has a zero rate too, but is saved because it is imported.
  struct Case {
    const char16_t* Code;
    double Rate;
    bool Importing;
    const char* Refusal;  // nullptr: saved
  } Cases[] = {
      {u"USD", 7.8, false, nullptr},        {u"", 1, false, "InputCode"},
      {u"EUR", 0, false, "InvaildCurRate"}, {u"GBP", -2, false, "InvaildCurRate"},
      {u"USD", 7.7, false, "DupKey"},       {u"ZZZ", 0, true, nullptr},
  };
  for (const Case& C : Cases) {
    Responder.Clear();
    ImportingData = C.Importing;
    const bool Saved = AddRow(Dm->taCurrency, {{"CURCODE", Variant(C.Code)}, {"CURRATE", Variant(C.Rate)}});
    ImportingData = false;
    EXPECT_EQ(Saved, C.Refusal == nullptr) << QString::fromStdU16String(C.Code).toStdString();
    EXPECT_EQ(Responder.Keys(), C.Refusal ? QStringList{QString::fromLatin1(C.Refusal)} : QStringList{});
  }
  // The imported row is neither tested nor stamped.
  ASSERT_TRUE(Dm->taCurrency.FindKey({Variant(u"ZZZ")}));
  EXPECT_TRUE(Dm->taCurrency.FieldByName(QStringLiteral("ModifiedDate"))->IsNull());
  ASSERT_TRUE(Dm->taCurrency.FindKey({Variant(u"USD")}));
  EXPECT_EQ(Dm->taCurrency.FieldByName(QStringLiteral("ModifiedBy"))->AsString(), QStringLiteral("ADMIN"));
}

TEST_F(CompanySetupRules, LocalCurrencyRescalesEveryRateAndTheChart) {
  SeedRates();
  ImportingData = true;
  // A negative rate can only get in through the import, since an ordinary save refuses it.
  ASSERT_TRUE(AddRow(Dm->taCurrency, {{"CURCODE", Variant(u"BAD")}, {"CURRATE", Variant(-3.0)}}));
  ImportingData = false;
  // Each positive rate is divided by the old rate of the new local currency: USD becomes 7.8 / 7.8
  // = 1, HKD 1 / 7.8, about 0.128, and CNY 1.1 / 7.8, about 0.141.
  ASSERT_TRUE(Dm->ChangeLocalCurrency(QStringLiteral("USD")));
  EXPECT_EQ(Rate("USD"), 1.0);
  EXPECT_DOUBLE_EQ(Rate("HKD"), 1 / 7.8);
  EXPECT_DOUBLE_EQ(Rate("CNY"), 1.1 / 7.8);
  EXPECT_EQ(Rate("BAD"), -3.0);  // not made worse
  // The NULL test is needed because in SQL a comparison with NULL is not true, so such rows would
  // slip past the <> alone.
  EXPECT_EQ(Count("SELECT * FROM AcChart WHERE CurCode <> 'USD' OR CurCode IS NULL"), 0);
  // Without this the count of 0 above would also hold for an empty chart.
  EXPECT_GT(Count("SELECT * FROM AcChart"), 0);
  EXPECT_EQ(Count("SELECT * FROM Company WHERE CURCODE = 'USD'"), 1);
  EXPECT_TRUE(Responder.Keys().isEmpty());
}

// A local currency whose rate is not positive would turn every rate into
// infinity: refused, and nothing changes.
TEST_F(CompanySetupRules, LocalCurrencyWithoutAPositiveRateIsRefused) {
  SeedRates();
  ImportingData = true;
  ASSERT_TRUE(AddRow(Dm->taCurrency, {{"CURCODE", Variant(u"ZER")}, {"CURRATE", Variant(0.0)}}));
  ImportingData = false;
  EXPECT_FALSE(Dm->ChangeLocalCurrency(QStringLiteral("ZER")));
  EXPECT_EQ(Responder.Keys(), QStringList{"InvaildCurRate"});
  // The rates, the company record and the chart are each looked at, so a change that stopped
  // halfway would show.
  EXPECT_EQ(Rate("USD"), 7.8);
  EXPECT_EQ(Rate("CNY"), 1.1);
  EXPECT_EQ(Count("SELECT * FROM Company WHERE CURCODE = 'HKD'"), 1);
  EXPECT_EQ(Count("SELECT * FROM AcChart WHERE CurCode = 'ZER'"), 0);
}

TEST_F(CompanySetupRules, TaxCodes) {
  ASSERT_TRUE(AddRow(Dm->taTax, {{"TaxCode", Variant(u"VAT")}, {"TaxRate", Variant(5.0)}}));
  EXPECT_FALSE(AddRow(Dm->taTax, {{"TaxCode", Variant(u"VAT")}}));
  EXPECT_EQ(Responder.Keys(), QStringList{"DupKey"});
  // A new row starts at rate 0.
  Dm->taTax.Append();
  EXPECT_EQ(Dm->taTax.FieldByName(QStringLiteral("TaxRate"))->AsFloat(), 0.0);
  Dm->taTax.Cancel();

  // The single flag given for 28000 is enough neither to add a tax code nor to edit one, hence two
  // NoRight keys at the end.
  AddUser(QStringLiteral("CLERK"), {TRights{28000, true}});
  UserId = QStringLiteral("CLERK");
  Responder.Clear();
  // Even the merge import needs the right to add a tax code.
  ImportingData = true;
  EXPECT_FALSE(AddRow(Dm->taTax, {{"TaxCode", Variant(u"GST")}}));
  ImportingData = false;
  // Puts the table on the saved VAT row, so that Edit has a record to be refused on.
  Dm->taTax.First();
  EXPECT_THROW(Dm->taTax.Edit(), EAbort);
  EXPECT_EQ(Responder.Keys(), (QStringList{"NoRight", "NoRight"}));
}

TEST_F(CompanySetupRules, PreferencesRecord) {
  Dm->taDefault.Open();
  // Any record already there is removed first, so that the values read below are the defaults of a
  // new row. Delete moves on to the following record by itself, which is why the loop has no Next.
  Dm->taDefault.First();
  while (!Dm->taDefault.Eof()) Dm->taDefault.Delete();
  Dm->taDefault.Append();
  auto S = [&](const char* N) { return Dm->taDefault.FieldByName(QString::fromLatin1(N))->AsString(); };
  EXPECT_EQ(S("CoCode"), "0001");
  EXPECT_EQ(S("QtyMask"), "#,0;(#,0)");
  EXPECT_EQ(S("UnitPriceMask"), "#,0.00;(#,0.00)");
  EXPECT_EQ(S("PaperSize"), "A4");
  EXPECT_EQ(S("StockCost"), "AVG");
  EXPECT_EQ(S("AskPrinting"), "True");
  EXPECT_EQ(S("DirectPrint"), "False");
  // The sample follows the part of QtyMask after the semicolon, the bracketed form used for
  // negative figures.
  EXPECT_EQ(Dm->taDefault.FieldByName(QStringLiteral("QtyMaskNSamp"))->DisplayText(), "(123,456,789)");
  // A scanned vendor code is always the key.
  Dm->taDefault.FieldByName(QStringLiteral("VendorSearch"))->SetAsString(QStringLiteral("E"));
  Dm->taDefault.FieldByName(QStringLiteral("VendorDropDown"))->SetAsBoolean(true);
  Dm->taDefault.Post();
  // The E assigned above comes back as M once the row is posted.
  EXPECT_EQ(S("VendorSearch"), "M");
  EXPECT_EQ(S("ModifiedBy"), "ADMIN");

  AddUser(QStringLiteral("CLERK"), {TRights{28400, true}});
  UserId = QStringLiteral("CLERK");
  EXPECT_THROW(Dm->taDefault.Edit(), EAbort);
  EXPECT_EQ(Responder.Keys(), QStringList{"NoRight"});
  Dm->taDefault.Close();
}

TEST_F(CompanySetupRules, CompanyRecordFeedsTheTaxGlobals) {
  // Written by SQL while the table is closed, because the globals are filled when taCompany opens.
  Dm->ExecSQL(Dm->dbKRV, "UPDATE Company SET TAXTYPE = 'T', TAXBEFOREDISC = TRUE");
  Dm->taCompany.Open();
  EXPECT_EQ(CompanyTaxType, "T");
  EXPECT_TRUE(TaxBeforeDiscount);
  Dm->taCompany.Close();
  // The second pass starts with "T" and true still in the globals, so it proves that NULL resets
  // them rather than leaving the last values standing.
  Dm->ExecSQL(Dm->dbKRV, "UPDATE Company SET TAXTYPE = NULL, TAXBEFOREDISC = NULL");
  Dm->taCompany.Open();
  EXPECT_EQ(CompanyTaxType, "");
  EXPECT_FALSE(TaxBeforeDiscount);
  Dm->taCompany.Close();
}

TEST_F(CompanySetupRules, TillSetUp) {
  // Constructing the module sets the global dmPOS to it, which the next line checks.
  TdmPOS Pos(*Dm);
  EXPECT_EQ(dmPOS, &Pos);
  Pos.taCMSetup.Open();
  Pos.taCMSetup.Append();
  EXPECT_EQ(Pos.taCMSetup.FieldByName(QStringLiteral("StoreCode"))->AsString(), "SHOP001");
  EXPECT_EQ(Pos.taCMSetup.FieldByName(QStringLiteral("CashAC"))->AsString(), "1060");
  Pos.taCMSetup.Post();
  // RoundUp holds the number of decimals as text, and a blank counts as 2. Closing and reopening
  // makes each round check RoundDec as worked out from the stored row.
  for (const auto& [RoundUp, Dec] : {std::pair{"0", 0}, std::pair{"1", 1}, std::pair{"2", 2}, std::pair{"", 2}}) {
    Pos.taCMSetup.Edit();
    Pos.taCMSetup.FieldByName(QStringLiteral("RoundUp"))->SetAsString(QString::fromLatin1(RoundUp));
    Pos.taCMSetup.Post();
    Pos.taCMSetup.Close();
    Pos.taCMSetup.Open();
    EXPECT_EQ(Pos.RoundDec, Dec) << RoundUp;
  }
  // An account the chart does not hold is refused, naming it.
  Pos.taCMSetup.Edit();
  Pos.taCMSetup.FieldByName(QStringLiteral("GiftCertAC"))->SetAsString(QStringLiteral("9999"));
  // The refused row stays in edit with 9999 in it, so it has to be cancelled before the next case.
  EXPECT_THROW(Pos.taCMSetup.Post(), EAbort);
  ASSERT_EQ(Responder.Messages().size(), 1u);
  EXPECT_TRUE(Responder.Messages()[0].Text.endsWith("9999"));
  Pos.taCMSetup.Cancel();
  // One deleted from the chart since is refused at the next save.
  Dm->ExecSQL(Dm->dbKRV, "DELETE FROM AcChart WHERE AcCode = '1085'");
  // Nothing is changed between Edit and Post: the save checks the accounts already in the row,
  // here the default 1085, and not just edited fields.
  Pos.taCMSetup.Edit();
  EXPECT_THROW(Pos.taCMSetup.Post(), EAbort);
  // The message about 9999 is still in the list, so the newest one is taken from the back.
  EXPECT_TRUE(Responder.Messages().back().Text.endsWith("1085"));
  Pos.taCMSetup.Cancel();
}

}  // namespace
