#pragma once

// Table-driven checks shared by the evaluator's tests: each case is an
// expression and the text of its result ("NULL", or "error: " and the
// engine's message).

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "engine/foundation/vod_exception.h"
#include "engine/sql/eval_test_support.h"

namespace eval_test {

struct TCase {
  const char16_t* Text;
  const char16_t* Expected;
};

inline void ExpectTexts(TEvalHarness& H, std::initializer_list<TCase> Cases) {
  for (const TCase& C : Cases) {
    std::u16string Got;
    try {
      Got = H.Text(C.Text);
    } catch (const EVODException& E) {
      Got = u"error: " + E.ErrorMsg();
    }
    EXPECT_EQ(Utf8(Got), Utf8(C.Expected)) << Utf8(C.Text);
  }
}

}  // namespace eval_test
