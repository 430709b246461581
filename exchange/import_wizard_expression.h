#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

#include "exchange/import_wizard.h"
#include "platform/rtl/record_layout.h"

// The expressions of the import wizard's mapping step: a target field may
// take a value computed from the source row instead of one source column.
//
// The expression is the engine's SQL expression, parsed, typed and
// evaluated by the engine's own parser, validater and evaluator; the source
// columns are its columns (typed by the values the rows hold: numbers,
// dates, logical values, else text) and the run's counts its system
// variables. The builder's functions (IIF, StrToInt, Lookup, ...) are
// written in the user's text as the builder lists them; each is either
// rewritten into the engine expression that computes it (IIF(c, a, b)
// becomes IF(c, a, b), Day(d) becomes EXTRACT(DAY FROM d)) or, where the
// engine has no equivalent, is a small function of this module that the
// engine calls as it would a routine (IsNumeric, Lookup, PadL, ...).
//
// What an expression may do: read the row, compute, and look up one value
// of a master file through Lookup. It cannot be a statement, hold a query,
// call a routine of the database or reach the session: the parser is given
// a single expression without queries or parameters, and anything else the
// grammar would take (a routine call, a cursor or session function) is
// refused by name before the expression is used.
//
// Errors: EImportError with the builder's text key ("strEParseSyntax",
// "strEParseParenthesis", "strEParseFunction", ...) and the reason.

// What Lookup may read: a field of a row of a master file, found by
// another field. The tables and fields an implementation offers are its
// choice; anything else is refused.
class TImportLookups {
 public:
  virtual ~TImportLookups() = default;
  // The type of the field; EImportError ("strEParseFunctionHeader") when the
  // table is not one offered or has no such field.
  virtual TFieldType FieldType(const QString& table, const QString& field) = 0;
  // The return field of the first row whose key field holds key; null when
  // no row does.
  virtual Variant Lookup(const QString& table, const QString& keyField, const Variant& key,
                         const QString& returnField) = 0;
};

class TImportExpression {
 public:
  // Compiles text over the source's columns. Formats: how StrToDate,
  // StrToFloat, StrToInt and IsNumeric read text. Lookups may be null (then
  // Lookup is refused).
  TImportExpression(const QString& text, const TImportSource& source, const TImportFormats& formats,
                    TImportLookups* lookups);
  ~TImportExpression();
  TImportExpression(const TImportExpression&) = delete;
  TImportExpression& operator=(const TImportExpression&) = delete;

  // The value for one row of the source (as many values as its columns),
  // with the run's counts so far as the system variables. EImportError
  // ("strEParse") when the row's values cannot be computed (a text that is
  // no number for StrToFloat, a conversion the engine refuses).
  Variant Evaluate(const std::vector<Variant>& row, const TImportStatistics& counts);

  class TImpl;

 private:
  std::unique_ptr<TImpl> impl_;
};

// What the builder lists: the functions by category, with the key of their
// description and of their parameters' names, and the text a double-click
// puts into the expression.
struct TImportFunction {
  QString Name;
  const char* Category;     // "strEBConversion", "strEBDT", ...
  const char* Description;  // "strEBIIF", ...
  QStringList Parameters;   // keys: "strEBValue", "strEBTable", ...
  QString Insert;           // "IIF(, , )"
};
const std::vector<TImportFunction>& ImportFunctions();

// The system variables (the run's counts) with the keys of their texts.
struct TImportVariable {
  QString Name;
  const char* Description;
};
const std::vector<TImportVariable>& ImportSystemVariables();

// A source column as the expression names it: quoted, so that names with
// blanks or that are words of the language ("Date") read as columns.
QString QuotedSourceColumn(const QString& name);

// What a source column holds, as the expression types it: the key of the
// builder's text for it ("strEBNumber", "strEBDateTime", "strEBBoolean",
// "strEBString").
const char* ImportColumnTypeKey(const TImportSource& source, int column);
