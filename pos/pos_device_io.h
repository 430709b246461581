#pragma once

// The real devices behind the till's port and printer interfaces.

#include <QString>

#include "platform/serial/serial_port.h"
#include "pos/pole_display.h"

class TProInifile;

// The set-up stores ports as codes: "1" to "4" for COM 1 to COM 4, "5" and
// "6" for LPT 1 and LPT 2. The settings file maps each to a device in
// section "RETAILING", keys "COM1" to "COM4", "LPT1" and "LPT2" (defaults
// /dev/ttyS0 to /dev/ttyS3, /dev/lp0 and /dev/lp1). Raises Exception for a
// code outside "1" to "6".
QString SerialDevicePath(TProInifile& profile, const QString& portCode);

// The character set of the pole display: section "RETAILING" key
// "PoleDisplayCodePage" (a Windows code page number such as 950 or 936)
// when it names one this system speaks; otherwise by the interface
// language: 950 (Big5) for Traditional, 936 (GBK) for Simplified, 1252 for
// English.
int PoleDisplayCodePage(TProInifile& profile, int language);

// The till's serial port (one for display and drawer).
class SerialDevicePort : public PosDevicePort {
 public:
  // `profile` is the settings component; it outlives the port.
  explicit SerialDevicePort(TProInifile& profile) : profile_(profile) {}

  bool IsOpen() const override { return port_.IsOpen(); }
  void Close() override { port_.Close(); }
  void Open(const QString& portCode) override;
  void Write(std::string_view bytes) override { port_.Write(bytes); }

 private:
  TProInifile& profile_;
  SerialPort port_;
};

// The receipt printer's print queue, taking the drawer kick as a raw job.
// Section "RETAILING" of the settings file names the queue in key
// "DrawerQueue" (empty: the system's default queue) and the command that
// takes a raw job on its standard input in key "RawPrintCommand" (default
// "lp -s -o raw"; "-d" and the queue are added when a queue is named). The
// command runs without a shell and the queue name goes in as one argument.
class RawPrintQueue : public DrawerPrinter {
 public:
  // `profile` is the settings component; it outlives the queue.
  explicit RawPrintQueue(TProInifile& profile) : profile_(profile) {}

  // Raises Exception naming the queue when the name is not a queue name,
  // the command cannot be started, or it refuses the job (a queue that is
  // not there); the command's own words are part of the message.
  void SendRaw(std::string_view bytes) override;

 private:
  TProInifile& profile_;
};
