// Text indexes reach the configuration's word generators and text filters.

#include <gtest/gtest.h>

#include "engine/catalog/config_collections.h"
#include "engine/catalog/module_test_util.h"
#include "engine/catalog/table_test_fixture.h"
#include "engine/foundation/text_words.h"

using module_test::FixturePath;

namespace {

// The modules live in this fixture, while the configuration comes from the base fixture and is
// destroyed after them. Generators and filters added to its lists keep plain pointers to these
// modules, so a test that opens a handle closes it before it ends; otherwise their destructors
// would reach for a destroyed module.
class TextIndexSourcesTest : public TableFixture {
 protected:
  void SetUp() override {
    WordModule.SetName(u"Splitter");
    WordModule.SetPath(FixturePath(u"words"));
    FilterModule.SetName(u"Tags");
    FilterModule.SetPath(FixturePath(u"filter"));
  }

  // The table goes to the schema, and the returned index stays owned by that table.
  TVODIndex* TextIndex() {
    auto Table = NewTable(u"Goods");
    TVODColumn* Memo = AddColumn(*Table, u"Memo", 1, 100);
    TVODIndex* Index = AddIndex(*Table, u"Words", 4, {Memo});
    AddToSchema(std::move(Table));
    return Index;
  }

  // The generator is configured before it is added. The list then owns it, and the pointer
  // returned is valid as long as it stays there.
  TVODWordGenerator* AddGenerator(const std::u16string& Name) {
    TVODWordGenerators& List = *ConfigWordGenerators(Config);
    std::unique_ptr<TVODConfigObject> Member = List.GetNewObject();
    auto* Generator = static_cast<TVODWordGenerator*>(Member.get());
    Generator->SetName(Name);
    Generator->SetModule(&WordModule);
    return static_cast<TVODWordGenerator*>(List.Add(std::move(Member)));
  }

  // The words come in the order of the index's word list, not of the text: "red-wine, cheese"
  // gives CHEESE first in the test of a named generator.
  static std::vector<std::u16string> Words(TVODIndex& Index, const std::u16string& Text) {
    std::vector<std::u16string> Result;
    std::unique_ptr<TVODWordList> List = Index.BuildWordList(Text, false);
    for (int32_t i = 0; i < List->NumWords(); ++i) Result.push_back(List->Words()[i]->Value());
    return Result;
  }

  TVODModule WordModule{&Config};
  TVODModule FilterModule{&Config};
};

TEST_F(TextIndexSourcesTest, AnIndexWithoutAGeneratorTakesTheConfigurationsDefault) {
  ASSERT_NE(Config.DefaultWordGenerator(), nullptr);
  EXPECT_EQ(Config.DefaultWordGenerator()->Name(), u"Default");
  TVODIndex* Index = TextIndex();
  EXPECT_EQ(Index->WordGeneratorName(), u"Default");
  EXPECT_EQ(Index->WordGenerator(), Config.DefaultWordGenerator());
  EXPECT_NE(Index->CreateSQL().find(u"\r\nWORD GENERATOR \"Default\""), std::u16string::npos);
  // The default generator is the engine's own word breaker: no module.
  EXPECT_EQ(Words(*Index, u"red-wine"), Words(*Index, u"red wine"));
  // A count of 0 shows that the words above came without loading the module.
  EXPECT_EQ(WordModule.ModuleInstanceCount(), 0);
}

TEST_F(TextIndexSourcesTest, ANamedGeneratorGivesTheWordsThroughItsModule) {
  TVODWordGenerator* Upper = AddGenerator(u"Upper");
  TVODIndex* Index = TextIndex();
  Index->SetWordGenerator(Upper);
  // The fixture module keeps "red-wine" as one word, where the default generator treats the hyphen
  // like a blank. The result therefore proves which of the two was used.
  EXPECT_EQ(Words(*Index, u"red-wine, cheese"), (std::vector<std::u16string>{u"CHEESE", u"RED-WINE"}));
  EXPECT_NE(Upper->ModuleHandle(), 0);

  // A dropped generator leaves the index without a name until the next
  // validation gives it the default again.
  Upper->CloseModule();
  Index->RemoveReference(Upper);
  EXPECT_EQ(Index->WordGeneratorName(), u"");
  Index->Validate();
  EXPECT_EQ(Index->WordGeneratorName(), u"Default");
}

TEST_F(TextIndexSourcesTest, TextIsFilteredByTheFilterOfItsType) {
  TVODTextFilters& Filters = *ConfigTextFilters(Config);
  std::unique_ptr<TVODConfigObject> Member = Filters.GetNewObject();
  auto* Html = static_cast<TVODTextFilter*>(Member.get());
  Html->SetName(u"Html");
  Html->SetFilterType(u"HTML");
  Html->SetModule(&FilterModule);
  Filters.Add(std::move(Member));
  TVODIndex* Index = TextIndex();
  std::u16string Out;
  // The index has no filter of its own; it finds this one through the configuration by the type
  // "HTML".
  Index->FilterText(u"HTML", u"<p>Sale <i>today</i></p>", Out);
  EXPECT_EQ(Out, u"Sale today");
  // No filter of that type: the text stays as it is.
  Index->FilterText(u"PDF", u"<p>x</p>", Out);
  EXPECT_EQ(Out, u"<p>x</p>");
  // The handle was opened by the first FilterText call and must be returned while FilterModule
  // still exists.
  Html->CloseModule();
}

}  // namespace
