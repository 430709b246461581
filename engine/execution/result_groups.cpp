#include "engine/execution/result_groups.h"

#include "engine/storage/index_key.h"
#include "engine/storage/rowset.h"
#include "engine/storage/table_manager.h"

struct TVODResultGroups::TGroup {
  std::unique_ptr<TVODContainedIndexKeyValues> Key;
  std::unique_ptr<TVODRowsetRow> Row;
  std::unique_ptr<TVODRowsetRowValues> Values;
};

bool TVODResultGroups::TKeyLess::operator()(TVODKeyValues* A, TVODKeyValues* B) const {
  return A->Compare(*B, 0, false) < 0;
}

TVODResultGroups::TVODResultGroups(TVODTableManager& Result, int32_t IndexNumber, size_t MaxGroups)
    : FResult(&Result), FIndexNumber(IndexNumber), FMaxGroups(MaxGroups) {}

TVODResultGroups::~TVODResultGroups() = default;

TVODRowsetRowValues& TVODResultGroups::Find(TVODRowValues& Probe, bool& Created) {
  FResult->BuildKeyValues(Probe, FIndexNumber, false);
  TVODIndexKeyValues& Key = FResult->GetKeyValues(FIndexNumber);
  Created = false;
  if (FLast != nullptr && FLast->Key->Compare(Key, 0, false) == 0) return *FLast->Values;
  const auto Found = FByKey.find(&Key);
  if (Found != FByKey.end()) {
    FLast = Found->second;
    return *FLast->Values;
  }
  auto Group = std::make_unique<TGroup>();
  Group->Key = std::make_unique<TVODContainedIndexKeyValues>(Key.CharacterSet(), Key.OwnerIndex());
  Group->Key->Assign(Key);
  Group->Key->SetRowID(0);
  Group->Row = FResult->CreateNewRow();
  Group->Values = std::make_unique<TVODRowsetRowValues>(*FResult->GetRowsetManager(), FResult->GetColumns(), false);
  Group->Values->SetRow(Group->Row.get());
  Group->Values->Assign(Probe);
  TGroup* Added = Group.get();
  FGroups.push_back(std::move(Group));
  FByKey.emplace(Added->Key.get(), Added);
  FLast = Added;
  Created = true;
  return *Added->Values;
}

void TVODResultGroups::WriteAll() {
  FByKey.clear();
  FLast = nullptr;
  std::vector<std::unique_ptr<TGroup>> Groups;
  Groups.swap(FGroups);
  for (auto& Group : Groups) {
    int32_t Number = 0, Version = 0, Counter = 0;
    FResult->InsertRow(*Group->Values, Number, Version, Counter, true);
  }
}
