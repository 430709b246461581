/*
 * Holds the fixed table of locales and answers the engine's questions about the running Linux
 * system. Free functions look up a locale's row and convert text between ANSI code pages and
 * UTF-16, with one process-wide setting standing in for code page 0. TVODEnvironment copies the
 * table into its own list at construction, adding the phone-book sort and making the short names
 * distinct, and its name and ID conversions search that list. The remaining methods ask the system
 * afresh on each call and mostly report failure as an empty or zero value.
 */
#include "engine/foundation/locales.h"

#include <errno.h>
#include <pwd.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "engine/foundation/collation.h"
#include "engine/foundation/data_types.h"
#include "engine/foundation/string_utils.h"
#include "platform/rtl/codepage.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/temp_folder.h"
#include "platform/rtl/text.h"

namespace {

// Windows locale IDs with their language names and abbreviations as stored
// collation names use them, the ANSI code page, and the ICU locale that
// sorts alike. Chinese Taiwan, Hong Kong and Macau sort by stroke count,
// the PRC and Singapore by pinyin, as their Windows default sorts do.
const std::vector<TVODLocaleInfo> kLocaleTable = {
    {1025, u"Arabic (Saudi Arabia)", u"ARA", 1256, "ar_SA"},
    {1026, u"Bulgarian", u"BGR", 1251, "bg_BG"},
    {1027, u"Catalan", u"CAT", 1252, "ca_ES"},
    {1028, u"Chinese (Taiwan)", u"CHT", 950, "zh_TW"},
    {1029, u"Czech", u"CSY", 1250, "cs_CZ"},
    {1030, u"Danish", u"DAN", 1252, "da_DK"},
    {1031, u"German (Germany)", u"DEU", 1252, "de_DE"},
    {1032, u"Greek", u"ELL", 1253, "el_GR"},
    {1033, u"English (United States)", u"ENU", 1252, "en_US"},
    {1034, u"Spanish (Traditional Sort)", u"ESP", 1252, "es_ES@collation=traditional"},
    {1035, u"Finnish", u"FIN", 1252, "fi_FI"},
    {1036, u"French (France)", u"FRA", 1252, "fr_FR"},
    {1037, u"Hebrew", u"HEB", 1255, "he_IL"},
    {1038, u"Hungarian", u"HUN", 1250, "hu_HU"},
    {1039, u"Icelandic", u"ISL", 1252, "is_IS"},
    {1040, u"Italian (Italy)", u"ITA", 1252, "it_IT"},
    {1041, u"Japanese", u"JPN", 932, "ja_JP"},
    {1042, u"Korean", u"KOR", 949, "ko_KR"},
    {1043, u"Dutch (Netherlands)", u"NLD", 1252, "nl_NL"},
    {1044, u"Norwegian (Bokmal)", u"NOR", 1252, "nb_NO"},
    {1045, u"Polish", u"PLK", 1250, "pl_PL"},
    {1046, u"Portuguese (Brazil)", u"PTB", 1252, "pt_BR"},
    {1048, u"Romanian", u"ROM", 1250, "ro_RO"},
    {1049, u"Russian", u"RUS", 1251, "ru_RU"},
    {1050, u"Croatian", u"HRV", 1250, "hr_HR"},
    {1051, u"Slovak", u"SKY", 1250, "sk_SK"},
    {1053, u"Swedish", u"SVE", 1252, "sv_SE"},
    {1054, u"Thai", u"THA", 874, "th_TH"},
    {1055, u"Turkish", u"TRK", 1254, "tr_TR"},
    {1057, u"Indonesian", u"IND", 1252, "id_ID"},
    {1058, u"Ukrainian", u"UKR", 1251, "uk_UA"},
    {1060, u"Slovenian", u"SLV", 1250, "sl_SI"},
    {1061, u"Estonian", u"ETI", 1257, "et_EE"},
    {1062, u"Latvian", u"LVI", 1257, "lv_LV"},
    {1063, u"Lithuanian", u"LTH", 1257, "lt_LT"},
    {1066, u"Vietnamese", u"VIT", 1258, "vi_VN"},
    {1068, u"Azeri (Latin)", u"AZE", 1254, "az_Latn_AZ"},
    {1091, u"Uzbek (Latin)", u"UZB", 1254, "uz_Latn_UZ"},
    {2052, u"Chinese (PRC)", u"CHS", 936, "zh_CN"},
    {2055, u"German (Switzerland)", u"DES", 1252, "de_CH"},
    {2057, u"English (United Kingdom)", u"ENG", 1252, "en_GB"},
    {2058, u"Spanish (Mexico)", u"ESM", 1252, "es_MX"},
    {2060, u"French (Belgium)", u"FRB", 1252, "fr_BE"},
    {2067, u"Dutch (Belgium)", u"NLB", 1252, "nl_BE"},
    {2070, u"Portuguese (Portugal)", u"PTG", 1252, "pt_PT"},
    {2092, u"Azeri (Cyrillic)", u"AZE", 1251, "az_Cyrl_AZ"},
    {2115, u"Uzbek (Cyrillic)", u"UZB", 1251, "uz_Cyrl_UZ"},
    {3076, u"Chinese (Hong Kong S.A.R.)", u"ZHH", 950, "zh_HK"},
    {3079, u"German (Austria)", u"DEA", 1252, "de_AT"},
    {3081, u"English (Australia)", u"ENA", 1252, "en_AU"},
    {3082, u"Spanish (International Sort)", u"ESN", 1252, "es_ES"},
    {3084, u"French (Canada)", u"FRC", 1252, "fr_CA"},
    {4100, u"Chinese (Singapore)", u"ZHI", 936, "zh_SG"},
    {4105, u"English (Canada)", u"ENC", 1252, "en_CA"},
    {4108, u"French (Switzerland)", u"FRS", 1252, "fr_CH"},
    {5124, u"Chinese (Macau S.A.R.)", u"ZHM", 950, "zh_MO"},
};

// German with the phone-book sort: not enumerated by the system, added by
// the environment right after German (Germany).
constexpr int32_t kGermanLocale = 1031;
// The ID is 65536 + 1031: German in the low 16 bits, with a sort number above them. LocaleTable()
// does not include this row, so FindLocaleInfo and the TVODEnvironment constructor each handle it
// separately.
const TVODLocaleInfo kGermanPhoneBook = {66567, u"German (German Phone Book)", u"DEP", 1252,
                                         "de_DE@collation=phonebook"};

// Relaxed access is enough because the number stands alone: no other data is published along with
// it.
std::atomic<int32_t> gSystemAnsiCodePage{1252};

std::u16string Widen(const std::string& Text) { return FromUtf8(Text); }

// A variable that is set but empty counts as unset, so callers need only one test before using
// their fallback.
std::u16string EnvFolder(const char* Variable) {
  const char* Value = std::getenv(Variable);
  return Value && *Value ? Widen(Value) : std::u16string();
}

// Prefers $HOME and falls back to the password entry of the effective user. The entry's strings
// live in the local Buffer, so the path must be converted before returning.
std::u16string HomeFolder() {
  std::u16string Home = EnvFolder("HOME");
  if (!Home.empty()) return Home;
  struct passwd Entry, *Found = nullptr;
  char Buffer[4096];
  // getpwuid_r also returns 0 when the user has no entry and then leaves Found null, so both have
  // to be checked.
  if (getpwuid_r(geteuid(), &Entry, Buffer, sizeof Buffer, &Found) == 0 && Found && Found->pw_dir)
    return Widen(Found->pw_dir);
  return {};
}

}  // namespace

const std::vector<TVODLocaleInfo>& LocaleTable() { return kLocaleTable; }

// Compares the whole ID and does not fall back to the language part; LocaleAnsiCodePage does that
// itself. The pointer refers to static data and must not be freed.
const TVODLocaleInfo* FindLocaleInfo(int32_t LocaleID) {
  if (LocaleID == 0) return nullptr;
  if (LocaleID == kGermanPhoneBook.ID) return &kGermanPhoneBook;
  for (const auto& Info : kLocaleTable)
    if (Info.ID == LocaleID) return &Info;
  return nullptr;
}

int32_t SystemAnsiCodePage() { return gSystemAnsiCodePage.load(std::memory_order_relaxed); }
void SetSystemAnsiCodePage(int32_t CodePage) { gSystemAnsiCodePage.store(CodePage, std::memory_order_relaxed); }

int32_t LocaleAnsiCodePage(int32_t LocaleID) {
  const TVODLocaleInfo* Info = FindLocaleInfo(LocaleID);
  // Retries with the low 16 bits, dropping sort and flag bits. For example, 1049609 is 1033 + (1
  // << 20); it has no row of its own, but 1033 does, so the result is 1252.
  if (Info == nullptr) Info = FindLocaleInfo(LocaleID & 0xFFFF);
  return Info ? Info->AnsiCodePage : 0;
}

std::u16string AnsiToUnicodeText(std::string_view AnsiText, int32_t CodePage) {
  // Empty text returns before the code page is looked at, so even an unknown page raises no error
  // here.
  if (AnsiText.empty()) return {};
  return ToUnicode(AnsiText, CodePage == 0 ? SystemAnsiCodePage() : CodePage);
}

int32_t AnsiToUnicodeBuffer(std::string_view AnsiText, int32_t CodePage, char16_t* Out, int32_t Capacity) {
  if (AnsiText.empty()) return 0;
  // A negative capacity becomes 0 before the cast; as a size_t it would turn into a huge buffer
  // size.
  const long Units = ToUnicodeInto(AnsiText, CodePage == 0 ? SystemAnsiCodePage() : CodePage, Out,
                                   static_cast<size_t>(Capacity < 0 ? 0 : Capacity));
  return static_cast<int32_t>(Units);
}

std::string UnicodeToAnsiText(std::u16string_view Text, int32_t CodePage) {
  if (Text.empty()) return {};
  return FromUnicode(Text, CodePage == 0 ? SystemAnsiCodePage() : CodePage);
}

std::u16string SystemErrorMessage(int32_t Code) {
  char Buffer[256];
  // This is the GNU strerror_r, which returns the text and may point to a static string instead of
  // filling Buffer. Use the returned pointer, not Buffer.
  const char* Text = strerror_r(Code, Buffer, sizeof Buffer);
  std::string Message(Text ? Text : "");
  if (Message.size() > 256) Message.resize(256);
  return Widen(Message);
}

void SleepMSecs(uint32_t Milliseconds) {
  // Zero only offers the processor to other threads and does not wait for any set time.
  if (Milliseconds == 0)
    std::this_thread::yield();
  else
    std::this_thread::sleep_for(std::chrono::milliseconds(Milliseconds));
}

// ------------------------------------------------------------ environment

TVODEnvironment::TVODEnvironment() {
  FLocales.reserve(64);
  for (const auto& Info : kLocaleTable) {
    // A missing abbreviation is treated as empty and the row is skipped, since the short name is
    // what the name lookups search by.
    std::u16string ShortName = Info.Abbreviation ? Info.Abbreviation : u"";
    if (ShortName.empty()) continue;
    // The Latin and Cyrillic forms of two languages share an abbreviation;
    // stored collation names must tell them apart.
    if (Info.ID == 1068 || Info.ID == 1091) ShortName += u"L";
    // Azeri is thus listed as AZEL and AZEC, Uzbek as UZBL and UZBC. With a shared name,
    // ConvertLocaleNameToID would return the first match, the Latin form, for both.
    if (Info.ID == 2092 || Info.ID == 2115) ShortName += u"C";
    FLocales.push_back(std::make_unique<TVODLocale>(Info.ID, Info.Name, ShortName));
    if (Info.ID == kGermanLocale)
      FLocales.push_back(std::make_unique<TVODLocale>(kGermanPhoneBook.ID, kGermanPhoneBook.Name,
                                                      kGermanPhoneBook.Abbreviation));
  }
}

TVODEnvironment::~TVODEnvironment() = default;

// Locale 0 means no locale and is valid. Other IDs must match exactly, so collation flags have to
// be removed first: 1033 is found, 1033 + (1 << 20) is not.
bool TVODEnvironment::ValidLocale(int32_t LocaleID) const {
  if (LocaleID == 0) return true;
  for (const auto& Locale : FLocales)
    if (Locale->ID() == LocaleID) return true;
  return false;
}

namespace {
// Each character set has its own name for locale 0, and the pair must agree: "ANSI" with the
// Unicode set is not accepted here.
bool IsNoLocaleName(std::u16string_view LocaleName, int32_t CharacterSet) {
  return (CharacterSet == kCharacterSetAnsi && SameTextIgnoreCase(LocaleName, u"ANSI")) ||
         (CharacterSet == kCharacterSetUnicode && SameTextIgnoreCase(LocaleName, u"UNI"));
}
}  // namespace

bool TVODEnvironment::ValidLocaleName(std::u16string_view LocaleName, int32_t CharacterSet) const {
  if (IsNoLocaleName(LocaleName, CharacterSet)) return true;
  for (const auto& Locale : FLocales)
    if (SameTextIgnoreCase(Locale->ShortName(), LocaleName)) return true;
  return false;
}

// Returns 0 both for the no-locale name and for an unknown one; call ValidLocaleName first where
// the difference matters.
int32_t TVODEnvironment::ConvertLocaleNameToID(std::u16string_view LocaleName, int32_t CharacterSet) const {
  if (IsNoLocaleName(LocaleName, CharacterSet)) return 0;
  for (const auto& Locale : FLocales)
    if (SameTextIgnoreCase(Locale->ShortName(), LocaleName)) return Locale->ID();
  return 0;
}

std::u16string TVODEnvironment::ConvertIDToLocaleName(int32_t LocaleID, int32_t CharacterSet) const {
  if (LocaleID == 0)
    return CharacterSet == kCharacterSetAnsi ? u"ANSI" : (CharacterSet == kCharacterSetUnicode ? u"UNI" : u"");
  for (const auto& Locale : FLocales)
    if (Locale->ID() == LocaleID) return Locale->ShortName();
  return {};
}

void TVODEnvironment::GetLocaleNames(std::vector<std::u16string>& List, int32_t CharacterSet) const {
  List.clear();
  List.reserve(FLocales.size() + 1);
  // The no-locale name comes first, so a locale's index in List is one higher than its index in
  // Locales().
  List.push_back(IsAnsi(CharacterSet) ? u"ANSI" : u"UNI");
  for (const auto& Locale : FLocales) List.push_back(Locale->ShortName());
}

std::u16string TVODEnvironment::GetCollationName(int32_t CollationID, int32_t CharacterSet) const {
  // The flag bits are masked off first because the list is searched by whole ID. The suffixes then
  // follow in a fixed order: 1033 with the case and accent flags gives "ENU_CI_AI".
  std::u16string Name = ConvertIDToLocaleName(CollationID & ~kCollationFlagsMask, CharacterSet);
  if (IsFlagSet(CollationID, kCollationIgnoreCaseBit)) Name += u"_CI";
  if (IsFlagSet(CollationID, kCollationIgnoreAccentBit)) Name += u"_AI";
  if (IsFlagSet(CollationID, kCollationIgnoreKanaBit)) Name += u"_KI";
  if (IsFlagSet(CollationID, kCollationIgnoreWidthBit)) Name += u"_WI";
  return Name;
}

Currency TVODEnvironment::OSVersion() const {
  struct utsname Info;
  if (uname(&Info) != 0) return Currency();
  int Major = 0, Minor = 0;
  // One number is enough: a release that starts with "6" and has no minor part keeps Minor at 0.
  if (sscanf(Info.release, "%d.%d", &Major, &Minor) < 1) return Currency();
  if (Minor > 9999) Minor = 9999;
  // major.minor as the text reads: 6.1 for 6.1, 5.15 for 5.15.
  int64_t Fraction = Minor;
  // Pads the minor number on the right to four decimal places. For 5.15, Digits is 2, so 15 is
  // multiplied by 10 twice and 1500 is added to the scaled 5. The cap above keeps Minor within
  // those four digits.
  int Digits = Minor < 10 ? 1 : (Minor < 100 ? 2 : (Minor < 1000 ? 3 : 4));
  for (int i = Digits; i < 4; ++i) Fraction *= 10;
  return Currency::FromRaw(static_cast<int64_t>(Major) * Currency::kScale + Fraction);
}

// Linux is neither of the Windows platforms the engine knew.
TVODOSPlatform TVODEnvironment::OSPlatform() const { return opUnknown; }

uint32_t TVODEnvironment::TickCount() const {
  struct timespec Now;
  clock_gettime(CLOCK_MONOTONIC, &Now);
  // The cut to 32 bits makes the count wrap after about 49.7 days. CalcElapsedTime subtracts
  // unsigned values, so one wrap does no harm: from 4294967290 to 10 is 16 ms.
  return static_cast<uint32_t>(static_cast<uint64_t>(Now.tv_sec) * 1000u + static_cast<uint64_t>(Now.tv_nsec) / 1000000u);
}

std::u16string TVODEnvironment::CurrentDirectory() const {
  char Buffer[4096];
  // getcwd fails when the path does not fit Buffer or the directory has been removed; both give
  // empty text.
  return getcwd(Buffer, sizeof Buffer) ? Widen(Buffer) : std::u16string();
}

std::u16string TVODEnvironment::TempDirectory() const {
  // Temporary names are predictable, so they live in a folder only this user
  // can enter rather than in the shared temporary folder itself; no such
  // folder means no temporary directory.
  try {
    return PrivateTempFolder();
  } catch (const Exception&) {
    return {};
  }
}

std::u16string TVODEnvironment::TempFileName() const {
  // The name is reserved by creating the file (mode 0600) in one step, so
  // no other process can slip a file or a link in under it first.
  const std::u16string Folder = TempDirectory();
  if (Folder.empty()) return {};
  // The folder already ends in "/", so the name is appended directly. mkstemps overwrites the six
  // X's in place, and its argument 4 is the length of ".tmp"; change the two together.
  std::string Template = ToUtf8(Folder) + "vodXXXXXX.tmp";
  const int Handle = mkstemps(Template.data(), 4);
  if (Handle < 0) return {};
  // Only the name is handed out. The empty file stays on disk to hold it, and removing it is left
  // to the caller.
  close(Handle);
  return Widen(Template);
}

// Linux has no Windows or system folder.
std::u16string TVODEnvironment::WindowsDirectory() const { return {}; }
std::u16string TVODEnvironment::SystemDirectory() const { return {}; }

std::u16string TVODEnvironment::AppDataDirectory() const {
  std::u16string Folder = EnvFolder("XDG_DATA_HOME");
  if (!Folder.empty()) return Folder;
  const std::u16string Home = HomeFolder();
  // Without a home folder the result is empty, not a path starting at the root such as
  // "/.local/share".
  return Home.empty() ? std::u16string() : Home + u"/.local/share";
}

std::u16string TVODEnvironment::CommonDataDirectory() const {
  std::u16string Dirs = EnvFolder("XDG_DATA_DIRS");
  // Of the colon-separated list only the first folder is used: "/opt/share:/usr/share" gives
  // "/opt/share".
  std::u16string First = SplitFirst(Dirs, u":");
  return First.empty() ? std::u16string(u"/usr/local/share") : First;
}

// Only the environment variable is consulted, not the desktop's user-dirs configuration file;
// otherwise the folder is "Documents" under the home folder.
std::u16string TVODEnvironment::DocumentsDirectory() const {
  std::u16string Folder = EnvFolder("XDG_DOCUMENTS_DIR");
  if (!Folder.empty()) return Folder;
  const std::u16string Home = HomeFolder();
  return Home.empty() ? std::u16string() : Home + u"/Documents";
}

std::u16string TVODEnvironment::ModuleFileName() const {
  char Buffer[4096];
  // readlink writes no terminating zero, so the text is built from the returned length.
  const ssize_t Length = readlink("/proc/self/exe", Buffer, sizeof Buffer - 1);
  if (Length <= 0) return {};
  return Widen(std::string(Buffer, static_cast<size_t>(Length)));
}

std::u16string TVODEnvironment::ComputerName() const {
  // The zeroed buffer and the size reduced by one guarantee a terminating zero even if gethostname
  // cuts a long name.
  char Buffer[256] = {};
  if (gethostname(Buffer, sizeof Buffer - 1) != 0) return {};
  std::string Name(Buffer);
  // Keeps the host part, then at most 15 bytes of it: "build-server-frankfurt.local" becomes
  // "build-server-fr".
  if (const size_t Dot = Name.find('.'); Dot != std::string::npos) Name.resize(Dot);
  if (Name.size() > 15) Name.resize(15);
  return Widen(Name);
}

// Names the effective user from the password database, so changing $USER has no influence.
std::u16string TVODEnvironment::UserName() const {
  struct passwd Entry, *Found = nullptr;
  char Buffer[4096];
  if (getpwuid_r(geteuid(), &Entry, Buffer, sizeof Buffer, &Found) != 0 || !Found || !Found->pw_name) return {};
  std::string Name(Found->pw_name);
  if (Name.size() > 256) Name.resize(256);
  return Widen(Name);
}

int32_t TVODEnvironment::ProcessID() const { return static_cast<int32_t>(getpid()); }
// This is the kernel's thread number, not a pthread_t; in the main thread it equals ProcessID().
int32_t TVODEnvironment::ThreadID() const { return static_cast<int32_t>(syscall(SYS_gettid)); }
// errno belongs to the calling thread and later library calls may overwrite it, so read it
// straight after the call that failed.
int32_t TVODEnvironment::LastError() const { return errno; }
