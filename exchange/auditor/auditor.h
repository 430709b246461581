#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <span>

#include "engine/components/query.h"
#include "engine/components/table.h"
#include "platform/data/data_source.h"
#include "platform/ui/form_base.h"
#include "pos/pos_data_module.h"

class QCheckBox;
class TdmKLD;
class TdmVNT;
class QFileDialog;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;

// "Transaction Auditor": brings the data a company derives from its
// documents back in line with them. One run reconciles the register of used
// document numbers, the parties' opening balances and the journal's
// orphaned rows when asked, and always recomputes the open bills' paid
// amounts and flags, the party balances, the orders' shipped quantities,
// the memos' paid amounts, stock on hand and on order, and the account
// balances with their roll-up. Every step logs into ListBox1, which the
// user may save when leaving.
//
// Those figures are derived from the postings (open bills, paid items,
// stock journal, journal), so the postings are first matched to the
// documents: when a document lacks its postings, nothing is derived from
// them, the log lists what is missing and the user is told to rebuild.
//
// The window is opened only while the user has the company to himself
// (the command's single-user check); it takes no locks of its own. Each
// step that changes rows does so in a transaction of its own on dbKRV (or
// inside one already open) and commits it at its end; a step that fails
// rolls its uncommitted work back, earlier steps keep theirs.
//
// In the back-office edition the window makes a POS data module of its own
// for its life and makes it the one dmPOS names; in the point-of-sale
// edition it uses the application's.
class TfmAuditor : public TForm {
  Q_OBJECT

 public:
  explicit TfmAuditor(QWidget* parent = nullptr);
  ~TfmAuditor() override;

  QListWidget* ListBox1;
  QLabel* LabelStatus;
  QProgressBar* ProgressBar1;
  QCheckBox* cbClientOpening;
  QCheckBox* cbSystemNo;
  QCheckBox* cbCheckJnl;
  QCheckBox* cbJnl;
  QCheckBox* cbStockJnl;  // never shown; nothing reads it
  QPushButton* BitBtnOk;
  QPushButton* BitBtnClose;

  // The window's own datasets of the recalculations (dbKRV). taJnl has no
  // events, so a deletion through it moves no balance.
  TVODQuery quSumArpTotal;
  TVODQuery quArpOpening;
  TVODTable taClient;
  TVODTable taJnl;
  TVODTable taSoItem;
  TVODTable taPoItem;
  TVODQuery quSumStock;
  TVODQuery quStockOnSo;
  TVODQuery quStockOnPo;
  TVODTable taAcChart;
  TDataSource dsAcChart;
  TVODTable taAcChartBal;
  TVODQuery quSumAcTotal;
  TVODQuery quHeaderAC;

  void BitBtnOkClick();
  void BitBtnCloseClick();

  void CheckSystemNo();
  void ClientOpening();
  void CheckJnl();
  // Matches the postings to the documents before any balance is summed
  // from them (see the definition).
  void CheckPostings(bool Quiet = false);
  void CheckPostingsBeforeRebuild();
  void CheckPostingsAfterRebuild();
  void RecalInvPayment();
  void UpdateFullPaid();
  void RecalClientBal();
  void RecalShipedQty();
  void RecalCMPayment();
  void CalStockBal();
  void CalAccountCode();

  // "Rebuild Transactions": each re-saves every record of one kind, so that
  // its data module's own posting writes its journal rows, stock movements,
  // open bill and party balance again from the record as it stands. Every
  // record is saved and posted in a transaction of its own; a record that
  // fails is logged and rolled back alone, and the walk goes on.
  void RebuildSi();
  void RebuildSr();
  void RebuildVi();
  void RebuildVr();
  void RebuildSa();
  void RebuildCp();
  void RebuildVp();
  void RebuildCm();
  void RebuildCmp();
  // What one kind's rebuild step differs in (auditor_rebuild.cpp).
  struct TRebuildKind;

  // One entry of the run: the step's name (also the key of its start
  // text), the option that asks for it (null: always), its group (a
  // separator follows the last step of each group) and its work. A step
  // without work is one this build cannot run yet: the run logs its start
  // text and that it is not available.
  struct TStep {
    const char* Name;
    QCheckBox* TfmAuditor::* Option;
    int Group;
    void (TfmAuditor::*Run)();
  };
  static std::span<const TStep> Steps();

  // Called before each step runs, with its name; tests make a step fail
  // here or look at the state between steps.
  std::function<void(const QString& Step)> OnStep;
  // The last step that began (for a test of a failing run).
  const QString& CurrentStep() const { return FCurrentStep; }
  // The log as text lines.
  QStringList LogLines() const;

 protected:
  void FormClose() override;

 private:
  class TStepEnd;
  // The step conventions: the start text in the log and the status, the
  // progress bar per row with its status text, the completion text.
  void Log(const QString& Line);
  void Status(const QString& Text);
  void StartWalk(int Count);
  void StepWalk(const QString& Text);
  void StepWalk();
  void ResetProgress();
  QString Text(const char* Key) const;
  QString Text(const char* Key, const QString& Arg) const;
  void RunSql(const QString& Sql);
  // Opens a table of another module for the step when closed; the step's
  // end closes it again then.
  void OpenForStep(TVODTable& Table, TStepEnd& End);
  void EnableButtons(bool Enabled);
  // One rebuild step, told once; its kind's entry says what differs.
  void Rebuild(const TRebuildKind& Kind);
  // The program's trade-document and accounting modules, or the window's
  // own while the program has none.
  TdmVNT& Vnt();
  TdmKLD& Kld();

  std::unique_ptr<TdmPOS::TScopedInstance> FOwnPos;
  std::unique_ptr<TdmVNT> FOwnVnt;
  std::unique_ptr<TdmKLD> FOwnKld;
  QString FCurrentStep;
  // What CheckPostings found this run: documents without their postings,
  // postings without their document. While any is found no balance is
  // recalculated.
  QStringList FPostingsFound;
};

// The main window's "Transaction Audit" joins the command dispatcher.
void RegisterAuditorCommand();
