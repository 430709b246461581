/*
 * Checks the behaviour that catalog objects share: name rules, stored and checksum forms, when a
 * change marks the configuration modified, error texts and dependency tracking. Most tests build
 * plain objects on the stack around the fixture's configuration and compare results or exact error
 * codes and messages. The dependency tests use two small helper classes instead: an object asks
 * its peer list who refers to it, the list passes the question to the other members, and those
 * that do add themselves to the object's dependencies.
 */
#include "engine/catalog/config_object.h"

#include <gtest/gtest.h>

#include "engine/catalog/catalog_test_util.h"
#include "engine/catalog/config_objects.h"
#include "engine/catalog/vod_config.h"

using namespace catalog_test;

namespace {

// An object that refers to other objects of the same list by pointer, so the
// dependency protocol can be driven without the real referring classes.
class TRefObject : public TVODConfigObject {
 public:
  TRefObject(TVODConfig* Config, TVODConfigObjects* Peers) : TVODConfigObject(Config), FPeers(Peers) {}
  std::vector<TVODConfigObject*> RefersTo;

  std::u16string GetTypeName() const override { return u"thing"; }
  void CollectDependencies() override {
    if (FPeers) FPeers->AddDependency(this);
  }
  // The direction is from referrer to referenced: this object enters itself in the list of the
  // object it points at, so Dependencies() holds who refers to an object, not what it refers to.
  void AddDependency(TVODConfigObject* Referenced) override {
    for (TVODConfigObject* R : RefersTo)
      if (R == Referenced) Referenced->Dependencies().Add(this);
  }

 private:
  TVODConfigObjects* FPeers;
};

class TRefObjects : public TVODConfigObjects {
 public:
  using TVODConfigObjects::TVODConfigObjects;
  std::u16string GetTypeName() const override { return u"thing"; }
  std::unique_ptr<TVODConfigObject> CreateMember() override { return std::make_unique<TRefObject>(Config(), this); }
  TRefObject* Add(const std::u16string& Name) {
    auto Obj = std::make_unique<TRefObject>(Config(), this);
    // The name is set before joining because Insert checks it for duplicates and files it in the
    // name index at that moment.
    Obj->SetName(Name);
    return static_cast<TRefObject*>(TVODConfigObjects::Add(std::move(Obj)));
  }
};

class ConfigObjectTest : public ::testing::Test {
 protected:
  // Google Test builds a new fixture for each test, so a modified flag set in one does not show in
  // the next.
  TVODConfig Config{FastSettings()};
};

}  // namespace

TEST_F(ConfigObjectTest, NameKeepsCaseDropsTrailingBlanksAndComparesIgnoringCase) {
  TVODConfigObject A(&Config);
  A.SetName(u"Sales   ");
  EXPECT_EQ(A.Name(), u"Sales");
  TVODConfigObject B(&Config);
  B.SetName(u"sales");
  EXPECT_TRUE(A.Compare(B, false));
  EXPECT_TRUE(A.Same(B));
  A.SetName(u"sales");
  EXPECT_EQ(A.Name(), u"sales");

  TVODConfigObject C(&Config);
  C.SetName(u"sales");
  C.SetDescription(u"other");
  EXPECT_FALSE(A.Compare(C, false)) << "descriptions compare exactly";
}

TEST_F(ConfigObjectTest, NameValidation) {
  TVODConfigObject Obj(&Config);
  const std::u16string Long41(41, u'a');
  ExpectEngineError([&] { Obj.ValidateName(Long41); }, 406, u"Invalid object identifier '" + Long41 + u"'");
  // The same 41 letters pass once the object is temporary, so the length limit binds permanent
  // objects only; an empty name or a leading digit still fails.
  Obj.SetTemporary(true);
  EXPECT_NO_THROW(Obj.ValidateName(Long41));
  ExpectEngineError([&] { Obj.ValidateName(u""); }, 406, u"Invalid object identifier ''");
  ExpectEngineError([&] { Obj.ValidateName(u"1abc"); }, 406, u"Invalid object identifier '1abc'");
  TVODConfigObjects List(&Config);
  EXPECT_NO_THROW(List.ValidateName(u"")) << "a collection needs no name";
}

TEST_F(ConfigObjectTest, FreeStandingObjectWithoutConfiguration) {
  TVODConfigObject Obj(nullptr);
  EXPECT_EQ(Obj.ConfigCharacterSet(), -1);
  EXPECT_EQ(Obj.ConfigVersion(), 0);
  EXPECT_FALSE(Obj.Modified());
  Obj.AssignID();
  EXPECT_EQ(Obj.ID(), 0);
}

TEST_F(ConfigObjectTest, ModifiedReachesConfigurationOnlyFromMembers) {
  // The flag is cleared once and the case that sets it comes last; placed earlier, it would leave
  // true behind and spoil the checks for false.
  Config.SetModified(false);
  TVODConfigObject Loose(&Config);
  Loose.SetModified(true);
  EXPECT_FALSE(Config.Modified()) << "no parent";

  TVODConfigObjects List(&Config);
  TVODConfigObject System(&Config);
  // SetParent alone links the object; it never joins the list, so what is tested is the way up
  // through the parent.
  System.SetParent(&List);
  System.SetSystemObject(true);
  System.SetModified(true);
  EXPECT_FALSE(Config.Modified()) << "system object";

  TVODConfigObject Temp(&Config);
  Temp.SetParent(&List);
  Temp.SetTemporary(true);
  Temp.SetModified(true);
  EXPECT_FALSE(Config.Modified()) << "temporary object";

  TVODConfigObject Member(&Config);
  Member.SetParent(&List);
  Member.SetModified(true);
  EXPECT_TRUE(Config.Modified());
}

TEST_F(ConfigObjectTest, StoredFormOfTheBaseFields) {
  TVODConfigObject Obj(&Config);
  Obj.SetID(7);
  Obj.SetName(u"Ab");
  Obj.SetDescription(u"D");
  Obj.SetHidden(true);
  Obj.SetReadOnly(false);
  TVODMemoryStream Stream(1);
  Obj.Save(Stream, false);
  EXPECT_EQ(StreamBytes(Stream), Bytes().I32(7).Str(u"Ab").Str(u"D").Bool(true).Bool(false).Data());

  TVODMemoryStream Crc(1);
  Obj.Save(Crc, true);
  EXPECT_EQ(StreamBytes(Crc), Bytes().Str(u"Ab").Bool(true).Data()) << "checksum form: name and hidden only";

  // Load reads from the current position, which Save left behind the last byte.
  Stream.SetPosition(0);
  TVODConfigObject Copy(&Config);
  Copy.Load(Stream);
  EXPECT_EQ(Copy.ID(), 7);
  EXPECT_EQ(Copy.Name(), u"Ab");
  EXPECT_EQ(Copy.InternalName(), u"Ab");
  EXPECT_EQ(Copy.Description(), u"D");
  EXPECT_TRUE(Copy.Hidden());
  EXPECT_TRUE(Copy.Loaded());
}

TEST_F(ConfigObjectTest, CRCIgnoresIdentityAndBookkeeping) {
  TVODConfigObject A(&Config), B(&Config);
  A.SetName(u"Sales");
  B.SetName(u"Sales");
  A.SetID(1);
  B.SetID(2);
  B.SetDescription(u"x");
  B.SetReadOnly(true);
  EXPECT_EQ(A.CRC32(), B.CRC32());
  // Checksums see letter case, although Same and Compare treat names that differ only in case as
  // equal.
  B.SetName(u"SALES");
  EXPECT_NE(A.CRC32(), B.CRC32());
}

TEST_F(ConfigObjectTest, MessagesNameTheParentOnlyWhenItHasANameAndType) {
  TVODConfigObject Holder(&Config);  // parent without a name
  TVODConfigObject Obj(&Config);
  Obj.SetName(u"X");
  Obj.SetParent(&Holder);
  ExpectEngineError([&] { Obj.RaiseMetadataError(u"m"); }, 100, u"There is an error in the metadata for the object X (m)");
  Holder.SetName(u"H");
  ExpectEngineError([&] { Obj.RaiseMetadataError(u"m"); }, 100,
                    u"There is an error in the metadata for the object X in the object H (m)");
  Obj.SetSystemObject(true);
  ExpectEngineError([&] { Obj.CheckSystemObject(); }, 200,
                    u"This operation cannot be performed on the system object X in the object H or any privileges "
                    u"granted to it");
}

TEST_F(ConfigObjectTest, MetadataErrorCarriesLineAndColumn) {
  TVODConfigObject Obj(&Config);
  try {
    Obj.RaiseMetadataError(u"m", 3, 4);
    FAIL();
  } catch (const EVODException& E) {
    EXPECT_EQ(E.ErrorLine(), 3);
    EXPECT_EQ(E.ErrorColumn(), 4);
  }
}

TEST_F(ConfigObjectTest, CheckVersionRefusesNewerStreams) {
  TVODConfigObject Obj(&Config);
  Obj.SetName(u"X");
  // 20500 is the last accepted version and 20501 the first refused, so the bound itself is
  // allowed.
  EXPECT_NO_THROW(Obj.CheckVersion(20500));
  ExpectEngineError([&] { Obj.CheckVersion(20501); }, 100,
                    u"There is an error in the metadata for the object X (The object has been updated by a newer "
                    u"version of the engine)");
}

TEST_F(ConfigObjectTest, TrimSQLTextAndPrivilegeNames) {
  // Blanks before the closing line breaks are kept, but blanks after a line break go together with
  // it.
  EXPECT_EQ(TVODConfigObject::TrimSQLText(u"abc  \r\n\r\n"), u"abc  ");
  EXPECT_EQ(TVODConfigObject::TrimSQLText(u"abc\r\n  "), u"abc");
  EXPECT_EQ(GetPrivilegeName(10), u"Execute");
  EXPECT_EQ(GetPrivilegeName(12), u"");
  EXPECT_EQ(GetPrivilegeNumber(u"maintain  "), 7);
  EXPECT_EQ(GetPrivilegeNumber(u"Grant"), -1);
  EXPECT_EQ(DefaultIndexPageSize(1), 8192);
  EXPECT_EQ(MinBlobBlockSize(0), 64);
  EXPECT_EQ(DefaultPublishBlockSize(2), 0);
}

TEST_F(ConfigObjectTest, DependencyErrorNamesTheReferrerWithTheLowestID) {
  TRefObjects List(&Config);
  TRefObject* Target = List.Add(u"Target");
  TRefObject* Late = List.Add(u"Late");
  TRefObject* Early = List.Add(u"Early");
  // IDs are set after Add, which assigns its own. Late stands before Early in the list but has the
  // higher ID, so naming Early proves that the ID decides and not the position.
  Late->SetID(200);
  Early->SetID(100);
  Late->RefersTo = {Target};
  Early->RefersTo = {Target};
  Target->UpdateDependencies();
  EXPECT_EQ(Target->Dependencies().Count(), 2);
  ExpectEngineError([&] { Target->CheckDependencies(u"dropped"); }, 201,
                    u"The thing Target cannot be dropped because it is still referenced by the thing Early");
  // Asked on the referenced object with the referrer as argument: Late refers to Target, so only
  // this way round is true.
  EXPECT_TRUE(Target->DependencyExists(Late, false));
  EXPECT_FALSE(Late->DependencyExists(Target, false));
}

TEST_F(ConfigObjectTest, DependencyCyclesEndWhereTheyClose) {
  TRefObjects List(&Config);
  TRefObject* A = List.Add(u"A");
  TRefObject* B = List.Add(u"B");
  A->RefersTo = {B};
  B->RefersTo = {A};
  EXPECT_TRUE(A->DependencyExists(B, false));
  EXPECT_TRUE(A->HasMutualDependencies());
  TRefObject* C = List.Add(u"C");
  // C refers to nothing, so the search has to go round the A and B cycle before it can answer
  // false; it ends only if it stops where the cycle closes.
  EXPECT_FALSE(A->DependencyExists(C, false));
}
