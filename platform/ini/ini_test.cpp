/*
 * Checks settings-file handling in memory and on disk. The document tests parse a text, change
 * keys and compare the whole serialised result, so a stray change to any other line shows. The
 * file tests work in temporary folders: they put raw bytes on disk, go through IniFile and look at
 * the bytes again without it, so that its own decoding cannot hide a wrong encoding or a lost
 * byte-order mark.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "platform/ini/ini_document.h"
#include "platform/ini/ini_file.h"
#include "platform/rtl/text.h"
#include "tests/support/test_folder.h"

namespace {

// A file that cannot be opened comes back as an empty string, so a comparison with the expected
// text fails instead of throwing.
std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The string is written by its length, so the zero bytes of UTF-16 text go through. The stream
// closes on return, which puts the bytes in the file before IniFile opens it.
void WriteFile(const std::filesystem::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}

TEST(IniDocument, MatchesSectionsAndKeysWithoutCaseAndTrimsValues) {
  IniDocument doc = IniDocument::Parse(
      "stray=before any section\r\n"
      "; a comment=not a key\r\n"
      "[Common]\r\n"
      "  Language = 2  \r\n"
      "Quoted=\"  spaced  \"\r\n"
      "language=shadowed by the first\r\n"
      "[RETAILING]\r\n"
      "TillID=7\r\n");
  EXPECT_EQ(doc.Get("COMMON", "LANGUAGE"), "2");
  EXPECT_EQ(doc.Get("common", "quoted"), "  spaced  ");
  EXPECT_EQ(doc.Get("retailing", "TILLID"), "7");
  // These lookups must find nothing: "stray" stands before the first section header, "; a comment"
  // is a comment line in spite of its equals sign, and no Report section exists.
  EXPECT_FALSE(doc.Get("COMMON", "stray"));
  EXPECT_FALSE(doc.Get("COMMON", "; a comment"));
  EXPECT_FALSE(doc.Get("Report", "TillID"));
}

TEST(IniDocument, SetKeepsEveryOtherLineAndLineEnds) {
  const std::string text =
      "; settings\r\n"
      "[COMMON]\r\n"
      "Language=1\r\n"
      "\r\n"
      "[RETAILING]\r\n"
      "TILLID=1\r\n";
  IniDocument doc = IniDocument::Parse(text);
  doc.Set("common", "LANGUAGE", "3");    // existing key keeps its spelling
  doc.Set("COMMON", "Font", "Tahoma");   // new key after the section's last line
  doc.Set("Report", "EMailReportFormat", "PDF");  // new section at the end
  // Font lands above the blank line that separates the sections, not below it, and the added lines
  // end in CR LF like the rest of the text.
  EXPECT_EQ(doc.Serialize(),
            "; settings\r\n"
            "[COMMON]\r\n"
            "Language=3\r\n"
            "Font=Tahoma\r\n"
            "\r\n"
            "[RETAILING]\r\n"
            "TILLID=1\r\n"
            "[Report]\r\n"
            "EMailReportFormat=PDF\r\n");
}

// Set has to trim names both when it compares and when it stores them. Otherwise the second write
// to Report would add another Format line, or the blanks would show up in the serialised text.
TEST(IniDocument, NamesWithBlanksAroundThemAreTheSameNames) {
  IniDocument doc = IniDocument::Parse("[COMMON]\nLanguage=1\n");
  EXPECT_EQ(doc.Get(" COMMON\t", " Language "), "1");
  doc.Set(" COMMON ", " Language ", "2");
  doc.Set(" COMMON ", "\tFont ", "Tahoma");
  doc.Set(" Report ", " Format", "PDF");
  doc.Set("Report", "Format ", "JPEG");  // the key just written, not a second one
  EXPECT_EQ(doc.Serialize(), "[COMMON]\nLanguage=2\nFont=Tahoma\n[Report]\nFormat=JPEG\n");
}

TEST(IniDocument, LastLineWithoutLineEndGetsOneBeforeNewSection) {
  IniDocument doc = IniDocument::Parse("[A]\nx=1");
  doc.Set("B", "y", "2");
  EXPECT_EQ(doc.Serialize(), "[A]\nx=1\n[B]\ny=2\n");
  IniDocument same = IniDocument::Parse("[A]\nx=1");
  same.Set("a", "z", "3");
  // A key added at the very end takes over the missing line end: x=1 gains one, z=3 goes without.
  EXPECT_EQ(same.Serialize(), "[A]\nx=1\nz=3");
}

TEST(IniDocument, RefusesNamesAndValuesThatBreakTheLayout) {
  EXPECT_TRUE(IniDocument::IsWritableName("COMMON", "Language"));
  EXPECT_FALSE(IniDocument::IsWritableName("", "Language"));
  EXPECT_FALSE(IniDocument::IsWritableName("COMMON", ""));
  EXPECT_FALSE(IniDocument::IsWritableName("A]B", "k"));
  EXPECT_FALSE(IniDocument::IsWritableName("A", "k=v"));
  EXPECT_FALSE(IniDocument::IsWritableName("A", "[B"));
  EXPECT_FALSE(IniDocument::IsWritableName("A\nB", "k"));
  // Equals signs and semicolons are harmless in a value, but a line break is not: the refused text
  // would add a [COMMON] header and a second Language key on reading back.
  EXPECT_TRUE(IniDocument::IsWritableValue("a = b ; c"));
  EXPECT_FALSE(IniDocument::IsWritableValue("1\n[COMMON]\nLanguage=9"));
}

TEST(IniFile, MissingFileReadsDefaultAndFirstWriteCreatesIt) {
  qvs_test::TempFolder tmp;
  IniFile ini((tmp / "krv4.ini").string());
  EXPECT_EQ(ini.ReadString(u"RETAILING", u"TILLID", u"1"), u"1");
  EXPECT_FALSE(std::filesystem::exists(tmp / "krv4.ini"));
  ASSERT_TRUE(ini.WriteString(u"RETAILING", u"TILLID", u"1"));
  // A file created from nothing gets bare LF line ends and no byte-order mark.
  EXPECT_EQ(ReadFile(tmp / "krv4.ini"), "[RETAILING]\nTILLID=1\n");
  EXPECT_EQ(ini.ReadString(u"retailing", u"TillID", u""), u"1");
}

TEST(IniFile, RewriteKeepsOtherKeysCommentsBomAndUtf8) {
  qvs_test::TempFolder tmp;
  // The bytes B0 A1 are not valid UTF-8. They survive because a UTF-8 file reaches the parser as
  // plain bytes; converting the whole text to UTF-16 and back would put them at risk.
  WriteFile(tmp / "krv4.ini",
            "\xEF\xBB\xBF; keep me\r\n[COMMON]\r\nFont=\xE5\xBE\xAE\xE8\xBB\x9F\r\nLanguage=1\r\n"
            "[Other]\r\nraw=\xB0\xA1\r\n");
  IniFile ini((tmp / "krv4.ini").string());
  EXPECT_EQ(ini.ReadString(u"COMMON", u"Font", u""), u"微軟");
  ASSERT_TRUE(ini.WriteString(u"COMMON", u"Language", u"二"));
  EXPECT_EQ(ReadFile(tmp / "krv4.ini"),
            "\xEF\xBB\xBF; keep me\r\n[COMMON]\r\nFont=\xE5\xBE\xAE\xE8\xBB\x9F\r\nLanguage=\xE4\xBA\x8C\r\n"
            "[Other]\r\nraw=\xB0\xA1\r\n");
  EXPECT_EQ(ini.ReadString(u"COMMON", u"Language", u""), u"二");
}

// Builds the bytes apart from the encoder under test. U+5FAE becomes AE 5F in little-endian and 5F
// AE in big-endian order. Surrogates are not checked, so a lone half can be put into a file on
// purpose.
std::string Utf16(std::u16string_view text, bool bigEndian) {
  std::string out;
  for (char16_t c : text) {
    const char lo = static_cast<char>(c & 0xFF), hi = static_cast<char>(c >> 8);
    if (bigEndian) out += hi, out += lo;
    else out += lo, out += hi;
  }
  return out;
}

TEST(IniFile, AUtf16FileIsReadAndWrittenInItsOwnEncoding) {
  struct Case {
    const char* name;
    bool bigEndian;
    bool bom;
  } cases[] = {{"little-endian with mark", false, true},
               {"big-endian with mark", true, true},
               {"little-endian without mark", false, false}};
  for (const Case& c : cases) {
    qvs_test::TempFolder tmp;
    const std::u16string mark = c.bom ? u"\uFEFF" : u"";
    WriteFile(tmp / "krv4.ini", Utf16(mark + u"[COMMON]\r\nFont=微軟正黑體\r\nLanguage=1\r\n", c.bigEndian));
    IniFile ini((tmp / "krv4.ini").string());
    EXPECT_EQ(ini.ReadString(u"COMMON", u"Font", u""), u"微軟正黑體") << c.name;
    ASSERT_TRUE(ini.WriteString(u"COMMON", u"Language", u"2")) << c.name;
    // The second write starts from the output of the first, so a mark added twice or a new line in
    // single bytes would show in the comparison.
    ASSERT_TRUE(ini.WriteString(u"RETAILING", u"TILLID", u"收銀")) << c.name;
    EXPECT_EQ(ReadFile(tmp / "krv4.ini"),
              Utf16(mark + u"[COMMON]\r\nFont=微軟正黑體\r\nLanguage=2\r\n[RETAILING]\r\nTILLID=收銀\r\n",
                    c.bigEndian))
        << c.name;
    EXPECT_EQ(ini.ReadString(u"RETAILING", u"TILLID", u""), u"收銀") << c.name;
  }
}

// Decoding encodes the text again and compares it with the bytes found. With the trailing "!" the
// file has 23 bytes, of which only 22 come back, so the write is refused.
TEST(IniFile, AUtf16FileThatCannotBeWrittenBackWholeIsLeftAlone) {
  qvs_test::TempFolder tmp;
  // Half of a surrogate pair in one value, an odd byte at the end.
  for (const std::string& text : {Utf16(u"\uFEFF[A]\r\nx=\xD800\r\n", false),
                                  Utf16(u"\uFEFF[A]\r\nx=1\r\n", false) + "!"}) {
    WriteFile(tmp / "a.ini", text);
    IniFile ini((tmp / "a.ini").string());
    // Reading does not ask whether the text round-trips; the default comes back simply because y
    // is absent.
    EXPECT_EQ(ini.ReadString(u"A", u"y", u"d"), u"d");
    EXPECT_FALSE(ini.WriteString(u"A", u"y", u"2"));
    EXPECT_EQ(ReadFile(tmp / "a.ini"), text);
  }
}

TEST(IniFile, FindsAFileWhoseNameDiffersInCase) {
  qvs_test::TempFolder tmp;
  WriteFile(tmp / "KRV4.INI", "[COMMON]\nLanguage=2\n");
  IniFile ini((tmp / "krv4.ini").string());
  EXPECT_EQ(ini.ReadString(u"COMMON", u"Language", u""), u"2");
  ASSERT_TRUE(ini.WriteString(u"COMMON", u"Language", u"3"));
  // A second file under the exact name would win every later lookup and hide the upper-case one
  // with its other keys.
  EXPECT_FALSE(std::filesystem::exists(tmp / "krv4.ini"));
  EXPECT_EQ(ReadFile(tmp / "KRV4.INI"), "[COMMON]\nLanguage=3\n");
}

TEST(IniFile, ValuesAreCutTo255OnReadingAndRefusedBeyondOnWriting) {
  qvs_test::TempFolder tmp;
  WriteFile(tmp / "a.ini", "[S]\nlong=" + std::string(300, 'x') + "\n");
  IniFile ini((tmp / "a.ini").string());
  EXPECT_EQ(ini.ReadString(u"S", u"long", u""), std::u16string(255, u'x'));
  // The caller's default goes through the same cut as a stored value.
  EXPECT_EQ(ini.ReadString(u"S", u"none", std::u16string(300, u'd')), std::u16string(255, u'd'));

  const std::string before = ReadFile(tmp / "a.ini");
  EXPECT_FALSE(ini.WriteString(u"S", u"k", std::u16string(256, u'v')));
  EXPECT_FALSE(ini.WriteString(u"S", std::u16string(256, u'k'), u"v"));
  // This value is short enough and is refused for its line breaks alone.
  EXPECT_FALSE(ini.WriteString(u"S", u"k", u"1\n[T]\nk=2"));
  EXPECT_EQ(ReadFile(tmp / "a.ini"), before);
  EXPECT_TRUE(ini.WriteString(u"S", u"k", std::u16string(255, u'v')));
}

TEST(IniFile, FailedWriteLeavesTheFileAsItWas) {
  qvs_test::TempFolder tmp;
  const auto path = tmp / "krv4.ini";
  WriteFile(path, "[COMMON]\nLanguage=1\n");
  // With no write bit left in the mode, WriteString gives up before it asks access(), which would
  // say yes to root. The test therefore holds for root too.
  std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
  IniFile ini(path.string());
  EXPECT_FALSE(ini.WriteString(u"COMMON", u"Language", u"2"));
  EXPECT_EQ(ReadFile(path), "[COMMON]\nLanguage=1\n");

  // A folder that is not there cannot take the file either.
  IniFile nowhere((tmp / "missing" / "krv4.ini").string());
  // The absent file reads as empty, so the attempt gets as far as opening the temporary file,
  // which fails because open() creates no folders.
  EXPECT_FALSE(nowhere.WriteString(u"COMMON", u"Language", u"2"));
  EXPECT_FALSE(std::filesystem::exists(tmp / "missing"));
}

TEST(IniFile, RewriteKeepsTheFileMode) {
  qvs_test::TempFolder tmp;
  const auto path = tmp / "krv4.ini";
  WriteFile(path, "[A]\nx=1\n");
  // The rewrite replaces the file by a new one, so the mode has to be copied over. 0640 tells the
  // difference: under the common umask 022 a new file would get 0644.
  chmod(path.c_str(), 0640);
  IniFile ini(path.string());
  ASSERT_TRUE(ini.WriteString(u"A", u"x", u"2"));
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // No temporary file is left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tmp.path()), {}), 1);
}

}  // namespace
