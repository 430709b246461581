// The merge of another company's documents killed with SIGKILL while it
// writes them: stock adjustments, vendor and sales invoices, a step of
// vouchers and a step of customer payments. After every kill a fresh
// process finds each merged document whole with its lines and postings, or
// absent with its number free; the vouchers and the payments are there all
// or none. A merge started again completes what the killed one left.
//
// The parent lets go of company B before the first merge starts; each merge
// and each check is a forked child (tests/shop/shop_processes.h), so a
// killed merge's locks and hot journal are met by the next child that opens
// the folder. QVS_KILL_LOOPS raises the number of kills for a long run by
// hand; QVS_KILL_SEED repeats one.

#include <QProgressBar>
#include <chrono>
#include <random>
#include <thread>

#include "exchange/merge/merge_documents_test_support.h"
#include "tests/shop/shop_processes.h"

namespace {

using namespace merge_documents_test;
using shop_test::Child;
using shop_test::WriteText;

int EnvOr(const char* Name, int Default) {
  const char* V = std::getenv(Name);
  return V && *V ? std::atoi(V) : Default;
}

// The kinds the source holds: header table, line table, number field, the
// register's kind.
struct TKind {
  const char* Header;
  const char* Lines;
  const char* Number;
  const char* Type;
};
const TKind kKinds[] = {{"sa", "saitem", "BillNo", "SA"},
                        {"vi", "viitem", "BillNo", "VI"},
                        {"si", "siitem", "BillNo", "SI"},
                        {"tv", "jnl", "JnlNo", "TV"},
                        {"cp", "invpaiditem", "JnlNo", "CP"}};

class MergeKill : public MergeDocumentsTest {
 protected:
  // A's documents: stock adjustments, vendor and sales invoices of one to
  // three lines, three vouchers and three customer payments.
  void AddSizeableHistory() {
    for (int I = 1; I <= 3; ++I) Save(tkSa, QStringLiteral("SA%1").arg(I), "", {{"A", double(I), 3}});
    for (int I = 1; I <= 5; ++I) {
      std::vector<std::tuple<const char*, double, double>> Lines;
      for (int L = 0; L <= I % 3; ++L) Lines.emplace_back(L % 2 ? "B" : "A", 2 + L, 3 + I);
      Save(tkVi, QStringLiteral("VI%1").arg(I), "V2", Lines);
    }
    for (int I = 1; I <= 10; ++I) {
      std::vector<std::tuple<const char*, double, double>> Lines;
      for (int L = 0; L <= I % 3; ++L) Lines.emplace_back(L % 2 ? "A" : "B", 1, 10 + I);
      Save(tkSi, QStringLiteral("SI%1").arg(I), "C1", Lines);
    }
    for (int I = 1; I <= 3; ++I) SaveVoucher(QStringLiteral("TV%1").arg(I), 10 * I);
    for (int I = 1; I <= 3; ++I)
      SavePayment(kkCP, QStringLiteral("CP%1").arg(I), "C1", QStringLiteral("SI%1").arg(I), 5);
  }

  // The company as a child opens it to merge or to look.
  void OpenB() {
    Reopen();
    Vnt = std::make_unique<TdmVNT>(*Dm);
    Dm->OpenBillNoTable();
    Vnt->OpenItemTable();
    OpenAccounting();
  }
  void LetGo() {
    Kld.reset();
    Postings.reset();
    Vnt.reset();
    Dm.reset();
  }

  // Each document's lines by number, as A has them.
  std::map<QString, int> LinesOf() {
    std::map<QString, int> Out;
    for (const TKind& K : kKinds)
      EachRow(*Dm,
              QStringLiteral("SELECT h.%1, COUNT(*) FROM %2 h, %3 l WHERE l.SqNo = h.SqNo GROUP BY h.%1")
                  .arg(K.Number, K.Header, K.Lines),
              [&](TDataSet& R) { Out[R.Fields()[0]->AsString()] = R.Fields()[1]->AsInteger(); });
    return Out;
  }

  // What a fresh process finds; empty when every document is whole or
  // absent and the books agree. Complete: every document of A is in.
  std::string Verdict(const std::map<QString, int>& Expected, bool Complete) {
    QStringList Problems;
    // A merged payment is posted with its party's balance, so the books
    // check holds whole, the parties' balances too.
    for (const QString& P : trade_books_test::BooksProblems(*Dm)) Problems << P;

    const std::map<QString, int> Found = LinesOf();
    int Vouchers = 0, Payments = 0;
    for (const TKind& K : kKinds) {
      EachRow(*Dm, QStringLiteral("SELECT %1 FROM %2").arg(K.Number, K.Header), [&](TDataSet& R) {
        const QString No = R.Fields()[0]->AsString();
        const auto Want = Expected.find(No);
        const auto Got = Found.find(No);
        if (Want == Expected.end()) Problems << No + " is not A's";
        else if (Got == Found.end() || Got->second != Want->second)
          Problems << QStringLiteral("%1 has %2 lines of %3").arg(No).arg(Got == Found.end() ? 0 : Got->second).arg(Want->second);
        if (QString(K.Type) == "TV") ++Vouchers;
        if (QString(K.Type) == "CP") ++Payments;
      });
      // Registered exactly when merged.
      EachRow(*Dm,
              QStringLiteral("SELECT %1 FROM %2 WHERE %1 NOT IN (SELECT UNo FROM UNo WHERE \"Type\" = '%3')")
                  .arg(K.Number, K.Header, K.Type),
              [&](TDataSet& R) { Problems << R.Fields()[0]->AsString() + " not registered"; });
      EachRow(*Dm,
              QStringLiteral("SELECT UNo FROM UNo WHERE \"Type\" = '%3' AND UNo NOT IN (SELECT %1 FROM %2)")
                  .arg(K.Number, K.Header, K.Type),
              [&](TDataSet& R) { Problems << R.Fields()[0]->AsString() + " registered without its document"; });
    }
    if (Vouchers != 0 && Vouchers != 3) Problems << QStringLiteral("%1 of the 3 vouchers").arg(Vouchers);
    if (Payments != 0 && Payments != 3) Problems << QStringLiteral("%1 of the 3 payments").arg(Payments);
    const QString Headers = "(SELECT SqNo FROM sa UNION SELECT SqNo FROM vi UNION SELECT SqNo FROM si UNION SELECT "
                            "SqNo FROM tv UNION SELECT SqNo FROM cp)";
    for (const char* Table : {"Jnl", "StockJnl", "saitem", "viitem", "siitem", "InvPaidItem"})
      if (const double N = Scalar(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE SqNo NOT IN %2").arg(Table, Headers)))
        Problems << QStringLiteral("%1 rows of %2 without their document").arg(N).arg(Table);
    for (const char* Table : {"vi", "si"})
      if (const double N = Scalar(
              QStringLiteral("SELECT COUNT(*) FROM %1 WHERE BillNo NOT IN (SELECT BillNo FROM InvUnpay)").arg(Table)))
        Problems << QStringLiteral("%1 documents of %2 without their open bill").arg(N).arg(Table);
    if (Complete && Found.size() != Expected.size())
      Problems << QStringLiteral("%1 of %2 documents merged").arg(Found.size()).arg(Expected.size());
    return Problems.join("; ").toStdString();
  }

  // The verdict of a fresh process; Merged tells how many documents it
  // found.
  std::string Check(const std::map<QString, int>& Expected, bool Complete, int* Merged = nullptr) {
    Child Checker([&](int Out) {
      OpenB();
      const std::string V = Verdict(Expected, Complete);
      WriteText(Out, std::to_string(LinesOf().size()) + "\n" + (V.empty() ? "ok" : V));
      return 0;
    });
    const std::string Said = Checker.ReadAll();
    if (Checker.Wait() != 0) return "the checker could not open the company";
    const size_t Line = Said.find('\n');
    if (Merged) *Merged = std::atoi(Said.substr(0, Line).c_str());
    const std::string V = Line == std::string::npos ? Said : Said.substr(Line + 1);
    return V == "ok" ? std::string() : V;
  }

  // A merge in a child: a line per document line it writes, "done" at the
  // end.
  int MergeInChild(int Out) {
    OpenB();
    TScriptedResponder Responder;
    Responder.Answer(mrYes);
    // Never shown: painting uses threads a forked process does not have.
    TfmImport W;
    W.RunOpenDialog = [&](QFileDialog& D) {
      D.selectFile(Q(Source / "company.VODTbl"));
      return int(QDialog::Accepted);
    };
    QObject::connect(W.ProgressBar2, &QProgressBar::valueChanged, [Out](int) { WriteText(Out, "line\n"); });
    W.BitBtnStartClick();
    const bool Done = W.ListBox1->count() > 0 &&
                      W.ListBox1->item(W.ListBox1->count() - 1)->text() == "Data Import was completed!";
    WriteText(Out, Done ? "done\n" : "failed\n");
    return Done ? 0 : 1;
  }
};

TEST_F(MergeKill, KilledMergesLeaveEveryDocumentWholeOrAbsent) {
  AddSizeableHistory();
  ASSERT_FALSE(HasFatalFailure());
  const std::map<QString, int> Expected = LinesOf();
  Export();
  BecomeB();
  ASSERT_EQ(Number("SELECT COUNT(*) FROM si"), 0);
  LetGo();

  const int Kills = EnvOr("QVS_KILL_LOOPS", 3);
  const uint64_t Seed = static_cast<uint64_t>(EnvOr("QVS_KILL_SEED", static_cast<int>(std::random_device{}() & 0xffff)));
  std::printf("merge kill loop: seed %llu, %d kills\n", static_cast<unsigned long long>(Seed), Kills);
  std::mt19937_64 Points(Seed);
  for (int K = 1; K <= Kills; ++K) {
    SCOPED_TRACE(K);
    Child Merging([&](int Out) { return MergeInChild(Out); });
    // Somewhere among the lines still to merge, and then a moment more, so
    // that the kill lands inside a document's save or between two.
    Merging.WaitForLines(1 + static_cast<int>(Points() % 30));
    std::this_thread::sleep_for(std::chrono::microseconds(Points() % 20000));
    Merging.Kill();
    int Merged = 0;
    ASSERT_EQ(Check(Expected, false, &Merged), "") << "after kill " << K << ", seed " << Seed;
    std::printf("after kill %d: %d of %zu documents merged\n", K, Merged, Expected.size());
  }
  // Started again, the merge completes what the killed ones left.
  {
    Child Merging([&](int Out) { return MergeInChild(Out); });
    const std::string Said = Merging.ReadAll();
    EXPECT_EQ(Merging.Wait(), 0) << Said;
  }
  EXPECT_EQ(Check(Expected, true), "") << "seed " << Seed;
}

}  // namespace
