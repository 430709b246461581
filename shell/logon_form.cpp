/*
 * Asks for a user name and password, checks them against the users table of the data module and,
 * when they match, stores the user's id in UserId before accepting. Showing the window opens that
 * table, writes a first administrator if it is empty and proposes a name. The table's current
 * record is shared state: the log-on handler locates it, and the password dialog then changes that
 * same record without looking it up again. Typed names and passwords go through CapitalsOf before
 * they are looked up, checked or hashed. A failed check shows a message and leaves through Abort,
 * so accept() is not reached.
 */
#include "shell/logon_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "core/base/app_globals.h"
#include "shell/caps_edit.h"
#include "core/company/data_module.h"
#include "shell/main_form.h"
#include "core/base/settings_file.h"
#include "core/base/program_environment.h"
#include "core/company/user_password.h"
#include "platform/data/fields.h"
#include "platform/lang/si_lang_dispatcher.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/exception.h"

// The constructor does not set this pointer; the destructor clears it. LogOnAgain tests it for
// null before showing the window.
TfmLogon* fmLogon = nullptr;

namespace {

// Both pictures are brought to exactly this size, and the window is fixed to it. The layout
// margins are chosen against it: 500 less 90 on each side leaves 320 pixels for the controls.
constexpr int kWidth = 500;
constexpr int kHeight = 373;

Variant TextValue(const QString& Text) { return Variant(Text.toStdU16String()); }

// The picture the window is drawn on when no picture file replaces it.
QPixmap BuiltInPicture() {
  QPixmap Picture(kWidth, kHeight);
  QPainter P(&Picture);
  QLinearGradient Sky(0, 0, 0, kHeight);
  Sky.setColorAt(0, QColor(0x1f, 0x4e, 0x8c));
  Sky.setColorAt(1, QColor(0x6f, 0xa8, 0xdc));
  P.fillRect(Picture.rect(), Sky);
  P.setPen(QPen(QColor(0xff, 0xff, 0xff, 0x60), 2));
  // Pulled in from the edge because the pen is two pixels wide and half of its stroke falls
  // outside the rectangle.
  P.drawRect(Picture.rect().adjusted(1, 1, -2, -2));
  QFont Font = P.font();
  Font.setPixelSize(34);
  Font.setBold(true);
  P.setFont(Font);
  P.setPen(Qt::white);
  P.drawText(QRect(0, 22, kWidth, 50), Qt::AlignHCenter | Qt::AlignVCenter, QStringLiteral("Tillmora"));
  Font.setPixelSize(15);
  Font.setBold(false);
  // The painter holds its own copy of the font, so a change to Font has no effect until it is set
  // again.
  P.setFont(Font);
  P.drawText(QRect(0, 72, kWidth, 24), Qt::AlignHCenter | Qt::AlignVCenter, QStringLiteral("Retailing System"));
  return Picture;
}

void SetStored(TField* Field, const QString& Text) { Field->SetAsString(Text); }

}  // namespace

// Stands outside the unnamed namespace because Q_INIT_RESOURCE cannot be used inside a namespace.
static void InitCompanyLogonResources() {
  // A static build may drop the resource's registration; ask for it.
  Q_INIT_RESOURCE(company_logon);
}

// Both constructors call this while passing arguments to TForm, so the resource is registered
// before the base class receives the path.
static QString TextsAt(const char* Path) {
  InitCompanyLogonResources();
  return QString::fromLatin1(Path);
}

// Keeps a reference to Dm, which must therefore outlive the window.
TfmLogon::TfmLogon(Tdm& Dm, QWidget* parent)
    : TForm(parent, TextsAt(":/core/logon_form.lang"), QStringLiteral("fmLogon")), FDm(Dm) {
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
  setFixedSize(kWidth, kHeight);
  setAttribute(Qt::WA_TranslucentBackground, false);

  auto* Outer = new QVBoxLayout(this);
  Outer->setContentsMargins(90, 120, 90, 30);
  auto* Grid = new QGridLayout;
  Outer->addLayout(Grid);
  // Labels get an object name but no text here; TranslateControls runs once all the controls
  // exist. The text colour is white to stand out on the picture.
  auto MakeLabel = [this](const char* Name) {
    auto* L = new QLabel(this);
    L->setObjectName(QString::fromLatin1(Name));
    QPalette White = L->palette();
    White.setColor(QPalette::WindowText, Qt::white);
    L->setPalette(White);
    return L;
  };
  Label1 = MakeLabel("Label1");
  Label2 = MakeLabel("Label2");
  Label3 = MakeLabel("Label3");
  Label4 = MakeLabel("Label4");
  UserName = new TCapsEdit(this, QStringLiteral("UserName"));
  UserName->setMaxLength(25);
  UserPIN = new TCapsEdit(this, QStringLiteral("UserPIN"));
  UserPIN->setMaxLength(20);
  UserPIN->setEchoMode(QLineEdit::Password);
  ChangePIN = new QCheckBox(this);
  ChangePIN->setObjectName(QStringLiteral("ChangePIN"));
  cbLanguage = new QComboBox(this);
  cbLanguage->setObjectName(QStringLiteral("cbLanguage"));
  // The order is fixed by the language numbers, which start at 1 while the box counts from 0:
  // Simplified Chinese is index 2 and language 3. A new language has to go in at the matching
  // place.
  cbLanguage->addItems(
      {QStringLiteral("English"), QStringLiteral("Traditional Chinese"), QStringLiteral("Simplified Chinese")});
  Grid->addWidget(Label1, 0, 0);
  Grid->addWidget(UserName, 0, 1, 1, 2);
  Grid->addWidget(Label2, 1, 0);
  Grid->addWidget(UserPIN, 1, 1);
  auto* PinRow = new QHBoxLayout;
  PinRow->addWidget(ChangePIN);
  PinRow->addWidget(Label4);
  Grid->addLayout(PinRow, 1, 2);
  Grid->addWidget(Label3, 2, 0);
  Grid->addWidget(cbLanguage, 2, 1, 1, 2);
  Outer->addStretch(1);
  auto* Buttons = new QHBoxLayout;
  BitBtnOk = new QPushButton(this);
  BitBtnOk->setObjectName(QStringLiteral("BitBtnOk"));
  BitBtnOk->setDefault(true);
  BitBtnCancel = new QPushButton(this);
  BitBtnCancel->setObjectName(QStringLiteral("BitBtnCancel"));
  Buttons->addStretch(1);
  Buttons->addWidget(BitBtnOk);
  Buttons->addWidget(BitBtnCancel);
  Outer->addLayout(Buttons);
  SetCancelButton(BitBtnCancel);
  setTabOrder(UserName, UserPIN);
  setTabOrder(UserPIN, ChangePIN);
  setTabOrder(ChangePIN, cbLanguage);
  setTabOrder(cbLanguage, BitBtnOk);
  setTabOrder(BitBtnOk, BitBtnCancel);

  Connect(BitBtnOk, &QPushButton::clicked, [this] { BitBtnOkClick(); });
  Connect(BitBtnCancel, &QPushButton::clicked, [this] { reject(); });
  // Only the user's own choice switches the language: the box refilled in
  // the new language must not switch it again.
  Connect(cbLanguage, &QComboBox::activated, [](int Index) { LangDispatcher().SetActiveLanguage(Index + 1); });
  // Follows a language change made elsewhere. setCurrentIndex does not emit activated, so this
  // cannot loop back into SetActiveLanguage.
  siLangRT1.OnChangeLanguage = [this](TsiCustomLang*) { cbLanguage->setCurrentIndex(siLangRT1.ActiveLanguage() - 1); };
  TranslateControls();
  cbLanguage->setCurrentIndex(siLangRT1.ActiveLanguage() - 1);

  // The picture of the point-of-sale edition, when it is there.
  FPicture = BuiltInPicture();
  const QString Program = CapitalsOf(QFileInfo(StartedAs()).fileName());
  // The name is appended as it is, so ProgramFolder has to end with a separator.
  const QString PictureFile = FDm.Settings().ProgramFolder + QStringLiteral("QVSLogon.bmp");
  if (Program == QStringLiteral("QVS") && QFileInfo::exists(PictureFile)) {
    QPixmap Loaded(PictureFile);
    // A file that cannot be read as a picture leaves the built-in one in place. Scaling ignores
    // the proportions so that the whole window is covered.
    if (!Loaded.isNull()) FPicture = Loaded.scaled(kWidth, kHeight);
  }
  // Puts the window's centre on the screen's: with 1920 by 1080 available from 0,0 the centres are
  // 959,539 and 249,186, so the corner goes to 710,353.
  if (QScreen* Screen = QGuiApplication::primaryScreen()) move(Screen->availableGeometry().center() - rect().center());
}

TfmLogon::~TfmLogon() {
  // Clears the pointer only if it is this window's, so destroying a second instance does not lose
  // the first.
  if (fmLogon == this) fmLogon = nullptr;
}

// The settings' own profile comes first, then the main window's. The result is null when there is
// neither, and Setting checks for that.
TProInifile* TfmLogon::Profile() const {
  if (FDm.Settings().Profile != nullptr) return FDm.Settings().Profile;
  return MainForm != nullptr ? &MainForm->Profile1 : nullptr;
}

// Gives an empty string when there is no profile, which the callers treat like a missing entry and
// replace with a default. The section and entry stay selected on the shared profile object
// afterwards.
QString TfmLogon::Setting(const QString& Section, const QString& Key) const {
  TProInifile* P = Profile();
  if (P == nullptr) return {};
  P->SetSection(Section);
  P->SetEntry(Key);
  return P->Text();
}

void TfmLogon::paintEvent(QPaintEvent* event) {
  TForm::paintEvent(event);
  QPainter P(this);
  // Drawn after the base class so that it covers the background; the child controls paint later
  // and stay on top.
  P.drawPixmap(0, 0, FPicture);
}

// Without a frame the window is moved by its picture.
void TfmLogon::mousePressEvent(QMouseEvent* event) {
  // Remembers where inside the window the button went down: a press at 800,400 on a window at
  // 710,353 gives 90,47. Moving to 850,420 then puts the corner at 760,373.
  if (event->button() == Qt::LeftButton) FDragFrom = event->globalPosition().toPoint() - frameGeometry().topLeft();
  TForm::mousePressEvent(event);
}

void TfmLogon::mouseMoveEvent(QMouseEvent* event) {
  // Move events carry no single button, so the held ones are tested through buttons().
  if (event->buttons() & Qt::LeftButton) move(event->globalPosition().toPoint() - FDragFrom);
  TForm::mouseMoveEvent(event);
}

void TfmLogon::FormShow() {
  QString Proposed = Setting(QStringLiteral("COMMON"), QStringLiteral("LastLogon"));
  // ADMIN is also the id CreateAdmin writes, so a new company opens with a name that exists.
  if (Proposed.isEmpty()) Proposed = QStringLiteral("ADMIN");
  UserName->setText(Proposed);
  cbLanguage->setCurrentIndex(siLangRT1.ActiveLanguage() - 1);
  if (!FDm.users.Active()) FDm.users.Open();
  // The table must be open before it is tested. An existing user of any kind keeps the
  // administrator from being written.
  if (FDm.users.IsEmpty()) CreateAdmin();
  if (!UserName->text().isEmpty())
    UserPIN->setFocus();
  else
    UserName->setFocus();
}

bool TfmLogon::FormKeyDown(QKeyEvent* event) {
  // The password is the last thing typed to log on: Enter there presses
  // OK rather than walking on through the check box and the language
  // box. Elsewhere Enter moves to the next control.
  const Qt::KeyboardModifiers Mods = event->modifiers() & ~Qt::KeypadModifier;
  // Qt marks the keypad's Enter with KeypadModifier, which is masked out above so that both keys
  // act alike. Enter with Shift or Ctrl is not taken here.
  if (Mods == Qt::NoModifier && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
      focusWidget() == UserPIN) {
    BitBtnOk->click();
    return true;
  }
  return false;
}

// The same window object can be shown again, so no password or ticked box may be left from the
// last time; FormShow fills in the name anew.
void TfmLogon::FormClose() {
  UserName->clear();
  UserPIN->clear();
  ChangePIN->setChecked(false);
}

void TfmLogon::CreateAdmin() {
  // The first password is a setting with the historical default, so that
  // a site can hand out new companies without the well-known one.
  QString First = Setting(QStringLiteral("LOGON"), QStringLiteral("FirstAdminPassword"));
  if (First.isEmpty()) First = QStringLiteral("WELK");
  // Put in capitals because BitBtnOkClick does the same to what is typed: a setting of abc is
  // hashed as ABC, and abc typed later matches it.
  WriteRecord(QStringLiteral("ADMIN"), QString(), QString(), CapitalsOf(First), u'U', true);
}

// Updates the record with this id or appends one, overwriting the password and rights of an
// existing user. Passwd is expected in clear and already in capitals, since it is hashed here
// without further change.
void TfmLogon::WriteRecord(const QString& UserID, const QString& EName, const QString& CName, const QString& Passwd,
                           QChar AType, bool Admin) {
  (void)CName;  // the users table has no column for it
  TVODTable& Users = FDm.users;
  if (!Users.Active()) Users.Open();
  if (Users.Locate(QStringLiteral("USERID"), TextValue(UserID), {})) {
    Users.Edit();
  } else {
    Users.Append();
  }
  try {
    SetStored(Users.FieldByName(QStringLiteral("USERID")), UserID);
    SetStored(Users.FieldByName(QStringLiteral("EName")), EName);
    SetStored(Users.FieldByName(QStringLiteral("PASSWD")), HashUserPassword(Passwd));
    SetStored(Users.FieldByName(QStringLiteral("UTYPE")), QString(AType));
    SetStored(Users.FieldByName(QStringLiteral("ADMINISTRATOR")), Admin ? QStringLiteral("Y") : QStringLiteral("N"));
    Users.FieldByName(QStringLiteral("ACCESSDATE"))->SetAsVariant(Variant(Now()));
    Users.Post();
  } catch (...) {
    // Takes the table out of edit or insert state before the error travels on, so the half-filled
    // record is dropped.
    Users.Cancel();
    throw;
  }
}

void TfmLogon::BitBtnOkClick() {
  TVODTable& Users = FDm.users;
  if (!Users.Active()) Users.Open();
  const QString Name = CapitalsOf(UserName->text());
  if (!Users.Locate(QStringLiteral("USERID"), TextValue(Name), {})) {
    siLangRT1.MessageDlg(QStringLiteral("NoUser"), mtWarning, {mbOK});
    UserName->setFocus();
    UserName->selectAll();
    // Must leave the handler: without a located record the code below would check the password of
    // whichever user happens to be current.
    Abort();
  }
  TField* Stored = Users.FieldByName(QStringLiteral("PASSWD"));
  const QString Typed = CapitalsOf(UserPIN->text());
  if (!UserPasswordMatches(Typed, Stored->AsString())) {
    siLangRT1.MessageDlg(QStringLiteral("WrongPass"), mtWarning, {mbOK});
    UserPIN->setFocus();
    UserPIN->selectAll();
    Abort();
  }
  // Reached only after a match, so Typed is known to be right and its hash can take the place of
  // the stored text. Later log-ons find a hash and skip this step.
  if (!IsUserPasswordHash(Stored->AsString())) {
    // A password kept in clear by older data goes as soon as it is known.
    Users.Edit();
    try {
      Stored->SetAsString(HashUserPassword(Typed));
      Users.Post();
    } catch (...) {
      Users.Cancel();
      throw;
    }
  }
  // The dialog works on the record located above, so nothing may move the table in between. Its
  // result is not used: cancelling it keeps the old password and the log-on goes on.
  if (ChangePIN->isChecked()) ShowModalForm<TPWChangeDlg>(FDm);
  // Set before accept() so that a caller seeing mrOk, such as LogOnAgain, already finds the new
  // user.
  UserId = Users.FieldByName(QStringLiteral("USERID"))->AsString();
  accept();
}

// ----- password dialog

TPWChangeDlg::TPWChangeDlg(Tdm& Dm, QWidget* parent)
    : TForm(parent, TextsAt(":/core/password_dialog.lang"), QStringLiteral("PWChangeDlg")), FDm(Dm) {
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  auto* Grid = new QGridLayout(this);
  // Label and Edit are references to the member pointers, so each call fills two members; Line is
  // the grid row.
  auto Row = [&](QLabel*& Label, const char* LabelName, TCapsEdit*& Edit, const char* EditName, int Line) {
    Label = new QLabel(this);
    Label->setObjectName(QString::fromLatin1(LabelName));
    Edit = new TCapsEdit(this, QString::fromLatin1(EditName));
    // The same limit as UserPIN in the log-on window; a longer password set here could not be
    // typed there.
    Edit->setMaxLength(20);
    // No password is shown on screen, the old one included.
    Edit->setEchoMode(QLineEdit::Password);
    Label->setBuddy(Edit);
    Grid->addWidget(Label, Line, 0);
    Grid->addWidget(Edit, Line, 1);
  };
  Row(Label1, "Label1", OldPIN, "OldPIN", 0);
  Row(Label2, "Label2", NewPIN, "NewPIN", 1);
  Row(Label3, "Label3", Verify, "Verify", 2);
  auto* Buttons = new QHBoxLayout;
  OKBtn = new QPushButton(this);
  OKBtn->setObjectName(QStringLiteral("OKBtn"));
  OKBtn->setDefault(true);
  CancelBtn = new QPushButton(this);
  CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
  Buttons->addStretch(1);
  Buttons->addWidget(OKBtn);
  Buttons->addWidget(CancelBtn);
  Grid->addLayout(Buttons, 3, 0, 1, 2);
  SetCancelButton(CancelBtn);
  Connect(OKBtn, &QPushButton::clicked, [this] { OKBtnClick(); });
  Connect(CancelBtn, &QPushButton::clicked, [this] { reject(); });
  TranslateControls();
  // Comes after TranslateControls because the size hint depends on the texts. The width is at
  // least 300, and the height follows the layout.
  setFixedSize(sizeHint().expandedTo(QSize(300, 0)));
  if (QScreen* Screen = QGuiApplication::primaryScreen()) move(Screen->availableGeometry().center() - rect().center());
}

void TPWChangeDlg::FormShow() {
  // The old password is asked first; typing starts there.
  OldPIN->setFocus();
}

bool TPWChangeDlg::FormKeyDown(QKeyEvent* event) {
  // Enter walks the three fields and presses the button it reaches, as in
  // the log-on window; walking on from OK would never confirm the change.
  const Qt::KeyboardModifiers Mods = event->modifiers() & ~Qt::KeypadModifier;
  if (Mods == Qt::NoModifier && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
    // The test leaves only the two push buttons, which is what the cast relies on.
    if (focusWidget() == OKBtn || focusWidget() == CancelBtn)
      static_cast<QPushButton*>(focusWidget())->click();
    else
      focusNextChild();
    return true;
  }
  return false;
}

// Expects the users table to be open on the record to change, as BitBtnOkClick leaves it.
void TPWChangeDlg::OKBtnClick() {
  TVODTable& Users = FDm.users;
  TField* Stored = Users.FieldByName(QStringLiteral("PASSWD"));
  if (!UserPasswordMatches(CapitalsOf(OldPIN->text()), Stored->AsString())) {
    siLangRT1.MessageDlg(QStringLiteral("WrongPass"), mtWarning, {mbOK});
    OldPIN->setFocus();
    Abort();
  }
  // Compared as they stand in the boxes; capitals are applied only when the password is hashed.
  if (NewPIN->text() != Verify->text()) {
    siLangRT1.MessageDlg(QStringLiteral("WrongVer"), mtWarning, {mbOK});
    Verify->setFocus();
    Abort();
  }
  Users.Edit();
  try {
    Stored->SetAsString(HashUserPassword(CapitalsOf(Verify->text())));
    Users.Post();
  } catch (...) {
    // Leaves edit state with the old password kept, and the rethrow skips accept().
    Users.Cancel();
    throw;
  }
  accept();
}
