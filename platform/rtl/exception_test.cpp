/*
 * Checks that an exception's UTF-16 and UTF-8 texts stay in step, and what Abort throws.
 */
#include "platform/rtl/exception.h"

#include <gtest/gtest.h>

namespace {

TEST(Exception, MessageIsUtf16AndWhatIsUtf8) {
  // The last character needs a surrogate pair in UTF-16 and four bytes in UTF-8.
  Exception e(u"Stock \u5EAB\u5B58 \U0001F600");
  EXPECT_STREQ(e.what(), "Stock \xE5\xBA\xAB\xE5\xAD\x98 \xF0\x9F\x98\x80");
  e.SetMessage(u"changed");
  EXPECT_EQ(e.Message(), u"changed");
  EXPECT_STREQ(e.what(), "changed");
}

TEST(Exception, AbortIsSilentAndCatchableAsException) {
  try {
    Abort();
  } catch (const Exception& e) {
    EXPECT_NE(dynamic_cast<const EAbort*>(&e), nullptr);
    EXPECT_EQ(e.Message(), u"Operation aborted");
    return;
  }
  FAIL() << "Abort did not raise";
}

}  // namespace
