/*
 * Brings a company database of an older data version up to the current one behind a small progress
 * dialog. The caller sets Ver and then calls StartConvertData, which runs the steps that are newer
 * than that version, oldest first. The steps work through SQL statements or row by row over tables
 * that guards close again, and they report through the shared label and progress bar. An exception
 * from a step skips the steps after it and reaches the caller once the guards have run. The two
 * free functions compare the database with the company layout instead of a version, so they can be
 * repeated and change nothing where the database already matches.
 */
#include "core/company/data_update.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>

#include "core/base/app_globals.h"
#include "core/company/company_schema.h"
#include "core/company/company_tables.h"
#include "engine/catalog/catalog_object.h"
#include "core/company/data_module.h"
#include "core/company/user_password.h"
#include "platform/data/fields.h"
#include "platform/rtl/datetime.h"
#include "platform/ui/busy_cursor.h"
#include "platform/ui/form_font.h"

namespace {

// Runs one step under the busy cursor, unless the caller already shows a
// cursor of its own.
template <class Step>
void WithCursor(Step&& Work) {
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
  // Only names the session, database and table; the step calls Open itself, after setting an index
  // order if it needs one.
  StepTable(Tdm& Dm, const char* Name) {
    Table.SetSessionName(Dm.dbKRV.SessionName());
    Table.SetDatabaseName(Dm.dbKRV.DatabaseName());
    Table.SetTableName(QString::fromLatin1(Name));
  }
  ~StepTable() {
    // An exception leaving a destructor while another one unwinds the stack would end the program,
    // so an error from Close is dropped and the step's own error survives.
    try {
      Table.Close();
    } catch (...) {
    }
  }
};

// Takes off trailing spaces only; leading and inner ones stay, and a text of nothing but spaces
// becomes empty.
QString TrimRightBlanks(QString Text) {
  while (!Text.isEmpty() && Text.back() == u' ') Text.chop(1);
  return Text;
}

}  // namespace

// The widgets get the dialog as parent and are deleted with it, so LabelFileName and ProgressBar1
// are valid just as long as the dialog lives.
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
  // Has to follow setFixedSize, because rect().center() is half the final size. Without a primary
  // screen the position is left alone.
  if (QScreen* Screen = QApplication::primaryScreen()) move(Screen->availableGeometry().center() - rect().center());
}

void TfmDataUpdate::StartConvertData() {
  FDm.NoChecking = true;
  // Runs on normal return and on an exception alike: NoChecking goes back to false, whatever it
  // was before the call, and the window closes.
  struct Restore {
    TfmDataUpdate& W;
    ~Restore() {
      W.FDm.NoChecking = false;
      W.close();
    }
  } Guard{*this};
  // Versions are compared as text, character by character, which gives number order only while
  // they have the same count of digits. Data at "30008" skips the first two steps and starts with
  // ConvertDefaultFlags; a Ver left unset sorts below them all and runs everything.
  const QString From = Ver.left(10);
  if (From < QStringLiteral("30006")) WithCursor([&] { ConvertOrderOpeningQty(); });
  if (From < QStringLiteral("30008")) WithCursor([&] { ConvertCmConfig(); });
  if (From < QStringLiteral("30009")) WithCursor([&] { ConvertDefaultFlags(); });
  if (From < QStringLiteral("30010")) WithCursor([&] { ConvertUserRights(); });
  // This step and the next share the current version as their limit, so data of an older version
  // gets both. Each tests what it finds before changing it, so running them again after a failed
  // conversion does no double work.
  if (From < QString::fromStdU16String(kDataVersion)) WithCursor([&] { HashClearPasswords(); });
  if (From < QString::fromStdU16String(kDataVersion)) WithCursor([&] { WidenJournalCodes(); });
}

void TfmDataUpdate::ConvertOrderOpeningQty() {
  ProgressBar1->setMaximum(100);
  ProgressBar1->setValue(0);
  // There is no where clause: each order line's OpeningQty is overwritten with its Qty, even where
  // it already held a value.
  FDm.ExecSQL(FDm.dbKRV, QStringLiteral("Update SoItem Set OpeningQty=Qty;"));
  ProgressBar1->setValue(50);
  FDm.ExecSQL(FDm.dbKRV, QStringLiteral("Update PoItem Set OpeningQty=Qty;"));
  ProgressBar1->setValue(100);
}

// Completes the first CmConfig record, or appends one when the table is empty. All values go into
// that one pending record, and nothing is written until the Post at the end.
void TfmDataUpdate::ConvertCmConfig() {
  StepTable Config(FDm, "CmConfig");
  TVODTable& T = Config.Table;
  T.Open();
  T.First();
  if (T.Eof()) {
    T.Append();
  } else {
    T.Edit();
  }
  const auto Fill = [&](const char* Name, const Variant& Value) {
    TField* Field = T.FieldByName(QString::fromLatin1(Name));
    // Only a null field takes the default. A stored false, 0 or other setting is not null and
    // stays as the company chose it.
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
  // Read once, so that UploadTime and DownloadTime get exactly the same moment when both are
  // filled.
  const TDateTime Stamp = Now();
  Fill("UploadTime", Variant(Stamp));
  Fill("DownloadTime", Variant(Stamp));
  Fill("CurrentWorkingDate", Variant(Today()));
  T.Post();
}

void TfmDataUpdate::ConvertDefaultFlags() {
  // The test looks at InvMultiSelectStock alone. Where it is null both flags become False; where
  // it is set the row is left alone, whatever PurMultiSelectStock holds.
  FDm.ExecSQL(FDm.dbKRV, QStringLiteral("Update Default Set InvMultiSelectStock=False,PurMultiSelectStock=False "
                                        "where InvMultiSelectStock is null;"));
}

// Gives each user except ADMIN one rights row per catalog function. With three users, ADMIN among
// them, and 50 functions, it posts 100 rows. Rights rows whose FID is not in the catalog are not
// touched.
void TfmDataUpdate::ConvertUserRights() {
  const QString SavedUser = UserId;
  UserId = QStringLiteral("ADMIN");
  // Puts the global UserId back even when the step fails. Being declared before the tables, it is
  // destroyed after them, so they are still closed under ADMIN.
  struct Restore {
    QString& Slot;
    QString Saved;
    ~Restore() { Slot = Saved; }
  } Guard{UserId, SavedUser};

  LabelFileName->setText(QStringLiteral("USER.DB"));
  StepTable Users(FDm, "users");
  StepTable Rights(FDm, "rights");
  // The function list lives in the dbMCOM database, while StepTable always opens from dbKRV, so
  // this table is set up and guarded by hand.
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
  // FindKey below passes the user and then the function number, so the index fields must be these
  // two in this order.
  R.SetIndexFieldNames(QStringLiteral("USERID;FID"));
  R.Open();
  Functions.Open();
  ProgressBar1->setMaximum(U.RecordCount());
  ProgressBar1->setValue(0);
  for (U.First(); !U.Eof(); U.Next()) {
    const QString User = U.FieldByName(QStringLiteral("USERID"))->AsString();
    // The comparison is case-sensitive. ADMIN's rights rows stay as they are, though the progress
    // bar still counts that user.
    if (User != QStringLiteral("ADMIN")) {
      for (Functions.First(); !Functions.Eof(); Functions.Next()) {
        const Variant Fid = Functions.FieldByName(QStringLiteral("FID"))->AsVariant();
        const Variant Krv = Functions.FieldByName(QStringLiteral("KRV"))->AsVariant();
        const Variant Qvs = Functions.FieldByName(QStringLiteral("QVS"))->AsVariant();
        // An existing row keeps its names and only has KRV and QVS replaced by the catalog's
        // values; a new row also needs its key and the three names.
        if (R.FindKey({Variant(User.toStdU16String()), Fid})) {
          R.Edit();
        } else {
          R.Append();
          R.FieldByName(QStringLiteral("USERID"))->SetAsString(User);
          R.FieldByName(QStringLiteral("FID"))->SetAsVariant(Fid);
          for (const char* Name : {"EName", "CName", "GName"})
            R.FieldByName(QString::fromLatin1(Name))
                ->SetAsVariant(Functions.FieldByName(QString::fromLatin1(Name))->AsVariant());
        }
        R.FieldByName(QStringLiteral("KRV"))->SetAsVariant(Krv);
        R.FieldByName(QStringLiteral("QVS"))->SetAsVariant(Qvs);
        R.Post();
      }
    }
    ProgressBar1->setValue(ProgressBar1->value() + 1);
  }
}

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
    // A value that is already a hash is skipped. Hashing it again would make a hash of the hash,
    // and the user's password would no longer match.
    if (!IsUserPasswordHash(Stored)) {
      // Older programs kept what the log-on window had typed: capitals,
      // padded with blanks by fixed-width fields.
      U.Edit();
      // The padding must go before hashing, or it would count as part of the password: "ABC"
      // stored with three blanks behind it is hashed as "ABC". The letters' case is kept.
      Passwd->SetAsString(HashUserPassword(TrimRightBlanks(Stored)));
      U.Post();
    }
    ProgressBar1->setValue(ProgressBar1->value() + 1);
  }
}

namespace {

// The journal's code columns as the layout has them: name, type and width.
struct TJournalCode {
  QString Name;
  QString Type;
  // Zero when the type text has no width in parentheses; no column is narrower than that, so none
  // would be widened.
  int Width;
};

// Relies on the layout having a Jnl table, as the pointer is used without a test.
std::vector<TJournalCode> JournalCodeColumns() {
  std::vector<TJournalCode> Codes;
  const TCompanyTableLayout* Jnl = FindCompanyTable(u"Jnl");
  for (const TCompanyColumn& C : Jnl->Columns) {
    if (C.Name != u"AcCode" && C.Name != u"JobCode") continue;
    const QString Type = QString::fromStdU16String(C.Type);
    const qsizetype Open = Type.indexOf(u'(');
    // Cuts the digits out from between the parentheses. In a type such as "VARCHAR(20)" they stand
    // at 7 and 10, so two characters from position 8 give 20.
    Codes.push_back({QString::fromStdU16String(C.Name), Type, Type.mid(Open + 1, Type.indexOf(u')') - Open - 1).toInt()});
  }
  return Codes;
}

}  // namespace

bool WidenJournalCodesWhenNarrow(Tdm& Dm) {
  // A company database made without a journal has nothing to widen.
  if (Dm.ExecSQL(Dm.dbKRV, QStringLiteral("SELECT * FROM Information.Tables WHERE Name = 'jnl'")) == 0) return false;
  QStringList Changes;
  {
    // Lives in a block of its own so that the journal is closed again before the DROP INDEX and
    // ALTER TABLE statements below.
    StepTable Journal(Dm, "Jnl");
    Journal.Table.Open();
    for (const TJournalCode& Code : JournalCodeColumns()) {
      // A column of 15 against a layout width of 20 is listed for change; one of 20 or more is
      // not, so a column is never made narrower.
      if (Journal.Table.FieldByName(Code.Name)->Size() < Code.Width)
        Changes << QStringLiteral("ALTER COLUMN \"%1\" AS %2 COLLATE \"UNI\"").arg(Code.Name, Code.Type);
    }
  }
  if (Changes.isEmpty()) return false;
  // The secondary indexes come off while the columns change and are made
  // again from the layout afterwards (also when the change fails): the
  // engine's rebuild of an index over a changed column is not to be
  // trusted yet, and a fresh index is as good as a rebuilt one.
  const TCompanyTableLayout& Layout = *FindCompanyTable(u"Jnl");
  std::vector<const TCompanyIndex*> Indexes;
  for (const TCompanyIndex& Index : CompanyIndexes())
    if (Index.Table == Layout.CreatedName) Indexes.push_back(&Index);
  const auto Name = [](const std::u16string& Text) { return QString::fromStdU16String(QuoteIdentifier(Text)); };
  const auto IndexThere = [&](const TCompanyIndex& Index) {
    return Dm.ExecSQL(Dm.dbKRV, QStringLiteral("SELECT * FROM Information.Indexes WHERE TableName = ") +
                                    TVODEngine::QuotedSQLStr(QString::fromStdU16String(Layout.CreatedName)) +
                                    QStringLiteral(" AND Name = ") +
                                    TVODEngine::QuotedSQLStr(QString::fromStdU16String(Index.Name))) > 0;
  };
  // Makes only the indexes that are absent at that moment, so it also adds a layout index the
  // journal lacked before the change.
  const auto MakeIndexes = [&] {
    for (const TCompanyIndex* Index : Indexes)
      if (!IndexThere(*Index))
        Dm.ExecSQL(Dm.dbKRV, QString::fromStdU16String(JoinSqlLines(CreateIndexStatement(*Index, Layout))));
  };
  for (const TCompanyIndex* Index : Indexes)
    if (IndexThere(*Index))
      Dm.ExecSQL(Dm.dbKRV, QStringLiteral("DROP INDEX ") + Name(Index->Name) + QStringLiteral(" FROM ") +
                               Name(Layout.CreatedName));
  try {
    // Both columns go into a single ALTER TABLE, their clauses joined by a comma, rather than one
    // statement for each column.
    Dm.ExecSQL(Dm.dbKRV, QStringLiteral("ALTER TABLE ") + Name(Layout.CreatedName) + u' ' +
                             Changes.join(QStringLiteral(", ")));
  } catch (...) {
    MakeIndexes();
    throw;
  }
  MakeIndexes();
  return true;
}

namespace {

// Indexes of the layout that older companies were made without, by table
// and name.
const std::pair<std::u16string_view, std::u16string_view> kLaterIndexes[] = {
    {u"stock", u"BARCODE"}, {u"client", u"ENAME"}, {u"client", u"TelNo"}};

// The statement's result serves as the number of rows found, so above zero means the index exists.
bool IndexThere(Tdm& Dm, const std::u16string& Table, const std::u16string& Name) {
  return Dm.ExecSQL(Dm.dbKRV, QStringLiteral("SELECT * FROM Information.Indexes WHERE TableName = ") +
                                  TVODEngine::QuotedSQLStr(QString::fromStdU16String(Table)) +
                                  QStringLiteral(" AND Name = ") +
                                  TVODEngine::QuotedSQLStr(QString::fromStdU16String(Name))) > 0;
}

}  // namespace

bool AddLaterIndexesWhenMissing(Tdm& Dm) {
  bool Made = false;
  for (const auto& [Table, Name] : kLaterIndexes) {
    const TCompanyIndex* Index = nullptr;
    // Table and name must match the layout's spelling exactly, case included; an entry without a
    // match is passed over below.
    for (const TCompanyIndex& I : CompanyIndexes())
      if (I.Table == Table && I.Name == Name) Index = &I;
    const TCompanyTableLayout* Layout = FindCompanyTable(Table);
    if (Index == nullptr || Layout == nullptr) continue;
    // A company database without this table is skipped, since there is nothing to index.
    if (Dm.ExecSQL(Dm.dbKRV, QStringLiteral("SELECT * FROM Information.Tables WHERE Name = ") +
                                 TVODEngine::QuotedSQLStr(QString::fromStdU16String(Index->Table))) == 0)
      continue;
    if (IndexThere(Dm, Index->Table, Index->Name)) continue;
    try {
      Dm.ExecSQL(Dm.dbKRV, QString::fromStdU16String(JoinSqlLines(CreateIndexStatement(*Index, *Layout))));
      // Reached only when the statement did not throw, so a failed index does not count as made,
      // and the loop goes on to the next entry.
      Made = true;
    } catch (const Exception&) {
      // Most likely another user has the table open; the company works
      // without the index as it always has, and the next open tries again.
    }
  }
  return Made;
}

void TfmDataUpdate::WidenJournalCodes() {
  LabelFileName->setText(QStringLiteral("JNL.DB"));
  ProgressBar1->setMaximum(1);
  ProgressBar1->setValue(0);
  // The result is not needed here: false only means that there was nothing to widen, while a
  // failure arrives as an exception.
  WidenJournalCodesWhenNarrow(FDm);
  ProgressBar1->setValue(1);
}
