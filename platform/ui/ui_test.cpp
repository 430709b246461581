/*
 * Drives the data-bound controls, forms and dialogs through real widgets over in-memory tables.
 * The fixture fills an employee table and a staff table, and ShownForm puts a form with one
 * control of each kind over them. The tests then send keys, clicks and signals and check three
 * places: the control's text, the field of the current record and the row stored in the table.
 * Messages go to a scripted responder, so no box blocks a run, and modal windows are operated by
 * zero timers set before they open. The parsers for dates, masks and sums are tested without a
 * form.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QCalendarWidget>
#include <QDir>
#include <QFormLayout>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTimer>
#include <QToolButton>

#include "platform/data/fields.h"
#include "platform/data/memory_dataset_test_support.h"
#include "platform/lang/si_lang_dispatcher.h"
#include "platform/rtl/exception.h"
#include "platform/ui/db_calc_edit.h"
#include "platform/ui/db_check_box.h"
#include "platform/ui/db_combo_box.h"
#include "platform/ui/db_date_edit.h"
#include "platform/ui/db_edit.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/db_image.h"
#include "platform/ui/db_lookup_combo.h"
#include "platform/ui/db_memo.h"
#include "platform/ui/db_spin_edit.h"
#include "platform/ui/edit_mask.h"
#include "platform/ui/form_base.h"
#include "platform/ui/lookup_dialog.h"
#include "platform/ui/pro_status.h"
#include "platform/ui/scripted_responder.h"
#include "platform/ui/status_bar.h"
#include "platform/ui/ui_test_support.h"

namespace {

using ::testing::ElementsAre;

using namespace ui_test;

// Registered during static initialisation, so that the environment is set up before the first
// test. GoogleTest takes ownership of it and deletes it.
const auto* const kQt = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

QString U(const char* utf8) { return QString::fromUtf8(utf8); }

TDateTime Date(int y, int m, int d) { return EncodeDate(y, m, d); }

// Encodes a plain picture in memory, so that the photo field holds real PNG data of a known size
// without a file on disk.
QByteArray PngOf(int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(Qt::darkGreen);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// Each line holds a key and its English, traditional and simplified texts, parted by tabs. A key
// is a control's object name with a property, so renaming a control in the form below leaves it
// untranslated. Items of a list are parted by a backslash and n inside the text, and %s takes an
// argument of the message.
const char* kTestTable =
    "fmTest.Caption\tEmployee File\t員工檔案\t员工档案\n"
    "Label1.Caption\tEmployee Code\t員工編號\t员工编号\n"
    "Label2.Caption\tEnglish Name\t英文名稱\t英文名称\n"
    "Label3.Caption\tSex\t性別\t性别\n"
    "Label4.Caption\tJoin Date\t入職日期\t入职日期\n"
    "Label5.Caption\tSalesman\t營業員\t营业员\n"
    "cbClose.Caption\tInactive\t停用\t停用\n"
    "cbSex.Items\tFemale\\nMale\t女\\n男\t女\\n男\n"
    "BitBtnSave.Caption\t&Save\t儲存(&S)\t保存(&S)\n"
    "BitBtnCancel.Caption\t&Cancel\t取消(&C)\t取消(&C)\n"
    "EditRecord\tDo you want to edit record %s?\t要修改記錄%s嗎?\t要修改记录%s吗?\n";

// The test form: one control of each kind over an employee table, with a
// staff table behind the salesman lookup.
class TfmTest : public TForm {
 public:
  TfmTest(TDataSource* ds, TDataSet* staff, QWidget* parent = nullptr) : TForm(parent, {}, "fmTest") {
    siLangRT1.SetTable(TTextTable::Parse(U(kTestTable), "test"));
    auto* layout = new QFormLayout(this);
    auto label = [this](const char* name) {
      auto* l = new QLabel(this);
      l->setObjectName(name);
      return l;
    };
    EditCode = Bind(new TDBEdit(this, "EditCode"), ds, "Code");
    EditName = Bind(new TDBEdit(this, "EditName"), ds, "EName");
    cbSex = Bind(new TDBComboBox(this, "cbSex"), ds, "Sex");
    // The first text is shown and the second stored, so the field keeps F while the shown word
    // changes with the language.
    cbSex->AddItem("Female", "F");
    cbSex->AddItem("Male", "M");
    dtJoin = Bind(new TDBDateEdit(this, "dtJoin"), ds, "JoinDate");
    lcStaff = new TDBLookupCombo(this, "lcStaff");
    lcStaff->SetLookupDataSet(staff);
    // The field stores the StaffCode, and the combo's own text shows it as well; the name appears
    // in the drop-down list.
    lcStaff->SetLookupField("StaffCode");
    lcStaff->SetDisplayFields({"EName"});
    Bind(lcStaff, ds, "Staff");
    cbClose = Bind(new TDBCheckBox(this, "cbClose"), ds, "Close");
    seQty = Bind(new TDBSpinEdit(this, "seQty"), ds, "Qty");
    ceAmount = Bind(new TDBCalcEdit(this, "ceAmount"), ds, "Amount");
    DBMemoRemark = Bind(new TDBMemo(this, "DBMemoRemark"), ds, "Remark");
    imgPhoto = Bind(new TDBImage(this, "imgPhoto"), ds, "Photo");
    // The fixed size makes the scaling predictable: a 30x10 photo may grow by 60/30 = 2 or 40/10 =
    // 4, and the smaller factor gives 60x20.
    imgPhoto->setFixedSize(60, 40);
    Grid = new TDBGrid(this, "wwDBGridBrowse");
    Grid->AddColumn("Code", 8, {});
    Grid->AddColumn("EName", 14, {});
    Grid->SetDataSource(ds);
    StatusBar = new TStatusBar(this, "StatusBar1");
    StatusBar->AddPanel("PanelUserName", 120);
    StatusBar->SetPanelText("PanelUserName", U("User Name: 陳大文"));
    BitBtnSave = new QPushButton(this);
    BitBtnSave->setObjectName("BitBtnSave");
    BitBtnCancel = new QPushButton(this);
    BitBtnCancel->setObjectName("BitBtnCancel");
    layout->addRow(label("Label1"), EditCode);
    layout->addRow(label("Label2"), EditName);
    layout->addRow(label("Label3"), cbSex);
    layout->addRow(label("Label4"), dtJoin);
    layout->addRow(label("Label5"), lcStaff);
    layout->addRow(cbClose, seQty);
    layout->addRow(ceAmount, imgPhoto);
    layout->addRow(DBMemoRemark);
    layout->addRow(Grid);
    layout->addRow(BitBtnSave, BitBtnCancel);
    layout->addRow(StatusBar);
    Connect(BitBtnSave, &QPushButton::clicked, [this] {
      if (OnSave) OnSave();
    });
    // Comes after every control has been made and named, because the texts are matched to object
    // names.
    TranslateControls();
    // Notes the cursor in force during construction, as it may be gone by the time a test can
    // look.
    if (QApplication::overrideCursor()) cursorWhileCreated = QApplication::overrideCursor()->shape();
  }

  // Returns the control in its own type, so that it can be made, bound and assigned in one
  // expression.
  template <class C>
  C* Bind(C* c, TDataSource* ds, const char* field) {
    c->SetDataSource(ds);
    c->SetDataField(field);
    return c;
  }

  TDBEdit* EditCode;
  TDBEdit* EditName;
  TDBComboBox* cbSex;
  TDBDateEdit* dtJoin;
  TDBLookupCombo* lcStaff;
  TDBCheckBox* cbClose;
  TDBSpinEdit* seQty;
  TDBCalcEdit* ceAmount;
  TDBMemo* DBMemoRemark;
  TDBImage* imgPhoto;
  TDBGrid* Grid;
  TStatusBar* StatusBar;
  QPushButton* BitBtnSave;
  QPushButton* BitBtnCancel;
  std::function<void()> OnSave;
  Qt::CursorShape cursorWhileCreated = Qt::ArrowCursor;
  bool cursorWhileShown = false;

 protected:
  void FormShow() override { cursorWhileShown = QApplication::overrideCursor() != nullptr; }
};

// Gives each test fresh tables. The forms are locals of the tests and so are destroyed before the
// tables and the data source they are bound to. The responder is the last member declared, so it
// is installed once the tables exist and is the first to go.
class UiTest : public ::testing::Test {
 protected:
  UiTest() {
    auto& d = ds.FieldDefs();
    d.Add("Code", TFieldType::ftString, 10);
    d.Add("EName", TFieldType::ftString, 40);
    d.Add("Sex", TFieldType::ftString, 1);
    d.Add("JoinDate", TFieldType::ftDate);
    d.Add("Staff", TFieldType::ftString, 20);
    d.Add("Close", TFieldType::ftBoolean);
    d.Add("Qty", TFieldType::ftInteger);
    d.Add("Amount", TFieldType::ftFloat);
    d.Add("Remark", TFieldType::ftMemo);
    d.Add("Photo", TFieldType::ftBlob);
    const QByteArray png = PngOf(30, 10);
    // The rows differ on purpose: E01 has every field filled, E02 has an empty remark and no
    // photo, and E03 has neither date, staff nor photo. Values follow the order of the definitions
    // above, and tests that read a stored row by number, such as column 1 for EName, depend on
    // that order.
    ds.AddRow({u"E01", u"Alice", u"F", Date(1999, 3, 1), u"S01", false, 5, 10.5, u"first", Variant::Bytes(png.begin(), png.end())});
    ds.AddRow({u"E02", u"Bob", u"M", Date(2001, 7, 9), u"S02", true, 2, 1.0, u"", Variant::Null()});
    ds.AddRow({u"E03", u"Carol", u"F", Variant::Null(), Variant::Null(), false, 0, 0.0, u"", Variant::Null()});
    ds.Open();
    staff.FieldDefs().Add("StaffCode", TFieldType::ftString, 20);
    staff.FieldDefs().Add("EName", TFieldType::ftString, 40);
    staff.AddRow({u"S01", u"Ann Lee"});
    staff.AddRow({u"S02", u"Ben Wong"});
    staff.Open();
    src.SetDataSet(&ds);
  }
  // The active language is shared by the whole program, so it is put back lest one test's switch
  // reach the next.
  ~UiTest() override { LangDispatcher().SetActiveLanguage(langEnglish); }

  // Shows and activates the form and runs the pending events, since keyboard focus needs an active
  // window.
  std::unique_ptr<TfmTest> ShownForm() {
    auto f = std::make_unique<TfmTest>(&src, &staff);
    f->show();
    f->activateWindow();
    QApplication::processEvents();
    return f;
  }

  TMemoryDataSet ds;
  TMemoryDataSet staff;
  TDataSource src;
  TScriptedResponder responder;
};

TEST_F(UiTest, TypingPutsTheRecordIntoEditAndLeavingWritesIt) {
  auto f = ShownForm();
  EXPECT_EQ(f->EditName->text(), "Alice");
  Focus(f->EditName);
  f->EditName->selectAll();
  Type("Bobby");
  EXPECT_EQ(ds.State(), dsEdit);
  EXPECT_EQ(f->EditName->text(), "Bobby");  // the first letter survives the switch to edit
  // The typed text is so far only in the control; the field receives it when the focus leaves.
  EXPECT_EQ(ds.FieldByName("EName")->AsString(), "Alice");
  Focus(f->EditCode);
  EXPECT_EQ(ds.FieldByName("EName")->AsString(), "Bobby");
  // Leaving the record posts it.
  ds.Next();
  EXPECT_EQ(ds.State(), dsBrowse);
  // Reads the stored row rather than the current record: column 1 is EName and row 0 is E01, which
  // the dataset has already left.
  EXPECT_EQ(ds.Column(1)[0], u"Bobby");
  EXPECT_EQ(f->EditName->text(), "Bob");
  EXPECT_TRUE(responder.Messages().empty());
}

TEST_F(UiTest, WithoutAutoEditOrWhenReadOnlyTypingChangesNothing) {
  auto f = ShownForm();
  src.SetAutoEdit(false);
  Focus(f->EditName);
  Type("Z");
  EXPECT_EQ(ds.State(), dsBrowse);
  EXPECT_EQ(f->EditName->text(), "Alice");
  // Once the form puts the record into edit, typing works.
  ds.Edit();
  f->EditName->selectAll();
  Type("Zoe");
  EXPECT_EQ(f->EditName->text(), "Zoe");
  // Cancelling drops the typed text from the control too, though it was never written to the
  // field.
  ds.Cancel();
  EXPECT_EQ(f->EditName->text(), "Alice");

  // Automatic edit is turned on again so that read-only alone can be what stops the next key.
  src.SetAutoEdit(true);
  f->EditCode->SetReadOnly(true);
  Focus(f->EditCode);
  Type("Q");
  EXPECT_EQ(ds.State(), dsBrowse);
  EXPECT_EQ(f->EditCode->text(), "E01");
}

TEST_F(UiTest, RefusedValueIsReportedAndKeptInTheControl) {
  auto f = ShownForm();
  Focus(f->ceAmount);
  f->ceAmount->selectAll();
  Type("(3+4.5)*2");
  Focus(f->EditCode);
  // The control works out the sum on leaving: 3 + 4.5 is 7.5, and twice that is 15.
  EXPECT_DOUBLE_EQ(ds.FieldByName("Amount")->AsFloat(), 15.0);

  Focus(f->ceAmount);
  f->ceAmount->selectAll();
  Type("3*");
  Focus(f->EditCode);
  // Exactly one message: giving the focus back to the control must not report the same text again.
  ASSERT_EQ(responder.Messages().size(), 1u);
  EXPECT_EQ(responder.Messages()[0].Type, mtError);
  EXPECT_EQ(responder.Messages()[0].Text, "'3*' is not a valid number.");
  EXPECT_EQ(f->ceAmount->text(), "3*");
  EXPECT_DOUBLE_EQ(ds.FieldByName("Amount")->AsFloat(), 15.0);
  // Runs pending events first, so that a queued change of focus is counted before the check.
  QApplication::processEvents();
  EXPECT_TRUE(f->ceAmount->hasFocus());
}

TEST_F(UiTest, EachControlShowsAndWritesItsField) {
  auto f = ShownForm();
  EXPECT_EQ(f->cbSex->currentText(), "Female");
  EXPECT_FALSE(f->cbClose->isChecked());
  EXPECT_EQ(f->seQty->value(), 5);
  EXPECT_EQ(f->DBMemoRemark->toPlainText(), "first");
  EXPECT_EQ(f->dtJoin->text(), "1999-03-01");
  ASSERT_FALSE(f->imgPhoto->pixmap().isNull());
  // 30x10 scaled to fit 60x40, proportions kept.
  EXPECT_EQ(f->imgPhoto->pixmap().size(), QSize(60, 20));

  f->cbClose->click();
  EXPECT_EQ(ds.State(), dsEdit);
  EXPECT_TRUE(ds.FieldByName("Close")->AsBoolean());
  // Emits the signal of a user's pick, which setting the index from code would not send. Index 1
  // is Male, stored as M.
  emit f->cbSex->activated(1);
  EXPECT_EQ(ds.FieldByName("Sex")->AsString(), "M");
  EXPECT_EQ(f->cbSex->currentText(), "Male");
  // Steps as the arrows would: 5 + 2 gives 7, written without leaving the control.
  f->seQty->stepBy(2);
  EXPECT_EQ(ds.FieldByName("Qty")->AsInteger(), 7);
  Focus(f->DBMemoRemark);
  f->DBMemoRemark->moveCursor(QTextCursor::End);
  SendKey(f->DBMemoRemark, Qt::Key_Return, Qt::NoModifier, "\r");  // a new line, not the next control
  EXPECT_TRUE(f->DBMemoRemark->hasFocus());
  Type("line");
  Focus(f->dtJoin);
  EXPECT_EQ(ds.FieldByName("Remark")->AsString(), "first\nline");
  f->dtJoin->selectAll();
  // Two-digit years run from 1950 to 2049, so 49 is read as 2049.
  Type("49-6-15");
  SendKey(f->dtJoin, Qt::Key_Return, Qt::NoModifier, "\r");  // Enter moves on and writes
  EXPECT_FALSE(f->dtJoin->hasFocus());
  EXPECT_EQ(ds.FieldByName("JoinDate")->AsDateTime(), Date(2049, 6, 15));
  ds.Post();
  // Index 2 is Sex and index 6 is Qty, by the order of the field definitions.
  EXPECT_EQ(ds.Rows()[0].values[2].AsString(), u"M");
  EXPECT_EQ(ds.Rows()[0].values[6].AsInteger(), 7);

  // A check box or list over a record that cannot be edited stays as it is.
  src.SetAutoEdit(false);
  // The record was posted with Close true, so a refused click has to leave the box checked.
  f->cbClose->click();
  EXPECT_TRUE(f->cbClose->isChecked());
  EXPECT_EQ(ds.State(), dsBrowse);
}

TEST_F(UiTest, DateEditDropsDownACalendarThatWritesThePickedDate) {
  auto f = ShownForm();
  Focus(f->dtJoin);
  SendKey(f->dtJoin, Qt::Key_F4);
  QCalendarWidget* cal = f->dtJoin->Calendar();
  ASSERT_TRUE(cal->isVisible());
  EXPECT_EQ(cal->selectedDate(), QDate(1999, 3, 1));  // opens on the field's date
  EXPECT_EQ(ds.State(), dsBrowse);                   // opening it changes nothing
  // Typed as two digits, 63 would mean 1963; getting 2063 back shows that the picked date does not
  // pass through the two-digit rule.
  emit cal->clicked(QDate(2063, 12, 24));            // beyond the two-digit window
  EXPECT_FALSE(cal->isVisible());
  EXPECT_EQ(ds.State(), dsEdit);
  EXPECT_EQ(ds.FieldByName("JoinDate")->AsDateTime(), Date(2063, 12, 24));
  EXPECT_EQ(f->dtJoin->text(), "2063-12-24");
  ds.Cancel();
  // Typed two-digit years keep their window; a read-only control takes no pick.
  f->dtJoin->SetReadOnly(true);
  // The signal is sent directly, so that the refusal is tested in the handling of the pick and not
  // merely in the opening of the calendar.
  f->dtJoin->ShowCalendar();
  emit cal->activated(QDate(2001, 1, 1));
  EXPECT_EQ(ds.State(), dsBrowse);
  EXPECT_EQ(ds.FieldByName("JoinDate")->AsDateTime(), Date(1999, 3, 1));
  TDateTime d;
  // 50 is the first year of the window and 49 the last; a single 0 gives 2000.
  for (auto [text, y] : {std::pair{"1/2/50", 1950}, {"1/2/49", 2049}, {"1/2/0", 2000}}) {
    ASSERT_TRUE(ReadDate(text, "dd/mm/yy", d));
    EXPECT_EQ(DecodeDate(d).Year, y) << text;
  }
}

TEST_F(UiTest, CalculatorKeypadWorksOutTheSumIntoTheField) {
  auto f = ShownForm();
  TDBCalcEdit* ce = f->ceAmount;
  Focus(ce);
  ce->ShowKeypad();
  QFrame* pad = ce->Keypad();
  ASSERT_TRUE(pad->isVisible());
  // Finds each button by its object name, the calculator's name followed by Key and the character.
  // The assertion returns from this lambda only, so a missing key fails the test and skips the
  // rest of that string.
  auto press = [&](const QString& keys) {
    for (QChar k : keys) {
      auto* b = pad->findChild<QToolButton*>("ceAmountKey" + QString(k));
      ASSERT_NE(b, nullptr) << QString(k).toStdString();
      b->click();
    }
  };
  // Clears the 10.5 shown from the field, or the new sum would be added on to it.
  press("C");
  press("12+3*2");
  EXPECT_EQ(ce->text(), "12+3*2");
  EXPECT_EQ(ds.State(), dsEdit);
  EXPECT_DOUBLE_EQ(ds.FieldByName("Amount")->AsFloat(), 10.5);  // not written before =
  press("=");
  EXPECT_FALSE(pad->isVisible());
  // Multiplication goes first: 12 + 3*2 is 18, not 30.
  EXPECT_DOUBLE_EQ(ds.FieldByName("Amount")->AsFloat(), 18);
  EXPECT_EQ(ce->text(), "18");
  // Keys add to the value being edited; a bad sum is reported and kept.
  ce->ShowKeypad();
  // The text is still 18, so these keys make 18/0. The division is refused, and the field keeps
  // its 18.
  press("/0=");
  EXPECT_EQ(responder.Keys().size(), 1u);
  EXPECT_EQ(ce->text(), "18/0");
  EXPECT_DOUBLE_EQ(ds.FieldByName("Amount")->AsFloat(), 18);
  press("C");
  // Equals on an empty text stores null, not zero.
  press("=");
  EXPECT_TRUE(ds.FieldByName("Amount")->IsNull());
}

TEST_F(UiTest, AnUnboundCalculatorShowsItsAmountInItsFormat) {
  auto f = ShownForm();
  // Declared after the form that is its parent, so it is destroyed first and takes itself off the
  // form's children. The other way round the form would try to delete an object on the stack.
  TDBCalcEdit ce(f.get(), QStringLiteral("ceTendered"));
  ce.SetValue(1234.5);
  EXPECT_EQ(ce.text(), "1234.5");
  ce.SetDisplayFormat(QStringLiteral("#,##0.00"));
  EXPECT_EQ(ce.text(), "1,234.50");
  EXPECT_DOUBLE_EQ(ce.Value(), 1234.5);
  ce.show();
  // Typed: the sum shows in the format on leaving, unless the format would
  // hide part of it.
  for (const auto& [typed, shown, value] :
       {std::tuple{"12.5", "12.50", 12.5}, {"2*3.25", "6.50", 6.5}, {"40.005", "40.005", 40.005}, {"", "", 0.0}}) {
    Focus(&ce);
    ce.selectAll();
    // Deletes the selected text by hand, because the last case types nothing and would leave the
    // old amount standing.
    Press(Qt::Key_Delete);
    Type(QString::fromLatin1(typed));
    Focus(f->EditCode);
    EXPECT_EQ(ce.text(), QString::fromLatin1(shown)) << typed;
    EXPECT_DOUBLE_EQ(ce.Value(), value) << typed;
  }
}

TEST_F(UiTest, LookupComboShowsAndStoresTheKey) {
  auto f = ShownForm();
  EXPECT_EQ(f->lcStaff->text(), "S01");
  Focus(f->lcStaff);
  f->lcStaff->DropDown();
  ASSERT_TRUE(f->lcStaff->ListVisible());
  TDataSetModel* list = f->lcStaff->ListGrid()->DataModel();
  ASSERT_EQ(list->rowCount(), 2);
  EXPECT_EQ(list->index(1, 1).data().toString(), "Ben Wong");
  // The list opens on the stored S01, so one step down reaches S02, and Enter takes it.
  Press(Qt::Key_Down);
  Press(Qt::Key_Return);
  EXPECT_FALSE(f->lcStaff->ListVisible());
  EXPECT_EQ(ds.FieldByName("Staff")->AsString(), "S02");
  EXPECT_EQ(f->lcStaff->text(), "S02");
  // A code of the list typed whole is taken as typed; any other is refused
  // with its message and stays to be put right, the field untouched.
  f->lcStaff->AutoDropDown = false;
  f->lcStaff->selectAll();
  Type("S01");
  Focus(f->EditCode);
  EXPECT_EQ(ds.FieldByName("Staff")->AsString(), "S01");
  // S09 is not in the staff table, so leaving must fail: the field keeps S01 and the focus comes
  // back.
  Focus(f->lcStaff);
  f->lcStaff->selectAll();
  Type("S09");
  Focus(f->EditCode);
  EXPECT_EQ(ds.FieldByName("Staff")->AsString(), "S01");
  EXPECT_EQ(f->lcStaff->text(), "S09");
  ASSERT_EQ(responder.Messages().size(), 1u);
  EXPECT_EQ(responder.Messages()[0].Text, "\"S09\" is not in the list.");
  EXPECT_EQ(QApplication::focusWidget(), f->lcStaff);
  // A combo whose text is a value as typed keeps it.
  f->lcStaff->Style = csDropDown;
  // The refused S09 is still in the control, so with the new style leaving it again is enough to
  // store it.
  Focus(f->EditCode);
  EXPECT_EQ(ds.FieldByName("Staff")->AsString(), "S09");
  // Moves to E02, whose own staff code is S02, so the typed S09 does not linger in the control.
  ds.Next();
  EXPECT_EQ(f->lcStaff->text(), "S02");
}

TEST_F(UiTest, GridEditsACellAndPostsOnTheNextRow) {
  auto f = ShownForm();
  TDBGrid* grid = f->Grid;
  TDataSetModel* model = grid->DataModel();
  ASSERT_EQ(model->rowCount(), 3);
  EXPECT_EQ(model->index(1, 1).data().toString(), "Bob");
  // The grid follows the dataset and the dataset the grid.
  ds.Next();
  EXPECT_EQ(grid->currentIndex().row(), 1);
  // Row 2 is the third record, so the dataset has to land on E03.
  grid->setCurrentIndex(model->index(2, 1));
  EXPECT_EQ(ds.FieldByName("Code")->AsString(), "E03");

  Focus(grid);
  grid->setCurrentIndex(model->index(0, 1));
  EXPECT_EQ(grid->currentIndex().column(), 1);  // a reload keeps the column
  grid->edit(grid->currentIndex());
  QApplication::processEvents();
  // The view makes the cell editor itself, so it is found through the focus and checked to lie
  // inside the grid.
  auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
  ASSERT_NE(editor, nullptr);
  ASSERT_TRUE(grid->isAncestorOf(editor)) << editor->objectName().toStdString();
  editor->setText("Alicia");
  SendKey(editor, Qt::Key_Return, Qt::NoModifier, "\r");
  QApplication::processEvents();  // the view commits a cell editor queued
  EXPECT_THAT(responder.Keys(), ::testing::IsEmpty());
  EXPECT_EQ(ds.State(), dsEdit);
  EXPECT_EQ(model->index(0, 1).data().toString(), "Alicia");
  // The edit has reached the record buffer, which the grid shows, but the stored row keeps the old
  // name until the row is left.
  EXPECT_EQ(ds.Column(1)[0], u"Alice");
  grid->setCurrentIndex(model->index(1, 1));
  EXPECT_EQ(ds.State(), dsBrowse);
  EXPECT_EQ(ds.Column(1)[0], u"Alicia");
  EXPECT_EQ(ds.FieldByName("Code")->AsString(), "E02");

  grid->SetMultiSelect(true);
  // The current row is 1 and is not picked here, so a count of two shows that only selected rows
  // are returned. They come in the order picked, which makes rows[1] the bookmark of E03.
  grid->selectionModel()->select(model->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  grid->selectionModel()->select(model->index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  const auto rows = grid->SelectedRows();
  ASSERT_EQ(rows.size(), 2u);
  ds.GotoBookmark(rows[1]);
  EXPECT_EQ(ds.FieldByName("Code")->AsString(), "E03");
}

TEST_F(UiTest, EscClosesTheFormOrPressesItsCancelButton) {
  auto f = ShownForm();
  Focus(f->EditName);
  int cancels = 0;
  // Nothing closes the form when this button is clicked, so the form staying visible shows that
  // Esc went to the button alone.
  f->SetCancelButton(f->BitBtnCancel);
  QObject::connect(f->BitBtnCancel, &QPushButton::clicked, [&] { ++cancels; });
  SendKey(f->EditName, Qt::Key_Escape);
  EXPECT_EQ(cancels, 1);
  EXPECT_TRUE(f->isVisible());
  // With the button disabled, Esc falls back to closing the form as rejected, and the count stays
  // at 1.
  f->BitBtnCancel->setEnabled(false);
  SendKey(f->EditName, Qt::Key_Escape);
  EXPECT_EQ(cancels, 1);
  EXPECT_FALSE(f->isVisible());
  EXPECT_EQ(f->result(), QDialog::Rejected);
}

TEST_F(UiTest, ModalFormIsCreatedUnderTheBusyCursorAndReleasedWhenClosed) {
  TfmTest* seen = nullptr;
  // Set before the modal call, which does not return until the form closes; the timer fires inside
  // the form's own event loop and sends the Esc that ends it.
  QTimer::singleShot(0, [&] {
    seen = dynamic_cast<TfmTest*>(QApplication::activeModalWidget());
    if (seen) SendKey(seen->focusWidget() ? seen->focusWidget() : seen, Qt::Key_Escape);
  });
  // Both flags start as the opposite of what is expected, so the checks also prove that they were
  // written.
  bool busyWhileCreated = false, busyWhileShown = true;
  // ShowModalForm makes and destroys the form itself, so the probe carries its findings out
  // through references. The second flag is written in the destructor, so its change also shows
  // that the form was released.
  struct Probe : TfmTest {
    Probe(TDataSource* d, TDataSet* s, bool& created, bool& shown) : TfmTest(d, s), shown_(shown) {
      created = cursorWhileCreated == Qt::WaitCursor;
    }
    ~Probe() override { shown_ = cursorWhileShown; }
    bool& shown_;
  };
  EXPECT_EQ(ShowModalForm<Probe>(&src, &staff, busyWhileCreated, busyWhileShown), QDialog::Rejected);
  // The form is destroyed by now, so the pointer may only be compared with null and not followed.
  EXPECT_NE(seen, nullptr);
  EXPECT_TRUE(busyWhileCreated);
  EXPECT_FALSE(busyWhileShown);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(UiTest, CtrlKeysSwitchEveryOpenFormAndBack) {
  auto a = ShownForm();
  auto b = ShownForm();
  EXPECT_EQ(a->windowTitle(), "Employee File");
  Focus(a->EditName);
  // The key goes to one form only, yet both must change: Ctrl+B selects traditional, Ctrl+S
  // simplified and Ctrl+E English.
  SendKey(a->EditName, Qt::Key_B, Qt::ControlModifier);
  for (TfmTest* f : {a.get(), b.get()}) {
    EXPECT_EQ(f->windowTitle(), U("員工檔案"));
    EXPECT_EQ(f->findChild<QLabel*>("Label2")->text(), U("英文名稱"));
    EXPECT_EQ(f->BitBtnSave->text(), U("儲存(&S)"));
    // The item's word follows the language, while the record still holds F.
    EXPECT_EQ(f->cbSex->currentText(), U("女"));
  }
  // Data is not translated, only captions and list items.
  EXPECT_EQ(a->EditName->text(), "Alice");
  SendKey(a->EditName, Qt::Key_S, Qt::ControlModifier);
  EXPECT_EQ(b->windowTitle(), U("员工档案"));
  SendKey(a->EditName, Qt::Key_E, Qt::ControlModifier);
  EXPECT_EQ(a->windowTitle(), "Employee File");
  EXPECT_EQ(b->BitBtnSave->text(), "&Save");
  EXPECT_EQ(ds.State(), dsBrowse);  // the keys typed nothing
}

TEST_F(UiTest, AbortIsSilentAndOtherErrorsReachTheMessageService) {
  auto f = ShownForm();
  // The handler runs inside the button's click, and click() must return normally whatever is
  // thrown. Abort leaves no message, while a platform exception and a standard one each leave one,
  // hence the two messages expected below.
  f->OnSave = [] { Abort(); };
  f->BitBtnSave->click();
  EXPECT_TRUE(responder.Messages().empty());
  f->OnSave = [] { throw Exception(u"Disk full"); };
  f->BitBtnSave->click();
  f->OnSave = [] { throw std::runtime_error("bad state"); };
  f->BitBtnSave->click();
  ASSERT_EQ(responder.Messages().size(), 2u);
  EXPECT_EQ(responder.Messages()[0].Type, mtError);
  EXPECT_EQ(responder.Messages()[0].Text, "Disk full");
  EXPECT_EQ(responder.Messages()[1].Text, "bad state");
  EXPECT_TRUE(f->isVisible());
}

TEST_F(UiTest, ScriptedResponderAnswersQuestionsInTurn) {
  auto f = ShownForm();
  std::vector<TModalResult> answers;
  f->OnSave = [&] {
    answers.push_back(f->siLangRT1.MessageDlg("EditRecord", mtConfirmation, {mbYes, mbNo}, {"E01"}));
  };
  // Two answers are queued for three questions, so that the last question finds the queue empty.
  responder.Answer(mrYes).Answer(mrNo);
  f->BitBtnSave->click();
  MessageDlgText("Saved", mtInformation, {mbOK});  // takes no scripted answer
  f->BitBtnSave->click();
  f->BitBtnSave->click();  // nothing scripted: answered as Esc would, and counted
  // The third No was not scripted: it is what Esc gives for a Yes and No box.
  EXPECT_THAT(answers, ElementsAre(mrYes, mrNo, mrNo));
  // Every message is recorded, the OK box included; that one was given as plain text and so has an
  // empty key.
  EXPECT_THAT(responder.Keys(), ElementsAre("EditRecord", "", "EditRecord", "EditRecord"));
  EXPECT_EQ(responder.Messages()[0].Text, "Do you want to edit record E01?");
  EXPECT_EQ(responder.Unscripted(), 1);
}

TEST_F(UiTest, LookupDialogSearchesByTheChosenField) {
  TDBLookupDialog dlg(&staff, nullptr, "wwLpDlgStaff");
  dlg.AddColumn("StaffCode", 20, "Staff Code");
  dlg.AddColumn("EName", 40, "Name");
  dlg.SetSearchField("EName");
  EXPECT_EQ(dlg.SearchField(), "EName");
  dlg.SearchWord->setText("Ben");
  // Setting the text from code does not emit textEdited, so the signal is sent by hand to start
  // the search.
  emit dlg.SearchWord->textEdited("Ben");
  // No lookup field was set, and the value is still the StaffCode of the record found.
  EXPECT_EQ(dlg.LookupValue(), Variant(u"S02"));
  // Execute blocks, so the click is queued to fire once its event loop runs.
  QTimer::singleShot(0, [&] { dlg.BtnOK->click(); });
  EXPECT_TRUE(dlg.Execute());
  EXPECT_EQ(staff.FieldByName("StaffCode")->AsString(), "S02");
}

// A look-up dialog kept for later reads nothing while hidden, however its
// dataset moves, and shows the dataset as it stands when it opens; rows
// picked in it are still there after it closes.
TEST_F(UiTest, LookupDialogGridFollowsItsDataOnlyWhileShown) {
  TDBLookupDialog dlg(&staff, nullptr, "wwLpDlgStaff");
  dlg.AddColumn("StaffCode", 20, "Staff Code");
  dlg.SetMultiSelect(true);
  QAbstractItemModel* model = dlg.Grid->model();
  int resets = 0;
  QObject::connect(model, &QAbstractItemModel::modelReset, [&] { ++resets; });
  // Moves, a refresh and an added record are all things a following grid would reread for; a
  // hidden one must count no reset and hold no rows.
  staff.Last();
  staff.First();
  staff.Refresh();
  staff.Append();
  staff.FieldByName("StaffCode")->SetAsString("S03");
  staff.Post();
  EXPECT_EQ(resets, 0);
  EXPECT_EQ(model->rowCount(), 0);

  // Placed on the second record before opening, so that the grid has to open on row 1 and not at
  // the top.
  staff.Locate("StaffCode", Variant(u"S02"), {});
  // These checks run while the dialog is open. They are of the kind that carries on after a
  // failure, because returning early would skip the OK click and leave Execute waiting.
  QTimer::singleShot(0, [&] {
    EXPECT_EQ(model->rowCount(), 3);
    EXPECT_EQ(dlg.Grid->currentIndex().row(), 1);
    EXPECT_EQ(model->data(model->index(2, 0)).toString(), "S03");
    dlg.Grid->selectionModel()->select(model->index(1, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
    dlg.BtnOK->click();
  });
  EXPECT_TRUE(dlg.Execute());
  // Opening the dialog may reset the model, so the count starts afresh for the moves made after
  // closing.
  resets = 0;
  staff.First();
  staff.Next();
  EXPECT_EQ(resets, 0);
  ASSERT_EQ(dlg.SelectedRows().size(), 1u);
  staff.GotoBookmark(dlg.SelectedRows()[0]);
  EXPECT_EQ(staff.FieldByName("StaffCode")->AsString(), "S02");
}

// The format settles the order of day and month, not the separator: 12/25/07 is a December date
// under mm/dd/yy, and 31-12-99 is read under a format written with slashes. With an empty format
// the year comes first, and eight digits need no separators. Years of four digits are taken as
// they stand, as 1949 shows.
TEST(ReadDate, TwoDigitYearsLieIn1950To2049) {
  const struct {
    const char* text;
    const char* format;
    int y, m, d;
  } cases[] = {
      {"1/2/49", "dd/mm/yyyy", 2049, 2, 1},  {"01/02/50", "dd/mm/yyyy", 1950, 2, 1},
      {"31-12-99", "dd/mm/yy", 1999, 12, 31}, {"00-1-1", "", 2000, 1, 1},
      {"2049-12-31", "", 2049, 12, 31},      {"1949/1/1", "yyyy/m/d", 1949, 1, 1},
      {"20240229", "", 2024, 2, 29},         {"12/25/07", "mm/dd/yy", 2007, 12, 25},
  };
  for (const auto& c : cases) {
    TDateTime d;
    ASSERT_TRUE(ReadDate(c.text, c.format, d)) << c.text;
    EXPECT_EQ(d, Date(c.y, c.m, c.d)) << c.text;
  }
  TDateTime d;
  // Blank text is not an error: the function returns false and does not throw.
  EXPECT_FALSE(ReadDate("  ", "", d));
  // Refused in turn: a day February does not have, a month 13, a date of two parts, letters, and a
  // date of four parts.
  for (const char* bad : {"31/02/20", "2020-13-01", "12/25", "abc", "1/2/3/4"})
    EXPECT_THROW(ReadDate(bad, "dd/mm/yyyy", d), EConvertError) << bad;
}

// A box that shows the time of day takes back the text it shows; a box of
// dates alone still refuses a time.
TEST(ReadDate, AFormatWithTheTimeReadsItBack) {
  TDateTime d;
  ASSERT_TRUE(ReadDate("2018-03-31 10:05", "yyyy-mm-dd hh:nn", d));
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss", d), "2018-03-31 10:05:00");
  // The time may be left out even though the format has one; the result is then midnight of that
  // day.
  ASSERT_TRUE(ReadDate("2018-03-31", "yyyy-mm-dd hh:nn", d));
  EXPECT_EQ(d, Date(2018, 3, 31));
  // The hour ends at 23 and the minute at 59, and an hour of three digits is refused.
  for (const char* bad : {"2018-03-31 24:00", "2018-03-31 10:60", "2018-03-31 100:00"})
    EXPECT_THROW(ReadDate(bad, "yyyy-mm-dd hh:nn", d), EConvertError) << bad;
  EXPECT_THROW(ReadDate("2018-03-31 10:05", "yyyy-mm-dd", d), EConvertError);
}

// The two notations give 0 and 9 opposite meanings: in the classic mask 0 is a required digit and
// 9 an optional one, in Qt's the reverse, so 99/99/00 becomes 00/00/99. The leading exclamation
// mark is dropped. The second part tells whether the literals are saved, and the third is the
// blank character.
TEST(EditMask, ClassicMasksBecomeInputMasks) {
  TEditMask m = ParseEditMask("!99/99/00;1;_");
  EXPECT_EQ(m.inputMask, "00/00/99;_");
  EXPECT_TRUE(m.saveLiterals);
  m = ParseEditMask("(999) 000-0000;0;*");
  EXPECT_EQ(m.inputMask, "(000) 999-9999;*");
  EXPECT_FALSE(m.saveLiterals);
  // With literals not saved, brackets, space and hyphen are taken out and only the ten digits
  // remain.
  EXPECT_EQ(MaskedValue(m, "(123) 456-7890"), "1234567890");
  // A required letter L becomes A and a required letter or digit A becomes N, so L has to be told
  // apart from the A it turns into.
  EXPECT_EQ(ParseEditMask(">LL-A;1; ").inputMask, ">AA-N; ");
  EXPECT_EQ(ParseEditMask("").inputMask, "");
}

TEST(EvaluateSum, WorksOutWhatACalculatorWould) {
  EXPECT_DOUBLE_EQ(EvaluateSum("12.5*3"), 37.5);
  EXPECT_DOUBLE_EQ(EvaluateSum("(100-15)/2"), 42.5);
  // The comma is read as a thousands separator, so this is -2 + 1000 = 998.
  EXPECT_DOUBLE_EQ(EvaluateSum("-2+1,000"), 998);
  EXPECT_DOUBLE_EQ(EvaluateSum(" 7 "), 7);
  // A division by zero, a missing operand, a letter and an unclosed bracket all raise an error
  // instead of giving a number.
  for (const char* bad : {"1/0", "2+", "x", "(1"}) EXPECT_THROW(EvaluateSum(bad), EConvertError) << bad;
}

TEST_F(UiTest, ProgressWindowHasOneBar) {
  TfmProStatus w;
  EXPECT_EQ(w.size(), QSize(363, 34));
  w.show();
  // No event loop is started here; Step alone has to bring the bar and the caption up to date.
  w.Step(40, "Creating tables");
  EXPECT_EQ(w.findChild<QProgressBar*>("ProgressBar1")->value(), 40);
  EXPECT_EQ(w.windowTitle(), "Creating tables");
}

TEST_F(UiTest, PicturesOfTheFormInEachLanguage) {
  auto f = ShownForm();
  f->resize(520, 640);
  QDir().mkpath(QVS_SCREENSHOT_DIR);
  // Indexed by the language constant, so the order must follow those constants; the empty entry
  // fills index 0, which the loop does not use.
  const char* names[] = {"", "english", "traditional", "simplified"};
  for (int lang : {langEnglish, langTraditional, langSimplified}) {
    LangDispatcher().SetActiveLanguage(lang);
    // Lets the form finish its pending layout and painting in the new language before the picture
    // is taken.
    QApplication::processEvents();
    const QString path = QStringLiteral(QVS_SCREENSHOT_DIR "/test_form_%1.png").arg(names[lang]);
    ASSERT_TRUE(f->grab().save(path)) << path.toStdString();
  }
  // The Chinese texts are drawn with the form font, which has their glyphs.
  EXPECT_TRUE(QFontMetrics(f->font()).inFont(QChar(0x54E1)));  // 員
  // QFontInfo reports the font really in use, not the one asked for, so this fails on a machine
  // where the form font is replaced by another.
  EXPECT_EQ(QFontInfo(f->font()).family(), "WenQuanYi Micro Hei");
}

}  // namespace
