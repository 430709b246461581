// A cashier's session on the real till screen, offscreen: 20 memos of 10
// scans each through the input line, the pole display on a pseudo-terminal,
// each memo paid in cash (F2, the cash dialog confirmed with Enter) and
// saved. Per scan (Enter to the line shown and the totals updated) and per
// save (F2 to the screen back in browse mode), p50 and p99, with printing
// disabled; the saves beside SQLite making the same writes in one
// transaction each (pos_bench_support.h). Then 20 more memos with printing
// on: from F2 to the till ready for the next sale, the memo printed through
// the memo print dialog to a file (no print server runs here, so the print
// dialog's print-to-file stands in for the queue: it is answered at once,
// and its making is part of the time).

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPrintDialog>
#include <QTimer>
#include <atomic>
#include <cstring>
#include <fstream>
#include <thread>

#include "bench/pos_bench_support.h"
#include "platform/serial/test_pty.h"
#include "platform/ui/db_calc_edit.h"
#include "platform/ui/ui_test_support.h"
#include "pos/pole_display.h"
#include "pos/pos_device_io.h"
#include "pos/shift_defaults.h"
#include "pos/tender_dialogs.h"
#include "pos/till_form.h"

using namespace pos_bench;

namespace {

// Answers the till's modal windows as soon as they show: the shift
// defaults with the books' working date, the cash dialog with the amount
// it proposes, the print dialog with a file.
class TCashier : public QObject {
 public:
  TCashier(TdmPOS& Pos, QString PrintFile) : FPos(Pos), FPrintFile(std::move(PrintFile)) {
    qApp->installEventFilter(this);
  }
  ~TCashier() override { qApp->removeEventFilter(this); }
  int Printed = 0;

 protected:
  bool eventFilter(QObject* O, QEvent* E) override {
    if (E->type() != QEvent::Show) return false;
    if (auto* D = dynamic_cast<TfmCMDefault*>(O)) {
      QTimer::singleShot(0, D, [this, D] {
        if (FPos.taCMSetup.State() == dsBrowse) FPos.taCMSetup.Edit();
        FPos.taCMSetup.FieldByName("CurrentWorkingDate")->SetAsDateTime(EncodeDate(2018, 1, 15));
        D->BitBtnOK->click();
      });
    } else if (auto* C = dynamic_cast<TfmCash*>(O)) {
      QTimer::singleShot(0, C, [C] {
        ui_test::SendKey(C->EditPaid, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
      });
    } else if (auto* P = qobject_cast<QPrintDialog*>(O)) {
      QTimer::singleShot(0, P, [this, P] {
        auto* Printers = P->findChild<QComboBox*>("printers");
        Printers->setCurrentIndex(Printers->count() - 1);
        P->findChild<QLineEdit*>("filename")->setText(FPrintFile);
        ++Printed;
        P->accept();
      });
    }
    return false;
  }

 private:
  TdmPOS& FPos;
  QString FPrintFile;
};

// Reads what the pole display is sent, so the line never fills.
class TDrain {
 public:
  explicit TDrain(qvs_test::TestPty& Pty) : FThread([this, &Pty] {
      while (!FStop) Received += Pty.Read(1 << 20, std::chrono::milliseconds(20)).size();
    }) {}
  ~TDrain() {
    FStop = true;
    FThread.join();
  }
  std::atomic<size_t> Received{0};

 private:
  std::atomic<bool> FStop{false};
  std::thread FThread;
};

}  // namespace

int main(int argc, char** argv) {
  double Scale = 1.0;
  uint64_t Seed = 20261215;
  for (int I = 1; I + 1 < argc; I += 2) {
    if (!std::strcmp(argv[I], "--scale")) Scale = std::atof(argv[I + 1]);
    else if (!std::strcmp(argv[I], "--seed")) Seed = std::strtoull(argv[I + 1], nullptr, 10);
  }
  const int Items = std::max(400, static_cast<int>(100000 * Scale));
  const int Memos = 20, Scans = 10;
  std::printf("till session benchmark: scale %g, seed %llu, %d items, %d memos of %d scans\n", Scale,
              static_cast<unsigned long long>(Seed), Items, Memos, Scans);
  int Status = 0;
  try {
    const std::string Root = Folder("till_session_bench");
    {
      Company Ours(Items);
      Tdm& Dm = *Ours.Dm;
      TdmPOS& Pos = *Ours.Pos;
      // The back-office program beside ours: ledger posting on.
      std::ofstream(Ours.Folder.str() + "/program/krv") << "";
      qvs_test::TestPty Pty;
      TDrain Drain(Pty);
      Ours.Profile.SetSection(QStringLiteral("RETAILING"));
      Ours.Profile.SetEntry(QStringLiteral("COM1"));
      Ours.Profile.SetText(QString::fromStdString(Pty.SlavePath()));
      Dm.ExecSQL(Dm.dbKRV, "INSERT INTO Currency (CURCODE, EName, CURRATE) VALUES ('HKD', 'Local', 1)");
      Dm.ExecSQL(Dm.dbKRV,
                 "UPDATE cmconfig SET UseWorkingDate = TRUE, DisablePrinting = TRUE, POSDisplayMode = '2', "
                 "POSDisplayPort = '1', CashDrawerMode = '1', CashDrawerPort = '1'");
      Pos.taCMSetup.Refresh();
      SerialDevicePort Port(Ours.Profile);
      struct : DrawerPrinter {
        void SendRaw(std::string_view) override {}
      } NoQueue;
      PosDevices Devices(Port, NoQueue);
      Pos.Devices = &Devices;
      TTenderDialogs Dialogs;
      const QString PrintFile = QString::fromStdString(Root + "/printed.pdf");
      TCashier Cashier(Pos, PrintFile);
      TExpectedAnswers Answers({{QStringLiteral("EarlyWorkingDate"), mrYes}});
      TMessageServiceScope Scope(Answers);

      // A few memos through the data module first, so that every account
      // the memos post to has its balance rows.
      std::mt19937_64 R(Seed);
      for (int I = 0; I < 20; ++I) {
        Ours.Ring(MakeMemo(R, Items, Scans));
        Ours.Save();
      }
      TfmCM Screen(Dm, Pos);
      Screen.show();
      Screen.activateWindow();
      QApplication::processEvents();
      if (!Pos.UpdateGl || Pos.WorkingDate != EncodeDate(2018, 1, 15))
        throw std::runtime_error("the till did not open on the books' working date with posting on");
      TSaveYardstick Yardstick(Ours, Root + "/till.sqlite");

      // One memo rung up through the input line and paid by F2; the times
      // of its scans and of its save.
      auto Sell = [&](std::vector<double>& ScanTimes, std::vector<double>& SaveTimes, std::vector<std::string>& Numbers) {
        const MemoLines M = MakeMemo(R, Items, Scans);
        for (const auto& [Item, Qty] : M.Lines) {
          Screen.EditQty->SetValue(Qty);
          Screen.EditInput->setFocus();
          Screen.EditInput->setText(ItemCode(Item));
          ScanTimes.push_back(Time([&] {
            ui_test::SendKey(Screen.EditInput, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
            QApplication::processEvents();
          }));
        }
        if (Pos.taCMItem.RecordCount() != Scans) throw std::runtime_error("a scan did not make its line");
        SaveTimes.push_back(Time([&] {
          QWidget* At = Screen.focusWidget() ? Screen.focusWidget() : &Screen;
          ui_test::SendKey(At, Qt::Key_F2);
          QApplication::processEvents();
        }));
        if (Pos.taCm.State() != dsBrowse) throw std::runtime_error("F2 did not save the memo");
        Numbers.push_back(Pos.taCm.FieldByName("BillNo")->AsString().toStdString());
      };

      std::vector<double> ScanTimes, SaveTimes, PrintedSaves, Unused;
      std::vector<std::string> Numbers, Later;
      for (int I = 0; I < Memos; ++I) Sell(ScanTimes, SaveTimes, Numbers);
      const std::vector<double> LiteSaves = Yardstick.Replay(Numbers);
      for (const std::string& Sql : Yardstick.Differences()) {
        std::printf("the two sides differ on: %s\n", Sql.c_str());
        Status = 1;
      }

      std::printf("%-40s %15s %15s %8s\n", "measure", "ours", "SQLite", "ratio");
      const Spread Scan = SpreadOf(ScanTimes), Save = SpreadOf(SaveTimes), Lite = SpreadOf(LiteSaves);
      Row("scan p50 (Enter to line and totals)", Scan.P50, 0);
      Row("scan p99", Scan.P99, 0);
      Row("save p50 (F2 to browse, no printing)", Save.P50, Lite.P50);
      Row("save p99", Save.P99, Lite.P99);
      Row("save mean", Save.Total / Memos, Lite.Total / Memos);

      // Printing on, through the print dialog to a file.
      Dm.ExecSQL(Dm.dbKRV, "UPDATE cmconfig SET DisablePrinting = FALSE");
      if (EngineTexts(Dm, "SELECT COUNT(*) FROM Default").at(0) == "0")
        Dm.ExecSQL(Dm.dbKRV, "INSERT INTO Default (CoCode, ShowPrintDialog) VALUES ('SHOP1', TRUE)");
      Dm.ExecSQL(Dm.dbKRV, "UPDATE Default SET ShowPrintDialog = TRUE");
      Pos.taCMSetup.Refresh();
      if (Dm.taDefault.Active()) Dm.taDefault.Refresh();
      for (int I = 0; I < Memos; ++I) Sell(Unused, PrintedSaves, Later);
      if (Cashier.Printed != Memos || !QFile::exists(PrintFile))
        throw std::runtime_error("the memos were not printed");
      Screen.close();
      Pos.Devices = nullptr;
      const Spread Printing = SpreadOf(PrintedSaves);
      Row("save to ready, printing p50", Printing.P50, 0);
      Row("save to ready, printing p99", Printing.P99, 0);

      std::printf("pole display bytes: %zu\n", Drain.Received.load());
    }
    std::filesystem::remove_all(Root);
  } catch (const std::exception& E) {
    std::printf("failed: %s\n", E.what());
    Status = 1;
  }
  return Status;
}
