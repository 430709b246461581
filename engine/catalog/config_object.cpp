/*
 * Implements the behaviour shared by configuration and catalog objects: names, IDs, error texts,
 * copying, the stored form and dependency tracking. Name changes pass through ReplaceName, so that
 * the parent hears of them, and the property setters report to the configuration through
 * SetModified. Dependencies are collected by subclass hooks on first need and kept until they are
 * reset, with one flag per object that stops circular references from recursing without end. Free
 * functions at the end map privilege numbers to names and character sets to block sizes.
 */
#include "engine/catalog/config_object.h"

#include <typeinfo>
#include <utility>

#include "engine/catalog/config_objects.h"
#include "engine/catalog/vod_config.h"
#include "engine/foundation/data_types.h"
#include "engine/foundation/scope_guard.h"
#include "engine/foundation/string_utils.h"
#include "engine/foundation/vod_exception.h"

namespace {

// Only the blank character counts, so a trailing tab stays. A text of nothing but blanks becomes
// empty.
std::u16string TrimTrailingBlanks(std::u16string_view Text) {
  size_t Length = Text.size();
  while (Length > 0 && Text[Length - 1] == u' ') --Length;
  return std::u16string(Text.substr(0, Length));
}

// Clears a re-entry guard whether the guarded work completes or raises.
class TGuardFlag {
 public:
  // The earlier value of the flag is not remembered. Callers must test the flag before making a
  // guard, because a nested guard would clear it while the outer work is still running.
  explicit TGuardFlag(bool& Flag) : FFlag(Flag) { FFlag = true; }
  ~TGuardFlag() { FFlag = false; }
  TGuardFlag(const TGuardFlag&) = delete;
  TGuardFlag& operator=(const TGuardFlag&) = delete;

 private:
  bool& FFlag;
};

}  // namespace

TVODConfigObject::TVODConfigObject(TVODConfig* OwnerConfig) : FConfig(OwnerConfig) {}

TVODConfigObject::~TVODConfigObject() = default;

// ----- properties

void TVODConfigObject::SetID(int32_t Value) {
  if (Value == FID) return;
  FID = Value;
  SetModified(true);
}

void TVODConfigObject::SetName(std::u16string_view Value) {
  // The comparison uses the text before trimming: setting "T " over "T" keeps the name and tells
  // the parent nothing, but still counts as a modification.
  if (Value == FName) return;
  ReplaceName(TrimTrailingBlanks(Value));
  SetModified(true);
}

// Unlike SetName, this neither trims the text nor marks the configuration modified.
void TVODConfigObject::StoreName(std::u16string Value) { ReplaceName(std::move(Value)); }

void TVODConfigObject::ReplaceName(std::u16string Value) {
  if (Value == FName) return;
  // The new name is in place before the parent is told, and the old one is passed along so that
  // the parent can find what it filed under it. A change of case alone counts as a change.
  std::u16string OldName = std::exchange(FName, std::move(Value));
  if (FParent != nullptr) FParent->MemberNameChanged(*this, OldName);
}

void TVODConfigObject::SetDescription(std::u16string_view Value) {
  if (Value == FDescription) return;
  FDescription = Value;
  SetModified(true);
}

// Without a configuration the result is -1, a character set for which the block size functions
// below return 0.
int32_t TVODConfigObject::GetConfigCharacterSet() const { return FConfig ? FConfig->CharacterSet() : -1; }

int64_t TVODConfigObject::GetConfigVersion() const { return FConfig ? FConfig->Version().Raw() : 0; }

bool TVODConfigObject::GetModified() const { return FConfig ? FConfig->Modified() : false; }

void TVODConfigObject::SetModified(bool Value) {
  if (FConfig == nullptr || FParent == nullptr) return;
  if (FSystemObject || FTemporary || FTemporaryForSession) return;
  FConfig->SetModified(Value);
}

std::u16string TVODConfigObject::GetParentName() const {
  if (FParent == nullptr) return {};
  // A collection is not named as a parent but asked for its own. A column's parent is the column
  // list, whose parent is the table, so the column reports the table's name. GetParentTypeName
  // takes the same path, which keeps type and name in step.
  if (dynamic_cast<const TVODConfigObjects*>(FParent) != nullptr) return FParent->ParentName();
  return FParent->Name();
}

std::u16string TVODConfigObject::GetParentTypeName() const {
  if (FParent == nullptr) return {};
  if (dynamic_cast<const TVODConfigObjects*>(FParent) != nullptr) return FParent->ParentTypeName();
  return FParent->TypeName();
}

bool TVODConfigObject::HasNamedParent() const { return !ParentTypeName().empty() && !ParentName().empty(); }

uint32_t TVODConfigObject::CRC32() {
  TVODMemoryStream Stream(ConfigCharacterSet());
  Stream.SetBlockSize(16384);
  // The checksum form leaves out the ID, the description and the read-only flag, while the name
  // and the hidden flag still count.
  Save(Stream, true);
  return Stream.CalculateCRC32(0);
}

int64_t TVODConfigObject::GetMemorySize() const {
  int64_t Size = static_cast<int64_t>(sizeof(TVODConfigObject)) +
                 2 * static_cast<int64_t>(FName.size() + FInternalName.size() + FDescription.size());
  if (FDependencies) Size += FDependencies->MemorySize();
  return Size;
}

// ----- errors

void TVODConfigObject::RaiseObjectError(int32_t Code, std::u16string_view Short, std::u16string_view Long,
                                        std::vector<std::u16string> Args, size_t LeadingArgs) const {
  if (HasNamedParent()) {
    // The parent's type and name go in after the leading arguments, where the long template
    // expects them. With LeadingArgs 2, {column, X} becomes {column, X, table, T}. LeadingArgs
    // must not exceed the number of arguments.
    Args.insert(Args.begin() + static_cast<std::ptrdiff_t>(LeadingArgs), {ParentTypeName(), ParentName()});
    throw EVODException(Code, FormatEngineText(Long, Args));
  }
  throw EVODException(Code, FormatEngineText(Short, Args));
}

void TVODConfigObject::RaiseMetadataError(const std::u16string& Message, int32_t Line, int32_t Column) const {
  // The arguments must follow the order of the placeholders: type, name, then the parent's type
  // and name if there is one, and the message last.
  std::vector<std::u16string> Args{TypeName(), Name()};
  if (HasNamedParent()) {
    Args.push_back(ParentTypeName());
    Args.push_back(ParentName());
    Args.push_back(Message);
    throw EVODException(vod_error::Metadata,
                        FormatEngineText(u"There is an error in the metadata for the %s %s in the %s %s (%s)", Args),
                        Line, Column);
  }
  Args.push_back(Message);
  throw EVODException(vod_error::Metadata,
                      FormatEngineText(u"There is an error in the metadata for the %s %s (%s)", Args), Line, Column);
}

void TVODConfigObject::RaiseInvalidIdentifierError(const std::u16string& Text) const {
  RaiseObjectError(vod_error::InvalidIdentifier, u"Invalid %s identifier '%s'", u"Invalid %s identifier '%s' in the %s %s",
                   {TypeName(), Text}, 2);
}

void TVODConfigObject::RaiseSystemObjectError() const {
  RaiseObjectError(
      vod_error::SystemObject,
      u"This operation cannot be performed on the system %s %s or any privileges granted to it",
      u"This operation cannot be performed on the system %s %s in the %s %s or any privileges granted to it",
      {TypeName(), Name()}, 2);
}

// Called on the object being changed, with Dependent as the one that still refers to it.
// OperationName completes "cannot be", so it has to be a participle such as "dropped".
void TVODConfigObject::RaiseDependencyError(TVODConfigObject& Dependent, const std::u16string& OperationName) {
  const bool DependentHasParent = Dependent.HasNamedParent();
  const bool ObjectHasParent = HasNamedParent();
  // The same two flags decide which arguments are added and which template is used, so the counts
  // agree: 5 with no named parent, 7 with one and 9 with both.
  std::vector<std::u16string> Args{TypeName(), Name()};
  if (ObjectHasParent) {
    Args.push_back(ParentTypeName());
    Args.push_back(ParentName());
  }
  Args.push_back(OperationName);
  Args.push_back(Dependent.TypeName());
  Args.push_back(Dependent.Name());
  if (DependentHasParent) {
    Args.push_back(Dependent.ParentTypeName());
    Args.push_back(Dependent.ParentName());
  }
  const char16_t* Template;
  if (DependentHasParent && ObjectHasParent)
    Template = u"The %s %s in the %s %s cannot be %s because it is still referenced by the %s %s in the %s %s";
  else if (DependentHasParent)
    Template = u"The %s %s cannot be %s because it is still referenced by the %s %s in the %s %s";
  else if (ObjectHasParent)
    Template = u"The %s %s in the %s %s cannot be %s because it is still referenced by the %s %s";
  else
    Template = u"The %s %s cannot be %s because it is still referenced by the %s %s";
  throw EVODException(vod_error::StillReferenced, FormatEngineText(Template, Args));
}

void TVODConfigObject::CheckSystemObject() const {
  if (FSystemObject) RaiseSystemObjectError();
}

void TVODConfigObject::CheckVersion(int64_t ScaledVersion) const {
  // The engine's own version is accepted: 20500 passes and 20501 raises.
  if (ScaledVersion > kEngineCatalogVersion)
    RaiseMetadataError(u"The object has been updated by a newer version of the engine", 0, 0);
}

// ----- naming

bool TVODConfigObject::IsValidIdentifier(std::u16string_view Text) const { return IsValidObjectName(Text); }

void TVODConfigObject::ValidateName(const std::u16string& Text) const {
  // An empty name is settled before any other check: it is an error where a name is required and
  // accepted everywhere else, even with name validation on.
  if (Text.empty()) {
    if (NameRequired()) RaiseInvalidIdentifierError(Text);
    return;
  }
  if (!NameValidation()) return;
  // A permanent name of 40 characters passes and one of 41 is refused. A temporary object escapes
  // only the length limit and must still be a valid identifier.
  if (!IsValidIdentifier(Text) ||
      (!FTemporary && static_cast<int32_t>(Text.size()) > kMaxObjectNameLength))
    RaiseInvalidIdentifierError(Text);
}

void TVODConfigObject::Validate() { ValidateName(Name()); }

// ----- identity

void TVODConfigObject::AssignID() {
  // An ID of 0 means none has been given, so an existing ID is kept. Without a configuration the
  // ID stays 0.
  if (FConfig != nullptr && FID == 0) SetID(FConfig->GetNextID());
}

void TVODConfigObject::ResetID() {
  const int32_t OldID = FID;
  // The ID must be cleared first because AssignID fills only a zero ID. If the old ID is 7 and the
  // next is 12, the object shows 7 again while its dependents are told about 12, and then takes
  // 12.
  FID = 0;
  AssignID();
  const int32_t NewID = FID;
  // Dependents are told while the object still shows its old ID; it takes
  // the new one whether or not they all follow.
  FID = OldID;
  TVODScopeGuard TakeNewID([this, NewID] { FID = NewID; });
  PropagateIDChange(NewID);
}

int32_t TVODConfigObject::PeekID(TVODMemoryStream& Stream) {
  const int32_t Saved = Stream.Position();
  const int32_t Result = Stream.ReadInteger();
  Stream.SetPosition(Saved);
  return Result;
}

// ----- copy, comparison, stored form

void TVODConfigObject::Reset() { ResetDependencies(); }

void TVODConfigObject::Assign(const TVODConfigObject& FromObject, bool CopyReferences) {
  (void)CopyReferences;
  FPosition = FromObject.FPosition;
  FID = FromObject.FID;
  // Going through ReplaceName lets a parent follow the new name. The other fields are set
  // directly, and a single SetModified after them covers the whole copy.
  ReplaceName(FromObject.FName);
  FDescription = FromObject.FDescription;
  FHidden = FromObject.FHidden;
  FReadOnly = FromObject.FReadOnly;
  SetModified(true);
  // What was collected belonged to the former definition, so the next request has to collect
  // again.
  ResetDependencies();
}

bool TVODConfigObject::Compare(const TVODConfigObject& ObjectToCompare, bool CompareID) const {
  // Names are compared ignoring case but descriptions exactly. Position and the hidden and
  // read-only flags play no part.
  if (!SameTextIgnoreCase(Name(), ObjectToCompare.Name())) return false;
  if (FDescription != ObjectToCompare.FDescription) return false;
  return !CompareID || FID == ObjectToCompare.FID;
}

bool TVODConfigObject::Same(const TVODConfigObject& ObjectToCompare) const {
  // typeid looks at the actual classes, so an object of a derived class is never the same as one
  // of its base.
  return typeid(*this) == typeid(ObjectToCompare) && SameTextIgnoreCase(Name(), ObjectToCompare.Name());
}

// Load reads these fields in the same order, so the two must change together. Only the full form
// can be loaded back, since the checksum form lacks fields that Load expects.
void TVODConfigObject::Save(TVODMemoryStream& Stream, bool CRCOnly) {
  if (!CRCOnly) Stream.WriteInteger(FID);
  // An object that needs no name stores neither name nor description, so NameRequired must give
  // the same answer at load time or the later fields are read from the wrong place.
  if (NameRequired()) {
    Stream.WriteString(FName);
    if (!CRCOnly) Stream.WriteString(FDescription);
  }
  Stream.WriteBoolean(FHidden);
  if (!CRCOnly) Stream.WriteBoolean(FReadOnly);
}

void TVODConfigObject::Load(TVODMemoryStream& Stream) {
  FID = Stream.ReadInteger();
  if (NameRequired()) {
    std::u16string Loaded;
    Stream.ReadString(Loaded);
    // The parent is told of the loaded name, but nothing here marks the configuration modified.
    ReplaceName(std::move(Loaded));
    // The internal name is not stored. After loading it equals the stored name.
    FInternalName = FName;
    Stream.ReadString(FDescription);
  }
  FHidden = Stream.ReadBoolean();
  FReadOnly = Stream.ReadBoolean();
  ResetDependencies();
  FLoaded = true;
}

std::u16string TVODConfigObject::GetCreateSQL(bool, bool, bool) { return {}; }

std::u16string TVODConfigObject::GetDropSQL(bool, bool) { return {}; }

std::u16string TVODConfigObject::TrimSQLText(std::u16string_view Text) {
  // Blanks are removed once, before the line breaks, so blanks in front of a line break survive:
  // "A", a blank, CR LF and two more blanks become "A" and one blank. A lone LF is kept.
  std::u16string Result = TrimTrailingBlanks(Text);
  while (Result.size() >= 2 && Result.compare(Result.size() - 2, 2, u"\r\n") == 0) Result.resize(Result.size() - 2);
  return Result;
}

// ----- dependencies

TVODSelectedConfigObjects& TVODConfigObject::GetDependencies() {
  // The selection is made on first use, so objects that nobody asks about carry only a null
  // pointer.
  if (!FDependencies) {
    FDependencies = std::make_unique<TVODSelectedConfigObjects>(FConfig);
    FDependencies->SetParent(this);
  }
  return *FDependencies;
}

// Emptying the selection also clears the flag, which makes the next UpdateDependencies collect
// afresh.
void TVODConfigObject::ResetDependencies() {
  if (FDependencies) FDependencies->Clear();
  FDependenciesSet = false;
}

// This reports only what has been collected so far. Callers that need a current answer run
// UpdateDependencies first.
bool TVODConfigObject::GetHasDependencies() { return FDependencies && FDependencies->Count() > 0; }

void TVODConfigObject::UpdateDependencies() {
  // The second test ends a circular chain: a call that comes back to this object while it is still
  // collecting returns at once.
  if (FDependenciesSet || FProcessingDependencies) return;
  {
    TGuardFlag Guard(FProcessingDependencies);
    CollectDependencies();
    if (FDependencies && FDependencies->Count() > 0) {
      // Sorting by ID puts entries for the same object next to each other before duplicates are
      // removed.
      FDependencies->SortByID();
      FDependencies->RemoveDuplicates();
    }
  }
  // Reached only if collecting succeeded. After an exception the flag stays false and the next
  // call tries again.
  FDependenciesSet = true;
}

void TVODConfigObject::CheckDependencies(const std::u16string& OperationName) {
  UpdateDependencies();
  // Only one dependent is named in the error, the first in ID order, even when several exist.
  if (HasDependencies()) RaiseDependencyError(*FDependencies->ConfigObject(0), OperationName);
}

void TVODConfigObject::AlterDependencies(const std::u16string& NewName) {
  if (FProcessingDependencies) return;
  // Renaming can travel around a circle of references and return here, where the test above then
  // stops it. The guard lifts the flag again even if a dependent raises.
  TGuardFlag Guard(FProcessingDependencies);
  PropagateRename(NewName);
}

void TVODConfigObject::DropDependencies() {
  if (FProcessingDependencies) return;
  {
    TGuardFlag Guard(FProcessingDependencies);
    PropagateDrop();
  }
  // Dropping references makes the collected set out of date, so it is marked for collecting again.
  FDependenciesSet = false;
}

bool TVODConfigObject::DependencyExists(TVODConfigObject* SourceObject, bool OrderedOnly) {
  UpdateDependencies();
  // The flag is still set here only when an outer call on this same object is running, which means
  // a cycle has closed. This test must come before the guard below, which would otherwise clear
  // the outer call's flag.
  if (FProcessingDependencies) return false;
  if (!FDependencies) return false;
  TGuardFlag Guard(FProcessingDependencies);
  for (int32_t i = 0; i < FDependencies->Count(); ++i) {
    TVODConfigObject* Dependency = FDependencies->ConfigObject(i);
    // With OrderedOnly, dependents whose order is not 0 are passed over.
    if (OrderedOnly && Dependency->DependencyOrder() != 0) continue;
    if (Dependency->MatchesDependency(SourceObject)) return true;
  }
  return false;
}

bool TVODConfigObject::GetHasMutualDependencies() {
  UpdateDependencies();
  if (!HasDependencies()) return false;
  for (int32_t i = 0; i < FDependencies->Count(); ++i) {
    TVODConfigObject* Parent = FDependencies->ConfigObject(i)->DependencyParentObject();
    // The dependents refer to this object, so the question is whether this object also refers to
    // one of them or its dependency parent. If B refers to A and A refers to B, A finds B among
    // its dependents and B finds A among its own.
    if (Parent->DependencyExists(this, false)) return true;
  }
  return false;
}

bool TVODConfigObject::MatchesDependency(TVODConfigObject* Other) {
  if (Other == this) return true;
  TVODConfigObject* DependencyParent = DependencyParentObject();
  // By default an object is its own dependency parent, and then only identity counts. A subclass
  // that names another object also matches that one.
  return DependencyParent != this && Other == DependencyParent;
}

void TVODConfigObject::AddToSelection(TVODSelectedConfigObjects& Selection) {
  // Hidden objects never enter a selection. The others start with order 0, which clears any order
  // left from earlier use.
  if (FHidden) return;
  FDependencyOrder = 0;
  Selection.Add(this);
}

// ----- shared routines

std::u16string GetPrivilegeName(int32_t Number) {
  // The place in this table is the privilege number, so the order must match the kPrivilege
  // constants, from Select at 0 to All at 11.
  static const char16_t* const Names[] = {u"Select", u"Insert",   u"Update", u"Delete",  u"Create",  u"Alter",
                                          u"Drop",   u"Maintain", u"Backup", u"Restore", u"Execute", u"All"};
  if (Number < 0 || Number > 11) return {};
  return Names[Number];
}

int32_t GetPrivilegeNumber(std::u16string_view Name) {
  for (int32_t i = 0; i <= 11; ++i)
    if (SameTextIgnoreCase(GetPrivilegeName(i), Name)) return i;
  return -1;
}

namespace {
// Any other character set gives 0, including the -1 of an object without a configuration.
int32_t ByCharacterSet(int32_t CharacterSet, int32_t Ansi, int32_t Unicode) {
  if (CharacterSet == kCharacterSetAnsi) return Ansi;
  if (CharacterSet == kCharacterSetUnicode) return Unicode;
  return 0;
}
}  // namespace

// In each of these pairs the Unicode size is twice the ANSI one, as with 8192 against 4096 here.
int32_t DefaultIndexPageSize(int32_t CharacterSet) { return ByCharacterSet(CharacterSet, 4096, 8192); }
int32_t MinIndexPageSize(int32_t CharacterSet) { return ByCharacterSet(CharacterSet, 1024, 2048); }
int32_t DefaultBlobBlockSize(int32_t CharacterSet) { return ByCharacterSet(CharacterSet, 512, 1024); }
int32_t MinBlobBlockSize(int32_t CharacterSet) { return ByCharacterSet(CharacterSet, 64, 128); }
int32_t DefaultPublishBlockSize(int32_t CharacterSet) { return ByCharacterSet(CharacterSet, 512, 1024); }
int32_t MinPublishBlockSize(int32_t CharacterSet) { return ByCharacterSet(CharacterSet, 64, 128); }
