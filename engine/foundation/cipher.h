#pragma once

#include <cstdint>
#include <memory>

#include "engine/foundation/stream.h"

struct blowfish_ctx;

// Blowfish in CBC chaining, enciphering 8-byte blocks in place. This is the
// engine's file and message format: the key is an unsalted password digest,
// the chain starts from a fixed block and nothing checks integrity, so it
// hides data from a casual reader and no more.
class TVODBlowfish {
 public:
  TVODBlowfish();
  ~TVODBlowfish();
  TVODBlowfish(const TVODBlowfish&) = delete;
  TVODBlowfish& operator=(const TVODBlowfish&) = delete;

  // Keys the cipher from the first Len bytes of Key (taken cyclically, as
  // the key schedule does) and starts the chain at IV, or at 8 zero bytes.
  void Init(const uint8_t* Key, int32_t Len, const uint8_t* IV = nullptr);

  // The 8 bytes at Offset, in place, as the next block of the chain.
  void Encrypt(TVODBytes& Block, int32_t Offset);
  void Encrypt(uint8_t* Block, int32_t Offset);
  void Decrypt(TVODBytes& Block, int32_t Offset);
  void Decrypt(uint8_t* Block, int32_t Offset);

  // The chain starts again from the initialisation block.
  void Reset();

 private:
  uint8_t FInitBlock[8] = {};
  uint8_t FLastBlock[8] = {};
  std::unique_ptr<blowfish_ctx> FContext;
};
