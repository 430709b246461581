#include "platform/rtl/codepage.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

#include <memory>
#include <unordered_map>

#include "platform/rtl/exception.h"

namespace {

// The Windows code page numbers we accept and the ICU converter that
// carries the same table. Canonical ICU names are used on purpose: the
// "windows-NNNN" aliases are ambiguous in ICU and some resolve to IBM
// tables that differ from what Windows produces (the euro sign, the five
// unassigned bytes of 1252, the Big5 and GBK extensions).
struct PageEntry {
  int codePage;
  const char* icuName;
};

constexpr PageEntry kPages[] = {
    {874, "windows-874-2000"},     // Thai
    {932, "ibm-943_P15A-2003"},    // Japanese (Windows-31J)
    {936, "windows-936-2000"},     // Simplified Chinese (GBK)
    {949, "windows-949-2000"},     // Korean (Unified Hangul Code)
    {950, "windows-950-2000"},     // Traditional Chinese (Big5)
    {1250, "ibm-5346_P100-1998"},  // Central European
    {1251, "ibm-5347_P100-1998"},  // Cyrillic
    {1252, "ibm-5348_P100-1997"},  // Western
    {1253, "ibm-5349_P100-1998"},  // Greek
    {1254, "ibm-5350_P100-1998"},  // Turkish
    {1255, "ibm-9447_P100-2002"},  // Hebrew
    {1256, "ibm-9448_X100-2005"},  // Arabic
    {1257, "ibm-9449_P100-2002"},  // Baltic
    {1258, "ibm-5354_P100-1998"},  // Vietnamese
    {65001, "UTF-8"},
};

const char* IcuNameOf(int codePage) {
  for (const PageEntry& p : kPages) {
    if (p.codePage == codePage) return p.icuName;
  }
  return nullptr;
}

std::u16string Ascii16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

[[noreturn]] void RaiseUnsupported(int codePage) {
  throw EConvertError(u"Code page " + Ascii16(std::to_string(codePage)) + u" is not supported");
}

struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

// ICU converters keep conversion state and must not be shared between
// threads, so each thread keeps its own, opened on first use. Opening one
// costs a table lookup under ICU's global lock; keeping them avoids that on
// every field of every row.
UConverter* ConverterFor(int codePage) {
  thread_local std::unordered_map<int, ConverterPtr> cache;
  auto found = cache.find(codePage);
  if (found != cache.end()) return found->second.get();

  const char* name = IcuNameOf(codePage);
  if (name == nullptr) RaiseUnsupported(codePage);

  UErrorCode err = U_ZERO_ERROR;
  ConverterPtr cnv(ucnv_open(name, &err));
  if (U_FAILURE(err) || !cnv) {
    throw EConvertError(u"Code page " + Ascii16(std::to_string(codePage)) +
                        u" cannot be opened: " + Ascii16(u_errorName(err)));
  }
  // A character the page lacks becomes "?" as Windows writes it; ICU's own
  // default would be the control character SUB (0x1A) on single-byte pages,
  // which a receipt printer or a text file shows as garbage. Setting a
  // one-byte substitute also makes undecodable bytes come back as U+FFFD.
  // Best-fit guesses ("a" for "ā") stay off: they silently change names.
  err = U_ZERO_ERROR;
  ucnv_setSubstChars(cnv.get(), "?", 1, &err);
  ucnv_setFallback(cnv.get(), false);
  ucnv_setFromUCallBack(cnv.get(), UCNV_FROM_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr, &err);
  ucnv_setToUCallBack(cnv.get(), UCNV_TO_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr, &err);
  if (U_FAILURE(err)) {
    throw EConvertError(u"Code page " + Ascii16(std::to_string(codePage)) +
                        u" cannot be set up: " + Ascii16(u_errorName(err)));
  }
  UConverter* raw = cnv.get();
  cache.emplace(codePage, std::move(cnv));
  return raw;
}

}  // namespace

bool IsCodePageSupported(int codePage) { return IcuNameOf(codePage) != nullptr; }

// Both directions stream through the converter instead of using the
// one-shot ucnv_fromUChars/ucnv_toUChars, whose int32_t lengths would cap
// the size of a memo or an imported file.
std::string FromUnicode(std::u16string_view text, int codePage) {
  UConverter* cnv = ConverterFor(codePage);
  std::string out;
  if (text.empty()) return out;
  ucnv_resetFromUnicode(cnv);

  const UChar* src = text.data();
  const UChar* srcLimit = src + text.size();
  out.resize(text.size() * static_cast<size_t>(ucnv_getMaxCharSize(cnv)) + 16);
  size_t used = 0;
  for (;;) {
    char* target = out.data() + used;
    char* targetLimit = out.data() + out.size();
    UErrorCode err = U_ZERO_ERROR;
    ucnv_fromUnicode(cnv, &target, targetLimit, &src, srcLimit, nullptr, true, &err);
    used = static_cast<size_t>(target - out.data());
    if (err == U_BUFFER_OVERFLOW_ERROR) {
      out.resize(out.size() * 2);
      continue;
    }
    if (U_FAILURE(err)) {
      throw EConvertError(u"Text cannot be converted to code page " + Ascii16(std::to_string(codePage)) +
                          u": " + Ascii16(u_errorName(err)));
    }
    break;
  }
  out.resize(used);
  return out;
}

std::u16string ToUnicode(std::string_view bytes, int codePage) {
  UConverter* cnv = ConverterFor(codePage);
  std::u16string out;
  if (bytes.empty()) return out;
  ucnv_resetToUnicode(cnv);

  const char* src = bytes.data();
  const char* srcLimit = src + bytes.size();
  out.resize(bytes.size() + 16);
  size_t used = 0;
  for (;;) {
    UChar* target = out.data() + used;
    UChar* targetLimit = out.data() + out.size();
    UErrorCode err = U_ZERO_ERROR;
    ucnv_toUnicode(cnv, &target, targetLimit, &src, srcLimit, nullptr, true, &err);
    used = static_cast<size_t>(target - out.data());
    if (err == U_BUFFER_OVERFLOW_ERROR) {
      out.resize(out.size() * 2);
      continue;
    }
    if (U_FAILURE(err)) {
      throw EConvertError(u"Text cannot be converted from code page " + Ascii16(std::to_string(codePage)) +
                          u": " + Ascii16(u_errorName(err)));
    }
    break;
  }
  out.resize(used);
  return out;
}

long ToUnicodeInto(std::string_view bytes, int codePage, char16_t* out, size_t capacity) {
  UConverter* cnv = ConverterFor(codePage);
  if (bytes.empty()) return 0;
  ucnv_resetToUnicode(cnv);
  const char* src = bytes.data();
  UChar* target = out;
  UErrorCode err = U_ZERO_ERROR;
  ucnv_toUnicode(cnv, &target, out + capacity, &src, src + bytes.size(), nullptr, true, &err);
  if (err == U_BUFFER_OVERFLOW_ERROR) return -1;
  if (U_FAILURE(err)) {
    throw EConvertError(u"Text cannot be converted from code page " + Ascii16(std::to_string(codePage)) + u": " +
                        Ascii16(u_errorName(err)));
  }
  return static_cast<long>(target - out);
}
