// Writers of trade documents killed with SIGKILL at random moments: vendor
// invoices, purchase returns, stock adjustments and sales invoices, new or
// edited and saved again. Every document a writer reported saved is there
// with its lines, nothing is half there, and the books agree.
//
// The parent lets go of the company before the first writer starts; each
// writer and each check is a forked child (tests/shop/shop_processes.h),
// so a killed writer's locks and hot journal are met by the next child
// that opens the folder. QVS_KILL_LOOPS raises the number of kills for a
// long run by hand; QVS_KILL_SEED repeats one.

#include <algorithm>
#include <chrono>
#include <random>
#include <set>
#include <thread>

#include "core/base/shared_routines.h"
#include "tests/shop/shop_processes.h"
#include "trade/trade_books_test_support.h"

namespace {

using shop_test::Child;
using shop_test::WriteText;
using trade_books_test::TradeBooks;

int EnvOr(const char* Name, int Default) {
  const char* V = std::getenv(Name);
  return V && *V ? std::atoi(V) : Default;
}

class TradeKill : public TradeBooks {
 protected:
  void SetUp() override {
    TradeBooks::SetUp();
    if (HasFatalFailure()) return;
    Postings.reset();
    Vnt.reset();
    Dm.reset();
  }
  // A writer in a child: the company opened as the program opens it.
  void OpenWriter() {
    Reopen();
    Vnt = std::make_unique<TdmVNT>(*Dm);
    Dm->OpenBillNoTable();
    Vnt->OpenItemTable();
  }

  // One save: a new document of a posting kind, or an edit of one this
  // writer saved (a line's quantity changed). Answers "kind:number".
  QString Step(std::mt19937_64& R, int Writer, int& Made, std::vector<std::pair<TTradeKind, QString>>& Saved) {
    if (R() % 4 == 0 && !Saved.empty()) {
      const auto& [K, BillNo] = Saved[R() % Saved.size()];
      OpenKind(K);
      TVODTable& H = Vnt->Header(K);
      if (!H.Locate("BillNo", Variant(BillNo.toStdU16String()), {})) throw std::runtime_error("document gone");
      H.Edit();
      TVODTable& L = Vnt->Lines(K);
      L.First();
      L.Edit();
      L.FieldByName("Qty")->SetAsFloat(1 + static_cast<double>(R() % 3));
      L.Post();
      H.Post();
      return QStringLiteral("%1:%2").arg(K).arg(BillNo);
    }
    static const TTradeKind Kinds[] = {tkVi, tkVr, tkSa, tkSi};
    const TTradeKind K = Kinds[R() % 4];
    const QString BillNo = QStringLiteral("%1-%2-%3").arg(QString::fromLatin1(TradeKind(K).Code)).arg(Writer).arg(++Made);
    NewDocument(K, BillNo, K == tkSa ? QString() : K == tkSi ? QStringLiteral("C1") : QStringLiteral("V2"));
    const int Lines = 1 + static_cast<int>(R() % 3);
    for (int I = 0; I < Lines; ++I)
      AddLine(K, R() % 2 ? QStringLiteral("A") : QStringLiteral("B"), 1 + static_cast<double>(R() % 3),
              1 + static_cast<double>(R() % 20));
    Vnt->Header(K).Post();
    Saved.emplace_back(K, BillNo);
    return QStringLiteral("%1:%2").arg(K).arg(BillNo);
  }

  // What a fresh process finds; empty when every document is whole.
  std::string Verdict(const std::set<QString>& Reported) {
    QStringList Problems = trade_books_test::BooksProblems(*Dm);
    for (const QString& Entry : Reported) {
      const TTradeKindInfo& Info = TradeKind(static_cast<TTradeKind>(Entry.section(':', 0, 0).toInt()));
      const QString BillNo = Entry.section(':', 1);
      if (Scalar(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE BillNo = '%2'").arg(QString::fromLatin1(Info.HeaderTable), BillNo)) != 1)
        Problems << BillNo + " missing";
      else if (Scalar(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE BillNo = '%2'").arg(QString::fromLatin1(Info.LineTable), BillNo)) == 0)
        Problems << BillNo + " without lines";
    }
    const QString Headers = QStringLiteral(
        "(SELECT SqNo FROM vi UNION SELECT SqNo FROM vr UNION SELECT SqNo FROM sa UNION SELECT SqNo FROM si)");
    for (const char* Table : {"Jnl", "StockJnl", "viitem", "vritem", "saitem", "siitem"})
      if (const double N = Scalar(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE SqNo NOT IN %2").arg(QString::fromLatin1(Table), Headers)))
        Problems << QStringLiteral("%1 rows of %2 without their document").arg(N).arg(QString::fromLatin1(Table));
    for (const char* Table : {"vi", "vr", "si"})
      if (const double N = Scalar(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE BillNo NOT IN (SELECT BillNo FROM "
                                                 "InvUnpay)")
                                      .arg(QString::fromLatin1(Table))))
        Problems << QStringLiteral("%1 documents of %2 without their open bill").arg(N).arg(QString::fromLatin1(Table));
    return Problems.join("; ").toStdString();
  }

  std::string Check(const std::set<QString>& Reported) {
    Child Checker([&](int Out) {
      OpenWriter();
      const std::string V = Verdict(Reported);
      WriteText(Out, V.empty() ? "ok" : V);
      return 0;
    });
    const std::string V = Checker.ReadAll();
    if (Checker.Wait() != 0) return "the checker could not open the company";
    return V == "ok" ? std::string() : V;
  }
};

TEST_F(TradeKill, KilledWritersLeaveEveryDocumentWholeOrAbsent) {
  const int Kills = EnvOr("QVS_KILL_LOOPS", 4);
  const uint64_t Seed = static_cast<uint64_t>(EnvOr("QVS_KILL_SEED", static_cast<int>(std::random_device{}() & 0xffff)));
  std::printf("trade kill loop: seed %llu, %d kills\n", static_cast<unsigned long long>(Seed), Kills);
  std::mt19937_64 Delays(Seed);
  std::set<QString> Reported;
  for (int K = 1; K <= Kills; ++K) {
    SCOPED_TRACE(K);
    Child Writer([&](int Out) {
      OpenWriter();
      WriteText(Out, "open\n");
      std::mt19937_64 R(Seed * 7919 + static_cast<uint64_t>(K));
      std::vector<std::pair<TTradeKind, QString>> Saved;
      int Made = 0;
      for (;;) WriteText(Out, Step(R, K, Made, Saved).toStdString() + "\n");
      return 0;
    });
    // One kill in four lands while the writer opens the folder; the others
    // at a random moment of a save.
    if (Delays() % 4 == 0) {
      std::this_thread::sleep_for(std::chrono::microseconds(Delays() % 400000));
    } else {
      Writer.WaitForLines(1 + static_cast<int>(Delays() % 3));
      std::this_thread::sleep_for(std::chrono::microseconds(Delays() % 300000));
    }
    Writer.Kill();
    for (const QString& Line : QString::fromStdString(Writer.ReadAll()).split('\n', Qt::SkipEmptyParts))
      if (Line != "open") Reported.insert(Line);
    if (K % 4 == 0 || K == Kills) {
      ASSERT_EQ(Check(Reported), "") << "after kill " << K << ", seed " << Seed;
    }
  }
  std::printf("%d kills, %zu documents reported\n", Kills, Reported.size());
}

// Two writers saving new trade documents at once, each taking its
// sequence number inside its own save: every number is held by one
// document and none is skipped. A save refused because the other writer
// held what it needed is tried again as it stands. QVS_TWO_WRITER_SAVES
// sets the documents per writer.
TEST_F(TradeKill, TwoWritersNumberEveryDocumentOnceWithoutGaps) {
  const int Saves = EnvOr("QVS_TWO_WRITER_SAVES", 40);
  std::vector<std::unique_ptr<Child>> Writers;
  for (int W = 0; W < 2; ++W)
    Writers.push_back(std::make_unique<Child>([&, W](int Out) {
      OpenWriter();
      std::mt19937_64 R(static_cast<uint64_t>(W) * 104729 + 3);
      static const TTradeKind Kinds[] = {tkVi, tkVr, tkSa, tkSi};
      for (int Done = 0, Tries = 0; Done < Saves;) {
        const TTradeKind K = Kinds[R() % 4];
        const QString BillNo =
            QStringLiteral("%1-%2-%3").arg(QString::fromLatin1(TradeKind(K).Code)).arg(W).arg(Done + 1);
        NewDocument(K, BillNo, K == tkSa ? QString() : K == tkSi ? QStringLiteral("C1") : QStringLiteral("V2"));
        const int Lines = 1 + static_cast<int>(R() % 3);
        for (int I = 0; I < Lines; ++I) AddLine(K, R() % 2 ? QStringLiteral("A") : QStringLiteral("B"), 1, 2);
        TVODTable& H = Vnt->Header(K);
        const QString Offered = H.FieldByName("SqNo")->AsString();
        // A refused save leaves the document on screen: it is saved again.
        for (;;) {
          if (++Tries > Saves * 50) return 3;
          try {
            H.Post();
            break;
          } catch (const Exception&) {
            if (H.State() != dsInsert) return 4;
          }
        }
        const QString Taken = H.FieldByName("SqNo")->AsString();
        WriteText(Out, QStringLiteral("%1:%2 %3\n").arg(K).arg(BillNo, Taken).toStdString());
        if (Taken != Offered) WriteText(Out, "moved\n");
        ++Done;
      }
      return 0;
    }));
  std::set<QString> Reported;
  std::vector<QString> SqNos;
  int Moved = 0;
  for (auto& Writer : Writers) {
    for (const QString& Line : QString::fromStdString(Writer->ReadAll()).split('\n', Qt::SkipEmptyParts)) {
      if (Line == "moved") {
        ++Moved;
        continue;
      }
      Reported.insert(Line.section(' ', 0, 0));
      SqNos.push_back(Line.section(' ', 1, 1));
    }
    EXPECT_EQ(Writer->Wait(), 0);
  }
  ASSERT_EQ(SqNos.size(), static_cast<size_t>(Saves) * 2);
  std::sort(SqNos.begin(), SqNos.end());
  QString Gap;
  for (size_t I = 1; I < SqNos.size() && Gap.isEmpty(); ++I)
    if (SqNos[I] != StepDocumentNo(SqNos[I - 1], 20, QLatin1Char('+'))) Gap = SqNos[I - 1] + " then " + SqNos[I];
  EXPECT_EQ(Gap, "");
  EXPECT_EQ(Check(Reported), "");
  std::printf("%d documents moved to the number their save took\n", Moved);
}

}  // namespace
