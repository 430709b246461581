#pragma once

#include <QPixmap>

#include "platform/ui/form_base.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class TCapsEdit;
class TProInifile;
class Tdm;

// The log-on window: asks for a user name and password of the open
// company's users table and sets UserId. On a company without users it
// first writes the administrator. It lives from start-up to exit and is
// shown as often as needed; its fields are emptied each time it closes.
//
// Passwords: PASSWD holds only salted hashes (user_password.h). The typed
// password is compared through the hash, in capitals as the edit takes
// it; a row still holding a clear password (data older than its
// conversion) is compared as typed and rewritten as a hash on the first
// log-on that proves it.
class TfmLogon : public TForm {
  Q_OBJECT

 public:
  explicit TfmLogon(Tdm& Dm, QWidget* parent = nullptr);
  ~TfmLogon() override;

  QLabel* Label1;  // "User Name:"
  QLabel* Label2;  // "Password:"
  QLabel* Label3;  // "Languages:"
  QLabel* Label4;  // "Change Password"
  TCapsEdit* UserName;
  TCapsEdit* UserPIN;
  QCheckBox* ChangePIN;
  QComboBox* cbLanguage;
  QPushButton* BitBtnOk;
  QPushButton* BitBtnCancel;

  // mrOk after a log-on (UserId set, users on the user's row), else
  // mrCancel.
  int ShowModal() { return exec() == QDialog::Accepted ? mrOk : mrCancel; }

  // Writes the administrator of an empty users table.
  void CreateAdmin();
  // Edits the row of UserID, or inserts it; Passwd is stored hashed. A
  // database error cancels the row and is raised again.
  void WriteRecord(const QString& UserID, const QString& EName, const QString& CName, const QString& Passwd,
                   QChar AType, bool Admin);

  void BitBtnOkClick();

 protected:
  void FormShow() override;
  void FormClose() override;
  bool FormKeyDown(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  TProInifile* Profile() const;
  QString Setting(const QString& Section, const QString& Key) const;

  Tdm& FDm;
  QPixmap FPicture;
  QPoint FDragFrom;
};

// The password dialog of the log-on window: changes PASSWD of the users
// row the log-on has just identified.
class TPWChangeDlg : public TForm {
  Q_OBJECT

 public:
  explicit TPWChangeDlg(Tdm& Dm, QWidget* parent = nullptr);

  QLabel* Label1;
  QLabel* Label2;
  QLabel* Label3;
  TCapsEdit* OldPIN;
  TCapsEdit* NewPIN;
  TCapsEdit* Verify;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;

  void OKBtnClick();

 protected:
  void FormShow() override;
  bool FormKeyDown(QKeyEvent* event) override;

 private:
  Tdm& FDm;
};

// The log-on window while the program runs.
extern TfmLogon* fmLogon;
