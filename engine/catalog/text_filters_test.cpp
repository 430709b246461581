/*
 * Tests text filters and word generators directly, with two fixture modules that do the real work.
 * The modules are handed over by pointer through SetModule and never added to the configuration's
 * module list, so a lookup by name fails once the pointer is forgotten. The cases follow the
 * handle and the module's use count through open, reuse, failure and close, then check type
 * lookup, SQL text, the saved bytes and renaming.
 */
#include "engine/catalog/text_filters.h"

#include <gtest/gtest.h>

#include "engine/catalog/catalog_test_util.h"
#include "engine/catalog/module_test_util.h"
#include "engine/catalog/modules.h"
#include "engine/catalog/vod_config.h"

using catalog_test::Bytes;
using catalog_test::ExpectEngineError;
using module_test::FixturePath;

namespace {

class TextFilterTest : public ::testing::Test {
 protected:
  // Config is declared first because both modules take its address; members are destroyed in
  // reverse order, so it outlives them.
  TVODConfig Config{catalog_test::FastSettings()};
  TVODModule FilterModule{&Config};
  TVODModule WordModule{&Config};

  void SetUp() override {
    FilterModule.SetName(u"Tags");
    FilterModule.SetPath(FixturePath(u"filter"));
    WordModule.SetName(u"Splitter");
    WordModule.SetPath(FixturePath(u"words"));
  }
};

// Two calls must share one handle and one use of the module, so the count stays 1 and a single
// CloseModule unloads it.
TEST_F(TextFilterTest, FiltersThroughItsModuleAndKeepsTheHandle) {
  TVODTextFilter Filter(&Config);
  Filter.SetName(u"Html");
  Filter.SetFilterType(u"HTML");
  Filter.SetModule(&FilterModule);
  std::u16string Out;
  Filter.FilterText(0, u"HTML", u"<p>Sale <i>today</i></p>", Out);
  EXPECT_EQ(Out, u"Sale today");
  const intptr_t Handle = Filter.ModuleHandle();
  EXPECT_NE(Handle, 0);
  Filter.FilterText(0, u"HTML", u"<b>again</b>", Out);
  EXPECT_EQ(Out, u"again");
  EXPECT_EQ(Filter.ModuleHandle(), Handle);
  EXPECT_EQ(FilterModule.ModuleInstanceCount(), 1);
  Filter.CloseModule();
  EXPECT_EQ(Filter.ModuleHandle(), 0);
  EXPECT_FALSE(FilterModule.ModuleLoaded());
  // Closing again does nothing and releases nothing more.
  Filter.CloseModule();
  EXPECT_EQ(FilterModule.ModuleInstanceCount(), 0);
}

TEST_F(TextFilterTest, AFilterOnAModuleOfAnotherTypeFailsAndLeavesItUnloaded) {
  TVODTextFilter Filter(&Config);
  Filter.SetName(u"Html");
  Filter.SetModule(&WordModule);
  std::u16string Out;
  // The failure happens while the handle is being opened, so it must leave neither a handle nor a
  // use behind.
  ExpectEngineError([&] { Filter.FilterText(0, u"HTML", u"x", Out); }, 202,
                    u"An error occurred with the module Splitter (The module is not a Text Filter module)");
  EXPECT_EQ(Filter.ModuleHandle(), 0);
  EXPECT_EQ(WordModule.ModuleInstanceCount(), 0);
}

TEST_F(TextFilterTest, WordGeneratorGivesTheWordsOfATextIndex) {
  TVODWordGenerator Generator(&Config);
  Generator.SetName(u"Upper");
  Generator.SetModule(&WordModule);
  // The comma and the double space must not produce empty words, as GetTextIndexWords would take
  // one for the end of the text and stop early.
  const std::vector<std::u16string> Words = Generator.GetTextIndexWords(0, u"red, green  blue", false);
  EXPECT_EQ(Words, (std::vector<std::u16string>{u"RED", u"GREEN", u"BLUE"}));
  Generator.CloseModule();
  EXPECT_FALSE(WordModule.ModuleLoaded());
}

TEST_F(TextFilterTest, TypeCompareAndLookup) {
  TVODTextFilters Filters(&Config);
  auto First = std::make_unique<TVODTextFilter>(&Config);
  First->SetName(u"A");
  First->SetFilterType(u"Html");
  auto Second = std::make_unique<TVODTextFilter>(&Config);
  Second->SetName(u"B");
  Second->SetFilterType(u"HTML");
  // Add takes ownership, so the returned pointer is kept for the comparisons below.
  TVODConfigObject* A = Filters.Add(std::move(First));
  Filters.Add(std::move(Second));
  // Both filters match "html" when case is ignored; the one added first must win.
  EXPECT_EQ(Filters.FindByType(u"html"), A);
  EXPECT_EQ(Filters.FindByType(u"pdf"), nullptr);
  auto* Filter = static_cast<TVODTextFilter*>(A);
  // "HTML" equals the present "Html" apart from case, so the setter returns early and the old
  // spelling stays.
  Filter->SetFilterType(u"HTML");
  EXPECT_EQ(Filter->FilterType(), u"Html");
}

TEST_F(TextFilterTest, SqlTexts) {
  TVODTextFilter Filter(&Config);
  Filter.SetName(u"Html");
  Filter.SetFilterType(u"it's");
  Filter.SetModule(&FilterModule);
  // A quote inside the type is doubled, and without a description no DESCRIPTION line follows.
  EXPECT_EQ(Filter.CreateSQL(), u"CREATE TEXT FILTER \"Html\"\r\nTYPE 'it''s'\r\nMODULE \"Tags\"");
  Filter.SetDescription(u"Web pages");
  EXPECT_EQ(Filter.CreateSQL(),
            u"CREATE TEXT FILTER \"Html\"\r\nTYPE 'it''s'\r\nMODULE \"Tags\"\r\nDESCRIPTION 'Web pages'");
  EXPECT_EQ(Filter.DropSQL(), u"DROP TEXT FILTER \"Html\"");

  TVODWordGenerator Generator(&Config);
  Generator.SetName(u"Upper");
  EXPECT_EQ(Generator.CreateSQL(), u"");  // no module: the built-in splitting
  Generator.SetModule(&WordModule);
  EXPECT_EQ(Generator.CreateSQL(), u"CREATE WORD GENERATOR \"Upper\"\r\nMODULE \"Splitter\"");
  EXPECT_EQ(Generator.DropSQL(), u"DROP WORD GENERATOR \"Upper\"");
}

TEST_F(TextFilterTest, StreamAndRenameOfTheModule) {
  TVODTextFilter Filter(&Config);
  Filter.SetName(u"Html");
  Filter.SetFilterType(u"HTML");
  Filter.SetModule(&FilterModule);
  TVODMemoryStream Stream(1);
  Filter.Save(Stream, false);
  // The fields up to the two booleans come from the base class; the filter's own type and module
  // name close the record.
  EXPECT_EQ(catalog_test::StreamBytes(Stream),
            Bytes().I32(0).Str(u"Html").Str(u"").Bool(false).Bool(false).Str(u"HTML").Str(u"Tags").Data());

  // The module itself is still called "Tags" here, which is what the filter's stored name is
  // matched against. Only the stored name changes; the cached pointer survives until
  // ResetDependencies.
  Filter.RenameReference(&FilterModule, u"Stripper");
  EXPECT_EQ(Filter.ModuleName(), u"Stripper");
  Filter.RenameReference(&WordModule, u"Other");  // names another module: untouched
  EXPECT_EQ(Filter.ModuleName(), u"Stripper");

  // Once forgotten, the module is looked up again by its name, and without
  // a module of that name that is error 401.
  Filter.ResetDependencies();
  ExpectEngineError([&] { Filter.Module(); }, 401, u"The module Stripper does not exist");
}

}  // namespace
