/*
 * Keeps an ordered list of catalog objects in one of two modes: an owning collection holds its
 * members in FOwned, parallel to FObjects, while a reference list fills FObjects alone. New
 * members are checked, given parent, flags and ID, placed, renumbered and filed in a name index;
 * look-ups by name ask that index first and scan when it cannot answer. Code that changes an
 * owning list must keep both vectors, the positions and the index in step. Further down,
 * selections of references are sorted so that referenced objects come first, and two selections
 * are compared to find what to create, alter and drop.
 */
#include "engine/catalog/config_objects.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <thread>

#include "engine/catalog/vod_config.h"
#include "engine/foundation/collation.h"
#include "engine/foundation/scope_guard.h"
#include "engine/foundation/string_utils.h"
#include "engine/foundation/vod_assert.h"
#include "engine/foundation/vod_exception.h"
#include "platform/rtl/exception.h"

namespace {

// The counter behind unique internal names, shared by every thread: each
// caller takes the next value with a compare-and-exchange loop.
std::atomic<int32_t> NextInternalNameNumber{0};

int32_t TakeInternalNameNumber() {
  int32_t Current = NextInternalNameNumber.load();
  for (;;) {
    // After 2147483647 comes 1, which avoids signed overflow and never yields 0. A failed exchange
    // loads the value another thread stored into Current, so the next round computes from that.
    const int32_t Next = Current == 2147483647 ? 1 : Current + 1;
    if (NextInternalNameNumber.compare_exchange_weak(Current, Next)) return Next;
    std::this_thread::yield();
  }
}

// The counter belongs to the caller. At 0 it yields 1, and it wraps from 2147483647 to 1, so it
// does not hand out 0, which PrepareNewMember reads as having no ID yet.
int32_t NextLocalID(int32_t& LastLocalID) {
  LastLocalID = LastLocalID == 2147483647 ? 1 : LastLocalID + 1;
  return LastLocalID;
}

[[noreturn]] void RaiseListMisuse(const char16_t* What) { throw Exception(std::u16string(What)); }

}  // namespace

namespace {

// The key under which SameTextIgnoreCase finds a name: trailing blanks
// dropped, every unit upper-cased the same way the comparison does.
std::u16string FoldedName(std::u16string_view Name) {
  size_t Length = Name.size();
  while (Length > 0 && Name[Length - 1] == u' ') --Length;
  std::u16string Key(Name.substr(0, Length));
  for (char16_t& Unit : Key) Unit = PlainUpperChar(Unit);
  return Key;
}

}  // namespace

// ===================================================== TVODConfigObjects

TVODConfigObjects::~TVODConfigObjects() { FreeMembers(); }

void TVODConfigObjects::FreeMembers() {
  InvalidateNameIndex();
  // Last first, each one out of the list before it goes.
  while (!FOwned.empty()) std::unique_ptr<TVODConfigObject> Last = TakeMember(Count() - 1);
  FObjects.clear();
}

void TVODConfigObjects::PlaceMember(int32_t Pos, std::unique_ptr<TVODConfigObject> Member) {
  VOD_ASSERT(OwnsObjects() && FOwned.size() == FObjects.size());
  FObjects.insert(FObjects.begin() + Pos, Member.get());
  FOwned.insert(FOwned.begin() + Pos, std::move(Member));
}

void TVODConfigObjects::PlaceReference(int32_t Pos, TVODConfigObject* Reference) {
  VOD_ASSERT(FOwned.empty());
  FObjects.insert(FObjects.begin() + Pos, Reference);
}

// Cuts the entry at Pos, which must be in range, out of the list and passes ownership to the
// caller, or returns null for a reference list. Later members keep their old positions until
// RenumberFrom runs, and the name index is not touched.
std::unique_ptr<TVODConfigObject> TVODConfigObjects::TakeMember(int32_t Pos) {
  FObjects.erase(FObjects.begin() + Pos);
  if (FOwned.empty()) return nullptr;
  std::unique_ptr<TVODConfigObject> Member = std::move(FOwned[static_cast<size_t>(Pos)]);
  FOwned.erase(FOwned.begin() + Pos);
  return Member;
}

void TVODConfigObjects::EnsureCapacity(int32_t N) {
  if (N <= FCapacity) return;
  // Rounds up to a multiple of eight: a need of 9 gives (9 + 7) / 8 * 8 = 16. The 64-bit sum keeps
  // a count near the int32_t limit from overflowing before it is clamped.
  FCapacity = static_cast<int32_t>(std::min<int64_t>((int64_t{N} + 7) / 8 * 8, std::numeric_limits<int32_t>::max()));
  FObjects.reserve(static_cast<size_t>(FCapacity));
  if (OwnsObjects()) FOwned.reserve(static_cast<size_t>(FCapacity));
}

void TVODConfigObjects::RenumberFrom(int32_t Index) {
  // A position is the place in the owning collection, so a reference list must not overwrite it.
  if (!OwnsObjects()) return;
  for (int32_t i = Index; i < Count(); ++i) FObjects[static_cast<size_t>(i)]->SetPosition(i);
}

// Shrinking drops entries from the end; growing an owning collection adds blank members from
// GetNewObject, which skip the duplicate check, ID and validation of PrepareNewMember. A negative
// count is taken as 0, and new slots in a reference list hold null.
void TVODConfigObjects::SetCount(int32_t N) {
  if (N < 0) N = 0;
  const int32_t Old = Count();
  if (N == Old) return;
  InvalidateNameIndex();
  if (!OwnsObjects()) {
    EnsureCapacity(N);
    FObjects.resize(static_cast<size_t>(N), nullptr);
    return;
  }
  if (N < Old) {
    while (Count() > N) std::unique_ptr<TVODConfigObject> Last = TakeMember(Count() - 1);
  } else {
    EnsureCapacity(N);
    for (int32_t i = Old; i < N; ++i) {
      std::unique_ptr<TVODConfigObject> Member = GetNewObject();
      if (!Member) RaiseListMisuse(u"The collection cannot create members");
      Member->SetPosition(i);
      PlaceMember(i, std::move(Member));
    }
  }
  RebuildNameIndex();
  SetModified(true);
}

// ----- membership

void TVODConfigObjects::PrepareNewMember(TVODConfigObject& NewObject) {
  // Both checks come before the object is touched, so a refusal leaves its parent, flags and ID as
  // they were.
  if (Count() == GetMaxCount()) RaiseMaxCountError();
  CheckDuplicate(NewObject);
  NewObject.SetParent(this);
  if (SystemObject() && !NewObject.SystemObject()) NewObject.SetSystemObject(true);
  if (Temporary() && !NewObject.Temporary()) NewObject.SetTemporary(true);
  if (!NewObject.Temporary() && !NewObject.TemporaryForSession())
    NewObject.AssignID();
  else if (NewObject.ID() == 0)
    NewObject.SetID(NextLocalID(FLastLocalID));
  // Validation runs last so that it sees the parent, flags and ID. The object is not in the list
  // yet, so an error here adds nothing to it.
  NewObject.Validate();
}

TVODConfigObject* TVODConfigObjects::Add(std::unique_ptr<TVODConfigObject> NewObject) {
  return Insert(Count(), std::move(NewObject));
}

TVODConfigObject* TVODConfigObjects::Insert(int32_t InsertPos, std::unique_ptr<TVODConfigObject> NewObject) {
  if (!OwnsObjects()) RaiseListMisuse(u"A list of references cannot take ownership of an object");
  if (!NewObject) RaiseListMisuse(u"No object to add");
  if (InsertPos < 0 || InsertPos > Count()) RaiseListMisuse(u"List index out of bounds");
  PrepareNewMember(*NewObject);
  EnsureCapacity(Count() + 1);
  TVODConfigObject* Member = NewObject.get();
  PlaceMember(InsertPos, std::move(NewObject));
  RenumberFrom(InsertPos);
  VOD_ASSERT(Member->Position() == InsertPos);
  // An invalid index is rebuilt and a usable one just gains this member. One that is valid but not
  // usable is left alone: some member could not be filed, so adding another would not help.
  if (!FNameIndexValid)
    RebuildNameIndex();
  else if (FNameIndexUsable)
    IndexMember(Member);
  if (!Member->SystemObject() && !Member->Temporary()) SetModified(true);
  ObjectsChanged();
  return Member;
}

void TVODConfigObjects::Add(TVODConfigObject* Reference) { Insert(Count(), Reference); }

void TVODConfigObjects::Insert(int32_t InsertPos, TVODConfigObject* Reference) {
  if (OwnsObjects()) RaiseListMisuse(u"An owning collection takes objects only with their ownership");
  if (InsertPos < 0 || InsertPos > Count()) RaiseListMisuse(u"List index out of bounds");
  EnsureCapacity(Count() + 1);
  PlaceReference(InsertPos, Reference);
  ObjectsChanged();
}

std::unique_ptr<TVODConfigObject> TVODConfigObjects::Delete(int32_t DeletePos) {
  if (DeletePos < 0 || DeletePos >= Count()) RaiseListMisuse(u"List index out of bounds");
  std::unique_ptr<TVODConfigObject> Result = TakeMember(DeletePos);
  if (Result) {
    TVODConfigObject* Member = Result.get();
    // The entry lies under the stored name, so that is the key to remove. An unusable index is
    // rebuilt in full, as the member just taken may have been the one that could not be filed.
    if (!FNameIndexValid || !FNameIndexUsable || !UnindexMember(Member, Member->StoredName())) RebuildNameIndex();
    RenumberFrom(DeletePos);
    SetModified(true);
  }
  ObjectsChanged();
  return Result;
}

// An owning collection uses the object's position only after checking that the object sits there,
// and returns null when it does not. A reference list drops the last matching entry and returns
// null in either case, as it has no ownership to give back.
std::unique_ptr<TVODConfigObject> TVODConfigObjects::Remove(TVODConfigObject* ObjectToRemove) {
  if (OwnsObjects()) {
    const int32_t Pos = ObjectToRemove->Position();
    if (Pos < 0 || Pos >= Count() || Objects(Pos) != ObjectToRemove) return nullptr;
    std::unique_ptr<TVODConfigObject> Result = Delete(Pos);
    Result->SetRemoved(true);
    return Result;
  }
  for (int32_t i = Count() - 1; i >= 0; --i)
    if (Objects(i) == ObjectToRemove) {
      Delete(i);
      break;
    }
  return nullptr;
}

void TVODConfigObjects::Clear() {
  FreeMembers();
  RebuildNameIndex();
  if (OwnsObjects()) SetModified(true);
  ObjectsChanged();
}

// Makes a member with this collection as parent and with its flags, but does not add it: the
// caller still has to place it and set its position. Returns null when CreateMember makes nothing.
std::unique_ptr<TVODConfigObject> TVODConfigObjects::GetNewObject() {
  std::unique_ptr<TVODConfigObject> Member = CreateMember();
  if (!Member) return nullptr;
  Member->SetParent(this);
  Member->SetSystemObject(SystemObject());
  Member->SetTemporary(Temporary());
  Member->SetTemporaryForSession(TemporaryForSession());
  return Member;
}

// ----- look-ups and checks

TVODConfigObject* TVODConfigObjects::FindByID(int32_t SearchID, bool RaiseException) const {
  for (TVODConfigObject* Member : FObjects)
    if (Member->ID() == SearchID) return Member;
  if (RaiseException) RaiseNotFoundByIDError(SearchID);
  return nullptr;
}

TVODConfigObject* TVODConfigObjects::FindByName(std::u16string_view SearchName, bool RaiseException) const {
  if (NameIndexReady()) {
    // Answered tells a null that means no such name from one that means the index cannot say; only
    // the second goes on to the scan.
    bool Answered = false;
    TVODConfigObject* Member = FirstIndexed(
        SearchName, [](const TVODConfigObject&) { return true; }, Answered);
    if (Answered) {
      if (Member == nullptr && RaiseException) RaiseNotFoundByNameError(SearchName);
      return Member;
    }
  }
  for (TVODConfigObject* Member : FObjects)
    if (SameTextIgnoreCase(Member->Name(), SearchName)) return Member;
  if (RaiseException) RaiseNotFoundByNameError(SearchName);
  return nullptr;
}

TVODConfigObject* TVODConfigObjects::FindByInternalName(std::u16string_view SearchName, bool RaiseException) const {
  for (TVODConfigObject* Member : FObjects)
    if (SameTextIgnoreCase(Member->InternalName(), SearchName)) return Member;
  if (RaiseException) RaiseNotFoundByNameError(SearchName);
  return nullptr;
}

void TVODConfigObjects::CheckDuplicate(const TVODConfigObject& NewObject) {
  // An empty list has nothing to clash with; the collections a new table or
  // view is checked against are mostly empty (views, temporary tables), and
  // folding the name for the index was most of a session open's checks.
  if (FObjects.empty()) return;
  // The index can replace the scan only if duplicates share a name, as it offers just the members
  // filed under the new object's name. Otherwise IsDuplicate has to see the members one by one.
  if (DuplicatesShareName() && NameIndexReady()) {
    bool Answered = false;
    TVODConfigObject* Member = FirstIndexed(
        NewObject.Name(), [&](const TVODConfigObject& Candidate) { return IsDuplicate(NewObject, Candidate); },
        Answered);
    if (Answered) {
      if (Member != nullptr) RaiseDuplicateError(*Member);
      return;
    }
  }
  for (TVODConfigObject* Member : FObjects)
    if (IsDuplicate(NewObject, *Member)) RaiseDuplicateError(*Member);
}

bool TVODConfigObjects::IsDuplicate(const TVODConfigObject& FirstObject, const TVODConfigObject& SecondObject) const {
  return SameTextIgnoreCase(FirstObject.Name(), SecondObject.Name());
}

void TVODConfigObjects::RaiseDuplicateError(const TVODConfigObject& Member) const {
  RaiseObjectError(vod_error::AlreadyExists, u"The %s %s already exists", u"The %s %s already exists in the %s %s",
                   {Member.TypeName(), Member.Name()}, 2);
}

void TVODConfigObjects::RaiseNotFoundByIDError(int32_t SearchID) const {
  RaiseObjectError(vod_error::DoesNotExist, u"The %s %s does not exist", u"The %s %s does not exist in the %s %s",
                   {TypeName(), IntToText(SearchID)}, 2);
}

void TVODConfigObjects::RaiseNotFoundByNameError(std::u16string_view SearchName) const {
  RaiseObjectError(vod_error::DoesNotExist, u"The %s %s does not exist", u"The %s %s does not exist in the %s %s",
                   {TypeName(), std::u16string(SearchName)}, 2);
}

void TVODConfigObjects::RaiseMaxCountError() const {
  RaiseObjectError(vod_error::MaximumReached, u"The maximum number of %ss has been reached (%s)",
                   u"The maximum number of %ss in the %s %s has been reached (%s)",
                   {TypeName(), IntToText(GetMaxCount())}, 1);
}

// Only checks, and throws if NewName is malformed or taken by another member. The object itself is
// left out of the comparison, so a change from Sales to sales passes. Temporary objects escape the
// length limit but not the refusal of an empty name.
void TVODConfigObjects::CheckRename(const TVODConfigObject& ObjectToRename, const std::u16string& NewName) {
  // The collection's own type name is the member kind, so a bad name is
  // reported as "Invalid user identifier ..." with the collection's parent.
  if (NewName.empty() || !IsValidIdentifierForMembers(ObjectToRename, NewName) ||
      (!ObjectToRename.Temporary() && static_cast<int32_t>(NewName.size()) > kMaxObjectNameLength))
    RaiseInvalidIdentifierError(NewName);
  if (!OwnsObjects()) return;
  if (NameIndexReady()) {
    bool Answered = false;
    TVODConfigObject* Member = FirstIndexed(
        NewName, [&](const TVODConfigObject& Candidate) { return &Candidate != &ObjectToRename; }, Answered);
    if (Answered) {
      if (Member != nullptr) RaiseDuplicateError(*Member);
      return;
    }
  }
  for (TVODConfigObject* Member : FObjects)
    if (Member != &ObjectToRename && SameTextIgnoreCase(Member->Name(), NewName)) RaiseDuplicateError(*Member);
}

// ----- the name index

void TVODConfigObjects::RebuildNameIndex() {
  // Two flags describe the index: valid means it was built for an owning collection's current
  // members, usable that they could all be filed. Usable starts as true here, and IndexMember
  // clears it at the first member that does not fit, which ends the loop.
  FNameIndex.clear();
  FNameIndexValid = OwnsObjects();
  FNameIndexUsable = FNameIndexValid;
  if (!FNameIndexValid) return;
  for (TVODConfigObject* Member : FObjects) {
    IndexMember(Member);
    if (!FNameIndexUsable) break;
  }
}

void TVODConfigObjects::IndexMember(TVODConfigObject* Member) {
  // A member without a stored name, or whose Name() reads differently, could lie under a key that
  // a search for Name() does not find. One such member switches the index off for the whole
  // collection, and look-ups scan.
  if (!Member->HasStoredName() || Member->Name() != Member->StoredName()) {
    FNameIndexUsable = false;
    FNameIndex.clear();
    return;
  }
  FNameIndex.emplace(FoldedName(Member->StoredName()), Member);
}

// Searches the bucket for the pointer, since other members may have the same key. False means the
// member was not filed under that name: Delete then rebuilds, and MemberNameChanged leaves it
// alone.
bool TVODConfigObjects::UnindexMember(TVODConfigObject* Member, const std::u16string& Name) {
  auto [Begin, End] = FNameIndex.equal_range(FoldedName(Name));
  for (auto It = Begin; It != End; ++It)
    if (It->second == Member) {
      FNameIndex.erase(It);
      return true;
    }
  return false;
}

// Finds the accepted member with the lowest position, the one a scan from the front would meet
// first: with matches at positions 5 and 2 it returns the one at 2. Answered stays false if an
// entry's position is out of date, and the null returned then says nothing about the name.
template <typename Predicate>
TVODConfigObject* TVODConfigObjects::FirstIndexed(std::u16string_view Name, Predicate Accept, bool& Answered) const {
  Answered = false;
  TVODConfigObject* First = nullptr;
  auto [Begin, End] = FNameIndex.equal_range(FoldedName(Name));
  for (auto It = Begin; It != End; ++It) {
    TVODConfigObject* Member = It->second;
    // Positions are list places in an owning collection; one that is not
    // means a change is under way, and a scan answers instead.
    const int32_t Pos = Member->Position();
    if (Pos < 0 || Pos >= Count() || FObjects[static_cast<size_t>(Pos)] != Member) return nullptr;
    if ((First == nullptr || Pos < First->Position()) && Accept(*Member)) First = Member;
  }
  Answered = true;
  return First;
}

void TVODConfigObjects::MemberNameChanged(TVODConfigObject& Member, const std::u16string& OldName) {
  // Only members filed under their old name are ours to refile; a member
  // still being built has its parent set before it joins.
  if (!FNameIndexValid || !FNameIndexUsable) return;
  // The new name must already be in place, as IndexMember reads it from the member; OldName is the
  // key the entry still lies under.
  if (UnindexMember(&Member, OldName)) IndexMember(&Member);
}

bool TVODConfigObjects::IsValidIdentifierForMembers(const TVODConfigObject& Member, std::u16string_view Text) const {
  return !Member.NameValidation() || Member.IsValidIdentifier(Text);
}

std::u16string TVODConfigObjects::GetUniqueName(std::u16string_view Prefix) const {
  std::u16string Candidate;
  // Tries 1, 2, 3 and so on, so with Col1 and Col2 taken the prefix Col gives Col3. At 2147483647
  // it returns without a look-up, which keeps ++n from overflowing.
  for (int32_t n = 1;; ++n) {
    Candidate = std::u16string(Prefix) + IntToText(n);
    if (n == 2147483647 || FindByName(Candidate, false) == nullptr) return Candidate;
  }
}

std::u16string TVODConfigObjects::GetUniqueInternalName(std::u16string_view Prefix) const {
  for (;;) {
    std::u16string Candidate = MakeValidObjectName(std::u16string(Prefix) + IntToText(TakeInternalNameNumber()));
    if (FindByInternalName(Candidate, false) == nullptr) return Candidate;
  }
}

void TVODConfigObjects::Sort(const CompareFunction& Compare) {
  // Quicksort with the middle member as pivot, as the engine always has;
  // ties may fall either way.
  std::function<void(int32_t, int32_t)> QuickSort = [&](int32_t Low, int32_t High) {
    while (Low < High) {
      int32_t i = Low;
      int32_t j = High;
      // The pivot is held as a pointer because swaps may move it to another index. Compare must
      // give 0 for an object against itself, or the scans below could run past the ends of the
      // range.
      TVODConfigObject* Pivot = FObjects[static_cast<size_t>((Low + High) / 2)];
      while (i <= j) {
        while (Compare(FObjects[static_cast<size_t>(i)], Pivot) < 0) ++i;
        while (Compare(FObjects[static_cast<size_t>(j)], Pivot) > 0) --j;
        if (i <= j) {
          std::swap(FObjects[static_cast<size_t>(i)], FObjects[static_cast<size_t>(j)]);
          ++i;
          --j;
        }
      }
      if (Low < j) QuickSort(Low, j);
      Low = i;
    }
  };
  if (Count() > 1) QuickSort(0, Count() - 1);
  // The name index needs no rebuild after a sort: it stores pointers, and FirstIndexed reads the
  // new positions from the members.
  RenumberFrom(0);
  // The hold follows the order: every member now sits at its position.
  if (!FOwned.empty()) {
    // FOwned is still in the old order. If A, B, C was sorted to C, A, B, the owners of A, B and C
    // go to slots 1, 2 and 0; the assertion catches a slot used twice.
    std::vector<std::unique_ptr<TVODConfigObject>> Sorted(FOwned.size());
    for (std::unique_ptr<TVODConfigObject>& Member : FOwned) {
      const auto Pos = static_cast<size_t>(Member->Position());
      VOD_ASSERT(Pos < Sorted.size() && !Sorted[Pos] && FObjects[Pos] == Member.get());
      Sorted[Pos] = std::move(Member);
    }
    FOwned = std::move(Sorted);
  }
}

int TVODConfigObjects::CompareByID(TVODConfigObject* First, TVODConfigObject* Second) {
  return First->ID() < Second->ID() ? -1 : (First->ID() > Second->ID() ? 1 : 0);
}

int TVODConfigObjects::CompareByDependencyOrder(TVODConfigObject* First, TVODConfigObject* Second) {
  const int32_t A = First->DependencyOrder();
  const int32_t B = Second->DependencyOrder();
  return A < B ? -1 : (A > B ? 1 : 0);
}

// ----- object behaviour

std::u16string TVODConfigObjects::GetParentName() const { return Parent() ? Parent()->Name() : std::u16string(); }

std::u16string TVODConfigObjects::GetParentTypeName() const {
  return Parent() ? Parent()->TypeName() : std::u16string();
}

void TVODConfigObjects::SetSystemObject(bool Value) {
  TVODConfigObject::SetSystemObject(Value);
  for (TVODConfigObject* Member : FObjects)
    if (Member) Member->SetSystemObject(Value);
}

void TVODConfigObjects::SetTemporary(bool Value) {
  TVODConfigObject::SetTemporary(Value);
  for (TVODConfigObject* Member : FObjects)
    if (Member) Member->SetTemporary(Value);
}

void TVODConfigObjects::SetTemporaryForSession(bool Value) {
  TVODConfigObject::SetTemporaryForSession(Value);
  for (TVODConfigObject* Member : FObjects)
    if (Member) Member->SetTemporaryForSession(Value);
}

void TVODConfigObjects::AddDependency(TVODConfigObject* ReferencedObject) {
  for (int32_t i = 0; i < Count(); ++i)
    if (Objects(i) != ReferencedObject) Objects(i)->AddDependency(ReferencedObject);
}

void TVODConfigObjects::ChangeReferenceID(TVODConfigObject* ReferencedObject, int32_t NewID) {
  for (int32_t i = 0; i < Count(); ++i) Objects(i)->ChangeReferenceID(ReferencedObject, NewID);
}

void TVODConfigObjects::RenameReference(TVODConfigObject* ReferencedObject, const std::u16string& NewName) {
  for (int32_t i = 0; i < Count(); ++i) Objects(i)->RenameReference(ReferencedObject, NewName);
}

// If the call on member 4 of five deletes members 2 to 4, Count() falls to 2; the inner test then
// skips 3 and 2, and the walk goes on with 1.
void TVODConfigObjects::RemoveReference(TVODConfigObject* ReferencedObject) {
  // From the last member down: removing a reference may delete members.
  for (int32_t i = Count() - 1; i >= 0; --i)
    if (i < Count()) Objects(i)->RemoveReference(ReferencedObject);
}

void TVODConfigObjects::AddToSelection(TVODSelectedConfigObjects& Selection) {
  for (int32_t i = 0; i < Count(); ++i) Objects(i)->AddToSelection(Selection);
}

bool TVODConfigObjects::DependencyExists(TVODConfigObject* SourceObject, bool OrderedOnly) {
  for (int32_t i = 0; i < Count(); ++i)
    if (Objects(i)->DependencyExists(SourceObject, OrderedOnly)) return true;
  return false;
}

void TVODConfigObjects::Reset() {
  TVODConfigObject::Reset();
  for (int32_t i = 0; i < Count(); ++i) Objects(i)->Reset();
}

void TVODConfigObjects::ResetID() {
  if (!OwnsObjects()) return;
  for (int32_t i = 0; i < Count(); ++i) Objects(i)->ResetID();
}

void TVODConfigObjects::Validate() {
  ValidateName(Name());
  if (!OwnsObjects()) return;
  // A collection may hold exactly its maximum: only going past it is wrong.
  if (Count() > GetMaxCount()) RaiseMaxCountError();
  for (int32_t i = 0; i < Count(); ++i) Objects(i)->Validate();
}

void TVODConfigObjects::Compile() {
  for (int32_t i = 0; i < Count(); ++i) Objects(i)->Compile();
}

void TVODConfigObjects::Decompile() {
  for (int32_t i = 0; i < Count(); ++i) Objects(i)->Decompile();
}

void TVODConfigObjects::Assign(const TVODConfigObject& FromObject, bool CopyReferences) {
  const auto* From = dynamic_cast<const TVODConfigObjects*>(&FromObject);
  if (From == nullptr) return;
  if (OwnsObjects()) {
    // SetCount returns at once when the counts already match, so the index is dropped here as well
    // and rebuilt below, once the members carry their copied names.
    InvalidateNameIndex();
    SetCount(From->Count());
    for (int32_t i = 0; i < Count(); ++i) Objects(i)->Assign(*From->Objects(i), CopyReferences);
    RenumberFrom(0);
    RebuildNameIndex();
  } else {
    FObjects = From->FObjects;
  }
  ObjectsChanged();
}

bool TVODConfigObjects::Compare(const TVODConfigObject& ObjectToCompare, bool CompareID) const {
  const auto* Other = dynamic_cast<const TVODConfigObjects*>(&ObjectToCompare);
  if (Other == nullptr || Other->Count() != Count()) return false;
  // Members are matched by place, so the same members in another order can compare as different.
  // Reference lists must hold the very same objects, not equal ones.
  for (int32_t i = 0; i < Count(); ++i) {
    if (OwnsObjects()) {
      if (!Objects(i)->Compare(*Other->Objects(i), CompareID)) return false;
    } else if (Objects(i) != Other->Objects(i)) {
      return false;
    }
  }
  return true;
}

void TVODConfigObjects::Save(TVODMemoryStream& Stream, bool CRCOnly) {
  if (!OwnsObjects()) return;
  int32_t Stored = 0;
  for (TVODConfigObject* Member : FObjects)
    if (!Member->SystemObject()) ++Stored;
  // With two system and three other members this writes 3 and then those three. A collection with
  // nothing to store still writes its 0, because Load reads a count first.
  Stream.WriteInteger(Stored);
  if (Stored == 0) return;
  for (TVODConfigObject* Member : FObjects)
    if (!Member->SystemObject()) Member->Save(Stream, CRCOnly);
}

void TVODConfigObjects::Load(TVODMemoryStream& Stream) {
  if (!OwnsObjects()) return;
  // Every member stores at least its ID and two flags (6 bytes), so a
  // damaged count is caught before members are made for it.
  const int32_t StoredCount = ReadStoredCount(Stream, TypeName() + u" list", 6, GetMaxCount());
  // Members come and go and are renamed while loading, and a failed load
  // may stop half way: look-ups scan until the index is whole again.
  InvalidateNameIndex();
  // If a member's Load throws, the guard marks the index invalid on the way out, so a half-loaded
  // list is scanned instead of looked up through a stale index.
  TVODScopeGuard Stale([this] { InvalidateNameIndex(); });
  // With no members yet, the stored ones are made in one go. Otherwise, and for a stored count of
  // 0, ReloadMembers matches by ID and removes what is no longer stored.
  if (StoredCount > 0 && Count() == 0) {
    SetCount(StoredCount);
    // SetCount filed its nameless new members; each one's name as loaded
    // would refile it, searching the one bucket all of them share (a
    // catalog's load spent a twentieth of an open so). They are filed once,
    // below, when loaded.
    InvalidateNameIndex();
    for (int32_t i = 0; i < Count(); ++i) {
      Objects(i)->SetPosition(i);
      Objects(i)->Load(Stream);
    }
  } else {
    ReloadMembers(Stream, StoredCount);
  }
  Stale.Dismiss();
  RebuildNameIndex();
  ObjectsChanged();
}

void TVODConfigObjects::ReloadMembers(TVODMemoryStream& Stream, int32_t StoredCount) {
  // Keeps the instance of every member whose ID is still stored, keeps
  // system members in front, follows the stored order for the rest.
  int32_t Start = 0;
  for (int32_t i = 0; i < Count(); ++i) {
    // Load sets this flag again, so a member still without it after the next loop was not in the
    // stream.
    Objects(i)->SetLoaded(false);
    if (Objects(i)->SystemObject()) Start = i + 1;
  }
  for (int32_t j = 0; j < StoredCount; ++j) {
    const int32_t Target = Start + j;
    // PeekID must leave the stream where it is, since the member's Load below reads the same ID
    // again.
    const int32_t StoredID = PeekID(Stream);
    std::unique_ptr<TVODConfigObject> Kept;
    // The search starts at Target so that members already placed are not taken twice. From S, 10,
    // 11, 12 with S a system member and 12, 10 stored, 12 moves to place 1 and 10 stays at 2,
    // giving S, 12, 10, 11; the last loop then removes 11.
    for (int32_t k = Target; k < Count(); ++k)
      if (Objects(k)->ID() == StoredID) {
        Kept = TakeMember(k);
        break;
      }
    if (!Kept) {
      Kept = GetNewObject();
      if (!Kept) RaiseListMisuse(u"The collection cannot create members");
    }
    TVODConfigObject* Member = Kept.get();
    PlaceMember(std::min<int32_t>(Target, Count()), std::move(Kept));
    Member->SetPosition(Target);
    Member->Load(Stream);
  }
  // Walking down means a removal does not shift the members still to visit. The configuration is
  // told while the object still exists; it is destroyed at the end of the round.
  for (int32_t i = Count() - 1; i >= 0; --i) {
    TVODConfigObject* Member = Objects(i);
    if (Member->Loaded() || Member->SystemObject()) continue;
    if (Config() != nullptr) Config()->DoObjectRemoved(Member);
    std::unique_ptr<TVODConfigObject> Gone = TakeMember(i);
  }
  RenumberFrom(0);
  RebuildNameIndex();
}

std::u16string TVODConfigObjects::GetCreateSQL(bool IncludeDependentObjects, bool DependentObjectsOnly,
                                               bool Restricted) {
  std::u16string Result;
  for (int32_t i = 0; i < Count(); ++i) {
    if (Objects(i)->Hidden()) continue;
    std::u16string Text = Objects(i)->GetCreateSQL(IncludeDependentObjects, DependentObjectsOnly, Restricted);
    if (Text.empty()) continue;
    if (!Result.empty()) Result += GetCreateSQLSeparator();
    Result += Text;
  }
  return Result;
}

std::u16string TVODConfigObjects::GetDropSQL(bool IncludeDependentObjects, bool DependentObjectsOnly) {
  std::u16string Result;
  for (int32_t i = 0; i < Count(); ++i) {
    if (Objects(i)->Hidden()) continue;
    std::u16string Text = Objects(i)->GetDropSQL(IncludeDependentObjects, DependentObjectsOnly);
    if (Text.empty()) continue;
    if (!Result.empty()) Result += GetCreateSQLSeparator();
    Result += Text;
  }
  return Result;
}

int64_t TVODConfigObjects::GetMemorySize() const {
  int64_t Size = TVODConfigObject::GetMemorySize() + 4 * static_cast<int64_t>(FCapacity);
  if (OwnsObjects())
    for (TVODConfigObject* Member : FObjects) Size += Member->MemorySize();
  return Size;
}

// One for the collection, one for each owned member and what each member counts itself: three
// members that each report 1 give 1 + 3 + 3 = 7.
int64_t TVODConfigObjects::GetMemoryCount() const {
  int64_t Result = 1;
  if (OwnsObjects()) {
    Result += Count();
    for (TVODConfigObject* Member : FObjects) Result += Member->MemoryCount();
  }
  return Result;
}

// ============================================== TVODSelectedConfigObjects

void TVODSelectedConfigObjects::Clear() {
  TVODConfigObjects::Clear();
  FBuilt = false;
}

// The order of steps matters: sorting by ID first means SetDependencyOrder meets the objects in ID
// order, which settles those with no reference between them; the last sort turns its numbers into
// list order. A built selection is kept until Clear.
void TVODSelectedConfigObjects::Build() {
  if (FBuilt) return;
  Clear();
  SelectObjects();
  SortByID();
  SetDependencyOrder();
  SortByDependencyOrder();
  FBuilt = true;
}

void TVODSelectedConfigObjects::RemoveDuplicates() {
  // Only neighbours are compared, so the list must already be sorted by ID. With 3, 5, 5, 7 the
  // second 5 is deleted; going down keeps the remaining indexes right.
  for (int32_t i = Count() - 1; i >= 1; --i)
    if (Objects(i)->ID() == Objects(i - 1)->ID()) Delete(i);
}

// Numbers the objects from 1 so that, cycles aside, what is referred to comes first. Each order
// must be 0 on entry, as 0 means not placed and the loop ends only when Counter reaches Count().
// If A, listed first, refers to B, the first pass holds A back and gives B 1; the second gives A
// 2.
void TVODSelectedConfigObjects::SetDependencyOrder() {
  int32_t Counter = 0;
  while (Count() > Counter) {
    bool Progress = false;
    for (int32_t j = 0; j < Count(); ++j) {
      TVODConfigObject* J = Objects(j);
      if (J->DependencyOrder() != 0) continue;
      bool Blocked = false;
      for (int32_t k = 0; k < Count(); ++k) {
        TVODConfigObject* K = Objects(k);
        if (K == J || K->DependencyOrder() != 0) continue;
        if (K->DependencyExists(J, true)) {
          // J refers to K: J waits for K unless they refer to each other.
          if (!J->DependencyExists(K, true)) Blocked = true;
          break;
        }
      }
      if (!Blocked) {
        J->SetDependencyOrder(++Counter);
        Progress = true;
      }
    }
    if (!Progress) {
      // A cycle: place the rest in list order.
      for (int32_t j = 0; j < Count(); ++j)
        if (Objects(j)->DependencyOrder() == 0) Objects(j)->SetDependencyOrder(++Counter);
    }
  }
}

void TVODSelectedConfigObjects::AddDependency(TVODConfigObject* ReferencedObject) {
  for (int32_t i = 0; i < Count(); ++i)
    if (Objects(i)->ID() == ReferencedObject->ID() && Parent() != nullptr)
      ReferencedObject->Dependencies().Add(Parent());
}

void TVODSelectedConfigObjects::ChangeReferenceID(TVODConfigObject* ReferencedObject, int32_t NewID) {
  for (int32_t i = 0; i < Count(); ++i)
    if (Objects(i)->ID() == ReferencedObject->ID()) {
      Objects(i)->SetID(NewID);
      // The new ID may belong elsewhere in the ID order. The walk must stop here, as sorting moves
      // the entries under the index.
      SortByID();
      return;
    }
}

// ============================================ TVODConfigObjectsDifference

TVODConfigObjectsDifference::TVODConfigObjectsDifference(TVODConfig* OwnerConfig)
    : TVODSelectedConfigObjects(OwnerConfig), FNewObjects(std::make_unique<TVODSelectedConfigObjects>(OwnerConfig)) {}

TVODConfigObjectsDifference::~TVODConfigObjectsDifference() = default;

void TVODConfigObjectsDifference::Clear() {
  // Both lists point at objects held in FOwnedNewObjects, so they are emptied before that vector
  // destroys them.
  TVODSelectedConfigObjects::Clear();
  if (FNewObjects) FNewObjects->Clear();
  FOwnedNewObjects.clear();
}

// Lists what has to be done to turn the source into the target. BuildAlterSQL gets 0 for an object
// found only in the target, 1 for one in both and 2 for one only in the source. Source objects are
// listed by pointer, so they must live as long as this list is used.
void TVODConfigObjectsDifference::Build(TVODSelectedConfigObjects& SourceObjects,
                                        TVODSelectedConfigObjects& TargetObjects,
                                        const std::u16string& StatementTerminator) {
  Clear();
  SourceObjects.Build();
  TargetObjects.Build();
  auto FindSame = [](TVODSelectedConfigObjects& List, TVODConfigObject& Sample) -> TVODConfigObject* {
    for (int32_t i = 0; i < List.Count(); ++i)
      if (List.ConfigObject(i)->Same(Sample)) return List.ConfigObject(i);
    return nullptr;
  };
  for (int32_t i = 0; i < TargetObjects.Count(); ++i) {
    TVODConfigObject* Target = TargetObjects.ConfigObject(i);
    if (Target->Hidden()) continue;
    TVODConfigObject* Source = FindSame(SourceObjects, *Target);
    if (Source == nullptr) {
      std::unique_ptr<TVODConfigObject> Fresh = TargetObjects.GetNewObjectFor(*Target);
      if (!Fresh) continue;
      TVODConfigObject* Made = Fresh.get();
      FOwnedNewObjects.push_back(std::move(Fresh));
      FNewObjects->Add(Made);
      Made->Assign(*Target, false);
      Made->BuildAlterSQL(0, nullptr, u"!");
      Add(Made);
    } else {
      Source->BuildAlterSQL(1, Target, StatementTerminator);
      if (!Source->GetAlterSQL().empty()) Add(Source);
    }
  }
  // Drops go last and against the dependency order, so an object that refers to another is listed
  // before the one it refers to, cycles aside.
  for (int32_t i = SourceObjects.Count() - 1; i >= 0; --i) {
    TVODConfigObject* Source = SourceObjects.ConfigObject(i);
    if (Source->Hidden()) continue;
    // Hidden target objects still take part in this match, so a source object whose counterpart is
    // hidden is not dropped.
    if (FindSame(TargetObjects, *Source) == nullptr) {
      Source->BuildAlterSQL(2, nullptr, u"!");
      Add(Source);
    }
  }
}
