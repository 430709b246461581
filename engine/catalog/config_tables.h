#pragma once

#include <string>
#include <string_view>

#include "engine/catalog/config_objects.h"

class TVODBaseTable;
class TVODCatalog;

// The columns and indexes of the "Configuration" database's information
// tables. The session manager makes each table as an empty base table and
// has it described here by the name its collection class answers
// (GetTableName); the rows are the manager's.
//
// Every table gets the settings all information tables share: the hidden
// row identifier first, the smallest BLOB block of the configuration's
// character set, and buffers of 4096 (rows, BLOBs) and 8192 (indexes).

// Whether TableName is one of the configuration's information tables.
bool IsConfigTableName(std::u16string_view TableName);
// Adds the columns and indexes of the table named TableName; error 401
// ("table") for a name that is not a configuration information table.
void BuildConfigTable(std::u16string_view TableName, TVODCatalog* CatalogToUse, TVODBaseTable& TableToUse);
// The same, for the table a collection class stands for.
inline void BuildConfigTable(const TVODConfigObjects& Collection, TVODCatalog* CatalogToUse,
                             TVODBaseTable& TableToUse) {
  BuildConfigTable(Collection.GetTableName(), CatalogToUse, TableToUse);
}

// Collection classes that exist only to name and build a table of
// run-time information.
class TVODLogEvents : public TVODConfigObjects {
 public:
  using TVODConfigObjects::TVODConfigObjects;
  std::u16string GetTableName() const override { return u"LogEvents"; }
};
class TVODBackups : public TVODConfigObjects {
 public:
  using TVODConfigObjects::TVODConfigObjects;
  std::u16string GetTableName() const override { return u"Backups"; }
};
class TVODServerSessions : public TVODConfigObjects {
 public:
  using TVODConfigObjects::TVODConfigObjects;
  std::u16string GetTableName() const override { return u"ServerSessions"; }
};
class TVODServerSessionLocks : public TVODConfigObjects {
 public:
  using TVODConfigObjects::TVODConfigObjects;
  std::u16string GetTableName() const override { return u"ServerSessionLocks"; }
};
class TVODServerStatistics : public TVODConfigObjects {
 public:
  using TVODConfigObjects::TVODConfigObjects;
  std::u16string GetTableName() const override { return u"ServerSessionStatistics"; }
};
class TVODUpdates : public TVODConfigObjects {
 public:
  using TVODConfigObjects::TVODConfigObjects;
  std::u16string GetTableName() const override { return u"Updates"; }
};
