#pragma once

// Where the catalog's tests find the fixture module libraries, which the
// build makes beside the test program.

#include <string>

#include "platform/rtl/text.h"

#ifndef VOD_FIXTURE_MODULE_DIR
#error "VOD_FIXTURE_MODULE_DIR names the folder of the fixture modules"
#endif

namespace module_test {

inline std::u16string FixturePath(const std::u16string& Name) {
  return FromUtf8(VOD_FIXTURE_MODULE_DIR) + u"/libvodfix_" + Name + u".so";
}

}  // namespace module_test
