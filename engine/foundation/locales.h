#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/currency.h"

// One row of the engine's locale table: the Windows locale ID, language name
// and abbreviation that stored collation names depend on, the locale's ANSI
// code page and the ICU locale that does its comparisons and casing.
struct TVODLocaleInfo {
  int32_t ID;
  const char16_t* Name;
  const char16_t* Abbreviation;
  int32_t AnsiCodePage;
  const char* IcuLocale;
};

// The table this port carries in place of the system's locale enumeration,
// in enumeration order. FindLocaleInfo matches the whole ID first, then the
// language ID alone.
const std::vector<TVODLocaleInfo>& LocaleTable();
const TVODLocaleInfo* FindLocaleInfo(int32_t LocaleID);

// The system's default ANSI code page, which code page 0 stands for. An
// engine setting, 1252 unless set.
int32_t SystemAnsiCodePage();
void SetSystemAnsiCodePage(int32_t CodePage);

// The ANSI code page of a locale; 0 for locale 0 or one the table lacks.
int32_t LocaleAnsiCodePage(int32_t LocaleID);
// Whole-text conversions; code page 0 is the system's ANSI code page.
// Characters without an equivalent become the page's default character; an
// unknown code page raises EConvertError.
std::u16string AnsiToUnicodeText(std::string_view AnsiText, int32_t CodePage);
std::string UnicodeToAnsiText(std::u16string_view Text, int32_t CodePage);
// AnsiToUnicodeText into a caller's buffer, for comparisons that must not
// allocate: the number of units written, or -1 when they do not fit.
int32_t AnsiToUnicodeBuffer(std::string_view AnsiText, int32_t CodePage, char16_t* Out, int32_t Capacity);

// The operating system's text for an error number.
std::u16string SystemErrorMessage(int32_t Code);
void SleepMSecs(uint32_t Milliseconds);

class TVODLocale {
 public:
  TVODLocale(int32_t ID, std::u16string Name, std::u16string ShortName)
      : FID(ID), FName(std::move(Name)), FShortName(std::move(ShortName)) {}

  int32_t ID() const { return FID; }
  void SetID(int32_t Value) { FID = Value; }
  const std::u16string& Name() const { return FName; }
  void SetName(std::u16string Value) { FName = std::move(Value); }
  const std::u16string& ShortName() const { return FShortName; }
  void SetShortName(std::u16string Value) { FShortName = std::move(Value); }

 private:
  int32_t FID;
  std::u16string FName;
  std::u16string FShortName;
};

using TVODLocales = std::vector<std::unique_ptr<TVODLocale>>;

enum TVODOSPlatform : int32_t { opUnknown = 0, opWindows9x = 1, opWindowsNT = 2 };

// The engine's single view of the running system. The engine manager makes
// one at start-up; its locale list never changes afterwards, so any thread
// may read it. Other facts are read from the system at each call; a failing
// system call gives empty text.
class TVODEnvironment {
 public:
  TVODEnvironment();
  virtual ~TVODEnvironment();

  int32_t NumLocales() const { return static_cast<int32_t>(FLocales.size()); }
  const TVODLocales& Locales() const { return FLocales; }

  bool ValidLocale(int32_t LocaleID) const;
  bool ValidLocaleName(std::u16string_view LocaleName, int32_t CharacterSet) const;
  int32_t ConvertLocaleNameToID(std::u16string_view LocaleName, int32_t CharacterSet) const;
  std::u16string ConvertIDToLocaleName(int32_t LocaleID, int32_t CharacterSet) const;
  void GetLocaleNames(std::vector<std::u16string>& List, int32_t CharacterSet) const;
  std::u16string GetCollationName(int32_t CollationID, int32_t CharacterSet) const;
  static uint32_t CalcElapsedTime(uint32_t BeginTicks, uint32_t EndTicks) { return EndTicks - BeginTicks; }

  Currency OSVersion() const;
  TVODOSPlatform OSPlatform() const;
  uint32_t TickCount() const;
  std::u16string CurrentDirectory() const;
  // A folder of the user's own (mode 0700) under the system's temporary
  // folder, with a trailing "/"; empty when it cannot be made safely.
  std::u16string TempDirectory() const;
  std::u16string TempFileName() const;
  std::u16string WindowsDirectory() const;
  std::u16string SystemDirectory() const;
  std::u16string AppDataDirectory() const;
  std::u16string CommonDataDirectory() const;
  std::u16string DocumentsDirectory() const;
  std::u16string ModuleFileName() const;
  std::u16string ComputerName() const;
  std::u16string UserName() const;
  int32_t ProcessID() const;
  int32_t ThreadID() const;
  int32_t LastError() const;

 private:
  TVODLocales FLocales;
};
