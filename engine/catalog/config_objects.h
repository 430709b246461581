#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/catalog/config_object.h"

class TVODBaseTable;
class TVODCatalog;

// An ordered list of configuration objects that is itself a configuration
// object (it has a parent, flags, a stored form and generated SQL).
//
// An owning collection creates, validates, numbers, saves, reloads and frees
// its members; Objects(i)->Position() == i always holds in one. A list of
// references (a selection, or a list of objects owned elsewhere) only
// points: its kind says so by overriding IsReferenceList, so that whether a
// list frees its members is a fact of its type, not of how it was made.
//
// Members keep the order in which they were added; nothing sorts an owning
// collection but an explicit Sort.
class TVODConfigObjects : public TVODConfigObject {
 public:
  using CompareFunction = std::function<int(TVODConfigObject*, TVODConfigObject*)>;

  explicit TVODConfigObjects(TVODConfig* OwnerConfig) : TVODConfigObject(OwnerConfig) {}
  ~TVODConfigObjects() override;

  // Lists of references (never of owned members) answer true.
  virtual bool IsReferenceList() const { return false; }
  bool OwnsObjects() const { return !IsReferenceList(); }
  int32_t Count() const { return static_cast<int32_t>(FObjects.size()); }
  // Owning: frees members beyond N (last first) or appends fresh members;
  // a selection only changes its length (new slots hold no reference).
  void SetCount(int32_t N);
  int32_t Capacity() const { return FCapacity; }
  TVODConfigObject* Objects(int32_t Index) const { return FObjects[static_cast<size_t>(Index)]; }

  // ----- membership
  // Owning collections: validates, numbers and takes the object. When a
  // step fails the object is freed with the error and nothing changes
  // (an ID already taken stays used).
  TVODConfigObject* Add(std::unique_ptr<TVODConfigObject> NewObject);
  TVODConfigObject* Insert(int32_t InsertPos, std::unique_ptr<TVODConfigObject> NewObject);
  // Non-owning lists: appends or inserts the reference.
  void Add(TVODConfigObject* Reference);
  void Insert(int32_t InsertPos, TVODConfigObject* Reference);
  // Takes the member out of the list; an owning collection hands it back to
  // the caller, a non-owning one returns nothing.
  virtual std::unique_ptr<TVODConfigObject> Delete(int32_t DeletePos);
  std::unique_ptr<TVODConfigObject> Remove(TVODConfigObject* ObjectToRemove);
  virtual void Clear();

  // A new member bound to this collection (parent and inherited flags set)
  // but not yet added.
  virtual std::unique_ptr<TVODConfigObject> GetNewObject();

  // ----- look-ups
  virtual TVODConfigObject* FindByID(int32_t SearchID, bool RaiseException) const;
  virtual TVODConfigObject* FindByName(std::u16string_view SearchName, bool RaiseException) const;
  virtual TVODConfigObject* FindByInternalName(std::u16string_view SearchName, bool RaiseException) const;

  // Validates NewName as a member name and refuses a name another member
  // holds; the object itself does not count, so a change of case passes.
  virtual void CheckRename(const TVODConfigObject& ObjectToRename, const std::u16string& NewName);

  std::u16string GetUniqueName(std::u16string_view Prefix) const;
  std::u16string GetUniqueInternalName(std::u16string_view Prefix) const;
  void Sort(const CompareFunction& Compare);
  static int CompareByID(TVODConfigObject* First, TVODConfigObject* Second);
  static int CompareByDependencyOrder(TVODConfigObject* First, TVODConfigObject* Second);

  // ----- collection behaviour that members' kinds override
  virtual std::unique_ptr<TVODConfigObject> CreateMember() { return nullptr; }
  virtual void CheckDuplicate(const TVODConfigObject& NewObject);
  virtual bool IsDuplicate(const TVODConfigObject& FirstObject, const TVODConfigObject& SecondObject) const;
  // Whether IsDuplicate only ever pairs members of equal names (or none):
  // then CheckDuplicate asks it about same-named members only. A kind whose
  // duplicates may differ in name answers false.
  virtual bool DuplicatesShareName() const { return true; }
  [[noreturn]] virtual void RaiseDuplicateError(const TVODConfigObject& Member) const;
  [[noreturn]] virtual void RaiseNotFoundByIDError(int32_t SearchID) const;
  [[noreturn]] virtual void RaiseNotFoundByNameError(std::u16string_view SearchName) const;
  [[noreturn]] virtual void RaiseMaxCountError() const;
  virtual int32_t GetMaxCount() const { return 2147483647; }
  // After every change of the member list.
  virtual void ObjectsChanged() {}
  virtual std::u16string GetCreateSQLSeparator() const { return u",\r\n"; }
  // Name of the system information table listing this kind of object.
  virtual std::u16string GetTableName() const { return {}; }

  // ----- overrides of the object
  bool GetNameRequired() const override { return false; }
  std::u16string GetParentName() const override;
  std::u16string GetParentTypeName() const override;
  void AssignID() override {}
  void SetSystemObject(bool Value) override;
  void SetTemporary(bool Value) override;
  void SetTemporaryForSession(bool Value) override;
  void AddDependency(TVODConfigObject* ReferencedObject) override;
  void ChangeReferenceID(TVODConfigObject* ReferencedObject, int32_t NewID) override;
  void RenameReference(TVODConfigObject* ReferencedObject, const std::u16string& NewName) override;
  void RemoveReference(TVODConfigObject* ReferencedObject) override;
  void AddToSelection(TVODSelectedConfigObjects& Selection) override;
  bool DependencyExists(TVODConfigObject* SourceObject, bool OrderedOnly) override;
  void Reset() override;
  void ResetID() override;
  void Validate() override;
  void Compile() override;
  void Decompile() override;
  void Assign(const TVODConfigObject& FromObject, bool CopyReferences) override;
  bool Compare(const TVODConfigObject& ObjectToCompare, bool CompareID) const override;
  void Save(TVODMemoryStream& Stream, bool CRCOnly) override;
  void Load(TVODMemoryStream& Stream) override;
  std::u16string GetCreateSQL(bool IncludeDependentObjects, bool DependentObjectsOnly, bool Restricted) override;
  std::u16string GetDropSQL(bool IncludeDependentObjects, bool DependentObjectsOnly) override;
  int64_t GetMemorySize() const override;
  int64_t GetMemoryCount() const override;
  void MemberNameChanged(TVODConfigObject& Member, const std::u16string& OldName) override;

 protected:
  // Steps shared by Add and Insert: limit, duplicates, parent and flags,
  // ID, validation.
  void PrepareNewMember(TVODConfigObject& NewObject);
  void RenumberFrom(int32_t Index);
  void FreeMembers();
  bool IsValidIdentifierForMembers(const TVODConfigObject& Member, std::u16string_view Text) const;

 private:
  void ReloadMembers(TVODMemoryStream& Stream, int32_t StoredCount);
  void EnsureCapacity(int32_t N);
  // The only ways members enter and leave the two vectors below, so that
  // they stay in step.
  void PlaceMember(int32_t Pos, std::unique_ptr<TVODConfigObject> Member);
  void PlaceReference(int32_t Pos, TVODConfigObject* Reference);
  // Out of the list; the member itself for an owning collection, nothing
  // for a list of references.
  std::unique_ptr<TVODConfigObject> TakeMember(int32_t Pos);

  // ----- the name index of an owning collection
  //
  // Folded name -> members, kept in step by Insert, Delete and member
  // renames, so that look-ups, duplicate and rename checks do not scan.
  // Bulk changes (loading, resizing, assigning, clearing) only mark it stale
  // while they run (look-ups scan meanwhile) and rebuild it at their end,
  // so that look-ups, which may run side by side, never change it. It is
  // not used while a member's name is derived rather than stored, nor for
  // lists of references (whose positions are not their places in the list).
  bool NameIndexReady() const { return FNameIndexValid && FNameIndexUsable; }
  void RebuildNameIndex();
  void IndexMember(TVODConfigObject* Member);
  bool UnindexMember(TVODConfigObject* Member, const std::u16string& Name);
  void InvalidateNameIndex() { FNameIndexValid = false; }
  // The first member in list order filed under Name's folded form, passing
  // Accept; Found false when the index could not answer for sure.
  template <typename Predicate>
  TVODConfigObject* FirstIndexed(std::u16string_view Name, Predicate Accept, bool& Found) const;

  int32_t FCapacity = 0;
  int32_t FLastLocalID = 0;
  // The members in list order: what every reader walks.
  std::vector<TVODConfigObject*> FObjects;
  // An owning collection's hold on the same members at the same places;
  // empty in a list of references.
  std::vector<std::unique_ptr<TVODConfigObject>> FOwned;
  std::unordered_multimap<std::u16string, TVODConfigObject*> FNameIndex;
  // The kind of a list is not known while its base is being built, so the
  // index starts stale and the first member added builds it.
  bool FNameIndexValid = false;
  bool FNameIndexUsable = false;
};

// A non-owning list of objects, used for dependency lists and to order
// objects so that each comes after those it depends on.
class TVODSelectedConfigObjects : public TVODConfigObjects {
 public:
  explicit TVODSelectedConfigObjects(TVODConfig* OwnerConfig) : TVODConfigObjects(OwnerConfig) {}
  bool IsReferenceList() const override { return true; }

  bool Built() const { return FBuilt; }
  TVODConfigObject* ConfigObject(int32_t Index) const { return Objects(Index); }

  // Adds the objects to select (usually by AddToSelection on collections).
  virtual void SelectObjects() {}
  // A new object of SampleObject's kind from this side's owning collection.
  virtual std::unique_ptr<TVODConfigObject> GetNewObjectFor(TVODConfigObject& SampleObject) {
    (void)SampleObject;
    return nullptr;
  }

  // Clear, select, sort by ID, order by dependencies; once until Clear.
  void Build();
  void SortByID() { Sort(CompareByID); }
  // DependencyOrder 1..Count so that an object follows those it refers to.
  void SetDependencyOrder();
  void SortByDependencyOrder() { Sort(CompareByDependencyOrder); }
  // On a list sorted by ID: drops entries whose ID equals the one before.
  void RemoveDuplicates();

  void Clear() override;
  void AddDependency(TVODConfigObject* ReferencedObject) override;
  void ChangeReferenceID(TVODConfigObject* ReferencedObject, int32_t NewID) override;
  void RenameReference(TVODConfigObject*, const std::u16string&) override {}
  void RemoveReference(TVODConfigObject*) override {}
  std::u16string GetTableName() const override { return u"ConfigObjects"; }
  // A selection's table keeps this layout under whatever name a derived
  // selection gives it (the information schema's "SchemaObjects").
  virtual void BuildTable(TVODCatalog* CatalogToUse, TVODBaseTable& TableToUse);

 private:
  bool FBuilt = false;
};

// The objects whose ALTER texts turn a source selection (current
// definitions) into a target one (wanted definitions).
class TVODConfigObjectsDifference : public TVODSelectedConfigObjects {
 public:
  explicit TVODConfigObjectsDifference(TVODConfig* OwnerConfig);
  ~TVODConfigObjectsDifference() override;

  // Objects made for target members the source lacks; owned here.
  TVODSelectedConfigObjects& NewObjects() { return *FNewObjects; }

  void Build(TVODSelectedConfigObjects& SourceObjects, TVODSelectedConfigObjects& TargetObjects,
             const std::u16string& StatementTerminator);
  void Clear() override;
  std::u16string GetTableName() const override { return u"ConfigDifference"; }
  void BuildTable(TVODCatalog* CatalogToUse, TVODBaseTable& TableToUse) override;

 private:
  std::unique_ptr<TVODSelectedConfigObjects> FNewObjects;
  std::vector<std::unique_ptr<TVODConfigObject>> FOwnedNewObjects;
};

// Names the "Dependencies" information table: one row per object and one
// of its dependencies.
class TVODDependencies : public TVODConfigObjects {
 public:
  explicit TVODDependencies(TVODConfig* OwnerConfig) : TVODConfigObjects(OwnerConfig) {}
  std::u16string GetTableName() const override { return u"Dependencies"; }
  virtual void BuildTable(TVODCatalog* CatalogToUse, TVODBaseTable& TableToUse);
};
