/*
 * Compiles an import expression and evaluates it for one source row at a time, using the SQL
 * engine's lexer, parser, validater and evaluator. Prepass renames the builder's functions in the
 * text, the parser makes a tree, Rewrite replaces some calls by engine expressions, Check refuses
 * what a row expression may not use, and the validater types the rest. The remaining calls run C++
 * bodies from the table in Functions(), which also feeds the builder's lists. The column values in
 * columns_ are shared state: Evaluate overwrites them, and the tree's column tokens refer to them.
 */
#include "exchange/import_wizard_expression.h"

#include <QHash>
#include <algorithm>
#include <cmath>
#include <functional>

#include "engine/foundation/data_types.h"
#include "engine/foundation/string_utils.h"
#include "engine/foundation/vod_exception.h"
#include "engine/foundation/vod_value.h"
#include "engine/sql/compiled_expr.h"
#include "engine/sql/expr_evaluator.h"
#include "engine/sql/sql_builder.h"
#include "engine/sql/sql_lexer.h"
#include "engine/sql/sql_parser.h"
#include "engine/sql/validater.h"
#include "platform/data/fields.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/text.h"

namespace {

std::u16string ExprU16(const QString& s) { return s.toStdU16String(); }
QString ExprQ(const std::u16string& s) { return QString::fromStdU16String(s); }

// The key picks the translated text and the second argument gives the detail. Being noreturn, it
// can end a branch of a function that returns a value.
[[noreturn]] void ExpressionError(const char* key, const QString& why) {
  throw EImportError(QLatin1String(key), why);
}

// The builder's own functions reach the engine's parser under a name of
// their own, so that one the engine also knows (TRIM, MAX, LOG, ...) keeps
// the builder's meaning and argument list.
const std::u16string kAliasPrefix = u"IMPORT_";

// The kinds a value of an expression may have, as the engine types them.
struct TSqlType {
  int32_t DataType = kTypeChar;
  int32_t SubType = kSubTypeVariable;
  // Zero means no length is set: SetType and AddColumn then leave the engine's length alone.
  int32_t Length = 0;
};
// Also the limit that Pad and ReplaceStr check themselves, since they build their texts outside
// the engine.
constexpr int32_t kTextResultLength = 32767;
const TSqlType kText{kTypeChar, kSubTypeVariable, kTextResultLength};
const TSqlType kFloat{kTypeFloat, 0, 0};
const TSqlType kBigInt{kTypeBigInt, 0, 0};
const TSqlType kInteger{kTypeInteger, 0, 0};
const TSqlType kBoolean{kTypeBoolean, 0, 0};
const TSqlType kTimeStamp{kTypeTimeStamp, 0, 0};

// Maps a table field's type to the type the validater works with. Currency and BCD fields are
// computed as floating point, and a type not listed counts as text, with the greatest length when
// no size is given.
TSqlType SqlTypeOf(TFieldType t, int size) {
  switch (t) {
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftWord:
    case TFieldType::ftAutoInc: return kInteger;
    case TFieldType::ftLargeint: return kBigInt;
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency:
    case TFieldType::ftBCD: return kFloat;
    case TFieldType::ftBoolean: return kBoolean;
    case TFieldType::ftDate: return {kTypeDate, 0, 0};
    case TFieldType::ftTime: return {kTypeTime, 0, 0};
    case TFieldType::ftDateTime: return kTimeStamp;
    default: return {kTypeChar, kSubTypeVariable, size > 0 ? size : kTextResultLength};
  }
}

// What the registered functions are given besides their arguments.
struct TCallContext {
  const TImportFormats& Formats;
  // May be null. Rewrite refuses a Lookup call in that case, so the Lookup body can use it without
  // a test.
  TImportLookups* Lookups;
};

using TArgs = std::vector<Variant>;
using TBody = std::function<Variant(const TArgs&, TCallContext&)>;
// A rewrite into engine SQL text from the arguments' trees and texts.
using TRewrite =
    std::function<std::u16string(const std::vector<TVODExprToken*>& nodes, const std::vector<std::u16string>& texts)>;

// One function of the builder. It has a Rewrite, which turns the call into engine SQL while
// compiling, or a Body, which is called during evaluation; Substitute has neither and is handled
// by name of method in TImpl::Rewrite.
struct TFunctionDef {
  const char16_t* Name;
  const char* Category;
  const char* Description;
  std::vector<const char*> Parameters;
  // Checked in TImpl::Rewrite before a rewrite or body runs, so these can index their required
  // arguments without testing the count. It also sets the number of commas in Insert.
  int MinArgs;
  int MaxArgs;  // -1: any number from MinArgs
  QString Insert;
  TRewrite Rewrite;                // an engine expression, or
  TSqlType Result;                 // a registered function: its result,
  std::vector<TSqlType> ArgTypes;  // its parameters (the last repeats),
  TBody Body;                      // and what it computes
};

// "(a)" for an argument that becomes an operand of an operator.
std::u16string P(const std::u16string& s) { return u"(" + s + u")"; }

// Adapts a rewrite that needs the argument texts alone to the TRewrite signature, dropping the
// trees.
TRewrite FromTexts(std::function<std::u16string(const std::vector<std::u16string>&)> f) {
  return [f = std::move(f)](const std::vector<TVODExprToken*>&, const std::vector<std::u16string>& a) { return f(a); };
}
// Renames a call and keeps its arguments: Power(2, 3) becomes POWER(2, 3), and no arguments give
// an empty pair of parentheses. The commas separate the arguments, so they need no parentheses of
// their own.
TRewrite Call(const char16_t* engineName) {
  return FromTexts([engineName](const std::vector<std::u16string>& a) {
    std::u16string s = engineName;
    s += u"(";
    for (size_t i = 0; i < a.size(); ++i) s += (i ? u", " : u"") + a[i];
    return s + u")";
  });
}
// Day(x) becomes EXTRACT(DAY FROM x); the other parts of a date or time follow the same form.
TRewrite Extract(const char16_t* part) {
  return FromTexts([part](const std::vector<std::u16string>& a) { return u"EXTRACT(" + std::u16string(part) + u" FROM " + a[0] + u")"; });
}

QString ArgText(const Variant& v) { return v.IsNullOrEmpty() ? QString() : ExprQ(v.AsString()); }

// Converts through a temporary field of the wanted type, so that StrToDate, StrToFloat and
// StrToInt read a text by the same rules and formats as the import itself. Null or empty input
// gives null, and a failed conversion leaves as EImportError, which IsNumeric relies on.
Variant ConvertedArg(const Variant& v, TFieldType type, TCallContext& c) {
  if (v.IsNullOrEmpty()) return Variant::Null();
  const std::unique_ptr<TField> f = CreateFieldForType(type, 0);
  f->SetFieldName(QStringLiteral("Value"));
  try {
    return ConvertImportValue(v, *f, c.Formats);
  } catch (const EConvertError& e) {
    ExpressionError("strEParse", ExprQ(e.Message()));
  }
}

Variant TextTest(const TArgs& a, bool (*test)(const QString&, const QString&, Qt::CaseSensitivity)) {
  // An empty search text counts as not found; Qt itself would say that every text contains the
  // empty one.
  if (a[0].IsNullOrEmpty() || a[1].IsNullOrEmpty()) return Variant(false);
  // The third argument is optional, and leaving it out or giving null means that case matters.
  const bool ignoreCase = a.size() > 2 && !a[2].IsNullOrEmpty() && a[2].AsBoolean();
  return Variant(test(ArgText(a[0]), ArgText(a[1]), ignoreCase ? Qt::CaseInsensitive : Qt::CaseSensitive));
}

// Widens a text to the given width with the first character of the fill, or with spaces: PadL('7',
// 3, '0') gives '007'. A null text or an empty width gives null.
Variant Pad(const TArgs& a, bool left) {
  if (a[0].IsNull() || a[1].IsNullOrEmpty()) return Variant::Null();
  const QString s = ArgText(a[0]);
  const int64_t width = a[1].AsInt64();
  // Tested before the padding is made, so an excessive width does not first allocate a huge text.
  if (width > kTextResultLength) ExpressionError("strEParse", QStringLiteral("%1 characters are more than a text can hold.").arg(width));
  const QString fill = a.size() > 2 && !ArgText(a[2]).isEmpty() ? ArgText(a[2]).left(1) : QStringLiteral(" ");
  // A text that is already wide enough is returned whole, not cut. This also keeps the repeat
  // count below from being negative.
  if (width <= s.size()) return Variant(ExprU16(s));
  const QString padding = fill.repeated(static_cast<qsizetype>(width - s.size()));
  return Variant(ExprU16(left ? padding + s : s + padding));
}

// Avg, Max, Min and Sum over their arguments, leaving out the empty ones;
// none at all gives empty.
Variant OverNumbers(const TArgs& a, int kind) {
  // The kinds are 1 for the maximum, 2 for the minimum, 3 for the average and anything else for
  // the sum. Kind 3 sums first and divides at the end.
  double result = 0;
  int count = 0;
  for (const Variant& v : a) {
    if (v.IsNullOrEmpty()) continue;
    const double d = v.AsDouble();
    // The first value starts the result. Starting from the 0 above would make the maximum of -5
    // and -3 come out as 0.
    if (count == 0) result = d;
    else if (kind == 1) result = std::max(result, d);
    else if (kind == 2) result = std::min(result, d);
    else result += d;
    ++count;
  }
  if (count == 0) return Variant::Null();
  // Divides by the values that were present: Avg(4, empty, 8) is 12 / 2 = 6, not 12 / 3.
  return Variant(kind == 3 ? result / count : result);
}

const std::vector<TFunctionDef>& Functions() {
  using V = std::vector<std::u16string>;
  // Built once on first use and not changed afterwards, so the pointers FindFunction returns into
  // it stay valid. The order here is also the order of the builder's lists.
  static const std::vector<TFunctionDef> defs = [] {
    std::vector<TFunctionDef> d;
    // Adds a function that disappears while compiling. The result type, argument types and body
    // stay empty, and the engine types the expression that takes the call's place.
    auto rewrite = [&](const char16_t* name, const char* category, const char* description,
                       std::vector<const char*> params, int min, int max, TRewrite r) {
      TFunctionDef f{name, category, description, std::move(params), min, max, {}, std::move(r), {}, {}, {}};
      d.push_back(std::move(f));
    };
    // Adds a function that stays a call in the tree; its result and argument types are what the
    // validater is told about it.
    auto registered = [&](const char16_t* name, const char* category, const char* description,
                          std::vector<const char*> params, int min, int max, TSqlType result,
                          std::vector<TSqlType> args, TBody body) {
      TFunctionDef f{name, category, description, std::move(params), min, max, {}, {}, result, std::move(args),
                     std::move(body)};
      d.push_back(std::move(f));
    };
    const char* conv = "strEBConversion";
    const char* dt = "strEBDT";
    const char* math = "strEBMath";
    const char* flow = "strEBFlow";
    const char* agg = "strEBAggregate";
    const char* str = "strEBStrCategory";
    const char* data = "strEBDataSources";
    const char* ops = "strEBOperators";

    // Operators: joining two values as text.
    rewrite(u"Add", ops, "strEBAdd", {"strEBValue", "strEBValue"}, 2, 2, FromTexts([](const V& a) {
              // Both sides are cast because they may be of any type: Add(Qty, 'kg') becomes
              // (CAST(Qty AS VARCHAR) || CAST('kg' AS VARCHAR)).
              return u"(CAST(" + a[0] + u" AS VARCHAR) || CAST(" + a[1] + u" AS VARCHAR))";
            }));

    // Conversion.
    auto chr = [](const TArgs& a, TCallContext&) {
      if (a[0].IsNullOrEmpty()) return Variant::Null();
      const int64_t code = a[0].AsInt64();
      // Refuses zero, negative codes, codes beyond the end of Unicode and the surrogate range,
      // whose codes stand for no character by themselves.
      if (code <= 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        ExpressionError("strEParse", QStringLiteral("%1 is the code of no character.").arg(code));
      const char32_t c = static_cast<char32_t>(code);
      return Variant(ExprU16(QString::fromUcs4(&c, 1)));
    };
    // The length is 2 because a character above U+FFFF takes two UTF-16 units; code 128512, for
    // one, becomes a surrogate pair.
    registered(u"Char", conv, "strEBChar", {"strEBCharCode"}, 1, 1, {kTypeChar, kSubTypeVariable, 2}, {kBigInt}, chr);
    registered(u"CHR", conv, "strEBCHR", {"strEBCharCode"}, 1, 1, {kTypeChar, kSubTypeVariable, 2}, {kBigInt}, chr);
    registered(u"ORD", conv, "strEBORD", {"strEBSubStringText"}, 1, 1, kInteger, {kText}, [](const TArgs& a, TCallContext&) {
      const QString s = ArgText(a[0]);
      if (s.isEmpty()) return Variant::Null();
      // Goes through UCS-4 so that a surrogate pair counts as one character and gives its full
      // code, the reverse of CHR. ORD('A') is 65, and characters after the first are ignored.
      return Variant(static_cast<int32_t>(s.toUcs4().value(0)));
    });
    registered(u"DateToStr", conv, "strEBDateToStr", {"strEBValue"}, 1, 1, {kTypeChar, kSubTypeVariable, 10}, {kTimeStamp},
               [](const TArgs& a, TCallContext&) {
                 if (a[0].IsNullOrEmpty()) return Variant::Null();
                 // The exchange's own date form, as the export writes it.
                 const DateParts p = DecodeDate(a[0].AsDateTime());
                 // Day and month are padded to two digits and the year to four, which fills the
                 // declared length of 10: 5 March 2024 gives 05/03/2024.
                 return Variant(ExprU16(QStringLiteral("%1/%2/%3")
                                        .arg(p.Day, 2, 10, QLatin1Char('0'))
                                        .arg(p.Month, 2, 10, QLatin1Char('0'))
                                        .arg(p.Year, 4, 10, QLatin1Char('0'))));
               });
    registered(u"FloatToStr", conv, "strEBFloatToStr", {"strEBValue"}, 1, 1, {kTypeChar, kSubTypeVariable, 40}, {kFloat},
               [](const TArgs& a, TCallContext&) {
                 return a[0].IsNullOrEmpty() ? Variant::Null() : Variant(FloatToStr(a[0].AsDouble()));
               });
    registered(u"IntToStr", conv, "strEBIntToStr", {"strEBValue"}, 1, 1, {kTypeChar, kSubTypeVariable, 24}, {kBigInt},
               [](const TArgs& a, TCallContext&) {
                 return a[0].IsNullOrEmpty() ? Variant::Null() : Variant(IntToStr(a[0].AsInt64()));
               });
    rewrite(u"VarToStr", conv, "strEBVarToStr", {"strEBValue"}, 1, 1,
            FromTexts([](const V& a) { return u"CAST(" + a[0] + u" AS VARCHAR)"; }));
    // A maximum of -1 leaves the number of arguments open, so Coalesce(A, B, C) passes the count
    // check as well.
    rewrite(u"Coalesce", conv, "strEBCoalesce", {"strEBValue", "strEBValue"}, 2, -1, Call(u"COALESCE"));
    registered(u"StrToDate", conv, "strEBStrToDate", {"strEBSubStringText"}, 1, 1, kTimeStamp, {kText},
               [](const TArgs& a, TCallContext& c) { return ConvertedArg(a[0], TFieldType::ftDateTime, c); });
    registered(u"StrToFloat", conv, "strEBStrToFloat", {"strEBSubStringText"}, 1, 1, kFloat, {kText},
               [](const TArgs& a, TCallContext& c) { return ConvertedArg(a[0], TFieldType::ftFloat, c); });
    registered(u"StrToInt", conv, "strEBStrToInt", {"strEBSubStringText"}, 1, 1, kBigInt, {kText},
               [](const TArgs& a, TCallContext& c) { return ConvertedArg(a[0], TFieldType::ftLargeint, c); });

    // Date and time.
    rewrite(u"DatePart", dt, "strEBDatePart", {"strEBValue"}, 1, 1,
            FromTexts([](const V& a) { return u"CAST(" + a[0] + u" AS DATE)"; }));
    rewrite(u"TimePart", dt, "strEBTimePart", {"strEBValue"}, 1, 1,
            FromTexts([](const V& a) { return u"CAST(" + a[0] + u" AS TIME)"; }));
    rewrite(u"Day", dt, "strEBDay", {"strEBValue"}, 1, 1, Extract(u"DAY"));
    rewrite(u"Month", dt, "strEBMonth", {"strEBValue"}, 1, 1, Extract(u"MONTH"));
    rewrite(u"Year", dt, "strEBYear", {"strEBValue"}, 1, 1, Extract(u"YEAR"));
    rewrite(u"Hour", dt, "strEBHour", {"strEBValue"}, 1, 1, Extract(u"HOUR"));
    rewrite(u"Minute", dt, "strEBMinute", {"strEBValue"}, 1, 1, Extract(u"MINUTE"));
    rewrite(u"Second", dt, "strEBSecond", {"strEBValue"}, 1, 1, Extract(u"SECOND"));
    // The engine's name is a keyword written without parentheses, so Call, which adds them, cannot
    // be used.
    rewrite(u"GetDate", dt, "strEBGetDate", {}, 0, 0, FromTexts([](const V&) { return std::u16string(u"CURRENT_TIMESTAMP"); }));

    // Mathematics.
    rewrite(u"Abs", math, "strEBAbs", {"strEBValue"}, 1, 1, Call(u"ABS"));
    rewrite(u"Exp", math, "strEBExp", {"strEBExponent"}, 1, 1, Call(u"EXP"));
    // The part after the decimal point, with the sign kept: Frac(-2.75) is -2.75 - TRUNC(-2.75) =
    // -0.75.
    rewrite(u"Frac", math, "strEBFrac", {"strEBValue"}, 1, 1,
            FromTexts([](const V& a) { return u"(" + P(a[0]) + u" - TRUNC(" + a[0] + u"))"; }));
    rewrite(u"Int", math, "strEBInt", {"strEBValue"}, 1, 1, Call(u"TRUNC"));
    rewrite(u"Ln", math, "strEBLn", {"strEBValue"}, 1, 1, Call(u"LN"));
    // One argument gives the logarithm to base 10. With a base it divides two natural logarithms:
    // Log(8, 2) is LN(8) / LN(2), which is 3.
    rewrite(u"Log", math, "strEBLog", {"strEBValue", "strEBBase"}, 1, 2, FromTexts([](const V& a) {
              return a.size() == 1 ? u"LOG10(" + a[0] + u")" : u"(LN(" + a[0] + u") / LN(" + a[1] + u"))";
            }));
    rewrite(u"Power", math, "strEBPower", {"strEBBase", "strEBExponent"}, 2, 2, Call(u"POWER"));
    rewrite(u"Random", math, "strEBRandom", {"strEBRange"}, 0, 1, Call(u"RAND"));
    rewrite(u"Round", math, "strEBRound", {"strEBValue", "strEBExponent"}, 1, 2, Call(u"ROUND"));
    // The operands need their parentheses: Sqr(A + 1) must become ((A + 1) * (A + 1)), as A + 1 *
    // A + 1 would multiply first.
    rewrite(u"Sqr", math, "strEBSqr", {"strEBValue"}, 1, 1, FromTexts([](const V& a) { return u"(" + P(a[0]) + u" * " + P(a[0]) + u")"; }));
    rewrite(u"Sqrt", math, "strEBSqrt", {"strEBValue"}, 1, 1, Call(u"SQRT"));
    // Percent(200, 15) becomes ((200) * (15) / 100), which is 30.
    rewrite(u"Percent", math, "strEBPercent", {"strEBValue", "strEBPercent"}, 2, 2,
            FromTexts([](const V& a) { return u"(" + P(a[0]) + u" * " + P(a[1]) + u" / 100)"; }));

    // Program flow.
    rewrite(u"IIF", flow, "strEBIIF", {"strEBBoolean", "strEBValue", "strEBValue"}, 3, 3, Call(u"IF"));
    rewrite(u"IsNull", flow, "strEBIsNull", {"strEBValue"}, 1, 1, FromTexts([](const V& a) { return u"(" + P(a[0]) + u" IS NULL)"; }));
    registered(u"IsAlpha", flow, "strEBIsAlpha:", {"strEBSubStringText"}, 1, 1, kBoolean, {kText},
               [](const TArgs& a, TCallContext&) {
                 const QString s = ArgText(a[0]);
                 // The test for an empty text is needed because all_of is true for an empty range.
                 return Variant(!s.isEmpty() && std::all_of(s.begin(), s.end(), [](QChar ch) { return ch.isLetter(); }));
               });
    registered(u"IsNumeric", flow, "strEBIsNumeric", {"strEBSubStringText"}, 1, 1, kBoolean, {kText},
               [](const TArgs& a, TCallContext& c) {
                 // A blank text is settled here, because ConvertedArg returns null for an empty
                 // one and there would be no number to test.
                 if (ArgText(a[0]).trimmed().isEmpty()) return Variant(false);
                 try {
                   // Takes the same path as StrToFloat, so what counts as a number depends on the
                   // import's formats. A text that does not convert gives False and does not fail
                   // the row; infinity and NaN give False too.
                   const Variant v = ConvertedArg(a[0], TFieldType::ftFloat, c);
                   return Variant(std::isfinite(v.AsDouble()));
                 } catch (const EImportError&) {
                   return Variant(false);
                 }
               });
    registered(u"IsContain", flow, "strEBIsContain", {"strEBSubStringText", "strEBValue", "strEBIgnoreCase"}, 2, 3, kBoolean,
               {kText, kText, kBoolean}, [](const TArgs& a, TCallContext&) {
                 return TextTest(a, [](const QString& s, const QString& t, Qt::CaseSensitivity cs) { return s.contains(t, cs); });
               });
    registered(u"IsStartsWith", flow, "strEBIsStartsWith", {"strEBSubStringText", "strEBValue", "strEBIgnoreCase"}, 2, 3,
               kBoolean, {kText, kText, kBoolean}, [](const TArgs& a, TCallContext&) {
                 return TextTest(a, [](const QString& s, const QString& t, Qt::CaseSensitivity cs) { return s.startsWith(t, cs); });
               });
    registered(u"IsEndsWith", flow, "strEBIsEndsWith", {"strEBSubStringText", "strEBValue", "strEBIgnoreCase"}, 2, 3,
               kBoolean, {kText, kText, kBoolean}, [](const TArgs& a, TCallContext&) {
                 return TextTest(a, [](const QString& s, const QString& t, Qt::CaseSensitivity cs) { return s.endsWith(t, cs); });
               });

    // Aggregates over their arguments: the row is all an import expression
    // sees.
    registered(u"Avg", agg, "strEBAvg", {"strEBValue", "strEBValue"}, 1, -1, kFloat, {kFloat},
               [](const TArgs& a, TCallContext&) { return OverNumbers(a, 3); });
    // A rewrite, unlike its neighbours, so that it can count values of any type and not just
    // numbers. Count(A, B) becomes (IF((A) IS NULL, 0, 1) + IF((B) IS NULL, 0, 1)).
    rewrite(u"Count", agg, "strEBCount", {"strEBValue", "strEBValue"}, 1, -1, FromTexts([](const V& a) {
              std::u16string s = u"(";
              for (size_t i = 0; i < a.size(); ++i) s += (i ? u" + IF(" : u"IF(") + P(a[i]) + u" IS NULL, 0, 1)";
              return s + u")";
            }));
    // The single argument type stands for all the arguments, since GetFunctionParam repeats the
    // last one; all of them are taken as floating point.
    registered(u"Max", agg, "strEBMax", {"strEBValue", "strEBValue"}, 1, -1, kFloat, {kFloat},
               [](const TArgs& a, TCallContext&) { return OverNumbers(a, 1); });
    registered(u"Min", agg, "strEBMin", {"strEBValue", "strEBValue"}, 1, -1, kFloat, {kFloat},
               [](const TArgs& a, TCallContext&) { return OverNumbers(a, 2); });
    registered(u"Sum", agg, "strEBSum", {"strEBValue", "strEBValue"}, 1, -1, kFloat, {kFloat},
               [](const TArgs& a, TCallContext&) { return OverNumbers(a, 0); });

    // Texts.
    rewrite(u"Length", str, "strEBLength", {"strEBSubStringText"}, 1, 1, Call(u"CHAR_LENGTH"));
    rewrite(u"Lower", str, "strEBLower", {"strEBSubStringText"}, 1, 1, Call(u"LOWER"));
    rewrite(u"Upper", str, "strEBUpper", {"strEBSubStringText"}, 1, 1, Call(u"UPPER"));
    rewrite(u"Pos", str, "strEBPos", {"strEBValue", "strEBSubStringText"}, 2, 2, Call(u"POSITION"));
    // Replaces one text by another. ReplaceStr('aXbX', 'x', '-', True, False) ignores case and
    // stops after the first match, giving 'a-bX'.
    registered(u"ReplaceStr", str, "strEBReplaceStr",
               {"strEBSubStringText", "strEBOld", "strEBNew", "strEBIgnoreCase", "strEBReplaceAll"}, 3, 5, kText,
               {kText, kText, kText, kBoolean, kBoolean}, [](const TArgs& a, TCallContext&) {
                 if (a[0].IsNull()) return Variant::Null();
                 QString s = ArgText(a[0]);
                 const QString old = ArgText(a[1]);
                 const QString now = ArgText(a[2]);
                 const Qt::CaseSensitivity cs =
                     a.size() > 3 && !a[3].IsNullOrEmpty() && a[3].AsBoolean() ? Qt::CaseInsensitive : Qt::CaseSensitive;
                 // Replacing all matches is the default, when the fifth argument is left out and
                 // also when it is null.
                 const bool all = a.size() <= 4 || a[4].IsNullOrEmpty() || a[4].AsBoolean();
                 // With an empty search text Qt would insert the new text between all characters,
                 // so the text is returned as it came.
                 if (old.isEmpty()) return Variant(ExprU16(s));
                 if (all) {
                   s.replace(old, now, cs);
                 } else if (const qsizetype at = s.indexOf(old, 0, cs); at >= 0) {
                   s.replace(at, old.size(), now);
                 }
                 // Can be tested only after replacing, since the growth depends on the number of
                 // matches.
                 if (s.size() > kTextResultLength) ExpressionError("strEParse", QStringLiteral("The text grows past what a text can hold."));
                 return Variant(ExprU16(s));
               });
    rewrite(u"SubString", str, "strEBSubString", {"strEBSubStringText", "strEBValue", "strEBLength"}, 2, 3,
            FromTexts([](const V& a) {
              // SubString('ABCDE', 2, 3) becomes SUBSTRING('ABCDE' FROM 2 FOR 3), which is 'BCD';
              // positions count from 1. Without a length the FOR part is left out and the rest of
              // the text is taken.
              return u"SUBSTRING(" + a[0] + u" FROM " + a[1] + (a.size() > 2 ? u" FOR " + a[2] : std::u16string()) + u")";
            }));
    registered(u"PadL", str, "strEBPadL", {"strEBSubStringText", "strEBLength", "strEBChar"}, 2, 3, kText,
               {kText, kBigInt, kText}, [](const TArgs& a, TCallContext&) { return Pad(a, true); });
    registered(u"PadR", str, "strEBPadR", {"strEBSubStringText", "strEBLength", "strEBChar"}, 2, 3, kText,
               {kText, kBigInt, kText}, [](const TArgs& a, TCallContext&) { return Pad(a, false); });
    rewrite(u"Trim", str, "strEBTrim", {"strEBSubStringText"}, 1, 1, Call(u"ALLTRIM"));
    rewrite(u"TrimLeft", str, "strEBTrimLeft", {"strEBSubStringText"}, 1, 1, Call(u"LTRIM"));
    rewrite(u"TrimRight", str, "strEBTrimRight", {"strEBSubStringText"}, 1, 1, Call(u"RTRIM"));

    // Data sources: a value of a master file, and a value put for another.
    registered(u"Lookup", data, "strEBLookup", {"strEBTable", "strEBLookupField", "strEBValue", "strEBReturnField"}, 4, 4,
               kText, {kText, kText, kText, kText}, [](const TArgs& a, TCallContext& c) {
                 // An empty key finds nothing by definition, so the master table is not asked.
                 if (a[2].IsNullOrEmpty()) return Variant::Null();
                 return c.Lookups->Lookup(ArgText(a[0]), ArgText(a[1]), a[2], ArgText(a[3]));
               });
    // Has neither a rewrite nor a body: the member function Substitute of TImpl builds its text,
    // because it needs the trees of the two lists and not just their texts.
    d.push_back({u"Substitute", data, "strEBSubstitute", {"strEBValue", "strEBSourceValues", "strEBResultValues"}, 3, 3,
                 {}, {}, {}, {}, {}});
    // Makes the text the builder inserts, with one comma fewer than the required arguments: IIF
    // gives "IIF(, , )" and Random gives "Random()". Optional arguments are not hinted at here.
    // The builder computes its cursor step from this form, so the name must stay directly before
    // the parenthesis.
    for (TFunctionDef& f : d) {
      QString insert = QString::fromUtf16(f.Name) + u'(';
      for (size_t i = 1; i < static_cast<size_t>(std::max(f.MinArgs, 0)); ++i) insert += QStringLiteral(", ");
      f.Insert = insert + u')';
    }
    return d;
  }();
  return defs;
}

// Names match without regard to case. Null means that the name is none of the builder's.
const TFunctionDef* FindFunction(std::u16string_view name) {
  for (const TFunctionDef& f : Functions())
    if (CompareTextIgnoreCase(name, f.Name) == 0) return &f;
  return nullptr;
}

// Trim becomes IMPORT_TRIM. The alias is longer than the typed name by exactly the prefix, which
// is what UserColumn has to take off again.
std::u16string AliasOf(const TFunctionDef& f) { return kAliasPrefix + UpperCase(f.Name); }

// The reverse of AliasOf. A name without the prefix, or the bare prefix, gives null, which callers
// treat as an unknown function.
const TFunctionDef* FromAlias(std::u16string_view name) {
  if (name.size() <= kAliasPrefix.size() || CompareTextIgnoreCase(name.substr(0, kAliasPrefix.size()), kAliasPrefix) != 0)
    return nullptr;
  return FindFunction(name.substr(kAliasPrefix.size()));
}

// The engine's text of a subtree, as its builder writes it back.
std::u16string BuildText(const TVODExprToken* t) {
  // Rewrite calls this on arguments that are already rewritten, so the text holds engine SQL and
  // can be put into a larger fragment.
  TVODExprBuilder b;
  b.IndentationLevel = -1;
  b.BuildExpr(t);
  return b.GetExpressionLiteral();
}

// Operations an import expression has no business with: the cursor, the
// statement, the session and the database, existence tests (which take
// queries) and the running aggregates.
bool Refused(TVODTokenOperator op) {
  switch (op) {
    case toABORTED:
    case toBOF:
    case toEOF:
    case toCOLCOUNT:
    case toCOLNAME:
    case toSENSITIVE:
    case toROWCOUNT:
    case toROWSAFFECTED:
    case toSTMTRESULT:
    case toERRORCODE:
    case toERRORMSG:
    case toLASTIDENTITY:
    case toLOADINGUPDATES:
    case toOPERATION:
    case toINTRANS:
    case toCURCOMPUTER:
    case toCURDATABASE:
    case toCURUSER:
    case toCURVERSION:
    case toEXISTS:
    case toCARDINALITY:
    case toRUNSUM: return true;
    // The engine's own aggregates run over rows and are refused as well. The builder's Sum, Max
    // and the like are not affected, because they were renamed before parsing.
    default: return IsAggregateOp(op);
  }
}

// Kinds of token that reach outside the source row, such as queries, tables, parameters and
// variables. A plain column reference is not among them, since that is how source fields are
// named.
bool RefusedKind(TVODTokenType t) {
  switch (t) {
    case ttQUERY:
    case ttTABLEREF:
    case ttPROCREF:
    case ttPARAMREF:
    case ttDYNPARAMREF:
    case ttVARIABLEREF:
    case ttARRAYREF:
    case ttARRAYELEMENTREF:
    case ttROWVARIABLE:
    case ttROWCOLUMNREF:
    case ttSELECTCOLUMNREF:
    case ttLINKEDCOLUMNREF:
    case ttSTATEMENT: return true;
    default: return false;
  }
}

// A value that lends a column's current value to the tokens that name it.
class TColumnReference : public TVODReferenceValue {
 public:
  TColumnReference(TVODValue* target) : TVODReferenceValue(kCharacterSetUnicode), target_(target) {}
  TVODValue* GetReferencedValue() override { return target_; }

 private:
  // Not owned: it belongs to a TColumn of the TImpl, which has to outlive the tokens.
  TVODValue* target_;
};

struct TColumn {
  QString Name;
  TSqlType Type;
  // Held through a pointer so that the value keeps its address when its TColumn moves as the
  // vector grows; the tokens' references point at the value itself.
  std::unique_ptr<TVODContainedValue> Value;
};

// A source column's kind from the values its rows hold: all numbers, all
// dates, all logical values, or else text, as long as the longest.
enum class TColumnKind { Number, Date, Logical, Text };
// Finds the one kind all non-empty cells share; a mixture is text. The cells 12, empty and 'n/a'
// give number, nothing, text, and so a text column. A column without any value is text too, with a
// longest length of 1.
TColumnKind KindOfColumn(const TImportSource& source, size_t c, int64_t* longest = nullptr) {
  int kind = 0;  // 0 none yet, 1 number, 2 date, 3 logical, 4 text
  int64_t most = 1;
  for (const auto& row : source.Rows) {
    // Rows may be shorter than the list of columns; a cell that is not there is treated like an
    // empty one.
    if (c >= row.size() || row[c].IsNullOrEmpty()) continue;
    const Variant& v = row[c];
    int k = 4;
    if (v.IsNumeric()) k = 1;
    else if (v.Type() == VarType::Date) k = 2;
    else if (v.Type() == VarType::Boolean) k = 3;
    else if (const std::u16string* s = v.IfString(); s && s->empty()) continue;
    // Measured on the text form of all kinds, because a number in a mixed column will be handed
    // over as text and must fit as well.
    most = std::max<int64_t>(most, static_cast<int64_t>(v.AsString().size()));
    // Once two kinds have met, 4 stays: no later cell can turn the column back into numbers or
    // dates.
    kind = kind == 0 || kind == k ? k : 4;
  }
  if (longest) *longest = most;
  return kind == 1 ? TColumnKind::Number : kind == 2 ? TColumnKind::Date : kind == 3 ? TColumnKind::Logical : TColumnKind::Text;
}

}  // namespace

// ---------------------------------------------------------------------------

class TImportExpression::TImpl : public TVODCompiledExpr {
 public:
  // The order matters. Columns must exist before compiling, since ResolveReference looks names up;
  // source columns go before system variables, because Evaluate counts on their positions and the
  // first column of a name wins; and the evaluator needs the finished tokens. A faulty text throws
  // EImportError from here.
  TImpl(const QString& text, const TImportSource& source, const TImportFormats& formats, TImportLookups* lookups)
      : formats_(formats), lookups_(lookups), validater_(true), evaluator_(*this) {
    TypeColumns(source);
    for (const TImportVariable& v : ImportSystemVariables()) AddColumn(v.Name, kBigInt);
    userText_ = text;
    SetExpression(Prepass(ExprU16(text)));
    Compile();
    evaluator_.Initialize(Tokens());
  }
  // The tokens refer to the values in columns_ and were prepared by evaluator_, so they are
  // released here, while both members still exist.
  ~TImpl() override {
    if (Tokens() != nullptr) evaluator_.Reset(Tokens());
    Clear();
  }

  Variant Evaluate(const std::vector<Variant>& row, const TImportStatistics& counts) {
    // Keeps extra cells of a row from running on into the system variables, which follow the
    // source columns in the same vector.
    const size_t n = std::min(row.size(), sourceColumns_);
    for (size_t i = 0; i < n; ++i) SetColumn(columns_[i], row[i]);
    // Must stay in the order of ImportSystemVariables(), as the values are matched by position and
    // not by name.
    const int64_t values[] = {counts.TotalCount,   counts.TotalImported, counts.TotalAdded, counts.TotalDeleted,
                              counts.TotalUpdated, counts.ErrorCount,    counts.TotalSkipped};
    for (size_t i = 0; i < std::size(values); ++i) columns_[sourceColumns_ + i].Value->SetAsLargeInt(values[i]);
    // An EImportError from a function body already carries its key and passes unchanged; another
    // engine exception is turned into one with the general key.
    try {
      evaluator_.Evaluate(Tokens());
      return Tokens()->Value()->AsVariant();
    } catch (const EImportError&) {
      throw;
    } catch (const Exception& e) {
      ExpressionError("strEParse", ExprQ(e.Message()));
    }
  }

  // --- The compiled expression's hooks ---
  std::u16string GetTypeName() const override { return u"import expression"; }

  // The stage is set before each step because RaiseError words a fault by it. Check comes after
  // Rewrite, so it judges the final tree, including the pieces made from the builder's functions.
  // Row values are allowed so that the lists of Substitute can be parsed.
  TVODExprTokenPtr ParseTokens() override {
    stage_ = TStage::Parse;
    parser_.Initialize(*this);
    TVODExprTokenPtr root = parser_.ParseExpr({poAllowRowValues});
    stage_ = TStage::Rewrite;
    root = Rewrite(std::move(root));
    Check(root.get());
    stage_ = TStage::Validate;
    return root;
  }
  void ValidateTokens() override {
    stage_ = TStage::Validate;
    validater_.Initialize(this);
    validater_.RequiredDataType = 0;
    validater_.RequiredSubType = 0;
    validater_.Validate();
  }
  void GetSourceTableName(const TVODExprToken*, std::u16string& name) override { name = u"Source"; }
  // Gives the validater the types it cannot know: a column's from the source data, a function's
  // from the table. References of other kinds are left as they are.
  void ResolveReference(TVODExprToken* token, TVODTokenType kind) override {
    if (kind == ttCOLUMNREF) {
      const TColumn* c = FindColumn(ExprQ(token->Name));
      if (c == nullptr)
        ExpressionError("strEParse", QStringLiteral("There is no source field named \"%1\".").arg(ExprQ(token->Name)));
      SetType(token, c->Type);
      return;
    }
    if (kind != ttFUNCREF) return;
    const TFunctionDef* f = FromAlias(token->Name);
    // Rewritten functions are gone from the tree by now, so a call that has no body here is not
    // one of the builder's.
    if (f == nullptr || !f->Body) UnknownFunction(token->Name);
    TSqlType result = f->Result;
    // Lookup has no fixed type. Its result takes the type of the return field, and its key that of
    // the lookup field, which is kept for GetFunctionParam; so the call must be resolved before
    // its parameters are asked for.
    if (QStringView(f->Name) == u"Lookup") {
      result = LookupType(token, 3);
      lookupKeyType_ = LookupType(token, 1);
    }
    SetType(token, result);
  }
  // Describes one parameter of a registered function as a typed token, or returns null when there
  // is no such parameter.
  TVODExprTokenPtr GetFunctionParam(const std::u16string& name, int32_t index) override {
    const TFunctionDef* f = FromAlias(name);
    if (f == nullptr || !f->Body || f->ArgTypes.empty()) return nullptr;
    if (f->MaxArgs >= 0 && index >= f->MaxArgs) return nullptr;
    // The last type repeats: Avg lists one type, so its index 5 becomes min(5, 0) = 0 and is
    // floating point like the first.
    TSqlType t = f->ArgTypes[std::min(static_cast<size_t>(index), f->ArgTypes.size() - 1)];
    if (QStringView(f->Name) == u"Lookup" && index == 2) t = lookupKeyType_;
    auto param = std::make_unique<TVODExprToken>(ttPARAM, toNONE);
    SetType(param.get(), t);
    return param;
  }
  // Every fault of the parser and the validater comes here: it leaves as
  // the builder's error.
  void RaiseError(const std::u16string& message, int32_t line, int32_t column) override {
    // The alias prefix is taken out of the message, so that the user reads the function name as
    // typed.
    QString why = ExprQ(message).replace(ExprQ(kAliasPrefix), QString(), Qt::CaseInsensitive);
    const char* key = "strEParse";
    if (stage_ == TStage::Parse) {
      // Positions in the user's text: the renamed function names are
      // longer than what was typed.
      column = UserColumn(line, column);
      // The key is chosen from the wording of the parser's message, so it depends on those
      // phrases. The tests for a parenthesis and a comma must precede the general "Missing", which
      // would match them too.
      if (why.contains(QStringLiteral("Missing )")) || why.contains(QStringLiteral("Expected )")))
        key = "strEParseParenthesis";
      else if (why.contains(QStringLiteral("Missing ,")) || why.contains(QStringLiteral("Expected ,")))
        key = "strEParseDelimiter";
      else if (why.startsWith(QStringLiteral("Missing")))
        key = "strEParseTree";
      else
        key = "strEParseSyntax";
      why = QStringLiteral("Line %1, column %2: %3.").arg(line).arg(column).arg(why);
    } else if (stage_ == TStage::Rewrite) {
      // The fault lies in a generated fragment here, whose line and column mean nothing in the
      // user's text, so they are left out.
      key = "strEParseFunctionHeader";
      why += u'.';
    } else {
      why += u'.';
    }
    ExpressionError(key, why);
  }

 private:
  enum class TStage { Parse, Rewrite, Validate };

  // A fragment of engine text made from a builder function and its
  // arguments, parsed on its own; its faults are the function's.
  class TFragment : public TVODCompiledExpr {
   public:
    // Its faults go to the owner's RaiseError; as the owner is then in the Rewrite stage, they are
    // reported as a wrong function call.
    TFragment(TImpl& owner, std::u16string text) : owner_(owner) { SetExpression(std::move(text)); }
    ~TFragment() override { Clear(); }
    TVODExprTokenPtr Parse() {
      parser_.Initialize(*this);
      return parser_.ParseExpr({poAllowRowValues});
    }
    void RaiseError(const std::u16string& message, int32_t line, int32_t column) override {
      owner_.RaiseError(message, line, column);
    }

   private:
    TImpl& owner_;
    TVODExprParser parser_;
  };

  class TEvaluator : public TVODExprEvaluator {
   public:
    explicit TEvaluator(TImpl& owner) : TVODExprEvaluator(kCharacterSetUnicode, true), owner_(owner) {}
    // A column token gets a reference to the column's value and not a value of its own. Evaluate
    // can then set the columns for the next row without preparing the tree again. The type is
    // copied because the reference stands in for that value.
    void InitTokenValue(TVODExprToken* token) override {
      if (token->Value() == nullptr && token->TokenType == ttCOLUMNREF) {
        if (TColumn* c = owner_.FindColumn(ExprQ(token->Name))) {
          auto v = std::make_unique<TColumnReference>(c->Value.get());
          v->SetDataType(c->Value->DataType());
          v->SetSubType(c->Value->SubType());
          v->SetScale(c->Value->Scale());
          token->SetValue(std::move(v));
          return;
        }
      }
      TVODExprEvaluator::InitTokenValue(token);
    }
    // Runs a registered function. All arguments are evaluated before the body is called, including
    // optional ones the body may ignore, and a null one arrives as a null Variant.
    void EvaluateUDF(TVODExprToken* token) override {
      const TFunctionDef* f = FromAlias(token->Name);
      if (f == nullptr || !f->Body) UnknownFunction(token->Name);
      TArgs args;
      for (int32_t i = 0; i < token->NumArguments(); ++i) {
        TVODExprToken* a = token->Argument(i);
        EvaluateToken(a);
        args.push_back(a->Value()->Null() ? Variant::Null() : a->Value()->AsVariant());
      }
      TCallContext context{owner_.formats_, owner_.lookups_};
      const Variant result = f->Body(args, context);
      // An empty text becomes null: ReplaceStr('a', 'a', '') yields no value, which IsNull and
      // Coalesce then see as missing.
      if (result.IsNullOrEmpty()) token->Value()->SetNull(true);
      else token->Value()->SetAsVariant(result);
    }

   private:
    TImpl& owner_;
  };

  [[noreturn]] static void UnknownFunction(const std::u16string& name) {
    ExpressionError("strEParseFunction",
                    QStringLiteral("%1 is no function of the expression builder.").arg(ExprQ(name).remove(ExprQ(kAliasPrefix), Qt::CaseInsensitive)));
  }

  static void SetType(TVODExprToken* t, const TSqlType& type) {
    t->SetDataType(type.DataType);
    t->SetSubType(type.SubType);
    if (type.Length > 0) t->SetLength(type.Length);
  }

  // Names match without regard to case, as the map is keyed by upper case. The pointer leads into
  // columns_, which no longer grows once the constructor has added the columns.
  TColumn* FindColumn(const QString& name) {
    const auto it = byName_.constFind(name.toUpper());
    return it == byName_.constEnd() ? nullptr : &columns_[*it];
  }

  void AddColumn(const QString& name, TSqlType type) {
    TColumn c;
    c.Name = name;
    c.Type = type;
    c.Value = std::make_unique<TVODContainedValue>(kCharacterSetUnicode);
    c.Value->SetDataType(type.DataType);
    c.Value->SetSubType(type.SubType);
    if (type.Length > 0) c.Value->SetLength(type.Length);
    c.Value->SetNull(true);
    // A source column of a system variable's name is the one meant.
    if (!byName_.contains(name.toUpper())) byName_.insert(name.toUpper(), static_cast<int>(columns_.size()));
    // Added even when its name was already taken, since the vector's positions must keep matching
    // the cells of a row and the order of the counts.
    columns_.push_back(std::move(c));
  }

  void TypeColumns(const TImportSource& source) {
    sourceColumns_ = static_cast<size_t>(source.Columns.size());
    for (size_t c = 0; c < sourceColumns_; ++c) {
      int64_t longest = 1;
      const TColumnKind kind = KindOfColumn(source, c, &longest);
      TSqlType type = kind == TColumnKind::Number    ? kFloat
                      : kind == TColumnKind::Date    ? kTimeStamp
                      : kind == TColumnKind::Logical ? kBoolean
                                                     : TSqlType{};
      // Text columns are declared as long as their longest value, up to the greatest text length;
      // a column without values gets 1.
      if (type.DataType == kTypeChar) type.Length = static_cast<int32_t>(std::min<int64_t>(longest, kTextResultLength));
      AddColumn(source.Columns[static_cast<qsizetype>(c)], type);
    }
  }

  // Stores a cell by the type the column was given when compiling, not by the type of this cell. A
  // number in a text column therefore goes in as text.
  static void SetColumn(TColumn& c, const Variant& v) {
    TVODContainedValue& value = *c.Value;
    if (v.IsNullOrEmpty()) {
      value.SetNull(true);
      return;
    }
    switch (c.Type.DataType) {
      case kTypeFloat: value.SetAsDouble(v.AsDouble()); break;
      case kTypeTimeStamp: value.SetAsDateTime(v.AsDateTime()); break;
      case kTypeBoolean: value.SetAsBoolean(v.AsBoolean()); break;
      default: {
        // An empty text is an empty value, as everywhere in the import.
        const std::u16string s = v.AsString();
        if (s.empty()) value.SetNull(true);
        else value.SetAsString(s);
      }
    }
  }

  // The builder's function names become their aliases, parentheses are
  // counted and characters no expression uses are refused, all on the
  // engine's own tokens of the text.
  std::u16string Prepass(const std::u16string& text) {
    // The text is copied in pieces: whenever a function name is found, the part before it and the
    // alias go to out, and the remainder follows at the end. Working on lexer tokens keeps a name
    // inside a quoted text from being renamed.
    TVODSQLLexer lexer;
    lexer.Reset(text);
    std::u16string out;
    int32_t copied = 0;  // characters of text already in out
    int depth = 0;
    TVODScanState previous;
    bool previousIsName = false;
    auto where = [&](const TVODScanState& s) {
      // The positions count from 1 over the whole text, so the column is the distance from the
      // start of the line plus 1.
      return QStringLiteral("Line %1, column %2").arg(s.TokenLine).arg(s.TokenPos - s.TokenLinePos + 1);
    };
    try {
      for (;;) {
        const char16_t t = lexer.NextToken();
        const TVODScanState s = lexer.State();
        if (t == tkEnd) break;
        // A name counts as a function only when a parenthesis follows, so a source field called
        // Trim can still be used by its plain name.
        if (t == u'(' && previousIsName) {
          const std::u16string name(text.substr(static_cast<size_t>(previous.TokenPos - 1),
                                                static_cast<size_t>(s.TokenPos - previous.TokenPos)));
          std::u16string trimmed = name;
          // The slice runs up to the parenthesis and may include blanks; without this, "Trim (A)"
          // would not be recognised.
          while (!trimmed.empty() && (trimmed.back() == u' ' || trimmed.back() == u'\t' || trimmed.back() == u'\r' ||
                                      trimmed.back() == u'\n'))
            trimmed.pop_back();
          // Names the table lacks are left alone here. The engine's own functions pass in that
          // way, and Rewrite refuses calls that neither side knows.
          if (const TFunctionDef* f = FindFunction(trimmed)) {
            out += text.substr(static_cast<size_t>(copied), static_cast<size_t>(previous.TokenPos - 1 - copied));
            const std::u16string alias = AliasOf(*f);
            out += alias;
            // Remembers where the name starts in the user's text and how much longer the alias is:
            // "trim" grows from 4 to 11 characters, so by 7.
            renames_.push_back({previous.TokenLine, previous.TokenPos - previous.TokenLinePos + 1,
                                static_cast<int32_t>(alias.size() - trimmed.size())});
            copied = previous.TokenPos - 1 + static_cast<int32_t>(trimmed.size());
          }
        }
        if (t == u'(') ++depth;
        // Found at the offending parenthesis itself, so that ")(" is refused although its counts
        // balance.
        if (t == u')' && --depth < 0)
          ExpressionError("strEParseParenthesis", where(s) + QStringLiteral(": a \")\" closes no \"(\"."));
        // A character by its code is "#" and digits; "#" alone is no token.
        const std::u16string raw = lexer.RawTokenText();
        const bool charCode = t == tkCharCode && raw.size() > 1 &&
                              std::all_of(raw.begin() + 1, raw.end(), [](char16_t ch) { return ch >= u'0' && ch <= u'9'; });
        // The complete list of what may appear; a semicolon or a colon, for instance, is refused
        // before the parser sees it.
        const bool known = t == tkIdentifier || t == tkQuotedIdentifier || t == tkString || charCode ||
                           t == tkInteger || t == tkNumber || t == tkBinary ||
                           std::u16string_view(u"(),+-*/%=<>!|.").find(t) != std::u16string_view::npos;
        if (!known)
          ExpressionError("strEParseInvalidCharacter",
                          where(s) + QStringLiteral(": \"%1\" has no place in an expression.").arg(ExprQ(raw).left(1)));
        previous = s;
        previousIsName = t == tkIdentifier;
      }
    } catch (const TVODScanError& e) {
      // The lexer stops when a quoted piece does not end, and the exception tells which closing
      // character it was waiting for.
      const TVODScanState s = lexer.State();
      ExpressionError("strEParseDelimiter", where(s) + QStringLiteral(": the closing %1 is missing.").arg(QChar(e.Expected)));
    }
    if (depth > 0) ExpressionError("strEParseParenthesis", QStringLiteral("%1 \"(\" are not closed.").arg(depth));
    out += text.substr(static_cast<size_t>(copied));
    return out;
  }

  // Takes off the growth of the renamed names before the position. In "Trim(A) + Pos(B" the engine
  // sees B at column 29; Trim at 1 and Pos at 11 + 7 = 18 both lie before it, so the user's column
  // is 29 - 14 = 15. This needs renames_ in text order, as Prepass fills it.
  int32_t UserColumn(int32_t line, int32_t column) const {
    int32_t shift = 0;
    for (const TRename& r : renames_)
      if (r.Line == line && r.Column + shift < column) shift += r.Grown;
    return column - shift;
  }

  // The builder's functions, innermost first: a rewritten one becomes the
  // engine expression of its text; a registered one stays a call.
  TVODExprTokenPtr Rewrite(TVODExprTokenPtr t) {
    if (!t) return t;
    // Children are taken out, rewritten and put back first, so that the text of an argument built
    // below no longer contains a function the engine cannot parse.
    if (t->LeftToken()) t->SetLeftToken(Rewrite(t->ReleaseLeftToken()));
    if (t->RightToken()) t->SetRightToken(Rewrite(t->ReleaseRightToken()));
    for (int32_t i = 0; i < t->NumArguments(); ++i)
      if (t->Argument(i)) t->SetArgument(i, Rewrite(t->ReleaseArgument(i)));
    // The engine's own functions carry an operator of their own and stay as they are, for Check to
    // judge; what is left is a call by name.
    if (t->TokenType != ttFUNCREF || t->TokenOperator != toUDF) return t;
    const TFunctionDef* f = FromAlias(t->Name);
    if (f == nullptr) UnknownFunction(t->Name);
    const int n = t->NumArguments();
    if (n < f->MinArgs || (f->MaxArgs >= 0 && n > f->MaxArgs))
      ExpressionError("strEParseFunctionHeader",
                      QStringLiteral("%1 takes %2 arguments, not %3.")
                          .arg(QString::fromUtf16(f->Name))
                          .arg(f->MaxArgs == f->MinArgs ? QString::number(f->MinArgs)
                               : f->MaxArgs < 0         ? QStringLiteral("%1 or more").arg(f->MinArgs)
                                                        : QStringLiteral("%1 to %2").arg(f->MinArgs).arg(f->MaxArgs))
                          .arg(n));
    if (f->Body) {
      if (QStringView(f->Name) == u"Lookup") {
        if (lookups_ == nullptr) UnknownFunction(t->Name);
        // The table and field names must be constants, because LookupType reads them while
        // compiling, before there is any row to compute them from.
        for (int i : {0, 1, 3})
          if (t->Argument(i)->TokenType != ttCONST || t->Argument(i)->DataType() != kTypeChar)
            ExpressionError("strEParseFunctionHeader",
                            QStringLiteral("Lookup names its table and fields as texts in quotes ('Currency')."));
      }
      return t;
    }
    // The trees still belong to the call, so these pointers hold until this method returns and the
    // old call is dropped.
    std::vector<TVODExprToken*> nodes;
    std::vector<std::u16string> texts;
    for (int32_t i = 0; i < n; ++i) {
      nodes.push_back(t->Argument(i));
      texts.push_back(BuildText(t->Argument(i)));
    }
    // Percent(Price, 15), for example, becomes the text ((Price) * (15) / 100), which is parsed on
    // its own, and its tree takes the place of the call.
    const std::u16string engineText = f->Rewrite ? f->Rewrite(nodes, texts) : Substitute(nodes, texts);
    TFragment fragment(*this, engineText);
    return fragment.Parse();
  }

  // Substitute(value, (a, b, ...), (x, y, ...)): x where the value is a,
  // y where it is b, ..., else the value itself.
  std::u16string Substitute(const std::vector<TVODExprToken*>& nodes, const std::vector<std::u16string>& texts) {
    // A list in parentheses arrives as a row value and is split into its members; a single value
    // counts as a list of one, so Substitute(Code, 'A', 'B') works too.
    auto members = [](TVODExprToken* t) {
      std::vector<std::u16string> m;
      if (t->TokenType == ttROWVALUE)
        for (int32_t i = 0; i < t->NumArguments(); ++i) m.push_back(BuildText(t->Argument(i)));
      else
        m.push_back(BuildText(t));
      return m;
    };
    const std::vector<std::u16string> from = members(nodes[1]);
    const std::vector<std::u16string> to = members(nodes[2]);
    // The lists are paired by position, so a difference in length would leave a value without its
    // result.
    if (from.size() != to.size())
      ExpressionError("strEParseFunctionHeader", QStringLiteral("Substitute has %1 source values but %2 results.")
                                                     .arg(from.size())
                                                     .arg(to.size()));
    // Substitute(Code, ('A', 'B'), ('1', '2')) becomes CASE (Code) WHEN 'A' THEN '1' WHEN 'B' THEN
    // '2' ELSE (Code) END.
    std::u16string s = u"CASE " + P(texts[0]);
    for (size_t i = 0; i < from.size(); ++i) s += u" WHEN " + from[i] + u" THEN " + to[i];
    return s + u" ELSE " + P(texts[0]) + u" END";
  }

  // Only what an expression over a row may do remains.
  void Check(const TVODExprToken* t) {
    // Walks the whole tree, operands and arguments alike, so that a refused operation is found
    // however deep it is nested.
    if (t == nullptr) return;
    if (RefusedKind(t->TokenType) || (t->TokenType == ttFUNCREF && Refused(t->TokenOperator)))
      ExpressionError("strEParseFunction",
                      QStringLiteral("\"%1\" cannot be used in an import expression.").arg(ExprQ(BuildText(t)).left(60)));
    Check(t->LeftToken());
    Check(t->RightToken());
    for (int32_t i = 0; i < t->NumArguments(); ++i) Check(t->Argument(i));
  }

  // Asks the lookups for the type of the field named by the given argument. It reads the constants
  // directly and relies on Rewrite having checked that they are quoted texts and that lookups_ is
  // set.
  TSqlType LookupType(const TVODExprToken* call, int arg) {
    const QString table = ExprQ(call->Argument(0)->TokenConstant);
    const QString field = ExprQ(call->Argument(arg)->TokenConstant);
    const TFieldType type = lookups_->FieldType(table, field);
    return SqlTypeOf(type, 0);
  }

  struct TRename {
    // Line and Column are those of the name in the user's text; Grown is the number of characters
    // the alias added.
    int32_t Line, Column, Grown;
  };

  // A copy, so the caller's formats may change or go away after compiling; the lookups below are
  // merely borrowed.
  const TImportFormats formats_;
  TImportLookups* lookups_;
  TVODExprParser parser_;
  TVODExprValidater validater_;
  TEvaluator evaluator_;
  // The source columns in source order, then the system variables. Evaluate fills both by
  // position, while byName_ serves the lookups by name.
  std::vector<TColumn> columns_;
  QHash<QString, int> byName_;
  // The number of source columns and so the index of the first system variable.
  size_t sourceColumns_ = 0;
  QString userText_;
  std::vector<TRename> renames_;
  TStage stage_ = TStage::Parse;
  TSqlType lookupKeyType_ = kText;
};

// An object that exists holds a compiled expression: any fault is thrown from here. The builder's
// check consists of nothing more than this.
TImportExpression::TImportExpression(const QString& text, const TImportSource& source, const TImportFormats& formats,
                                     TImportLookups* lookups)
    : impl_(std::make_unique<TImpl>(text, source, formats, lookups)) {}

// Defined here, where TImpl is complete, because unique_ptr needs the full type to delete it.
TImportExpression::~TImportExpression() = default;

Variant TImportExpression::Evaluate(const std::vector<Variant>& row, const TImportStatistics& counts) {
  return impl_->Evaluate(row, counts);
}

// The part of the function table the builder needs for its lists, in the same order and without
// rewrites and bodies. It is made once and shared by reference.
const std::vector<TImportFunction>& ImportFunctions() {
  static const std::vector<TImportFunction> list = [] {
    std::vector<TImportFunction> l;
    for (const TFunctionDef& f : Functions()) {
      TImportFunction i{QString::fromUtf16(f.Name), f.Category, f.Description, {}, f.Insert};
      for (const char* p : f.Parameters) i.Parameters << QLatin1String(p);
      l.push_back(i);
    }
    return l;
  }();
  return list;
}

// These names become BIGINT columns of the compiled expression, unless a source column already
// uses the name; the second value is the key of the description.
const std::vector<TImportVariable>& ImportSystemVariables() {
  // In the order of the counts TImportExpression::TImpl::Evaluate sets.
  static const std::vector<TImportVariable> list = {
      {QStringLiteral("TotalCount"), "strEBSysTotalCount"},     {QStringLiteral("TotalImported"), "strEBSysTotalImported"},
      {QStringLiteral("TotalAdded"), "strEBSysTotalAdded"},     {QStringLiteral("TotalDeleted"), "strEBSysTotalDeleted"},
      {QStringLiteral("TotalUpdated"), "strEBSysTotalUpdated"}, {QStringLiteral("ErrorCount"), "strEBSysErrorCount"},
      {QStringLiteral("TotalSkipped"), "strEBSysTotalSkipped"},
  };
  return list;
}

// Makes a quoted identifier, doubling the quotes inside: a column named 5" pipe becomes "5""
// pipe". The quotes let names with blanks or operator characters pass as one field.
QString QuotedSourceColumn(const QString& name) {
  QString n = name;
  return u'"' + n.replace(u'"', QStringLiteral("\"\"")) + u'"';
}

// The text key for the kind of a column, found by the same scan that types it for compiling, so
// the builder shows the type the expression will really work with. A column without values is
// shown as text.
const char* ImportColumnTypeKey(const TImportSource& source, int column) {
  switch (KindOfColumn(source, static_cast<size_t>(column))) {
    case TColumnKind::Number: return "strEBNumber";
    case TColumnKind::Date: return "strEBDateTime";
    case TColumnKind::Logical: return "strEBBoolean";
    default: return "strEBString";
  }
}
