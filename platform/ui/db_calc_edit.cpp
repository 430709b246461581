#include "platform/ui/db_calc_edit.h"

#include <cmath>

#include "platform/rtl/exception.h"
#include "platform/rtl/text.h"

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
    throw EConvertError(u"'" + s_.toStdU16String() + u"' is not a valid number");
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
}

QString TDBCalcEdit::ValueToStore() const {
  const QString t = text().trimmed();
  if (t.isEmpty()) return t;
  return QString::fromStdU16String(FloatToStr(EvaluateSum(t)));
}
