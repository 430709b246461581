#include "core/setup/company_form.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "core/base/command_registry.h"
#include "core/company/data_module.h"
#include "core/setup/setup_window_support.h"
#include "platform/ui/db_edit.h"
#include "platform/ui/db_image.h"
#include "platform/ui/db_memo.h"

TfmCompany::TfmCompany(QWidget* parent)
    : TForm(parent, QStringLiteral(":/core/company_form.lang"), QStringLiteral("fmCompany")) {
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  Tdm& D = *dm;
  CloseTable = !D.taCompany.Active();
  if (CloseTable) D.taCompany.Open();
  if (!D.taCompany.IsEmpty()) D.taCompany.First();
  QFont F = font();
  Tdm::SystemFont(F);
  setFont(F);

  auto* Layout = new QHBoxLayout(this);
  auto* Fields = new QFormLayout;
  auto Edit = [&](const char* Field, const char* Label) {
    auto* E = new TDBEdit(this, QStringLiteral("DBEdit") + QString::fromLatin1(Field));
    E->SetDataSource(&D.dsCompany);
    E->SetDataField(QString::fromLatin1(Field));
    return AddRow(Fields, Label, E);
  };
  DBEditENAME = Edit("ENAME", "lbENAME");
  DBMemoEADD = new TDBMemo(this, QStringLiteral("DBMemoEADD"));
  DBMemoEADD->SetDataSource(&D.dsCompany);
  DBMemoEADD->SetDataField(QStringLiteral("EADD"));
  DBMemoEADD->setFixedHeight(80);
  AddRow(Fields, "lbEADD", DBMemoEADD);
  DBEditTELNO = Edit("TELNO", "lbTELNO");
  DBEditFAXNO = Edit("FAXNO", "lbFAXNO");
  DBEditEMAIL = Edit("EMAIL", "lbEMAIL");
  DBEditURL = Edit("URL", "lbURL");
  Layout->addLayout(Fields, 3);

  auto* Right = new QVBoxLayout;
  db_image = new TDBImage(this, QStringLiteral("db_image"));
  db_image->SetDataSource(&D.dsCompany);
  db_image->SetDataField(QStringLiteral("COLOGO"));
  db_image->setMinimumSize(160, 120);
  db_image->setFrameShape(QFrame::Box);
  Right->addWidget(db_image, 1);
  for (auto [Button, Name] : {std::pair{&BitBtnLoad, "BitBtnLoad"}, std::pair{&BitBtnDelete, "BitBtnDelete"},
                              std::pair{&BitBtnExit, "BitBtnExit"}}) {
    *Button = new QPushButton(this);
    (*Button)->setObjectName(QString::fromLatin1(Name));
    (*Button)->setAutoDefault(false);
    Right->addWidget(*Button);
  }
  Layout->addLayout(Right, 2);
  Connect(BitBtnLoad, &QPushButton::clicked, [this] { BitBtnLoadClick(); });
  Connect(BitBtnDelete, &QPushButton::clicked, [this] { BitBtnDeleteClick(); });
  Connect(BitBtnExit, &QPushButton::clicked, [this] { BitBtnExitClick(); });
  TranslateControls();
}

TfmCompany::~TfmCompany() = default;

void TfmCompany::EditRow() {
  // On an empty table this makes the company row.
  TVODTable& T = dm->taCompany;
  if (T.State() != dsEdit && T.State() != dsInsert) T.Edit();
}

void TfmCompany::LoadLogo(const QString& FileName) {
  EditRow();
  db_image->LoadFromFile(FileName);
}

void TfmCompany::BitBtnLoadClick() {
  const QString Name = QFileDialog::getOpenFileName(this, QStringLiteral("Open picture"), QString(),
                                                    QStringLiteral("Pictures (*.jpg *.jpeg *.bmp *.png);;*.jpg (*.jpg)"));
  if (!Name.isEmpty()) LoadLogo(Name);
}

void TfmCompany::BitBtnDeleteClick() {
  EditRow();
  db_image->ClearPicture();
}

void TfmCompany::FormClose() {
  Tdm& D = *dm;
  for (TDBControl* C : {static_cast<TDBControl*>(DBEditENAME), static_cast<TDBControl*>(DBMemoEADD),
                        static_cast<TDBControl*>(DBEditTELNO), static_cast<TDBControl*>(DBEditFAXNO),
                        static_cast<TDBControl*>(DBEditEMAIL), static_cast<TDBControl*>(DBEditURL)})
    C->WriteChange();
  SaveOrAsk(D.taCompany);
  if (CloseTable) D.taCompany.Close();
}

void RegisterCompanyCommand() {
  CommandDispatcher().Register(QStringLiteral("CompanyInformation1"),
                               [](TMainFormBase&, const TMenuEntry&) { ShowModalForm<TfmCompany>(); });
}
