#pragma once

#include <array>

#include "engine/components/table.h"
#include "platform/data/data_source.h"
#include "platform/ui/form_base.h"

class QComboBox;
class QLabel;
class QPushButton;
class TDBGrid;

// "User Security Maintenance", the users-and-rights window: a user chosen
// from the list and a grid of that user's rights, one row per function of the
// running edition, with check boxes for the read, new, edit and delete
// rights. Clicking a right's column title sets or clears that right for every
// listed function at once; F6 gives every user (but the supervisor) a row for
// each function of the catalog's list they lack. Passwords are never shown
// here.
//
// It works on tables of its own over the company's users and rights; the
// main data module's tables are refreshed after a user is deleted.
class TfmUserAdmin : public TForm {
  Q_OBJECT

 public:
  explicit TfmUserAdmin(QWidget* parent = nullptr);
  ~TfmUserAdmin() override;

  TVODTable taUser;
  TVODTable taFunction;
  TDataSource dsUser;
  TDataSource dsFunction;

  QLabel* lbUser;
  QComboBox* cbUser = nullptr;
  QPushButton* btnNewUser;
  QPushButton* btnDeleteUser;
  QPushButton* btnExit;
  TDBGrid* DBGrid1;

  // The grid's columns: the function's name and the four rights.
  enum { colFunctions, colRead, colNew, colEdit, colDelete };

  // Shows the rights of User (the selector follows).
  void SelectUser(const QString& User);
  QString SelectedUser() const;

  void btnNewUserClick();
  void btnDeleteUserClick();
  // A click on a column title: the read, new, edit or delete column.
  void DBGrid1TitleClick(int Column);
  // F6: the missing rights rows of every user.
  void AddMissingRights();

 protected:
  void FormShow() override;
  bool FormCloseQuery() override;
  void FormClose() override;
  bool FormKeyDown(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FillUserList();
  void TranslateGrid();
  void CloseTables();

  // What the next click on each right's title sets; all off at start.
  std::array<bool, 4> FColumnFlags{};
};

// Puts the users-and-rights window behind the main window's
// "Use&r Security Maintenance" command.
void RegisterUserAdminCommand();
