// Damaged copies of a compiled expression's stored form (its text), loaded
// and compiled as a catalog object's expression is after a catalog load.

#include <gtest/gtest.h>

#include "engine/foundation/mutated_streams_test_util.h"
#include "engine/sql/compiled_expr.h"

TEST(StoredStreamsFuzz, CompiledExpressions) {
  std::vector<std::vector<uint8_t>> Seeds;
  for (const char16_t* Text : {u"12 * 1.5 - CAST('3' AS DECIMAL(12,2))",
                               u"CASE WHEN 'Ab' LIKE 'A%' THEN UPPER('x') ELSE TRIM(BOTH ' ' FROM ' y ') END",
                               u"DATE '2024-01-01' < CURRENT_DATE AND 'A' IN ('A', 'B')"}) {
    TVODCompiledExpr Expr;
    Expr.SetExpression(Text);
    TVODMemoryStream Stream(csUnicode);
    Expr.Save(Stream);
    Seeds.push_back(stream_fuzz::BytesOf(Stream));
  }
  stream_fuzz::Run(Seeds, [](TVODMemoryStream& Damaged) {
    TVODCompiledExpr Expr;
    Expr.Load(Damaged);
    Expr.SetCompiled(true);
  });
}
