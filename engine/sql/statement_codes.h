#pragma once

#include <cstdint>
#include <string_view>

// Codes that statement trees carry and that the parser, the validater and
// the layers above (catalog, executors) must read alike. Each is defined
// here once.

// Object kind codes carried in TokenID by the statements that act on many
// kinds of object (CREATE, ALTER, DROP, RENAME, ENABLE, DISABLE, RESET).
namespace object_kind {
inline constexpr int32_t Database = 1;
inline constexpr int32_t Function = 2;
inline constexpr int32_t Index = 3;
inline constexpr int32_t Job = 4;
inline constexpr int32_t Store = 5;
inline constexpr int32_t Migrator = 6;
inline constexpr int32_t Procedure = 7;
inline constexpr int32_t Role = 8;
inline constexpr int32_t Table = 9;
inline constexpr int32_t TextFilter = 10;
inline constexpr int32_t TextIndex = 11;
inline constexpr int32_t Trigger = 12;
inline constexpr int32_t User = 13;
inline constexpr int32_t View = 14;
inline constexpr int32_t WordGenerator = 15;
inline constexpr int32_t Module = 16;
inline constexpr int32_t SessionStatistics = 17;
}  // namespace object_kind

// Job schedule kinds: the TokenID of a job statement's schedule clause and
// the job's stored RunType.
inline constexpr int32_t kJobOnce = 0;
inline constexpr int32_t kJobDaily = 1;
inline constexpr int32_t kJobWeekly = 2;
inline constexpr int32_t kJobMonthly = 3;
inline constexpr int32_t kJobEveryDays = 4;
inline constexpr int32_t kJobEveryWeeks = 5;
inline constexpr int32_t kJobHourly = 6;
inline constexpr int32_t kJobEveryHours = 7;
inline constexpr int32_t kJobEveryMinutes = 8;
inline constexpr int32_t kJobAtServerStart = 9;

// What an error shows in place of a password or signature that was typed.
inline constexpr std::u16string_view kMaskedSecret = u"*****";
