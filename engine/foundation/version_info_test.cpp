/*
 * Checks that the path of a module that need not exist is kept as given, while the eight other
 * texts read empty and construction raises nothing.
 */
#include "engine/foundation/version_info.h"

#include <gtest/gtest.h>

namespace {

TEST(VersionInfoTest, LinuxModulesCarryNoVersionTexts) {
  const TVODVersionInfo Info("/no/such/module.so");
  EXPECT_EQ(Info.FileName(), "/no/such/module.so");
  for (const std::string* Text : {&Info.FileDescription(), &Info.FileVersion(), &Info.OriginalFilename(),
                                  &Info.CompanyName(), &Info.ProductName(), &Info.ProductVersion(),
                                  &Info.InternalName(), &Info.LegalCopyright()})
    EXPECT_TRUE(Text->empty());
}

}  // namespace
