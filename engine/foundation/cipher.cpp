#include "engine/foundation/cipher.h"

#include <nettle/blowfish.h>
#include <nettle/sha2.h>

#include <cstring>
#include <mutex>
#include <vector>

namespace {

// The key schedule of a key met before in this process. Making one costs
// hundreds of thousands of instructions (the cipher is slow to key on
// purpose), and every session open keys its configuration streams with the
// same digest: a session open paid more for the schedules than for reading
// the configuration. Entries are found by a SHA-256 of the key material,
// never by the key itself, and the list stays a handful long.
void SetKeyOnce(blowfish_ctx& Context, const std::vector<uint8_t>& Material) {
  struct TEntry {
    uint8_t Digest[SHA256_DIGEST_SIZE];
    blowfish_ctx Schedule;
  };
  constexpr size_t kMaxEntries = 8;
  static std::mutex Guard;
  static std::vector<TEntry> Entries;
  uint8_t Digest[SHA256_DIGEST_SIZE];
  sha256_ctx Hash;
  sha256_init(&Hash);
  sha256_update(&Hash, Material.size(), Material.data());
  sha256_digest(&Hash, sizeof Digest, Digest);
  {
    std::lock_guard<std::mutex> Lock(Guard);
    for (const TEntry& E : Entries)
      if (std::memcmp(E.Digest, Digest, sizeof Digest) == 0) {
        Context = E.Schedule;
        return;
      }
  }
  // The weak-key answer is ignored: the engine never refuses a key.
  (void)blowfish_set_key(&Context, Material.size(), Material.data());
  std::lock_guard<std::mutex> Lock(Guard);
  if (Entries.size() >= kMaxEntries) Entries.clear();
  TEntry& Made = Entries.emplace_back();
  std::memcpy(Made.Digest, Digest, sizeof Digest);
  Made.Schedule = Context;
}

}  // namespace

TVODBlowfish::TVODBlowfish() : FContext(std::make_unique<blowfish_ctx>()) {}

TVODBlowfish::~TVODBlowfish() = default;

void TVODBlowfish::Init(const uint8_t* Key, int32_t Len, const uint8_t* IV) {
  // The key schedule takes the key bytes cyclically, so a key shorter than
  // the library's minimum, repeated to a whole multiple of itself, gives the
  // same schedule. Keys beyond 56 bytes are cut to the cipher's published
  // limit; the engine always passes a 16-byte digest.
  std::vector<uint8_t> Material;
  if (Key != nullptr && Len > 0) {
    const int32_t Used = Len > BLOWFISH_MAX_KEY_SIZE ? BLOWFISH_MAX_KEY_SIZE : Len;
    int32_t Length = Used;
    while (Length < BLOWFISH_MIN_KEY_SIZE) Length += Used;
    Material.resize(static_cast<size_t>(Length));
    for (int32_t i = 0; i < Length; ++i) Material[static_cast<size_t>(i)] = Key[i % Used];
  } else {
    Material.assign(BLOWFISH_MIN_KEY_SIZE, 0);
  }
  SetKeyOnce(*FContext, Material);
  if (IV != nullptr)
    std::memcpy(FInitBlock, IV, 8);
  else
    std::memset(FInitBlock, 0, 8);
  std::memcpy(FLastBlock, FInitBlock, 8);
}

void TVODBlowfish::Encrypt(uint8_t* Block, int32_t Offset) {
  uint8_t* Data = Block + Offset;
  for (int i = 0; i < 8; ++i) Data[i] ^= FLastBlock[i];
  blowfish_encrypt(FContext.get(), BLOWFISH_BLOCK_SIZE, Data, Data);
  std::memcpy(FLastBlock, Data, 8);
}

void TVODBlowfish::Decrypt(uint8_t* Block, int32_t Offset) {
  uint8_t* Data = Block + Offset;
  uint8_t Kept[8];
  std::memcpy(Kept, Data, 8);
  blowfish_decrypt(FContext.get(), BLOWFISH_BLOCK_SIZE, Data, Data);
  for (int i = 0; i < 8; ++i) Data[i] ^= FLastBlock[i];
  std::memcpy(FLastBlock, Kept, 8);
}

void TVODBlowfish::Encrypt(TVODBytes& Block, int32_t Offset) {
  if (Offset >= 0 && static_cast<size_t>(Offset) + 8 <= Block.size()) Encrypt(Block.data(), Offset);
}

void TVODBlowfish::Decrypt(TVODBytes& Block, int32_t Offset) {
  if (Offset >= 0 && static_cast<size_t>(Offset) + 8 <= Block.size()) Decrypt(Block.data(), Offset);
}

void TVODBlowfish::Reset() { std::memcpy(FLastBlock, FInitBlock, 8); }
