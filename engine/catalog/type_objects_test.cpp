/*
 * Adds data types and collations to a configuration through two helpers, then checks that their
 * IDs stay as given, that sizes follow the type number, and that a saved and reloaded
 * configuration brings back no collations.
 */
#include "engine/catalog/type_objects.h"

#include <gtest/gtest.h>

#include "engine/catalog/catalog_test_util.h"
#include "engine/catalog/vod_config.h"

using namespace catalog_test;

namespace {

TVODDataType* AddType(TVODConfig& Config, const std::u16string& Name, int32_t DataType, int32_t SubType) {
  auto Type = std::make_unique<TVODDataType>(&Config);
  Type->SetName(Name);
  Type->SetDataType(DataType);
  Type->SetSubType(SubType);
  return static_cast<TVODDataType*>(Config.DataTypes().Add(std::move(Type)));
}

TVODCollation* AddCollation(TVODConfig& Config, int32_t ID, const std::u16string& Name) {
  auto Collation = std::make_unique<TVODCollation>(&Config);
  Collation->SetID(ID);
  Collation->SetName(Name);
  return static_cast<TVODCollation*>(Config.Collations().Add(std::move(Collation)));
}

}  // namespace

TEST(TypeObjectsTest, DataTypesKeepIDZeroAndReportTheirSize) {
  TVODConfig Config(FastSettings());
  // Read before the types are added, so that the comparison below shows they used up no ID.
  const int32_t LastID = Config.LastID();
  EXPECT_EQ(AddType(Config, u"Integer", 6, 0)->BinarySize(), 4);
  EXPECT_EQ(AddType(Config, u"BigInt", 7, 0)->BinarySize(), 8);
  TVODDataType* Boolean = AddType(Config, u"Boolean", 4, 0);
  EXPECT_EQ(Boolean->BinarySize(), 1);
  EXPECT_EQ(Boolean->ID(), 0);
  EXPECT_EQ(Config.LastID(), LastID);
  EXPECT_EQ(Config.DataTypes().GetTableName(), u"DataTypes");
}

TEST(TypeObjectsTest, CollationsKeepTheirIDsAllowRepeatsAndReportMissingNames) {
  TVODConfig Config(FastSettings());
  AddCollation(Config, 0, u"UNI");
  AddCollation(Config, 1033, u"ENU");
  // The same name is accepted under a second ID because TVODCollations turns off the duplicate
  // check; the lookup of enu then ignores case and finds 1033, the one added first.
  EXPECT_NO_THROW(AddCollation(Config, 2057, u"ENU"));
  EXPECT_EQ(Config.Collations().FindByName(u"enu", true)->ID(), 1033);
  ExpectEngineError([&] { Config.Collations().FindByName(u"XYZ", true); }, 401, u"The collation XYZ does not exist");
  TVODMemoryStream Stream(1);
  Config.Save(Stream, false);
  TVODConfig Other(FastSettings());
  // Load must start at the beginning, not where Save stopped.
  Stream.SetPosition(0);
  Other.Load(Stream);
  EXPECT_EQ(Other.Collations().Count(), 0) << "collations are never stored";
}
