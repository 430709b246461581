/*
 * Hands typed and stored user passwords to the engine's hash functions, with one round count for
 * the whole process.
 */
#include "core/company/user_password.h"

#include <atomic>

#include "engine/catalog/password_hash.h"

namespace {

std::atomic<int> g_iterations{kDefaultPasswordIterations};

// Borrows the string's buffer without copying, so the view must not outlive Text.
std::u16string_view View(const QString& Text) {
  return {reinterpret_cast<const char16_t*>(Text.utf16()), static_cast<size_t>(Text.size())};
}

}  // namespace

QString HashUserPassword(const QString& Typed) {
  const std::u16string hash = HashPassword(View(Typed), g_iterations.load());
  return QString::fromUtf16(hash.data(), static_cast<qsizetype>(hash.size()));
}

bool UserPasswordMatches(const QString& Typed, const QString& Stored) { return VerifyPassword(View(Typed), View(Stored)); }

bool IsUserPasswordHash(const QString& Stored) { return IsPasswordHash(View(Stored)); }

int UserPasswordIterations() { return g_iterations.load(); }

// Counts below 1 are raised: 0 and -5 both store 1.
void SetUserPasswordIterations(int Iterations) { g_iterations.store(Iterations < 1 ? 1 : Iterations); }
