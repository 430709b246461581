// Verification, text dump and space figures of the index file. All of it
// walks each B+-tree page by page from its root, taking each internal
// entry's child in entry order.
//
// Verification never raises for what it finds: each finding goes to
// OnVerifyError and is mended only when repair was asked for; a damaged
// tree is left to the table manager's rebuild through RequiresRebuild.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engine/catalog/indexes.h"
#include "engine/foundation/sparse_bitmap.h"
#include "engine/foundation/string_utils.h"
#include "engine/storage/index_manager.h"

namespace {

// Walks pages recursively from a tree's root to check them, print them or add up their sizes.
// VerifyStructure bounds the root numbers and goes first; VerifyContents then follows the free
// list and each tree, marking pages in one shared bitmap, and compares what CheckTree counted with
// the stored header counts. DumpPage and SumPages descend the same way but keep no bitmap, so they
// expect a tree without cycles. The tree walks work on the active index, so SetIndexNumber must
// come before them; VerifyContents puts the former index back, while the dump and space calls
// leave theirs selected.
const std::u16string kCRLF = u"\r\n";
const std::u16string kRule(30, u'=');

// Gives a fetched page back on every path.
class TPageHold {
 public:
  // Takes a page that has been fetched already, so a fetch that raises leaves nothing to give
  // back.
  TPageHold(TVODIndexManager& Manager, TVODIndexPage* Page) : FManager(Manager), FPage(Page) {}
  ~TPageHold() { FManager.PutPage(FPage); }
  // A copy would hand the same page to PutPage twice.
  TPageHold(const TPageHold&) = delete;
  TPageHold& operator=(const TPageHold&) = delete;

 private:
  TVODIndexManager& FManager;
  TVODIndexPage* FPage;
};

}  // namespace

// One state serves a whole VerifyContents run. The bitmap, the limits and Cancelled carry over
// from index to index, while the counts, Total and Damaged are set afresh for each.
struct TVODIndexManager::TVerifyState {
  // The argument only sizes the bitmap. The member of the same name stays 0 until VerifyContents
  // sets it, and CheckTree would refuse every child pointer against a limit of 0.
  explicit TVerifyState(int32_t LastPage) : Bitmap(false, false) { Bitmap.SetBitCount(LastPage); }
  TVODSparseBitmap Bitmap;
  int32_t LastPage = 0;
  // Means something only while CheckRows is set, that is, when a last row number could be asked
  // for.
  int32_t LastRow = 0;
  bool CheckRows = false;
  bool Repair = false;
  int32_t InternalPages = 0;
  int32_t InternalKeys = 0;
  int32_t ExternalPages = 0;
  int32_t ExternalKeys = 0;
  int32_t Total = 0;
  bool Damaged = false;
  // Kept apart from Damaged, so that a walk stopped by the progress callback does not mark the
  // index for a rebuild.
  bool Cancelled = false;
};

// A handler that is set takes the place of the file's own reporting; a finding never goes to both.
void TVODIndexManager::VerifyError(const std::u16string& Message, bool Fixed, TVODIndex* Index) {
  if (OnVerifyError)
    OnVerifyError(Message, Fixed, Index);
  else
    FFile->ReportVerifyError(Message, Index, Fixed);
}

// FoundErrors is only ever raised here, never cleared, so the caller starts it at false and can
// pass the same variable on to VerifyContents.
bool TVODIndexManager::VerifyStructure(bool& FoundErrors, bool RepairErrors) {
  ++FReshapes;
  const int32_t LastPage = FFile->LastPageNumber();
  for (int32_t i = 0; i < IndexCount(); ++i) {
    TVODIndexHeader& H = FHeaders[static_cast<size_t>(i)];
    // Root 0 passes: it stands for an index without pages. A root equal to LastPage is still in
    // range.
    if (H.RootNumber < 0 || H.RootNumber > LastPage) {
      VerifyError(FormatEngineText(u"Invalid root %s pointer (%s)", {GetBufferName(), IntToText(H.RootNumber)}),
                  RepairErrors, Index(i));
      FoundErrors = true;
      if (RepairErrors) {
        H.RootNumber = 0;
        MarkHeader();
      }
    }
  }
  return true;
}

// Checks a page before its children and stops at the first finding, so a damaged tree gives one
// message, not one for each ancestor. Counts are complete only when the root call returns true.
bool TVODIndexManager::CheckTree(int32_t PageNumber, TVODIndexKey* ParentEntry, TVerifyState& State) {
  const std::u16string Buffer = GetBufferName();
  const std::u16string Number = IntToText(PageNumber);
  auto Fail = [&](const char16_t* Template, const std::u16string& Value) {
    VerifyError(FormatEngineText(Template, {Buffer, Number, Value}), State.Repair, FActiveIndex);
    State.Damaged = true;
    return false;
  };
  TVODIndexPage* Page = nullptr;
  try {
    Page = GetPage(PageNumber);
  } catch (const std::exception&) {
    VerifyError(FormatEngineText(u"Error accessing %s (%s)", {Buffer, Number}), State.Repair, FActiveIndex);
    State.Damaged = true;
    return false;
  }
  TPageHold Hold(*this, Page);
  // Marked before the descent, so a child pointer leading back to this page or an ancestor is
  // caught instead of recursing without end.
  State.Bitmap.SetBit(PageNumber);
  if (Page->NextNumber() < 0 || Page->NextNumber() > State.LastPage)
    return Fail(u"Invalid next %s %s pointer (%s)", IntToText(Page->NextNumber()));
  if (Page->IsLeaf() && (Page->PriorNumber() < 0 || Page->PriorNumber() > State.LastPage))
    return Fail(u"Invalid prior %s %s pointer (%s)", IntToText(Page->PriorNumber()));
  // The loops below run their body before testing for a next entry, so a page without keys must
  // not reach them.
  if (Page->KeyCount() == 0) return Fail(u"Invalid %s %s key count (%s)", IntToText(Page->KeyCount()));
  TVODIndexKey Key(FOptions.CharacterSet, *FActiveLayout, FActiveIndex);
  Key.SetIndexPage(Page);
  Key.First();
  // An internal entry repeats the first key of its child, so the two must compare equal. The root
  // has no parent entry and skips this.
  if (ParentEntry != nullptr && Key.Compare(*ParentEntry, 0, false) != 0)
    return Fail(u"Invalid %s %s key value (%s)", Key.ValuesText(u","));
  if (Page->IsLeaf()) {
    do {
      const int32_t Row = Key.Number();
      // Without a last row number only zero and negative rows can be refused; with one, row 50
      // fails when the last row is 10.
      if (Row <= 0 || (State.CheckRows && Row > State.LastRow))
        return Fail(u"Invalid %s %s key row pointer (%s)", IntToText(Row));
    } while (Key.Next());
    ++State.ExternalPages;
    // Counts rows, not distinct keys: a leaf with 2 keys over 5 rows adds 5.
    State.ExternalKeys += Page->RowCount();
    return true;
  }
  do {
    const int32_t Child = Key.Number();
    if (Child <= 0 || Child > State.LastPage)
      return Fail(u"Invalid %s %s key page pointer (%s)", IntToText(Child));
    // The bitmap also holds the free pages and the trees checked earlier, so a page shared with
    // either is found here as well.
    if (State.Bitmap.BitSet(Child)) return Fail(u"Invalid recursive %s %s key page pointer (%s)", IntToText(Child));
    if (!CheckTree(Child, &Key, State)) return false;
    if (State.Total > 0) {
      const double Percent = (State.InternalPages + State.ExternalPages) * 100.0 / State.Total;
      // Stored counts may be lower than the pages really met, hence the cap: 3 pages done of a
      // stored 8 give 38, and 9 of 8 would give 113 but are reported as 100.
      const int32_t Rounded = static_cast<int32_t>(std::min<long>(std::lround(Percent), 100));
      if (!(OnProgress ? OnProgress(Rounded) : FFile->ReportProgress(Rounded))) {
        State.Cancelled = true;
        return false;
      }
    }
  } while (Key.Next());
  // A root above other pages is counted neither as internal nor as external; a root that is itself
  // a leaf was counted as external above.
  if (Page->PageType() == kPageInternal) {
    ++State.InternalPages;
    State.InternalKeys += Page->RowCount();
  }
  return true;
}

bool TVODIndexManager::VerifyContents(bool& FoundErrors, bool RepairErrors) {
  ++FReshapes;
  const int32_t LastPage = FFile->LastPageNumber();
  const std::u16string Buffer = GetBufferName();
  // Marks from an earlier run are dropped, so afterwards the flags tell only what this run found.
  for (TVODIndex* I : FIndexes) I->SetRequiresRebuild(false);
  TVerifyState State(LastPage);
  State.LastPage = LastPage;
  State.Repair = RepairErrors;
  if (OnGetLastRowNumber) {
    State.CheckRows = true;
    State.LastRow = OnGetLastRowNumber();
  }

  // The free list: a link outside the file or back into the list.
  bool FreeListRepaired = false;
  // Goes before the trees, so that a tree page also on the free list is already marked when
  // CheckTree reaches it.
  for (int32_t Free = FFile->NextFreeNumber(); Free > 0 && Free <= LastPage;) {
    TVODIndexPage* Page = FetchPage(Free, false);
    TPageHold Hold(*this, Page);
    const int32_t Next = Page->NextNumber();
    bool Bad = false;
    if (Next < 0 || Next > LastPage + 1) {
      VerifyError(FormatEngineText(u"Invalid next free %s pointer (%s)", {Buffer, IntToText(Next)}), RepairErrors,
                  nullptr);
      Bad = true;
    } else if (Next != 0 && (State.Bitmap.BitSet(Next) || Next == Free)) {
      VerifyError(FormatEngineText(u"Recursive next %s pointer (%s)", {Buffer, IntToText(Next)}), RepairErrors,
                  nullptr);
      Bad = true;
    }
    State.Bitmap.SetBit(Free);
    if (Bad) {
      FoundErrors = true;
      if (!RepairErrors) break;  // going on would walk the loop for ever
      // Cuts the list at this page: with B to A to B, A's link becomes 0 and both pages stay
      // listed.
      Page->SetNextNumber(0);
      FreeListRepaired = true;
      break;
    }
    Free = Next;
  }
  if (FreeListRepaired) {
    // Pages of the trees may have been on the damaged list.
    for (TVODIndex* I : FIndexes) I->SetRequiresRebuild(true);
    return true;
  }

  const int32_t SavedIndex = FIndexNumber;
  for (int32_t i = 0; i < IndexCount(); ++i) {
    SetIndexNumber(i);
    const std::u16string Status = FormatEngineText(u"Verifying %s %s (structure-only)", {u"index", FActiveIndex->Name()});
    if (OnStatusMessage)
      OnStatusMessage(Status);
    else
      FFile->ReportStatus(Status);
    State.InternalPages = State.InternalKeys = State.ExternalPages = State.ExternalKeys = 0;
    State.Damaged = false;
    // The header's counts are what the file says, so the progress total
    // is held to the pages the file has.
    State.Total = static_cast<int32_t>(
        std::clamp<int64_t>(static_cast<int64_t>(InternalPages()) + ExternalPages(), 0, LastPage));
    const int32_t Root = RootNumber();
    if (Root != 0) {
      // A set bit means the root lies on the free list or belongs to a tree checked before this
      // one.
      if (Root < 0 || Root > LastPage || State.Bitmap.BitSet(Root)) {
        VerifyError(FormatEngineText(u"Invalid recursive root %s pointer (%s)", {Buffer, IntToText(Root)}),
                    RepairErrors, FActiveIndex);
        State.Damaged = true;
      } else {
        try {
          CheckTree(Root, nullptr, State);
        } catch (const std::exception&) {
          VerifyError(FormatEngineText(u"Error accessing %s (%s)", {Buffer, IntToText(Root)}), RepairErrors,
                      FActiveIndex);
          State.Damaged = true;
        }
      }
    }
    // Tested before Damaged: a cancelled walk has partial counts that must not be compared with
    // the header or written into it.
    if (State.Cancelled) {
      SetIndexNumber(SavedIndex);
      return false;
    }
    if (State.Damaged) {
      FoundErrors = true;
      FActiveIndex->SetRequiresRebuild(true);
      // CheckTree stopped early, so its counts are too low to correct the header with.
      continue;
    }
    TVODIndexHeader& H = FHeaders[static_cast<size_t>(i)];
    // Stored refers to the header field itself, so a repair changes it in place and MarkHeader
    // notes the change.
    auto Check = [&](const char16_t* Template, int32_t& Stored, int32_t Counted) {
      if (Stored == Counted) return;
      VerifyError(FormatEngineText(Template, {Buffer, IntToText(Stored)}), RepairErrors, FActiveIndex);
      FoundErrors = true;
      if (RepairErrors) {
        Stored = Counted;
        MarkHeader();
      }
    };
    Check(u"Invalid internal %s count (%s)", H.InternalPages, State.InternalPages);
    Check(u"Invalid internal %s key count (%s)", H.InternalKeys, State.InternalKeys);
    Check(u"Invalid external %s count (%s)", H.ExternalPages, State.ExternalPages);
    Check(u"Invalid external %s key count (%s)", H.ExternalKeys, State.ExternalKeys);
  }
  SetIndexNumber(SavedIndex);
  return true;
}

// ---------------------------------------------------------------------------
// Dump.

std::u16string TVODIndexManager::DumpIndex(int32_t IndexNumberToDump, bool RowIDs) {
  SetIndexNumber(IndexNumberToDump);
  std::u16string Text;
  // An index without pages gives an empty text.
  if (RootNumber() != 0) DumpPage(RootNumber(), RowIDs, Text);
  return Text;
}

// Prints a page in full before its children, so parents come first. Each page stays held until its
// whole subtree is printed, which keeps one page per level in use.
void TVODIndexManager::DumpPage(int32_t PageNumber, bool RowIDs, std::u16string& Text) {
  TVODIndexPage* Page = GetPage(PageNumber);
  TPageHold Hold(*this, Page);
  static const char16_t* const Titles[] = {u"Root Page # ", u"Internal Page # ", u"External Page # ",
                                           u"Root/External Page # "};
  // The mask keeps the type within the four titles.
  Text += kCRLF + kCRLF + Titles[Page->PageType() & 3] + IntToText(PageNumber);
  Text += kCRLF + kRule;
  Text += kCRLF + u"Prior Page #: " + IntToText(Page->IsLeaf() ? Page->PriorNumber() : 0);
  Text += kCRLF + u"Next Page #: " + IntToText(Page->NextNumber());
  Text += kCRLF + u"Key Count: " + IntToText(Page->KeyCount());
  Text += kCRLF + u"Row Count: " + IntToText(Page->RowCount());
  Text += kCRLF + u"Total Page Size: " + IntToText(Page->TotalPageSize());
  Text += kCRLF + kRule + kCRLF;
  TVODIndexKey Key(FOptions.CharacterSet, *FActiveLayout, FActiveIndex);
  Key.SetIndexPage(Page);
  std::vector<int32_t> Children;
  for (int32_t K = 0; K < Page->KeyCount(); ++K) {
    Key.MoveTo(K);
    Text += kCRLF + Key.ValuesText(u"|") + kCRLF;
    if (Page->UniqueKeys()) {
      Text += kCRLF + u"Row/Page Pointer: " + IntToText(Key.Number());
      Children.push_back(Key.Number());
    } else {
      // Read before MoveToRow moves the key, while it still stands at the first row of this key.
      const int32_t Rows = Key.RowCount();
      Text += kCRLF + u"Row Count: " + IntToText(Rows);
      Text += kCRLF + u"First Row ID: " + IntToText(Key.RowID());
      Text += kCRLF + u"First Row/Page Pointer: " + IntToText(Key.Number());
      for (int32_t R = 0; R < Rows; ++R) {
        Key.MoveToRow(R);
        if (RowIDs) Text += (R == 0 ? kCRLF : u"|") + IntToText(Key.RowID()) + u"-" + IntToText(Key.Number());
        // Collected even when RowIDs is off, because the descent below needs each row's pointer on
        // pages above the leaves.
        Children.push_back(Key.Number());
      }
    }
    Text += kCRLF;
  }
  if (!Page->IsLeaf())
    for (int32_t Child : Children) DumpPage(Child, RowIDs, Text);
}

// ---------------------------------------------------------------------------
// Space.

void TVODIndexManager::SumPages(int32_t PageNumber, int64_t& Used, int64_t& Slack, int32_t& Internal) {
  // Used and Slack grow by exactly FPageSize together for each page. They are 64-bit since
  // 3,000,000 pages of 1024 bytes already pass the 32-bit signed limit.
  TVODIndexPage* Page = GetPage(PageNumber);
  TPageHold Hold(*this, Page);
  Used += Page->TotalPageSize();
  Slack += FPageSize - Page->TotalPageSize();
  // The root is not counted, which matches how CheckTree counts internal pages.
  if (Page->PageType() == kPageInternal) ++Internal;
  if (Page->IsLeaf() || Page->KeyCount() == 0) return;
  TVODIndexKey Key(FOptions.CharacterSet, *FActiveLayout, FActiveIndex);
  Key.SetIndexPage(Page);
  std::vector<int32_t> Children;
  Key.First();
  do Children.push_back(Key.Number());
  while (Key.Next());
  for (int32_t Child : Children) SumPages(Child, Used, Slack, Internal);
}

// Walks the whole tree, so the cost grows with its pages; an index without a root gives 0.
int64_t TVODIndexManager::CalculateSpace(int32_t IndexNumberToCalculate) {
  SetIndexNumber(IndexNumberToCalculate);
  int64_t Used = 0, Slack = 0;
  int32_t Internal = 0;
  if (RootNumber() != 0) SumPages(RootNumber(), Used, Slack, Internal);
  return Used;
}

int64_t TVODIndexManager::CalculateSlackSpace(int32_t IndexNumberToCalculate) {
  SetIndexNumber(IndexNumberToCalculate);
  int64_t Used = 0, Slack = 0;
  int32_t Internal = 0;
  if (RootNumber() != 0) SumPages(RootNumber(), Used, Slack, Internal);
  return Slack;
}

int32_t TVODIndexManager::CalculateInternalPages(int32_t IndexNumberToCalculate) {
  SetIndexNumber(IndexNumberToCalculate);
  int64_t Used = 0, Slack = 0;
  int32_t Internal = 0;
  if (RootNumber() != 0) SumPages(RootNumber(), Used, Slack, Internal);
  return Internal;
}
