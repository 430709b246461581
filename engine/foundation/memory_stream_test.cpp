/*
 * Checks the memory stream's storage format and buffer rules by writing through the typed
 * operations, comparing the raw buffer with literal bytes, and reading the values back. Reads and
 * writes share one position, so a test rewinds or seeks before it reads what it wrote. The literal
 * bytes pin the stored layout: a change that still round-trips but lays data out differently fails
 * here. Later cases cover growth and capacity, refused calls, moves within and between streams,
 * the CRC-32 against a bit-by-bit sum, and the block cipher.
 */
#include "engine/foundation/memory_stream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/foundation/digest.h"
#include "platform/rtl/exception.h"

namespace {

// Copies the bytes from 0 to Size wherever the position stands, so a comparison covers the whole
// content and leaves the stream as it was.
TVODBytes Bytes(const TVODMemoryStream& S) { return TVODBytes(S.Memory(), S.Memory() + S.Size()); }

TEST(MemoryStreamTest, CountedStringsMatchTheFormat) {
  TVODMemoryStream Uni(csUnicode);
  Uni.WriteString(u"abc");
  EXPECT_EQ(Bytes(Uni), (TVODBytes{3, 0, 0, 0, 0x61, 0, 0x62, 0, 0x63, 0}));
  TVODMemoryStream Ansi(csAnsi);
  Ansi.WriteString(u"abc");
  EXPECT_EQ(Bytes(Ansi), (TVODBytes{3, 0, 0, 0, 0x61, 0x62, 0x63}));
  TVODMemoryStream Word(csUnicode);
  // Count 2 takes only the first two of three characters: a 2-byte prefix and two UTF-16 units
  // make 6 bytes.
  Word.WriteString(u"abc", 2, true);
  EXPECT_EQ(Bytes(Word), (TVODBytes{2, 0, 0x61, 0, 0x62, 0}));

  Uni.SetPosition(0);
  std::u16string Text;
  Uni.ReadString(Text);
  EXPECT_EQ(Text, u"abc");
  Ansi.SetPosition(0);
  Ansi.ReadString(Text);
  EXPECT_EQ(Text, u"abc");
}

TEST(MemoryStreamTest, AnsiStreamConvertsThroughTheCodePage) {
  TVODMemoryStream Ansi(csAnsi);
  Ansi.WriteString(u"\u00e9\u4e2d", 0, false, 950);  // the Han character takes two bytes in Big5
  // The stored count is in bytes, not characters: one for the substituted "?" and two for the Han
  // character.
  EXPECT_EQ(Ansi.Memory()[0], 3);
  Ansi.SetPosition(0);
  std::u16string Text;
  Ansi.ReadString(Text, false, 950);
  EXPECT_EQ(Text, u"?\u4e2d");  // no é in Big5
  // Shrinking to size 0 also pulls the position back to 0, so the next string starts at the front
  // of the buffer.
  Ansi.Truncate();
  Ansi.WriteString(u"caf\u00e9");
  // Offset 7 is the four count bytes plus c, a and f.
  EXPECT_EQ(Ansi.Memory()[7], 0xE9);  // code page 0 is the system page, 1252
}

TEST(MemoryStreamTest, FixedStringsAndBytesArePadded) {
  TVODMemoryStream S(csUnicode);
  S.WriteFixedString(u"ab", 4);
  EXPECT_EQ(Bytes(S), (TVODBytes{0x61, 0, 0x62, 0, 0x20, 0, 0x20, 0}));
  S.Truncate();
  S.WriteFixedString(u"ab", 1);
  EXPECT_EQ(Bytes(S), (TVODBytes{0x61, 0}));
  S.Truncate();
  S.WriteFixedBytes({7, 8}, 4);
  EXPECT_EQ(Bytes(S), (TVODBytes{7, 8, 0, 0}));
  TVODMemoryStream A(csAnsi);
  A.WriteFixedString(u"ab", 3);
  EXPECT_EQ(Bytes(A), (TVODBytes{0x61, 0x62, 0x20}));
  A.SetPosition(0);
  std::u16string Text;
  A.ReadFixedString(Text, 3);
  // The padding blank comes back as part of the text; nothing trims it. No length is stored
  // either, so the reader must pass the writer's count.
  EXPECT_EQ(Text, u"ab ");
}

TEST(MemoryStreamTest, TypedValuesRoundTripLittleEndian) {
  TVODMemoryStream S(csUnicode);
  S.WriteByte(0xAB);
  S.WriteBoolean(true);
  S.WriteSmallInt(-2);
  S.WriteWord(0x1234);
  S.WriteInteger(-3);
  S.WriteLongWord(0xDEADBEEF);
  S.WriteLargeInt(-4);
  S.WriteDouble(1.5);
  S.WriteCurrency(Currency::FromRaw(12345));
  EXPECT_EQ(S.Size(), 1 + 1 + 2 + 2 + 4 + 4 + 8 + 8 + 8);
  // The byte, boolean and small integer before it take 1 + 1 + 2 bytes, so the word starts at
  // offset 4, low byte first.
  EXPECT_EQ(S.Memory()[4], 0x34);
  EXPECT_EQ(S.Memory()[5], 0x12);
  S.SetPosition(0);
  EXPECT_EQ(S.ReadByte(), 0xAB);
  EXPECT_TRUE(S.ReadBoolean());
  EXPECT_EQ(S.ReadSmallInt(), -2);
  EXPECT_EQ(S.ReadWord(), 0x1234);
  EXPECT_EQ(S.ReadInteger(), -3);
  EXPECT_EQ(S.ReadLongWord(), 0xDEADBEEFu);
  EXPECT_EQ(S.ReadLargeInt(), -4);
  EXPECT_EQ(S.ReadDouble(), 1.5);
  EXPECT_EQ(S.ReadCurrency().Raw(), 12345);
}

TEST(MemoryStreamTest, ShortReadsGiveZeroAndStay) {
  TVODMemoryStream S(csUnicode);
  S.Write("\x01\x02\x03", 3);
  S.SetPosition(0);
  EXPECT_EQ(S.ReadInteger(), 0);
  EXPECT_EQ(S.Position(), 0);
  int32_t Value = 7;
  // The qualified name picks the base class overload, which reports the bytes it got instead of
  // refusing a partial value.
  EXPECT_EQ(S.TVODStream::ReadInteger(Value), 3);  // the abstract form reads what there is
  EXPECT_EQ(Value, 0);
  S.SetPosition(1);
  // Only two bytes remain, too few for eight, so the position stays at 1 and the next call can
  // still read them as a word.
  EXPECT_EQ(S.ReadLargeInt(), 0);
  EXPECT_EQ(S.ReadWord(), 0x0302);

  TVODMemoryStream Empty(csUnicode);  // no buffer at all, position beyond the end
  Empty.Seek(4, orBeginning);
  std::u16string Text = u"x";
  Empty.ReadString(Text);
  EXPECT_EQ(Text, u"");
  TVODBytes Data{1};
  Empty.ReadFixedBytes(Data, 3);
  EXPECT_TRUE(Data.empty());
  // The failed reads above left the position at 4, so this byte lands at offset 4 and makes the
  // size 5.
  Empty.WriteByte(9);  // writing there fills the gap with zeros
  EXPECT_EQ(Empty.Size(), 5);
  EXPECT_EQ(Empty.Memory()[0], 0);
}

TEST(MemoryStreamTest, CountedStringLongerThanTheStreamReadsWhatRemains) {
  TVODMemoryStream S(csUnicode);
  // Announces ten characters although only five bytes will follow.
  S.WriteInteger(10);
  S.Write("a\0b\0c", 5);
  S.SetPosition(0);
  std::u16string Text;
  S.ReadString(Text);
  EXPECT_EQ(Text, u"ab");  // the odd last byte is no character
  EXPECT_EQ(S.Position(), S.Size());
  S.SetPosition(0);
  // Overwrites just the count in place; the five bytes behind it stay, yet a negative count must
  // give an empty result.
  S.WriteInteger(-1);
  S.SetPosition(0);
  S.ReadString(Text);
  EXPECT_EQ(Text, u"");
  TVODBytes Data{1};
  S.SetPosition(0);
  S.ReadBytes(Data);
  EXPECT_TRUE(Data.empty());
}

TEST(MemoryStreamTest, GrowthPositionAndSize) {
  TVODMemoryStream S(csUnicode);
  S.Write("123456789", 9);
  EXPECT_EQ(S.Size(), 9);
  // Nine bytes round up to two blocks of the default 8.
  EXPECT_EQ(S.Capacity(), 16);
  // Without permission to shrink, the allocation stays at 16, but the position is pulled from 9
  // back to the new end.
  S.SetSize(4);
  EXPECT_EQ(S.Capacity(), 16);
  EXPECT_EQ(S.Position(), 4);
  S.SetSize(6);  // grows back into the old bytes
  EXPECT_EQ(S.Memory()[4], '5');
  S.SetPosition(-1);
  EXPECT_EQ(S.Position(), 0);
  S.SetPosition(16);
  EXPECT_EQ(S.Position(), 6);
  EXPECT_EQ(S.Seek(4, orEnd), 10);  // Seek does not clamp upward
  EXPECT_EQ(S.ReadByte(), 0);
  S.SetShrinkAllowed(true);
  S.SetSize(2);
  // Two bytes still need one whole block; only size 0 releases the buffer altogether.
  EXPECT_EQ(S.Capacity(), 8);
  S.SetSize(0);
  EXPECT_EQ(S.Capacity(), 0);
  EXPECT_EQ(S.Memory(), nullptr);
}

TEST(MemoryStreamTest, AppendsWithinTheCapacityKeepSizeAndBytes) {
  // A write past the end inside the capacity moves the size without a
  // reallocation; one after a seek past the end keeps the gap's bytes.
  TVODMemoryStream S(csUnicode);
  S.WriteInteger(0x04030201);
  const int32_t Capacity = S.Capacity();
  S.WriteByte(5);
  EXPECT_EQ(S.Size(), 5);
  EXPECT_EQ(S.Capacity(), Capacity);
  S.SetSize(2);
  // Moves to offset 3, leaving a one-byte gap at offset 2 that held 3 before the truncation.
  S.Seek(1, orEnd);
  S.WriteByte(9);
  EXPECT_EQ(S.Size(), 4);
  EXPECT_EQ(S.Position(), 4);
  EXPECT_EQ(S.Memory()[2], 3);  // the truncated byte is back, as SetSize gives it
  EXPECT_EQ(S.Memory()[3], 9);
  // A stream that may shrink still gives back the growth beyond its size.
  TVODMemoryStream Shrinking(csUnicode);
  Shrinking.SetShrinkAllowed(true);
  for (int32_t i = 0; i < 10; ++i) Shrinking.WriteInteger(i);
  EXPECT_EQ(Shrinking.Size(), 40);
  // Ten integers fill exactly five blocks of 8, so no spare capacity may remain.
  EXPECT_EQ(Shrinking.Capacity(), 40);
  EXPECT_EQ(Shrinking.Memory()[36], 9);
}

TEST(MemoryStreamTest, WritesGrowTheBufferGeometrically) {
  // Growing by one block per write made large saves quadratic: a stream
  // written a byte at a time must reallocate only a few dozen times.
  TVODMemoryStream S(csUnicode);
  int32_t Growths = 0, Last = 0;
  for (int32_t i = 0; i < (1 << 20); ++i) {
    S.WriteByte(static_cast<uint8_t>(i));
    if (S.Capacity() != Last) ++Growths;
    Last = S.Capacity();
  }
  EXPECT_EQ(S.Size(), 1 << 20);
  // Growing by one 8-byte block at a time would take 131072 reallocations for this size.
  EXPECT_LT(Growths, 64);
  EXPECT_EQ(S.Memory()[(1 << 20) - 1], 0xFF);
}

TEST(MemoryStreamTest, CallerErrorsAreRefusedWithoutDamage) {
  TVODMemoryStream S(csUnicode);
  S.WriteInteger(5);
  EXPECT_THROW(S.Seek(-1, orBeginning), Exception);
  // The size is 4, so this would land at -1.
  EXPECT_THROW(S.Seek(-5, orEnd), Exception);
  EXPECT_EQ(S.Position(), 4);
  // The text has two units, so a count of 3 is refused before the prefix is written; the size
  // check below relies on that.
  EXPECT_THROW(S.WriteString(u"ab", 3), Exception);
  EXPECT_THROW(S.WriteBytes({1, 2}, 5), Exception);
  EXPECT_THROW(S.Write(TVODBytes{1, 2}, 1, 2), Exception);
  // A 2-byte count reaches only 65535.
  EXPECT_THROW(S.WriteString(std::u16string(70000, u'x'), 0, true), Exception);
  EXPECT_EQ(S.Size(), 4);
  // Four bytes moved to offset 6 would end at 10, beyond the allocated block.
  EXPECT_THROW(S.MoveSpace(4, 6), Exception);
  EXPECT_THROW(S.Clear(10), Exception);

  uint8_t Foreign[4] = {};
  // The viewed buffer counts as size and capacity 0, so even a one-byte write needs growth, which
  // a stream that does not own its memory refuses.
  S.SetMemory(Foreign);
  try {
    S.WriteByte(1);
    FAIL();
  } catch (const Exception& E) {
    EXPECT_EQ(E.Message(), u"Cannot reallocate memory stream when stream does not own memory");
  }
}

TEST(MemoryStreamTest, BufferOperations) {
  TVODMemoryStream S(csAnsi);
  S.Write("abcdef", 6);
  // Makes room first, since InsertSpace does not change the size: shifting the four bytes from
  // offset 2 up by two needs offsets 6 and 7.
  S.SetSize(8);
  S.SetPosition(2);
  S.InsertSpace(2, 6);  // gap at 2 keeps its old bytes
  EXPECT_EQ(std::string(reinterpret_cast<char*>(S.Memory()), 8), "abcdcdef");
  // Bytes 4 to 7 slide down to 2, and the two places freed at the end are zeroed.
  S.DeleteSpace(2, 8);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(S.Memory()), 8), std::string("abcdef\0\0", 8));
  S.SetPosition(0);
  S.MoveSpace(2, 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(S.Memory()), 6), "abcdab");
  S.SetPosition(4);
  S.Clear(0);
  EXPECT_EQ(S.Position(), 8);
  EXPECT_EQ(S.Memory()[4], 0);

  TVODMemoryStream Other(csAnsi);
  S.SetPosition(1);
  EXPECT_EQ(S.CopyToStream(Other, 3), 3);
  EXPECT_EQ(S.Position(), 4);
  // Saves all 8 bytes although the position is 4, whereas CopyToStream above started from the
  // position.
  EXPECT_EQ(S.SaveToStream(Other), 8);
  EXPECT_EQ(Other.Size(), 11);
  TVODMemoryStream Loaded(csAnsi);
  EXPECT_EQ(Loaded.LoadFromStream(Other), 11);
  EXPECT_EQ(Loaded.Position(), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(Loaded.Memory()), 3), "bcd");
  // Offset 3 is where the saved copy begins, so "ab" replaces the first two bytes of "bcd".
  Other.SetPosition(3);
  Loaded.SetPosition(0);
  EXPECT_EQ(Loaded.CopyFromStream(Other, 2), 2);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(Loaded.Memory()), 3), "abd");

  TVODMemoryStream Copy(csAnsi);
  // Count 0 copies the whole source from its start, though its position is 2 by now.
  EXPECT_EQ(Copy.CopyFrom(Loaded, 0), 11);
  EXPECT_EQ(Copy.Size(), 11);
}

TEST(MemoryStreamTest, CRC32OverTheWholeStreamFromTheStart) {
  TVODMemoryStream S(csAnsi);
  // With no bytes the result is the start value itself; there is no final inversion, so results
  // differ from the usual published CRC-32 by a complement.
  EXPECT_EQ(S.CalculateCRC32(0), 0xFFFFFFFFu);
  S.Write("abc", 3);
  EXPECT_EQ(S.CalculateCRC32(0), 0xCADBBE3Du);
  EXPECT_EQ(S.Position(), 3);
  S.Write("xyz", 3);
  // Counts from the start of the stream, not from the position, which is 6 here.
  EXPECT_EQ(S.CalculateCRC32(3), 0xCADBBE3Du);
  // The generic form through Read agrees with the direct one.
  EXPECT_EQ(S.TVODStream::CalculateCRC32(0), S.CalculateCRC32(0));
  EXPECT_EQ(S.Position(), 6);
  EXPECT_EQ(UpdateCRC32(UpdateCRC32(kCRC32Start, "ab", 2), "c", 1), 0xCADBBE3Du);
}

// Long runs take a folding path of their own: every length around its
// block sizes, at every alignment and from any running value, must give what
// the sum bit by bit gives.
TEST(MemoryStreamTest, CRC32OfLongRunsMatchesTheBitwiseSum) {
  auto Bitwise = [](uint32_t Crc, const uint8_t* P, size_t N) {
    for (size_t i = 0; i < N; ++i) {
      Crc ^= P[i];
      // The subtraction gives all ones when the low bit is set and zero otherwise, so the
      // polynomial is applied without a branch.
      for (int b = 0; b < 8; ++b) Crc = (Crc >> 1) ^ (0xEDB88320u & (0u - (Crc & 1u)));
    }
    return Crc;
  };
  std::vector<uint8_t> Data(70000);
  uint64_t Seed = 0x9E3779B97F4A7C15ull;
  for (uint8_t& B : Data) {
    // A fixed seed makes the data the same on every run. The top byte is taken because the low
    // bits of such a generator repeat quickly.
    Seed = Seed * 6364136223846793005ull + 1442695040888963407ull;
    B = static_cast<uint8_t>(Seed >> 56);
  }
  const std::vector<size_t> Lengths = {0,   1,   15,  16,  63,   64,   65,   127,  128,   255,  256,
                                       257, 271, 319, 320, 1000, 4096, 4111, 8192, 65536, 69999};
  for (size_t Length : Lengths)
    for (size_t Offset : {0, 1, 3, 8, 13}) {
      // The longest run, 69999 bytes, fits only at offsets 0 and 1.
      if (Offset + Length > Data.size()) continue;
      for (uint32_t Start : {kCRC32Start, 0u, 0x12345678u}) {
        SCOPED_TRACE(testing::Message() << Length << " bytes at " << Offset << " from " << Start);
        EXPECT_EQ(UpdateCRC32(Start, Data.data() + Offset, Length), Bitwise(Start, Data.data() + Offset, Length));
      }
    }
  // Split anywhere, the running value carries over.
  const uint32_t Whole = UpdateCRC32(kCRC32Start, Data.data(), 5000);
  for (size_t Cut : {1, 255, 256, 300, 4999})
    EXPECT_EQ(UpdateCRC32(UpdateCRC32(kCRC32Start, Data.data(), Cut), Data.data() + Cut, 5000 - Cut), Whole);
}

TEST(MemoryStreamTest, EncryptWholeBlocksOnlyAndRestartTheChain) {
  TVODDigest Key;
  Key.SetAsString(u"secret");
  TVODMemoryStream S(csAnsi);
  S.InitEncryption(Key);
  const TVODBytes Plain(20, 0x41);
  S.WriteFixedBytes(Plain, 20);
  S.SetPosition(0);
  S.Encrypt(20);
  // 20 div 8 is two whole blocks, so the position advances 16 and the last four bytes stay plain.
  EXPECT_EQ(S.Position(), 16);
  const TVODBytes Enciphered = Bytes(S);
  EXPECT_EQ(TVODBytes(Enciphered.begin() + 16, Enciphered.end()), TVODBytes(4, 0x41));
  EXPECT_NE(TVODBytes(Enciphered.begin(), Enciphered.begin() + 8), TVODBytes(8, 0x41));
  // One call: CBC makes equal blocks differ.
  EXPECT_NE(TVODBytes(Enciphered.begin(), Enciphered.begin() + 8),
            TVODBytes(Enciphered.begin() + 8, Enciphered.begin() + 16));

  // Two calls on equal data start from the same zero block.
  TVODMemoryStream A(csAnsi), B(csAnsi);
  A.InitEncryption(Key);
  B.InitEncryption(Key);
  A.WriteFixedBytes(TVODBytes(16, 7), 16);
  B.WriteFixedBytes(TVODBytes(16, 7), 16);
  A.SetPosition(0);
  A.Encrypt(0);
  B.SetPosition(0);
  B.Encrypt(0);
  EXPECT_EQ(Bytes(A), Bytes(B));

  S.SetPosition(0);
  // Same start and same count as the enciphering call, so the chain matches and the plain tail is
  // again left alone.
  S.Decrypt(20);
  EXPECT_EQ(Bytes(S), Plain);
  TVODMemoryStream Short(csAnsi);
  Short.InitEncryption(Key);
  Short.Write("1234567", 7);
  Short.SetPosition(0);
  // Seven bytes hold no whole block, so nothing changes.
  Short.Encrypt(0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(Short.Memory()), 7), "1234567");
}

}  // namespace
