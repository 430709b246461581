#include "core/books/posting_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <vector>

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

// A kept field renamed is no longer found under its old name, and is found
// again under a name set back from another text of the same letters; its
// string kind is the kind of the field found now.
TEST(KeptField, FollowsRenamesAndTheFieldsKind) {
  TMemoryDataSet D;
  D.FieldDefs().Add("Qty", TFieldType::ftFloat);
  D.FieldDefs().Add("Code", TFieldType::ftString, 10);
  D.AddRow({2.0, u"A"});
  D.Open();
  TField* Qty = KeptField(D, "Qty");
  EXPECT_FALSE(KeptFieldInfo(D, "Qty").StringField);
  EXPECT_TRUE(KeptFieldInfo(D, "Code").StringField);
  EXPECT_EQ(KeptFieldInfo(D, "Code").Field, D.FieldByName("Code"));

  Qty->SetFieldName(QStringLiteral("Amount"));
  EXPECT_EQ(KeptFieldIfAny(D, "Qty"), nullptr);
  EXPECT_THROW(KeptField(D, "Qty"), Exception);
  EXPECT_EQ(KeptField(D, "Amount"), Qty);
  QString Again = QStringLiteral("Q");
  Again += QStringLiteral("ty");
  Qty->SetFieldName(Again);
  EXPECT_EQ(KeptField(D, "Qty"), Qty);
  EXPECT_EQ(KeptFieldIfAny(D, "Amount"), nullptr);

  // Opened again with the kinds swapped (and the places: the rows keep
  // their values in order).
  D.Close();
  D.FieldDefs().Clear();
  D.FieldDefs().Add("Code", TFieldType::ftFloat);
  D.FieldDefs().Add("Qty", TFieldType::ftString, 10);
  D.AddRow({3.0, u"B"});
  D.Open();
  D.Last();
  EXPECT_TRUE(KeptFieldInfo(D, "Qty").StringField);
  EXPECT_FALSE(KeptFieldInfo(D, "Code").StringField);
  EXPECT_EQ(KeptFieldInfo(D, "Qty").Field->AsString(), QStringLiteral("B"));
}

// More datasets and names than the quick look-up has places for: names
// that share a place take it in turn, and every answer is still the
// dataset's own field.
TEST(KeptField, ManyDatasetsAndNamesShareThePlaces) {
  constexpr int kSets = 4, kNames = 200;
  static char Names[kNames][8];
  for (int N = 0; N < kNames; ++N) std::snprintf(Names[N], sizeof Names[N], "F%d", N);
  std::vector<std::unique_ptr<TMemoryDataSet>> Sets;
  for (int S = 0; S < kSets; ++S) {
    auto D = std::make_unique<TMemoryDataSet>();
    // Each dataset lists the names in another order.
    for (int N = 0; N < kNames; ++N) D->FieldDefs().Add(Names[(N + S * 7) % kNames], TFieldType::ftFloat);
    D->Open();
    Sets.push_back(std::move(D));
  }
  for (int Round = 0; Round < 2; ++Round)
    for (int N = 0; N < kNames; ++N)
      for (int S = 0; S < kSets; ++S) {
        const TDataSet& D = *Sets[static_cast<size_t>(S)];
        ASSERT_EQ(KeptField(D, Names[N]), D.FieldByName(QString::fromLatin1(Names[N]))) << S << " " << Names[N];
      }
}
