/*
 * Checks that hashing hides and salts a password and that matching works on hashes and on clear
 * texts.
 */
#include "core/company/user_password.h"

#include <gtest/gtest.h>

TEST(UserPassword, StoresOnlySaltedHashesAndChecksThem) {
  // Few rounds keep the hashing below quick.
  SetUserPasswordIterations(10);
  const QString first = HashUserPassword("WELK");
  const QString second = HashUserPassword("WELK");
  EXPECT_TRUE(IsUserPasswordHash(first));
  EXPECT_FALSE(first.contains("WELK"));
  EXPECT_NE(first, second);  // salted
  EXPECT_TRUE(UserPasswordMatches("WELK", first));
  // Case counts: the hash was made from capitals.
  EXPECT_FALSE(UserPasswordMatches("welk", first));
  EXPECT_FALSE(UserPasswordMatches("", first));
  // A password still in clear from an older company compares as typed.
  EXPECT_FALSE(IsUserPasswordHash("WELK"));
  EXPECT_TRUE(UserPasswordMatches("WELK", "WELK  "));
  EXPECT_FALSE(UserPasswordMatches("WELL", "WELK"));
}
