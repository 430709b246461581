#include "purchasing/line_gap.h"

#include "core/base/app_globals.h"
#include "platform/data/dataset.h"
#include "platform/data/fields.h"

namespace {

int ItemNo(TDataSet& Lines) { return static_cast<int>(Lines.FieldByName(QStringLiteral("ItemNo"))->AsFloat()); }

void SetItemNo(TDataSet& Lines, int No) {
  Lines.Edit();
  Lines.FieldByName(QStringLiteral("ItemNo"))->SetAsFloat(No);
  Lines.Post();
}

}  // namespace

TLineGap OpenLineGap(TDataSet& Lines) {
  if (Lines.State() == dsEdit || Lines.State() == dsInsert) Lines.Post();
  TLineGap Gap;
  FlagScope Renumbering(InsertingItemLine, true);
  const TBookmark Current = Lines.GetBookmark();
  TControlsDisabler Off(Lines);
  struct BackToCurrent {
    TDataSet& Lines;
    const TBookmark& Mark;
    ~BackToCurrent() {
      try {
        if (Lines.BookmarkValid(Mark)) Lines.GotoBookmark(Mark);
      } catch (...) {
      }
    }
  } Back{Lines, Current};
  if (Lines.RecordCount() == 1 || Lines.Eof()) {
    const int C = ItemNo(Lines);
    SetItemNo(Lines, C + 1);
    Gap.NextItemNo = C;
    Gap.FloorItemNo = C + 2;
    return Gap;
  }
  const int D = ItemNo(Lines);
  Lines.Last();
  int G = ItemNo(Lines) + 2;
  Gap.FloorItemNo = G;
  // From the last line back to the one after the current: each takes one
  // more than the line after it had, so numbers never collide on the way.
  while (!Lines.Bof() && ItemNo(Lines) != D) {
    SetItemNo(Lines, G - 1);
    Lines.Prior();
    --G;
  }
  if (ItemNo(Lines) == D) SetItemNo(Lines, D + 1);
  Gap.NextItemNo = D;
  return Gap;
}
