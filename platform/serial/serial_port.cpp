#include "platform/serial/serial_port.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/rtl/text.h"

namespace {

[[noreturn]] void Fail(const char* what, const std::string& device, int err) {
  throw ESerialPortError(FromUtf8(std::string(what) + " " + device + ": " + std::strerror(err)));
}

// 9600 8N1, raw, no flow control. CLOCAL keeps a missing carrier from
// blocking the open or the writes: the devices have no modem lines.
bool SetUpLine(int fd) {
  termios tio{};
  if (tcgetattr(fd, &tio) != 0) return false;
  cfmakeraw(&tio);
  tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS | HUPCL);
  tio.c_cflag |= CS8 | CLOCAL | CREAD;
  tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  if (cfsetispeed(&tio, B9600) != 0 || cfsetospeed(&tio, B9600) != 0) return false;
  return tcsetattr(fd, TCSANOW, &tio) == 0;
}

}  // namespace

SerialPort::~SerialPort() { Close(); }

void SerialPort::Open(const std::string& device) {
  Close();
  // Non-blocking only for the open itself, so a line without carrier
  // cannot hold it up; writes block as usual.
  int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // A printer port may be write-only.
    fd = open(device.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) Fail("Cannot open serial port", device, errno);
  }
  if (isatty(fd)) {
    if (!SetUpLine(fd)) {
      int err = errno;
      close(fd);
      Fail("Cannot set up serial port", device, err);
    }
    // The devices must not see DTR or RTS raised; lines without modem
    // control (a pseudo-terminal) simply have none to lower.
    int bits = TIOCM_DTR | TIOCM_RTS;
    ioctl(fd, TIOCMBIC, &bits);
  }
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  fd_ = fd;
  device_ = device;
}

void SerialPort::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

void SerialPort::Write(std::string_view bytes) {
  if (fd_ < 0) throw ESerialPortError(u"Serial port is not open");
  while (!bytes.empty()) {
    ssize_t n = write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("Cannot write to serial port", device_, errno);
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}
