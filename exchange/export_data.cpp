/*
 * Copies a company's records changed within a date range into a separate small database in a
 * folder the user picks, and can zip and mail the result. A table of steps names the source
 * statement and target table of the work; ExportData checks the folder, opens the export database
 * and walks the steps in order. Rows are read through quMaster in the company's session and
 * written through taMaster in the window's own session, so the two databases stay apart.
 * CheckTable tells the table routines whether old export tables may exist, and HaveData whether
 * anything worth sending was found. The session has to be open before a step runs, and is closed
 * again on every way out of ExportData.
 */
#include "exchange/export_data.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>

#include "core/base/app_globals.h"
#include "core/base/command_registry.h"
#include "core/company/company_tables.h"
#include "core/company/data_module.h"
#include "core/base/program_environment.h"
#include "core/base/shared_routines.h"
#include "engine/catalog/databases.h"
#include "engine/managers/local_session_manager.h"
#include "exchange/backup/backup.h"
#include "exchange/exchange_texts.h"
#include "exchange/mail_form.h"
#include "platform/data/fields.h"
#include "platform/lang/message_service.h"
#include "platform/rtl/exception.h"
#include "platform/ui/db_date_edit.h"
#include "platform/ui/folder_browse_dialog.h"
#include "platform/ui/form_font.h"
#include "platform/ui/guard.h"
#include "platform/zip/zip_archive.h"

namespace {

QString U(const char16_t* Text) { return QString::fromUtf16(Text); }

// Only the export's own databases may be written over: a company's tables
// have other layouts under the same names.
constexpr char16_t kExportDescription[] = u"Exported Data";

// The archive's entries, in the order they are added.
constexpr const char* kArchiveExtensions[] = {".VODBlb", ".VODTbl", ".VODIdx", ".VODPbl",
                                              ".VODUpd", ".VODCat", ".VODCfg", ".VODLog"};

// An empty path stays empty; adding the slash would turn it into the root folder.
QString WithDelimiter(QString Path) {
  if (!Path.isEmpty() && !Path.endsWith(QLatin1Char('/'))) Path += QLatin1Char('/');
  return Path;
}

// Two folders are one when they name the same place; letter case aside, as
// the file layer matches names.
bool SameFolder(const QString& A, const QString& B) {
  // QDir takes an empty path for the working folder, so without this test an unset path could
  // match a real one.
  if (A.isEmpty() || B.isEmpty()) return false;
  // Made absolute and tidied before comparing: "x/../Data" and "data/" under the same parent both
  // end as ".../data/", apart from case.
  auto Clean = [](const QString& P) { return WithDelimiter(QDir::cleanPath(QDir(P).absolutePath())); };
  return Clean(A).compare(Clean(B), Qt::CaseInsensitive) == 0;
}

// Lists the folder instead of asking for the name, so a file is found whatever its letter case,
// even where the file system tells cases apart. Hidden files count too.
bool FileInFolder(const QString& Folder, const QString& Name) {
  const QDir Dir(Folder);
  if (!Dir.exists()) return false;
  // The entries hold bare names without a path, so Name must be a bare name as well.
  for (const QString& Entry : Dir.entryList(QDir::Files | QDir::Hidden))
    if (Entry.compare(Name, Qt::CaseInsensitive) == 0) return true;
  return false;
}

// Sends the file access of the export's ordinary databases to a given file manager, while system
// databases keep the one the base class picks.
class TExportSessionManager : public TVODLocalSessionManager {
 public:
  TExportSessionManager(TVODEngineManager* Engine, TVODFileManager* Files)
      : TVODLocalSessionManager(Engine, false, true), FFiles(Files) {}
  TVODFileManager& GetFileManagerForDatabase(TVODDatabaseContainer& Database) override {
    // Without a file manager of its own the class behaves like its base for every database.
    if (FFiles != nullptr && !Database.SystemObject()) return *FFiles;
    return TVODLocalSessionManager::GetFileManagerForDatabase(Database);
  }

 private:
  // Borrowed: this class does not delete it, so it has to outlive the manager.
  TVODFileManager* FFiles;
};

}  // namespace

// Gives the export's session the same login, encryption, signature and file extensions as the
// company's session, with a few settings fixed here. The constructor calls it before the session
// is first opened. The extensions taken over must be among kArchiveExtensions, or WriteArchive
// leaves those files out.
void CopyEngineSettings(const TVODSession& From, TVODSession& To) {
  const TVODEngineProperties& P = From.LocalSettings();
  // Fixed, not copied, like large file support, null behaviour and module caching below: the
  // export has these values whatever the company's session uses.
  To.SetForceBufferFlush(true);
  To.SetKeepTablesOpen(From.KeepTablesOpen());
  To.SetLoginUser(From.LoginUser());
  To.SetLoginPassword(From.LoginPassword());
  To.SetLocalEncryptionPassword(P.EncryptionPassword);
  To.SetLocalSignature(P.Signature);
  To.SetLocalLargeFileSupport(true);
  To.SetLocalStandardNullBehavior(false);
  To.SetLocalConfigName(P.ConfigName);
  To.SetLocalConfigExtension(P.ConfigExtension);
  To.SetLocalLockExtension(P.LockExtension);
  To.SetLocalLogExtension(P.LogExtension);
  To.SetLocalLogCategories(P.LogCategories);
  To.SetLocalCatalogName(P.CatalogName);
  To.SetLocalCatalogExtension(P.CatalogExtension);
  To.SetLocalBackupExtension(P.BackupExtension);
  To.SetLocalUpdateExtension(P.UpdateExtension);
  To.SetLocalTableExtension(P.TableExtension);
  To.SetLocalTableIndexExtension(P.TableIndexExtension);
  To.SetLocalTableBlobExtension(P.TableBlobExtension);
  To.SetLocalTablePublishExtension(P.TablePublishExtension);
  To.SetLocalCacheModules(false);
}

namespace {

// The statement of a document's lines: the lines of the headers the
// header's own query takes.
#define EXPORT_LINES(Lines, Header) \
  u"Select * from " Lines u" where SqNo in (Select SqNo from " Header u" where ModifiedDate between :FromDate and :ToDate);"
// The pieces are joined by the compiler, so the argument has to be a u"" literal.
// EXPORT_RANGE(u"Tax") becomes "Select * from Tax where ModifiedDate between :FromDate and
// :ToDate;", and OpenMaster fills in the two dates. Both ends of the range belong to it.
#define EXPORT_RANGE(Table) u"Select * from " Table u" where ModifiedDate between :FromDate and :ToDate;"

// Builds a step of one table without lines. The caption key names the text shown to the user, the
// table name is what is created in the export; the two may differ, as with "Contacts" and Contact.
TExportStep Master(int Number, const char* Key, const char16_t* Table, const char16_t* Select,
                   const char16_t* Delete) {
  TExportStep S;
  S.Number = Number;
  S.Header = {Key, Table, Select, Delete};
  return S;
}

// Builds a step of a header table and one lines table that no other step writes to, which is what
// Own stands for; such a table may be emptied before it is filled.
TExportStep Document(int Number, TExportTableSpec Header, TExportTableSpec Lines) {
  TExportStep S;
  S.Number = Number;
  S.Header = Header;
  S.Lines = {{Lines, TExportLines::Own, nullptr}};
  S.LabelShowsLines = true;
  return S;
}

}  // namespace

// The list is built on the first call and kept. Its order is a rule: numbers must rise, since a
// master-only run stops at the first number above 15, and a SharedFirst step must come before the
// SharedSecond step that appends to the same table.
const std::vector<TExportStep>& ExportSteps() {
  static const std::vector<TExportStep> Steps = [] {
    std::vector<TExportStep> S;
    S.push_back(Master(1, "ACChart", u"ACChart", EXPORT_RANGE(u"ACChart"), u"DELETE from ACChart;"));
    S.push_back(Master(2, "Currency", u"Currency", EXPORT_RANGE(u"Currency"), u"DELETE from Currency;"));
    S.push_back(Master(3, "Client", u"Client", EXPORT_RANGE(u"Client"), u"DELETE from Client;"));
    // Takes just the rows whose Source is 'OB', and those within the date range, so this table is
    // not a full copy of the period's unpaid bills.
    S.push_back(Master(4, "Aropen", u"invunpay",
                       u"Select * from InvUnpay where Source = 'OB' and  ModifiedDate between :FromDate and "
                       u":ToDate Order by BillNo;",
                       u"DELETE from invunpay;"));
    // The label shows this text as it stands during the step; the result list still uses the
    // translated caption.
    S.back().FixedLabel = "invunpay";
    S.push_back(Master(5, "Contacts", u"Contact", EXPORT_RANGE(u"Contact"), u"DELETE from Contact;"));
    S.push_back(Master(6, "Stock", u"Stock", EXPORT_RANGE(u"Stock"), u"DELETE from Stock;"));
    S.push_back(Master(7, "Unit", u"unit", EXPORT_RANGE(u"Unit"), u"DELETE from Unit;"));
    S.push_back(Master(8, "Staff", u"Staff", EXPORT_RANGE(u"Staff"), u"DELETE from Staff;"));
    S.push_back(Master(9, "VIP", u"VIP", EXPORT_RANGE(u"VIP"), u"DELETE from VIP;"));
    S.push_back(Master(10, "Job", u"Job", EXPORT_RANGE(u"Job"), u"DELETE from job;"));
    S.push_back(Master(11, "Class", u"Class", EXPORT_RANGE(u"Class"), u"DELETE from Class;"));
    S.push_back(Master(12, "Methods", u"Methods", EXPORT_RANGE(u"Methods"), u"DELETE from Methods;"));
    S.push_back(Master(13, "Tax", u"Tax", EXPORT_RANGE(u"Tax"), u"DELETE from Tax;"));
    S.push_back(Master(14, "Remark", u"Remark", EXPORT_RANGE(u"remark"), u"DELETE from remark;"));
    // No date range here: the company's record goes along however old it is, and OpenMaster copes
    // with a statement without parameters.
    S.push_back(Master(15, "Company", u"Company", u"Select * from Company;", u"DELETE from Company;"));
    // Keeps this table from setting HaveData. It would otherwise make a run with nothing changed
    // look like one with data.
    S.back().IsCompany = true;
    S.push_back(Master(16, "LastPrice", u"LastPrice", EXPORT_RANGE(u"LastPrice"), u"DELETE from LastPrice;"));
    S.push_back(Document(17, {"DN", u"DN", EXPORT_RANGE(u"DN"), u"DELETE from dn;"},
                         {"DNITEM", u"Dnitem", EXPORT_LINES(u"DNItem", u"DN"), u"DELETE from dnitem;"}));
    S.push_back(Document(18, {"SA", u"Sa", EXPORT_RANGE(u"Sa"), u"DELETE from Sa;"},
                         {"SAITEM", u"SaItem", EXPORT_LINES(u"SaItem", u"Sa"), u"DELETE from SaItem;"}));
    S.push_back(Document(19, {"Quotation", u"Quot", EXPORT_RANGE(u"Quot"), u"DELETE from Quot;"},
                         {"QuotItem", u"Quotitem", EXPORT_LINES(u"QuotItem", u"Quot"), u"DELETE from Quotitem;"}));
    S.push_back(Document(20, {"SO", u"So", EXPORT_RANGE(u"So"), u"DELETE from so;"},
                         {"SOITEM", u"Soitem", EXPORT_LINES(u"SoItem", u"So"), u"DELETE from soitem;"}));
    S.push_back(Document(21, {"PO", u"Po", EXPORT_RANGE(u"Po"), u"DELETE from po;"},
                         {"POITEM", u"Poitem", EXPORT_LINES(u"PoItem", u"Po"), u"DELETE from poitem;"}));
    S.push_back(Document(22, {"Invoice", u"SI", EXPORT_RANGE(u"SI"), u"DELETE from si;"},
                         {"INVITEM", u"SIItem", EXPORT_LINES(u"SIItem", u"SI"), u"DELETE from siitem;"}));
    S.push_back(Document(23, {"SR", u"Sr", EXPORT_RANGE(u"Sr"), u"DELETE from Sr;"},
                         {"SRITEM", u"SrItem", EXPORT_LINES(u"SrItem", u"Sr"), u"DELETE from Sritem;"}));
    S.push_back(Document(24, {"Purchase", u"Vi", EXPORT_RANGE(u"Vi"), u"DELETE from vi;"},
                         {"PURITEM", u"ViItem", EXPORT_LINES(u"ViItem", u"Vi"), u"DELETE from viitem;"}));
    S.push_back(Document(25, {"VR", u"Vr", EXPORT_RANGE(u"Vr"), u"DELETE from vr;"},
                         {"VRITEM", u"VrItem", EXPORT_LINES(u"VrItem", u"Vr"), u"DELETE from vritem;"}));
    // The lines of TV are in Jnl, tied by SqNo like the item tables of the other documents.
    S.push_back(Document(26, {"GL", u"TV", EXPORT_RANGE(u"TV"), u"DELETE from tv;"},
                         {"GLITEM", u"Jnl", EXPORT_LINES(u"Jnl", u"TV"), u"DELETE from jnl;"}));
    S.push_back(Document(27, {"ClientPayment", u"cp", EXPORT_RANGE(u"CP"), u"DELETE from cp;"},
                         {"CPItem", u"invpaiditem", EXPORT_LINES(u"invpaiditem", u"CP"), u"DELETE from invpaiditem;"}));
    // Step 28 writes to invpaiditem too, so this step fills the table first and must not drop it
    // merely because it has no items itself.
    S.back().Lines[0].Kind = TExportLines::SharedFirst;
    {
      TExportStep Vp = Master(28, "VendorPayment", u"vp", EXPORT_RANGE(u"VP"), u"DELETE from VP;");
      // There is no delete statement, because emptying the table here would lose the rows step 27
      // has just written. The whole-table statement serves DropShared to see whether anything is
      // left in it.
      Vp.Lines = {{{"VPItem", u"invpaiditem", EXPORT_LINES(u"invpaiditem", u"VP"), nullptr},
                   TExportLines::SharedSecond,
                   u"Select * from invpaiditem;"}};
      Vp.LabelShowsLines = true;
      S.push_back(Vp);
    }
    {
      TExportStep Cm = Master(29, "CM", u"CM", EXPORT_RANGE(u"CM"), u"DELETE from CM;");
      // Two line tables: CMItem belongs to this step alone, while cmpaid is filled further by step
      // 30.
      Cm.Lines = {{{"CMITEM", u"CMItem", EXPORT_LINES(u"CMItem", u"CM"), u"DELETE from CMItem;"},
                   TExportLines::Own,
                   nullptr},
                  {{"CMPAID", u"cmpaid", EXPORT_LINES(u"cmpaid", u"CM"), u"DELETE from CMPaid;"},
                   TExportLines::SharedFirst,
                   nullptr}};
      S.push_back(Cm);
    }
    {
      TExportStep Cmp = Master(30, "CMP", u"CMP", EXPORT_RANGE(u"CMP"), u"DELETE from CMP;");
      // Appends to the cmpaid rows of step 29, in the same way as step 28 does with invpaiditem.
      Cmp.Lines = {{{"CMPAID", u"cmpaid", EXPORT_LINES(u"cmpaid", u"CMP"), nullptr},
                    TExportLines::SharedSecond,
                    u"Select * from cmpaid;"}};
      S.push_back(Cmp);
    }
    S.push_back(Master(31, "PromItem", u"PromItem", EXPORT_RANGE(u"PromItem"), u"DELETE from PromItem;"));
    // The table is created from the company's own CREATE statement, and the step is passed over in
    // a company that has no such table.
    S.back().CompanyLayout = true;
    return S;
  }();
  return Steps;
}

#undef EXPORT_LINES
#undef EXPORT_RANGE

// DatabaseFiles is read at this moment, so it has to be set before the session makes its manager;
// a later change has no effect on that manager.
TVODLocalSessionManager* TExportSession::CreateLocalSessionManager(TVODEngineManager* Engine) {
  return new TExportSessionManager(Engine, DatabaseFiles);
}

// ---------------------------------------------------------------------------

TfmExport::TfmExport(QWidget* parent)
    : TForm(parent, ExchangeTextTable("export_data"), QStringLiteral("fmExport")), VODSessionExport(this) {
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  setMinimumWidth(720);

  VODSessionExport.Name = QStringLiteral("VODSessionExport");
  // The window's address makes the name differ between two windows open at once, which would
  // otherwise claim the same session name.
  VODSessionExport.SetSessionName(QStringLiteral("VODSessionExport%1").arg(quintptr(this), 0, 16));
  CopyEngineSettings(dm->VODSessionKRV, VODSessionExport);
  // Both databases live in the export's session: "Configuration" lists the databases of the
  // folder, and "DefaultDB" holds the exported tables.
  dbExport.SetSessionName(VODSessionExport.SessionName());
  dbExport.SetDatabaseName(QStringLiteral("dbExport"));
  dbExport.SetDatabase(QStringLiteral("DefaultDB"));
  dbExportConfig.SetSessionName(VODSessionExport.SessionName());
  dbExportConfig.SetDatabaseName(QStringLiteral("dbExportConfig"));
  dbExportConfig.SetDatabase(QStringLiteral("Configuration"));
  // The source query belongs to the company's session, the target table below to the export's.
  // Swapping them would write into the company's data.
  quMaster.SetSessionName(dm->dbKRV.SessionName());
  quMaster.SetDatabaseName(dm->dbKRV.DatabaseName());
  quMaster.SetRequestSensitive(true);
  taMaster.SetSessionName(VODSessionExport.SessionName());
  taMaster.SetDatabaseName(dbExport.DatabaseName());
  // Helpers on the export database: quMetadata looks up what exists, quSearch runs the create,
  // delete and drop statements.
  for (TVODQuery* Q : {&quMetadata, &quSearch}) {
    Q->SetSessionName(VODSessionExport.SessionName());
    Q->SetDatabaseName(dbExport.DatabaseName());
  }

  auto* Outer = new QHBoxLayout(this);
  ListBox1 = new QListWidget(this);
  ListBox1->setObjectName(QStringLiteral("ListBox1"));
  ListBox1->setMinimumWidth(240);
  Outer->addWidget(ListBox1, 1);

  auto* Right = new QVBoxLayout;
  auto* Grid = new QGridLayout;
  auto Label = [this](const char* Name) {
    auto* L = new QLabel(this);
    L->setObjectName(QString::fromLatin1(Name));
    return L;
  };
  Label1 = Label("Label1");
  wwDBDTFromDate = new TDBDateEdit(this, QStringLiteral("wwDBDTFromDate"));
  Label2 = Label("Label2");
  wwDBDTToDate = new TDBDateEdit(this, QStringLiteral("wwDBDTToDate"));
  for (TDBDateEdit* D : {wwDBDTFromDate, wwDBDTToDate}) {
    D->DisplayFormat = QStringLiteral("yyyy-mm-dd hh:nn");
    // Measured from a sample of full length in the field's own font, with 48 pixels to spare
    // beside the text.
    D->setMinimumWidth(D->fontMetrics().horizontalAdvance(QStringLiteral("0000-00-00 00:00")) + 48);
  }
  Grid->addWidget(Label1, 0, 0);
  Grid->addWidget(wwDBDTFromDate, 0, 1);
  Grid->addWidget(Label2, 0, 2);
  Grid->addWidget(wwDBDTToDate, 0, 3);
  Label3 = Label("Label3");
  edDirectory = new QLineEdit(this);
  edDirectory->setObjectName(QStringLiteral("edDirectory"));
  sbDirectory = new QToolButton(this);
  sbDirectory->setObjectName(QStringLiteral("sbDirectory"));
  sbDirectory->setText(QStringLiteral("..."));
  Grid->addWidget(Label3, 1, 0);
  Grid->addWidget(edDirectory, 1, 1, 1, 3);
  Grid->addWidget(sbDirectory, 1, 4);
  Label3->setBuddy(edDirectory);
  Label4 = Label("Label4");
  edEMail = new QLineEdit(this);
  edEMail->setObjectName(QStringLiteral("edEMail"));
  Grid->addWidget(Label4, 2, 0);
  Grid->addWidget(edEMail, 2, 1, 1, 3);
  cbMasterOnly = new QCheckBox(this);
  cbMasterOnly->setObjectName(QStringLiteral("cbMasterOnly"));
  Grid->addWidget(cbMasterOnly, 3, 1, 1, 3);
  Right->addLayout(Grid);

  auto* Processing = new QHBoxLayout;
  Label5 = Label("Label5");
  lbTable = Label("lbTable");
  Processing->addWidget(Label5);
  Processing->addWidget(lbTable, 1);
  Right->addLayout(Processing);
  ProgressBar1 = new QProgressBar(this);
  ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
  ProgressBar2 = new QProgressBar(this);
  ProgressBar2->setObjectName(QStringLiteral("ProgressBar2"));
  Right->addWidget(ProgressBar1);
  Right->addWidget(ProgressBar2);
  Right->addStretch(1);

  auto* Buttons = new QHBoxLayout;
  BitBtnStart = new QPushButton(this);
  BitBtnStart->setObjectName(QStringLiteral("BitBtnStart"));
  BitBtnEMail = new QPushButton(this);
  BitBtnEMail->setObjectName(QStringLiteral("BitBtnEMail"));
  BitBtnClose = new QPushButton(this);
  BitBtnClose->setObjectName(QStringLiteral("BitBtnClose"));
  Buttons->addWidget(BitBtnStart);
  Buttons->addWidget(BitBtnEMail);
  Buttons->addWidget(BitBtnClose);
  Right->addLayout(Buttons);
  Outer->addLayout(Right, 2);
  SetCancelButton(BitBtnClose);
  ResetBars();

  Connect(BitBtnStart, &QPushButton::clicked, [this] { BitBtnStartClick(); });
  Connect(BitBtnEMail, &QPushButton::clicked, [this] { BitBtnEMailClick(); });
  Connect(BitBtnClose, &QPushButton::clicked, [this] { close(); });
  Connect(sbDirectory, &QToolButton::clicked, [this] { sbDirectoryClick(); });
  Connect(wwDBDTToDate, &QLineEdit::editingFinished, [this] { wwDBDTToDateExit(); });

  // FormCreate: the company's name and the preferences are read here.
  if (!dm->taCompany.Active()) {
    // Remembered in OpenedCompany, so that FormClose closes the table only if this window opened
    // it; taDefault below is handled alike.
    dm->taCompany.Open();
    OpenedCompany = true;
  }
  if (!dm->taDefault.Active()) {
    dm->taDefault.Open();
    OpenedDefault = true;
  }
  setFont(FormFont());  // the system font of the company's settings
  TranslateControls();
}

TfmExport::~TfmExport() {
  // An exception leaving a destructor ends the program, so the closing runs inside Guarded.
  Guarded([this] {
    DisconnectExport();
    FormClose();
  });
}

void TfmExport::FormClose() {
  // Tables other windows hold open stay open.
  if (OpenedCompany) dm->taCompany.Close();
  if (OpenedDefault) dm->taDefault.Close();
  // With the flags cleared, a second call closes nothing.
  OpenedCompany = OpenedDefault = false;
}

// Two digits, so the 7th gives "07". Folder names therefore repeat from month to month, and a
// later export on the same day number meets the earlier one and asks before overwriting it.
QString TfmExport::DayOfMonthText(TDateTime Date) {
  return QStringLiteral("%1").arg(DecodeDate(Date).Day, 2, 10, QLatin1Char('0'));
}

void TfmExport::FormShow() {
  // Tells wwDBDTToDateExit whether the folder follows the preferences. It stays false when no path
  // is set there, and the folder then keeps the day it got here.
  DefaultPath = false;
  const QString Preferred = dm->taDefault.FieldByName(QStringLiteral("ExportPath"))->AsString().trimmed();
  if (!Preferred.isEmpty()) {
    DefaultPath = true;
    // Shown without a day folder at first: a preferred "D:/Out" appears as "D:/Out/" and becomes
    // "D:/Out/07" once the user leaves the to-date field on a 7th.
    edDirectory->setText(WithDelimiter(Preferred));
  } else {
    // Beside the program would be its read-only folder: the user's data
    // folder holds what the program writes.
    edDirectory->setText(WithDelimiter(QDir(UserDataFolder()).filePath(QStringLiteral("Export"))) +
                         DayOfMonthText(Now()));
  }
  lbTable->clear();
  TField* Last = dm->taDefault.FieldByName(QStringLiteral("ExportDate"));
  // Without an earlier export the range is the month so far: from now to
  // now would take nothing that was ever entered.
  wwDBDTFromDate->SetDate(Last->IsNull() ? StartOfCurrentMonth() : Last->AsDateTime());
  wwDBDTToDate->SetDate(Now());
  ResetBars();
  const QString Host = dm->taDefault.FieldByName(QStringLiteral("HostMail"))->AsString();
  // Without a mail address in the preferences the field keeps what it has.
  if (!Host.isEmpty()) edEMail->setText(Host);
}

// Rebuilds the folder from the preferred path and the day of the to-date, replacing whatever the
// folder field holds at that time. An emptied date counts as now.
void TfmExport::wwDBDTToDateExit() {
  if (!DefaultPath) return;
  const QString Preferred = dm->taDefault.FieldByName(QStringLiteral("ExportPath"))->AsString().trimmed();
  const TDateTime To = wwDBDTToDate->Date().value_or(Now());
  edDirectory->setText(WithDelimiter(Preferred) + DayOfMonthText(To));
}

void TfmExport::sbDirectoryClick() {
  TFolderBrowseDialog Dialog;
  Dialog.Title = siLangRT1.GetText(QStringLiteral("SelectDirectory"));
  Dialog.Folder = edDirectory->text();
  // A cancelled dialog leaves the folder as it was.
  if (Dialog.Execute(this)) edDirectory->setText(Dialog.Folder);
}

// The three buttons are switched together because the export handles window events while it runs;
// a click on one of them would otherwise start a second run or close the window in the middle of
// the first.
void TfmExport::EnableButtons(bool Enabled) {
  for (QPushButton* B : {BitBtnStart, BitBtnEMail, BitBtnClose}) B->setEnabled(Enabled);
}

// Back to a plain 0 to 100 scale, since the export gives each bar a range of its own.
void TfmExport::ResetBars() {
  for (QProgressBar* Bar : {ProgressBar1, ProgressBar2}) {
    Bar->setRange(0, 100);
    Bar->setValue(0);
  }
}

void TfmExport::BitBtnStartClick() {
  EnableButtons(false);
  // The destructor enables the buttons again however ExportData ends, also when it throws.
  struct Enable {
    TfmExport* W;
    ~Enable() { W->EnableButtons(true); }
  } Again{this};
  ExportData(BitBtnStart);
}

void TfmExport::BitBtnEMailClick() {
  if (edEMail->text().trimmed().isEmpty()) {
    siLangRT1.MessageDlg(QStringLiteral("InputEMail"), mtWarning, {mbOK});
    BitBtnEMail->setFocus();
    return;
  }
  EnableButtons(false);
  struct Enable {
    TfmExport* W;
    ~Enable() { W->EnableButtons(true); }
  } Again{this};
  // The button passed on is what makes ExportData write the archive and open the mail window.
  ExportData(BitBtnEMail);
}

void TfmExport::ShowTable(const QString& Text) {
  PaintStatus(lbTable, Text);
  // Lets the new text appear during the long run, but also lets user input through, hence the
  // disabled buttons.
  QApplication::processEvents();
}

// True for a folder that must not receive an export because it holds company data or the program's
// catalog. The quick tests on files and paths come first, the query on the company list last.
bool TfmExport::ForeignEngineFolder(const QString& Folder) {
  // No export step writes acbal, so a folder with this table holds something other than an export.
  if (FileInFolder(Folder, QStringLiteral("acbal.VODTbl"))) return true;
  if (SameFolder(Folder, dm->CatalogFolder())) return true;
  // Any folder the company list names as a company's data.
  TVODQuery Companies;
  Companies.SetSessionName(dm->dbMCOM.SessionName());
  Companies.SetDatabaseName(dm->dbMCOM.DatabaseName());
  Companies.SetSQLText(QStringLiteral("SELECT DataPath FROM mcom"));
  Companies.Open();
  // Ends the loop at the first match; the query is closed afterwards in either case.
  bool Found = false;
  for (Companies.First(); !Companies.Eof() && !Found; Companies.Next())
    Found = SameFolder(Folder, Companies.Fields()[0]->AsString().trimmed());
  Companies.Close();
  return Found;
}

// Runs one export from start to end. The folder is checked and the user asked before anything is
// created on disk; then the database is opened, the steps run, the date is stamped, and for the
// mail button the archive is written and sent. Problems are shown to the user here and not passed
// to the caller.
void TfmExport::ExportData(QPushButton* Sender) {
  // Set by ExportTable and AppendShared; cleared here so that an earlier run in the same window
  // does not count.
  HaveData = false;
  ListBox1->clear();
  // Placed ahead of the first return, so that databases are closed and bars reset on each way out,
  // including a refusal or a failure.
  struct Finally {
    TfmExport* W;
    ~Finally() {
      // A failure here is shown and does not stop the window.
      Guarded([this] { W->DisconnectExport(); });
      W->ResetBars();
    }
  } Final{this};

  // An empty field falls back to the value ExportPath already has; if that is empty as well, the
  // run ends without a message.
  if (!edDirectory->text().trimmed().isEmpty()) ExportPath = edDirectory->text().trimmed();
  if (ExportPath.isEmpty()) return;
  ExportPath = WithDelimiter(ExportPath);
  // Exporting into the company's own data folder would mix the export's tables with those being
  // read.
  if (SameFolder(ExportPath, DataPath)) {
    siLangRT1.MessageDlg(QStringLiteral("SameDir"), mtWarning, {mbOK});
    return;
  }
  if (ForeignEngineFolder(ExportPath)) {
    siLangRT1.MessageDlg(QStringLiteral("FullSetData"), mtWarning, {mbOK});
    return;
  }
  if (siLangRT1.MessageDlg(QStringLiteral("ExportData"), mtInformation, {mbYes, mbNo}, {ExportPath}) != mrYes) {
    const QString Cancel = siLangRT1.GetText(QStringLiteral("Cancel"));
    ListBox1->addItem(Cancel);
    PaintStatus(lbTable, Cancel);
    return;
  }
  // A folder made just now cannot hold an earlier export, so OpenExportDatabase skips that lookup
  // for it.
  bool NewFolder = false;
  if (!QDir(ExportPath).exists()) {
    if (!QDir().mkpath(ExportPath)) {
      siLangRT1.MessageDlg(QStringLiteral("CreateDir"), mtError, {mbOK}, {ExportPath});
      return;
    }
    NewFolder = true;
  }
  // False means the user or a check refused; the message has been shown by then, and no date is
  // stamped.
  if (!OpenExportDatabase(NewFolder)) return;

  try {
    if (taMaster.Active()) taMaster.Close();
    const TDateTime PickedFrom = wwDBDTFromDate->Date().value_or(Now());
    const TDateTime PickedTo = wwDBDTToDate->Date().value_or(Now());
    FromDate = PickedFrom;
    ToDate = PickedTo;
    // Dates entered the wrong way round are swapped before the day is added. From the 10th to the
    // 5th becomes from the 5th to the 11th, at the times of day that were picked.
    if (FromDate > ToDate) {
      FromDate = PickedTo;
      ToDate = PickedFrom;
    }
    ToDate = TDateTime(ToDate + 1.0);  // the 24 hours after the to-date

    const bool MasterOnly = cbMasterOnly->isChecked();
    ProgressBar1->setRange(0, MasterOnly ? 17 : 54);
    PaintProgress(ProgressBar1, 0);
    for (const TExportStep& Step : ExportSteps()) {
      // Steps 1 to 15 run in both modes. From step 16 on the bar is set one ahead of the step
      // number: 16 on entering that step, 17 after it, and 32 after step 31.
      if (Step.Number > 15) {
        if (MasterOnly) break;
        if (Step.Number == 16) PaintProgress(ProgressBar1, 16);
      }
      RunStep(Step);
      PaintProgress(ProgressBar1, Step.Number > 15 ? Step.Number + 1 : Step.Number);
    }
    ResetBars();
    // Done even when no rows were found, because the period has been covered: FormShow offers this
    // date as the start of the next one. It comes before the archive and the mail, so a failure in
    // those leaves the new date in place.
    StampExportDate();
    if (HaveData) {
      if (Sender == BitBtnEMail) {
        WriteArchive();
        const QString Subject = wwDBDTFromDate->text() + QStringLiteral("-") + wwDBDTToDate->text() +
                                QStringLiteral(" ") + dm->taCompany.FieldByName(QStringLiteral("ENAME"))->AsString();
        SendExport(Subject, ExportPath + QStringLiteral("upload.zip"));
      }
      const QString Finish = siLangRT1.GetText(QStringLiteral("Finish"));
      ListBox1->addItem(Finish);
      PaintStatus(lbTable, Finish);
    } else {
      const QString NoData = siLangRT1.GetText(QStringLiteral("NoData"));
      ListBox1->addItem(NoData);
      PaintStatus(lbTable, NoData);
    }
  } catch (...) {
    // One box with the failure's own text; nothing after it runs. A rule's
    // silent refusal (the preferences' edit right at the date stamp) is
    // shown too: the tables are written, so the user must learn that the
    // date, the archive and the mail did not follow.
    if (dbExport.Connected() && dbExport.InTransaction()) Guarded([this] { dbExport.Rollback(); });
    // Thrown again just to sort it by type: the text of an EAbort is put in a box here, and the
    // rest goes to HandleException.
    try {
      throw;
    } catch (const EAbort& E) {
      MessageDlgText(QString::fromStdU16String(E.Message()), mtError, {mbOK});
    } catch (...) {
      HandleException();
    }
  }
}

void TfmExport::StampExportDate() {
  TVODTable& Default = dm->taDefault;
  // Reads the row afresh before it is changed, as the table may have been open since long before
  // this run.
  Default.Refresh();
  // A company whose preferences were never saved has no row yet; the
  // date needs one to be there for the next export.
  if (Default.IsEmpty()) {
    Default.Append();
    Default.FieldByName(QStringLiteral("CoCode"))
        ->SetAsString(dm->taCompany.FieldByName(QStringLiteral("COCODE"))->AsString());
  } else {
    Default.Edit();
  }
  try {
    Default.FieldByName(QStringLiteral("ExportDate"))->SetAsDateTime(Now());
    Default.Post();
  } catch (...) {
    // The table is shared with other windows; an edit left open in it would stay behind after the
    // failure. The error then goes on to ExportData.
    if (Default.State() != dsBrowse) Default.Cancel();
    throw;
  }
}

// Makes the folder's export database ready and open, creating it when the folder has none. Returns
// false when the database found there is not an export or the user declines to overwrite it; what
// was opened so far is closed by ExportData.
bool TfmExport::OpenExportDatabase(bool NewFolder) {
  // Stays false for a newly created database, where the steps can create their tables without
  // looking for old ones.
  CheckTable = false;
  // A session left from an earlier run is closed first, so that the one opened below reads the
  // configuration of this folder.
  DisconnectExport();
  VODSessionExport.SetLocalTempTablesPath(TempPath);
  VODSessionExport.SetLocalConfigPath(ExportPath);
  VODSessionExport.Open();
  dbExportConfig.Open();
  int Listed = 0;
  QString Description;
  if (!NewFolder) {
    quMetadata.Close();
    // quMetadata is lent to the configuration database for this one lookup and pointed back to
    // dbExport afterwards.
    quMetadata.SetDatabaseName(dbExportConfig.DatabaseName());
    quMetadata.SetSQLText(QStringLiteral("SELECT * FROM Databases WHERE Name = 'DefaultDB'"));
    quMetadata.SetRequestSensitive(true);
    quMetadata.Open();
    Listed = quMetadata.RecordCount();
    if (Listed > 0) Description = quMetadata.FieldByName(QStringLiteral("Description"))->AsString();
    quMetadata.Close();
    quMetadata.SetDatabaseName(dbExport.DatabaseName());
  }
  if (Listed == 0) {
    // The path is written as relative, so the entry does not name the present folder. The
    // description is the mark by which a later run knows the database as an export.
    dm->ExecSQL(dbExportConfig, QStringLiteral("CREATE DATABASE \"DefaultDB\" PATH '.\\' DESCRIPTION ") +
                                    TVODEngine::QuotedSQLStr(U(kExportDescription)));
  } else {
    // Another program's database of the same name: its tables have the
    // company's layouts, not ours, and are not ours to empty or drop.
    if (Description.trimmed() != U(kExportDescription)) {
      siLangRT1.MessageDlg(QStringLiteral("FullSetData"), mtWarning, {mbOK});
      return false;
    }
    if (siLangRT1.MessageDlg(QStringLiteral("OverwriteData"), mtWarning, {mbYes, mbNo}, {ExportPath}) != mrYes)
      return false;
    // From here on the steps look for tables of the earlier export, and empty or drop them.
    CheckTable = true;
  }
  dbExport.Open();
  return true;
}

// Closes from the inside out: table and queries, then the databases, then the session. It can be
// called at any time, also twice or before anything was opened. quMaster is not touched, as it
// belongs to the company's session.
void TfmExport::DisconnectExport() {
  if (taMaster.Active()) taMaster.Close();
  quMetadata.Close();
  quSearch.Close();
  if (dbExport.Connected()) dbExport.Close();
  if (dbExportConfig.Connected()) dbExportConfig.Close();
  if (VODSessionExport.Connected()) VODSessionExport.Close();
}

bool TfmExport::TableExists(const QString& Name) {
  quMetadata.Close();
  // Set on each call, since OpenExportDatabase also points this query at the configuration and a
  // failure there could leave it so.
  quMetadata.SetDatabaseName(dbExport.DatabaseName());
  quMetadata.SetSQLText(QStringLiteral("SELECT * FROM Information.Tables WHERE Name = ") +
                        TVODEngine::QuotedSQLStr(Name));
  quMetadata.SetRequestSensitive(true);
  quMetadata.Open();
  const bool Found = !quMetadata.IsEmpty();
  quMetadata.Close();
  return Found;
}

// Opens the source rows of a statement. Each date is set only where the statement has that
// parameter; the one for Company has neither.
void TfmExport::OpenMaster(const char16_t* Sql) {
  quMaster.Close();
  quMaster.SetSQLText(U(Sql));
  if (TParam* From = quMaster.Params().FindParam(QStringLiteral("FromDate"))) From->SetAsDateTime(FromDate);
  if (TParam* To = quMaster.Params().FindParam(QStringLiteral("ToDate"))) To->SetAsDateTime(ToDate);
  quMaster.Open();
}

void TfmExport::DropTable(const QString& Name) {
  // Neither our table component nor the query may still hold the table open when it is dropped.
  taMaster.Close();
  quSearch.Close();
  quSearch.SetSQLText(QStringLiteral("Drop Table ") + Name);
  quSearch.ExecSQL();
}

namespace {

// Lets RunCreateTable, which knows just the TTableCreatingQuery interface, build its statement on
// one of our queries. It keeps a reference, so the query must live longer than this object.
class TExportCreatingQuery : public TTableCreatingQuery {
 public:
  explicit TExportCreatingQuery(TVODQuery& Query) : FQuery(Query) {}
  void Close() override { FQuery.Close(); }
  void ClearSQL() override { FQuery.ClearSQL(); }
  void AddSQL(const std::u16string& Line) override { FQuery.AddSQL(QString::fromStdU16String(Line)); }
  void ExecSQL() override { FQuery.ExecSQL(); }

 private:
  TVODQuery& FQuery;
};

}  // namespace

// Creates an empty table in the export database, from the program's own layouts or, with
// CompanyLayout, from the statement the company's database reports. Its field order matters,
// because CopyRows fills fields by position.
void TfmExport::CreateExportTable(const QString& Name, bool CompanyLayout) {
  if (CompanyLayout) {
    // A table no layout of ours describes is made as the company has it.
    TVODQuery Layout;
    Layout.SetSessionName(dm->dbKRV.SessionName());
    Layout.SetDatabaseName(dm->dbKRV.DatabaseName());
    Layout.SetSQLText(QStringLiteral("SELECT CreateSQL FROM Information.Tables WHERE Name = ") +
                      TVODEngine::QuotedSQLStr(Name));
    Layout.Open();
    // A missing table and an empty statement are treated alike and end in the exception below.
    const QString Sql = Layout.IsEmpty() ? QString() : Layout.Fields()[0]->AsString();
    Layout.Close();
    if (Sql.isEmpty()) throw Exception(u"Table " + Name.toStdU16String() + u" not found");
    // The statement was read from the company's database but is run through quSearch, and so
    // creates the table in the export.
    quSearch.Close();
    quSearch.SetSQLText(Sql);
    quSearch.ExecSQL();
    return;
  }
  const TCompanyTableLayout* Table = FindCompanyTable(Name.toStdU16String());
  // A table added to ExportSteps without a layout ends up here and stops the export.
  if (Table == nullptr) throw Exception(u"No layout for table " + Name.toStdU16String());
  TExportCreatingQuery Query(quSearch);
  RunCreateTable(*Table, Query);
}

void TfmExport::ListResult(const char* CaptionKey, int Rows) {
  ListBox1->addItem(siLangRT1.GetText(QString::fromLatin1(CaptionKey)));
  ListBox1->addItem(siLangRT1.Format(QStringLiteral("NewRecord"), {QString::number(Rows)}));
  ListBox1->addItem(QStringLiteral("-------------------"));
  QApplication::processEvents();
}

// Replaces one table of the export with the rows of its statement and returns whether there were
// any. With rows, an existing table is emptied and a missing one created; without rows, an
// existing table is dropped and a missing one is left missing. Counts tells whether the rows set
// HaveData.
bool TfmExport::ExportTable(const TExportTableSpec& Spec, bool Counts, bool CompanyLayout) {
  const QString Table = U(Spec.Table);
  bool Create = true;
  if (CheckTable) Create = !TableExists(Table);
  OpenMaster(Spec.Select);
  taMaster.Close();
  // CopyRows opens taMaster by this name, so it must be set before the call; the table itself need
  // not exist yet.
  taMaster.SetTableName(Table);
  const bool Rows = !quMaster.IsEmpty();
  if (Rows) {
    if (Counts) HaveData = true;
    if (Create) {
      CreateExportTable(Table, CompanyLayout);
    } else {
      quSearch.Close();
      // Emptying keeps the layout the table was first created with.
      quSearch.SetSQLText(U(Spec.Delete));
      quSearch.ExecSQL();
    }
    const int Count = quMaster.RecordCount();
    CopyRows();
    // Listed after the copy, so a table that failed does not appear as exported.
    ListResult(Spec.CaptionKey, Count);
  } else if (!Create) {
    // Left in place, the rows of the earlier export would pass for part of this one.
    DropTable(Table);
  }
  quMaster.Close();
  return Rows;
}

// Adds rows to a table an earlier step may have filled, without emptying it: 3 rows from step 27
// and 2 from step 28 make 5 in invpaiditem.
void TfmExport::AppendShared(const TExportLinesSpec& Lines) {
  const QString Table = U(Lines.Spec.Table);
  OpenMaster(Lines.Spec.Select);
  if (!quMaster.IsEmpty()) {
    HaveData = true;
    // Asked whatever CheckTable says, because the earlier step may have created the table in this
    // very run.
    if (!TableExists(Table)) CreateExportTable(Table, false);
    taMaster.Close();
    taMaster.SetTableName(Table);
    const int Count = quMaster.RecordCount();
    CopyRows();
    ListResult(Lines.Spec.CaptionKey, Count);
  }
  quMaster.Close();
}

// Removes the shared table once its second step is done, provided neither step left a row in it.
void TfmExport::DropShared(const TExportLinesSpec& Lines) {
  const QString Table = U(Lines.Spec.Table);
  if (!TableExists(Table)) return;
  quSearch.Close();
  quSearch.SetSQLText(U(Lines.WholeTable));
  quSearch.Open();
  const bool Empty = quSearch.IsEmpty();
  quSearch.Close();
  if (Empty) DropTable(Table);
}

// Exports one step: the header table first, then its line tables. Whether the header had rows
// decides if lines are looked for at all, as lines are chosen through their headers.
void TfmExport::RunStep(const TExportStep& Step) {
  if (Step.CompanyLayout) {
    // Company databases made by our creating script have no such table;
    // the step belongs to those that do.
    if (dm->ExecSQL(dm->dbKRV, QStringLiteral("SELECT * FROM Information.Tables WHERE Name = ") +
                                   TVODEngine::QuotedSQLStr(U(Step.Header.Table))) == 0)
      return;
  }
  ShowTable(Step.FixedLabel ? QString::fromLatin1(Step.FixedLabel)
                            : siLangRT1.GetText(QString::fromLatin1(Step.Header.CaptionKey)));
  // The company's record is the one header that does not count as data.
  const bool Headers = ExportTable(Step.Header, !Step.IsCompany, Step.CompanyLayout);
  for (const TExportLinesSpec& Lines : Step.Lines) {
    const QString Table = U(Lines.Spec.Table);
    if (Lines.Kind == TExportLines::SharedSecond) {
      // DropShared runs even without headers, since the first step may have left the shared table
      // empty.
      if (Headers) {
        if (Step.LabelShowsLines) ShowTable(siLangRT1.GetText(QString::fromLatin1(Lines.Spec.CaptionKey)));
        AppendShared(Lines);
      }
      DropShared(Lines);
      continue;
    }
    if (!Headers) {
      // No headers means no lines, so a lines table from an earlier export has to go. With
      // CheckTable false there was no earlier export to clear away.
      if (CheckTable && TableExists(Table)) DropTable(Table);
      continue;
    }
    if (Step.LabelShowsLines) ShowTable(siLangRT1.GetText(QString::fromLatin1(Lines.Spec.CaptionKey)));
    if (Lines.Kind == TExportLines::SharedFirst) {
      // Without items of its own the shared table is left as it is: the
      // later step appends to it and drops it when it stays empty.
      OpenMaster(Lines.Spec.Select);
      const bool Rows = !quMaster.IsEmpty();
      quMaster.Close();
      if (!Rows) continue;
    }
    // Opens the statement again by itself; a SharedFirst table is emptied here if it existed,
    // which is right because the second step has not added its rows yet.
    ExportTable(Lines.Spec, true);
  }
}

// Copies the open source rows into the table named in taMaster, within one transaction per table.
// A failure undoes the current table, while tables finished before it stay written. Fields are
// matched by position, not name, so source and target must have their fields in the same order.
void TfmExport::CopyRows() {
  if (!quMaster.Active()) quMaster.Open();
  quMaster.DisableControls();
  taMaster.DisableControls();
  struct Restore {
    TfmExport* W;
    ~Restore() {
      W->quMaster.EnableControls();
      W->taMaster.EnableControls();
      // This may run while another exception is on its way, and a second one leaving a destructor
      // would end the program.
      try {
        W->taMaster.Close();
      } catch (...) {
      }
      W->ProgressBar2->setRange(0, 100);
      W->ProgressBar2->setValue(0);
    }
  } Again{this};
  quMaster.First();
  taMaster.Open();
  ProgressBar2->setRange(0, quMaster.RecordCount());
  ProgressBar2->setValue(0);
  // Starts, commits and rolls back only a transaction of its own; one already open is left to
  // whoever began it.
  const bool Own = !dbExport.InTransaction();
  if (Own) dbExport.StartTransaction(QStringList(), -1);
  try {
    const int Width = quMaster.Fields().Count();
    std::vector<Variant> Values(static_cast<size_t>(Width));
    while (!quMaster.Eof()) {
      // The whole source row is read before the target row is begun.
      for (int I = 0; I < Width; ++I) Values[static_cast<size_t>(I)] = quMaster.Fields()[I]->AsVariant();
      taMaster.Append();
      const int Count = taMaster.Fields().Count();
      // Stops at the shorter of the two: with 12 source and 10 target fields the first 10 are
      // copied and the last 2 are ignored.
      for (int I = 0; I < Count && I < Width; ++I) taMaster.Fields()[I]->SetAsVariant(Values[static_cast<size_t>(I)]);
      taMaster.Post();
      ProgressBar2->setValue(ProgressBar2->value() + 1);
      // Keeps the window alive during a large table; this happens inside the open transaction.
      QApplication::processEvents();
      quMaster.Next();
    }
    if (Own) dbExport.Commit(true);
  } catch (...) {
    // The half-filled row is given up before the rollback. Guarded keeps a failure in it from
    // hiding the first error or skipping the rollback.
    if (taMaster.Active() && taMaster.State() != dsBrowse) Guarded([this] { taMaster.Cancel(); });
    if (Own && dbExport.InTransaction()) dbExport.Rollback();
    throw;
  }
}

// Packs the export's files into upload.zip in the same folder, replacing an older archive. Only
// files directly in the folder are taken, and hidden ones are left out.
void TfmExport::WriteArchive() {
  const QString Archive = ExportPath + QStringLiteral("upload.zip");
  if (QFileInfo::exists(Archive)) QFile::remove(Archive);
  const QDir Folder(ExportPath);
  const QStringList Entries = Folder.entryList(QDir::Files, QDir::Name);
  std::vector<std::string> Files;
  // The extension is the outer loop, so files are grouped by it and sorted by name within a group:
  // B.VODBlb goes in before A.VODTbl.
  for (const char* Extension : kArchiveExtensions)
    for (const QString& Entry : Entries)
      if (Entry.endsWith(QString::fromLatin1(Extension), Qt::CaseInsensitive) &&
          !Entry.endsWith(QStringLiteral(".zip"), Qt::CaseInsensitive))
        Files.push_back(QFile::encodeName(Folder.filePath(Entry)).toStdString());
  TZipWriteOptions Options;  // no password: the merge import reads it as it is
  Options.Level = 6;
  TZipEvents Events;
  // Both handlers use this window's controls and are called while WriteZipArchive is at work.
  Events.OnStartFile = [this](const std::string&) {
    PaintStatus(lbTable, siLangRT1.GetText(QStringLiteral("Zipping")));
  };
  Events.OnTotalPercent = [this](int Percent) { PaintProgress(ProgressBar2, Percent); };
  WriteZipArchive(QFile::encodeName(Archive).toStdString(), Files, Options, Events);
  ResetBars();
}

// Opens the mail window with address, subject and archive filled in, and returns once it is
// closed. If the archive is not there, the window opens without an attachment.
void TfmExport::SendExport(const QString& Subject, const QString& FileName) {
  auto Mail = std::make_unique<TfmSendMail2>(this);
  Mail->edTo->setText(edEMail->text());
  Mail->edSubject->setText(Subject);
  if (QFileInfo::exists(FileName)) Mail->AddFileAttachment(FileName);
  Mail->exec();
}

// Ties the menu entry to the export window, which is shown as a modal form when the command is
// chosen.
void RegisterExportDataCommand() {
  CommandDispatcher().Register(QStringLiteral("ExportDatafromSystem1"),
                               [](TMainFormBase&, const TMenuEntry&) { ShowModalForm<TfmExport>(); });
}
