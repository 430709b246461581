/*
 * Checks ownership, ordering and streaming of the value lists. A value class that counts its live
 * objects shows when a list frees, keeps or creates values, and a small key class supplies the
 * collation, directions and row ID that the abstract key asks for. Rows own their values while
 * keys and referring lists point at them, so the owners are declared first and are destroyed last.
 */
#include "engine/foundation/values.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/foundation/char_sets.h"
#include "engine/foundation/data_types.h"
#include "engine/foundation/vod_exception.h"

namespace {

int GLive = 0;  // values of the counting kind alive right now

class CountedValue : public TVODContainedValue {
 public:
  explicit CountedValue(int32_t V = 0) : TVODContainedValue(csUnicode) {
    ++GLive;
    SetDataType(kTypeInteger);
    SetAsInteger(V);
  }
  ~CountedValue() override { --GLive; }
};

class CountedValues : public TVODValues {
 public:
  CountedValues() : TVODValues(csUnicode) {}

 protected:
  // Called by Load for missing positions; the number it starts with is overwritten by the loaded
  // one.
  TVODValue* CreateValue(int32_t) override { return new CountedValue(); }
};

class TestKey : public TVODKeyValues {
 public:
  TestKey() : TVODKeyValues(csUnicode) {}
  std::vector<bool> Descending;
  int32_t Collation = 0;
  int32_t GetColumnCollation(int32_t) override { return Collation; }
  bool GetColumnDescending(int32_t Index) override {
    // Columns beyond the end of the vector are ascending, so a test names directions only when it
    // needs them.
    return Index < static_cast<int32_t>(Descending.size()) && Descending[Index];
  }
  int32_t RowID() override { return FRowID; }
  void SetRowID(int32_t Value) override { FRowID = Value; }

 private:
  int32_t FRowID = 0;
};

// Passes new objects to the list without keeping them, so it is meant for owning lists.
void Fill(TVODValues& List, std::initializer_list<int32_t> Numbers) {
  for (int32_t N : Numbers) List.Add(new CountedValue(N));
}

TEST(ValuesTest, CapacityFollowsTheCountAndShrinkingFrees) {
  // The inner block ends the lists' lives before the last check, so a remainder other than 0 means
  // a leak or a double deletion.
  GLive = 0;
  {
    CountedValues List;
    Fill(List, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    EXPECT_EQ(List.Capacity(), 16);
    // 3 is rounded up to 8, so one of the nine values is freed and eight stay.
    List.SetCapacity(3);
    EXPECT_EQ(List.Capacity(), 8);
    EXPECT_EQ(List.Count(), 8);
    EXPECT_EQ(GLive, 8);

    // Delete hands the value back without freeing it.
    TVODValue* Taken = List.Items(0);
    List.Delete(0);
    EXPECT_EQ(List.Count(), 7);
    EXPECT_EQ(List.Items(0)->AsInteger(), 2);
    delete Taken;
    // The count is 7 after the deletion, so position 7 appends.
    List.Insert(7, new CountedValue(42));
    EXPECT_EQ(List.Items(7)->AsInteger(), 42);
    List.Clear();
    EXPECT_TRUE(List.Items(3)->Null());
  }
  EXPECT_EQ(GLive, 0);
}

TEST(ValuesTest, CompareFindAndSort) {
  CountedValues A, B;
  Fill(A, {1, 2});
  Fill(B, {1, 2, 3});
  EXPECT_EQ(A.Compare(B, 0, false), 0);

  CountedValues Sorted;
  Fill(Sorted, {1, 3, 7});
  CountedValue Probe(5);
  int32_t Index = -1;
  EXPECT_NE(Sorted.FindValue(Probe, 0, Index), 0);
  // 5 belongs between 3 and 7, hence index 2. The 7 found below has the same index, so it is the
  // result and not the index that tells a match from a gap.
  EXPECT_EQ(Index, 2);
  Probe.SetAsInteger(7);
  EXPECT_EQ(Sorted.FindValue(Probe, 0, Index), 0);
  EXPECT_EQ(Index, 2);
  Probe.SetAsInteger(9);
  EXPECT_EQ(Sorted.FindValue(Probe, 0, Index), -1);
  EXPECT_EQ(Index, 3);
  CountedValues Empty;
  EXPECT_EQ(Empty.FindValue(Probe, 0, Index), 1);
  EXPECT_EQ(Index, 0);

  CountedValues Mixed;
  // Eleven values with 3 twice, which is why neighbours are compared with less-or-equal.
  Fill(Mixed, {5, 3, 9, 1, 3, 8, 2, 7, 4, 6, 0});
  Mixed.Sort(0);
  for (int32_t I = 1; I < Mixed.Count(); ++I)
    EXPECT_LE(Mixed.Items(I - 1)->AsInteger(), Mixed.Items(I)->AsInteger());
}

TEST(ValuesTest, KeysComparePerColumn) {
  CountedValues Row1, Row2;
  Fill(Row1, {1, 5});
  Fill(Row2, {1, 9});
  TestKey Key1, Key2, EmptyKey;
  // The keys take the rows' pointers, not copies of the numbers.
  Key1.Assign(Row1);
  Key2.Assign(Row2);
  EXPECT_EQ(Key1.Count(), 2);
  EXPECT_EQ(Key1.Compare(Key2, 0, false), -1);
  // The first column is equal, so the second one decides: 5 against 9 under a descending column
  // turns -1 into 1.
  Key1.Descending = {false, true};
  EXPECT_EQ(Key1.Compare(Key2, 0, false), 1);
  EXPECT_EQ(EmptyKey.Compare(Key2, 0, false), -1);

  // A shorter key equal on its columns matches.
  CountedValues Prefix;
  Fill(Prefix, {1});
  EXPECT_EQ(Key2.Compare(Prefix, 0, false), 0);

  // The last column may match on a prefix of its text.
  auto Name = std::make_unique<TVODContainedValue>(csUnicode);
  Name->SetDataType(kTypeChar);
  Name->SetAsString(u"Smithers");
  auto Part = std::make_unique<TVODContainedValue>(csUnicode);
  Part->SetDataType(kTypeChar);
  Part->SetAsString(u"smi");
  TestKey NameKey, PartKey;
  // The unique pointers keep ownership; the keys merely refer to the two values.
  NameKey.Add(Name.get());
  PartKey.Add(Part.get());
  NameKey.Collation = 1 << 20;  // case-insensitive
  // Length 3 covers all of smi, so just the first three letters of Smithers count. The case flag
  // is false, so ignoring case comes from the column's collation. Length 0 in the next check
  // compares the whole text.
  EXPECT_EQ(NameKey.Compare(PartKey, 3, false), 0);
  EXPECT_NE(NameKey.Compare(PartKey, 0, false), 0);

  Key2.SetRowID(77);
  TVODMemoryStream Stream(csUnicode);
  Key2.Save(Stream);
  Stream.SetPosition(0);
  CountedValues Holder;
  Fill(Holder, {0, 0});
  TestKey Loaded;
  // The key cannot make values itself, so it borrows two from Holder. Loading writes through those
  // pointers, which is why the 9 turns up in Holder at the end.
  Loaded.Assign(Holder);
  Loaded.Load(Stream);
  EXPECT_EQ(Loaded.RowID(), 77);
  EXPECT_EQ(Holder.Items(1)->AsInteger(), 9);
}

TEST(ValuesTest, LoadReusesAndFreesValues) {
  GLive = 0;
  {
    CountedValues Source;
    Fill(Source, {4, 5});
    TVODMemoryStream Stream(csUnicode);
    Source.Save(Stream);

    CountedValues Target;
    Fill(Target, {0, 0, 0, 0, 0});
    Stream.SetPosition(0);
    Target.Load(Stream);
    EXPECT_EQ(Target.Count(), 2);
    // Two values live in Source and two in Target, whose five were cut down to the stored count.
    EXPECT_EQ(GLive, 4);  // the last three freed
    EXPECT_EQ(Target.Items(1)->AsInteger(), 5);

    CountedValues Fresh;
    Stream.SetPosition(0);
    // Starts empty, so both values have to come from CreateValue.
    Fresh.Load(Stream);
    EXPECT_EQ(Fresh.Count(), 2);
    EXPECT_EQ(Fresh.Items(0)->AsInteger(), 4);
  }
  EXPECT_EQ(GLive, 0);
}

TEST(ValuesTest, ParametersByNameAndStreams) {
  TVODParamValues Params(csUnicode);
  TVODParamValue* In = Params.CreateNew();
  In->SetName(u"CustNo");
  In->SetParamType(kParamInput);
  In->SetDataType(kTypeInteger);
  In->SetAsInteger(17);
  TVODParamValue* Out = Params.CreateNew();
  Out->SetName(u"Total");
  Out->SetParamType(kParamOutput);
  Out->SetDataType(kTypeDecimal);
  Out->SetScale(2);
  Out->SetAsString(u"12.5");

  EXPECT_EQ(Params.FindByName(u"custno"), In);
  try {
    Params.FindByName(u"Missing");
    FAIL() << "a missing parameter must be reported";
  } catch (const EVODException& E) {
    EXPECT_EQ(E.ErrorCode(), 401);
    EXPECT_EQ(E.ErrorMsg(), u"The parameter Missing does not exist");
  }
  TVODParamValues Empty(csUnicode);
  try {
    Empty.FindByName(u"CustNo");
  } catch (const EVODException& E) {
    EXPECT_EQ(E.ErrorMsg(), u"The parameter CustNo does not exist");
  }

  TVODMemoryStream Output(csUnicode);
  Params.SaveOutputParams(Output);
  // The input parameter CustNo adds nothing to the size.
  EXPECT_EQ(Output.Size(), 1 + 8);  // the output value's null byte and currency only

  // With type information a parameter rebuilds itself completely.
  auto Text = std::make_unique<TVODParamValue>(csUnicode);
  Text->SetName(u"Remark");
  Text->SetParamType(kParamInputOutput);
  Text->SetDataType(kTypeChar);
  Text->SetLength(30);
  Text->SetCollation(1 << 20);
  Text->SetAsString(u"hello");
  TVODMemoryStream Typed(csUnicode);
  Text->Save(Typed);
  Typed.SetPosition(0);
  TVODParamValue Copy(csUnicode);
  Copy.Load(Typed);
  EXPECT_EQ(Copy.Name(), u"Remark");
  EXPECT_EQ(Copy.ParamType(), kParamInputOutput);
  EXPECT_EQ(Copy.DataType(), kTypeChar);
  EXPECT_EQ(Copy.SubType(), 0);
  EXPECT_EQ(Copy.DefinedLength(), 30);
  EXPECT_EQ(Copy.Collation(), 1 << 20);
  EXPECT_EQ(Copy.AsString(), u"hello");

  TVODReferencedParamValues Refs(csUnicode);
  Refs.Assign(Params);
  EXPECT_EQ(Refs.Count(), 2);
  Refs.RemoveAll();  // refers only: nothing freed
  // Finding Out itself shows that the list shares the parameter and did not copy it, and that
  // names match whatever their case.
  EXPECT_EQ(Refs.FindByName(u"TOTAL"), Out);
  // Refs still holds pointers to the freed parameters and must not be read after this; its
  // destructor leaves them alone because it does not own them.
  Params.RemoveAll();
  EXPECT_EQ(Params.Count(), 0);
}

}  // namespace
