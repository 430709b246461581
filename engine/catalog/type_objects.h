#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/catalog/config_objects.h"

// The engine's data types as configuration objects, so that they can be
// listed by name. Filled by the session manager each time a configuration
// opens; never saved, locked or changed by SQL.
class TVODDataType : public TVODConfigObject {
 public:
  explicit TVODDataType(TVODConfig* OwnerConfig) : TVODConfigObject(OwnerConfig) {}

  int32_t DataType() const { return FDataType; }
  void SetDataType(int32_t Value) { FDataType = Value; }
  int32_t SubType() const { return FSubType; }
  void SetSubType(int32_t Value) { FSubType = Value; }
  // Bytes a value of the type takes without a declared length, in the
  // configuration's character set.
  int32_t BinarySize() const;

  std::u16string GetTypeName() const override { return u"data type"; }
  // Data types keep ID 0: they never take one from the configuration.
  void AssignID() override {}

 private:
  int32_t FDataType = 0;
  int32_t FSubType = 0;
};

// A collation available on the machine. Its ID is the collation ID (the
// locale ID, 0 for the character set's binary collation).
class TVODCollation : public TVODConfigObject {
 public:
  explicit TVODCollation(TVODConfig* OwnerConfig) : TVODConfigObject(OwnerConfig) {}

  std::u16string GetTypeName() const override { return u"collation"; }
  void AssignID() override {}
};

class TVODDataTypes : public TVODConfigObjects {
 public:
  explicit TVODDataTypes(TVODConfig* OwnerConfig) : TVODConfigObjects(OwnerConfig) {}

  TVODDataType* DataType(int32_t Index) const { return static_cast<TVODDataType*>(Objects(Index)); }
  std::u16string GetTypeName() const override { return u"data type"; }
  std::unique_ptr<TVODConfigObject> CreateMember() override;
  std::u16string GetTableName() const override { return u"DataTypes"; }
};

class TVODCollations : public TVODConfigObjects {
 public:
  explicit TVODCollations(TVODConfig* OwnerConfig) : TVODConfigObjects(OwnerConfig) {}

  TVODCollation* Collation(int32_t Index) const { return static_cast<TVODCollation*>(Objects(Index)); }
  std::u16string GetTypeName() const override { return u"collation"; }
  std::unique_ptr<TVODConfigObject> CreateMember() override;
  // Locales may share a name; the filler drops repeats itself.
  void CheckDuplicate(const TVODConfigObject&) override {}
  std::u16string GetTableName() const override { return u"Collations"; }
};
