#pragma once

// What backup and restore do to a company's folder, apart from their
// windows: which files make the company, the archive's name and password,
// taking the company's databases off the engine while its files are
// copied or replaced, and a restore that is whole or absent.
//
// A restore never writes into the company folder itself. It unpacks the
// archive into a new folder beside it, where every entry is checked (name,
// size, checksum, password); it then links the company's other files in
// (tables made after the backup stay), leaving out the old data's journal
// and lock files and its creation markers, so that nothing of the old data
// is ever rolled back onto the restored files; and it swaps the two
// folders in one rename (RENAME_EXCHANGE). A failure before the swap
// leaves the company folder as it was; a crash leaves it whole, old or
// new. File systems without the exchange get two renames, put back when
// the second fails.
//
// Everything runs on the user-interface thread.

#include <QString>
#include <QStringList>
#include <functional>
#include <string>

#include "platform/rtl/exception.h"
#include "platform/zip/zip_archive.h"

class Tdm;

inline constexpr char kBackupArchiveName[] = "krv4bak.zip";

// The archive in Folder: the two joined by exactly one "/".
QString BackupArchivePath(const QString& Folder);

// The engine files of a company folder, in the order a backup takes them:
// by extension (".VODBlb", ".VODTbl", ".VODIdx", ".VODPbl", ".VODUpd",
// ".VODCat", ".VODCfg", ".VODLog", letter case aside), each group by name.
// Hidden files, folders and links are left out, and so are lock files,
// journals and creation markers, whose extensions are none of these.
QStringList CompanyBackupFiles(const QString& Folder);
// Whether a file name has one of those extensions.
bool IsCompanyFileName(const QString& Name);

// The archive password: section "ENGINE" key "BackupPassword" of the
// settings file, "TURNIP" when unset. Never shown or logged.
std::string BackupPassword(Tdm& Dm);

// Runs Work with every dataset of dbKRV and dbUNO closed and the engine
// stopped, which closes every session (the company catalog's too). Then,
// whatever Work did, dbKRV and dbUNO are connected again, and the catalog
// session and database when they were connected before. Work's failure
// is raised after that, once Reconnected has run; a failure to reconnect
// is raised instead (after the work's own failure was shown, when both
// failed), and Reconnected does not run.
void RunWithCompanyOffline(Tdm& Dm, const std::function<void()>& Work, const std::function<void()>& Reconnected = {});

// An archive that is no backup of a company: it lacks the catalog or the
// configuration, or holds files that are no engine files.
class ENotCompanyBackup : public Exception {
 public:
  using Exception::Exception;
};

// Restores CompanyFolder from the archive as told above. Failures:
// EZipError from the archive (its kinds), ENotCompanyBackup, or Exception
// for a folder that cannot be made, linked or swapped; in each case the
// company folder is as it was. REQUIRES: the engine is stopped.
void RestoreCompanyFolder(const QString& ArchivePath, const QString& CompanyFolder, const std::string& Password,
                          const TZipEvents& Events = {});
