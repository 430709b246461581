/*
 * Brings an older company's data up to the program's data version while a small window shows the
 * progress. StartConvertData compares the start of Ver with the version that brought each change
 * and runs the steps the data still lacks, oldest first. The steps work on the company database,
 * through SQL or through tables of their own rather than the data module's. Rights checks are off
 * for the whole run.
 */
#include "core/data_update.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>

#include "core/app_globals.h"
#include "core/data_module.h"
#include "core/user_password.h"
#include "platform/data/fields.h"
#include "platform/rtl/datetime.h"
#include "platform/ui/busy_cursor.h"
#include "platform/ui/form_font.h"

namespace {

// Runs one step under the busy cursor, unless the caller already shows a
// cursor of its own.
template <class Step>
void WithCursor(Step&& Work) {
  // Override cursors stack in Qt, so a caller's own cursor is left alone instead of being covered
  // by a second one.
  if (QApplication::overrideCursor() != nullptr) {
    Work();
    return;
  }
  TBusyCursor Busy;
  Work();
}

// A table of the company database for one step, closed however it ends.
struct StepTable {
  TVODTable Table;
  StepTable(Tdm& Dm, const char* Name) {
    Table.SetSessionName(Dm.dbKRV.SessionName());
    Table.SetDatabaseName(Dm.dbKRV.DatabaseName());
    Table.SetTableName(QString::fromLatin1(Name));
  }
  ~StepTable() {
    // An exception that leaves a destructor ends the program, so a failing close is swallowed and
    // an error already on its way out survives.
    try {
      Table.Close();
    } catch (...) {
    }
  }
};

// Takes blanks off the end only: "AB C  " becomes "AB C", and a text of blanks becomes empty.
QString TrimRightBlanks(QString Text) {
  while (!Text.isEmpty() && Text.back() == u' ') Text.chop(1);
  return Text;
}

}  // namespace

TfmDataUpdate::TfmDataUpdate(Tdm& Dm, QWidget* parent) : QDialog(parent), FDm(Dm) {
  setObjectName(QStringLiteral("fmDataUpdate"));
  setWindowTitle(QStringLiteral("Data Convertion"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
  setFont(FormFont());
  auto* Layout = new QVBoxLayout(this);
  auto* Note = new QLabel(QStringLiteral("System is converting the data to new format.\nPlease wait......."), this);
  Note->setObjectName(QStringLiteral("Label1"));
  Note->setStyleSheet(QStringLiteral("color: red;"));
  Layout->addWidget(Note);
  auto* Row = new QHBoxLayout;
  auto* Processing = new QLabel(QStringLiteral("Processing:"), this);
  Processing->setObjectName(QStringLiteral("Label2"));
  LabelFileName = new QLabel(this);
  LabelFileName->setObjectName(QStringLiteral("LabelFileName"));
  Row->addWidget(Processing);
  Row->addWidget(LabelFileName, 1);
  Layout->addLayout(Row);
  ProgressBar1 = new QProgressBar(this);
  ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
  Layout->addWidget(ProgressBar1);
  setFixedSize(400, 130);
  // move() wants the top left corner, so half the window is taken off the screen's centre. On a
  // free area of 1920 by 1080 at 0,0 that is (959, 539) less (199, 64), or (760, 475).
  if (QScreen* Screen = QApplication::primaryScreen()) move(Screen->availableGeometry().center() - rect().center());
}

void TfmDataUpdate::StartConvertData() {
  FDm.NoChecking = true;
  // Runs on every way out, a throwing step included, so the rights checks come back on and the
  // window never stays open after a failure.
  struct Restore {
    TfmDataUpdate& W;
    ~Restore() {
      W.FDm.NoChecking = false;
      W.close();
    }
  } Guard{*this};
  // Versions compare as text, which orders them rightly only while they have the same number of
  // digits. With "30007" the opening quantities are skipped, and the configuration, default flags
  // and user rights steps run.
  const QString From = Ver.left(10);
  if (From < QStringLiteral("30006")) WithCursor([&] { ConvertOrderOpeningQty(); });
  if (From < QStringLiteral("30008")) WithCursor([&] { ConvertCmConfig(); });
  if (From < QStringLiteral("30009")) WithCursor([&] { ConvertDefaultFlags(); });
  if (From < QStringLiteral("30010")) WithCursor([&] { ConvertUserRights(); });
  // Bound to the current data version, not to a fixed one, so any older company passes through it;
  // rows already hashed are left alone.
  if (From < QString::fromStdU16String(kDataVersion)) WithCursor([&] { HashClearPasswords(); });
}

// Overwrites OpeningQty in every order line, so it may run only on data from before version 30006,
// where StartConvertData puts it. Each statement covers a whole table, hence the bar's jumps to 50
// and 100.
void TfmDataUpdate::ConvertOrderOpeningQty() {
  ProgressBar1->setMaximum(100);
  ProgressBar1->setValue(0);
  FDm.ExecSQL(FDm.dbKRV, QStringLiteral("Update SoItem Set OpeningQty=Qty;"));
  ProgressBar1->setValue(50);
  FDm.ExecSQL(FDm.dbKRV, QStringLiteral("Update PoItem Set OpeningQty=Qty;"));
  ProgressBar1->setValue(100);
}

void TfmDataUpdate::ConvertCmConfig() {
  StepTable Config(FDm, "CmConfig");
  TVODTable& T = Config.Table;
  T.Open();
  T.First();
  // The settings live in the first row; an empty table gets one.
  if (T.Eof()) {
    T.Append();
  } else {
    T.Edit();
  }
  // Fills a field only when it is null, so what the shop has set stays: a MaxLineDiscount of 5
  // remains 5, while a null one becomes 0.
  const auto Fill = [&](const char* Name, const Variant& Value) {
    TField* Field = T.FieldByName(QString::fromLatin1(Name));
    if (Field->IsNull()) Field->SetAsVariant(Value);
  };
  const auto Text = [](const char* V) { return Variant(QString::fromLatin1(V).toStdU16String()); };
  Fill("StoreCode", Text("SHOP001"));
  Fill("ShowPrintDialog", Variant(true));
  Fill("DisablePrinting", Variant(false));
  Fill("MaxLineDiscount", Variant(0.0));
  Fill("MaxTotalDiscount", Variant(0.0));
  Fill("CashDrawerMode", Text("0"));
  Fill("POSDisplayMode", Text("0"));
  Fill("CashDrawerPort", Text("2"));
  Fill("POSDisplayPort", Text("1"));
  Fill("ChinesePOSDisplay", Variant(false));
  Fill("CashAC", Text("1060"));
  Fill("CreditCardAC", Text("1070"));
  Fill("CashCardAC", Text("1080"));
  Fill("BalanceAC", Text("1090"));
  Fill("AccStockQty", Variant(true));
  Fill("TotalDiscount", Variant(0.0));
  Fill("RoundUp", Text("2"));
  Fill("DefaultFormat", Text("F"));
  Fill("CashFloat", Variant(0.0));
  Fill("CurrentShift", Variant(int16_t{1}));
  Fill("DelInv", Variant(false));
  Fill("DelPayment", Variant(false));
  Fill("UseWorkingDate", Variant(false));
  Fill("PoleShows", Text("C"));
  Fill("SalesmanRequire", Text("F"));
  Fill("TrainingMode", Text("F"));
  Fill("GiftCertAC", Text("1085"));
  Fill("ClientRequire", Text("F"));
  Fill("TempClientCode", Text("C00000"));
  Fill("AutoGoodMorningTime", Variant(EncodeTime(8, 0, 0, 0)));
  Fill("WaitGoodMorning", Text("F"));
  Fill("FlushPreviousShift", Text("T"));
  // Taken once, so that both transfer times start out equal.
  const TDateTime Stamp = Now();
  Fill("UploadTime", Variant(Stamp));
  Fill("DownloadTime", Variant(Stamp));
  Fill("CurrentWorkingDate", Variant(Today()));
  T.Post();
}

// Only rows whose InvMultiSelectStock is null are changed, and they are null no longer afterwards,
// so a second run finds nothing to do.
void TfmDataUpdate::ConvertDefaultFlags() {
  FDm.ExecSQL(FDm.dbKRV, QStringLiteral("Update Default Set InvMultiSelectStock=False,PurMultiSelectStock=False "
                                        "where InvMultiSelectStock is null;"));
}

// Gives every user but ADMIN a rights row for each function in the shared catalog. An existing row
// keeps its read, new, edit and delete flags and takes over only KRV and QVS. For a new row this
// loop sets none of those flags, and RightOf in rights.cpp answers no for a null one.
void TfmDataUpdate::ConvertUserRights() {
  const QString SavedUser = UserId;
  UserId = QStringLiteral("ADMIN");
  // UserId is a global the whole program reads, so the real user is put back even when a table
  // fails halfway.
  struct Restore {
    QString& Slot;
    QString Saved;
    ~Restore() { Slot = Saved; }
  } Guard{UserId, SavedUser};

  LabelFileName->setText(QStringLiteral("USER.DB"));
  StepTable Users(FDm, "users");
  StepTable Rights(FDm, "rights");
  // The function catalog is in dbMCOM, while StepTable binds to dbKRV, so this table is set up and
  // closed by hand.
  TVODTable Functions;
  Functions.SetSessionName(FDm.dbMCOM.SessionName());
  Functions.SetDatabaseName(FDm.dbMCOM.DatabaseName());
  Functions.SetTableName(QStringLiteral("Function"));
  struct CloseFunctions {
    TVODTable& T;
    ~CloseFunctions() {
      try {
        T.Close();
      } catch (...) {
      }
    }
  } FunctionsGuard{Functions};

  TVODTable& U = Users.Table;
  TVODTable& R = Rights.Table;
  U.Open();
  // FindKey below passes the user and then the function, so the index must have these two fields
  // in this order.
  R.SetIndexFieldNames(QStringLiteral("USERID;FID"));
  R.Open();
  Functions.Open();
  ProgressBar1->setMaximum(U.RecordCount());
  ProgressBar1->setValue(0);
  for (U.First(); !U.Eof(); U.Next()) {
    const QString User = U.FieldByName(QStringLiteral("USERID"))->AsString();
    if (User != QStringLiteral("ADMIN")) {
      for (Functions.First(); !Functions.Eof(); Functions.Next()) {
        const Variant Fid = Functions.FieldByName(QStringLiteral("FID"))->AsVariant();
        const Variant Krv = Functions.FieldByName(QStringLiteral("KRV"))->AsVariant();
        const Variant Qvs = Functions.FieldByName(QStringLiteral("QVS"))->AsVariant();
        if (R.FindKey({Variant(User.toStdU16String()), Fid})) {
          R.Edit();
        } else {
          R.Append();
          R.FieldByName(QStringLiteral("USERID"))->SetAsString(User);
          R.FieldByName(QStringLiteral("FID"))->SetAsVariant(Fid);
          // Names are copied for new rows only; those in existing rows are not touched.
          for (const char* Name : {"EName", "CName", "GName"})
            R.FieldByName(QString::fromLatin1(Name))
                ->SetAsVariant(Functions.FieldByName(QString::fromLatin1(Name))->AsVariant());
        }
        R.FieldByName(QStringLiteral("KRV"))->SetAsVariant(Krv);
        R.FieldByName(QStringLiteral("QVS"))->SetAsVariant(Qvs);
        R.Post();
      }
    }
    // Counts ADMIN too, as the maximum is the number of all users.
    ProgressBar1->setValue(ProgressBar1->value() + 1);
  }
}

// Each row is posted on its own and hashed rows are skipped, so a run that stopped halfway can be
// repeated without hashing a hash.
void TfmDataUpdate::HashClearPasswords() {
  LabelFileName->setText(QStringLiteral("USER.DB"));
  StepTable Users(FDm, "users");
  TVODTable& U = Users.Table;
  U.Open();
  ProgressBar1->setMaximum(U.RecordCount());
  ProgressBar1->setValue(0);
  for (U.First(); !U.Eof(); U.Next()) {
    TField* Passwd = U.FieldByName(QStringLiteral("PASSWD"));
    const QString Stored = Passwd->AsString();
    if (!IsUserPasswordHash(Stored)) {
      // Older programs kept what the log-on window had typed: capitals,
      // padded with blanks by fixed-width fields.
      U.Edit();
      // The blanks must go before hashing: "WELK  " matched a typed "WELK" while it was in clear,
      // and the hash has to be made from "WELK" for that to go on.
      Passwd->SetAsString(HashUserPassword(TrimRightBlanks(Stored)));
      U.Post();
    }
    ProgressBar1->setValue(ProgressBar1->value() + 1);
  }
}
