/*
 * Exercises the translation layer on real Qt widgets: text tables are parsed, forms are bound to
 * them, and one switch in the dispatcher must reach every bound form and listener. Message boxes
 * are followed from a table key to the service that answers them. The active language, the shared
 * table and the current message service are global, so tests that change them rely on the fixture,
 * on scopes or on their own last lines to put them back.
 */
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/lang/message_service.h"
#include "platform/lang/platform_texts.h"
#include "platform/lang/si_custom_lang.h"
#include "platform/lang/si_lang_dispatcher.h"
#include "platform/rtl/exception.h"

namespace {

class QtEnvironment : public ::testing::Environment {
 public:
  // Widgets cannot be created without a QApplication, so it is made before the first test runs. It
  // keeps using argc and argv after construction, hence the statics.
  void SetUp() override {
    static int argc = 1;
    static char name[] = "plat_lang_tests";
    static char* argv[] = {name, nullptr};
    app_ = new QApplication(argc, argv);
  }
  void TearDown() override { delete app_; }

 private:
  QApplication* app_ = nullptr;
};
// The call registers the environment during static initialisation; the variable only gives it a
// place at namespace scope. GoogleTest takes ownership and deletes the object.
const auto* const kQt = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// Every test leaves the program in English.
class LangTest : public ::testing::Test {
 protected:
  // The dispatcher outlives each test, so a language left behind would break the English texts the
  // next one expects. The forms local to the test body are already destroyed when this runs.
  void TearDown() override { LangDispatcher().SetActiveLanguage(langEnglish); }
};

class RecordingService : public TMessageService {
 public:
  TModalResult Show(const TMessageRequest& r) override {
    requests.push_back(r);
    return answer;
  }
  std::vector<TMessageRequest> requests;
  TModalResult answer = mrYes;
};

TEST_F(LangTest, ParsesTablesWithFallbacksAndEscapes) {
  const TTextTable t = TTextTable::Parse(
      QString::fromUtf8("# comment\n"
                        "\n"
                        "fmX.Caption\tStock File\t存貨檔案\t存货档案\r\n"
                        "OnlyEnglish\tHello\n"
                        "HalfDone\tBye\t再見\n"
                        "Escapes\ta\\tb\\nc\\\\d c:\\data\n"),
      "test");
  EXPECT_EQ(t.Keys(), (QStringList{"fmX.Caption", "OnlyEnglish", "HalfDone", "Escapes"}));
  EXPECT_EQ(t.Text("fmX.Caption", langTraditional), QString::fromUtf8("存貨檔案"));
  EXPECT_EQ(t.Text("fmX.Caption", langSimplified), QString::fromUtf8("存货档案"));
  // A missing text falls back to English, not to the other Chinese column: HalfDone in Simplified
  // gives "Bye" although a Traditional text exists.
  EXPECT_EQ(t.Text("OnlyEnglish", langSimplified), "Hello");
  EXPECT_EQ(t.Text("HalfDone", langTraditional), QString::fromUtf8("再見"));
  EXPECT_EQ(t.Text("HalfDone", langSimplified), "Bye");
  EXPECT_EQ(t.Text("Escapes", langEnglish), "a\tb\nc\\d c:\\data");
  EXPECT_EQ(t.Text("Missing", langEnglish), "");
}

TEST_F(LangTest, MalformedTablesFailNamingTheLine) {
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"A\tx\nA\ty\n", "t, line 2: key \"A\" given twice"},
      {"JustAKey\n", "t, line 1: expected key and English text"},
      {"K\t1\t2\t3\t4\n", "t, line 1: more than three texts"},
  };
  // A failure is recorded without leaving the loop, so one wrong case does not hide the others.
  for (const auto& c : cases) {
    try {
      TTextTable::Parse(QString::fromUtf8(c.text), "t");
      ADD_FAILURE() << c.text;
    } catch (const Exception& e) {
      EXPECT_THAT(e.what(), ::testing::HasSubstr(c.expected));
    }
  }
  EXPECT_THROW(TTextTable::Load(":/no/such.lang"), Exception);
}

TEST_F(LangTest, PlatformTableIsCompiledIn) {
  // This call names its language and does not depend on the active one; PlatformText below follows
  // the active language and needs the switch first.
  EXPECT_EQ(PlatformTexts().Text("Confirm", langTraditional), QString::fromUtf8("確認"));
  LangDispatcher().SetActiveLanguage(langSimplified);
  EXPECT_EQ(PlatformText("Cancel"), QString::fromUtf8("取消"));
}

// Keys join a control's object name and a property; InputCode, without a dot, is a message text.
// The hint and the combo items have no Simplified text, which leaves gaps for the fallback to
// English.
TTextTable FormTable(const char* name) {
  TTextTable t;
  t.Set(QString(name) + ".Caption", "Employee File", QString::fromUtf8("員工檔案"),
        QString::fromUtf8("员工档案"));
  t.Set("BitBtnSave.Caption", "&Save", QString::fromUtf8("儲存(&S)"), QString::fromUtf8("保存(&S)"));
  t.Set("BitBtnSave.Hint", "Save the record", QString::fromUtf8("儲存記錄"));
  t.Set("Label1.Caption", "Code", QString::fromUtf8("編號"), QString::fromUtf8("编号"));
  t.Set("tsEdit.Caption", "Record", QString::fromUtf8("記錄"), QString::fromUtf8("记录"));
  // One text holds all items, one per line, in the order of the combo box entries.
  t.Set("cbSex.Items", "Female\nMale", QString::fromUtf8("女\n男"));
  // A key without a matching control must be passed over quietly.
  t.Set("NotOnThisForm.Caption", "x");
  t.Set("InputCode", "Please input %s code first!", QString::fromUtf8("請先輸入%s編號!"));
  return t;
}

// A small form whose object names match the table keys. The visible texts start as "?", so a
// correct text can only come from the table. The lang member is declared after the form and is
// therefore destroyed before it.
struct TestForm {
  explicit TestForm(const char* name) : lang(FormTable(name)) {
    form.setObjectName(name);
    auto* save = new QPushButton(&form);
    save->setObjectName("BitBtnSave");
    auto* label = new QLabel(&form);
    label->setObjectName("Label1");
    auto* tabs = new QTabWidget(&form);
    auto* page = new QWidget;
    page->setObjectName("tsEdit");
    // The tab widget becomes the parent of the page, so the form deletes it along with the rest.
    tabs->addTab(page, "?");
    combo = new QComboBox(&form);
    combo->setObjectName("cbSex");
    combo->addItem("?", "F");
    combo->addItem("?", "M");
    combo->setCurrentIndex(1);
    this->tabs = tabs;
    // Binding comes last because it translates at once: the tests find English texts without any
    // switch, which needs the named controls to be there already.
    lang.SetOwner(&form);
  }
  QString Button() const { return form.findChild<QPushButton*>("BitBtnSave")->text(); }
  QDialog form;
  QTabWidget* tabs;
  QComboBox* combo;
  TsiCustomLang lang;
};

TEST_F(LangTest, OneSwitchTranslatesEveryBoundFormAndTellsListeners) {
  TestForm a("fmA"), b("fmB");
  EXPECT_EQ(a.form.windowTitle(), "Employee File");
  EXPECT_EQ(a.Button(), "&Save");
  EXPECT_EQ(a.form.findChild<QPushButton*>("BitBtnSave")->toolTip(), "Save the record");
  EXPECT_EQ(a.tabs->tabText(0), "Record");
  EXPECT_EQ(a.combo->itemText(0), "Female");

  std::vector<int> heard;
  int changedA = 0;
  a.lang.OnChangeLanguage = [&](TsiCustomLang* sender) {
    EXPECT_EQ(sender, &a.lang);
    // The handler runs once the controls carry the new texts.
    EXPECT_EQ(a.Button(), sender->GetText("BitBtnSave.Caption"));
    ++changedA;
  };
  TLangSubscription sub = LangDispatcher().Subscribe([&](int lang) { heard.push_back(lang); });

  ASSERT_TRUE(LangDispatcher().SetActiveLanguage(langTraditional));
  for (TestForm* f : {&a, &b}) {
    EXPECT_EQ(f->Button(), QString::fromUtf8("儲存(&S)"));
    EXPECT_EQ(f->form.findChild<QLabel*>("Label1")->text(), QString::fromUtf8("編號"));
    EXPECT_EQ(f->tabs->tabText(0), QString::fromUtf8("記錄"));
    EXPECT_EQ(f->combo->itemText(1), QString::fromUtf8("男"));
    EXPECT_EQ(f->combo->currentData().toString(), "M");  // the stored value stays
  }
  EXPECT_EQ(b.form.windowTitle(), QString::fromUtf8("員工檔案"));
  EXPECT_EQ(changedA, 1);

  // A language the program does not have changes nothing.
  EXPECT_FALSE(LangDispatcher().SetActiveLanguage(4));
  EXPECT_FALSE(LangDispatcher().SetActiveLanguage(0));
  EXPECT_EQ(LangDispatcher().ActiveLanguage(), langTraditional);

  ASSERT_TRUE(LangDispatcher().SetActiveLanguage(langSimplified));
  // The hint has no Simplified text and must return to English instead of keeping the Traditional
  // one from the previous switch.
  EXPECT_EQ(a.form.findChild<QPushButton*>("BitBtnSave")->toolTip(), "Save the record");
  ASSERT_TRUE(LangDispatcher().SetActiveLanguage(langEnglish));
  EXPECT_EQ(a.Button(), "&Save");
  EXPECT_EQ(b.combo->itemText(0), "Female");
  // Traditional, Simplified and English in the order of the switches; the refused 4 and 0 left no
  // entry.
  EXPECT_EQ(heard, (std::vector<int>{2, 3, 1}));
  EXPECT_EQ(changedA, 3);

  sub.Reset();
  // This switch goes through, but the subscription has ended, so the count stays at three.
  LangDispatcher().SetActiveLanguage(langTraditional);
  EXPECT_EQ(heard.size(), 3u);
}

TEST_F(LangTest, AFailingHandlerDoesNotStopTheOtherForms) {
  TestForm a("fmA"), b("fmB");
  a.lang.OnChangeLanguage = [](TsiCustomLang*) { throw Exception(u"handler failed"); };
  b.lang.OnChangeLanguage = [](TsiCustomLang*) { throw Exception(u"second failure"); };
  try {
    LangDispatcher().SetActiveLanguage(langTraditional);
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "handler failed");
  }
  // The second form was translated although a handler threw, and of the two exceptions the caller
  // received the first.
  EXPECT_EQ(b.Button(), QString::fromUtf8("儲存(&S)"));
  a.lang.OnChangeLanguage = nullptr;
  b.lang.OnChangeLanguage = nullptr;
}

TEST_F(LangTest, GetTextFallsBackToTheSharedTableThenToTheKey) {
  TsiCustomLang shared;
  TTextTable t;
  t.Set("NoRight", "Access Denied! - You have no permissions!", QString::fromUtf8("拒絕存取!"));
  t.Set("InputCode", "shared version");
  shared.SetTable(t);
  LangDispatcher().SetSharedLang(&shared);
  TestForm f("fmA");
  EXPECT_EQ(f.lang.GetText("NoRight"), "Access Denied! - You have no permissions!");
  EXPECT_EQ(f.lang.GetText("InputCode"), "Please input %s code first!");  // own table first
  EXPECT_EQ(f.lang.GetText("Nowhere"), "Nowhere");
  LangDispatcher().SetActiveLanguage(langTraditional);
  // Texts from the shared table follow the active language as well.
  EXPECT_EQ(f.lang.GetText("NoRight"), QString::fromUtf8("拒絕存取!"));
  // The dispatcher was given the address of a local object, which has to be withdrawn before that
  // object goes out of scope.
  LangDispatcher().SetSharedLang(nullptr);
}

TEST_F(LangTest, FormatFillsPlaceholdersInOrder) {
  EXPECT_EQ(FormatMessage("Number %s was used by %s!", {"PO1", "others"}), "Number PO1 was used by others!");
  EXPECT_EQ(FormatMessage("100%% of %s", {"x"}), "100% of x");
  // An argument that is missing becomes an empty text.
  EXPECT_EQ(FormatMessage("%s and %s", {"one"}), "one and ");
  EXPECT_EQ(FormatMessage("%d stays", {"x"}), "%d stays");
}

TEST_F(LangTest, MessageDlgGoesThroughTheServiceWithItsKey) {
  RecordingService service;
  // Declared after the service, the scope ends first and restores the previous service while this
  // one still exists.
  TMessageServiceScope scope(service);
  TestForm f("fmA");
  LangDispatcher().SetActiveLanguage(langTraditional);
  EXPECT_EQ(f.lang.MessageDlg("InputCode", mtConfirmation, {mbYes, mbNo}, {"A1"}), mrYes);
  ASSERT_EQ(service.requests.size(), 1u);
  // This reference points into the vector, and a further request may move its storage; the second
  // request is therefore read by index.
  const TMessageRequest& r = service.requests[0];
  EXPECT_EQ(r.Key, "InputCode");
  // The argument is filled in after translation, so A1 lands where the Chinese text has its %s.
  EXPECT_EQ(r.Text, QString::fromUtf8("請先輸入A1編號!"));
  EXPECT_EQ(r.Type, mtConfirmation);
  EXPECT_TRUE(r.Buttons.Contains(mbYes) && r.Buttons.Contains(mbNo) && !r.Buttons.Contains(mbOK));
  EXPECT_EQ(r.Language, langTraditional);

  service.answer = mrOk;
  EXPECT_EQ(MessageDlgText("disk full", mtError, {mbOK}), mrOk);
  EXPECT_EQ(service.requests[1].Key, "");
  EXPECT_EQ(service.requests[1].Text, "disk full");
}

TEST_F(LangTest, WithoutAServiceAQuestionIsNeverAnsweredYes) {
  EXPECT_EQ(EscapeResult({mbYes, mbNo}), mrNo);
  EXPECT_EQ(EscapeResult({mbYes, mbNo, mbCancel}), mrCancel);
  EXPECT_EQ(EscapeResult({mbOK}), mrOk);
  EXPECT_EQ(MessageDlgText("unattended", mtConfirmation, {mbYes, mbNo}), mrNo);
}

}  // namespace
