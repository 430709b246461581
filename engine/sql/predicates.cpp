// BETWEEN, IN, IS NULL, LIKE, the text-search operators and CAST.

#include <string>

#include "engine/foundation/data_types.h"
#include "engine/foundation/like_match.h"
#include "engine/foundation/string_utils.h"
#include "engine/foundation/value_text.h"
#include "engine/foundation/vod_exception.h"
#include "engine/sql/eval_internal.h"
#include "engine/sql/expr_evaluator.h"

using vod_eval::Kind;
using vod_eval::KindOf;

namespace vod_eval {

// A one-character setting written as an empty text has no character to
// take; reading past its end would pick up whatever follows in memory.
char16_t SingleCharacter(const std::u16string& Text, std::u16string_view What) {
  if (Text.empty()) {
    throw EVODException(vod_error::Value, FormatEngineText(u"An error occurred with the %s %s (%s)",
                                                           {u"value", u"''",
                                                            u"The " + std::u16string(What) + u" cannot be empty"}));
  }
  return Text[0];
}

}  // namespace vod_eval

// ---------------------------------------------------------------------------
// IN list values

TVODInContainedValue::TVODInContainedValue(int32_t CharacterSetToUse, TVODExprToken* Token)
    : TVODContainedValue(CharacterSetToUse), FToken(Token), FValues(std::make_unique<TVODInValues>(CharacterSetToUse)) {
  // Argument 0 is the tested expression, so there is one member fewer than arguments: four
  // arguments reserve room for three values.
  if (Token->NumArguments() > 1) FValues->SetCapacity(Token->NumArguments() - 1);
}

// Sorting and searching both take their collation from here. They have to agree, because a search
// under another collation than the one that ordered the list could miss values. Without a tested
// token the collation is 0.
int32_t TVODInContainedValue::TestedCollation() const {
  const TVODExprToken* Tested = FToken->Argument(0);
  return Tested != nullptr ? Tested->Collation : 0;
}

// Call this after the last AddValue. EvaluateIn fills the list only while it is not yet built, so
// setting FBuilt ends the filling.
void TVODInContainedValue::SortValues() {
  FValues->Sort(TestedCollation());
  FBuilt = true;
}

bool TVODInContainedValue::FindValue(TVODValue& Value) {
  int32_t Index = 0;
  return FValues->FindValue(Value, TestedCollation(), Index) == 0;
}

// ---------------------------------------------------------------------------
// Predicates

void TVODExprEvaluator::EvaluateBetween(TVODExprToken* Token) {
  TVODExprToken* Tested = Token->Argument(0);
  EvaluateToken(Tested);
  TVODValue* V = Tested->Value();
  // A NULL that decides the tested value settles the result before either bound is evaluated.
  if (AnyNullResult(V)) return SetNullResult(Token);
  EvaluateToken(Token->Argument(1));
  EvaluateToken(Token->Argument(2));
  TVODValue* Low = Token->Argument(1)->Value();
  TVODValue* High = Token->Argument(2)->Value();
  if (AnyNullResult(Low) || AnyNullResult(High)) return SetNullResult(Token);
  const int32_t PL = Token->PartialLength;
  const int32_t Coll = Tested->Collation;
  // BETWEEN includes both bounds and the other operator is its exact complement. For bounds 1 and
  // 5, the value 5 gives true here and false below, while 6 gives false here and true below.
  if (Token->TokenOperator == toBETWEEN) {
    SetBoolean(Token, CompareValues(V, Low, PL, Coll) >= 0 && CompareValues(V, High, PL, Coll) <= 0);
  } else {
    SetBoolean(Token, CompareValues(V, Low, PL, Coll) < 0 || CompareValues(V, High, PL, Coll) > 0);
  }
}

// Works in one of three ways: a query as the first member goes to EvaluateInQuery, a list kept in
// the token's own value is searched, and anything else is compared member by member. A deciding
// NULL in the tested value comes before all of them, and an empty list gives false.
void TVODExprEvaluator::EvaluateIn(TVODExprToken* Token) {
  TVODExprToken* Tested = Token->Argument(0);
  EvaluateToken(Tested);
  TVODValue* V = Tested->Value();
  if (AnyNullResult(V)) return SetNullResult(Token);
  if (Token->NumArguments() < 2) return SetBoolean(Token, false);
  TVODExprToken* First = Token->Argument(1);
  if (First->TokenType == ttQUERY) {
    EvaluateToken(First);
    EvaluateInQuery(Tested, Token->PartialLength, Token, First);
    return;
  }
  // When the token's value is a TVODInContainedValue, it holds the members besides the result.
  // They are evaluated and sorted on first use, and later calls only search, so the list relies on
  // member values that stay the same from call to call.
  if (auto* List = dynamic_cast<TVODInContainedValue*>(Token->Value())) {
    if (!List->Built()) {
      for (int32_t I = 1; I < Token->NumArguments(); ++I) {
        TVODExprToken* M = Token->Argument(I);
        EvaluateToken(M);
        // Under StandardNullBehavior a NULL member is kept out of the list; otherwise it is stored
        // like the rest.
        if (!StandardNullBehavior || !M->Value()->Null()) List->AddValue(M->Value());
      }
      List->SortValues();
    }
    return SetBoolean(Token, List->FindValue(*V));
  }
  for (int32_t I = 1; I < Token->NumArguments(); ++I) {
    TVODExprToken* M = Token->Argument(I);
    EvaluateToken(M);
    if (StandardNullBehavior && M->Value()->AnyNull()) continue;
    if (CompareValues(V, M->Value(), Token->PartialLength, Tested->Collation) == 0) return SetBoolean(Token, true);
  }
  SetBoolean(Token, false);
}

void TVODExprEvaluator::EvaluateNotIn(TVODExprToken* Token) {
  TVODExprToken* Tested = Token->Argument(0);
  EvaluateToken(Tested);
  TVODValue* V = Tested->Value();
  if (AnyNullResult(V)) return SetNullResult(Token);
  if (Token->NumArguments() < 2) return SetBoolean(Token, true);
  TVODExprToken* First = Token->Argument(1);
  if (First->TokenType == ttQUERY) {
    EvaluateToken(First);
    EvaluateInQuery(Tested, Token->PartialLength, Token, First);
    // EvaluateInQuery leaves the IN answer in Token, which is then inverted in place: 1 becomes
    // false and every other outcome true.
    return SetBoolean(Token, Truth(Token->Value()) != 1);
  }
  // NULL members are skipped, yet a list of nothing but NULLs gives false. So 5 NOT IN (1, NULL)
  // is true, as the 1 clears AllNull and does not match, while 5 NOT IN (NULL) is false because
  // AllNull stays set. The loop does not stop at a match, so all members are evaluated.
  bool AllNull = true;
  bool Match = false;
  for (int32_t I = 1; I < Token->NumArguments(); ++I) {
    TVODExprToken* M = Token->Argument(I);
    EvaluateToken(M);
    if (M->Value()->Null()) continue;
    AllNull = false;
    if (!Match && CompareValues(V, M->Value(), Token->PartialLength, Tested->Collation) == 0) Match = true;
  }
  SetBoolean(Token, !AllNull && !Match);
}

void TVODExprEvaluator::EvaluateIsNull(TVODExprToken* Token) {
  TVODExprToken* Tested = Token->Argument(0);
  EvaluateToken(Tested);
  if (Token->Argument(1) != nullptr) EvaluateToken(Token->Argument(1));
  TVODValue* V = Tested->Value();
  // The two operators ask different questions, Null() and AnyNull(), and are not plain opposites:
  // a value for which Null() is false but AnyNull() is true gives false under both.
  SetBoolean(Token, Token->TokenOperator == toISNULL ? V->Null() : !V->AnyNull());
}

void TVODExprEvaluator::EvaluateLike(TVODExprToken* Token) {
  TVODExprToken* Tested = Token->Argument(0);
  EvaluateToken(Tested);
  TVODValue* V = Tested->Value();
  if (AnyNullResult(V->DataHolder())) return SetNullResult(Token);
  TVODExprToken* Pattern = Token->Argument(1);
  EvaluateToken(Pattern);
  char16_t Escape = 0;
  TVODExprToken* EscapeToken = Token->NumArguments() > 2 ? Token->Argument(2) : nullptr;
  if (EscapeToken != nullptr) {
    EvaluateToken(EscapeToken);
    // A NULL escape under the standard rule makes the match unknown.
    if (NullResult(EscapeToken->Value())) return SetNullResult(Token);
    Escape = vod_eval::SingleCharacter(EscapeToken->Value()->AsString(), u"escape character");
  }
  // The pattern is checked after the escape, so an empty escape text raises its error even when
  // the pattern is NULL. Swapping the two checks would change that.
  if (NullResult(Pattern->Value())) return SetNullResult(Token);
  // The scratch strings are declared outside the call so that any text the views rest on lives
  // through the match.
  std::u16string TextScratch, PatternScratch;
  const bool Match = MatchLikePattern(Tested->Collation, vod_eval::TextView(V, TextScratch),
                                      vod_eval::TextView(Pattern->Value(), PatternScratch), Escape, u'_', u'%');
  SetBoolean(Token, Token->TokenOperator == toLIKE ? Match : !Match);
}

void TVODExprEvaluator::EvaluateTextSearch(TVODExprToken* Token) {
  TVODExprToken* Searched = Token->Argument(0);
  EvaluateToken(Searched);
  if (NullResult(Searched->Value())) return SetNullResult(Token);
  TVODExprToken* Search = Token->Argument(1);
  EvaluateToken(Search);
  // The search itself is the local evaluator's; without it the result is
  // unknown rather than whatever the previous row left.
  SetNullResult(Token);
  const bool Any = Token->TokenOperator == toCONTAINSANY || Token->TokenOperator == toNOTCONTAINSANY;
  if (Any) {
    EvaluateContainsAny(Searched, Search, Token);
  } else {
    EvaluateContains(Searched, Search, Token);
  }
  // The same search serves the plain and the negated operators. Negation is applied to its answer
  // afterwards, so the search methods need not know of it.
  if (Token->TokenOperator == toNOTCONTAINS || Token->TokenOperator == toNOTCONTAINSANY) {
    SetBoolean(Token, Truth(Token->Value()) != 1);
  }
}

// ---------------------------------------------------------------------------
// CAST

namespace {

std::u16string TextOf(TVODExprEvaluator& E, TVODExprToken* T, const std::u16string& Default) {
  if (T == nullptr) return Default;
  E.EvaluateToken(T);
  return T->Value()->AsString();
}

}  // namespace

// Without format clauses the conversion is left to Assign. With at least one, all settings are
// collected, defaults filling the gaps, and the target kind picks the direction: a Char target
// formats the source by its kind, other targets read the source's text under the same settings. A
// CAST that gives only a decimal character therefore still uses yyyy-mm-dd for dates.
void TVODExprEvaluator::EvaluateCast(TVODExprToken* Token) {
  TVODExprToken* Source = Token->Argument(cast_slot::Expr);
  EvaluateToken(Source);
  TVODValue* V = Source->Value();
  TVODValue* Res = Token->Value();
  if (NullResult(V)) return SetNullResult(Token);
  // An argument list too short to reach a slot counts as a clause not given, the same as a null
  // argument.
  auto Clause = [Token](int32_t I) { return Token->NumArguments() > I ? Token->Argument(I) : nullptr; };
  TVODExprToken* DateClause = Clause(cast_slot::DateFormat);
  TVODExprToken* TimeClause = Clause(cast_slot::TimeFormat);
  TVODExprToken* DecimalClause = Clause(cast_slot::DecimalChar);
  TVODExprToken* BooleanClause = Clause(cast_slot::BooleanTexts);
  if (DateClause == nullptr && TimeClause == nullptr && DecimalClause == nullptr && BooleanClause == nullptr) {
    return Res->Assign(*V);
  }
  // A NULL source has no text to format or read: the result is NULL.
  if (V->Null()) return SetNullResult(Token);

  const std::u16string DateFormat = TextOf(*this, DateClause, u"yyyy-mm-dd");
  const std::u16string TimeFormat = TextOf(*this, TimeClause, u"hh:mm:ss.zzz");
  std::u16string AMText = u"AM";
  std::u16string PMText = u"PM";
  // The AM and PM texts hang off the time clause as arguments 0 and 1. A null in either place
  // keeps its default.
  if (TimeClause != nullptr && TimeClause->NumArguments() >= 2) {
    AMText = TextOf(*this, TimeClause->Argument(0), AMText);
    PMText = TextOf(*this, TimeClause->Argument(1), PMText);
  }
  char16_t DecimalChar = u'.';
  if (DecimalClause != nullptr) {
    DecimalChar = vod_eval::SingleCharacter(TextOf(*this, DecimalClause, u"."), u"decimal character");
  }
  std::u16string TrueText = u"TRUE";
  std::u16string FalseText = u"FALSE";
  if (BooleanClause != nullptr && BooleanClause->NumArguments() >= 2) {
    TrueText = TextOf(*this, BooleanClause->Argument(0), TrueText);
    FalseText = TextOf(*this, BooleanClause->Argument(1), FalseText);
  }
  TVODDateFormat DF;
  TVODTimeFormat TF;
  ParseDateFormat(DateFormat, DF);
  ParseTimeFormat(TimeFormat, AMText, PMText, TF);

  const Kind Target = KindOf(Res);
  if (Target == Kind::Char) {
    std::u16string Text;
    switch (KindOf(V)) {
      case Kind::Bool: Text = FormatBoolean(V->AsBoolean(), TrueText, FalseText); break;
      case Kind::Float: Text = FormatDouble(DecimalChar, V->AsDouble()); break;
      case Kind::Dec: Text = FormatCurrency(DecimalChar, V->AsCurrency()); break;
      case Kind::Date: Text = FormatDateValue(V->AsDate(), DF); break;
      case Kind::Time: Text = FormatTimeValue(V->AsTime(), TF); break;
      case Kind::TimeStamp: Text = FormatTimeStampValue(DF, TF, V->AsTimeStamp()); break;
      default: Text = V->AsString(); break;
    }
    return Res->SetAsString(Text);
  }
  // From here on the source is taken as text whatever its kind, and the target's reader has to
  // accept that text.
  const std::u16string Text = V->AsString();
  bool Read = true;
  // Each case stores its value only after a successful read, so a failed one leaves Res untouched
  // until the error is raised at the end.
  switch (Target) {
    case Kind::Bool: {
      bool B = false;
      Read = TryFormattedTextToBoolean(Text, TrueText, FalseText, B);
      if (Read) Res->SetAsBoolean(B);
      break;
    }
    case Kind::Float: {
      double D = 0;
      Read = TryFormattedTextToDouble(Text, DecimalChar, D);
      if (Read) Res->SetAsDouble(D);
      break;
    }
    case Kind::Dec: {
      Currency C;
      Read = TryFormattedTextToCurrency(Text, DecimalChar, C);
      if (Read) Res->SetAsCurrency(C);
      break;
    }
    case Kind::Date: {
      int32_t D = 0;
      Read = TryFormattedTextToDate(Text, DF, D);
      if (Read) Res->SetAsDate(D);
      break;
    }
    case Kind::Time: {
      int32_t T = 0;
      Read = TryFormattedTextToTime(Text, TF, T);
      if (Read) Res->SetAsTime(T);
      break;
    }
    case Kind::TimeStamp: {
      int64_t TS = 0;
      Read = TryFormattedTextToTimeStamp(Text, DF, TF, TS);
      if (Read) Res->SetAsTimeStamp(TS);
      break;
    }
    // Kinds without a format of their own fall back to the plain conversion and return before the
    // Read check.
    default: return Res->Assign(*V);
  }
  // A text that does not read under the formats is a conversion error, not
  // a silent keep of the previous row's result.
  if (!Read) Res->RaiseConversionError(Text, false);
}
