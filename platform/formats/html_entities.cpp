/*
 * Turns the character references of HTML text into the characters they stand for, in one pass from
 * left to right. DecodeHtmlEntities copies ordinary text and, at each "&", tries a numeric or a
 * named reference; a named one is looked up in a hash that Entities builds from the two name
 * tables. Both kinds end in AppendCode, which settles codes that are no character or lie in
 * 128-159. Decoded output is never scanned again, so "&amp;lt;" gives "&lt;" and not "<".
 */
#include "platform/formats/html_entities.h"

#include <QHash>
#include <iterator>

namespace {

// A name without its "&" and ";", since the decoder cuts both off before the lookup. The codes
// also pass through AppendCode, so one in 128-159 would be remapped there.
struct TEntity {
  const char* Name;
  char32_t Code;
};

// The Latin-1 letters and signs, U+00A0 to U+00FF in order.
const char* const kLatin1[96] = {
    "nbsp",   "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",   "uml",    "copy",   "ordf",
    "laquo",  "not",    "shy",    "reg",    "macr",   "deg",    "plusmn", "sup2",   "sup3",   "acute",  "micro",
    "para",   "middot", "cedil",  "sup1",   "ordm",   "raquo",  "frac14", "frac12", "frac34", "iquest", "Agrave",
    "Aacute", "Acirc",  "Atilde", "Auml",   "Aring",  "AElig",  "Ccedil", "Egrave", "Eacute", "Ecirc",  "Euml",
    "Igrave", "Iacute", "Icirc",  "Iuml",   "ETH",    "Ntilde", "Ograve", "Oacute", "Ocirc",  "Otilde", "Ouml",
    "times",  "Oslash", "Ugrave", "Uacute", "Ucirc",  "Uuml",   "Yacute", "THORN",  "szlig",  "agrave", "aacute",
    "acirc",  "atilde", "auml",   "aring",  "aelig",  "ccedil", "egrave", "eacute", "ecirc",  "euml",   "igrave",
    "iacute", "icirc",  "iuml",   "eth",    "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide",
    "oslash", "ugrave", "uacute", "ucirc",  "uuml",   "yacute", "thorn",  "yuml",
};

// The special characters, the symbols and the Greek letters.
const TEntity kOthers[] = {
    {"quot", 34},        {"amp", 38},        {"apos", 39},      {"lt", 60},         {"gt", 62},
    {"OElig", 338},      {"oelig", 339},     {"Scaron", 352},   {"scaron", 353},    {"Yuml", 376},
    {"fnof", 402},       {"circ", 710},      {"tilde", 732},    {"Alpha", 913},     {"Beta", 914},
    {"Gamma", 915},      {"Delta", 916},     {"Epsilon", 917},  {"Zeta", 918},      {"Eta", 919},
    {"Theta", 920},      {"Iota", 921},      {"Kappa", 922},    {"Lambda", 923},    {"Mu", 924},
    {"Nu", 925},         {"Xi", 926},        {"Omicron", 927},  {"Pi", 928},        {"Rho", 929},
    {"Sigma", 931},      {"Tau", 932},       {"Upsilon", 933},  {"Phi", 934},       {"Chi", 935},
    {"Psi", 936},        {"Omega", 937},     {"alpha", 945},    {"beta", 946},      {"gamma", 947},
    {"delta", 948},      {"epsilon", 949},   {"zeta", 950},     {"eta", 951},       {"theta", 952},
    {"iota", 953},       {"kappa", 954},     {"lambda", 955},   {"mu", 956},        {"nu", 957},
    {"xi", 958},         {"omicron", 959},   {"pi", 960},       {"rho", 961},       {"sigmaf", 962},
    {"sigma", 963},      {"tau", 964},       {"upsilon", 965},  {"phi", 966},       {"chi", 967},
    {"psi", 968},        {"omega", 969},     {"thetasym", 977}, {"upsih", 978},     {"piv", 982},
    {"ensp", 8194},      {"emsp", 8195},     {"thinsp", 8201},  {"zwnj", 8204},     {"zwj", 8205},
    {"lrm", 8206},       {"rlm", 8207},      {"ndash", 8211},   {"mdash", 8212},    {"lsquo", 8216},
    {"rsquo", 8217},     {"sbquo", 8218},    {"ldquo", 8220},   {"rdquo", 8221},    {"bdquo", 8222},
    {"dagger", 8224},    {"Dagger", 8225},   {"bull", 8226},    {"hellip", 8230},   {"permil", 8240},
    {"prime", 8242},     {"Prime", 8243},    {"lsaquo", 8249},  {"rsaquo", 8250},   {"oline", 8254},
    {"frasl", 8260},     {"euro", 8364},     {"image", 8465},   {"weierp", 8472},   {"real", 8476},
    {"trade", 8482},     {"alefsym", 8501},  {"larr", 8592},    {"uarr", 8593},     {"rarr", 8594},
    {"darr", 8595},      {"harr", 8596},     {"crarr", 8629},   {"lArr", 8656},     {"uArr", 8657},
    {"rArr", 8658},      {"dArr", 8659},     {"hArr", 8660},    {"forall", 8704},   {"part", 8706},
    {"exist", 8707},     {"empty", 8709},    {"nabla", 8711},   {"isin", 8712},     {"notin", 8713},
    {"ni", 8715},        {"prod", 8719},     {"sum", 8721},     {"minus", 8722},    {"lowast", 8727},
    {"radic", 8730},     {"prop", 8733},     {"infin", 8734},   {"ang", 8736},      {"and", 8743},
    {"or", 8744},        {"cap", 8745},      {"cup", 8746},     {"int", 8747},      {"there4", 8756},
    {"sim", 8764},       {"cong", 8773},     {"asymp", 8776},   {"ne", 8800},       {"equiv", 8801},
    {"le", 8804},        {"ge", 8805},       {"sub", 8834},     {"sup", 8835},      {"nsub", 8836},
    {"sube", 8838},      {"supe", 8839},     {"oplus", 8853},   {"otimes", 8855},   {"perp", 8869},
    {"sdot", 8901},      {"lceil", 8968},    {"rceil", 8969},   {"lfloor", 8970},   {"rfloor", 8971},
    {"lang", 9001},      {"rang", 9002},     {"loz", 9674},     {"spades", 9824},   {"clubs", 9827},
    {"hearts", 9829},    {"diams", 9830},
};

// The hash is built by the first call and shared by later ones; initialization of a function's
// static is thread-safe, and the table is const afterwards.
const QHash<QString, char32_t>& Entities() {
  static const QHash<QString, char32_t> table = [] {
    QHash<QString, char32_t> t;
    // A name's position is its code, so an entry added, dropped or moved shifts the ones after it:
    // "copy" at index 9 becomes 0xA9.
    for (int i = 0; i < 96; ++i) t.insert(QLatin1String(kLatin1[i]), static_cast<char32_t>(0xA0 + i));
    // Runs second, so a name already in the Latin-1 table would have its code replaced here.
    for (const TEntity& e : kOthers) t.insert(QLatin1String(e.Name), e.Code);
    return t;
  }();
  return table;
}

// What Windows-1252 puts at 128-159, where Unicode has control characters.
const char16_t kWindows1252[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

bool IsHex(QChar c) { return c.isDigit() || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }

// Appends one code point, which becomes two UTF-16 units above U+FFFF.
void AppendCode(QString& out, char32_t code) {
  // The range checks come first, so the index below stays within 0-31. For "&#150;" the code is
  // 0x96, index 22, which gives U+2013.
  if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
  else if (code >= 0x80 && code <= 0x9F) code = kWindows1252[code - 0x80];
  out += QString::fromUcs4(&code, 1);
}

}  // namespace

QString DecodeHtmlEntities(QStringView s) {
  QString out;
  // A reference is at least four units long and yields at most two, so the result never outgrows
  // the input.
  out.reserve(s.size());
  const qsizetype n = s.size();
  for (qsizetype i = 0; i < n; ++i) {
    if (s[i] != u'&') {
      out += s[i];
      continue;
    }
    // A numeric reference: digits up to ";" (at most what a code point
    // needs, so a run of digits cannot overflow).
    if (i + 2 < n && s[i + 1] == u'#') {
      // The digits start after "&#x" or "&#", and "first" marks where, so "&#x;" counts as having
      // none.
      const bool hex = s[i + 2] == u'x' || s[i + 2] == u'X';
      qsizetype j = i + (hex ? 3 : 2);
      const qsizetype first = j;
      while (j < n && j - first < 8 && (hex ? IsHex(s[j]) : s[j].isDigit())) ++j;
      // A ninth digit leaves the scan short of the ";", so "&#00000065;" gives "A" while the same
      // with one more zero stays as written.
      if (j > first && j < n && s[j] == u';') {
        bool ok = false;
        // Eight digits fit 32 bits even as FFFFFFFF, which AppendCode then turns into U+FFFD.
        const uint code = s.mid(first, j - first).toUInt(&ok, hex ? 16 : 10);
        AppendCode(out, ok ? code : 0xFFFD);
        // Stops on the ";", which the loop's own step then passes.
        i = j;
        continue;
      }
      // Only the "&" is copied, and scanning resumes right after it, so in "&#12&amp;" the second
      // reference is still decoded.
      out += s[i];
      continue;
    }
    // A named one: letters and digits up to ";" (the longest name is 8).
    qsizetype j = i + 1;
    while (j < n && j - i <= 9 && s[j].isLetterOrNumber() && s[j].unicode() < 0x80) ++j;
    if (j > i + 1 && j < n && s[j] == u';') {
      const auto it = Entities().constFind(s.mid(i + 1, j - i - 1).toString());
      if (it != Entities().constEnd()) {
        AppendCode(out, *it);
        i = j;
        continue;
      }
    }
    // Reached by a bare "&", a name without ";" and an unknown name; what follows the "&" is read
    // as ordinary text.
    out += s[i];
  }
  return out;
}
