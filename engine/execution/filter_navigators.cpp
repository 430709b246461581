// Bitmap builders of the filters: row-by-row scans of the row file and
// index walks, and the row estimates of the optimiser.

#include <algorithm>
#include <functional>

#include "engine/execution/local_cursor.h"
#include "engine/foundation/dropped_errors.h"
#include "engine/foundation/like_match.h"
#include "engine/foundation/text_words.h"

namespace {
constexpr int32_t kForward = 1;
}  // namespace

// ================================================== TVODFilterRowsetNavigator

TVODFilterRowsetNavigator::TVODFilterRowsetNavigator(TVODLocalFilter& OwnerFilter) : FFilter(&OwnerFilter) {
  TVODLocalCursor& Cursor = OwnerFilter.Cursor();
  TVODVirtualTableManager& Manager = Cursor.TableManager();
  // A live view's conditions may read its computed columns, which only the
  // cursor knows.
  if (TVODCursorTableRowValues::HasOwnComputedColumns(Cursor))
    FValues = std::make_unique<TVODCursorTableRowValues>(Cursor, false);
  else
    FValues = std::make_unique<TVODRowsetRowValues>(*Manager.GetRowsetManager(), Manager.GetColumns(), false);
}

TVODFilterRowsetNavigator::~TVODFilterRowsetNavigator() = default;

// Passes the live rows to Visit and records its answer in Bitmap. With OnlySet just the rows whose
// bit is set are read, and the bit of a row that is refused or deleted is cleared; otherwise
// Bitmap is emptied first and rows 1 to LastNumber are tried. When a read reports changes the pass
// starts again, with the last row number read afresh.
template <typename Fn>
void TVODFilterRowsetNavigator::Scan(TVODSparseBitmap& Bitmap, bool OnlySet, Fn&& Visit) {
  TVODRowsetManager& Manager = *FFilter->Cursor().TableManager().GetRowsetManager();
  const int32_t MaxReadAhead = std::max(1, Manager.MaxReadAheadBuffers());
  bool Changes = false;
  do {
    Changes = false;
    FRowsVisited = 0;
    const int32_t Last = Manager.LastNumber();
    if (!OnlySet) Bitmap.ClearBits();
    // The bitmap is only ever enlarged here. It may already reach past the last row, which is why
    // the loop below also tests Number against Last.
    if (Bitmap.BitCount() < Last) Bitmap.SetBitCount(Last);
    int32_t Number = 0;
    while (true) {
      if (OnlySet) {
        if (!Bitmap.NextBitSet(Number) || Number > Last) break;
      } else if (++Number > Last) {
        break;
      }
      // Reading ahead pays only where the next rows are wanted too, so under OnlySet the bitmap is
      // asked how far to go. A count of 1 turns it off.
      const int32_t ReadAhead = OnlySet ? Bitmap.NextBitsSet(Number - 1, MaxReadAhead) : MaxReadAhead;
      TVODBufferHold<TVODRowsetRow> Row(Manager, Manager.GetRow(Number, ReadAhead > 1, kForward, ReadAhead, Changes));
      if (Changes) break;
      ++FRowsVisited;
      FValues->SetRow(Row.get());
      FValues->Reset();
      bool Keep = false;
      if (Row->Status() != kRowDeleted) Keep = Visit(*FValues);
      // The row buffer is held only until the end of this iteration, so the values must let go of
      // it first.
      FValues->SetRow(nullptr);
      if (Keep)
        Bitmap.SetBit(Number);
      else if (OnlySet)
        Bitmap.ClearBit(Number, false);
    }
  } while (Changes);
}

// Under toAND the scan narrows the rows already in Bitmap; under another operator it builds the
// bitmap from nothing. The owner must be a TVODExprFilter, since the cast is unchecked. The
// current row is set in the evaluator's own pushed context, so the filter's context stays as it
// was.
void TVODFilterRowsetNavigator::BuildUnoptimizedBitmap(TVODSparseBitmap& Bitmap, TVODTokenOperator UpperOperator,
                                                       TVODExprToken* Token) {
  auto* Filter = static_cast<TVODExprFilter*>(FFilter);
  TVODLocalExprEvaluator& Evaluator = Filter->Evaluator();
  TVODContextScope Scope(Evaluator, Filter->Context());
  Scan(Bitmap, UpperOperator == toAND, [&](TVODRowsetRowValues& Values) {
    Evaluator.Context()->CurrentRowValues = &Values;
    Evaluator.Evaluate(Token);
    TVODValue* V = Token->Value();
    // A condition that yields NULL, or no value at all, does not select the row.
    return V != nullptr && !V->Null() && V->AsBoolean();
  });
}

// Finds the lowest and highest key of index IndexNumber among the live rows of Bitmap and leaves
// them in the two key arguments. Rows with the keys 30, 10 and 20 set both to 30, then lower the
// start to 10, while 20 changes neither. Returns false, with both keys untouched, when no live row
// is selected.
bool TVODFilterRowsetNavigator::BuildUnoptimizedRangeBitmap(TVODSparseBitmap& Bitmap, int32_t IndexNumber,
                                                            TVODKeyValues& StartKeyValues, TVODKeyValues& EndKeyValues) {
  TVODLocalCursor& Cursor = FFilter->Cursor();
  bool Any = false;
  // The target is cast unchecked, so both key arguments must be TVODContainedIndexKeyValues. A
  // source with more values than the target has columns is cut to fit.
  auto Copy = [](TVODKeyValues& Target, TVODKeyValues& Source) {
    auto& T = static_cast<TVODContainedIndexKeyValues&>(Target);
    T.SetValueCount(std::min(Source.Count(), T.ColumnCount()));
    for (int32_t i = 0; i < T.Count(); ++i) T.Items(i)->Assign(*Source.Items(i));
    T.SetRowID(Source.RowID());
  };
  // Scan clears the bits of deleted rows, so it is given a copy and the caller's bitmap does not
  // change.
  TVODSparseBitmap Copyable(true, false);
  Copyable.Assign(Bitmap);
  Scan(Copyable, true, [&](TVODRowsetRowValues& Values) {
    Cursor.PopulateIndexKey(Values, IndexNumber);
    TVODIndexKeyValues& Key = Cursor.GetIndexKeyValues(IndexNumber);
    if (!Any || Key.Compare(StartKeyValues, 0, false) < 0) Copy(StartKeyValues, Key);
    if (!Any || Key.Compare(EndKeyValues, 0, false) > 0) Copy(EndKeyValues, Key);
    Any = true;
    return true;
  });
  return Any;
}

// Scan leaves out deleted rows by itself, so accepting whatever it offers is enough. Under toAND
// the result is the live part of the rows already set, otherwise it is the live rows of the table.
void TVODFilterRowsetNavigator::BuildNonDeletedBitmap(TVODSparseBitmap& Bitmap, TVODTokenOperator Operator) {
  Scan(Bitmap, Operator == toAND, [](TVODRowsetRowValues&) { return true; });
}

// ================================================== TVODFilterIndexNavigator

TVODFilterIndexNavigator::TVODFilterIndexNavigator(TVODLocalFilter& OwnerFilter, int32_t Number)
    : TVODIndexNavigator(*OwnerFilter.Cursor().TableManager().GetIndexManager(), Number),
      FFilter(&OwnerFilter),
      FKeyValues(std::make_unique<TVODContainedIndexKeyValues>(OwnerFilter.Cursor().CharacterSet(),
                                                               OwnerFilter.Cursor().Indexes().IndexObject(Number))),
      FStandardNullBehavior(OwnerFilter.Cursor().Evaluator() != nullptr &&
                            OwnerFilter.Cursor().Evaluator()->StandardNullBehavior) {}

// Lets the navigator serve another filter. The index manager, the index number and the key buffer
// stay those of construction, so the new filter has to work on the same index. The NULL rule is
// read again because it comes from the evaluator of the filter's cursor.
void TVODFilterIndexNavigator::Rebind(TVODLocalFilter& OwnerFilter) {
  FFilter = &OwnerFilter;
  FStandardNullBehavior =
      OwnerFilter.Cursor().Evaluator() != nullptr && OwnerFilter.Cursor().Evaluator()->StandardNullBehavior;
  FKeyValueCount = 1;
  FFoundChanges = false;
}

bool TVODFilterIndexNavigator::FirstDescending() {
  TVODIndex* Index = FFilter->Cursor().Indexes().IndexObject(IndexNumber());
  return Index->IndexColumns().Count() > 0 && Index->IndexColumns().IndexColumn(0)->Descending();
}

// Loads the search key from an operand and returns whether a part of it is NULL; the key is filled
// either way, and the caller decides what a NULL means. A row value fills as many columns as both
// sides have: three values on an index of two columns give a key of two. FKeyValueCount is left at
// that number for NullSkipped.
bool TVODFilterIndexNavigator::FillKey(TVODExprToken* Operand) {
  bool AnyNull = false;
  if (Operand != nullptr && Operand->TokenType == ttROWVALUE) {
    FKeyValueCount = std::min(Operand->NumArguments(), FKeyValues->ColumnCount());
    FKeyValues->SetValueCount(FKeyValueCount);
    for (int32_t i = 0; i < FKeyValueCount; ++i) {
      TVODValue* V = Operand->Argument(i)->Value();
      FKeyValues->Items(i)->Assign(*V);
      AnyNull = AnyNull || V->Null();
    }
  } else {
    FKeyValueCount = 1;
    FKeyValues->SetValueCount(1);
    TVODValue* V = Operand != nullptr ? Operand->Value() : nullptr;
    if (V == nullptr) {
      // An operand without a value object is searched for as NULL.
      FKeyValues->Items(0)->SetNull(true);
      AnyNull = true;
    } else {
      FKeyValues->Items(0)->Assign(*V);
      AnyNull = V->Null();
    }
  }
  FKeyValues->SetRowID(0);
  return AnyNull;
}

// Loads the search key with the pattern's text in front of its trailing wildcards, so 'AB%'
// searches for 'AB'. How much of a key is then compared comes from the token's PartialLength, not
// from here. Returns false for a NULL pattern and leaves the old key in place. Only the first
// character of the escape text counts.
bool TVODFilterIndexNavigator::FillPrefix(TVODExprToken* Token) {
  TVODValue* Pattern = Token->Argument(1)->Value();
  if (Pattern == nullptr || Pattern->Null()) return false;
  char16_t Escape = 0;
  if (Token->NumArguments() > 2 && Token->Argument(2)->Value() != nullptr) {
    const std::u16string E = Token->Argument(2)->Value()->AsString();
    if (!E.empty()) Escape = E[0];
  }
  std::u16string Prefix = Pattern->AsString();
  RemoveTrailingWildcards(Prefix, u'%', Escape);
  FKeyValueCount = 1;
  FKeyValues->SetValueCount(1);
  FKeyValues->Items(0)->SetAsString(Prefix);
  FKeyValues->SetRowID(0);
  return true;
}

// Tests the current entry, not the search key, and only its first FKeyValueCount columns. With a
// count of 1 the entry (5, NULL) stays and (NULL, 5) is skipped. FKeyValueCount must therefore be
// set before a walk begins.
bool TVODFilterIndexNavigator::NullSkipped() { return FStandardNullBehavior && Key().AnyNull(FKeyValueCount); }

// One entry can hold several rows, and the setters step through them in one direction, so Forward
// must agree with the direction of the walk. A skipped NULL entry sets nothing, but the walk goes
// on past it.
void TVODFilterIndexNavigator::SetKeyRow(TVODSparseBitmap& Bitmap, bool Forward) {
  if (NullSkipped()) return;
  if (Forward)
    Key().SetNextBitmapValue(Bitmap);
  else
    Key().SetPriorBitmapValue(Bitmap);
}

// Repeats Build until it finishes without the index changing under it. Build reports a change by
// setting FFoundChanges and returning, and the bits of the broken pass are then thrown away.
// Because Bitmap is cleared before the first pass too, the result replaces what it held and is not
// combined with it.
template <typename Fn>
void TVODFilterIndexNavigator::Retry(TVODSparseBitmap* Bitmap, Fn&& Build) {
  do {
    FFoundChanges = false;
    if (Bitmap != nullptr) Bitmap->ClearBits();
    Build();
  } while (FFoundChanges);
}

// Starts at one end of the index and sets rows until Holds first fails, so it suits only tests
// that hold in one unbroken run from that end. With the keys 10, 20, 30 and the bound 20, walking
// forward with "before" sets 10 and stops at 20.
void TVODFilterIndexNavigator::Walk(TVODSparseBitmap& Bitmap, bool Forward, KeyTest Holds, int32_t PartialLength,
                                    bool CaseInsensitive) {
  bool Changes = false;
  // BoF and EoF together mean that the index has no entries. An empty index is a finished walk
  // unless changes were reported.
  if (Forward ? !First(Changes) && (BoF() && EoF()) : !Last(Changes) && (BoF() && EoF())) {
    FFoundChanges = Changes;
    return;
  }
  if (Changes) {
    FFoundChanges = true;
    return;
  }
  while (!(BoF() && EoF())) {
    if (!Holds(Key().Compare(*FKeyValues, PartialLength, CaseInsensitive))) break;
    SetKeyRow(Bitmap, Forward);
    const bool Moved = Forward ? Next(Changes) : Prior(Changes);
    if (Changes) {
      FFoundChanges = true;
      return;
    }
    // At the end of the index the position may still be on the last entry, so the loop has to
    // leave here and not rely on its own condition.
    if (!Moved || (Forward ? EoF() : BoF())) break;
  }
}

// Adds the rows whose key equals the search key and keeps the bits already set, which lets IN call
// it once for each value.
void TVODFilterIndexNavigator::WalkEqual(TVODSparseBitmap& Bitmap, int32_t PartialLength, bool CaseInsensitive) {
  bool Changes = false;
  const int32_t Result = Search(*FKeyValues, PartialLength, CaseInsensitive, Changes);
  if (Changes) {
    FFoundChanges = true;
    return;
  }
  if (Result != 0 && (BoF() && EoF())) return;
  // The comparison, not the result of Search, decides what matches: if the search stopped beside
  // the key, the loop ends before setting a row.
  while (!(BoF() && EoF()) && Key().Compare(*FKeyValues, PartialLength, CaseInsensitive) == 0) {
    SetKeyRow(Bitmap, true);
    const bool Moved = Next(Changes);
    if (Changes) {
      FFoundChanges = true;
      return;
    }
    if (!Moved || EoF()) break;
  }
}

// Appends the row numbers an equality selects to Rows, in ascending order, without filling a
// bitmap when CollectEqual can serve. Entries that were in Rows before the call stay untouched and
// are not sorted in.
void TVODFilterIndexNavigator::CollectEqualRows(TVODExprToken* Token, int32_t Limit, std::vector<int32_t>& Rows) {
  TVODExprToken* Column = Token->LeftToken();
  const bool CI = Column != nullptr && Column->IgnoreCase();
  const size_t Start = Rows.size();
  bool Changes = false;
  do {
    // Drops what a pass broken by changes had added, but not the caller's earlier entries.
    Rows.resize(Start);
    if (FillKey(Token->RightToken()) && FStandardNullBehavior) return;
    if (!CollectEqual(*FKeyValues, Token->PartialLength, CI, Limit, Rows, Changes)) {
      // A navigator with a range walks as the bitmap's builder does.
      TVODSparseBitmap Found(true, false);
      Found.SetBitCount(Limit);
      BuildOptimizedBitmap(Found, Token);
      // A bitmap gives its rows in ascending order, so this way out needs no sort.
      for (int32_t Row = 0; Found.NextBitSet(Row);) Rows.push_back(Row);
      return;
    }
  } while (Changes);
  // The bitmap's walk met them in row-number order; equal keys under a
  // partial length or case, and one key's rows in RowID order, may not be.
  if (Rows.size() - Start > 1) std::sort(Rows.begin() + static_cast<std::ptrdiff_t>(Start), Rows.end());
}

// Visits the index from one end to the other and sets the rows of entries for which Accept,
// reading Key(), returns true. StopAtNull ends the walk at the first skipped NULL, which is right
// only when starting from the end where the NULLs are not. Even an accepted entry goes through
// NullSkipped in SetKeyRow.
void TVODFilterIndexNavigator::WalkAll(TVODSparseBitmap& Bitmap, bool Forward, const std::function<bool()>& Accept,
                                       bool StopAtNull) {
  bool Changes = false;
  Forward ? First(Changes) : Last(Changes);
  if (Changes) {
    FFoundChanges = true;
    return;
  }
  while (!(BoF() && EoF())) {
    if (StopAtNull && NullSkipped()) break;
    if (Accept()) SetKeyRow(Bitmap, Forward);
    const bool Moved = Forward ? Next(Changes) : Prior(Changes);
    if (Changes) {
      FFoundChanges = true;
      return;
    }
    if (!Moved || (Forward ? EoF() : BoF())) break;
  }
}

// Answers a condition from the index alone and replaces the contents of Bitmap. The operands'
// values are read but not evaluated here, so they must have been evaluated beforehand. Under
// standard NULL behaviour a comparison with a NULL operand selects nothing.
void TVODFilterIndexNavigator::BuildOptimizedBitmap(TVODSparseBitmap& Bitmap, TVODExprToken* Token) {
  const TVODTokenOperator Op = Token->TokenOperator;
  TVODExprToken* Column = Token->TokenType == ttBINARY ? Token->LeftToken() : Token->Argument(0);
  const bool CI = Column != nullptr && Column->IgnoreCase();
  const int32_t Partial = Token->PartialLength;
  const bool Desc = FirstDescending();
  static constexpr KeyTest NotBefore = [](int32_t C) { return C >= 0; };
  static constexpr KeyTest NotAfter = [](int32_t C) { return C <= 0; };
  static constexpr KeyTest Before = [](int32_t C) { return C < 0; };
  static constexpr KeyTest After = [](int32_t C) { return C > 0; };
  Retry(&Bitmap, [&] {
    if (Token->TokenType == ttBINARY) {
      if (FillKey(Token->RightToken()) && FStandardNullBehavior) return;
      // "Before" and "after" are in index order: on a descending index a
      // greater value comes first.
      switch (Op) {
        case toEQ: WalkEqual(Bitmap, Partial, CI); break;
        // For >= 20 over the keys 10, 20, 30 the ascending walk comes from the end, sets 30 and 20
        // and stops at 10. On a descending index the order is 30, 20, 10, so the same rows are met
        // from the front. The next three cases mirror this.
        case toGE: Desc ? Walk(Bitmap, true, NotAfter, Partial, CI) : Walk(Bitmap, false, NotBefore, Partial, CI); break;
        case toGT: Desc ? Walk(Bitmap, true, Before, Partial, CI) : Walk(Bitmap, false, After, Partial, CI); break;
        case toLE: Desc ? Walk(Bitmap, false, NotBefore, Partial, CI) : Walk(Bitmap, true, NotAfter, Partial, CI); break;
        case toLT: Desc ? Walk(Bitmap, false, After, Partial, CI) : Walk(Bitmap, true, Before, Partial, CI); break;
        case toNE:
          Walk(Bitmap, true, Before, Partial, CI);
          // The second walk must not run after a change: on an index that has become empty it
          // would overwrite the flag, and the pass would not be repeated.
          if (!FFoundChanges) Walk(Bitmap, false, After, Partial, CI);
          break;
        default: break;
      }
      return;
    }
    switch (Op) {
      case toBETWEEN:
      case toNOTBETWEEN: {
        TVODExprToken* Low = Token->Argument(1);
        TVODExprToken* High = Token->Argument(2);
        const bool LowNull = Low->Value() == nullptr || Low->Value()->Null();
        const bool HighNull = High->Value() == nullptr || High->Value()->Null();
        if (FStandardNullBehavior && (LowNull || HighNull)) return;
        // The bounds are taken in index order. BETWEEN 15 AND 25 starts at 15 on an ascending
        // index, but at 25 on a descending one, where 30, 20, 10 gives 20 and ends at 10.
        TVODExprToken* FirstBound = Desc ? High : Low;
        TVODExprToken* SecondBound = Desc ? Low : High;
        if (Op == toBETWEEN) {
          FillKey(FirstBound);
          bool Changes = false;
          const int32_t R = Search(*FKeyValues, Partial, CI, Changes);
          if (Changes) {
            FFoundChanges = true;
            return;
          }
          if (R == -1 || (BoF() && EoF())) return;
          // The key buffer can take the second bound now, because the navigator already stands at
          // the first.
          FillKey(SecondBound);
          while (!(BoF() && EoF()) && Key().Compare(*FKeyValues, Partial, CI) <= 0) {
            SetKeyRow(Bitmap, true);
            if (!Next(Changes) || EoF()) break;
          }
          FFoundChanges = Changes;
        } else {
          // The complement is two runs, one before the first bound from the front and one after
          // the second from the back; each needs its own bound in the shared key buffer.
          FillKey(FirstBound);
          Walk(Bitmap, true, Before, Partial, CI);
          if (FFoundChanges) return;
          FillKey(SecondBound);
          Walk(Bitmap, false, After, Partial, CI);
        }
        return;
      }
      case toIN: {
        // Each value adds its rows to the same bitmap, so a value listed twice merely sets the
        // same bits again. Under standard NULL behaviour a NULL in the list adds nothing and the
        // other values still count.
        for (int32_t i = 1; i < Token->NumArguments() && !FFoundChanges; ++i) {
          if (FillKey(Token->Argument(i)) && FStandardNullBehavior) continue;
          WalkEqual(Bitmap, Partial, CI);
        }
        return;
      }
      case toLIKE:
      case toNOTLIKE: {
        if (!FillPrefix(Token)) return;
        const int32_t Length = Token->PartialLength;
        if (Length == 0) {
          // A pattern of wildcards alone: every non-NULL key for LIKE, met
          // first from the end where NULLs are not; nothing for NOT LIKE.
          if (Op == toLIKE) {
            FKeyValueCount = 1;
            WalkAll(Bitmap, Desc, [] { return true; }, FStandardNullBehavior);
          }
          return;
        }
        if (Op == toLIKE) {
          WalkEqual(Bitmap, Length, CI);
        } else {
          // The keys that share the prefix form one run, so the rest are reached from both ends
          // without reading that run.
          Walk(Bitmap, true, Before, Length, CI);
          if (!FFoundChanges) Walk(Bitmap, false, After, Length, CI);
        }
        return;
      }
      case toISNULL:
      case toISNOTNULL: {
        FKeyValueCount = 1;
        const bool WantNull = Op == toISNULL;
        const bool Saved = FStandardNullBehavior;
        // With NULL skipping on, SetKeyRow would drop the very entries that IS NULL looks for. The
        // whole index is walked, and only the first column is tested.
        FStandardNullBehavior = false;
        WalkAll(Bitmap, true, [&] { return Key().AllNull(1) == WantNull; }, false);
        FStandardNullBehavior = Saved;
        return;
      }
      default: return;
    }
  });
}

// Sets the rows from the start key to the end key, both included, comparing the full key with
// case. The rows are set directly and not through SetKeyRow, so entries with NULL columns inside
// the range belong to it.
void TVODFilterIndexNavigator::BuildOptimizedRangeBitmap(TVODSparseBitmap& Bitmap, TVODKeyValues& StartKeyValues,
                                                         TVODKeyValues& EndKeyValues) {
  Retry(&Bitmap, [&] {
    bool Changes = false;
    const int32_t R = Search(StartKeyValues, 0, false, Changes);
    if (Changes) {
      FFoundChanges = true;
      return;
    }
    if (R == -1 || (BoF() && EoF())) return;
    // The end read once for the walk, not again at each entry it passes.
    const TVODProbeValues End(EndKeyValues);
    while (!(BoF() && EoF()) && Key().Compare(End, 0, false) <= 0) {
      Key().SetNextBitmapValue(Bitmap);
      if (!Next(Changes) || EoF()) break;
    }
    FFoundChanges = Changes;
  });
}

// Looks up each word in a bitmap of its own and joins these by OR for the "any" operators and by
// AND for the others. The NOT operators get the same bitmap as their positive forms; nothing is
// inverted here.
void TVODFilterIndexNavigator::BuildOptimizedContainsBitmap(TVODSparseBitmap& Bitmap, TVODExprToken* Token,
                                                            TVODWordList& SearchWordList) {
  const bool Any = Token->TokenOperator == toCONTAINSANY || Token->TokenOperator == toNOTCONTAINSANY;
  Retry(&Bitmap, [&] {
    bool First = true;
    const bool Saved = FStandardNullBehavior;
    FStandardNullBehavior = false;
    for (const auto& W : SearchWordList.Words()) {
      std::u16string Word = W->Value();
      // A word with trailing '*' is searched for without them, and the returned length limits how
      // much of each key is compared.
      const int32_t Partial = RemoveTrailingWildcards(Word, u'*', 0);
      FKeyValueCount = 1;
      FKeyValues->SetValueCount(1);
      FKeyValues->Items(0)->SetAsString(Word);
      FKeyValues->SetRowID(0);
      TVODSparseBitmap One(true, false);
      One.SetBitCount(Bitmap.BitCount());
      WalkEqual(One, Partial, false);
      // Leaves the loop and not the function, so that the NULL setting is put back before Retry
      // starts again.
      if (FFoundChanges) break;
      // The first word is assigned, since Bitmap starts empty and an AND with it would leave
      // nothing.
      if (First) {
        Bitmap.Assign(One);
        First = false;
      } else if (Any) {
        Bitmap.OrBits(One);
      } else {
        Bitmap.AndBits(One);
      }
    }
    FStandardNullBehavior = Saved;
  });
}

int32_t TVODFilterIndexNavigator::FirstCollation() {
  TVODIndex* Index = FFilter->Cursor().Indexes().IndexObject(IndexNumber());
  return Index->IndexColumns().Count() > 0 ? Index->IndexColumns().IndexColumn(0)->Collation() : 0;
}

// Handles LIKE, NOT LIKE and NOT IN by testing each key of the index; for other operators Bitmap
// is left as it was. The upper operator is ignored, so the result replaces the bitmap even under
// toAND.
void TVODFilterIndexNavigator::BuildUnoptimizedBitmap(TVODSparseBitmap& Bitmap, TVODTokenOperator,
                                                      TVODExprToken* Token) {
  const TVODTokenOperator Op = Token->TokenOperator;
  if (Op == toLIKE || Op == toNOTLIKE) {
    // Only the keys are read: each key's text is matched against the whole
    // pattern, so no row is fetched.
    TVODValue* Pattern = Token->Argument(1)->Value();
    const bool NullPattern = Pattern == nullptr || Pattern->Null();
    if (NullPattern && FStandardNullBehavior) {
      Bitmap.ClearBits();
      return;
    }
    const std::u16string Text = NullPattern ? std::u16string() : Pattern->AsString();
    char16_t Escape = 0;
    if (Token->NumArguments() > 2 && Token->Argument(2)->Value() != nullptr) {
      const std::u16string E = Token->Argument(2)->Value()->AsString();
      if (!E.empty()) Escape = E[0];
    }
    const int32_t Collation = FirstCollation();
    const bool Want = Op == toLIKE;
    Retry(&Bitmap, [&] {
      FKeyValueCount = 1;
      WalkAll(Bitmap, true,
              [&] {
                TVODValue& Value = *Key().Items(0);
                // A NULL key matches neither LIKE nor NOT LIKE, whatever the NULL setting is.
                if (Value.Null()) return false;
                return MatchLikePattern(Collation, Value.AsString(), Text, Escape, u'_', u'%') == Want;
              },
              false);
    });
    return;
  }
  if (Op != toNOTIN) return;
  TVODExprToken* Column = Token->Argument(0);
  const bool CI = Column != nullptr && Column->IgnoreCase();
  Retry(&Bitmap, [&] {
    FKeyValueCount = 1;
    WalkAll(Bitmap, true,
            [&] {
              for (int32_t i = 1; i < Token->NumArguments(); ++i) {
                // A NULL in the list is passed over and excludes no key: NOT IN (20, NULL) over
                // the keys 10, 20, 30 selects 10 and 30.
                if (FillKey(Token->Argument(i))) continue;
                if (Key().Compare(*FKeyValues, 0, CI) == 0) return false;
              }
              return true;
            },
            false);
  });
}

// Matches every key against the whole word with '*' as wildcard, which also serves words such as
// '*ton' that give no prefix to search for. Each word costs a full walk of the index. An empty
// word list returns before Retry, so Bitmap keeps its contents.
void TVODFilterIndexNavigator::BuildUnoptimizedContainsBitmap(TVODSparseBitmap& Bitmap, TVODExprToken* Token,
                                                              TVODWordList& SearchWordList) {
  if (SearchWordList.NumWords() == 0) return;
  const bool Any = Token->TokenOperator == toCONTAINSANY || Token->TokenOperator == toNOTCONTAINSANY;
  const int32_t Collation = FirstCollation();
  Retry(&Bitmap, [&] {
    bool First = true;
    const bool Saved = FStandardNullBehavior;
    FStandardNullBehavior = false;
    for (const auto& W : SearchWordList.Words()) {
      const std::u16string Word = W->Value();
      TVODSparseBitmap One(true, false);
      One.SetBitCount(Bitmap.BitCount());
      FKeyValueCount = 1;
      WalkAll(One, true,
              [&] {
                TVODValue& Value = *Key().Items(0);
                return !Value.Null() && MatchLikePattern(Collation, Value.AsString(), Word, 0, 0, u'*');
              },
              false);
      if (FFoundChanges) break;
      if (First) {
        Bitmap.Assign(One);
        First = false;
      } else if (Any) {
        Bitmap.OrBits(One);
      } else {
        Bitmap.AndBits(One);
      }
    }
    FStandardNullBehavior = Saved;
  });
}

// Takes the rows from the index entries without reading the rows or their status. NULL skipping is
// off during the walk, because a row with a NULL key must be included as well.
void TVODFilterIndexNavigator::BuildNonDeletedBitmap(TVODSparseBitmap& Bitmap) {
  Retry(&Bitmap, [&] {
    FKeyValueCount = 1;
    const bool Saved = FStandardNullBehavior;
    FStandardNullBehavior = false;
    WalkAll(Bitmap, true, [] { return true; }, false);
    FStandardNullBehavior = Saved;
  });
}

// Reduces Bitmap to a single row that holds the smallest or largest non-NULL key, even when
// several rows share it. Under toAND only rows already selected compete. If the selected rows are
// {7} and the keys are 10 in row 4 and 20 in rows 2 and 7, the minimum passes over 4 and 2 and
// gives row 7.
void TVODFilterIndexNavigator::BuildMinMaxBitmap(TVODSparseBitmap& Bitmap, TVODTokenOperator UpperOperator,
                                                 bool Maximum) {
  // The smallest key comes first on an ascending index, the largest on a
  // descending one.
  const bool Forward = Maximum == FirstDescending();
  const bool Within = UpperOperator == toAND;
  TVODSparseBitmap Candidates(true, false);
  if (Within) Candidates.Assign(Bitmap);
  int32_t Found = 0;
  do {
    FFoundChanges = false;
    Found = 0;
    bool Changes = false;
    Forward ? First(Changes) : Last(Changes);
    // The rows of one key in the walk's direction, as the bitmap setters
    // step through them.
    auto Pick = [&]() -> int32_t {
      // Row numbers start at 1, so 0 can say that this entry offers no row and the walk should go
      // on.
      if (Key().Items(0)->Null()) return 0;
      const int32_t LastRow = Key().RowCount() - 1;
      for (;;) {
        const int32_t Row = Key().Number();
        // A row number beyond the bitmap's size counts as not selected, and the size is tested
        // first so that BitSet is asked only within range.
        if (!Within || (Row <= Candidates.BitCount() && Candidates.BitSet(Row))) return Row;
        if (Forward ? Key().RowIndex() >= LastRow : Key().RowIndex() <= 0) return 0;
        Key().MoveToRow(Key().RowIndex() + (Forward ? 1 : -1));
      }
    };
    while (!Changes && !(BoF() && EoF())) {
      Found = Pick();
      if (Found != 0) break;
      const bool Moved = Forward ? Next(Changes) : Prior(Changes);
      if (!Moved || (Forward ? EoF() : BoF())) break;
    }
    FFoundChanges = Changes;
  } while (FFoundChanges);
  if (Within && Found == 0) return;  // none among the selected rows: as it was
  Bitmap.ClearBits();
  // Without toAND, an index that has no non-NULL key leaves an empty bitmap.
  if (Found != 0) Bitmap.SetBit(Found);
}

// Pos estimates the entries before the search key and NextCount those up to and including its
// matches, so their difference is the number of matches. Both must describe the same state of the
// index: after a change in either call, both are asked again. The "continue" goes to the loop's
// condition, which is then true.
void TVODFilterIndexNavigator::Estimates(int32_t PartialLength, bool CaseInsensitive, int32_t& Pos, int32_t& NextCount) {
  bool Changes = false;
  do {
    Changes = false;
    Pos = GetRowCountEstimate(*FKeyValues, PartialLength, Changes, CaseInsensitive);
    if (Changes) continue;
    NextCount = GetNextRowCountEstimate(*FKeyValues, PartialLength, Changes, CaseInsensitive);
  } while (Changes);
}

// Estimates how many rows BuildOptimizedBitmap would select, without walking them. Unlike that
// method it evaluates the operands itself, which needs the owner to be a TVODExprFilter. The guard
// gives up one read lock on the table on every way out, the early returns included.
int32_t TVODFilterIndexNavigator::CountOptimized(TVODExprToken* Token) {
  struct TUnlock {
    TVODLocalFilter* F;
    ~TUnlock() {
      try {
        F->Cursor().TableManager().UnlockObject(ltRead);
      } catch (...) {
        // A destructor cannot raise; a read lock that will not go is given up
        // with the table's close.
        NoteDroppedError("TVODFilterIndexNavigator::CountOptimized");
      }
    }
  } Unlock{FFilter};
  const TVODTokenOperator Op = Token->TokenOperator;
  TVODExprToken* Column = Token->TokenType == ttBINARY ? Token->LeftToken() : Token->Argument(0);
  const bool CI = Column != nullptr && Column->IgnoreCase();
  const int32_t Partial = Token->PartialLength;
  const bool Desc = FirstDescending();
  const int32_t N = TVODIndexNavigator::GetRowCount();
  int32_t Result = 0;
  int32_t Pos = 0;
  int32_t NextCount = 0;
  auto Evaluate = [&](TVODExprToken* T) {
    auto* Filter = static_cast<TVODExprFilter*>(FFilter);
    Filter->EvaluateToken(T);
  };
  if (Token->TokenType == ttBINARY) {
    Evaluate(Token->RightToken());
    if (FillKey(Token->RightToken()) && FStandardNullBehavior) return 0;
    Estimates(Partial, CI, Pos, NextCount);
    // With N = 10, Pos = 3 and NextCount = 5 there are 3 entries before the key, 2 equal and 5
    // after. On an ascending index = gives 2, >= gives 7, > gives 5, <= gives 5, < gives 3 and <>
    // gives 8. On a descending one the greater values are those in front, so >= gives 5 and >
    // gives 3.
    switch (Op) {
      case toEQ: Result = NextCount - Pos; break;
      case toGE: Result = Desc ? NextCount : N - Pos; break;
      case toGT: Result = Desc ? Pos : N - NextCount; break;
      case toLE: Result = Desc ? N - Pos : NextCount; break;
      case toLT: Result = Desc ? N - NextCount : Pos; break;
      case toNE: Result = Pos + N - NextCount; break;
      default: Result = N; break;
    }
  } else {
    switch (Op) {
      case toBETWEEN:
      case toNOTBETWEEN: {
        Evaluate(Token->Argument(1));
        Evaluate(Token->Argument(2));
        const bool LowNull = FillKey(Token->Argument(1));
        int32_t PosA = 0;
        int32_t NextA = 0;
        // The estimate for the low bound has to come before the next FillKey, which overwrites the
        // shared key.
        Estimates(Partial, CI, PosA, NextA);
        const bool HighNull = FillKey(Token->Argument(2));
        if (FStandardNullBehavior && (LowNull || HighNull)) return 0;
        int32_t PosB = 0;
        int32_t NextB = 0;
        Estimates(Partial, CI, PosB, NextB);
        // On an ascending index with N = 10, PosA = 3 and NextB = 7, BETWEEN gives 4 and NOT
        // BETWEEN the other 6.
        Result = Op == toBETWEEN ? NextB - PosA : PosA + N - NextB;
        break;
      }
      case toIN:
        for (int32_t i = 1; i < Token->NumArguments(); ++i) {
          Evaluate(Token->Argument(i));
          if (FillKey(Token->Argument(i))) continue;
          Estimates(Partial, CI, Pos, NextCount);
          // The values' counts are added up, so a value listed twice is counted twice, although
          // the bitmap would hold its rows once.
          Result += NextCount - Pos;
        }
        break;
      case toLIKE:
      case toNOTLIKE:
        Evaluate(Token->Argument(1));
        if (Token->TokenID != 1 || !FillPrefix(Token)) return 0;
        if (Partial == 0) {
          // Wildcards alone: LIKE counts the non-NULL keys, NOT LIKE none.
          if (Op == toNOTLIKE) return 0;
          FKeyValues->Items(0)->SetNull(true);
          Estimates(0, false, Pos, NextCount);
          Result = Pos + N - NextCount;
          break;
        }
        Estimates(Partial, CI, Pos, NextCount);
        Result = Op == toLIKE ? NextCount - Pos : Pos + N - NextCount;
        break;
      case toISNULL:
      case toISNOTNULL:
        FKeyValueCount = 1;
        FKeyValues->SetValueCount(1);
        FKeyValues->Items(0)->SetNull(true);
        Estimates(0, false, Pos, NextCount);
        // If 3 of 10 keys are NULL and come first, Pos is 0 and NextCount 3: IS NULL gives 3 and
        // IS NOT NULL gives 7.
        Result = Op == toISNULL ? NextCount - Pos : Pos + N - NextCount;
        break;
      default: Result = N; break;
    }
  }
  // Estimates of two bounds can subtract to less than zero, as for BETWEEN 25 AND 15 over the
  // ascending keys 10, 20, 30, where 1 - 2 gives -1. The index manager's average then stands in.
  if (Result < 0) {
    if (TVODIndexManager* Manager = FFilter->Cursor().TableManager().GetIndexManager())
      Result = Manager->AverageExternalKeys();
  }
  return Result;
}

// Adds up the estimates of the words, prefix words included. The token is not looked at, so "any"
// and "all" get the same figure, and a row found under two words counts twice. The read lock is
// given up after the last estimate.
int32_t TVODFilterIndexNavigator::CountOptimizedContains(TVODExprToken*, TVODWordList& SearchWordList) {
  int32_t Result = 0;
  for (const auto& W : SearchWordList.Words()) {
    std::u16string Word = W->Value();
    const int32_t Partial = RemoveTrailingWildcards(Word, u'*', 0);
    FKeyValueCount = 1;
    FKeyValues->SetValueCount(1);
    FKeyValues->Items(0)->SetAsString(Word);
    FKeyValues->SetRowID(0);
    int32_t Pos = 0;
    int32_t NextCount = 0;
    Estimates(Partial, false, Pos, NextCount);
    Result += NextCount - Pos;
  }
  FFilter->Cursor().TableManager().UnlockObject(ltRead);
  return Result;
}

// The unoptimized builders walk the whole index, so the estimate is its full count whatever the
// condition.
int32_t TVODFilterIndexNavigator::CountUnoptimized(TVODExprToken*) { return TVODIndexNavigator::GetRowCount(); }
