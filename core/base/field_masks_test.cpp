/*
 * Follows the quantity and unit-price masks from the preference text to the fields that use them.
 * The first test calls the two mask functions alone. The second connects a company database,
 * stores masks in its Default table, lists a few fields with the data module and lets SetQtyMask
 * and SetUnitPriceMask format them.
 */
#include "core/base/field_masks.h"

#include <gtest/gtest.h>

#include "core/company/company_test_support.h"
#include "core/company/data_module.h"
#include "platform/data/fields.h"

namespace {

TEST(FieldMasks, EditMasksDropGroupingAndEmptyPreferencesFallBack) {
  struct Case {
    const char* Preference;
    const char* QtyDisplay;
    const char* QtyEdit;
    const char* PriceDisplay;
    const char* PriceEdit;
  };
  // Two blanks are trimmed and count as empty. A mask of two sections is kept whole for display
  // but edited by its first: "#,0.00;-#,0.00" gives "#0.00".
  for (const Case& C : {Case{"", "#,0", "#0", "#,0.00", "#0.00"}, Case{"  ", "#,0", "#0", "#,0.00", "#0.00"},
                        Case{"#,0.00;-#,0.00", "#,0.00;-#,0.00", "#0.00", "#,0.00;-#,0.00", "#0.00"},
                        Case{"#,##0.000", "#,##0.000", "###0.000", "#,##0.000", "###0.000"}}) {
    const TFieldMasks Qty = QtyMasks(QString::fromLatin1(C.Preference));
    const TFieldMasks Price = UnitPriceMasks(QString::fromLatin1(C.Preference));
    EXPECT_EQ(Qty.Display, QString::fromLatin1(C.QtyDisplay)) << C.Preference;
    EXPECT_EQ(Qty.Edit, QString::fromLatin1(C.QtyEdit)) << C.Preference;
    EXPECT_EQ(Price.Display, QString::fromLatin1(C.PriceDisplay)) << C.Preference;
    EXPECT_EQ(Price.Edit, QString::fromLatin1(C.PriceEdit)) << C.Preference;
  }
}

// The preferences of a company reach the fields the data modules added;
// the preferences table is left as it was found.
TEST(FieldMasks, ThePreferencesReachTheAddedFields) {
  company_test::Folders F;
  auto Dm = std::make_unique<Tdm>(F.Options());
  DataPath = company_test::Q(F.Data / "SHOP");
  Dm->ConnectMCOM();
  ASSERT_TRUE(Dm->ConnectDatabase());
  Dm->ExecSQL(Dm->dbUNO, QStringLiteral("INSERT INTO Default (CoCode, QtyMask, UnitPriceMask) "
                                        "VALUES ('A', '#,0.0', '#,0.000;(#,0.000)')"));
  // Any open table's numeric fields stand in for a data module's.
  TVODTable Lines;
  // Lines takes the session and database names of dbUNO, so it opens the Default table that just
  // received the masks.
  Lines.SetSessionName(Dm->dbUNO.SessionName());
  Lines.SetDatabaseName(Dm->dbUNO.DatabaseName());
  Lines.SetTableName(QStringLiteral("Default"));
  Lines.Open();
  Dm->QtyMaskFields.push_back({&Lines, QStringLiteral("QtyMaskSamp")});
  Dm->UnitPriceMaskFields.push_back({&Lines, QStringLiteral("UnitPriceSamp")});
  // A listed name the table lacks is passed over, since FindField returns null for it.
  Dm->UnitPriceMaskFields.push_back({&Lines, QStringLiteral("NoSuchField")});

  Dm->SetQtyMask();
  Dm->SetUnitPriceMask();
  EXPECT_EQ(Lines.FieldByName("QtyMaskSamp")->DisplayFormat(), QStringLiteral("#,0.0"));
  EXPECT_EQ(Lines.FieldByName("QtyMaskSamp")->EditFormat(), QStringLiteral("#0.0"));
  EXPECT_EQ(Lines.FieldByName("UnitPriceSamp")->DisplayFormat(), QStringLiteral("#,0.000;(#,0.000)"));
  EXPECT_EQ(Lines.FieldByName("UnitPriceSamp")->EditFormat(), QStringLiteral("#0.000"));
  // Both calls found the table closed, opened it for their read and closed it again.
  EXPECT_FALSE(Dm->taDefault.Active());

  Dm->taDefault.Open();
  Dm->SetQtyMask();
  // Opened beforehand, the table stays open: the read closes only what it opened itself.
  EXPECT_TRUE(Dm->taDefault.Active());
  // Lines uses the module's database, so it is closed before the module goes.
  Lines.Close();
  Dm.reset();
}

}  // namespace
