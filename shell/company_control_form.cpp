#include "shell/company_control_form.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <cerrno>
#include <cstring>

#include "core/base/app_globals.h"
#include "core/base/command_registry.h"
#include "core/base/shared_routines.h"
#include "core/company/data_module.h"
#include "engine/components/vod_error.h"
#include "platform/data/fields.h"
#include "platform/lang/si_lang_dispatcher.h"
#include "platform/rtl/exception.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/db_memo.h"
#include "platform/ui/folder_browse_dialog.h"
#include "platform/ui/guard.h"
#include "shell/caps_edit.h"
#include "shell/logon_form.h"
#include "shell/main_form.h"

TfmMCOM* fmMCOM = nullptr;

namespace {

constexpr int32_t kTableCorrupt = 601;

QString WithSlash(QString Path) {
  if (!Path.isEmpty() && !Path.endsWith(u'/') && !Path.endsWith(u'\\')) Path += u'/';
  return Path;
}

Variant TextValue(const QString& Text) { return Variant(Text.toStdU16String()); }

// Makes a file or folder durable where it stands; a failure to sync is
// reported, as the copy would then not be whole after a power cut.
bool SyncPath(const QString& Path, QString& Error) {
  const int Fd = ::open(QFile::encodeName(Path).constData(), O_RDONLY | O_CLOEXEC);
  if (Fd < 0 || ::fsync(Fd) != 0) {
    Error = QString::fromLocal8Bit(std::strerror(errno)) + QStringLiteral(": ") + Path;
    if (Fd >= 0) ::close(Fd);
    return false;
  }
  ::close(Fd);
  return true;
}

// Copies the sample company From into the folder To, which must not exist:
// into a folder beside it first, each file synced and made the user's to
// write (the shipped files may be read-only), then renamed into place, so
// that an interrupted copy never passes for a sample. False with the
// reason when it could not be made; nothing is left behind then.
bool CopySampleCompany(const QString& From, const QString& To, QString& Error) {
  const QString Target = QDir::cleanPath(To);
  const QString Making = Target + QStringLiteral(".copying");
  QDir(Making).removeRecursively();
  bool Done = false;
  struct Tidy {
    const QString& Folder;
    bool& Done;
    ~Tidy() {
      if (!Done) QDir(Folder).removeRecursively();
    }
  } Leftover{Making, Done};
  if (!QDir().mkpath(Making)) {
    Error = Making;
    return false;
  }
  QDirIterator Files(From, QDir::Files | QDir::Hidden);
  while (Files.hasNext()) {
    const QString Source = Files.next();
    const QString Copy = Making + u'/' + Files.fileName();
    if (!QFile::copy(Source, Copy)) {
      Error = Source;
      return false;
    }
    QFile::setPermissions(Copy, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (!SyncPath(Copy, Error)) return false;
  }
  if (!SyncPath(Making, Error)) return false;
  if (!QDir().rename(Making, Target)) {
    Error = Target;
    return false;
  }
  Done = true;
  return SyncPath(QFileInfo(Target).absolutePath(), Error);
}

// Reads the catalog again, rows other programs added since included.
void Reread(TVODTable& Table) {
  if (Table.Active())
    Table.Refresh();
  else
    Table.Open();
}

}  // namespace

static QString McomTexts() {
  // A static build may drop the resource's registration; ask for it.
  Q_INIT_RESOURCE(company_logon);
  return QStringLiteral(":/core/mcom_form.lang");
}

TfmMCOM::TfmMCOM(Tdm& Dm, QWidget* parent) : TForm(parent, McomTexts(), QStringLiteral("fmMCOM")), FDm(Dm) {
  // No system menu and no close box: the window is left through its buttons.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  dsMCom.Name = QStringLiteral("dsMCom");
  dsMCom.SetAutoEdit(false);
  dsMCom.SetDataSet(&FDm.taMCOM);

  auto* Outer = new QHBoxLayout(this);
  PageControl1 = new QStackedWidget(this);
  PageControl1->setObjectName(QStringLiteral("PageControl1"));
  Outer->addWidget(PageControl1, 1);

  tsBrowse = new QWidget(PageControl1);
  tsBrowse->setObjectName(QStringLiteral("tsBrowse"));
  auto* BrowseLayout = new QVBoxLayout(tsBrowse);
  BrowseLayout->setContentsMargins(0, 0, 0, 0);
  wwDBGrid1 = new TDBGrid(tsBrowse, QStringLiteral("wwDBGrid1"));
  wwDBGrid1->SetDataSource(&dsMCom);
  wwDBGrid1->SetReadOnly(true);
  wwDBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
  wwDBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
  wwDBGrid1->verticalHeader()->hide();
  wwDBGrid1->horizontalHeader()->setStretchLastSection(true);
  wwDBGrid1->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  BrowseLayout->addWidget(wwDBGrid1);
  // What "Explore Sample Data" opens and how to log on to it; while a
  // sample copy is open, that it is one and where it lies.
  LabelSample = new QLabel(tsBrowse);
  LabelSample->setObjectName(QStringLiteral("LabelSample"));
  LabelSample->setWordWrap(true);
  BrowseLayout->addWidget(LabelSample);
  PageControl1->addWidget(tsBrowse);

  tsEdit = new QWidget(PageControl1);
  tsEdit->setObjectName(QStringLiteral("tsEdit"));
  auto* EditLayout = new QGridLayout(tsEdit);
  auto MakeLabel = [this](const char* Name) {
    auto* L = new QLabel(tsEdit);
    L->setObjectName(QString::fromLatin1(Name));
    return L;
  };
  DBEditShortName = new TCapsDBEdit(tsEdit, QStringLiteral("DBEditShortName"));
  DBEditShortName->SetDataSource(&dsMCom);
  DBEditShortName->SetDataField(QStringLiteral("ShortName"));
  DBEditShortName->OnExit = [this] { DBEditShortNameExit(); };
  DBEditDataPath = new TDBEdit(tsEdit, QStringLiteral("DBEditDataPath"));
  DBEditDataPath->SetDataSource(&dsMCom);
  DBEditDataPath->SetDataField(QStringLiteral("DataPath"));
  DBEditAcPeriod = new TDBEdit(tsEdit, QStringLiteral("DBEditAcPeriod"));
  DBEditAcPeriod->SetDataSource(&dsMCom);
  DBEditAcPeriod->SetDataField(QStringLiteral("Period"));
  DBMemoRemark = new TDBMemo(tsEdit, QStringLiteral("DBMemoRemark"));
  DBMemoRemark->SetDataSource(&dsMCom);
  DBMemoRemark->SetDataField(QStringLiteral("Remark"));
  sbDirectory = new QToolButton(tsEdit);
  sbDirectory->setObjectName(QStringLiteral("sbDirectory"));
  sbDirectory->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
  QLabel* ShortHint = MakeLabel("Label5");
  QLabel* PeriodHint = MakeLabel("Label6");
  for (QLabel* Hint : {ShortHint, PeriodHint}) {
    Hint->setWordWrap(true);
    QPalette Blue = Hint->palette();
    Blue.setColor(QPalette::WindowText, QColor(0x1f, 0x4e, 0x8c));
    Hint->setPalette(Blue);
  }
  EditLayout->addWidget(MakeLabel("Label1"), 0, 0);
  EditLayout->addWidget(DBEditShortName, 0, 1);
  EditLayout->addWidget(ShortHint, 1, 1, 1, 2);
  EditLayout->addWidget(MakeLabel("Label2"), 2, 0);
  EditLayout->addWidget(DBEditDataPath, 2, 1);
  EditLayout->addWidget(sbDirectory, 2, 2);
  EditLayout->addWidget(MakeLabel("Label3"), 3, 0);
  EditLayout->addWidget(DBEditAcPeriod, 3, 1);
  EditLayout->addWidget(PeriodHint, 4, 1, 1, 2);
  EditLayout->addWidget(MakeLabel("Label4"), 5, 0, Qt::AlignTop);
  EditLayout->addWidget(DBMemoRemark, 5, 1, 1, 2);
  EditLayout->setRowStretch(5, 1);
  EditLayout->setColumnStretch(1, 1);
  PageControl1->addWidget(tsEdit);

  auto* Column = new QVBoxLayout;
  Outer->addLayout(Column);
  auto MakeButton = [&](const char* Name, QStyle::StandardPixmap Icon) {
    auto* B = new QPushButton(this);
    B->setObjectName(QString::fromLatin1(Name));
    B->setIcon(style()->standardIcon(Icon));
    B->setMinimumWidth(190);
    Column->addWidget(B);
    return B;
  };
  BitBtnOpen = MakeButton("BitBtnOpen", QStyle::SP_DialogOpenButton);
  BitBtnNew = MakeButton("BitBtnNew", QStyle::SP_FileDialogNewFolder);
  BitBtnExplore = MakeButton("BitBtnExplore", QStyle::SP_DirHomeIcon);
  BitBtnEdit = MakeButton("BitBtnEdit", QStyle::SP_FileDialogDetailedView);
  BitBtnDelete = MakeButton("BitBtnDelete", QStyle::SP_TrashIcon);
  BitBtnCancel = MakeButton("BitBtnCancel", QStyle::SP_DialogCancelButton);
  BitBtnSave = MakeButton("BitBtnSave", QStyle::SP_DialogSaveButton);
  Column->addStretch(1);
  BitBtnExit = MakeButton("BitBtnExit", QStyle::SP_DialogCloseButton);
  SetCancelButton(BitBtnCancel);

  Connect(BitBtnOpen, &QPushButton::clicked, [this] { BitBtnOpenClick(); });
  Connect(BitBtnNew, &QPushButton::clicked, [this] { BitBtnNewClick(); });
  Connect(BitBtnExplore, &QPushButton::clicked, [this] { BitBtnExploreClick(); });
  Connect(BitBtnEdit, &QPushButton::clicked, [this] { BitBtnEditClick(); });
  Connect(BitBtnDelete, &QPushButton::clicked, [this] { BitBtnDeleteClick(); });
  Connect(BitBtnCancel, &QPushButton::clicked, [this] { BitBtnCancelClick(); });
  Connect(BitBtnSave, &QPushButton::clicked, [this] { BitBtnSaveClick(); });
  Connect(BitBtnExit, &QPushButton::clicked, [this] { BitBtnExitClick(); });
  Connect(sbDirectory, &QToolButton::clicked, [this] { sbDirectoryClick(); });
  Connect(wwDBGrid1, &QAbstractItemView::doubleClicked, [this] { BitBtnOpenClick(); });

  siLangRT1.OnChangeLanguage = [this](TsiCustomLang*) {
    ApplyColumns();
    ShowSampleHint();
  };
  TranslateControls();
  ApplyColumns();
  ShowSampleHint();
  resize(900, 380);
  FormCreate();
}

TfmMCOM::~TfmMCOM() {
  if (fmMCOM == this) fmMCOM = nullptr;
}

void TfmMCOM::FormCreate() {
  Mode = QStringLiteral("N");
  SetBrowseMode();
  FDm.ConnectMCOM();
  OpenCatalog();
  Reread(FDm.taMCOMSearch);
}

void TfmMCOM::OpenCatalog() {
  try {
    FDm.taMCOM.Open();
  } catch (const EVODError& E) {
    if (E.ErrorCode() != kTableCorrupt) throw;
    // A damaged catalog is mended once; a second failure is the user's to see.
    FDm.CloseCatalogTables();
    FDm.ExecSQL(FDm.dbMCOM, QStringLiteral("REPAIR TABLE MCOM"));
    FDm.taMCOM.Open();
  } catch (const EAbort&) {
    throw;
  } catch (const Exception&) {
    // Anything but the engine's own errors leaves the list closed; showing
    // the window opens it again.
  }
}

void TfmMCOM::ApplyColumns() {
  wwDBGrid1->ClearColumns();
  const bool Simplified = siLangRT1.ActiveLanguage() == langSimplified;
  wwDBGrid1->AddColumn(QStringLiteral("ShortName"), Simplified ? 40 : 30,
                       siLangRT1.GetText(QStringLiteral("ColShortName")));
  wwDBGrid1->AddColumn(QStringLiteral("Period"), 20, siLangRT1.GetText(QStringLiteral("ColPeriod")));
  // The path is kept in 250 characters; the column takes the room the grid
  // has left (it is the last, stretched), so that its title stays in sight.
  wwDBGrid1->AddColumn(QStringLiteral("DataPath"), 20, siLangRT1.GetText(QStringLiteral("ColDataPath")));
}

bool TfmMCOM::Inserting() const { return FDm.taMCOM.State() == dsInsert; }
bool TfmMCOM::Editing() const { return FDm.taMCOM.State() == dsInsert || FDm.taMCOM.State() == dsEdit; }

QString TfmMCOM::Text(const char* Field) { return FDm.taMCOM.FieldByName(QString::fromLatin1(Field))->AsString(); }

void TfmMCOM::SetEditMode() {
  PageControl1->setCurrentWidget(tsEdit);
  for (QPushButton* B : {BitBtnNew, BitBtnOpen, BitBtnExplore, BitBtnEdit, BitBtnDelete, BitBtnExit})
    B->setEnabled(false);
  BitBtnCancel->setVisible(true);
  BitBtnSave->setVisible(true);
  DBEditShortName->setFocus();
}

void TfmMCOM::SetBrowseMode() {
  PageControl1->setCurrentWidget(tsBrowse);
  for (QPushButton* B : {BitBtnNew, BitBtnOpen, BitBtnExplore, BitBtnEdit, BitBtnExit, BitBtnDelete})
    B->setEnabled(true);
  BitBtnCancel->setVisible(false);
  BitBtnSave->setVisible(false);
  // Hiding the button that had the focus hands it on to the next one,
  // "Exit": the next Enter would end the program.
  FocusFirstControl();
}

void TfmMCOM::FocusFirstControl() {
  if (FDm.taMCOM.Active() && !FDm.taMCOM.IsEmpty())
    wwDBGrid1->setFocus();
  else
    BitBtnExplore->setFocus();
}

void TfmMCOM::FormShow() {
  if (MainForm != nullptr) move(MainForm->Window()->frameGeometry().center() - rect().center());
  Reread(FDm.taMCOM);
  Reread(FDm.taMCOMSearch);
  ShowSampleHint();
  FocusFirstControl();
  if (Mode == QStringLiteral("I")) BitBtnNewClick();
}

void TfmMCOM::BitBtnNewClick() {
  SetEditMode();
  DBEditShortName->SetReadOnly(false);
  DBEditDataPath->SetReadOnly(false);
  FDm.taMCOM.Append();
}

void TfmMCOM::DBEditShortNameExit() {
  if (!Inserting()) return;
  const QString ShortName = Text("ShortName");
  Reread(FDm.taMCOMSearch);
  if (!ShortName.isEmpty() && FDm.taMCOMSearch.Locate(QStringLiteral("ShortName"), TextValue(ShortName), {})) {
    siLangRT1.MessageDlg(QStringLiteral("UsedBy"), mtInformation, {mbOK}, {ShortName});
    DBEditShortName->setFocus();
    Abort();
  }
  if (Text("DataPath").isEmpty() && !ShortName.isEmpty())
    FDm.taMCOM.FieldByName(QStringLiteral("DataPath"))
        ->SetAsString(ProposedDataPath(FDm.Settings().DataFolder, ShortName));
}

QString TfmMCOM::ProposedDataPath(const QString& DataFolder, const QString& ShortName) {
  const QString Base = WithSlash(DataFolder);
  // On this system a folder's name is its letters: the existing part of
  // the path keeps them, only what the program adds takes the capitals.
  const QString Whole = UpperCaseEvenPositions(Base + QStringLiteral("DATA/") + ShortName + QStringLiteral("/"));
  return Base + Whole.mid(Base.size());
}

void TfmMCOM::sbDirectoryClick() {
  if (!Inserting()) return;
  QString Folder = Text("DataPath");
  bool Chosen = false;
  if (OnBrowseFolder) {
    Chosen = OnBrowseFolder(Folder);
  } else {
    TFolderBrowseDialog Dialog;
    Dialog.Folder = Folder;
    Dialog.Title = siLangRT1.GetText(QStringLiteral("SelectDirectory"));
    Chosen = Dialog.Execute(this);
    Folder = Dialog.Folder;
  }
  if (Chosen) FDm.taMCOM.FieldByName(QStringLiteral("DataPath"))->SetAsString(WithSlash(Folder));
}

void TfmMCOM::BitBtnEditClick() {
  // An empty list has no company to edit.
  if (FDm.taMCOM.IsEmpty()) return;
  if (!Editing()) FDm.taMCOM.Edit();
  DBEditShortName->SetReadOnly(true);
  DBEditDataPath->SetReadOnly(true);
  SetEditMode();
}

void TfmMCOM::BitBtnSaveClick() {
  BitBtnSave->setFocus();
  if (Editing()) {
    FDm.taMCOM.UpdateRecord();
    const QString ShortName = Text("ShortName");
    const QString Path = Text("DataPath");
    if (ShortName.isEmpty()) {
      siLangRT1.MessageDlg(QStringLiteral("InputCode"), mtInformation, {mbOK});
      DBEditShortName->setFocus();
      Abort();
    }
    if (Path.isEmpty()) {
      siLangRT1.MessageDlg(QStringLiteral("InputDataPath"), mtInformation, {mbOK});
      DBEditDataPath->setFocus();
      Abort();
    }
    Reread(FDm.taMCOMSearch);
    if (Inserting()) {
      if (FDm.taMCOMSearch.Locate(QStringLiteral("ShortName"), TextValue(ShortName), {})) {
        siLangRT1.MessageDlg(QStringLiteral("UsedBy"), mtInformation, {mbOK}, {ShortName});
        DBEditShortName->setFocus();
        Abort();
      }
      // Paths compare letter for letter: another case is another folder.
      if (FDm.taMCOMSearch.Locate(QStringLiteral("DataPath"), TextValue(Path), {})) {
        siLangRT1.MessageDlg(QStringLiteral("PathUsedBy"), mtInformation, {mbOK}, {Path});
        DBEditShortName->setFocus();
        Abort();
      }
    }
    FDm.taMCOM.Post();
    FDm.taMCOM.Refresh();
  }
  SetBrowseMode();
  if (Mode == QStringLiteral("I")) Mode = QStringLiteral("S");
}

void TfmMCOM::BitBtnCancelClick() {
  if (Editing()) {
    if (FDm.Texts().MessageDlg(QStringLiteral("AbortRecord"), mtConfirmation, {mbYes, mbNo}) != mrYes) {
      PageControl1->setCurrentWidget(tsEdit);
      DBEditShortName->setFocus();
      Abort();
    }
    FDm.taMCOM.Cancel();
  }
  SetBrowseMode();
  if (Mode == QStringLiteral("I")) Mode = QStringLiteral("N");
}

void TfmMCOM::BitBtnDeleteClick() {
  if (FDm.taMCOM.IsEmpty()) {
    siLangRT1.MessageDlg(QStringLiteral("NoRecord"), mtInformation, {mbOK});
    return;
  }
  if (siLangRT1.MessageDlg(QStringLiteral("DeleteRecord"), mtConfirmation, {mbYes, mbNo}, {Text("ShortName")}) == mrYes)
    FDm.taMCOM.Delete();
}

void TfmMCOM::BitBtnOpenClick() {
  if (FDm.taMCOM.IsEmpty()) return;
  const QString Path = Text("DataPath");
  if (Path.isEmpty()) return;
  DataPath = WithSlash(Path);
  TakeOver(true);
}

QString TfmMCOM::SampleFolderName() {
  if (LanguageCode == QStringLiteral("BIG5")) return QStringLiteral("Sample2");
  if (LanguageCode == QStringLiteral("GB")) return QStringLiteral("Sample3");
  return QStringLiteral("Sample1");
}

QString TfmMCOM::ShippedSamplePath() const {
  return WithSlash(FDm.Settings().ProgramFolder) + QStringLiteral("DATA/") + SampleFolderName() + u'/';
}

QString TfmMCOM::SampleCopyPath() const {
  return WithSlash(FDm.Settings().DataFolder) + QStringLiteral("DATA/") + SampleFolderName() + u'/';
}

bool TfmMCOM::IsSampleCopy(const QString& Path) const {
  const QString Folder = WithSlash(FDm.Settings().DataFolder) + QStringLiteral("DATA/");
  for (const char* Name : {"Sample1/", "Sample2/", "Sample3/"})
    if (WithSlash(Path) == Folder + QString::fromLatin1(Name)) return true;
  return false;
}

void TfmMCOM::BitBtnExploreClick() {
  // The shipped sample stays as it was made: the first exploring copies it
  // into the user's data folder, and every later one opens that copy with
  // whatever was done in it since.
  const QString Copy = SampleCopyPath();
  if (!QFileInfo::exists(Copy)) {
    const QString Shipped = ShippedSamplePath();
    if (!QFileInfo::exists(Shipped + QStringLiteral("VODConfig.VODCfg"))) {
      siLangRT1.MessageDlg(QStringLiteral("NoSample"), mtError, {mbOK}, {SampleFolderName()});
      return;
    }
    QString Error;
    if (!CopySampleCompany(Shipped, Copy, Error)) {
      siLangRT1.MessageDlg(QStringLiteral("CantCopySample"), mtError, {mbOK}, {Copy, Error});
      return;
    }
  }
  DataPath = Copy;
  TakeOver(false);
}

void TfmMCOM::ShowSampleHint() {
  if (!DataPath.isEmpty() && IsSampleCopy(DataPath))
    LabelSample->setText(siLangRT1.Format(QStringLiteral("SampleCopy"), {DataPath}));
  else
    LabelSample->setText(siLangRT1.GetText(QStringLiteral("SampleHint")));
}

void TfmMCOM::TakeOver(bool HideFirst) {
  // Opening another company lets the open one go first, whatever comes of
  // it: every way out but a log-on leaves no company open.
  bool TakenOver = false;
  struct Failed {
    TfmMCOM& W;
    bool& Done;
    ~Failed() {
      if (!Done) W.LetGo();
    }
  } Guard{*this, TakenOver};
  if (!FDm.ConnectDatabase()) return;
  if (!FDm.users.Active()) FDm.users.Open();
  if (!FDm.rights.Active()) FDm.rights.Open();
  std::unique_ptr<TfmLogon> Own;
  TfmLogon* Logon = fmLogon;
  if (Logon == nullptr) {
    Own = std::make_unique<TfmLogon>(FDm);
    Logon = Own.get();
  }
  if (Logon->ShowModal() != mrOk) return;
  TakenOver = true;
  if (HideFirst) hide();
  if (MainForm != nullptr) MainForm->SetDataPath();
  accept();
}

void TfmMCOM::LetGo() {
  Guarded([this] {
    FDm.users.Close();
    FDm.rights.Close();
    if (FDm.dbKRV.Connected()) FDm.dbKRV.Close();
    if (FDm.dbUNO.Connected()) FDm.dbUNO.Close();
  });
  // The log-on belonged to the company let go.
  UserId.clear();
  if (MainForm != nullptr) MainForm->CompanyClosed();
  // The list as it was, should the open have taken it away.
  Guarded([this] {
    Reread(FDm.taMCOM);
    Reread(FDm.taMCOMSearch);
  });
}

void TfmMCOM::BitBtnExitClick() {
  FExiting = true;
  try {
    FDm.CloseCatalogTables();
  } catch (...) {
    // The program ends all the same.
  }
  if (OnTerminate)
    OnTerminate();
  else
    QCoreApplication::quit();
  reject();
}

bool TfmMCOM::FormCloseQuery() { return FExiting || !DataPath.isEmpty(); }

void TfmMCOM::FormClose() { FDm.CloseCatalogTables(); }

bool TfmMCOM::FormKeyDown(QKeyEvent* event) {
  const Qt::KeyboardModifiers Mods = event->modifiers() & ~Qt::KeypadModifier;
  if (Mods != Qt::NoModifier) return false;
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && focusWidget() == wwDBGrid1) {
    // The key is used however the open ends: passed on after a refusal,
    // it would reach the dialog's default button and open once more.
    Guarded([this] { BitBtnOpenClick(); });
    return true;
  }
  if (event->key() == Qt::Key_F1 && MainForm != nullptr) {
    MainForm->RunCommand(QStringLiteral("Contents1"));
    return true;
  }
  return false;
}

// ----- the main window's company and user commands

void RegisterCompanyCommands() {
  CommandDispatcher().Register(QStringLiteral("CreateCompany1"), [](TMainFormBase&, const TMenuEntry&) {
    if (fmMCOM == nullptr) return;
    fmMCOM->Mode = QStringLiteral("I");
    fmMCOM->ShowModal();
  });
  CommandDispatcher().Register(QStringLiteral("OpenCompany1"), [](TMainFormBase&, const TMenuEntry&) {
    if (fmMCOM != nullptr) fmMCOM->ShowModal();
  });
  CommandDispatcher().Register(QStringLiteral("LoginasOtherUser1"), [](TMainFormBase& Form, const TMenuEntry&) {
    // The panel is rewritten whatever the answer: a cancel keeps the
    // previous user, who is shown again.
    struct Rewrite {
      TMainFormBase& F;
      ~Rewrite() { F.RefreshUserPanels(); }
    } Panel{Form};
    if (fmLogon == nullptr || fmLogon->ShowModal() == mrOk || dm == nullptr) return;
    // The table the rights are read through goes back to the user who
    // stays logged on.
    dm->RelocateUser();
  });
}
