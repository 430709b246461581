/*
 * Maintains users and their rights over a linked pair of tables: moving taUser to a user makes
 * taFunction, and so the grid, show that user's rows. SelectUser is the common way to move, and it
 * posts a pending tick first so that no change is lost with the row. Writes that cover several
 * rows run in a TOwnTransaction on the data module's database. Both tables borrow the data
 * module's event handlers, so its rules apply here too. The grid's check boxes are drawn and
 * toggled by a delegate that writes through the model.
 */
#include "core/setup/user_admin.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "core/base/app_globals.h"
#include "core/base/command_registry.h"
#include "core/company/data_module.h"
#include "core/setup/new_user.h"
#include "platform/data/fields.h"
#include "platform/rtl/exception.h"
#include "platform/ui/db_grid.h"

namespace {

// The function number under which the new, edit and delete rights for this window are checked.
constexpr double kUserAdminFunction = 28100;
// In the order of colRead to colDelete, so that Column - colRead is the index: colEdit is 3, which
// gives entry 2, FEDIT.
const char* const kRightFields[] = {"FREAD", "FNEW", "FEDIT", "FDELETE"};

// The rights columns show a check box; a click or the space bar turns it
// over through the model, so the row goes into edit (and its before-edit
// rights check runs) as any typed change would.
class TCheckBoxDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  // The model hands booleans over as text; whatever is not exactly "True", an empty value
  // included, counts as unchecked.
  static bool Checked(const QModelIndex& index) { return index.data(Qt::DisplayRole).toString() == "True"; }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    // initStyleOption has filled in the field's text; without clearing it, "True" or "False" would
    // be drawn under the box. Background and selection are still painted.
    cell.text.clear();
    const QWidget* widget = option.widget;
    // The option may carry no widget, and then the application's style serves.
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);
    QStyleOptionButton box;
    box.state = QStyle::State_Enabled | (Checked(index) ? QStyle::State_On : QStyle::State_Off);
    const QSize size(style->pixelMetric(QStyle::PM_IndicatorWidth, &box, widget),
                     style->pixelMetric(QStyle::PM_IndicatorHeight, &box, widget));
    box.rect = QRect(QPoint(0, 0), size);
    box.rect.moveCenter(option.rect.center());
    style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter, widget);
  }

  // No text editor opens on these columns; a value changes through editorEvent alone.
  QWidget* createEditor(QWidget*, const QStyleOptionViewItem&, const QModelIndex&) const override { return nullptr; }

  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem&,
                   const QModelIndex& index) override {
    // The press toggles: moving to another row on the press reloads the
    // grid, so the release may never come back to this cell. The release
    // is taken too, so that it starts no edit of its own.
    const QEvent::Type type = event->type();
    if (type == QEvent::MouseButtonRelease) return true;
    // The second press of a double click arrives as its own event type and counts too, so two
    // quick clicks turn False to True and back to False.
    const bool click = (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) &&
                       static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
    const bool space = type == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space;
    // Other buttons and keys stay with the grid, which needs the arrow keys to move about.
    if (!click && !space) return false;
    // The result is not needed: if the model refuses the change, the next paint reads the old
    // value again.
    model->setData(index, Checked(index) ? QStringLiteral("False") : QStringLiteral("True"), Qt::EditRole);
    return true;
  }
};

// Names the table without opening it, so that the caller can set index, filter and handlers first.
// It shares dbKRV's session and database, the ones the transactions below are started on.
void Bind(TVODTable& Table, const QString& Name) {
  Table.SetSessionName(dm->dbKRV.SessionName());
  Table.SetDatabaseName(dm->dbKRV.DatabaseName());
  Table.SetTableName(Name);
}

void Warn(const QString& Key) { dm->Texts().MessageDlg(Key, mtWarning, {mbOK}); }

// Holds one transaction on the company database unless one is already
// running; rolls back unless committed.
class TOwnTransaction {
 public:
  // If a transaction is already running, FOwn is false and both Commit and Rollback leave the
  // database alone: the outer holder decides.
  explicit TOwnTransaction(TVODDatabase& Db) : FDb(Db), FOwn(!Db.InTransaction()) {
    if (FOwn) FDb.StartTransaction();
  }
  ~TOwnTransaction() { Rollback(); }
  void Commit() {
    if (FOwn) FDb.Commit(true);
    // Set only after the database has committed; if that throws, the destructor still rolls back.
    FDone = true;
  }
  // Runs from the destructor, perhaps while another exception is under way, so it must not throw.
  // FDone is set first, so a rollback that fails is not tried a second time.
  void Rollback() noexcept {
    if (!FOwn || FDone) return;
    FDone = true;
    try {
      FDb.Rollback();
    } catch (...) {
      // The error that brought us here is the one the user sees.
    }
  }

 private:
  TVODDatabase& FDb;
  bool FOwn;
  bool FDone = false;
};

}  // namespace

TfmUserAdmin::TfmUserAdmin(QWidget* parent)
    : TForm(parent, QStringLiteral(":/core/user_admin.lang"), QStringLiteral("fmUserAdmin")) {
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  Bind(taUser, QStringLiteral("users"));
  Bind(taFunction, QStringLiteral("rights"));
  taUser.SetIndexFieldNames(QStringLiteral("USERID"));
  taFunction.SetIndexFieldNames(QStringLiteral("USERID;FID"));
  dsUser.SetDataSet(&taUser);
  dsFunction.SetDataSet(&taFunction);
  // The link runs over USERID, the first field of the rights index, so locating a user in taUser
  // is enough to change the rows the grid shows.
  taFunction.SetMasterSource(&dsUser);
  taFunction.SetMasterFields(QStringLiteral("USERID"));
  Tdm* D = dm;
  // These tables are not the data module's own, so its handlers have to be attached by hand; they
  // must be in place before the first row is touched. The pointer is captured by value and
  // outlives this constructor.
  taUser.OnNewRecord = [D](TDataSet* S) { D->taUserNewRecord(S); };
  taUser.BeforePost = [D](TDataSet* S) { D->taUserBeforePost(S); };
  taUser.AfterPost = [D](TDataSet* S) { D->taUserAfterPost(S); };
  taUser.BeforeDelete = [D](TDataSet* S) { D->taUserBeforeDelete(S); };
  taFunction.BeforeEdit = [D](TDataSet* S) { D->taFunctionBeforeEdit(S); };
  taFunction.BeforePost = [D](TDataSet* S) { D->taFunctionBeforePost(S); };
  taFunction.AfterPost = [D](TDataSet* S) { D->taFunctionAfterPost(S); };
  // Locked or changed rows are explained and retried as everywhere else.
  for (TDataSet* T : {static_cast<TDataSet*>(&taUser), static_cast<TDataSet*>(&taFunction)}) {
    T->OnEditError = [D](TDataSet* S, const Exception& E, TDataAction& A) { D->EditError(S, E, A); };
    T->OnPostError = [D](TDataSet* S, const Exception& E, TDataAction& A) { D->PostError(S, E, A); };
    T->OnDeleteError = [D](TDataSet* S, const Exception& E, TDataAction& A) { D->DeleteError(S, E, A); };
  }

  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  lbUser = new QLabel(this);
  lbUser->setObjectName(QStringLiteral("lbUser"));
  cbUser = new QComboBox(this);
  cbUser->setObjectName(QStringLiteral("cbUser"));
  cbUser->setMinimumContentsLength(20);
  lbUser->setBuddy(cbUser);
  top->addWidget(lbUser);
  top->addWidget(cbUser);
  top->addStretch();
  layout->addLayout(top);

  DBGrid1 = new TDBGrid(this, QStringLiteral("DBGrid1"));
  DBGrid1->setAlternatingRowColors(true);
  DBGrid1->horizontalHeader()->setSectionsClickable(true);
  auto* checks = new TCheckBoxDelegate(DBGrid1);
  // The grid does not take ownership of a column delegate; it is freed as the grid's child.
  for (int Column = colRead; Column <= colDelete; ++Column) DBGrid1->setItemDelegateForColumn(Column, checks);
  layout->addWidget(DBGrid1, 1);

  auto* buttons = new QHBoxLayout;
  btnNewUser = new QPushButton(this);
  btnNewUser->setObjectName(QStringLiteral("btnNewUser"));
  btnDeleteUser = new QPushButton(this);
  btnDeleteUser->setObjectName(QStringLiteral("btnDeleteUser"));
  btnExit = new QPushButton(this);
  btnExit->setObjectName(QStringLiteral("btnExit"));
  for (QPushButton* B : {btnNewUser, btnDeleteUser, btnExit}) {
    B->setAutoDefault(false);
    buttons->addWidget(B);
  }
  buttons->addStretch();
  layout->addLayout(buttons);

  Connect(btnNewUser, &QPushButton::clicked, [this] { btnNewUserClick(); });
  Connect(btnDeleteUser, &QPushButton::clicked, [this] { btnDeleteUserClick(); });
  Connect(btnExit, &QPushButton::clicked, [this] { close(); });
  Connect(cbUser, &QComboBox::activated, [this](int) { SelectUser(cbUser->currentText()); });
  Connect(DBGrid1->horizontalHeader(), &QHeaderView::sectionClicked, [this](int Column) { DBGrid1TitleClick(Column); });
  cbUser->installEventFilter(this);

  // Only the functions of the running edition are listed.
  taFunction.SetFilter(ProgramEdition == QStringLiteral("QVS") ? QStringLiteral("QVS=True")
                                                               : QStringLiteral("KRV=True"));
  // Every edition other than QVS falls to the KRV filter, so "ABC" lists the same functions as
  // "KRV".
  taFunction.SetFiltered(true);
  taUser.Open();
  taFunction.Open();
  DBGrid1->SetDataSource(&dsFunction);
  TranslateGrid();
  siLangRT1.OnChangeLanguage = [this](TsiCustomLang*) { TranslateGrid(); };
  // The list is filled before a user is selected, because SelectUser finds the selector's entry by
  // its text.
  FillUserList();
  SelectUser(UserId);
  TranslateControls();
  resize(760, 520);
}

TfmUserAdmin::~TfmUserAdmin() {
  // The handler captures this window and would otherwise still be set while the base class is
  // being destroyed.
  siLangRT1.OnChangeLanguage = nullptr;
  // dsFunction is a member and goes before the grid, a child widget freed by the base class; the
  // grid must let go of it first.
  DBGrid1->SetDataSource(nullptr);
  try {
    CloseTables();
  } catch (...) {
    // Going away: what will not close is freed with its session.
  }
}

void TfmUserAdmin::CloseTables() {
  // The detail table is closed before the master it follows.
  taFunction.Close();
  taUser.Close();
}

void TfmUserAdmin::TranslateGrid() {
  // Rebuilt whole on each change of language. The order must match the column enum, since the
  // delegates and the title clicks go by number.
  DBGrid1->ClearColumns();
  DBGrid1->AddColumn(QStringLiteral("EName"), 58, siLangRT1.GetText(QStringLiteral("ColFunctions")));
  const char* const Titles[] = {"ColRead", "ColNew", "ColEdit", "ColDelete"};
  for (int I = 0; I < 4; ++I)
    DBGrid1->AddColumn(QString::fromLatin1(kRightFields[I]), 7, siLangRT1.GetText(QString::fromLatin1(Titles[I])));
}

void TfmUserAdmin::FillUserList() {
  const QSignalBlocker Quiet(cbUser);
  cbUser->clear();
  // A separate cursor: walking taUser itself would drag the linked rights, and the grid, through
  // every user.
  TVODTable List;
  Bind(List, QStringLiteral("users"));
  List.SetIndexFieldNames(QStringLiteral("USERID"));
  List.Open();
  for (List.First(); !List.Eof(); List.Next()) cbUser->addItem(List.FieldByName(QStringLiteral("USERID"))->AsString());
  List.Close();
}

QString TfmUserAdmin::SelectedUser() const {
  // Both ends at once means the table is empty and there is no row to read.
  if (taUser.Eof() && taUser.Bof()) return QString();
  return taUser.FieldByName(QStringLiteral("USERID"))->AsString();
}

void TfmUserAdmin::SelectUser(const QString& User) {
  // A tick not yet posted is saved before the master row moves and the grid changes to other rows.
  taFunction.CheckBrowseMode();
  taUser.Locate(QStringLiteral("USERID"), Variant(User.toStdU16String()), {});
  const QSignalBlocker Quiet(cbUser);
  // The selector shows the row the table really stands on, not the name asked for, so the two
  // agree even when the user was not found.
  cbUser->setCurrentIndex(cbUser->findText(SelectedUser()));
}

// Showing the window moves it back to the logged-in user, whatever was selected before.
void TfmUserAdmin::FormShow() { SelectUser(UserId); }

bool TfmUserAdmin::eventFilter(QObject* watched, QEvent* event) {
  // Entering the selector posts a ticked box first.
  if (watched == cbUser && event->type() == QEvent::FocusIn && taFunction.Active())
    Guarded([&] { taFunction.CheckBrowseMode(); });
  // The event is only watched, never consumed, so the selector gets its focus as usual.
  return TForm::eventFilter(watched, event);
}

void TfmUserAdmin::DBGrid1TitleClick(int Column) {
  if (Column < colRead || Column > colDelete) return;
  // Asked once here for the whole column, since checking is switched off while the rows are
  // written.
  if (!dm->CheckEdit(kUserAdminFunction)) {
    Warn(QStringLiteral("NoRight"));
    return;
  }
  // The column's state turns over only once the column is written, so a
  // click that failed is not undone by the next one.
  bool& Flag = FColumnFlags[static_cast<size_t>(Column - colRead)];
  // The new value comes from the column's flag and not from the rows, so a partly ticked column
  // becomes uniform. At the start the flag is false, so the first click sets the right.
  const bool Value = !Flag;
  const QString Field = QString::fromLatin1(kRightFields[Column - colRead]);
  taFunction.CheckBrowseMode();
  // Whatever happens, checking is on again and the grid usable.
  struct Restore {
    TfmUserAdmin& Form;
    ~Restore() {
      dm->NoChecking = false;
      Form.taFunction.EnableControls();
      Form.DBGrid1->setEnabled(true);
    }
  } Restorer{*this};
  // From here on Restorer must already exist, as it undoes these three settings on every way out.
  dm->NoChecking = true;
  DBGrid1->setEnabled(false);
  taFunction.DisableControls();
  const TBookmark Here = taFunction.GetBookmark();
  // Declared after Restorer and so destroyed before it: the transaction is settled by the time the
  // grid is enabled again.
  TOwnTransaction Work(dm->dbKRV);
  try {
    // The link and the filter limit the walk to the selected user and the running edition; rights
    // rows outside the grid are not touched.
    for (taFunction.First(); !taFunction.Eof(); taFunction.Next()) {
      taFunction.Edit();
      taFunction.FieldByName(Field)->SetAsBoolean(Value);
      taFunction.Post();
    }
  } catch (...) {
    // The failing row leaves edit mode before the rollback, so the table is browsing again when
    // the error reaches the user.
    if (taFunction.State() != dsBrowse) taFunction.Cancel();
    // The rows ticked before the failure go back with the transaction.
    Work.Rollback();
    throw;
  }
  Work.Commit();
  Flag = Value;
  // The walk ends past the last row; the bookmark puts the user back where they were. It is empty
  // when there was no row.
  if (!Here.empty()) taFunction.GotoBookmark(Here);
}

void TfmUserAdmin::btnNewUserClick() {
  if (!dm->CheckNew(kUserAdminFunction)) {
    Warn(QStringLiteral("NoRight"));
    return;
  }
  taFunction.CheckBrowseMode();
  const int Result = ShowModalForm<TfmNewUser>(this);
  if (Result != QDialog::Accepted) return;
  // The user was added through another table, so taUser and the selector are both reloaded before
  // the new name is looked up.
  taUser.Refresh();
  FillUserList();
  // After an accepted dialog the data module's users table stands on the new user.
  SelectUser(dm->users.FieldByName(QStringLiteral("USERID"))->AsString());
}

void TfmUserAdmin::btnDeleteUserClick() {
  if (!dm->CheckDelete(kUserAdminFunction)) {
    Warn(QStringLiteral("NoRight"));
    return;
  }
  const QString User = SelectedUser();
  if (User.isEmpty()) return;
  // Tested before the ADMIN case, so ADMIN trying to delete itself is told that it is the current
  // user.
  if (User == UserId) {
    siLangRT1.MessageDlg(QStringLiteral("CurUser"), mtWarning, {mbOK});
    return;
  }
  if (User == QStringLiteral("ADMIN")) {
    siLangRT1.MessageDlg(QStringLiteral("SuperUser"), mtWarning, {mbOK});
    return;
  }
  if (siLangRT1.MessageDlg(QStringLiteral("DeleteUser"), mtInformation, {mbYes, mbNo}, {User}) != mrYes) return;
  // The pending tick is posted outside the transaction, so it is kept even if the delete fails.
  taFunction.CheckBrowseMode();
  {
    // The user and its rights go together or not at all.
    TOwnTransaction Work(dm->dbKRV);
    taUser.Delete();
    Work.Commit();
  }
  taFunction.FlushBuffers();
  // The data module's tables still hold the deleted rows; a closed one needs no refresh.
  for (TVODTable* T : {&dm->users, &dm->rights})
    if (T->Active()) T->Refresh();
  FillUserList();
  // Selects the row the data module's users table now stands on, or the logged-in user if it is
  // closed or at its end.
  const QString Current = dm->users.Active() && !dm->users.Eof()
                              ? dm->users.FieldByName(QStringLiteral("USERID"))->AsString()
                              : UserId;
  SelectUser(Current);
}

// Compares the function catalog with each user's rights and appends a row where the pair of user
// and function is not found. Rows that exist are skipped, so a second run adds nothing and no
// right already given is changed.
void TfmUserAdmin::AddMissingRights() {
  taFunction.CheckBrowseMode();
  const QString Shown = SelectedUser();
  // A table of our own, unfiltered and unlinked, so that every row of a
  // user is seen whatever the grid shows.
  TVODTable Rights;
  Bind(Rights, QStringLiteral("rights"));
  Rights.SetIndexFieldNames(QStringLiteral("USERID;FID"));
  Tdm* D = dm;
  Rights.OnNewRecord = [D](TDataSet* S) { D->taFunctionNewRecord(S); };
  Rights.BeforePost = [D](TDataSet* S) { D->taFunctionBeforePost(S); };
  Rights.AfterPost = [D](TDataSet* S) { D->taFunctionAfterPost(S); };
  Rights.Open();
  TVODTable Users;
  Bind(Users, QStringLiteral("users"));
  Users.Open();
  // The names are gathered first, so the users table is closed before any rights are written.
  QStringList Ids;
  for (Users.First(); !Users.Eof(); Users.Next()) {
    const QString Id = Users.FieldByName(QStringLiteral("USERID"))->AsString();
    if (Id != QStringLiteral("ADMIN")) Ids << Id;
  }
  Users.Close();
  TVODTable& Functions = D->taEFunction;
  Functions.Close();
  Functions.Open();
  for (const QString& Id : Ids) {
    // One transaction per user: if the third user fails, the first two keep their complete rows
    // and the third gets none.
    TOwnTransaction Work(D->dbKRV);
    for (Functions.First(); !Functions.Eof(); Functions.Next()) {
      const Variant FID = Functions.FieldByName(QStringLiteral("FID"))->AsVariant();
      // The key follows the index USERID;FID, name first and then the number as a double. A CLERK
      // who has 11100 is passed over there and keeps its ticks.
      if (Rights.FindKey({Variant(Id.toStdU16String()), Variant(FID.AsDouble())})) continue;
      try {
        Rights.Append();
        Rights.FieldByName(QStringLiteral("USERID"))->SetAsString(Id);
        // Names and edition flags are copied from the catalog; the four rights are not among these
        // fields.
        for (const char* Field : {"FID", "EName", "CName", "GName", "QVS", "KRV"})
          Rights.FieldByName(QString::fromLatin1(Field))
              ->SetAsVariant(Functions.FieldByName(QString::fromLatin1(Field))->AsVariant());
        Rights.Post();
      } catch (...) {
        // The half-made row is dropped before the exception leaves and Work rolls back.
        if (Rights.State() != dsBrowse) Rights.Cancel();
        throw;
      }
    }
    Work.Commit();
  }
  Functions.Close();
  Rights.Close();
  // The rows were added through another cursor, so the grid's table has to read them again before
  // the user is reselected.
  taFunction.Refresh();
  SelectUser(Shown);
}

bool TfmUserAdmin::FormKeyDown(QKeyEvent* event) {
  // F6 with a modifier is not taken, and false leaves the key to others.
  if (event->key() != Qt::Key_F6 || event->modifiers() != Qt::NoModifier) return false;
  AddMissingRights();
  return true;
}

// Closing saves a pending tick and does not ask. On the second call the table may already be
// closed, and there is nothing to post.
bool TfmUserAdmin::FormCloseQuery() {
  // Closing may be asked twice (the button, then the dialog's own close).
  if (taFunction.Active()) taFunction.CheckBrowseMode();
  return true;
}

void TfmUserAdmin::FormClose() {
  // The data module's rights table is shared, so it is left unfiltered for whoever uses it next.
  dm->rights.SetFiltered(false);
  dm->rights.SetFilter(QString());
  CloseTables();
}

void RegisterUserAdminCommand() {
  CommandDispatcher().Register(QStringLiteral("UserControl1"),
                               [](TMainFormBase&, const TMenuEntry&) { ShowModalForm<TfmUserAdmin>(); });
}

// The main window finds this file's commands through its installer.
static const TCommandInstaller kInstallUserAdminCommand(TCommandInstaller::kUsers, RegisterUserAdminCommand);
