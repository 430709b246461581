#pragma once

#include <cstdint>
#include <string>

#include "platform/rtl/exception.h"

// The one error the engine reports to its callers. The number travels with
// the text: the dataset components re-raise it with the same number, and a
// wrapping layer reuses ErrorMsg() so the "Error #n" prefix never doubles.
class EVODException : public Exception {
 public:
  EVODException(int32_t Code, std::u16string Msg);
  EVODException(int32_t Code, std::u16string Msg, int32_t Line, int32_t Column);

  int32_t ErrorCode() const { return FErrorCode; }
  const std::u16string& ErrorMsg() const { return FErrorMsg; }
  int32_t ErrorLine() const { return FErrorLine; }
  int32_t ErrorColumn() const { return FErrorColumn; }
  // The operating system's error number behind a failed file operation
  // (0: none), kept when the engine reports that failure under another
  // number: a full disk must not read as a damaged table.
  int32_t OSError() const { return FOSError; }
  void SetOSError(int32_t Code) { FOSError = Code; }

 private:
  int32_t FErrorCode;
  int32_t FOSError = 0;
  std::u16string FErrorMsg;
  int32_t FErrorLine = 0;
  int32_t FErrorColumn = 0;
};

// Ends an operation without an engine error number (a backup file that fails
// its checks, a lost server connection); the presenting layers turn it into
// the platform's silent abort.
class EVODAbortException : public Exception {
 public:
  explicit EVODAbortException(std::u16string Msg) : Exception(std::move(Msg)) {}
};

[[noreturn]] void RaiseAbort(const std::u16string& Msg);

// The message text an EVODException shows: "ZodadudAV Error #<code> " in
// front of Msg for codes 1 to 9999, Msg alone for any other code.
std::u16string BuildEngineErrorText(int32_t Code, const std::u16string& Msg);

// Error numbers, grouped by hundreds. Each raise site fills the template
// quoted beside its number with FormatEngineText.
namespace vod_error {
// 1xx metadata
inline constexpr int32_t Metadata = 100;          // "There is an error in the metadata for the %s %s (%s)"
inline constexpr int32_t Update = 101;            // "There was an error updating the %s %s (%s)"
// 2xx system objects and external modules
inline constexpr int32_t SystemObject = 200;      // "This operation cannot be performed on the system %s %s ..."
inline constexpr int32_t StillReferenced = 201;   // "The %s %s cannot be %s because it is still referenced by the %s %s"
inline constexpr int32_t ExternalModule = 202;    // "An error occurred with the %s %s (%s)"
// 3xx object locks
inline constexpr int32_t Lock = 300;              // "Cannot lock the %s %s for %s access"
inline constexpr int32_t Unlock = 301;            // "Cannot unlock the %s %s for %s access"
// 4xx existence, state and capacity
inline constexpr int32_t AlreadyExists = 400;     // "The %s %s already exists"
inline constexpr int32_t DoesNotExist = 401;      // "The %s %s does not exist"
inline constexpr int32_t MustBeOpen = 402;        // "The %s %s must be open in order to perform this operation (%s)"
inline constexpr int32_t ReadOnly = 403;          // "The %s %s is read-only and this operation cannot be performed (%s)"
inline constexpr int32_t Transaction = 404;       // "Transaction error: %s"
inline constexpr int32_t MaximumReached = 405;    // "The maximum number of %ss has been reached (%s)"
inline constexpr int32_t InvalidIdentifier = 406; // "Invalid %s identifier '%s'"
inline constexpr int32_t Full = 407;              // "The %s %s is full (%s)"
inline constexpr int32_t MustBeClosed = 408;      // "The %s %s cannot be open when performing this operation (%s)"
inline constexpr int32_t Configuration = 409;     // message passed whole
// 5xx log-in, privileges and sessions
inline constexpr int32_t NotLoggedIn = 500;       // "A user must be logged in in order to perform this operation (%s)"
inline constexpr int32_t LoginFailed = 501;       // "Login failed (%s)"
inline constexpr int32_t AdminRequired = 502;     // "Administrator privileges are required to perform this operation (%s)"
inline constexpr int32_t NoPrivilege = 503;       // "The current user does not have the proper privileges to perform this operation (%s)"
inline constexpr int32_t MaxSessions = 504;       // "The maximum number of concurrent sessions (%s) has been reached"
inline constexpr int32_t StartFailed = 505;       // "The %s %s cannot be started (%s)"
inline constexpr int32_t SessionManagerLock = 506;// "Cannot lock the session manager (ID: %s)"
// 6xx file manager and damaged files
inline constexpr int32_t FileManager = 600;       // "File manager error (%s)"
inline constexpr int32_t Corrupt = 601;           // "The %s %s is corrupt (%s)"
// 7xx SQL text and the debugger
inline constexpr int32_t SqlText = 700;           // "An error was found in the %s at line %s and column %s (%s)"
inline constexpr int32_t Debugger = 701;          // "Debugger error (%s)"
// 9xx statements, routines, views, import and export
inline constexpr int32_t Statement = 900;         // "An error occurred with the statement at line %s and column %s (%s)"
inline constexpr int32_t Routine = 901;           // "An error occurred with the %s routine at line %s and column %s (%s)"
inline constexpr int32_t View = 902;              // "An error occurred with the view %s (%s)"
inline constexpr int32_t Import = 904;            // "Error importing the file %s into the %s %s at line %s and column %s (%s)"
inline constexpr int32_t Export = 905;            // "Error exporting the %s %s to the file %s (%s)"
// 10xx cursors, rows, constraints and values
inline constexpr int32_t Cursor = 1000;           // "An error occurred with the cursor %s (%s)"
inline constexpr int32_t Filter = 1001;           // "A filter error occurred (%s)"
inline constexpr int32_t Locate = 1002;           // "A locate error occurred (%s)"
inline constexpr int32_t CursorStream = 1003;     // "An error occurred in the cursor stream (%s)"
inline constexpr int32_t NotNullOrConstraint = 1004;
inline constexpr int32_t RowLock = 1005;          // "Cannot lock the row in the %s %s"
inline constexpr int32_t RowUnlock = 1006;        // "Cannot unlock the row in the %s %s"
inline constexpr int32_t RowDeleted = 1007;       // "The row has been deleted since last cached for the %s %s"
inline constexpr int32_t RowModified = 1008;      // "The row has been modified since last cached for the %s %s"
inline constexpr int32_t CursorConstraint = 1009; // "The cursor is constrained and this row violates ..."
inline constexpr int32_t RowNotVisible = 1010;    // "The row is no longer visible in the %s %s"
inline constexpr int32_t Value = 1011;            // "An error occurred with the %s %s (%s)"
// 11xx client and server
inline constexpr int32_t Connect = 1100;          // "A connection to the server at '%s' cannot be established ('%s')"
inline constexpr int32_t ConnectionLost = 1101;   // "The connection to the server at '%s' has been lost ('%s')"
inline constexpr int32_t SessionGone = 1107;      // "The session ID %s is no longer present on the server"
inline constexpr int32_t SessionInUse = 1108;     // "The current session ID %s cannot be disconnected or removed"
// 12xx compression
inline constexpr int32_t Compress = 1200;         // "An error occurred while compressing data (%s)"
inline constexpr int32_t Uncompress = 1201;       // "An error occurred while uncompressing data (%s)"
// 13xx backup, restore, publishing and updates
inline constexpr int32_t Backup = 1300;           // "Error backing up the %s %s (%s)"
inline constexpr int32_t Restore = 1301;          // "Error restoring the %s %s (%s)"
inline constexpr int32_t Publish = 1302;          // "Error publishing the %s %s (%s)"
inline constexpr int32_t Unpublish = 1303;        // "Error unpublishing the %s %s (%s)"
inline constexpr int32_t SaveUpdates = 1304;      // "Error saving updates for the %s %s (%s)"
inline constexpr int32_t LoadUpdates = 1305;      // "Error loading the updates for the %s %s (%s)"
inline constexpr int32_t Updates = 1306;          // "Error with the %s %s (%s)"
inline constexpr int32_t CacheUpdates = 1307;     // "Error caching updates for the cursor %s (%s)"
// 14xx format strings
inline constexpr int32_t FormatString = 1400;     // "Error in the format string %s (%s)"
}  // namespace vod_error
