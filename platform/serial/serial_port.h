#pragma once

#include <string>
#include <string_view>

#include "platform/rtl/exception.h"

// A port that cannot be opened, set up or written to; the message names
// the device and the system's reason.
class ESerialPortError : public Exception {
 public:
  explicit ESerialPortError(std::u16string message) : Exception(std::move(message)) {}
};

// One serial line for the till's devices: 9600 baud, 8 data bits, no
// parity, 1 stop bit, no hardware or XON/XOFF flow control, DTR and RTS
// held off, raw bytes both ways. Only writing is offered: the pole display
// and the cash drawer never answer.
//
// A device that is not a terminal (a parallel printer port) is opened and
// written as it is, without line settings.
class SerialPort {
 public:
  SerialPort() = default;
  ~SerialPort();
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  // Opens the device (closing any device open before).
  // Raises ESerialPortError when it cannot be opened or set up.
  void Open(const std::string& device);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  const std::string& Device() const { return device_; }

  // Writes every byte or raises ESerialPortError.
  // REQUIRES: IsOpen().
  void Write(std::string_view bytes);

 private:
  int fd_ = -1;
  std::string device_;
};
