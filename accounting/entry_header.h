#pragma once

// The header of the journal entry windows (the payments and the voucher):
// captions and data-aware edits on one grid, the edits over the header's
// data source.

class QGridLayout;
class QLabel;
class QWidget;
class TDBEdit;
class TDataSource;

class TJnlEntryHeader {
 public:
  TJnlEntryHeader(QWidget& Form, TDataSource* Source);

  // Put into the window's layout by the window, which then owns it.
  QGridLayout* const Grid;

  // A caption at Row, Column of the grid.
  QLabel* Label(const char* Name, int Row, int Column);
  // An edit of Field, placed by the caller; a read-only one takes no focus,
  // so Enter passes it by.
  TDBEdit* Edit(const char* Name, const char* Field, bool ReadOnly);
  // Makes each caption the buddy of the data-aware control in the cell to
  // its right, so that a value that control refuses is told under the
  // caption the user reads. Call once everything is placed.
  void NameByCaptions();

 private:
  QWidget& FForm;
  TDataSource* FSource;
};
