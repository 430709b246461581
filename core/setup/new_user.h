#pragma once

#include "platform/ui/form_base.h"

class QLineEdit;
class QPushButton;

// The new-user dialog: a user name and a password typed twice. OK makes
// the users row and one rights row per function of the catalog's list,
// every right off, in one transaction; afterwards the new user is the
// current row of the data module's users table. The password is stored
// only as its hash.
class TfmNewUser : public TForm {
  Q_OBJECT

 public:
  explicit TfmNewUser(QWidget* parent = nullptr);

  QLineEdit* UserName;
  QLineEdit* UserPIN;
  QLineEdit* Verify;
  QPushButton* btnOK;
  QPushButton* btnCancel;

  void btnOKClick();
};
