#pragma once

#include <functional>
#include <vector>

#include "platform/data/data_source.h"
#include "platform/ui/db_edit.h"
#include "platform/ui/db_grid.h"

class QFrame;
class TDBLookupDialog;

// How a look-up combo takes a typed text that is no key of its look-up
// dataset (when no OnNotInList handler decides): kept as typed, or refused.
enum TLookupComboStyle : uint8_t { csDropDown, csDropDownList };

// A code chosen from another dataset. The edit shows and stores the key
// (LookupField of the look-up dataset) in the data field. The list that
// drops down (the button at the right, F4, Alt+Down, or typing when
// AutoDropDown is on) is a grid of the display columns over the look-up
// dataset itself: it reads only the rows it shows, and typing moves the
// dataset to the nearest record (SearchNearest: through the index in use,
// case-sensitive unless CaseSensitive is cleared), which the list follows.
// Up, Down and the page keys move through the list; Enter, Tab or a click
// chooses its current record; Esc closes it unchosen. With UseDialog the
// button, keys and typing open a look-up dialog instead, seeded with the
// typed text; its choice is taken as the list's is.
//
// Leaving the combo writes the typed text, checked against the look-up
// dataset (which is left on the record found): an empty text clears the
// field unless AllowClearKey is off; a key of the look-up dataset is
// taken; any other text goes to OnNotInList (Accept is true on entry and
// decides), or without a handler is kept (csDropDown) or refused
// (csDropDownList). A refused text is replaced by the field's value again.
//
// Events, each run guarded, besides those of every data-aware control:
// OnCloseUp when the list or dialog closes (Modified: a choice changed the
// value; FillTable is the dataset of the data field, null when unbound);
// OnInitDialog before the dialog shows and OnCloseDialog after it closed,
// chosen or not (read its multi-row selection there).
//
// Unbound (no data source) the text is the value.
class TDBLookupCombo : public TDBEdit {
 public:
  explicit TDBLookupCombo(QWidget* parent = nullptr, const QString& name = {});
  ~TDBLookupCombo() override;

  void SetLookupDataSet(TDataSet* dataSet);
  TDataSet* LookupDataSet() const { return lookup_; }
  void SetLookupField(const QString& name) { lookupField_ = name; }
  const QString& LookupField() const { return lookupField_; }
  // The columns of the list and dialog; the key alone when none are set.
  void SetDisplayColumns(std::vector<TGridColumn> columns) { columns_ = std::move(columns); }
  void AddDisplayColumn(const QString& fieldName, int width, const TColumnTitles& title);
  // The key, then these fields, with their own titles.
  void SetDisplayFields(const QStringList& names);
  const std::vector<TGridColumn>& DisplayColumns() const { return columns_; }

  TLookupComboStyle Style = csDropDown;
  bool AutoDropDown = true;
  bool CaseSensitive = true;
  bool AllowClearKey = true;
  bool UseDialog = false;
  bool MultiSelect = false;  // in the dialog
  TColumnTitles DialogCaption;

  // Unbound: the value (the text as last taken); bound: the field's text.
  QString Value() const;
  void SetValue(const QString& value);

  // Drops the list (or runs the dialog); nothing when the value cannot be
  // changed now.
  void DropDown();
  void CloseUp(bool choose);
  bool ListVisible() const;
  bool WantsKey(const QKeyEvent* key) const override;
  // The drop-down list; created on first use, named "<combo>List" and its
  // grid "<combo>Grid".
  QFrame* List();
  TDBGrid* ListGrid();

  std::function<void(TDataSet* LookupTable, const QString& NewValue, bool& Accept)> OnNotInList;
  std::function<void(TDataSet* LookupTable, TDataSet* FillTable, bool Modified)> OnCloseUp;
  std::function<void(TDBLookupDialog*Dialog)> OnInitDialog, OnCloseDialog;

 protected:
  void ShowField() override;
  void WriteField() override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Typed();
  void RunDialog(const QString& seed);
  // Takes the key of the look-up dataset's record as the combo's value;
  // true when that changed it.
  bool TakeCurrent();
  // Whether text is a key of the look-up dataset (which is then left on it).
  bool IsKey(const QString& text);
  bool ListKey(QKeyEvent* key);
  void Search(const QString& text);

  TDataSet* lookup_ = nullptr;
  QString lookupField_;
  std::vector<TGridColumn> columns_;
  TDataSource listSource_;
  QFrame* list_ = nullptr;
  TDBGrid* grid_ = nullptr;
  bool closing_ = false;
  bool inDialog_ = false;
  QString value_;  // unbound
};
