#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/memory_stream.h"

class TVODConfig;
class TVODConfigObjects;
class TVODSelectedConfigObjects;

// Format versions are fixed-point numbers with four decimals, compared as
// their scaled integers: 2.04 is 20400. The engine writes 2.05 and refuses
// anything newer.
inline constexpr int64_t kVersion100 = 10000;
inline constexpr int64_t kVersion102 = 10200;
inline constexpr int64_t kVersion200 = 20000;
inline constexpr int64_t kVersion204 = 20400;
inline constexpr int64_t kEngineCatalogVersion = 20500;

// Permanent object names are at most this long; temporary ones may exceed it.
inline constexpr int32_t kMaxObjectNameLength = 40;

// The base of every object that describes the configuration or a database
// catalog, and of the collections holding them.
//
// Ownership: an object belongs to the collection that holds it (or, for
// roots and free-standing objects, to whoever made it). Config and Parent
// are back-references, never owned. The dependency selection is owned but
// only points at objects owned elsewhere.
//
// Every change marks the owning configuration modified, but only once the
// object sits in a collection and is neither a system nor a temporary
// object: a half-built object never makes the configuration dirty.
//
// All failures are EVODException with the numbers and texts the engine
// documents for objects; messages name the object by type name and name
// and add " in the <type> <name>" of the parent when it has a named one.
class TVODConfigObject {
 public:
  explicit TVODConfigObject(TVODConfig* OwnerConfig);
  virtual ~TVODConfigObject();

  TVODConfigObject(const TVODConfigObject&) = delete;
  TVODConfigObject& operator=(const TVODConfigObject&) = delete;

  // ----- identity and place
  TVODConfig* Config() const { return FConfig; }
  int32_t ConfigCharacterSet() const { return GetConfigCharacterSet(); }
  int64_t ConfigVersion() const { return GetConfigVersion(); }

  int32_t Position() const { return FPosition; }
  void SetPosition(int32_t Value) { FPosition = Value; }
  int32_t NewPosition() const { return FNewPosition; }
  void SetNewPosition(int32_t Value) { FNewPosition = Value; }
  bool Loaded() const { return FLoaded; }
  void SetLoaded(bool Value) { FLoaded = Value; }
  bool Removed() const { return FRemoved; }
  void SetRemoved(bool Value) { FRemoved = Value; }
  TVODConfigObject* Parent() const { return FParent; }
  void SetParent(TVODConfigObject* Value) { FParent = Value; }
  int32_t DependencyOrder() const { return FDependencyOrder; }
  void SetDependencyOrder(int32_t Value) { FDependencyOrder = Value; }

  int32_t ID() const { return FID; }
  void SetID(int32_t Value);
  std::u16string Name() const { return GetName(); }
  // The name as set or loaded, whatever GetName derives from it.
  const std::u16string& StoredName() const { return FName; }
  // Stores the text without trailing blanks when it differs case-sensitively.
  void SetName(std::u16string_view Value);
  const std::u16string& InternalName() const { return FInternalName; }
  void SetInternalName(std::u16string_view Value) { FInternalName = Value; }
  const std::u16string& Description() const { return FDescription; }
  void SetDescription(std::u16string_view Value);

  std::u16string TypeName() const { return GetTypeName(); }
  std::u16string ParentName() const { return GetParentName(); }
  std::u16string ParentTypeName() const { return GetParentTypeName(); }
  bool NameRequired() const { return GetNameRequired(); }
  bool NameValidation() const { return GetNameValidation(); }

  // ----- flags
  bool Hidden() const { return FHidden; }
  bool ReadOnly() const { return FReadOnly; }
  bool SystemObject() const { return FSystemObject; }
  bool Temporary() const { return FTemporary; }
  bool TemporaryForSession() const { return FTemporaryForSession; }
  virtual void SetHidden(bool Value) { FHidden = Value; }
  virtual void SetReadOnly(bool Value) { FReadOnly = Value; }
  virtual void SetSystemObject(bool Value) { FSystemObject = Value; }
  virtual void SetTemporary(bool Value) { FTemporary = Value; }
  virtual void SetTemporaryForSession(bool Value) { FTemporaryForSession = Value; }

  bool Modified() const { return GetModified(); }
  virtual bool GetModified() const;
  virtual void SetModified(bool Value);

  // ----- checksum and statistics
  // CRC-32 of the checksum form of Save: equal definitions, equal CRC,
  // whatever the IDs, descriptions and bookkeeping.
  uint32_t CRC32();
  int64_t MemorySize() const { return GetMemorySize(); }
  int64_t MemoryCount() const { return GetMemoryCount(); }

  // ----- dependencies
  bool HasDependencies() { return GetHasDependencies(); }
  bool HasMutualDependencies() { return GetHasMutualDependencies(); }
  TVODSelectedConfigObjects& Dependencies() { return GetDependencies(); }
  TVODConfigObject* DependencyParentObject() { return GetDependencyParentObject(); }
  bool DependenciesSet() const { return FDependenciesSet; }

  // ----- overridable behaviour
  [[noreturn]] virtual void RaiseMetadataError(const std::u16string& Message, int32_t Line = 0,
                                               int32_t Column = 0) const;
  virtual int32_t GetConfigCharacterSet() const;
  virtual int64_t GetConfigVersion() const;
  [[noreturn]] virtual void RaiseInvalidIdentifierError(const std::u16string& Text) const;
  virtual std::u16string GetName() const { return FName; }
  // False where GetName answers something other than the stored name (a
  // name taken from the object referred to): collections cannot index such
  // members by name.
  virtual bool HasStoredName() const { return true; }
  // Told by a member whose stored name changed while this is its parent.
  virtual void MemberNameChanged(TVODConfigObject& Member, const std::u16string& OldName) {
    (void)Member;
    (void)OldName;
  }
  virtual bool GetNameRequired() const { return true; }
  virtual bool GetNameValidation() const { return true; }
  virtual std::u16string GetTypeName() const { return u"object"; }
  virtual std::u16string GetParentName() const;
  virtual std::u16string GetParentTypeName() const;
  [[noreturn]] virtual void RaiseSystemObjectError() const;
  virtual void ResetDependencies();
  virtual bool GetHasDependencies();
  virtual bool GetHasMutualDependencies();
  virtual TVODSelectedConfigObjects& GetDependencies();

  // Dependency hooks of a referenced object: ask the collections whose
  // members may refer to it to run the matching reference operation.
  virtual void CollectDependencies() {}
  virtual void PropagateRename(const std::u16string& NewName) { (void)NewName; }
  virtual void PropagateIDChange(int32_t NewID) { (void)NewID; }
  virtual void PropagateDrop() {}
  virtual TVODConfigObject* GetDependencyParentObject() { return this; }

  // Reference operations of a referring object.
  virtual void AddDependency(TVODConfigObject* ReferencedObject) { (void)ReferencedObject; }
  virtual void ChangeReferenceID(TVODConfigObject* ReferencedObject, int32_t NewID) {
    (void)ReferencedObject;
    (void)NewID;
  }
  virtual void RenameReference(TVODConfigObject* ReferencedObject, const std::u16string& NewName) {
    (void)ReferencedObject;
    (void)NewName;
  }
  virtual void RemoveReference(TVODConfigObject* ReferencedObject) { (void)ReferencedObject; }

  [[noreturn]] virtual void RaiseDependencyError(TVODConfigObject& Dependent, const std::u16string& OperationName);
  virtual bool MatchesDependency(TVODConfigObject* Other);
  virtual void AddToSelection(TVODSelectedConfigObjects& Selection);
  // 0 new, 1 on both sides (against OtherObject), 2 dropped.
  virtual void BuildAlterSQL(int32_t DifferenceType, TVODConfigObject* OtherObject,
                             const std::u16string& StatementTerminator) {
    (void)DifferenceType;
    (void)OtherObject;
    (void)StatementTerminator;
  }
  virtual void AssignID();
  virtual int64_t GetMemorySize() const;
  virtual int64_t GetMemoryCount() const { return 1; }
  virtual bool IsValidIdentifier(std::u16string_view Text) const;
  virtual void ValidateName(const std::u16string& Text) const;
  virtual void Reset();
  virtual void ResetID();
  // Copies Position, ID, Name, Description, Hidden, ReadOnly (not the
  // internal name nor the system / temporary flags).
  virtual void Assign(const TVODConfigObject& FromObject, bool CopyReferences);
  virtual bool Compare(const TVODConfigObject& ObjectToCompare, bool CompareID) const;
  // Same class, names equal ignoring case: pairs objects of two schemas.
  virtual bool Same(const TVODConfigObject& ObjectToCompare) const;
  virtual void Save(TVODMemoryStream& Stream, bool CRCOnly);
  virtual void Load(TVODMemoryStream& Stream);
  virtual void Validate();
  virtual void Compile() {}
  virtual void Decompile() {}
  virtual void CheckSystemObject() const;
  virtual void UpdateDependencies();
  virtual void CheckDependencies(const std::u16string& OperationName);
  virtual void AlterDependencies(const std::u16string& NewName);
  virtual void DropDependencies();
  // Whether SourceObject (or an object whose dependency parent it is)
  // refers to this object. Cycles answer false where they close.
  virtual bool DependencyExists(TVODConfigObject* SourceObject, bool OrderedOnly);
  virtual std::u16string GetCreateSQL(bool IncludeDependentObjects, bool DependentObjectsOnly, bool Restricted);
  virtual std::u16string GetPostCreateSQL() { return {}; }
  virtual std::u16string GetAlterSQL() { return {}; }
  virtual std::u16string GetPreDropSQL() { return {}; }
  virtual std::u16string GetDropSQL(bool IncludeDependentObjects, bool DependentObjectsOnly);

  std::u16string CreateSQL() { return GetCreateSQL(false, false, false); }
  std::u16string DropSQL() { return GetDropSQL(false, false); }

  // Reads the 32-bit ID at the stream's position and leaves the position.
  static int32_t PeekID(TVODMemoryStream& Stream);
  // Error 100 for a scaled version above the engine's own.
  void CheckVersion(int64_t ScaledVersion) const;
  // Trailing blanks, then trailing CR LF pairs removed: how every text is
  // prepared before it is quoted into generated SQL.
  static std::u16string TrimSQLText(std::u16string_view Text);

 protected:
  // Whether messages name the parent: both its type name and name present.
  bool HasNamedParent() const;
  // Fills Short (objects without a named parent) or Long (with one) and
  // raises Code. The parent's type name and name follow the first
  // LeadingArgs arguments in the long form.
  [[noreturn]] void RaiseObjectError(int32_t Code, std::u16string_view Short, std::u16string_view Long,
                                     std::vector<std::u16string> Args, size_t LeadingArgs) const;
  void StoreID(int32_t Value) { FID = Value; }
  void StoreName(std::u16string Value);

 private:
  void ReplaceName(std::u16string Value);

  TVODConfig* FConfig;
  int32_t FPosition = -1;
  int32_t FNewPosition = 0;
  bool FLoaded = false;
  bool FRemoved = false;
  int32_t FID = 0;
  TVODConfigObject* FParent = nullptr;
  std::u16string FName;
  std::u16string FInternalName;
  std::u16string FDescription;
  bool FHidden = false;
  bool FReadOnly = false;
  bool FSystemObject = false;
  bool FTemporary = false;
  bool FTemporaryForSession = false;
  std::unique_ptr<TVODSelectedConfigObjects> FDependencies;
  bool FProcessingDependencies = false;
  bool FDependenciesSet = false;
  int32_t FDependencyOrder = 0;
};

// ----- privilege numbers shared by the configuration

inline constexpr int32_t kPrivilegeSelect = 0;
inline constexpr int32_t kPrivilegeInsert = 1;
inline constexpr int32_t kPrivilegeUpdate = 2;
inline constexpr int32_t kPrivilegeDelete = 3;
inline constexpr int32_t kPrivilegeCreate = 4;
inline constexpr int32_t kPrivilegeAlter = 5;
inline constexpr int32_t kPrivilegeDrop = 6;
inline constexpr int32_t kPrivilegeMaintain = 7;
inline constexpr int32_t kPrivilegeBackup = 8;
inline constexpr int32_t kPrivilegeRestore = 9;
inline constexpr int32_t kPrivilegeExecute = 10;
inline constexpr int32_t kPrivilegeAll = 11;

// "Select" .. "All" for 0-11, empty text otherwise.
std::u16string GetPrivilegeName(int32_t Number);
// The first number whose name equals Name ignoring case and trailing
// blanks; -1 when none does.
int32_t GetPrivilegeNumber(std::u16string_view Name);

// A set of privileges: bit n for privilege n.
inline bool IsBitSet(int32_t Set, int32_t Bit) { return ((static_cast<uint32_t>(Set) >> Bit) & 1u) != 0; }
inline void IncludeBit(int32_t& Set, int32_t Bit) {
  Set = static_cast<int32_t>(static_cast<uint32_t>(Set) | (1u << Bit));
}

// Block sizes of base tables by character set (0 ANSI, 1 Unicode; any other
// value gives 0).
int32_t DefaultIndexPageSize(int32_t CharacterSet);
int32_t MinIndexPageSize(int32_t CharacterSet);
int32_t DefaultBlobBlockSize(int32_t CharacterSet);
int32_t MinBlobBlockSize(int32_t CharacterSet);
int32_t DefaultPublishBlockSize(int32_t CharacterSet);
int32_t MinPublishBlockSize(int32_t CharacterSet);

// Clauses of generated SQL stand on lines of their own.
inline constexpr char16_t kSQLLineBreak[] = u"\r\n";
