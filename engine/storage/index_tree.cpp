// Whole-tree insert and delete of TVODIndexNavigator: the descent from the
// root, splits that grow the tree towards the root, separators that follow
// the first entries of their children, merges and freed pages that let it
// shrink, and the replacement of the root.
//
// A separator is the entry of an internal page that points to a child: a
// copy of the child's first entry (key values and, without unique keys, its
// row ID) whose Number is the child's page number.

#include <cstring>

#include "engine/storage/index_navigator.h"

int32_t TVODIndexNavigator::DescendForChange(TVODKeyValues& Values, const std::vector<int32_t>* Hints) {
  TDescendArgs Args;
  Args.Mode = TDescend::Key;
  Args.Values = &Values;
  Args.Hints = Hints;
  Args.CheckChanges = false;
  Args.EndFirst = FAppending;
  bool FoundChanges = false;
  return Descend(Args, FoundChanges);
}

void TVODIndexNavigator::InsertSeparator(TVODIndexLevel& Parent, TVODIndexPage& Child) {
  FWorkKey->SetIndexPage(&Child);
  FWorkKey->First();
  Parent.Page()->InsertKey(*FWorkKey, Child.Number(), Parent.Key());
}

void TVODIndexNavigator::SplitRoot(TVODIndexPage& Root, TVODIndexPage& NewPage) {
  if (Root.PageType() == kPageRootExternal) {
    Root.SetPageType(kPageExternal);
  } else {
    // The old root's entries and the new page's were counted nowhere.
    Root.SetPageType(kPageInternal);
    FManager->IncInternalPages();
    FManager->IncInternalKeys(Root.RowCount() + NewPage.RowCount());
  }
  TVODIndexPage* NewRoot = FManager->GetNextFreePage(kPageRoot);
  try {
    FManager->SetRootNumber(NewRoot->Number());
    TVODIndexKey RootKey(FManager->CharacterSet(), FManager->ActiveLayout(), FManager->ActiveIndex());
    FWorkKey->SetIndexPage(&Root);
    FWorkKey->First();
    NewRoot->InsertKey(*FWorkKey, Root.Number(), RootKey);
    FWorkKey->SetIndexPage(&NewPage);
    FWorkKey->First();
    NewRoot->InsertKey(*FWorkKey, NewPage.Number(), RootKey);
  } catch (...) {
    FManager->PutPage(NewRoot);
    throw;
  }
  FManager->PutPage(NewRoot);
}

void TVODIndexNavigator::FixUp(int32_t Depth) {
  for (int32_t L = Depth;;) {
    TVODIndexLevel& Lv = Level(L);
    TVODIndexPage* Page = Lv.Page();
    if (Page == nullptr) return;
    if (!Page->Overflowed()) {
      if (L == 0 || !Lv.Key().OnFirstEntry()) return;
      // The page's first entry changed: so does its separator.
      TVODIndexLevel& Parent = Level(L - 1);
      Parent.Page()->DeleteKey(Parent.Key());
      InsertSeparator(Parent, *Page);
      --L;
      continue;
    }
    const bool WasFirst = Lv.Key().OnFirstEntry();
    TVODIndexPage* NewPage = FManager->GetNextFreePage(Page->IsLeaf() ? kPageExternal : kPageInternal);
    try {
      if (Page->IsLeaf()) {
        NewPage->SetPriorNumber(Page->Number());
        NewPage->SetNextNumber(Page->NextNumber());
        if (Page->NextNumber() != 0) {
          TVODIndexPage* Following = FManager->GetPage(Page->NextNumber());
          Following->SetPriorNumber(NewPage->Number());
          FManager->PutPage(Following);
        }
        Page->SetNextNumber(NewPage->Number());
      }
      Page->Split(*NewPage);
      if (Page->PageType() == kPageRoot || Page->PageType() == kPageRootExternal) {
        SplitRoot(*Page, *NewPage);
        FManager->PutPage(NewPage);
        return;
      }
      TVODIndexLevel& Parent = Level(L - 1);
      if (WasFirst) Parent.Page()->DeleteKey(Parent.Key());
      InsertSeparator(Parent, *NewPage);
      if (WasFirst) InsertSeparator(Parent, *Page);
    } catch (...) {
      FManager->PutPage(NewPage);
      throw;
    }
    FManager->PutPage(NewPage);
    --L;
  }
}

bool TVODIndexNavigator::HoldAppendLeaf(const TInsertedPlace& At, bool CheckChanges, bool& FoundChanges) {
  FoundChanges = false;
  return FAppending && HoldInsertedLeaf(At, CheckChanges, true, FoundChanges);
}

bool TVODIndexNavigator::HoldInsertedLeaf(const TInsertedPlace& At, bool CheckChanges, bool LastLeaf,
                                          bool& FoundChanges) {
  FoundChanges = false;
  if (At.Number == 0 || At.Reshapes != FManager->Reshapes() || At.Generation != FManager->File().Generation() ||
      FManager->RootNumber() == 0)
    return false;
  TVODIndexPage* Page = CheckChanges ? FManager->GetPage(At.Page, FoundChanges) : FManager->GetPage(At.Page);
  if (FoundChanges) return false;
  TVODIndexLevel& L = Level(0);
  L.SetPage(Page);
  FNumLevels = 1;
  FLevel = 0;
  if (Page->IsLeaf() && (!LastLeaf || Page->NextNumber() == 0) && Page->KeyCount() > 0 &&
      &Page->Layout() == &FManager->ActiveLayout() &&
      Page->TotalPageSize() + Page->KeyStreamSize() + Page->RowStreamSize() <= Page->PageSize())
    return true;
  ReleaseLevels();
  return false;
}

bool TVODIndexNavigator::InsideHeldLeaf(const TVODIndexPage::TInsertPlace& Place) {
  const int32_t Count = Level(0).Page()->KeyCount();
  return Place.KeyIndex > 0 && (Place.KeyFound ? Place.KeyIndex + 1 : Place.KeyIndex) < Count;
}

// Consecutive deletes mostly meet the same leaf (a document's lines, its
// stock rows), rows deleted in key order at the place of the last. Each
// page of the last delete's way down is checked to point at the next one
// where that way went, and the leaf's own search (the hint first) to find
// the entry: a way from the root that ends on the entry is, in a tree
// whose pages are in order, the one the search from the root would take,
// so only the leaf is searched; the pages are fetched as DescendForChange
// fetches them and the leaf's search is the one it runs there.
bool TVODIndexNavigator::DescendAsLastDelete(TVODKeyValues& Values) {
  const int32_t Depth = static_cast<int32_t>(FDeletePages.size());
  if (Depth == 0 || FDeleteHints.size() != FDeletePages.size() || FDeleteRows.size() != FDeletePages.size() ||
      FManager->RootNumber() != FDeletePages[0])
    return false;
  ForgetInsertPlace();
  FNumLevels = 0;
  try {
    for (int32_t d = 0; d < Depth; ++d) {
      TVODIndexPage* Page = FManager->GetPage(FDeletePages[static_cast<size_t>(d)]);
      TVODIndexLevel& L = Level(d);
      L.SetPage(Page);
      FNumLevels = d + 1;
      const int32_t At = FDeleteHints[static_cast<size_t>(d)];
      const bool Leaf = d == Depth - 1;
      if (Page->IsLeaf() != Leaf || Page->KeyCount() == 0) break;
      if (Leaf) {
        // Rows deleted in key order: the entry at the hinted place, as the
        // search's first comparison would find it.
        bool Found = false;
        if (At < Page->KeyCount()) {
          L.Key().MoveTo(At);
          Found = L.Key().Compare(Values, 0, false) == 0 && L.Key().SearchRow(Values.RowID()) == 0;
        }
        if (!Found && Page->SearchKey(Values, L.Key(), false, At) != 0) break;
        FLevel = d;
        return true;
      }
      const int32_t Row = FDeleteRows[static_cast<size_t>(d)];
      if (At >= Page->KeyCount()) break;
      L.Key().MoveTo(At);
      if (Row > 0) {
        if (Row >= L.Key().RowCount()) break;
        L.Key().MoveToRow(Row);
      }
      if (L.Key().Number() != FDeletePages[static_cast<size_t>(d) + 1]) break;
    }
  } catch (...) {
    ReleaseLevels();
    throw;
  }
  ReleaseLevels();
  return false;
}

// A delete of a leaf's first entry changes the leaf's separator, and rows
// deleted in key order (a document's lines) do so at every delete. FixUp
// deletes the parent's entry and inserts the new one, which searches the
// page again and moves its entries twice: most of such a delete. Under
// unique keys the new separator goes where the old one was whenever it
// sorts between the entries beside it, as in every sound tree; the slot is
// then written over as the insert would write it, with the same counts, so
// page and header come out as FixUp would leave them. Anything else (keys
// with row lists, a neighbour out of order, an overflow) is left to FixUp
// from the level reached.
int32_t TVODIndexNavigator::FollowFirstEntries(int32_t Depth) {
  int32_t L = Depth;
  while (L > 0) {
    TVODIndexLevel& Lv = HeldLevel(L);
    TVODIndexPage* Page = Lv.Page();
    if (Page == nullptr || Page->Overflowed() || !Lv.Key().OnFirstEntry() || Page->KeyCount() == 0) return L;
    TVODIndexLevel& Parent = HeldLevel(L - 1);
    TVODIndexPage& Above = *Parent.Page();
    TVODIndexKey& Slot = Parent.Key();
    const int32_t P = Slot.KeyIndex();
    if (!Above.UniqueKeys() || Above.IsLeaf() || P >= Above.KeyCount()) return L;
    FWorkKey->SetIndexPage(Page);
    FWorkKey->First();
    bool Fits = true;
    if (P > 0) {
      Slot.MoveTo(P - 1);
      Fits = Slot.Compare(*FWorkKey, 0, false) < 0;
    }
    if (Fits && P + 1 < Above.KeyCount()) {
      Slot.MoveTo(P + 1);
      Fits = Slot.Compare(*FWorkKey, 0, false) > 0;
    }
    Slot.MoveTo(P);
    if (!Fits) return L;
    // The child's first key as its slots stand where they are what writing
    // its values stores; otherwise the values as TVODIndexKey::Assign
    // writes them (a unique key has no row ID to take over, which spares
    // its type test).
    if (Slot.CharacterSet() != FWorkKey->CharacterSet() ||
        !Above.CopyKeyValues(P, *Page, 0, FWorkKey->CharacterSet())) {
      std::memset(Above.Buffer() + Above.KeyOffset(P), 0, static_cast<size_t>(Above.KeyStreamSize()));
      Slot.TVODValues::Assign(*FWorkKey);
    }
    Slot.SetNumber(Page->Number());
    // The entry deleted and inserted, as counted by DeleteKey and InsertKey.
    if (Above.PageType() == kPageInternal) {
      FManager->DecInternalKeys();
      FManager->IncInternalKeys();
    }
    Above.SetModified(true);
    --L;
  }
  return L;
}

bool TVODIndexNavigator::FindBeforeInsert(TVODKeyValues& Values) {
  SelectIndex();
  const bool UniqueKeys = FManager->ActiveLayout().UniqueKeys;
  // The values read once for every page of every attempt.
  const TVODProbeValues Probe(Values);
  TDescendArgs Args;
  Args.Values = &Values;
  Args.Probe = &Probe;
  // Unique keys hold no row IDs in their separators, so the way to where
  // the values are is the way to where they go.
  Args.Mode = UniqueKeys && ExactSearch(Values, 0) ? TDescend::Search : TDescend::Partial;
  Args.EndFirst = FAppending;
  if (Args.Mode == TDescend::Search && FAppending) {
    // Values past the last entry of the tree's last leaf: no entry is
    // equal, and the insert goes after that one.
    ForgetInsertPlace();
    bool FoundChanges = false;
    if (HoldAppendLeaf(FInserted, true, FoundChanges)) {
      TVODIndexLevel& Leaf = Level(0);
      Leaf.Key().Last();
      if (Leaf.Key().Compare(Probe, 0, false) < 0) {
        FPlaceHeld = true;
        FPlaceGeneration = FManager->File().Generation();
        FPlaceKnown = true;
        FPlaceLeafOnly = true;
        FPlace = TVODIndexPage::TInsertPlace{};
        FPlace.KeyIndex = Leaf.Page()->KeyCount();
        FPlaceChanges = Leaf.Page()->Changes();
        NotePlaceWay();
        return false;
      }
      ReleaseLevels();
    }
  }
  if (Args.Mode == TDescend::Search) {
    // Values inside the leaf of the last insert: found there or not at
    // all, and the insert goes there (see InsideHeldLeaf).
    ForgetInsertPlace();
    bool FoundChanges = false;
    if (HoldInsertedLeaf(FInserted, true, false, FoundChanges)) {
      TVODIndexLevel& Leaf = Level(0);
      TVODIndexPage& Page = *Leaf.Page();
      const int32_t Result = Page.Search(Values, false, Leaf.Key(), false, &Probe);
      if (Result == 0) {
        ReleaseLevels();
        return true;
      }
      TVODIndexPage::TInsertPlace Place;
      Place.KeyIndex = Leaf.Key().KeyIndex();
      if (Result > 0 && InsideHeldLeaf(Place)) {
        FPlaceHeld = true;
        FPlaceGeneration = FManager->File().Generation();
        FPlaceKnown = true;
        FPlaceLeafOnly = true;
        FPlace = Place;
        FPlaceChanges = Page.Changes();
        NotePlaceWay();
        return false;
      }
      ReleaseLevels();
    }
  }
  // Another session's change met on a fetch starts the search again, as
  // often as a look-up would.
  for (int32_t Attempt = 0; Attempt < 5; ++Attempt) {
    if (FManager->RootNumber() == 0) return false;
    bool FoundChanges = false;
    const int32_t Result = Descend(Args, FoundChanges);
    if (FoundChanges) continue;
    bool Exists = Result == 0;
    if (Result < 0) {
      // Every entry of the leaf is smaller: the equal one, if any, opens
      // the next leaf.
      const int32_t NextNumber = Level(FLevel).Page()->NextNumber();
      if (NextNumber != 0) {
        TVODIndexPage* NextPage = FManager->GetPage(NextNumber, FoundChanges);
        if (FoundChanges) {
          ReleaseLevels();
          continue;
        }
        FNavigateLevel->SetPage(NextPage);
        Exists = FNavigateLevel->Key().Compare(Values, 0, false) == 0;
        FNavigateLevel->SetPage(nullptr);
        FManager->PutPage(NextPage);
      }
    }
    if (Exists || !UniqueKeys) {
      ReleaseLevels();
      return Exists;
    }
    FPlaceHeld = true;
    FPlaceGeneration = FManager->File().Generation();
    // The leaf's exact search ended on the first entry above the values
    // (Result > 0), or on its last entry with every entry below them: the
    // place the insert's own search of the leaf would find.
    TVODIndexLevel& Leaf = Level(FLevel);
    FPlaceKnown = Args.Mode == TDescend::Search;
    FPlaceLeafOnly = false;
    FPlace = TVODIndexPage::TInsertPlace{};
    FPlace.KeyIndex = Result < 0 ? Leaf.Key().KeyIndex() + 1 : Leaf.Key().KeyIndex();
    FPlaceChanges = Leaf.Page()->Changes();
    NotePlaceWay();
    return false;
  }
  return false;
}

void TVODIndexNavigator::NotePlaceWay() {
  FPlaceWayChanges.resize(static_cast<size_t>(FLevel) + 1);
  for (int32_t d = 0; d <= FLevel; ++d) FPlaceWayChanges[static_cast<size_t>(d)] = HeldLevel(d).Page()->Changes();
}

bool TVODIndexNavigator::PlaceWayStands() {
  if (FNumLevels != FLevel + 1 || FPlaceWayChanges.size() != static_cast<size_t>(FLevel) + 1) return false;
  for (int32_t d = 0; d <= FLevel; ++d)
    if (HeldLevel(d).Page()->Changes() != FPlaceWayChanges[static_cast<size_t>(d)]) return false;
  return true;
}

void TVODIndexNavigator::ForgetInsertPlace() {
  if (!FPlaceHeld) return;
  FPlaceHeld = false;
  ReleaseLevels();
}

void TVODIndexNavigator::NoteInserted(TVODIndexLevel& Leaf, int32_t Number) {
  TVODIndexPage& Page = *Leaf.Page();
  FAppending = Page.NextNumber() == 0 && Leaf.Key().KeyIndex() == Page.KeyCount() - 1;
  // A leaf about to split moves part of its entries to a new page.
  if (Page.Overflowed()) {
    FInserted.Number = 0;
    return;
  }
  FInserted.Number = Number;
  FInserted.Page = Page.Number();
  FInserted.KeyIndex = Leaf.Key().KeyIndex();
  FInserted.RowIndex = Leaf.Key().RowIndex();
  FInserted.Reshapes = FManager->Reshapes();
  FInserted.Generation = FManager->File().Generation();
}

void TVODIndexNavigator::Insert(TVODKeyValues& NewValues, int32_t NewNumber) {
  SelectIndex();
  const TInsertedPlace Last = FInserted;
  FInserted.Number = 0;
  FDeleted.Number = 0;
  // A way down held by the uniqueness check is good while nothing else
  // touched the file and none of its pages changed since (see
  // FPlaceWayChanges); else the insert descends again.
  bool Held = FPlaceHeld && FPlaceGeneration == FManager->File().Generation() && FManager->RootNumber() != 0 &&
              FNumLevels > 0 && PlaceWayStands();
  // A leaf held alone serves only at the place found, the leaf unchanged.
  if (Held && FPlaceLeafOnly && !(FPlaceKnown && Level(FLevel).Page()->Changes() == FPlaceChanges)) Held = false;
  if (FPlaceHeld && !Held) ReleaseLevels();
  FPlaceHeld = false;
  bool LeafOnly = Held && FPlaceLeafOnly;
  if (!Held && FManager->RootNumber() == 0) {
    TVODIndexPage* Root = FManager->GetNextFreePage(kPageRootExternal);
    try {
      FManager->SetRootNumber(Root->Number());
      Root->InsertKey(NewValues, NewNumber, *FWorkKey);
    } catch (...) {
      FManager->PutPage(Root);
      throw;
    }
    FManager->PutPage(Root);
    return;
  }
  try {
    TVODIndexPage::TInsertPlace Place;
    bool Known = false;
    if (Held) {
      // The check's place, when its exact search found one (the leaf is
      // as it was then); else the leaf is searched.
      Known = FPlaceKnown && Level(FLevel).Page()->Changes() == FPlaceChanges;
      if (Known) Place = FPlace;
    } else {
      const TVODProbeValues Probe(NewValues);
      bool FoundChanges = false;
      if (FAppending && HoldAppendLeaf(Last, false, FoundChanges)) {
        Place = Level(0).Page()->FindInsertPlace(NewValues, Level(0).Key(), true, &Probe);
        // After the leaf's first entry, the leaf is the entry's own.
        LeafOnly = Place.KeyIndex > 0 || (Place.KeyFound && Place.RowIndex > 0);
        if (!LeafOnly) ReleaseLevels();
      } else if (HoldInsertedLeaf(Last, false, false, FoundChanges)) {
        Place = Level(0).Page()->FindInsertPlace(NewValues, Level(0).Key(), false, &Probe);
        LeafOnly = InsideHeldLeaf(Place);
        if (!LeafOnly) ReleaseLevels();
      }
      if (!LeafOnly) {
        TDescendArgs Args;
        Args.Mode = TDescend::Key;
        Args.Values = &NewValues;
        Args.Probe = &Probe;
        Args.CheckChanges = false;
        Args.EndFirst = FAppending;
        Args.InsertPlace = &Place;
        Descend(Args, FoundChanges);
      }
      Known = true;
    }
    TVODIndexLevel& Leaf = Level(FLevel);
    if (Known)
      Leaf.Page()->InsertKeyAt(NewValues, NewNumber, Leaf.Key(), Place);
    else
      Leaf.Page()->InsertKey(NewValues, NewNumber, Leaf.Key());
    NoteInserted(Leaf, NewNumber);
    // A leaf held alone neither overflows nor changes its first entry, so
    // no page above changes.
    if (!LeafOnly) FixUp(FLevel);
  } catch (...) {
    ReleaseLevels();
    throw;
  }
  ReleaseLevels();
}

void TVODIndexNavigator::Delete(TVODKeyValues& ExistingValues, int32_t ExistingNumber) {
  (void)ExistingNumber;
  SelectIndex();
  FInserted.Number = 0;
  FDeleted.Number = 0;
  const bool TextIndex = FManager->ActiveLayout().TextIndex;
  if (FManager->RootNumber() == 0) {
    if (TextIndex) return;
    FManager->RaiseMissingKey();
  }
  try {
    const int32_t Found = DescendAsLastDelete(ExistingValues)
                              ? 0
                              : DescendForChange(ExistingValues, FDeleteInOrder ? &FDeleteHints : nullptr);
    {
      // Where this descent ended, for the next delete's.
      TVODIndexLevel& Leaf = HeldLevel(FLevel);
      const int32_t LeafIndex = Leaf.Key().KeyIndex();
      FDeleteInOrder = Leaf.Page()->Number() == FDeleteLeafPage && !FDeleteHints.empty() &&
                       FDeleteHints.size() == static_cast<size_t>(FLevel) + 1 && FDeleteHints.back() == LeafIndex;
      FDeleteLeafPage = Leaf.Page()->Number();
      // The descent filled every level up to the leaf's.
      FDeleteHints.resize(static_cast<size_t>(FLevel) + 1);
      for (int32_t d = 0; d <= FLevel; ++d)
        FDeleteHints[static_cast<size_t>(d)] = FLevels[static_cast<size_t>(d)]->Key().KeyIndex();
      FDeletePages.clear();
      FDeleteRows.clear();
      if (Found == 0)
        for (int32_t d = 0; d <= FLevel; ++d) {
          TVODIndexLevel& Way = *FLevels[static_cast<size_t>(d)];
          FDeletePages.push_back(Way.Page()->Number());
          FDeleteRows.push_back(Way.Key().RowIndex());
        }
    }
    if (Found != 0) {
      // A text index is told to forget words it may never have held.
      if (TextIndex) {
        ReleaseLevels();
        return;
      }
      FManager->RaiseMissingKey();
    }
    int32_t L = FLevel;
    HeldLevel(L).Page()->DeleteKey(HeldLevel(L).Key());
    // The entry that followed now sits where the deleted one was; a cursor
    // standing on the deleted row goes there without a search (GotoDeleted)
    // unless the leaf loses or gains entries below, which frees a page.
    TInsertedPlace Left;
    {
      TVODIndexPage& Leaf = *HeldLevel(L).Page();
      if (Leaf.UniqueKeys() && HeldLevel(L).Key().KeyIndex() < Leaf.KeyCount()) {
        Left.Number = ExistingNumber;
        Left.Page = Leaf.Number();
        Left.KeyIndex = HeldLevel(L).Key().KeyIndex();
        Left.Reshapes = FManager->Reshapes();
        Left.Generation = FManager->File().Generation();
      }
    }
    while (HeldLevel(L).Page()->Underflowed()) {
      TVODIndexPage* Page = HeldLevel(L).Page();
      const uint8_t Type = Page->PageType();
      if (Type == kPageRootExternal) {
        if (Page->KeyCount() == 0) {
          FManager->SetNextFreePage(Page);
          FManager->SetRootNumber(0);
        }
        break;
      }
      if (Type == kPageRoot) {
        if (Page->RowCount() == 0) {
          FManager->SetNextFreePage(Page);
          FManager->SetRootNumber(0);
        } else if (Page->RowCount() == 1) {
          FWorkKey->SetIndexPage(Page);
          FWorkKey->First();
          TVODIndexPage* Child = FManager->GetPage(FWorkKey->Number());
          FManager->SetNextFreePage(Page);
          if (Child->IsLeaf()) {
            Child->SetPageType(kPageRootExternal);
          } else {
            Child->SetPageType(kPageRoot);
            FManager->DecInternalPages();
            FManager->DecInternalKeys(Child->RowCount());
          }
          FManager->SetRootNumber(Child->Number());
          Child->SetNextNumber(0);
          Child->SetPriorNumber(0);
          FManager->PutPage(Child);
        }
        break;
      }
      if (Page->KeyCount() == 0) {
        if (Page->PriorNumber() != 0) {
          TVODIndexPage* Before = FManager->GetPage(Page->PriorNumber());
          Before->SetNextNumber(Page->NextNumber());
          FManager->PutPage(Before);
        }
        if (Page->NextNumber() != 0) {
          TVODIndexPage* After = FManager->GetPage(Page->NextNumber());
          After->SetPriorNumber(Page->PriorNumber());
          FManager->PutPage(After);
        }
        FManager->SetNextFreePage(Page);
        --L;
        HeldLevel(L).Page()->DeleteKey(HeldLevel(L).Key());
        continue;
      }
      if (Page->PriorNumber() == 0) break;
      TVODIndexPage* Before = FManager->GetPage(Page->PriorNumber());
      if (!Page->CanMerge(*Before)) {
        FManager->PutPage(Before);
        break;
      }
      try {
        TVODIndexKey BeforeKey(FManager->CharacterSet(), FManager->ActiveLayout(), FManager->ActiveIndex());
        BeforeKey.SetIndexPage(Before);
        BeforeKey.Last();
        FWorkKey->SetIndexPage(Page);
        FWorkKey->First();
        int32_t Adjust = 0;
        if (!Page->UniqueKeys() && FWorkKey->Compare(BeforeKey, 0, false) == 0) {
          // One key split over both pages becomes one key again.
          Adjust = 1;
          BeforeKey.IncRowCount(FWorkKey->RowCount());
        }
        Page->Merge(*Before, Adjust);
        Before->SetNextNumber(Page->NextNumber());
        if (Page->NextNumber() != 0) {
          TVODIndexPage* After = FManager->GetPage(Page->NextNumber());
          After->SetPriorNumber(Before->Number());
          FManager->PutPage(After);
        }
        FManager->SetNextFreePage(Page);
      } catch (...) {
        FManager->PutPage(Before);
        throw;
      }
      FManager->PutPage(Before);
      --L;
      HeldLevel(L).Page()->DeleteKey(HeldLevel(L).Key());
    }
    FixUp(FollowFirstEntries(L));
    if (Left.Number != 0 && Left.Reshapes == FManager->Reshapes() &&
        Left.Generation == FManager->File().Generation())
      FDeleted = Left;
  } catch (...) {
    ReleaseLevels();
    throw;
  }
  ReleaseLevels();
}

TVODIndexPage* TVODIndexNavigator::TakeSoleEntry(TVODKeyValues& Values) {
  SelectIndex();
  if (!FManager->ScratchFile() || FPlaceHeld || FManager->RootNumber() == 0) return nullptr;
  TVODIndexPage* Root = FManager->GetPage(FManager->RootNumber());
  try {
    if (Root->PageType() != kPageRootExternal || Root->KeyCount() != 1 || Root->RowCount() != 1 ||
        Root->SearchKey(Values, *FWorkKey) != 0) {
      FManager->PutPage(Root);
      return nullptr;
    }
    FInserted.Number = 0;
    FDeleted.Number = 0;
    // The next delete searches without hints, as it may after any delete.
    FDeleteInOrder = false;
    FDeleteLeafPage = Root->Number();
    FDeleteHints.assign(1, 0);
    Root->DeleteKey(*FWorkKey);
    // Whoever noted a place in the tree looks again, as after a freed page.
    FManager->NoteReshape();
  } catch (...) {
    FManager->PutPage(Root);
    throw;
  }
  return Root;
}

void TVODIndexNavigator::PutSoleEntry(TVODIndexPage& Root, TVODKeyValues& NewValues, int32_t NewNumber) {
  try {
    SelectIndex();
    Root.InsertKey(NewValues, NewNumber, *FWorkKey);
  } catch (...) {
    DropSoleRoot(Root);
    throw;
  }
  FManager->PutPage(&Root);
}

void TVODIndexNavigator::DropSoleRoot(TVODIndexPage& Root) {
  if (Root.KeyCount() == 0) {
    FManager->SetNextFreePage(&Root);
    FManager->SetRootNumber(0);
  }
  FManager->PutPage(&Root);
}

bool TVODIndexNavigator::Verify(TVODKeyValues& ExistingValues, int32_t ExistingNumber) {
  SelectIndex();
  if (FManager->RootNumber() == 0) return false;
  bool Found = false;
  try {
    Found = DescendForChange(ExistingValues) == 0 && Level(FLevel).Key().Number() == ExistingNumber;
  } catch (...) {
    ReleaseLevels();
    throw;
  }
  ReleaseLevels();
  return Found;
}
