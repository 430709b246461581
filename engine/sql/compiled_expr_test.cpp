/*
 * Exercises the compile cycle of an expression through a fake that logs its hooks, counts released
 * nodes and can fail or recompile during validation. Each test sets a text or a tree, then checks
 * the text, the tree and the compiled flag, which must stay in step through compiling, failing,
 * copying, loading and renaming.
 */
#include "engine/sql/compiled_expr.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/foundation/char_sets.h"
#include "engine/foundation/memory_stream.h"
#include "engine/sql/sql_test_support.h"

namespace {

// A small stand-in for a catalog expression: it records the hooks called and
// can fail validation on demand.
class FakeCatalogExpr : public TTestExpr {
 public:
  explicit FakeCatalogExpr(TVODExprParser& Parser, TestEntry Entry = TestEntry::Expr)
      : TTestExpr(Parser, StatementOptions(), Entry) {}
  // Clears while this class's ReleaseToken can still be reached; in the base destructors the call
  // would go to a base version.
  ~FakeCatalogExpr() override { Clear(); }

  std::u16string GetTypeName() const override { return u"check constraint"; }
  void ValidateTokens() override {
    Calls.push_back("validate");
    if (FailValidation) RaiseError(u"Missing thing", 3, 4);
    // Runs inside the outer SetCompiled, so the nested call has to return without doing anything.
    if (RecompileInside) Compile();
  }
  void AfterCompile() override { Calls.push_back("after-compile"); }
  void AfterDecompile() override { Calls.push_back("after-decompile"); }
  void ReleaseToken(TVODExprToken*) override { ++Released; }

  std::vector<std::string> Calls;
  bool FailValidation = false;
  bool RecompileInside = false;
  int Released = 0;
};

}  // namespace

TEST(CompiledExpr, CompileRunsTheHooksAndTextChangesDropTheTree) {
  TVODExprParser Parser;
  FakeCatalogExpr E(Parser);
  E.SetExpression(u"a + 1");
  E.Compile();
  EXPECT_TRUE(E.Compiled());
  ASSERT_NE(E.Tokens(), nullptr);
  EXPECT_EQ((std::vector<std::string>{"validate", "after-compile"}), E.Calls);
  E.SetExpression(u"a + 1");  // the same text keeps the tree
  EXPECT_TRUE(E.Compiled());
  E.SetExpression(u"A + 1");  // a change of case is a new text
  EXPECT_FALSE(E.Compiled());
  EXPECT_EQ(E.Tokens(), nullptr);
  EXPECT_EQ(E.Calls.back(), "after-decompile");
  EXPECT_GT(E.Released, 0);
}

TEST(CompiledExpr, FailedValidationFreesTheTreeAndKeepsTheText) {
  TVODExprParser Parser;
  FakeCatalogExpr E(Parser);
  E.FailValidation = true;
  E.SetExpression(u"a + 1");
  try {
    E.Compile();
    FAIL();
  } catch (const EVODException& Ex) {
    EXPECT_EQ(Ex.ErrorCode(), 700);
    EXPECT_EQ(Ex.ErrorMsg(), u"An error was found in the check constraint at line 3 and column 4 (Missing thing)");
    EXPECT_EQ(Ex.ErrorLine(), 3);
    EXPECT_EQ(Ex.ErrorColumn(), 4);
  }
  EXPECT_FALSE(E.Compiled());
  EXPECT_EQ(E.Tokens(), nullptr);
  EXPECT_EQ(E.Expression(), u"a + 1");
  // One call each for the nodes +, a and 1, made by the Clear in the catch block of SetCompiled.
  EXPECT_EQ(E.Released, 3);
}

// The compiled flag is still false during validation, so without the FCompiling check the nested
// Compile would parse and validate again without end.
TEST(CompiledExpr, ReentrantCompileIsIgnored) {
  TVODExprParser Parser;
  FakeCatalogExpr E(Parser);
  E.RecompileInside = true;
  E.SetExpression(u"1");
  EXPECT_NO_THROW(E.Compile());
  EXPECT_EQ((std::vector<std::string>{"validate", "after-compile"}), E.Calls);
}

TEST(CompiledExpr, StartLineAndColumnReplaceThePositionOfAFault) {
  TVODExprParser Parser;
  FakeCatalogExpr E(Parser);
  E.StartLine = 40;
  // Ten line feeds put the fault on a line of the text far from 40, so the reported line can only
  // come from StartLine. StartColumn stays 0, which lets the parser's column 3 through.
  E.SetExpression(u"\n\n\n\n\n\n\n\n\n\n1 +");
  try {
    E.Compile();
    FAIL();
  } catch (const EVODException& Ex) {
    EXPECT_EQ(Ex.ErrorLine(), 40);
    EXPECT_EQ(Ex.ErrorColumn(), 3);
    EXPECT_EQ(Ex.ErrorMsg(), u"An error was found in the check constraint at line 40 and column 3 (Missing expression)");
  }
}

// Nothing is compiled here, as Compare looks at the texts alone.
TEST(CompiledExpr, CompareIgnoresCaseTrailingBlanksAndLineEnds) {
  TVODExprParser Parser;
  FakeCatalogExpr A(Parser);
  FakeCatalogExpr B(Parser);
  FakeCatalogExpr C(Parser);
  FakeCatalogExpr D(Parser);
  A.SetExpression(u"a = 1");
  B.SetExpression(u"A = 1  ");
  C.SetExpression(u"a = 1\r\n\r\n");
  D.SetExpression(u"a = 2");
  EXPECT_TRUE(A.Compare(B));
  EXPECT_TRUE(A.Compare(C));
  EXPECT_FALSE(A.Compare(D));
}

TEST(CompiledExpr, SaveAndLoadKeepOnlyTheText) {
  TVODExprParser Parser;
  FakeCatalogExpr A(Parser);
  A.SetExpression(u"price * 2");
  A.Compile();
  TVODMemoryStream Stream(csUnicode);
  A.Save(Stream);
  // A 32-bit character count, then UTF-16 characters without a terminator.
  EXPECT_EQ(Stream.Size(), 4 + 2 * 9);
  Stream.SetPosition(0);
  FakeCatalogExpr B(Parser);
  B.Load(Stream);
  EXPECT_EQ(B.Expression(), u"price * 2");
  EXPECT_FALSE(B.Compiled());
  B.Compile();
  EXPECT_TRUE(SameExprTokens(A.Tokens(), B.Tokens()));
  // Loading the text already held keeps the tree.
  Stream.SetPosition(0);
  B.Load(Stream);
  EXPECT_TRUE(B.Compiled());
}

TEST(CompiledExpr, AssignAndSetTokens) {
  TVODExprParser Parser;
  FakeCatalogExpr A(Parser);
  A.SetExpression(u"a + 1");
  A.Compile();
  FakeCatalogExpr B(Parser);
  B.Assign(A, true);
  EXPECT_TRUE(B.Compiled());
  // B owns its tokens, so it holds a duplicate: another address, equal content.
  EXPECT_NE(B.Tokens(), A.Tokens());
  EXPECT_TRUE(SameExprTokens(A.Tokens(), B.Tokens()));
  FakeCatalogExpr C(Parser);
  C.Assign(A, false);
  EXPECT_FALSE(C.Compiled());
  EXPECT_EQ(C.Expression(), u"a + 1");

  FakeCatalogExpr Q(Parser, TestEntry::Statement);
  Q.SetExpression(u"SELECT (SELECT b FROM u) FROM t");
  Q.Compile();
  // Goes from the select list to its first select column, then to that column's expression, the
  // subquery.
  TVODExprToken* Sub = Q.Tokens()->Argument(query_slot::SelectList)->Argument(0)->Argument(0);
  FakeCatalogExpr S(Parser);
  S.SetTokens(Sub);
  EXPECT_TRUE(S.Compiled());
  // The text is the TokenConstant of the subquery's parent, which is why it ends with the blank
  // that stood before FROM.
  EXPECT_EQ(S.Expression(), u"(SELECT b FROM u) ");
  S.SetTokens(nullptr);
  EXPECT_FALSE(S.Compiled());
  EXPECT_EQ(S.Expression(), u"");
}

TEST(CompiledExpr, RenameSymbolsRewritesTheTextAndCompilesItOnNextUse) {
  TVODExprParser Parser;
  FakeCatalogExpr E(Parser, TestEntry::Statement);
  E.SetExpression(u"SELECT A, B + A FROM T");
  // The old name is given in lower case and still matches both A references, while B and T stay as
  // they are.
  E.RenameSymbols(ttCOLUMNREF, u"a", u"LONGNAME");
  EXPECT_EQ(E.Expression(), u"SELECT LONGNAME, B + LONGNAME FROM T");
  // The renamed object takes its new name only after its referrers are
  // rewritten, so the new text is not compiled yet.
  EXPECT_FALSE(E.Compiled());
  E.Compile();
  EXPECT_EQ(E.Tokens()->Argument(query_slot::SelectList)->Argument(0)->Argument(0)->Name, u"LONGNAME");

  FakeCatalogExpr Quoted(Parser);
  Quoted.SetExpression(u"\"My Col\" > 1");
  Quoted.RenameSymbols(ttCOLUMNREF, u"My Col", u"Other");
  // The quotes around the name are kept even though the new name has no blank.
  EXPECT_EQ(Quoted.Expression(), u"\"Other\" > 1");
}

// The default ParseTokens returns null without reading the text, so the open parenthesis raises no
// error. With no tree the hooks are skipped, yet the flag is set, and the default Build leaves the
// plan empty.
TEST(CompiledExpr, BareExpressionCompilesNothing) {
  TVODCompiledExpr E;
  E.SetExpression(u"anything at all (");
  E.Compile();
  EXPECT_TRUE(E.Compiled());
  EXPECT_EQ(E.Tokens(), nullptr);
  EXPECT_EQ(E.Plan(), u"");
  EXPECT_EQ(E.LineTerm, u';');
}
