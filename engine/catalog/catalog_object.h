#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/catalog/config_objects.h"
#include "engine/catalog/privileges.h"
#include "engine/foundation/data_types.h"

class TVODCatalog;

// What an ALTER TABLE must redo, as the column, index, constraint and table
// objects report it. The managers add up the sets of every changed part.
enum TVODAlterState : uint8_t {
  asRebuild,
  asRebuildAll,
  asRebuildRows,
  asRebuildIndexes,
  asRebuildAllIndexes,
  asRebuildUpdates,
  asIdentityColumnsAltered,
  asColumnsAltered,
  asColumnAdded,
  asColumnAltered,
  asColumnDropped,
  asIndexesAltered,
  asIndexesDropped,
  asConstraintsAltered,
  asKeyConstraintAdded,
  asKeyConstraintAltered,
  asKeyConstraintDropped,
  asCheckConstraintAdded,
  asCheckConstraintAltered,
  asCheckConstraintDropped,
  asIndexAltered,
  asRebuildIndex,
};

class TVODAlterStates {
 public:
  TVODAlterStates() = default;
  TVODAlterStates(std::initializer_list<TVODAlterState> States) {
    for (TVODAlterState S : States) Include(S);
  }
  bool Contains(TVODAlterState S) const { return (FBits >> S) & 1u; }
  void Include(TVODAlterState S) { FBits |= (1u << S); }
  void Exclude(TVODAlterState S) { FBits &= ~(1u << S); }
  TVODAlterStates& operator+=(const TVODAlterStates& Other) {
    FBits |= Other.FBits;
    return *this;
  }
  bool Empty() const { return FBits == 0; }
  uint32_t Bits() const { return FBits; }
  bool operator==(const TVODAlterStates&) const = default;

 private:
  uint32_t FBits = 0;
};

// The catalog link shared by every object that lives inside one database's
// catalog. Such objects take their format version, their modified flag and
// their IDs from the catalog, never from the configuration: a catalog is
// written to its own file, independently of the configuration file.
//
// Without a catalog (the columns of a cursor or of a query result) the
// object answers version 0, is never modified and marks nothing.
namespace vod_catalog_link {
int64_t Version(const TVODCatalog* Catalog);
bool Modified(const TVODCatalog* Catalog);
// Marks the catalog when the object is a counted member of it.
void MarkModified(TVODCatalog* Catalog, const TVODConfigObject& Object, bool Value);
void AssignID(TVODCatalog* Catalog, TVODConfigObject& Object);
int32_t CharacterSet(const TVODCatalog* Catalog, const TVODConfig* Config);
// The metadata error of Object. Raise functions declared noreturn call
// this: should an override of RaiseMetadataError return, the standard
// error stands in.
[[noreturn]] void RaiseMetadata(const TVODConfigObject& Object, const std::u16string& Message);
// Every table and view of the catalog's default schema but Skip, in
// order; with Routines also every function and procedure. Used to ask
// them who refers to an object.
void ForEachReferrer(TVODCatalog* Catalog, const TVODConfigObject* Skip, bool Routines,
                     const std::function<void(TVODConfigObject*)>& Ask);
}  // namespace vod_catalog_link

class TVODCatalogObject : public TVODConfigObject {
 public:
  TVODCatalogObject(TVODConfig* OwnerConfig, TVODCatalog* OwnerCatalog)
      : TVODConfigObject(OwnerConfig), FCatalog(OwnerCatalog) {}

  TVODCatalog* Catalog() const { return FCatalog; }

  int64_t GetConfigVersion() const override { return vod_catalog_link::Version(FCatalog); }
  bool GetModified() const override { return vod_catalog_link::Modified(FCatalog); }
  void SetModified(bool Value) override { vod_catalog_link::MarkModified(FCatalog, *this, Value); }
  void AssignID() override { vod_catalog_link::AssignID(FCatalog, *this); }

 protected:
  // The catalog version that the parent collection reports (members of
  // catalog collections test their stream conditions against it).
  int64_t ListVersion() const;

 private:
  TVODCatalog* FCatalog;
};

// A collection inside a catalog. Lists that belong to no catalog (the
// column and index lists of cursors) carry their own version and character
// set instead.
class TVODCatalogObjects : public TVODConfigObjects {
 public:
  TVODCatalogObjects(TVODConfig* OwnerConfig, TVODCatalog* OwnerCatalog)
      : TVODConfigObjects(OwnerConfig), FCatalog(OwnerCatalog) {}

  TVODCatalog* Catalog() const { return FCatalog; }
  int64_t CatalogVersion() const;
  void SetCatalogVersion(int64_t Value) { FCatalogVersion = Value; }
  int32_t CatalogCharacterSet() const;
  void SetCatalogCharacterSet(int32_t Value) { FCatalogCharacterSet = Value; }

  int32_t GetConfigCharacterSet() const override { return CatalogCharacterSet(); }
  int64_t GetConfigVersion() const override { return CatalogVersion(); }
  bool GetModified() const override { return vod_catalog_link::Modified(FCatalog); }
  void SetModified(bool Value) override { vod_catalog_link::MarkModified(FCatalog, *this, Value); }

 private:
  TVODCatalog* FCatalog;
  int64_t FCatalogVersion = kEngineCatalogVersion;
  int32_t FCatalogCharacterSet = kCharacterSetUnicode;
};

// A catalog object with an owner and privileges: schemas, tables, views,
// procedures and functions.
class TVODPrivilegedCatalogObject : public TVODPrivilegedConfigObject {
 public:
  TVODPrivilegedCatalogObject(TVODConfig* OwnerConfig, TVODUser* OwnerUser, TVODCatalog* OwnerCatalog)
      : TVODPrivilegedConfigObject(OwnerConfig, OwnerUser), FCatalog(OwnerCatalog) {}
  TVODPrivilegedCatalogObject(TVODConfig* OwnerConfig, TVODCatalog* OwnerCatalog)
      : TVODPrivilegedCatalogObject(OwnerConfig, nullptr, OwnerCatalog) {}

  TVODCatalog* Catalog() const { return FCatalog; }

  int64_t GetConfigVersion() const override { return vod_catalog_link::Version(FCatalog); }
  bool GetModified() const override { return vod_catalog_link::Modified(FCatalog); }
  void SetModified(bool Value) override { vod_catalog_link::MarkModified(FCatalog, *this, Value); }
  void AssignID() override { vod_catalog_link::AssignID(FCatalog, *this); }

 private:
  TVODCatalog* FCatalog;
};

class TVODPrivilegedCatalogObjects : public TVODPrivilegedConfigObjects {
 public:
  TVODPrivilegedCatalogObjects(TVODConfig* OwnerConfig, TVODCatalog* OwnerCatalog)
      : TVODPrivilegedConfigObjects(OwnerConfig), FCatalog(OwnerCatalog) {}

  TVODCatalog* Catalog() const { return FCatalog; }
  bool GetModified() const override { return vod_catalog_link::Modified(FCatalog); }
  void SetModified(bool Value) override { vod_catalog_link::MarkModified(FCatalog, *this, Value); }

 private:
  TVODCatalog* FCatalog;
};

// Shared quoting of generated SQL: identifiers in double quotes, texts in
// single quotes, each with the quote doubled inside. Texts lose trailing
// blanks and line breaks first.
std::u16string QuoteIdentifier(std::u16string_view Name);
std::u16string QuoteSQLText(std::u16string_view Text);

// Non-owning lists of stored routines: what an expression calls.
class TVODSelectedFunctions : public TVODSelectedConfigObjects {
 public:
  using TVODSelectedConfigObjects::TVODSelectedConfigObjects;
  std::u16string GetTypeName() const override { return u"function"; }
};

class TVODSelectedProcedures : public TVODSelectedConfigObjects {
 public:
  using TVODSelectedConfigObjects::TVODSelectedConfigObjects;
  std::u16string GetTypeName() const override { return u"procedure"; }
};
