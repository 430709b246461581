#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "engine/catalog/config_tables.h"

class TVODBaseTable;
class TVODCatalog;
class TVODConfig;

// What an information table shows: the collection kind whose table
// describes it. The managers give it to a table they register for dynamic
// creation; the table asks it for its columns and indexes on first use,
// and the managers tell tables apart by its table name ("LogEvents" reads
// the log, the others the configuration). Never saved.
class TVODTableLoadClass {
 public:
  using TBuildTable = std::function<void(TVODCatalog* CatalogToUse, TVODBaseTable& TableToUse)>;

  TVODTableLoadClass() = default;
  TVODTableLoadClass(std::u16string TableName, TBuildTable Build)
      : FTableName(std::move(TableName)), FBuild(std::move(Build)) {}

  // The name of the information table (the collection's GetTableName).
  const std::u16string& TableName() const { return FTableName; }
  bool Assigned() const { return static_cast<bool>(FBuild); }
  // Adds the table's columns and indexes after its hidden row identifier.
  void BuildTable(TVODCatalog* CatalogToUse, TVODBaseTable& TableToUse) const {
    if (FBuild) FBuild(CatalogToUse, TableToUse);
  }

 private:
  std::u16string FTableName;
  TBuildTable FBuild;
};

// The load class of the collection class TCollection. Catalog collections
// describe their table through their own BuildTable; the configuration's
// collections are described by name (BuildConfigTable). One instance of
// the collection, made here and shared by the copies of the result, stands
// for the class.
template <class TCollection>
TVODTableLoadClass TableLoadClassOf(TVODConfig* OwnerConfig) {
  std::shared_ptr<TCollection> Instance;
  if constexpr (requires { TCollection(OwnerConfig, static_cast<TVODCatalog*>(nullptr)); })
    Instance = std::make_shared<TCollection>(OwnerConfig, static_cast<TVODCatalog*>(nullptr));
  else
    Instance = std::make_shared<TCollection>(OwnerConfig);
  std::u16string Name = Instance->GetTableName();
  return TVODTableLoadClass(std::move(Name), [Instance](TVODCatalog* CatalogToUse, TVODBaseTable& TableToUse) {
    if constexpr (requires { Instance->BuildTable(CatalogToUse, TableToUse); })
      Instance->BuildTable(CatalogToUse, TableToUse);
    else
      BuildConfigTable(*Instance, CatalogToUse, TableToUse);
  });
}
