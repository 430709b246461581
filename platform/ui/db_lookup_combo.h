#pragma once

#include <functional>
#include <vector>

#include "platform/data/data_source.h"
#include "platform/ui/db_edit.h"
#include "platform/ui/db_grid.h"

class QFrame;
class TDBLookupDialog;

// What a look-up combo makes of a typed text that is no key of its
// look-up dataset: a value as it stands (a report's range bound), or only
// a code of the list.
enum TLookupComboStyle : uint8_t { csDropDown, csDropDownList };

// A code chosen from another dataset. The edit shows and stores the key
// (LookupField of the look-up dataset) in the data field.
//
// What is typed stays where it is typed: no list or dialog takes the keys
// away. With AutoDropDown a list drops down as the user types and shows
// the codes from the nearest one on (SearchNearest: through the index in
// use, case-sensitive unless CaseSensitive is cleared); it only shows:
// Enter and Tab take what was typed, not the row the list stands on. The
// list chooses once the user moves in it (Up, Down, the page keys) or
// clicks a row.
//
// The look-up itself opens on its keys: F4, Alt+Down or the button at the
// right. It is a grid of the display columns over the look-up dataset
// (reading only the rows it shows), or a look-up dialog with UseDialog,
// seeded with the typed text. Enter, Tab or a click choose its current
// record; Esc closes it unchosen and leaves the typed text as it was.
//
// Enter or Tab after typing, in a combo of codes (csDropDownList, or any
// combo with an OnNotInList handler):
// - a key of the look-up dataset is taken as typed;
// - a text that is no key but begins keys opens the look-up on them, and
//   the user picks (once for a text: closed unchosen, the text is judged as
//   below);
// - any other text goes to OnNotInList (Accept is true on entry and
//   decides; a text it refuses gives way to the field's value again), or,
//   without that handler, to OnNotFound: true takes the text as typed (the
//   field's own rules then judge it), false refuses it (the handler has
//   said why); without either, the platform says the text is not in the
//   list. A refused text stays in the edit and the focus with it, so that
//   the user can put it right; nothing else is written.
// Leaving the combo any other way judges the text the same way, except
// that no look-up opens. An empty text clears the field unless
// AllowClearKey is off. With csDropDown and no OnNotInList any text is a
// value as typed.
//
// Events, each run guarded, besides those of every data-aware control:
// OnCloseUp when the look-up closes (Modified: a choice changed the
// value; FillTable is the dataset of the data field, null when unbound),
// and when a code typed into a combo of codes was taken and changed the
// value (Modified true), so that what follows a choice follows a typed
// code too; OnInitDialog before the dialog shows and OnCloseDialog after
// it closed, chosen or not (read its multi-row selection there).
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

  TLookupComboStyle Style = csDropDownList;
  bool AutoDropDown = true;
  bool CaseSensitive = true;
  bool AllowClearKey = true;
  bool UseDialog = false;
  bool MultiSelect = false;  // in the dialog
  TColumnTitles DialogCaption;

  // Unbound: the value (the text as last taken); bound: the field's text.
  QString Value() const;
  void SetValue(const QString& value);

  // Opens the look-up: the list, or the dialog with UseDialog; nothing
  // when the value cannot be changed now.
  void DropDown();
  void CloseUp(bool choose);
  bool ListVisible() const;
  // Whether the open list chooses on Enter and Tab (opened by its keys, or
  // the user moved in it), rather than only showing what was typed.
  bool ListChooses() const { return ListVisible() && listChooses_; }
  bool WantsKey(const QKeyEvent* key) const override;
  // The drop-down list; created on first use, named "<combo>List" and its
  // grid "<combo>Grid".
  QFrame* List();
  TDBGrid* ListGrid();

  std::function<void(TDataSet* LookupTable, const QString& NewValue, bool& Accept)> OnNotInList;
  std::function<void(TDataSet* LookupTable, TDataSet* FillTable, bool Modified)> OnCloseUp;
  std::function<void(TDBLookupDialog*Dialog)> OnInitDialog, OnCloseDialog;
  std::function<bool(const QString& Text)> OnNotFound;

 protected:
  void ShowField() override;
  void WriteField() override;
  void Written() override;
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  enum class TJudged : uint8_t { Empty, Key, Partial, Unknown };

  void Typed();
  // The list under the edit; chooses: it was opened to choose from.
  void ShowList(bool chooses);
  void RunDialog(const QString& seed);
  // Takes the key of the look-up dataset's record as the combo's value;
  // true when that changed it.
  bool TakeCurrent();
  // Whether text is a key of the look-up dataset (which is then left on it).
  bool IsKey(const QString& text);
  // Whether keys of the look-up dataset begin with text.
  bool BeginsKeys(const QString& text);
  TJudged Judge(const QString& text);
  // Whether the combo takes only codes of its list.
  bool TakesCodesOnly() const { return Style == csDropDownList || OnNotInList; }
  // Whether Enter or Tab now should open the look-up on the typed text.
  bool OpensOnTyped();
  // The keys of the open list; true when used.
  bool ListKey(QKeyEvent* key);
  // Enter or Tab; true when the combo used it.
  bool EndKey(QKeyEvent* key);
  void Search(const QString& text);

  TDataSet* lookup_ = nullptr;
  QString lookupField_;
  std::vector<TGridColumn> columns_;
  TDataSource listSource_;
  QFrame* list_ = nullptr;
  TDBGrid* grid_ = nullptr;
  bool closing_ = false;
  bool inDialog_ = false;
  bool listChooses_ = false;
  bool picking_ = false;     // a choice of the look-up is being written
  bool typedTaken_ = false;  // a typed code was written and changed the value
  QString declined_;         // the text the look-up was closed unchosen on
  QString refused_;          // the text refused since the focus came in
  QString value_;            // unbound
};
