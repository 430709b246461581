/*
 * Drives an owning collection, a selection and a difference with a small scripted member kind,
 * checking numbering, name look-ups, error texts, generated SQL, stored bytes and dependency
 * order. Members go into a fixture collection whose parent starts out nameless; tests that name
 * the parent expect the error texts to gain its name. Selections pull their entries out of such a
 * collection and only point at them. Pointers returned by adding are borrowed, so they hold good
 * only until the member is deleted or a load drops it.
 */
#include "engine/catalog/config_objects.h"

#include <gtest/gtest.h>

#include "engine/catalog/catalog_test_util.h"
#include "engine/catalog/vod_config.h"
#include "engine/foundation/string_utils.h"

using namespace catalog_test;

namespace {

// A named member kind that scripts itself and refers to its peers by name,
// enough to drive collections, selections and differences.
class TThing : public TVODConfigObject {
 public:
  explicit TThing(TVODConfig* Config) : TVODConfigObject(Config) {}
  std::u16string Script;
  std::u16string RefersTo;  // a peer's name
  std::u16string AlterText;

  std::u16string GetTypeName() const override { return u"thing"; }
  std::u16string GetCreateSQL(bool, bool, bool) override { return Script; }
  // Files this thing in the list of the one it refers to, so Dependencies() of an object holds
  // those that refer to it: with User referring to Mid, the call on User with Mid adds User to
  // Mid's list. The comparison is exact, so RefersTo must match the peer's spelling, case
  // included.
  void AddDependency(TVODConfigObject* Referenced) override {
    if (!RefersTo.empty() && Referenced->Name() == RefersTo) Referenced->Dependencies().Add(this);
  }
  // Offers this thing to its whole collection, where each peer that refers to it can answer
  // through AddDependency. Without a collection as parent nothing is gathered.
  void CollectDependencies() override {
    if (auto* List = dynamic_cast<TVODConfigObjects*>(Parent())) List->AddDependency(this);
  }
  // Other is dereferenced for kind 1 only. There the comparison leaves IDs out, because
  // counterparts in two collections are different objects, and equal ones leave an empty text.
  void BuildAlterSQL(int32_t Kind, TVODConfigObject* Other, const std::u16string& Terminator) override {
    if (Kind == 0) AlterText = u"CREATE " + Name() + Terminator;
    if (Kind == 1) AlterText = Compare(*Other, false) ? u"" : u"ALTER " + Name() + Terminator;
    if (Kind == 2) AlterText = u"DROP " + Name() + Terminator;
  }
  std::u16string GetAlterSQL() override { return AlterText; }
};

class TThings : public TVODConfigObjects {
 public:
  explicit TThings(TVODConfig* Config, int32_t Max = 2147483647) : TVODConfigObjects(Config), FMax(Max) {}
  std::u16string GetTypeName() const override { return u"thing"; }
  int32_t GetMaxCount() const override { return FMax; }
  // Makes a bare thing, with neither name nor parent; the base version returns null.
  std::unique_ptr<TVODConfigObject> CreateMember() override { return std::make_unique<TThing>(Config()); }
  // Sets the name before adding, since adding validates it and checks for duplicates. The
  // collection owns the thing and the result is only borrowed. This overload hides the base
  // class's Add functions, so callers that need those must qualify the call.
  TThing* Add(const std::u16string& Name) {
    auto Obj = std::make_unique<TThing>(Config());
    Obj->SetName(Name);
    return static_cast<TThing*>(TVODConfigObjects::Add(std::move(Obj)));
  }
  TThing* Thing(int32_t i) const { return static_cast<TThing*>(Objects(i)); }
  int32_t Changes = 0;
  void ObjectsChanged() override { ++Changes; }

 private:
  int32_t FMax;
};

// Selects every member of one list.
class TThingSelection : public TVODSelectedConfigObjects {
 public:
  // Keeps a reference to the source collection, which must outlive the selection.
  TThingSelection(TVODConfig* Config, TThings& From) : TVODSelectedConfigObjects(Config), FFrom(From) {}
  void SelectObjects() override { FFrom.AddToSelection(*this); }
  std::unique_ptr<TVODConfigObject> GetNewObjectFor(TVODConfigObject&) override { return FFrom.GetNewObject(); }

 private:
  TThings& FFrom;
};

class CollectionTest : public ::testing::Test {
 protected:
  // Config is declared first because the other two hold its address; members are destroyed in
  // reverse order, so it also goes last.
  TVODConfig Config{FastSettings()};
  TVODConfigObject Holder{&Config};
  TThings Things{&Config};
  void SetUp() override { Things.SetParent(&Holder); }
};

}  // namespace

TEST_F(CollectionTest, AddNumbersValidatesAndMarksModified) {
  Config.SetModified(false);
  // Read beforehand so that the test doesn't depend on how many IDs the configuration has already
  // used.
  const int32_t Before = Config.LastID();
  TThing* A = Things.Add(u"A");
  TThing* B = Things.Add(u"B");
  EXPECT_EQ(A->ID(), Before + 1);
  EXPECT_EQ(B->Position(), 1);
  EXPECT_EQ(A->Parent(), &Things);
  EXPECT_TRUE(Config.Modified());
  EXPECT_EQ(Things.Changes, 2);
  EXPECT_THROW(Things.Add(u"9bad"), EVODException);
  EXPECT_EQ(Things.Count(), 2) << "a refused member is not added";
}

TEST_F(CollectionTest, DuplicatesAndRenames) {
  Things.Add(u"SALES");
  // The message quotes the member already held, SALES, not the spelling that was refused.
  ExpectEngineError([&] { Things.Add(u"Sales"); }, 400, u"The thing SALES already exists");
  Holder.SetName(u"H");
  ExpectEngineError([&] { Things.Add(u"sales"); }, 400, u"The thing SALES already exists in the object H");
  TThing* Other = Things.Add(u"Other");
  EXPECT_NO_THROW(Things.CheckRename(*Things.Objects(0), u"Sales")) << "a change of case only";
  ExpectEngineError([&] { Things.CheckRename(*Other, u"sales"); }, 400, u"The thing SALES already exists in the object H");
  // The two refused names break different rules: a character that is not allowed, then a digit in
  // first place.
  ExpectEngineError([&] { Things.CheckRename(*Other, u"no$way"); }, 406, u"Invalid thing identifier 'no$way' in the object H");
  ExpectEngineError([&] { Things.CheckRename(*Other, u"1x"); }, 406, u"Invalid thing identifier '1x' in the object H");
}

TEST_F(CollectionTest, MaximumCount) {
  // Has no parent at first, so the first message names no object; the same refusal is repeated
  // below once a named parent is set.
  TThings Limited(&Config, 2);
  Limited.Add(u"A");
  Limited.Add(u"B");
  ExpectEngineError([&] { Limited.Add(u"C"); }, 405, u"The maximum number of things has been reached (2)");
  EXPECT_NO_THROW(Limited.Validate()) << "holding exactly the maximum is allowed";
  Holder.SetName(u"H");
  Limited.SetParent(&Holder);
  ExpectEngineError([&] { Limited.Add(u"C"); }, 405, u"The maximum number of things in the object H has been reached (2)");
}

TEST_F(CollectionTest, LookUps) {
  TThing* A = Things.Add(u"Alpha");
  // Look-ups ignore both case and trailing blanks.
  EXPECT_EQ(Things.FindByName(u"ALPHA  ", false), A);
  EXPECT_EQ(Things.FindByID(A->ID(), false), A);
  EXPECT_EQ(Things.FindByName(u"Beta", false), nullptr);
  ExpectEngineError([&] { Things.FindByName(u"Beta", true); }, 401, u"The thing Beta does not exist");
  ExpectEngineError([&] { Things.FindByID(999, true); }, 401, u"The thing 999 does not exist");
  Holder.SetName(u"H");
  ExpectEngineError([&] { Things.FindByInternalName(u"Beta", true); }, 401, u"The thing Beta does not exist in the object H");
}

TEST_F(CollectionTest, NameLookUpsFollowRenamesDeletesAndLoads) {
  TThing* A = Things.Add(u"Alpha");
  TThing* B = Things.Add(u"Beta");
  // Renaming a member in place must also refile it in its collection's name index, or the old name
  // would still be found and the new one missed.
  A->SetName(u"Gamma");
  EXPECT_EQ(Things.FindByName(u"alpha", false), nullptr);
  EXPECT_EQ(Things.FindByName(u"GAMMA ", false), A);
  ExpectEngineError([&] { Things.Add(u"gamma"); }, 400, u"The thing Gamma already exists");
  TThing* NewAlpha = Things.Add(u"Alpha");
  EXPECT_EQ(Things.FindByName(u"Alpha", false), NewAlpha) << "the old name is free again";

  // Holding the result keeps B alive after it has left, which the rename further down needs.
  std::unique_ptr<TVODConfigObject> Removed = Things.Remove(B);
  EXPECT_EQ(Things.FindByName(u"beta", false), nullptr);
  EXPECT_NO_THROW(Things.CheckRename(*A, u"Beta"));
  Removed->SetName(u"Gamma");
  EXPECT_EQ(Things.FindByName(u"Gamma", false), A) << "a member that left is not refiled";

  // Two members may share a name when it was set without a check: the
  // first in list order answers, wherever the second was filed from.
  auto Zeta = std::make_unique<TThing>(&Config);
  Zeta->SetName(u"Zeta");
  Things.Insert(0, std::move(Zeta));
  TThing* Front = Things.Thing(0);
  EXPECT_EQ(Things.FindByName(u"zeta", false), Front);
  // SetName makes no duplicate check, so Front at 0 and A at 1 now share one folded name. A was
  // filed under it first, yet Front must answer because it stands earlier in the list.
  Front->SetName(u"gamma");
  EXPECT_EQ(Things.FindByName(u"Gamma", false), Front);
  ExpectEngineError([&] { Things.CheckRename(*A, u"GAMMA"); }, 400, u"The thing gamma already exists");

  TVODMemoryStream Stream(1);
  // One stored member: the count, then ID, name, description and two flags. No current member is
  // meant to have ID 70, so the load replaces them all and the pointers taken above must not be
  // used afterwards.
  WriteBytes(Stream, Bytes().I32(1).I32(70).Str(u"Delta").Str(u"").Bool(false).Bool(false));
  Things.Load(Stream);
  ASSERT_EQ(Things.Count(), 1);
  EXPECT_EQ(Things.FindByName(u"DELTA", false), Things.Objects(0));
  EXPECT_EQ(Things.FindByName(u"Gamma", false), nullptr);
}

// A member kind that counts how often names are read: a look-up or a
// duplicate check that visits every member reads N names.
class TCountedThing : public TThing {
 public:
  using TThing::TThing;
  // Shared by all instances, so a test has to reset it before counting.
  static inline int64_t Reads = 0;
  std::u16string GetName() const override {
    ++Reads;
    return TThing::GetName();
  }
};

TEST_F(CollectionTest, AddingAndFindingThousandsOfMembersStaysLinear) {
  constexpr int32_t N = 4000;
  TCountedThing::Reads = 0;
  for (int32_t i = 0; i < N; ++i) {
    auto Member = std::make_unique<TCountedThing>(&Config);
    Member->SetName(u"T" + IntToText(i));
    // Qualified because the Add taking a name hides the base overload that takes an object.
    Things.TVODConfigObjects::Add(std::move(Member));
  }
  for (int32_t i = 0; i < N; i += 7) ASSERT_EQ(Things.FindByName(u"t" + IntToText(i), false), Things.Objects(i));
  EXPECT_EQ(Things.GetUniqueName(u"T"), u"T" + IntToText(N));
  // The limit is 40,000 reads. A duplicate check that scanned the earlier members on each add
  // would alone need 4000 * 3999 / 2 = 7,998,000.
  EXPECT_LT(TCountedThing::Reads, int64_t{10} * N) << "name reads grow with the square of the count";
}

TEST_F(CollectionTest, UniqueNames) {
  Things.Add(u"Column1");
  Things.Add(u"column2");
  // Column1 and column2 both count as taken, since case is ignored, which leaves 3 as the next
  // number.
  EXPECT_EQ(Things.GetUniqueName(u"Column"), u"Column3");
  const std::u16string First = Things.GetUniqueInternalName(u"my tab$le");
  const std::u16string Second = Things.GetUniqueInternalName(u"my tab$le");
  EXPECT_NE(First, Second);
  // Only the first nine characters are fixed: the blank stays and the $ becomes an underscore.
  // What follows has to differ between calls, even though nothing was added in between.
  EXPECT_EQ(First.substr(0, 9), u"my tab_le");
}

TEST_F(CollectionTest, CreateSQLJoinsVisibleNonEmptyTexts) {
  EXPECT_EQ(Things.CreateSQL(), u"");
  Things.Add(u"A")->Script = u"first";
  Things.Add(u"B")->Script = u"";
  TThing* Hidden = Things.Add(u"C");
  Hidden->Script = u"hidden";
  Hidden->SetHidden(true);
  Things.Add(u"D")->Script = u"second";
  // The empty B and the hidden C leave no stray separator between the two remaining texts.
  EXPECT_EQ(Things.CreateSQL(), u"first,\r\nsecond");
}

TEST_F(CollectionTest, DeleteRenumbersAndHandsTheMemberBack) {
  Things.Add(u"A");
  Things.Add(u"B");
  Things.Add(u"C");
  std::unique_ptr<TVODConfigObject> Taken = Things.Delete(0);
  EXPECT_EQ(Taken->Name(), u"A");
  EXPECT_EQ(Things.Objects(0)->Position(), 0);
  EXPECT_EQ(Things.Objects(1)->Position(), 1);
  std::unique_ptr<TVODConfigObject> Removed = Things.Remove(Things.Objects(1));
  EXPECT_TRUE(Removed->Removed());
  EXPECT_EQ(Things.Count(), 1);
}

TEST_F(CollectionTest, SortedMembersStayHeldAtTheirPlacesAndReferenceListsFreeNothing) {
  TThing* C = Things.Add(u"C");
  TThing* A = Things.Add(u"A");
  TThing* B = Things.Add(u"B");
  {
    TThingSelection Selection(&Config, Things);
    Selection.Build();
    EXPECT_FALSE(Selection.OwnsObjects());
    EXPECT_EQ(Selection.Count(), 3);
    // Drops a reference only; all three things are still in the collection afterwards.
    Selection.Delete(0);
  }  // the selection goes; the members stay the collection's
  EXPECT_TRUE(Things.OwnsObjects());
  // Turns C, A, B into A, B, C. The owning pointers must move along with the plain ones: had they
  // stayed put, Delete(0) would hand back C while the list showed A.
  Things.Sort([](TVODConfigObject* X, TVODConfigObject* Y) { return X->Name().compare(Y->Name()); });
  EXPECT_EQ(Things.Objects(0), A);
  EXPECT_EQ(Things.Objects(2), C);
  // What Delete hands back is the member at that place, and the name index
  // still finds the others there.
  std::unique_ptr<TVODConfigObject> First = Things.Delete(0);
  EXPECT_EQ(First.get(), A);
  EXPECT_EQ(Things.FindByName(u"B", true), B);
  EXPECT_EQ(Things.FindByName(u"c", true), C);
  EXPECT_EQ(C->Position(), 1);
  EXPECT_EQ(Things.Delete(1).get(), C);
}

TEST_F(CollectionTest, SaveWritesCountAndNonSystemMembers) {
  TThing* System = Things.Add(u"Sys");
  System->SetSystemObject(true);
  TThing* A = Things.Add(u"A");
  TVODMemoryStream Stream(1);
  Things.Save(Stream, false);
  // The count is 1, not 2: system members are left out of the count as well as the data, so that a
  // reader finds as many entries as announced.
  EXPECT_EQ(StreamBytes(Stream), Bytes().I32(1).I32(A->ID()).Str(u"A").Str(u"").Bool(false).Bool(false).Data());
  TVODMemoryStream Empty(1);
  TThings None(&Config);
  None.Save(Empty, false);
  EXPECT_EQ(StreamBytes(Empty), Bytes().I32(0).Data());
}

TEST_F(CollectionTest, ReloadKeepsInstancesFollowsStoredOrderAndDropsMissing) {
  TThing* System = Things.Add(u"Sys");
  System->SetSystemObject(true);
  TThing* A = Things.Add(u"A");
  TThing* B = Things.Add(u"B");
  TThing* C = Things.Add(u"C");
  // Stored: C renamed, then a new D, then A; B is gone.
  TVODMemoryStream Stream(1);
  WriteBytes(Stream, Bytes()
                         .I32(3)
                         .I32(C->ID()).Str(u"C2").Str(u"").Bool(false).Bool(false)
                         .I32(500).Str(u"D").Str(u"").Bool(false).Bool(false)
                         .I32(A->ID()).Str(u"A").Str(u"").Bool(false).Bool(false));
  std::vector<std::u16string> RemovedNames;
  // The handler reads the name, so the object must still be alive when its removal is reported.
  Config.OnObjectRemoved = [&](TVODConfigObject* Obj) { RemovedNames.push_back(Obj->Name()); };
  (void)B;
  // Members are matched by ID, so C keeps its instance under a new name, while the unknown ID 500
  // creates D. The system member is not in the stream but stays in front, giving Sys, C2, D, A.
  Things.Load(Stream);
  ASSERT_EQ(Things.Count(), 4);
  EXPECT_EQ(Things.Objects(0), System);
  EXPECT_EQ(Things.Objects(1), C);
  EXPECT_EQ(C->Name(), u"C2");
  EXPECT_EQ(Things.Objects(2)->Name(), u"D");
  EXPECT_EQ(Things.Objects(3), A);
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(Things.Objects(i)->Position(), i);
  EXPECT_EQ(RemovedNames, std::vector<std::u16string>{u"B"});
}

TEST_F(CollectionTest, LoadIntoAnEmptyCollectionCreatesMembers) {
  TVODMemoryStream Stream(1);
  WriteBytes(Stream, Bytes().I32(2).I32(40).Str(u"X").Str(u"dx").Bool(true).Bool(false).I32(41).Str(u"Y").Str(u"").Bool(false).Bool(true));
  Things.Load(Stream);
  ASSERT_EQ(Things.Count(), 2);
  EXPECT_EQ(Things.Objects(0)->ID(), 40);
  EXPECT_EQ(Things.Objects(0)->Description(), u"dx");
  // The second stored flag is the read-only one.
  EXPECT_TRUE(Things.Objects(1)->ReadOnly());
  EXPECT_EQ(Things.Objects(1)->Parent(), &Things);
}

TEST_F(CollectionTest, SelectionOrdersReferencedObjectsFirst) {
  // Things.Add order: User refers to Mid, Mid refers to Base.
  TThing* User = Things.Add(u"User");
  TThing* Mid = Things.Add(u"Mid");
  TThing* Base = Things.Add(u"Base");
  User->RefersTo = u"Mid";
  Mid->RefersTo = u"Base";
  TThingSelection Selection(&Config, Things);
  // Sorting by ID alone would give User, Mid, Base, the order of adding; the dependencies turn it
  // round to Base 1, Mid 2, User 3.
  Selection.Build();
  ASSERT_EQ(Selection.Count(), 3);
  EXPECT_EQ(Selection.ConfigObject(0), Base);
  EXPECT_EQ(Selection.ConfigObject(1), Mid);
  EXPECT_EQ(Selection.ConfigObject(2), User);
  EXPECT_TRUE(Selection.Built());
}

TEST_F(CollectionTest, SelectionPlacesCyclesInListOrder) {
  TThing* A = Things.Add(u"A");
  TThing* B = Things.Add(u"B");
  A->RefersTo = u"B";
  B->RefersTo = u"A";
  TThingSelection Selection(&Config, Things);
  Selection.Build();
  ASSERT_EQ(Selection.Count(), 2);
  // Neither can come after the other, yet both must get a number. The sum 1 + 2 holds whichever
  // comes first.
  EXPECT_EQ(A->DependencyOrder() + B->DependencyOrder(), 3);
}

TEST_F(CollectionTest, DifferenceCreatesAltersAndDrops) {
  TThings Source(&Config), Target(&Config);
  Source.Add(u"Same");
  Source.Add(u"Changed");
  Source.Add(u"Gone");
  Target.Add(u"Same");
  Target.Add(u"Changed")->SetDescription(u"new");
  Target.Add(u"Fresh");
  TThingSelection SourceSel(&Config, Source), TargetSel(&Config, Target);
  TVODConfigObjectsDifference Difference(&Config);
  // Current definitions come first and wanted ones second; swapped, Fresh would be dropped and
  // Gone created.
  Difference.Build(SourceSel, TargetSel, u";");
  std::vector<std::u16string> Texts;
  for (int32_t i = 0; i < Difference.Count(); ++i) Texts.push_back(Difference.ConfigObject(i)->GetAlterSQL());
  EXPECT_EQ(Texts, (std::vector<std::u16string>{u"ALTER Changed;", u"CREATE Fresh!", u"DROP Gone!"}));
  // Fresh is the only target member without a counterpart in the source. Its new object belongs to
  // the difference, so it must not be used after that is gone.
  EXPECT_EQ(Difference.NewObjects().Count(), 1);
  EXPECT_EQ(Target.Count(), 3) << "the new object is not added to the target";
}
