/*
 * Builds a modal message window, fills it, and passes what was typed to a TMailHandOff.
 * Construction runs in a fixed order: controls, texts, stored place, then the choice of a way to
 * send, which may refuse the window. Sending checks the recipients, gathers a TMailMessage and
 * closes the window only when the hand-off returns without an exception. The three look-up buttons
 * share one query, opened at the first use and closed with the window. The window's place is read
 * during construction and written back by the destructor.
 */
#include "exchange/mail_form.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/company/data_module.h"
#include "core/base/settings_file.h"
#include "exchange/exchange_texts.h"
#include "core/company/program_settings.h"
#include "platform/data/fields.h"
#include "platform/rtl/text.h"
#include "platform/ui/busy_cursor.h"
#include "platform/ui/lookup_dialog.h"

namespace {

// The designed size, which RestorePlace also uses as the lower limit for a stored one.
constexpr int kWidth = 560;
constexpr int kHeight = 480;
// How much of a stored place must lie on a screen for the window to be
// found there: its caption's height and a little of its width.
constexpr int kVisibleWidth = 120;
constexpr int kVisibleHeight = 30;

const QString kPlaceSection = QStringLiteral("Send Mail");

// Text of nothing but blanks counts as empty, so three spaces in "To:" are no recipient.
bool IsBlankText(const QString& text) { return Trim(text.toStdU16String()).empty(); }

// Returns the widget with its own type, so creating, naming and assigning fit in one expression.
// The tests identify the focused edit by this name.
template <class W>
W* Named(W* widget, const char* name) {
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

// In a dialog a push button is auto-default unless told otherwise, and Enter in an edit could then
// press it. Turning that off leaves Enter free to move between the edits.
QPushButton* Button(QWidget* parent, const char* name) {
  auto* button = Named(new QPushButton(parent), name);
  button->setAutoDefault(false);
  return button;
}

// The null test must come first, because the window can be made before a data module exists.
bool CompanyOpen() { return dm != nullptr && dm->dbKRV.Connected(); }

// The stored integer of a key, when it is one.
bool ReadInt(TProInifile& profile, const char* key, int& value) {
  // The caller must have chosen the section. On a missing or non-numeric text toInt sets value to
  // 0 and the result is false, so value counts only after true: " 37 " gives 37, "3x" gives false.
  profile.SetEntry(QString::fromLatin1(key));
  bool ok = false;
  value = profile.Text().trimmed().toInt(&ok);
  return ok;
}

}  // namespace

TfmSendMail2::TfmSendMail2(QWidget* owner)
    : TForm(owner, ExchangeTextTable("send_mail2"), QStringLiteral("fmSendMail2")) {
  // The order matters: translation and placing need the controls, and FormCreate comes last
  // because it may show a message. Until then handOff_ is null, so a caption set earlier has no
  // client name.
  BuildControls();
  siLangRT1.OnChangeLanguage = [this](TsiCustomLang*) { siLangRT1ChangeLanguage(); };
  TranslateControls();
  RestorePlace();
  FormCreate();
}

TfmSendMail2::~TfmSendMail2() {
  // No exception leaves a destructor: a place that cannot be stored is
  // reported and the window goes all the same.
  Guarded([&] { StorePlace(); });
  // Guarded apart from StorePlace, so a failure to write the settings does not keep the query from
  // being closed.
  Guarded([&] {
    if (quClient.Active()) quClient.Close();
  });
}

void TfmSendMail2::BuildControls() {
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  // The user cannot resize the window; RestorePlace may replace this size with a stored, larger
  // one.
  setFixedSize(kWidth, kHeight);
  auto* layout = new QVBoxLayout(this);
  auto* fields = new QGridLayout;
  // The last three parameters are references to the form's member pointers, so each call fills in
  // one row's button, edit and look-up.
  auto recipientRow = [&](int row, const char* buttonName, const char* editName, const char* lookupName,
                          QPushButton*& button, QLineEdit*& edit, QToolButton*& lookup) {
    button = Button(this, buttonName);
    edit = Named(new QLineEdit(this), editName);
    lookup = Named(new QToolButton(this), lookupName);
    lookup->setText(QStringLiteral("..."));
    // Clicking the look-up leaves the focus where it was; sbToClick itself moves it to the edit.
    lookup->setFocusPolicy(Qt::NoFocus);
    fields->addWidget(button, row, 0);
    fields->addWidget(edit, row, 1);
    fields->addWidget(lookup, row, 2);
  };
  recipientRow(0, "BitBtnTo", "edTo", "sbTo", BitBtnTo, edTo, sbTo);
  recipientRow(1, "BitBtnCC", "edCC", "sbCC", BitBtnCC, edCC, sbCC);
  recipientRow(2, "BitBtnBCC", "edBCC", "sbBCC", BitBtnBCC, edBCC, sbBCC);
  lbSubject = Named(new QLabel(this), "lbSubject");
  edSubject = Named(new QLineEdit(this), "edSubject");
  lbSubject->setBuddy(edSubject);
  fields->addWidget(lbSubject, 3, 0);
  fields->addWidget(edSubject, 3, 1, 1, 2);
  lbMessage = Named(new QLabel(this), "lbMessage");
  memoBody = Named(new QPlainTextEdit(this), "memoBody");
  lbMessage->setBuddy(memoBody);
  fields->addWidget(lbMessage, 4, 0, Qt::AlignTop);
  fields->addWidget(memoBody, 4, 1, 1, 2);
  // The stretch of 1 gives spare height to the fields, and so to the message, while the attachment
  // list keeps its 90 pixels.
  layout->addLayout(fields, 1);

  gbAttachments = Named(new QGroupBox(this), "gbAttachments");
  auto* group = new QVBoxLayout(gbAttachments);
  lvAttachments = Named(new QListWidget(gbAttachments), "lvAttachments");
  // Lets several rows be marked with Ctrl or Shift; lvAttachmentsKeyDown removes them together.
  lvAttachments->setSelectionMode(QAbstractItemView::ExtendedSelection);
  lvAttachments->setViewMode(QListView::ListMode);
  lvAttachments->setFixedHeight(90);
  group->addWidget(lvAttachments);
  layout->addWidget(gbAttachments);

  auto* buttons = new QHBoxLayout;
  BitBtnAttachments = Button(this, "BitBtnAttachments");
  BitBtnSend = Button(this, "BitBtnSend");
  BitBtnCancel = Button(this, "BitBtnCancel");
  buttons->addWidget(BitBtnAttachments);
  buttons->addStretch();
  buttons->addWidget(BitBtnSend);
  buttons->addWidget(BitBtnCancel);
  layout->addLayout(buttons);

  SetCancelButton(BitBtnCancel);
  Connect(BitBtnSend, &QPushButton::clicked, [this] { BitBtnSendClick(); });
  Connect(BitBtnAttachments, &QPushButton::clicked, [this] { BitBtnAttachmentsClick(); });
  Connect(BitBtnCancel, &QPushButton::clicked, [this] { reject(); });
  // All three share one handler. The button is captured by value, since the loop variable is gone
  // by the time of a click, and EditOf turns it into the matching edit.
  for (QToolButton* lookup : {sbTo, sbCC, sbBCC})
    Connect(lookup, &QToolButton::clicked, [this, lookup] { sbToClick(lookup); });
}

void TfmSendMail2::FormCreate() {
  handOff_ = std::make_unique<TMailHandOff>(ProgramMailSettings());
  // One way to the mail program, without an address book of its own.
  ExtMAPI = false;
  for (QPushButton* book : {BitBtnTo, BitBtnCC, BitBtnBCC}) book->setEnabled(false);
  // Decided once, at creation. A company may be closed while the window is open, which is why
  // sbToClick asks again.
  for (QToolButton* lookup : {sbTo, sbCC, sbBCC}) lookup->setEnabled(CompanyOpen());
  // The window cannot be rejected here, as its modal loop has not started. The flag leaves that to
  // FormShow, and Send is disabled for the time between.
  if (handOff_->Way() == TMailWay::None) {
    siLangRT1.MessageDlg(QStringLiteral("NoMailClient"), mtWarning, {mbOK});
    BitBtnSend->setEnabled(false);
    closeAtOnce_ = true;
    return;
  }
  BitBtnSend->setEnabled(true);
  // Done again now that handOff_ exists, so the caption gains the client's name, such as "New
  // Message - fake-mail".
  siLangRT1ChangeLanguage();
}

// Empty while handOff_ is not yet made, which siLangRT1ChangeLanguage takes as a caption without a
// suffix.
QString TfmSendMail2::MailClientName() const { return handOff_ ? handOff_->ClientName() : QString(); }

void TfmSendMail2::siLangRT1ChangeLanguage() {
  const QString caption = siLangRT1.GetText(QStringLiteral("fmSendMail2.Caption"));
  const QString client = MailClientName();
  setWindowTitle(client.isEmpty() ? caption : caption + QStringLiteral(" - ") + client);
}

void TfmSendMail2::FormShow() {
  // StorePlace relies on this flag: a window made and dropped without being shown leaves the
  // stored place alone.
  shown_ = true;
  // The window was refused at creation; it goes once its modal loop runs.
  if (closeAtOnce_) QMetaObject::invokeMethod(this, &QDialog::reject, Qt::QueuedConnection);
}

void TfmSendMail2::FormClose() {
  // The next look-up after this opens the query anew. The destructor repeats the step for a window
  // destroyed without closing.
  if (quClient.Active()) quClient.Close();
}

// ----- attachments

void TfmSendMail2::AddFileAttachment(const QString& fileName) {
  // Giving the list as parent appends the row and makes the list its owner. Only the bare name is
  // shown, so the full path goes into UserRole, which is what gets sent.
  auto* row = new QListWidgetItem(QFileInfo(fileName).fileName(), lvAttachments);
  row->setData(Qt::UserRole, fileName);
  row->setToolTip(fileName);
}

TAttachmentData TfmSendMail2::AttachmentData(int row) const {
  // The row must exist, from 0 to count() - 1: item() returns null outside that range and is used
  // unchecked.
  return {lvAttachments->item(row)->data(Qt::UserRole).toString()};
}

QStringList TfmSendMail2::AttachmentFiles() const {
  QStringList files;
  for (int row = 0; row < lvAttachments->count(); ++row) files << AttachmentData(row).FileName;
  return files;
}

void TfmSendMail2::BitBtnAttachmentsClick() {
  QFileDialog OpenDlg(this, siLangRT1.GetText(QStringLiteral("OpenDlgTitle")), QString(),
                      siLangRT1.GetText(QStringLiteral("OpenDlgFilter")));
  OpenDlg.setObjectName(QStringLiteral("OpenDlg"));
  OpenDlg.setFileMode(QFileDialog::ExistingFile);
  OpenDlg.setAcceptMode(QFileDialog::AcceptOpen);
  // Cancel adds nothing; the test for an empty selection protects first() below.
  if (OpenDlg.exec() != QDialog::Accepted || OpenDlg.selectedFiles().isEmpty()) return;
  AddFileAttachment(OpenDlg.selectedFiles().first());
}

void TfmSendMail2::lvAttachmentsKeyDown() {
  // Goes from the last row up, because taking a row moves the later ones down by one index. With
  // rows 0, 2 and 3 of a to e selected, 3, 2 and 0 go, and b and e stay. takeItem gives up
  // ownership, hence the delete.
  for (int row = lvAttachments->count() - 1; row >= 0; --row) {
    if (lvAttachments->item(row)->isSelected()) delete lvAttachments->takeItem(row);
  }
}

bool TfmSendMail2::FormKeyDown(QKeyEvent* key) {
  // True tells the base the key is used up. Only a plain Delete with the focus in the list counts;
  // the keypad flag is masked out so the keypad's Del works too, and in the edits Delete keeps its
  // usual meaning.
  const bool inList = focusWidget() == lvAttachments || lvAttachments->isAncestorOf(focusWidget());
  if (inList && key->key() == Qt::Key_Delete && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    lvAttachmentsKeyDown();
    return true;
  }
  return false;
}

// ----- sending

bool TfmSendMail2::RecipientsAreAddresses() {
  for (QLineEdit* edit : {edTo, edCC, edBCC}) {
    for (const QString& entry : SplitRecipientText(edit->text())) {
      if (IsMailAddress(entry)) continue;
      siLangRT1.MessageDlg(QStringLiteral("BadAddress"), mtWarning, {mbOK}, {entry});
      edit->setFocus();
      return false;
    }
  }
  return true;
}

void TfmSendMail2::BitBtnSendClick() {
  // "To:" is required even when CC holds an address.
  if (IsBlankText(edTo->text())) {
    siLangRT1.MessageDlg(QStringLiteral("NoRecipients"), mtWarning, {mbOK});
    return;
  }
  if (!RecipientsAreAddresses()) return;
  // Declared outside the block so the path outlives it: the buttons and cursor are restored before
  // the outbox message appears.
  QString savedAs;
  {
    // Both buttons come back and the cursor goes, also after a failure;
    // the texts stay as typed.
    struct Restore {
      TfmSendMail2* Form;
      ~Restore() {
        Form->BitBtnSend->setEnabled(true);
        Form->BitBtnCancel->setEnabled(true);
      }
    } restore{this};
    // Keeps the message from being sent twice or the window cancelled while Send is at work.
    BitBtnSend->setEnabled(false);
    BitBtnCancel->setEnabled(false);
    // Made after restore and so destroyed before it: the cursor returns first, then the buttons.
    TBusyCursor busy;
    TMailMessage message;
    message.AddRecipients(rkTo, edTo->text());
    if (!IsBlankText(edCC->text())) message.AddRecipients(rkCC, edCC->text());
    if (!IsBlankText(edBCC->text())) message.AddRecipients(rkBCC, edBCC->text());
    message.Subject = edSubject->text();
    message.Body = memoBody->toPlainText();
    message.Attachments = AttachmentFiles();
    // Gives the path of a written message file, or an empty text when the command took the
    // message. An exception leaves the method here, so accept() is not reached and the window
    // stays open.
    savedAs = handOff_->Send(message);
  }
  // A message file waits in the outbox until the user's mail program
  // sends it: say where it lies.
  if (!savedAs.isEmpty()) siLangRT1.MessageDlg(QStringLiteral("SavedToOutbox"), mtInformation, {mbOK}, {savedAs});
  accept();
}

// ----- look-up of a customer's or vendor's address

QLineEdit* TfmSendMail2::EditOf(QToolButton* sender) const {
  // Any button other than the CC and BCC look-ups falls through to edTo.
  if (sender == sbCC) return edCC;
  if (sender == sbBCC) return edBCC;
  return edTo;
}

void TfmSendMail2::sbToClick(QToolButton* sender) {
  if (!CompanyOpen()) return;
  // Left open between look-ups, so a second one reuses it. The session and database names come
  // from the open company's connection and must be set before Open.
  if (!quClient.Active()) {
    quClient.SetSessionName(dm->dbKRV.SessionName());
    quClient.SetDatabaseName(dm->dbKRV.DatabaseName());
    quClient.SetSQLText(QStringLiteral(
        "SELECT MCODE, EName, MAINCONTACT, MAINCONTACTTEL, TELNO, FAXNO, EMAIL FROM Client ORDER BY MCODE"));
    quClient.Open();
  }
  TDBLookupDialog dialog(&quClient, this, QStringLiteral("LookupDialog"));
  dialog.setWindowTitle(siLangRT1.GetText(QStringLiteral("Lookup")));
  // Each field must also be in the SELECT above and have a caption text under "Col" and its name,
  // such as "ColMCODE".
  const std::pair<const char*, int> columns[] = {{"MCODE", 20},   {"EName", 50}, {"MAINCONTACT", 40},
                                                 {"MAINCONTACTTEL", 30}, {"TELNO", 30}, {"FAXNO", 30},
                                                 {"EMAIL", 60}};
  for (const auto& [field, width] : columns) {
    const QString name = QString::fromLatin1(field);
    dialog.AddColumn(name, width, siLangRT1.GetText(QStringLiteral("Col") + name));
  }
  dialog.SetLookupField(QStringLiteral("EMAIL"));
  dialog.resize(720, 400);
  if (!dialog.Execute()) return;
  QString address;
  // The pick is read from the query's current row, not from the dialog. A customer without an
  // address gives a blank, and the edit stays as it was.
  if (quClient.Active() && !quClient.IsEmpty()) address = quClient.FieldByName(QStringLiteral("EMAIL"))->AsString();
  QLineEdit* edit = EditOf(sender);
  if (!IsBlankText(address)) {
    const QString text = edit->text();
    const QString kept = QString::fromStdU16String(TrimRight(text.toStdU16String()));
    edit->setText(kept.isEmpty() || kept.endsWith(u';') ? text + address : text + u';' + address);
  }
  edit->setFocus();
}

// ----- the window's place

void TfmSendMail2::RestorePlace() {
  TProInifile* profile = ProgramProfile();
  QScreen* screen = QGuiApplication::primaryScreen();
  if (profile != nullptr) {
    // Missing keys read as empty text, so State matches neither case below and ReadInt reports
    // false.
    profile->SetDefaultText(QString());
    profile->SetSection(kPlaceSection);
    profile->SetEntry(QStringLiteral("State"));
    const QString state = profile->Text().trimmed();
    int top = 0, left = 0, height = 0, width = 0;
    if (state.compare(QStringLiteral("Maximized"), Qt::CaseInsensitive) == 0) {
      setWindowState(Qt::WindowMaximized);
      placeRestored_ = true;
    } else if (state.compare(QStringLiteral("Normal"), Qt::CaseInsensitive) == 0 && ReadInt(*profile, "Top", top) &&
               ReadInt(*profile, "Left", left) && ReadInt(*profile, "Height", height) &&
               ReadInt(*profile, "Width", width)) {
      // Never smaller than designed, never larger than the screen: a
      // modal window that cannot be seen whole blocks the program.
      QSize size(qMax(width, kWidth), qMax(height, kHeight));
      QRect place(QPoint(left, top), size);
      const QList<QScreen*> screens = QGuiApplication::screens();
      bool seen = false;
      for (QScreen* s : screens) {
        // Tests the top strip of the window, 30 pixels high, against each screen. On a screen from
        // 0 to 1919 across, a left edge of 1800 leaves 120 pixels and counts as seen; 1801 leaves
        // 119 and does not.
        const QRect shown = s->availableGeometry().intersected(QRect(place.topLeft(), QSize(size.width(), kVisibleHeight)));
        if (shown.width() >= qMin(kVisibleWidth, size.width()) && shown.height() >= kVisibleHeight) {
          seen = true;
          // The size is then limited by the screen the window lies on; if none shows it, the
          // primary screen is used.
          screen = s;
          break;
        }
      }
      if (screen != nullptr) {
        const QRect area = screen->availableGeometry();
        // expandedTo comes last, so the designed size wins on a screen smaller than that.
        size = size.boundedTo(area.size()).expandedTo(QSize(kWidth, kHeight));
        place.setSize(size);
        if (!seen) {
          // Off every screen (a screen that was unplugged, a place typed
          // by hand): brought back onto the nearest side of the screen.
          place.moveLeft(qBound(area.left(), place.left(), area.right() + 1 - size.width()));
          // QRect's bottom() is top + height - 1, hence the + 1. On an area 1080 high from 0, a
          // window 480 high gets a top of at most 1079 + 1 - 480 = 600.
          place.moveTop(qBound(area.top(), place.top(), area.bottom() + 1 - size.height()));
        }
      }
      // Fixed again, as BuildControls had fixed the designed size.
      setFixedSize(place.size());
      move(place.topLeft());
      placeRestored_ = true;
    }
  }
  // No stored place (or a minimized one, which would leave a modal window
  // nobody can see): the designed place, centred on the screen.
  if (!placeRestored_ && screen != nullptr) move(screen->availableGeometry().center() - rect().center());
}

void TfmSendMail2::StorePlace() {
  // A window that never showed has no place of its own to keep.
  if (!shown_) return;
  TProInifile* profile = ProgramProfile();
  if (profile == nullptr) return;
  profile->SetSection(kPlaceSection);
  // Minimized is tested first, because a window can carry both flags at once.
  const Qt::WindowStates states = windowState();
  const QString state = states & Qt::WindowMinimized   ? QStringLiteral("Minimized")
                        : states & Qt::WindowMaximized ? QStringLiteral("Maximized")
                                                       : QStringLiteral("Normal");
  profile->SetEntry(QStringLiteral("State"));
  profile->SetText(state);
  // For the other states the older numbers stay in the file untouched.
  if (state != u"Normal") return;
  // pos() includes the frame and matches move(), while width() and height() leave it out and match
  // setFixedSize(), so storing and restoring use the same measures.
  const std::pair<const char*, int> values[] = {
      {"Top", pos().y()}, {"Left", pos().x()}, {"Height", height()}, {"Width", width()}};
  for (const auto& [key, value] : values) {
    profile->SetEntry(QString::fromLatin1(key));
    profile->SetValue(value);
  }
}
