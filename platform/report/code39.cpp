#include "platform/report/code39.h"

namespace {

struct Symbol {
  char16_t ch;
  const char* wide;  // nine elements, bar first: '1' wide, '0' narrow
};

constexpr Symbol kSymbols[] = {
    {u'0', "000110100"}, {u'1', "100100001"}, {u'2', "001100001"}, {u'3', "101100000"}, {u'4', "000110001"},
    {u'5', "100110000"}, {u'6', "001110000"}, {u'7', "000100101"}, {u'8', "100100100"}, {u'9', "001100100"},
    {u'A', "100001001"}, {u'B', "001001001"}, {u'C', "101001000"}, {u'D', "000011001"}, {u'E', "100011000"},
    {u'F', "001011000"}, {u'G', "000001101"}, {u'H', "100001100"}, {u'I', "001001100"}, {u'J', "000011100"},
    {u'K', "100000011"}, {u'L', "001000011"}, {u'M', "101000010"}, {u'N', "000010011"}, {u'O', "100010010"},
    {u'P', "001010010"}, {u'Q', "000000111"}, {u'R', "100000110"}, {u'S', "001000110"}, {u'T', "000010110"},
    {u'U', "110000001"}, {u'V', "011000001"}, {u'W', "111000000"}, {u'X', "010010001"}, {u'Y', "110010000"},
    {u'Z', "011010000"}, {u'-', "010000101"}, {u'.', "110000100"}, {u' ', "011000100"}, {u'$', "010101000"},
    {u'/', "010100010"}, {u'+', "010001010"}, {u'%', "000101010"}, {u'*', "010010100"},
};

const char* Pattern(char16_t c) {
  for (const Symbol& s : kSymbols)
    if (s.ch == c) return s.wide;
  return nullptr;
}

}  // namespace

std::optional<std::vector<double>> Code39Elements(const QString& text, double wideRatio) {
  if (wideRatio < 2) wideRatio = 2;
  QString body = text.toUpper();
  if (body.isEmpty() || body.contains(QLatin1Char('*'))) return std::nullopt;
  std::vector<double> out;
  QString all = QLatin1Char('*') + body + QLatin1Char('*');
  for (qsizetype i = 0; i < all.size(); ++i) {
    const char* p = Pattern(all[i].unicode());
    if (!p) return std::nullopt;
    if (i > 0) out.push_back(1);  // the gap between characters, a space
    for (int k = 0; k < 9; ++k) out.push_back(p[k] == '1' ? wideRatio : 1);
  }
  return out;
}

std::optional<std::vector<double>> Code39Bars(const QString& text, double narrowMm, double wideRatio) {
  auto elements = Code39Elements(text, wideRatio);
  if (!elements) return std::nullopt;
  for (double& e : *elements) e *= narrowMm;
  return elements;
}
