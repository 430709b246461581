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

// The drawer kick of a receipt printer's drawer port (ESC/POS): ESC "p",
// the drawer (0 the first, pin 2; 1 the second, pin 5), then the pulse's
// on and off times in units of 2 ms (50 ms on, 500 ms off). The printer
// reads both times, so without them it would take the first bytes of the
// next receipt for them.
std::string ReceiptPrinterDrawerKick(int drawer);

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

// The receipt printer, reached through its print queue: the drawer on its
// drawer port opens when the printer is sent the kick as a raw job.
class DrawerPrinter {
 public:
  virtual ~DrawerPrinter() = default;
  // One raw job of these bytes, untouched by any driver; raises Exception
  // when there is no such queue or it refuses the job.
  virtual void SendRaw(std::string_view bytes) = 0;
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
  // Lets go of the port, as the end of a till session does.
  void Close() {
    if (port_.IsOpen()) port_.Close();
  }

 private:
  void Reopen(const QString& portCode);

  PosDevicePort& port_;
  DrawerPrinter& printer_;
};
