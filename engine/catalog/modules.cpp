/*
 * Loads external module libraries with dlopen, binds their exports by name and wraps the raw C
 * calls in typed methods that raise engine exceptions on failure. LoadModule takes a counted use
 * of the library, checks its type and character set, hands it a callback and binds the exports of
 * that type; OpenModule then yields a handle, the Call methods use it, CloseModule ends it and
 * ReleaseModuleInstance gives the use back. The Call methods pick a UTF-16 or byte form from the
 * configuration's character set and run the matching template in TVODModuleCaller. The module
 * object also saves, loads and scripts its own catalog entry.
 */
#include "engine/catalog/modules.h"

#include <dlfcn.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <vector>

#include "engine/catalog/lock_layout.h"
#include "engine/catalog/vod_config.h"
#include "engine/foundation/data_types.h"
#include "engine/foundation/dropped_errors.h"
#include "engine/foundation/locales.h"
#include "engine/foundation/string_utils.h"
#include "engine/foundation/values.h"
#include "engine/foundation/version_info.h"
#include "engine/foundation/vod_exception.h"
#include "platform/rtl/text.h"

namespace {

// Longest text (characters) or data block (bytes) the engine accepts from a
// module: anything larger is a broken length, not a real answer.
constexpr int32_t kMaxModuleTextLength = 64 * 1024 * 1024;
// Lengths are checked against these limits before a buffer is made, so they also bound the memory
// one answer can cost: a UTF-16 text at its limit of 67,108,864 characters takes 128 MiB, a data
// block up to 256 MiB.
constexpr int32_t kMaxModuleDataSize = 256 * 1024 * 1024;
// Size of the word buffer handed to a word generator.
constexpr int32_t kWordBufferLength = 1024;

std::u16string QuoteName(std::u16string_view Name) { return QuoteText(Name, u'"'); }

// Reads errno at the moment of the call, so it belongs directly after the failed module call;
// another C library call in between could replace the value.
std::u16string LastOSError() { return SystemErrorMessage(errno); }

// Texts in the form the configuration's entry points take: UTF-16 for a
// Unicode configuration, bytes of a code page for an ANSI one.
template <typename C>
struct TForm;

// UTF-16 needs no conversion, so the code page argument is ignored; it exists to give both forms
// the same signature.
template <>
struct TForm<char16_t> {
  static std::u16string To(std::u16string_view Text, int32_t) { return std::u16string(Text); }
  static std::u16string From(const char16_t* Text, int32_t Count, int32_t) {
    return std::u16string(Text, static_cast<size_t>(Count));
  }
};

// Count and the size of the converted text are bytes here, not characters. The code page is chosen
// by the caller: names and type texts are passed with 0, filtered or split text with the page of
// its collation.
template <>
struct TForm<char> {
  static std::string To(std::u16string_view Text, int32_t CodePage) { return UnicodeToAnsiText(Text, CodePage); }
  static std::u16string From(const char* Text, int32_t Count, int32_t CodePage) {
    return AnsiToUnicodeText(std::string_view(Text, static_cast<size_t>(Count)), CodePage);
  }
};

// Entry-point types of one form.
template <typename C>
struct TEntry {
  using Validate = uint8_t (*)(int32_t);
  using Callback = uint8_t (*)(intptr_t, int32_t, intptr_t, int32_t*);
  using SetCallback = uint8_t (*)(intptr_t, Callback);
  using Open = uint8_t (*)(intptr_t*);
  using Close = uint8_t (*)(intptr_t);
  using GetText = uint8_t (*)(intptr_t, C*, int32_t*);
  using CallRoutine = uint8_t (*)(intptr_t, const C*, void*, int32_t);
  using GetData = uint8_t (*)(intptr_t, void*, int32_t*);
  using SetData = uint8_t (*)(intptr_t, void*, int32_t);
  using CallTextFilter = uint8_t (*)(intptr_t, const C*, const C*, int32_t);
  using CallWordGenerator = uint8_t (*)(intptr_t, int32_t, const C*, int32_t, C*, int32_t, int32_t*, int32_t*,
                                        uint8_t);
  using GetTableText = uint8_t (*)(intptr_t, const C*, C*, int32_t*);
  using GetObjectStatement = uint8_t (*)(intptr_t, const C*, const C*, uint8_t, C*, int32_t*);
  using GetTableItemStatement = uint8_t (*)(intptr_t, const C*, const C*, C*, int32_t*);
  using GetRows = uint8_t (*)(intptr_t, const C*, int32_t*);
};

// Nothing checks that F fits the export: a wrong signature compiles and misbehaves at run time, so
// pick the TEntry type by the header's declaration. Callers test for null either before or after
// this cast.
template <typename F>
F As(void* Entry) {
  return reinterpret_cast<F>(Entry);
}

}  // namespace

// The addresses of the bound exports; null when not bound.
struct TVODModuleEntryPoints {
  // The first six exports are common to the module types. BindCommonEntryPoints fills them as soon
  // as the library is loaded, before its type is known.
  void* ValidateVODModule = nullptr;
  void* ValidateVODModuleCharacterSet = nullptr;
  void* SetVODModuleCallbackFunction = nullptr;
  void* OpenVODModule = nullptr;
  void* GetVODModuleErrorMsg = nullptr;
  void* CloseVODModule = nullptr;
  // From here on the exports belong to one module type each. BindEntryPoints fills the group of
  // the requested type, and the rest stay null.
  void* CallVODRoutine = nullptr;
  void* GetVODOutputParams = nullptr;
  void* CallVODTextFilter = nullptr;
  void* GetVODOutputText = nullptr;
  void* CallVODWordGenerator = nullptr;
  void* GetVODParams = nullptr;
  void* SetVODParams = nullptr;
  void* GetVODObjectNames = nullptr;
  void* GetVODCreateObjectStatement = nullptr;
  void* GetVODTableNames = nullptr;
  void* GetVODCreateTableStatement = nullptr;
  void* GetVODIndexNames = nullptr;
  void* GetVODCreateIndexStatement = nullptr;
  void* GetVODTriggerNames = nullptr;
  void* GetVODCreateTriggerStatement = nullptr;
  void* GetVODViewNames = nullptr;
  void* GetVODCreateViewStatement = nullptr;
  void* GetVODFunctionNames = nullptr;
  void* GetVODCreateFunctionStatement = nullptr;
  void* GetVODProcedureNames = nullptr;
  void* GetVODCreateProcedureStatement = nullptr;
  void* GetVODRowsToInsert = nullptr;
  void* GetVODInsertStatement = nullptr;
};

// The calls of one form, written once for both character types.
struct TVODModuleCaller {
  // The two-call protocol for a text: ask for the length, make a buffer of
  // it, fetch. Call(Buffer, &Length) performs one call.
  template <typename C, typename Call>
  static std::u16string FetchText(const TVODModule& M, intptr_t Handle, const char* CallName, int32_t CodePage,
                                  Call&& DoCall) {
    // Starts at 0 so that a library that stores nothing is read as an empty text.
    int32_t Length = 0;
    // RaiseCallFailed does not return; it throws with the library's own message for this handle.
    if (DoCall(static_cast<C*>(nullptr), &Length) == 0) M.RaiseCallFailed(Handle, CallName);
    // The check must come before the allocation: a length of -1 cast to size_t would ask for an
    // enormous buffer.
    Length = M.CheckedLength(Length, kMaxModuleTextLength, CallName);
    // One more unit than the library may write: the text always ends.
    std::vector<C> Buffer(static_cast<size_t>(Length) + 1, C(0));
    // Goes in as the room available and comes back as the length written. Length itself is kept as
    // the limit for the second check.
    int32_t Returned = Length;
    if (DoCall(Buffer.data(), &Returned) == 0)
      M.RaiseCallFailed(Handle, CallName);
    // The second answer may not claim more than the buffer holds.
    Returned = M.CheckedLength(Returned, Length, CallName);
    // Some answers count the terminator. For "abc" reported as 4 units the loop stops at the zero
    // and Count is 3; a text without a zero is cut at Returned.
    int32_t Count = 0;
    while (Count < Returned && Buffer[static_cast<size_t>(Count)] != C(0)) ++Count;
    // Converts while Buffer is still alive; the result is an independent string, so the library's
    // data is not referenced afterwards.
    return TForm<C>::From(Buffer.data(), Count, CodePage);
  }

  // Repeats the steps of FetchText on purpose. FetchText reports a failure through
  // RaiseCallFailed, which calls this method, so using it here would recurse when the library
  // cannot give its message. Failures here are reported with the OS error instead.
  template <typename C>
  static std::u16string ErrorMessage(const TVODModule& M, intptr_t Handle) {
    // Handle may be 0: RaiseCallFailed asks that way when no handle was obtained.
    void* Entry = M.FEntries->GetVODModuleErrorMsg;
    if (Entry == nullptr) M.RaiseMissingEntry("GetVODModuleErrorMsg");
    auto F = As<typename TEntry<C>::GetText>(Entry);
    int32_t Length = 0;
    if (F(Handle, nullptr, &Length) == 0) M.RaiseModuleCallError(u"GetVODModuleErrorMsg", LastOSError());
    Length = M.CheckedLength(Length, kMaxModuleTextLength, "GetVODModuleErrorMsg");
    std::vector<C> Buffer(static_cast<size_t>(Length) + 1, C(0));
    int32_t Returned = Length;
    if (F(Handle, Buffer.data(), &Returned) == 0)
      M.RaiseModuleCallError(u"GetVODModuleErrorMsg", LastOSError());
    Returned = M.CheckedLength(Returned, Length, "GetVODModuleErrorMsg");
    int32_t Count = 0;
    while (Count < Returned && Buffer[static_cast<size_t>(Count)] != C(0)) ++Count;
    return TForm<C>::From(Buffer.data(), Count, 0);
  }

  // Sends the parameters, runs the routine and then fetches the output parameters with the
  // two-call rule. The module's one parameter stream carries both directions, so parameter calls
  // on the same module object must not overlap, even with different handles.
  template <typename C>
  static void CallRoutine(TVODModule& M, intptr_t Handle, const std::u16string& RoutineName,
                          TVODParamValues& ParamValues) {
    void* Entry = M.FEntries->CallVODRoutine;
    if (Entry == nullptr) M.RaiseMissingEntry("CallVODRoutine");
    TVODMemoryStream& Stream = *M.FParamsStream;
    // Drops what an earlier call left behind, so that the saved parameters start in an empty
    // stream.
    Stream.Truncate();
    ParamValues.Save(Stream);
    const auto Name = TForm<C>::To(RoutineName, 0);
    // An empty parameter set is passed as a null pointer with size 0. The pointer is good for the
    // duration of this call, because the same stream is refilled with the output below.
    if (As<typename TEntry<C>::CallRoutine>(Entry)(Handle, Name.c_str(), Stream.Size() > 0 ? Stream.Memory() : nullptr,
                                                   Stream.Size()) == 0)
      M.RaiseCallFailed(Handle, "CallVODRoutine");
    // Looked up after the routine has run: a library without this export performs the routine's
    // work and the call still ends in an error.
    void* Output = M.FEntries->GetVODOutputParams;
    if (Output == nullptr) M.RaiseMissingEntry("GetVODOutputParams");
    auto Get = As<typename TEntry<C>::GetData>(Output);
    // The size is not preset: the module must store what it needs.
    int32_t Size = 0;
    if (Get(Handle, nullptr, &Size) == 0) M.RaiseCallFailed(Handle, "GetVODOutputParams");
    // No output parameters is a normal answer, and ParamValues keeps the values it was called
    // with.
    if (Size <= 0) return;
    Size = M.CheckedLength(Size, kMaxModuleDataSize, "GetVODOutputParams");
    Stream.Truncate();
    // Makes room for the answer before Memory() is asked for, since resizing may move the block.
    Stream.SetSize(Size);
    int32_t Returned = Size;
    if (Get(Handle, Stream.Memory(), &Returned) == 0) M.RaiseCallFailed(Handle, "GetVODOutputParams");
    Returned = M.CheckedLength(Returned, Size, "GetVODOutputParams");
    // The second answer may be shorter than the first. Cutting the stream to it keeps unused bytes
    // from being read as parameters.
    Stream.SetSize(Returned);
    // LoadOutputParams reads from the current position, so the stream is set back to its start.
    Stream.SetPosition(0);
    ParamValues.LoadOutputParams(Stream);
  }

  // Runs the filter, then fetches the filtered text and leaves it in the module's FText instead of
  // returning it. The next filter call on this module replaces it, whatever the handle.
  template <typename C>
  static void CallTextFilter(TVODModule& M, intptr_t Handle, int32_t Collation, const std::u16string& FilterType,
                             const std::u16string& TextToFilter) {
    void* Entry = M.FEntries->CallVODTextFilter;
    if (Entry == nullptr) M.RaiseMissingEntry("CallVODTextFilter");
    // The low 20 bits of Collation select the code page and higher flag bits are dropped: 0x100409
    // gives 0x409. The page matters in the byte form only.
    const int32_t TextPage = LocaleAnsiCodePage(Collation & 0xFFFFF);
    const auto Type = TForm<C>::To(FilterType, 0);
    const auto Text = TForm<C>::To(TextToFilter, TextPage);
    // The length is counted after conversion. In a multibyte code page it can be larger than the
    // number of characters in TextToFilter.
    if (As<typename TEntry<C>::CallTextFilter>(Entry)(Handle, Type.c_str(), Text.c_str(),
                                                      static_cast<int32_t>(Text.size())) == 0)
      M.RaiseCallFailed(Handle, "CallVODTextFilter");
    void* Output = M.FEntries->GetVODOutputText;
    if (Output == nullptr) M.RaiseMissingEntry("GetVODOutputText");
    auto Get = As<typename TEntry<C>::GetText>(Output);
    M.FText = FetchText<C>(M, Handle, "GetVODOutputText", 0,
                           [&](C* Buffer, int32_t* Length) { return Get(Handle, Buffer, Length); });
  }

  // Fetches one word per call. The caller keeps Position between calls and stops when Word comes
  // back empty. The word buffer has a fixed size, so there is no call to ask for a length first.
  template <typename C>
  static void CallWordGenerator(TVODModule& M, intptr_t Handle, int32_t Collation, const std::u16string& Text,
                                int32_t& Position, std::u16string& Word, bool SearchWords) {
    void* Entry = M.FEntries->CallVODWordGenerator;
    if (Entry == nullptr) M.RaiseMissingEntry("CallVODWordGenerator");
    const int32_t TextPage = LocaleAnsiCodePage(Collation & 0xFFFFF);
    // The whole text is converted again for each word. Position therefore counts units of this
    // converted text, which are bytes in the byte form, and must not be used as an index into the
    // UTF-16 Text.
    const auto Data = TForm<C>::To(Text, TextPage);
    // 1025 units are allocated and 1024 announced, so a word of the full length is still followed
    // by a zero.
    std::vector<C> Buffer(kWordBufferLength + 1, C(0));
    int32_t ResultLength = 0;
    // Collation is passed on unmasked here, unlike the value used for the code page. Position goes
    // in by address, and the library moves it forward itself.
    if (As<typename TEntry<C>::CallWordGenerator>(Entry)(Handle, Collation, Data.c_str(),
                                                         static_cast<int32_t>(Data.size()), Buffer.data(),
                                                         kWordBufferLength, &ResultLength, &Position,
                                                         SearchWords ? 1 : 0) == 0)
      M.RaiseCallFailed(Handle, "CallVODWordGenerator");
    ResultLength = M.CheckedLength(ResultLength, kWordBufferLength, "CallVODWordGenerator");
    // Takes exactly ResultLength units without looking for a terminator. A length of 0 gives the
    // empty word that ends the text.
    Word = TForm<C>::From(Buffer.data(), ResultLength, TextPage);
  }

  // Fetches a parameter set from the module with the two-call rule, sharing the stream with
  // CallRoutine and CallSetParams. It reads the answer with Load, where CallRoutine uses
  // LoadOutputParams because its set already exists on the engine's side.
  template <typename C>
  static void CallGetParams(TVODModule& M, intptr_t Handle, TVODParamValues& ParamValues) {
    void* Entry = M.FEntries->GetVODParams;
    if (Entry == nullptr) M.RaiseMissingEntry("GetVODParams");
    auto Get = As<typename TEntry<C>::GetData>(Entry);
    int32_t Size = 0;
    if (Get(Handle, nullptr, &Size) == 0) M.RaiseCallFailed(Handle, "GetVODParams");
    // Without parameters ParamValues is left as the caller passed it; it is not cleared.
    if (Size <= 0) return;
    Size = M.CheckedLength(Size, kMaxModuleDataSize, "GetVODParams");
    TVODMemoryStream& Stream = *M.FParamsStream;
    Stream.Truncate();
    Stream.SetSize(Size);
    int32_t Returned = Size;
    if (Get(Handle, Stream.Memory(), &Returned) == 0) M.RaiseCallFailed(Handle, "GetVODParams");
    Returned = M.CheckedLength(Returned, Size, "GetVODParams");
    // Trims the stream to what was really written before it is read from the start.
    Stream.SetSize(Returned);
    Stream.SetPosition(0);
    ParamValues.Load(Stream);
  }

  // Sends the set in one call, with no answer to fetch. The library has to take its copy before
  // returning, because the next parameter call overwrites the stream.
  template <typename C>
  static void CallSetParams(TVODModule& M, intptr_t Handle, TVODParamValues& ParamValues) {
    void* Entry = M.FEntries->SetVODParams;
    if (Entry == nullptr) M.RaiseMissingEntry("SetVODParams");
    TVODMemoryStream& Stream = *M.FParamsStream;
    Stream.Truncate();
    ParamValues.Save(Stream);
    if (As<typename TEntry<C>::SetData>(Entry)(Handle, Stream.Size() > 0 ? Stream.Memory() : nullptr,
                                               Stream.Size()) == 0)
      M.RaiseCallFailed(Handle, "SetVODParams");
  }

  // Serves two export signatures. A null TableName selects the form that takes just the handle,
  // used for tables, views, functions, procedures and objects; otherwise the table's name is
  // passed as well, for indexes and triggers. The choice must fit the export behind Entry, which
  // is not checked.
  template <typename C>
  static std::u16string GetNames(TVODModule& M, intptr_t Handle, void* Entry, const char* CallName,
                                 const std::u16string* TableName) {
    if (Entry == nullptr) M.RaiseMissingEntry(CallName);
    if (TableName == nullptr) {
      auto F = As<typename TEntry<C>::GetText>(Entry);
      return FetchText<C>(M, Handle, CallName, 0, [&](C* Buffer, int32_t* Length) { return F(Handle, Buffer, Length); });
    }
    auto F = As<typename TEntry<C>::GetTableText>(Entry);
    // Converted once, outside the lambda, so that the pointer stays valid for both calls of
    // FetchText.
    const auto Table = TForm<C>::To(*TableName, 0);
    return FetchText<C>(M, Handle, CallName, 0,
                        [&](C* Buffer, int32_t* Length) { return F(Handle, Table.c_str(), Buffer, Length); });
  }

  // Serves the statement exports with one or two names. First must not be null. With Second null
  // it is the object's own name (or the table, for inserts); with both given, First is the table
  // and Second the index or trigger.
  template <typename C>
  static std::u16string GetStatement(TVODModule& M, intptr_t Handle, void* Entry, const char* CallName,
                                     const std::u16string* First, const std::u16string* Second) {
    if (Entry == nullptr) M.RaiseMissingEntry(CallName);
    const auto A = TForm<C>::To(*First, 0);
    if (Second == nullptr) {
      // GetTableText fits by shape, not by name: handle, one text, buffer and length are also the
      // parameters of the one-name statement exports.
      auto F = As<typename TEntry<C>::GetTableText>(Entry);
      return FetchText<C>(M, Handle, CallName, 0,
                          [&](C* Buffer, int32_t* Length) { return F(Handle, A.c_str(), Buffer, Length); });
    }
    const auto B = TForm<C>::To(*Second, 0);
    auto F = As<typename TEntry<C>::GetTableItemStatement>(Entry);
    return FetchText<C>(M, Handle, CallName, 0, [&](C* Buffer, int32_t* Length) {
      return F(Handle, A.c_str(), B.c_str(), Buffer, Length);
    });
  }

  // Kept apart from GetStatement because this export takes a type text and the PostCreate flag
  // besides the name.
  template <typename C>
  static std::u16string GetObjectStatement(TVODModule& M, intptr_t Handle, const std::u16string& ObjectName,
                                           const std::u16string& ObjectType, bool PostCreate) {
    void* Entry = M.FEntries->GetVODCreateObjectStatement;
    if (Entry == nullptr) M.RaiseMissingEntry("GetVODCreateObjectStatement");
    auto F = As<typename TEntry<C>::GetObjectStatement>(Entry);
    const auto Name = TForm<C>::To(ObjectName, 0);
    const auto Type = TForm<C>::To(ObjectType, 0);
    return FetchText<C>(M, Handle, "GetVODCreateObjectStatement", 0, [&](C* Buffer, int32_t* Length) {
      return F(Handle, Name.c_str(), Type.c_str(), PostCreate ? 1 : 0, Buffer, Length);
    });
  }

  // The answer is a number, so a single call is enough. The library writes straight into the
  // caller's variable, which keeps its old value if the library stores nothing.
  template <typename C>
  static void GetRowsToInsert(TVODModule& M, intptr_t Handle, const std::u16string& TableName, int32_t& Rows) {
    void* Entry = M.FEntries->GetVODRowsToInsert;
    if (Entry == nullptr) M.RaiseMissingEntry("GetVODRowsToInsert");
    const auto Table = TForm<C>::To(TableName, 0);
    if (As<typename TEntry<C>::GetRows>(Entry)(Handle, Table.c_str(), &Rows) == 0)
      M.RaiseCallFailed(Handle, "GetVODRowsToInsert");
  }
};

// Both branches of the conditional must have the same function pointer type. The character type C
// may therefore appear inside a TVODModuleCaller method used here, but not in its parameters or
// result. UnicodeForm() makes the macro usable in members of TVODModule only.
#define VOD_MODULE_FORM(Call) (UnicodeForm() ? TVODModuleCaller::Call<char16_t> : TVODModuleCaller::Call<char>)

// ============================================================ names

std::u16string ModuleTypeText(int32_t ModuleType) {
  // An unknown type gives an empty text, so error messages built with it still format.
  switch (ModuleType) {
    case kModuleExternalRoutines: return u"External Routines";
    case kModuleTextFilter: return u"Text Filter";
    case kModuleWordGenerator: return u"Word Generator";
    case kModuleMigrator: return u"Migrator";
    default: return {};
  }
}

// Takes the values of the header's character set constants. Others, such as the -1 that
// ModuleCharSet answers for an undecided library, give an empty text.
std::u16string CharacterSetText(int32_t CharacterSet) {
  switch (CharacterSet) {
    case 0: return u"ANSI";
    case 1: return u"Unicode";
    default: return {};
  }
}

// Returns silently for an administrator and throws otherwise, so it must be called before the
// guarded operation starts. Operation ends up in the message text.
void CheckModuleAdministrator(TVODConfig& Config, TVODUser* EffectiveUser, const std::u16string& Operation) {
  if (!Config.IsAdministrator(EffectiveUser))
    throw EVODException(vod_error::AdminRequired,
                        FormatEngineText(u"Administrator privileges are required to perform this operation (%s)",
                                         {Operation}));
}

// ============================================================ library

TVODModuleLibrary::TVODModuleLibrary(const std::string& FileName) {
  // Clears a message left by an earlier loader call, so that the one read below belongs to this
  // dlopen.
  dlerror();
  // RTLD_NOW resolves the library's undefined symbols at once, so a missing dependency shows up
  // here as a load error and not in the middle of a later call. RTLD_LOCAL keeps its symbols out
  // of the global scope, which matters because the modules export the same names.
  FHandle = dlopen(FileName.c_str(), RTLD_NOW | RTLD_LOCAL);
  // A failed load does not throw. The object stays, without a handle, and keeps the message for
  // RaiseModuleLoadError.
  if (FHandle == nullptr) {
    const char* Message = dlerror();
    FError = FromUtf8(Message != nullptr ? Message : "unknown error");
  }
}

TVODModuleLibrary::~TVODModuleLibrary() { Close(); }

// Returns null when the library is not loaded or lacks the export. The loader's message is stored
// in the second case only, so callers that report it should have checked that the library is
// loaded.
void* TVODModuleLibrary::Symbol(const char* Name) {
  if (FHandle == nullptr) return nullptr;
  dlerror();
  void* Address = dlsym(FHandle, Name);
  if (Address == nullptr) {
    const char* Message = dlerror();
    FError = FromUtf8(Message != nullptr ? Message : "undefined symbol");
  }
  return Address;
}

// Returns the error as text, empty on success, so that the destructor can call it without
// throwing. Addresses obtained from Symbol must not be used afterwards.
std::u16string TVODModuleLibrary::Close() {
  if (FHandle == nullptr) return {};
  void* Handle = FHandle;
  // Cleared before dlclose, so that a second Close, such as the one in the destructor, does
  // nothing even if this one fails.
  FHandle = nullptr;
  dlerror();
  if (dlclose(Handle) != 0) {
    const char* Message = dlerror();
    return FromUtf8(Message != nullptr ? Message : "unknown error");
  }
  return {};
}

// ============================================================ module

TVODModule::TVODModule(TVODConfig* OwnerConfig)
    : TVODLockableConfigObject(OwnerConfig),
      FEntries(std::make_unique<TVODModuleEntryPoints>()),
      FParamsStream(std::make_unique<TVODMemoryStream>(OwnerConfig != nullptr ? OwnerConfig->CharacterSet() : 1)) {}

TVODModule::~TVODModule() {
  try {
    // Forced, so neither outstanding uses nor module caching keep the library open. It could
    // otherwise call back into a destroyed object through the address given to
    // SetModuleCallbackFunction.
    ReleaseModuleInstance(true);
  } catch (...) {
    // A destructor cannot report; the library is gone either way.
    NoteDroppedError("TVODModule::~TVODModule");
  }
}

void TVODModule::SetPath(std::u16string_view Value) {
  // Setting the same path again does not mark the object as modified. A library that is already
  // loaded stays in use; the new path counts at the next load.
  if (FPath == Value) return;
  FPath = Value;
  SetModified(true);
}

// An absolute path is returned unchanged; a relative one is placed under the configuration's
// folder. With folder "/data" the path "mods/a.so" becomes "/data/mods/a.so"; a folder that ends
// in a slash gets no second one. Without a folder the path is returned as it is.
std::u16string TVODModule::FullPath() const {
  if (!FPath.empty() && FPath[0] == u'/') return FPath;
  std::u16string Folder = Config() != nullptr ? Config()->Path() : std::u16string();
  if (!Folder.empty() && Folder.back() != u'/') Folder += u'/';
  return Folder + FPath;
}

void TVODModule::SetLockSlot(int32_t Value) {
  if (FLockSlot == Value) return;
  FLockSlot = Value;
  SetModified(true);
}

// Testing FLibrary alone is not enough: after a failed dlopen the object still exists to hold the
// error text.
bool TVODModule::ModuleLoaded() const { return FLibrary != nullptr && FLibrary->Loaded(); }

// Follows the configuration's character set, not the library's answer. ValidateModule compares the
// two before the type's exports are bound, because calling a byte library with UTF-16 pointers
// would corrupt its texts.
bool TVODModule::UnicodeForm() const { return !IsAnsi(ConfigCharacterSet()); }

// ----- errors

void TVODModule::RaiseModuleError(const std::u16string& Detail) const {
  // The other raising methods end here, so their errors carry the same code and name the object's
  // type and name first.
  throw EVODException(vod_error::ExternalModule,
                      FormatEngineText(u"An error occurred with the %s %s (%s)", {TypeName(), Name(), Detail}));
}

void TVODModule::RaiseModuleLoadError(const std::u16string& OSError) const {
  RaiseModuleError(FormatEngineText(u"The module could not be loaded (OS Error: %s)", {OSError}));
  std::abort();  // the error routines above never return
}

void TVODModule::RaiseModuleCallError(const std::u16string& CallName, const std::u16string& OSError) const {
  RaiseModuleError(
      FormatEngineText(u"An error occurred with the module call %s (OS Error: %s)", {CallName, OSError}));
  std::abort();  // the error routines above never return
}

void TVODModule::RaiseModuleExecutionError(const std::u16string& Message) const {
  RaiseModuleError(FormatEngineText(u"Module execution error: %s", {Message}));
  std::abort();  // the error routines above never return
}

void TVODModule::RaiseModuleUnloadError(const std::u16string& Message) const {
  RaiseModuleError(FormatEngineText(u"Error unloading the module: %s", {Message}));
  std::abort();  // the error routines above never return
}

void TVODModule::RaiseMissingEntry(const char* Name) const {
  std::u16string OSError = u"The module is not loaded";
  if (FLibrary != nullptr && FLibrary->Loaded()) {
    // Looks the name up again to get the loader's message for this very export, since lookups done
    // after the original one may have replaced the stored text.
    FLibrary->Symbol(Name);
    OSError = FLibrary->Error();
  }
  RaiseModuleCallError(FromUtf8(Name), OSError);
  std::abort();  // the error routines above never return
}

// Guards the lengths that come back from a library. The limit itself is allowed: with Limit 10,
// the values 0 to 10 pass and -1 or 11 raise. Returning the value lets callers check and assign in
// one step.
int32_t TVODModule::CheckedLength(int32_t Length, int32_t Limit, const char* CallName) const {
  if (Length < 0 || Length > Limit)
    RaiseModuleExecutionError(u"The module call " + FromUtf8(CallName) + u" returned the invalid length " +
                              IntToText(Length));
  return Length;
}

void TVODModule::RaiseCallFailed(intptr_t ModuleHandle, const char* CallName) const {
  // Throws with the library's message, so the code below runs for handle 0 only.
  if (ModuleHandle != 0) RaiseModuleExecutionError(VOD_MODULE_FORM(ErrorMessage)(*this, ModuleHandle));
  // Without a handle there is nothing to ask the message of but the
  // library's handle-less state; a failure stays a failure either way.
  std::u16string Message;
  // Checked first because ErrorMessage raises when the export is missing. Errors from asking are
  // dropped, so that the caller hears about the failed call and not about the failed question.
  if (FEntries->GetVODModuleErrorMsg != nullptr) {
    try {
      Message = VOD_MODULE_FORM(ErrorMessage)(*this, 0);
    } catch (const EVODException&) {
      Message.clear();
    }
  }
  if (Message.empty()) Message = u"The module call " + FromUtf8(CallName) + u" failed";
  RaiseModuleExecutionError(Message);
  std::abort();  // the error routines above never return
}

// ----- library use

void TVODModule::AcquireModuleInstance() {
  // A library kept loaded by caching or by another use is shared, and just the count goes up.
  if (!ModuleLoaded()) {
    // Told before FullPath is read, so a path set on the module during this call is the one that
    // gets loaded.
    if (FModuleInstanceCount == 0 && Config() != nullptr) Config()->DoModuleLoad(this);
    const std::string FileName = ToUtf8(FullPath());
    // Version and description come from the file, not from the loaded library, so they are filled
    // in even if loading fails.
    TVODVersionInfo Info(FileName);
    FModuleVersion = FromUtf8(Info.FileVersion());
    FModuleDescription = FromUtf8(Info.FileDescription());
    // Replaces the object left by an earlier failed attempt, which makes each later use try the
    // load again.
    FLibrary = std::make_unique<TVODModuleLibrary>(FileName);
    if (FLibrary->Loaded()) {
      try {
        BindCommonEntryPoints();
      } catch (const EVODException& E) {
        // The library stays open but without common entry points, so later steps treat its exports
        // as missing. The error goes to the configuration instead of the caller.
        FEntries->ValidateVODModule = FEntries->ValidateVODModuleCharacterSet = nullptr;
        FEntries->SetVODModuleCallbackFunction = FEntries->OpenVODModule = nullptr;
        FEntries->GetVODModuleErrorMsg = FEntries->CloseVODModule = nullptr;
        if (Config() != nullptr) Config()->DoModuleLoadError(this, E);
      }
    }
  }
  // Counted even when the library could not be loaded. A caller whose acquire returned owes one
  // ReleaseModuleInstance; ModuleLoaded tells whether the load worked.
  ++FModuleInstanceCount;
}

void TVODModule::BindCommonEntryPoints() {
  // Missing exports stay null: the optional ones may be absent, and the
  // others fail with the call error when they are needed.
  FEntries->ValidateVODModule = FLibrary->Symbol("ValidateVODModule");
  // Lookups run in this order on one library object, and each miss overwrites its error text. That
  // is why RaiseMissingEntry asks again.
  FEntries->ValidateVODModuleCharacterSet = FLibrary->Symbol("ValidateVODModuleCharacterSet");
  FEntries->SetVODModuleCallbackFunction = FLibrary->Symbol("SetVODModuleCallbackFunction");
  FEntries->OpenVODModule = FLibrary->Symbol("OpenVODModule");
  FEntries->GetVODModuleErrorMsg = FLibrary->Symbol("GetVODModuleErrorMsg");
  FEntries->CloseVODModule = FLibrary->Symbol("CloseVODModule");
}

// Gives back one use and closes the library with the last one. With two uses the first release
// goes from 2 to 1 and keeps it open, the second reaches 0 and closes it, unless the configuration
// caches modules. Force closes it regardless of both.
void TVODModule::ReleaseModuleInstance(bool Force) {
  // Stops at 0, so a release without a matching acquire cannot make the count negative.
  if (FModuleInstanceCount > 0) --FModuleInstanceCount;
  const bool Caching = Config() != nullptr && Config()->CacheModuleDLLs();
  if (!Force && (FModuleInstanceCount > 0 || Caching)) {
    // With caching the library stays open at count 0, yet the configuration is told that the
    // module is no longer in use.
    if (FModuleInstanceCount == 0 && Config() != nullptr) Config()->DoModuleUnload(this);
    return;
  }
  if (Force) FModuleInstanceCount = 0;
  if (FLibrary == nullptr) return;
  // Setup and addresses are dropped before the library is closed, because they would point into
  // unmapped code. The next load validates and binds anew.
  FModuleSetup = false;
  *FEntries = TVODModuleEntryPoints();
  // Moved out first, so that ModuleLoaded() already answers false while the configuration is told,
  // and the library object is freed even if an error is raised below.
  std::unique_ptr<TVODModuleLibrary> Library = std::move(FLibrary);
  const std::u16string Error = Library->Close();
  if (Config() != nullptr) Config()->DoModuleUnload(this);
  // Raised last: the module is already reset to its unloaded state when the caller sees the error.
  if (!Error.empty()) RaiseModuleUnloadError(Error);
}

// Takes one use and prepares the module for calls of the given type; type 0 loads without any
// setup. On success the caller owes a release, on an exception the use has been given back
// already.
void TVODModule::LoadModule(int32_t TypeOfModule) {
  // Outside the try block: if acquiring throws, the count was not raised, and the handler below
  // must not lower it.
  AcquireModuleInstance();
  try {
    if (!FModuleSetup) {
      if (!ModuleLoaded()) RaiseModuleLoadError(FLibrary != nullptr ? FLibrary->Error() : std::u16string());
      if (TypeOfModule != 0) {
        // The order matters: a library of the wrong type or character set is turned away before it
        // receives the callback or has its other exports bound.
        ValidateModule(TypeOfModule);
        SetModuleCallbackFunction();
        BindEntryPoints(TypeOfModule);
        // Set after the steps above have succeeded, so a failed setup is repeated in full at the
        // next load.
        FModuleSetup = true;
      }
    } else if (TypeOfModule != 0) {
      // The library may be loaded for another type already, so the type is checked on each load
      // even though the setup is done once.
      ValidateModule(TypeOfModule);
    }
  } catch (...) {
    try {
      // Returns the use taken above, so that a failed load does not keep the library open.
      ReleaseModuleInstance(false);
    } catch (...) {
      // The load error is the one the caller needs to see.
      NoteDroppedError("TVODModule::LoadModule");
    }
    throw;
  }
}

// The two checks treat a missing export differently: without ValidateVODModule the library cannot
// be a module of the type, while one without the character set check is accepted as fitting.
void TVODModule::ValidateModule(int32_t TypeOfModule) {
  auto Validate = As<TEntry<char>::Validate>(FEntries->ValidateVODModule);
  if (Validate == nullptr || Validate(TypeOfModule) == 0)
    RaiseModuleError(FormatEngineText(u"The module is not a %s module", {ModuleTypeText(TypeOfModule)}));
  auto CharSet = As<TEntry<char>::Validate>(FEntries->ValidateVODModuleCharacterSet);
  if (CharSet != nullptr && CharSet(ConfigCharacterSet()) == 0)
    RaiseModuleError(FormatEngineText(u"The module is not compiled to use the %s character set",
                                      {CharacterSetText(ConfigCharacterSet())}));
}

// The static function the library calls back. Instance is the module address registered by
// SetModuleCallbackFunction. It answers 0 if the engine's handler throws and 1 otherwise, also
// when there is no configuration to ask.
uint8_t TVODModule::ModuleCallback(intptr_t Instance, int32_t CallbackID, intptr_t Data, int32_t* DataSize) {
  auto* Module = reinterpret_cast<TVODModule*>(Instance);
  try {
    if (Module != nullptr && Module->Config() != nullptr) {
      // DataSize may be null. The handler then sees a size of 0, and whatever it changes is
      // discarded.
      int32_t Size = DataSize != nullptr ? *DataSize : 0;
      Module->Config()->DoModuleCallback(Module, CallbackID, reinterpret_cast<void*>(Data), Size);
      // Lengths and go-on answers travel back through the size.
      if (DataSize != nullptr) *DataSize = Size;
    }
    return 1;
  } catch (...) {
    // Exceptions must not cross into the library's frames.
    return 0;
  }
}

// Registers this object's address with the library, so the module must stay in place for as long
// as the library is loaded. The export is optional.
void TVODModule::SetModuleCallbackFunction() {
  auto Set = As<TEntry<char>::SetCallback>(FEntries->SetVODModuleCallbackFunction);
  if (Set == nullptr) return;
  if (Set(reinterpret_cast<intptr_t>(this), &TVODModule::ModuleCallback) == 0)
    RaiseModuleCallError(u"SetVODModuleCallbackFunction", LastOSError());
}

// Fills the entry points of one type. An export that is not found stays null without an error
// here; the call that needs it raises through RaiseMissingEntry.
void TVODModule::BindEntryPoints(int32_t TypeOfModule) {
  const int32_t CharSet = ConfigCharacterSet();
  // Only the two known character sets have a call form, so for others nothing is bound.
  if (CharSet != 0 && CharSet != 1) return;
  TVODModuleEntryPoints& E = *FEntries;
  TVODModuleLibrary& L = *FLibrary;
  switch (TypeOfModule) {
    case kModuleExternalRoutines:
      E.CallVODRoutine = L.Symbol("CallVODRoutine");
      E.GetVODOutputParams = L.Symbol("GetVODOutputParams");
      break;
    case kModuleTextFilter:
      E.CallVODTextFilter = L.Symbol("CallVODTextFilter");
      E.GetVODOutputText = L.Symbol("GetVODOutputText");
      break;
    case kModuleWordGenerator: E.CallVODWordGenerator = L.Symbol("CallVODWordGenerator"); break;
    case kModuleMigrator:
      E.GetVODParams = L.Symbol("GetVODParams");
      E.SetVODParams = L.Symbol("SetVODParams");
      E.GetVODObjectNames = L.Symbol("GetVODObjectNames");
      E.GetVODCreateObjectStatement = L.Symbol("GetVODCreateObjectStatement");
      E.GetVODTableNames = L.Symbol("GetVODTableNames");
      E.GetVODCreateTableStatement = L.Symbol("GetVODCreateTableStatement");
      E.GetVODIndexNames = L.Symbol("GetVODIndexNames");
      E.GetVODCreateIndexStatement = L.Symbol("GetVODCreateIndexStatement");
      E.GetVODTriggerNames = L.Symbol("GetVODTriggerNames");
      E.GetVODCreateTriggerStatement = L.Symbol("GetVODCreateTriggerStatement");
      E.GetVODViewNames = L.Symbol("GetVODViewNames");
      E.GetVODCreateViewStatement = L.Symbol("GetVODCreateViewStatement");
      E.GetVODFunctionNames = L.Symbol("GetVODFunctionNames");
      E.GetVODCreateFunctionStatement = L.Symbol("GetVODCreateFunctionStatement");
      E.GetVODProcedureNames = L.Symbol("GetVODProcedureNames");
      E.GetVODCreateProcedureStatement = L.Symbol("GetVODCreateProcedureStatement");
      E.GetVODRowsToInsert = L.Symbol("GetVODRowsToInsert");
      E.GetVODInsertStatement = L.Symbol("GetVODInsertStatement");
      break;
    default: break;
  }
}

void TVODModule::CheckModuleType(int32_t TypeOfModule) {
  if (ModuleType() != TypeOfModule)
    RaiseModuleError(FormatEngineText(u"The module is not a %s module", {ModuleTypeText(TypeOfModule)}));
}

// Asks the library about each known type in turn and returns the first it accepts. The result is
// kModuleNotLoadable if loading failed and 0 if it accepts none or lacks the export. Acquire and
// release are paired, so an unused module is loaded just for the question.
int32_t TVODModule::ModuleType() {
  AcquireModuleInstance();
  int32_t Result = 0;
  if (!ModuleLoaded()) {
    Result = kModuleNotLoadable;
  } else if (auto Validate = As<TEntry<char>::Validate>(FEntries->ValidateVODModule)) {
    for (int32_t Type : {kModuleExternalRoutines, kModuleTextFilter, kModuleWordGenerator, kModuleMigrator})
      if (Validate(Type) != 0) {
        Result = Type;
        break;
      }
  }
  ReleaseModuleInstance(false);
  return Result;
}

// Returns -1 if the module cannot be loaded, lacks the export or accepts neither set. ANSI is
// asked first, so a library that accepts both is reported as 0.
int32_t TVODModule::ModuleCharSet() {
  AcquireModuleInstance();
  int32_t Result = -1;
  if (ModuleLoaded()) {
    if (auto Validate = As<TEntry<char>::Validate>(FEntries->ValidateVODModuleCharacterSet)) {
      if (Validate(0) != 0)
        Result = 0;
      else if (Validate(1) != 0)
        Result = 1;
    }
  }
  ReleaseModuleInstance(false);
  return Result;
}

bool TVODModule::ObjectMigratorModule() const {
  if (!ModuleLoaded()) return false;
  if (FEntries->GetVODObjectNames != nullptr) return true;
  // The migrator exports are bound during LoadModule for that type. A library loaded for another
  // purpose has a null entry, so the export itself is looked up.
  return FLibrary->Symbol("GetVODObjectNames") != nullptr;
}

// Requires LoadModule first, or the entry is missing. The handle returned must be passed to
// CloseModule while the library is still loaded.
intptr_t TVODModule::OpenModule() {
  auto Open = As<TEntry<char>::Open>(FEntries->OpenVODModule);
  if (Open == nullptr) RaiseMissingEntry("OpenVODModule");
  intptr_t Handle = 0;
  // If the library stored a handle before failing, its message is asked with that handle; with 0
  // the handle-less message or a general text is used.
  if (Open(&Handle) == 0) RaiseCallFailed(Handle, "OpenVODModule");
  return Handle;
}

void TVODModule::CloseModule(intptr_t& ModuleHandle) {
  if (ModuleHandle == 0) return;
  const intptr_t Handle = ModuleHandle;
  // The caller's variable is cleared before anything can throw, so a repeated close after an error
  // returns at once and does not pass a dead handle to the library.
  ModuleHandle = 0;
  auto Close = As<TEntry<char>::Close>(FEntries->CloseVODModule);
  if (Close == nullptr) RaiseMissingEntry("CloseVODModule");
  // Reports the OS error and not the library's message, since the handle may no longer be usable
  // for asking.
  if (Close(Handle) == 0) RaiseModuleCallError(u"CloseVODModule", LastOSError());
}

// ----- calls

void TVODModule::CallRoutine(intptr_t ModuleHandle, const std::u16string& RoutineName, TVODParamValues& ParamValues) {
  VOD_MODULE_FORM(CallRoutine)(*this, ModuleHandle, RoutineName, ParamValues);
}

// The filtered text is not returned; CallTextFilter of the chosen form leaves it in FText.
void TVODModule::CallTextFilter(intptr_t ModuleHandle, int32_t Collation, const std::u16string& FilterType,
                                const std::u16string& TextToFilter) {
  VOD_MODULE_FORM(CallTextFilter)(*this, ModuleHandle, Collation, FilterType, TextToFilter);
}

void TVODModule::CallWordGenerator(intptr_t ModuleHandle, int32_t Collation, const std::u16string& Text,
                                   int32_t& Position, std::u16string& Word, bool SearchWords) {
  VOD_MODULE_FORM(CallWordGenerator)(*this, ModuleHandle, Collation, Text, Position, Word, SearchWords);
}

void TVODModule::CallGetParams(intptr_t ModuleHandle, TVODParamValues& ParamValues) {
  VOD_MODULE_FORM(CallGetParams)(*this, ModuleHandle, ParamValues);
}

void TVODModule::CallSetParams(intptr_t ModuleHandle, TVODParamValues& ParamValues) {
  VOD_MODULE_FORM(CallSetParams)(*this, ModuleHandle, ParamValues);
}

void TVODModule::CallGetObjectNames(intptr_t ModuleHandle, TVODStringsList& Names) {
  // The library answers with one comma text, which the list splits. The list is changed only after
  // the fetch has succeeded, so an error leaves Names as it was.
  Names.SetCommaText(
      VOD_MODULE_FORM(GetNames)(*this, ModuleHandle, FEntries->GetVODObjectNames, "GetVODObjectNames", nullptr));
}
void TVODModule::CallGetTableNames(intptr_t ModuleHandle, TVODStringsList& Names) {
  Names.SetCommaText(
      VOD_MODULE_FORM(GetNames)(*this, ModuleHandle, FEntries->GetVODTableNames, "GetVODTableNames", nullptr));
}
void TVODModule::CallGetViewNames(intptr_t ModuleHandle, TVODStringsList& Names) {
  Names.SetCommaText(
      VOD_MODULE_FORM(GetNames)(*this, ModuleHandle, FEntries->GetVODViewNames, "GetVODViewNames", nullptr));
}
void TVODModule::CallGetFunctionNames(intptr_t ModuleHandle, TVODStringsList& Names) {
  Names.SetCommaText(VOD_MODULE_FORM(GetNames)(*this, ModuleHandle, FEntries->GetVODFunctionNames,
                                               "GetVODFunctionNames", nullptr));
}
void TVODModule::CallGetProcedureNames(intptr_t ModuleHandle, TVODStringsList& Names) {
  Names.SetCommaText(VOD_MODULE_FORM(GetNames)(*this, ModuleHandle, FEntries->GetVODProcedureNames,
                                               "GetVODProcedureNames", nullptr));
}
void TVODModule::CallGetIndexNames(intptr_t ModuleHandle, const std::u16string& TableName, TVODStringsList& Names) {
  // Passing a table name selects the export signature with the extra parameter. The calls above
  // pass null because their exports take the handle alone.
  Names.SetCommaText(VOD_MODULE_FORM(GetNames)(*this, ModuleHandle, FEntries->GetVODIndexNames, "GetVODIndexNames",
                                               &TableName));
}
void TVODModule::CallGetTriggerNames(intptr_t ModuleHandle, const std::u16string& TableName,
                                     TVODStringsList& Names) {
  Names.SetCommaText(VOD_MODULE_FORM(GetNames)(*this, ModuleHandle, FEntries->GetVODTriggerNames,
                                               "GetVODTriggerNames", &TableName));
}

void TVODModule::CallGetCreateObjectStatement(intptr_t ModuleHandle, const std::u16string& ObjectName,
                                              const std::u16string& ObjectType, bool PostCreate,
                                              std::u16string& Statement) {
  // Assigned from a finished result, so Statement keeps its old value when the call raises.
  Statement = VOD_MODULE_FORM(GetObjectStatement)(*this, ModuleHandle, ObjectName, ObjectType, PostCreate);
}
void TVODModule::CallGetCreateTableStatement(intptr_t ModuleHandle, const std::u16string& Name,
                                             std::u16string& Statement) {
  Statement = VOD_MODULE_FORM(GetStatement)(*this, ModuleHandle, FEntries->GetVODCreateTableStatement,
                                            "GetVODCreateTableStatement", &Name, nullptr);
}
void TVODModule::CallGetCreateViewStatement(intptr_t ModuleHandle, const std::u16string& Name,
                                            std::u16string& Statement) {
  Statement = VOD_MODULE_FORM(GetStatement)(*this, ModuleHandle, FEntries->GetVODCreateViewStatement,
                                            "GetVODCreateViewStatement", &Name, nullptr);
}
void TVODModule::CallGetCreateFunctionStatement(intptr_t ModuleHandle, const std::u16string& Name,
                                                std::u16string& Statement) {
  Statement = VOD_MODULE_FORM(GetStatement)(*this, ModuleHandle, FEntries->GetVODCreateFunctionStatement,
                                            "GetVODCreateFunctionStatement", &Name, nullptr);
}
void TVODModule::CallGetCreateProcedureStatement(intptr_t ModuleHandle, const std::u16string& Name,
                                                 std::u16string& Statement) {
  Statement = VOD_MODULE_FORM(GetStatement)(*this, ModuleHandle, FEntries->GetVODCreateProcedureStatement,
                                            "GetVODCreateProcedureStatement", &Name, nullptr);
}
void TVODModule::CallGetCreateIndexStatement(intptr_t ModuleHandle, const std::u16string& TableName,
                                             const std::u16string& Name, std::u16string& Statement) {
  // The table comes first and the index name second, as the export expects. Both are plain texts,
  // so swapping them would compile.
  Statement = VOD_MODULE_FORM(GetStatement)(*this, ModuleHandle, FEntries->GetVODCreateIndexStatement,
                                            "GetVODCreateIndexStatement", &TableName, &Name);
}
void TVODModule::CallGetCreateTriggerStatement(intptr_t ModuleHandle, const std::u16string& TableName,
                                               const std::u16string& Name, std::u16string& Statement) {
  Statement = VOD_MODULE_FORM(GetStatement)(*this, ModuleHandle, FEntries->GetVODCreateTriggerStatement,
                                            "GetVODCreateTriggerStatement", &TableName, &Name);
}
void TVODModule::CallGetRowsToInsert(intptr_t ModuleHandle, const std::u16string& TableName,
                                     int32_t& RowsToInsert) {
  VOD_MODULE_FORM(GetRowsToInsert)(*this, ModuleHandle, TableName, RowsToInsert);
}
void TVODModule::CallGetInsertStatement(intptr_t ModuleHandle, const std::u16string& TableName,
                                        std::u16string& Statement) {
  Statement = VOD_MODULE_FORM(GetStatement)(*this, ModuleHandle, FEntries->GetVODInsertStatement,
                                            "GetVODInsertStatement", &TableName, nullptr);
}

// ----- object behaviour

int64_t TVODModule::GetLockOffset(TVODLockType LockType) const {
  // The slot determines the offset, so two modules with the same slot would block each other.
  // Other lock types have no region here and give 0, matched by a range of 0 in GetLockRange.
  if (LockType == ltShared || LockType == ltExclusive) return vod_lock_layout::ModuleLockOffset(FLockSlot);
  return 0;
}

int64_t TVODModule::GetLockRange(TVODLockType LockType) const {
  if (LockType == ltShared || LockType == ltExclusive) return vod_lock_layout::kRegionSize;
  return 0;
}

int64_t TVODModule::GetMemorySize() const {
  // A UTF-16 unit takes two bytes: a path of 30 units adds 60. The loaded library and the
  // parameter stream are not counted.
  return TVODLockableConfigObject::GetMemorySize() + 2 * static_cast<int64_t>(FPath.size());
}

void TVODModule::Assign(const TVODConfigObject& FromObject, bool CopyReferences) {
  TVODLockableConfigObject::Assign(FromObject, CopyReferences);
  // Of the module's own fields only the path is copied. The lock slot and the loaded library
  // belong to the single object and stay as they are. A source of another class contributes just
  // its common part.
  if (const auto* From = dynamic_cast<const TVODModule*>(&FromObject)) SetPath(From->FPath);
}

// Writes the common part, the path and the slot, in the order in which Load reads them; a new
// field must be added to both at the same place.
void TVODModule::Save(TVODMemoryStream& Stream, bool CRCOnly) {
  TVODLockableConfigObject::Save(Stream, CRCOnly);
  Stream.WriteString(FPath);
  // A slot is handed out at the first save that finds it still 0. It is set directly and not
  // through SetLockSlot, so that saving does not mark the object as modified.
  if (FLockSlot == 0 && Config() != nullptr && Config()->FixModuleLockSlot()) FLockSlot = Config()->GetNewModuleLockSlot();
  Stream.WriteInteger(FLockSlot);
}

// The path and slot are stored directly, without the setters, so these two assignments do not mark
// a freshly read module as modified.
void TVODModule::Load(TVODMemoryStream& Stream) {
  TVODLockableConfigObject::Load(Stream);
  Stream.ReadString(FPath);
  // Save always writes the slot, so every stream that holds modules (2.04
  // on) holds it: reading it regardless of FixModuleLockSlot keeps the rest
  // of the stream aligned. A slot of 0 is given a new one when saved.
  if (ConfigVersion() >= kVersion204) FLockSlot = Stream.ReadInteger();
}

// Builds the statement from name, path and optional description. With Restricted the PATH clause
// stays but holds an empty text, so the file's location is not shown.
std::u16string TVODModule::GetCreateSQL(bool, bool, bool Restricted) {
  std::u16string Result = u"CREATE MODULE " + QuoteName(Name()) + kSQLLineBreak + u"PATH " +
                          QuoteText(Restricted ? std::u16string() : FPath, u'\'');
  const std::u16string Description = TrimSQLText(this->Description());
  // A description that is empty after trimming adds no clause.
  if (!Description.empty()) Result += kSQLLineBreak + (u"DESCRIPTION " + QuoteText(Description, u'\''));
  return Result;
}

std::u16string TVODModule::GetDropSQL(bool, bool) { return u"DROP MODULE " + QuoteName(Name()); }

namespace {
// Names in one place the lists whose objects can refer to a module. Dependencies, renames and
// drops all go through it, so a new kind of user added here is covered by the three together.
template <typename Fn>
void ForEachModuleUser(TVODConfig* Config, Fn Action) {
  if (Config == nullptr) return;
  TVODConfigObjects* Lists[] = {Config->Databases(), Config->TextFilters(), Config->WordGenerators(),
                                Config->Migrators()};
  for (TVODConfigObjects* List : Lists)
    if (List != nullptr) Action(*List);
}
}  // namespace

void TVODModule::CollectDependencies() {
  ForEachModuleUser(Config(), [this](TVODConfigObjects& List) { List.AddDependency(this); });
}
void TVODModule::PropagateRename(const std::u16string& NewName) {
  ForEachModuleUser(Config(), [this, &NewName](TVODConfigObjects& List) { List.RenameReference(this, NewName); });
}
void TVODModule::PropagateDrop() {
  ForEachModuleUser(Config(), [this](TVODConfigObjects& List) { List.RemoveReference(this); });
}

// ============================================================ modules

std::unique_ptr<TVODConfigObject> TVODModules::CreateMember() { return std::make_unique<TVODModule>(Config()); }

void TVODModules::UnloadAllModules() {
  for (int32_t i = 0; i < Count(); ++i) Module(i)->ForceUnload();
}

// Builds one row of module information without raising the number of loaded libraries. Someone who
// is not an administrator gets an empty FilePath and a CreateSQL without the path, so the two must
// be kept in step.
TVODModuleInfoRow ModuleInfoRow(TVODModule& Module, bool Administrator) {
  TVODModuleInfoRow Row;
  Row.Name = Module.Name();
  Row.Description = Module.Description();
  if (Administrator) Row.FilePath = Module.Path();
  // The details below are filled for loaded modules only. Without this test the type and character
  // set questions would load every listed library.
  if (Module.ModuleLoaded()) {
    // Asking a loaded library takes a use and gives it back; nothing new
    // is loaded.
    Row.FileVersion = Module.ModuleVersion();
    Row.FileDescription = Module.ModuleDescription();
    Row.Type = Module.ModuleTypeName();
    Row.CharacterSet = Module.ModuleCharSetName();
  }
  Row.CreateSQL = Module.GetCreateSQL(false, false, !Administrator);
  Row.DropSQL = Module.DropSQL();
  return Row;
}
