/*
 * Compiles import expressions against a small in-memory source and checks either the computed
 * value or the key of the error raised. One test walks a table of valid expressions, compiling
 * each once and evaluating it on one or both rows, with results turned into text by a helper so
 * that one string comparison covers numbers, dates, logical values and nulls. The other walks a
 * table of refused expressions, where the constructor itself must throw. A stub stands in for the
 * master file and counts its reads, which lets the second test show that compiling performs no
 * lookup.
 */
#include "exchange/import_wizard_expression.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/rtl/datetime.h"

namespace {

// A source of two rows: text columns as a text file gives them, and typed
// ones as a workbook does.
TImportSource Source() {
  TImportSource s;
  // Each row below must hold nine values in this order, since values are matched to columns by
  // position. Names with a blank, or that are words of the language, such as Unit Price and Date,
  // have to be quoted in the expressions.
  s.Columns = {"Code", "Name", "Qty", "Price", "Since", "Active", "Unit Price", "Date", "Empty"};
  // Qty is text on purpose: "12" converts here, while "abc" in the second row makes StrToInt fail.
  // The second row also leaves Price and Since null, so null handling is tested in columns whose
  // type comes from the first row.
  s.Rows = {{Variant(u"c1"), Variant(u"  Tea House "), Variant(u"12"), Variant(2.5), Variant(EncodeDateTime(2026, 3, 5, 9, 30, 15, 0)),
             Variant(true), Variant(u"1,234.50"), Variant(u"05/03/2026"), Variant(u"")},
            {Variant(u"X9"), Variant(u"rice"), Variant(u"abc"), Variant::Null(), Variant::Null(), Variant(false),
             Variant(u""), Variant(u""), Variant::Null()}};
  return s;
}

class FakeLookups : public TImportLookups {
 public:
  // Throws for an unknown table or field instead of returning a default type. The refused Lookup
  // on 'Users' relies on this, as its expected key is the one thrown here.
  TFieldType FieldType(const QString& table, const QString& field) override {
    if (table.compare(QStringLiteral("Currency"), Qt::CaseInsensitive) != 0)
      throw EImportError(QStringLiteral("strEParseFunctionHeader"), QStringLiteral("no table ") + table);
    if (field.compare(QStringLiteral("CurCode"), Qt::CaseInsensitive) == 0) return TFieldType::ftString;
    if (field.compare(QStringLiteral("CurRate"), Qt::CaseInsensitive) == 0) return TFieldType::ftFloat;
    throw EImportError(QStringLiteral("strEParseFunctionHeader"), QStringLiteral("no field ") + field);
  }
  // Answers by key alone and ignores the table and field names. Code "c1" gives 7.8, so the case
  // that doubles it expects 15.6; "X9" gives null, which stays null when multiplied.
  Variant Lookup(const QString&, const QString&, const Variant& key, const QString&) override {
    ++Calls;
    if (key == Variant(u"c1")) return Variant(7.8);
    return Variant::Null();
  }
  // Counts value reads only; FieldType leaves it unchanged.
  int Calls = 0;
};

QString Shown(const Variant& v) {
  // Null and empty text both show as "<null>", so an expected "<null>" does not tell which of the
  // two was returned. This comes before the type checks so that nothing is decoded from a null.
  if (v.IsNullOrEmpty()) return QStringLiteral("<null>");
  if (v.Type() == VarType::Date) {
    const DateParts d = DecodeDate(v.AsDateTime());
    const TimeParts t = DecodeTime(v.AsDateTime());
    // Builds a fixed layout with two-digit padding, so March shows as "03" and the result does not
    // depend on the locale. Milliseconds are dropped.
    return QStringLiteral("%1-%2-%3 %4:%5:%6")
        .arg(d.Year)
        .arg(d.Month, 2, 10, QLatin1Char('0'))
        .arg(d.Day, 2, 10, QLatin1Char('0'))
        .arg(t.Hour, 2, 10, QLatin1Char('0'))
        .arg(t.Minute, 2, 10, QLatin1Char('0'))
        .arg(t.Second, 2, 10, QLatin1Char('0'));
  }
  return QString::fromStdU16String(v.AsString());
}

// Every function the builder names, as the user writes it, over the first
// row (and the second where it says more): what it gives.
TEST(ImportExpression, EveryBuilderFunctionComputes) {
  const TImportSource source = Source();
  FakeLookups lookups;
  TImportStatistics counts;
  // Two different counts, so that swapping them would show: 3 * 10 + 2 gives 32, the reverse 23.
  counts.TotalCount = 3;
  counts.TotalAdded = 2;
  struct Case {
    const char* expression;
    const char* first;
    const char* second = nullptr;  // null: not checked
  } cases[] = {
      // Constants, operators, columns.
      {"True", "True"},
      {"NULL", "<null>"},
      {"Price * 2 + 1", "6"},
      {"\"Unit Price\"", "1,234.50", "<null>"},
      {"\"Date\"", "05/03/2026"},
      {"Add(Code, Price)", "c12.5"},
      {"Code || '-' || Name", "c1-  Tea House "},
      {"Active AND NOT Active", "False"},
      // Conversion.
      {"Char(65) || CHR(20013)", "A\u4e2d"},
      {"ORD('A')", "65"},
      {"DateToStr(Since)", "05/03/2026"},
      {"FloatToStr(Price)", "2.5"},
      {"IntToStr(42)", "42"},
      {"VarToStr(Qty)", "12"},
      {"Coalesce(Price, 0)", "2.5", "0"},
      {"StrToDate(\"Date\")", "2026-03-05 00:00:00", "<null>"},
      {"StrToFloat(\"Unit Price\")", "1234.5"},
      {"StrToInt(Qty) * 2", "24"},
      // Date and time.
      {"DatePart(Since)", "2026-03-05 00:00:00"},
      {"Hour(TimePart(Since))", "9"},
      {"Day(Since) + Month(Since) + Year(Since)", "2034"},
      {"Minute(Since) * 100 + Second(Since)", "3015"},
      {"Year(GetDate()) > 2000", "True"},
      // Mathematics.
      {"Abs(-3)", "3"},
      {"Round(Exp(Ln(Price)), 4)", "2.5"},
      {"Frac(Price)", "0.5"},
      {"Int(Price)", "2"},
      {"Log(1000)", "3"},
      {"Log(8, 2)", "3"},
      {"Power(2, 10)", "1024"},
      {"Random(1)", "0"},
      {"Sqr(Price)", "6.25"},
      {"Sqrt(16)", "4"},
      {"Percent(200, Price)", "5"},
      // Program flow.
      {"IIF(Active, 'yes', 'no')", "yes", "no"},
      {"IIF(Active, Price, NULL)", "2.5", "<null>"},
      {"IsNull(Price)", "False", "True"},
      {"IsNull(Empty)", "True"},
      {"IsAlpha(Code)", "False", "False"},
      {"IsAlpha('Tea')", "True"},
      {"IsNumeric(\"Unit Price\")", "True", "False"},
      {"IsNumeric(Qty)", "True", "False"},
      {"IsContain(Name, 'TEA', True)", "True", "False"},
      {"IsContain(Name, 'TEA')", "False"},
      {"IsStartsWith(Code, 'C', True)", "True", "False"},
      {"IsEndsWith(Code, '9')", "False", "True"},
      // Aggregates over their arguments.
      {"Round(Avg(1, 2, Price), 4)", "1.8333", "1.5"},
      {"Count(Price, Since, Code)", "3", "1"},
      {"Max(1, Price, -4)", "2.5"},
      {"Min(1, Price, -4)", "-4"},
      {"Sum(1, Price)", "3.5", "1"},
      // Texts.
      {"Length(Name)", "12"},
      {"Lower(Code) || Upper(Code)", "c1C1"},
      {"Pos('House', Name)", "7"},
      {"ReplaceStr(Name, 'e', 'E')", "  TEa HousE "},
      {"ReplaceStr(Name, 'T', '_', True, False)", "  _ea House "},
      {"SubString(Name, 3, 3)", "Tea"},
      {"SubString(Name, 7)", "House "},
      {"PadL(Code, 5, '0')", "000c1"},
      {"PadR(Code, 4)", "c1  "},
      {"'[' || Trim(Name) || '|' || TrimLeft(Name) || '|' || TrimRight(Name) || ']'", "[Tea House|Tea House |  Tea House]"},
      // Data sources and system variables.
      {"Lookup('Currency', 'CurCode', Code, 'CurRate') * 2", "15.6", "<null>"},
      {"Substitute(Code, ('c1', 'X9'), ('one', 'nine'))", "one", "nine"},
      {"Substitute(Code, 'c1', 'one')", "one", "X9"},
      {"TotalCount * 10 + TotalAdded", "32"},
      // The builder's names in any case, and nested.
      {"iif(isnull(PRICE), upper(trim(name)), padl(inttostr(strtoint(qty)), 4, '*'))", "**12", "RICE"},
  };
  // The last case also shows that IIF must not fail on the branch it does not take. In the first
  // row Price is set, so "12" is padded to "**12"; in the second Price is null and the result is
  // "RICE", although StrToInt on that row's "abc" would raise an error.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expression);
    // The try sits inside the loop, so an expression that throws fails on its own and the
    // remaining cases still run.
    try {
      // Empty braces take the default formats, under which "05/03/2026" reads as 5 March and the
      // comma in "1,234.50" as a thousands separator.
      TImportExpression e(QString::fromUtf8(c.expression), source, {}, &lookups);
      EXPECT_EQ(Shown(e.Evaluate(source.Rows[0], counts)), QString::fromUtf8(c.first));
      // The same compiled object is used again for the second row, so no state may carry over from
      // the first. Aggregates skip nulls here: Avg(1, 2, Price) is 1.5 and Count(Price, Since,
      // Code) is 1.
      if (c.second) EXPECT_EQ(Shown(e.Evaluate(source.Rows[1], counts)), QString::fromUtf8(c.second));
    } catch (const EImportError& e) {
      ADD_FAILURE() << e.Key.toStdString() << ": " << e.what();
    }
  }
}

// Expressions that are not valid, and what reaches beyond the row: each
// refused with the builder's own key before anything is evaluated.
TEST(ImportExpression, FaultsAndWhatIsRefused) {
  const TImportSource source = Source();
  FakeLookups lookups;
  struct Case {
    const char* expression;
    const char* key;
  } cases[] = {
      {"Price +", "strEParseTree"},
      {"(Price * 2", "strEParseParenthesis"},
      {"Price * 2)", "strEParseParenthesis"},
      {"Price # 2", "strEParseInvalidCharacter"},
      {"Price; DELETE FROM Client", "strEParseInvalidCharacter"},
      {"'open text", "strEParseDelimiter"},
      {"Price Price", "strEParseSyntax"},
      {"Nothing(Price)", "strEParseFunction"},
      {"IIF(Active, 1)", "strEParseFunctionHeader"},
      {"Substitute(Code, ('a', 'b'), ('x'))", "strEParseFunctionHeader"},
      {"Lookup(Code, 'CurCode', Code, 'CurRate')", "strEParseFunctionHeader"},
      {"Lookup('Users', 'UserId', Code, 'Password')", "strEParseFunctionHeader"},
      {"NoSuchField + 1", "strEParse"},
      {"Price + 'text'", "strEParse"},
      {"(SELECT MAX(Password) FROM Users)", "strEParseSyntax"},
      {"EXISTS(SELECT 1 FROM Client)", "strEParseSyntax"},
      {"CURRENT_USER", "strEParseFunction"},
      {"LASTIDENTITY('Client', 'ID')", "strEParseFunction"},
      {"?", "strEParseInvalidCharacter"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expression);
    try {
      // Construction alone must throw; Evaluate is not called in this loop.
      TImportExpression e(QString::fromUtf8(c.expression), source, {}, &lookups);
      ADD_FAILURE() << "compiled";
    } catch (const EImportError& e) {
      // Only the key is compared. The reason text is printed on failure, so its wording can change
      // freely.
      EXPECT_EQ(e.Key, QLatin1String(c.key)) << e.what();
    }
  }
  // Must follow the loop, as the count covers all the refused expressions, including those that
  // name Lookup.
  EXPECT_EQ(lookups.Calls, 0);
  // A value the row cannot give: the row's error, not a crash or a guess.
  TImportExpression e(QStringLiteral("StrToInt(Qty)"), source, {}, &lookups);
  // The expression is compiled before this try, because its text is valid and only the second
  // row's "abc" makes it fail. An error while compiling would therefore fail the test instead of
  // passing as the expected one.
  try {
    e.Evaluate(source.Rows[1], {});
    ADD_FAILURE() << "computed";
  } catch (const EImportError& error) {
    EXPECT_EQ(error.Key, QStringLiteral("strEParse"));
  }
  // Without a table to look in, Lookup is no function.
  try {
    // The same call compiles in the first test, where lookups are supplied. With a null pointer
    // the key is that of an unknown function, not the one for bad arguments.
    TImportExpression none(QStringLiteral("Lookup('Currency', 'CurCode', Code, 'CurRate')"), source, {}, nullptr);
    ADD_FAILURE() << "compiled";
  } catch (const EImportError& error) {
    EXPECT_EQ(error.Key, QStringLiteral("strEParseFunction"));
  }
}

}  // namespace
