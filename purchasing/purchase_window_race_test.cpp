// Two programs saving new vendor invoices without numbers at the same
// moment. Each program is a fresh run of this test program (its own engine
// and windows; nothing of the parent's state crosses into it) that opens
// the company, types an invoice into the vendor-invoice window and waits;
// the parent lets both go at once by closing their start pipe. Whatever
// the order, no number ends on two invoices and the counter ends past
// every number handed out. QVS_PURCHASE_RACE_ROUNDS raises the rounds for
// a long run by hand. Each wait has a time limit: a program that hangs (a
// modal question nobody answers) is killed and the race fails.

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QPushButton>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

#include "core/base/app_globals.h"
#include "core/company/data_module.h"
#include "core/company/rights_test_support.h"
#include "platform/data/fields.h"
#include "platform/rtl/datetime.h"
#include "purchasing/purchase_window.h"
#include "tests/support/child_process.h"
#include "trade/line_prices.h"
#include "trade/trade_books_test_support.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kChild = "QVS_PURCHASE_RACE_CHILD";

class PurchaseWindowRace : public trade_books_test::TradeBooks {
 protected:
  QString Text(const QString& Sql) {
    QString V;
    trade_books_test::EachRow(*Dm, Sql, [&](TDataSet& R) { V = R.Fields()[0]->AsString(); });
    return V;
  }
};

TEST_F(PurchaseWindowRace, TwoProgramsSavingNewInvoicesAtOnceNeverShareANumber) {
  if (std::getenv(kChild) != nullptr) GTEST_SKIP() << "a child of the race";
  int Rounds = 2;
  if (const char* Given = std::getenv("QVS_PURCHASE_RACE_ROUNDS")) Rounds = std::max(1, std::atoi(Given));
  if (Scalar("SELECT COUNT(*) FROM SystemNo") == 0) Dm->TakeSqNo();
  Exec("UPDATE SystemNo SET VINO = ''");
  // The parent lets go of the company: the programs open it themselves.
  Postings.reset();
  Vnt.reset();
  Dm.reset();
  const auto Seconds = [](int N) { return std::chrono::steady_clock::now() + std::chrono::seconds(N); };
  std::set<QString> Saved;
  for (int Round = 0; Round < Rounds; ++Round) {
    SCOPED_TRACE(Round);
    int Ready[2], Go[2];
    ASSERT_EQ(::pipe2(Ready, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(Go, O_CLOEXEC), 0);
    // Only the children's ends cross into them.
    ::fcntl(Ready[1], F_SETFD, 0);
    ::fcntl(Go[0], F_SETFD, 0);
    std::vector<pid_t> Children;
    std::vector<fs::path> Answers;
    for (int I = 0; I < 2; ++I) {
      Answers.push_back(F.Root / ("answer-" + std::to_string(Round) + "-" + std::to_string(I)));
      Children.push_back(qvs_test::SpawnSelf(
          "PurchaseWindowRaceChild.*",
          {std::string(kChild) + "=" + F.Root.str(), "QVS_PURCHASE_RACE_ANSWER=" + Answers.back().string(),
           "QVS_PURCHASE_RACE_READY=" + std::to_string(Ready[1]), "QVS_PURCHASE_RACE_GO=" + std::to_string(Go[0])}));
    }
    ::close(Ready[1]);
    ::close(Go[0]);
    // Both have their invoice typed in; then both save at once.
    char Marks[2];
    const int Came = qvs_test::ReadWithin(Ready[0], Marks, 2, 180000);
    ::close(Go[1]);
    ::close(Ready[0]);
    for (pid_t Pid : Children) EXPECT_EQ(qvs_test::WaitOrKill(Pid, Seconds(180)), 0);
    ASSERT_EQ(Came, 2) << "a program did not get its invoice ready";
    int Refused = 0;
    for (const fs::path& Answer : Answers) {
      std::string Got;
      std::getline(std::ifstream(Answer), Got);
      SCOPED_TRACE(Got);
      ASSERT_FALSE(Got.empty()) << "a program gave no answer";
      if (Got.rfind("refused:", 0) == 0) {
        // Met the other one's number at the register: refused with a
        // message, the invoice still on screen to save again.
        EXPECT_NE(Got, "refused:");
        ++Refused;
        continue;
      }
      EXPECT_TRUE(Saved.insert(QString::fromStdString(Got)).second) << Got << " handed out twice";
    }
    EXPECT_LE(Refused, 1);
  }
  Reopen();
  Vnt = std::make_unique<TdmVNT>(*Dm);
  const int Invoices = static_cast<int>(Scalar("SELECT COUNT(*) FROM Vi"));
  EXPECT_EQ(Invoices, static_cast<int>(Saved.size()));
  EXPECT_EQ(Scalar("SELECT COUNT(DISTINCT BillNo) FROM Vi"), Invoices);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM UNo WHERE Type = 'VI'"), Invoices);
  const QString Counter = Text("SELECT VINO FROM SystemNo");
  for (const QString& No : Saved) {
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM Vi WHERE BillNo = '%1'").arg(No)), 1) << No.toStdString();
    EXPECT_GT(Counter, No) << "the counter " << Counter.toStdString() << " offers a number already held";
  }
  ExpectBooksAgree();
}

// One program of the race: a new vendor invoice typed into the window,
// saved when the parent says go; answers the number it got, or "refused:"
// and the messages when the save was refused.
TEST(PurchaseWindowRaceChild, SaveOneInvoice) {
  const char* Root = std::getenv(kChild);
  if (Root == nullptr) GTEST_SKIP() << "runs only as a program of the race";
  const int ReadyFd = std::atoi(std::getenv("QVS_PURCHASE_RACE_READY"));
  const int GoFd = std::atoi(std::getenv("QVS_PURCHASE_RACE_GO"));
  rights_test::EnsureApplication();
  rights_test::Folders F;
  F.Data = fs::path(Root) / "data";
  F.Company = F.Data / "Shop1";
  F.Profile.SetFileName(QString::fromStdString((F.Data / "krv4.ini").string()));
  F.UseCompany();
  ProgramEdition = QStringLiteral("KRV");
  UserId = QStringLiteral("ADMIN");
  TScriptedResponder Responder;
  std::string Answer;
  {
    Tdm Dm(F.Options());
    Dm.ConnectMCOM();
    ASSERT_TRUE(Dm.ConnectDatabase());
    TdmVNT Vnt(Dm);
    Dm.OpenBillNoTable();
    Vnt.OpenItemTable();
    Dm.ExecSQL(Dm.dbKRV, "UPDATE \"Default\" SET DirectPrint = FALSE");
    TfmVi Window;
    Window.show();
    // The invoices of earlier rounds left the vendor's last price: its
    // question, a modal window, would wait for a person for ever.
    struct TakeStandardPrice : TLastPriceDialog {
      TModalResult ShowModal() override { return mrNo; }
    } NoLastPrice;
    Vnt.VendorUnitPriceDialog = &NoLastPrice;
    Window.BitBtnAdd->click();
    TVODTable& H = Window.Header();
    H.FieldByName("MCode")->SetAsString("V2");
    H.FieldByName("BillDate")->SetAsDateTime(EncodeDate(2018, 3, 15));
    TVODTable& L = Window.Lines();
    L.Append();
    L.FieldByName("StockCode")->SetAsString("A");
    L.FieldByName("Qty")->SetAsFloat(1);
    L.FieldByName("ForUnitPrice")->SetAsFloat(5);
    L.Post();
    ASSERT_EQ(::write(ReadyFd, "r", 1), 1);
    ::close(ReadyFd);
    char Go;
    qvs_test::ReadWithin(GoFd, &Go, 1, 180000);  // the parent closes it: go
    Responder.Clear();
    Responder.Answer(mrYes);  // ReplaceNo, when the other one took the number first
    Window.BitBtnSave->click();
    if (H.State() == dsBrowse)
      Answer = H.FieldByName("BillNo")->AsString().toStdString();
    else
      Answer = "refused:" + Responder.Keys().join(",").toStdString();
    Window.close();
  }
  std::ofstream(std::getenv("QVS_PURCHASE_RACE_ANSWER")) << Answer << "\n";
  UserId.clear();
  ProgramEdition.clear();
}

}  // namespace
