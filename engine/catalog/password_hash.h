#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Engine user passwords are kept only as salted PBKDF2-HMAC-SHA256 hashes,
// in the user's password text:
//
//   "$pbkdf2-sha256$<iterations>$<salt, 32 hex digits>$<hash, 64 hex digits>"
//
// The iteration count travels with each hash, so raising the setting never
// locks out users whose hashes were made with the old count.
inline constexpr int32_t kDefaultPasswordIterations = 100000;

// Whether Text has the stored-hash form above (anything else is a password
// kept in clear by an older configuration file).
bool IsPasswordHash(std::u16string_view Text);

// A fresh salt and the hash of Password (taken as it stands; callers have
// already dropped trailing blanks and refused the empty password).
std::u16string HashPassword(std::u16string_view Password, int32_t Iterations);

// Whether Password hashes to StoredHash with its salt and count; a clear
// stored text compares exactly, trailing blanks ignored. Comparison time
// does not depend on where the texts differ.
bool VerifyPassword(std::u16string_view Password, std::u16string_view StoredHash);

// The time the calling thread has spent in VerifyPassword's hashing since
// it started, wall and CPU seconds: a measurement of a log-in or an open
// can leave out the deliberate cost exactly and see what remains.
struct TPasswordCheckTime {
  double WallSeconds = 0;
  double CpuSeconds = 0;
};
TPasswordCheckTime PasswordCheckTime();

// The hash of a built-in default password (the Administrator's first
// password), made once per process for each password and iteration count
// and handed out again after that. Every configuration build creates the
// built-in users before a stored configuration replaces them, and a fresh
// PBKDF2 run on each build would cost as much as the log-in itself. The
// cache keeps a digest of the password, never the password.
std::u16string BuiltInPasswordHash(std::u16string_view Password, int32_t Iterations);
