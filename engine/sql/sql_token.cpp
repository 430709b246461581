/*
 * Implements the node that SQL expressions and statements are built from, along with the searches,
 * copies and rewrites that run over trees of such nodes. A node owns its left child, right child
 * and numbered arguments, while its upper, source and target links are plain pointers that own
 * nothing. Query and table nodes keep their clauses in fixed argument slots, so a missing clause
 * reads as null. Rewrites therefore detach a child, change it and attach it again through the
 * setters, which keeps ownership and the upper links in step. The join functions at the end
 * reorder the FROM list and renumber its tables afterwards.
 */
#include "engine/sql/sql_token.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "engine/foundation/char_sets.h"
#include "engine/foundation/data_types.h"
#include "engine/foundation/string_utils.h"
#include "engine/foundation/vod_value.h"

namespace {

// SetNumArguments grows the argument vector in multiples of this step; slots beyond the argument
// count stay null.
constexpr int kArgumentStep = 8;

// Collation flag bits of the "ignore" properties.
constexpr int kIgnoreCaseBit = 20;
constexpr int kIgnoreAccentBit = 21;
constexpr int kIgnoreKanaBit = 22;
constexpr int kIgnoreWidthBit = 23;

// Node types that CollectColumnRefs descends into. ExprContains walks the same five types through
// its own switch, so a new operator-like type has to be added in both places.
bool IsWalkedExprNode(const TVODExprToken* T) {
  switch (T->TokenType) {
    case ttBINARY:
    case ttUNARY:
    case ttEXTBINARY:
    case ttFUNCREF:
    case ttROWVALUE:
      return true;
    default:
      return false;
  }
}

// The walk the "contains" queries share: down through operator, predicate,
// function and row-value nodes only, never into a subquery; Test decides at
// each node and ends the descent when it holds.
bool ExprContains(const TVODExprToken* T, const std::function<bool(const TVODExprToken*)>& Test) {
  // A null tree contains nothing, which lets callers pass an absent child or clause unchecked.
  if (T == nullptr) return false;
  // The test runs before the type switch, so a node the walk does not enter can still match
  // itself. That is how a ttQUERY node is found although nothing below it is visited.
  if (Test(T)) return true;
  switch (T->TokenType) {
    case ttBINARY:
      return ExprContains(T->LeftToken(), Test) || ExprContains(T->RightToken(), Test);
    case ttUNARY:
      return ExprContains(T->LeftToken(), Test);
    case ttEXTBINARY:
    case ttFUNCREF:
    case ttROWVALUE:
      for (int32_t I = 0; I < T->NumArguments(); ++I) {
        if (ExprContains(T->Argument(I), Test)) return true;
      }
      return false;
    default:
      return false;
  }
}

// Appends the column references in walk order: left child, right child, then arguments. Subqueries
// are not entered. The const_cast lets callers that start from a const tree, such as
// NextColumnRef, hand out nodes that can be changed.
void CollectColumnRefs(const TVODExprToken* T, std::vector<TVODExprToken*>& Out) {
  if (T == nullptr) return;
  if (T->TokenType == ttCOLUMNREF) {
    Out.push_back(const_cast<TVODExprToken*>(T));
    return;
  }
  if (!IsWalkedExprNode(T)) return;
  CollectColumnRefs(T->LeftToken(), Out);
  CollectColumnRefs(T->RightToken(), Out);
  for (int32_t I = 0; I < T->NumArguments(); ++I) CollectColumnRefs(T->Argument(I), Out);
}

bool PositionAfter(const TVODExprToken* T, const TVODExprToken* After) {
  if (After == nullptr) return true;
  return T->Line > After->Line || (T->Line == After->Line && T->Col > After->Col);
}

TVODExprToken* FirstFromTable(const TVODExprToken* Query) {
  if (Query == nullptr) return nullptr;
  const TVODExprToken* From = Query->Argument(query_slot::From);
  return From == nullptr ? nullptr : From->Argument(0);
}

// Whether two column references come from different FROM tables that both
// belong to the query of Node.
bool MixedPair(const TVODExprToken* Node, const TVODExprToken* A, const TVODExprToken* B) {
  // References to the same table, or with one side not linked to a table, do not count as a mix.
  if (A->SourceToken == B->SourceToken) return false;
  if (A->SourceToken == nullptr || B->SourceToken == nullptr) return false;
  // Both tables must belong to the query around Node. A column of an enclosing query next to a
  // local one is therefore not a mix, because its table has a different query token.
  const TVODExprToken* Query = Node->GetQueryToken();
  return Query != nullptr && A->SourceToken->GetQueryToken() == Query && B->SourceToken->GetQueryToken() == Query;
}

// Redirects source and target links from Original to Copy throughout the tree. Unlike ExprContains
// it visits children of every node type, so correlated references inside nested subqueries are
// redirected too.
void RelinkReferences(TVODExprToken* Root, const TVODExprToken* Original, TVODExprToken* Copy) {
  if (Root == nullptr) return;
  if (Root->SourceToken == Original) Root->SourceToken = Copy;
  if (Root->TargetToken == Original) Root->TargetToken = Copy;
  RelinkReferences(Root->LeftToken(), Original, Copy);
  RelinkReferences(Root->RightToken(), Original, Copy);
  for (int32_t I = 0; I < Root->NumArguments(); ++I) RelinkReferences(Root->Argument(I), Original, Copy);
}

// Copies the tree top down. Assign has already set the argument count, so an empty slot stays
// empty at the same index and slot-addressed clauses keep their places. Links still point at the
// original nodes until Relink has run.
TVODExprTokenPtr CopyTree(const TVODExprToken* Source) {
  if (Source == nullptr) return nullptr;
  TVODExprTokenPtr Copy = Source->Create();
  Copy->Assign(*Source);
  if (Source->LeftToken() != nullptr) Copy->SetLeftToken(CopyTree(Source->LeftToken()));
  if (Source->RightToken() != nullptr) Copy->SetRightToken(CopyTree(Source->RightToken()));
  for (int32_t I = 0; I < Source->NumArguments(); ++I) {
    if (Source->Argument(I) != nullptr) Copy->SetArgument(I, CopyTree(Source->Argument(I)));
  }
  return Copy;
}

// The copy's nearest enclosing query, looking no higher than the copy's
// root: the root keeps its original parent, and relinking must never touch
// the tree that was copied.
TVODExprToken* QueryWithinCopy(TVODExprToken* Node, TVODExprToken* CopyRoot) {
  // The root starts with null and so falls through to CopyRoot, because its upper link leads out
  // of the copy into the original tree.
  for (TVODExprToken* T = Node == CopyRoot ? nullptr : Node->UpperToken(); T != nullptr; T = T->UpperToken()) {
    if (T->TokenType == ttQUERY) return T;
    if (T == CopyRoot) break;
  }
  return CopyRoot;
}

// Each copied select column or table still knows the node it came from through AssignedToken.
// References to that original within the nearest copied query are pointed at the copy; references
// to tables outside the copied tree match nothing here and keep their old target.
void Relink(TVODExprToken* Node, TVODExprToken* CopyRoot) {
  if (Node == nullptr) return;
  if ((Node->TokenType == ttSELECTCOLUMN || Node->TokenType == ttTABLEREF) && Node->AssignedToken() != nullptr) {
    RelinkReferences(QueryWithinCopy(Node, CopyRoot), Node->AssignedToken(), Node);
  }
  Relink(Node->LeftToken(), CopyRoot);
  Relink(Node->RightToken(), CopyRoot);
  for (int32_t I = 0; I < Node->NumArguments(); ++I) Relink(Node->Argument(I), CopyRoot);
}

}  // namespace

// ---------------------------------------------------------------------------
// Node

TVODExprToken::TVODExprToken() = default;

TVODExprToken::TVODExprToken(TVODTokenType Type, TVODTokenOperator Operator)
    : TokenType(Type), TokenOperator(Operator) {}

TVODExprToken::~TVODExprToken() = default;

// An estimate, not an exact count: two bytes per string character, and the held value is added
// only if it is a TVODContainedValue. Children are included recursively.
int64_t TVODExprToken::GetMemorySize() const {
  int64_t Size = static_cast<int64_t>(sizeof(*this));
  for (const std::u16string* S : {&TokenConstant, &OptimizeName, &OptimizeHintName, &DatabaseName, &SourceName,
                                  &Name, &OriginName, &CorrelationName, &CorrelationDescription}) {
    Size += 2 * static_cast<int64_t>(S->size());
  }
  if (FLeftToken) Size += FLeftToken->GetMemorySize();
  if (FRightToken) Size += FRightToken->GetMemorySize();
  // Counts allocated slots rather than used ones: nine arguments occupy 16 slots and add 64 here.
  Size += 4 * static_cast<int64_t>(FArguments.size());
  for (int32_t I = 0; I < FNumArguments; ++I) {
    if (FArguments[I]) Size += FArguments[I]->GetMemorySize();
  }
  if (auto* Contained = dynamic_cast<TVODContainedValue*>(FValue.get())) Size += Contained->MemorySize();
  return Size;
}

TVODExprTokenPtr TVODExprToken::Create() const { return std::make_unique<TVODExprToken>(); }

// Copies the node's own attributes and its non-owning links, but neither children nor the held
// value. CopyTree attaches the children afterwards.
void TVODExprToken::Assign(const TVODExprToken& Source) {
  TokenConstant = Source.TokenConstant;
  TokenType = Source.TokenType;
  TokenOperator = Source.TokenOperator;
  TokenID = Source.TokenID;
  // The type fields are written directly because the setters would adjust the dependent attributes
  // and could change what was just copied.
  FDataType = Source.FDataType;
  FSubType = Source.FSubType;
  FLength = Source.FLength;
  FScale = Source.FScale;
  Collation = Source.Collation;
  PartialLength = Source.PartialLength;
  OptimizeType = Source.OptimizeType;
  LastOptimizeType = Source.LastOptimizeType;
  OptimizeCount = Source.OptimizeCount;
  OptimizeCost = Source.OptimizeCost;
  OptimizeName = Source.OptimizeName;
  OptimizeHintName = Source.OptimizeHintName;
  OptimizeNumber = Source.OptimizeNumber;
  Level = Source.Level;
  Parentheses = Source.Parentheses;
  Line = Source.Line;
  Col = Source.Col;
  ExprPos = Source.ExprPos;
  Breakpoint = Source.Breakpoint;
  DatabaseName = Source.DatabaseName;
  DatabaseOpen = Source.DatabaseOpen;
  SourceName = Source.SourceName;
  Name = Source.Name;
  OriginName = Source.OriginName;
  CorrelationName = Source.CorrelationName;
  CorrelationDescription = Source.CorrelationDescription;
  ID = Source.ID;
  Position = Source.Position;
  Hidden = Source.Hidden;
  // The upper link still names the source's parent. For a child, the setter that attaches it calls
  // Adopt; the root of a copy keeps this link.
  FUpperToken = Source.FUpperToken;
  SourceToken = Source.SourceToken;
  TargetToken = Source.TargetToken;
  FilterObject = Source.FilterObject;
  // Makes room for the same number of arguments without filling the new slots.
  SetNumArguments(Source.FNumArguments);
  // Relink uses this to match originals with copies, so the source has to stay alive until
  // relinking is done.
  FAssignedToken = &Source;
}

// Compares this node alone; SameTokens adds the children. Text position, parentheses, level and
// the source and target links are ignored, so the same expression written on two different lines
// compares equal. Without IncludeConstant, two constants that agree in type and length match even
// if their text differs.
bool TVODExprToken::Compare(const TVODExprToken& Other, bool IncludeConstant) const {
  if (TokenType != Other.TokenType || TokenOperator != Other.TokenOperator || TokenID != Other.TokenID ||
      FDataType != Other.FDataType || FSubType != Other.FSubType || FLength != Other.FLength ||
      FScale != Other.FScale || Collation != Other.Collation || PartialLength != Other.PartialLength) {
    return false;
  }
  if (!SameTextIgnoreCase(DatabaseName, Other.DatabaseName) || !SameTextIgnoreCase(SourceName, Other.SourceName) ||
      !SameTextIgnoreCase(CorrelationName, Other.CorrelationName) || !SameTextIgnoreCase(Name, Other.Name)) {
    return false;
  }
  if (TokenType == ttCONST && IncludeConstant) return SameTextIgnoreCase(TokenConstant, Other.TokenConstant);
  return true;
}

// Passes the subtype, length, scale and collation along with the new type, since they depend on
// it. Set the type before the subtype, length or scale, because those setters work from the
// current type. Size is required by the call but not kept. Setting the current type again returns
// early and leaves the other attributes as they are.
void TVODExprToken::SetDataType(int32_t Value) {
  if (Value == FDataType) return;
  int32_t Size = 0;
  ApplyDataType(csUnicode, Value, FDataType, FSubType, FLength, Size, FScale, Collation);
}

void TVODExprToken::SetSubType(int32_t Value) {
  if (Value == FSubType) return;
  int32_t Size = 0;
  ApplySubType(csUnicode, FDataType, Value, FSubType, FLength, Size, FScale, Collation);
}

// The length is applied for the current type and subtype, so both have to be in place first.
void TVODExprToken::SetLength(int32_t Value) {
  if (Value == FLength) return;
  int32_t Size = 0;
  ApplyLength(csUnicode, FDataType, FSubType, Value, FLength, Size, false);
}

void TVODExprToken::SetScale(int32_t Value) {
  if (Value == FScale) return;
  ApplyScale(FDataType, FSubType, Value, FScale);
}

// The shift binds tighter than the mask, so this reads as (Collation >> 20) & 1.
bool TVODExprToken::IgnoreCase() const { return (Collation >> kIgnoreCaseBit & 1) != 0; }
bool TVODExprToken::IgnoreAccent() const { return (Collation >> kIgnoreAccentBit & 1) != 0; }
bool TVODExprToken::IgnoreKana() const { return (Collation >> kIgnoreKanaBit & 1) != 0; }
bool TVODExprToken::IgnoreWidth() const { return (Collation >> kIgnoreWidthBit & 1) != 0; }
void TVODExprToken::SetIgnoreCase(bool Value) { SetIgnoreBit(kIgnoreCaseBit, Value); }
void TVODExprToken::SetIgnoreAccent(bool Value) { SetIgnoreBit(kIgnoreAccentBit, Value); }
void TVODExprToken::SetIgnoreKana(bool Value) { SetIgnoreBit(kIgnoreKanaBit, Value); }
void TVODExprToken::SetIgnoreWidth(bool Value) { SetIgnoreBit(kIgnoreWidthBit, Value); }

// Changes one flag and leaves the rest of the collation value alone. For bit 20 the mask is
// 0x100000, built in unsigned arithmetic before the conversion.
void TVODExprToken::SetIgnoreBit(int Bit, bool Value) {
  const int32_t Mask = static_cast<int32_t>(uint32_t{1} << Bit);
  Collation = Value ? (Collation | Mask) : (Collation & ~Mask);
}

// The missing data type is what marks the keyword: a string constant whose text happens to be NULL
// carries a type and is not a null constant.
bool TVODExprToken::NullConstant() const {
  return TokenType == ttCONST && FDataType == kTypeNone && SameTextIgnoreCase(TokenConstant, u"NULL");
}

// Takes over the type attributes only, unlike Assign. A dynamic parameter that receives a
// variable-length string type gets length 0 instead of the source's: matched against a column of
// length 20, it does not inherit the 20.
void TVODExprToken::AssignType(const TVODExprToken& Source) {
  FDataType = Source.FDataType;
  FSubType = Source.FSubType;
  FLength = Source.FLength;
  FScale = Source.FScale;
  Collation = Source.Collation;
  if (TokenType == ttDYNPARAM && IsString(FDataType) && FSubType == kSubTypeVariable) FLength = 0;
}

// Turns a kTypeChar node of another subtype into the variable one. Length and collation stay as
// they are, since the field is written without going through SetSubType.
void TVODExprToken::AdjustCharType() {
  if (FDataType == kTypeChar && FSubType != kSubTypeVariable) FSubType = kSubTypeVariable;
}

void TVODExprToken::AssignPos(const TVODExprToken& Source) {
  Line = Source.Line;
  Col = Source.Col;
  ExprPos = Source.ExprPos;
}

// Takes ownership and destroys the previous left child, so release that one first if it is still
// needed. Adopt reads the field because Value is empty after the move.
void TVODExprToken::SetLeftToken(TVODExprTokenPtr Value) {
  FLeftToken = std::move(Value);
  Adopt(FLeftToken.get());
}

void TVODExprToken::SetRightToken(TVODExprTokenPtr Value) {
  FRightToken = std::move(Value);
  Adopt(FRightToken.get());
}

// Leaves the slot empty and hands ownership to the caller. The released node's upper link is not
// cleared; RemoveNots relies on that to find the parent of a NOT node it has detached.
TVODExprTokenPtr TVODExprToken::ReleaseLeftToken() { return std::move(FLeftToken); }
TVODExprTokenPtr TVODExprToken::ReleaseRightToken() { return std::move(FRightToken); }

// Lowering the count destroys the arguments that fall away but keeps the vector's size. Raising it
// exposes empty slots. A negative count is treated as zero.
void TVODExprToken::SetNumArguments(int32_t Value) {
  if (Value < 0) Value = 0;
  if (Value > static_cast<int32_t>(FArguments.size())) {
    // Rounds up to a multiple of eight: 9 becomes (9 + 7) / 8 * 8 = 16, while 8 stays 8.
    const int32_t Capacity = (Value + kArgumentStep - 1) / kArgumentStep * kArgumentStep;
    FArguments.resize(static_cast<size_t>(Capacity));
  }
  // Keeps the slots beyond the count null, so that a later increase does not bring old arguments
  // back.
  for (int32_t I = Value; I < FNumArguments; ++I) FArguments[I].reset();
  FNumArguments = Value;
}

// An index outside the count gives null, just like an empty slot. Code that looks up clauses by
// slot depends on this and does not check the count first.
TVODExprToken* TVODExprToken::Argument(int32_t Index) const {
  if (Index < 0 || Index >= FNumArguments) return nullptr;
  return FArguments[Index].get();
}

void TVODExprToken::AddArgument(TVODExprTokenPtr Value) {
  SetNumArguments(FNumArguments + 1);
  FArguments[FNumArguments - 1] = std::move(Value);
  Adopt(FArguments[FNumArguments - 1].get());
}

// Positions outside the list are clamped, so a large Pos appends and a negative one inserts at the
// front.
void TVODExprToken::InsertArgument(int32_t Pos, TVODExprTokenPtr Value) {
  Pos = std::clamp(Pos, 0, FNumArguments);
  SetNumArguments(FNumArguments + 1);
  // Shifts from the end backwards so that no argument is overwritten before it has moved: with
  // three arguments and Pos 1, index 2 moves to 3 and then 1 to 2.
  for (int32_t I = FNumArguments - 1; I > Pos; --I) FArguments[I] = std::move(FArguments[I - 1]);
  FArguments[Pos] = std::move(Value);
  Adopt(FArguments[Pos].get());
}

// Removes the slot itself, so later arguments move down by one and indexes held by the caller go
// stale. Use ReleaseArgument where positions must stay fixed, as in slot-addressed clauses.
TVODExprTokenPtr TVODExprToken::DeleteArgument(int32_t Pos) {
  if (Pos < 0 || Pos >= FNumArguments) return nullptr;
  TVODExprTokenPtr Removed = std::move(FArguments[Pos]);
  for (int32_t I = Pos; I < FNumArguments - 1; ++I) FArguments[I] = std::move(FArguments[I + 1]);
  FArguments[FNumArguments - 1].reset();
  --FNumArguments;
  return Removed;
}

// Returns the previous occupant, which is destroyed if the caller ignores the result. A negative
// position stores nothing and returns Value itself; a position past the end extends the list with
// empty slots in between.
TVODExprTokenPtr TVODExprToken::SetArgument(int32_t Pos, TVODExprTokenPtr Value) {
  if (Pos < 0) return Value;
  if (Pos >= FNumArguments) SetNumArguments(Pos + 1);
  TVODExprTokenPtr Old = std::move(FArguments[Pos]);
  FArguments[Pos] = std::move(Value);
  Adopt(FArguments[Pos].get());
  return Old;
}

// Empties the slot but keeps the count, so the other arguments retain their indexes.
TVODExprTokenPtr TVODExprToken::ReleaseArgument(int32_t Pos) {
  if (Pos < 0 || Pos >= FNumArguments) return nullptr;
  return std::move(FArguments[Pos]);
}

std::unique_ptr<TVODValue> TVODExprToken::ReleaseValue() { return std::move(FValue); }

void TVODExprToken::SetValue(std::unique_ptr<TVODValue> Value) { FValue = std::move(Value); }

// ---------------------------------------------------------------------------
// Copy and compare

TVODExprTokenPtr TVODExprToken::Duplicate(const TVODExprToken* Root) {
  // Copying and relinking are separate passes because a reference can come earlier in the tree
  // than the table or column it points to, whose copy would not exist yet.
  TVODExprTokenPtr Copy = CopyTree(Root);
  if (Copy) Relink(Copy.get(), Copy.get());
  return Copy;
}

// Argument counts must match, and an empty slot matches only an empty slot at the same index.
// Constants are compared by their text as well.
bool TVODExprToken::SameTokens(const TVODExprToken& A, const TVODExprToken& B) {
  if (!SameExprTokens(A.LeftToken(), B.LeftToken())) return false;
  if (!SameExprTokens(A.RightToken(), B.RightToken())) return false;
  if (A.NumArguments() != B.NumArguments()) return false;
  for (int32_t I = 0; I < A.NumArguments(); ++I) {
    if (!SameExprTokens(A.Argument(I), B.Argument(I))) return false;
  }
  return A.Compare(B, true);
}

// Two absent nodes are the same, while an absent and a present one are not. It and SameTokens call
// each other down the tree.
bool SameExprTokens(const TVODExprToken* A, const TVODExprToken* B) {
  if (A == nullptr || B == nullptr) return A == B;
  return TVODExprToken::SameTokens(*A, *B);
}

void FreeExprTokenAndNil(TVODExprTokenPtr& Token) { Token.reset(); }

// ---------------------------------------------------------------------------
// Operator rewrites

void TVODExprToken::MirrorOperator() {
  // Turns the comparison around without changing the operands: a >= b needs <= once it reads b <=
  // a. Used alone it changes the meaning, so Mirror pairs it with SwapOperands. Equality and
  // inequality are symmetric and stay.
  switch (TokenOperator) {
    case toGE: TokenOperator = toLE; break;
    case toLE: TokenOperator = toGE; break;
    case toGT: TokenOperator = toLT; break;
    case toLT: TokenOperator = toGT; break;
    default: break;
  }
}

// Both children keep this node as their parent, so exchanging the owning pointers needs no new
// Adopt call.
void TVODExprToken::SwapOperands() { std::swap(FLeftToken, FRightToken); }

void TVODExprToken::Mirror() {
  MirrorOperator();
  SwapOperands();
}

// Reaches the comparisons below AND, OR and NOT and turns each around, leaving other predicates
// alone. ReverseJoin uses it so that a.x > b.y AND a.z = b.z becomes b.y < a.x AND b.z = a.z.
void TVODExprToken::MirrorComparisons() {
  if (TokenType == ttBINARY && IsComparisonOp(TokenOperator)) {
    Mirror();
    return;
  }
  if ((TokenType == ttBINARY && (TokenOperator == toAND || TokenOperator == toOR)) ||
      (TokenType == ttUNARY && TokenOperator == toNOT)) {
    if (FLeftToken) FLeftToken->MirrorComparisons();
    if (FRightToken) FRightToken->MirrorComparisons();
  }
}

// Logical negation, not mirroring: >= becomes <, whereas MirrorOperator would give <=. For AND and
// OR this changes just the connective; by De Morgan's laws the operands must be negated as well,
// which RemoveNots does.
void TVODExprToken::NegateOperator() {
  switch (TokenOperator) {
    case toAND: TokenOperator = toOR; break;
    case toOR: TokenOperator = toAND; break;
    case toEQ: TokenOperator = toNE; break;
    case toNE: TokenOperator = toEQ; break;
    case toGE: TokenOperator = toLT; break;
    case toLT: TokenOperator = toGE; break;
    case toGT: TokenOperator = toLE; break;
    case toLE: TokenOperator = toGT; break;
    default: break;
  }
}

void TVODExprToken::NegateExtOperator() {
  static constexpr std::pair<TVODTokenOperator, TVODTokenOperator> kPairs[] = {
      {toBETWEEN, toNOTBETWEEN}, {toCONTAINS, toNOTCONTAINS}, {toCONTAINSANY, toNOTCONTAINSANY},
      {toIN, toNOTIN},           {toISNULL, toISNOTNULL},     {toLIKE, toNOTLIKE}};
  // Each pair works in both directions, and the return after the first match keeps the operator
  // from being flipped back.
  for (const auto& [A, B] : kPairs) {
    if (TokenOperator == A) {
      TokenOperator = B;
      return;
    }
    if (TokenOperator == B) {
      TokenOperator = A;
      return;
    }
  }
}

// Pushes NOT down to the predicates and takes over ownership of Node; use the returned node in its
// place. Negate says whether an odd number of NOTs has been passed. NOT (a = 1 AND NOT b > 2)
// becomes a <> 1 OR b > 2: the outer NOT sets Negate, the inner one clears it again for b > 2.
TVODExprTokenPtr TVODExprToken::RemoveNots(TVODExprTokenPtr Node, bool Negate) {
  if (!Node) return Node;
  if (Node->TokenType == ttBINARY) {
    if (Node->TokenOperator == toAND || Node->TokenOperator == toOR) {
      Node->SetLeftToken(RemoveNots(Node->ReleaseLeftToken(), Negate));
      Node->SetRightToken(RemoveNots(Node->ReleaseRightToken(), Negate));
    }
    if (Negate) Node->NegateOperator();
    return Node;
  }
  if (Node->TokenType == ttEXTBINARY) {
    if (Negate) Node->NegateExtOperator();
    return Node;
  }
  if (Node->TokenType == ttUNARY && Node->TokenOperator == toNOT) {
    TVODExprToken* Upper = Node->UpperToken();
    TVODExprTokenPtr Result = RemoveNots(Node->ReleaseLeftToken(), !Negate);
    // The operand's upper link still names the NOT node, which is about to be destroyed, so it is
    // moved up to that node's own parent.
    if (Result) Result->SetUpperToken(Upper);
    return Result;  // the NOT node is freed here
  }
  return Node;
}

// Exchanges the places of two nodes that hang as left or right children, possibly under the same
// parent. Nodes held as arguments are not handled, and neither node may lie inside the other. The
// place checks come before the first release, so a refused call leaves the tree untouched.
void SwapExprTokens(TVODExprToken* A, TVODExprToken* B) {
  if (A == nullptr || B == nullptr || A == B) return;
  TVODExprToken* PA = A->UpperToken();
  TVODExprToken* PB = B->UpperToken();
  if (PA == nullptr || PB == nullptr) return;
  const bool ALeft = PA->LeftToken() == A;
  const bool BLeft = PB->LeftToken() == B;
  if (!ALeft && PA->RightToken() != A) return;
  if (!BLeft && PB->RightToken() != B) return;
  // Both nodes are released before either is attached, because a setter destroys whatever child it
  // finds in its slot.
  TVODExprTokenPtr OwnA = ALeft ? PA->ReleaseLeftToken() : PA->ReleaseRightToken();
  TVODExprTokenPtr OwnB = BLeft ? PB->ReleaseLeftToken() : PB->ReleaseRightToken();
  if (ALeft) {
    PA->SetLeftToken(std::move(OwnB));
  } else {
    PA->SetRightToken(std::move(OwnB));
  }
  if (BLeft) {
    PB->SetLeftToken(std::move(OwnA));
  } else {
    PB->SetRightToken(std::move(OwnA));
  }
}

// Equal values are kept and different ones give 1, so 2 combined with 0 is 1.
int32_t CombineOptimizeType(int32_t A, int32_t B) { return A == B ? A : 1; }

// Stricter for different values: one side must be a usable 2 to give 1. A usable 2 with 0 gives 1,
// an unusable 2 with 0 gives 0, and so does 1 with 0. Equal values are returned without looking at
// the usable flags.
int32_t CombineOptimizeTypeOr(int32_t A, bool AUsable, int32_t B, bool BUsable) {
  if (A == B) return A;
  if ((A == 2 && AUsable) || (B == 2 && BUsable)) return 1;
  return 0;
}

// ---------------------------------------------------------------------------
// Tree queries

bool TVODExprToken::ContainsColumnRef() const {
  return ExprContains(this, [](const TVODExprToken* T) { return T->TokenType == ttCOLUMNREF; });
}

bool ExprContainsUDF(const TVODExprToken* Token) {
  return ExprContains(Token, [](const TVODExprToken* T) { return T->TokenType == ttFUNCREF && T->TokenOperator == toUDF; });
}

bool ExprContainsSelectColumnRef(const TVODExprToken* Token) {
  return ExprContains(Token, [](const TVODExprToken* T) { return T->TokenType == ttSELECTCOLUMNREF; });
}

// Aggregates inside a subquery do not count, because the walk stops at the query node; they belong
// to that query.
bool ExprContainsAggregate(const TVODExprToken* Token) {
  return ExprContains(Token,
                      [](const TVODExprToken* T) { return T->TokenType == ttFUNCREF && IsAggregateOp(T->TokenOperator); });
}

bool ExprContainsSubquery(const TVODExprToken* Token) {
  return ExprContains(Token, [](const TVODExprToken* T) { return T->TokenType == ttQUERY; });
}

// The match is on the query node's own operator, so a correlated query nested inside an
// uncorrelated one is not reported.
bool ExprContainsCorrelatedSubquery(const TVODExprToken* Token) {
  return ExprContains(Token,
                      [](const TVODExprToken* T) { return T->TokenType == ttQUERY && T->TokenOperator == toCORRELATED; });
}

bool TVODExprToken::ContainsOuterColumnRef() const {
  // A resolved column counts as outer when its table is not the first in the FROM list of the
  // query around the reference. With FROM a, b, b.x counts and a.x does not; a column of an
  // enclosing query's table counts as well. Unresolved references are ignored.
  return ExprContains(this, [](const TVODExprToken* T) {
    if (T->TokenType != ttCOLUMNREF || T->SourceToken == nullptr) return false;
    return T->SourceToken != FirstFromTable(T->GetQueryToken());
  });
}

// Accepts a plain column or a row made up of plain columns: (a, b) passes and (a, 1) does not. A
// row without elements passes too.
bool IsColumnRefOrColumnRow(const TVODExprToken* Token) {
  if (Token == nullptr) return false;
  if (Token->TokenType == ttCOLUMNREF) return true;
  if (Token->TokenType != ttROWVALUE) return false;
  for (int32_t I = 0; I < Token->NumArguments(); ++I) {
    const TVODExprToken* E = Token->Argument(I);
    if (E == nullptr || E->TokenType != ttCOLUMNREF) return false;
  }
  return true;
}

// Tells whether the value follows from one row of Source alone. The switch rejects what depends on
// anything else, such as parameters, variables, subqueries, aggregates and other tables. Node
// types not listed are accepted if their children are, and a null child counts as accepted so that
// missing operands do not spoil the result.
bool ExprComputesFromRow(const TVODExprToken* Token, const TVODExprToken* Source) {
  if (Token == nullptr) return true;
  switch (Token->TokenType) {
    case ttQUERY: return false;
    case ttCOLUMNREF:
      if (Token->SourceToken != Source) return false;
      break;
    case ttFUNCREF:
      if (Token->TokenOperator == toUDF || IsAggregateOp(Token->TokenOperator)) return false;
      break;
    case ttLINKEDCOLUMNREF:
    case ttROWCOLUMNREF:
    case ttSELECTCOLUMNREF:
    case ttDYNPARAMREF:
    case ttPARAMREF:
    case ttVARIABLEREF:
    case ttARRAYREF:
    case ttARRAYELEMENTREF: return false;
    default: break;
  }
  if (!ExprComputesFromRow(Token->LeftToken(), Source) || !ExprComputesFromRow(Token->RightToken(), Source))
    return false;
  for (int32_t I = 0; I < Token->NumArguments(); ++I)
    if (!ExprComputesFromRow(Token->Argument(I), Source)) return false;
  return true;
}

namespace {

// The direction is kept on the parameter that the reference points to, so a reference without that
// link is not counted as input.
bool IsInputParamRef(const TVODExprToken* T) {
  return T->TokenType == ttDYNPARAMREF && T->SourceToken != nullptr &&
         (T->SourceToken->TokenOperator == toINPUT || T->SourceToken->TokenOperator == toINPUTOUTPUT);
}

// Declared ahead because the expression and query searches call each other.
bool QueryUsesInputParams(const TVODExprToken* Query);

bool ExprUsesInputParams(const TVODExprToken* T) {
  // ExprContains does not enter subqueries, so the test passes a query node on to
  // QueryUsesInputParams itself.
  return ExprContains(T, [](const TVODExprToken* N) {
    if (IsInputParamRef(N)) return true;
    return N->TokenType == ttQUERY && QueryUsesInputParams(N);
  });
}

bool QueryUsesInputParams(const TVODExprToken* Query) {
  if (const TVODExprToken* List = Query->Argument(query_slot::SelectList)) {
    for (int32_t I = 0; I < List->NumArguments(); ++I) {
      const TVODExprToken* Column = List->Argument(I);
      // The expression of a select column is its first argument.
      if (Column != nullptr && ExprUsesInputParams(Column->Argument(0))) return true;
    }
  }
  if (const TVODExprToken* From = Query->Argument(query_slot::From)) {
    for (int32_t I = 0; I < From->NumArguments(); ++I) {
      const TVODExprToken* Table = From->Argument(I);
      if (Table == nullptr) continue;
      // A derived table is searched as a query of its own, before the conditions attached to the
      // table.
      if (const TVODExprToken* Derived = Table->Argument(table_slot::Query); Derived && QueryUsesInputParams(Derived)) {
        return true;
      }
      if (const TVODExprToken* Conditions = Table->Argument(table_slot::Conditions)) {
        for (int32_t J = 0; J < Conditions->NumArguments(); ++J) {
          if (ExprUsesInputParams(Conditions->Argument(J))) return true;
        }
      }
    }
  }
  if (const TVODExprToken* Where = Query->Argument(query_slot::Where)) {
    for (int32_t I = 0; I < Where->NumArguments(); ++I) {
      if (ExprUsesInputParams(Where->Argument(I))) return true;
    }
  }
  // Where holds a list of conditions, but Having is a single expression; a missing one is null and
  // counts as no match.
  return ExprUsesInputParams(Query->Argument(query_slot::Having));
}

}  // namespace

bool TVODExprToken::ContainsInputParams() const {
  if (TokenType == ttQUERY) return QueryUsesInputParams(this);
  return ExprUsesInputParams(this);
}

// Meaningful for query nodes, since it reads the From slot. Joined tables stand in the FROM list
// as well, so a join of two tables also counts as several.
bool TVODExprToken::HasMultipleSourceTables() const {
  const TVODExprToken* From = Argument(query_slot::From);
  return From != nullptr && From->NumArguments() > 1;
}

// Looks in both places a condition can be kept: the query's Where clause and the condition lists
// of its tables. A Where clause counts by being present, a table's list only if it has entries.
bool TVODExprToken::HasQueryConditions() const {
  if (Argument(query_slot::Where) != nullptr) return true;
  if (const TVODExprToken* From = Argument(query_slot::From)) {
    for (int32_t I = 0; I < From->NumArguments(); ++I) {
      const TVODExprToken* Table = From->Argument(I);
      const TVODExprToken* Conditions = Table ? Table->Argument(table_slot::Conditions) : nullptr;
      if (Conditions != nullptr && Conditions->NumArguments() > 0) return true;
    }
  }
  return false;
}

bool TVODExprToken::HasNoJoinOptimize() const {
  // The options take up every slot from query_slot::Options to the end of the arguments, so they
  // are searched instead of being addressed by a fixed slot.
  for (int32_t I = query_slot::Options; I < NumArguments(); ++I) {
    if (Argument(I) != nullptr && Argument(I)->TokenOperator == toNOJOINOPTIMIZE) return true;
  }
  return false;
}

bool TVODExprToken::HasJoinOptimizeCosts() const {
  for (int32_t I = query_slot::Options; I < NumArguments(); ++I) {
    if (Argument(I) != nullptr && Argument(I)->TokenOperator == toJOINOPTIMIZECOSTS) return true;
  }
  return false;
}

// Finds where an expression begins in the text. A binary node can be positioned at its operator,
// so the earlier of its operands is returned instead; with equal positions the right one wins. A
// unary node gives way to its operand, and other nodes return themselves.
TVODExprToken* EarliestExprToken(TVODExprToken* Token) {
  if (Token == nullptr) return nullptr;
  if (Token->TokenType == ttBINARY) {
    TVODExprToken* L = EarliestExprToken(Token->LeftToken());
    TVODExprToken* R = EarliestExprToken(Token->RightToken());
    if (L == nullptr) return R;
    if (R == nullptr) return L;
    if (L->Line < R->Line || (L->Line == R->Line && L->Col < R->Col)) return L;
    return R;
  }
  if (Token->TokenType == ttUNARY) {
    TVODExprToken* L = EarliestExprToken(Token->LeftToken());
    return L != nullptr ? L : Token;
  }
  return Token;
}

// The search starts above this node, so a query node gets the query around it and not itself.
TVODExprToken* TVODExprToken::GetQueryToken() const {
  for (TVODExprToken* T = FUpperToken; T != nullptr; T = T->FUpperToken) {
    if (T->TokenType == ttQUERY) return T;
  }
  return nullptr;
}

// Climbs past queries that carry a set operation to the nearest one that does not. An absent slot
// and toNONE both mean there is no set operation.
TVODExprToken* GetOwnerQueryToken(const TVODExprToken* Token) {
  for (TVODExprToken* T = Token ? Token->GetQueryToken() : nullptr; T != nullptr; T = T->GetQueryToken()) {
    const TVODExprToken* SetOp = T->Argument(query_slot::SetOperation);
    if (SetOp == nullptr || SetOp->TokenOperator == toNONE) return T;
  }
  return nullptr;
}

TVODExprToken* TVODExprToken::GetRootQueryToken() const {
  TVODExprToken* Query = GetQueryToken();
  while (Query != nullptr) {
    const TVODExprToken* SetOp = Query->Argument(query_slot::SetOperation);
    // Three kinds of query lie inside another one and are climbed through: subqueries, members of
    // a set operation and derived tables.
    const bool Subquery = Query->TokenOperator == toCORRELATED || Query->TokenOperator == toUNCORRELATED;
    const bool Member = SetOp != nullptr && SetOp->TokenOperator != toNONE;
    const TVODExprToken* Upper = Query->UpperToken();
    const bool Derived = Upper != nullptr && Upper->TokenType == ttTABLEREF && Upper->TokenOperator == toDERIVED;
    if (!Subquery && !Member && !Derived) return Query;
    TVODExprToken* Next = Query->GetQueryToken();
    // With no query further up, the last one found is the root, so null is returned only when this
    // node is in no query at all.
    if (Next == nullptr) return Query;
    Query = Next;
  }
  return nullptr;
}

// Steps through the columns of an expression: pass null to start and then the previous result to
// go on. The result is the first reference in walk order that lies after that position.
TVODExprToken* TVODExprToken::NextColumnRef(const TVODExprToken* After) const {
  std::vector<TVODExprToken*> Refs;
  CollectColumnRefs(this, Refs);
  for (TVODExprToken* R : Refs) {
    if (PositionAfter(R, After)) return R;
  }
  return nullptr;
}

bool TVODExprToken::MixesSourceTables() const {
  switch (TokenType) {
    case ttBINARY: {
      const TVODExprToken* L = LeftToken();
      const TVODExprToken* R = RightToken();
      // The operands are checked first, so a mix inside one side of a comparison is found even
      // though the comparison itself is exempt.
      if ((L != nullptr && L->MixesSourceTables()) || (R != nullptr && R->MixesSourceTables())) return true;
      // Comparing columns of two tables is an ordinary join condition: a.x = b.y is no mix, but
      // a.x + b.y = 3 is, through its left side.
      if (IsComparisonOp(TokenOperator)) return false;
      std::vector<TVODExprToken*> LeftRefs;
      std::vector<TVODExprToken*> RightRefs;
      CollectColumnRefs(L, LeftRefs);
      CollectColumnRefs(R, RightRefs);
      for (const TVODExprToken* A : LeftRefs) {
        for (const TVODExprToken* B : RightRefs) {
          if (MixedPair(this, A, B)) return true;
        }
      }
      return false;
    }
    case ttEXTBINARY:
    case ttFUNCREF:
    case ttROWVALUE: {
      for (int32_t I = 0; I < NumArguments(); ++I) {
        if (Argument(I) != nullptr && Argument(I)->MixesSourceTables()) return true;
      }
      // The first argument with a column is compared with the ones after it; the loop above has
      // already looked inside the single arguments. For a function over (1, a.x, b.y), First is 1
      // and the pair with b.y gives true.
      int32_t First = -1;
      for (int32_t I = 0; I < NumArguments() && First < 0; ++I) {
        if (Argument(I) != nullptr && Argument(I)->ContainsColumnRef()) First = I;
      }
      if (First < 0) return false;
      std::vector<TVODExprToken*> FirstRefs;
      CollectColumnRefs(Argument(First), FirstRefs);
      for (int32_t I = First + 1; I < NumArguments(); ++I) {
        std::vector<TVODExprToken*> Refs;
        CollectColumnRefs(Argument(I), Refs);
        for (const TVODExprToken* A : FirstRefs) {
          for (const TVODExprToken* B : Refs) {
            if (MixedPair(this, A, B)) return true;
          }
        }
      }
      return false;
    }
    case ttUNARY:
      return LeftToken() != nullptr && LeftToken()->MixesSourceTables();
    default:
      return false;
  }
}

// Begins at the parent, so a routine token is not its own enclosing routine. Null means the token
// stands outside functions, procedures and scripts.
TVODExprToken* GetEnclosingRoutineToken(const TVODExprToken* Token) {
  for (TVODExprToken* T = Token ? Token->UpperToken() : nullptr; T != nullptr; T = T->UpperToken()) {
    if (T->TokenType == ttFUNCTION || T->TokenType == ttPROCEDURE || T->TokenType == ttSCRIPT) return T;
  }
  return nullptr;
}

TVODExprToken* GetEnclosingBlockToken(const TVODExprToken* Token) {
  for (TVODExprToken* T = Token ? Token->UpperToken() : nullptr; T != nullptr; T = T->UpperToken()) {
    if (T->TokenType == ttBLOCK) return T;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// FROM list and joins

namespace {

TVODExprToken* FromClause(const TVODExprToken* Query) { return Query ? Query->Argument(query_slot::From) : nullptr; }

TVODExprToken* JoinClause(const TVODExprToken* Table) { return Table ? Table->Argument(table_slot::Joins) : nullptr; }

// Finds the child by identity, not by content, and gives -1 for a null parent or a node that is
// not among its arguments.
int32_t ArgumentIndex(const TVODExprToken* Parent, const TVODExprToken* Child) {
  for (int32_t I = 0; Parent != nullptr && I < Parent->NumArguments(); ++I) {
    if (Parent->Argument(I) == Child) return I;
  }
  return -1;
}

}  // namespace

// A join hangs in the join clause of its source table and points to the joined table through
// TargetToken. For a INNER JOIN b, asking for b with toINNERJOIN returns a.
TVODExprToken* FindJoiningTable(const TVODExprToken* Query, TVODTokenOperator Op, const TVODExprToken* Table) {
  const TVODExprToken* From = FromClause(Query);
  for (int32_t I = 0; From != nullptr && I < From->NumArguments(); ++I) {
    TVODExprToken* Candidate = From->Argument(I);
    const TVODExprToken* Joins = JoinClause(Candidate);
    for (int32_t J = 0; Joins != nullptr && J < Joins->NumArguments(); ++J) {
      const TVODExprToken* Join = Joins->Argument(J);
      if (Join != nullptr && Join->TokenOperator == Op && Join->TargetToken == Table) return Candidate;
    }
  }
  return nullptr;
}

bool IsInnerJoinTarget(const TVODExprToken* Query, const TVODExprToken* Table) {
  return FindJoiningTable(Query, toINNERJOIN, Table) != nullptr;
}

// Passing the join under inspection as Join excludes it, so true means that the table is reached
// by a further join.
bool IsOtherJoinTarget(const TVODExprToken* Query, const TVODExprToken* Table, const TVODExprToken* Join) {
  const TVODExprToken* From = FromClause(Query);
  for (int32_t I = 0; From != nullptr && I < From->NumArguments(); ++I) {
    const TVODExprToken* Joins = JoinClause(From->Argument(I));
    for (int32_t J = 0; Joins != nullptr && J < Joins->NumArguments(); ++J) {
      const TVODExprToken* Other = Joins->Argument(J);
      if (Other != nullptr && Other != Join && Other->TargetToken == Table) return true;
    }
  }
  return false;
}

// Follows inner joins from Table back towards their source and looks at each step for a join of
// kind Op. If a is left-joined to b and b inner-joined to c, asking about c with the left join
// fails on c, climbs to b and succeeds there.
bool HasJoinInInnerChain(const TVODExprToken* Query, const TVODExprToken* Table, TVODTokenOperator Op) {
  const TVODExprToken* From = FromClause(Query);
  // A chain can be no longer than the FROM list; the bound also stops a
  // malformed, circular join list.
  for (int32_t Step = 0; Table != nullptr && From != nullptr && Step <= From->NumArguments(); ++Step) {
    if (FindJoiningTable(Query, Op, Table) != nullptr) return true;
    Table = FindJoiningTable(Query, toINNERJOIN, Table);
  }
  return false;
}

// Positions count from zero and match the argument indexes, so an empty slot still uses up its
// number. Join positions are renewed only on request, because ReverseJoin can use the old ones to
// put a join back where it was.
void NumberSourceTables(TVODExprToken* Query, bool NumberJoins) {
  TVODExprToken* From = FromClause(Query);
  for (int32_t I = 0; From != nullptr && I < From->NumArguments(); ++I) {
    TVODExprToken* Table = From->Argument(I);
    if (Table == nullptr) continue;
    Table->Position = I;
    if (!NumberJoins) continue;
    TVODExprToken* Joins = JoinClause(Table);
    for (int32_t J = 0; Joins != nullptr && J < Joins->NumArguments(); ++J) {
      if (Joins->Argument(J) != nullptr) Joins->Argument(J)->Position = J;
    }
  }
}

// Splits AND and OR so that each condition is examined separately, then looks for columns of Table
// in the operands. Columns inside a subquery are not looked at, and a null condition refers to
// nothing.
bool ConditionRefersToTable(const TVODExprToken* Condition, const TVODExprToken* Table) {
  if (Condition == nullptr) return false;
  auto RefersTo = [Table](const TVODExprToken* T) {
    return ExprContains(T, [Table](const TVODExprToken* N) { return N->TokenType == ttCOLUMNREF && N->SourceToken == Table; });
  };
  switch (Condition->TokenType) {
    case ttBINARY:
      if (Condition->TokenOperator == toAND || Condition->TokenOperator == toOR) {
        return ConditionRefersToTable(Condition->LeftToken(), Table) ||
               ConditionRefersToTable(Condition->RightToken(), Table);
      }
      return RefersTo(Condition->LeftToken()) || RefersTo(Condition->RightToken());
    case ttEXTBINARY:
    case ttFUNCREF:
    case ttROWVALUE:
      for (int32_t I = 0; I < Condition->NumArguments(); ++I) {
        if (RefersTo(Condition->Argument(I))) return true;
      }
      return false;
    case ttUNARY:
      return ConditionRefersToTable(Condition->LeftToken(), Table);
    default:
      return false;
  }
}

// The arguments of a join are its conditions, so a join without conditions refers to no table.
bool JoinRefersToTable(const TVODExprToken* Join, const TVODExprToken* Table) {
  for (int32_t I = 0; Join != nullptr && I < Join->NumArguments(); ++I) {
    if (ConditionRefersToTable(Join->Argument(I), Table)) return true;
  }
  return false;
}

bool JoinCanBeMoved(const TVODExprToken* Query, const TVODExprToken* Join) {
  const TVODExprToken* From = FromClause(Query);
  if (From == nullptr || Join == nullptr) return true;
  // The join hangs in the join clause of its source table.
  const TVODExprToken* Source = Join->UpperToken() ? Join->UpperToken()->UpperToken() : nullptr;
  // If the source is not in this FROM list the index is -1, the loop does not run and the join
  // counts as movable.
  const int32_t SourcePos = ArgumentIndex(From, Source);
  for (int32_t I = SourcePos + 1; SourcePos >= 0 && I < From->NumArguments(); ++I) {
    const TVODExprToken* Table = From->Argument(I);
    // The target is exempt because a join condition normally names it. Another table listed after
    // the source ties the join down: with FROM a, b, c, a join from a to b whose condition also
    // uses c cannot be moved.
    if (Table != Join->TargetToken && JoinRefersToTable(Join, Table)) return false;
  }
  return true;
}

bool JoinsCanBeReordered(const TVODExprToken* Query) {
  const TVODExprToken* From = FromClause(Query);
  for (int32_t I = 0; From != nullptr && I < From->NumArguments(); ++I) {
    const TVODExprToken* Joins = JoinClause(From->Argument(I));
    for (int32_t J = 0; Joins != nullptr && J < Joins->NumArguments(); ++J) {
      if (!JoinCanBeMoved(Query, Joins->Argument(J))) return false;
    }
  }
  return true;
}

// Picks the place where Join can go in the join list of Table. It must come after the last entry
// whose target its conditions use; failing that, an inner join goes in front of the first outer
// join, and everything else goes to the front.
int32_t GetJoinInsertPos(const TVODExprToken* Table, const TVODExprToken* Join) {
  const TVODExprToken* Joins = JoinClause(Table);
  if (Joins == nullptr || Join == nullptr) return 0;
  int32_t LowestOuter = -1;
  for (int32_t I = Joins->NumArguments() - 1; I >= 0; --I) {
    const TVODExprToken* Entry = Joins->Argument(I);
    if (Entry == nullptr) continue;
    for (int32_t C = 0; C < Join->NumArguments(); ++C) {
      if (ConditionRefersToTable(Join->Argument(C), Entry->TargetToken)) return I + 1;
    }
    if (Join->TokenOperator == toINNERJOIN &&
        (Entry->TokenOperator == toLEFTOUTERJOIN || Entry->TokenOperator == toRIGHTOUTERJOIN)) {
      // Scanning runs from the end, so the value left over is the lowest outer join. With an inner
      // join at 0 and a left join at 1, an independent inner join gets position 1.
      LowestOuter = I;
    }
  }
  return LowestOuter < 0 ? 0 : LowestOuter;
}

// With Move set, B is placed directly in front of A; otherwise the two trade places. Nothing
// happens unless both are in the FROM list.
void MoveSourceTable(TVODExprToken* Query, TVODExprToken* A, TVODExprToken* B, bool Move) {
  TVODExprToken* From = FromClause(Query);
  if (From == nullptr || A == nullptr || B == nullptr || A == B) return;
  const int32_t PosA = ArgumentIndex(From, A);
  const int32_t PosB = ArgumentIndex(From, B);
  if (PosA < 0 || PosB < 0) return;
  if (Move) {
    TVODExprTokenPtr Taken = From->DeleteArgument(PosB);
    // The index of A is looked up again because removing B shifts it when B came first: from B, C,
    // A the index of A drops from 2 to 1, and the result is C, B, A.
    From->InsertArgument(ArgumentIndex(From, A), std::move(Taken));
  } else {
    // Releasing keeps both slots, so PosA and PosB are still valid for the two assignments below.
    TVODExprTokenPtr TakenA = From->ReleaseArgument(PosA);
    TVODExprTokenPtr TakenB = From->ReleaseArgument(PosB);
    From->SetArgument(PosA, std::move(TakenB));
    From->SetArgument(PosB, std::move(TakenA));
  }
  NumberSourceTables(Query, false);
}

// Turns the join that leads to Table around, so that Table becomes its source and the former
// source its target. A cross join is tried if there is none of kind Op. Returns false when no such
// join leads to Table or when one of the two tables has no join clause.
bool ReverseJoin(TVODExprToken* Query, TVODTokenOperator Op, TVODExprToken* Table, bool KeepPosition) {
  TVODExprToken* Source = FindJoiningTable(Query, Op, Table);
  TVODTokenOperator Found = Op;
  if (Source == nullptr) {
    Source = FindJoiningTable(Query, toCROSSJOIN, Table);
    Found = toCROSSJOIN;
  }
  if (Source == nullptr || Source == Table) return false;

  // The source may itself be the target of an earlier join, so the chain above it is turned first.
  // With a joined to b and b to c, reversing for c first makes b lead to a and then c lead to b. A
  // false result here just means the source already heads its chain.
  ReverseJoin(Query, Op, Source, false);

  TVODExprToken* SourceJoins = JoinClause(Source);
  TVODExprToken* TableJoins = JoinClause(Table);
  if (SourceJoins == nullptr || TableJoins == nullptr) return false;
  int32_t JoinPos = -1;
  for (int32_t I = 0; I < SourceJoins->NumArguments(); ++I) {
    const TVODExprToken* J = SourceJoins->Argument(I);
    if (J != nullptr && J->TokenOperator == Found && J->TargetToken == Table) JoinPos = I;
  }
  if (JoinPos < 0) return false;
  TVODExprTokenPtr Join = SourceJoins->DeleteArgument(JoinPos);
  // Measured after the join is taken out, so it counts just the other joins the source still has,
  // including one that the recursive call gave it.
  const bool SourceHasOthers = SourceJoins->NumArguments() > 0;
  // A right outer join keeps the unmatched rows of its target. With the tables exchanged, that is
  // what a left outer join does.
  if (Join->TokenOperator == toRIGHTOUTERJOIN) Join->TokenOperator = toLEFTOUTERJOIN;
  Join->TargetToken = Source;
  for (int32_t I = 0; I < Join->NumArguments(); ++I) {
    // Puts the new source's column on the left side of the comparisons, so a.x = b.y becomes b.y =
    // a.x.
    if (Join->Argument(I) != nullptr) Join->Argument(I)->MirrorComparisons();
  }
  // The old position can lie beyond the end of the other table's list, so it is clamped: position
  // 3 in a list with one entry becomes 1.
  const int32_t InsertPos = KeepPosition ? std::clamp(Join->Position, 0, TableJoins->NumArguments())
                                         : GetJoinInsertPos(Table, Join.get());
  TableJoins->InsertArgument(InsertPos, std::move(Join));

  // A source with other joins stays ahead of their targets, so Table is inserted in front of it;
  // without others, the two tables simply trade places.
  MoveSourceTable(Query, Source, Table, SourceHasOthers);
  // The tables that Table joins to must also come ahead of Source. Each is inserted directly
  // before it, which keeps them behind Table and in join order: if a joins b and d, and b joins c,
  // then a, b, c, d becomes b, a, c, d and then b, c, a, d.
  if (SourceHasOthers) {
    for (int32_t I = 0; I < TableJoins->NumArguments(); ++I) {
      TVODExprToken* Target = TableJoins->Argument(I) ? TableJoins->Argument(I)->TargetToken : nullptr;
      if (Target != nullptr && Target != Source && ArgumentIndex(FromClause(Query), Target) >= 0) {
        MoveSourceTable(Query, Source, Target, true);
      }
    }
  }
  return true;
}
