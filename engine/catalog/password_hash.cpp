/*
 * Turns passwords into salted PBKDF2-HMAC-SHA256 text and checks a password against such a text or
 * against a clear one. HashPassword draws a salt, derives the hash and joins prefix, count, salt
 * and hash; ParseHash takes that form apart, and both IsPasswordHash and VerifyPassword rest on
 * it. Making and checking share Derive, so equal password, salt and count give equal bytes. Two
 * pieces of state outlive a call: a per-thread time total that VerifyPassword adds to, and the
 * mutex-guarded list inside BuiltInPasswordHash.
 */
#include "engine/catalog/password_hash.h"

#include <nettle/pbkdf2.h>
#include <nettle/sha2.h>
#include <sys/random.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "engine/foundation/string_utils.h"
#include "platform/rtl/exception.h"

namespace {

constexpr char16_t kPrefix[] = u"$pbkdf2-sha256$";
constexpr size_t kSaltBytes = 16;
constexpr size_t kHashBytes = 32;

// The password's UTF-8 bytes are what is hashed, so the hash does not
// depend on the configuration's character set.
std::string ToUtf8(std::u16string_view Text) {
  std::string Out;
  for (size_t i = 0; i < Text.size(); ++i) {
    uint32_t C = Text[i];
    // A surrogate pair becomes one code point: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
    // A lone surrogate keeps its value and takes the three-byte branch below, so it still
    // contributes to the hash.
    if (C >= 0xD800 && C <= 0xDBFF && i + 1 < Text.size() && Text[i + 1] >= 0xDC00 && Text[i + 1] <= 0xDFFF) {
      C = 0x10000 + ((C - 0xD800) << 10) + (Text[i + 1] - 0xDC00);
      ++i;
    }
    if (C < 0x80) {
      Out += static_cast<char>(C);
    } else if (C < 0x800) {
      // For example U+00E9 becomes C3 A9: 0xE9 >> 6 is 3, and its low six bits are 0x29.
      Out += static_cast<char>(0xC0 | (C >> 6));
      Out += static_cast<char>(0x80 | (C & 0x3F));
    } else if (C < 0x10000) {
      Out += static_cast<char>(0xE0 | (C >> 12));
      Out += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
      Out += static_cast<char>(0x80 | (C & 0x3F));
    } else {
      Out += static_cast<char>(0xF0 | (C >> 18));
      Out += static_cast<char>(0x80 | ((C >> 12) & 0x3F));
      Out += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
      Out += static_cast<char>(0x80 | (C & 0x3F));
    }
  }
  return Out;
}

std::u16string ToHex(const std::vector<uint8_t>& Bytes) {
  static const char16_t Digits[] = u"0123456789abcdef";
  std::u16string Out;
  for (uint8_t B : Bytes) {
    // High half first and in lower case, the form FromHex reads back: 0xAF becomes "af".
    Out += Digits[B >> 4];
    Out += Digits[B & 15];
  }
  return Out;
}

bool FromHex(std::u16string_view Text, std::vector<uint8_t>& Bytes) {
  if (Text.size() % 2 != 0) return false;
  auto Digit = [](char16_t C) -> int {
    if (C >= u'0' && C <= u'9') return C - u'0';
    if (C >= u'a' && C <= u'f') return C - u'a' + 10;
    // Upper-case digits are refused too, so each byte has exactly one accepted spelling.
    return -1;
  };
  // On failure Bytes may be left partly filled. An empty text succeeds with no bytes, so the
  // caller has to check the length.
  Bytes.clear();
  for (size_t i = 0; i < Text.size(); i += 2) {
    const int High = Digit(Text[i]);
    const int Low = Digit(Text[i + 1]);
    if (High < 0 || Low < 0) return false;
    Bytes.push_back(static_cast<uint8_t>(High * 16 + Low));
  }
  return true;
}

std::vector<uint8_t> RandomSalt() {
  std::vector<uint8_t> Salt(kSaltBytes);
  size_t Filled = 0;
  // getrandom may be interrupted or return fewer bytes than asked, so the loop goes on from Filled
  // until the salt is complete.
  while (Filled < Salt.size()) {
    const ssize_t Got = getrandom(Salt.data() + Filled, Salt.size() - Filled, 0);
    if (Got < 0) {
      if (errno == EINTR) continue;
      // Going on here would use a salt whose remaining bytes are still zero.
      throw Exception(u"No random source for a password salt");
    }
    Filled += static_cast<size_t>(Got);
  }
  return Salt;
}

// Iterations must be at least 1; HashPassword raises smaller counts and ParseHash refuses them.
std::vector<uint8_t> Derive(std::u16string_view Password, const std::vector<uint8_t>& Salt, int32_t Iterations) {
  const std::string Key = ToUtf8(Password);
  std::vector<uint8_t> Hash(kHashBytes);
  pbkdf2_hmac_sha256(Key.size(), reinterpret_cast<const uint8_t*>(Key.data()), static_cast<unsigned>(Iterations),
                     Salt.size(), Salt.data(), Hash.size(), Hash.data());
  return Hash;
}

thread_local TPasswordCheckTime CheckTime;

double ThreadCpuSeconds() {
  timespec T{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &T);
  return static_cast<double>(T.tv_sec) + static_cast<double>(T.tv_nsec) * 1e-9;
}

struct TParsedHash {
  int32_t Iterations = 0;
  std::vector<uint8_t> Salt;
  std::vector<uint8_t> Hash;
};

bool ParseHash(std::u16string_view Text, TParsedHash& Parsed) {
  const std::u16string_view Prefix(kPrefix);
  if (Text.substr(0, Prefix.size()) != Prefix) return false;
  std::u16string_view Rest = Text.substr(Prefix.size());
  const size_t First = Rest.find(u'$');
  // At most nine digits are accepted, so the largest count, 999999999, fits int32_t and the sum
  // below cannot overflow.
  if (First == std::u16string_view::npos || First == 0 || First > 9) return false;
  int32_t Iterations = 0;
  for (char16_t C : Rest.substr(0, First)) {
    if (C < u'0' || C > u'9') return false;
    Iterations = Iterations * 10 + (C - u'0');
  }
  Rest = Rest.substr(First + 1);
  const size_t Second = Rest.find(u'$');
  if (Second == std::u16string_view::npos) return false;
  // The fixed sizes make anything but 32 and 64 hex digits fail; a further '$' fails as a
  // non-digit. Parsed may already hold a salt when this returns false.
  if (Iterations < 1 || !FromHex(Rest.substr(0, Second), Parsed.Salt) ||
      !FromHex(Rest.substr(Second + 1), Parsed.Hash) || Parsed.Salt.size() != kSaltBytes ||
      Parsed.Hash.size() != kHashBytes)
    return false;
  Parsed.Iterations = Iterations;
  return true;
}

bool ConstantTimeEqual(const uint8_t* A, size_t ALength, const uint8_t* B, size_t BLength) {
  if (ALength != BLength) return false;
  uint8_t Difference = 0;
  // Differences are gathered over the whole length instead of stopping at the first; only unequal
  // lengths return early.
  for (size_t i = 0; i < ALength; ++i) Difference = static_cast<uint8_t>(Difference | (A[i] ^ B[i]));
  return Difference == 0;
}

std::u16string WithoutTrailingBlanks(std::u16string_view Text) {
  size_t Length = Text.size();
  while (Length > 0 && Text[Length - 1] == u' ') --Length;
  return std::u16string(Text.substr(0, Length));
}

}  // namespace

TPasswordCheckTime PasswordCheckTime() { return CheckTime; }

bool IsPasswordHash(std::u16string_view Text) {
  TParsedHash Parsed;
  return ParseHash(Text, Parsed);
}

std::u16string HashPassword(std::u16string_view Password, int32_t Iterations) {
  // ParseHash refuses a count below 1, so a text made with one could not be verified.
  if (Iterations < 1) Iterations = 1;
  const std::vector<uint8_t> Salt = RandomSalt();
  return std::u16string(kPrefix) + IntToText(Iterations) + u"$" + ToHex(Salt) + u"$" +
         ToHex(Derive(Password, Salt, Iterations));
}

bool VerifyPassword(std::u16string_view Password, std::u16string_view StoredHash) {
  TParsedHash Parsed;
  if (!ParseHash(StoredHash, Parsed)) {
    const std::u16string A = WithoutTrailingBlanks(Password);
    const std::u16string B = WithoutTrailingBlanks(StoredHash);
    // Lengths are in bytes, two for each UTF-16 unit. This branch adds nothing to CheckTime.
    return ConstantTimeEqual(reinterpret_cast<const uint8_t*>(A.data()), A.size() * 2,
                             reinterpret_cast<const uint8_t*>(B.data()), B.size() * 2);
  }
  // HashPassword is given texts without trailing blanks, so the password to check must lose them
  // as well or the hashes would differ.
  const std::u16string Clear = WithoutTrailingBlanks(Password);
  const auto WallStart = std::chrono::steady_clock::now();
  const double CpuStart = ThreadCpuSeconds();
  const std::vector<uint8_t> Hash = Derive(Clear, Parsed.Salt, Parsed.Iterations);
  CheckTime.CpuSeconds += ThreadCpuSeconds() - CpuStart;
  CheckTime.WallSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - WallStart).count();
  return ConstantTimeEqual(Hash.data(), Hash.size(), Parsed.Hash.data(), Parsed.Hash.size());
}

std::u16string BuiltInPasswordHash(std::u16string_view Password, int32_t Iterations) {
  // Raised before the search, so counts 0 and 1 share one entry.
  if (Iterations < 1) Iterations = 1;
  struct TEntry {
    uint8_t Digest[SHA256_DIGEST_SIZE];
    int32_t Iterations;
    std::u16string Hash;
  };
  // Few distinct defaults ever meet in one process (tests vary them); the
  // list is cleared rather than grown past a handful.
  constexpr size_t kMaxEntries = 8;
  static std::mutex Guard;
  static std::vector<TEntry> Entries;

  // Key serves first as the search key and then, once its Hash is set, as the new entry.
  TEntry Key{};
  Key.Iterations = Iterations;
  const std::string Bytes = ToUtf8(Password);
  sha256_ctx Context;
  sha256_init(&Context);
  sha256_update(&Context, Bytes.size(), reinterpret_cast<const uint8_t*>(Bytes.data()));
  sha256_digest(&Context, sizeof Key.Digest, Key.Digest);

  // Held during the derivation too: a second thread asking for the same password waits and then
  // finds the entry instead of deriving it again with another salt.
  std::lock_guard<std::mutex> Lock(Guard);
  for (const TEntry& E : Entries)
    if (E.Iterations == Iterations && std::memcmp(E.Digest, Key.Digest, sizeof Key.Digest) == 0) return E.Hash;
  if (Entries.size() >= kMaxEntries) Entries.clear();
  Key.Hash = HashPassword(Password, Iterations);
  Entries.push_back(Key);
  return Key.Hash;
}
