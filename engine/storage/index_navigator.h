#pragma once

// Moves through one index of a base table in key order, and is the object
// through which entries go into and out of the index's B+-tree.
//
// The navigator keeps its current leaf as a private copy, outside the
// cache: stepping inside it needs no page fetch, and another session's
// change is noticed only when a page is fetched (FoundChanges; the caller
// then repeats the operation). Between operations it holds no cache page.
//
// Derived navigators of the execution layer supply a range and a restricted
// key through the six virtual hooks; this class answers them with "none".
//
// One thread at a time.

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/rows/cursor.h"
#include "engine/storage/index_key.h"
#include "engine/storage/index_manager.h"
#include "engine/storage/index_page.h"

// One step of a descent: a cache page and a key on it.
class TVODIndexLevel {
 public:
  TVODIndexLevel(int32_t CharacterSet, const TVODIndexKeyLayout& Layout, TVODIndex* Index)
      : FKey(CharacterSet, Layout, Index) {}

  TVODIndexPage* Page() const { return FPage; }
  // Points the key at the page and, when there is one, at its first entry.
  void SetPage(TVODIndexPage* Value) {
    FPage = Value;
    FKey.SetIndexPage(Value);
    if (Value != nullptr) FKey.First();
  }
  TVODIndexKey& Key() { return FKey; }

 private:
  TVODIndexPage* FPage = nullptr;
  TVODIndexKey FKey;
};

class TVODIndexNavigator : public TVODNavigator {
 public:
  TVODIndexNavigator(TVODIndexManager& Manager, int32_t IndexNumberToUse);
  ~TVODIndexNavigator() override;

  TVODIndexManager& IndexManager() const { return *FManager; }
  int32_t IndexNumber() const { return FIndexNumber; }
  // The index moved in the table's list (an earlier index was dropped).
  void SetIndexNumber(int32_t Value) { FIndexNumber = Value; }
  TVODIndexPage& Page() { return *FPage; }
  TVODIndexKey& Key() { return *FKey; }
  // Copies a cache page into the private page; none empties it.
  void SetPage(TVODIndexPage* Value);

  int32_t GetRowCount() override;
  void ClearPosition() override;
  bool RowAccepted(int32_t RowNumber, int32_t Direction, bool& Exhausted) override;
  int32_t GetRowNumber() override;
  int32_t GetReadAhead(int32_t StartingRowNumber, int32_t Direction, int32_t MaxReadAhead) override;
  int32_t Search(TVODValues& SearchValues, int32_t PartialLength, bool CaseInsensitive,
                 bool& FoundChanges) override;
  bool GotoNumber(int32_t NewNumber, int32_t Direction, bool& FoundChanges) override;
  void GotoSequenceNumber(int32_t NewSequenceNumber, bool& FoundChanges) override;
  bool First(bool& FoundChanges) override;
  bool Next(bool& FoundChanges) override;
  bool Prior(bool& FoundChanges) override;
  bool Last(bool& FoundChanges) override;

  // Range and restricted-key hooks.
  virtual bool GetRangeInEffect() { return false; }
  virtual TVODValues* GetRangeStartValues() { return nullptr; }
  virtual TVODValues* GetRangeEndValues() { return nullptr; }
  virtual int32_t CompareRange(TVODValues* Values) {
    (void)Values;
    return 0;
  }
  virtual bool GetRestrictedKey() { return false; }
  virtual int32_t CompareRestrictedKey(TVODIndexKey* Key) {
    (void)Key;
    return 0;
  }

  // The row numbers of the entries whose keys equal Values as Search
  // compares them, appended to Rows in index order (each key's rows in
  // RowID order), those above Limit left out: what a walk from Search
  // while the keys stay equal visits. The cache's pages are read where
  // they stand, without copying the leaf into the navigator's own page,
  // whose copy and position stay as they were. A search for a whole key of
  // unique keys, case kept and no value NULL, stops at the one entry it
  // finds. FoundChanges as Search; Rows may then hold part of the answer,
  // which the caller drops before it repeats. REQUIRES: no range or
  // restricted key in effect (false, nothing done, otherwise).
  bool CollectEqual(TVODValues& Values, int32_t PartialLength, bool CaseInsensitive, int32_t Limit,
                    std::vector<int32_t>& Rows, bool& FoundChanges);
  int32_t GotoKey(TVODKeyValues& NewKeyValues, bool& FoundChanges);
  // GotoKey for the entry of row RowNumber (key Values) when Source, a
  // navigator of the same index, inserted it last and the tree has not
  // changed shape since: no search. False, and nothing done, otherwise.
  bool GotoInserted(TVODIndexNavigator& Source, TVODKeyValues& Values, int32_t RowNumber, bool& FoundChanges);
  // GotoKey for the key Values of row RowNumber when Source, a navigator
  // of the same unique index, deleted that row's entry last and the tree
  // has not changed shape since: the entry that followed it, found where
  // the delete left it. False, and nothing done, otherwise (also when that
  // entry opens the next leaf).
  bool GotoDeleted(TVODIndexNavigator& Source, TVODKeyValues& Values, int32_t RowNumber, bool& FoundChanges);
  void SynchronizePosition(bool CheckPrior, bool CheckNext, bool& FoundChanges);
  int32_t GetRowCountEstimate(TVODValues& SearchValues, int32_t PartialLength, bool& FoundChanges,
                              bool CaseInsensitive);
  int32_t GetNextRowCountEstimate(TVODValues& SearchValues, int32_t PartialLength, bool& FoundChanges,
                                  bool CaseInsensitive);

  // Whole-tree changes (index_tree.cpp).
  //
  // The uniqueness check of a row about to be inserted: true when an entry
  // with Values' key values (row IDs aside) exists. When none does and the
  // index has unique keys, the way down stays held, so that the Insert of
  // the same values that follows starts at its leaf instead of searching
  // again; any other descent, or ForgetInsertPlace when no insert follows,
  // gives it up. REQUIRES: the table's transaction lock, held until the
  // Insert or ForgetInsertPlace.
  bool FindBeforeInsert(TVODKeyValues& Values);
  void ForgetInsertPlace();
  void Insert(TVODKeyValues& NewValues, int32_t NewNumber);
  void Delete(TVODKeyValues& ExistingValues, int32_t ExistingNumber);
  bool Verify(TVODKeyValues& ExistingValues, int32_t ExistingNumber);
  // A key change of the one entry of a scratch file's index whose root is
  // its only leaf (a query's one-row result written over): TakeSoleEntry
  // takes the entry with Values' key out of the root and holds the root,
  // PutSoleEntry puts the new entry in and gives the root back, so the
  // root is not freed and taken again, which was most of the change. What
  // they leave is what Delete and then Insert leave, the page's bytes past
  // those in use aside. TakeSoleEntry does nothing and answers null for
  // any other tree or entry (the caller then deletes as usual); a caller
  // that cannot go on to PutSoleEntry calls DropSoleRoot, which frees the
  // emptied root as Delete would have. REQUIRES: the table's transaction
  // lock, from the take to the put or drop.
  TVODIndexPage* TakeSoleEntry(TVODKeyValues& Values);
  void PutSoleEntry(TVODIndexPage& Root, TVODKeyValues& NewValues, int32_t NewNumber);
  void DropSoleRoot(TVODIndexPage& Root);
  void Update(TVODKeyValues& ExistingValues, int32_t ExistingNumber) {
    (void)ExistingValues;
    (void)ExistingNumber;
  }

 private:
  enum class TDescend { First, Last, Search, SearchNext, Partial, NextPartial, RangeStart, RangeEnd, Key };
  struct TDescendArgs {
    TDescend Mode = TDescend::First;
    TVODValues* Values = nullptr;
    // Values read once for every page's search (none: each page reads them).
    const TVODProbeValues* Probe = nullptr;
    int32_t PartialLength = 0;
    bool CaseInsensitive = false;
    // A partial length on a column with a locale: every page, not only the
    // leaf, compares the partial length, trying keys from the first on.
    bool LocalePartial = false;
    // Row-count estimate gathered on the way down, when asked for.
    int64_t* Estimate = nullptr;
    // Tree changes run under the table manager's transaction lock and
    // fetch without the change check.
    bool CheckChanges = true;
    // Each page's last key is tried before its search (see FAppending).
    bool EndFirst = false;
    // Key mode: per depth, a key place each page's search tries first
    // (see FDeleteHints).
    const std::vector<int32_t>* Hints = nullptr;
    // Key mode for an insert: the leaf's search is the insert's own, and
    // its place goes here.
    TVODIndexPage::TInsertPlace* InsertPlace = nullptr;
  };

  void SelectIndex() {
    FManager->Resync();
    FManager->SetIndexNumber(FIndexNumber);
  }
  TVODIndexLevel& Level(int32_t Depth);
  // A level a descent filled. REQUIRES: Depth <= FLevel of that descent.
  TVODIndexLevel& HeldLevel(int32_t Depth) { return *FLevels[static_cast<size_t>(Depth)]; }
  // Fills levels 0.. from the root; the leaf search's result, or 0 after
  // changes were found (levels released then).
  int32_t Descend(const TDescendArgs& Args, bool& FoundChanges);
  int32_t SearchOnPage(TVODIndexPage& Page, TVODIndexKey& Key, const TDescendArgs& Args, bool Leaf, int32_t Depth);
  // Search's way when the leaf copied last still stands unchanged in the
  // cache and its own search shows the values inside it (an entry below
  // them before the one the search ends on, or an equal entry under unique
  // keys; with a partial length without a locale, values between the first
  // and last keys under both comparisons): a descent would end on that
  // leaf, so its search runs on the copy and nothing is fetched or copied.
  // Finds by key (a save's look-ups of items and prices) meet the leaf of
  // the one before most of the time. A partial length under a locale
  // always descends. Values past the copy's last key are searched for in
  // the leaf after it, under the same conditions, when the search compares
  // whole values: keys looked up in order (a posting's finds of its items)
  // step from leaf to leaf. False, with the position left to the descent,
  // otherwise.
  // The leaf's search answers Search's closing comparison for as long as
  // the position it found stands (Answer).
  struct TLeafAnswer {
    bool Known = false;
    int32_t Result = 0;
    int32_t Page = 0;
    int64_t Stamp = 0;
    int32_t KeyIndex = 0;
    int32_t RowIndex = 0;
  };
  bool SearchCopiedLeaf(const TDescendArgs& Args, TLeafAnswer& Answer, bool& FoundChanges);
  // SearchCopiedLeaf for whole values past every key of the copy, whose
  // search answered CopyResult on its last entry.
  bool SearchNextLeaf(const TDescendArgs& Args, int32_t CopyResult, TLeafAnswer& Answer, bool& FoundChanges);
  // Comparing whole values, a leaf whose search answered Result at Key is
  // where the descent ends: Key follows an entry below the values, or is
  // the equal entry of an exact search under unique keys.
  static bool LeadsHere(const TDescendArgs& Args, int32_t Result, const TVODIndexKey& Key) {
    return Key.KeyIndex() > 0 || (Args.Mode == TDescend::Search && Result == 0);
  }
  // Answer, the leaf's search at Page's key Key, for the position as it is
  // copied from there.
  static TLeafAnswer AnswerAt(int32_t Result, const TVODIndexPage& Page, int64_t Stamp, const TVODIndexKey& Key) {
    return {true, Result, Page.Number(), Stamp, Key.KeyIndex(), Key.RowIndex()};
  }
  bool AnswerHolds(const TLeafAnswer& Answer) const {
    return Answer.Known && FPageStamp == Answer.Stamp && FPage->Number() == Answer.Page &&
           FKey->KeyIndex() == Answer.KeyIndex && FKey->RowIndex() == Answer.RowIndex;
  }
  void ReleaseLevels();
  void Settle(bool BoF, bool EoF, int32_t Direction, bool& FoundChanges);
  // On the leaf level: to the next entry, across to the next leaf if need be.
  bool StepLeafNext(bool& FoundChanges);
  bool UsesLinearScan(TVODValues& SearchValues, int32_t PartialLength);
  bool ExactSearch(TVODValues& SearchValues, int32_t PartialLength);
  int32_t Estimate(TVODValues& SearchValues, int32_t PartialLength, bool& FoundChanges, bool CaseInsensitive,
                   bool NextForm);
  int32_t CompareBounds(TVODIndexKey& Key);

  // Tree changes.
  int32_t DescendForChange(TVODKeyValues& Values, const std::vector<int32_t>* Hints = nullptr);

  void FixUp(int32_t Depth);
  // FixUp's separator changes after a delete, done in place where that
  // gives the same page (see index_tree.cpp); the level FixUp goes on from.
  int32_t FollowFirstEntries(int32_t Depth);
  void SplitRoot(TVODIndexPage& Root, TVODIndexPage& NewPage);
  void InsertSeparator(TVODIndexLevel& Parent, TVODIndexPage& Child);

  TVODIndexManager* FManager;
  int32_t FIndexNumber;
  std::unique_ptr<TVODIndexPage> FPage;
  // The cache page FPage was copied from, as it stood then (stamp 0: none,
  // or FPage was emptied).
  int64_t FPageStamp = 0;
  int64_t FPageReshapes = 0;
  int64_t FPageGeneration = 0;
  std::unique_ptr<TVODIndexKey> FKey;
  std::unique_ptr<TVODIndexKey> FReadAheadKey;
  std::unique_ptr<TVODIndexLevel> FNavigateLevel;
  std::unique_ptr<TVODIndexKey> FWorkKey;
  int32_t FLevel = 0;
  int32_t FNumLevels = 0;
  // Set by a step that has just found its new entry inside the range and
  // the restricted key (CompareBounds 0), for the validation that follows
  // it: the first entry that validation accepts or refuses is that one,
  // and comparing it with both again cost a third of a ranged walk's step.
  // Taken by the first RowAccepted, cleared when the validation returns.
  bool FBoundsHeld = false;
  void ValidateStep(bool BoundsHeld, int32_t Direction, bool& FoundChanges);
  // Where this navigator's last insert put its entry, while that leaf did
  // not split (Number 0: nowhere known).
  struct TInsertedPlace {
    int32_t Number = 0;
    int32_t Page = 0;
    int32_t KeyIndex = 0;
    int32_t RowIndex = 0;
    int64_t Reshapes = 0;
    int64_t Generation = 0;
  };
  void NoteInserted(TVODIndexLevel& Leaf, int32_t Number);
  // After an insert that went after every entry of the tree (FAppending),
  // the leaf it went to, while it stands where that insert noted it (At)
  // and is still the tree's last leaf, held alone as level 0 when one more
  // entry cannot overflow it: an entry after its first one goes there with
  // no page above changing, so without a descent. False, nothing held,
  // otherwise (and FoundChanges when a checked fetch met another session's
  // change).
  bool HoldAppendLeaf(const TInsertedPlace& At, bool CheckChanges, bool& FoundChanges);
  // HoldAppendLeaf for the leaf the last insert went to wherever it stands
  // in the tree (LastLeaf false). Entries go in near the last one (a
  // document's lines, its stock and journal rows): an entry that lands
  // there inside the leaf (InsideHeldLeaf) needs no descent either.
  bool HoldInsertedLeaf(const TInsertedPlace& At, bool CheckChanges, bool LastLeaf, bool& FoundChanges);
  // Place, the held leaf's own search, lies between two of its entries:
  // one below the new entry's values before it and one above them at or
  // after it (the equal key's rows take a row), so that the leaf's
  // separator is below the values and the next leaf's above them, and a
  // descent from the root would end on this leaf at this place; and the
  // new entry is not the leaf's first.
  bool InsideHeldLeaf(const TVODIndexPage::TInsertPlace& Place);
  bool GotoNoted(TVODIndexNavigator& Source, const TInsertedPlace& At, bool Deleted, TVODKeyValues& Values,
                 int32_t RowNumber, bool& FoundChanges);
  TInsertedPlace FInserted;
  // Where this navigator's last delete took an entry out of a unique leaf
  // that kept its other entries (Number 0: nowhere known); KeyIndex is the
  // place of the entry that followed it.
  TInsertedPlace FDeleted;
  // The key places, root to leaf, where the last delete's descent ended,
  // and whether the delete before ended at the same leaf place: rows
  // deleted in key order (a document's lines) find each next entry where
  // the last one was, so while they do, each page's search tries that
  // place first (two comparisons a page instead of a halving).
  std::vector<int32_t> FDeleteHints;
  int32_t FDeleteLeafPage = 0;
  bool FDeleteInOrder = false;
  // The pages of that way down, root to leaf, and the row places on them
  // (empty: none known), for DescendAsLastDelete.
  std::vector<int32_t> FDeletePages;
  std::vector<int32_t> FDeleteRows;
  // The levels filled as DescendForChange would fill them, without its
  // searches above the leaf, when the last delete's way down still leads
  // to a leaf that holds Values' entry: true then, the entry the leaf
  // level's position. False, with no page held, otherwise.
  bool DescendAsLastDelete(TVODKeyValues& Values);
  // The last insert put its entry after every other of the tree: keys
  // arriving in order (a load, numbered lines) most likely go there again,
  // so the next insert's descent tries each page's last key first, and
  // keys in no order pay no more than one comparison before they stop it.
  bool FAppending = false;
  // The levels are held for an insert, found under this file generation.
  bool FPlaceHeld = false;
  int64_t FPlaceGeneration = 0;
  // And the place on the held leaf, known from the check's own search
  // (FPlaceKnown), good while the leaf's Changes are FPlaceChanges.
  bool FPlaceKnown = false;
  // Only the leaf is held (HoldAppendLeaf): the place must stand for the
  // insert to use it.
  bool FPlaceLeafOnly = false;
  uint64_t FPlaceChanges = 0;
  // The change counts of the held pages, root to leaf, when they were
  // taken: another navigator's insert between the check and the insert
  // may split a page of the way (the leaf's entries past the middle go to
  // a new page, a separator goes into the parent), which leaves the way
  // held pointing elsewhere than a descent would; the insert then descends.
  std::vector<uint64_t> FPlaceWayChanges;
  void NotePlaceWay();
  bool PlaceWayStands();
  TVODIndexPage::TInsertPlace FPlace;
  std::vector<std::unique_ptr<TVODIndexLevel>> FLevels;
};
