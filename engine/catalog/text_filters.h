#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/catalog/config_objects.h"
#include "engine/catalog/indexes.h"

class TVODModule;

// What text filters, word generators and migrators share: a module named
// by a MODULE clause, resolved by name when first needed, and one module
// handle kept open from the first call until the object is closed. While
// the handle is open the object holds one use of its module.
class TVODModuleClient {
 public:
  TVODModuleClient(TVODConfigObject& Owner, int32_t ModuleType) : FOwner(Owner), FModuleType(ModuleType) {}
  ~TVODModuleClient();
  TVODModuleClient(const TVODModuleClient&) = delete;
  TVODModuleClient& operator=(const TVODModuleClient&) = delete;

  const std::u16string& ModuleName() const { return FModuleName; }
  // Stores the name as given (for loading and copying).
  void StoreModuleName(std::u16string Value) { FModuleName = std::move(Value); }
  // The module of that name; error 401 ("module") when there is none.
  TVODModule* Module();
  // Takes the module and, when its name differs case-sensitively, its name
  // (marking the owner modified).
  void SetModule(TVODModule* Value);
  void ForgetModule() { FModule = nullptr; }
  intptr_t ModuleHandle() const { return FModuleHandle; }

  // Loads the module for its type and opens a handle, unless one is open.
  void OpenModule();
  // Closes the handle and releases the module use; nothing when closed.
  void CloseModule();

  // The dependency protocol of an object naming a module.
  void AddDependency(TVODConfigObject* ReferencedObject);
  bool RenameReference(TVODConfigObject* ReferencedObject, const std::u16string& NewName);

 private:
  bool Names(TVODConfigObject* ReferencedObject) const;

  TVODConfigObject& FOwner;
  int32_t FModuleType;
  std::u16string FModuleName;
  TVODModule* FModule = nullptr;
  intptr_t FModuleHandle = 0;
};

// CREATE TEXT FILTER: a module of type 200 that turns texts of one type
// into plain text for full-text indexing.
class TVODTextFilter : public TVODConfigObject {
 public:
  explicit TVODTextFilter(TVODConfig* OwnerConfig);
  ~TVODTextFilter() override;

  const std::u16string& FilterType() const { return FFilterType; }
  // A type that differs only in letter case is no change.
  void SetFilterType(std::u16string_view Value);
  const std::u16string& ModuleName() const { return FClient.ModuleName(); }
  TVODModule* Module() { return FClient.Module(); }
  void SetModule(TVODModule* Value) { FClient.SetModule(Value); }
  intptr_t ModuleHandle() const { return FClient.ModuleHandle(); }

  void FilterText(int32_t Collation, const std::u16string& FilterType, const std::u16string& TextToFilter,
                  std::u16string& FilteredText);
  void OpenModule() { FClient.OpenModule(); }
  void CloseModule() { FClient.CloseModule(); }

  std::u16string GetTypeName() const override { return u"text filter"; }
  void ResetDependencies() override;
  void AddDependency(TVODConfigObject* ReferencedObject) override { FClient.AddDependency(ReferencedObject); }
  void RenameReference(TVODConfigObject* ReferencedObject, const std::u16string& NewName) override {
    FClient.RenameReference(ReferencedObject, NewName);
  }
  int64_t GetMemorySize() const override;
  void Assign(const TVODConfigObject& FromObject, bool CopyReferences) override;
  bool Compare(const TVODConfigObject& ObjectToCompare, bool CompareID) const override;
  void Save(TVODMemoryStream& Stream, bool CRCOnly) override;
  void Load(TVODMemoryStream& Stream) override;
  std::u16string GetCreateSQL(bool IncludeDependentObjects, bool DependentObjectsOnly, bool Restricted) override;
  std::u16string GetDropSQL(bool IncludeDependentObjects, bool DependentObjectsOnly) override;

 private:
  std::u16string FFilterType;
  TVODModuleClient FClient;
};

// CREATE WORD GENERATOR: a module of type 300 that splits a text into the
// words of a text index. The configuration's "Default" generator has no
// module: the engine's own word splitting stands for it.
class TVODWordGenerator : public TVODConfigObject, public IVODTextIndexWordSource {
 public:
  explicit TVODWordGenerator(TVODConfig* OwnerConfig);
  ~TVODWordGenerator() override;

  const std::u16string& ModuleName() const { return FClient.ModuleName(); }
  TVODModule* Module() { return FClient.Module(); }
  void SetModule(TVODModule* Value) { FClient.SetModule(Value); }
  intptr_t ModuleHandle() const { return FClient.ModuleHandle(); }

  // The module advances Position (from 1) and gives the next word, empty
  // at the end of the text.
  void GetNextTextIndexWord(int32_t Collation, const std::u16string& Text, int32_t& Position, std::u16string& Word,
                            bool SearchWords);
  // The same call as a text index asks it.
  void GetNextTextIndexWord(int32_t Collation, std::u16string_view Text, int32_t& Position, bool SearchWords,
                            std::u16string& Word) override;
  // Every word of Text, from position 1 until an empty word comes back. A
  // module that stops advancing is an error rather than an endless loop.
  std::vector<std::u16string> GetTextIndexWords(int32_t Collation, const std::u16string& Text, bool SearchWords);
  void OpenModule() { FClient.OpenModule(); }
  void CloseModule() { FClient.CloseModule(); }

  std::u16string GetTypeName() const override { return u"word generator"; }
  void ResetDependencies() override;
  void AddDependency(TVODConfigObject* ReferencedObject) override { FClient.AddDependency(ReferencedObject); }
  void RenameReference(TVODConfigObject* ReferencedObject, const std::u16string& NewName) override {
    FClient.RenameReference(ReferencedObject, NewName);
  }
  // Text indexes of the databases name word generators.
  void CollectDependencies() override;
  void PropagateRename(const std::u16string& NewName) override;
  void PropagateDrop() override;
  int64_t GetMemorySize() const override;
  void Assign(const TVODConfigObject& FromObject, bool CopyReferences) override;
  bool Compare(const TVODConfigObject& ObjectToCompare, bool CompareID) const override;
  void Save(TVODMemoryStream& Stream, bool CRCOnly) override;
  void Load(TVODMemoryStream& Stream) override;
  std::u16string GetCreateSQL(bool IncludeDependentObjects, bool DependentObjectsOnly, bool Restricted) override;
  std::u16string GetDropSQL(bool IncludeDependentObjects, bool DependentObjectsOnly) override;

 private:
  TVODModuleClient FClient;
};

// Text indexes filter a row's text through the collection: the first
// filter of the row's filter type does it.
class TVODTextFilters : public TVODConfigObjects, public IVODTextFilterSource {
 public:
  explicit TVODTextFilters(TVODConfig* OwnerConfig) : TVODConfigObjects(OwnerConfig) {}

  TVODTextFilter* TextFilter(int32_t Index) const { return static_cast<TVODTextFilter*>(Objects(Index)); }
  // The first filter whose type equals SearchType ignoring case; null when
  // none does.
  TVODTextFilter* FindByType(std::u16string_view SearchType) const;
  bool FilterText(std::u16string_view FilterType, int32_t Collation, std::u16string_view TextToFilter,
                  std::u16string& FilteredText) override;
  void CloseModules();

  std::u16string GetTypeName() const override { return u"text filter"; }
  std::unique_ptr<TVODConfigObject> CreateMember() override;
  std::u16string GetTableName() const override { return u"TextFilters"; }
};

class TVODWordGenerators : public TVODConfigObjects {
 public:
  explicit TVODWordGenerators(TVODConfig* OwnerConfig) : TVODConfigObjects(OwnerConfig) {}

  TVODWordGenerator* WordGenerator(int32_t Index) const { return static_cast<TVODWordGenerator*>(Objects(Index)); }
  void CloseModules();

  std::u16string GetTypeName() const override { return u"word generator"; }
  std::unique_ptr<TVODConfigObject> CreateMember() override;
  std::u16string GetTableName() const override { return u"WordGenerators"; }
};
