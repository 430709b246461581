#pragma once

// A small company for the report tests: made with the real creating
// scripts (the ledger template: chart, control accounts, periods of 2018,
// currency "HKD"), then filled by SQL with a self-consistent day of the
// tills: memos with lines and tenders in two currencies over tills "3" and
// "4" and two shifts, a void memo, an owed memo and the voucher that pays
// it, memos owed, paid to within half a cent and overpaid, and a memo of
// another day. The seeded company is kept once per build and copied per
// test. The report families add what their reports read.
//
//   class MyTest : public report_test::SeededCompany {};

#include <QDir>
#include <QStandardPaths>
#include <vector>

#include "core/base/app_globals.h"
#include "core/books/ledger_test_support.h"
#include "platform/lang/si_lang_dispatcher.h"
#include "platform/report/report.h"
#include "platform/ui/db_date_edit.h"
#include "platform/ui/db_spin_edit.h"
#include "printing/report_dialog.h"

namespace report_test {

namespace fs = std::filesystem;

// The day of the seeded memos, and the next.
inline TDateTime Day() { return EncodeDate(2018, 3, 5); }
inline TDateTime NextDay() { return EncodeDate(2018, 3, 6); }

struct Tender {
  const char* CardType;
  const char* CurCode;
  double CurRate;
  double ForPaidAmt;
};

struct Line {
  const char* StockCode;
  double Qty;
  double ForUnitPrice;
  double ItemDisc;  // per cent
  double CostPrice;
};

struct Memo {
  const char* SqNo;
  const char* BillNo;
  const char* Date;  // yyyy-mm-dd
  const char* Time;  // hh:nn:ss
  const char* Till;
  int Shift;
  const char* CurCode;
  double CurRate;
  double DiscRate1;      // memo discount, per cent of the lines' total
  double ForRoundAmt;
  double ForTax;         // tax of a tax-added company, in the memo's currency
  bool Void;
  const char* Salesman;
  const char* PaidBy;
  std::vector<Line> Lines;
  std::vector<Tender> Tenders;
  // The amount paid later by vouchers, in the memo's currency (Paid moves,
  // Deposit stays what the till took).
  double PaidLater = 0;
  // ForPaid when it is not what the tenders and vouchers make.
  double ForPaidOverride = -1;
};

struct Voucher {
  const char* SqNo;
  const char* JnlNo;
  const char* Date;
  const char* Till;
  int Shift;
  const char* BillNo;  // the memo it settles
  const char* CurCode;
  double CurRate;
  double ForPayAmt;
  const char* PaidBy;
  std::vector<Tender> Tenders;
};

inline QString Sql(double V) { return QString::number(V, 'f', 4); }
inline QString Str(const char* V) { return QStringLiteral("'") + QString::fromUtf8(V) + QStringLiteral("'"); }

// The seeded memos, in the order they are written.
inline const std::vector<Memo>& SeededMemos() {
  static const std::vector<Memo> All = {
      // Cash and a card, a line discount and a memo discount.
      {"CM0001", "M0001", "2018-03-05", "09:10:00", "3", 1, "HKD", 1, 5, 0, 0, false, "S01", "CASH",
       {{"A001", 2, 30, 0, 12}, {"B002", 4, 10, 10, 4}},
       {{"CASH", "HKD", 1, 50}, {"VISA", "HKD", 1, 41.2}}},
      // A foreign currency memo paid with "UNIONPAY".
      {"CM0002", "M0002", "2018-03-05", "10:00:00", "3", 2, "USD", 7.8, 0, 0, 0, false, "S02", "UNIONPAY",
       {{"A001", 1, 10, 0, 6}},
       {{"UNIONPAY", "USD", 7.8, 10}}},
      // Void.
      {"CM0003", "M0003", "2018-03-05", "10:30:00", "3", 1, "HKD", 1, 0, 0, 0, true, "S01", "CASH",
       {{"B002", 2, 10, 0, 4}},
       {{"CASH", "HKD", 1, 20}}},
      // Owed at the till, paid later by voucher V0001.
      {"CM0004", "M0004", "2018-03-05", "11:00:00", "3", 2, "HKD", 1, 0, 0, 0, false, "S02", "CASH",
       {{"A001", 1, 50, 0, 30}},
       {{"CASH", "HKD", 1, 20}},
       30},
      // Still owed.
      {"CM0005", "M0005", "2018-03-05", "11:30:00", "3", 1, "HKD", 1, 0, 0.2, 0, false, "S01", "EPS",
       {{"B002", 4, 10, 0, 4}},
       {{"EPS", "HKD", 1, 9.8}}},
      // Paid to within half a cent.
      {"CM0006", "M0006", "2018-03-05", "12:00:00", "3", 1, "HKD", 1, 0, 0, 0, false, "S01", "CASH",
       {{"B002", 3, 11.111, 0, 4}},
       {{"CASH", "HKD", 1, 33.33}}},
      // Overpaid.
      {"CM0007", "M0007", "2018-03-05", "12:30:00", "3", 2, "HKD", 1, 0, 0, 0, false, "S02", "CASH",
       {{"B002", 1, 10, 0, 4}},
       {{"CASH", "HKD", 1, 12}}},
      // Till 4.
      {"CM0101", "M0101", "2018-03-05", "09:30:00", "4", 1, "HKD", 1, 0, 0, 0, false, "S01", "CASH",
       {{"A001", 3, 30, 0, 12}},
       {{"CASH", "HKD", 1, 90}}},
      {"CM0102", "M0102", "2018-03-05", "13:00:00", "4", 2, "HKD", 1, 0, 0, 0, false, "S02", "JCB",
       {{"B002", 5, 10, 0, 4}},
       {{"JCB", "HKD", 1, 50}}},
      // Another day.
      {"CM0201", "M0201", "2018-03-06", "09:00:00", "3", 1, "HKD", 1, 0, 0, 0, false, "S01", "CASH",
       {{"A001", 1, 30, 0, 12}},
       {{"CASH", "HKD", 1, 30}}},
  };
  return All;
}

inline const std::vector<Voucher>& SeededVouchers() {
  static const std::vector<Voucher> All = {
      {"CP0001", "V0001", "2018-03-05", "3", 2, "M0004", "HKD", 1, 30, "MASTER", {{"MASTER", "HKD", 1, 30}}},
  };
  return All;
}

// What a memo comes to, as the till would have written it.
struct MemoTotals {
  double ForItemTotal = 0, ForDiscAmt1 = 0, ForDeposit = 0, ForPaid = 0, TotalQty = 0, ForTotalCost = 0;
};

inline MemoTotals TotalsOf(const Memo& M) {
  MemoTotals T;
  for (const Line& L : M.Lines) {
    const double Disc = L.ItemDisc != 0 ? L.ForUnitPrice * L.ItemDisc * L.Qty / 100 : 0;
    T.ForItemTotal += L.Qty * L.ForUnitPrice - Disc;
    T.TotalQty += L.Qty;
    T.ForTotalCost += L.Qty * L.CostPrice;
  }
  T.ForDiscAmt1 = T.ForItemTotal * M.DiscRate1 / 100;
  for (const Tender& P : M.Tenders) T.ForDeposit += P.ForPaidAmt;
  T.ForPaid = M.ForPaidOverride >= 0 ? M.ForPaidOverride : T.ForDeposit + M.PaidLater;
  return T;
}

// The seeded day's rows, written through a data module's own SQL.
inline void RunSql(Tdm& D, const QString& Statement) { D.ExecSQL(D.dbKRV, Statement); }

inline void AddTenders(Tdm& D, const char* SqNo, const char* BillNo, const std::vector<Tender>& Tenders) {
  int Item = 1;
  for (const Tender& P : Tenders)
    RunSql(D,
           QStringLiteral("INSERT INTO CMPaid (SqNo, ItemNo, BillNo, CardType, CurCode, CurRate, PaidAmt, ForPaidAmt) "
                          "VALUES (%1, %2, %3, %4, %5, %6, %7, %8)")
               .arg(Str(SqNo))
               .arg(Item++)
               .arg(Str(BillNo), Str(P.CardType), Str(P.CurCode), Sql(P.CurRate), Sql(P.ForPaidAmt * P.CurRate),
                    Sql(P.ForPaidAmt)));
}

inline void AddMemo(Tdm& D, const Memo& M) {
  const MemoTotals T = TotalsOf(M);
  const double R = M.CurRate;
  const double ForTax = M.ForTax;
  RunSql(D, QStringLiteral(
                "INSERT INTO CM (SqNo, BillNo, BillDate, BillTime, TillId, Shift, CurCode, CurRate, Void, Hold, "
                "Salesman, PaidBy, TotalQty, ItemTotal, ForItemTotal, DiscRate1, DiscAmt1, ForDiscAmt1, DiscRate2, "
                "DiscAmt2, ForDiscAmt2, RoundAmt, ForRoundAmt, TaxAmt1, ForTaxAmt1, TaxAmt2, ForTaxAmt2, Deposit, "
                "ForDeposit, Paid, ForPaid, TotalCost, ForTotalCost) VALUES (%1, %2, DATE '%3', TIME '%4', %5, %6, "
                "%7, %8, %9, FALSE, %10, %11, %12, %13, %14, %15, %16, %17, 0, 0, 0, %18, %19, %20, %21, 0, 0, %22, "
                "%23, %24, %25, %26, %27)")
                .arg(Str(M.SqNo), Str(M.BillNo), QString::fromLatin1(M.Date), QString::fromLatin1(M.Time), Str(M.Till))
                .arg(M.Shift)
                .arg(Str(M.CurCode), Sql(R), QString::fromLatin1(M.Void ? "TRUE" : "FALSE"), Str(M.Salesman),
                     Str(M.PaidBy), Sql(T.TotalQty), Sql(T.ForItemTotal * R), Sql(T.ForItemTotal), Sql(M.DiscRate1))
                .arg(Sql(T.ForDiscAmt1 * R), Sql(T.ForDiscAmt1), Sql(M.ForRoundAmt * R), Sql(M.ForRoundAmt),
                     Sql(ForTax * R), Sql(ForTax), Sql(T.ForDeposit * R), Sql(T.ForDeposit), Sql(T.ForPaid * R))
                .arg(Sql(T.ForPaid), Sql(T.ForTotalCost * R), Sql(T.ForTotalCost)));
  int Item = 1;
  for (const Line& L : M.Lines) {
    const double Disc = L.ItemDisc != 0 ? L.ForUnitPrice * L.ItemDisc * L.Qty / 100 : 0;
    RunSql(D, QStringLiteral("INSERT INTO CMItem (SqNo, ItemNo, BillNo, StockCode, ForUnitPrice, UnitPrice, Qty, Unit, "
                             "ItemDisc, ForItemDiscAmt, ItemDiscAmt, CostPrice, TotalCost, Void) VALUES (%1, %2, %3, "
                             "%4, %5, %6, %7, 'PCS', %8, %9, %10, %11, %12, FALSE)")
                  .arg(Str(M.SqNo))
                  .arg(Item++)
                  .arg(Str(M.BillNo), Str(L.StockCode), Sql(L.ForUnitPrice), Sql(L.ForUnitPrice * R), Sql(L.Qty),
                       Sql(L.ItemDisc), Sql(Disc), Sql(Disc * R), Sql(L.CostPrice))
                  .arg(Sql(L.CostPrice * L.Qty)));
  }
  AddTenders(D, M.SqNo, M.BillNo, M.Tenders);
}

inline void AddVoucher(Tdm& D, const Voucher& V) {
  const Memo* Owed = nullptr;
  for (const Memo& M : SeededMemos())
    if (QLatin1String(M.BillNo) == QLatin1String(V.BillNo)) Owed = &M;
  const MemoTotals T = TotalsOf(*Owed);
  // The memo as it stood before this voucher.
  const double PaidBefore = T.ForPaid - Owed->PaidLater;
  RunSql(
      D,
      QStringLiteral("INSERT INTO CMP (SqNo, JnlNo, JnlDate, BillNo, BillDate, BillCurCode, BillCurRate, Shift, "
                     "TillID, CurCode, CurRate, ItemTotal, ForItemTotal, DiscAmt, ForDiscAmt, Paid, ForPaid, PayAmt, "
                     "ForPayAmt, PaidBy, Salesman) VALUES (%1, %2, DATE '%3', %4, DATE '%5', %6, %7, %8, %9, %10, "
                     "%11, %12, %13, %14, %15, %16, %17, %18, %19, %20, 'S02')")
          .arg(Str(V.SqNo), Str(V.JnlNo), QString::fromLatin1(V.Date), Str(V.BillNo), QString::fromLatin1(Owed->Date),
               Str(Owed->CurCode), Sql(Owed->CurRate))
          .arg(V.Shift)
          .arg(Str(V.Till), Str(V.CurCode), Sql(V.CurRate), Sql(T.ForItemTotal * Owed->CurRate), Sql(T.ForItemTotal),
               Sql(T.ForDiscAmt1 * Owed->CurRate), Sql(T.ForDiscAmt1), Sql(PaidBefore * Owed->CurRate), Sql(PaidBefore))
          .arg(Sql(V.ForPayAmt * V.CurRate), Sql(V.ForPayAmt), Str(V.PaidBy)));
  AddTenders(D, V.SqNo, V.BillNo, V.Tenders);
}

// The seeded day: staff, stock, the tills' set-up, memos and vouchers.
inline void SeedDay(Tdm& D) {
  RunSql(D, "UPDATE Company SET ENAME = 'Shop One', TAXTYPE = 'C'");
  RunSql(D, "DELETE FROM Currency");
  RunSql(D, "INSERT INTO Currency (CURCODE, EName, CURRATE) VALUES ('HKD', 'Hong Kong Dollar', 1)");
  RunSql(D, "INSERT INTO Currency (CURCODE, EName, CURRATE) VALUES ('USD', 'US Dollar', 7.8)");
  RunSql(D, "INSERT INTO Staff (StaffCode, EName, Close) VALUES ('S01', 'Alice Wong', FALSE)");
  RunSql(D, "INSERT INTO Staff (StaffCode, EName, Close) VALUES ('S02', 'Bob Chan', FALSE)");
  RunSql(D, "INSERT INTO Stock (StockCode, EName, Close, STOCKTYPE) VALUES ('A001', 'Apple Juice', FALSE, 'P')");
  RunSql(D, "INSERT INTO Stock (StockCode, EName, Close, STOCKTYPE) VALUES ('B002', 'Brown Bread', FALSE, 'P')");
  RunSql(D, "DELETE FROM cmconfig");
  RunSql(D, "INSERT INTO cmconfig (StoreCode, TillID, DefaultFormat, CashDrawerMode) VALUES ('S1', '3', 'N', '0')");
  RunSql(D, "DELETE FROM Default");
  RunSql(D, "INSERT INTO Default (CoCode, PaperSize, ShowPrintDialog) VALUES ('SHOP1', '', FALSE)");
  for (const Memo& M : SeededMemos()) AddMemo(D, M);
  for (const Voucher& V : SeededVouchers()) AddVoucher(D, V);
}

// The ledger template with the seeded day in it, made once per build and
// copied into each test's folder like the templates it starts from.
inline const fs::path& SeededTemplatePath() {
  static const fs::path Made = rights_test::KeptTemplate("report-seeded-template", [](rights_test::Folders& F) {
    fs::copy(ledger_test::LedgerTemplatePath() / "data", F.Data,
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    F.UseCompany();
    const QString SavedLanguage = LanguageCode, SavedEdition = ProgramEdition;
    LanguageCode = QStringLiteral("English");
    ProgramEdition = QStringLiteral("KRV");
    UserId = QStringLiteral("ADMIN");
    {
      TScriptedResponder Responder;
      Tdm Dm(F.Options());
      Dm.ConnectMCOM();
      if (!Dm.ConnectDatabase() || !Responder.Messages().empty())
        throw std::runtime_error("the seeded template did not open");
      SeedDay(Dm);
      rights_test::CloseTemplate(Dm);
    }
    LanguageCode = SavedLanguage;
    ProgramEdition = SavedEdition;
    UserId.clear();
  });
  return Made;
}

class SeededCompany : public ledger_test::LedgerCompany {
 protected:
  const fs::path& Template() override { return SeededTemplatePath(); }
  void SetUp() override {
    LedgerCompany::SetUp();
    if (HasFatalFailure()) return;
    LanguageCode = QStringLiteral("English");
    LangDispatcher().SetActiveLanguage(langEnglish);
    TillId = QStringLiteral("3");
    CompanyTaxType = QStringLiteral("C");
  }
  void TearDown() override {
    LangDispatcher().SetActiveLanguage(langEnglish);
    TillId.clear();
    LanguageCode.clear();
    CompanyTaxType.clear();
    LedgerCompany::TearDown();
  }

  void Exec(const QString& Statement) { Dm->ExecSQL(Dm->dbKRV, Statement); }

  // The seeded day's rows of one more memo or voucher.
  void AddMemo(const Memo& M) { report_test::AddMemo(*Dm, M); }
  void AddTenders(const char* SqNo, const char* BillNo, const std::vector<Tender>& Tenders) {
    report_test::AddTenders(*Dm, SqNo, BillNo, Tenders);
  }
  void AddVoucher(const Voucher& V) { report_test::AddVoucher(*Dm, V); }

  // One figure of independent SQL over the company.
  double Figure(const QString& Statement) {
    double Out = 0;
    const QByteArray Utf8 = Statement.toUtf8();
    ledger_check::ReadRows(*Dm, Utf8.constData(), [&](TDataSet& Q) {
      TField* F = Q.Fields()[0];
      Out = F->IsNull() ? 0 : F->AsFloat();
    });
    return Out;
  }

  // Shows a till report dialog on the seeded day.
  template <class D>
  std::unique_ptr<D> Open() {
    auto Dialog = std::make_unique<D>();
    Dialog->show();
    Dialog->wwDBDTFromDate->SetDate(Day());
    Dialog->wwDBDTToDate->SetDate(Day());
    return Dialog;
  }

  // Runs a dialog's steps without output and generates its report.
  std::unique_ptr<TPageModel> Run(TReportDialog& Dialog) {
    Dialog.PrintReport(TReportSender::None);
    return Dialog.ppReport1.Generate();
  }
};

// Every page's lines, joined.
inline QStringList AllLines(const TPageModel& Model) {
  QStringList Out;
  for (int P = 0; P < Model.PageCount(); ++P) Out += Model.LineTexts(P);
  return Out;
}

// The values printed by a component on every page.
inline std::vector<Variant> ValuesOf(const TPageModel& Model, const QString& Component) {
  std::vector<Variant> Out;
  for (int P = 0; P < Model.PageCount(); ++P)
    for (const TDrawItem* I : Model.ItemsOf(P, Component)) Out.push_back(I->Value);
  return Out;
}
// The numbers printed by a component on every page, an empty value as 0.
inline std::vector<double> NumbersOf(const TPageModel& Model, const QString& Component) {
  std::vector<double> Out;
  for (const Variant& V : ValuesOf(Model, Component)) Out.push_back(V.IsNullOrEmpty() ? 0 : V.AsDouble());
  return Out;
}
inline QStringList TextsOf(const TPageModel& Model, const QString& Component) {
  QStringList Out;
  for (int P = 0; P < Model.PageCount(); ++P)
    for (const TDrawItem* I : Model.ItemsOf(P, Component)) Out << I->Text;
  return Out;
}

}  // namespace report_test
