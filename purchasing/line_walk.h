#pragma once

#include "platform/data/dataset.h"

// The line grid's display is off while a walk moves over a document's
// lines; the current line comes back afterwards, also on error (a line
// the walk left half changed is cancelled first).
class TLineWalk {
 public:
  explicit TLineWalk(TDataSet& Lines) : FLines(Lines), FMark(Lines.GetBookmark()) { FLines.DisableControls(); }
  ~TLineWalk() {
    try {
      // A line left in edit means the walk failed on it: what it held goes.
      if (FLines.State() == dsEdit || FLines.State() == dsInsert) FLines.Cancel();
      if (!FLines.IsEmpty() && FLines.BookmarkValid(FMark)) FLines.GotoBookmark(FMark);
    } catch (...) {
      // The line the walk ended on stays current; the walk's own outcome
      // is what the caller hears of.
    }
    FLines.EnableControls();
  }
  TLineWalk(const TLineWalk&) = delete;
  TLineWalk& operator=(const TLineWalk&) = delete;

 private:
  TDataSet& FLines;
  TBookmark FMark;
};
