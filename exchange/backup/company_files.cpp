/*
 * Decides which files make up a company and replaces a company folder with the contents of a
 * backup archive. RestoreCompanyFolder checks the archive, has TStaging guard a new folder beside
 * the company, unpacks into it, links or copies the remaining files, moves the subfolders in and
 * then swaps the two folders. Until the swap, the destructor of TStaging undoes the work, so
 * errors are simply thrown. RunWithCompanyOffline is the bracket that stops the engine around such
 * work and connects it again. The extension table serves both sides: it orders a backup and
 * rejects foreign archives.
 */
#include "exchange/backup/company_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <set>
#include <vector>

#include "core/company/data_module.h"
#include "platform/rtl/text.h"
#include "platform/ui/guard.h"

namespace {

// The backup's patterns, in the order it takes them.
constexpr const char* kCompanyExtensions[] = {".VODBlb", ".VODTbl", ".VODIdx", ".VODPbl",
                                              ".VODUpd", ".VODCat", ".VODCfg", ".VODLog"};
constexpr char kCatalogFile[] = "VODDatabase.VODCat";
constexpr char kConfigFile[] = "VODConfig.VODCfg";

// Returns the position in kCompanyExtensions, which doubles as the sort key of a backup, or -1 for
// other names. "A.vodtbl" gives 1. A bare ".VODTbl" gives -1, because the name must be longer than
// the extension.
int ExtensionRank(const QString& Name) {
  for (int I = 0; I < static_cast<int>(std::size(kCompanyExtensions)); ++I) {
    const QString Extension = QString::fromLatin1(kCompanyExtensions[I]);
    if (Name.size() > Extension.size() && Name.endsWith(Extension, Qt::CaseInsensitive)) return I;
  }
  return -1;
}

std::string Local(const QString& Path) { return QFile::encodeName(Path).toStdString(); }

// Names match as the file layer matches them: ASCII letters without
// regard to case.
std::string Folded(std::string Name) {
  // Bytes outside a to z stay as they are, so multi-byte characters are not damaged. "t.VODIdx"
  // and "T.VODIDX" both become "T.VODIDX".
  for (char& C : Name)
    if (C >= 'a' && C <= 'z') C = static_cast<char>(C - 'a' + 'A');
  return Name;
}

// Takes the error number as an argument because cleanup calls between the failure and the throw
// may overwrite errno.
[[noreturn]] void FailAt(const std::string& What, const std::string& Path, int Error) {
  throw Exception(FromUtf8(What + " " + Path + ": " + std::strerror(Error)));
}

// An fsync of a file does not cover its directory entry; syncing the folder makes new, linked and
// renamed names durable.
void SyncFolder(const std::string& Folder) {
  const int Fd = ::open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (Fd < 0) FailAt("Cannot open the folder", Folder, errno);
  const int Result = ::fsync(Fd);
  const int Error = errno;
  ::close(Fd);
  if (Result != 0) FailAt("Cannot write the folder", Folder, Error);
}

// What the old data leaves behind on a restore: the rollback journal of
// its sessions, its lock files, and the markers of a creation that broke
// off (which would make the next open build the database again).
bool BelongsToOldData(const std::string& Name) {
  const QString N = QString::fromStdString(Name);
  return N.endsWith(QStringLiteral(".VODJnl"), Qt::CaseInsensitive) ||
         N.endsWith(QStringLiteral(".VODLck"), Qt::CaseInsensitive) ||
         N.endsWith(QStringLiteral(".sql.pending"), Qt::CaseInsensitive);
}

// Fallback for when a hard link is refused. O_EXCL makes an existing target an error instead of
// overwriting it. A failed copy leaves its partial target behind, which goes away with the staging
// folder.
void CopyFile(const std::string& From, const std::string& To) {
  const int In = ::open(From.c_str(), O_RDONLY | O_CLOEXEC);
  if (In < 0) FailAt("Cannot read", From, errno);
  struct stat St {};
  ::fstat(In, &St);
  const int Out = ::open(To.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, St.st_mode & 07777);
  if (Out < 0) {
    const int Error = errno;
    ::close(In);
    FailAt("Cannot write", To, Error);
  }
  std::vector<char> Buffer(256 << 10);
  int Error = 0;
  for (;;) {
    const ssize_t Got = ::read(In, Buffer.data(), Buffer.size());
    if (Got < 0 && errno == EINTR) continue;
    // Zero is the end of the file and leaves Error at 0; a negative count is a real failure, since
    // EINTR was retried above.
    if (Got <= 0) {
      if (Got < 0) Error = errno;
      break;
    }
    // A write may take fewer bytes than asked, so Done advances by what was taken until the whole
    // block is out.
    for (ssize_t Done = 0; Done < Got && Error == 0;) {
      const ssize_t Put = ::write(Out, Buffer.data() + Done, static_cast<size_t>(Got - Done));
      if (Put < 0 && errno == EINTR) continue;
      if (Put < 0)
        Error = errno;
      else
        Done += Put;
    }
    if (Error != 0) break;
  }
  // Written bytes may still sit in the cache; the sync brings out late write errors before the
  // copy counts as good.
  if (Error == 0 && ::fsync(Out) != 0) Error = errno;
  ::close(In);
  ::close(Out);
  if (Error != 0) FailAt("Cannot copy", From, Error);
}

// A folder made beside Company with a name of its own.
std::string FolderBeside(const std::string& Parent, const std::string& Base, const char* Purpose) {
  // mkdtemp fills in the six X characters in place, so Template ends up as the real path, such as
  // ".Shop1.restore-" plus six characters. Sharing the parent keeps the later renames within one
  // directory.
  std::string Template = Parent + "/." + Base + "." + Purpose + "-XXXXXX";
  if (::mkdtemp(Template.data()) == nullptr) FailAt("Cannot make a folder in", Parent, errno);
  return Template;
}

// The restore's work folder and what has been moved into it, put back on
// any failure before the swap.
class TStaging {
 public:
  TStaging(std::string Company, std::string Path) : company_(std::move(Company)), path_(std::move(Path)) {}
  // Moves the subfolders back in reverse order, then deletes the work folder. Files linked in lose
  // only their second name here; their data stays under the company's own name.
  ~TStaging() {
    if (swapped_) return;
    bool AllBack = true;
    for (auto It = moved_.rbegin(); It != moved_.rend(); ++It)
      if (::rename((path_ + "/" + *It).c_str(), (company_ + "/" + *It).c_str()) != 0) AllBack = false;
    // A folder that could not go back is still in here: keep it all.
    std::error_code Ignored;
    if (AllBack) std::filesystem::remove_all(path_, Ignored);
  }
  const std::string& Path() const { return path_; }
  // The name is recorded after the rename succeeded, so the destructor does not try to return
  // something that never moved.
  void MoveIn(const std::string& Name) {
    if (::rename((company_ + "/" + Name).c_str(), (path_ + "/" + Name).c_str()) != 0)
      FailAt("Cannot move", company_ + "/" + Name, errno);
    moved_.push_back(Name);
  }
  // Must be called right after the swap: path_ then names the old folder or nothing, and the
  // destructor would otherwise move subfolders out of the restored company.
  void Swapped() { swapped_ = true; }

 private:
  std::string company_;
  std::string path_;
  std::vector<std::string> moved_;
  bool swapped_ = false;
};

// One foreign entry is enough to refuse the archive, and both the catalog and the configuration
// must be present. It runs before any folder is made.
void CheckIsCompanyBackup(const std::vector<TZipEntry>& Entries, const QString& ArchivePath) {
  bool Catalog = false;
  bool Config = false;
  for (const TZipEntry& E : Entries) {
    const QString Name = QString::fromStdString(E.Name);
    if (ExtensionRank(Name) < 0)
      throw ENotCompanyBackup(
          (ArchivePath + QStringLiteral(" holds a file that is no part of a company: ") + Name).toStdU16String());
    Catalog = Catalog || Name.compare(QLatin1String(kCatalogFile), Qt::CaseInsensitive) == 0;
    Config = Config || Name.compare(QLatin1String(kConfigFile), Qt::CaseInsensitive) == 0;
  }
  if (!Catalog || !Config)
    throw ENotCompanyBackup(
        (ArchivePath + QStringLiteral(" holds no company catalog and configuration")).toStdU16String());
}

}  // namespace

QString BackupArchivePath(const QString& Folder) {
  QString Path = Folder;
  while (Path.size() > 1 && Path.endsWith(QLatin1Char('/'))) Path.chop(1);
  // Only the root still ends in a slash here, as the loop keeps the last character: "/" gives
  // "/krv4bak.zip", not "//krv4bak.zip".
  if (!Path.endsWith(QLatin1Char('/'))) Path += QLatin1Char('/');
  return Path + QString::fromLatin1(kBackupArchiveName);
}

bool IsCompanyFileName(const QString& Name) { return ExtensionRank(Name) >= 0; }

QStringList CompanyBackupFiles(const QString& Folder) {
  std::vector<std::pair<int, QString>> Found;
  const QDir Dir(Folder);
  for (const QFileInfo& Info : Dir.entryInfoList(QDir::Files | QDir::NoSymLinks, QDir::Name)) {
    const QString Name = Info.fileName();
    const int Rank = ExtensionRank(Name);
    if (Rank >= 0 && !Name.startsWith(QLatin1Char('.'))) Found.emplace_back(Rank, Info.absoluteFilePath());
  }
  // The listing is already sorted by name; a stable sort by rank alone keeps that order within
  // each extension.
  std::stable_sort(Found.begin(), Found.end(), [](const auto& A, const auto& B) { return A.first < B.first; });
  QStringList Files;
  for (const auto& F : Found) Files << F.second;
  return Files;
}

std::string BackupPassword(Tdm& Dm) {
  return Dm.EngineSetting(QStringLiteral("BackupPassword"), QStringLiteral("TURNIP")).toStdString();
}

void RunWithCompanyOffline(Tdm& Dm, const std::function<void()>& Work, const std::function<void()>& Reconnected) {
  // Noted before the engine closes, since closing it disconnects both and the earlier state could
  // no longer be read.
  const bool CatalogSession = Dm.VODSessionMCOM.Connected();
  const bool CatalogDatabase = Dm.dbMCOM.Connected();
  std::exception_ptr Failure;
  try {
    // Closing is inside the try as well, so a failure halfway through still reaches the reconnect
    // below.
    Dm.dbKRV.CloseDataSets();
    Dm.dbUNO.CloseDataSets();
    Dm.VODEngine1.Close();
    Work();
  } catch (...) {
    Failure = std::current_exception();
  }
  try {
    Dm.dbKRV.Open();
    Dm.dbUNO.Open();
    if (CatalogSession) Dm.VODSessionMCOM.Open();
    if (CatalogDatabase) Dm.dbMCOM.Open();
  } catch (...) {
    if (Failure) {
      try {
        // Rethrown only to make the work's failure the current exception for HandleException; the
        // throw after this block then raises the reconnect failure.
        std::rethrow_exception(Failure);
      } catch (...) {
        HandleException();
      }
    }
    throw;
  }
  if (Reconnected) Reconnected();
  if (Failure) std::rethrow_exception(Failure);
}

void RestoreCompanyFolder(const QString& ArchivePath, const QString& CompanyFolder, const std::string& Password,
                          const TZipEvents& Events) {
  TZipReader Reader(Local(ArchivePath));
  // Resolves links and drops a trailing slash. The swap thus renames the real folder rather than a
  // link to it, and filename() below is not empty, as it would be for "Shop1/".
  const QString Canonical = QFileInfo(CompanyFolder).canonicalFilePath();
  if (Canonical.isEmpty() || !QFileInfo(Canonical).isDir())
    throw Exception((QStringLiteral("The company folder is not there: ") + CompanyFolder).toStdU16String());
  const std::string Company = Local(Canonical);
  const std::string Parent = std::filesystem::path(Company).parent_path().string();
  const std::string Base = std::filesystem::path(Company).filename().string();
  Reader.CheckEntries(Parent);
  CheckIsCompanyBackup(Reader.Entries(), ArchivePath);

  TStaging Staging(Company, FolderBeside(Parent, Base, "restore"));
  Reader.SetPassword(Password);
  Reader.ExtractAll(Staging.Path(), Events);

  // The company's other files come along, as links to the same data.
  std::set<std::string> Restored;
  // Folding matters for files that differ in case only: with "t.VODIdx" in the archive, an old
  // "T.VODIDX" is not carried along beside it.
  for (const TZipEntry& E : Reader.Entries()) Restored.insert(Folded(E.Name));
  std::vector<std::string> Subfolders;
  {
    DIR* Dir = ::opendir(Company.c_str());
    if (Dir == nullptr) FailAt("Cannot read the folder", Company, errno);
    // Closes the directory handle on the throwing paths of the loop too.
    struct CloseDir {
      DIR* D;
      ~CloseDir() { ::closedir(D); }
    } Closer{Dir};
    while (const dirent* Entry = ::readdir(Dir)) {
      const std::string Name = Entry->d_name;
      if (Name == "." || Name == ".." || Restored.count(Folded(Name)) != 0 || BelongsToOldData(Name)) continue;
      const std::string From = Company + "/" + Name;
      const std::string To = Staging.Path() + "/" + Name;
      struct stat St {};
      if (::lstat(From.c_str(), &St) != 0) FailAt("Cannot read", From, errno);
      // Folders cannot be hard linked. They are only noted here and moved after the slower linking
      // and copying is done.
      if (S_ISDIR(St.st_mode)) {
        Subfolders.push_back(Name);
      } else if (::link(From.c_str(), To.c_str()) != 0) {
        // Only regular files can be copied by content; a symbolic link, socket or pipe that cannot
        // be linked ends the restore.
        if (!S_ISREG(St.st_mode)) FailAt("Cannot keep", From, errno);
        CopyFile(From, To);
      }
    }
  }
  struct stat St {};
  // mkdtemp creates the folder for its owner alone (0700), so it takes over the company's mode,
  // for example 0750, before becoming the company folder.
  if (::stat(Company.c_str(), &St) == 0) ::chmod(Staging.Path().c_str(), St.st_mode & 07777);
  SyncFolder(Staging.Path());
  for (const std::string& Name : Subfolders) Staging.MoveIn(Name);

  std::string Old;
  // Both names exist throughout the exchange. Afterwards the staging path holds the old company,
  // which is why Old is set to it.
  if (::renameat2(AT_FDCWD, Staging.Path().c_str(), AT_FDCWD, Company.c_str(), RENAME_EXCHANGE) == 0) {
    Old = Staging.Path();
  } else if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) {
    // No exchange here: the old folder steps aside first. A crash between
    // the two renames leaves both folders whole beside each other.
    Old = FolderBeside(Parent, Base, "replaced");
    ::rmdir(Old.c_str());
    if (::rename(Company.c_str(), Old.c_str()) != 0) FailAt("Cannot move", Company, errno);
    if (::rename(Staging.Path().c_str(), Company.c_str()) != 0) {
      // Saved before the old folder is renamed back, which may change errno.
      const int Error = errno;
      ::rename(Old.c_str(), Company.c_str());
      FailAt("Cannot move the restored files into", Company, Error);
    }
  } else {
    FailAt("Cannot move the restored files into", Company, errno);
  }
  Staging.Swapped();
  // The swap is done: from here nothing may report the restore as failed.
  try {
    SyncFolder(Parent);
  } catch (const Exception&) {
  }
  std::error_code Ignored;
  // Deletes the old folder with its journals and lock files. Files linked into the new folder keep
  // their data, because that link remains.
  std::filesystem::remove_all(Old, Ignored);
}
