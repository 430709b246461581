#pragma once

#include <QString>
#include <QStringList>

#include "engine/components/query.h"
#include "platform/ui/form_base.h"

class QLabel;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

// "Check and Repair Database", the "Check and Repair Data Files" of the
// Database Tools: runs VERIFY TABLE, or REPAIR TABLE and then OPTIMIZE TABLE,
// over every table and view of the company database and logs what the engine
// reports; a statement that fails logs its error and the pass goes on. The
// log can be saved as a text file.
//
// A repair can mend a table only by dropping the rows it cannot read; the
// engine gives their number as the statement's affected rows. Each loss is
// written in the log and shown once the repair is over, since only a
// backup holds those rows, and both logs end with a count of the tables
// checked, damaged and repaired and the rows lost.
//
// Showing the window closes every dataset of the company databases, and
// they stay closed while it is open. The buttons are off while a pass
// runs, since the engine's messages let the window's events through.
class TfmRepair : public TForm {
  Q_OBJECT

 public:
  explicit TfmRepair(QWidget* parent = nullptr);
  ~TfmRepair() override;

  TVODQuery quRepair;

  QLabel* Label1;  // "Table in Database"
  QListWidget* lbTableNames;
  QLabel* Label2;  // "Result"
  QPlainTextEdit* MemoResult;
  QLabel* LabelStatus;
  QProgressBar* pbTable;
  QProgressBar* pbTotal;
  QPushButton* ButtonVerifyOnly;
  QPushButton* ButtonFixAll;
  QPushButton* ButtonSaveLog;
  QPushButton* ButtonExit;

  void ButtonVerifyOnlyClick();
  void ButtonFixAllClick();
  void OptimizeAll();
  void ButtonSaveLogClick();

 protected:
  void FormShow() override;

 private:
  enum class TPass { Verify, Repair, Optimize };
  void RunPass(TPass Pass);
  // What the last verify or repair pass found, for its summary.
  struct TTally {
    int Checked = 0;
    int Damaged = 0;
    int Repaired = 0;
    int Failed = 0;
    qint64 RowsLost = 0;
    QStringList Losses;  // the log's lines about rows lost
  } FTally;
  void quRepairProgress(int PercentDone);
  void quRepairStatusMessage(const QString& StatusMessage);
  void EnableButtons(bool Enabled);
};
