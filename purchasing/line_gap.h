#pragma once

// The Insert key of a document's line grid: makes room for a new line
// before the current one by renumbering the current line and the lines
// after it, walking back from the last so that no two lines ever share a
// number. The new line is then inserted by the grid and takes NextItemNo
// when it is posted; the line rules raise the next number to at least
// FloorItemNo afterwards.
//
// The line numbers (ItemNo) hold whole numbers in a floating-point field.
// InsertingItemLine is set while the lines are renumbered, so the line
// rules compute no totals and do not advance the next number; the flag,
// the grid's display and the current line come back also on failure.

class TDataSet;

struct TLineGap {
  int NextItemNo = 0;   // FItemNo: the number the inserted line receives
  int FloorItemNo = 0;  // OFItemNo: the least next number after it
};

// Lines must not be empty. A line being edited or inserted is posted first.
TLineGap OpenLineGap(TDataSet& Lines);
