/*
 * Checks the keyword lookups, the fixed numbering of the enumerations and the parse option sets.
 * One test feeds every row of the three searched tables back through its own lookup, which catches
 * a row that is out of order. Others pin individual words, numbers and list ends.
 */
#include "engine/sql/sql_vocabulary.h"

#include <gtest/gtest.h>

// COUNTS shows that a longer word does not match on its prefix, while COUNT with trailing blanks
// still matches.
TEST(SqlVocabulary, FunctionLookupIgnoresCaseAndMapsSynonyms) {
  struct Case {
    std::u16string_view Word;
    TVODTokenOperator Op;
  } Cases[] = {{u"count", toCOUNT},        {u"Count", toCOUNT},          {u"COUNT", toCOUNT},
               {u"COUNTS", toNONE},        {u"CEIL", toCEILING},         {u"ceiling", toCEILING},
               {u"CHAR_LENGTH", toLENGTH}, {u"CHARACTER_LENGTH", toLENGTH}, {u"LCASE", toLOWER},
               {u"UCASE", toUPPER},        {u"LN", toLOG},               {u"POSITION", toPOS},
               {u"SUBSTR", toSUBSTRING},   {u"TRUNC", toTRUNCATE},       {u"ALLTRIM", toTRIMBOTH},
               {u"LTRIM", toTRIMLEADING},  {u"RTRIM", toTRIMTRAILING},   {u"IF", toIIF},
               {u"CASE", toICASE},         {u"PI", toPI},                {u"COUNT  ", toCOUNT}};
  // Copying to a narrow string for the failure message works because the words are plain ASCII.
  for (const Case& C : Cases) EXPECT_EQ(LookupFunctionName(C.Word), C.Op) << std::string(C.Word.begin(), C.Word.end());
}

TEST(SqlVocabulary, EveryKeywordOfTheSearchedTablesIsFound) {
  // The binary search only works when the tables are in the order the
  // engine's name comparison sorts them.
  for (const TVODKeywordOperator& K : FunctionNames) EXPECT_EQ(LookupFunctionName(K.Keyword), K.Operator);
  // A keyword entered twice with different operators would also fail here, since the search
  // returns one of them for both rows.
  for (const TVODKeywordOperator& K : StatementVerbs) EXPECT_EQ(LookupStatementVerb(K.Keyword), K.Operator);
  for (const TVODKeywordOperator& K : ControlKeywords) EXPECT_EQ(LookupControlKeyword(K.Keyword), K.Operator);
}

TEST(SqlVocabulary, StatementAndControlWordsDifferFromFunctions) {
  EXPECT_EQ(LookupStatementVerb(u"TABLE"), toSELECT);
  EXPECT_EQ(LookupStatementVerb(u"select"), toSELECT);
  EXPECT_EQ(LookupControlKeyword(u"IF"), toIF);
  EXPECT_EQ(LookupControlKeyword(u"CASE"), toCASE);
  EXPECT_EQ(LookupStatementVerb(u"FROB"), toNONE);
}

TEST(SqlVocabulary, NumberingAndNames) {
  // These are last members of the types, options and operator ranges, so a value inserted earlier
  // shifts them: one more before toUPPER would make it 110.
  EXPECT_EQ(static_cast<int>(ttWORDGEN), 60);
  EXPECT_EQ(static_cast<int>(toSUBINTERVAL), 16);
  EXPECT_EQ(static_cast<int>(toUPPER), 109);
  EXPECT_EQ(static_cast<int>(toNOTLIKE), 121);
  EXPECT_EQ(static_cast<int>(toUNCORRELATED), 142);
  EXPECT_EQ(static_cast<int>(toWHILE), 214);
  EXPECT_EQ(static_cast<int>(toVERIFYTABLE), 256);
  EXPECT_EQ(static_cast<int>(poConvertDynamic), 31);
  EXPECT_EQ(SQLCharacterSetName(0), u"ANSI");
  EXPECT_EQ(SQLCharacterSetName(1), u"Unicode");
  EXPECT_EQ(SQLCharacterSetName(5), u"Unknown");
  EXPECT_EQ(ReservedWords[0], u"ABORT");
  // The last slot is checked because a list that is too short leaves blank entries at its end.
  EXPECT_EQ(ReservedWords[283], u"XML");
  EXPECT_EQ(TypeNames[34], u"YEAR");
}

TEST(SqlVocabulary, ParseOptionSets) {
  const TVODParseOptions O{poAllowQueries, poAllowContains};
  EXPECT_TRUE(O.Has(poAllowQueries));
  EXPECT_FALSE(O.Has(poAllowParameters));
  EXPECT_TRUE((O + poConvertDynamic).Has(poConvertDynamic));
  // Option 31 uses the top bit of the 32-bit set, so there is no room for another option.
  EXPECT_EQ((O + poConvertDynamic).Bits() >> 31, 1u);
  EXPECT_FALSE((O - poAllowQueries).Has(poAllowQueries));
}
