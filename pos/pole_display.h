#pragma once

// The till's two small devices: the customer pole display (two lines of 20
// characters) and the cash drawer, kicked on a serial line or through the
// receipt printer. The byte streams are built here; the port and the
// printer sit behind interfaces so the POS data module can drive real
// devices and tests can read back exactly what was sent.

#include <QString>
#include <functional>
#include <string>
#include <string_view>

// The device fields of the till set-up (cmconfig).
struct PosDeviceSetup {
  QString POSDisplayMode;  // "0" no display, "1" one line, "2" two lines
  QString POSDisplayPort;  // port code "1" to "4"
  bool ChinesePOSDisplay = false;
  QString PoleShows;       // "C" the stock code on an item's first line, else the name
  QString CashDrawerMode;  // "0" none, "1" serial, "2"/"3" first/second drawer of the receipt printer
  QString CashDrawerPort;  // port code "1" to "6"
};

// What the display shows of the memo (cm) and of its current line (cmitem).
struct PoleMemo {
  QString CurCode;
  double ForNetAmt = 0;
  double ChangeAmt = 0;
  double ForDeposit = 0;
};

struct PoleMemoLine {
  double Qty = 0;
  double ForDiscUnitPrice = 0;
  QString StockCode;
  QString StockName;
};

// The translated words of Chinese mode ("Total", "Change", "Welcome",
// "Closed") in the current interface language.
struct PoleDisplayWords {
  QString Total;
  QString Change;
  QString Welcome;
  QString Closed;
};
// The till's texts of those keys: 1 English, 2 Traditional, 3 Simplified.
PoleDisplayWords PoleDisplayWordsFor(int language);

struct PoleDisplayInput {
  QString Mode;       // POSDisplayMode
  QString PoleShows;
  bool Chinese = false;
  PoleDisplayWords Words;
  int CodePage = 1252;  // the display's character set; see PoleDisplayCodePage
  PoleMemo Memo;
  PoleMemoLine Line;
};

// The bytes one ShowDisplay call sends: 'I' the memo line, 'T' the total,
// 'C' cash and change, 'E' the greeting, 'B' the closing text; any other
// option only clears the display. Raises EConvertError for an unknown code
// page.
std::string PoleDisplayBytes(char option, const PoleDisplayInput& in);

// The drawer kick on a serial line: ESC "p" NUL.
std::string_view CashDrawerKick();

// A line to a device, opened by its port code. Errors are raised
// (Exception) to the window that called.
class PosDevicePort {
 public:
  virtual ~PosDevicePort() = default;
  virtual bool IsOpen() const = 0;
  virtual void Close() = 0;
  virtual void Open(const QString& portCode) = 0;
  virtual void Write(std::string_view bytes) = 0;
};

// The receipt printer's way of opening its drawer: the driver turns a
// character printed in its font "control" into the kick.
class DrawerPrinter {
 public:
  virtual ~DrawerPrinter() = default;
  // One print job of one line in the given printer font; raises when
  // there is no printer.
  virtual void PrintLine(const QString& text, const QString& fontName, int pointSize) = 0;
};

// `TdmPOS.ShowDisplay` and `TdmPOS.OpenDrawer`. Both share one port, opened
// anew by every call on the port the set-up names and left open after it.
class PosDevices {
 public:
  PosDevices(PosDevicePort& port, DrawerPrinter& printer) : port_(port), printer_(printer) {}

  // Set by the till screen when it is shown.
  bool EnableDisplay = false;
  bool Chinese = false;
  int CodePage = 1252;
  PoleDisplayWords Words = PoleDisplayWordsFor(1);
  // True while InsertingItemLine or ImportingData is set: neither device
  // is touched then.
  std::function<bool()> BulkMode = [] { return false; };

  void ShowDisplay(char options, const PosDeviceSetup& setup, const PoleMemo& memo, const PoleMemoLine& line);
  // `setup` is the till set-up as just read again from its table.
  void OpenDrawer(const PosDeviceSetup& setup);

 private:
  void Reopen(const QString& portCode);

  PosDevicePort& port_;
  DrawerPrinter& printer_;
};
