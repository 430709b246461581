#pragma once

#include <optional>

#include "platform/rtl/datetime.h"
#include "platform/ui/db_edit.h"

class QCalendarWidget;

// Reads a typed date. The parts are separated by any non-digit and come in
// the order of the format's letters (y, m, d; "yyyy-mm-dd" when the format
// has none); a run of eight digits is taken whole in that order. A year of
// one or two digits lies in 1950 to 2049. A format with the time of day
// ("h") reads hours, minutes and seconds after the date too. Raises EConvertError ("'x' is not
// a valid date") for anything else; an empty text is false (no date).
bool ReadDate(const QString& text, const QString& format, TDateTime& out);

// An edit of a date field that reads two-digit years as 1950 to 2049, with
// a drop-down calendar (the button at its right, F4 or Alt+Down). A date
// picked there is written into the field at once, as a choice from a list
// is; the calendar opens on the field's date, or today when it has none.
//
// Unbound (no data source) it holds a date of its own, or none when its
// text is empty, shown in DisplayFormat; OnCloseUp runs when the calendar
// closes, with whether a date was picked.
class TDBDateEdit : public TDBEdit {
 public:
  explicit TDBDateEdit(QWidget* parent = nullptr, const QString& name = {});

  void ShowCalendar();
  // The drop-down; created on first use.
  QCalendarWidget* Calendar();

  std::optional<TDateTime> Date() const { return value_; }
  void SetDate(std::optional<TDateTime> value);
  QString DisplayFormat = QStringLiteral("yyyy-mm-dd");
  std::function<void(QWidget* Sender, bool Picked)> OnCloseUp;

 protected:
  void ShowField() override;
  void WriteField() override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Pick(const QDate& date);
  void StoreDate(TDateTime value);

  QCalendarWidget* calendar_ = nullptr;
  std::optional<TDateTime> picked_;
  std::optional<TDateTime> value_;  // unbound
  bool picking_ = false;
};
