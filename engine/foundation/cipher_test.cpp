/*
 * Checks the digest and the block cipher against published results, and then the behaviour around
 * them: text encodings, saving and loading, chaining, resetting and short keys. Known values catch
 * a wrong algorithm or byte order that a mere round trip would miss.
 */
#include "engine/foundation/cipher.h"

#include <gtest/gtest.h>

#include "engine/foundation/digest.h"
#include "engine/foundation/memory_stream.h"

namespace {

// Turns pairs of hex digits into bytes, "4EF9" into 4E F9; an odd last digit is dropped.
TVODBytes Hex(const char* Text) {
  TVODBytes Result;
  for (; Text[0] && Text[1]; Text += 2) Result.push_back(static_cast<uint8_t>(std::stoi(std::string(Text, 2), nullptr, 16)));
  return Result;
}

TEST(DigestTest, MatchesPublishedMD5) {
  TVODDigest D;
  EXPECT_EQ(D.AsString(), u"00000000000000000000000000000000");
  D.SetAsAnsiString("");
  EXPECT_EQ(D.AsString(), u"D41D8CD98F00B204E9800998ECF8427E");
  D.SetAsAnsiString("abc");
  EXPECT_EQ(D.AsAnsiString(), "900150983CD24FB0D6963F7D28E17F72");
  D.SetAsBytes(TVODBytes{'a', 'b', 'c'});
  EXPECT_EQ(D.AsString(), u"900150983CD24FB0D6963F7D28E17F72");
  D.SetAsString(u"abc");  // UTF-16 little-endian: 61 00 62 00 63 00
  TVODDigest Wide;
  Wide.SetAsBytes(TVODBytes{0x61, 0, 0x62, 0, 0x63, 0});
  EXPECT_TRUE(D.Compare(Wide));
  // The same letters as single bytes give another digest, since the hash covers the encoded bytes
  // and not the characters.
  TVODDigest Narrow;
  Narrow.SetAsAnsiString("abc");
  EXPECT_FALSE(D.Compare(Narrow));
}

TEST(DigestTest, SavesSixteenRawBytes) {
  TVODDigest D;
  D.SetAsAnsiString("abc");
  TVODMemoryStream S(csUnicode);
  D.Save(S);
  EXPECT_EQ(S.Size(), 16);
  // 0x90 is the first byte of the digest of "abc", so the stream holds raw bytes rather than hex
  // text.
  EXPECT_EQ(S.Memory()[0], 0x90);
  // Saving left the position at the end, so loading has to start from the beginning again.
  S.SetPosition(0);
  TVODDigest Loaded;
  Loaded.Load(S);
  EXPECT_TRUE(Loaded.Compare(D));
  TVODDigest Copy;
  Copy.Assign(D);
  EXPECT_EQ(Copy.AsBytes(), D.AsBytes());
}

TEST(BlowfishTest, FirstBlockOfTheChainMatchesPublishedVectors) {
  struct Case {
    const char *Key, *Plain, *Cipher;
  };
  const Case Cases[] = {
      {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
      {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
      {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
  };
  for (const auto& C : Cases) {
    TVODBlowfish Cipher;
    const TVODBytes Key = Hex(C.Key);
    // With no initial block the chain starts at zero. The first XOR then changes nothing, and
    // single-block vectors apply.
    Cipher.Init(Key.data(), 8);
    TVODBytes Block = Hex(C.Plain);
    Cipher.Encrypt(Block, 0);
    EXPECT_EQ(Block, Hex(C.Cipher)) << C.Key;
    // Encrypting left the cipher text in the chain; decrypting without a reset would XOR the
    // result with it.
    Cipher.Reset();
    Cipher.Decrypt(Block, 0);
    EXPECT_EQ(Block, Hex(C.Plain));
  }
}

TEST(BlowfishTest, ChainsAndResets) {
  const TVODBytes Key = Hex("00112233445566778899AABBCCDDEEFF");
  TVODBlowfish Cipher;
  Cipher.Init(Key.data(), 16);
  // Both blocks hold the same plain bytes, so different cipher text proves that the second depends
  // on the first.
  TVODBytes Data(16, 0x5A);
  Cipher.Encrypt(Data, 0);
  Cipher.Encrypt(Data, 8);
  EXPECT_NE(TVODBytes(Data.begin(), Data.begin() + 8), TVODBytes(Data.begin() + 8, Data.end()));
  Cipher.Reset();
  Cipher.Decrypt(Data, 0);
  Cipher.Decrypt(Data, 8);
  EXPECT_EQ(Data, TVODBytes(16, 0x5A));

  // A short key gives the same schedule as itself repeated.
  TVODBlowfish Short, Repeated;
  const TVODBytes Abc{'a', 'b', 'c'};
  const TVODBytes AbcAbcAbc{'a', 'b', 'c', 'a', 'b', 'c', 'a', 'b', 'c'};
  // Init lengthens the three bytes by whole repeats until they reach the minimum key size: 3, 6,
  // then 9, the same nine bytes as the other key.
  Short.Init(Abc.data(), 3);
  Repeated.Init(AbcAbcAbc.data(), 9);
  TVODBytes X(8, 1), Y(8, 1);
  Short.Encrypt(X, 0);
  Repeated.Encrypt(Y, 0);
  EXPECT_EQ(X, Y);
}

}  // namespace
