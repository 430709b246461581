/*
 * Gathers grouped rows in memory and hands them to the result table in one pass. A source row
 * finds its group either by its built key, through an ordered map, or by its raw key bytes,
 * through a hash map; each path also remembers its last hit. Both lookups lead into the one vector
 * that owns the groups, so WriteAll empties them before it moves the groups out.
 */
#include "engine/execution/result_groups.h"

#include <algorithm>

#include "engine/storage/index_key.h"
#include "engine/storage/rowset.h"
#include "engine/storage/table_manager.h"

// FByKey and FLast point straight at a group, so it lives behind a unique_ptr and keeps its
// address while FGroups grows.
struct TVODResultGroups::TGroup {
  size_t Index = 0;
  std::unique_ptr<TVODContainedIndexKeyValues> Key;
  std::unique_ptr<TVODRowsetRow> Row;
  std::unique_ptr<TVODRowsetRowValues> Values;
  // The key image of the last row added to the group (a key of FByImage),
  // none when that row's image was not kept.
  const std::string* LastImage = nullptr;
};

bool TVODResultGroups::TKeyLess::operator()(TVODKeyValues* A, TVODKeyValues* B) const {
  return A->Compare(*B, 0, false) < 0;
}

TVODResultGroups::TVODResultGroups(TVODTableManager& Result, int32_t IndexNumber, size_t MaxGroups)
    : FResult(&Result), FIndexNumber(IndexNumber), FMaxGroups(MaxGroups) {}

TVODResultGroups::~TVODResultGroups() = default;

size_t TVODResultGroups::FindIndex(TVODRowValues& Probe, bool& Created) {
  FResult->BuildKeyValues(Probe, FIndexNumber, false);
  TVODIndexKeyValues& Key = FResult->GetKeyValues(FIndexNumber);
  Created = false;
  if (FLast != nullptr && FLast->Key->Compare(Key, 0, false) == 0) return FLast->Index;
  const auto Found = FByKey.find(&Key);
  if (Found != FByKey.end()) {
    FLast = Found->second;
    return FLast->Index;
  }
  auto Group = std::make_unique<TGroup>();
  Group->Index = FGroups.size();
  Group->Key = std::make_unique<TVODContainedIndexKeyValues>(Key.CharacterSet(), Key.OwnerIndex());
  // Key is the table manager's own object, so the group needs its own copy.
  Group->Key->Assign(Key);
  Group->Key->SetRowID(0);
  Group->Row = FResult->CreateNewRow();
  Group->Values = std::make_unique<TVODRowsetRowValues>(*FResult->GetRowsetManager(), FResult->GetColumns(), false);
  Group->Values->SetRow(Group->Row.get());
  Group->Values->Assign(Probe);
  TGroup* Added = Group.get();
  FGroups.push_back(std::move(Group));
  // The map key points into the group itself and is valid just as long as the group.
  FByKey.emplace(Added->Key.get(), Added);
  FLast = Added;
  Created = true;
  return Added->Index;
}

TVODRowsetRowValues& TVODResultGroups::Row(size_t Index) { return *FGroups[Index]->Values; }

bool TVODResultGroups::FindImage(std::string_view Image, size_t& Index) {
  // Rows of one group often come together: the last group is tried first,
  // from a copy of its image here rather than through the group.
  if (FLastImageGroup != SIZE_MAX && FLastImage == Image) {
    Index = FLastImageGroup;
    return true;
  }
  const auto Found = FByImage.find(Image);
  // Comparing addresses is enough, as a rehash does not move the map's stored strings. If images a
  // and A both lead to group 0 and A was noted last, a fails here until it is noted again.
  if (Found == FByImage.end() || FGroups[Found->second]->LastImage != &Found->first) return false;
  Index = FLastImageGroup = Found->second;
  FLastImage = Found->first;
  return true;
}

void TVODResultGroups::NoteImage(std::string_view Image, size_t Index) {
  TGroup& Group = *FGroups[Index];
  auto Found = FByImage.find(Image);
  // With FMaxGroups at 1000 this keeps at most 4000 images; the max with 1 still allows 4 when it
  // is 0.
  if (Found == FByImage.end()) {
    // Many spellings of few keys could otherwise grow without end.
    if (FByImage.size() >= std::max<size_t>(FMaxGroups, 1) * 4) {
      // Without this, LastImage would go on naming the bytes of an earlier row, and FindImage
      // would accept them.
      ForgetImage(Index);
      return;
    }
    Found = FByImage.emplace(std::string(Image), Index).first;
  }
  Group.LastImage = &Found->first;
  FLastImageGroup = Index;
  FLastImage = Found->first;
}

void TVODResultGroups::ForgetImage(size_t Index) {
  FGroups[Index]->LastImage = nullptr;
  // FindImage tries this shortcut before it looks at LastImage, so both have to go.
  if (FLastImageGroup == Index) FLastImageGroup = SIZE_MAX;
}

void TVODResultGroups::WriteAll() {
  FByKey.clear();
  FLast = nullptr;
  FByImage.clear();
  FLastImageGroup = SIZE_MAX;
  std::vector<std::unique_ptr<TGroup>> Groups;
  // Swapped out before the inserts: if InsertRow throws, this object is already empty and the
  // local vector frees the rows.
  Groups.swap(FGroups);
  for (auto& Group : Groups) {
    int32_t Number = 0, Version = 0, Counter = 0;
    FResult->InsertRow(*Group->Values, Number, Version, Counter, true);
  }
}
