/*
 * Checks parameter lists and index definitions through their public calls. The parameter tests
 * follow a value from a setter to the typed readers, then from a master record or another list
 * into parameters matched by name. The index test looks definitions up by name and by their
 * leading fields, and expects errors for unknown and repeated names.
 */
#include "platform/data/params.h"

#include <gtest/gtest.h>

#include "platform/data/index_defs.h"
#include "platform/data/memory_dataset_test_support.h"

namespace {

TEST(ParamsTest, ParamByNameTypedValuesAndErrors) {
  TParams params;
  params.CreateParam(TFieldType::ftUnknown, "DocNo", ptInput);
  params.CreateParam(TFieldType::ftUnknown, "Total", ptOutput);
  params.ParamByName("docno")->SetAsString("INV001");
  EXPECT_EQ(params.ParamByName("DocNo")->DataType(), TFieldType::ftString);
  EXPECT_TRUE(params.ParamByName("DocNo")->Bound());
  params.ParamByName("Total")->SetAsFloat(12.5);
  EXPECT_DOUBLE_EQ(params.ParamByName("Total")->AsFloat(), 12.5);
  EXPECT_EQ(params.ParamByName("Total")->ParamType(), ptOutput);
  // SetAsDate drops the time of day, so 45000.75 reads back as 45000.
  params.ParamByName("Total")->SetAsDate(TDateTime(45000.75));
  EXPECT_DOUBLE_EQ(params.ParamByName("Total")->AsDateTime(), 45000.0);
  // SetValue keeps the ftString set above, and the integer is converted when it is read.
  params.ParamByName("DocNo")->SetValue(Variant(int32_t{7}));
  EXPECT_EQ(params.ParamByName("DocNo")->AsString(), "7");
  params.ParamByName("DocNo")->SetAsString("x1");
  try {
    params.ParamByName("DocNo")->AsInteger();
    // Reached only if no exception was thrown; without it a silent success would pass the test.
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), u"'x1' is not a valid integer value for parameter 'DocNo'");
  }
  try {
    params.ParamByName("Nope");
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), u"Parameter 'Nope' not found");
  }
}

TEST(ParamsTest, UnboundParamsTakeMasterFieldsByName) {
  TMemoryDataSet master;
  master.FieldDefs().Add("SqNo", TFieldType::ftInteger);
  master.FieldDefs().Add("Shop", TFieldType::ftString, 10);
  master.AddRow({Variant(int32_t{4}), Variant(u"S1")});
  master.Open();
  TParams params;
  params.CreateParam(TFieldType::ftUnknown, "SqNo", ptInput);
  params.CreateParam(TFieldType::ftString, "Shop", ptInput)->SetAsString("Given");
  // SqNo has no value and takes 4 with the field's type. It stays unbound afterwards, so the
  // second call below reads it again before it fails on Missing.
  params.AssignFromFields(master);
  EXPECT_EQ(params.ParamByName("SqNo")->AsInteger(), 4);
  EXPECT_EQ(params.ParamByName("SqNo")->DataType(), TFieldType::ftInteger);
  EXPECT_EQ(params.ParamByName("Shop")->AsString(), "Given");  // a bound value stays

  params.CreateParam(TFieldType::ftUnknown, "Missing", ptInput);
  EXPECT_THROW(params.AssignFromFields(master), EDatabaseError);

  TParams copy;
  // The lower-case name shows that values are matched without regard to case.
  copy.CreateParam(TFieldType::ftUnknown, "shop", ptInput);
  copy.AssignValues(params);
  EXPECT_EQ(copy[0]->AsString(), "Given");
}

TEST(IndexDefsTest, FindsIndexesByNameAndByLeadingFields) {
  TIndexDefs defs;
  defs.Add("ByName", "EName", {});
  defs.Add("PrimaryKey", "ItemNo;SqNo", {ixPrimary, ixUnique});
  defs.Add("ByDate", "DocDate;ItemNo", {ixDescending})->SetDescFields("DocDate");
  EXPECT_EQ(defs.Find("primarykey")->Fields(), "ItemNo;SqNo");
  EXPECT_EQ(defs.GetIndexForFields("itemno; sqno")->Name(), "PrimaryKey");
  // Both PrimaryKey and ByDate contain ItemNo, but only PrimaryKey begins with it. SqNo, second in
  // its index, therefore finds nothing below.
  EXPECT_EQ(defs.GetIndexForFields("ItemNo")->Name(), "PrimaryKey");
  EXPECT_EQ(defs.GetIndexForFields("DocDate")->Name(), "ByDate");
  EXPECT_EQ(defs.GetIndexForFields("SqNo"), nullptr);
  try {
    // GetIndexForFields answers null for the same fields; this call raises instead.
    defs.FindIndexForFields("SqNo");
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), u"No index for fields 'SqNo'");
  }
  EXPECT_THROW(defs.Find("Nope"), EDatabaseError);
  EXPECT_THROW(defs.Add("ByName", "X", {}), EDatabaseError);
}

}  // namespace
