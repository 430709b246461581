/*
 * Runs expression tokens inside the engine: it gives each token its value object, copies routine
 * parameters in and out, answers subquery and text-search predicates, and computes aggregates and
 * session functions. Values live in the tokens, so a method evaluates its argument tokens first
 * and then stores its result in its own token. Aggregates are fed one row per call and keep the
 * running result in the token's value between calls. Contexts are swapped in and out by
 * PushContext and PopContext, and supply the current table, database, exception and handlers. Work
 * that cannot be run here ends in the one error raised by RaiseNotExecutable.
 */
#include "engine/execution/local_expr_evaluator.h"
#include "engine/execution/query_manager.h"

#include <string_view>

#include "engine/catalog/indexes.h"
#include "engine/catalog/tables.h"
#include "engine/foundation/data_types.h"
#include "engine/foundation/like_match.h"
#include "engine/foundation/text_words.h"
#include "engine/foundation/string_utils.h"
#include "engine/foundation/vod_exception.h"
#include "engine/rows/row_values.h"
#include "engine/sql/eval_internal.h"
#include "engine/sql/sql_vocabulary.h"

using vod_eval::Kind;
using vod_eval::KindOf;

namespace {

// Gives null both for a null token and for an index past the last argument, so callers test one
// pointer to learn whether an optional argument was given.
TVODExprToken* Arg(const TVODExprToken* Token, int32_t I) {
  return Token != nullptr && I < Token->NumArguments() ? Token->Argument(I) : nullptr;
}

// Indexed by an object kind's id minus object_kind::Database, so the entries must stand in the
// order of those ids. The assertion below checks the count only; two swapped names would still
// compile and give wrong error texts.
constexpr std::u16string_view kObjectKindNames[] = {
    u"DATABASE", u"FUNCTION", u"INDEX",       u"JOB",     u"STORE", u"MIGRATOR",    u"PROCEDURE",
    u"ROLE",     u"TABLE",    u"TEXT FILTER", u"TEXT INDEX", u"TRIGGER", u"USER", u"VIEW",
    u"WORD GENERATOR", u"MODULE", u"SERVER SESSION STATISTICS"};
static_assert(std::size(kObjectKindNames) == TVODLocalExprEvaluator::kObjectKindCount,
              "one name for every object kind");

// Scans the table in order and returns the first keyword for the operator. An empty result means
// not found, which lets StatementName try one table after another.
template <size_t N>
std::u16string KeywordOf(const std::array<TVODKeywordOperator, N>& Table, TVODTokenOperator Op) {
  for (const TVODKeywordOperator& K : Table) {
    if (K.Operator == Op) return std::u16string(K.Keyword);
  }
  return {};
}

// Builds the statement's name for an error text. Operators with fixed wording are answered first,
// then the two keyword tables are tried, and an operator in neither is shown by its number, so the
// text is never empty.
std::u16string StatementName(const TVODExprToken& Token) {
  switch (Token.TokenOperator) {
    case toSETLOGMSG: return u"SET LOG MESSAGE";
    case toSETPROGRESS: return u"SET PROGRESS";
    case toSETSTATUSMSG: return u"SET STATUS MESSAGE";
    case toSTARTTRANS: return u"START TRANSACTION";
    case toEXECUTEIMMEDIATE: return u"EXECUTE IMMEDIATE";
    case toINSERTCURSOR: return u"INSERT INTO cursor";
    case toUPDATECURSOR: return u"UPDATE cursor";
    case toDELETECURSOR: return u"DELETE FROM cursor";
    case toUSEDB: return u"USE";
    default: break;
  }
  std::u16string Text = KeywordOf(ControlKeywords, Token.TokenOperator);
  if (Text.empty()) Text = KeywordOf(StatementVerbs, Token.TokenOperator);
  if (Text.empty()) Text = u"operator " + IntToText(Token.TokenOperator);
  const bool ByKind = Token.TokenOperator == toCREATE || Token.TokenOperator == toALTER ||
                      Token.TokenOperator == toDROP || Token.TokenOperator == toRENAME ||
                      Token.TokenOperator == toENABLE || Token.TokenOperator == toDISABLE ||
                      Token.TokenOperator == toRESET;
  // TokenID is read as an object kind only for these operators. With object_kind::Database at 1,
  // ids 1 to 17 map to entries 0 to 16; an id outside the range adds no kind name.
  if (ByKind && Token.TokenID >= object_kind::Database &&
      Token.TokenID <= TVODLocalExprEvaluator::kObjectKindCount) {
    Text += u" " + std::u16string(kObjectKindNames[Token.TokenID - object_kind::Database]);
  }
  return Text;
}

// Adds the name only when there is one, so an unnamed token gives "cursor" and not "cursor" with a
// trailing space.
std::u16string Named(std::u16string_view Kind, const TVODExprToken& Token) {
  std::u16string Text(Kind);
  if (!Token.Name.empty()) Text += u" " + Token.Name;
  return Text;
}

// Turns the token into the words that RaiseNotExecutable puts into its message. Token types
// without a case of their own are called an expression.
std::u16string TokenDescription(const TVODExprToken& Token) {
  switch (Token.TokenType) {
    case ttCONTROL:
    case ttDYNSTATEMENT: return StatementName(Token) + u" statement";
    case ttQUERY: return u"query";
    case ttTABLEREF: return Named(u"table reference", Token);
    case ttSTATEMENT:
    case ttSTATEMENTREF: return Named(u"statement", Token);
    case ttCURSOR:
    case ttCURSORREF: return Named(u"cursor", Token);
    case ttPROCREF: return Named(u"procedure", Token);
    case ttFUNCREF: return Named(u"function", Token);
    case ttCOLUMNREF:
    case ttLINKEDCOLUMNREF:
    case ttROWCOLUMNREF: return Named(u"column", Token);
    default: return Named(u"expression", Token);
  }
}

// Selects the function calls for which InitTokenValue makes a TVODAggregateFunctionReferenceValue.
// An aggregate left out here would get a plain value, and AggregateValue would then raise for it.
bool IsAggregateValueOp(TVODTokenOperator Op) {
  return Op == toAVG || Op == toCOUNT || Op == toLIST || Op == toMAX || Op == toMIN || Op == toSTDDEV ||
         Op == toSUM || Op == toSUMSQUARE;
}

}  // namespace

// Always throws. Callers count on that: they test a cast for null, call this, and use the pointer
// on the next line without a further check.
void TVODLocalExprEvaluator::RaiseNotExecutable(const TVODExprToken* Token) {
  const std::u16string Inner = Token != nullptr ? u"No executor is available for the " + TokenDescription(*Token)
                                                : u"No executor is available for the expression";
  const int32_t Line = Token != nullptr ? Token->Line : 0;
  const int32_t Col = Token != nullptr ? Token->Col : 0;
  throw EVODException(vod_error::Statement,
                      FormatEngineText(u"An error occurred with the statement at line %s and column %s (%s)",
                                       {IntToText(Line), IntToText(Col), Inner}),
                      Line, Col);
}

void TVODLocalExprEvaluator::RaiseNoHandler(TVODExprToken* Token) { RaiseNotExecutable(Token); }

// ---------------------------------------------------------------------------
// Life cycle, contexts and the value stack

TVODLocalExprEvaluator::TVODLocalExprEvaluator(int32_t CharacterSetToUse, bool UseStandardNullBehavior)
    : TVODExprEvaluator(CharacterSetToUse, UseStandardNullBehavior) {
  FillTables();
}

TVODLocalExprEvaluator::~TVODLocalExprEvaluator() = default;

// Makes a copy of the given context current and hands the former one to the caller, who must keep
// it and pass it to PopContext. Nested work thus forms a stack whose lower entries are held by the
// callers. The copy is filled before FContext is touched, so if Assign throws, the current context
// is still in place.
std::unique_ptr<TVODEvaluatorContext> TVODLocalExprEvaluator::PushContext(const TVODEvaluatorContext& ContextToAssign) {
  std::unique_ptr<TVODEvaluatorContext> Fresh;
  if (FSpareContexts.empty()) {
    Fresh = std::make_unique<TVODEvaluatorContext>();
  } else {
    Fresh = std::move(FSpareContexts.back());
    FSpareContexts.pop_back();
  }
  // Assign sets every member, so a spare is as a new one from here on.
  Fresh->Assign(ContextToAssign);
  std::unique_ptr<TVODEvaluatorContext> Previous = std::move(FContext);
  FContext = std::move(Fresh);
  return Previous;
}

// Reinstates what the matching PushContext returned, which is null if no context was current then.
// The context taken off is kept for reuse while there are fewer than kSpareContexts spares, and is
// otherwise destroyed on return.
void TVODLocalExprEvaluator::PopContext(std::unique_ptr<TVODEvaluatorContext> SavedContext) {
  std::unique_ptr<TVODEvaluatorContext> Popped = std::move(FContext);
  FContext = std::move(SavedContext);
  if (Popped == nullptr || FSpareContexts.size() >= kSpareContexts) return;
  // A spare keeps nothing alive of the work it served: no handler and no
  // exception (what else it points at it does not own).
  Popped->OnProgress = nullptr;
  Popped->OnStatusMessage = nullptr;
  Popped->OnLogMessage = nullptr;
  Popped->OnNotification = nullptr;
  Popped->CurException.reset();
  FSpareContexts.push_back(std::move(Popped));
}

// Creates the context on first use, so the reference can always be used. Methods that read
// FContext directly test it for null instead and fall back to a default without creating one.
TVODEvaluatorContext& TVODLocalExprEvaluator::Ctx() {
  // Work started without a context of its own runs under an empty one.
  if (FContext == nullptr) FContext = std::make_unique<TVODEvaluatorContext>();
  return *FContext;
}

// Moves the token's value onto the stack, ownership included, so that the token can be given
// another one meanwhile. The stack does not record which token an entry came from, so pops must
// mirror pushes: after pushing A and then B, pop B first and then A.
void TVODLocalExprEvaluator::PushTokenValue(TVODExprToken* Token) { FValueStack.push_back(Token->ReleaseValue()); }

void TVODLocalExprEvaluator::PopTokenValue(TVODExprToken* Token) {
  // With nothing saved, the token keeps the value it has.
  if (FValueStack.empty()) return;
  std::unique_ptr<TVODValue> Saved = std::move(FValueStack.back());
  FValueStack.pop_back();
  Token->SetValue(std::move(Saved));
}

// Does nothing without a context or without a handler, so callers need not check for either.
void TVODLocalExprEvaluator::Notify(TVODExprToken* Token, const std::exception* Exception) {
  if (FContext != nullptr && FContext->OnNotification) FContext->OnNotification(Token, Exception);
}

// Evaluates the arguments from left to right and passes over empty argument slots.
void TVODLocalExprEvaluator::EvaluateArguments(TVODExprToken* Token) {
  for (int32_t I = 0; I < Token->NumArguments(); ++I) {
    if (Token->Argument(I) != nullptr) EvaluateToken(Token->Argument(I));
  }
}

namespace {

void TakeTypeOf(TVODValue& Target, TVODValue& Source);

}  // namespace

// Writes go to the variable or parameter itself, so its declared length and
// its own errors apply; a whole array takes the value element-wise. The
// token type says which value class InitTokenValue made, so no run-time
// type test is needed on this path, which every SET takes.
void TVODLocalExprEvaluator::AssignToTarget(TVODExprToken* Target, TVODValue& Source) {
  TVODValue* V = Target->Value();
  // The casts below are unchecked, so these cases must agree with the classes InitTokenValue makes
  // for the same token types; change both together. The target must already have its value, which
  // CopyParamsOut sees to before it calls this.
  switch (Target->TokenType) {
    case ttARRAYREF: return static_cast<TVODArrayValuesReferenceValue*>(V)->Assign(Source);
    case ttVARIABLEREF:
    case ttPARAMREF:
    case ttDYNPARAMREF:
    case ttARRAYELEMENTREF:
    case ttCOLUMNREF:
    case ttLINKEDCOLUMNREF:
    case ttROWCOLUMNREF:
    case ttSELECTCOLUMNREF: return static_cast<TVODLocalReferenceValue*>(V)->GetReferencedValue()->Assign(Source);
    default: return V->Assign(Source);
  }
}

namespace {

// Copies the type description only, not the data. Length is taken over just for character and byte
// types.
void TakeTypeOf(TVODValue& Target, TVODValue& Source) {
  Target.SetDataType(Source.DataType());
  Target.SetSubType(Source.SubType());
  if (Source.DataType() == kTypeChar || Source.DataType() == kTypeByte) Target.SetLength(Source.Length());
  Target.SetScale(Source.Scale());
  Target.SetCollation(Source.Collation());
}

}  // namespace

// Matches arguments to parameters by position. A parameter with no argument is set to NULL
// whatever its direction: with three parameters and two arguments, the third becomes NULL.
// Arguments beyond the last parameter are ignored. The arguments are not evaluated here, so their
// values must be current before the call.
void TVODLocalExprEvaluator::CopyParamsIn(TVODExprToken* ParamsToken, TVODParamValues& ParamValues) {
  const int32_t Given = ParamsToken != nullptr ? ParamsToken->NumArguments() : 0;
  for (int32_t I = 0; I < ParamValues.Count(); ++I) {
    TVODParamValue* P = ParamValues.Params(I);
    if (I >= Given || ParamsToken->Argument(I) == nullptr) {
      P->SetNull(true);
      continue;
    }
    // An output or result parameter that has an argument is left untouched on the way in;
    // CopyParamsOut carries it the other way.
    if (P->ParamType() != kParamInput && P->ParamType() != kParamInputOutput) continue;
    TVODExprToken* A = ParamsToken->Argument(I);
    if (A->Value() == nullptr) InitTokenValue(A);
    // An untyped parameter must take on the argument's type before the assignment, which otherwise
    // would have no type to store the data as.
    if (P->DataType() == kTypeNone) TakeTypeOf(*P, *A->Value());
    P->Assign(*A->Value());
  }
}

// The counterpart of CopyParamsIn, run after the routine. It writes back only output, input-output
// and result parameters, and stops at the shorter of the two lists. Writing through AssignToTarget
// makes the data land in the variable behind the reference.
void TVODLocalExprEvaluator::CopyParamsOut(TVODExprToken* ParamsToken, TVODParamValues& ParamValues) {
  const int32_t Given = ParamsToken != nullptr ? ParamsToken->NumArguments() : 0;
  for (int32_t I = 0; I < ParamValues.Count() && I < Given; ++I) {
    TVODParamValue* P = ParamValues.Params(I);
    const int32_t Type = P->ParamType();
    if (Type != kParamOutput && Type != kParamInputOutput && Type != kParamResult) continue;
    TVODExprToken* A = ParamsToken->Argument(I);
    if (A == nullptr) continue;
    if (A->Value() == nullptr) InitTokenValue(A);
    // Here the type travels the other way: an argument still without one adopts that of the
    // parameter.
    if (A->Value()->DataType() == kTypeNone) TakeTypeOf(*A->Value(), *P);
    AssignToTarget(A, *P);
  }
}

// ---------------------------------------------------------------------------
// Token values

void TVODLocalExprEvaluator::InitTokenValue(TVODExprToken* Token) {
  // A token that has a value keeps it, so repeated calls are harmless and do not lose data.
  if (Token->Value() != nullptr) return;
  const int32_t CS = CharacterSet();
  std::unique_ptr<TVODValue> V;
  switch (Token->TokenType) {
    case ttARRAY: V = std::make_unique<TVODArrayValuesValue>(CS, Token); break;
    case ttARRAYREF: V = std::make_unique<TVODArrayValuesReferenceValue>(this, Token, CS); break;
    case ttARRAYELEMENTREF: V = std::make_unique<TVODArrayElementReferenceValue>(this, Token, CS); break;
    case ttCOLUMNREF:
    case ttLINKEDCOLUMNREF:
    case ttROWCOLUMNREF: V = std::make_unique<TVODColumnReferenceValue>(this, Token, CS); break;
    case ttDYNPARAM: V = std::make_unique<TVODDynamicParamValue>(CS, Token); break;
    case ttDYNPARAMREF: V = std::make_unique<TVODDynamicParamReferenceValue>(this, Token, CS); break;
    case ttPARAM: V = std::make_unique<TVODRoutineParamValue>(CS, Token); break;
    case ttPARAMREF: V = std::make_unique<TVODRoutineParamReferenceValue>(this, Token, CS); break;
    case ttROWVALUE: V = std::make_unique<TVODRowValueValue>(CS, Token); break;
    case ttROWVARIABLE: V = std::make_unique<TVODRowVariableValue>(CS, Token); break;
    case ttSELECTCOLUMNREF: V = std::make_unique<TVODSelectColumnReferenceValue>(this, Token, CS); break;
    case ttVARIABLE: V = std::make_unique<TVODVariableValue>(CS, Token); break;
    case ttVARIABLEREF: V = std::make_unique<TVODVariableReferenceValue>(this, Token, CS); break;
    case ttFUNCREF:
      // Aggregates need a value that can also remember the values seen, as AggregateArgument,
      // EvaluateCount and EvaluateList use it.
      if (IsAggregateValueOp(Token->TokenOperator)) {
        V = std::make_unique<TVODAggregateFunctionReferenceValue>(this, Token, CS);
      }
      // A stored function's call holds a plain value of its type; the
      // statement layer runs the function (EvaluateUDF).
      break;
    // Routine calls, queries, table references, statements and cursors
    // have their values in the statement and cursor layers.
    // Subqueries and the FROM tables of a running query.
    case ttQUERY: V = CreateQueryValue(Token); break;
    case ttTABLEREF: V = std::make_unique<TVODCursorValue>(CS, Token); break;
    case ttSTATEMENT: V = CreateStatementValue(Token); break;
    case ttPROCREF:
    case ttSTATEMENTREF:
    // These three types get no value here. The call throws, so control does not run on into the
    // default case.
    case ttCURSORREF: RaiseNotExecutable(Token);
    default: break;
  }
  // Token types without a special class, and calls of stored functions, get their value from the
  // base class.
  if (V == nullptr) return TVODExprEvaluator::InitTokenValue(Token);
  // A row value needs its type details copied from the token before the token takes it over.
  if (auto* Row = dynamic_cast<TVODRowValueValue*>(V.get())) CopyTokenType(*Row, *Token);
  Token->SetValue(std::move(V));
}

// USE is carried out at setup, and a dynamic parameter reference gets its value now. Other token
// types need nothing at this point.
void TVODLocalExprEvaluator::SetupToken(TVODExprToken* Token) {
  switch (Token->TokenType) {
    case ttCONTROL:
      if (Token->TokenOperator == toUSEDB) UseDatabase(Token);
      break;
    case ttDYNPARAMREF: InitTokenValue(Token); break;
    // A CALL makes its routine value when it first runs (ControlCall).
    case ttPROCREF: break;
    default: break;
  }
}

// --- Subqueries (query_manager.h) ---
std::unique_ptr<TVODValue> TVODLocalExprEvaluator::CreateQueryValue(TVODExprToken* Token) {
  // A query that feeds IN or EXISTS is a set; any other is read for one value.
  const TVODExprToken* Up = Token->UpperToken();
  const bool AsSet = Up != nullptr && ((Up->TokenType == ttEXTBINARY && (Up->TokenOperator == toIN || Up->TokenOperator == toNOTIN)) ||
                                       (Up->TokenType == ttFUNCREF && Up->TokenOperator == toEXISTS));
  // EvaluateInQuery and EvaluateExists look for this class in the query token's value and raise if
  // they do not find it, so a new predicate that tests a set of rows must be added to the
  // condition above.
  if (AsSet) return std::make_unique<TVODQueryManagerValue>(this, Token, CharacterSet());
  return std::make_unique<TVODQueryValue>(this, Token, CharacterSet());
}

// Prepares and then runs the query each time it is called, leaving the rows in the token's value.
// EvaluateInQuery and EvaluateExists read from that value and call neither step themselves.
void TVODLocalExprEvaluator::EvaluateQuery(TVODExprToken* Token) {
  auto* Query = dynamic_cast<TVODQueryManagerValue*>(Token->Value());
  if (Query == nullptr) RaiseNotExecutable(Token);
  Query->Prepare();
  Query->Execute();
}
// A FROM table's row is put in place by the query that walks it.
void TVODLocalExprEvaluator::EvaluateTableRef(TVODExprToken*) {}
void TVODLocalExprEvaluator::EvaluateInQuery(TVODExprToken* Tested, int32_t PartialLength, TVODExprToken* InToken,
                                             TVODExprToken* Query) {
  auto* Set = dynamic_cast<TVODQueryManagerValue*>(Query->Value());
  if (Set == nullptr) RaiseNotExecutable(Query);
  // A row value is looked for member by member. As in a list, NULL rows
  // never match and no match is false, never unknown, so NOT IN (its
  // negation) and NOT (... IN ...) agree.
  TVODInMembers Members;
  if (Tested->TokenType == ttROWVALUE) {
    for (int32_t i = 0; i < Tested->NumArguments(); ++i) {
      TVODExprToken* E = Tested->Argument(i);
      Members.push_back({E->Value(), E->Collation});
    }
  } else {
    // A single value is treated as a row of one member, so both forms share the same search. Each
    // member carries its own collation: (A, B) IN a query gives two members, A IN gives one.
    Members.push_back({Tested->Value(), Tested->Collation});
  }
  SetBoolean(InToken, Set->ContainsRow(Members, PartialLength));
}
void TVODLocalExprEvaluator::EvaluateExists(TVODExprToken* Query, TVODExprToken* ExistsToken) {
  auto* Set = dynamic_cast<TVODQueryManagerValue*>(Query->Value());
  if (Set == nullptr) RaiseNotExecutable(Query);
  // Only the number of rows matters, so a single row of NULLs is enough for true.
  SetBoolean(ExistsToken, Set->RowCount() > 0);
}
void TVODLocalExprEvaluator::EvaluateContains(TVODExprToken* Searched, TVODExprToken* Search,
                                              TVODExprToken* Operator) {
  TextSearch(Searched, Search, Operator, false);
}

void TVODLocalExprEvaluator::EvaluateContainsAny(TVODExprToken* Searched, TVODExprToken* Search,
                                                 TVODExprToken* Operator) {
  TextSearch(Searched, Search, Operator, true);
}

// A column without a source token belongs to the context's current table; otherwise the table is
// looked up in the current database by the source token's two names. Null means that no table
// could be determined, and TextSearch then leaves its answer false.
TVODVirtualTable* TVODLocalExprEvaluator::GetColumnTable(TVODExprToken* Token) {
  if (Token->SourceToken == nullptr) return FContext != nullptr ? FContext->CurrentTable : nullptr;
  TVODExecutionDatabase* Db = FContext != nullptr ? FContext->CurrentDatabaseManager : nullptr;
  if (Db == nullptr) return nullptr;
  return Db->FindVirtualTable(Token->SourceToken->SourceName, Token->SourceToken->Name);
}

// Only a base table's column covered by a text index is searched; any other
// column never contains anything.
void TVODLocalExprEvaluator::TextSearch(TVODExprToken* Searched, TVODExprToken* Search, TVODExprToken* Operator,
                                        bool Any) {
  // Set first, so that each early return below leaves the answer false.
  SetBoolean(Operator, false);
  auto* Table = dynamic_cast<TVODBaseTable*>(GetColumnTable(Searched));
  if (Table == nullptr) return;
  const int32_t Number = Table->Indexes().GetTextIndexNumberForToken(*Searched);
  if (Number < 0) return;
  TVODIndex* Index = Table->Indexes().IndexObject(Number);
  std::unique_ptr<TVODWordList> SearchWords = Index->BuildWordList(Search->Value()->AsString(), true);
  // Without this test, a search text that yields no words would count as fully contained, because
  // the all-words form starts from true.
  if (SearchWords == nullptr || SearchWords->NumWords() == 0) return;
  // The all-words form starts true and fails at the first word missing; the any-word form starts
  // false and succeeds at the first word found. If the search words are "red" and "car" and the
  // column holds only "red", Any gives true and the other form false.
  if (!Any) SetBoolean(Operator, true);
  std::unique_ptr<TVODWordList> ColumnWords = Index->BuildWordList(Searched->Value()->AsString(), false);
  bool Wildcards = false;
  // One search word with an asterisk switches the whole search to pattern matching, in which each
  // search word is tried against the column's words in turn. Without one, the word list's own
  // Search is used.
  for (const auto& W : SearchWords->Words()) Wildcards = Wildcards || W->Value().find(u'*') != std::u16string::npos;
  for (const auto& W : SearchWords->Words()) {
    bool Found = false;
    if (Wildcards) {
      for (const auto& C : ColumnWords->Words()) {
        if (MatchLikePattern(ColumnWords->Collation(), C->Value(), W->Value(), 0, 0, u'*')) {
          Found = true;
          break;
        }
      }
    } else {
      std::u16string Word = W->Value();
      const int32_t PartialLength = RemoveTrailingWildcards(Word, u'*', 0);
      Found = ColumnWords->Search(Word, PartialLength);
    }
    if (Any && Found) return SetBoolean(Operator, true);
    if (!Any && !Found) return SetBoolean(Operator, false);
  }
}

// ---------------------------------------------------------------------------
// Aggregates

TVODAggregateFunctionReferenceValue* TVODLocalExprEvaluator::AggregateValue(TVODExprToken* Token) {
  // Raises instead of returning null, so callers use the result directly. The cast succeeds only
  // on the value class InitTokenValue makes for aggregates.
  auto* V = dynamic_cast<TVODAggregateFunctionReferenceValue*>(Token->Value());
  if (V == nullptr) RaiseNotExecutable(Token);
  return V;
}

// Evaluates the argument for the current row and returns it if it is to be added. Null tells the
// caller to leave its result alone: there is no argument, its value is NULL, or TokenID is 1 and
// the value was seen before. With 5, 5 and 7 under TokenID 1, only 5 and 7 get through, so a sum
// gives 12.
TVODValue* TVODLocalExprEvaluator::AggregateArgument(TVODExprToken* Token) {
  TVODExprToken* A = Arg(Token, 0);
  if (A == nullptr) return nullptr;
  EvaluateToken(A);
  TVODValue* V = A->Value();
  if (V->Null()) return nullptr;
  // NULL is sorted out first, so it never enters the store of seen values.
  if (Token->TokenID == 1 && !AggregateValue(Token)->AddValue(*V, true)) return nullptr;
  return V;
}

void TVODLocalExprEvaluator::EvaluateCount(TVODExprToken* Token) {
  TVODValue* Res = Token->Value();
  TVODExprToken* A = Arg(Token, 0);
  // With no argument or with *, rows are counted without looking at a value.
  const bool Star = A == nullptr || (A->TokenType == ttCOLUMNREF && A->Name == u"*");
  if (!Star) {
    EvaluateToken(A);
    if (A->Value()->Null()) {
      // The result turns from NULL to 0 at the first NULL argument, so counting only NULLs gives
      // 0. For NULL, NULL, 8 the result goes 0, 0, 1.
      if (Res->Null()) vod_eval::StoreInteger(Res, 0, KindOf(Res) == Kind::Big ? 64 : 32);
      return;
    }
    if (Token->TokenID == 1 && !AggregateValue(Token)->AddValue(*A->Value(), true)) return;
  }
  // The addition is done in 128 bits, so a count one past the largest 64-bit number reaches
  // StoreInteger as it is instead of overflowing first.
  const __int128 Count = static_cast<__int128>(Res->Null() ? 0 : Res->AsLargeInt()) + 1;
  vod_eval::StoreInteger(Res, Count, KindOf(Res) == Kind::Big ? 64 : 32);
}

// Adds one row's value to the running sum. The result stays NULL until the first value that is not
// NULL arrives, so a group of NULLs alone sums to NULL.
void TVODLocalExprEvaluator::EvaluateSum(TVODExprToken* Token) {
  TVODValue* V = AggregateArgument(Token);
  if (V == nullptr) return;
  TVODValue* Res = Token->Value();
  const bool Fresh = Res->Null();
  // This local name hides the Arg helper for the rest of the method.
  const Kind Arg = KindOf(V);
  // The running sum keeps the result type the validater gave it and raises
  // the range error when it leaves that type, as all arithmetic does.
  switch (KindOf(Res)) {
    case Kind::Int:
      if (!vod_eval::IsIntegerKind(Arg)) return;
      // Two 64-bit operands cannot overflow 128 bits, so StoreInteger sees the true sum and checks
      // it against the width given: 2147483647 + 1 arrives as 2147483648, too large for 32 bits.
      return vod_eval::StoreInteger(Res, static_cast<__int128>(Fresh ? 0 : Res->AsLargeInt()) + V->AsLargeInt(), 32);
    case Kind::Big:
      if (!vod_eval::IsIntegerKind(Arg)) return;
      return vod_eval::StoreInteger(Res, static_cast<__int128>(Fresh ? 0 : Res->AsLargeInt()) + V->AsLargeInt(), 64);
    case Kind::Float: return Res->SetAsDouble((Fresh ? 0.0 : Res->AsDouble()) + V->AsDouble());
    case Kind::Dec:
      // The raw form counts ten-thousandths, so decimals are added exactly as integers: 1.25 +
      // 0.25 is 12500 + 2500 = 15000, or 1.5.
      return vod_eval::StoreDecimal(
          Res, static_cast<__int128>(Fresh ? 0 : Res->AsCurrency().Raw()) + V->AsCurrency().Raw());
    case Kind::YearMonth: {
      // Added in a wider type and checked before the cast back, which would otherwise silently
      // change a sum that is out of range. The day-time case does the same with 128 bits.
      const int64_t Months = static_cast<int64_t>(Fresh ? 0 : Res->AsYearMonthInterval()) + V->AsYearMonthInterval();
      if (Months < INT32_MIN || Months > INT32_MAX) Res->RaiseRangeError(Int64ToText(Months), false);
      return Res->SetAsYearMonthInterval(static_cast<int32_t>(Months));
    }
    case Kind::DayTime: {
      const __int128 Ms = static_cast<__int128>(Fresh ? 0 : Res->AsDayTimeInterval()) + V->AsDayTimeInterval();
      if (Ms < INT64_MIN || Ms > INT64_MAX) Res->RaiseRangeError(vod_eval::Int128ToText(Ms), false);
      return Res->SetAsDayTimeInterval(static_cast<int64_t>(Ms));
    }
    default: return;
  }
}

// Keeps the running total as a double whatever the argument's type, so large totals are
// approximate. Kinds that cannot be squared add nothing.
void TVODLocalExprEvaluator::EvaluateSumSquare(TVODExprToken* Token) {
  TVODValue* V = AggregateArgument(Token);
  if (V == nullptr) return;
  double Square = 0;
  switch (KindOf(V)) {
    case Kind::Int:
    case Kind::Big: {
      // Squared at full width: a SmallInt 200 adds 40000.
      const __int128 I = V->AsLargeInt();
      // The largest possible square, that of the lowest 64-bit number, is 2 to the power 126 and
      // still fits.
      Square = static_cast<double>(I * I);
      break;
    }
    case Kind::Float: Square = V->AsDouble() * V->AsDouble(); break;
    case Kind::Dec: {
      // Scaled back from ten-thousandths before squaring: raw 15000 becomes 1.5 and adds 2.25.
      const double D = static_cast<double>(V->AsCurrency().Raw()) / 10000.0;
      Square = D * D;
      break;
    }
    default: return;
  }
  TVODValue* Res = Token->Value();
  Res->SetAsDouble((Res->Null() ? 0.0 : Res->AsDouble()) + Square);
}

void TVODLocalExprEvaluator::EvaluateMax(TVODExprToken* Token) {
  TVODValue* V = AggregateArgument(Token);
  if (V == nullptr) return;
  TVODValue* Res = Token->Value();
  // Only a strictly greater value replaces the result, so among values that compare equal under
  // the argument's collation the first one seen stays. The argument cannot be null here, since
  // AggregateArgument returned a value.
  if (Res->Null() || V->Compare(*Res, 0, false, Arg(Token, 0)->Collation) == 1) Res->Assign(*V);
}

void TVODLocalExprEvaluator::EvaluateMin(TVODExprToken* Token) {
  TVODValue* V = AggregateArgument(Token);
  if (V == nullptr) return;
  TVODValue* Res = Token->Value();
  // The mirror of EvaluateMax: only a strictly smaller value replaces the result.
  if (Res->Null() || V->Compare(*Res, 0, false, Arg(Token, 0)->Collation) == -1) Res->Assign(*V);
}

// TokenID picks the way the text is built: 0 appends each value, 1 appends only values not seen
// before, and the others rebuild the text from the stored values. NULLs are skipped without
// leaving a delimiter, so a, NULL, b gives "a,b".
void TVODLocalExprEvaluator::EvaluateList(TVODExprToken* Token) {
  TVODExprToken* A = Arg(Token, 0);
  if (A == nullptr) return;
  EvaluateToken(A);
  TVODValue* V = A->Value();
  if (V->Null()) return;
  std::u16string Delimiter = u",";
  // The delimiter is evaluated anew for each row that is not NULL. Appending uses it only before
  // the new value, while a rebuild uses the current one throughout the text.
  if (TVODExprToken* D = Arg(Token, 1)) {
    EvaluateToken(D);
    Delimiter = D->Value()->AsString();
  }
  TVODValue* Res = Token->Value();
  switch (Token->TokenID) {
    case 1:
      if (!AggregateValue(Token)->AddValue(*V, true)) return;
      [[fallthrough]];
    case 0: {
      // The first value starts the text without a delimiter. The test is for NULL and not for
      // empty text, so an empty first value still counts: it is followed by a delimiter when the
      // next one comes.
      if (Res->Null()) return Res->SetAsString(V->AsString());
      const std::u16string Text = V->AsString();
      std::u16string List = Res->AsString();
      // Checked before the text grows, with the sizes added in 64 bits: "a,b" plus "," plus "cd"
      // asks for 6 characters.
      CheckBuiltLength(nullptr,
                       static_cast<int64_t>(List.size()) + static_cast<int64_t>(Delimiter.size()) +
                           static_cast<int64_t>(Text.size()),
                       u"LIST");
      List += Delimiter;
      List += Text;
      return Res->SetAsString(List);
    }
    default: {
      TVODAggregateFunctionReferenceValue* Store = AggregateValue(Token);
      // TokenID 3 keeps distinct values only, so a repeat is not added and the text stays as it
      // was.
      const bool Added = Store->AddValue(*V, Token->TokenID == 3);
      // An ORDERED list shows every value it kept, also a repeated one at
      // once, so its text never depends on the order the rows came in.
      if (Added || Token->TokenID == 2) {
        // The store works out the length first, so a list that is too long is refused before its
        // text is built.
        CheckBuiltLength(nullptr, Store->ValuesTextLength(Delimiter), u"LIST");
        Res->SetAsString(Store->GetValuesAsString(Delimiter));
      }
      return;
    }
  }
}

// ---------------------------------------------------------------------------
// Functions that need the session or the context

void TVODLocalExprEvaluator::EvaluateErrorFunction(TVODExprToken* Token) {
  // Holding a shared copy keeps the exception alive while it is read. Without a current exception
  // the code is 0 and the message is empty.
  const std::shared_ptr<const EVODException> E = FContext != nullptr ? FContext->CurException : nullptr;
  if (Token->TokenOperator == toERRORCODE) {
    Token->Value()->SetAsInteger(E != nullptr ? E->ErrorCode() : 0);
  } else {
    Token->Value()->SetAsString(E != nullptr ? E->ErrorMsg() : std::u16string());
  }
}

void TVODLocalExprEvaluator::EvaluateAborted(TVODExprToken* Token) {
  SetBoolean(Token, FContext != nullptr && FContext->Aborted);
}

void TVODLocalExprEvaluator::EvaluateCardinality(TVODExprToken* Token) {
  TVODExprToken* A = Arg(Token, 0);
  if (A == nullptr) return SetNullResult(Token);
  EvaluateToken(A);
  // Only a reference to a whole array has a cardinality here; for anything else the error names
  // the argument, not the function.
  auto* Array = dynamic_cast<TVODArrayValuesReferenceValue*>(A->Value());
  if (Array == nullptr) RaiseNotExecutable(A);
  Token->Value()->SetAsInteger(Array->GetCardinality());
}

void TVODLocalExprEvaluator::EvaluateCurrentComputer(TVODExprToken* Token) {
  Token->Value()->SetAsString(Session != nullptr ? Session->ComputerName() : std::u16string());
}

// The database comes from the context, not from the session, so the answer can change with
// PushContext. Without a context or database the name is an empty string.
void TVODLocalExprEvaluator::EvaluateCurrentDatabase(TVODExprToken* Token) {
  TVODExecutionDatabase* Db = FContext != nullptr ? FContext->CurrentDatabaseManager : nullptr;
  Token->Value()->SetAsString(Db != nullptr ? Db->GetName() : std::u16string());
}

void TVODLocalExprEvaluator::EvaluateCurrentUser(TVODExprToken* Token) {
  Token->Value()->SetAsString(Session != nullptr ? Session->CurrentUserName() : std::u16string());
}

void TVODLocalExprEvaluator::EvaluateCurrentVersion(TVODExprToken* Token) {
  // Raw units are ten-thousandths, so 22400 reads as 2.24.
  Token->Value()->SetAsCurrency(Currency::FromRaw(22400));
}

// Without an argument this asks about the whole database, with one about the named table. The
// argument is evaluated even when there is no database, so its errors show in either case. A NULL
// name gives false.
void TVODLocalExprEvaluator::EvaluateInTransaction(TVODExprToken* Token) {
  TVODExecutionDatabase* Db = FContext != nullptr ? FContext->CurrentDatabaseManager : nullptr;
  TVODExprToken* Table = Arg(Token, 0);
  if (Table != nullptr) EvaluateToken(Table);
  if (Db == nullptr) return SetBoolean(Token, false);
  if (Table == nullptr) return SetBoolean(Token, Db->InTransaction());
  SetBoolean(Token, !Table->Value()->Null() && Db->TableInTransaction(Table->Value()->AsString()));
}

void TVODLocalExprEvaluator::EvaluateLastIdentity(TVODExprToken* Token) {
  TVODExprToken* Table = Arg(Token, 0);
  TVODExprToken* Column = Arg(Token, 1);
  if (Table != nullptr) EvaluateToken(Table);
  if (Column != nullptr) EvaluateToken(Column);
  TVODExecutionDatabase* Db = FContext != nullptr ? FContext->CurrentDatabaseManager : nullptr;
  int64_t Last = 0;
  // The database is asked only when both names are present and not NULL; in every other case the
  // answer is 0, not NULL.
  if (Db != nullptr && Table != nullptr && Column != nullptr && !Table->Value()->Null() && !Column->Value()->Null()) {
    Last = Db->LastIdentity(Table->Value()->AsString(), Column->Value()->AsString());
  }
  Token->Value()->SetAsLargeInt(Last);
}

void TVODLocalExprEvaluator::EvaluateLoadingUpdates(TVODExprToken* Token) {
  SetBoolean(Token, FContext != nullptr && FContext->LoadingUpdates);
}

void TVODLocalExprEvaluator::EvaluateOperation(TVODExprToken* Token) {
  // Without a context the token's value is left as it stands; it is not reset to NULL.
  if (FContext == nullptr) return;
  switch (FContext->OperationType) {
    case toInsertRow: return Token->Value()->SetAsString(u"Insert");
    case toUpdateRow: return Token->Value()->SetAsString(u"Update");
    case toDeleteRow: return Token->Value()->SetAsString(u"Delete");
    default: return;  // a load or verify keeps the previous value
  }
}
