/*
 * Runs text filters and word generators, catalog objects that do their work by calling an external
 * module. Each holds a TVODModuleClient, which finds the module by its stored name, caches the
 * pointer and keeps one handle open between calls. A filtering or word call opens the handle on
 * first use, so no separate open is needed, and CloseModule or the client's destructor gives it
 * back. Only names are saved, copied and compared; pointer and handle are run-time state. The
 * collections pick a filter by its type and close the handles of their members.
 */
#include "engine/catalog/text_filters.h"

#include "engine/catalog/modules.h"
#include "engine/catalog/vod_config.h"
#include "engine/foundation/dropped_errors.h"
#include "engine/foundation/string_utils.h"
#include "engine/foundation/vod_exception.h"

namespace {

std::u16string QuoteName(std::u16string_view Name) { return QuoteText(Name, u'"'); }

// The clause brings its own leading line break, so callers append it unconditionally. A
// description that trims to nothing gives an empty string and adds no line at all.
std::u16string DescriptionClause(const TVODConfigObject& Object) {
  const std::u16string Description = TVODConfigObject::TrimSQLText(Object.Description());
  if (Description.empty()) return {};
  return kSQLLineBreak + (u"DESCRIPTION " + QuoteText(Description, u'\''));
}

}  // namespace

// ============================================================ client

TVODModuleClient::~TVODModuleClient() {
  // CloseModule can throw, for instance when the module must be looked up again by name, and an
  // exception leaving a destructor would end the process.
  try {
    CloseModule();
  } catch (...) {
    // Nothing can be reported from a destructor; the handle is gone.
    NoteDroppedError("TVODModuleClient::~TVODModuleClient");
  }
}

// The pointer is cached until SetModule or ForgetModule replaces it. A missing configuration, or
// one without a module list, raises the same error as an unknown name, so callers need no null
// check for those cases.
TVODModule* TVODModuleClient::Module() {
  if (FModule != nullptr) return FModule;
  TVODConfig* Config = FOwner.Config();
  auto* Modules = Config != nullptr ? dynamic_cast<TVODModules*>(Config->Modules()) : nullptr;
  if (Modules == nullptr)
    throw EVODException(vod_error::DoesNotExist,
                        FormatEngineText(u"The %s %s does not exist", {u"module", FModuleName}));
  FModule = static_cast<TVODModule*>(Modules->FindByName(FModuleName, true));
  return FModule;
}

// Passing null drops only the cached pointer: the name stays, and the next Module() call searches
// for it again. The name comparison is exact, so a change from "tags" to "Tags" is stored and
// marks the owner modified.
void TVODModuleClient::SetModule(TVODModule* Value) {
  FModule = Value;
  if (Value != nullptr && Value->Name() != FModuleName) {
    FModuleName = Value->Name();
    FOwner.SetModified(true);
  }
}

void TVODModuleClient::OpenModule() {
  if (FModuleHandle != 0) return;
  TVODModule* M = Module();
  // The load stands outside the try, so the catch releases a module use only after one was really
  // taken.
  M->LoadModule(FModuleType);
  try {
    FModuleHandle = M->OpenModule();
  } catch (...) {
    // A failed open must leave the client as closed as before, handle 0 and no use held, so that
    // the next call can try again from the start.
    FModuleHandle = 0;
    M->UnloadModule();
    throw;
  }
}

void TVODModuleClient::CloseModule() {
  if (FModuleHandle == 0) return;
  TVODModule* M = Module();
  try {
    M->CloseModule(FModuleHandle);
  } catch (...) {
    // Even when closing fails, the handle is forgotten and the use released. A second CloseModule
    // then stops at the guard and can't release the same use twice.
    FModuleHandle = 0;
    M->UnloadModule();
    throw;
  }
  M->UnloadModule();
}

// The cast comes first and also rejects null, so Name() is read only from a real module. Names
// match regardless of letter case.
bool TVODModuleClient::Names(TVODConfigObject* ReferencedObject) const {
  return dynamic_cast<TVODModule*>(ReferencedObject) != nullptr &&
         SameTextIgnoreCase(ReferencedObject->Name(), FModuleName);
}

void TVODModuleClient::AddDependency(TVODConfigObject* ReferencedObject) {
  if (Names(ReferencedObject)) ReferencedObject->Dependencies().Add(&FOwner);
}

// The match is made against the module's present name, so this must run before the module itself
// takes NewName. The result tells whether this object named that module.
bool TVODModuleClient::RenameReference(TVODConfigObject* ReferencedObject, const std::u16string& NewName) {
  if (!Names(ReferencedObject)) return false;
  FModuleName = NewName;
  FOwner.SetModified(true);
  return true;
}

// ============================================================ text filter

TVODTextFilter::TVODTextFilter(TVODConfig* OwnerConfig)
    : TVODConfigObject(OwnerConfig), FClient(*this, kModuleTextFilter) {}

TVODTextFilter::~TVODTextFilter() = default;

void TVODTextFilter::SetFilterType(std::u16string_view Value) {
  if (SameTextIgnoreCase(FFilterType, Value)) return;
  FFilterType = Value;
  SetModified(true);
}

void TVODTextFilter::FilterText(int32_t Collation, const std::u16string& Type, const std::u16string& TextToFilter,
                                std::u16string& FilteredText) {
  // The handle must be open before ModuleHandle() is passed on. The filtered text is left in the
  // module object, not returned by the call, so it is read directly afterwards.
  FClient.OpenModule();
  TVODModule* M = FClient.Module();
  M->CallTextFilter(FClient.ModuleHandle(), Collation, Type, TextToFilter);
  FilteredText = M->Text();
}

// Drops the cached pointer but keeps the name and any open handle. The next use finds the module
// by name again.
void TVODTextFilter::ResetDependencies() {
  TVODConfigObject::ResetDependencies();
  FClient.ForgetModule();
}

int64_t TVODTextFilter::GetMemorySize() const {
  // UTF-16 text takes two bytes per unit: type "HTML" and module "Tags" add 2 * (4 + 4) = 16
  // bytes.
  return TVODConfigObject::GetMemorySize() + 2 * static_cast<int64_t>(FFilterType.size() + ModuleName().size());
}

void TVODTextFilter::Assign(const TVODConfigObject& FromObject, bool CopyReferences) {
  TVODConfigObject::Assign(FromObject, CopyReferences);
  if (const auto* From = dynamic_cast<const TVODTextFilter*>(&FromObject)) {
    // The fields are written directly, since SetFilterType would ignore a source type that differs
    // only in case, such as "Html" against "HTML".
    FClient.StoreModuleName(From->ModuleName());
    FFilterType = From->FFilterType;
  }
}

// The module name is compared without regard to case, the filter type exactly, so "Html" and
// "HTML" make two filters differ here although FindByType treats them as one type.
bool TVODTextFilter::Compare(const TVODConfigObject& ObjectToCompare, bool CompareID) const {
  if (!TVODConfigObject::Compare(ObjectToCompare, CompareID)) return false;
  if (const auto* Other = dynamic_cast<const TVODTextFilter*>(&ObjectToCompare))
    return SameTextIgnoreCase(ModuleName(), Other->ModuleName()) && FFilterType == Other->FFilterType;
  return true;
}

// The order of the fields is the stream format: base fields, type, module name. Load reads them in
// the same order, so the two must change together.
void TVODTextFilter::Save(TVODMemoryStream& Stream, bool CRCOnly) {
  TVODConfigObject::Save(Stream, CRCOnly);
  Stream.WriteString(FFilterType);
  Stream.WriteString(ModuleName());
}

void TVODTextFilter::Load(TVODMemoryStream& Stream) {
  TVODConfigObject::Load(Stream);
  Stream.ReadString(FFilterType);
  std::u16string Name;
  Stream.ReadString(Name);
  FClient.StoreModuleName(std::move(Name));
  // A pointer cached before loading may belong to the former name.
  FClient.ForgetModule();
}

// The module is resolved here, so a missing one raises an error instead of yielding a statement.
// The name is written in the module's own spelling.
std::u16string TVODTextFilter::GetCreateSQL(bool, bool, bool) {
  return u"CREATE TEXT FILTER " + QuoteName(Name()) + kSQLLineBreak + u"TYPE " + QuoteText(FFilterType, u'\'') +
         kSQLLineBreak + u"MODULE " + QuoteName(Module()->Name()) + DescriptionClause(*this);
}

std::u16string TVODTextFilter::GetDropSQL(bool, bool) { return u"DROP TEXT FILTER " + QuoteName(Name()); }

// ============================================================ word generator

TVODWordGenerator::TVODWordGenerator(TVODConfig* OwnerConfig)
    : TVODConfigObject(OwnerConfig), FClient(*this, kModuleWordGenerator) {}

TVODWordGenerator::~TVODWordGenerator() = default;

void TVODWordGenerator::GetNextTextIndexWord(int32_t Collation, const std::u16string& Text, int32_t& Position,
                                             std::u16string& Word, bool SearchWords) {
  FClient.OpenModule();
  FClient.Module()->CallWordGenerator(FClient.ModuleHandle(), Collation, Text, Position, Word, SearchWords);
}

void TVODWordGenerator::GetNextTextIndexWord(int32_t Collation, std::u16string_view Text, int32_t& Position,
                                             bool SearchWords, std::u16string& Word) {
  // The order of the last two arguments selects the overload: Word before SearchWords reaches the
  // one that calls the module, while the other order would call this method again.
  GetNextTextIndexWord(Collation, std::u16string(Text), Position, Word, SearchWords);
}

std::vector<std::u16string> TVODWordGenerator::GetTextIndexWords(int32_t Collation, const std::u16string& Text,
                                                                 bool SearchWords) {
  std::vector<std::u16string> Words;
  int32_t Position = 1;
  for (;;) {
    const int32_t Before = Position;
    std::u16string Word;
    GetNextTextIndexWord(Collation, Text, Position, Word, SearchWords);
    // The end of the text is tested before the advance check, so a module may leave Position
    // unchanged when it returns its last, empty word.
    if (Word.empty()) break;
    Words.push_back(std::move(Word));
    if (Position <= Before)
      Module()->RaiseModuleExecutionError(u"The word generator did not advance past position " + IntToText(Before));
  }
  return Words;
}

void TVODWordGenerator::ResetDependencies() {
  TVODConfigObject::ResetDependencies();
  FClient.ForgetModule();
}

// Without a configuration or a database list there is nothing that could name this generator, so
// this and the two methods below do nothing.
void TVODWordGenerator::CollectDependencies() {
  if (Config() != nullptr && Config()->Databases() != nullptr) Config()->Databases()->AddDependency(this);
}
void TVODWordGenerator::PropagateRename(const std::u16string& NewName) {
  if (Config() != nullptr && Config()->Databases() != nullptr) Config()->Databases()->RenameReference(this, NewName);
}
void TVODWordGenerator::PropagateDrop() {
  if (Config() != nullptr && Config()->Databases() != nullptr) Config()->Databases()->RemoveReference(this);
}

int64_t TVODWordGenerator::GetMemorySize() const {
  return TVODConfigObject::GetMemorySize() + 2 * static_cast<int64_t>(ModuleName().size());
}

void TVODWordGenerator::Assign(const TVODConfigObject& FromObject, bool CopyReferences) {
  TVODConfigObject::Assign(FromObject, CopyReferences);
  if (const auto* From = dynamic_cast<const TVODWordGenerator*>(&FromObject))
    FClient.StoreModuleName(From->ModuleName());
}

bool TVODWordGenerator::Compare(const TVODConfigObject& ObjectToCompare, bool CompareID) const {
  if (!TVODConfigObject::Compare(ObjectToCompare, CompareID)) return false;
  if (const auto* Other = dynamic_cast<const TVODWordGenerator*>(&ObjectToCompare))
    return SameTextIgnoreCase(ModuleName(), Other->ModuleName());
  return true;
}

void TVODWordGenerator::Save(TVODMemoryStream& Stream, bool CRCOnly) {
  TVODConfigObject::Save(Stream, CRCOnly);
  Stream.WriteString(ModuleName());
}

void TVODWordGenerator::Load(TVODMemoryStream& Stream) {
  TVODConfigObject::Load(Stream);
  std::u16string Name;
  Stream.ReadString(Name);
  FClient.StoreModuleName(std::move(Name));
  FClient.ForgetModule();
}

std::u16string TVODWordGenerator::GetCreateSQL(bool, bool, bool) {
  // This must precede the Module() call, which would search for a module with an empty name.
  if (ModuleName().empty()) return {};
  return u"CREATE WORD GENERATOR " + QuoteName(Name()) + kSQLLineBreak + u"MODULE " + QuoteName(Module()->Name()) +
         DescriptionClause(*this);
}

std::u16string TVODWordGenerator::GetDropSQL(bool, bool) { return u"DROP WORD GENERATOR " + QuoteName(Name()); }

// ============================================================ collections

TVODTextFilter* TVODTextFilters::FindByType(std::u16string_view SearchType) const {
  for (int32_t i = 0; i < Count(); ++i)
    if (SameTextIgnoreCase(TextFilter(i)->FilterType(), SearchType)) return TextFilter(i);
  return nullptr;
}

bool TVODTextFilters::FilterText(std::u16string_view FilterType, int32_t Collation, std::u16string_view TextToFilter,
                                 std::u16string& FilteredText) {
  TVODTextFilter* Filter = FindByType(FilterType);
  // False tells the caller that no filter applied; FilteredText is left untouched then.
  if (Filter == nullptr) return false;
  Filter->FilterText(Collation, std::u16string(FilterType), std::u16string(TextToFilter), FilteredText);
  return true;
}

void TVODTextFilters::CloseModules() {
  for (int32_t i = 0; i < Count(); ++i) TextFilter(i)->CloseModule();
}

std::unique_ptr<TVODConfigObject> TVODTextFilters::CreateMember() {
  return std::make_unique<TVODTextFilter>(Config());
}

void TVODWordGenerators::CloseModules() {
  for (int32_t i = 0; i < Count(); ++i) WordGenerator(i)->CloseModule();
}

std::unique_ptr<TVODConfigObject> TVODWordGenerators::CreateMember() {
  return std::make_unique<TVODWordGenerator>(Config());
}
