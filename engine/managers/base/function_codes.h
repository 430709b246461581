#pragma once

#include <cstdint>
#include <string>

// The engine numbers its operations once: the same code is the function of
// a log event, of a comms trace and the request of a client/server frame.
// Callers store and send the number; the text is made only for display.
namespace vod_function {
inline constexpr int32_t None = 0;
inline constexpr int32_t OpenSession = 1;
inline constexpr int32_t ConnectSession = 2;
inline constexpr int32_t LoginToSession = 3;
inline constexpr int32_t LogoutFromSession = 4;
inline constexpr int32_t ReconnectSession = 5;
inline constexpr int32_t DisconnectSession = 6;
inline constexpr int32_t CloseSession = 7;
inline constexpr int32_t OpenDatabase = 33;
inline constexpr int32_t CloseDatabase = 34;
inline constexpr int32_t OpenStore = 38;
inline constexpr int32_t CloseStore = 39;
inline constexpr int32_t StartTransaction = 40;
inline constexpr int32_t CommitTransaction = 41;
inline constexpr int32_t RollbackTransaction = 42;
inline constexpr int32_t PrepareStatement = 250;
inline constexpr int32_t ExecuteStatement = 251;
inline constexpr int32_t FreeStatement = 252;
inline constexpr int32_t PrepareProcedure = 260;
inline constexpr int32_t ExecuteProcedure = 261;
inline constexpr int32_t FreeProcedure = 262;
inline constexpr int32_t PrepareScript = 360;
inline constexpr int32_t ExecuteScript = 361;
inline constexpr int32_t FreeScript = 362;
inline constexpr int32_t SaveFileInStoreToStream = 413;
inline constexpr int32_t SaveStreamToFileInStore = 414;
inline constexpr int32_t PingServer = 800;
inline constexpr int32_t LoginCallbackResponse = 9998;
inline constexpr int32_t GeneralCallbackResponse = 9999;
inline constexpr int32_t UserDefinedRequest = 10000;
}  // namespace vod_function

// The display text of a function code; "None" for a code without an entry.
std::u16string LogFunctionName(int32_t Code);
// How many codes have an entry.
int32_t NumFunctionCodes();
