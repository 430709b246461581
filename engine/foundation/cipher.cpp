#include "engine/foundation/cipher.h"

#include <nettle/blowfish.h>

#include <cstring>
#include <vector>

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
  // The weak-key answer is ignored: the engine never refuses a key.
  (void)blowfish_set_key(FContext.get(), Material.size(), Material.data());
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
