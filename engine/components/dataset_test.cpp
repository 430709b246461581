// The dataset suite: what every engine dataset does over any session,
// written once and run per kind of session (local here).

#include "engine/components/dataset.h"

#include <gtest/gtest.h>

#include <array>

#include "engine/components/dataset_test_support.h"
#include "engine/components/query.h"
#include "engine/components/server_procedure.h"
#include "engine/components/table.h"
#include "engine/components/vod_blob_stream.h"
#include "platform/data/stream.h"
#include "engine/components/vod_error.h"
#include "engine/foundation/fault_file.h"
#include "engine/foundation/vod_exception.h"
#include "platform/data/fields.h"
#include "tests/support/child_process.h"

using namespace components_test;

namespace {

// What the suite opens over a table: the table itself, or a query of all
// its rows in key order asked for a live result, which browses and edits
// the table just as the table component does.
enum class SubjectKind { Table, LiveQuery };

// The suite over local sessions; a remote kind joins with the client.
class DataSetSuite : public ShopFixture,
                     public ::testing::WithParamInterface<std::tuple<SessionKind, SubjectKind>> {
 protected:
  DataSetSuite()
      : ShopFixture(std::get<0>(GetParam()).Make, std::get<1>(GetParam()) == SubjectKind::LiveQuery,
                    std::get<0>(GetParam()).Remote) {}

  bool IsQuery() const { return std::get<1>(GetParam()) == SubjectKind::LiveQuery; }

  TVODDBDataSet& Table(const QString& Name, bool Open = true) {
    if (!IsQuery()) return ShopFixture::Table(Name, Open);
    const QString Key = Name == "Items" ? "ItemNo, SqNo" : (Name == "Lines" ? "SqNo, LineNo" : "SqNo");
    auto Made = std::make_unique<TVODQuery>();
    Made->SetSessionName("Company");
    Made->SetDatabaseName("Shop");
    Made->SetRequestSensitive(true);
    Made->SetSQLText("SELECT * FROM " + Name + " ORDER BY " + Key);
    if (Open) {
      Made->Open();
      EXPECT_TRUE(Made->Sensitive()) << Name.toStdString();
    }
    TVODDBDataSet& Result = *Made;
    Tables.push_back(std::move(Made));
    return Result;
  }
};

TEST_P(DataSetSuite, AnEmptyTableShowsNoRecord) {
  TVODDBDataSet& T = Table("Items");
  EXPECT_TRUE(T.IsEmpty());
  EXPECT_TRUE(T.Bof() && T.Eof());
  EXPECT_EQ(T.RecordCount(), 0);
  EXPECT_EQ(T.RecNo(), 0);
  EXPECT_EQ(T.FieldByName("ItemNo")->DataType(), TFieldType::ftWideString);
  EXPECT_EQ(T.FieldByName("Notes")->DataType(), TFieldType::ftBlob);
}

// The kinds a data set hands straight to the row value and back give what
// the record buffer's native form gives: text cut to the field (never
// inside a surrogate pair) and at a zero unit, money rounded to the
// column's scale, NULL apart from zero and from empty text; in insert, and
// read again from the stored row.
TEST_P(DataSetSuite, FieldValuesOfTheDirectKindsKeepTheNativeFormsRules) {
  if (IsRemote()) GTEST_SKIP() << "the table is added to the local catalog";
  AddTable(*static_cast<TVODLocalDatabaseManager*>(Setup->Handle()), u"Kinds",
           {{u"SqNo", kTypeInteger},
            {u"Code", kTypeChar, 5},
            {u"Money", kTypeDecimal, 19, 0, 2},
            {u"Rate", kTypeFloat},
            {u"Flag", kTypeBoolean},
            {u"Big", kTypeBigInt},
            {u"Small", kTypeSmallInt},
            {u"Spare", kTypeInteger},
            {u"Day", kTypeDate},
            {u"Clock", kTypeTime},
            {u"Stamp", kTypeTimeStamp},
            {u"NoDay", kTypeDate}},
           {{u"KindsKey", 1, {u"SqNo"}}});
  struct Case {
    QString Written, Read;
  };
  const std::vector<Case> Texts = {{"abc", "abc"},
                                   {"abcdefgh", "abcde"},
                                   {QString::fromUtf16(u"ab\0cd", 5), "ab"},
                                   {QString::fromUtf16(u"abcd\U0001F600"), "abcd"},
                                   {"", ""}};
  TVODDBDataSet& T = Table("Kinds");
  auto Check = [&](int32_t N, const Case& C, const char* When) {
    SCOPED_TRACE(std::string(When) + " row " + std::to_string(N));
    EXPECT_EQ(T.FieldByName("SqNo")->AsInteger(), N);
    EXPECT_EQ(T.FieldByName("Code")->AsString(), C.Read);
    EXPECT_FALSE(T.FieldByName("Code")->IsNull());
    // The stored units compared in place answer as the Variant's text:
    // the text read is the same, one unit more or less is not, nor one of
    // the same length that differs in its last unit's high byte alone.
    const std::u16string Read = T.FieldByName("Code")->AsVariant().AsString();
    std::u16string HighByte = Read;
    if (!HighByte.empty()) HighByte.back() = static_cast<char16_t>(HighByte.back() ^ 0x0100);
    for (const std::u16string& Other :
         {Read, Read + u"x", Read.substr(0, Read.empty() ? 0 : Read.size() - 1), HighByte}) {
      bool Same = false;
      ASSERT_EQ(T.SameFieldText(T.FieldByName("Code"), Other, Same), TFieldRead::Value);
      EXPECT_EQ(Same, Other == Read) << std::string(Other.begin(), Other.end());
    }
    bool Same = true;
    EXPECT_EQ(T.SameFieldText(T.FieldByName("Spare"), u"", Same), TFieldRead::Unsupported);
    EXPECT_EQ(T.FieldByName("Money")->AsCurrency(), Currency::FromRaw(12400 + N * 10000));
    EXPECT_EQ(T.FieldByName("Rate")->AsFloat(), 0.1 * N);
    EXPECT_EQ(T.FieldByName("Flag")->AsBoolean(), N % 2 == 1);
    EXPECT_EQ(T.FieldByName("Big")->AsLargeInt(), (int64_t{1} << 40) + N);
    EXPECT_EQ(T.FieldByName("Small")->AsInteger(), -N);
    EXPECT_TRUE(T.FieldByName("Spare")->IsNull());
    EXPECT_EQ(T.FieldByName("Spare")->AsInteger(), 0);
    // Dates, times and stamps read as the day counts written (whole days,
    // eighths of a day, both), by every typed read and the Variant alike.
    const double Days[] = {45000.0 + N, 0.125 * N, 45000.5 + N};
    for (int I = 0; I < 3; ++I) {
      const TField* F = T.FieldByName(QString::fromLatin1(std::array{"Day", "Clock", "Stamp"}[I]));
      SCOPED_TRACE(F->FieldName().toStdString());
      EXPECT_FALSE(F->IsNull());
      EXPECT_EQ(F->AsDateTime().Value, Days[I]);
      EXPECT_EQ(F->AsFloat(), Days[I]);
      EXPECT_EQ(F->AsVariant().Type(), VarType::Date);
      EXPECT_EQ(F->AsVariant().AsDateTime().Value, Days[I]);
    }
    EXPECT_TRUE(T.FieldByName("NoDay")->IsNull());
    EXPECT_EQ(T.FieldByName("NoDay")->AsDateTime().Value, 0.0);
    EXPECT_TRUE(T.FieldByName("NoDay")->AsVariant().IsNullOrEmpty());
  };
  for (int32_t N = 0; N < static_cast<int32_t>(Texts.size()); ++N) {
    T.Append();
    T.FieldByName("SqNo")->SetAsInteger(N);
    T.FieldByName("Code")->SetAsString(Texts[N].Written);
    T.FieldByName("Money")->SetAsCurrency(Currency::FromRaw(12360 + N * 10000));
    T.FieldByName("Rate")->SetAsFloat(0.1 * N);
    T.FieldByName("Flag")->SetAsBoolean(N % 2 == 1);
    T.FieldByName("Big")->SetAsLargeInt((int64_t{1} << 40) + N);
    T.FieldByName("Small")->SetAsInteger(-N);
    T.FieldByName("Spare")->SetAsInteger(7);
    T.FieldByName("Spare")->Clear();
    T.FieldByName("Day")->SetAsDateTime(TDateTime(45000.0 + N));
    T.FieldByName("Clock")->SetAsDateTime(TDateTime(0.125 * N));
    T.FieldByName("Stamp")->SetAsDateTime(TDateTime(45000.5 + N));
    Check(N, Texts[N], "inserting");
    T.Post();
  }
  T.Close();
  T.Open();
  for (int32_t N = 0; N < static_cast<int32_t>(Texts.size()); ++N, T.Next()) Check(N, Texts[N], "stored");
  EXPECT_TRUE(T.Eof());
}

// A date, time or date-time written through its field goes straight to the
// row value and keeps the native form's rules: a date keeps the day (before
// 1899-12-30 too), a time the time of day, a date-time both; one outside
// the calendar is refused and leaves the value as it was; in insert, and
// read again from the stored row.
TEST_P(DataSetSuite, DateWritesKeepTheNativeFormsRules) {
  if (IsRemote()) GTEST_SKIP() << "the table is added to the local catalog";
  AddTable(*static_cast<TVODLocalDatabaseManager*>(Setup->Handle()), u"Moments",
           {{u"SqNo", kTypeInteger}, {u"Day", kTypeDate}, {u"Clock", kTypeTime}, {u"Stamp", kTypeTimeStamp}},
           {{u"MomentsKey", 1, {u"SqNo"}}});
  // Written: N days from 1899-12-30 (before it for N = 0) at a quarter
  // past six in the evening.
  const double Written[] = {-3.765625, 45001.765625, 45002.765625};
  const struct {
    double Day, Clock, Stamp;
  } Read[] = {{-3, 0.765625, -3.765625}, {45001, 0.765625, 45001.765625}, {45002, 0.765625, 45002.765625}};
  TVODDBDataSet& T = Table("Moments");
  auto Check = [&](int N, const char* When) {
    SCOPED_TRACE(std::string(When) + " row " + std::to_string(N));
    EXPECT_EQ(T.FieldByName("Day")->AsDateTime().Value, Read[N].Day);
    EXPECT_EQ(T.FieldByName("Clock")->AsDateTime().Value, Read[N].Clock);
    EXPECT_EQ(T.FieldByName("Stamp")->AsDateTime().Value, Read[N].Stamp);
  };
  for (int N = 0; N < 3; ++N) {
    T.Append();
    T.FieldByName("SqNo")->SetAsInteger(N);
    for (const char* Name : {"Day", "Clock", "Stamp"}) T.FieldByName(Name)->SetAsDateTime(TDateTime(Written[N]));
    EXPECT_THROW(T.FieldByName("Stamp")->SetAsDateTime(TDateTime(1e9)), Exception);
    Check(N, "inserting");
    T.Post();
  }
  T.Close();
  T.Open();
  for (int N = 0; N < 3; ++N, T.Next()) Check(N, "stored");
  EXPECT_TRUE(T.Eof());
}

// The typed reads take numbers and text straight from the row where they
// can; each must answer what the field's Variant answers (the general way),
// errors included, for every kind and value, in each state a field is read
// in: inserting, editing, browsing, calculating and filtering.
enum class TypedRead { Integer, LargeInt, Float, Money, Boolean, DateTime, Text, Null };

std::string Answer(const std::function<std::string()>& Read) {
  try {
    return Read();
  } catch (const EConvertError& E) {
    return std::string("error: ") + E.what();
  }
}

std::string OfText(const QString& S) { return S.isNull() ? "(null text)" : "'" + S.toStdString() + "'"; }

std::string ReadShortWay(const TField& F, TypedRead R) {
  return Answer([&]() -> std::string {
    switch (R) {
      case TypedRead::Integer:
        return std::to_string(F.AsInteger());
      case TypedRead::LargeInt:
        return std::to_string(F.AsLargeInt());
      case TypedRead::Float:
        return std::to_string(F.AsFloat());
      case TypedRead::Money:
        return std::to_string(F.AsCurrency().Raw());
      case TypedRead::Boolean:
        return F.AsBoolean() ? "true" : "false";
      case TypedRead::DateTime:
        return std::to_string(F.AsDateTime().Value);
      case TypedRead::Text:
        return OfText(F.AsString());
      case TypedRead::Null:
        return F.IsNull() ? "null" : "present";
    }
    return {};
  });
}

// The same through the field's Variant, as every typed read went before.
std::string ReadGeneralWay(const TField& F, TypedRead R) {
  const Variant V = F.AsVariant();
  const bool Null = V.IsNullOrEmpty();
  return Answer([&]() -> std::string {
    switch (R) {
      case TypedRead::Integer:
        return std::to_string(Null ? 0 : V.AsInteger());
      case TypedRead::LargeInt:
        return std::to_string(Null ? 0 : V.AsInt64());
      case TypedRead::Float:
        return std::to_string(Null ? 0.0 : V.AsDouble());
      case TypedRead::Money:
        return std::to_string(Null ? 0 : V.AsCurrency().Raw());
      case TypedRead::Boolean:
        return !Null && V.AsBoolean() ? "true" : "false";
      case TypedRead::DateTime:
        return std::to_string(Null ? 0.0 : V.AsDateTime().Value);
      case TypedRead::Text:
        if (const std::u16string* T = V.IfString()) return OfText(FromU16(*T));
        return OfText(Null ? QString() : FromU16(V.AsString()));
      case TypedRead::Null:
        return Null ? "null" : "present";
    }
    return {};
  });
}

// Every read of every field of the record where the two ways differ.
std::vector<std::string> ReadsThatDiffer(const TDataSet& D, const std::string& When) {
  std::vector<std::string> Differ;
  for (int I = 0; I < D.Fields().Count(); ++I) {
    const TField& F = *D.Fields()[I];
    for (TypedRead R : {TypedRead::Integer, TypedRead::LargeInt, TypedRead::Float, TypedRead::Money,
                        TypedRead::Boolean, TypedRead::DateTime, TypedRead::Text, TypedRead::Null}) {
      // A date's text is its own format, on a way of its own.
      if (R == TypedRead::Text && F.DataType() >= TFieldType::ftDate && F.DataType() <= TFieldType::ftDateTime)
        continue;
      const std::string Short = ReadShortWay(F, R), General = ReadGeneralWay(F, R);
      // The general way's error text is the Variant's; the field's names
      // the field. Either both raise or neither.
      const bool ShortRaised = Short.rfind("error: ", 0) == 0, GeneralRaised = General.rfind("error: ", 0) == 0;
      if (ShortRaised != GeneralRaised || (!ShortRaised && Short != General) ||
          (ShortRaised && Short.find(F.FieldName().toStdString()) == std::string::npos))
        Differ.push_back(When + " " + F.FieldName().toStdString() + " read " + std::to_string(static_cast<int>(R)) +
                         ": " + Short + " / " + General);
    }
  }
  return Differ;
}

TEST_P(DataSetSuite, TypedReadsAnswerAsTheFieldsVariantDoes) {
  if (IsRemote()) GTEST_SKIP() << "the table is added to the local catalog";
  AddTable(*static_cast<TVODLocalDatabaseManager*>(Setup->Handle()), u"Reads",
           {{u"SqNo", kTypeInteger},
            {u"Code", kTypeChar, 8},
            {u"Fixed", kTypeChar, 4, kSubTypeFixed},
            {u"Money", kTypeDecimal, 19, 0, 2},
            {u"Rate", kTypeFloat},
            {u"Flag", kTypeBoolean},
            {u"Big", kTypeBigInt},
            {u"Small", kTypeSmallInt},
            {u"Day", kTypeDate},
            {u"Stamp", kTypeTimeStamp}},
           {{u"ReadsKey", 1, {u"SqNo"}}});
  // Each row: the values written, by field (Empty leaves the field NULL).
  const std::vector<std::vector<Variant>> Rows = {
      {Variant(1)},
      {Variant(2), Variant(u"12"), Variant(u"7"), Variant(Currency::FromRaw(12345)), Variant(2.5), Variant(true),
       Variant(int64_t{1} << 40), Variant(int16_t{-3}), Variant(TDateTime(45000)), Variant(TDateTime(45000.75))},
      {Variant(3), Variant(u"abc"), Variant(u"x"), Variant(Currency::FromRaw(-5)), Variant(1e300), Variant(false),
       Variant(int64_t{-7}), Variant(int16_t{0}), Variant(TDateTime(-2)), Variant(TDateTime(0.5))},
      {Variant(4), Variant(u""), Variant(u""), Variant(Currency()), Variant(-0.0), Variant(),
       Variant(int64_t{0}), Variant(), Variant(), Variant()},
      {Variant(5), Variant(u"\uFEFFtrue"), Variant(u"1.5"), Variant(Currency::FromRaw(9999)), Variant(0.1)},
      {Variant(6), Variant(std::u16string(u"ab\0cd", 5)), Variant(u"True"), Variant(), Variant(3.0)},
      {Variant(7), Variant(u"\uFFFEab"), Variant(u"\uFEFF")}};
  TVODDBDataSet& T = Table("Reads", false);
  std::vector<std::string> Differ;
  auto Note = [&](const std::vector<std::string>& More) { Differ.insert(Differ.end(), More.begin(), More.end()); };
  T.CreateField<TStringField>("Probe", fkCalculated, 4);
  T.OnCalcFields = [&](TDataSet* D) { Note(ReadsThatDiffer(*D, "calculating")); };
  T.Open();
  for (size_t N = 0; N < Rows.size(); ++N) {
    T.Append();
    for (size_t I = 0; I < Rows[N].size(); ++I)
      if (!Rows[N][I].IsEmpty()) T.Fields()[static_cast<int>(I)]->SetAsVariant(Rows[N][I]);
    Note(ReadsThatDiffer(T, "inserting row " + std::to_string(N)));
    T.Post();
  }
  T.Close();
  T.Open();
  for (T.First(); !T.Eof(); T.Next()) {
    Note(ReadsThatDiffer(T, "browsing row " + std::to_string(T.FieldByName("SqNo")->AsInteger())));
    T.Edit();
    T.FieldByName("Code")->SetAsString("9");
    T.FieldByName("Rate")->Clear();
    Note(ReadsThatDiffer(T, "editing row " + std::to_string(T.FieldByName("SqNo")->AsInteger())));
    T.Cancel();
  }
  int Filtered = 0;
  T.SetFiltered(true);
  T.SetOnFilterRecord([&](TDataSet* D, bool& Accept) {
    ++Filtered;
    Note(ReadsThatDiffer(*D, "filtering"));
    Accept = true;
  });
  EXPECT_EQ(T.RecordCount(), static_cast<int>(Rows.size()));
  EXPECT_GT(Filtered, 0);
  EXPECT_EQ(Differ, std::vector<std::string>{});
}

// Dates, times and time stamps are read from the row's day and time counts
// as the native form gives them: the date part of a date, the fraction of a
// time, both of a stamp, each a date-time Variant.
TEST_P(DataSetSuite, DatesAndTimesReadAsTheirDayCounts) {
  if (IsRemote()) GTEST_SKIP() << "the table is added to the local catalog";
  AddTable(*static_cast<TVODLocalDatabaseManager*>(Setup->Handle()), u"Dates",
           {{u"SqNo", kTypeInteger}, {u"Day", kTypeDate}, {u"At", kTypeTime}, {u"Stamp", kTypeTimeStamp}},
           {{u"DatesKey", 1, {u"SqNo"}}});
  struct Case {
    double Written, Day, At, Stamp;
  };
  const std::vector<Case> Cases = {{45000.75, 45000, 0.75, 45000.75}, {2.25, 2, 0.25, 2.25}, {0.5, 0, 0.5, 0.5}};
  TVODDBDataSet& T = Table("Dates", false);
  T.Open();
  for (size_t N = 0; N < Cases.size(); ++N)
    T.AppendRecord({Variant(static_cast<int32_t>(N)), Variant(TDateTime(Cases[N].Written)),
                    Variant(TDateTime(Cases[N].Written)), Variant(TDateTime(Cases[N].Written))});
  T.AppendRecord({Variant(static_cast<int32_t>(Cases.size()))});
  T.Close();
  T.Open();
  for (size_t N = 0; N < Cases.size(); ++N, T.Next()) {
    SCOPED_TRACE(N);
    for (const auto& [Name, Expected] : {std::pair{"Day", Cases[N].Day}, std::pair{"At", Cases[N].At},
                                         std::pair{"Stamp", Cases[N].Stamp}}) {
      const Variant V = T.FieldByName(Name)->AsVariant();
      EXPECT_EQ(V.Type(), VarType::Date) << Name;
      EXPECT_DOUBLE_EQ(V.AsDateTime().Value, Expected) << Name;
    }
  }
  for (const char* Name : {"Day", "At", "Stamp"}) EXPECT_TRUE(T.FieldByName(Name)->AsVariant().IsNull()) << Name;
}

// A text field's write takes the text's units straight to the row; it
// must store what the text's Variant stores: cut to the field (never inside
// a surrogate pair), at a zero unit, blank-padded in a fixed field, empty
// apart from NULL; and a field that refuses the write refuses it alike.
TEST_P(DataSetSuite, TextWritesStoreWhatTheTextsVariantStores) {
  if (IsRemote()) GTEST_SKIP() << "the table is added to the local catalog";
  AddTable(*static_cast<TVODLocalDatabaseManager*>(Setup->Handle()), u"Texts",
           {{u"SqNo", kTypeInteger}, {u"Code", kTypeChar, 5}, {u"Fixed", kTypeChar, 4, kSubTypeFixed}},
           {{u"TextsKey", 1, {u"SqNo"}}});
  const std::vector<QString> Texts = {"abc",
                                      "abcdefgh",
                                      QString::fromUtf16(u"ab\0cd", 5),
                                      QString::fromUtf16(u"abcd\U0001F600"),
                                      QString::fromUtf16(u"\uFEFFx"),
                                      QString(QChar(0xFFFE)) + "ab",
                                      "",
                                      QString()};
  TVODDBDataSet& T = Table("Texts");
  int32_t N = 0;
  for (const QString& Text : Texts) {
    for (const char* Name : {"Code", "Fixed"}) {
      SCOPED_TRACE(std::string(Name) + " text " + std::to_string(N));
      std::vector<Variant> Stored;
      for (bool ShortWay : {true, false}) {
        T.Append();
        T.FieldByName("SqNo")->SetAsInteger(++N);
        TField* F = T.FieldByName(Name);
        if (ShortWay)
          F->SetAsString(Text);
        else
          F->SetAsVariant(Variant(ToU16(Text)));
        const Variant Inserting = F->AsVariant();
        T.Post();
        EXPECT_EQ(F->AsVariant(), Inserting);
        Stored.push_back(Inserting);
      }
      EXPECT_EQ(Stored[0], Stored[1]);
    }
  }
  // Refusals: a read-only field, and a dataset in browse.
  TField* Code = T.FieldByName("Code");
  auto Refusal = [&](const std::function<void()>& Write) -> std::string {
    try {
      Write();
    } catch (const EDatabaseError& E) {
      return E.what();
    }
    return "written";
  };
  EXPECT_EQ(Refusal([&] { Code->SetAsString("zz"); }), Refusal([&] { Code->SetAsVariant(Variant(u"zz")); }));
  EXPECT_NE(Refusal([&] { Code->SetAsString("zz"); }), "written");
  T.Edit();
  Code->SetReadOnly(true);
  EXPECT_EQ(Refusal([&] { Code->SetAsString("zz"); }), Refusal([&] { Code->SetAsVariant(Variant(u"zz")); }));
  EXPECT_NE(Refusal([&] { Code->SetAsString("zz"); }), "written");
  Code->SetReadOnly(false);
  T.Cancel();
}

TEST_P(DataSetSuite, OneRowIsFetchedForwardAndBack) {
  TVODDBDataSet& T = Table("Items");
  Fill(T, {{Variant(u"A"), Variant(1), Variant(u"apple"), Variant(5)}});
  T.Close();
  T.Open();
  EXPECT_EQ(T.RecordCount(), 1);
  EXPECT_EQ(T.FieldByName("Name")->AsString(), "apple");
  T.Next();
  EXPECT_TRUE(T.Eof());
  EXPECT_EQ(T.FieldByName("Name")->AsString(), "apple");
  T.Prior();
  EXPECT_TRUE(T.Bof());
  EXPECT_EQ(T.FieldByName("Name")->AsString(), "apple");
  T.Last();
  EXPECT_EQ(T.FieldByName("Qty")->AsInteger(), 5);
}


TEST_P(DataSetSuite, RowsComeInKeyOrderAndBookmarksCompareAndGoBack) {
  TVODDBDataSet& T = Table("Items");
  FillFruit(T);
  EXPECT_EQ(Walk(T, "Name"), (std::vector<QString>{"apple", "apple2", "banana", "cherry"}));
  EXPECT_EQ(T.RecordCount(), 4);
  T.First();
  const TBookmark First = T.GetBookmark();
  T.Next();
  const TBookmark Second = T.GetBookmark();
  const TBookmark None;
  struct Case {
    const TBookmark& A;
    const TBookmark& B;
    int Expected;
  };
  for (const Case& C : {Case{None, None, 0}, Case{None, First, 1}, Case{First, None, -1}, Case{First, First, 0},
                        Case{First, Second, -1}, Case{Second, First, 1}}) {
    const int Got = T.CompareBookmarks(C.A, C.B);
    EXPECT_EQ(Got < 0 ? -1 : (Got > 0 ? 1 : 0), C.Expected);
  }
  T.Last();
  T.GotoBookmark(First);
  EXPECT_EQ(T.FieldByName("Name")->AsString(), "apple");
  EXPECT_TRUE(T.BookmarkValid(Second));
  T.GotoBookmark(Second);
  T.Delete();
  EXPECT_EQ(T.FieldByName("Name")->AsString(), "banana");
  EXPECT_FALSE(T.BookmarkValid(Second));
  EXPECT_EQ(T.RecordCount(), 3);
}

TEST_P(DataSetSuite, LocateSearchesOneOrTwoFieldsWholeOrPartly) {
  TVODDBDataSet& T = Table("Items");
  FillFruit(T);
  const Variant A2 = Variant(Variant::Array{Variant(u"A"), Variant(2)});
  struct Case {
    QString Fields;
    Variant Values;
    TLocateOptions Options;
    QString Found;  // empty: not found
  };
  const std::vector<Case> Cases = {
      {"Name", Variant(u"banana"), {}, "banana"},
      {"ItemNo;SqNo", A2, {}, "apple2"},
      // One value for two fields: the second is searched as NULL.
      {"Name;Qty", Variant(u"cherry"), {}, "cherry"},
      {"Name;Qty", Variant(u"banana"), {}, ""},
      {"Name;Qty", Variant(Variant::Array{Variant(u"cherry")}), {}, "cherry"},
      {"Name", Variant(u"ban"), {}, ""},
      {"Name", Variant(u"ban"), {loPartialKey}, "banana"},
      {"Name", Variant(u"BAN"), {loPartialKey}, ""},
      {"Name", Variant(u"BAN"), {loPartialKey, loCaseInsensitive}, "banana"},
      // An integer last field is never partial.
      {"ItemNo;SqNo", A2, {loPartialKey}, "apple2"},
      {"ItemNo;SqNo", Variant(Variant::Array{Variant(u"A"), Variant(3)}), {loPartialKey}, ""},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Fields.toStdString() + " -> " + C.Found.toStdString());
    T.Last();
    EXPECT_EQ(T.Locate(C.Fields, C.Values, C.Options), !C.Found.isEmpty());
    EXPECT_EQ(T.FieldByName("Name")->AsString(), C.Found.isEmpty() ? QString("cherry") : C.Found);
  }
  EXPECT_EQ(MessageOf([&] { T.Locate(" ", Variant(1), {}); }), "No fields specified for locate");
  EXPECT_EQ(CodeOf([&] { T.Locate("Nothing", Variant(1), {}); }) != 0, true);
  // The dataset browses on after a failed search.
  T.First();
  EXPECT_EQ(T.FieldByName("Name")->AsString(), "apple");
}

TEST_P(DataSetSuite, LookupAnswersNullForAMissingKeyAndKeepsThePosition) {
  TVODDBDataSet& T = Table("Items");
  FillFruit(T);
  T.First();
  T.Next();
  EXPECT_TRUE(T.Lookup("Name", Variant(u"zzz"), "Qty").IsNull());
  EXPECT_EQ(T.FieldByName("Name")->AsString(), "apple2");
  const Variant Found = T.Lookup("ItemNo;SqNo", Variant(Variant::Array{Variant(u"B"), Variant(1)}), "Name;Qty");
  ASSERT_EQ(Found.Type(), VarType::Array);
  EXPECT_EQ(Found.AsArray()[0].AsString(), u"banana");
  EXPECT_EQ(Found.AsArray()[1].AsInteger(), 3);
  EXPECT_EQ(T.FieldByName("Name")->AsString(), "apple2");
  T.Next();
  EXPECT_EQ(T.FieldByName("Name")->AsString(), "banana");
}

// The filter text and OnFilterRecord both run in the cursor, so counts and
// searches see them, and the framework does not filter a second time.
TEST_P(DataSetSuite, FilterTextAndFilterEventNarrowCountsWalksAndSearches) {
  TVODDBDataSet& T = Table("Items");
  FillFruit(T);
  T.SetFilter("Qty > 1");
  T.SetFiltered(true);
  EXPECT_EQ(T.RecordCount(), 2);
  EXPECT_EQ(Walk(T, "Name"), (std::vector<QString>{"apple", "banana"}));
  int Calls = 0;
  T.SetOnFilterRecord([&](TDataSet* D, bool& Accept) {
    ++Calls;
    Accept = D->FieldByName("Name")->AsString() != "banana";
  });
  // The event is asked row by row as the cursor moves, and the count asks
  // it for every row.
  EXPECT_FALSE(T.Locate("Name", Variant(u"banana"), {}));
  Calls = 0;
  EXPECT_EQ(Walk(T, "Name"), (std::vector<QString>{"apple"}));
  EXPECT_GT(Calls, 0);
  EXPECT_EQ(T.RecordCount(), 1);
  T.SetFiltered(false);
  EXPECT_EQ(T.RecordCount(), 4);
  T.SetFilter("");
  T.SetFiltered(true);
  EXPECT_EQ(Walk(T, "Name"), (std::vector<QString>{"apple", "apple2", "cherry"}));
  ASSERT_TRUE(T.Locate("Name", Variant(u"apple2"), {}));
  EXPECT_EQ(T.RecordCount(), 3);
  EXPECT_EQ(T.FieldByName("Name")->AsString(), "apple2");
  T.Next();
  EXPECT_EQ(T.FieldByName("Name")->AsString(), "cherry");
  // Filtered while closed: the filter is made at the next open.
  T.Close();
  T.SetOnFilterRecord(nullptr);
  T.SetFilter("Qty < 2");
  T.Open();
  EXPECT_EQ(Walk(T, "Name"), (std::vector<QString>{"apple2"}));
}

TEST_P(DataSetSuite, RemoteReadSizeKeepsItsValueForNothingOrLess) {
  TVODDBDataSet& T = Table("Items");
  EXPECT_EQ(T.RemoteReadSize(), 10);
  EXPECT_EQ(T.Handle()->RowsToRead(), 10);
  for (int32_t Ignored : {0, -4, 10}) {
    T.SetRemoteReadSize(Ignored);
    EXPECT_EQ(T.RemoteReadSize(), 10);
  }
  T.SetRemoteReadSize(25);
  EXPECT_EQ(T.Handle()->RowsToRead(), 25);
}

TEST_P(DataSetSuite, CopyOnAppendStartsFromTheCurrentRecord) {
  TVODDBDataSet& T = Table("Items");
  FillFruit(T);
  T.Locate("Name", Variant(u"banana"), {});
  T.SetCopyOnAppend(true);
  T.Append();
  EXPECT_EQ(T.FieldByName("ItemNo")->AsString(), "B");
  EXPECT_EQ(T.FieldByName("Qty")->AsInteger(), 3);
  T.FieldByName("SqNo")->SetAsInteger(2);
  T.FieldByName("Name")->SetAsString("blueberry");
  T.Post();
  EXPECT_EQ(T.FieldByName("Name")->AsString(), "blueberry");
  EXPECT_EQ(T.RecordCount(), 5);
  T.SetCopyOnAppend(false);
  T.Append();
  EXPECT_TRUE(T.FieldByName("ItemNo")->IsNull());
  T.Cancel();
}

TEST_P(DataSetSuite, ASequenceFieldGivesRecordNumbers) {
  TVODDBDataSet& T = Table("Items");
  FillFruit(T);
  EXPECT_EQ(MessageOf([&] { T.SetSequenceField("Name"); }), "A sequence field must have an Integer field type");
  EXPECT_FALSE(T.IsSequenced());
  T.SetSequenceField("Qty");
  EXPECT_TRUE(T.IsSequenced());
  T.First();
  EXPECT_EQ(T.RecNo(), 5);
  std::vector<int32_t> Asked;
  T.OnSetSequence = [&](TVODDataSet*, int32_t Value) { Asked.push_back(Value); };
  T.SetRecNo(5);  // already there
  T.SetRecNo(3);
  EXPECT_EQ(Asked, std::vector<int32_t>{3});
}

TEST_P(DataSetSuite, EditsPostAndFailuresLeaveTheRecordInEdit) {
  TVODDBDataSet& T = Table("Items");
  FillFruit(T);
  EXPECT_EQ(MessageOf([&] { Table("Items", false).FlushBuffers(); }),
            "Cannot perform this operation on a closed dataset");
  T.First();
  T.Edit();
  T.FieldByName("Qty")->SetAsInteger(9);
  T.FieldByName("Memo")->SetAsString(u8"hello 世界");
  T.Post();
  T.FlushBuffers();
  T.Close();
  T.Open();
  EXPECT_EQ(T.FieldByName("Qty")->AsInteger(), 9);
  EXPECT_EQ(T.FieldByName("Memo")->AsString(), QString::fromUtf8(u8"hello 世界"));

  int32_t Seen = 0;
  T.OnPostError = [&](TDataSet*, const Exception& E, TDataAction& Action) {
    if (const auto* V = dynamic_cast<const EVODError*>(&E)) Seen = V->ErrorCode();
    Action = daFail;
  };
  T.Append();
  T.FieldByName("ItemNo")->SetAsString("A");
  T.FieldByName("SqNo")->SetAsInteger(1);
  EXPECT_NE(CodeOf([&] { T.Post(); }), 0);
  EXPECT_NE(Seen, 0);
  EXPECT_EQ(T.State(), dsInsert);
  EXPECT_EQ(T.FieldByName("ItemNo")->AsString(), "A");
  T.Cancel();
  EXPECT_EQ(T.RecordCount(), 4);
}

// A failed read while browsing is raised (it is no end of the data), and
// once the fault clears the dataset browses on.
TEST_P(DataSetSuite, AReadFailureDuringNextIsRaisedAndBrowsingGoesOn) {
  if (IsRemote()) GTEST_SKIP() << "the fault seam is this process's file layer; a server reads in its own process";
  {
    TVODDBDataSet& T = Table("Lines");
    for (int32_t N = 1; N <= 300; ++N) T.AppendRecord({Variant(1), Variant(N), Variant(N)});
  }
  // A fresh engine has nothing of the table in memory: steps read pages.
  Stop();
  Start();
  TVODDBDataSet& T = Table("Lines");
  int32_t Code = 0;
  int32_t Seen = 0;
  Files.FailAt(TVODFaultKind::fkRead, 1, EIO, true);
  while (Code == 0 && Seen < 300) {
    Code = CodeOf([&] { T.Next(); });
    if (Code == 0) Seen = T.FieldByName("LineNo")->AsInteger();
  }
  Files.ClearFaults();
  ASSERT_LT(Seen, 300) << "no step read the files";
  EXPECT_NE(Code, 0);
  EXPECT_TRUE(T.Active());
  // Once the fault clears the dataset goes on from where it stood.
  T.Next();
  EXPECT_EQ(T.FieldByName("LineNo")->AsInteger(), Seen + 1);
  EXPECT_TRUE(T.GetCurrentRecord());
  T.Last();
  EXPECT_EQ(T.FieldByName("LineNo")->AsInteger(), 300);
}

// A document and its lines are edited in private copies, then applied or
// thrown away as a whole; other datasets see nothing until the apply.
TEST_P(DataSetSuite, CachedUpdatesBeginApplyAndCancelOnADocumentWithLines) {
  TVODDBDataSet& Doc = Table("Masters");
  TVODDBDataSet& Lines = Table("Lines");
  Doc.AppendRecord({Variant(1), Variant(u"open")});
  Fill(Lines, {{Variant(1), Variant(1), Variant(10)}, {Variant(1), Variant(2), Variant(20)},
               {Variant(1), Variant(3), Variant(30)}});
  Doc.ApplyCachedUpdates();  // not caching: nothing happens
  Lines.CancelCachedUpdates();
  auto Amounts = [&](TDataSet& D) {
    std::vector<QString> Seen;
    for (D.First(); !D.Eof(); D.Next())
      Seen.push_back(D.FieldByName("LineNo")->AsString() + "=" + D.FieldByName("Amount")->AsString());
    return Seen;
  };
  auto Edit = [&] {
    Doc.BeginCachedUpdates();
    Lines.BeginCachedUpdates();
    ASSERT_TRUE(Doc.CachingUpdates() && Lines.CachingUpdates());
    Doc.Edit();
    Doc.FieldByName("Title")->SetAsString("closed");
    Doc.Post();
    ASSERT_TRUE(Lines.Locate("LineNo", Variant(2), {}));
    Lines.Edit();
    Lines.FieldByName("Amount")->SetAsInteger(25);
    Lines.Post();
    ASSERT_TRUE(Lines.Locate("LineNo", Variant(3), {}));
    Lines.Delete();
    Lines.AppendRecord({Variant(1), Variant(4), Variant(40)});
    EXPECT_EQ(Amounts(Lines), (std::vector<QString>{"1=10", "2=25", "4=40"}));
    EXPECT_EQ(Lines.RecordCount(), 3);
  };
  const std::vector<QString> Before = {"1=10", "2=20", "3=30"};
  const std::vector<QString> After = {"1=10", "2=25", "4=40"};

  Edit();
  TVODDBDataSet& Other = Table("Lines");
  EXPECT_EQ(Amounts(Other), Before);
  Lines.CancelCachedUpdates();
  Doc.CancelCachedUpdates();
  EXPECT_FALSE(Doc.CachingUpdates() || Lines.CachingUpdates());
  EXPECT_EQ(Amounts(Lines), Before);
  Doc.First();
  EXPECT_EQ(Doc.FieldByName("Title")->AsString(), "open");

  Edit();
  Doc.ApplyCachedUpdates();
  Lines.ApplyCachedUpdates();
  EXPECT_FALSE(Doc.CachingUpdates() || Lines.CachingUpdates());
  EXPECT_EQ(Amounts(Lines), After);
  Other.Refresh();
  EXPECT_EQ(Amounts(Other), After);
  Doc.First();
  EXPECT_EQ(Doc.FieldByName("Title")->AsString(), "closed");
  // Editing goes on against the real table.
  Lines.First();
  Lines.Delete();
  EXPECT_EQ(Lines.RecordCount(), 2);
}

TEST_P(DataSetSuite, AnUpdateObjectServesOneDatasetAtATime) {
  struct UpdateObject : TVODDataSetUpdateObject {
    TDataSet* Served = nullptr;
    TDataSet* GetDataSet() override { return Served; }
    void SetDataSet(TDataSet* D) override { Served = D; }
    void Apply(TUpdateKind) override {}
  } Object;
  TVODDBDataSet& A = Table("Items", false);
  TVODDBDataSet& B = Table("Items", false);
  A.SetUpdateObject(&Object);
  EXPECT_EQ(Object.Served, &A);
  B.SetUpdateObject(&Object);
  EXPECT_EQ(Object.Served, &B);
  EXPECT_EQ(A.UpdateObject(), nullptr);
  B.SetUpdateObject(nullptr);
  EXPECT_EQ(Object.Served, nullptr);
}

// ----- BLOB streams

namespace {

std::vector<uint8_t> Bytes(std::initializer_list<int> Values) {
  std::vector<uint8_t> Out;
  for (int V : Values) Out.push_back(static_cast<uint8_t>(V));
  return Out;
}

std::vector<uint8_t> ReadAll(TStream& S) {
  S.SetPosition(0);
  return S.ReadRemaining();
}

}  // namespace

TEST_P(DataSetSuite, BlobStreamsReadWriteAndEmptyTheValueOfTheRecord) {
  TVODDBDataSet& T = Table("Items");
  FillFruit(T);
  TField* Notes = T.FieldByName("Notes");
  T.First();
  // A NULL BLOB reads nothing.
  EXPECT_TRUE(ReadAll(*T.CreateBlobStream(Notes, bmRead)).empty());
  EXPECT_EQ(MessageOf([&] { T.CreateBlobStream(Notes, bmWrite); }), "Dataset not in edit or insert mode");

  const std::vector<uint8_t> Ten = Bytes({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  T.Edit();
  {
    std::unique_ptr<TStream> S = T.CreateBlobStream(Notes, bmWrite);
    S->WriteBuffer(Ten.data(), 10);
  }
  T.Post();
  EXPECT_EQ(ReadAll(*T.CreateBlobStream(Notes, bmRead)), Ten);

  // Read and write over the value: 3 bytes at 0 replace the first three.
  T.Edit();
  {
    std::unique_ptr<TStream> S = T.CreateBlobStream(Notes, bmReadWrite);
    EXPECT_EQ(S->Position(), 0);
    EXPECT_EQ(S->Size(), 10);
    const std::vector<uint8_t> Three = Bytes({7, 7, 7});
    S->WriteBuffer(Three.data(), 3);
  }
  T.Post();
  EXPECT_EQ(ReadAll(*T.CreateBlobStream(Notes, bmRead)), Bytes({7, 7, 7, 3, 4, 5, 6, 7, 8, 9}));

  // A reading stream refuses writes and truncation, but takes a new size
  // (in memory only: nothing reaches the table without an edit).
  {
    std::unique_ptr<TStream> S = T.CreateBlobStream(Notes, bmRead);
    auto& Blob = static_cast<TVODBlobStream&>(*S);
    EXPECT_EQ(MessageOf([&] { S->Write("x", 1); }), "Field 'Notes' cannot be modified");
    EXPECT_EQ(MessageOf([&] { Blob.Truncate(); }), "Field 'Notes' cannot be modified");
    S->SetSize(4);
    EXPECT_EQ(S->Size(), 4);
    EXPECT_TRUE(Blob.Modified());
  }
  T.Refresh();

  // Truncate empties the whole value wherever the position stands.
  T.Edit();
  {
    std::unique_ptr<TStream> S = T.CreateBlobStream(Notes, bmReadWrite);
    S->Seek(5, soBeginning);
    static_cast<TVODBlobStream&>(*S).Truncate();
    EXPECT_EQ(S->Size(), 0);
  }
  T.Cancel();
  EXPECT_EQ(ReadAll(*T.CreateBlobStream(Notes, bmRead)).size(), 10u);

  // A writing stream starts empty; released unwritten it leaves NULL.
  T.Edit();
  {
    std::unique_ptr<TStream> S = T.CreateBlobStream(Notes, bmWrite);
    EXPECT_EQ(S->Size(), 0);
  }
  EXPECT_TRUE(static_cast<TBlobField*>(Notes)->Modified());
  EXPECT_TRUE(T.Modified());
  T.Post();
  EXPECT_TRUE(Notes->IsNull());
  T.Close();
  T.Open();
  EXPECT_TRUE(T.FieldByName("Notes")->IsNull());
}

// A stream is cut off from its record when the record is left, so it can
// never write into another one.
TEST_P(DataSetSuite, ABlobStreamLeftByItsRecordTakesNothingMore) {
  TVODDBDataSet& T = Table("Items");
  FillFruit(T);
  TField* Notes = T.FieldByName("Notes");
  T.First();
  T.Edit();
  std::unique_ptr<TStream> S = T.CreateBlobStream(Notes, bmWrite);
  T.Cancel();
  T.Next();
  T.Edit();
  EXPECT_EQ(S->Write("abc", 3), 0);
  EXPECT_EQ(S->Size(), 0);
  T.Post();
  S.reset();
  T.First();
  EXPECT_TRUE(Notes->IsNull());
  T.Next();
  EXPECT_TRUE(Notes->IsNull());
}

TEST_P(DataSetSuite, FieldsAndRowsRoundTripThroughStreams) {
  TVODDBDataSet& T = Table("Items");
  FillFruit(T);
  T.First();
  T.Edit();
  TMemoryStream Picture(Bytes({1, 2, 3, 250}));
  static_cast<TBlobField*>(T.FieldByName("Notes"))->LoadFromStream(Picture);
  T.FieldByName("Memo")->SetAsString("a memo");
  T.Post();
  TMemoryStream Back;
  static_cast<TBlobField*>(T.FieldByName("Notes"))->SaveToStream(Back);
  EXPECT_EQ(Back.Memory(), Bytes({1, 2, 3, 250}));

  // Every visible row out through the cursor stream and in again.
  TMemoryStream Rows;
  T.SaveToStream(Rows);
  EXPECT_GT(Rows.Size(), 0);
  while (!T.IsEmpty()) T.Delete();
  EXPECT_EQ(T.RecordCount(), 0);
  T.LoadFromStream(Rows);
  EXPECT_EQ(T.RecordCount(), 4);
  EXPECT_EQ(Walk(T, "Name"), (std::vector<QString>{"apple", "apple2", "banana", "cherry"}));
  T.First();
  EXPECT_EQ(T.FieldByName("Memo")->AsString(), "a memo");
  EXPECT_EQ(T.FieldByName("Notes")->AsVariant().AsBytes(), Bytes({1, 2, 3, 250}));
}

// ----- editing against another process

namespace {

enum class ChildStep { Lock, Update, Delete };

// In a forked child: a session of its own (fresh files, so its locks are
// another process's) takes, changes or deletes the first Items row.
bool ChangeFirstItem(const std::string& ConfigPath, ChildStep Step, bool ServerFiles) {
  std::unique_ptr<TVODEngineManager> Engine = managers_test::NewEngine();
  auto* Execution = new TestExecution;  // the child ends without freeing
  Engine->SetLocalExecution(Execution);
  managers_test::SessionOptions Options;
  Options.ConfigPath = FromUtf8(ConfigPath);
  managers_test::TestSession* Session = managers_test::NewSession(*Engine, Options);
  // The kind of file layer the database's other user has, so both lock
  // rows at the same offsets: the test's own, or a server's OS files.
  if (!ServerFiles) Session->DatabaseFiles = new TVODFaultFileManager(nullptr);
  managers_test::OpenAndLogin(*Session, u"Child");
  TVODLocalDatabaseManager* Shop = managers_test::OpenShop(*Session);
  TVODCursor* Cursor = Shop->OpenTable(u"", u"Items", false, false);
  Cursor->First();
  std::unique_ptr<TVODCursorRow> Row = Cursor->CreateRow(false);
  Cursor->GetCurrentRow(*Row, false);
  if (Step == ChildStep::Lock) {
    Cursor->LockRow(*Row, -1, -1);  // held until the child ends
  } else if (Step == ChildStep::Update) {
    Cursor->GetCurrentRow(*Row, true);
    Row->Values().Value(Cursor->Columns().FindByName(u"Qty", true)->Position())->SetAsInteger(42);
    Cursor->Update(*Row);
  } else {
    Cursor->Delete(*Row);
  }
  Engine.release();  // kept for the child's life: its locks must hold
  return true;
}

}  // namespace

// Under both lock protocols a row that another process holds, changed or
// deleted reaches OnEditError or OnPostError as EVODError with its code.
TEST_P(DataSetSuite, RowConflictsWithAnotherProcessReachTheErrorEvents) {
  struct Case {
    TVODRecordLockProtocol Protocol;
    ChildStep Step;
    bool ChildFirst;  // the child acts before the edit starts
    bool AtEdit;      // the conflict shows at Edit, else at Post
    int32_t Code;
  };
  const std::vector<Case> Cases = {
      {lpPessimistic, ChildStep::Lock, true, true, vod_error::RowLock},
      {lpPessimistic, ChildStep::Delete, true, true, vod_error::RowDeleted},
      {lpOptimistic, ChildStep::Update, false, false, vod_error::RowModified},
      {lpOptimistic, ChildStep::Delete, false, false, vod_error::RowDeleted},
  };
  {
    TVODDBDataSet& T = Table("Items");
    FillFruit(T);
  }
  Stop();
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Code);
    Start();
    Session->SetRecordLockProtocol(C.Protocol);
    Session->SetRecordLockRetryCount(2);
    Session->SetRecordLockWaitTime(1);
    Session->SetRecordChangeDetection(true);
    TVODDBDataSet& T = Table("Items");
    T.First();
    int32_t EditCode = 0, PostCode = 0;
    T.OnEditError = [&](TDataSet*, const Exception& E, TDataAction&) {
      if (const auto* V = dynamic_cast<const EVODError*>(&E)) EditCode = V->ErrorCode();
    };
    T.OnPostError = [&](TDataSet*, const Exception& E, TDataAction&) {
      if (const auto* V = dynamic_cast<const EVODError*>(&E)) PostCode = V->ErrorCode();
    };
    std::unique_ptr<qvs_test::ChildProcess> Child;
    auto RunChild = [&] {
      Child = std::make_unique<qvs_test::ChildProcess>([&] { return ChangeFirstItem(DataPath(), C.Step, IsRemote()); });
      ASSERT_TRUE(Child->Ready());
    };
    if (C.ChildFirst) RunChild();
    const int32_t AtEdit = CodeOf([&] { T.Edit(); });
    if (C.AtEdit) {
      EXPECT_EQ(AtEdit, C.Code);
      EXPECT_EQ(EditCode, C.Code);
      EXPECT_EQ(T.State(), dsBrowse);
    } else {
      ASSERT_EQ(AtEdit, 0);
      RunChild();
      T.FieldByName("Qty")->SetAsInteger(9);
      EXPECT_EQ(CodeOf([&] { T.Post(); }), C.Code);
      EXPECT_EQ(PostCode, C.Code);
      EXPECT_EQ(T.State(), dsEdit);
      EXPECT_EQ(T.FieldByName("Qty")->AsInteger(), 9);
      T.Cancel();
    }
    Child->Finish();
    // The dataset is usable afterwards.
    T.Refresh();
    T.First();
    EXPECT_FALSE(T.IsEmpty());
    Stop();
    // Put the first item back for the next case.
    Start();
    TVODDBDataSet& Fix = Table("Items");
    if (!Fix.Locate("ItemNo;SqNo", Variant(Variant::Array{Variant(u"A"), Variant(1)}), {}))
      Fix.AppendRecord({Variant(u"A"), Variant(1), Variant(u"apple"), Variant(5)});
    Stop();
  }
  Start();
}

INSTANTIATE_TEST_SUITE_P(Sessions, DataSetSuite,
                         ::testing::Combine(::testing::Values(SessionKind{"Local", LocalSession},
                                                              SessionKind{"Remote", RemoteSession, true}),
                                            ::testing::Values(SubjectKind::Table, SubjectKind::LiveQuery)),
                         [](const auto& Info) {
                           return std::string(std::get<0>(Info.param).Name) +
                                  (std::get<1>(Info.param) == SubjectKind::Table ? "Table" : "LiveQuery");
                         });

}  // namespace
