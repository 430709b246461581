// The built-in functions: numbers, texts, dates and intervals, the
// conditional forms and the final steps of AVG, STDDEV and RUNSUM.

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "engine/foundation/arith.h"
#include "engine/foundation/collation.h"
#include "engine/foundation/date_time.h"
#include "engine/foundation/string_utils.h"
#include "engine/foundation/value_text.h"
#include "engine/sql/eval_internal.h"
#include "engine/sql/expr_evaluator.h"
#include "platform/rtl/exception.h"

using vod_eval::Kind;
using vod_eval::KindOf;

namespace {

TVODExprToken* Arg(TVODExprToken* Token, int32_t I) {
  return I < Token->NumArguments() ? Token->Argument(I) : nullptr;
}

// The generator is seeded once per thread, on first use, and goes on from there, so calls need no
// lock and do not restart the sequence.
std::mt19937_64& RandomSource() {
  thread_local std::mt19937_64 Generator{std::random_device{}()};
  return Generator;
}

// Counts given as numbers of any width; beyond 32 bits they are capped, as
// no text is that long.
int32_t CountOf(TVODValue* V) {
  // Read at full width first, then capped. A plain cast would turn 5000000000 into 705032704, a
  // count that looks valid but is wrong.
  const int64_t N = V->AsLargeInt();
  if (N > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (N < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(N);
}

}  // namespace

// ---------------------------------------------------------------------------
// Forwarded to the execution layer

void TVODExprEvaluator::FuncAggregate(TVODExprToken* Token) {
  // The hidden arguments that FuncAvg, FuncStdDev and FuncRunSum read come from elsewhere; this
  // switch only hands the six plain aggregates on. Another operator leaves the token's value as it
  // was.
  switch (Token->TokenOperator) {
    case toCOUNT: return EvaluateCount(Token);
    case toLIST: return EvaluateList(Token);
    case toMAX: return EvaluateMax(Token);
    case toMIN: return EvaluateMin(Token);
    case toSUM: return EvaluateSum(Token);
    case toSUMSQUARE: return EvaluateSumSquare(Token);
    default: return;
  }
}

void TVODExprEvaluator::FuncExists(TVODExprToken* Token) {
  TVODExprToken* Query = Arg(Token, 0);
  if (Query == nullptr) return SetNullResult(Token);
  // The query has to be evaluated before EvaluateExists gets it together with the token that takes
  // the answer.
  EvaluateToken(Query);
  EvaluateExists(Query, Token);
}

// ---------------------------------------------------------------------------
// Numbers

void TVODExprEvaluator::FuncAbs(TVODExprToken* Token) {
  using namespace vod_eval;
  TVODExprToken* X = Arg(Token, 0);
  EvaluateToken(X);
  TVODValue* V = X->Value();
  TVODValue* Res = Token->Value();
  // NullResult is not the same test as Null(): it depends on StandardNullBehavior. With that
  // setting off, a NULL operand can pass this line and be computed with, as the AVG test shows,
  // where a NULL sum yields 0.
  if (NullResult(V)) return SetNullResult(Token);
  switch (KindOf(V)) {
    case Kind::Int:
    case Kind::Big: {
      // 128 bits, because the most negative 64-bit integer has no positive counterpart in 64 bits.
      // StoreInteger gets the true magnitude along with the width of the operand, 64 or 32.
      const __int128 N = V->AsLargeInt();
      return StoreInteger(Res, N < 0 ? -N : N, KindOf(V) == Kind::Big ? 64 : 32);
    }
    case Kind::Float: return Res->SetAsDouble(std::fabs(V->AsDouble()));
    case Kind::Dec: {
      // The raw form is a scaled integer, so flipping its sign gives the absolute value with no
      // trip through floating point.
      const __int128 C = V->AsCurrency().Raw();
      return StoreDecimal(Res, C < 0 ? -C : C);
    }
    case Kind::YearMonth: return Res->SetAsYearMonthInterval(std::abs(V->AsYearMonthInterval()));
    case Kind::DayTime: return Res->SetAsDayTimeInterval(std::llabs(V->AsDayTimeInterval()));
    default: return SetNullResult(Token);
  }
}

void TVODExprEvaluator::FuncSign(TVODExprToken* Token) {
  TVODExprToken* X = Arg(Token, 0);
  EvaluateToken(X);
  if (NullResult(X->Value())) return SetNullResult(Token);
  const double D = X->Value()->AsDouble();
  // Negative zero is neither below nor above 0, so SIGN(-0.0) is 0.
  Token->Value()->SetAsInteger(D < 0 ? -1 : (D > 0 ? 1 : 0));
}

void TVODExprEvaluator::FuncCeilFloor(TVODExprToken* Token) {
  TVODExprToken* X = Arg(Token, 0);
  EvaluateToken(X);
  if (NullResult(X->Value())) return SetNullResult(Token);
  const double D = X->Value()->AsDouble();
  int64_t Result = 0;
  try {
    // The conversion to a 64-bit integer can fail for a large double. The EConvertError it raises
    // is caught here so that the user sees the range error with the offending number in it.
    Result = Token->TokenOperator == toCEILING ? CeilValue(D) : FloorValue(D);
  } catch (const EConvertError&) {
    Token->Value()->RaiseRangeError(DoubleToSQLText(D), false);
  }
  // The result is handed over with all 64 bits. Cutting it to 32 here would store 705032705 for
  // CEIL(5000000000.5) in place of the error that the tests expect.
  Token->Value()->SetAsLargeInt(Result);
}

void TVODExprEvaluator::FuncRoundTrunc(TVODExprToken* Token) {
  TVODExprToken* X = Arg(Token, 0);
  EvaluateToken(X);
  TVODValue* V = X->Value();
  TVODValue* Res = Token->Value();
  if (NullResult(V)) return SetNullResult(Token);
  // Without a second argument the rounding goes to a whole number.
  int32_t Places = 0;
  if (TVODExprToken* N = Arg(Token, 1)) {
    EvaluateToken(N);
    Places = CountOf(N->Value());
  }
  const bool Round = Token->TokenOperator == toROUND;
  switch (KindOf(V)) {
    case Kind::Int:
    // Integers are copied whatever the number of places, so ROUND(1234 TO 2) stays 1234.
    case Kind::Big: return Res->Assign(*V);
    // Halves go away from zero when rounding: 2.5 gives 3 and -2.5 gives -3. Truncation cuts
    // toward zero, so -2.7 gives -2.
    case Kind::Float: return Res->SetAsDouble(Round ? RoundDouble(V->AsDouble(), Places) : TruncDouble(V->AsDouble(), Places));
    case Kind::Dec: {
      // Declared outside the try block because it is stored after it. A conversion error from the
      // rounding becomes the range error and quotes the unrounded value.
      Currency C;
      try {
        C = Round ? RoundCurrency(V->AsCurrency(), Places) : TruncCurrency(V->AsCurrency(), Places);
      } catch (const EConvertError&) {
        Res->RaiseRangeError(V->AsString(), false);
      }
      return Res->SetAsCurrency(C);
    }
    default: return SetNullResult(Token);
  }
}

void TVODExprEvaluator::FuncMath(TVODExprToken* Token) {
  TVODExprToken* X = Arg(Token, 0);
  EvaluateToken(X);
  if (NullResult(X->Value())) return SetNullResult(Token);
  // The work is done in long double and narrowed once at the end, so intermediate rounding stays
  // below the precision of the stored double.
  const long double D = X->Value()->AsDouble();
  long double R = 0;
  // These six give NULL where the computation has no finite answer.
  bool NullOnFailure = true;
  switch (Token->TokenOperator) {
    case toACOS: R = ArcCosValue(D); break;
    case toASIN: R = ArcSinValue(D); break;
    case toEXP: R = std::exp(D); break;
    case toLOG: R = std::log(D); break;
    case toLOG10: R = Log10Value(D); break;
    case toCOT: R = CotValue(D); break;
    default:
      // Clearing the flag takes the functions of the inner switch out of the finite check, so
      // their result is stored as computed. A new function belongs in the outer or the inner
      // switch according to whether a failed computation should give NULL.
      NullOnFailure = false;
      switch (Token->TokenOperator) {
        case toSQRT: R = std::sqrt(D); break;
        case toSIN: R = std::sin(D); break;
        case toCOS: R = std::cos(D); break;
        case toATAN: R = std::atan(D); break;
        case toTAN: R = TanValue(D); break;
        case toDEGREES: R = RadiansToDegrees(D); break;
        case toRADIANS: R = DegreesToRadians(D); break;
        default: break;
      }
  }
  // The check has to follow the narrowing. Where long double is wider than double, EXP(1000) is
  // still finite in R but infinite as a double, and must give NULL.
  const double Result = static_cast<double>(R);
  if (NullOnFailure && !std::isfinite(Result)) return SetNullResult(Token);
  Token->Value()->SetAsDouble(Result);
}

void TVODExprEvaluator::FuncAtan2Power(TVODExprToken* Token) {
  TVODExprToken* A = Arg(Token, 0);
  TVODExprToken* B = Arg(Token, 1);
  EvaluateToken(A);
  EvaluateToken(B);
  if (NullResult(A->Value()) || NullResult(B->Value())) return SetNullResult(Token);
  const long double X = A->Value()->AsDouble();
  const long double Y = B->Value()->AsDouble();
  // The order of the arguments matters for both. In ATAN2 the first one is the ordinate, whatever
  // the local is called: ATAN2(0, 1) is 0, while the other way round it would be half of pi. In
  // POWER the first one is the base, so POWER(2, 10) is 1024.
  const long double R = Token->TokenOperator == toATAN2 ? ArcTan2Value(X, Y) : PowerValue(X, Y);
  Token->Value()->SetAsDouble(static_cast<double>(R));
}

void TVODExprEvaluator::FuncPi(TVODExprToken* Token) { Token->Value()->SetAsDouble(3.141592653589793); }

void TVODExprEvaluator::FuncRand(TVODExprToken* Token) {
  std::uniform_real_distribution<double> Unit(0.0, 1.0);
  TVODExprToken* N = Arg(Token, 0);
  if (N != nullptr) EvaluateToken(N);
  // Null() is asked directly here, so a NULL argument acts like a missing one under both null
  // settings: the result is a fraction from 0 up to but not including 1.
  if (N == nullptr || N->Value()->Null()) return Token->Value()->SetAsDouble(Unit(RandomSource()));
  const int64_t Range = N->Value()->AsLargeInt();
  // The distribution below needs its lower bound not to exceed its upper one. A range of 0 would
  // ask for 0 to -1, which is undefined, so zero and negative ranges give 0.
  if (Range <= 0) return Token->Value()->SetAsDouble(0);
  // The upper bound is inclusive, hence the minus one: RAND(10) draws whole numbers from 0 to 9,
  // stored as a double.
  std::uniform_int_distribution<int64_t> Whole(0, Range - 1);
  Token->Value()->SetAsDouble(static_cast<double>(Whole(RandomSource())));
}

// ---------------------------------------------------------------------------
// Texts

void TVODExprEvaluator::FuncConcat(TVODExprToken* Token) {
  TVODExprToken* A = Arg(Token, 0);
  TVODExprToken* B = Arg(Token, 1);
  EvaluateToken(A);
  EvaluateToken(B);
  if (NullResult(A->Value()) || NullResult(B->Value())) return SetNullResult(Token);
  const std::u16string Left = A->Value()->AsString();
  const std::u16string Right = B->Value()->AsString();
  // The length is checked before the joined text is built, and added up in 64 bits so that the sum
  // cannot wrap.
  CheckBuiltLength(Token, static_cast<int64_t>(Left.size()) + static_cast<int64_t>(Right.size()), u"CONCAT");
  Token->Value()->SetAsString(Left + Right);
}

void TVODExprEvaluator::FuncLeftRightRepeat(TVODExprToken* Token) {
  TVODExprToken* S = Arg(Token, 0);
  EvaluateToken(S);
  if (NullResult(S->Value())) return SetNullResult(Token);
  TVODExprToken* N = Arg(Token, 1);
  EvaluateToken(N);
  // A negative count becomes 0 and so gives the empty text. Left negative, it would turn into a
  // huge size_t in the LEFT case and return the whole text.
  const int32_t Count = std::max(0, CountOf(N->Value()));
  const std::u16string Text = S->Value()->AsString();
  switch (Token->TokenOperator) {
    // substr stops at the end of the text, so a count beyond its length returns all of it.
    case toLEFT: return Token->Value()->SetAsString(Text.substr(0, static_cast<size_t>(Count)));
    case toRIGHT: return Token->Value()->SetAsString(RightText(Text, Count));
    default:
      // The product is formed in 64 bits: 100,000 characters repeated 100,000 times make
      // 10,000,000,000, which no 32-bit length can hold.
      CheckBuiltLength(Token, static_cast<int64_t>(Text.size()) * Count, u"REPEAT");
      return Token->Value()->SetAsString(RepeatText(Text, Count));
  }
}

void TVODExprEvaluator::FuncSubstring(TVODExprToken* Token) {
  TVODExprToken* S = Arg(Token, 0);
  EvaluateToken(S);
  TVODValue* V = S->Value();
  if (NullResult(V)) return SetNullResult(Token);
  TVODExprToken* From = Arg(Token, 1);
  EvaluateToken(From);
  // Positions count from 1, and a lower start is raised to 1 without shortening the length.
  // SUBSTRING('ABCDEF' FROM 0 FOR 2) is therefore 'AB', where the SQL standard would count
  // position 0 and return 'A'.
  const int64_t Start = std::max<int64_t>(1, From->Value()->AsLargeInt());
  // Without FOR the length is what remains from the start on: for 'ABCDEF' FROM 5 that is 6 - 5 +
  // 1 = 2, giving 'EF'. It goes negative when the start lies well past the end, and is raised to 0
  // below.
  int64_t Len = static_cast<int64_t>(V->Length()) - Start + 1;
  if (TVODExprToken* For = Arg(Token, 2)) {
    EvaluateToken(For);
    Len = For->Value()->AsLargeInt();
  }
  // Must come before the cast to size_t, where a negative length would become a huge one.
  Len = std::max<int64_t>(0, Len);
  const std::u16string Text = V->AsString();
  // substr throws when its position lies beyond the end, so a start past the text returns the
  // empty text here: position 9 of 'ABC' gives ''.
  if (Start > static_cast<int64_t>(Text.size())) return Token->Value()->SetAsString(u"");
  Token->Value()->SetAsString(Text.substr(static_cast<size_t>(Start - 1), static_cast<size_t>(std::min<int64_t>(Len, static_cast<int64_t>(Text.size())))));
}

void TVODExprEvaluator::FuncLength(TVODExprToken* Token) {
  TVODExprToken* X = Arg(Token, 0);
  EvaluateToken(X);
  TVODValue* V = X->Value();
  // Tests Null() and not NullResult, so the length of NULL is 0 under both null settings. Length()
  // comes from the value and can count padding: 'ABC' cast to CHAR(10) has length 10.
  Token->Value()->SetAsInteger(V->Null() ? 0 : V->Length());
}

void TVODExprEvaluator::FuncPosOccurs(TVODExprToken* Token) {
  TVODExprToken* Sub = Arg(Token, 0);
  TVODExprToken* S = Arg(Token, 1);
  EvaluateToken(Sub);
  EvaluateToken(S);
  // A NULL text contains nothing, so both functions answer 0 rather than NULL, whatever the null
  // setting.
  if (S->Value()->Null()) return Token->Value()->SetAsInteger(0);
  const std::u16string Needle = Sub->Value()->AsString();
  const std::u16string Text = S->Value()->AsString();
  // POS counts from 1 and uses 0 for not found; an empty search text also gives 0. OCCURS counts
  // matches that do not overlap, so 'AA' is found twice in 'AAAA', not three times.
  Token->Value()->SetAsInteger(Token->TokenOperator == toPOS ? TextPos(Needle, Text) : CountTextOccurrences(Needle, Text));
}

void TVODExprEvaluator::FuncReplace(TVODExprToken* Token) {
  TVODExprToken* Old = Arg(Token, 0);
  TVODExprToken* New = Arg(Token, 1);
  TVODExprToken* S = Arg(Token, 2);
  EvaluateToken(Old);
  EvaluateToken(New);
  EvaluateToken(S);
  if (NullResult(Old->Value()) || NullResult(New->Value()) || NullResult(S->Value())) return SetNullResult(Token);
  const std::u16string Text = S->Value()->AsString();
  const std::u16string Searched = Old->Value()->AsString();
  const std::u16string Replacement = New->Value()->AsString();
  // Change in length over all replacements, negative when the replacement is shorter. Replacing
  // 'a' by 'xy' in 'banana' gives 3 * (2 - 1) = 3, so 9 characters in all. The sizes are cast
  // before the subtraction because unsigned values would wrap. An empty search text counts as no
  // change.
  const int64_t Grown = Searched.empty()
                            ? 0
                            : static_cast<int64_t>(CountTextOccurrences(Searched, Text)) *
                                  (static_cast<int64_t>(Replacement.size()) - static_cast<int64_t>(Searched.size()));
  CheckBuiltLength(Token, static_cast<int64_t>(Text.size()) + Grown, u"REPLACE");
  Token->Value()->SetAsString(ReplaceAllText(Text, Searched, Replacement, false));
}

void TVODExprEvaluator::FuncCase(TVODExprToken* Token) {
  TVODExprToken* S = Arg(Token, 0);
  EvaluateToken(S);
  if (NullResult(S->Value())) return SetNullResult(Token);
  const std::u16string Text = S->Value()->AsString();
  // A case mapping may lengthen the text (one letter to three at most),
  // from a value already within the bound.
  const std::u16string Mapped =
      Token->TokenOperator == toUPPER ? UpperCaseText(S->Collation, Text) : LowerCaseText(S->Collation, Text);
  // Unlike the other length checks, this one follows the building of the text, because the length
  // is known only after the mapping. The collation used is that of the argument, not of the
  // result.
  CheckBuiltLength(Token, static_cast<int64_t>(Mapped.size()), Token->TokenOperator == toUPPER ? u"UPPER" : u"LOWER");
  Token->Value()->SetAsString(Mapped);
}

void TVODExprEvaluator::FuncQuotedStr(TVODExprToken* Token) {
  TVODExprToken* S = Arg(Token, 0);
  EvaluateToken(S);
  if (NullResult(S->Value())) return SetNullResult(Token);
  // The apostrophe applies unless a second argument names another quote character.
  char16_t Quote = u'\'';
  if (TVODExprToken* Q = Arg(Token, 1)) {
    EvaluateToken(Q);
    // SingleCharacter stands between the text and its first character: an empty text ends in a
    // value error there and is not read past its end.
    Quote = vod_eval::SingleCharacter(Q->Value()->AsString(), u"quote character");
  }
  const std::u16string Text = S->Value()->AsString();
  const int64_t Quotes = std::count(Text.begin(), Text.end(), Quote);
  // Quotes inside the text are doubled and two more enclose it. It's has 4 characters and one
  // quote, so the result takes 4 + 1 + 2 = 7.
  CheckBuiltLength(Token, static_cast<int64_t>(Text.size()) + Quotes + 2, u"QUOTEDSTR");
  Token->Value()->SetAsString(QuoteText(Text, Quote));
}

void TVODExprEvaluator::FuncTrim(TVODExprToken* Token) {
  TVODExprToken* T = Arg(Token, 0);
  TVODExprToken* S = Arg(Token, 1);
  EvaluateToken(T);
  EvaluateToken(S);
  // Only the text being trimmed, which is the second argument, decides on a NULL result; the trim
  // text is not tested.
  if (NullResult(S->Value())) return SetNullResult(Token);
  const std::u16string Sub = T->Value()->AsString();
  const std::u16string Text = S->Value()->AsString();
  std::u16string Result;
  // An empty trim text removes nothing (there is nothing to repeat).
  if (Sub.size() == 1) {
    const char16_t Ch = Sub[0];
    Result = Token->TokenOperator == toTRIMBOTH      ? TrimChar(Text, Ch)
             : Token->TokenOperator == toTRIMLEADING ? TrimLeftChar(Text, Ch)
                                                     : TrimRightChar(Text, Ch);
  } else {
    // The empty trim text comes through this branch too, so Sub[0] above is read only when there
    // is exactly one character. As above, an operator other than the first two trims the right
    // end.
    Result = Token->TokenOperator == toTRIMBOTH      ? TrimText(Text, Sub)
             : Token->TokenOperator == toTRIMLEADING ? TrimLeftText(Text, Sub)
                                                     : TrimRightText(Text, Sub);
  }
  Token->Value()->SetAsString(Result);
}

// ---------------------------------------------------------------------------
// Dates and intervals

void TVODExprEvaluator::FuncCurrent(TVODExprToken* Token) {
  // The mere presence of an argument selects UTC. It is not evaluated, so its value plays no part.
  const bool UTC = Arg(Token, 0) != nullptr;
  switch (Token->TokenOperator) {
    case toCURDATE: return Token->Value()->SetAsDate(CurrentDateValue(UTC));
    case toCURTIME: return Token->Value()->SetAsTime(CurrentTimeValue(UTC));
    default: return Token->Value()->SetAsTimeStamp(CurrentTimeStampValue(UTC));
  }
}

void TVODExprEvaluator::FuncGuid(TVODExprToken* Token) { Token->Value()->SetAsString(NewGUIDText()); }

void TVODExprEvaluator::FuncExtract(TVODExprToken* Token) {
  TVODExprToken* X = Arg(Token, 0);
  EvaluateToken(X);
  TVODValue* V = X->Value();
  TVODValue* Res = Token->Value();
  if (NullResult(V)) return SetNullResult(Token);
  const Kind K = KindOf(V);
  const TVODTokenOperator Op = Token->TokenOperator;
  // These three work on a whole date, not on a decoded field, so they are answered first by
  // reading the value as a date.
  if (Op == toEXTRACTWEEK || Op == toEXTRACTDAYOFWEEK || Op == toEXTRACTDAYOFYEAR) {
    const int32_t Date = V->AsDate();
    return Res->SetAsInteger(Op == toEXTRACTWEEK        ? WeekOfYearValue(Date)
                             : Op == toEXTRACTDAYOFWEEK ? DayOfWeekValue(Date)
                                                        : DayOfYearValue(Date));
  }
  if (K == Kind::Date || K == Kind::TimeStamp || K == Kind::Time) {
    // Dates, times and timestamps are decoded into this one record so that a single switch can
    // serve them all. A date fills only the first three fields and a time only the last four.
    TVODTimeStampRecord P;
    if (K == Kind::Date) {
      const TVODDateRecord D = DecodeDateValue(V->AsDate());
      P.Year = D.Year;
      P.Month = D.Month;
      P.Day = D.Day;
    } else if (K == Kind::TimeStamp) {
      P = DecodeTimeStampValue(V->AsTimeStamp());
    } else {
      const TVODTimeRecord T = DecodeTimeValue(V->AsTime());
      P.Hours = T.Hours;
      P.Minutes = T.Minutes;
      P.Seconds = T.Seconds;
      P.MSecs = T.MSecs;
    }
    // The flags keep the fields that were not filled from being returned. EXTRACT(HOUR FROM a
    // date) breaks out of the switch and ends as NULL.
    const bool HasDate = K != Kind::Time;
    const bool HasTime = K != Kind::Date;
    switch (Op) {
      case toEXTRACTYEAR: if (HasDate) return Res->SetAsInteger(P.Year); break;
      case toEXTRACTMONTH: if (HasDate) return Res->SetAsInteger(P.Month); break;
      case toEXTRACTDAY: if (HasDate) return Res->SetAsInteger(P.Day); break;
      case toEXTRACTHOUR: if (HasTime) return Res->SetAsInteger(P.Hours); break;
      case toEXTRACTMINUTE: if (HasTime) return Res->SetAsInteger(P.Minutes); break;
      case toEXTRACTSECOND: if (HasTime) return Res->SetAsInteger(P.Seconds); break;
      case toEXTRACTMSECOND: if (HasTime) return Res->SetAsInteger(P.MSecs); break;
      default: break;
    }
    return SetNullResult(Token);
  }
  if (K == Kind::YearMonth) {
    // Splits the interval by its subtype, so for '1-3' YEAR TO MONTH the year is 1 and the month
    // is 3, not the total of 15.
    const TVODYearMonthIntervalRecord I = DecodeYearMonthInterval(V->AsYearMonthInterval(), V->SubType());
    if (Op == toEXTRACTYEAR) return Res->SetAsInteger(I.Years);
    if (Op == toEXTRACTMONTH) return Res->SetAsInteger(I.Months);
    return SetNullResult(Token);
  }
  if (K == Kind::DayTime) {
    // The subtype decides which field takes the full amount: INTERVAL '30' HOUR yields 30 hours,
    // not 6 hours after a carried day. Such a leading field is not bound by the usual limits of a
    // clock, and the results are stored as large integers.
    const TVODDayTimeIntervalRecord I = DecodeDayTimeInterval(V->SubType(), V->AsDayTimeInterval());
    switch (Op) {
      case toEXTRACTDAY: return Res->SetAsLargeInt(I.Days);
      case toEXTRACTHOUR: return Res->SetAsLargeInt(I.Hours);
      case toEXTRACTMINUTE: return Res->SetAsLargeInt(I.Minutes);
      case toEXTRACTSECOND: return Res->SetAsLargeInt(I.Seconds);
      case toEXTRACTMSECOND: return Res->SetAsLargeInt(I.MSecs);
      default: break;
    }
  }
  SetNullResult(Token);
}

// ---------------------------------------------------------------------------
// Conditional forms

void TVODExprEvaluator::FuncSearchedCase(TVODExprToken* Token) {
  TVODExprToken* Conditions = Arg(Token, 0);
  TVODExprToken* Results = Arg(Token, 1);
  if (Conditions == nullptr || Results == nullptr) return SetNullResult(Token);
  for (int32_t I = 0; I < Conditions->NumArguments(); ++I) {
    TVODExprToken* C = Conditions->Argument(I);
    if (C == nullptr) continue;
    // ELSE is held in the condition list as a constant with the toDEFAULT operator. It is taken
    // without evaluation, so an entry after it is not reached.
    const bool Else = C->TokenType == ttCONST && C->TokenOperator == toDEFAULT;
    if (!Else) {
      EvaluateToken(C);
      // Truth has to be exactly 1; false and unknown both move on. With a NULL condition, CASE
      // WHEN NB THEN 1 ELSE 2 END gives 2.
      if (Truth(C->Value()) != 1) continue;
    }
    TVODExprToken* R = Results->Argument(I);
    if (R == nullptr) break;
    EvaluateToken(R);
    if (NullResult(R->Value())) return SetNullResult(Token);
    return Token->Value()->Assign(*R->Value());
  }
  SetNullResult(Token);
}

void TVODExprEvaluator::FuncIf(TVODExprToken* Token) {
  TVODExprToken* C = Arg(Token, 0);
  EvaluateToken(C);
  // An unknown condition takes the ELSE side, like false. Only the chosen side is evaluated.
  TVODExprToken* Chosen = Arg(Token, Truth(C->Value()) == 1 ? 1 : 2);
  EvaluateToken(Chosen);
  Token->Value()->Assign(*Chosen->Value());
}

void TVODExprEvaluator::FuncIfNull(TVODExprToken* Token) {
  TVODExprToken* X = Arg(Token, 0);
  EvaluateToken(X);
  // This form has three arguments: the second is the result when the first is NULL, the third when
  // it is not. IFNULL(5 THEN 1 ELSE 2) gives 2 and not 5.
  TVODExprToken* Chosen = Arg(Token, X->Value()->Null() ? 1 : 2);
  EvaluateToken(Chosen);
  Token->Value()->Assign(*Chosen->Value());
}

void TVODExprEvaluator::FuncCoalesce(TVODExprToken* Token) {
  // Set before the loop so that the answer stands when no argument has a value. The first argument
  // that is not NULL overwrites it and ends the loop, leaving the rest unevaluated.
  SetNullResult(Token);
  for (int32_t I = 0; I < Token->NumArguments(); ++I) {
    TVODExprToken* A = Token->Argument(I);
    if (A == nullptr) continue;
    EvaluateToken(A);
    if (!A->Value()->Null()) return Token->Value()->Assign(*A->Value());
  }
}

void TVODExprEvaluator::FuncNullIf(TVODExprToken* Token) {
  TVODExprToken* A = Arg(Token, 0);
  TVODExprToken* B = Arg(Token, 1);
  EvaluateToken(A);
  EvaluateToken(B);
  TVODValue* VA = A->Value();
  TVODValue* VB = B->Value();
  // Both sides must have a value before they are compared. With a NULL on either side the first
  // argument is returned as it is. The collation of the first argument governs the comparison.
  if (!VA->Null() && !VB->Null() && CompareValues(VA, VB, Token->PartialLength, A->Collation) == 0) {
    return SetNullResult(Token);
  }
  Token->Value()->Assign(*VA);
}

// ---------------------------------------------------------------------------
// Final steps of the aggregates (the hidden arguments are filled by the
// execution layer's aggregation)

void TVODExprEvaluator::FuncAvg(TVODExprToken* Token) {
  using namespace vod_eval;
  // Argument 0 is the expression the user wrote and is not evaluated here; the hidden sum and
  // count follow it.
  TVODExprToken* Sum = Arg(Token, 1);
  TVODExprToken* Count = Arg(Token, 2);
  if (Sum == nullptr || Count == nullptr) return SetNullResult(Token);
  EvaluateToken(Sum);
  EvaluateToken(Count);
  TVODValue* S = Sum->Value();
  TVODValue* Res = Token->Value();
  if (NullResult(S)) return SetNullResult(Token);
  const int64_t N = Count->Value()->AsLargeInt();
  switch (KindOf(S)) {
    case Kind::Int:
    // Integer averages are cut toward zero: a sum of 3 over 2 rows gives 1. The tests for N == 0
    // in this switch matter when a NULL sum of an empty group got past NullResult; the average is
    // then 0 and nothing is divided by zero.
    case Kind::Big: return StoreInteger(Res, N == 0 ? 0 : S->AsLargeInt() / N, KindOf(S) == Kind::Big ? 64 : 32);
    case Kind::Float: return Res->SetAsDouble(N == 0 ? 0.0 : S->AsDouble() / static_cast<double>(N));
    // The raw scaled integer is divided, which keeps the scale, and ties go to the even neighbour:
    // raw 5 over 2 gives 2, raw 7 over 2 gives 4.
    case Kind::Dec: return StoreDecimal(Res, N == 0 ? 0 : DivideRoundHalfEven(S->AsCurrency().Raw(), N));
    case Kind::YearMonth: return Res->SetAsYearMonthInterval(N == 0 ? 0 : static_cast<int32_t>(S->AsYearMonthInterval() / N));
    case Kind::DayTime: return Res->SetAsDayTimeInterval(N == 0 ? 0 : S->AsDayTimeInterval() / N);
    default: return SetNullResult(Token);
  }
}

void TVODExprEvaluator::FuncStdDev(TVODExprToken* Token) {
  using namespace vod_eval;
  TVODExprToken* Sum = Arg(Token, 1);
  TVODExprToken* Squares = Arg(Token, 2);
  TVODExprToken* Count = Arg(Token, 3);
  if (Sum == nullptr || Squares == nullptr || Count == nullptr) return SetNullResult(Token);
  EvaluateToken(Sum);
  EvaluateToken(Squares);
  EvaluateToken(Count);
  TVODValue* S = Sum->Value();
  TVODValue* Q = Squares->Value();
  if (NullResult(S) || NullResult(Q)) return SetNullResult(Token);
  const int64_t N = Count->Value()->AsLargeInt();
  // One row has no spread, and N - 1 below would be 0.
  if (N <= 1) return Token->Value()->SetAsDouble(0);
  double SquaredSum = 0;
  const Kind K = KindOf(S);
  if (IsIntegerKind(K)) {
    // The square of a 64-bit integer always fits 128 bits, so it is exact until the conversion to
    // double. A sum of 50,000 already squares to 2,500,000,000, beyond 32 bits.
    const __int128 I = S->AsLargeInt();
    SquaredSum = static_cast<double>(I * I);
  } else {
    // A decimal is brought from its raw form to plain units before squaring; otherwise the square
    // would carry the scale twice.
    const double D = K == Kind::Dec ? static_cast<double>(S->AsCurrency().Raw()) / Currency::kScale : S->AsDouble();
    SquaredSum = D * D;
  }
  // Sample deviation from running totals: the squares less the squared sum over N, divided by N -
  // 1. For the rows 1, 2 and 3 that is 14 - 36 / 3 = 2, then 2 / 2 = 1, whose root is 1.
  const double B = SquaredSum / static_cast<double>(N);
  Token->Value()->SetAsDouble(std::sqrt((Q->AsDouble() - B) / static_cast<double>(N - 1)));
}

void TVODExprEvaluator::FuncRunSum(TVODExprToken* Token) {
  using namespace vod_eval;
  // The token's own value is the accumulator, so every evaluation adds the sum once more. Evaluate
  // it once per group, and reset the token to start over.
  TVODExprToken* Sum = Arg(Token, 1);
  if (Sum == nullptr) return;
  EvaluateToken(Sum);
  TVODValue* S = Sum->Value();
  // The running value keeps its content between evaluations; a NULL group
  // adds nothing.
  if (S->Null()) return;
  TVODValue* Res = Token->Value();
  // A NULL result marks a total that has not started, so the first sum is added to 0.
  const bool Fresh = Res->Null();
  // The kind of the running total, not that of the incoming sum, decides how both are read and
  // added.
  switch (KindOf(Res)) {
    case Kind::Int:
    case Kind::Big:
      // Added in 128 bits so that the sum is exact when StoreInteger receives it with the width of
      // the result.
      return StoreInteger(Res, static_cast<__int128>(Fresh ? 0 : Res->AsLargeInt()) + S->AsLargeInt(),
                          KindOf(Res) == Kind::Big ? 64 : 32);
    case Kind::Float: return Res->SetAsDouble((Fresh ? 0.0 : Res->AsDouble()) + S->AsDouble());
    case Kind::Dec:
      return StoreDecimal(Res, static_cast<__int128>(Fresh ? 0 : Res->AsCurrency().Raw()) + S->AsCurrency().Raw());
    case Kind::YearMonth:
      return Res->SetAsYearMonthInterval((Fresh ? 0 : Res->AsYearMonthInterval()) + S->AsYearMonthInterval());
    case Kind::DayTime:
      return Res->SetAsDayTimeInterval((Fresh ? 0 : Res->AsDayTimeInterval()) + S->AsDayTimeInterval());
    default: return;
  }
}
