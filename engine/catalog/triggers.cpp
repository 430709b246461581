#include "engine/catalog/triggers.h"

#include "engine/catalog/catalog.h"
#include "engine/catalog/columns.h"
#include "engine/catalog/info_tables.h"
#include "engine/catalog/tables.h"
#include "engine/foundation/sql_scan.h"
#include "engine/foundation/string_utils.h"

namespace {

TVODTrigger* TriggerOf(const TVODConfigObject* Expr) { return dynamic_cast<TVODTrigger*>(const_cast<TVODConfigObject*>(Expr)); }

// The body of a trigger text: everything after its header line. A text
// written on one line has no header line of its own; its body then starts
// at the first BEGIN outside quotes, so that the body is never lost.
std::u16string BodyAfterHeader(const std::u16string& Text) {
  const size_t Break = Text.find(u"\r\n");
  if (Break != std::u16string::npos) return Text.substr(Break + 2);
  int32_t Position = 1;
  std::u16string Token;
  while (true) {
    const int32_t Start = Position;
    ScanRoutineSQL(Text, Position, Token);
    if (Token.empty() || Position <= Start) break;
    if (SameTextIgnoreCase(Token, u"BEGIN")) {
      const size_t At = Text.find_first_not_of(u" \t\r\n", static_cast<size_t>(Start - 1));
      if (At != std::u16string::npos) return Text.substr(At);
    }
  }
  return Text;
}

}  // namespace

TVODConfigObject* TVODTriggerExpr::GetOwnerTable() {
  TVODTrigger* Trigger = TriggerOf(Parent());
  return Trigger ? Trigger->Table() : nullptr;
}

TVODConfigObject* TVODTriggerRoutine::GetOwnerTable() {
  TVODTrigger* Trigger = TriggerOf(Parent());
  return Trigger ? Trigger->Table() : nullptr;
}

// ----- trigger columns

TVODTrigger* TVODTriggerColumn::Trigger() const {
  return Parent() ? dynamic_cast<TVODTrigger*>(Parent()->Parent()) : nullptr;
}

TVODColumn* TVODTriggerColumn::Column() {
  if (FColumn == nullptr) {
    TVODTrigger* Owner = Trigger();
    auto* Table = Owner ? dynamic_cast<TVODVirtualTable*>(Owner->Table()) : nullptr;
    if (Table != nullptr) FColumn = static_cast<TVODColumn*>(Table->Columns().FindByID(FColumnID, true));
  }
  return FColumn;
}

void TVODTriggerColumn::SetColumn(TVODColumn* Value) {
  FColumn = Value;
  const int32_t NewID = Value ? Value->ID() : 0;
  if (NewID != FColumnID) {
    FColumnID = NewID;
    SetModified(true);
  }
}

void TVODTriggerColumn::ResetDependencies() {
  TVODCatalogObject::ResetDependencies();
  FColumn = nullptr;
}

TVODConfigObject* TVODTriggerColumn::GetDependencyParentObject() {
  TVODTrigger* Owner = Trigger();
  return Owner ? Owner->DependencyParentObject() : this;
}

void TVODTriggerColumn::AddDependency(TVODConfigObject* ReferencedObject) {
  if (dynamic_cast<TVODColumn*>(ReferencedObject) != nullptr && ReferencedObject->ID() == FColumnID)
    if (TVODTrigger* Owner = Trigger()) ReferencedObject->Dependencies().Add(Owner);
}

void TVODTriggerColumn::ChangeReferenceID(TVODConfigObject* ReferencedObject, int32_t NewID) {
  if (dynamic_cast<TVODColumn*>(ReferencedObject) != nullptr && ReferencedObject->ID() == FColumnID) {
    FColumnID = NewID;
    SetModified(true);
  }
}

void TVODTriggerColumn::Assign(const TVODConfigObject& FromObject, bool CopyReferences) {
  TVODCatalogObject::Assign(FromObject, CopyReferences);
  if (const auto* From = dynamic_cast<const TVODTriggerColumn*>(&FromObject)) FColumnID = From->FColumnID;
  FColumn = nullptr;
}

bool TVODTriggerColumn::Compare(const TVODConfigObject& ObjectToCompare, bool CompareID) const {
  const auto* Other = dynamic_cast<const TVODTriggerColumn*>(&ObjectToCompare);
  if (Other == nullptr) return false;
  if (CompareID) return FColumnID == Other->FColumnID;
  TVODColumn* Mine = const_cast<TVODTriggerColumn*>(this)->Column();
  TVODColumn* Theirs = const_cast<TVODTriggerColumn*>(Other)->Column();
  return Mine && Theirs && SameTextIgnoreCase(Mine->Name(), Theirs->Name());
}

void TVODTriggerColumn::Save(TVODMemoryStream& Stream, bool CRCOnly) {
  TVODCatalogObject::Save(Stream, CRCOnly);
  Stream.WriteInteger(FColumnID);
}

void TVODTriggerColumn::Load(TVODMemoryStream& Stream) {
  TVODCatalogObject::Load(Stream);
  FColumnID = Stream.ReadInteger();
  FColumn = nullptr;
}

std::u16string TVODTriggerColumn::GetCreateSQL(bool, bool, bool) {
  TVODColumn* C = Column();
  return QuoteIdentifier(C ? C->Name() : std::u16string());
}

std::unique_ptr<TVODConfigObject> TVODTriggerColumns::CreateMember() {
  return std::make_unique<TVODTriggerColumn>(Config(), Catalog());
}

void TVODTriggerColumns::BuildTable(TVODCatalog* CatalogToUse, TVODBaseTable& TableToUse) {
  vod_info_tables::TInfoTableBuilder B(CatalogToUse, TableToUse);
  B.VarChar(u"TableName", 40);
  B.VarChar(u"TriggerName", 40);
  B.VarChar(u"ColumnName", 40);
  B.Integer(u"OrdinalPos");
  B.Index(u"TableName");
  B.Index(u"TriggerName");
  B.Index(u"ColumnName");
}

// ----- TVODTrigger

TVODTrigger::TVODTrigger(TVODConfig* OwnerConfig, TVODCatalog* OwnerCatalog)
    : TVODCatalogObject(OwnerConfig, OwnerCatalog),
      FTriggerColumns(std::make_unique<TVODTriggerColumns>(OwnerConfig, OwnerCatalog)),
      FConditionExpr(std::make_unique<TVODTriggerExpr>(this)),
      FDefinition(std::make_unique<TVODTriggerRoutine>(this)),
      FRoutineVersion(Currency::FromRaw(OwnerCatalog ? OwnerCatalog->Version() : kEngineCatalogVersion)) {
  FTriggerColumns->SetParent(this);
  FConditionExpr->SetCatalog(OwnerCatalog);
  FDefinition->SetCatalog(OwnerCatalog);
}

TVODTrigger::~TVODTrigger() = default;

TVODConfigObject* TVODTrigger::Table() const { return Parent() ? Parent()->Parent() : nullptr; }

void TVODTrigger::SetModified(bool Value) {
  TVODCatalogObject::SetModified(Value);
  if (Value && Catalog() != nullptr) FRoutineVersion = Currency::FromRaw(Catalog()->Version());
}

void TVODTrigger::SetActionTime(int32_t Value) {
  if (Value == FActionTime) return;
  FActionTime = Value;
  SetModified(true);
}

void TVODTrigger::SetActionType(int32_t Value) {
  if (Value == FActionType) return;
  FActionType = Value;
  SetModified(true);
}

std::u16string TVODTrigger::ActionTimeName() const {
  switch (FActionTime) {
    case 1: return u"Before";
    case 2: return u"After";
    case 3: return u"Error";
    default: return {};
  }
}

std::u16string TVODTrigger::ActionTypeName() const {
  switch (FActionType) {
    case 1: return u"Insert";
    case 2: return u"Update";
    case 3: return u"Delete";
    case 4: return u"All";
    case 5: return u"Load Update";
    default: return {};
  }
}

void TVODTrigger::SetSystemObject(bool Value) {
  TVODCatalogObject::SetSystemObject(Value);
  FTriggerColumns->SetSystemObject(Value);
}

void TVODTrigger::SetTemporary(bool Value) {
  TVODCatalogObject::SetTemporary(Value);
  FTriggerColumns->SetTemporary(Value);
}

void TVODTrigger::SetTemporaryForSession(bool Value) {
  TVODCatalogObject::SetTemporaryForSession(Value);
  FTriggerColumns->SetTemporaryForSession(Value);
}

TVODConfigObject* TVODTrigger::GetDependencyParentObject() {
  TVODConfigObject* Owner = Table();
  return Owner ? Owner : this;
}

int64_t TVODTrigger::GetMemorySize() const {
  return TVODCatalogObject::GetMemorySize() + FTriggerColumns->MemorySize() + FConditionExpr->MemorySize() +
         FDefinition->MemorySize();
}

int64_t TVODTrigger::GetMemoryCount() const { return 1 + FTriggerColumns->MemoryCount(); }

void TVODTrigger::Reset() {
  TVODCatalogObject::Reset();
  FTriggerColumns->Reset();
}

void TVODTrigger::Assign(const TVODConfigObject& FromObject, bool CopyReferences) {
  TVODCatalogObject::Assign(FromObject, CopyReferences);
  const auto* From = dynamic_cast<const TVODTrigger*>(&FromObject);
  if (From == nullptr) return;
  FActionTime = From->FActionTime;
  FActionType = From->FActionType;
  FTriggerColumns->Assign(*From->FTriggerColumns, CopyReferences);
  FConditionExpr->SetExpression(From->FConditionExpr->Expression());
  FDefinition->SetExpression(From->FDefinition->Expression());
  FRoutineVersion = From->FRoutineVersion;
}

bool TVODTrigger::Compare(const TVODConfigObject& ObjectToCompare, bool CompareID) const {
  if (!TVODCatalogObject::Compare(ObjectToCompare, CompareID)) return false;
  const auto* Other = dynamic_cast<const TVODTrigger*>(&ObjectToCompare);
  if (Other == nullptr) return false;
  return FActionTime == Other->FActionTime && FActionType == Other->FActionType &&
         FTriggerColumns->Compare(*Other->FTriggerColumns, CompareID) &&
         FConditionExpr->Compare(*Other->FConditionExpr) && FDefinition->Compare(*Other->FDefinition);
}

void TVODTrigger::Save(TVODMemoryStream& Stream, bool CRCOnly) {
  TVODCatalogObject::Save(Stream, CRCOnly);
  Stream.WriteInteger(FActionTime);
  Stream.WriteInteger(FActionType);
  if (FActionType == 2) FTriggerColumns->Save(Stream, CRCOnly);
  Stream.WriteString(FConditionExpr->Expression());
  Stream.WriteString(FDefinition->Expression());
  Stream.WriteCurrency(FRoutineVersion);
}

void TVODTrigger::Load(TVODMemoryStream& Stream) {
  TVODCatalogObject::Load(Stream);
  FActionTime = Stream.ReadInteger();
  FActionType = Stream.ReadInteger();
  if (FActionType == 2) FTriggerColumns->Load(Stream);
  std::u16string Text;
  Stream.ReadString(Text);
  FConditionExpr->SetExpression(Text);
  Stream.ReadString(Text);
  FDefinition->SetExpression(Text);
  if (ListVersion() >= kVersion204) FRoutineVersion = Stream.ReadCurrency();
  FEnabled = true;
}

void TVODTrigger::RaiseInvalidActionTimeError() const { vod_catalog_link::RaiseMetadata(*this, u"The trigger action time is invalid"); }
void TVODTrigger::RaiseInvalidActionTypeError() const { vod_catalog_link::RaiseMetadata(*this, u"The trigger action type is invalid"); }

void TVODTrigger::Validate() {
  TVODCatalogObject::Validate();
  if (FActionTime < 1 || FActionTime > 3) RaiseInvalidActionTimeError();
  if (FActionType < 1 || FActionType > 5) RaiseInvalidActionTypeError();
}

void TVODTrigger::Compile() {
  FDefinition->Compile();
  if (!FConditionExpr->Expression().empty()) FConditionExpr->Compile();
}

void TVODTrigger::Decompile() {
  FDefinition->Decompile();
  FConditionExpr->Decompile();
}

std::u16string TVODTrigger::HeaderAndBody() {
  const std::u16string Break = kSQLLineBreak;
  std::u16string Result = u"TRIGGER " + QuoteIdentifier(Name()) + u" " + UpperCaseNoLocale(ActionTimeName()) + u" " +
                          UpperCaseNoLocale(ActionTypeName());
  if (FActionType == 2 && FTriggerColumns->Count() > 0)
    Result += u" OF " + FTriggerColumns->GetCreateSQL(false, false, false);
  Result += u" ON " + QuoteIdentifier(Table() ? Table()->Name() : std::u16string());
  if (!FConditionExpr->Expression().empty()) Result += Break + u"WHEN " + TrimSQLText(FConditionExpr->Expression());
  Result += Break + BodyAfterHeader(TrimSQLText(FDefinition->Expression()));
  return Result;
}

std::u16string TVODTrigger::GetCreateSQL(bool, bool, bool) {
  std::u16string Result = u"CREATE " + HeaderAndBody();
  if (!Description().empty()) Result += std::u16string(kSQLLineBreak) + u"DESCRIPTION " + QuoteSQLText(Description());
  return Result;
}

std::u16string TVODTrigger::GetDropSQL(bool, bool) {
  return u"DROP TRIGGER " + QuoteIdentifier(Name()) + u" FROM " +
         QuoteIdentifier(Table() ? Table()->Name() : std::u16string());
}

void TVODTrigger::BuildAlterSQL(int32_t DifferenceType, TVODConfigObject* OtherObject, const std::u16string&) {
  FAlterSQL.clear();
  if (DifferenceType == 0) {
    FAlterSQL = GetCreateSQL(false, false, false);
  } else if (DifferenceType == 2) {
    FAlterSQL = GetDropSQL(false, false);
  } else if (auto* Other = dynamic_cast<TVODTrigger*>(OtherObject)) {
    if (Compare(*Other, false)) return;
    FAlterSQL = u"ALTER " + Other->HeaderAndBody();
    if (Description() != Other->Description())
      FAlterSQL += std::u16string(kSQLLineBreak) + u"DESCRIPTION " + QuoteSQLText(Other->Description());
  }
}

// ----- TVODTriggers

TVODTriggers::~TVODTriggers() {
  for (auto& L : FLists) L.reset();
}

TVODReferencedTriggers& TVODTriggers::List(TList Which) {
  auto& Slot = FLists[static_cast<size_t>(Which)];
  if (!Slot) {
    Slot = std::make_unique<TVODReferencedTriggers>(Config());
    Slot->SetParent(this);
  }
  return *Slot;
}

void TVODTriggers::SetupTriggerInformation() {
  for (auto& L : FLists)
    if (L) L->Clear();
  for (int32_t i = 0; i < Count(); ++i) {
    TVODTrigger* T = Trigger(i);
    if (T->ActionTime() < 1 || T->ActionTime() > 3) continue;
    const int Group = T->ActionTime() - 1;  // Before, After, Error
    auto Put = [&](int Kind) { List(static_cast<TList>(Kind * 3 + Group)).Add(T); };
    switch (T->ActionType()) {
      case 1: Put(0); break;
      case 2: Put(1); break;
      case 3: Put(2); break;
      case 5: Put(3); break;
      case 4: Put(0); Put(1); Put(2); Put(3); break;
      default: break;
    }
  }
}

std::unique_ptr<TVODConfigObject> TVODTriggers::CreateMember() {
  return std::make_unique<TVODTrigger>(Config(), Catalog());
}

void TVODTriggers::BuildTable(TVODCatalog* CatalogToUse, TVODBaseTable& TableToUse) {
  vod_info_tables::TInfoTableBuilder B(CatalogToUse, TableToUse);
  B.VarChar(u"TableName", 40);
  B.VarChar(u"Name", 40);
  B.Clob(u"Description");
  B.VarChar(u"ActionTime", 15);
  B.VarChar(u"ActionType", 15);
  B.Clob(u"Condition");
  B.Clob(u"Definition");
  B.Boolean(u"Enabled");
  B.Integer(u"OrdinalPos");
  B.Clob(u"CreateSQL", true);
  B.Clob(u"DropSQL", true);
  B.Index(u"TableName");
  B.Index(u"Name");
}
