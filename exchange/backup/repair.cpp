/*
 * A dialog that runs the engine's verify, repair and optimize statements over the tables of dbKRV,
 * one table at a time, and logs the results. FormShow fills the table list and closes the
 * datasets, so it has to come before a pass. The buttons lead to RunPass, which executes one
 * statement per listed table through quRepair; the query's events feed the progress bar, status
 * label and log while a statement runs. RunPass gathers its counts in FTally, from which the
 * button handlers write their summaries.
 */
#include "exchange/backup/repair.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <algorithm>

#include "core/base/program_environment.h"
#include "core/company/data_module.h"
#include "engine/catalog/catalog_object.h"
#include "exchange/backup/backup.h"
#include "exchange/exchange_texts.h"
#include "platform/ui/form_font.h"

TfmRepair::TfmRepair(QWidget* parent) : TForm(parent, ExchangeTextTable("repair"), QStringLiteral("fmRepair")) {
  resize(640, 420);
  auto* Outer = new QVBoxLayout(this);
  auto* Panes = new QGridLayout;
  Label1 = new QLabel(this);
  Label1->setObjectName(QStringLiteral("Label1"));
  lbTableNames = new QListWidget(this);
  lbTableNames->setObjectName(QStringLiteral("lbTableNames"));
  Label2 = new QLabel(this);
  Label2->setObjectName(QStringLiteral("Label2"));
  MemoResult = new QPlainTextEdit(this);
  MemoResult->setObjectName(QStringLiteral("MemoResult"));
  MemoResult->setReadOnly(true);
  MemoResult->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  MemoResult->setLineWrapMode(QPlainTextEdit::NoWrap);
  LabelStatus = new QLabel(this);
  LabelStatus->setObjectName(QStringLiteral("LabelStatus"));
  pbTable = new QProgressBar(this);
  pbTable->setObjectName(QStringLiteral("pbTable"));
  pbTotal = new QProgressBar(this);
  pbTotal->setObjectName(QStringLiteral("pbTotal"));
  for (QProgressBar* Bar : {pbTable, pbTotal}) {
    Bar->setRange(0, 100);
    Bar->setValue(0);
  }
  auto* Right = new QVBoxLayout;
  Right->addWidget(Label2);
  Right->addWidget(MemoResult, 1);
  Right->addWidget(LabelStatus);
  Right->addWidget(pbTable);
  Right->addWidget(pbTotal);
  auto* Left = new QVBoxLayout;
  Left->addWidget(Label1);
  Left->addWidget(lbTableNames, 1);
  Panes->addLayout(Left, 0, 0);
  Panes->addLayout(Right, 0, 1);
  Panes->setColumnStretch(0, 1);
  Panes->setColumnStretch(1, 2);
  Outer->addLayout(Panes, 1);

  auto* Buttons = new QHBoxLayout;
  auto Button = [this, Buttons](const char* Name) {
    auto* B = new QPushButton(this);
    B->setObjectName(QString::fromLatin1(Name));
    // Keeps the Enter key from pressing one of these buttons as the dialog's automatic default and
    // so starting a pass.
    B->setAutoDefault(false);
    Buttons->addWidget(B);
    return B;
  };
  ButtonVerifyOnly = Button("ButtonVerifyOnly");
  ButtonFixAll = Button("ButtonFixAll");
  ButtonSaveLog = Button("ButtonSaveLog");
  Buttons->addStretch(1);
  ButtonExit = Button("ButtonExit");
  Outer->addLayout(Buttons);

  // The query works in the session and database of dbKRV, the same ones FormShow lists the tables
  // from.
  quRepair.SetSessionName(dm->dbKRV.SessionName());
  quRepair.SetDatabaseName(dm->dbKRV.DatabaseName());
  quRepair.OnProgress = [this](TVODQuery*, int32_t PercentDone, bool&) { quRepairProgress(PercentDone); };
  quRepair.OnStatusMessage = [this](TVODQuery*, const QString& Message) { quRepairStatusMessage(Message); };
  // Inside a statement the engine keeps its verify status lines to itself
  // and reports through its log; those lines belong in this log too.
  quRepair.OnLogMessage = [this](TVODQuery*, const QString& Message) { quRepairStatusMessage(Message); };

  Connect(ButtonVerifyOnly, &QPushButton::clicked, [this] { ButtonVerifyOnlyClick(); });
  Connect(ButtonFixAll, &QPushButton::clicked, [this] { ButtonFixAllClick(); });
  Connect(ButtonSaveLog, &QPushButton::clicked, [this] { ButtonSaveLogClick(); });
  Connect(ButtonExit, &QPushButton::clicked, [this] { accept(); });
  // Comes last, when all controls exist and carry their object names; no captions are set above.
  TranslateControls();
}

TfmRepair::~TfmRepair() = default;

// The list is read once per showing, and every pass works from it. The datasets closed here are
// not opened again by this dialog's code.
void TfmRepair::FormShow() {
  QStringList Names;
  dm->VODSessionKRV.GetTableNames(dm->dbKRV.DatabaseName(), Names);
  lbTableNames->clear();
  lbTableNames->addItems(Names);
  // The tables must be free for maintenance.
  dm->dbKRV.CloseDataSets();
  dm->dbUNO.CloseDataSets();
}

void TfmRepair::quRepairProgress(int PercentDone) { PaintProgress(pbTable, PercentDone); }

void TfmRepair::quRepairStatusMessage(const QString& StatusMessage) {
  LabelStatus->setText(StatusMessage);
  MemoResult->appendPlainText(StatusMessage);
  // The pass runs on the user-interface thread, so without this the label and log would not
  // repaint until it ended. It also delivers clicks, which is why RunPass disables the buttons
  // first.
  QCoreApplication::processEvents();
}

// Covers Save and Exit too, so neither can be clicked from the event processing inside a running
// pass.
void TfmRepair::EnableButtons(bool Enabled) {
  for (QPushButton* B : {ButtonVerifyOnly, ButtonFixAll, ButtonSaveLog, ButtonExit}) B->setEnabled(Enabled);
}

// Runs one kind of statement over every listed table. An ordinary Exception is logged and the next
// table follows; EAbort ends the pass and leaves through the caller, which then writes no summary.
void TfmRepair::RunPass(TPass Pass) {
  struct Kind {
    const char* Prefix;
    const char* Start;
    const char* End;
  };
  // Indexed by the numeric value of Pass, so the rows must keep the order of the TPass
  // enumerators.
  static constexpr Kind kKinds[] = {{"VERIFY TABLE ", "StartVerify", "VerifyingCompleted"},
                                    {"Repair TABLE ", "StartRepair", "RepairCompleted"},
                                    {"Optimize TABLE ", "StartOptimize", "OptimizeCompleted"}};
  const Kind& K = kKinds[static_cast<int>(Pass)];
  // Optimize follows a repair in ButtonFixAllClick, so it adds to the log; clearing it would lose
  // the repair's lines.
  if (Pass == TPass::Optimize)
    MemoResult->appendPlainText(QStringLiteral(" "));
  else
    MemoResult->clear();
  MemoResult->appendPlainText(siLangRT1.GetText(QString::fromLatin1(K.Start)));

  EnableButtons(false);
  // Its destructor ends the pass on every way out, including EAbort, so the buttons cannot stay
  // disabled. The closing text therefore also appears after a pass that was broken off.
  struct Finish {
    TfmRepair& W;
    const Kind& K;
    ~Finish() {
      W.MemoResult->appendPlainText(W.siLangRT1.GetText(QString::fromLatin1(K.End)));
      W.pbTable->setValue(0);
      W.pbTotal->setValue(0);
      W.LabelStatus->clear();
      W.EnableButtons(true);
    }
  } Closing{*this, K};

  // Optimize leaves the tally alone, because the repair summary is written only after it has run.
  if (Pass != TPass::Optimize) FTally = {};
  const int Count = lbTableNames->count();
  // Steps run from 0 to Count - 1: five tables give the range 0 to 4, and the last one fills the
  // bar. The minimum of 1 avoids the range 0 to 0, which Qt shows as a busy indicator.
  pbTotal->setRange(0, std::max(Count - 1, 1));
  pbTotal->setValue(0);
  pbTable->setRange(0, 100);
  pbTable->setValue(0);
  quRepair.Close();
  for (int I = 0; I < Count; ++I) {
    PaintProgress(pbTotal, I);
    lbTableNames->setCurrentRow(I);
    const QString Name = lbTableNames->item(I)->text();
    if (Pass != TPass::Optimize) {
      LabelStatus->setText(siLangRT1.GetText(QStringLiteral("Verifying")) + QLatin1Char(' ') + Name);
      QCoreApplication::processEvents();
    }
    // The name goes in through the engine's identifier quoting: a table
    // name is data, not statement text.
    quRepair.SetSQLText(QString::fromLatin1(K.Prefix) +
                        QString::fromStdU16String(QuoteIdentifier(Name.toStdU16String())));
    try {
      quRepair.ExecSQL();
      // Read before the query closes: a repair's affected rows are the
      // rows it could not recover (-1 when it could not mend the table).
      const qint64 Lost = Pass == TPass::Repair ? quRepair.RowsAffected() : 0;
      // A verify or repair that found errors answers so without failing;
      // the log must say it, or damage would read as a clean table.
      const bool Damaged = Pass != TPass::Optimize && quRepair.ExecutionResult();
      // Reached only when the statement ran through, so a table whose statement threw counts as
      // Failed and not as Checked.
      if (Pass != TPass::Optimize) ++FTally.Checked;
      if (Damaged) {
        ++FTally.Damaged;
        // A table counts as repaired even when rows were lost. For a damaged table, Lost = 3
        // raises Damaged and Repaired by one and RowsLost by 3; Lost = -1 raises Damaged alone.
        if (Lost >= 0 && Pass == TPass::Repair) ++FTally.Repaired;
        MemoResult->appendPlainText(
            siLangRT1.Format(QString::fromLatin1(Pass == TPass::Verify ? "VerifyErrors" : "RepairedErrors"), {Name}));
      }
      if (Lost != 0) {
        const QString Line = Lost > 0 ? siLangRT1.Format(QStringLiteral("RowsLost"), {QString::number(Lost), Name})
                                      : siLangRT1.Format(QStringLiteral("NotRepaired"), {Name});
        // The -1 of a table that could not be mended must not enter the sum, but its line still
        // goes into Losses and so into the warning.
        if (Lost > 0) FTally.RowsLost += Lost;
        FTally.Losses << Line;
        MemoResult->appendPlainText(Line);
      }
      MemoResult->appendPlainText(QStringLiteral("--------------"));
    } catch (const EAbort&) {
      throw;
    } catch (const Exception& E) {
      // A failed optimize shows up only as its message in the log, not in the summary's count.
      if (Pass != TPass::Optimize) ++FTally.Failed;
      MemoResult->appendPlainText(QString::fromStdU16String(E.Message()));
    }
    // Runs after success and after a logged failure alike, so the next table starts with a closed
    // query.
    quRepair.Close();
    if (Pass == TPass::Verify) QCoreApplication::processEvents();
  }
  // Takes the highlight off the last table, which the loop left selected.
  lbTableNames->clearSelection();
  lbTableNames->setCurrentRow(-1);
}

// The summary comes below the closing text, since RunPass writes that as it returns.
void TfmRepair::ButtonVerifyOnlyClick() {
  RunPass(TPass::Verify);
  MemoResult->appendPlainText(siLangRT1.Format(
      QStringLiteral("VerifySummary"),
      {QString::number(FTally.Checked), QString::number(FTally.Damaged), QString::number(FTally.Failed)}));
}

// Repairs first and optimizes afterwards, whatever the repair found. The summary's figures all
// come from the repair pass.
void TfmRepair::ButtonFixAllClick() {
  RunPass(TPass::Repair);
  OptimizeAll();
  MemoResult->appendPlainText(siLangRT1.Format(
      QStringLiteral("RepairSummary"), {QString::number(FTally.Checked), QString::number(FTally.Damaged),
                                        QString::number(FTally.Repaired), QString::number(FTally.RowsLost),
                                        QString::number(FTally.Failed)}));
  // Rows the repair dropped are gone from the company: the user must hear
  // it now, not find it in a log later.
  if (!FTally.Losses.isEmpty())
    siLangRT1.MessageDlg(QStringLiteral("RepairLosses"), mtWarning, {mbOK}, {FTally.Losses.join(QLatin1Char('\n'))});
}

void TfmRepair::OptimizeAll() { RunPass(TPass::Optimize); }

void TfmRepair::ButtonSaveLogClick() {
  QFileDialog Dialog(this);
  Dialog.setObjectName(QStringLiteral("SaveDialogActivityLog"));
  Dialog.setOptions(QFileDialog::DontUseNativeDialog);
  Dialog.setAcceptMode(QFileDialog::AcceptSave);
  Dialog.setNameFilter(QStringLiteral("*.txt (*.txt)"));
  Dialog.setDefaultSuffix(QStringLiteral("txt"));
  Dialog.setFont(FormFont());
  Dialog.setDirectory(DocumentsFolder());
  Dialog.selectFile(QStringLiteral("Result.txt"));
  if (Dialog.exec() != QDialog::Accepted || Dialog.selectedFiles().isEmpty()) return;
  const QString File = Dialog.selectedFiles().first();
  // Written whole or not at all: a failed save leaves the file it replaces.
  QSaveFile Out(File);
  QString Text = MemoResult->toPlainText();
  // The plain text has no newline after its last line, so one is added; an empty log gives an
  // empty file.
  if (!Text.isEmpty()) Text += QLatin1Char('\n');
  // The checks stop at the first failing step, so errorString() describes that one. The target
  // file is replaced only by commit().
  if (!Out.open(QIODevice::WriteOnly) || Out.write(Text.toUtf8()) < 0 || !Out.commit())
    throw Exception(
        (QStringLiteral("Cannot write ") + File + QStringLiteral(": ") + Out.errorString()).toStdU16String());
  // Asked only after the commit succeeded; a failed save throws above and leaves the log on
  // screen.
  if (siLangRT1.MessageDlg(QStringLiteral("ClearLog"), mtConfirmation, {mbYes, mbNo}) == mrYes) MemoResult->clear();
}
