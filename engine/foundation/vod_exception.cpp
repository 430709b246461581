/*
 * Composes the full error text once, at construction, and keeps the bare message beside it.
 */
#include "engine/foundation/vod_exception.h"

#include <utility>

#include "engine/foundation/string_utils.h"

std::u16string BuildEngineErrorText(int32_t Code, const std::u16string& Msg) {
  if (Code >= 1 && Code <= 9999) return FormatEngineText(u"ZodadudAV Error #%s ", {IntToText(Code)}) + Msg;
  return Msg;
}

// The base class is built first and only reads Msg; the move into FErrorMsg comes after, so both
// get the whole text.
EVODException::EVODException(int32_t Code, std::u16string Msg)
    : Exception(BuildEngineErrorText(Code, Msg)), FErrorCode(Code), FErrorMsg(std::move(Msg)) {}

EVODException::EVODException(int32_t Code, std::u16string Msg, int32_t Line, int32_t Column)
    : Exception(BuildEngineErrorText(Code, Msg)),
      FErrorCode(Code),
      FErrorMsg(std::move(Msg)),
      FErrorLine(Line),
      FErrorColumn(Column) {}

void RaiseAbort(const std::u16string& Msg) { throw EVODAbortException(Msg); }
