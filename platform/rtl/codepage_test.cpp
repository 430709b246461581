#include "platform/rtl/codepage.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/rtl/exception.h"
#include "platform/rtl/text.h"

namespace {

struct RoundTrip {
  int codePage;
  const char* utf8;
  std::string bytes;
};

TEST(CodePageTest, KnownBytesBothWays) {
  const RoundTrip cases[] = {
      {950, "中文測試資料", "\xA4\xA4\xA4\xE5\xB4\xFA\xB8\xD5\xB8\xEA\xAE\xC6"},
      {936, "简体中文数据", "\xBC\xF2\xCC\xE5\xD6\xD0\xCE\xC4\xCA\xFD\xBE\xDD"},
      {932, "日本語", "\x93\xFA\x96\x7B\x8C\xEA"},
      {949, "한국", "\xC7\xD1\xB1\xB9"},
      {1252, "Café €5", "Caf\xE9 \x80" "5"},
      {1251, "Мир", "\xCC\xE8\xF0"},
      {65001, "中é€", "\xE4\xB8\xAD\xC3\xA9\xE2\x82\xAC"},
      // Big5 and GBK keep ASCII as single bytes between double-byte runs.
      {950, "A中1", "A\xA4\xA4" "1"},
      {936, "A中1", "A\xD6\xD0" "1"},
  };
  for (const RoundTrip& c : cases) {
    SCOPED_TRACE(c.codePage);
    std::u16string text = U16(c.utf8);
    EXPECT_EQ(FromUnicode(text, c.codePage), c.bytes);
    EXPECT_EQ(ToUnicode(c.bytes, c.codePage), text);
  }
}

TEST(CodePageTest, MissingCharactersBecomeQuestionMark) {
  // "é" has no Big5 code, "ā" none in 1252, and a character outside the
  // BMP is one "?" however many code units it takes.
  EXPECT_EQ(FromUnicode(U16("aéb"), 950), "a?b");
  EXPECT_EQ(FromUnicode(U16("xāy"), 1252), "x?y");
  EXPECT_EQ(FromUnicode(U16("中😀"), 936), "\xD6\xD0?");
  // A lone surrogate cannot be encoded anywhere.
  EXPECT_EQ(FromUnicode(std::u16string{u'a', char16_t(0xD800), u'b'}, 1252), "a?b");
  EXPECT_EQ(FromUnicode(std::u16string{u'a', char16_t(0xDC00)}, 65001), "a?");
}

TEST(CodePageTest, InvalidBytesDecodeToReplacementCharacter) {
  // A Big5 lead byte with nothing after it, and bytes UTF-8 never uses.
  EXPECT_EQ(ToUnicode("a\xA4", 950), std::u16string(u"a\uFFFD"));
  EXPECT_EQ(ToUnicode("a\xFF" "b", 65001), std::u16string(u"a\uFFFD" "b"));
  // The five bytes 1252 leaves unassigned come back as the C1 controls,
  // as on Windows, so such data survives a round trip.
  EXPECT_EQ(ToUnicode("\x81\x8D", 1252), std::u16string(u"\u0081\u008D"));
  EXPECT_EQ(FromUnicode(u"\u0081\u008D", 1252), "\x81\x8D");
}

TEST(CodePageTest, EmptyTextAndUnknownPages) {
  EXPECT_EQ(FromUnicode(u"", 950), "");
  EXPECT_EQ(ToUnicode("", 936), u"");
  for (int page : {874, 932, 936, 949, 950, 1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258, 65001}) {
    EXPECT_TRUE(IsCodePageSupported(page)) << page;
    EXPECT_EQ(ToUnicode("Abc", page), u"Abc") << page;
  }
  for (int page : {0, -1, 1, 12345}) {
    EXPECT_FALSE(IsCodePageSupported(page)) << page;
    EXPECT_THROW(FromUnicode(u"x", page), EConvertError) << page;
    EXPECT_THROW(ToUnicode("x", page), EConvertError) << page;
  }
}

TEST(CodePageTest, LongTextAndSeveralThreads) {
  std::u16string text;
  for (int i = 0; i < 20000; ++i) text += U16("中文測試 ab ");
  const std::string big5 = FromUnicode(text, 950);
  ASSERT_EQ(big5.size(), 20000u * 12u);

  std::vector<std::thread> threads;
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        if (ToUnicode(big5, 950) != text) ++failures[t];
        if (FromUnicode(text, 950) != big5) ++failures[t];
        if (ToUnicode(FromUnicode(text, 936), 936) != text) ++failures[t];
      }
    });
  }
  for (std::thread& th : threads) th.join();
  for (int f : failures) EXPECT_EQ(f, 0);
}

}  // namespace
