/*
 * Turns what the till has to show into bytes for the customer display, and sends those and the
 * drawer kicks to the devices. PoleDisplayBytes touches no device: it collects control codes and
 * text in a Stream, which encodes the text for the display's code page. PosDevices adds its own
 * settings to those of the set-up, has the bytes built, and only then reopens the port and writes.
 * Drawers on the receipt printer bypass the port and go out as a raw print job.
 */
#include "pos/pole_display.h"

#include "core/base/shared_routines.h"
#include "platform/rtl/codepage.h"
#include "platform/rtl/format_float.h"
#include "platform/rtl/text.h"

namespace {

constexpr char kClear = '\x0C';      // FF
constexpr char kFirstLine = '\x0B';  // VT, after FF
// The literal is split because B is a hex digit: written together, the escape would run on and
// swallow it.
constexpr std::string_view kSecondLine = "\x1F" "B\r";
constexpr std::string_view kTranslated = "\x1B%2";
constexpr int kWidth = 20;

// Counts characters of the text, not bytes of the display's character set.
QString Cut(const QString& text) { return text.left(kWidth); }

// Two decimals and grouped thousands: 1234.5 becomes 1,234.50 where comma and point are the
// separators.
QString Amount(double value) { return QString::fromStdU16String(FormatFloat(u"#,##0.00", value)); }

// The type of the operand decides its treatment: a char or string_view goes out as raw bytes, a
// QString is encoded first. Control codes must therefore never be passed as a QString.
class Stream {
 public:
  explicit Stream(int codePage) : codePage_(codePage) {}
  Stream& operator<<(char c) {
    out_ += c;
    return *this;
  }
  Stream& operator<<(std::string_view bytes) {
    out_ += bytes;
    return *this;
  }
  Stream& operator<<(const QString& text) { return *this << Encode(text); }
  // Lines are centred in display columns, which are bytes of the display's
  // character set: a Chinese character takes two of them.
  Stream& Centred(const QString& text) { return *this << CenterText(Encode(text), kWidth, ' '); }
  std::string str() const { return out_; }

 private:
  std::string Encode(const QString& text) const { return FromUnicode(text.toStdU16String(), codePage_); }

  int codePage_;
  std::string out_;
};

}  // namespace

PoleDisplayWords PoleDisplayWordsFor(int language) {
  switch (language) {
    case 2:
      return {QStringLiteral(u"總計:"), QStringLiteral(u"找贖:"), QStringLiteral(u"* 歡 迎 *"),
              QStringLiteral(u"* 暫 停 *")};
    case 3:
      return {QStringLiteral(u"总计:"), QStringLiteral(u"找赎:"), QStringLiteral(u"* 欢 迎 *"),
              QStringLiteral(u"* 暂 停 *")};
    // Any number other than 2 and 3 gets the English words.
    default:
      return {QStringLiteral("TOTAL:"), QStringLiteral("CHANGE:"), QStringLiteral("* WELCOME *"),
              QStringLiteral("* CLOSED *")};
  }
}

std::string PoleDisplayBytes(char option, const PoleDisplayInput& in) {
  Stream s(in.CodePage);
  const bool twoLines = in.Mode == QLatin1String("2");
  const QString& cur = in.Memo.CurCode;
  s << kClear;
  switch (option) {
    case 'I': {
      if (in.Chinese) {
        // This mode sends only currency and price, without the quantity, and the price without
        // padding zeros: 10 shows as 10, not 10.00.
        s << kTranslated << cur + QString::fromStdU16String(FloatToStr(in.Line.ForDiscUnitPrice));
        break;
      }
      const QString q = Cut(QStringLiteral("QTY:") + QString::fromStdU16String(FormatFloat(u"#0.######", in.Line.Qty)));
      const QString p = Cut(Amount(in.Line.ForDiscUnitPrice));
      // Quantity on the left, price on the right: QTY:2 and 10.00 take five characters each, so
      // ten spaces fill the line to 20. The outer Cut holds the line to that width.
      const QString line = Cut(q + Spaces(kWidth - static_cast<int>(p.size() + q.size())) + p);
      if (twoLines) {
        const bool showCode = in.PoleShows == QLatin1String("C");
        s << kClear << kFirstLine << (showCode ? in.Line.StockCode : in.Line.StockName) << kSecondLine << line;
      } else {
        s << line;
      }
      break;
    }
    case 'T': {
      const QString a = Cut(cur + Amount(in.Memo.ForNetAmt));
      const int len = static_cast<int>(a.size());
      if (in.Chinese) {
        // The amount is padded to 15 because the Chinese word takes five columns, two for each of
        // its two characters and one for the colon, which makes 20 in all.
        s << kTranslated << in.Words.Total + Spaces(15 - len) + a;
      } else if (twoLines) {
        s << kClear << kFirstLine << QStringLiteral("TOTAL AMOUNT:") << kSecondLine << Spaces(kWidth - len) + a;
      } else {
        // Six characters of label and 14 for the amount make 20; the labels for cash and change
        // below are paired with 15 and 13 for the same reason.
        s << QStringLiteral("TOTAL:") + Spaces(14 - len) + a;
      }
      break;
    }
    case 'C': {
      const QString g = Cut(cur + Amount(in.Memo.ChangeAmt));
      // With a deposit of 95 and change of 5 this shows 100.
      const QString h = Cut(cur + Amount(in.Memo.ForDeposit + in.Memo.ChangeAmt));  // the cash handed over
      const int gl = static_cast<int>(g.size()), hl = static_cast<int>(h.size());
      if (in.Chinese) {
        s << kTranslated << in.Words.Change + Spaces(15 - gl) + g;
      } else if (twoLines) {
        s << kClear << kFirstLine << QStringLiteral("CASH:") + Spaces(15 - hl) + h << kSecondLine
          << QStringLiteral("CHANGE:") + Spaces(13 - gl) + g;
      } else {
        s << QStringLiteral("CHANGE:") + Spaces(13 - gl) + g;
      }
      break;
    }
    case 'E':
      if (in.Chinese) {
        s << kTranslated;
        s.Centred(in.Words.Welcome);
      } else {
        if (twoLines) s << kClear << kFirstLine;
        s.Centred(QStringLiteral("* WELCOME *"));
      }
      break;
    case 'B':
      if (in.Chinese) {
        s << kTranslated;
        s.Centred(in.Words.Closed);
      } else {
        s.Centred(QStringLiteral("* CLOSED *"));
      }
      break;
    default:
      break;
  }
  return s.str();
}

// The length is given because the last byte is a NUL: a view made from the literal alone would
// stop before it and send two bytes.
std::string_view CashDrawerKick() { return std::string_view("\x1Bp\0", 3); }

std::string ReceiptPrinterDrawerKick(int drawer) {
  // The cast is needed where char is signed, as 250 is then out of its range; the byte sent is the
  // same.
  constexpr char kOnTime = 25, kOffTime = static_cast<char>(250);  // times 2 ms
  // Any number but 1 selects the first drawer. The braces build the string byte by byte, so the
  // zero for that drawer is kept and does not end it.
  return std::string{'\x1B', 'p', static_cast<char>(drawer == 1 ? 1 : 0), kOnTime, kOffTime};
}

void PosDevices::Reopen(const QString& portCode) {
  // Closed even when the same port is wanted again, since the display and the drawer may name
  // different ones. If Open raises, the port stays closed.
  if (port_.IsOpen()) port_.Close();
  port_.Open(portCode);
}

void PosDevices::ShowDisplay(char options, const PosDeviceSetup& setup, const PoleMemo& memo,
                             const PoleMemoLine& line) {
  if (BulkMode() || !EnableDisplay) return;
  PoleDisplayInput in;
  in.Mode = setup.POSDisplayMode;
  in.PoleShows = setup.PoleShows;
  // These three come from this object, as set for the running till, and not from the set-up record
  // passed in.
  in.Chinese = Chinese;
  in.Words = Words;
  in.CodePage = CodePage;
  in.Memo = memo;
  in.Line = line;
  // Built first, so a text the display cannot take fails before the port
  // is touched.
  const std::string bytes = PoleDisplayBytes(options, in);
  Reopen(setup.POSDisplayPort);
  port_.Write(bytes);
}

void PosDevices::OpenDrawer(const PosDeviceSetup& setup) {
  // Unlike ShowDisplay this does not look at EnableDisplay, so the drawer works with the display
  // switched off. A mode other than 1, 2 or 3 does nothing and raises no error.
  if (BulkMode()) return;
  const QString& mode = setup.CashDrawerMode;
  if (mode == QLatin1String("1")) {
    Reopen(setup.CashDrawerPort);
    port_.Write(CashDrawerKick());
  } else if (mode == QLatin1String("2") || mode == QLatin1String("3")) {
    // A letter in a printer font named "control" opened the drawer only
    // through one maker's driver; the kick itself, sent raw, opens it on
    // any printer of that command set.
    printer_.SendRaw(ReceiptPrinterDrawerKick(mode == QLatin1String("2") ? 0 : 1));
  }
}
