// Whole-tree insert and delete of TVODIndexNavigator: the descent from the
// root, splits that grow the tree towards the root, separators that follow
// the first entries of their children, merges and freed pages that let it
// shrink, and the replacement of the root.
//
// A separator is the entry of an internal page that points to a child: a
// copy of the child's first entry (key values and, without unique keys, its
// row ID) whose Number is the child's page number.

#include "engine/storage/index_navigator.h"

int32_t TVODIndexNavigator::DescendForChange(TVODKeyValues& Values) {
  TDescendArgs Args;
  Args.Mode = TDescend::Key;
  Args.Values = &Values;
  Args.CheckChanges = false;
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

void TVODIndexNavigator::Insert(TVODKeyValues& NewValues, int32_t NewNumber) {
  SelectIndex();
  if (FManager->RootNumber() == 0) {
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
    DescendForChange(NewValues);
    TVODIndexLevel& Leaf = Level(FLevel);
    Leaf.Page()->InsertKey(NewValues, NewNumber, Leaf.Key());
    FixUp(FLevel);
  } catch (...) {
    ReleaseLevels();
    throw;
  }
  ReleaseLevels();
}

void TVODIndexNavigator::Delete(TVODKeyValues& ExistingValues, int32_t ExistingNumber) {
  (void)ExistingNumber;
  SelectIndex();
  const bool TextIndex = FManager->ActiveLayout().TextIndex;
  if (FManager->RootNumber() == 0) {
    if (TextIndex) return;
    FManager->RaiseMissingKey();
  }
  try {
    if (DescendForChange(ExistingValues) != 0) {
      // A text index is told to forget words it may never have held.
      if (TextIndex) {
        ReleaseLevels();
        return;
      }
      FManager->RaiseMissingKey();
    }
    int32_t L = FLevel;
    Level(L).Page()->DeleteKey(Level(L).Key());
    while (Level(L).Page()->Underflowed()) {
      TVODIndexPage* Page = Level(L).Page();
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
        Level(L).Page()->DeleteKey(Level(L).Key());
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
      Level(L).Page()->DeleteKey(Level(L).Key());
    }
    FixUp(L);
  } catch (...) {
    ReleaseLevels();
    throw;
  }
  ReleaseLevels();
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
