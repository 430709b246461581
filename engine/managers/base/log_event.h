#pragma once

// One event of the engine's log and its fixed-size record in the log file.
// A record holds the fields below in this order, texts as an Int32
// character count and the characters (a byte each for ANSI, UTF-16 for
// Unicode), then filler up to the record size (512 characters' worth).

#include <cstdint>
#include <string>

#include "platform/rtl/currency.h"

class TVODMemoryStream;

class TVODLogEvent {
 public:
  // CharacterSet decides the record's size and the form of its texts.
  explicit TVODLogEvent(int32_t CharacterSet);

  static constexpr int32_t kRecordChars = 512;
  // Text limits in characters.
  static constexpr int32_t kDescriptionLimit = 300;
  static constexpr int32_t kProductTypeLimit = 10;
  static constexpr int32_t kUserNameLimit = 30;
  static constexpr int32_t kProcessNameLimit = 30;
  static constexpr int32_t kSessionNameLimit = 30;
  static constexpr int32_t kSessionDescriptionLimit = 60;
  static constexpr int32_t kAddressLimit = 16;
  // With one byte per character all texts at their limits need 545 of the
  // 512 bytes; the description gives up the difference.
  static constexpr int32_t kAnsiDescriptionLimit = kDescriptionLimit - 33;

  int32_t Category = 0;  // 0 information, 1 warning, 2 error
  int32_t FunctionCode = 0;
  int32_t ErrorCode = 0;
  std::u16string Description;
  int64_t DateTime = 0;
  Currency Version;
  int32_t Build = 0;
  std::u16string ProductType;
  std::u16string UserName;
  std::u16string ProcessName;
  int32_t ThreadID = 0;
  int32_t SessionID = 0;
  std::u16string SessionName;
  std::u16string SessionDescription;
  std::u16string Address;
  bool Encrypted = false;

  int32_t CharacterSet() const { return FCharacterSet; }
  int32_t RecordSize() const { return FRecordSize; }
  // "Information", "Warning", "Error"; empty for any other category.
  std::u16string CategoryName() const;
  std::u16string FunctionName() const;

  void Assign(const TVODLogEvent& FromEvent);
  // Every field equal, texts ignoring case.
  bool Compare(const TVODLogEvent& Event) const;
  // One whole record from the stream's position, texts cut to their limits.
  void Save(TVODMemoryStream& Stream) const;
  // One record from the stream's position; the position ends on the next
  // record boundary. Text counts are checked against the record: a damaged
  // record reads with empty texts.
  void Load(TVODMemoryStream& Stream);

 private:
  int32_t FCharacterSet;
  int32_t FRecordSize;
};
