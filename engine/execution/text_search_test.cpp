/*
 * Checks the word-search operators by evaluating hand-built expressions, with no SQL text and no
 * stored rows. The fixture makes a catalog table and one in-memory row over a buffer it owns.
 * Search writes a text into that row, joins a column reference and a constant under the operator,
 * and evaluates the result with the table and the row as context. The cases share the row, so a
 * search overwrites what an earlier one left in the same column.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/catalog/table_test_fixture.h"
#include "engine/execution/execution_test_support.h"
#include "engine/foundation/data_types.h"
#include "engine/rows/row_values.h"

using namespace exec_test;

namespace {

// The overrides for blobs and computed columns are empty because the table has just two plain
// character columns. A test that adds a blob or computed column needs real bodies here.
class MemoryRowValues : public TVODRowValues {
 public:
  explicit MemoryRowValues(TVODColumns& Columns) : TVODRowValues(1, Columns, false) { CreateValues(); }
  void ReadBlobStream(int32_t, TVODMemoryStream&, bool) override {}
  void WriteBlobStream(int32_t, int32_t&, TVODMemoryStream&, int32_t, int32_t&) override {}
  void EvaluateComputedColumns(TVODExprToken*, TVODValue*) override {}
};

// Table Notes: Memo is covered by a text index, Plain is not.
class TextSearch : public TableFixture {
 protected:
  TextSearch() {
    std::unique_ptr<TVODBaseTable> T = NewTable(u"Notes");
    TVODColumn* Memo = AddColumn(*T, u"Memo", kTypeChar, 100);
    AddColumn(*T, u"Plain", kTypeChar, 100);
    AddIndex(*T, u"MemoWords", 4, {Memo});
    Table = AddToSchema(std::move(T));
    // The column lists are brought up to date before the row size is read, because the buffer is
    // sized from it and the row's values are then laid over that buffer.
    Table->Columns().UpdateColumnLists();
    Buffer.SetSize(Table->Columns().RowsetRowSize());
    Row = std::make_unique<MemoryRowValues>(Table->Columns());
    Row->SetBufferStream(&Buffer);
    Row->Clear();
  }

  // Text CONTAINS Words over column Name of a row holding Text there.
  bool Search(const std::u16string& Name, TVODTokenOperator Op, const std::u16string& Text,
              const std::u16string& Words) {
    auto* Column = static_cast<TVODColumn*>(Table->Columns().FindByName(Name, true));
    // The position is found by comparing addresses, and the loop has no bound of its own, so Name
    // must be a column of this table. The same position then picks the row's value and goes into
    // the column reference; if the two differed, the search would read another column.
    int32_t Position = 0;
    while (Table->Columns().Column(Position) != Column) ++Position;
    Row->Value(Position)->SetAsString(Text);

    // The operator sits on the binary token; its first argument is the column searched and its
    // second the words looked for.
    TVODExprToken Test(ttEXTBINARY, Op);
    Test.SetDataType(kTypeBoolean);
    auto Ref = std::make_unique<TVODExprToken>(ttCOLUMNREF, toNONE);
    Ref->Name = Name;
    Ref->Position = Position;
    Ref->SetDataType(kTypeChar);
    Ref->SetLength(100);
    Ref->Collation = Column->Collation();
    Test.AddArgument(std::move(Ref));
    auto Const = std::make_unique<TVODExprToken>(ttCONST, toNONE);
    Const->SetDataType(kTypeChar);
    Const->SetLength(static_cast<int32_t>(Words.size()));
    Const->TokenConstant = Words;
    Test.AddArgument(std::move(Const));

    TVODLocalExprEvaluator Evaluator(1, true);
    TVODEvaluatorContext Base;
    Base.CurrentTable = Table;
    Base.CurrentRowValues = Row.get();
    // The evaluator finds the row through this scope, so Evaluate has to run while it is alive.
    TVODContextScope Scope(Evaluator, Base);
    Evaluator.Evaluate(&Test);
    return Test.Value()->AsBoolean();
  }

  TVODBaseTable* Table = nullptr;
  // Declared before Row, so it is destroyed after the row that points at it.
  TVODMemoryStream Buffer{0};
  std::unique_ptr<MemoryRowValues> Row;
};

}  // namespace

TEST_F(TextSearch, WordsOfAnIndexedColumn) {
  struct Case {
    std::u16string Column;
    TVODTokenOperator Op;
    std::u16string Text, Words;
    bool Expected;
  };
  // CONTAINS needs every word in any order, so "report sales" matches but "sales report" fails on
  // "counter sales", where CONTAINSANY is content with "sales". A star stands for any run of
  // letters: "c*r" finds "counter".
  const std::vector<Case> Cases = {
      {u"Memo", toCONTAINS, u"counter sales report", u"sales", true},
      {u"Memo", toCONTAINS, u"counter sales report", u"report sales", true},
      {u"Memo", toCONTAINS, u"counter sales", u"sales report", false},
      {u"Memo", toCONTAINSANY, u"counter sales", u"sales report", true},
      {u"Memo", toCONTAINSANY, u"counter sales", u"stock report", false},
      {u"Memo", toNOTCONTAINS, u"counter sales", u"report", true},
      {u"Memo", toCONTAINS, u"counter sales", u"sal*", true},
      {u"Memo", toCONTAINS, u"counter sales", u"c*r", true},
      {u"Memo", toCONTAINS, u"counter sales", u"x*r", false},
      // No text index: nothing is found, even a word that is there.
      {u"Plain", toCONTAINS, u"counter sales", u"sales", false},
  };
  for (const Case& C : Cases) {
    EXPECT_EQ(C.Expected, Search(C.Column, C.Op, C.Text, C.Words)) << Utf8Text(C.Text) << " / " << Utf8Text(C.Words);
  }
}
