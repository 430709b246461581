// A module library for the catalog's tests, built in several variants:
//   FIXTURE_TYPE           the one module type it accepts (100-400)
//   FIXTURE_NO_CHARSET     without "ValidateVODModuleCharacterSet"
//   FIXTURE_ANSI_ONLY      accepts only the ANSI character set
//   FIXTURE_NO_OUTPUT_TEXT without "GetVODOutputText"
//   FIXTURE_CALL_FAILS     the type's main call answers false
//   FIXTURE_BAD_LENGTH     hands back lengths larger than the buffer given
//   FIXTURE_NO_OBJECTS     a migrator without "GetVODObjectNames"
#define VOD_UNICODE
#include "engine/catalog/module_api.h"

#include <cstring>
#include <string>
#include <vector>

// C linkage keeps the function names unmangled so they can be looked up by name, and default
// visibility keeps them exported even when the library is built with hidden visibility.
#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The state of one open module. Texts and bytes produced by a call are kept here so that the
// separate length and data calls can read the same result.
struct Handle {
  std::u16string Output;
  std::u16string Error;
  // With type 100 this holds the results of the last successful CallVODRoutine, with type 400 the
  // bytes last given to SetVODParams.
  std::vector<uint8_t> Params;
  // Rows already fetched per table, indexed by TableIndex: 0 for Customers, 1 for Orders.
  int InsertCount[2] = {0, 0};
};

Handle g_NoHandle;  // the state a failed call on handle 0 reports from
VODModuleCallback g_Callback = nullptr;
VODHandle g_Instance = 0;

// A nonzero handle is the address of a Handle from OpenVODModule, so the reference is valid only
// until CloseVODModule. Every call made with handle 0 shares g_NoHandle.
Handle& H(VODHandle ModuleHandle) {
  return ModuleHandle != 0 ? *reinterpret_cast<Handle*>(ModuleHandle) : g_NoHandle;
}

// The two-call rule for a text the library hands back.
VODBoolean GiveText(const std::u16string& Text, VODChar* Buffer, VODInteger* Length) {
#ifdef FIXTURE_BAD_LENGTH
  (void)Text;
  // This variant copies nothing: the first call asks for room for 2 characters, the second claims
  // 1000000 were written.
  if (Buffer != nullptr) {
    *Length = 1000000;
    return 1;
  }
  *Length = 2;
  return 1;
#else
  // Without a buffer only the length is reported. Lengths count characters, not bytes, and include
  // no terminator.
  if (Buffer == nullptr) {
    *Length = static_cast<VODInteger>(Text.size());
    return 1;
  }
  // On input Length is the room in the buffer, on return the number of characters copied.
  // "Customers,Orders" has 16 characters, so a buffer of 10 receives "Customers," and Length
  // becomes 10. The cut is not reported as a failure.
  const size_t Count = Text.size() < static_cast<size_t>(*Length) ? Text.size() : static_cast<size_t>(*Length);
  std::memcpy(Buffer, Text.data(), Count * sizeof(VODChar));
  *Length = static_cast<VODInteger>(Count);
  return 1;
#endif
}

// Stores the message for GetVODModuleErrorMsg and returns 0, so a caller can fail with a single
// return statement. Successful calls do not clear the message. Some variants never call this,
// hence the attribute.
[[maybe_unused]] VODBoolean Fail(VODHandle ModuleHandle, const char16_t* Message) {
  H(ModuleHandle).Error = Message;
  return 0;
}

// Null becomes an empty string, because constructing a u16string from a null pointer is undefined.
[[maybe_unused]] std::u16string Str(const VODChar* Text) { return Text != nullptr ? std::u16string(Text) : std::u16string(); }

}  // namespace

EXPORT VODBoolean ValidateVODModule(VODInteger TypeOfModule) { return TypeOfModule == FIXTURE_TYPE; }

#ifndef FIXTURE_NO_CHARSET
EXPORT VODBoolean ValidateVODModuleCharacterSet(VODInteger CharacterSet) {
#ifdef FIXTURE_ANSI_ONLY
  // Only the answer differs in this variant; the texts are still handed over as 16-bit characters.
  return CharacterSet == VOD_CHARSET_ANSI;
#else
  return CharacterSet == VOD_CHARSET_UNICODE;
#endif
}
#endif

// Both values are global to the library, not kept per handle, and a later call replaces them.
// CallVODTextFilter notifies nobody until a callback has been set.
EXPORT VODBoolean SetVODModuleCallbackFunction(VODHandle Instance, VODModuleCallback Callback) {
  g_Instance = Instance;
  g_Callback = Callback;
  return 1;
}

// The caller owns the new Handle and has to give it back through CloseVODModule.
EXPORT VODBoolean OpenVODModule(VODHandle* ModuleHandle) {
  *ModuleHandle = reinterpret_cast<VODHandle>(new Handle());
  return 1;
}

// Reading does not clear the message, so the length call and the data call see the same text.
EXPORT VODBoolean GetVODModuleErrorMsg(VODHandle ModuleHandle, VODChar* ErrorMsg, VODInteger* ErrorMsgLength) {
  return GiveText(H(ModuleHandle).Error, ErrorMsg, ErrorMsgLength);
}

// Handle 0 becomes a null pointer, for which delete does nothing; g_NoHandle is never freed.
EXPORT VODBoolean CloseVODModule(VODHandle ModuleHandle) {
  delete reinterpret_cast<Handle*>(ModuleHandle);
  return 1;
}

#if FIXTURE_TYPE == 100
// One routine, "Total": every output, input/output and result parameter
// receives the sum of the Integer inputs (input and input/output). The
// parameters arrive as the engine's parameter stream: a count, then each
// with its type information and its value.
namespace {
// A cursor over the parameter stream whose failure is sticky: once a read does not fit, Ok stays
// false and later reads leave their target unchanged. This lets the caller read several fields and
// check Ok afterwards.
struct Reader {
  const uint8_t* Data;
  size_t Size;
  size_t At = 0;
  bool Ok = true;
  bool Take(void* Out, size_t N) {
    if (!Ok || At + N > Size) return Ok = false;
    // Copying instead of casting the pointer matters because the one-byte null flags leave later
    // integers at unaligned offsets.
    std::memcpy(Out, Data + At, N);
    At += N;
    return true;
  }
  int32_t I32() {
    // A failed read yields 0, so a result of 0 means something only while Ok is true.
    int32_t V = 0;
    Take(&V, 4);
    return V;
  }
};
// Appends the four bytes in the machine's own order, matching how Reader::I32 reads them.
void PutI32(std::vector<uint8_t>& Out, int32_t V) {
  const auto* B = reinterpret_cast<const uint8_t*>(&V);
  Out.insert(Out.end(), B, B + 4);
}
}  // namespace

// Sums first and writes afterwards, since an output may precede an input in the stream. With an
// input of 5, an input/output of 7 and a result parameter, Sum is 12 and Outputs is 2, so Params
// ends up with two entries of 12. GetVODOutputParams then hands them out.
EXPORT VODBoolean CallVODRoutine(VODHandle ModuleHandle, const VODChar* RoutineName, void* ParamData,
                                 VODInteger ParamDataSize) {
  if (Str(RoutineName) != u"Total") return Fail(ModuleHandle, u"Unknown routine");
  // Null data is treated as size 0, so reading the count fails and the call ends with "Bad
  // stream".
  Reader R{static_cast<const uint8_t*>(ParamData), ParamData != nullptr ? static_cast<size_t>(ParamDataSize) : 0};
  const int32_t Count = R.I32();
  int32_t Sum = 0;
  int32_t Outputs = 0;
  // Testing R.Ok stops the loop at the first short read, however large the announced count is.
  for (int32_t i = 0; i < Count && R.Ok; ++i) {
    const int32_t Type = R.I32();
    const int32_t NameLength = R.I32();
    // Names take two bytes per character. The test compares with the whole stream, not with what
    // is left; a skip beyond the end is caught by the next Take.
    if (NameLength < 0 || static_cast<size_t>(NameLength) * 2 > R.Size) return Fail(ModuleHandle, u"Bad stream");
    R.At += static_cast<size_t>(NameLength) * 2;
    const int32_t DataType = R.I32();
    // These four integers do not affect the sum and are read only to reach the null flag.
    for (int k = 0; k < 4; ++k) R.I32();
    // Starting at 1 makes a failed read look like a null value, so no value is read and the loop
    // ends on R.Ok.
    uint8_t Null = 1;
    R.Take(&Null, 1);
    if (Type == 2 || Type == 3 || Type == 4) ++Outputs;
    // A null parameter has no value bytes, so reading one would consume the start of the next
    // parameter. It has already been counted if it is an output.
    if (Null != 0) continue;
    // This applies to non-null outputs too, since the four-byte read below fits only this data
    // type.
    if (DataType != 6) return Fail(ModuleHandle, u"Only INTEGER parameters are summed");
    const int32_t Value = R.I32();
    if (Type == 1 || Type == 3) Sum += Value;
  }
  // Checked before Params is touched, so a failed call leaves the previous results in place.
  if (!R.Ok) return Fail(ModuleHandle, u"Bad stream");
  std::vector<uint8_t>& Out = H(ModuleHandle).Params;
  Out.clear();
  for (int32_t i = 0; i < Outputs; ++i) {
    // The null flag, here saying that a value follows. Each output therefore takes 5 bytes, and
    // two outputs take 10.
    Out.push_back(0);
    PutI32(Out, Sum);
  }
  return 1;
}

// Follows the same two-call pattern as GiveText, but sizes are in bytes.
EXPORT VODBoolean GetVODOutputParams(VODHandle ModuleHandle, void* ParamData, VODInteger* ParamDataSize) {
  const std::vector<uint8_t>& Out = H(ModuleHandle).Params;
  if (ParamData == nullptr) {
    *ParamDataSize = static_cast<VODInteger>(Out.size());
    return 1;
  }
  const size_t Count = Out.size() < static_cast<size_t>(*ParamDataSize) ? Out.size() : static_cast<size_t>(*ParamDataSize);
  std::memcpy(ParamData, Out.data(), Count);
  *ParamDataSize = static_cast<VODInteger>(Count);
  return 1;
}
#endif

#if FIXTURE_TYPE == 200
// Drops everything between "<" and ">" and tells the application through
// the callback how many characters it kept.
EXPORT VODBoolean CallVODTextFilter(VODHandle ModuleHandle, const VODChar* TypeName, const VODChar* TextData,
                                    VODInteger TextLength) {
#ifdef FIXTURE_CALL_FAILS
  (void)TypeName;
  (void)TextData;
  (void)TextLength;
  // Output stays as it was; the caller learns the reason from GetVODModuleErrorMsg.
  return Fail(ModuleHandle, u"The text cannot be filtered");
#else
  if (Str(TypeName) != u"HTML") return Fail(ModuleHandle, u"Unknown type");
  std::u16string Out;
  bool InTag = false;
  for (VODInteger i = 0; i < TextLength; ++i) {
    const char16_t C = TextData[i];
    // The brackets themselves are never kept: "a<b>c" gives "ac". A ">" outside a tag is dropped
    // as well, and a "<" that is never closed drops the rest of the text.
    if (C == u'<') InTag = true;
    else if (C == u'>') InTag = false;
    else if (!InTag) Out += C;
  }
  // Stored before the callback runs, so the result is already in place when the application is
  // notified.
  H(ModuleHandle).Output = Out;
  if (g_Callback != nullptr) {
    // The callback receives the address of this local, which is valid only during the call.
    VODInteger Size = static_cast<VODInteger>(Out.size());
    g_Callback(g_Instance, 7, 0, &Size);
  }
  return 1;
#endif
}

#ifndef FIXTURE_NO_OUTPUT_TEXT
// Reading leaves Output in place, so it can be fetched repeatedly until the next successful filter
// call replaces it.
EXPORT VODBoolean GetVODOutputText(VODHandle ModuleHandle, VODChar* TextData, VODInteger* TextLength) {
  return GiveText(H(ModuleHandle).Output, TextData, TextLength);
}
#endif
#endif

#if FIXTURE_TYPE == 300
// Words are runs of anything but blanks and commas, given in upper case.
EXPORT VODBoolean CallVODWordGenerator(VODHandle ModuleHandle, VODInteger Collation, const VODChar* TextData,
                                       VODInteger TextLength, VODChar* WordData, VODInteger WordLength,
                                       VODInteger* ResultWordLength, VODInteger* Position, VODBoolean SearchWords) {
  (void)Collation;
  (void)SearchWords;
  (void)ModuleHandle;
  // Position counts from 1 and carries the scan from call to call. For "ab, cd" the first call
  // from 1 returns "AB" and sets 3, the second skips the comma and blank, returns "CD" and sets 7,
  // and the third returns length 0.
  VODInteger P = *Position;
  if (P < 1) P = 1;
  auto Separator = [](char16_t C) { return C == u' ' || C == u','; };
  while (P <= TextLength && Separator(TextData[P - 1])) ++P;
  VODInteger Count = 0;
  while (P <= TextLength && !Separator(TextData[P - 1])) {
    char16_t C = TextData[P - 1];
    // Only a to z are converted; other letters pass through unchanged.
    if (C >= u'a' && C <= u'z') C = static_cast<char16_t>(C - 32);
#ifdef FIXTURE_BAD_LENGTH
    (void)WordLength;
    WordData[0] = C;
    // Any word found is reported as 5 characters longer than the buffer, though only the first
    // character is written.
    Count = WordLength + 5;
#else
    // Characters beyond the buffer are counted but not stored: with WordLength 3, "hello" stores
    // "HEL" and reports 5. Position still moves past the whole word.
    if (Count < WordLength) WordData[Count] = C;
    ++Count;
#endif
    ++P;
  }
  *ResultWordLength = Count;
  *Position = P;
  return 1;
}
#endif

#if FIXTURE_TYPE == 400
// A foreign database of two tables (Customers with 3 announced rows of
// which only 2 come, Orders with 1), one view, one function, one procedure.
namespace {
// The result indexes InsertCount, so -1 has to be ruled out first. Names must match exactly,
// including case.
int TableIndex(const std::u16string& Name) { return Name == u"Customers" ? 0 : Name == u"Orders" ? 1 : -1; }
}  // namespace

EXPORT VODBoolean GetVODParams(VODHandle ModuleHandle, void* ParamData, VODInteger* ParamDataSize) {
  Handle& State = H(ModuleHandle);
  if (ParamData == nullptr) {
    *ParamDataSize = static_cast<VODInteger>(State.Params.size());
    return 1;
  }
  const size_t Count =
      State.Params.size() < static_cast<size_t>(*ParamDataSize) ? State.Params.size() : static_cast<size_t>(*ParamDataSize);
  std::memcpy(ParamData, State.Params.data(), Count);
  *ParamDataSize = static_cast<VODInteger>(Count);
  return 1;
}

// Copies the bytes, replacing earlier ones, so the caller keeps its own buffer. Null data empties
// Params whatever size is given.
EXPORT VODBoolean SetVODParams(VODHandle ModuleHandle, void* ParamData, VODInteger ParamDataSize) {
  const auto* Bytes = static_cast<const uint8_t*>(ParamData);
  H(ModuleHandle).Params.assign(Bytes, Bytes + (ParamData != nullptr ? ParamDataSize : 0));
  return 1;
}

#ifndef FIXTURE_NO_OBJECTS
EXPORT VODBoolean GetVODObjectNames(VODHandle ModuleHandle, VODChar* ObjectNames, VODInteger* ObjectNamesLength) {
  (void)ModuleHandle;
  // Entries have the form name=type. The type of Orders is in lower case, so a reader has to
  // ignore case to see both tables as the same type.
  return GiveText(u"Customers=TABLE,Orders=table,CustView=VIEW", ObjectNames, ObjectNamesLength);
}

EXPORT VODBoolean GetVODCreateObjectStatement(VODHandle ModuleHandle, const VODChar* ObjectName,
                                              const VODChar* ObjectType, VODBoolean PostCreate,
                                              VODChar* Statement, VODInteger* StatementLength) {
  (void)ModuleHandle;
  std::u16string Text;
  // Only Orders has a statement for after creation; for other objects the call succeeds with
  // length 0.
  if (PostCreate) {
    if (Str(ObjectName) == u"Orders") Text = u"ALTER TABLE Orders ADD PRIMARY KEY";
  } else {
    Text = u"CREATE " + Str(ObjectType) + u" " + Str(ObjectName);
  }
  return GiveText(Text, Statement, StatementLength);
}
#endif

EXPORT VODBoolean GetVODTableNames(VODHandle ModuleHandle, VODChar* TableNames, VODInteger* TableNamesLength) {
  (void)ModuleHandle;
  return GiveText(u"Customers,Orders", TableNames, TableNamesLength);
}

EXPORT VODBoolean GetVODCreateTableStatement(VODHandle ModuleHandle, const VODChar* TableName,
                                             VODChar* Statement, VODInteger* StatementLength) {
  (void)ModuleHandle;
  // The name is not checked against the known tables, so any name yields a statement, unlike in
  // GetVODInsertStatement.
  return GiveText(u"CREATE TABLE " + Str(TableName), Statement, StatementLength);
}

EXPORT VODBoolean GetVODIndexNames(VODHandle ModuleHandle, const VODChar* TableName, VODChar* IndexNames,
                                   VODInteger* IndexNamesLength) {
  (void)ModuleHandle;
  return GiveText(Str(TableName) == u"Customers" ? u"ByName" : u"", IndexNames, IndexNamesLength);
}

EXPORT VODBoolean GetVODCreateIndexStatement(VODHandle ModuleHandle, const VODChar* TableName,
                                             const VODChar* IndexName, VODChar* Statement,
                                             VODInteger* StatementLength) {
  (void)ModuleHandle;
  // For the one index announced above this gives "CREATE INDEX ByName ON Customers".
  return GiveText(u"CREATE INDEX " + Str(IndexName) + u" ON " + Str(TableName), Statement, StatementLength);
}

EXPORT VODBoolean GetVODTriggerNames(VODHandle ModuleHandle, const VODChar* TableName, VODChar* TriggerNames,
                                     VODInteger* TriggerNamesLength) {
  (void)ModuleHandle;
  return GiveText(Str(TableName) == u"Orders" ? u"Stamp" : u"", TriggerNames, TriggerNamesLength);
}

EXPORT VODBoolean GetVODCreateTriggerStatement(VODHandle ModuleHandle, const VODChar* TableName,
                                               const VODChar* TriggerName, VODChar* Statement,
                                               VODInteger* StatementLength) {
  (void)ModuleHandle;
  return GiveText(u"CREATE TRIGGER " + Str(TriggerName) + u" ON " + Str(TableName), Statement, StatementLength);
}

EXPORT VODBoolean GetVODViewNames(VODHandle ModuleHandle, VODChar* ViewNames, VODInteger* ViewNamesLength) {
  (void)ModuleHandle;
  return GiveText(u"CustView", ViewNames, ViewNamesLength);
}

EXPORT VODBoolean GetVODCreateViewStatement(VODHandle ModuleHandle, const VODChar* ViewName, VODChar* Statement,
                                            VODInteger* StatementLength) {
  (void)ModuleHandle;
  return GiveText(u"CREATE VIEW " + Str(ViewName), Statement, StatementLength);
}

EXPORT VODBoolean GetVODFunctionNames(VODHandle ModuleHandle, VODChar* Names, VODInteger* NamesLength) {
  (void)ModuleHandle;
  return GiveText(u"Tax", Names, NamesLength);
}

EXPORT VODBoolean GetVODCreateFunctionStatement(VODHandle ModuleHandle, const VODChar* Name, VODChar* Statement,
                                                VODInteger* StatementLength) {
  (void)ModuleHandle;
  return GiveText(u"CREATE FUNCTION " + Str(Name), Statement, StatementLength);
}

EXPORT VODBoolean GetVODProcedureNames(VODHandle ModuleHandle, VODChar* Names, VODInteger* NamesLength) {
  (void)ModuleHandle;
  return GiveText(u"Purge", Names, NamesLength);
}

EXPORT VODBoolean GetVODCreateProcedureStatement(VODHandle ModuleHandle, const VODChar* Name, VODChar* Statement,
                                                 VODInteger* StatementLength) {
  (void)ModuleHandle;
  return GiveText(u"CREATE PROCEDURE " + Str(Name), Statement, StatementLength);
}

EXPORT VODBoolean GetVODRowsToInsert(VODHandle ModuleHandle, const VODChar* TableName, VODInteger* RowsToInsert) {
  (void)ModuleHandle;
  // An unknown table is announced with 0 rows and is no failure here, whereas
  // GetVODInsertStatement refuses it.
  const int Index = TableIndex(Str(TableName));
  *RowsToInsert = Index == 0 ? 3 : Index == 1 ? 1 : 0;
  return 1;
}

// Customers announces 3 rows but delivers 2, then an empty statement.
EXPORT VODBoolean GetVODInsertStatement(VODHandle ModuleHandle, const VODChar* TableName, VODChar* Statement,
                                        VODInteger* StatementLength) {
  const int Index = TableIndex(Str(TableName));
  // Must come before InsertCount is indexed, because an unknown table has index -1.
  if (Index < 0) return Fail(ModuleHandle, u"Unknown table");
  std::u16string Text;
  // The count belongs to the handle and is never reset, so reading the rows again takes a newly
  // opened handle.
  int& Done = H(ModuleHandle).InsertCount[Index];
  const int Limit = Index == 0 ? 2 : 1;
  // Rows are numbered from 1: Done 0 gives "ROW 1" and Done 1 gives "ROW 2". At the limit Text
  // stays empty.
  if (Done < Limit) Text = u"INSERT INTO " + Str(TableName) + u" ROW " + std::u16string(1, static_cast<char16_t>(u'1' + Done));
  // The row counts once it has been fetched, on the second call.
  if (Statement != nullptr && !Text.empty()) ++Done;
  // Text was built before Done advanced, so the length call and the data call describe the same
  // row.
  return GiveText(Text, Statement, StatementLength);
}
#endif
