/*
 * Builds the new-user dialog and, on OK, turns what was typed into database rows. The click
 * handler first checks the input, leaving through Abort() with nothing written when a check fails.
 * It then appends the user and copies the function list into rights rows for that user, inside a
 * transaction. The dialog is accepted only after all rows are posted; a failure undoes pending
 * edits and is passed on.
 */
#include "core/setup/new_user.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/company/data_module.h"
#include "core/company/user_password.h"
#include "platform/data/fields.h"
#include "platform/rtl/exception.h"

namespace {

// The fields show what is typed in upper case, as the names and passwords
// are kept and compared in upper case.
QLineEdit* UpperEdit(QWidget* form, const char* name, int maxLength, bool masked) {
  auto* edit = new QLineEdit(form);
  edit->setObjectName(QString::fromLatin1(name));
  edit->setMaxLength(maxLength);
  if (masked) {
    edit->setEchoMode(QLineEdit::Password);
    edit->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));  // "*"
  }
  // textEdited fires for the user's typing but not for setText, so the replacement below does not
  // call this handler again.
  QObject::connect(edit, &QLineEdit::textEdited, edit, [edit](const QString& text) {
    const QString upper = text.toUpper();
    if (upper == text) return;
    // setText moves the cursor to the end; without restoring it, a letter typed in the middle of a
    // name would send the cursor away from the place of editing.
    const int at = edit->cursorPosition();
    edit->setText(upper);
    edit->setCursorPosition(at);
  });
  return edit;
}

QLabel* Caption(QWidget* form, const char* name) {
  auto* label = new QLabel(form);
  label->setObjectName(QString::fromLatin1(name));
  return label;
}

}  // namespace

TfmNewUser::TfmNewUser(QWidget* parent)
    : TForm(parent, QStringLiteral(":/core/new_user.lang"), QStringLiteral("fmNewUser")) {
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  auto* layout = new QVBoxLayout(this);
  auto* fields = new QFormLayout;
  UserName = UpperEdit(this, "UserName", 25, false);
  UserPIN = UpperEdit(this, "UserPIN", 20, true);
  Verify = UpperEdit(this, "Verify", 20, true);
  fields->addRow(Caption(this, "lbUserName"), UserName);
  fields->addRow(Caption(this, "lbUserPIN"), UserPIN);
  fields->addRow(Caption(this, "lbVerify"), Verify);
  layout->addLayout(fields);
  auto* buttons = new QHBoxLayout;
  btnOK = new QPushButton(this);
  btnOK->setObjectName(QStringLiteral("btnOK"));
  // Keeps Qt from making this button the dialog's default one, so that Enter in a field does not
  // press it.
  btnOK->setAutoDefault(false);
  btnCancel = new QPushButton(this);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  btnCancel->setAutoDefault(false);
  buttons->addStretch();
  buttons->addWidget(btnOK);
  buttons->addWidget(btnCancel);
  layout->addLayout(buttons);
  SetCancelButton(btnCancel);
  Connect(btnOK, &QPushButton::clicked, [this] { btnOKClick(); });
  Connect(btnCancel, &QPushButton::clicked, [this] { reject(); });
  // Runs last, when the controls exist and have their object names; no caption text is set above.
  TranslateControls();
}

// The checks run in the order name, password, name already used, and each puts the focus on the
// field to correct. " mary " is looked up and stored as "MARY".
void TfmNewUser::btnOKClick() {
  const QString Name = UserName->text().trimmed().toUpper();
  if (Name.isEmpty()) {
    siLangRT1.MessageDlg(QStringLiteral("InputUser"), mtWarning, {mbOK});
    UserName->setFocus();
    Abort();
  }
  // Unlike the name, the password is not trimmed: spaces at its ends count, both in the comparison
  // and in the hash.
  const QString Password = UserPIN->text().toUpper();
  if (Password != Verify->text().toUpper()) {
    siLangRT1.MessageDlg(QStringLiteral("WrongPass"), mtWarning, {mbOK});
    UserPIN->setFocus();
    Abort();
  }
  Tdm& D = *dm;
  if (!D.users.Active()) D.users.Open();
  if (D.users.Locate(QStringLiteral("USERID"), Variant(Name.toStdU16String()), {})) {
    siLangRT1.MessageDlg(QStringLiteral("UsedBy"), mtWarning, {mbOK}, {Name});
    UserName->setFocus();
    Abort();
  }
  if (!D.rights.Active()) D.rights.Open();
  // When the caller already holds a transaction, the rows join it, and committing or rolling back
  // is left to that caller.
  const bool Own = !D.dbKRV.InTransaction();
  if (Own) D.dbKRV.StartTransaction();
  try {
    D.users.Append();
    D.users.FieldByName(QStringLiteral("USERID"))->SetAsString(Name);
    D.users.FieldByName(QStringLiteral("PASSWD"))->SetAsString(HashUserPassword(Password));
    D.users.FieldByName(QStringLiteral("UTYPE"))->SetAsString(QStringLiteral("U"));
    D.users.Post();
    // Every function of the list at this moment, every right off: the
    // administrator grants them afterwards.
    D.taEFunction.Close();
    D.taEFunction.Open();
    for (D.taEFunction.First(); !D.taEFunction.Eof(); D.taEFunction.Next()) {
      D.rights.Append();
      D.rights.FieldByName(QStringLiteral("USERID"))->SetAsString(Name);
      for (const char* Field : {"FID", "EName", "CName", "GName", "QVS", "KRV"})
        D.rights.FieldByName(QString::fromLatin1(Field))
            ->SetAsVariant(D.taEFunction.FieldByName(QString::fromLatin1(Field))->AsVariant());
      D.rights.Post();
    }
    D.taEFunction.Close();
    if (Own) D.dbKRV.Commit(true);
  } catch (...) {
    // A row still being inserted is dropped before the rollback, so that neither table is left in
    // insert state.
    if (D.users.State() != dsBrowse) D.users.Cancel();
    if (D.rights.State() != dsBrowse) D.rights.Cancel();
    if (Own) D.dbKRV.Rollback();
    // The rows the table showed went with the transaction.
    D.users.Refresh();
    throw;
  }
  D.rights.FlushBuffers();
  accept();
}
