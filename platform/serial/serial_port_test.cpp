/*
 * Opens SerialPort on the slave side of a pseudo-terminal and reads the master side to see what a
 * device would receive. The tests check the line settings, unchanged bytes, the switch to another
 * device, and the errors for a closed port and a missing device.
 */
#include "platform/serial/serial_port.h"

#include <gtest/gtest.h>
#include <termios.h>

#include "platform/serial/test_pty.h"
#include "tests/support/test_folder.h"

namespace {

TEST(SerialPort, SetsUpTheLineAndSendsBytesUnchanged) {
  qvs_test::TestPty pty;
  SerialPort port;
  port.Open(pty.SlavePath());
  ASSERT_TRUE(port.IsOpen());

  // The line settings are read back through a second descriptor.
  int fd = open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  termios tio{};
  ASSERT_EQ(tcgetattr(fd, &tio), 0);
  close(fd);
  EXPECT_EQ(cfgetospeed(&tio), B9600);
  EXPECT_EQ(cfgetispeed(&tio), B9600);
  EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
  EXPECT_EQ(tio.c_iflag & (IXON | IXOFF), 0u);
  // With OPOST on, the terminal could turn LF into CR LF on the way out.
  EXPECT_EQ(tio.c_oflag & OPOST, 0u);

  // Control bytes, CR, LF and bytes above 127 go out as they are.
  const std::string bytes("\x0C\x0B\x1F" "B\r\n\x1B%2\xC1\xA4\x1Bp", 13);
  // The added NUL makes 14 bytes and shows that Write goes by length, not by a terminator.
  std::string all = bytes + std::string(1, '\0');
  port.Write(all);
  EXPECT_EQ(pty.Read(all.size()), all);
}

TEST(SerialPort, ReopeningClosesTheOldDevice) {
  qvs_test::TestPty first, second;
  SerialPort port;
  port.Open(first.SlavePath());
  port.Open(second.SlavePath());
  EXPECT_EQ(port.Device(), second.SlavePath());
  port.Write("x");
  EXPECT_EQ(second.Read(1), "x");
  port.Close();
  EXPECT_FALSE(port.IsOpen());
  EXPECT_THROW(port.Write("y"), ESerialPortError);
}

TEST(SerialPort, MissingDeviceRaisesWithItsName) {
  qvs_test::TempFolder tmp;
  SerialPort port;
  std::string device = (tmp / "ttyS9").string();
  try {
    port.Open(device);
    FAIL() << "opened a missing device";
  } catch (const ESerialPortError& e) {
    EXPECT_NE(std::string(e.what()).find(device), std::string::npos) << e.what();
  }
  // Open sets fd_ only after opening and setup succeed, so a failed call leaves the port closed.
  EXPECT_FALSE(port.IsOpen());
}

}  // namespace
