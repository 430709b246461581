#pragma once

#include <memory>

#include <QString>
#include <QStringList>

#include "engine/components/query.h"
#include "platform/mail/mail_hand_off.h"
#include "platform/ui/form_base.h"

class QAbstractButton;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

// One row of the attachment list: the file's full name. The row shows the
// name without its folder.
struct TAttachmentData {
  QString FileName;
};

// "New Message", the program's e-mail form: one e-mail with recipients,
// subject, text and attached files, handed to the desktop's mail program
// (platform/mail) when sent. The export opens it with To, Subject and its
// archive filled in.
//
// There is one way to the mail program and no address book of its own:
// the "To:", "CC:" and "BCC:" buttons stay disabled; the small look-up
// buttons beside the edits pick a customer's or vendor's e-mail address
// from the open company instead (disabled while no company is open).
// Where no way to send exists at all, creating the window says
// "NoMailClient" and the window closes with Cancel as soon as it shows.
//
// The window's place is kept in section "Send Mail" of the settings file
// ("State", and for a normal window "Top", "Left", "Height", "Width"):
// written when the window goes, read when it is made.
class TfmSendMail2 : public TForm {
  Q_OBJECT

 public:
  explicit TfmSendMail2(QWidget* owner = nullptr);
  ~TfmSendMail2() override;

  // Simple or extended mail interface; there is only the simple one.
  bool ExtMAPI = false;

  QPushButton* BitBtnTo;
  QPushButton* BitBtnCC;
  QPushButton* BitBtnBCC;
  QLineEdit* edTo;
  QLineEdit* edCC;
  QLineEdit* edBCC;
  QToolButton* sbTo;
  QToolButton* sbCC;
  QToolButton* sbBCC;
  QLabel* lbSubject;
  QLineEdit* edSubject;
  QLabel* lbMessage;
  QPlainTextEdit* memoBody;
  QGroupBox* gbAttachments;
  QListWidget* lvAttachments;
  QPushButton* BitBtnAttachments;
  QPushButton* BitBtnSend;
  QPushButton* BitBtnCancel;

  // The customers and vendors the look-up buttons offer.
  TVODQuery quClient;

  // Adds a row for a file; the row keeps its full name.
  void AddFileAttachment(const QString& fileName);
  // The attachment of a row, and all of them in list order.
  TAttachmentData AttachmentData(int row) const;
  QStringList AttachmentFiles() const;

  // The mail program's name shown in the caption ("xdg-email", "Outbox").
  QString MailClientName() const;

  void BitBtnSendClick();
  void BitBtnAttachmentsClick();
  // Removes every selected row, the last first.
  void lvAttachmentsKeyDown();
  // Appends a picked customer's e-mail address to the edit of the button.
  void sbToClick(QToolButton* sender);
  void siLangRT1ChangeLanguage();

 protected:
  void FormShow() override;
  void FormClose() override;
  bool FormKeyDown(QKeyEvent* key) override;

 private:
  void BuildControls();
  void FormCreate();
  // The recipient texts checked entry by entry; a bad entry is shown and
  // its edit focused (false).
  bool RecipientsAreAddresses();
  QLineEdit* EditOf(QToolButton* sender) const;
  void RestorePlace();
  void StorePlace();

  std::unique_ptr<TMailHandOff> handOff_;
  bool closeAtOnce_ = false;
  bool shown_ = false;
  bool placeRestored_ = false;
};
