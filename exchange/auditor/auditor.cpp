#include "exchange/auditor/auditor.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QVBoxLayout>
#include <array>
#include <cstring>
#include <vector>

#include "core/base/program_environment.h"
#include "core/base/app_globals.h"
#include "core/base/command_registry.h"
#include "core/company/data_module.h"
#include "accounting/accounting_data_module.h"
#include "exchange/auditor/auditor_support.h"
#include "exchange/exchange_texts.h"
#include "platform/ui/busy_cursor.h"
#include "platform/ui/form_font.h"
#include "trade/trade_data_module.h"

using auditor_support::EachRow;

namespace {

QString Latin(const char* S) { return QString::fromLatin1(S); }

// One kind of document number: its register kind, the key of its progress
// text, and the two statements that find what the register holds in vain
// and what it lacks.
struct TNumberKind {
  const char* Type;
  const char* ProgressKey;
  const char* Unused;
  const char* Missing;
};

constexpr std::array<TNumberKind, 12> kNumberKinds{{
    {"OB", "OBNo", "Select UNo from UNo where UNo not in (Select BillNo from Invunpay) and Type='OB' Order by UNo;",
     "Select BillNo, SqNo from Invunpay where Source='OB' and BillNo not in (Select UNo from UNo);"},
    {"SI", "SINo", "Select UNo from UNo where UNo not in (Select BillNo from Invunpay) and Type='SI' Order by UNo;",
     "Select BillNo, SQNo from Invunpay where Source='SI' and BillNo not in (Select UNo from UNo where Type='SI');"},
    {"SR", "SRNo", "Select UNo from UNo where UNo not in (Select BillNo from Invunpay) and Type='SR' Order by UNo;",
     "Select BillNo, SQNo from Invunpay where  Source='SR' and BillNo not in (Select UNo from UNo where Type='SR');"},
    {"VI", "VINo", "Select UNo from UNo where UNo not in (Select BillNo from Invunpay) and Type='VI' Order by UNo;",
     "Select BillNo, SQNo from Invunpay where  Source='VI' and BillNo not in (Select UNo from UNo where Type='VI');"},
    {"VR", "VRNo", "Select UNo from UNo where UNo not in (Select BillNo from Invunpay) and Type='VR' Order by UNo;",
     "Select BillNo, SQNo from Invunpay where  Source='VR' and  BillNo not in (Select UNo from UNo where "
     "Type='VR');"},
    {"DN", "DNNo", "Select UNo from UNo where UNo not in (Select BillNo from DN) and Type='DN' Order by UNo;",
     "Select BillNo, SQNo from DN where BillNo not in (Select UNo from UNo where Type='DN');"},
    {"SA", "SANo", "Select UNo from UNo where UNo not in (Select BillNo from SA) and Type='SA' Order by UNo;",
     "Select BillNo, SQNo from SA where BillNo not in (Select UNo from UNo where Type='SA');"},
    {"CM", "CMNo", "Select UNo from UNo where UNo not in (Select BillNo from CM) and Type='CM' Order by UNo;",
     "Select BillNo, SQNo from CM where BillNo not in (Select UNo from UNo where Type='CM');"},
    {"TV", "TVNo", "Select UNo from UNo where UNo not in (Select JnlNo from TV) and Type='TV' Order by UNo;",
     "Select JnlNo, SQNo from TV where JnlNo not in (Select UNo from UNo where Type='TV');"},
    {"CP", "CPNo", "Select UNo from UNo where UNo not in (Select JnlNo from CP) and Type='CP' Order by UNo;",
     "Select JnlNo, SQNo from CP where JnlNo not in (Select UNo from UNo where Type='CP');"},
    {"VP", "VPNo", "Select UNo from UNo where UNo not in (Select JnlNo from VP) and Type='VP' Order by UNo;",
     "Select JnlNo, SQNo from VP where JnlNo not in (Select UNo from UNo where Type='VP');"},
    // Memo payments are registered under "SP".
    {"SP", "CmpNo", "Select UNo from UNo where UNo not in (Select JnlNo from CMP) and Type='SP' Order by UNo;",
     "Select JnlNo, SQNo from CMP where JnlNo not in (Select UNo from UNo where Type='SP');"},
}};

constexpr char kSeparator[] = "-------------------";

// The steps that derive a figure from the postings: the number register
// (from the open bills), opening and current balances, paid amounts,
// shipped quantities, stock and account balances.
bool ReadsPostings(const char* Step) {
  static const char* const kReaders[] = {"CheckSystemNo",  "ClientOpening", "RecalInvPayment", "UpdateFullPaid",
                                         "RecalClientBal", "RecalShipedQty", "CalStockBal",    "CalAccountCode"};
  for (const char* R : kReaders)
    if (std::strcmp(R, Step) == 0) return true;
  return false;
}

}  // namespace

std::span<const TfmAuditor::TStep> TfmAuditor::Steps() {
  using A = TfmAuditor;
  static const TStep kSteps[] = {
      {"CheckPostings", nullptr, 1, &A::CheckPostingsBeforeRebuild},
      {"CheckSystemNo", &A::cbSystemNo, 1, &A::CheckSystemNo},
      {"ClientOpening", &A::cbClientOpening, 2, &A::ClientOpening},
      {"CheckJnl", &A::cbCheckJnl, 3, &A::CheckJnl},
      {"RebuildSi", &A::cbJnl, 4, &A::RebuildSi},
      {"RebuildSr", &A::cbJnl, 4, &A::RebuildSr},
      {"RebuildVi", &A::cbJnl, 4, &A::RebuildVi},
      {"RebuildVr", &A::cbJnl, 4, &A::RebuildVr},
      {"RebuildSa", &A::cbJnl, 4, &A::RebuildSa},
      {"RebuildCp", &A::cbJnl, 4, &A::RebuildCp},
      {"RebuildVp", &A::cbJnl, 4, &A::RebuildVp},
      {"RebuildCm", &A::cbJnl, 4, &A::RebuildCm},
      {"RebuildCmp", &A::cbJnl, 4, &A::RebuildCmp},
      {"CheckPostings", nullptr, 5, &A::CheckPostingsAfterRebuild},
      {"RecalInvPayment", nullptr, 5, &A::RecalInvPayment},
      {"UpdateFullPaid", nullptr, 5, &A::UpdateFullPaid},
      {"RecalClientBal", nullptr, 6, &A::RecalClientBal},
      {"RecalShipedQty", nullptr, 7, &A::RecalShipedQty},
      {"RecalCMPayment", nullptr, 8, &A::RecalCMPayment},
      {"CalStockBal", nullptr, 9, &A::CalStockBal},
      {"CalAccountCode", nullptr, 10, &A::CalAccountCode},
  };
  return kSteps;
}

TfmAuditor::TfmAuditor(QWidget* parent)
    : TForm(parent, ExchangeTextTable("auditor"), QStringLiteral("fmAuditor")) {
  // The back-office edition has no till module of its own; the steps need
  // one, and it must be the one dmPOS names while they run.
  if (ProgramEdition != u"QVS" || dmPOS == nullptr) FOwnPos = std::make_unique<TdmPOS::TScopedInstance>(*dm);
  QFont Font = font();
  Tdm::SystemFont(Font);
  setFont(Font);
  resize(560, 460);

  auto* Outer = new QVBoxLayout(this);
  ListBox1 = new QListWidget(this);
  ListBox1->setObjectName(QStringLiteral("ListBox1"));
  ListBox1->setSortingEnabled(false);
  Outer->addWidget(ListBox1, 1);
  LabelStatus = new QLabel(this);
  LabelStatus->setObjectName(QStringLiteral("LabelStatus"));
  Outer->addWidget(LabelStatus);
  ProgressBar1 = new QProgressBar(this);
  ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setValue(0);
  Outer->addWidget(ProgressBar1);
  auto Check = [this, Outer](const char* Name, bool Checked) {
    auto* C = new QCheckBox(this);
    C->setObjectName(Latin(Name));
    C->setChecked(Checked);
    Outer->addWidget(C);
    return C;
  };
  cbClientOpening = Check("cbClientOpening", true);
  cbSystemNo = Check("cbSystemNo", true);
  cbCheckJnl = Check("cbCheckJnl", false);
  cbJnl = Check("cbJnl", false);
  cbStockJnl = Check("cbStockJnl", false);
  cbStockJnl->setVisible(false);
  auto* Buttons = new QHBoxLayout;
  BitBtnOk = new QPushButton(this);
  BitBtnOk->setObjectName(QStringLiteral("BitBtnOk"));
  BitBtnClose = new QPushButton(this);
  BitBtnClose->setObjectName(QStringLiteral("BitBtnClose"));
  for (QPushButton* B : {BitBtnOk, BitBtnClose}) {
    B->setAutoDefault(false);
    Buttons->addWidget(B);
  }
  Outer->addLayout(Buttons);

  auditor_support::BindDataSets(*this);
  Connect(BitBtnOk, &QPushButton::clicked, [this] { BitBtnOkClick(); });
  Connect(BitBtnClose, &QPushButton::clicked, [this] { BitBtnCloseClick(); });
  TranslateControls();
}

TfmAuditor::~TfmAuditor() { auditor_support::ReleaseDataSets(*this); }

void TfmAuditor::FormClose() {
  FOwnVnt.reset();
  FOwnKld.reset();
  FOwnPos.reset();
}

QStringList TfmAuditor::LogLines() const {
  QStringList Lines;
  for (int I = 0; I < ListBox1->count(); ++I) Lines << ListBox1->item(I)->text();
  return Lines;
}

QString TfmAuditor::Text(const char* Key) const { return siLangRT1.GetText(Latin(Key)); }
QString TfmAuditor::Text(const char* Key, const QString& Arg) const { return siLangRT1.Format(Latin(Key), {Arg}); }

void TfmAuditor::Log(const QString& Line) {
  ListBox1->addItem(Line);
  ListBox1->scrollToBottom();
  ListBox1->repaint();
}

void TfmAuditor::Status(const QString& Text) {
  LabelStatus->setText(Text);
  LabelStatus->repaint();
}

void TfmAuditor::StartWalk(int Count) {
  ProgressBar1->setRange(0, std::max(Count, 1));
  ProgressBar1->setValue(0);
}

void TfmAuditor::StepWalk() {
  ProgressBar1->setValue(std::min(ProgressBar1->value() + 1, ProgressBar1->maximum()));
  QCoreApplication::processEvents();
}

void TfmAuditor::StepWalk(const QString& Text) {
  LabelStatus->setText(Text);
  StepWalk();
}

void TfmAuditor::ResetProgress() {
  ProgressBar1->setValue(0);
  LabelStatus->clear();
}

void TfmAuditor::RunSql(const QString& Sql) {
  Tdm::TQueryLoan Query(*dm, dm->quSearch);
  Query->Close();
  Query->SetSQLText(Sql);
  Query->ExecSQL();
  Query->Close();
}

void TfmAuditor::EnableButtons(bool Enabled) {
  BitBtnOk->setEnabled(Enabled);
  BitBtnClose->setEnabled(Enabled);
}

void TfmAuditor::BitBtnOkClick() {
  EnableButtons(false);
  ListBox1->clear();
  FPostingsFound.clear();
  // The end actions run however the run ends; a failure then goes on to
  // the error display with the window idle again.
  struct TEnd {
    TfmAuditor& W;
    ~TEnd() {
      // A step that failed before its commit must not leave its work
      // pending for the next writer to commit by accident.
      if (dm->dbKRV.InTransaction()) {
        try {
          dm->dbKRV.Rollback();
        } catch (...) {
        }
      }
      InsertingItemLine = false;
      W.EnableButtons(true);
      W.Log(W.Text("Completed"));
      // The bar shows the run done, not a run that never began.
      W.ProgressBar1->setRange(0, 100);
      W.ProgressBar1->setValue(100);
      W.LabelStatus->setText(W.Text("Completed"));
    }
  };
  TBusyCursor Busy;
  InsertingItemLine = true;
  TEnd End{*this};
  int Group = 0;
  bool GroupRan = false;
  std::vector<const TStep*> Deferred;
  for (const TStep& S : Steps()) {
    if (S.Group != Group) {
      if (GroupRan) Log(QString::fromLatin1(kSeparator));
      Group = S.Group;
      GroupRan = false;
    }
    if (S.Option != nullptr && !(this->*S.Option)->isChecked()) continue;
    // Sums over postings found incomplete would lower right balances.
    if (!FPostingsFound.isEmpty() && ReadsPostings(S.Name)) {
      // Before a rebuild the step waits for the postings it writes.
      if (cbJnl->isChecked() && S.Group < 5) Deferred.push_back(&S);
      continue;
    }
    FCurrentStep = Latin(S.Name);
    // The check logs only what it finds: it opens no group of its own.
    if (FCurrentStep == u"CheckPostings") {
      if (OnStep) OnStep(FCurrentStep);
      (this->*S.Run)();
      if (S.Group < 5 || !FPostingsFound.isEmpty() || Deferred.empty()) continue;
      for (const TStep* D : Deferred) {
        FCurrentStep = Latin(D->Name);
        if (OnStep) OnStep(FCurrentStep);
        (this->*D->Run)();
      }
      Log(QString::fromLatin1(kSeparator));
      continue;
    }
    GroupRan = true;
    FCurrentStep = Latin(S.Name);
    if (OnStep) OnStep(FCurrentStep);
    if (S.Run == nullptr) {
      Log(Text(S.Name));
      Log(Text("StepNotAvailable", FCurrentStep));
      continue;
    }
    (this->*S.Run)();
  }
  if (GroupRan) Log(QString::fromLatin1(kSeparator));
  if (!FPostingsFound.isEmpty())
    siLangRT1.MessageDlg(QStringLiteral("PostingsIncomplete"), mtWarning, {mbOK},
                         {QString::number(FPostingsFound.size())});
}

void TfmAuditor::BitBtnCloseClick() {
  if (ListBox1->count() > 0 && siLangRT1.MessageDlg(QStringLiteral("SaveResult"), mtInformation, {mbYes, mbNo}) == mrYes) {
    QFileDialog Dialog(this);
    Dialog.setObjectName(QStringLiteral("SaveDialog1"));
    Dialog.setOptions(QFileDialog::DontUseNativeDialog);
    Dialog.setAcceptMode(QFileDialog::AcceptSave);
    Dialog.setWindowTitle(Text("SaveDialog1.Title"));
    Dialog.setNameFilter(QStringLiteral("Text File (*.Txt)"));
    Dialog.setDefaultSuffix(QStringLiteral("Txt"));
    Dialog.setFont(FormFont());
    // The program's folder is not the user's to write into.
    Dialog.setDirectory(DocumentsFolder());
    Dialog.selectFile(QStringLiteral("Auditor"));
    if (Dialog.exec() == QDialog::Accepted && !Dialog.selectedFiles().isEmpty()) {
      const QString File = Dialog.selectedFiles().first();
      // Whole or not at all: a failed save leaves the file it would replace.
      QSaveFile Out(File);
      QByteArray Bytes;
      for (const QString& Line : LogLines()) Bytes += Line.toUtf8() + '\n';
      if (!Out.open(QIODevice::WriteOnly) || Out.write(Bytes) < 0 || !Out.commit()) {
        const QString Reason = Out.errorString();
        accept();
        throw Exception((QStringLiteral("Cannot write ") + File + QStringLiteral(": ") + Reason).toStdU16String());
      }
    }
  }
  accept();
}

// ---- The document-number check ----------------------------------------

void TfmAuditor::CheckSystemNo() {
  Tdm& D = *dm;
  const bool Opened = !D.taUNo.Active();
  struct TClose {
    TfmAuditor& W;
    Tdm& D;
    bool Opened;
    ~TClose() {
      try {
        D.quSearch.Close();
        D.quSearch2.Close();
        // The register stays open for whoever had it open before.
        if (Opened) D.taUNo.Close();
      } catch (...) {
      }
      W.ResetProgress();
    }
  } Closing{*this, D, Opened};
  if (Opened) D.taUNo.Open();

  // Each query's rows are read whole before the register changes under it.
  auto Rows = [&](const char* Sql, int Columns) {
    std::vector<QStringList> Found;
    Tdm::TQueryLoan Query(D, D.quSearch);
    EachRow(*Query, Latin(Sql), [&](TDataSet& Q) {
      QStringList Row;
      for (int C = 0; C < Columns; ++C) Row << Q.Fields()[C]->AsString();
      Found.push_back(Row);
    });
    return Found;
  };

  for (const TNumberKind& K : kNumberKinds) {
    Log(Text(K.ProgressKey));
    Status(Text(K.ProgressKey));
    const std::vector<QStringList> Unused = Rows(K.Unused, 1);
    StartWalk(static_cast<int>(Unused.size()));
    for (const QStringList& Row : Unused) {
      const QString Line = Text("UnusedNo", Row[0]);
      Log(Line);
      if (D.taUNo.FindKey({Variant(Row[0].toStdU16String())})) D.taUNo.Delete();
      StepWalk(Line);
    }
  }
  D.taUNo.Refresh();
  for (const TNumberKind& K : kNumberKinds) {
    const std::vector<QStringList> Missing = Rows(K.Missing, 2);
    StartWalk(static_cast<int>(Missing.size()));
    for (const QStringList& Row : Missing) {
      const QString Line = Text("MissingNo", Row[0]);
      Log(Line);
      StepWalk(Line);
      D.taUNo.Append();
      D.taUNo.FieldByName(QStringLiteral("UNo"))->SetAsString(Row[0]);
      D.taUNo.FieldByName(QStringLiteral("SqNo"))->SetAsString(Row[1]);
      D.taUNo.FieldByName(QStringLiteral("Type"))->SetAsString(Latin(K.Type));
      D.taUNo.Post();
    }
  }
}

// Before the first step, and once the rebuild is done when the run
// rebuilds: a rebuild posts every document again, so what is missing
// before it is no reason to stop it.
// Before a rebuild the check only holds back the steps that read the
// postings, which then run once the rebuild has written them.
void TfmAuditor::CheckPostingsBeforeRebuild() { CheckPostings(cbJnl->isChecked()); }

void TfmAuditor::CheckPostingsAfterRebuild() {
  if (cbJnl->isChecked()) CheckPostings();
}

void RegisterAuditorCommand() {
  CommandDispatcher().Register(QStringLiteral("RecalculationAllData1"),
                               [](TMainFormBase&, const TMenuEntry&) { ShowModalForm<TfmAuditor>(); });
}
