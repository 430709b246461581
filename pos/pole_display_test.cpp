/*
 * Checks, byte by byte, what a customer pole display and a cash drawer are sent. PoleDisplayBytes
 * is compared with spelled-out strings, PosDevices is driven against fakes that log the calls made
 * on them, and the real port and print queue classes run against pseudo-terminals and a shell
 * script in a temporary folder. The two fixtures write the settings file first, because device
 * paths and the print command are looked up through the profile.
 */
#include "pos/pole_display.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "core/base/settings_file.h"
#include "platform/rtl/exception.h"
#include "platform/serial/test_pty.h"
#include "pos/pos_device_io.h"
#include "tests/support/test_folder.h"

namespace {

const std::string FF = "\x0C";
const std::string VT = "\x0B";
// The literal is split because a hex escape takes in every hex digit after it, and B is one:
// written together it would no longer be the byte 1F followed by a letter.
const std::string SECOND = "\x1F" "B\r";
const std::string ESC2 = "\x1B%2";
// The length is given because the last byte is a NUL, where the plain constructor would stop and
// leave two bytes. The printer kicks below need it for the same reason.
const std::string KICK("\x1Bp\0", 3);
// The receipt printer's kick: ESC "p", the drawer, 50 ms on, 500 ms off.
const std::string PRINTER_KICK_1("\x1Bp\0\x19\xFA", 5);
const std::string PRINTER_KICK_2("\x1Bp\x01\x19\xFA", 5);

// Filler between the left and right text of a 20-column row: "QTY:2" is 5, then 10 blanks, then
// "12.50" is 5.
std::string Blanks(size_t n) { return std::string(n, ' '); }

PoleDisplayInput Input(const char* mode, bool chinese = false, int language = 1, int codePage = 1252) {
  PoleDisplayInput in;
  in.Mode = QString::fromLatin1(mode);
  // "N" puts the stock name on the item text; the item test sets "C" to get the stock code
  // instead.
  in.PoleShows = QStringLiteral("N");
  in.Chinese = chinese;
  in.Words = PoleDisplayWordsFor(language);
  in.CodePage = codePage;
  in.Memo.CurCode = QStringLiteral("HKD");
  in.Memo.ForNetAmt = 1234.5;
  // Change and deposit are picked to add up: 85.30 + 14.70 is the HKD100.00 expected after "CASH:"
  // in mode 2.
  in.Memo.ChangeAmt = 14.7;
  in.Memo.ForDeposit = 85.3;
  in.Line.Qty = 2;
  in.Line.ForDiscUnitPrice = 12.5;
  in.Line.StockCode = QStringLiteral("A001");
  in.Line.StockName = QStringLiteral("Green Tea");
  return in;
}

// Mode 1 expects one row and mode 2 two, the second introduced by SECOND; the closing text is the
// same in both. The last case shows that an option letter without a text of its own still yields
// the single FF.
TEST(PoleDisplayBytes, EnglishLinesInBothModes) {
  struct Case {
    const char* mode;
    char option;
    std::string bytes;
  } cases[] = {
      {"1", 'I', FF + "QTY:2" + Blanks(10) + "12.50"},
      {"2", 'I', FF + FF + VT + "Green Tea" + SECOND + "QTY:2" + Blanks(10) + "12.50"},
      {"1", 'T', FF + "TOTAL:" + Blanks(3) + "HKD1,234.50"},
      {"2", 'T', FF + FF + VT + "TOTAL AMOUNT:" + SECOND + Blanks(9) + "HKD1,234.50"},
      {"1", 'C', FF + "CHANGE:" + Blanks(5) + "HKD14.70"},
      {"2", 'C', FF + FF + VT + "CASH:" + Blanks(6) + "HKD100.00" + SECOND + "CHANGE:" + Blanks(5) + "HKD14.70"},
      {"1", 'E', FF + Blanks(5) + "* WELCOME *" + Blanks(4)},
      {"2", 'E', FF + FF + VT + Blanks(5) + "* WELCOME *" + Blanks(4)},
      {"1", 'B', FF + Blanks(5) + "* CLOSED *" + Blanks(5)},
      {"2", 'B', FF + Blanks(5) + "* CLOSED *" + Blanks(5)},
      {"2", 'X', FF},
  };
  // The mode and option are added to the failure text, so "2T" names the failing row of the table.
  for (const Case& c : cases) {
    EXPECT_EQ(PoleDisplayBytes(c.option, Input(c.mode)), c.bytes) << c.mode << c.option;
  }
  PoleDisplayInput code = Input("2");
  code.PoleShows = QStringLiteral("C");
  EXPECT_EQ(PoleDisplayBytes('I', code), FF + FF + VT + "A001" + SECOND + "QTY:2" + Blanks(10) + "12.50");
}

TEST(PoleDisplayBytes, LongAmountsAreCutTo20) {
  PoleDisplayInput in = Input("1");
  in.Memo.CurCode = QStringLiteral("HKD");
  in.Memo.ForNetAmt = 123456789012345.0;  // HKD123,456,789,012,345.00
  // The limit applies to the amount, not to the row: the currency code and figure are cut to 20
  // characters and the 6 of "TOTAL:" come on top.
  EXPECT_EQ(PoleDisplayBytes('T', in), FF + "TOTAL:" + "HKD123,456,789,012,3");
  // The quantity is expected rounded to six decimals, 1.234568. With "QTY:" that takes 12 columns,
  // so the price keeps the first 8 characters of 98,765,432,109.00.
  in.Line.Qty = 1.2345678;
  in.Line.ForDiscUnitPrice = 98765432109.0;  // 98,765,432,109.00
  EXPECT_EQ(PoleDisplayBytes('I', in), FF + "QTY:1.234568" + "98,765,4");
  in.Line.ForDiscUnitPrice = 99999999999999999.0;
  // One byte for FF and 20 for the row, however long the price is.
  EXPECT_EQ(PoleDisplayBytes('I', in).size(), 1u + 20u);
}

TEST(PoleDisplayBytes, ChineseWordsGoOutInTheLanguagesCodePage) {
  // Chinese mode expects a single row even in mode 2, after the ESC2 command. The label is 5
  // bytes, the gap 4 and the amount 11. The comparison is by bytes, since the second byte of a
  // Big5 character can lie in the ASCII range, as \x60 does here.
  EXPECT_EQ(PoleDisplayBytes('T', Input("2", true, 2, 950)),
            FF + ESC2 + "\xC1\x60\xAD\x70:" + Blanks(4) + "HKD1,234.50");
  EXPECT_EQ(PoleDisplayBytes('C', Input("1", true, 3, 936)),
            FF + ESC2 + "\xD5\xD2\xCA\xEA:" + Blanks(7) + "HKD14.70");
  // Centred in display columns: each Chinese character takes two.
  EXPECT_EQ(PoleDisplayBytes('E', Input("2", true, 2, 950)),
            FF + ESC2 + Blanks(6) + "* \xC5\x77 \xAA\xEF *" + Blanks(5));
  EXPECT_EQ(PoleDisplayBytes('B', Input("1", true, 3, 936)),
            FF + ESC2 + Blanks(6) + "* \xD4\xDD \xCD\xA3 *" + Blanks(5));
  // The item text in Chinese mode is just the currency code and price, without the quantity and
  // without padding the price to two decimals.
  EXPECT_EQ(PoleDisplayBytes('I', Input("2", true, 2, 950)), FF + ESC2 + "HKD12.5");
  // English words in Chinese mode, when the interface is English.
  EXPECT_EQ(PoleDisplayBytes('T', Input("1", true, 1, 1252)), FF + ESC2 + "TOTAL:" + Blanks(4) + "HKD1,234.50");
}

// Records what the data module asks of the port and the printer.
class FakePort : public PosDevicePort {
 public:
  bool IsOpen() const override { return open; }
  // Logs even when the port is not open, so a needless close before the first open would show up
  // in the expected log.
  void Close() override {
    log.push_back("close");
    open = false;
  }
  void Open(const QString& code) override {
    // Thrown before the log entry and the flag, so a failed open leaves no trace and the port
    // stays closed.
    if (failOpen) throw Exception(u"Cannot open serial port");
    log.push_back("open " + code.toStdString());
    open = true;
  }
  void Write(std::string_view bytes) override { log.push_back("write " + std::string(bytes)); }

  bool open = false;
  bool failOpen = false;
  std::vector<std::string> log;
};

class FakePrinter : public DrawerPrinter {
 public:
  // Each call becomes an element of its own, which lets a test tell two jobs from one joined job.
  void SendRaw(std::string_view bytes) override { lines.emplace_back(bytes); }
  std::vector<std::string> lines;
};

// The display is on port code 1 and the drawer on 2, so the "open" entries in the log tell which
// device a call was for.
PosDeviceSetup DeviceSetup(const char* displayMode, const char* drawerMode) {
  PosDeviceSetup s;
  s.POSDisplayMode = QString::fromLatin1(displayMode);
  s.POSDisplayPort = QStringLiteral("1");
  s.CashDrawerMode = QString::fromLatin1(drawerMode);
  s.CashDrawerPort = QStringLiteral("2");
  return s;
}

TEST(PosDevices, EachCallReopensThePortItNames) {
  FakePort port;
  FakePrinter printer;
  PosDevices devices(port, printer);
  devices.EnableDisplay = true;
  devices.ShowDisplay('E', DeviceSetup("1", "1"), PoleMemo{}, PoleMemoLine{});
  devices.OpenDrawer(DeviceSetup("1", "1"));
  // Display and drawer share one port object. The drawer call finds it open on port 1, so it has
  // to close it before opening 2; the first call finds it closed and logs no close.
  EXPECT_EQ(port.log, (std::vector<std::string>{"open 1", "write " + FF + Blanks(5) + "* WELCOME *" + Blanks(4),
                                                "close", "open 2", "write " + KICK}));
  EXPECT_TRUE(port.open);  // left open after the call
  EXPECT_TRUE(printer.lines.empty());
}

TEST(PosDevices, DisabledDisplayAndBulkModeTouchNothing) {
  FakePort port;
  FakePrinter printer;
  PosDevices devices(port, printer);
  devices.EnableDisplay = false;
  devices.ShowDisplay('T', DeviceSetup("1", "1"), PoleMemo{}, PoleMemoLine{});
  EXPECT_TRUE(port.log.empty());
  devices.OpenDrawer(DeviceSetup("0", "1"));  // the drawer still opens
  EXPECT_EQ(port.log.back(), "write " + KICK);

  port.log.clear();
  devices.EnableDisplay = true;
  bool importing = true;
  // The callback is asked at the time of each call, so the import state is not fixed when the
  // devices are made.
  devices.BulkMode = [&] { return importing; };
  devices.ShowDisplay('T', DeviceSetup("1", "1"), PoleMemo{}, PoleMemoLine{});
  // Drawer mode 2 goes through the printer and not the port, which is why both logs are checked
  // below.
  devices.OpenDrawer(DeviceSetup("1", "2"));
  EXPECT_TRUE(port.log.empty());
  EXPECT_TRUE(printer.lines.empty());
}

// Modes "0" and the unknown "9" do nothing. Modes "2" and "3" use the printer and differ in the
// drawer byte, 0 or 1. Mode "1", used in the tests above, is the one that writes to the port.
TEST(PosDevices, DrawerModes) {
  FakePort port;
  FakePrinter printer;
  PosDevices devices(port, printer);
  devices.OpenDrawer(DeviceSetup("0", "0"));
  devices.OpenDrawer(DeviceSetup("0", "9"));
  EXPECT_TRUE(port.log.empty());
  EXPECT_TRUE(printer.lines.empty());
  devices.OpenDrawer(DeviceSetup("0", "2"));
  devices.OpenDrawer(DeviceSetup("0", "3"));
  EXPECT_EQ(printer.lines, (std::vector<std::string>{PRINTER_KICK_1, PRINTER_KICK_2}));
  EXPECT_TRUE(port.log.empty());
}

// PosDevices lets the exception through; turning it into a warning for the cashier is left to the
// caller, as TdmPOS does.
TEST(PosDevices, PortErrorsReachTheCaller) {
  FakePort port;
  FakePrinter printer;
  PosDevices devices(port, printer);
  devices.EnableDisplay = true;
  port.failOpen = true;
  EXPECT_THROW(devices.ShowDisplay('T', DeviceSetup("1", "1"), PoleMemo{}, PoleMemoLine{}), Exception);
  EXPECT_THROW(devices.OpenDrawer(DeviceSetup("1", "1")), Exception);
}

// The real serial port, read back from pseudo-terminals named in the
// settings file.
class PoleOnPtyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    profile.SetFileName(QString::fromStdString((tmp / "krv4.ini").string()));
    profile.SetSection(QStringLiteral("RETAILING"));
    profile.SetEntry(QStringLiteral("COM1"));
    profile.SetText(QString::fromStdString(display.SlavePath()));
    // Written in lower case while the first entry is in capitals: port codes 1 and 2 must both
    // find their device.
    profile.SetEntry(QStringLiteral("com2"));
    profile.SetText(QString::fromStdString(drawer.SlavePath()));
  }

  qvs_test::TempFolder tmp;
  qvs_test::TestPty display, drawer;
  TProInifile profile;
};

TEST_F(PoleOnPtyTest, DisplayAndDrawerBytesArrive) {
  SerialDevicePort port(profile);
  FakePrinter printer;
  PosDevices devices(port, printer);
  devices.EnableDisplay = true;
  PoleMemo memo;
  memo.CurCode = QStringLiteral("HKD");
  memo.ForNetAmt = 1234.5;
  devices.ShowDisplay('T', DeviceSetup("2", "1"), memo, PoleMemoLine{});
  const std::string total = FF + FF + VT + "TOTAL AMOUNT:" + SECOND + Blanks(9) + "HKD1,234.50";
  EXPECT_EQ(display.Read(total.size()), total);

  // The same port object now moves from the display's terminal to the drawer's, and the next
  // ShowDisplay moves it back.
  devices.OpenDrawer(DeviceSetup("2", "1"));
  EXPECT_EQ(drawer.Read(KICK.size()), KICK);

  // Chinese text in Big5 after the character-set command.
  devices.Chinese = true;
  devices.Words = PoleDisplayWordsFor(2);
  devices.CodePage = PoleDisplayCodePage(profile, 2);
  devices.ShowDisplay('E', DeviceSetup("2", "1"), memo, PoleMemoLine{});
  const std::string welcome = FF + ESC2 + Blanks(6) + "* \xC5\x77 \xAA\xEF *" + Blanks(5);
  EXPECT_EQ(display.Read(welcome.size()), welcome);
}

TEST_F(PoleOnPtyTest, PortCodesAndCodePageComeFromTheSettings) {
  EXPECT_EQ(SerialDevicePath(profile, QStringLiteral("1")), QString::fromStdString(display.SlavePath()));
  // Without an entry in the settings, code 3 falls back to the system's third serial device,
  // counted from 0, and code 5 to the first parallel one. Code 7 and an empty code are errors.
  EXPECT_EQ(SerialDevicePath(profile, QStringLiteral("3")), QStringLiteral("/dev/ttyS2"));
  EXPECT_EQ(SerialDevicePath(profile, QStringLiteral("5")), QStringLiteral("/dev/lp0"));
  EXPECT_THROW(SerialDevicePath(profile, QStringLiteral("7")), Exception);
  EXPECT_THROW(SerialDevicePath(profile, QString()), Exception);

  EXPECT_EQ(PoleDisplayCodePage(profile, 1), 1252);
  EXPECT_EQ(PoleDisplayCodePage(profile, 2), 950);
  EXPECT_EQ(PoleDisplayCodePage(profile, 3), 936);
  profile.SetSection(QStringLiteral("RETAILING"));
  profile.SetEntry(QStringLiteral("PoleDisplayCodePage"));
  profile.SetText(QStringLiteral("936"));
  // An entry in the settings wins over the language: language 2 gave 950 above and now gives 936.
  EXPECT_EQ(PoleDisplayCodePage(profile, 2), 936);
}

// A file that does not exist gives an empty string, which the last test relies on to show that no
// job was written.
std::string ReadAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A print command standing in for the printing system's: it keeps its
// arguments and the job's bytes in files, and knows only the queues that
// have a folder under "queues".
class RawQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(tmp / "queues" / "RECEIPT");
    // Stands for the system's default queue: the script uses this folder when it gets no "-d".
    std::filesystem::create_directories(tmp / "queues" / "default");
    const auto script = tmp / "fake-lp";
    // The arguments are overwritten at each run but the job is appended to, so after two kicks
    // "args" tells of the last run and "job" holds both.
    std::ofstream(script) << "#!/bin/sh\n"
                             "dir=$(dirname \"$0\")\n"
                             "printf '%s\\n' \"$@\" > \"$dir/args\"\n"
                             "queue=default\n"
                             "while [ $# -gt 0 ]; do [ \"$1\" = -d ] && queue=$2; shift; done\n"
                             "if [ ! -d \"$dir/queues/$queue\" ]; then\n"
                             "  echo 'lp: The printer or class does not exist.' >&2; exit 1\n"
                             "fi\n"
                             "cat >> \"$dir/queues/$queue/job\"\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    profile.SetFileName(QString::fromStdString((tmp / "krv4.ini").string()));
    // The setting holds a command with options. They must reach the script as separate arguments,
    // as the check of "args" shows.
    Set("RawPrintCommand", QString::fromStdString(script.string()) + QStringLiteral(" -s -o raw"));
  }
  void Set(const char* key, const QString& value) {
    // The profile writes to the section and entry chosen last, so both are chosen again before
    // each text.
    profile.SetSection(QStringLiteral("RETAILING"));
    profile.SetEntry(QString::fromLatin1(key));
    profile.SetText(value);
  }
  std::string Job(const char* queue) { return ReadAll(tmp / "queues" / queue / "job"); }
  // What the open drawer's error says.
  std::string ErrorOf(PosDevices& devices, const char* mode) {
    try {
      devices.OpenDrawer(DeviceSetup("0", mode));
    } catch (const Exception& e) {
      return e.what();
    }
    // No exception gives an empty text, which fails each of the comparisons made with it.
    return {};
  }

  qvs_test::TempFolder tmp;
  TProInifile profile;
};

TEST_F(RawQueueTest, DrawerKickReachesTheNamedQueueAsBytes) {
  Set("DrawerQueue", QStringLiteral("RECEIPT"));
  FakePort port;
  RawPrintQueue queue(profile);
  PosDevices devices(port, queue);
  devices.OpenDrawer(DeviceSetup("0", "2"));
  devices.OpenDrawer(DeviceSetup("0", "3"));
  EXPECT_EQ(Job("RECEIPT"), PRINTER_KICK_1 + PRINTER_KICK_2);
  EXPECT_EQ(ReadAll(tmp / "args"), "-s\n-o\nraw\n-d\nRECEIPT\n");
  EXPECT_TRUE(port.log.empty());

  // No queue named: the system's default queue, without "-d".
  Set("DrawerQueue", QString());
  // The same queue object is used after the setting changed, so the queue name has to be read at
  // each send and not kept from the start.
  devices.OpenDrawer(DeviceSetup("0", "2"));
  EXPECT_EQ(Job("default"), PRINTER_KICK_1);
  EXPECT_EQ(ReadAll(tmp / "args"), "-s\n-o\nraw\n");
}

TEST_F(RawQueueTest, AMissingQueueOrCommandIsAClearError) {
  FakePort port;
  RawPrintQueue queue(profile);
  PosDevices devices(port, queue);

  Set("DrawerQueue", QStringLiteral("NOSUCH"));
  // The message must carry the queue's name and what the command wrote to its error output.
  EXPECT_EQ(ErrorOf(devices, "2"),
            "The cash drawer cannot be opened through print queue \"NOSUCH\": "
            "lp: The printer or class does not exist.");

  // A name the command would read as an option never reaches it.
  std::filesystem::remove(tmp / "args");
  Set("DrawerQueue", QStringLiteral("-oraw"));
  EXPECT_NE(ErrorOf(devices, "2").find("not the name of a print queue"), std::string::npos);
  // The file was removed just before, so finding it here would mean that the command had been run.
  EXPECT_FALSE(std::filesystem::exists(tmp / "args"));

  Set("DrawerQueue", QStringLiteral("RECEIPT"));
  Set("RawPrintCommand", QString::fromStdString((tmp / "no-such-lp").string()));
  EXPECT_NE(ErrorOf(devices, "3").find("cannot be started"), std::string::npos);
  EXPECT_EQ(Job("RECEIPT"), "");
}

}  // namespace
