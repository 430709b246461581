// Tills killed with SIGKILL at random moments of their sales (and, in the
// second loop, of the payments of memos they left owing), and three tills
// selling on one company at once: every memo and payment a till reported
// saved is whole, nothing is half there, and the books agree.
//
// The parent never holds the engine while tills run: each till and each
// check is a forked child (tests/shop/shop_processes.h), so a killed
// till's locks and hot journal are met by the next child that opens the
// folder. QVS_KILL_LOOPS raises the number of kills for a long run by
// hand; QVS_KILL_SEED repeats one.

#include <algorithm>
#include <chrono>
#include <random>
#include <set>
#include <thread>

#include "core/base/shared_routines.h"
#include "engine/managers/base/handle_managers.h"
#include "pos/memo_arithmetic.h"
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
    BeforeTills();
    // The parent lets go of the engine before any till starts.
    Pos.reset();
    Dm.reset();
  }

  virtual void BeforeTills() {}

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
  QString Step(std::mt19937_64& R, std::vector<QString>& Saved, bool LeaveBalances = false) {
    MemoMode();
    const int Action = static_cast<int>(R() % 10);
    if (Action < 2 && !Saved.empty()) {
      const QString SqNo = Saved[R() % Saved.size()];
      if (!Pos->taCm.Locate("SqNo", Variant(SqNo.toStdU16String()), {})) throw std::runtime_error("memo gone");
      // The till edits and voids only memos no payment refers to.
      if (Count("SELECT * FROM cmp WHERE BillNo = '" + CmText("BillNo") + "'") != 0) return CmText("BillNo");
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
      double Due = Cm("ForBalance");
      // Some memos are left owing part or all of their amount, to be paid
      // later.
      if (LeaveBalances && R() % 3 == 0) Due = RoundMoney(Due * static_cast<double>(R() % 3) / 4);
      if (Due == 0) {
      } else if (R() % 2) {
        Tender("CASH", Due);
      } else {
        Tender("VISA", Due, Due);
      }
    }
    if (Pos->SaveMemo()) return CmText("BillNo");
    if (Pos->taCm.State() != dsBrowse) Pos->taCm.Cancel();
    return QString();
  }

  // The tender rows follow the memo or the payment, as the till or the
  // payment screen has them.
  void MemoMode() {
    if (FOnMemos) return;
    Pos->UnlinkReceiptTables();
    Pos->taCmPay.Close();
    Pos->OpenMemoTables();
    FOnMemos = true;
  }
  void ReceiptMode() {
    if (!FOnMemos) return;
    Pos->UnlinkMemoTables();
    Pos->OpenReceiptTables();
    FOnMemos = false;
  }

  // A payment of a memo that owes something, or an edit or deletion of a
  // payment this till saved. Tells Out what it did: "+No" once a payment
  // is saved, "-No" before it is deleted. False when a save or deletion
  // failed.
  bool ReceiptStep(std::mt19937_64& R, std::vector<QString>& Receipts, const QString& Prefix, int Out) {
    ReceiptMode();
    const int Action = static_cast<int>(R() % 4);
    if (Action == 0 && !Receipts.empty()) {
      const size_t At = R() % Receipts.size();
      if (!Pos->taCMP.Locate("JnlNo", Variant(Receipts[At].toStdU16String()), {})) throw std::runtime_error("gone");
      WriteText(Out, "-" + Receipts[At].toStdString() + "\n");
      if (!Pos->DeleteCmp()) return false;
      Receipts.erase(Receipts.begin() + static_cast<std::ptrdiff_t>(At));
      return true;
    }
    if (Action == 1 && !Receipts.empty()) {
      // Less paid than before.
      if (!Pos->taCMP.Locate("JnlNo", Variant(Receipts[R() % Receipts.size()].toStdU16String()), {}))
        throw std::runtime_error("gone");
      Pos->taCMP.Edit();
      if (!Pos->taCmPay.IsEmpty()) {
        Pos->taCmPay.First();
        Pos->taCmPay.Edit();
        const double Was = Pos->taCmPay.FieldByName("ForPaidAmt")->AsFloat();
        Pos->taCmPay.FieldByName("ForPaidAmt")->SetAsFloat(RoundMoney(Was / 2));
        if (Pos->taCmPay.FieldByName("CardType")->AsString() != "CASH")
          Pos->taCmPay.FieldByName("PaidAmt")->SetAsFloat(RoundMoney(Was / 2));
        Pos->taCmPay.Post();
      }
      if (!Pos->SaveCmp()) return false;
      return true;
    }
    // A memo that still owes, taken from the payment screen's own list.
    std::vector<QString> Owing;
    Pos->taCmSearch.Refresh();
    for (Pos->taCmSearch.First(); !Pos->taCmSearch.Eof(); Pos->taCmSearch.Next())
      if (!Pos->taCmSearch.FieldByName("Void")->AsBoolean() &&
          Pos->taCmSearch.FieldByName("ForBalance")->AsFloat() > 0.005)
        Owing.push_back(Pos->taCmSearch.FieldByName("BillNo")->AsString());
    if (Owing.empty()) return true;
    const QString BillNo = Owing[R() % Owing.size()];
    if (!Pos->taCmSearch.Locate("BillNo", Variant(BillNo.toStdU16String()), {})) throw std::runtime_error("gone");
    const double Owed = Pos->taCmSearch.FieldByName("ForBalance")->AsFloat();
    // Numbered by the payments made, never by those still held: after two
    // deletions the held count plus the made count comes round to a number
    // already in use, and "JnlNo" is not a unique key.
    const QString JnlNo = QStringLiteral("%1%2").arg(Prefix).arg(FReceiptsMade++);
    Pos->taCMP.Append();
    Pos->taCMP.FieldByName("JnlNo")->SetAsString(JnlNo);
    Pos->ChooseCmpMemo(Pos->taCmSearch);
    // All of it, or a part; half cash and half card now and then.
    const double Pay = R() % 2 ? Owed : std::max(0.01, RoundMoney(Owed * static_cast<double>(1 + R() % 3) / 4));
    const auto Tender = [&](const char* Code, double Amount) {
      Pos->taCmPay.Append();
      Pos->taCmPay.FieldByName("CardType")->SetAsString(QString::fromLatin1(Code));
      Pos->taCmPay.FieldByName("ForPaidAmt")->SetAsFloat(Amount);
      if (QLatin1String(Code) != QLatin1String("CASH")) Pos->taCmPay.FieldByName("PaidAmt")->SetAsFloat(Amount);
      Pos->taCmPay.Post();
    };
    if (R() % 3 == 0 && Pay >= 0.02) {
      const double Half = RoundMoney(Pay / 2);
      Tender("CASH", Half);
      Tender("VISA", RoundMoney(Pay - Half));
    } else {
      Tender(R() % 2 ? "CASH" : "EPS", Pay);
    }
    if (!Pos->SaveCmp()) return false;
    Receipts.push_back(JnlNo);
    WriteText(Out, "+" + JnlNo.toStdString() + "\n");
    return true;
  }

  // Each memo's paid amount against its own tenders and its payments'
  // shares, and the unpaid-memo account against what the memos still owe.
  QStringList PaymentProblems() {
    QStringList Problems;
    Pos->UnlinkMemoTables();
    Pos->OpenReceiptTables();
    const QString BalanceAC = Pos->taCMSetup.FieldByName("BalanceAC")->AsString();
    const auto Sum = [&](const QString& Sql) {
      TVODQuery Q;
      Q.SetSessionName(Dm->dbKRV.SessionName());
      Q.SetDatabaseName(Dm->dbKRV.DatabaseName());
      Q.SetSQLText(Sql);
      Q.Open();
      const double V = Q.Eof() || Q.Fields()[0]->IsNull() ? 0 : Q.Fields()[0]->AsFloat();
      Q.Close();
      return V;
    };
    Pos->taCmSearch.Refresh();
    for (Pos->taCmSearch.First(); !Pos->taCmSearch.Eof(); Pos->taCmSearch.Next()) {
      const TDataSet& M = Pos->taCmSearch;
      const QString BillNo = M.FieldByName("BillNo")->AsString();
      const QString SqNo = M.FieldByName("SqNo")->AsString();
      const QString Of = "'" + BillNo + "'";
      double Shares = 0;
      TVODQuery Q;
      Q.SetSessionName(Dm->dbKRV.SessionName());
      Q.SetDatabaseName(Dm->dbKRV.DatabaseName());
      Q.SetSQLText("SELECT CurCode, ForPayAmt, PayAmt FROM cmp WHERE BillNo = " + Of);
      for (Q.Open(); !Q.Eof(); Q.Next())
        Shares += CmpShare(Q.Fields()[0]->AsString(), Q.Fields()[1]->AsFloat(), Q.Fields()[2]->AsFloat(),
                           M.FieldByName("CurCode")->AsString(), M.FieldByName("CurRate")->AsFloat());
      Q.Close();
      const double ForPaid = M.FieldByName("ForPaid")->AsFloat();
      if (std::abs(ForPaid - M.FieldByName("ForDeposit")->AsFloat() - Shares) > 0.005)
        Problems << QStringLiteral("memo %1 paid %2, tendered %3 and payments %4")
                        .arg(BillNo)
                        .arg(ForPaid)
                        .arg(M.FieldByName("ForDeposit")->AsFloat())
                        .arg(Shares);
      if (M.FieldByName("Void")->AsBoolean()) continue;
      // What the memo put on the account less what its payments took off
      // is what it still owes in local money.
      const double Owed =
          Sum("SELECT SUM(Dr) - SUM(Cr) FROM Jnl WHERE AcCode = '" + BalanceAC + "' AND SqNo = '" + SqNo + "'") -
          Sum("SELECT SUM(Cr) - SUM(Dr) FROM Jnl WHERE AcCode = '" + BalanceAC +
              "' AND SqNo IN (SELECT SqNo FROM cmp WHERE BillNo = " + Of + ")");
      const double Left = M.FieldByName("NetAmt")->AsFloat() - M.FieldByName("Paid")->AsFloat();
      if (std::abs(Owed - Left) > 0.006)
        Problems << QStringLiteral("memo %1 owes %2, its account says %3").arg(BillNo).arg(Left).arg(Owed);
    }
    return Problems;
  }

  // What a fresh process finds; empty when every memo is whole.
  std::string Verdict(const std::set<QString>& Reported, const std::set<QString>& Payments = {}) {
    QStringList Problems;
    for (const std::string& P : ledger_check::LedgerProblems(*Dm)) Problems << QString::fromStdString(P);
    Problems << stock_party_check::CheckStockAndParties(*Dm);
    for (const QString& BillNo : Reported)
      if (Count("SELECT * FROM cm WHERE BillNo = '" + BillNo + "'") != 1) Problems << "memo " + BillNo + " missing";
    auto None = [&](const QString& What, const QString& Sql) {
      if (const int N = Count(Sql)) Problems << QStringLiteral("%1: %2").arg(What).arg(N);
    };
    None("lines without memo", "SELECT * FROM cmitem WHERE SqNo NOT IN (SELECT SqNo FROM cm)");
    None("tenders without memo or payment",
         "SELECT * FROM cmpaid WHERE SqNo NOT IN (SELECT SqNo FROM cm) AND SqNo NOT IN (SELECT SqNo FROM cmp)");
    None("stock rows without memo", "SELECT * FROM StockJnl WHERE SqNo NOT IN (SELECT SqNo FROM cm)");
    None("journal rows without memo or payment",
         "SELECT * FROM Jnl WHERE SqNo NOT IN (SELECT SqNo FROM cm) AND SqNo NOT IN (SELECT SqNo FROM cmp)");
    None("payments without their memo", "SELECT * FROM cmp WHERE BillNo NOT IN (SELECT BillNo FROM cm)");
    None("payments without their tenders",
         "SELECT * FROM cmp WHERE PayAmt > 0.005 AND SqNo NOT IN (SELECT SqNo FROM cmpaid)");
    None("payments without journal rows", "SELECT * FROM cmp WHERE PayAmt > 0.005 AND SqNo NOT IN (SELECT SqNo FROM Jnl)");
    None("payments of void memos", "SELECT * FROM cmp WHERE BillNo IN (SELECT BillNo FROM cm WHERE Void = TRUE)");
    for (const QString& JnlNo : Payments)
      if (Count("SELECT * FROM cmp WHERE JnlNo = '" + JnlNo + "'") != 1) Problems << "payment " + JnlNo + " missing";
    Problems << PaymentProblems();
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
    for (const char16_t* Table : {u"cm", u"cmitem", u"cmpaid", u"cmp", u"StockJnl", u"Jnl", u"Stock", u"AcBal", u"UNo"}) {
      TVODStatementManager* Verify = Dm->dbKRV.Handle()->PrepareStatement(std::u16string(u"VERIFY TABLE ") + Table);
      Verify->Execute();
      if (Verify->StmtResult()) Problems << "VERIFY found damage in " + QString::fromStdU16String(Table);
    }
    return Problems.join("; ").toStdString();
  }

  std::string Check(const std::set<QString>& Reported, const std::set<QString>& Payments = {}) {
    Child Checker([&](int Out) {
      OpenTill();
      const std::string V = Verdict(Reported, Payments);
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
      if (Line != "open" && !Line.startsWith('+') && !Line.startsWith('-')) Found.insert(Line);
    return Found;
  }
  // The payments a till reported saved and did not begin to delete.
  static void FollowPayments(const std::string& Text, std::set<QString>& Payments) {
    for (const QString& Line : QString::fromStdString(Text).split('\n', Qt::SkipEmptyParts))
      if (Line.startsWith('+'))
        Payments.insert(Line.mid(1));
      else if (Line.startsWith('-'))
        Payments.erase(Line.mid(1));
  }

  bool FOnMemos = true;
  int FReceiptsMade = 0;
};

class MemoKill : public MemoProcesses {
 protected:
  // Kills tills at seeded moments; a fresh process checks the whole
  // company every CheckEvery kills and after the last. With payments the
  // tills also leave memos owing and pay, change and delete payments.
  // A till is killed after it has written at least one line and at most
  // MaxLines ("open" and what it saved).
  void KillLoop(const char* Name, int Kills, bool WithPayments, int CheckEvery, int MaxLines) {
    const uint64_t Seed =
        static_cast<uint64_t>(EnvOr("QVS_KILL_SEED", static_cast<int>(std::random_device{}() & 0xffff)));
    std::printf("%s: seed %llu, %d kills\n", Name, static_cast<unsigned long long>(Seed), Kills);
    std::mt19937_64 Delays(Seed);
    std::set<QString> Reported, Payments;
    const auto Start = std::chrono::steady_clock::now();
    for (int K = 1; K <= Kills; ++K) {
      SCOPED_TRACE(K);
      Child Till([&](int Out) {
        OpenTill();
        WriteText(Out, "open\n");
        std::mt19937_64 R(Seed * 7919 + static_cast<uint64_t>(K));
        std::vector<QString> Saved, Receipts;
        const QString Prefix = QStringLiteral("PV%1-").arg(K);
        for (;;) {
          if (WithPayments && R() % 2 == 0) {
            // Alone on the company, a payment's save must not fail either.
            if (!ReceiptStep(R, Receipts, Prefix, Out)) return 2;
            continue;
          }
          const QString BillNo = Step(R, Saved, WithPayments);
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
        Till.WaitForLines(1 + static_cast<int>(Delays() % static_cast<uint64_t>(MaxLines)));
        std::this_thread::sleep_for(std::chrono::microseconds(Delays() % 300000));
      }
      Till.Kill();
      const std::string Text = Till.ReadAll();
      const std::set<QString> Now = Numbers(Text);
      Reported.insert(Now.begin(), Now.end());
      FollowPayments(Text, Payments);
      if (K % CheckEvery == 0 || K == Kills) {
        const std::string V = Check(Reported, Payments);
        ASSERT_EQ(V, "") << "after kill " << K << ", seed " << Seed;
      }
    }
    std::printf("%d kills, %zu memos and %zu payments reported, %.1f s\n", Kills, Reported.size(), Payments.size(),
                std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count());
  }
};

// Twenty kills: five or so while a till opens the folder and rolls back
// its predecessor's journal, the rest at seeded moments of a save, an edit
// or a void; each run draws a new seed.
TEST_F(MemoKill, KilledTillsLeaveEveryMemoWhole) {
  KillLoop("memo kill loop", EnvOr("QVS_KILL_LOOPS", 20), false, 5, 3);
}

class PaymentKill : public MemoKill {
 protected:
  // Memos the tills left owing, all or part of their amount, for the
  // killed tills to pay.
  void BeforeTills() override {
    CompanyTaxType = QStringLiteral("T");
    for (int M = 0; M < 8; ++M) {
      NewMemo();
      Scan(QStringLiteral("K%1").arg(M * 7, 3, 10, QLatin1Char('0')), 1 + M % 3);
      if (M % 2) Tender("CASH", RoundMoney(Cm("ForBalance") / 3));
      ASSERT_TRUE(Pos->SaveMemo());
    }
  }
};

// Memos paid later: after every kill each memo's paid amount is its own
// tenders plus its payments' shares, the unpaid-memo account holds what
// the memos still owe, and no payment is there without its application.
TEST_F(PaymentKill, KilledTillsLeaveEveryPaymentWhole) {
  // Later kills, so that payments are under way when they land.
  KillLoop("payment kill loop", EnvOr("QVS_KILL_LOOPS", 4), true, 1, 4);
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

// Two tills ringing up memos at once, each taking its numbers inside its
// own save: every memo number and sequence number is held by one memo and
// none is skipped. A save refused because the other till held the
// numbering record is rung up again. QVS_TWO_TILL_SALES sets the memos per
// till.
TEST_F(MemoKill, TwoTillsNumberEveryMemoOnceWithoutGaps) {
  const int Sales = EnvOr("QVS_TWO_TILL_SALES", 150);
  std::vector<std::unique_ptr<Child>> Tills;
  for (int T = 0; T < 2; ++T)
    Tills.push_back(std::make_unique<Child>([&, T](int Out) {
      OpenTill();
      std::mt19937_64 R(static_cast<uint64_t>(T) * 7727 + 5);
      for (int Done = 0, Tries = 0; Done < Sales; ++Tries) {
        if (Tries > Sales * 20) return 3;
        bool Saved = false;
        try {
          NewMemo();
          Scan(QStringLiteral("K%1").arg(static_cast<int>(R() % kItems), 3, 10, QLatin1Char('0')), 1);
          Tender("CASH", Cm("ForBalance"));
          Saved = Pos->SaveMemo();
        } catch (const EAbort&) {
        }
        if (!Saved) {
          if (Pos->taCMItem.State() != dsBrowse) Pos->taCMItem.Cancel();
          if (Pos->taCmPay.State() != dsBrowse) Pos->taCmPay.Cancel();
          if (Pos->taCm.State() != dsBrowse) Pos->taCm.Cancel();
          continue;
        }
        WriteText(Out, (CmText("BillNo") + ' ' + CmText("SqNo")).toStdString() + "\n");
        ++Done;
      }
      return 0;
    }));
  std::vector<QString> BillNos, SqNos;
  for (auto& Till : Tills) {
    for (const QString& Line : QString::fromStdString(Till->ReadAll()).split('\n', Qt::SkipEmptyParts)) {
      BillNos.push_back(Line.section(' ', 0, 0));
      SqNos.push_back(Line.section(' ', 1, 1));
    }
    EXPECT_EQ(Till->Wait(), 0);
  }
  ASSERT_EQ(BillNos.size(), static_cast<size_t>(Sales) * 2);
  // Sorted, each number is the one after the number before it.
  auto FirstGap = [](std::vector<QString> Numbers) {
    std::sort(Numbers.begin(), Numbers.end());
    for (size_t I = 1; I < Numbers.size(); ++I)
      if (Numbers[I] != StepDocumentNo(Numbers[I - 1], 20, QLatin1Char('+')))
        return Numbers[I - 1] + " then " + Numbers[I];
    return QString();
  };
  EXPECT_EQ(FirstGap(BillNos), "");
  EXPECT_EQ(FirstGap(SqNos), "");
  EXPECT_EQ(Check(std::set<QString>(BillNos.begin(), BillNos.end())), "");
}

}  // namespace
