#include "platform/ui/db_calc_edit.h"

#include <cmath>

#include <QAction>
#include <QFrame>
#include <QGridLayout>
#include <QKeyEvent>
#include <QStyle>
#include <QToolButton>

#include "platform/data/fields.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/format_float.h"
#include "platform/rtl/text.h"
#include "platform/ui/guard.h"

namespace {

class SumParser {
 public:
  explicit SumParser(const QString& text) : s_(text) {}

  double Parse() {
    const double v = Expr();
    Skip();
    if (pos_ != s_.size()) Fail();
    return v;
  }

 private:
  [[noreturn]] void Fail() const {
    // Worded in the user's language by the window, which names the edit.
    throw EFieldValueError(EFieldValueError::TProblem::NotOfKind, s_.toStdU16String(), "floating point", {});
  }
  void Skip() {
    while (pos_ < s_.size() && s_[pos_].isSpace()) ++pos_;
  }
  bool Take(QChar c) {
    Skip();
    if (pos_ < s_.size() && s_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  double Expr() {
    double v = Term();
    for (;;) {
      if (Take(u'+')) v += Term();
      else if (Take(u'-')) v -= Term();
      else return v;
    }
  }
  double Term() {
    double v = Factor();
    for (;;) {
      if (Take(u'*')) {
        v *= Factor();
      } else if (Take(u'/')) {
        const double d = Factor();
        if (d == 0) throw EConvertError(u"Division by zero");
        v /= d;
      } else {
        return v;
      }
    }
  }
  double Factor() {
    if (Take(u'-')) return -Factor();
    if (Take(u'+')) return Factor();
    if (Take(u'(')) {
      const double v = Expr();
      if (!Take(u')')) Fail();
      return v;
    }
    Skip();
    const qsizetype start = pos_;
    while (pos_ < s_.size() && (s_[pos_].isDigit() || s_[pos_] == u'.' || s_[pos_] == u',')) ++pos_;
    if (start == pos_) Fail();
    // Thousands separators of a displayed amount may come back typed.
    QString number = s_.mid(start, pos_ - start);
    number.remove(u',');
    return StrToFloat(number.toStdU16String());
  }

  QString s_;
  qsizetype pos_ = 0;
};

}  // namespace

double EvaluateSum(const QString& text) { return SumParser(text).Parse(); }

TDBCalcEdit::TDBCalcEdit(QWidget* parent, const QString& name) : TDBEdit(parent, name) {
  setAlignment(Qt::AlignRight);
  QAction* drop = addAction(style()->standardIcon(QStyle::SP_ArrowDown), QLineEdit::TrailingPosition);
  drop->setObjectName(objectName() + QStringLiteral("Drop"));
  connect(drop, &QAction::triggered, this, [this] { ShowKeypad(); });
}

QFrame* TDBCalcEdit::Keypad() {
  if (keypad_) return keypad_;
  keypad_ = new QFrame(this, Qt::Popup);
  keypad_->setObjectName(objectName() + QStringLiteral("Keypad"));
  keypad_->setFrameShape(QFrame::Panel);
  auto* grid = new QGridLayout(keypad_);
  grid->setSpacing(2);
  grid->setContentsMargins(3, 3, 3, 3);
  static const char* const kRows[5][4] = {
      {"7", "8", "9", "/"}, {"4", "5", "6", "*"}, {"1", "2", "3", "-"}, {"0", ".", "=", "+"}, {"C", "(", ")", nullptr}};
  for (int r = 0; r < 5; ++r)
    for (int c = 0; c < 4; ++c) {
      if (!kRows[r][c]) continue;
      const QString key = QString::fromLatin1(kRows[r][c]);
      auto* b = new QToolButton(keypad_);
      b->setText(key);
      b->setObjectName(objectName() + QStringLiteral("Key") + key);
      // The keys never take the focus: typing stays in the edit.
      b->setFocusPolicy(Qt::NoFocus);
      b->setMinimumSize(28, 24);
      connect(b, &QToolButton::clicked, this, [this, key] { KeypadPress(key); });
      grid->addWidget(b, r, c);
    }
  return keypad_;
}

void TDBCalcEdit::ShowKeypad() {
  QFrame* pad = Keypad();
  pad->adjustSize();
  pad->move(mapToGlobal(QPoint(width() - pad->sizeHint().width(), height())));
  pad->show();
}

void TDBCalcEdit::KeypadPress(const QString& key) {
  if (!BeginChange()) return;
  if (key == QLatin1String("C")) {
    clear();
    Changed();
  } else if (key == QLatin1String("=")) {
    const QString sum = text().trimmed();
    // Worked out here, so that a bad sum is reported before anything is
    // written and stays in the edit.
    const bool ok = Guarded([&] {
      if (!sum.isEmpty()) setText(QString::fromStdU16String(FloatToStr(EvaluateSum(sum))));
    });
    if (ok && Commit()) {
      if (keypad_) keypad_->hide();
      Refresh();
    }
  } else {
    // The first key works on the value as it is edited, not as shown.
    if (!Modified()) {
      if (TField* f = Field()) setText(f->Text());
    }
    end(false);
    insert(key);
    Changed();
  }
}

void TDBCalcEdit::keyPressEvent(QKeyEvent* event) {
  if (KeyHook(event)) return;
  if (event->key() == Qt::Key_F4 ||
      (event->key() == Qt::Key_Down && (event->modifiers() & Qt::AltModifier))) {
    ShowKeypad();
    event->accept();
    return;
  }
  TypeKey(event);
}

void TDBCalcEdit::focusOutEvent(QFocusEvent* event) {
  // Opening the keypad is not leaving the control: a half-typed sum must
  // not be worked out yet.
  if (event->reason() == Qt::PopupFocusReason) {
    QLineEdit::focusOutEvent(event);
    return;
  }
  TDBEdit::focusOutEvent(event);
}

double TDBCalcEdit::Value() const {
  const QString t = text().trimmed();
  return t.isEmpty() ? 0.0 : EvaluateSum(t);
}

QString TDBCalcEdit::Shown(double value) const {
  return QString::fromStdU16String(displayFormat_.isEmpty() ? FloatToStr(value)
                                                            : FormatFloat(displayFormat_.toStdU16String(), value));
}

void TDBCalcEdit::SetValue(double value) {
  setText(Shown(value));
  RevertChange();
}

void TDBCalcEdit::SetDisplayFormat(const QString& mask) {
  if (mask == displayFormat_) return;
  displayFormat_ = mask;
  // A value that is not being typed shows in the new format at once.
  if (Unbound() && !Modified()) {
    const QString t = text().trimmed();
    double v = 0;
    try {
      if (!t.isEmpty()) v = EvaluateSum(t);
      SetValue(v);
    } catch (const EConvertError&) {
      // Text that is no sum stays for the user to put right.
    }
  }
}

void TDBCalcEdit::WriteField() {
  if (Unbound()) {
    const QString worked = ValueToStore();  // the sum worked out, or an error
    if (worked.isEmpty()) {
      setText(worked);
      return;
    }
    // The format shows the sum only when it shows all of it: a typed
    // 40.005 stays as typed rather than turn into 40.01 unseen.
    const double value = StrToFloat(worked.toStdU16String());
    const QString shown = Shown(value);
    bool same = false;
    try {
      same = EvaluateSum(shown) == value;
    } catch (const EConvertError&) {
    }
    setText(same ? shown : worked);
    return;
  }
  TDBEdit::WriteField();
}

QString TDBCalcEdit::ValueToStore() const {
  const QString t = text().trimmed();
  if (t.isEmpty()) return t;
  return QString::fromStdU16String(FloatToStr(EvaluateSum(t)));
}
