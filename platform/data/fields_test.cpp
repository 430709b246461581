/*
 * Checks fields against in-memory datasets: what a value becomes when it is written, what it shows
 * when read, and which errors name the field. Each dataset test first describes columns and adds
 * rows, then opens the dataset, which binds or makes the field objects. Writes happen between Edit
 * or Append and Post or Cancel, and the tests read back through the fields or straight from the
 * stored rows. Two fixtures share the set-up: one row with many column kinds, and order lines
 * joined to an item list. Later steps in a test often rest on the value or state an earlier step
 * left, so their order matters.
 */
#include "platform/data/fields.h"

#include <gtest/gtest.h>

#include <limits>

#include "platform/data/dataset.h"
#include "platform/data/memory_dataset_test_support.h"
#include "platform/rtl/format_float.h"
#include "platform/rtl/text.h"

namespace {

// Makes a text Variant from a UTF-8 literal, for cells of rows and for expected values, so both
// sides of a comparison are of the same kind.
Variant S(const char* s) { return Variant(FromUtf8(s)); }

// Runs the action and gives the message of the Exception it raises. An action that raises nothing
// gives "(no error)", which matches no expected message, so a missing error fails the comparison.
// Anything thrown that is not an Exception passes through to the test framework.
std::u16string MessageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const Exception& e) {
    return e.Message();
  }
  return u"(no error)";
}

// One row of every kind of column the rules use.
class FieldsTest : public ::testing::Test {
 protected:
  // Leaves the dataset closed, so a test can still add a column or set things up before it calls
  // Open. Code is the one required column.
  void SetUp() override {
    ds.FieldDefs().Add("Code", TFieldType::ftString, 6, true);
    ds.FieldDefs().Add("Name", TFieldType::ftWideString, 20);
    ds.FieldDefs().Add("Qty", TFieldType::ftInteger);
    ds.FieldDefs().Add("Small", TFieldType::ftSmallint);
    ds.FieldDefs().Add("Price", TFieldType::ftFloat);
    ds.FieldDefs().Add("Amt", TFieldType::ftCurrency);
    ds.FieldDefs().Add("Close", TFieldType::ftBoolean);
    ds.FieldDefs().Add("Day", TFieldType::ftDate);
    ds.FieldDefs().Add("Stamp", TFieldType::ftDateTime);
    ds.FieldDefs().Add("Remark", TFieldType::ftMemo);
    ds.FieldDefs().Add("Big", TFieldType::ftLargeint);
    // The cells follow the order of the definitions, so Remark is values[9]. The values are picked
    // to show losses: raw 123456 is 12.3456 in money, 29 February exists in 2024 only because it
    // is a leap year, and 1 << 40 does not fit in 32 bits. Stamp is left Null for the reads of an
    // empty field.
    ds.AddRow({S("A1"), S("Apple"), Variant(int32_t{5}), Variant(int16_t{1}), Variant(1234.5),
               Variant(Currency::FromRaw(123456)), Variant(false), Variant(EncodeDate(2024, 2, 29)),
               Variant::Null(), S("long text"), Variant(int64_t{1} << 40)});
  }
  // Looks the field up afresh at each call, so no pointer to a default field is held over a close.
  // A misspelt name raises instead of giving null.
  TField* F(const char* name) { return ds.FieldByName(name); }
  TMemoryDataSet ds;
};

TEST_F(FieldsTest, DefaultFieldsTakeTypesAndReadValues) {
  ds.Open();
  EXPECT_NE(dynamic_cast<TStringField*>(F("Code")), nullptr);
  EXPECT_NE(dynamic_cast<TSmallintField*>(F("Small")), nullptr);
  EXPECT_NE(dynamic_cast<TCurrencyField*>(F("Amt")), nullptr);
  EXPECT_NE(dynamic_cast<TDateField*>(F("Day")), nullptr);
  EXPECT_NE(dynamic_cast<TMemoField*>(F("Remark")), nullptr);
  EXPECT_EQ(F("code"), F("Code"));  // names ignore case
  EXPECT_EQ(F("Code")->FieldNo(), 1);
  EXPECT_TRUE(F("Code")->Required());
  EXPECT_EQ(F("Qty")->AsInteger(), 5);
  EXPECT_EQ(F("Qty")->AsString(), "5");
  EXPECT_DOUBLE_EQ(F("Price")->AsFloat(), 1234.5);
  EXPECT_EQ(F("Amt")->AsCurrency(), Currency::FromRaw(123456));
  EXPECT_FALSE(F("Close")->AsBoolean());
  // With no format set, a date reads as year-month-day.
  EXPECT_EQ(F("Day")->AsString(), "2024-02-29");
  EXPECT_EQ(F("Remark")->AsString(), "long text");
  EXPECT_EQ(F("Big")->AsLargeInt(), int64_t{1} << 40);
  // The text and number reads of a Null field give "" and 0, which a stored value could give as
  // well; IsNull is what tells them apart.
  EXPECT_TRUE(F("Stamp")->IsNull());
  EXPECT_EQ(F("Stamp")->AsString(), "");
  EXPECT_DOUBLE_EQ(F("Stamp")->AsFloat(), 0.0);
  EXPECT_THROW(ds.FieldByName("Missing"), EDatabaseError);
  EXPECT_EQ(ds.FindField("Missing"), nullptr);
  // Near misses: a prefix, a longer name, a trailing blank and one changed letter. The look-up
  // must compare the whole name, not stop at a similar one.
  for (const char* near : {"Cod", "Codes", "QTY ", "Prix"}) EXPECT_EQ(ds.FindField(near), nullptr) << near;
  EXPECT_EQ(ds.FindField("PRICE"), F("Price"));
}

TEST_F(FieldsTest, BadInputRaisesErrorsThatNameTheField) {
  ds.Open();
  // Without edit mode the writes below would be refused for the dataset's state, with a different
  // message.
  ds.Edit();
  struct Case {
    const char* field;
    const char* text;
    const char16_t* message;
  } cases[] = {
      {"Qty", "abc", u"'abc' is not a valid integer value for field 'Qty'"},
      {"Qty", "1.5", u"'1.5' is not a valid integer value for field 'Qty'"},
      {"Price", "12x", u"'12x' is not a valid floating point value for field 'Price'"},
      {"Amt", "ten", u"'ten' is not a valid currency value for field 'Amt'"},
      {"Close", "maybe", u"'maybe' is not a valid boolean value for field 'Close'"},
      {"Day", "2023-02-29", u"'2023-02-29' is not a valid date and time value for field 'Day'"},
      {"Small", "70000",
       u"70000 is not a valid value for field 'Small'. The allowed range is -32768 to 32767"},
  };
  // "70000" is a sound integer, so Small refuses it by range and the message gives the limits,
  // while the other texts fail as not of the field's kind. "2023-02-29" has the right shape but
  // names a day that does not exist.
  for (const Case& c : cases) {
    // Taken before the write, so the second check proves that a refused text leaves the field as
    // it was.
    Variant before = F(c.field)->AsVariant();
    EXPECT_EQ(MessageOf([&] { F(c.field)->SetAsString(c.text); }), c.message) << c.field;
    EXPECT_EQ(F(c.field)->AsVariant(), before) << "value kept for " << c.field;
  }
  // MessageOf catches the base class, so the exact error class needs a check of its own.
  EXPECT_THROW(F("Qty")->SetAsString("abc"), EConvertError);
  ds.Cancel();
}

// What a field's formats show reads back as the number shown, so a value
// copied out of a display or typed as it looks is taken; the refusal of
// anything else carries its parts, for a control to name the field by the
// caption the user sees.
TEST_F(FieldsTest, NumbersTypedAsTheirFormatsShowThemAreTaken) {
  ds.Open();
  ds.Edit();
  TField* price = F("Price");
  // The percent sign is plain text after the number and scales nothing: "5.00%" is read as 5, not
  // 0.05.
  price->SetDisplayFormat("#,##0.00####%");
  price->SetEditFormat("#0.00####");
  const struct {
    const char* text;
    double value;
  } cases[] = {{"5", 5}, {"5.00%", 5}, {"1,234.50%", 1234.5}, {" 7.25 ", 7.25}, {"(3.00)", -3}};
  for (const auto& c : cases) {
    price->SetAsString(c.text);
    EXPECT_DOUBLE_EQ(price->AsFloat(), c.value) << c.text;
    // The expected edit text comes from the same mask routine, so it shows the number in the edit
    // format whichever way it was typed: "1,234.50%" comes back as "1234.50".
    EXPECT_EQ(price->Text(), QString::fromStdU16String(FormatFloat(u"#0.00####", c.value))) << c.text;
  }
  F("Qty")->SetDisplayFormat("#,0");
  // A whole-number field takes grouped digits as well: "1,200" is stored as 1200.
  F("Qty")->SetAsString("1,200");
  EXPECT_EQ(F("Qty")->AsInteger(), 1200);
  try {
    price->SetAsString("5x%");
    // A non-fatal failure, so the check of the kept value after the try block still runs.
    ADD_FAILURE() << "taken";
  } catch (EFieldValueError& e) {
    // The error is caught by non-const reference because SetCaption changes it. Its parts are read
    // first; the new caption then replaces 'Price' in the message while the value and the kind
    // stay.
    EXPECT_EQ(e.Problem(), EFieldValueError::TProblem::NotOfKind);
    EXPECT_EQ(e.Value(), u"5x%");
    EXPECT_EQ(e.Kind(), "floating point");
    e.SetCaption(u"Discount");
    EXPECT_EQ(e.Message(), u"'5x%' is not a valid floating point value for field 'Discount'");
  }
  // The loop's last accepted text was "(3.00)", so -3 is what the refused "5x%" must leave behind.
  EXPECT_DOUBLE_EQ(price->AsFloat(), -3);
  ds.Cancel();
}

// A value already of a field's own kind is stored as given; any other, and
// one of that kind the field must still check or cut (a Word's range, a
// date's time, a double that is not finite), is converted as before.
TEST_F(FieldsTest, ValuesOfTheFieldsOwnKindAreStoredAsGivenAndOthersConverted) {
  // Must come before Open, which makes the fields from the definitions. The fixture's row was
  // added without a cell for this column; the case with 65535 fills it.
  ds.FieldDefs().Add("Count", TFieldType::ftWord);
  ds.Open();
  ds.Edit();
  // Day 45000 at three quarters of the day, 18:00. The date field must cut it to 45000, while the
  // date-and-time field keeps the whole value.
  const TDateTime evening(45000.75);
  struct Case {
    const char* field;
    Variant given;
    Variant stored;  // Empty: refused, the value kept
  } cases[] = {
      {"Price", Variant(2.5), Variant(2.5)},
      {"Price", Variant(int32_t{3}), Variant(3.0)},
      {"Price", Variant(std::numeric_limits<double>::infinity()), Variant()},
      {"Price", Variant(std::numeric_limits<double>::quiet_NaN()), Variant()},
      {"Qty", Variant(int32_t{7}), Variant(int32_t{7})},
      {"Qty", Variant(int16_t{3}), Variant(int32_t{3})},
      {"Small", Variant(int16_t{-2}), Variant(int16_t{-2})},
      {"Small", Variant(int32_t{4}), Variant(int16_t{4})},
      {"Count", Variant(int32_t{65535}), Variant(int32_t{65535})},
      {"Count", Variant(int32_t{65536}), Variant()},
      {"Amt", Variant(Currency::FromRaw(5)), Variant(Currency::FromRaw(5))},
      {"Amt", Variant(1.25), Variant(Currency::FromRaw(12500))},
      {"Close", Variant(true), Variant(true)},
      {"Day", Variant(evening), Variant(TDateTime(45000))},
      {"Stamp", Variant(evening), Variant(evening)},
      {"Code", S("B7"), S("B7")},
      {"Code", Variant(int32_t{12}), S("12")},
      {"Remark", S("note"), S("note")},
      {"Big", Variant(int64_t{-9}), Variant(int64_t{-9})},
      {"Big", Variant(int32_t{9}), Variant(int64_t{9})},
  };
  // The cases run in one edit, so each starts from what the one before it left in the same field.
  // 65536 for Count is refused with 65535 already stored, and the check after the post relies on
  // that.
  for (const Case& c : cases) {
    TField* f = F(c.field);
    const Variant before = f->AsVariant();
    if (c.stored.IsEmpty()) {
      EXPECT_ANY_THROW(f->SetAsVariant(c.given)) << c.field;
      EXPECT_EQ(f->AsVariant(), before) << c.field;
      continue;
    }
    f->SetAsVariant(c.given);
    const Variant read = f->AsVariant();
    // The kind is checked besides the value: an Integer 3 given to Price must come back as a
    // Double 3.0, and an Integer 4 given to Small as a SmallInt.
    EXPECT_EQ(read.Type(), c.stored.Type()) << c.field;
    EXPECT_EQ(read, c.stored) << c.field;
  }
  // Reads after the post come from the saved record, which shows that the memo text and the Word
  // value got through with the rest.
  ds.Post();
  EXPECT_EQ(F("Remark")->AsString(), "note");
  EXPECT_EQ(F("Count")->AsInteger(), 65535);
}

TEST_F(FieldsTest, RequiredReadOnlyAndStateRulesNameTheField) {
  ds.Open();
  EXPECT_EQ(MessageOf([&] { F("Qty")->SetAsInteger(1); }), u"Dataset not in edit or insert mode");
  // A read-only field does not stop the dataset from entering edit mode; the refusal comes at the
  // write to that field.
  F("Code")->SetReadOnly(true);
  ds.Edit();
  EXPECT_EQ(MessageOf([&] { F("Code")->SetAsString("B"); }), u"Field 'Code' cannot be modified");
  ds.Cancel();
  F("Code")->SetReadOnly(false);

  ds.Append();
  F("Name")->SetAsString("No code");
  // A post refused for an empty required field changes nothing: the dataset stays in insert mode
  // with the typed Name, so the user can fill in the gap and post again.
  EXPECT_EQ(MessageOf([&] { ds.Post(); }), u"Field 'Code' must have a value");
  EXPECT_EQ(ds.State(), dsInsert);
  EXPECT_EQ(F("Name")->AsString(), "No code");
  // The message names the field by its caption, so it follows the label from the next post on.
  F("Code")->SetDisplayLabel("Item code");
  EXPECT_EQ(MessageOf([&] { ds.Post(); }), u"Field 'Item code' must have a value");
  F("Code")->SetAsString("B2");
  ds.Post();
  EXPECT_EQ(ds.Rows().size(), 2u);

  // A post sees Required as it stands now, whatever an earlier post saw; of
  // several empty required fields the first in the list is named.
  F("Name")->SetRequired(true);
  // A blank record leaves both required fields empty. Code comes first in the list and is named;
  // once it is no longer required, the next post names Name instead.
  ds.Append();
  EXPECT_EQ(MessageOf([&] { ds.Post(); }), u"Field 'Item code' must have a value");
  F("Code")->SetRequired(false);
  EXPECT_EQ(MessageOf([&] { ds.Post(); }), u"Field 'Name' must have a value");
  F("Name")->SetRequired(false);
  // With nothing required, a wholly empty record is accepted and becomes the third row.
  ds.Post();
  EXPECT_EQ(ds.Rows().size(), 3u);
  // Fields made again at the next open take Required from their definitions.
  ds.Close();
  ds.Open();
  // The reopened fields have lost the label set above as well, so the message says 'Code' and not
  // 'Item code'.
  ds.Append();
  EXPECT_EQ(MessageOf([&] { ds.Post(); }), u"Field 'Code' must have a value");
  ds.Cancel();
}

TEST_F(FieldsTest, ValidateSeesTheNewValueAndCanRefuseIt) {
  ds.Open();
  ds.Edit();
  Variant seen;
  // While this handler runs, reading the field gives the value about to be written, not the stored
  // one. Raising an error from it stops the write.
  F("Qty")->OnValidate = [&](TField* f) {
    seen = f->AsVariant();
    if (f->AsInteger() < 0) DatabaseError(QString("Field '%1' must not be negative").arg(f->FieldName()));
  };
  F("Qty")->SetAsInteger(8);
  EXPECT_EQ(seen.AsInteger(), 8);
  EXPECT_THROW(F("Qty")->SetAsInteger(-1), EDatabaseError);
  // The refused -1 leaves 8, the last accepted write. OldValue still gives 5, the value from
  // before the edit began, however many writes came between.
  EXPECT_EQ(F("Qty")->AsInteger(), 8);
  EXPECT_EQ(F("Qty")->OldValue().AsInteger(), 5);
}

TEST_F(FieldsTest, DisplayAndEditTextFollowFormats) {
  ds.Open();
  TField* price = F("Price");
  struct Case {
    const char* display;
    const char* edit;
    double value;
    const char* shown;
    const char* edited;
  } cases[] = {
      {"#,##0.00", "#0.00####", 1234.5, "1,234.50", "1234.50"},
      {"#,##0.00####%", "#0.00####", 12.5, "12.50%", "12.50"},
      {"#,##0.0000##", "", 2.5, "2.5000", "2.5"},
      {"", "", 0.1, "0.1", "0.1"},
  };
  // An empty edit format gives the plain number, so 2.5 is shown as "2.5000" but edited as "2.5".
  // Each pass cancels its edit, so the next one starts from the row's saved price.
  for (const Case& c : cases) {
    price->SetDisplayFormat(c.display);
    price->SetEditFormat(c.edit);
    ds.Edit();
    price->SetAsFloat(c.value);
    EXPECT_EQ(price->DisplayText(), c.shown) << c.display;
    EXPECT_EQ(price->Text(), c.edited) << c.edit;
    ds.Cancel();
  }
  // The display format leaves the edit text alone; without an edit format that stays
  // year-month-day.
  F("Day")->SetDisplayFormat("dd/mm/yyyy");
  EXPECT_EQ(F("Day")->DisplayText(), "29/02/2024");
  EXPECT_EQ(F("Day")->Text(), "2024-02-29");
  EXPECT_EQ(F("Close")->DisplayText(), "False");

  // One handler serves both texts and tells them apart by the flag. It reads AsString, which does
  // not go through OnGetText, so it does not call itself.
  F("Code")->OnGetText = [](TField* f, QString& text, bool display) {
    text = display ? "[" + f->AsString() + "]" : f->AsString();
  };
  // With this handler set, SetText hands the text over and the handler has to store it. It uses
  // SetAsString, which does not come back to OnSetText.
  F("Code")->OnSetText = [](TField* f, const QString& text) { f->SetAsString(text.toUpper()); };
  EXPECT_EQ(F("Code")->DisplayText(), "[A1]");
  ds.Edit();
  F("Code")->SetText("zz");
  EXPECT_EQ(F("Code")->AsString(), "ZZ");
  F("Stamp")->SetAsString("2024-03-01 13:45:10");
  EXPECT_EQ(F("Stamp")->AsString(), "2024-03-01 13:45:10");
  F("Code")->SetAsString("TOOLONGCODE");  // text is cut to the field's size
  EXPECT_EQ(F("Code")->AsString(), "TOOLON");
  ds.Cancel();
}

TEST_F(FieldsTest, MemoValuesLiveOutsideTheBufferAndSurviveEditAndCancel) {
  ds.Open();
  ds.Edit();
  F("Remark")->SetAsString("changed");
  // The old text must stay reachable during the edit although a memo's text is not in the record
  // buffer; Cancel then brings it back.
  EXPECT_EQ(F("Remark")->OldValue().AsString(), u"long text");
  ds.Cancel();
  EXPECT_EQ(F("Remark")->AsString(), "long text");
  ds.Edit();
  F("Remark")->Clear();
  ds.Post();
  EXPECT_TRUE(F("Remark")->IsNull());
  // Looks at the stored row itself, so a field that merely reads as Null would not be enough.
  // Remark is the tenth column, index 9.
  EXPECT_TRUE(ds.Rows()[0].values[9].IsNull());
}

TEST(PersistentFieldsTest, PersistentFieldsBindByNameAndTypeMismatchIsRefused) {
  TMemoryDataSet ds;
  ds.FieldDefs().Add("Code", TFieldType::ftString, 10);
  ds.FieldDefs().Add("Qty", TFieldType::ftInteger);
  ds.AddRow({Variant(u"A"), Variant(int32_t{2})});
  // A persistent data field made before Open keeps the dataset from adding default fields, so Qty
  // is described but has no field object.
  ds.CreateField<TStringField>("Code", fkData, 10);
  ds.Open();
  EXPECT_EQ(ds.Fields().Count(), 1);  // persistent fields only
  EXPECT_EQ(ds.FieldByName("Code")->AsString(), "A");
  EXPECT_THROW(ds.CreateField<TIntegerField>("Qty"), EDatabaseError);  // not while open
  ds.Close();

  TMemoryDataSet bad;
  bad.FieldDefs().Add("Qty", TFieldType::ftInteger);
  // The wrong class is accepted here, since nothing is compared yet; Open matches the field with
  // its definition by name and refuses the pair. The failed open must leave the dataset closed.
  bad.CreateField<TStringField>("Qty", fkData, 10);
  try {
    bad.Open();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), u"Type mismatch for field 'Qty', expecting: String actual: Integer");
  }
  EXPECT_FALSE(bad.Active());
}

// Names are found through a hash table that must follow every change of the
// list and of a name: default fields coming and going with open and close,
// persistent fields added, a field renamed; literals and QStrings alike.
TEST(FieldNamesTest, LookUpFollowsEveryChangeOfTheListAndOfNames) {
  TMemoryDataSet ds;
  for (int i = 0; i < 40; ++i) ds.FieldDefs().Add(QString("Col%1").arg(i), TFieldType::ftInteger);
  ds.FieldDefs().Add(QString::fromUtf8("Menge\u00c4"), TFieldType::ftInteger);
  std::vector<Variant> row;
  // Runs to 40 inclusive, giving 41 cells for the 41 columns. Each cell holds its column's index,
  // so a value read back tells which column was really found.
  for (int i = 0; i <= 40; ++i) row.push_back(Variant(int32_t{i}));
  ds.AddRow(row);
  // A calculated field alone does not keep the default fields away: after Open there are 40 Col
  // fields, the non-ASCII one and this one, 42 in all.
  auto* calc = ds.CreateField<TIntegerField>("Extra", fkCalculated);
  EXPECT_EQ(ds.FindField("extra"), calc);
  EXPECT_EQ(ds.FindField("Col1"), nullptr);  // closed: persistent fields only

  ds.Open();
  for (int i = 0; i < 40; ++i) {
    const QString name = QString("cOL%1").arg(i);
    ASSERT_NE(ds.FindField(name), nullptr) << name.toStdString();
    EXPECT_EQ(ds.FindField(name)->AsInteger(), i);
    // The byte buffer is a temporary, and its address may come back in the next pass with another
    // name in it. The cache keyed by address must therefore compare the text before it trusts an
    // entry.
    EXPECT_EQ(ds.FindField(name.toUtf8().constData()), ds.FindField(name));
  }
  EXPECT_EQ(ds.FieldByName("EXTRA"), calc);
  // Non-ASCII letters are compared as they stand; a literal in UTF-8 finds
  // the same field as the QString.
  EXPECT_EQ(ds.FieldByName("Menge\u00c4")->AsInteger(), 40);
  EXPECT_EQ(ds.FindField("menge\u00c4"), ds.FindField(QString::fromUtf8("MENGE\u00c4")));
  EXPECT_EQ(ds.FindField("Menge\u00e4"), nullptr);
  EXPECT_EQ(ds.FindField(""), nullptr);
  EXPECT_EQ(ds.FindField("Col"), nullptr);
  EXPECT_EQ(ds.FindField("Col400"), nullptr);
  // Both overloads, for a literal and for a QString, must raise the same message.
  EXPECT_EQ(MessageOf([&] { ds.FieldByName("Nope"); }), u"Field 'Nope' not found");
  EXPECT_EQ(MessageOf([&] { ds.FieldByName(QStringLiteral("Nope")); }), u"Field 'Nope' not found");

  // The look-up in this line may itself leave "Col7" in the literal cache. The rename has to drop
  // that along with the hash table, or the old name would still find the field.
  ds.FieldByName("Col7")->SetFieldName("Renamed");
  EXPECT_EQ(ds.FindField("Col7"), nullptr);
  EXPECT_EQ(ds.FindField("renamed")->AsInteger(), 7);

  // Closing takes the default fields away, the renamed one among them, while the persistent field
  // remains the same object. The next open makes Col7 under its defined name again.
  ds.Close();
  EXPECT_EQ(ds.FindField("Col3"), nullptr);
  EXPECT_EQ(ds.FindField("Renamed"), nullptr);
  EXPECT_EQ(ds.FindField("Extra"), calc);
  ds.Open();
  EXPECT_EQ(ds.FindField("Col7")->AsInteger(), 7);  // the default field made again
  EXPECT_EQ(ds.Fields().Count(), 42);
}

// A calculated memo keeps its text outside the buffer, keyed by the
// field's place: each record shows its own, a recalculation that leaves it
// unset shows none, and the text next to another calculated field is kept
// apart from it.
TEST(CalcMemoTest, EachRecordShowsItsOwnCalculatedTextAndAClearedOneIsNull) {
  TMemoryDataSet ds;
  ds.FieldDefs().Add("Code", TFieldType::ftString, 10);
  ds.AddRow({S("A1")});
  ds.AddRow({S("B2")});
  ds.AddRow({S("C3")});
  auto* total = ds.CreateField<TIntegerField>("Total", fkCalculated);
  auto* note = ds.CreateField<TMemoField>("Note", fkCalculated);
  // Set before Open, because opening already calculates the first record. For B2 the handler
  // leaves the note untouched and does not clear it, so the dataset must start each calculation
  // from an empty note or A1's text would show.
  ds.OnCalcFields = [&](TDataSet* d) {
    const QString code = d->FieldByName("Code")->AsString();
    total->SetAsInteger(code.size());
    if (code != "B2") note->SetAsString("about " + code);
  };
  ds.Open();
  EXPECT_EQ(note->AsString(), "about A1");
  ds.Next();
  EXPECT_TRUE(note->IsNull());
  EXPECT_EQ(total->AsInteger(), 2);
  ds.Next();
  EXPECT_EQ(note->AsString(), "about C3");
  ds.Edit();
  // The write recalculates at once, so the note of C3 disappears before any post. "D44" then
  // brings a new note and a total of 3, its length.
  ds.FieldByName("Code")->SetAsString("B2");  // recalculated: no note now
  EXPECT_TRUE(note->IsNull());
  ds.FieldByName("Code")->SetAsString("D44");
  EXPECT_EQ(note->AsString(), "about D44");
  EXPECT_EQ(total->AsInteger(), 3);
  ds.Post();
  // Moves away and back to check that the edited record's text did not replace that of another
  // record.
  ds.First();
  EXPECT_EQ(note->AsString(), "about A1");
  ds.Last();
  EXPECT_EQ(note->AsString(), "about D44");
}

// Order lines with a calculated total and a lookup of the item's name.
class CalcLookupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    items.FieldDefs().Add("Code", TFieldType::ftString, 10);
    items.FieldDefs().Add("Name", TFieldType::ftString, 20);
    items.AddRow({S("A1"), S("Apple")});
    items.AddRow({S("B2"), S("Banana")});

    lines.FieldDefs().Add("Item", TFieldType::ftString, 10);
    lines.FieldDefs().Add("Qty", TFieldType::ftInteger);
    lines.FieldDefs().Add("Price", TFieldType::ftFloat);
    lines.AddRow({S("A1"), Variant(int32_t{2}), Variant(1.5)});
    lines.AddRow({S("B2"), Variant(int32_t{3}), Variant(2.0)});
    lines.CreateField<TFloatField>("Total", fkCalculated);
    auto* name = lines.CreateField<TStringField>("ItemName", fkLookup, 20);
    // The lookup takes the line's Item, finds the items record whose Code equals it and shows that
    // record's Name.
    name->SetLookupDataSet(&items);
    name->SetKeyFields("Item");
    name->SetLookupKeyFields("Code");
    name->SetLookupResultField("Name");
    // Counts its runs, so a test can tell how often a write recalculates. The total is quantity
    // times price, 2 * 1.5 = 3 for the first line.
    lines.OnCalcFields = [this](TDataSet* d) {
      ++calcs;
      d->FieldByName("Total")->SetAsFloat(d->FieldByName("Qty")->AsInteger() *
                                          d->FieldByName("Price")->AsFloat());
    };
  }
  // The order of declaration matters: members are destroyed in reverse, so lines, whose lookup
  // field points to items, goes first.
  TMemoryDataSet items, lines;
  int calcs = 0;
};

TEST_F(CalcLookupTest, RecomputedOnFetchAndAfterEachChangeWhileEditing) {
  lines.Open();
  EXPECT_TRUE(items.Active());  // opening opens the lookup dataset
  EXPECT_DOUBLE_EQ(lines.FieldByName("Total")->AsFloat(), 3.0);
  EXPECT_EQ(lines.FieldByName("ItemName")->AsString(), "Apple");
  lines.Next();
  EXPECT_DOUBLE_EQ(lines.FieldByName("Total")->AsFloat(), 6.0);
  EXPECT_EQ(lines.FieldByName("ItemName")->AsString(), "Banana");

  lines.Edit();
  // Opening and moving have run the handler already; from here the count covers the one write
  // below. It must be exactly 1: the handler's own write to Total must not start another
  // calculation.
  calcs = 0;
  lines.FieldByName("Qty")->SetAsInteger(10);
  EXPECT_EQ(calcs, 1);
  EXPECT_DOUBLE_EQ(lines.FieldByName("Total")->AsFloat(), 20.0);
  lines.FieldByName("Item")->SetAsString("A1");
  EXPECT_EQ(lines.FieldByName("ItemName")->AsString(), "Apple");
  // A key without a matching item gives Null, not the name found before.
  lines.FieldByName("Item")->SetAsString("none");
  EXPECT_TRUE(lines.FieldByName("ItemName")->IsNull());
  lines.Cancel();
  EXPECT_EQ(lines.FieldByName("ItemName")->AsString(), "Banana");

  lines.SetAutoCalcFields(false);
  lines.Edit();
  calcs = 0;
  // With automatic calculation off, a write to an edited record no longer runs the handler.
  lines.FieldByName("Qty")->SetAsInteger(1);
  EXPECT_EQ(calcs, 0);
  lines.Cancel();

  // Writing a calculated field outside the calculation is a browse-state write.
  EXPECT_THROW(lines.FieldByName("Total")->SetAsFloat(1), EDatabaseError);
  items.Close();
  lines.Refresh();
  EXPECT_TRUE(lines.FieldByName("ItemName")->IsNull());  // empty while the lookup is closed
}

// A write to another field of the edited record may reuse the lookup's
// answer only while the lookup dataset answers the same: a renamed, removed
// or filtered-out item shows at the next write, as does a new key.
TEST_F(CalcLookupTest, EditedRecordFollowsChangesOfTheLookupDataset) {
  lines.Open();
  lines.Edit();
  TField* Name = lines.FieldByName("ItemName");
  TField* Qty = lines.FieldByName("Qty");
  // Writes to Qty leave the lookup key alone. This first one gives the lookup an answer that later
  // writes may reuse, which is what the following steps put to the test.
  Qty->SetAsInteger(5);
  EXPECT_EQ(Name->AsString(), "Apple");

  items.First();
  items.Edit();
  items.FieldByName("Name")->SetAsString("Green apple");
  Qty->SetAsInteger(6);  // not posted yet: still the stored name
  EXPECT_EQ(Name->AsString(), "Apple");
  items.Post();
  // The key is still A1, so the new name can appear only because the post in items made the
  // remembered answer stale.
  Qty->SetAsInteger(7);
  EXPECT_EQ(Name->AsString(), "Green apple");

  lines.FieldByName("Item")->SetAsString("B2");
  EXPECT_EQ(Name->AsString(), "Banana");
  // B2 is the last item and the current key. Deleting it must turn the name to Null at the next
  // write, with the key unchanged.
  items.Last();
  items.Delete();
  Qty->SetAsInteger(8);
  EXPECT_TRUE(Name->IsNull());

  lines.FieldByName("Item")->SetAsString("A1");
  EXPECT_EQ(Name->AsString(), "Green apple");
  // Closing and reopening count as changes too: the name goes at one write and returns at the
  // next. The posted "Green apple" outlives the close.
  items.Close();
  Qty->SetAsInteger(9);
  EXPECT_TRUE(Name->IsNull());
  items.Open();
  Qty->SetAsInteger(10);
  EXPECT_EQ(Name->AsString(), "Green apple");
  lines.Cancel();
}

// The key fields are found once at open; a key named anew while open, and
// a key of two fields, still give the lookup its record's values.
TEST(CalcLookupKeysTest, KeyNamedAnewWhileOpenAndKeysOfTwoFields) {
  TMemoryDataSet items, lines;
  items.FieldDefs().Add("Code", TFieldType::ftString, 10);
  items.FieldDefs().Add("Size", TFieldType::ftString, 4);
  items.FieldDefs().Add("Name", TFieldType::ftString, 20);
  // Two items share the code A1. A lookup by code alone gets the first, "Small apple"; together
  // with the size L it gets "Large apple".
  items.AddRow({S("A1"), S("S"), S("Small apple")});
  items.AddRow({S("A1"), S("L"), S("Large apple")});
  items.AddRow({S("B2"), S("S"), S("Banana")});
  lines.FieldDefs().Add("Item", TFieldType::ftString, 10);
  lines.FieldDefs().Add("Alt", TFieldType::ftString, 10);
  lines.FieldDefs().Add("Size", TFieldType::ftString, 4);
  lines.AddRow({S("A1"), S("B2"), S("L")});
  auto* name = lines.CreateField<TStringField>("ItemName", fkLookup, 20);
  name->SetLookupDataSet(&items);
  name->SetKeyFields("Item");
  name->SetLookupKeyFields("Code");
  name->SetLookupResultField("Name");
  auto* sized = lines.CreateField<TStringField>("SizedName", fkLookup, 20);
  sized->SetLookupDataSet(&items);
  sized->SetKeyFields("Item;Size");
  sized->SetLookupKeyFields("Code;Size");
  sized->SetLookupResultField("Name");
  lines.Open();
  EXPECT_EQ(name->AsString(), "Small apple");
  EXPECT_EQ(sized->AsString(), "Large apple");

  // The key fields found at open are out of date after this. Refresh must read Alt, which holds
  // B2, and later edits of Alt must drive the lookup.
  name->SetKeyFields("Alt");
  lines.Refresh();
  EXPECT_EQ(name->AsString(), "Banana");
  lines.Edit();
  lines.FieldByName("Alt")->SetAsString("A1");
  EXPECT_EQ(name->AsString(), "Small apple");
  // Changes just the second part of the key, so the answer has to depend on both parts: A1 with S
  // is "Small apple".
  lines.FieldByName("Size")->SetAsString("S");
  EXPECT_EQ(sized->AsString(), "Small apple");
  lines.FieldByName("Size")->Clear();
  EXPECT_TRUE(sized->IsNull());  // a key with an empty part finds nothing
  lines.Cancel();
  EXPECT_EQ(sized->AsString(), "Large apple");
}

TEST_F(CalcLookupTest, IncompleteLookupIsRefusedAtOpen) {
  // The lookup field is persistent, so it can be found by name while the dataset is closed.
  lines.FieldByName("ItemName")->SetLookupResultField("");
  EXPECT_EQ(MessageOf([&] { lines.Open(); }),
            u"Lookup information for field 'ItemName' is incomplete");
}

}  // namespace

// These fields are made straight from a data type and belong to no dataset. The casts check the
// class family, and DataType checks that the requested type is kept instead of the class's
// default.
TEST(FieldClassesTest, TheAddedTypesGetTheFieldClassesOfTheirFamilies) {
  auto Wide = CreateFieldForType(TFieldType::ftFixedWideChar, 4);
  EXPECT_NE(dynamic_cast<TWideStringField*>(Wide.get()), nullptr);
  EXPECT_EQ(Wide->DataType(), TFieldType::ftFixedWideChar);
  auto Guid = CreateFieldForType(TFieldType::ftGuid, 0);
  EXPECT_NE(dynamic_cast<TGuidField*>(Guid.get()), nullptr);
  // The size passed in is 0, yet the field has its fixed 38: 32 hexadecimal digits, 4 hyphens and
  // 2 braces.
  EXPECT_EQ(Guid->Size(), 38);
  auto Typed = CreateFieldForType(TFieldType::ftTypedBinary, 0);
  EXPECT_NE(dynamic_cast<TBlobField*>(Typed.get()), nullptr);
  EXPECT_EQ(Typed->DataType(), TFieldType::ftTypedBinary);
  EXPECT_TRUE(FieldTypesCompatible(TFieldType::ftGuid, TFieldType::ftWideString));
  EXPECT_EQ(FieldTypeName(TFieldType::ftTypedBinary), "TypedBinary");
}

namespace {

// An amount never written reads 0.00 on a saved row, but not while a new
// row is typed, and never in the edit text.
TEST(NullShowsZero, OnlyASavedRowShowsItsEmptyAmountAsZero) {
  TMemoryDataSet ds;
  ds.FieldDefs().Add("Amount", TFieldType::ftFloat);
  ds.AddRow({Variant::Null()});
  ds.Open();
  TField* f = ds.FieldByName("Amount");
  f->SetDisplayFormat("#,##0.00");
  // A display format alone leaves a Null amount blank; the switch set next is what turns it into
  // "0.00".
  EXPECT_EQ(f->DisplayText(), "");
  f->SetNullShowsZero(true);
  EXPECT_EQ(f->DisplayText(), "0.00");
  EXPECT_EQ(f->Text(), "");
  // The new record's amount is Null as well, but the dataset is now inserting, so it shows blank.
  // Cancel returns to the saved row, and the zero is back.
  ds.Append();
  EXPECT_EQ(f->DisplayText(), "");
  ds.Cancel();
  EXPECT_EQ(f->DisplayText(), "0.00");
}

}  // namespace
