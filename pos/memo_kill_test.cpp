// Tills killed with SIGKILL at random moments of their sales, and three
// tills selling on one company at once: every memo a till reported saved
// is whole, nothing is half there, and the books agree.
//
// The parent never holds the engine while tills run: each till and each
// check is a forked child (tests/shop/shop_processes.h), so a killed
// till's locks and hot journal are met by the next child that opens the
// folder. QVS_KILL_LOOPS raises the number of kills for a long run by
// hand; QVS_KILL_SEED repeats one.

#include <chrono>
#include <random>
#include <set>
#include <thread>

#include "engine/managers/base/handle_managers.h"
#include "pos/memo_test_support.h"
#include "tests/shop/shop_processes.h"

namespace {

using memo_test::MemoCompany;
using shop_test::Child;
using shop_test::WriteText;

constexpr int kItems = 200;

int EnvOr(const char* Name, int Default) {
  const char* V = std::getenv(Name);
  return V && *V ? std::atoi(V) : Default;
}

class MemoProcesses : public MemoCompany {
 protected:
  void SetUp() override {
    MemoCompany::SetUp();
    if (HasFatalFailure()) return;
    // 200 items of the four kinds, some with quantity breaks, and members.
    const char* Types[] = {"P", "S", "W", "M"};
    QString Sql = QStringLiteral(
        "INSERT INTO Stock (StockCode, STOCKTYPE, EName, ESMALLUNIT, RUNITPRICE, AVAGEPURPRICE, OPENINGQTY, "
        "OnHandQty, SalesTax, DISCQTY1, DISCRATE1) VALUES ");
    for (int I = 0; I < kItems; ++I) {
      const bool Service = I % 4 == 1;
      Sql += QStringLiteral("%1('K%2', '%3', 'Item %2', 'PCS', %4, %5, %6, %6, %7, %8, 5)")
                 .arg(I == 0 ? "" : ", ")
                 .arg(I, 3, 10, QLatin1Char('0'))
                 .arg(Types[I % 4])
                 .arg(1 + I % 37 + (I % 7) * 0.35)
                 .arg(Service ? 0 : 0.5 + I % 11)
                 .arg(Service ? 0 : 1000)
                 .arg(I % 3 != 0 ? "TRUE" : "FALSE")
                 .arg(I % 5 == 0 ? 3 : 0);
    }
    Exec(Sql);
    Exec("INSERT INTO VIP (MCode, EName, DISCRATE) VALUES ('V2', 'Member 2', 5), ('V3', 'Member 3', 7.5)");
    Exec("UPDATE Company SET TAXTYPE = 'T'");
    Exec("INSERT INTO Tax (TaxCode, TaxRate) VALUES ('T5', 5)");
    Exec("UPDATE Company SET DEFTAX1 = 'T5'");
    // The parent lets go of the engine before any till starts.
    Pos.reset();
    Dm.reset();
  }

  // A till in a child: opens the company as the program does and sells.
  void OpenTill() {
    Reopen();
    OpenPos();
    CompanyTaxType = QStringLiteral("T");
  }

  // One sale, or an edit, void or un-void of a memo this till saved; the
  // memo's number once it is saved. Empty when the save failed (another
  // till held what it needed): the memo is still in the dataset and is
  // cancelled.
  QString Step(std::mt19937_64& R, std::vector<QString>& Saved) {
    const int Action = static_cast<int>(R() % 10);
    if (Action < 2 && !Saved.empty()) {
      const QString SqNo = Saved[R() % Saved.size()];
      if (!Pos->taCm.Locate("SqNo", Variant(SqNo.toStdU16String()), {})) throw std::runtime_error("memo gone");
      Pos->taCm.Edit();
      if (Action == 0) {
        Pos->taCm.FieldByName("Void")->SetAsBoolean(!Pos->taCm.FieldByName("Void")->AsBoolean());
      } else if (!Pos->taCMItem.IsEmpty()) {
        Pos->taCMItem.First();
        Pos->taCMItem.Edit();
        Pos->taCMItem.FieldByName("Qty")->SetAsFloat(1 + static_cast<double>(R() % 5));
        Pos->taCMItem.Post();
      }
    } else {
      NewMemo();
      if (R() % 3 == 0) Pos->taCm.FieldByName("MCode")->SetAsString(R() % 2 ? "V2" : "V3");
      const int Lines = 1 + static_cast<int>(R() % 4);
      for (int L = 0; L < Lines; ++L)
        Scan(QStringLiteral("K%1").arg(static_cast<int>(R() % kItems), 3, 10, QLatin1Char('0')),
             1 + static_cast<double>(R() % 4));
      const double Due = Cm("ForBalance");
      if (R() % 2)
        Tender("CASH", Due);
      else
        Tender("VISA", Due, Due);
    }
    if (Pos->SaveMemo()) return CmText("BillNo");
    if (Pos->taCm.State() != dsBrowse) Pos->taCm.Cancel();
    return QString();
  }

  // What a fresh process finds; empty when every memo is whole.
  std::string Verdict(const std::set<QString>& Reported) {
    QStringList Problems;
    for (const std::string& P : ledger_check::LedgerProblems(*Dm)) Problems << QString::fromStdString(P);
    Problems << stock_party_check::CheckStockAndParties(*Dm);
    for (const QString& BillNo : Reported)
      if (Count("SELECT * FROM cm WHERE BillNo = '" + BillNo + "'") != 1) Problems << "memo " + BillNo + " missing";
    auto None = [&](const QString& What, const QString& Sql) {
      if (const int N = Count(Sql)) Problems << QStringLiteral("%1: %2").arg(What).arg(N);
    };
    None("lines without memo", "SELECT * FROM cmitem WHERE SqNo NOT IN (SELECT SqNo FROM cm)");
    None("tenders without memo", "SELECT * FROM cmpaid WHERE SqNo NOT IN (SELECT SqNo FROM cm)");
    None("stock rows without memo", "SELECT * FROM StockJnl WHERE SqNo NOT IN (SELECT SqNo FROM cm)");
    None("journal rows without memo", "SELECT * FROM Jnl WHERE SqNo NOT IN (SELECT SqNo FROM cm)");
    None("posted lines without their stock row",
         "SELECT * FROM cmitem i WHERE i.SqNo IN (SELECT SqNo FROM cm WHERE Status = 'P') AND NOT EXISTS "
         "(SELECT * FROM StockJnl s WHERE s.SqNo = i.SqNo AND s.ItemNo = i.ItemNo)");
    None("stock rows without their line",
         "SELECT * FROM StockJnl s WHERE NOT EXISTS (SELECT * FROM cmitem i WHERE s.SqNo = i.SqNo AND "
         "s.ItemNo = i.ItemNo)");
    None("void memos with rows", "SELECT * FROM Jnl WHERE SqNo IN (SELECT SqNo FROM cm WHERE Status = 'V')");
    None("posted memos without journal rows",
         "SELECT * FROM cm WHERE Status = 'P' AND SqNo NOT IN (SELECT SqNo FROM Jnl)");
    None("memos without their number", "SELECT * FROM cm WHERE BillNo NOT IN (SELECT UNo FROM UNo)");
    None("numbers without their memo", "SELECT * FROM UNo WHERE UNo NOT IN (SELECT BillNo FROM cm)");
    for (const char16_t* Table : {u"cm", u"cmitem", u"cmpaid", u"StockJnl", u"Jnl", u"Stock", u"AcBal", u"UNo"}) {
      TVODStatementManager* Verify = Dm->dbKRV.Handle()->PrepareStatement(std::u16string(u"VERIFY TABLE ") + Table);
      Verify->Execute();
      if (Verify->StmtResult()) Problems << "VERIFY found damage in " + QString::fromStdU16String(Table);
    }
    return Problems.join("; ").toStdString();
  }

  std::string Check(const std::set<QString>& Reported) {
    Child Checker([&](int Out) {
      OpenTill();
      const std::string V = Verdict(Reported);
      WriteText(Out, V.empty() ? "ok" : V);
      return 0;
    });
    const std::string V = Checker.ReadAll();
    if (Checker.Wait() != 0) return "the checker could not open the company";
    return V == "ok" ? std::string() : V;
  }

  static std::set<QString> Numbers(const std::string& Text) {
    std::set<QString> Found;
    for (const QString& Line : QString::fromStdString(Text).split('\n', Qt::SkipEmptyParts))
      if (Line != "open") Found.insert(Line);
    return Found;
  }
};

class MemoKill : public MemoProcesses {};

TEST_F(MemoKill, KilledTillsLeaveEveryMemoWhole) {
  const int Kills = EnvOr("QVS_KILL_LOOPS", 30);
  const uint64_t Seed = static_cast<uint64_t>(EnvOr("QVS_KILL_SEED", static_cast<int>(std::random_device{}() & 0xffff)));
  std::printf("memo kill loop: seed %llu, %d kills\n", static_cast<unsigned long long>(Seed), Kills);
  std::mt19937_64 Delays(Seed);
  std::set<QString> Reported;
  const auto Start = std::chrono::steady_clock::now();
  for (int K = 1; K <= Kills; ++K) {
    SCOPED_TRACE(K);
    Child Till([&](int Out) {
      OpenTill();
      WriteText(Out, "open\n");
      std::mt19937_64 R(Seed * 7919 + static_cast<uint64_t>(K));
      std::vector<QString> Saved;
      for (;;) {
        const QString BillNo = Step(R, Saved);
        if (BillNo.isEmpty()) return 2;  // alone on the company, a save must not fail
        Saved.push_back(CmText("SqNo"));
        WriteText(Out, BillNo.toStdString() + "\n");
      }
    });
    // One kill in four lands while the till opens the folder (and rolls
    // back the journal its predecessor left); the others at a random
    // moment of a save.
    if (Delays() % 4 == 0) {
      std::this_thread::sleep_for(std::chrono::microseconds(Delays() % 400000));
    } else {
      Till.WaitForLines(1 + static_cast<int>(Delays() % 3));
      std::this_thread::sleep_for(std::chrono::microseconds(Delays() % 300000));
    }
    Till.Kill();
    const std::set<QString> Now = Numbers(Till.ReadAll());
    Reported.insert(Now.begin(), Now.end());
    if (K % 5 == 0 || K == Kills) {
      const std::string V = Check(Reported);
      ASSERT_EQ(V, "") << "after kill " << K << ", seed " << Seed;
    }
  }
  std::printf("%d kills, %zu memos reported, %.1f s\n", Kills, Reported.size(),
              std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count());
}

TEST_F(MemoKill, ThreeTillsSellOnOneCompany) {
  const int Sales = EnvOr("QVS_MEMO_SALES", 8);
  std::vector<std::unique_ptr<Child>> Tills;
  for (int T = 0; T < 3; ++T)
    Tills.push_back(std::make_unique<Child>([&, T](int Out) {
      OpenTill();
      std::mt19937_64 R(static_cast<uint64_t>(T) * 104729 + 17);
      std::vector<QString> Saved;
      for (int Done = 0, Tries = 0; Done < Sales; ++Tries) {
        if (Tries > Sales * 20) return 3;
        QString BillNo;
        try {
          BillNo = Step(R, Saved);
        } catch (const EAbort&) {
          // A row another till holds in its save (the numbering record,
          // most often) refused the edit: the cashier tries again.
          if (Pos->taCMItem.State() != dsBrowse) Pos->taCMItem.Cancel();
          if (Pos->taCm.State() != dsBrowse) Pos->taCm.Cancel();
        }
        if (BillNo.isEmpty()) continue;  // another till held the numbers: sold again
        Saved.push_back(CmText("SqNo"));
        WriteText(Out, BillNo.toStdString() + "\n");
        ++Done;
      }
      return 0;
    }));
  std::set<QString> Reported;
  size_t Lines = 0;
  for (auto& Till : Tills) {
    const std::string Text = Till->ReadAll();
    Lines += static_cast<size_t>(std::count(Text.begin(), Text.end(), '\n'));
    const std::set<QString> Mine = Numbers(Text);
    Reported.insert(Mine.begin(), Mine.end());
    EXPECT_EQ(Till->Wait(), 0);
  }
  EXPECT_EQ(Lines, static_cast<size_t>(Sales) * 3);
  EXPECT_EQ(Check(Reported), "");
}

}  // namespace
