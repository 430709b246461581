#include "exchange/backup/repair.h"

#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <filesystem>
#include <fstream>

#include "exchange/exchange_test_support.h"

namespace {

using company_test::ModalScript;
using exchange_test::CompanyWithHistory;

constexpr char kSeparator[] = "--------------";

QStringList LogOf(const TfmRepair& W) { return W.MemoResult->toPlainText().split(QLatin1Char('\n')); }

// Keeps only the named tables in the window's list, so that a pass shows
// what it must on a few tables and stays short.
void KeepOnly(TfmRepair& W, const QStringList& Names) {
  for (int I = W.lbTableNames->count() - 1; I >= 0; --I)
    if (!Names.contains(W.lbTableNames->item(I)->text())) delete W.lbTableNames->takeItem(I);
  ASSERT_EQ(W.lbTableNames->count(), Names.size());
}

// The engine's own lines: what it logs about each verification.
int EngineLines(const QStringList& Log) {
  return static_cast<int>(std::count_if(Log.begin(), Log.end(), [](const QString& L) {
    return L.startsWith(QStringLiteral("Verification of the table "));
  }));
}

class RepairWindow : public CompanyWithHistory {
 protected:
  // Writes over part of a table's index file while the engine is stopped.
  void DamageIndex(const char* Table) {
    Dm->dbKRV.CloseDataSets();
    Dm->dbUNO.CloseDataSets();
    Dm->VODEngine1.Close();
    {
      std::fstream File(F.Company / (std::string(Table) + ".VODIdx"), std::ios::in | std::ios::out | std::ios::binary);
      File.seekp(8192 + 100);
      const std::string Junk(200, '\x77');
      File.write(Junk.data(), static_cast<std::streamsize>(Junk.size()));
    }
    Dm->dbKRV.Open();
    Dm->dbUNO.Open();
  }
};

// Every table and view, by a name that needs quoting too: one separator
// per table for each pass, the engine's lines between them, the optimize
// pass after the repair, and the data as it was.
TEST_F(RepairWindow, VerifyAndRepairEveryTableAndSaveTheLog) {
  Dm->ExecSQL(Dm->dbKRV, "CREATE TABLE \"Odd Name\" (\"A\" INTEGER)");
  Dm->ExecSQL(Dm->dbKRV, "INSERT INTO \"Odd Name\" VALUES (7)");
  const QStringList Names = Tables();
  ASSERT_TRUE(Names.contains("Odd Name"));
  const auto Before = Snapshot();
  Dm->users.Open();

  TScriptedResponder Responder;
  TfmRepair W;
  W.show();
  QStringList Listed;
  for (int I = 0; I < W.lbTableNames->count(); ++I) Listed << W.lbTableNames->item(I)->text();
  EXPECT_EQ(Listed, Names);
  // Showing the window freed the tables.
  EXPECT_FALSE(Dm->users.Active());

  W.ButtonVerifyOnly->click();
  QStringList Log = LogOf(W);
  EXPECT_EQ(Log.first(), "STARTING VERIFY ONLY PROCESSING");
  EXPECT_EQ(Log.value(Log.size() - 2), "VERIFY ONLY PROCESSING - COMPLETED");
  EXPECT_EQ(Log.last(), QStringLiteral("Summary: %1 tables checked, 0 damaged, 0 could not be checked.").arg(Names.size()));
  EXPECT_EQ(Log.count(kSeparator), Names.size());
  EXPECT_EQ(EngineLines(Log), 2 * Names.size());
  EXPECT_EQ(Log.size(), 3 + 3 * Names.size()) << Log.join('\n').toStdString();
  EXPECT_EQ(W.LabelStatus->text(), "");
  EXPECT_EQ(W.pbTotal->value(), 0);
  EXPECT_TRUE(W.lbTableNames->selectedItems().isEmpty());

  W.ButtonFixAll->click();
  Log = LogOf(W);
  EXPECT_EQ(Log.first(), "STARTING REPAIR PROCESSING");
  const int RepairEnd = static_cast<int>(Log.indexOf("REPAIR PROCESSING - COMPLETED"));
  ASSERT_GT(RepairEnd, 0);
  EXPECT_EQ(Log.mid(0, RepairEnd).count(kSeparator), Names.size());
  EXPECT_EQ(Log.mid(RepairEnd + 1, 2), (QStringList{" ", "STARTING DATABASE TABLES OPTIMIZE PROCESSING"}));
  EXPECT_EQ(Log.mid(RepairEnd).count(kSeparator), Names.size());
  EXPECT_EQ(Log.value(Log.size() - 2), "OPTIMIZE PROCESSING - COMPLETED");
  EXPECT_EQ(Log.last(),
            QStringLiteral("Summary: %1 tables checked, 0 damaged, 0 repaired, 0 rows lost, 0 could not be checked.")
                .arg(Names.size()));
  EXPECT_TRUE(W.ButtonFixAll->isEnabled());
  EXPECT_TRUE(Responder.Messages().empty());

  // Saving: the dialog proposes "Result.txt" in the documents folder; No
  // keeps the log, Yes clears it; the file holds the log either way.
  const QString Expected = W.MemoResult->toPlainText() + "\n";
  for (const TModalResult Answer : {mrNo, mrYes}) {
    const QString Saved = QString::fromStdString((F.Root / (Answer == mrNo ? "kept.txt" : "cleared.txt")).string());
    Responder.Clear();
    Responder.Answer(Answer);
    ModalScript Save;
    Save.When<QFileDialog>([&](QFileDialog* D) {
      EXPECT_EQ(D->objectName(), "SaveDialogActivityLog");
      EXPECT_EQ(D->findChild<QLineEdit*>("fileNameEdit")->text(), "Result.txt");
      EXPECT_EQ(D->directory().absolutePath(), QString::fromStdString((F.Root / "Documents").string()));
      D->selectFile(Saved);
      QMetaObject::invokeMethod(D, "accept", Qt::QueuedConnection);
    });
    W.ButtonSaveLog->click();
    ASSERT_TRUE(Save.Done());
    QFile File(Saved);
    ASSERT_TRUE(File.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(File.readAll()), Expected);
    EXPECT_EQ(Responder.Keys(), QStringList{"ClearLog"});
    EXPECT_EQ(W.MemoResult->toPlainText().isEmpty(), Answer == mrYes);
  }
  W.ButtonExit->click();
  EXPECT_EQ(W.result(), QDialog::Accepted);
  EXPECT_EQ(Snapshot(), Before);
}

TEST_F(RepairWindow, ADamagedIndexIsReportedAndRepaired) {
  DamageIndex("stock");
  const QStringList Kept{"client", "stock", "users"};
  TScriptedResponder Responder;
  TfmRepair W;
  W.show();
  KeepOnly(W, Kept);
  auto ErrorLines = [&] {
    QStringList Found;
    for (const QString& L : LogOf(W))
      if (L.startsWith("Errors were found")) Found << L;
    return Found;
  };
  W.ButtonVerifyOnly->click();
  EXPECT_EQ(ErrorLines(), QStringList{"Errors were found in the table stock!"});
  EXPECT_EQ(LogOf(W).count(kSeparator), 3);
  W.ButtonFixAll->click();
  EXPECT_EQ(ErrorLines(), QStringList{"Errors were found in the table stock and repaired!"});
  W.ButtonVerifyOnly->click();
  EXPECT_EQ(ErrorLines(), QStringList{});
  EXPECT_EQ(LogOf(W).count(kSeparator), 3);
  EXPECT_EQ(Count("SELECT * FROM stock"), 40);
  EXPECT_TRUE(Responder.Messages().empty());
}

// The memo table's row file cut short while the program was closed: the
// verify finds it, the repair mends it but can keep none of its rows, and
// says so in the log, in its summary and in a box at the end; the other
// tables keep every row and the balances stay as they were.
TEST_F(RepairWindow, RowsARepairCannotRecoverAreCountedAndShown) {
  for (int I = 1; I <= 12; ++I)
    Dm->ExecSQL(Dm->dbKRV, QStringLiteral("INSERT INTO CM (SqNo, BillNo) VALUES ('M%1', 'CM%1')").arg(I));
  const auto Before = Snapshot();
  Dm->dbKRV.CloseDataSets();
  Dm->dbUNO.CloseDataSets();
  Dm->VODEngine1.Close();
  std::filesystem::resize_file(F.Company / "cm.VODTbl", 16384);
  Dm->dbKRV.Open();
  Dm->dbUNO.Open();

  TScriptedResponder Responder;
  TfmRepair W;
  W.show();
  KeepOnly(W, {"client", "cm", "stock"});
  W.ButtonVerifyOnly->click();
  QStringList Log = LogOf(W);
  EXPECT_TRUE(Log.contains("Errors were found in the table cm!")) << Log.join('\n').toStdString();
  EXPECT_EQ(Log.last(), "Summary: 3 tables checked, 1 damaged, 0 could not be checked.");
  EXPECT_TRUE(Responder.Messages().empty());

  W.ButtonFixAll->click();
  Log = LogOf(W);
  const QString Lost = "12 rows of cm could not be recovered: restore a backup";
  EXPECT_EQ(Log.count(Lost), 1) << Log.join('\n').toStdString();
  EXPECT_EQ(Log.last(), "Summary: 3 tables checked, 1 damaged, 1 repaired, 12 rows lost, 0 could not be checked.");
  ASSERT_EQ(Responder.Keys(), QStringList{"RepairLosses"});
  EXPECT_EQ(Responder.Messages()[0].Text, "The repair could not recover every row:\n" + Lost);

  // Mended: a second verify finds nothing, and nothing else moved.
  Responder.Clear();
  W.ButtonVerifyOnly->click();
  EXPECT_EQ(LogOf(W).last(), "Summary: 3 tables checked, 0 damaged, 0 could not be checked.");
  EXPECT_EQ(Count("SELECT * FROM cm"), 0);
  const auto After = Snapshot();
  for (const char* Table : {"client", "stock", "invunpay", "stockjnl"}) EXPECT_EQ(After.at(Table), Before.at(Table)) << Table;
}

// Run from the main window beside another process that holds one table:
// that table's line is the engine's failure, the others are verified, and
// the users table is back on the user afterwards.
TEST_F(RepairWindow, ATableAnotherProcessHoldsLogsItsFailureAndTheRestGoOn) {
  StartChild("stock", true);
  TScriptedResponder Responder;
  QStringList Log;
  ModalScript Script;
  Script.When<TfmRepair>([&](TfmRepair* W) {
    KeepOnly(*W, {"client", "stock", "users"});
    W->ButtonVerifyOnly->click();
    Log = LogOf(*W);
    W->ButtonExit->click();
  });
  Main->RunCommand("CheckandCorrectDatabaseError1");
  ASSERT_TRUE(Script.Done());
  EXPECT_TRUE(Responder.Messages().empty()) << Responder.Keys().join(',').toStdString();
  const int Start = static_cast<int>(Log.indexOf("STARTING VERIFY ONLY PROCESSING"));
  QStringList Outcomes;
  for (const QString& L : Log.mid(Start + 1))
    if (!L.startsWith("Verification of the table ")) Outcomes << L;
  ASSERT_EQ(Outcomes.size(), 5) << Log.join('\n').toStdString();
  EXPECT_EQ(Outcomes[0], kSeparator);
  EXPECT_TRUE(Outcomes[1].contains("stock")) << Outcomes[1].toStdString();
  EXPECT_NE(Outcomes[1], kSeparator);
  EXPECT_EQ(Outcomes[2], kSeparator);
  EXPECT_EQ(Outcomes[3], "VERIFY ONLY PROCESSING - COMPLETED");
  EXPECT_EQ(Outcomes[4], "Summary: 2 tables checked, 0 damaged, 1 could not be checked.");
  EXPECT_TRUE(Dm->users.Active());
  EXPECT_EQ(Dm->users.FieldByName("USERID")->AsString(), "ADMIN");
}

}  // namespace
