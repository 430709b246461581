#pragma once

// The rows of the Configuration tables "Backups", "Updates" and "Files":
// the listing of the store a SET BACKUPS / UPDATES / FILES STORE statement
// named, read through the store manager (whose bounded header readers list
// a damaged backup or update file with its name, size and times only).
// The table managers of those tables call these as their load methods; no
// store set means no rows.

#include <string>

class TVODLocalSessionManager;
class TVODTableManager;

void LoadBackupsTable(TVODLocalSessionManager& Session, const std::u16string& StoreName, TVODTableManager& Target);
void LoadUpdatesTable(TVODLocalSessionManager& Session, const std::u16string& StoreName, TVODTableManager& Target);
void LoadFilesTable(TVODLocalSessionManager& Session, const std::u16string& StoreName, TVODTableManager& Target);
