#pragma once

// What the database-wide administrative operations (backup and restore,
// publishing and updates, maintenance) share: the table list of one
// operation, a table opened for the length of a call, the catalog as bytes,
// and the store an operation goes through.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TVODBaseTable;
class TVODLocalDatabaseManager;
class TVODLocalSessionManager;
class TVODLocalStoreManager;
class TVODTableManager;

// The base tables of the default schema named (every one without names),
// each found for the current user (the catalog's not-found error
// otherwise), in ID order and each once.
std::vector<TVODBaseTable*> ChooseTables(TVODLocalDatabaseManager& Database, const std::vector<std::u16string>& Names);
void WithCatalogRead(TVODLocalDatabaseManager& Database, const std::function<void()>& Work);
// Opens the table's manager (shared or exclusive) for Work and closes it.
void WithTable(TVODLocalDatabaseManager& Database, TVODBaseTable& Table, bool Exclusive,
               const std::function<void(TVODTableManager&)>& Work);
// The catalog as the catalog saves itself, in the session's character set;
// StampVersion first sets the engine's catalog version.
std::vector<uint8_t> SaveCatalog(TVODLocalDatabaseManager& Database, bool StampVersion);
// Loads the catalog from such bytes in one catalog update (cancelled on a
// failure), optionally resetting every table's publish ID.
void LoadCatalog(TVODLocalDatabaseManager& Database, const std::vector<uint8_t>& Bytes, bool ResetPublishIDs);
// A store opened shared by name; only local stores do file work here.
TVODLocalStoreManager& OpenLocalStore(TVODLocalSessionManager& Session, const std::u16string& StoreName);
void CloseLocalStore(TVODLocalSessionManager& Session, TVODLocalStoreManager& Store);
bool SameNameIgnoringCase(const std::u16string& A, const std::u16string& B);
