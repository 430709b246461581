/*
 * Keeps a catalog's stored procedures and functions: builds them from parsed SQL, writes them back
 * as CREATE or ALTER text, streams them, and tracks what they depend on. A routine is either a SQL
 * body (implementation type 0) or a routine of an external module (type 1), and most methods
 * branch on that. Compiling a body reports each call back to its owning routine, which fills two
 * reference lists; dependency and rename requests therefore compile first and read the lists
 * afterwards. An external routine instead finds its module by name, caches the pointer and opens a
 * handle for calls. The setters compare before storing, and a real change stamps the routine with
 * the catalog version.
 */
#include "engine/catalog/routines.h"

#include "engine/catalog/catalog.h"
#include "engine/catalog/lock_layout.h"
#include "engine/catalog/modules.h"
#include "engine/catalog/schemas.h"
#include "engine/catalog/vod_config.h"
#include "engine/foundation/data_types.h"
#include "engine/foundation/dropped_errors.h"
#include "engine/foundation/sql_scan.h"
#include "engine/foundation/string_utils.h"
#include "engine/foundation/vod_exception.h"
#include "engine/sql/sql_token.h"

namespace {
const std::u16string kBreak = kSQLLineBreak;

// The FUNCTION / PROCEDURE token: the parsed routine itself, or the first
// argument of a CREATE / ALTER statement. Its arguments are the parameter
// list, -, the RETURNS clause, -, the module name of EXTERNAL NAME, the body.
const TVODExprToken& RoutineToken(const TVODExprToken& Tokens) {
  // A token that is neither a routine nor a statement holding one as its first argument is
  // returned unchanged. The result refers into the caller's token tree and lives only as long as
  // that does.
  if (Tokens.TokenType != ttFUNCTION && Tokens.TokenType != ttPROCEDURE && Tokens.NumArguments() > 0) {
    const TVODExprToken* First = Tokens.Argument(0);
    if (First != nullptr && (First->TokenType == ttFUNCTION || First->TokenType == ttPROCEDURE)) return *First;
  }
  return Tokens;
}

// Gives null for an argument past the end, so the builders can treat a missing clause and a null
// one alike. Index must not be negative.
const TVODExprToken* ArgumentOf(const TVODExprToken& Token, int32_t Index) {
  return Index < Token.NumArguments() ? Token.Argument(Index) : nullptr;
}

// Matches by object identity, not by name, so an object of the same name from elsewhere does not
// count.
bool Holds(const TVODConfigObjects& List, const TVODConfigObject* Object) {
  for (int32_t i = 0; i < List.Count(); ++i)
    if (List.Objects(i) == Object) return true;
  return false;
}

void TakeType(TVODRoutineParam& Param, const TVODExprToken* Type) {
  if (Type == nullptr) return;
  // The data type goes first because its setter hands sub type, length, size, scale and collation
  // to ApplyDataType as well. The declared values set after it then have the last word.
  Param.SetDataType(Type->DataType());
  Param.SetSubType(Type->SubType());
  Param.SetLength(Type->Length());
  Param.SetScale(Type->Scale());
  Param.SetCollation(Type->Collation);
}

// The routine bodies of this catalog: compiling them reports the stored
// routines they call to the owning routine.
template <typename Base>
class TVODRecordingBody : public Base {
 public:
  // The owner is kept as a plain pointer. The routine owns this body through FDefinition, so the
  // pointer stays valid for the body's whole life.
  explicit TVODRecordingBody(TVODRoutine* Owner) : Base(Owner), FOwner(Owner) {}
  void FunctionFound(TVODExprToken* Token) override {
    Base::FunctionFound(Token);
    if (Token != nullptr) FOwner->FunctionReferenced(Token->Name);
  }
  void ProcedureFound(TVODExprToken* Token) override {
    Base::ProcedureFound(Token);
    if (Token != nullptr) FOwner->ProcedureReferenced(Token->Name);
  }
  void AfterCompile() override {
    Base::AfterCompile();
    // Runs once the base class has finished compiling, when the calls have been reported and the
    // lists can be put in order.
    FOwner->ReferencesCompiled();
  }
  void AfterDecompile() override {
    Base::AfterDecompile();
    FOwner->ReferencesDecompiled();
  }

 private:
  TVODRoutine* FOwner;
};
}  // namespace

// ----- parameters

void TVODRoutineParam::SetDataType(int32_t Value) {
  if (Value == FDataType) return;
  // The other fields are passed along because they depend on the type; FSize has no setter of its
  // own and changes only through these Apply functions, Assign and Load.
  ApplyDataType(ConfigCharacterSet(), Value, FDataType, FSubType, FLength, FSize, FScale, FCollation);
  SetModified(true);
}

void TVODRoutineParam::SetSubType(int32_t Value) {
  if (Value == FSubType) return;
  ApplySubType(ConfigCharacterSet(), FDataType, Value, FSubType, FLength, FSize, FScale, FCollation);
  SetModified(true);
}

void TVODRoutineParam::SetLength(int32_t Value) {
  if (Value == FLength) return;
  ApplyLength(ConfigCharacterSet(), FDataType, FSubType, Value, FLength, FSize, false);
  SetModified(true);
}

void TVODRoutineParam::SetScale(int32_t Value) {
  if (Value == FScale) return;
  ApplyScale(FDataType, FSubType, Value, FScale);
  SetModified(true);
}

void TVODRoutineParam::SetCollation(int32_t Value) {
  if (Value == FCollation) return;
  ApplyCollation(FDataType, FSubType, Value, FCollation);
  SetModified(true);
}

void TVODRoutineParam::Assign(const TVODConfigObject& FromObject, bool CopyReferences) {
  TVODCatalogObject::Assign(FromObject, CopyReferences);
  const auto* From = dynamic_cast<const TVODRoutineParam*>(&FromObject);
  if (From == nullptr) return;
  // The fields are copied directly instead of through the setters, so the size arrives as it was
  // in the source and nothing is derived again.
  FParamType = From->FParamType;
  FDataType = From->FDataType;
  FSubType = From->FSubType;
  FLength = From->FLength;
  FSize = From->FSize;
  FScale = From->FScale;
  FCollation = From->FCollation;
}

bool TVODRoutineParam::Compare(const TVODConfigObject& ObjectToCompare, bool CompareID) const {
  if (!TVODCatalogObject::Compare(ObjectToCompare, CompareID)) return false;
  const auto* Other = dynamic_cast<const TVODRoutineParam*>(&ObjectToCompare);
  return Other != nullptr && FParamType == Other->FParamType && FDataType == Other->FDataType &&
         FSubType == Other->FSubType && FLength == Other->FLength && FSize == Other->FSize &&
         FScale == Other->FScale && FCollation == Other->FCollation;
}

void TVODRoutineParam::Save(TVODMemoryStream& Stream, bool CRCOnly) {
  TVODCatalogObject::Save(Stream, CRCOnly);
  // This order is the stream format: Load reads the same seven integers in the same sequence, so a
  // change here needs the matching change there.
  for (int32_t V : {FParamType, FDataType, FSubType, FLength, FSize, FScale, FCollation}) Stream.WriteInteger(V);
}

void TVODRoutineParam::Load(TVODMemoryStream& Stream) {
  TVODCatalogObject::Load(Stream);
  for (int32_t* V : {&FParamType, &FDataType, &FSubType, &FLength, &FSize, &FScale, &FCollation})
    *V = Stream.ReadInteger();
  // A call makes the parameter's value to this shape, so a damaged stream
  // must not declare a type or a length no declaration can give.
  if (FDataType < kTypeNone || FDataType > kTypeLast)
    RaiseMetadataError(FormatEngineText(u"The data type %s is invalid", {IntToText(FDataType)}));
  // The size may be larger than the length: for a maximum length of N, a size of 2N + 4 still
  // passes and 2N + 5 is refused.
  if (FLength < 0 || FLength > kMaxDeclaredLength || FSize < 0 || FSize > kMaxDeclaredLength * 2 + 4)
    RaiseMetadataError(FormatEngineText(u"The size is above the maximum of %s", {IntToText(kMaxDeclaredLength)}));
  if (FScale < 0 || FScale > 4)
    RaiseMetadataError(FormatEngineText(u"The scale is above the maximum of %s", {u"4"}));
}

std::u16string TVODRoutineParam::GetCreateSQL(bool, bool, bool) {
  std::u16string Result;
  // Parameter types are 1 for IN, 2 for OUT, 3 for INOUT and 4 for a function's result. The result
  // is written as RETURNS without its name, and type 0 gives the bare data type.
  switch (FParamType) {
    case 1: Result = u"IN " + QuoteIdentifier(Name()) + u" "; break;
    case 2: Result = u"OUT " + QuoteIdentifier(Name()) + u" "; break;
    case 3: Result = u"INOUT " + QuoteIdentifier(Name()) + u" "; break;
    case 4: Result = u"RETURNS "; break;
    default: break;
  }
  Result += DataTypeToSQL(FDataType, FSubType, FLength, FScale);
  // The collation is stored as a number and its name comes from the configuration, so without one
  // the clause is left out.
  if (IsText(FDataType, FSubType) && Config() != nullptr)
    Result += u" COLLATE " + QuoteIdentifier(Config()->GetInformationCollationName(FCollation));
  if (!Description().empty()) Result += u" DESCRIPTION " + QuoteSQLText(Description());
  return Result;
}

std::unique_ptr<TVODConfigObject> TVODRoutineParams::CreateMember() {
  return std::make_unique<TVODRoutineParam>(Config(), Catalog());
}

// ----- TVODRoutine

TVODRoutine::TVODRoutine(TVODConfig* OwnerConfig, TVODUser* OwnerUser, TVODCatalog* OwnerCatalog)
    : TVODPrivilegedSchemaObject(OwnerConfig, OwnerUser, OwnerCatalog),
      FParams(std::make_unique<TVODRoutineParams>(OwnerConfig, OwnerCatalog)),
      FResultParam(std::make_unique<TVODRoutineParam>(OwnerConfig, OwnerCatalog)),
      FRoutineVersion(Currency::FromRaw(OwnerCatalog ? OwnerCatalog->Version() : kEngineCatalogVersion)),
      FReferencedFunctions(std::make_unique<TVODSelectedFunctions>(OwnerConfig)),
      FReferencedProcedures(std::make_unique<TVODSelectedProcedures>(OwnerConfig)) {
  // These four objects are created once and never replaced, so the references handed out by
  // Params, ResultParam and the two list accessors stay valid while the routine lives.
  FParams->SetParent(this);
  FResultParam->SetParent(this);
  FReferencedFunctions->SetParent(this);
  FReferencedProcedures->SetParent(this);
}

TVODRoutine::~TVODRoutine() {
  try {
    // Closing may look the module up again and call into it, and both can throw. An exception
    // leaving a destructor would end the program.
    CloseModule();
  } catch (...) {
    // A destructor cannot report; the handle and the module use are gone.
    NoteDroppedError("TVODRoutine::~TVODRoutine");
  }
}

TVODModule* TVODRoutine::Module() {
  // The pointer is cached after the first lookup, so code that changes FModuleName and needs the
  // new module must clear FModule first, as BuildModule does.
  if (FModule != nullptr) return FModule;
  auto* Modules = Config() != nullptr ? dynamic_cast<TVODModules*>(Config()->Modules()) : nullptr;
  if (Modules == nullptr)
    throw EVODException(vod_error::DoesNotExist,
                        FormatEngineText(u"The %s %s does not exist", {u"module", FModuleName}));
  FModule = static_cast<TVODModule*>(Modules->FindByName(FModuleName, true));
  return FModule;
}

void TVODRoutine::SetModule(TVODModule* Value) {
  // Null only drops the cached pointer; the name stays, and the next call of Module resolves it
  // again.
  FModule = Value;
  // The comparison is exact, so a stored "mymod" becomes "MyMod" when the module is spelled that
  // way, and the routine counts as modified.
  if (Value != nullptr && Value->Name() != FModuleName) {
    FModuleName = Value->Name();
    SetModified(true);
  }
}

void TVODRoutine::BuildParams(const TVODExprToken& Tokens) {
  // The old parameters go first, so a statement without a parameter list leaves the routine with
  // none.
  FParams->Clear();
  const TVODExprToken* List = ArgumentOf(RoutineToken(Tokens), 0);
  if (List == nullptr) return;
  for (int32_t i = 0; i < List->NumArguments(); ++i) {
    const TVODExprToken* Token = List->Argument(i);
    if (Token == nullptr) continue;
    std::unique_ptr<TVODConfigObject> Member = FParams->GetNewObject();
    auto* Param = static_cast<TVODRoutineParam*>(Member.get());
    // A parameter without an output operator is taken as IN, which covers both a written IN and no
    // mode at all.
    switch (Token->TokenOperator) {
      case toINPUTOUTPUT: Param->SetParamType(3); break;
      case toOUTPUT: Param->SetParamType(2); break;
      default: Param->SetParamType(1); break;
    }
    Param->SetName(Token->Name);
    TakeType(*Param, ArgumentOf(*Token, 0));
    if (const TVODExprToken* Description = ArgumentOf(*Token, 1)) Param->SetDescription(Description->TokenConstant);
    // The member is filled completely before it moves into the list, which owns it from here on.
    // Param points into it and is not used afterwards.
    FParams->Add(std::move(Member));
  }
}

void TVODRoutine::BuildResultParam(const TVODExprToken& Tokens) {
  // Argument 2 is the RETURNS clause and its first argument the result, whose own first argument
  // carries the type. A null at either of the first two levels means there is no result.
  const TVODExprToken* Clause = ArgumentOf(RoutineToken(Tokens), 2);
  const TVODExprToken* Result = Clause != nullptr ? ArgumentOf(*Clause, 0) : nullptr;
  if (Result != nullptr) {
    FResultParam->SetParamType(4);
    FResultParam->SetName(u"Result");
    TakeType(*FResultParam, ArgumentOf(*Result, 0));
    return;
  }
  // Without a RETURNS clause the result is reset field by field, so no type from an earlier
  // definition survives.
  FResultParam->SetParamType(0);
  FResultParam->SetName(u"");
  FResultParam->SetDataType(0);
  FResultParam->SetSubType(0);
  FResultParam->SetLength(0);
  FResultParam->SetScale(0);
  FResultParam->SetCollation(0);
}

void TVODRoutine::BuildModule(const TVODExprToken& Tokens) {
  // Argument 4 is present only with EXTERNAL NAME; without it the routine is one with a SQL body.
  const TVODExprToken* Named = ArgumentOf(RoutineToken(Tokens), 4);
  if (Named == nullptr) {
    SetImplementationType(0);
    return;
  }
  SetImplementationType(1);
  // Module returns a cached pointer without looking at the name, so the cache must be cleared
  // before the new name is resolved.
  FModule = nullptr;
  FModuleName = Named->Name;
  TVODModule* Found = Module();
  // Takes over the module's own spelling of its name in place of the one in the statement.
  SetModule(Found);
  // Asking the library its type loads it: modules are created by
  // administrators only, so this runs no code a user slipped in.
  Found->CheckModuleType(kModuleExternalRoutines);
}

void TVODRoutine::OpenModule() {
  // Does nothing for a SQL routine or when a handle is already open, so each call can go through
  // here without taking a second module use.
  if (FImplementationType != 1 || FModuleHandle != 0) return;
  TVODModule* M = Module();
  M->LoadModule(kModuleExternalRoutines);
  try {
    FModuleHandle = M->OpenModule();
  } catch (...) {
    FModuleHandle = 0;
    // LoadModule has already taken a module use; giving it back here keeps loads and unloads
    // balanced when opening fails.
    M->UnloadModule();
    throw;
  }
}

void TVODRoutine::CloseModule() {
  if (FImplementationType != 1 || FModuleHandle == 0) return;
  // ResetDependencies may have cleared the cached pointer while the handle stayed open; in that
  // case the module is found again by name.
  TVODModule* M = Module();
  try {
    M->CloseModule(FModuleHandle);
  } catch (...) {
    // The handle is forgotten and the module use given back even when closing fails, so a later
    // CloseModule or the destructor does not try the same handle again.
    FModuleHandle = 0;
    M->UnloadModule();
    throw;
  }
  // Cleared before the unload, so an exception from UnloadModule cannot leave a handle that looks
  // open.
  FModuleHandle = 0;
  M->UnloadModule();
}

void TVODRoutine::CallExternalRoutine(TVODParamValues& ParamValues) {
  // The first call opens the module and later ones reuse the handle. This is for implementation
  // type 1; for other types nothing is opened and the handle stays 0.
  OpenModule();
  Module()->CallRoutine(FModuleHandle, Name(), ParamValues);
}

void TVODRoutine::FunctionReferenced(const std::u16string& FunctionName) {
  TVODSchema* Schema = Catalog() != nullptr ? Catalog()->DefaultSchema() : nullptr;
  if (Schema == nullptr) return;
  // Called names are looked up in the catalog's default schema. Without a catalog or schema the
  // call goes unrecorded.
  TVODConfigObject* Found = Schema->Functions().FindByName(FunctionName, true);
  // A routine that calls itself is left out, so it never becomes its own dependency. Repeated
  // calls are added again here and thinned out in ReferencesCompiled.
  if (Found != this) FReferencedFunctions->Add(Found);
}

void TVODRoutine::ProcedureReferenced(const std::u16string& ProcedureName) {
  TVODSchema* Schema = Catalog() != nullptr ? Catalog()->DefaultSchema() : nullptr;
  if (Schema == nullptr) return;
  TVODConfigObject* Found = Schema->Procedures().FindByName(ProcedureName, true);
  if (Found != this) FReferencedProcedures->Add(Found);
}

void TVODRoutine::ReferencesCompiled() {
  for (TVODSelectedConfigObjects* List :
       {static_cast<TVODSelectedConfigObjects*>(FReferencedFunctions.get()),
        static_cast<TVODSelectedConfigObjects*>(FReferencedProcedures.get())}) {
    // Sorting brings repeated entries together before they are removed: calls to IDs 7, 3 and 7
    // become 3, 7, 7 and then 3, 7.
    List->SortByID();
    List->RemoveDuplicates();
  }
}

void TVODRoutine::ReferencesDecompiled() {
  FReferencedFunctions->Clear();
  FReferencedProcedures->Clear();
}

// Reads FDefinition directly, since Definition would create a body just to answer the question.
bool TVODRoutine::DefinitionCompiled() const { return FDefinition != nullptr && FDefinition->Compiled(); }

void TVODRoutine::CompileForReferences() {
  // The reference lists exist only in a compiled body; a routine without
  // a text yet has none to give.
  if (FDefinition != nullptr && !FDefinition->Expression().empty()) FDefinition->Compile();
}

void TVODRoutine::ResetDependencies() {
  TVODPrivilegedSchemaObject::ResetDependencies();
  // Only the pointer is dropped. The module name remains, so the module is resolved afresh on next
  // use.
  FModule = nullptr;
}

void TVODRoutine::AddDependency(TVODConfigObject* ReferencedObject) {
  // Here this routine is the possible referrer and the argument the object being asked about.
  TVODPrivilegedSchemaObject::AddDependency(ReferencedObject);
  if (ReferencedObject == nullptr) return;
  if (dynamic_cast<TVODModule*>(ReferencedObject) != nullptr) {
    // A module is matched by name alone, ignoring case, and the routine enters itself in the
    // module's dependencies. No body has to be compiled for that.
    if (FImplementationType == 1 && SameTextIgnoreCase(ReferencedObject->Name(), FModuleName))
      ReferencedObject->Dependencies().Add(this);
    return;
  }
  // The lists are filled only by compiling, so this must come before they are asked. A routine
  // without text stays uncompiled and is skipped by the next check.
  if (dynamic_cast<TVODRoutine*>(ReferencedObject) != nullptr) CompileForReferences();
  if (DefinitionCompiled() && dynamic_cast<TVODRoutine*>(ReferencedObject) != nullptr) {
    FReferencedFunctions->AddDependency(ReferencedObject);
    FReferencedProcedures->AddDependency(ReferencedObject);
  }
}

void TVODRoutine::RenameReference(TVODConfigObject* ReferencedObject, const std::u16string& NewName) {
  // The referenced object must still carry its old name when this runs: both the module comparison
  // and OldName below read it from the object.
  TVODPrivilegedSchemaObject::RenameReference(ReferencedObject, NewName);
  if (ReferencedObject == nullptr) return;
  if (dynamic_cast<TVODModule*>(ReferencedObject) != nullptr) {
    if (SameTextIgnoreCase(ReferencedObject->Name(), FModuleName)) {
      FModuleName = NewName;
      SetModified(true);
    }
    return;
  }
  // Whether this routine calls the renamed one is known only from the compiled reference lists.
  CompileForReferences();
  if (!DefinitionCompiled()) return;
  const std::u16string OldName = ReferencedObject->Name();
  // The routine itself is tested separately because the lists leave it out. When a recursive
  // function Fact becomes Factorial, the calls to Fact in its own body are renamed through this
  // test.
  if (dynamic_cast<TVODFunction*>(ReferencedObject) != nullptr &&
      (ReferencedObject == this || Holds(*FReferencedFunctions, ReferencedObject))) {
    // The token type limits the renaming to function references; the branch below does the same
    // for procedure references.
    Definition().RenameSymbols(ttFUNCREF, OldName, NewName);
    SetModified(true);
  } else if (dynamic_cast<TVODProcedure*>(ReferencedObject) != nullptr &&
             (ReferencedObject == this || Holds(*FReferencedProcedures, ReferencedObject))) {
    Definition().RenameSymbols(ttPROCREF, OldName, NewName);
    SetModified(true);
  }
}

TVODUserRoutine& TVODRoutine::Definition() {
  // The body is created on first use because CreateDefinition is pure virtual and cannot be called
  // from this class's constructor.
  if (!FDefinition) {
    FDefinition = CreateDefinition();
    FDefinition->SetCatalog(Catalog());
  }
  return *FDefinition;
}

void TVODRoutine::SetImplementationType(int32_t Value) {
  if (Value == FImplementationType) return;
  FImplementationType = Value;
  SetModified(true);
}

void TVODRoutine::SetModuleName(std::u16string_view Value) {
  if (Value == FModuleName) return;
  FModuleName = Value;
  SetModified(true);
}

void TVODRoutine::SetLockSlot(int32_t Value) {
  if (Value == FLockSlot) return;
  FLockSlot = Value;
  SetModified(true);
}

int32_t TVODRoutine::NumInputParams() const {
  // INOUT counts on both sides: with one IN, one OUT and one INOUT parameter, this and
  // NumOutputParams each give 2. A function's result is not in FParams and is not counted.
  int32_t N = 0;
  for (int32_t i = 0; i < FParams->Count(); ++i)
    if (FParams->Param(i)->ParamType() == 1 || FParams->Param(i)->ParamType() == 3) ++N;
  return N;
}

int32_t TVODRoutine::NumOutputParams() const {
  int32_t N = 0;
  for (int32_t i = 0; i < FParams->Count(); ++i)
    if (FParams->Param(i)->ParamType() == 2 || FParams->Param(i)->ParamType() == 3) ++N;
  return N;
}

void TVODRoutine::SetModified(bool Value) {
  TVODPrivilegedSchemaObject::SetModified(Value);
  // Every change made through a setter passes here and stamps the routine with the current catalog
  // version. Clearing the flag leaves the stamp as it is.
  if (Value && Catalog() != nullptr) FRoutineVersion = Currency::FromRaw(Catalog()->Version());
}

void TVODRoutine::Rename(const std::u16string& NewName) {
  if (Parent() != nullptr) {
    // The owning list checks the new name before anything changes, so a refusal by exception
    // leaves text and name as they were.
    if (auto* List = dynamic_cast<TVODConfigObjects*>(Parent())) List->CheckRename(*this, NewName);
  }
  // The name is also part of the definition text, so the two must change together.
  Definition().Rename(NewName);
  SetName(NewName);
}

std::u16string TVODRoutine::BodyFromBegin() const {
  // Uses an empty text when there is no body yet, since a const method cannot create one.
  const std::u16string Text = TrimSQLText(FDefinition ? FDefinition->Expression() : std::u16string());
  int32_t Position = 1;
  std::u16string Word;
  while (true) {
    const int32_t Before = Position;
    GetNextSQLWord(Text, Position, Word);
    // Ends the scan when no word is left, and also when the position did not advance, so the loop
    // cannot run forever.
    if (Word.empty() || Position <= Before) break;
    if (SameTextIgnoreCase(Word, u"BEGIN")) {
      // Position is 1-based and stands just past the word. In "X BEGIN END" it is 8 after BEGIN,
      // so Start is 8 - 5 = 3 and the text is cut from index 2.
      const int32_t Start = Position - static_cast<int32_t>(Word.size());
      if (Start >= 1) return Text.substr(static_cast<size_t>(Start - 1));
    }
  }
  return Text;
}

std::u16string TVODRoutine::HeaderAndBody() {
  // GetTypeName is virtual and supplies the keyword, FUNCTION or PROCEDURE. The header is rebuilt
  // from the stored parameters, not taken from the definition text, which is why only its part
  // from BEGIN on is appended.
  std::u16string Result = UpperCaseNoLocale(GetTypeName()) + u" " + QuoteIdentifier(Name()) + u" (" +
                          FParams->GetCreateSQL(false, false, false) + u")" + kBreak;
  if (dynamic_cast<TVODFunction*>(this)) Result += FResultParam->GetCreateSQL(false, false, false) + kBreak;
  if (FImplementationType == 1)
    Result += u"EXTERNAL NAME " + QuoteIdentifier(FModuleName);
  else
    Result += BodyFromBegin();
  return Result;
}

std::u16string TVODRoutine::GetCreateSQL(bool, bool, bool) {
  std::u16string Result = u"CREATE " + HeaderAndBody();
  if (!Description().empty()) Result += kBreak + u"DESCRIPTION " + QuoteSQLText(Description());
  // The version is written every time, while description and attributes appear only when they have
  // a value.
  Result += kBreak + u"VERSION " + UserVersionSQL();
  if (!Attributes().empty()) Result += kBreak + u"ATTRIBUTES " + QuoteSQLText(Attributes());
  return Result;
}

void TVODRoutine::BuildAlterSQL(int32_t DifferenceType, TVODConfigObject* OtherObject, const std::u16string&) {
  // Cleared first, so that comparing equal objects leaves an empty text, meaning there is nothing
  // to alter.
  FAlterSQL.clear();
  // Difference type 0 creates this routine and 2 drops it; other values produce the statement that
  // turns this routine into OtherObject.
  if (DifferenceType == 0) {
    FAlterSQL = GetCreateSQL(false, false, false);
  } else if (DifferenceType == 2) {
    FAlterSQL = GetDropSQL(false, false);
  } else if (auto* Other = dynamic_cast<TVODRoutine*>(OtherObject)) {
    if (Compare(*Other, false)) return;
    FAlterSQL = u"ALTER " + Other->HeaderAndBody();
    // The clauses are chosen by difference, not by content: a description removed in the other
    // routine is still written, as an empty text, to clear the old one.
    if (Description() != Other->Description()) FAlterSQL += kBreak + u"DESCRIPTION " + QuoteSQLText(Other->Description());
    if (UserVersion().Raw() != Other->UserVersion().Raw()) FAlterSQL += kBreak + u"VERSION " + Other->UserVersionSQL();
    if (Attributes() != Other->Attributes()) FAlterSQL += kBreak + u"ATTRIBUTES " + QuoteSQLText(Other->Attributes());
  }
}

void TVODRoutine::Assign(const TVODConfigObject& FromObject, bool CopyReferences) {
  TVODPrivilegedSchemaObject::Assign(FromObject, CopyReferences);
  // The const is cast away because reading the source's text goes through Definition, which may
  // have to create its body object first.
  auto* From = dynamic_cast<TVODRoutine*>(const_cast<TVODConfigObject*>(&FromObject));
  if (From == nullptr) return;
  FImplementationType = From->FImplementationType;
  FSecurityType = From->FSecurityType;
  Definition().SetExpression(From->Definition().Expression());
  FModuleName = From->FModuleName;
  FParams->Assign(*From->FParams, CopyReferences);
  FResultParam->Assign(*From->FResultParam, CopyReferences);
  // Copied last, so a SetModified(true) reaching this routine during the steps above cannot leave
  // its own stamp. The lock slot and the module handle are not copied and stay this object's own.
  FRoutineVersion = From->FRoutineVersion;
}

bool TVODRoutine::Compare(const TVODConfigObject& ObjectToCompare, bool CompareID) const {
  if (!TVODPrivilegedSchemaObject::Compare(ObjectToCompare, CompareID)) return false;
  const auto* Other = dynamic_cast<const TVODRoutine*>(&ObjectToCompare);
  if (Other == nullptr || FImplementationType != Other->FImplementationType ||
      FSecurityType != Other->FSecurityType || !FParams->Compare(*Other->FParams, CompareID) ||
      !FResultParam->Compare(*Other->FResultParam, CompareID))
    return false;
  // For an external routine the module name stands in for the body, and the definition text is not
  // compared.
  if (FImplementationType == 1) return SameTextIgnoreCase(FModuleName, Other->FModuleName);
  // Only the text from BEGIN on is compared, ignoring case; the parameters and the result were
  // already compared as objects above.
  return SameTextIgnoreCase(BodyFromBegin(), Other->BodyFromBegin());
}

void TVODRoutine::Save(TVODMemoryStream& Stream, bool CRCOnly) {
  TVODPrivilegedSchemaObject::Save(Stream, CRCOnly);
  Stream.WriteCurrency(UserVersion());
  Stream.WriteInteger(FImplementationType);
  Stream.WriteInteger(FSecurityType);
  // Going through Definition creates a missing body, so a routine without text writes an empty
  // string and the stream keeps its layout.
  Stream.WriteString(Definition().Expression());
  Stream.WriteString(FModuleName);
  FParams->Save(Stream, CRCOnly);
  FResultParam->Save(Stream, CRCOnly);
  Stream.WriteCurrency(FRoutineVersion);
  Stream.WriteInteger(FLockSlot);
}

void TVODRoutine::Load(TVODMemoryStream& Stream) {
  TVODPrivilegedSchemaObject::Load(Stream);
  // The reads must follow the order of Save exactly, as the values carry no markers of their own.
  SetUserVersionRaw(Stream.ReadCurrency());
  FImplementationType = Stream.ReadInteger();
  FSecurityType = Stream.ReadInteger();
  std::u16string Text;
  Stream.ReadString(Text);
  Definition().SetExpression(Text);
  Stream.ReadString(FModuleName);
  FParams->Load(Stream);
  FResultParam->Load(Stream);
  // Read for every configuration version, so that the lock slot after it lines up. Below
  // kVersion204 the value is discarded and the routine keeps the stamp it had.
  Currency Version = Stream.ReadCurrency();
  if (ConfigVersion() >= kVersion204) FRoutineVersion = Version;
  FLockSlot = Stream.ReadInteger();
}

void TVODRoutine::Compile() { Definition().Compile(); }

void TVODRoutine::Decompile() {
  if (FDefinition) FDefinition->Decompile();
}

int64_t TVODRoutine::GetLockOffset(TVODLockType LockType) const {
  // Each routine locks a region placed by its lock slot. For other lock types the offset and the
  // range of GetLockRange are both 0.
  return (LockType == ltShared || LockType == ltExclusive) ? vod_lock_layout::RoutineSharedOffset(FLockSlot) : 0;
}

int64_t TVODRoutine::GetLockRange(TVODLockType LockType) const {
  return (LockType == ltShared || LockType == ltExclusive) ? vod_lock_layout::kRegionSize : 0;
}

void TVODRoutine::GrantAllPrivileges(TVODUser* EffectiveUser, TVODAuthorization* GrantTo) {
  // Execute is the one privilege granted for a routine, so the full and the restricted grant are
  // the same.
  GrantPrivilege(EffectiveUser, GrantTo, kPrivilegeExecute);
}

void TVODRoutine::GrantRestrictedPrivileges(TVODUser* EffectiveUser, TVODAuthorization* GrantTo) {
  GrantPrivilege(EffectiveUser, GrantTo, kPrivilegeExecute);
}

std::unique_ptr<TVODUserRoutine> TVODProcedure::CreateDefinition() {
  // The recording wrapper is what connects the compiler to this routine; with a plain body the
  // reference lists would stay empty.
  return std::make_unique<TVODRecordingBody<TVODProcedureRoutine>>(this);
}

TVODFunction::TVODFunction(TVODConfig* OwnerConfig, TVODUser* OwnerUser, TVODCatalog* OwnerCatalog)
    : TVODRoutine(OwnerConfig, OwnerUser, OwnerCatalog) {
  // Marked as a result from the start, so that the CREATE text has its RETURNS keyword even before
  // BuildResultParam has run.
  ResultParam().SetParamType(4);
  ResultParam().SetName(u"Result");
}

std::unique_ptr<TVODUserRoutine> TVODFunction::CreateDefinition() {
  return std::make_unique<TVODRecordingBody<TVODFunctionRoutine>>(this);
}

// ----- collections

std::unique_ptr<TVODConfigObject> TVODProcedures::CreateMember() {
  // A member made this way has no owning user; CreateOwnedMember is the variant that sets one.
  return std::make_unique<TVODProcedure>(Config(), nullptr, Catalog());
}
std::unique_ptr<TVODConfigObject> TVODProcedures::CreateOwnedMember(TVODUser* OwnerUser) {
  return std::make_unique<TVODProcedure>(Config(), OwnerUser, Catalog());
}
std::unique_ptr<TVODConfigObject> TVODFunctions::CreateMember() {
  return std::make_unique<TVODFunction>(Config(), nullptr, Catalog());
}
std::unique_ptr<TVODConfigObject> TVODFunctions::CreateOwnedMember(TVODUser* OwnerUser) {
  return std::make_unique<TVODFunction>(Config(), OwnerUser, Catalog());
}

void TVODProcedures::CheckDuplicate(const TVODConfigObject& NewObject) {
  TVODPrivilegedCatalogObjects::CheckDuplicate(NewObject);
  auto* Owner = dynamic_cast<TVODSchema*>(Parent());
  // Procedures and functions of a schema share one set of names, so each list also asks the other.
  // The flag ends the exchange: procedures ask functions, functions ask procedures again, and that
  // inner call returns here after checking its own list.
  if (Owner == nullptr || FCheckingDuplicate) return;
  FCheckingDuplicate = true;
  struct TGuard {
    bool& F;
    // Resets the flag even when a duplicate is reported by exception. Left set, it would make
    // later checks skip the other list.
    ~TGuard() { F = false; }
  } Guard{FCheckingDuplicate};
  Owner->Functions().CheckDuplicate(NewObject);
}

void TVODFunctions::CheckDuplicate(const TVODConfigObject& NewObject) {
  TVODPrivilegedCatalogObjects::CheckDuplicate(NewObject);
  auto* Owner = dynamic_cast<TVODSchema*>(Parent());
  if (Owner == nullptr || FCheckingDuplicate) return;
  FCheckingDuplicate = true;
  struct TGuard {
    bool& F;
    ~TGuard() { F = false; }
  } Guard{FCheckingDuplicate};
  // Mirrors the procedures' check with this list's own flag, so a check can start from either
  // side.
  Owner->Procedures().CheckDuplicate(NewObject);
}

void TVODProcedures::ObjectsChanged() {
  // A list whose parent is not a schema has nobody to notify.
  if (auto* Owner = dynamic_cast<TVODSchema*>(Parent())) Owner->RefreshRoutines();
}

void TVODFunctions::ObjectsChanged() {
  if (auto* Owner = dynamic_cast<TVODSchema*>(Parent())) Owner->RefreshRoutines();
}

void TVODRoutine::CollectDependencies() {
  // The work is turned around: each possible referrer is handed this routine and decides in its
  // own AddDependency whether it depends on it.
  vod_catalog_link::ForEachReferrer(Catalog(), this, true,
                                    [this](TVODConfigObject* Referrer) { Referrer->AddDependency(this); });
}

void TVODRoutine::PropagateRename(const std::u16string& NewName) {
  // Must run before the routine takes its new name, because RenameReference reads the old one from
  // it. No routine is passed as second argument here, unlike in CollectDependencies, and
  // RenameReference has a case for the renamed routine itself.
  vod_catalog_link::ForEachReferrer(Catalog(), nullptr, true,
                                    [&](TVODConfigObject* Referrer) { Referrer->RenameReference(this, NewName); });
}
