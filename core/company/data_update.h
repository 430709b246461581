#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QProgressBar;
class Tdm;

// The conversion window: shown while data of an older version is brought
// to the current one, step by step. Each step runs only for data older
// than the version that brought it in; a failing step ends the conversion
// with its error, and the caller leaves the data version as it was.
class TfmDataUpdate : public QDialog {
  Q_OBJECT

 public:
  explicit TfmDataUpdate(Tdm& Dm, QWidget* parent = nullptr);

  // The version the data had; at most 10 characters count.
  QString Ver;
  QLabel* LabelFileName = nullptr;
  QProgressBar* ProgressBar1 = nullptr;

  void StartConvertData();

  // The steps, in the order they run.
  void ConvertOrderOpeningQty();
  void ConvertCmConfig();
  void ConvertDefaultFlags();
  void ConvertUserRights();
  // Passwords of the users table still kept in clear by older data
  // become salted hashes.
  void HashClearPasswords();
  // The journal's account and job codes take the 20 characters of the
  // chart's and the job file's codes; older data cut them at 15.
  void WidenJournalCodes();

 private:
  Tdm& FDm;
};

// Widens the journal's AcCode and JobCode to their layout's width when the
// company's journal has them narrower, keeping every row. Also run on
// opening data of the current version that an earlier build made with the
// narrow columns; the widening loses nothing, so it asks nothing. True
// when it widened.
bool WidenJournalCodesWhenNarrow(Tdm& Dm);

// Makes the secondary indexes that came into the layout after companies
// were first made (the stock file's bar code) where the company's tables
// lack them. Run on every open: they only make searches faster, so one
// that cannot be made now (another user has its table open) is left for
// a later open. True when it made one.
bool AddLaterIndexesWhenMissing(Tdm& Dm);
