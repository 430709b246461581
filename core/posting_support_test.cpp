#include "core/posting_support.h"

#include <gtest/gtest.h>

#include "platform/data/fields.h"
#include "platform/data/memory_dataset_test_support.h"
#include "platform/rtl/exception.h"

namespace {

struct ShareCase {
  const char* Name;
  std::array<double, 4> Amounts;  // product, service, material, work in progress
  double Tax;
  double ItemTotal;
  std::array<double, 4> Shares;
};

TEST(TaxShares, TheLastNonZeroShareTakesTheRemainder) {
  const ShareCase Cases[] = {
      {"three kinds, the last takes the cent", {3.33, 3.33, 0, 3.34}, 1.00, 10.00, {0.33, 0.33, 0, 0.34}},
      {"one kind takes all", {50, 0, 0, 0}, 2.38, 50, {2.38, 0, 0, 0}},
      {"service last of two", {10, 20, 0, 0}, 1.00, 30, {0.33, 0.67, 0, 0}},
      {"no tax", {10, 20, 0, 0}, 0, 30, {0, 0, 0, 0}},
      {"no item total", {0, 0, 0, 0}, 1.00, 0, {0, 0, 0, 0}},
      // Every share rounds to 0: the last kind with an amount takes the
      // tax, or the memo's rows would not balance.
      {"all shares round away", {25, 25, 25, 25}, 0.01, 100, {0, 0, 0, 0.01}},
      {"all round away, last kind empty", {25, 25, 25, 0}, 0.01, 75, {0, 0, 0.01, 0}},
  };
  for (const ShareCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    const std::array<double, 4> S = TaxShares(C.Amounts, C.Tax, C.ItemTotal);
    for (int K = 0; K < 4; ++K) EXPECT_DOUBLE_EQ(S[K], C.Shares[K]) << K;
  }
}

}  // namespace

// A field kept by name is the one the dataset holds now: found once, found
// again when the dataset was opened afresh with other fields, none (or a
// raise) for a name it lacks.
TEST(KeptField, FollowsTheDatasetsFields) {
  TMemoryDataSet D;
  D.FieldDefs().Add("Qty", TFieldType::ftFloat);
  D.FieldDefs().Add("Code", TFieldType::ftString, 10);
  D.AddRow({2.0, u"A"});
  D.Open();
  TField* Qty = KeptField(D, "Qty");
  EXPECT_EQ(Qty, D.FieldByName("Qty"));
  EXPECT_EQ(KeptFieldIfAny(D, "Qty"), Qty);
  EXPECT_DOUBLE_EQ(KeptField(D, "Qty")->AsFloat(), 2);
  EXPECT_EQ(KeptFieldIfAny(D, "Price"), nullptr);
  EXPECT_THROW(KeptField(D, "Price"), Exception);

  // Opened again with the fields in another order and a new one.
  D.Close();
  D.FieldDefs().Clear();
  D.FieldDefs().Add("Price", TFieldType::ftFloat);
  D.FieldDefs().Add("Code", TFieldType::ftString, 10);
  D.FieldDefs().Add("Qty", TFieldType::ftFloat);
  D.AddRow({5.0, u"B", 3.0});
  D.Open();
  D.Last();
  EXPECT_EQ(KeptField(D, "Qty"), D.FieldByName("Qty"));
  EXPECT_DOUBLE_EQ(KeptField(D, "Qty")->AsFloat(), 3);
  ASSERT_NE(KeptFieldIfAny(D, "Price"), nullptr);
  EXPECT_DOUBLE_EQ(KeptFieldIfAny(D, "Price")->AsFloat(), 5);
}
