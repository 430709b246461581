#pragma once

#include <QString>
#include <optional>
#include <span>

#include "platform/rtl/datetime.h"

// The files the export window lists: master files and transaction files of
// the company, each with the SELECT that fixes its exported columns, their
// titles and order, and the columns its code and date ranges narrow.

struct TExportListing {
  int Item = 0;                          // its line in the window's list, from 0
  const char16_t* Caption = u"";         // the list's English text
  const char16_t* ExportName = nullptr;  // null for a heading, which lists nothing
  const char16_t* LabelKey = u"";        // the first range's label key
  const char16_t* Sql = u"";             // the listing, unranged
  const char16_t* RangeColumn = u"";
  const char16_t* RangeColumn2 = nullptr;  // the last-price files' stock codes
  const char16_t* DateColumn = nullptr;    // last-price and transaction files
  // The values the first range's look-ups offer: this query's column, or the
  // listing's own column when the query is null.
  const char16_t* LookupSql = nullptr;
  const char16_t* LookupColumn = u"";
  const char16_t* LookupSql2 = nullptr;
  const char16_t* LookupColumn2 = u"";

  bool IsHeading() const { return ExportName == nullptr; }
};

// Every line of the list, in order (48).
std::span<const TExportListing> ExportListings();

// What the range boxes hold: empty texts and empty dates are allowed.
struct TExportRangeInput {
  QString From{}, To{};
  QString From2{}, To2{};
  std::optional<TDateTime> FromDate{}, ToDate{};
};

// The listing narrowed by its ranges. The bounds go to the parameters
// "CodeFrom", "CodeTo", "StockFrom", "StockTo", "FromDate" and "ToDate", never
// into the text, so a quote or backslash in a code is only a character.
struct TRangedListing {
  QString Sql;
  QString CodeFrom, CodeTo, StockFrom, StockTo;
  TDateTime FromDate, ToDate;  // 0 when the listing has no date range
};

// An empty "to" box reaches 20 (first range) or 30 (second range) letters
// "z"; an empty "from" box starts at the empty text; bounds given the wrong
// way round are exchanged; empty dates are 1 January 1900 and 2900.
TRangedListing RangedListing(const TExportListing& listing, const TExportRangeInput& input);

class TVODQuery;
// Closes the query and gives it the ranged listing's text and bounds.
void ApplyRangedListing(TVODQuery& query, const TExportListing& listing, const TRangedListing& ranged);
