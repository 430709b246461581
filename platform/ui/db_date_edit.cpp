#include "platform/ui/db_date_edit.h"

#include <QAction>
#include <QCalendarWidget>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QStyle>

#include "platform/data/fields.h"
#include "platform/rtl/exception.h"
#include "platform/ui/guard.h"

namespace {

[[noreturn]] void InvalidDate(const QString& text) {
  throw EConvertError(u"'" + text.toStdU16String() + u"' is not a valid date");
}

// The order of year, month and day in a date format.
QString PartOrder(const QString& format) {
  QString order;
  for (QChar c : format.toLower()) {
    if ((c == u'y' || c == u'm' || c == u'd') && !order.contains(c)) order += c;
  }
  return order.size() == 3 ? order : QStringLiteral("ymd");
}

}  // namespace

bool ReadDate(const QString& text, const QString& format, TDateTime& out) {
  const QString t = text.trimmed();
  if (t.isEmpty()) return false;
  const QString order = PartOrder(format);
  QStringList parts = t.split(QRegularExpression(QStringLiteral("[^0-9]+")), Qt::SkipEmptyParts);
  if (parts.size() == 1 && parts[0].size() == 8 && parts[0] == t) {
    // Eight digits typed without separators: the year has four of them.
    const QString d = parts[0];
    parts.clear();
    qsizetype at = 0;
    for (QChar c : order) {
      const qsizetype n = c == u'y' ? 4 : 2;
      parts.append(d.mid(at, n));
      at += n;
    }
  }
  // A format that shows the time of day reads it back: hours, minutes and
  // seconds may follow the date.
  const bool withTime = format.contains(u'h', Qt::CaseInsensitive);
  if (parts.size() < 3 || parts.size() > (withTime ? 6 : 3)) InvalidDate(text);
  int year = 0, month = 0, day = 0;
  for (int i = 0; i < 3; ++i) {
    if (parts[i].size() > 4) InvalidDate(text);
    const int v = parts[i].toInt();
    switch (order[i].unicode()) {
      case u'y':
        year = v;
        if (parts[i].size() <= 2) year = v >= 50 ? 1900 + v : 2000 + v;
        break;
      case u'm': month = v; break;
      default: day = v; break;
    }
  }
  if (!TryEncodeDate(year, month, day, out)) InvalidDate(text);
  int clock[3] = {0, 0, 0};
  for (qsizetype i = 3; i < parts.size(); ++i) {
    if (parts[i].size() > 2) InvalidDate(text);
    clock[i - 3] = parts[i].toInt();
  }
  if (clock[0] > 23 || clock[1] > 59 || clock[2] > 59) InvalidDate(text);
  out = TDateTime(double(out) + (clock[0] * 3600 + clock[1] * 60 + clock[2]) / 86400.0);
  return true;
}

TDBDateEdit::TDBDateEdit(QWidget* parent, const QString& name) : TDBEdit(parent, name) {
  QAction* drop = addAction(style()->standardIcon(QStyle::SP_ArrowDown), QLineEdit::TrailingPosition);
  drop->setObjectName(objectName() + QStringLiteral("Drop"));
  connect(drop, &QAction::triggered, this, [this] { ShowCalendar(); });
}

QCalendarWidget* TDBDateEdit::Calendar() {
  if (!calendar_) {
    calendar_ = new QCalendarWidget(this);
    calendar_->setWindowFlags(Qt::Popup);
    calendar_->setObjectName(objectName() + QStringLiteral("Calendar"));
    calendar_->setGridVisible(true);
    // A click or Enter on a day picks it; moving through the days does not.
    connect(calendar_, &QCalendarWidget::clicked, this, [this](QDate d) { Pick(d); });
    connect(calendar_, &QCalendarWidget::activated, this, [this](QDate d) { Pick(d); });
    calendar_->installEventFilter(this);
  }
  return calendar_;
}

void TDBDateEdit::SetDate(std::optional<TDateTime> value) {
  value_ = value;
  if (Unbound()) RevertChange();
}

void TDBDateEdit::ShowField() {
  if (!Unbound()) {
    TDBEdit::ShowField();
    return;
  }
  const QString shown = value_ ? FormatDateTime(DisplayFormat, *value_) : QString();
  if (shown != text()) setText(shown);
}

void TDBDateEdit::ShowCalendar() {
  QCalendarWidget* cal = Calendar();
  QDate shown = QDate::currentDate();
  Guarded([&] {
    TField* f = Field();
    std::optional<TDateTime> current = value_;
    if (!Unbound()) current.reset();
    if (f && !f->IsNull()) current = f->AsDateTime();
    if (current) {
      const DateParts d = DecodeDate(*current);
      shown = QDate(d.Year, d.Month, d.Day);
    }
  });
  cal->setSelectedDate(shown);
  cal->adjustSize();
  cal->move(mapToGlobal(QPoint(0, height())));
  cal->show();
  cal->setFocus(Qt::PopupFocusReason);
}

bool TDBDateEdit::eventFilter(QObject* watched, QEvent* event) {
  // Closed by a click elsewhere or Esc: nothing was picked.
  if (watched == calendar_ && event->type() == QEvent::Hide && !picking_ && OnCloseUp)
    Guarded([&] { OnCloseUp(this, false); });
  return TDBEdit::eventFilter(watched, event);
}

void TDBDateEdit::Pick(const QDate& date) {
  picking_ = true;
  if (calendar_) calendar_->hide();
  picking_ = false;
  setFocus(Qt::PopupFocusReason);
  const bool picked = date.isValid() && BeginChange();
  if (picked) {
    picked_ = EncodeDate(date.year(), date.month(), date.day());
    Commit();
    picked_.reset();
    Refresh();
  }
  if (OnCloseUp) Guarded([&] { OnCloseUp(this, picked); });
}

void TDBDateEdit::keyPressEvent(QKeyEvent* event) {
  if (KeyHook(event)) return;
  if (event->key() == Qt::Key_F4 ||
      (event->key() == Qt::Key_Down && (event->modifiers() & Qt::AltModifier))) {
    ShowCalendar();
    event->accept();
    return;
  }
  TypeKey(event);
}

void TDBDateEdit::focusOutEvent(QFocusEvent* event) {
  // Opening the calendar is not leaving the control: a half-typed date
  // must not be read yet.
  if (event->reason() == Qt::PopupFocusReason) {
    QLineEdit::focusOutEvent(event);
    return;
  }
  TDBEdit::focusOutEvent(event);
}

void TDBDateEdit::WriteField() {
  TField* f = Field();
  if (!f && !Unbound()) return;
  if (picked_) {
    StoreDate(*picked_);
    return;
  }
  TDateTime value;
  const QString format = !f ? DisplayFormat : f->EditFormat().isEmpty() ? f->DisplayFormat() : f->EditFormat();
  if (!ReadDate(text(), format, value)) {
    if (f)
      f->Clear();
    else
      value_.reset();
    return;
  }
  StoreDate(value);
}

void TDBDateEdit::StoreDate(TDateTime value) {
  TField* f = Field();
  if (!f) {
    value_ = value;
    return;
  }
  // A date-time field keeps its time of day when only the date is edited.
  if (f->DataType() == TFieldType::ftDateTime && !f->IsNull()) {
    const DateParts d = DecodeDate(value);
    const TimeParts t = DecodeTime(f->AsDateTime());
    value = EncodeDateTime(d.Year, d.Month, d.Day, t.Hour, t.Minute, t.Second, t.MilliSecond);
  }
  f->SetAsDateTime(value);
}
