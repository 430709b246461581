#include "engine/storage/index_navigator.h"

#include "engine/foundation/collation.h"

TVODIndexNavigator::TVODIndexNavigator(TVODIndexManager& Manager, int32_t IndexNumberToUse)
    : FManager(&Manager), FIndexNumber(IndexNumberToUse) {
  SelectIndex();
  const TVODIndexKeyLayout& Layout = FManager->ActiveLayout();
  TVODIndex* Index = FManager->ActiveIndex();
  const int32_t CharacterSet = FManager->CharacterSet();
  FPage = FManager->CreateNewPage();
  FKey = std::make_unique<TVODIndexKey>(CharacterSet, Layout, Index);
  FReadAheadKey = std::make_unique<TVODIndexKey>(CharacterSet, Layout, Index);
  FWorkKey = std::make_unique<TVODIndexKey>(CharacterSet, Layout, Index);
  FNavigateLevel = std::make_unique<TVODIndexLevel>(CharacterSet, Layout, Index);
  FKey->SetIndexPage(FPage.get());
  FReadAheadKey->SetIndexPage(FPage.get());
  FKey->First();
}

TVODIndexNavigator::~TVODIndexNavigator() = default;

TVODIndexLevel& TVODIndexNavigator::Level(int32_t Depth) {
  while (static_cast<int32_t>(FLevels.size()) <= Depth) {
    SelectIndex();
    FLevels.push_back(std::make_unique<TVODIndexLevel>(FManager->CharacterSet(), FManager->ActiveLayout(),
                                                       FManager->ActiveIndex()));
  }
  return *FLevels[static_cast<size_t>(Depth)];
}

void TVODIndexNavigator::SetPage(TVODIndexPage* Value) {
  if (Value != nullptr) {
    // A copy taken under the page's stamp holds the page while it stands
    // unmodified under that stamp (see TVODIndexPage::Stamp): a search
    // that ends on the leaf it copied last, a sixth of them, copies it
    // again for nothing.
    const int64_t Generation = FManager->File().Generation();
    const bool Holds = FPageStamp != 0 && FPageStamp == Value->Stamp() && !Value->Modified() &&
                       FPage->Number() == Value->Number() && &FPage->Layout() == &Value->Layout() &&
                       FPageGeneration == Generation;
    if (!Holds) FPage->Assign(*Value);
    FPageStamp = Value->Stamp();
    FPageReshapes = FManager->Reshapes();
    FPageGeneration = Generation;
  } else {
    SelectIndex();
    FPage->InitializeCopy();
    FPageStamp = 0;
    FKey->First();
  }
}

int32_t TVODIndexNavigator::GetRowCount() { return FManager->ExternalKeys(); }

void TVODIndexNavigator::ClearPosition() {
  SelectIndex();
  FPage->InitializeCopy();
  FPageStamp = 0;
  FKey->First();
}

int32_t TVODIndexNavigator::GetRowNumber() { return FPage->KeyCount() == 0 ? 0 : FKey->Number(); }

int32_t TVODIndexNavigator::GetReadAhead(int32_t StartingRowNumber, int32_t Direction, int32_t MaxReadAhead) {
  (void)StartingRowNumber;
  if (FPage->KeyCount() == 0 || Direction == 0) return 1;
  FReadAheadKey->MoveToKey(*FKey);
  return FPage->GetReadAhead(*FReadAheadKey, Direction, MaxReadAhead);
}

bool TVODIndexNavigator::RowAccepted(int32_t RowNumber, int32_t Direction, bool& Exhausted) {
  (void)RowNumber;
  if (Direction < 0 || Direction > 2) return true;
  if (FBoundsHeld) {
    FBoundsHeld = false;
    return true;
  }
  const bool Forwards = Direction < 2;
  bool Rejected = false;
  auto Apply = [&](int32_t C) {
    if (C == 0) return;
    Rejected = true;
    if ((Forwards && C > 0) || (!Forwards && C < 0)) Exhausted = true;
  };
  if (GetRangeInEffect()) Apply(CompareRange(FKey.get()));
  if (GetRestrictedKey()) Apply(CompareRestrictedKey(FKey.get()));
  return !Rejected;
}

int32_t TVODIndexNavigator::CompareBounds(TVODIndexKey& Key) {
  // The side the key falls out of, range first.
  const int32_t Range = GetRangeInEffect() ? CompareRange(&Key) : 0;
  if (Range != 0) return Range;
  return GetRestrictedKey() ? CompareRestrictedKey(&Key) : 0;
}

void TVODIndexNavigator::ValidateStep(bool BoundsHeld, int32_t Direction, bool& FoundChanges) {
  FBoundsHeld = BoundsHeld;
  try {
    ValidatePosition(Direction, FoundChanges);
  } catch (...) {
    FBoundsHeld = false;
    throw;
  }
  FBoundsHeld = false;
}

// ---------------------------------------------------------------------------
// Descent.

int32_t TVODIndexNavigator::SearchOnPage(TVODIndexPage& Page, TVODIndexKey& Key, const TDescendArgs& Args,
                                         bool Leaf, int32_t Depth) {
  switch (Args.Mode) {
    case TDescend::First:
      if (Page.KeyCount() == 0) FManager->RaiseCorrupt(u"The " + FManager->GetBufferName() + u" is empty");
      Key.First();
      return 0;
    case TDescend::Last:
      if (Page.KeyCount() == 0) FManager->RaiseCorrupt(u"The " + FManager->GetBufferName() + u" is empty");
      Key.Last();
      return 0;
    case TDescend::Search: return Page.Search(*Args.Values, Args.CaseInsensitive, Key, Args.EndFirst, Args.Probe);
    case TDescend::SearchNext: return Page.SearchNext(*Args.Values, Args.CaseInsensitive, Key, Args.Probe);
    // Under a locale the partial comparison does not order the entries as
    // whole values do ("Ap" over two characters lies past every "apple",
    // as a whole value before them), so every page compares as the leaf
    // does, in the leaf's order of trial: routed by whole values, the
    // descent could end leaves before the first partial match.
    case TDescend::Partial: {
      const bool AsLeaf = Leaf || Args.LocalePartial;
      return Page.SearchPartial(*Args.Values, AsLeaf ? Args.PartialLength : 0, AsLeaf && Args.LocalePartial, Key,
                                Args.CaseInsensitive, Args.EndFirst, Args.Probe);
    }
    case TDescend::NextPartial: {
      const bool AsLeaf = Leaf || Args.LocalePartial;
      return Page.SearchNextPartial(*Args.Values, AsLeaf ? Args.PartialLength : 0, AsLeaf && Args.LocalePartial, Key,
                                    Args.CaseInsensitive, Args.Probe);
    }
    case TDescend::RangeStart: return Page.SearchRangeStartKey(*Args.Values, Key);
    case TDescend::RangeEnd: return Page.SearchRangeEndKey(*Args.Values, Key);
    case TDescend::Key: {
      if (Leaf && Args.InsertPlace != nullptr) {
        *Args.InsertPlace =
            Page.FindInsertPlace(static_cast<TVODKeyValues&>(*Args.Values), Key, Args.EndFirst, Args.Probe);
        return 0;
      }
      const int32_t Hint = Args.Hints != nullptr && Depth < static_cast<int32_t>(Args.Hints->size())
                               ? (*Args.Hints)[static_cast<size_t>(Depth)]
                               : -1;
      return Page.SearchKey(static_cast<TVODKeyValues&>(*Args.Values), Key, Args.EndFirst, Hint, Args.Probe);
    }
  }
  return 0;
}

int32_t TVODIndexNavigator::Descend(const TDescendArgs& Args, bool& FoundChanges) {
  ForgetInsertPlace();
  FoundChanges = false;
  FNumLevels = 0;
  int32_t Number = FManager->RootNumber();
  int64_t Estimate = 0;
  try {
    for (int32_t Depth = 0;; ++Depth) {
      TVODIndexPage* Page = Args.CheckChanges ? FManager->GetPage(Number, FoundChanges) : FManager->GetPage(Number);
      if (FoundChanges) {
        ReleaseLevels();
        return 0;
      }
      TVODIndexLevel& L = Level(Depth);
      L.SetPage(Page);
      FNumLevels = Depth + 1;
      const bool Leaf = Page->IsLeaf();
      const int32_t Result = SearchOnPage(*Page, L.Key(), Args, Leaf, Depth);
      if (Args.Estimate != nullptr) {
        const int64_t A = Leaf ? FManager->AverageExternalKeys() : FManager->AverageInternalKeys();
        Estimate = Estimate + Estimate * A + Page->GetKeyPosition(L.Key());
        *Args.Estimate = Estimate;
      }
      if (Leaf) {
        FLevel = Depth;
        return Result;
      }
      // A tree deeper than any page count allows has a cycle in it.
      if (Depth > 64) FManager->RaiseCorrupt(u"Invalid recursive index page pointer");
      Number = L.Key().Number();
    }
  } catch (...) {
    ReleaseLevels();
    throw;
  }
}

bool TVODIndexNavigator::SearchCopiedLeaf(const TDescendArgs& Args, TLeafAnswer& Answer, bool& FoundChanges) {
  TVODIndexPage& Page = *FPage;
  // Two keys at least, so that the values can lie between the first and
  // the last; the copy's source unchanged since (no page freed, no other
  // session's change taken up, its stamp standing).
  if (FPageStamp == 0 || !Page.IsLeaf() || Page.KeyCount() < 2 || &Page.Layout() != &FManager->ActiveLayout() ||
      FPageReshapes != FManager->Reshapes() || FPageGeneration != FManager->File().Generation() ||
      !FManager->PageStampHolds(Page.Number(), FPageStamp))
    return false;
  const bool Partial = Args.Mode == TDescend::Partial;
  const int32_t PartialLength = Partial ? Args.PartialLength : 0;
  // Under a locale the descent's way depends on the partial comparisons of
  // every page above the leaf, which the copy cannot see: an entry before
  // the leaf may match although the leaf's first does not ("Apple" before
  // "apricot" for "Ap"). Such searches always descend.
  if (Partial && Args.LocalePartial) return false;
  if (PartialLength > 0) {
    // The pages above the leaf compare whole values and the leaf the
    // partial length: the values must lie inside the leaf under both, or
    // the descent could end elsewhere (a shorter text, a trailing blank).
    TVODIndexKey& Edge = *FReadAheadKey;
    for (const int32_t Length : {PartialLength, 0}) {
      Edge.MoveTo(0);
      if (Edge.Compare(*Args.Probe, Length, Args.CaseInsensitive) >= 0) return false;
      Edge.MoveTo(Page.KeyCount() - 1);
      if (Edge.Compare(*Args.Probe, Length, Args.CaseInsensitive) <= 0) return false;
    }
  }
  // As Descend and Settle leave it, the leaf's search being the same.
  ForgetInsertPlace();
  FoundChanges = false;
  const int32_t Result =
      Partial ? Page.SearchPartial(*Args.Values, PartialLength, false, *FKey, Args.CaseInsensitive, false, Args.Probe)
              : Page.Search(*Args.Values, Args.CaseInsensitive, *FKey, false, Args.Probe);
  // Values past the leaf's last key: the descent may end on the next leaf.
  // (A partial length keeps them below the last key, as checked above.)
  if (Result < 0) return PartialLength == 0 && SearchNextLeaf(Args, Result, Answer, FoundChanges);
  // Comparing whole values all the way down, the search ends on the first
  // entry at or above the values (under unique keys, on the equal one),
  // with every entry before it below them. An entry below them on the leaf
  // and one at or above them put the leaf's separator below the values and
  // the next leaf's at or above them: every page above leads here. Unique
  // keys lead here also to an equal first entry.
  if (PartialLength == 0 && !LeadsHere(Args, Result, *FKey)) return false;
  Answer = AnswerAt(Result, Page, FPageStamp, *FKey);
  SetBoF(false);
  SetEoF(false);
  ValidatePosition(1, FoundChanges);
  return true;
}

bool TVODIndexNavigator::SearchNextLeaf(const TDescendArgs& Args, int32_t CopyResult, TLeafAnswer& Answer,
                                        bool& FoundChanges) {
  const TVODIndexPage& Copy = *FPage;
  const int32_t NextNumber = Copy.NextNumber();
  if (NextNumber == 0) {
    // The tree's last leaf, its first key below the values as its last
    // is: the descent ends on its last entry, as the copy's search did,
    // and finds no leaf after it.
    Answer = AnswerAt(CopyResult, Copy, FPageStamp, *FKey);
    SetBoF(false);
    SetEoF(false);
    ValidatePosition(1, FoundChanges);
    return true;
  }
  // Fetched as a descent fetches it: another session's change met here
  // ends the search as it ends a descent.
  TVODIndexPage* Next = FManager->GetPage(NextNumber, FoundChanges);
  if (FoundChanges) return true;
  bool Served = false;
  try {
    if (Next->IsLeaf() && Next->KeyCount() > 0 && Next->PriorNumber() == Copy.Number() &&
        &Next->Layout() == &FManager->ActiveLayout()) {
      FNavigateLevel->SetPage(Next);
      TVODIndexKey& Key = FNavigateLevel->Key();
      const int32_t Result =
          Args.Mode == TDescend::Partial
              ? Next->SearchPartial(*Args.Values, 0, false, Key, Args.CaseInsensitive, false, Args.Probe)
              : Next->Search(*Args.Values, Args.CaseInsensitive, Key, false, Args.Probe);
      // As for the copy: an entry below the values before the one found
      // (the copy's entries all are) and one at or above them.
      Served = Result >= 0 && LeadsHere(Args, Result, Key);
      if (Served) {
        Answer = AnswerAt(Result, *Next, Next->Stamp(), Key);
        SetPage(Next);
        FKey->MoveToKey(Key);
      }
      FNavigateLevel->SetPage(nullptr);
    }
  } catch (...) {
    FNavigateLevel->SetPage(nullptr);
    FManager->PutPage(Next);
    throw;
  }
  FManager->PutPage(Next);
  if (!Served) return false;
  SetBoF(false);
  SetEoF(false);
  ValidatePosition(1, FoundChanges);
  return true;
}

void TVODIndexNavigator::ReleaseLevels() {
  for (int32_t i = 0; i < FNumLevels; ++i) {
    TVODIndexLevel& L = *FLevels[static_cast<size_t>(i)];
    if (L.Page() != nullptr) FManager->PutPage(L.Page());
    L.SetPage(nullptr);
  }
  FNumLevels = 0;
}

void TVODIndexNavigator::Settle(bool BoF, bool EoF, int32_t Direction, bool& FoundChanges) {
  TVODIndexLevel& L = Level(FLevel);
  SetPage(L.Page());
  FKey->MoveToKey(L.Key());
  SetBoF(BoF);
  SetEoF(EoF);
  ReleaseLevels();
  ValidatePosition(Direction, FoundChanges);
}

bool TVODIndexNavigator::StepLeafNext(bool& FoundChanges) {
  TVODIndexLevel& L = Level(FLevel);
  if (L.Key().Next()) return true;
  const int32_t NextNumber = L.Page()->NextNumber();
  if (NextNumber == 0) return false;
  TVODIndexPage* NextPage = FManager->GetPage(NextNumber, FoundChanges);
  if (FoundChanges) {
    ReleaseLevels();
    return false;
  }
  FManager->PutPage(L.Page());
  L.SetPage(NextPage);
  return true;
}

bool TVODIndexNavigator::ExactSearch(TVODValues& SearchValues, int32_t PartialLength) {
  const TVODIndexKeyLayout& Layout = FManager->ActiveLayout();
  return Layout.UniqueKeys && SearchValues.Count() >= static_cast<int32_t>(Layout.Columns.size()) &&
         PartialLength == 0;
}

bool TVODIndexNavigator::UsesLinearScan(TVODValues& SearchValues, int32_t PartialLength) {
  if (PartialLength <= 0) return false;
  const TVODIndexKeyLayout& Layout = FManager->ActiveLayout();
  const int32_t Last = SearchValues.Count() - 1;
  if (Last < 0 || Last >= static_cast<int32_t>(Layout.Columns.size())) return false;
  int32_t Locale = Layout.Columns[static_cast<size_t>(Last)].Collation;
  StripCollationFlags(Locale);
  return Locale != 0;
}

// ---------------------------------------------------------------------------
// Moving.

bool TVODIndexNavigator::First(bool& FoundChanges) {
  SelectIndex();
  FoundChanges = false;
  if (FManager->RootNumber() == 0) {
    ClearPosition();
    SetBoF(true);
    SetEoF(true);
    return false;
  }
  TDescendArgs Args;
  if (GetRangeInEffect() && GetRangeStartValues() != nullptr) {
    Args.Mode = TDescend::RangeStart;
    Args.Values = GetRangeStartValues();
  }
  const int32_t Result = Descend(Args, FoundChanges);
  if (FoundChanges) return false;
  if (Args.Mode == TDescend::RangeStart && Result < 0) {
    StepLeafNext(FoundChanges);
    if (FoundChanges) return false;
  }
  Settle(true, false, 1, FoundChanges);
  return !FoundChanges && !EoF();
}

bool TVODIndexNavigator::Last(bool& FoundChanges) {
  SelectIndex();
  FoundChanges = false;
  if (FManager->RootNumber() == 0) {
    ClearPosition();
    SetBoF(true);
    SetEoF(true);
    return false;
  }
  TDescendArgs Args;
  Args.Mode = TDescend::Last;
  if (GetRangeInEffect() && GetRangeEndValues() != nullptr) {
    Args.Mode = TDescend::RangeEnd;
    Args.Values = GetRangeEndValues();
  }
  Descend(Args, FoundChanges);
  if (FoundChanges) return false;
  Settle(false, true, 2, FoundChanges);
  return !FoundChanges && !BoF();
}

bool TVODIndexNavigator::Next(bool& FoundChanges) {
  SelectIndex();
  FoundChanges = false;
  if (FManager->RootNumber() == 0) {
    ClearPosition();
    SetBoF(true);
    SetEoF(true);
    return false;
  }
  SetBoF(false);
  int32_t Bounds = 0;
  if (FPage->KeyCount() > 0 && FKey->Next()) {
    Bounds = CompareBounds(*FKey);
    if (Bounds == 1) {
      FKey->Prior();
      SetEoF(true);
      ValidatePosition(2, FoundChanges);
      return false;
    }
    SetEoF(false);
  } else {
    if (FPage->NextNumber() == 0 || FPage->KeyCount() == 0) {
      SetEoF(true);
      return false;
    }
    TVODIndexPage* NextPage = FManager->GetPage(FPage->NextNumber(), FoundChanges);
    if (FoundChanges) return false;
    FNavigateLevel->SetPage(NextPage);
    Bounds = CompareBounds(FNavigateLevel->Key());
    if (Bounds == 1) {
      SetEoF(true);
      FManager->PutPage(NextPage);
      FNavigateLevel->SetPage(nullptr);
      ValidatePosition(2, FoundChanges);
      return false;
    }
    SetPage(NextPage);
    FKey->First();
    SetEoF(false);
    FManager->PutPage(NextPage);
    FNavigateLevel->SetPage(nullptr);
  }
  ValidateStep(Bounds == 0, 1, FoundChanges);
  return !FoundChanges && !EoF();
}

bool TVODIndexNavigator::Prior(bool& FoundChanges) {
  SelectIndex();
  FoundChanges = false;
  if (FManager->RootNumber() == 0) {
    ClearPosition();
    SetBoF(true);
    SetEoF(true);
    return false;
  }
  SetEoF(false);
  int32_t Bounds = 0;
  if (FPage->KeyCount() > 0 && FKey->Prior()) {
    Bounds = CompareBounds(*FKey);
    if (Bounds == -1) {
      FKey->Next();
      SetBoF(true);
      ValidatePosition(1, FoundChanges);
      return false;
    }
    SetBoF(false);
  } else {
    if (FPage->PriorNumber() == 0 || FPage->KeyCount() == 0) {
      SetBoF(true);
      return false;
    }
    TVODIndexPage* PriorPage = FManager->GetPage(FPage->PriorNumber(), FoundChanges);
    if (FoundChanges) return false;
    FNavigateLevel->SetPage(PriorPage);
    FNavigateLevel->Key().Last();
    Bounds = CompareBounds(FNavigateLevel->Key());
    if (Bounds == -1) {
      SetBoF(true);
      FManager->PutPage(PriorPage);
      FNavigateLevel->SetPage(nullptr);
      ValidatePosition(1, FoundChanges);
      return false;
    }
    SetPage(PriorPage);
    FKey->Last();
    SetBoF(false);
    FManager->PutPage(PriorPage);
    FNavigateLevel->SetPage(nullptr);
  }
  ValidateStep(Bounds == 0, 2, FoundChanges);
  return !FoundChanges && !BoF();
}

int32_t TVODIndexNavigator::Search(TVODValues& SearchValues, int32_t PartialLength, bool CaseInsensitive,
                                   bool& FoundChanges) {
  SelectIndex();
  FoundChanges = false;
  if (FManager->RootNumber() == 0) {
    ClearPosition();
    SetBoF(true);
    SetEoF(true);
    return 1;
  }
  const int32_t Range = CompareRange(&SearchValues);
  if (Range < 0) {
    First(FoundChanges);
    return -1;
  }
  if (Range > 0) {
    Last(FoundChanges);
    return 1;
  }
  const TVODProbeValues Probe(SearchValues);
  TDescendArgs Args;
  Args.Values = &SearchValues;
  Args.Probe = &Probe;
  Args.CaseInsensitive = CaseInsensitive;
  if (ExactSearch(SearchValues, PartialLength)) {
    Args.Mode = TDescend::Search;
  } else {
    Args.Mode = TDescend::Partial;
    Args.PartialLength = PartialLength;
    Args.LocalePartial = UsesLinearScan(SearchValues, PartialLength);
  }
  TLeafAnswer Answer;
  if (!SearchCopiedLeaf(Args, Answer, FoundChanges)) {
    const int32_t Result = Descend(Args, FoundChanges);
    if (FoundChanges) return 0;
    if (Result < 0) {
      StepLeafNext(FoundChanges);
      if (FoundChanges) return 0;
    } else {
      TVODIndexLevel& Leaf = Level(FLevel);
      Answer = AnswerAt(Result, *Leaf.Page(), Leaf.Page()->Stamp(), Leaf.Key());
    }
    Settle(false, false, 1, FoundChanges);
  }
  if (FoundChanges) return 0;
  if (FPage->KeyCount() == 0) return 1;
  // The leaf's search compared the entry it ended on as this would, with
  // the same length and case; the position's check may have moved on.
  if (AnswerHolds(Answer)) return Answer.Result;
  return FKey->Compare(Probe, PartialLength, CaseInsensitive);
}

bool TVODIndexNavigator::CollectEqual(TVODValues& Values, int32_t PartialLength, bool CaseInsensitive, int32_t Limit,
                                      std::vector<int32_t>& Rows, bool& FoundChanges) {
  SelectIndex();
  FoundChanges = false;
  if (GetRangeInEffect() || GetRestrictedKey()) return false;
  if (FManager->RootNumber() == 0) return true;
  const TVODProbeValues Probe(Values);
  TDescendArgs Args;
  Args.Values = &Values;
  Args.Probe = &Probe;
  Args.CaseInsensitive = CaseInsensitive;
  bool One = false;
  if (ExactSearch(Values, PartialLength)) {
    Args.Mode = TDescend::Search;
    One = !CaseInsensitive;
    for (int32_t i = 0; One && i < Values.Count(); ++i) One = !Values.Items(i)->Null();
  } else {
    Args.Mode = TDescend::Partial;
    Args.PartialLength = PartialLength;
    Args.LocalePartial = UsesLinearScan(Values, PartialLength);
  }
  const int32_t Result = Descend(Args, FoundChanges);
  if (FoundChanges) return true;
  try {
    TVODIndexLevel& Leaf = Level(FLevel);
    TVODIndexKey& Key = Leaf.Key();
    // Past the leaf's last key the equal ones, if any, open the next leaf.
    bool On = Result >= 0 || StepLeafNext(FoundChanges);
    while (On && !FoundChanges && Leaf.Page()->KeyCount() > 0 &&
           Key.Compare(Probe, PartialLength, CaseInsensitive) == 0) {
      const int32_t Last = Key.RowCount() - 1;
      for (;;) {
        const int32_t N = Key.Number();
        if (N <= Limit) Rows.push_back(N);
        if (Key.RowIndex() >= Last) break;
        Key.MoveToRow(Key.RowIndex() + 1);
      }
      if (One) break;
      On = StepLeafNext(FoundChanges);
    }
  } catch (...) {
    ReleaseLevels();
    throw;
  }
  // StepLeafNext let the levels go when it met changes.
  if (!FoundChanges) ReleaseLevels();
  return true;
}

int32_t TVODIndexNavigator::GotoKey(TVODKeyValues& NewKeyValues, bool& FoundChanges) {
  SelectIndex();
  FoundChanges = false;
  if (FManager->RootNumber() == 0) {
    ClearPosition();
    SetBoF(true);
    SetEoF(true);
    return 1;
  }
  const int32_t Range = CompareRange(&NewKeyValues);
  if (Range < 0) {
    First(FoundChanges);
    return -1;
  }
  if (Range > 0) {
    Last(FoundChanges);
    return 1;
  }
  TDescendArgs Args;
  Args.Mode = TDescend::Key;
  Args.Values = &NewKeyValues;
  Descend(Args, FoundChanges);
  if (FoundChanges) return 0;
  Settle(false, false, 1, FoundChanges);
  if (FoundChanges) return 0;
  if (FPage->KeyCount() == 0) return 1;
  return FKey->Compare(NewKeyValues, 0, false);
}

bool TVODIndexNavigator::GotoDeleted(TVODIndexNavigator& Source, TVODKeyValues& Values, int32_t RowNumber,
                                     bool& FoundChanges) {
  return GotoNoted(Source, Source.FDeleted, true, Values, RowNumber, FoundChanges);
}

bool TVODIndexNavigator::GotoInserted(TVODIndexNavigator& Source, TVODKeyValues& Values, int32_t RowNumber,
                                      bool& FoundChanges) {
  return GotoNoted(Source, Source.FInserted, false, Values, RowNumber, FoundChanges);
}

// The place Source noted stands only while nothing reshaped the index or
// changed its file since, and while the leaf's entries there still say so;
// else the caller searches.
bool TVODIndexNavigator::GotoNoted(TVODIndexNavigator& Source, const TInsertedPlace& At, bool Deleted,
                                   TVODKeyValues& Values, int32_t RowNumber, bool& FoundChanges) {
  SelectIndex();
  FoundChanges = false;
  if (At.Number == 0 || At.Number != RowNumber || Source.FManager != FManager ||
      Source.FIndexNumber != FIndexNumber || At.Reshapes != FManager->Reshapes() ||
      At.Generation != FManager->File().Generation() || FManager->RootNumber() == 0 || CompareRange(&Values) != 0)
    return false;
  TVODIndexPage* Page = FManager->GetPage(At.Page, FoundChanges);
  if (FoundChanges) {
    // Left to the search, which meets the same change.
    FoundChanges = false;
    return false;
  }
  bool Found = false;
  try {
    if (Page->IsLeaf() && At.KeyIndex < Page->KeyCount() && (!Deleted || Page->UniqueKeys())) {
      FNavigateLevel->SetPage(Page);
      TVODIndexKey& Entry = FNavigateLevel->Key();
      Entry.MoveTo(At.KeyIndex);
      if (Deleted) {
        // The place is where the search would end only while the deleted
        // key lies between the entry before it and the entry on it.
        Found = Entry.Compare(Values, 0, false) > 0;
        if (Found && At.KeyIndex > 0) {
          Entry.MoveTo(At.KeyIndex - 1);
          Found = Entry.Compare(Values, 0, false) < 0;
          Entry.MoveTo(At.KeyIndex);
        }
      } else if (Page->UniqueKeys() || At.RowIndex < Entry.RowCount()) {
        // Later inserts into the leaf may have moved the entry: it is the
        // one only when it still holds the row and its key.
        Entry.MoveToRow(At.RowIndex);
        Found = Entry.Number() == RowNumber && Entry.Compare(Values, 0, false) == 0;
      }
      if (Found) {
        SetPage(Page);
        FKey->MoveToKey(Entry);
      }
      FNavigateLevel->SetPage(nullptr);
    }
  } catch (...) {
    FNavigateLevel->SetPage(nullptr);
    FManager->PutPage(Page);
    throw;
  }
  FManager->PutPage(Page);
  if (!Found) return false;
  SetBoF(false);
  SetEoF(false);
  ValidatePosition(1, FoundChanges);
  return true;
}

bool TVODIndexNavigator::GotoNumber(int32_t NewNumber, int32_t Direction, bool& FoundChanges) {
  (void)NewNumber;
  (void)Direction;
  FoundChanges = false;
  return false;
}

void TVODIndexNavigator::GotoSequenceNumber(int32_t NewSequenceNumber, bool& FoundChanges) {
  SelectIndex();
  FoundChanges = false;
  if (FManager->RootNumber() == 0) {
    ClearPosition();
    SetBoF(true);
    SetEoF(true);
    return;
  }
  do {
    FoundChanges = false;
    SelectIndex();
    const int32_t External = FManager->ExternalKeys();
    if (NewSequenceNumber > External) {
      Last(FoundChanges);
    } else if (NewSequenceNumber > External / 2) {
      Last(FoundChanges);
      if (!FoundChanges && !BoF()) {
        SetEoF(false);
        for (int32_t Count = External; Count > NewSequenceNumber && !FoundChanges && !BoF(); --Count)
          Prior(FoundChanges);
      }
    } else {
      First(FoundChanges);
      if (!FoundChanges && !EoF()) {
        SetBoF(false);
        for (int32_t i = 0; i < NewSequenceNumber - 1 && !FoundChanges && !EoF(); ++i) Next(FoundChanges);
      }
    }
  } while (FoundChanges);
}

void TVODIndexNavigator::SynchronizePosition(bool CheckPrior, bool CheckNext, bool& FoundChanges) {
  SelectIndex();
  FoundChanges = false;
  if (FManager->RootNumber() == 0 || (GetRangeInEffect() && CompareRange(FKey.get()) != 0)) {
    SetBoF(true);
    SetEoF(true);
    return;
  }
  const bool KeptEoF = EoF();
  if (CheckPrior) {
    if (!BoF()) {
      Prior(FoundChanges);
      if (!FoundChanges && !BoF()) Next(FoundChanges);
    }
    SetEoF(KeptEoF);
  } else {
    SetBoF(false);
  }
  if (BoF() || FoundChanges) return;
  const bool KeptBoF = BoF();
  if (CheckNext) {
    if (!EoF()) {
      Next(FoundChanges);
      if (!FoundChanges && !EoF()) Prior(FoundChanges);
    }
    SetBoF(KeptBoF);
  } else {
    SetEoF(false);
  }
}

int32_t TVODIndexNavigator::Estimate(TVODValues& SearchValues, int32_t PartialLength, bool& FoundChanges,
                                     bool CaseInsensitive, bool NextForm) {
  SelectIndex();
  FoundChanges = false;
  if (FManager->RootNumber() == 0) return 0;
  int64_t Result = 0;
  const TVODProbeValues Probe(SearchValues);
  TDescendArgs Args;
  Args.Values = &SearchValues;
  Args.Probe = &Probe;
  Args.CaseInsensitive = CaseInsensitive;
  Args.Estimate = &Result;
  if (ExactSearch(SearchValues, PartialLength)) {
    Args.Mode = NextForm ? TDescend::SearchNext : TDescend::Search;
  } else {
    Args.Mode = NextForm ? TDescend::NextPartial : TDescend::Partial;
    Args.PartialLength = PartialLength;
    Args.LocalePartial = UsesLinearScan(SearchValues, PartialLength);
  }
  Descend(Args, FoundChanges);
  ReleaseLevels();
  return static_cast<int32_t>(std::min<int64_t>(Result, INT32_MAX));
}

int32_t TVODIndexNavigator::GetRowCountEstimate(TVODValues& SearchValues, int32_t PartialLength,
                                                bool& FoundChanges, bool CaseInsensitive) {
  return Estimate(SearchValues, PartialLength, FoundChanges, CaseInsensitive, false);
}

int32_t TVODIndexNavigator::GetNextRowCountEstimate(TVODValues& SearchValues, int32_t PartialLength,
                                                    bool& FoundChanges, bool CaseInsensitive) {
  return Estimate(SearchValues, PartialLength, FoundChanges, CaseInsensitive, true);
}
