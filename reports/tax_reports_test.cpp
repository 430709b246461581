// The tax reports on the seeded company with sales invoices and returns,
// vendor invoices and purchase returns and till memos of April 2018 (one
// of them void): each part's sum against the stored taxes, the nets of
// the three reports over ranges of one kind of document or none, the
// parties' names, and every query text.

#include <gtest/gtest.h>

#include <QFile>

#include "core/base/command_registry.h"
#include "core/company/company_test_support.h"
#include "core/company/data_module.h"
#include "platform/lang/si_lang_dispatcher.h"
#include "platform/report/report_test_tools.h"
#include "platform/ui/scripted_responder.h"
#include "reports/report_test_support.h"
#include "reports/tax_reports.h"

namespace {

using namespace report_test;

TEST(TaxReportRules, NetOfTheOutputAndInputParts) {
  const TTaxSums S{.Si = 15, .Sr = 3, .Vi = 7, .Vr = 2, .CM = 2};
  EXPECT_DOUBLE_EQ(NetTax(S, true, false), 14);
  EXPECT_DOUBLE_EQ(NetTax(S, false, true), 5);
  EXPECT_DOUBLE_EQ(NetTax(S, true, true), 9);
  // Taken as they stand: a negative stored tax lowers its part.
  EXPECT_DOUBLE_EQ(NetTax({.Si = -4, .Sr = 1}, true, true), -5);
}

struct Document {
  const char* Table;
  const char* BillNo;
  const char* Date;
  const char* MCode;
  double Taxable, Rate1, Tax1, Rate2, Tax2;
};

// April 2018. SI0002 names a vendor's code, so it prints no party.
const Document kDocuments[] = {
    {"Si", "SI0001", "2018-04-02", "C01", 120, 5, 6, 2, 4},
    {"Si", "SI0002", "2018-04-10", "V01", 100, 5, 5, 0, 0},
    {"Sr", "SR0001", "2018-04-15", "C01", 60, 5, 3, 0, 0},
    {"Vi", "VI0001", "2018-04-05", "V01", 140, 5, 4, 3, 3},
    {"Vr", "VR0001", "2018-04-25", "V01", 40, 5, 2, 0, 0},
    {"Si", "SI0003", "2018-05-01", "C01", 1000, 10, 100, 0, 0},
};

class TaxReports : public SeededCompany {
 protected:
  TScriptedResponder Responder;

  void SetUp() override {
    SeededCompany::SetUp();
    if (HasFatalFailure()) return;
    Exec("UPDATE Company SET CURCODE = 'HKD'");
    // The letterhead reads the company row as the data module holds it.
    Dm->taCompany.Close();
    Dm->taCompany.Open();
    for (const auto& [Code, Name, Type, Address] :
         {std::tuple{"C01", "Customer One", "C", "1 Main Street"}, {"V01", "Vendor One", "V", "2 Dock Road"}})
      Exec(QStringLiteral("INSERT INTO Client (MCode, EName, MTYPE, Close, EAdd) VALUES (%1, %2, %3, FALSE, %4)")
               .arg(Str(Code), Str(Name), Str(Type), Str(Address)));
    int Sq = 1;
    for (const Document& D : kDocuments)
      Exec(QStringLiteral("INSERT INTO %1 (SqNo, BillNo, BILLDATE, MCODE, CURCODE, CURRATE, TaxableAmt, TaxRate1, "
                          "TAXAMT1, FORTAXAMT1, TaxRate2, TAXAMT2, FORTAXAMT2) VALUES ('Q%2', %3, DATE '%4', %5, "
                          "'HKD', 1, %6, %7, %8, %8, %9, %10, %10)")
               .arg(QLatin1String(D.Table))
               .arg(Sq++)
               .arg(Str(D.BillNo), QLatin1String(D.Date), Str(D.MCode), Sql(D.Taxable), Sql(D.Rate1), Sql(D.Tax1),
                    Sql(D.Rate2))
               .arg(Sql(D.Tax2)));
    // A memo with tax 2, a void one with tax 4 the same day, and a void
    // one alone on the 21st.
    AddTaxedMemo("CM0501", "M0501", "2018-04-20", 2, false);
    AddTaxedMemo("CM0502", "M0502", "2018-04-20", 4, true);
    AddTaxedMemo("CM0503", "M0503", "2018-04-21", 4, true);
  }

  void AddTaxedMemo(const char* SqNo, const char* BillNo, const char* Date, double Tax, bool Void) {
    Memo M = SeededMemos()[0];
    M.SqNo = SqNo;
    M.BillNo = BillNo;
    M.Date = Date;
    M.ForTax = Tax;
    M.Void = Void;
    AddMemo(M);
  }

  template <class D>
  std::unique_ptr<D> Show(const char* From = "2018-04-01", const char* To = "2018-04-30") {
    auto Dialog = std::make_unique<D>();
    Dialog->show();
    SetRange(*Dialog, From, To);
    return Dialog;
  }

  static void SetRange(TReportDialog& D, const char* From, const char* To) {
    const auto Date = [](const char* Text) {
      const QStringList P = QString::fromLatin1(Text).split('-');
      return EncodeDate(P[0].toInt(), P[1].toInt(), P[2].toInt());
    };
    D.wwDBDTFromDate->SetDate(Date(From));
    D.wwDBDTToDate->SetDate(Date(To));
  }

  static double One(const TPageModel& M, const char* Component) {
    const std::vector<Variant> V = ValuesOf(M, Component);
    EXPECT_EQ(V.size(), 1u) << Component;
    return V.empty() || V[0].IsNullOrEmpty() ? 0 : V[0].AsDouble();
  }

  // The stored taxes of a kind's documents in April, as independent SQL.
  double TaxOf(const char* Table, const char* Extra = "") {
    return Figure(QStringLiteral("SELECT Sum(TAXAMT1 + TAXAMT2) FROM %1 WHERE BillDate BETWEEN DATE '2018-04-01' AND "
                                 "DATE '2018-04-30' %2")
                      .arg(QLatin1String(Table), QLatin1String(Extra)));
  }
};

TEST_F(TaxReports, EachPartSumsItsDocumentsTaxesAndTheNetsAgree) {
  auto S = Show<TDlgSalesTax>();
  auto P = Show<TDlgPurchaseTax>();
  auto T = Show<TDlgTaxSummary>();
  std::unique_ptr<TPageModel> Sales = Run(*S), Purchase = Run(*P), Summary = Run(*T);
  ASSERT_TRUE(Responder.Keys().isEmpty());
  const double Si = TaxOf("Si"), Sr = TaxOf("Sr"), Vi = TaxOf("Vi"), Vr = TaxOf("Vr"),
               CM = TaxOf("CM", "AND Void = FALSE");
  // The seeded taxes: 10 and 5 on invoices, 3 on a return, 2 on a memo;
  // 7 on a vendor invoice, 2 on a purchase return; the void memo's 4 in
  // none of them.
  EXPECT_DOUBLE_EQ(Si, 15);
  EXPECT_DOUBLE_EQ(CM, 2);
  for (TPageModel* M : {Sales.get(), Summary.get()}) {
    EXPECT_DOUBLE_EQ(One(*M, "ppDBCalcSiTax"), Si);
    EXPECT_DOUBLE_EQ(One(*M, "ppDBCalcSrTax"), Sr);
    EXPECT_DOUBLE_EQ(One(*M, "ppDBCalcCMTax"), CM);
    EXPECT_EQ(TextsOf(*M, "ppDBTextBillNoCM"), QStringList{"M0501"});
    EXPECT_EQ(TextsOf(*M, "ppDBTextBillNoSi"), (QStringList{"SI0001", "SI0002"}));
    EXPECT_EQ(TextsOf(*M, "ppDBTextENameSi"), (QStringList{"Customer One", ""}));
    EXPECT_EQ(TextsOf(*M, "ppDBTextEAddSr"), QStringList{"1 Main Street"});
  }
  for (TPageModel* M : {Purchase.get(), Summary.get()}) {
    EXPECT_DOUBLE_EQ(One(*M, "ppDBCalcViTax"), Vi);
    EXPECT_DOUBLE_EQ(One(*M, "ppDBCalcVrTax"), Vr);
    EXPECT_EQ(TextsOf(*M, "ppDBTextENameVi"), QStringList{"Vendor One"});
  }
  EXPECT_DOUBLE_EQ(One(*Sales, "varNetTotalAmt"), 14);
  EXPECT_DOUBLE_EQ(One(*Purchase, "varNetTotalAmt"), 5);
  EXPECT_DOUBLE_EQ(One(*Summary, "varNetTotalAmt"), 9);
  EXPECT_DOUBLE_EQ(Si + CM - Sr - (Vi - Vr), 9);
  // Each report has only its own parts.
  EXPECT_TRUE(ValuesOf(*Sales, "ppDBCalcViTax").empty());
  EXPECT_TRUE(ValuesOf(*Purchase, "ppDBCalcSiTax").empty());
  // Rates and amounts as the documents store them.
  EXPECT_EQ(TextsOf(*Sales, "ppDBTextTaxRate1Si").value(0), "5.00 %");
  EXPECT_EQ(TextsOf(*Sales, "ppDBTextTaxAmt2Si").value(0), "4.00");
  EXPECT_EQ(S->RangeTextOfRun(), "2018-04-01 - 2018-04-30");
  const QString Text = AllLines(*Summary).join('\n');
  for (const char* Caption : {"Sales Invoice Total:", "Purchase Return Total:", "Net Total:", "Sales Memo"})
    EXPECT_TRUE(Text.contains(Caption)) << Caption;
  EXPECT_TRUE(AllLines(*Sales).join('\n').contains("Sales Memo Tax Total:"));
}

// Ranges of one kind of document, of a void memo alone, and of nothing:
// the other parts print empty, the net may be negative, and only a range
// without any document of the dialog's kinds stops with "NoData".
TEST_F(TaxReports, NetsOverRangesOfOneKindOrNone) {
  constexpr double kNoData = 1e9;
  struct Case {
    const char* From;
    const char* To;
    double Sales, Purchase, Summary;
  };
  const Case Cases[] = {
      {"2018-04-15", "2018-04-15", -3, kNoData, -3},
      {"2018-04-05", "2018-04-05", kNoData, 7, -7},
      {"2018-04-20", "2018-04-20", 2, kNoData, 2},
      // The void memo alone owes nothing: nothing to report.
      {"2018-04-21", "2018-04-21", kNoData, kNoData, kNoData},
      {"2017-01-01", "2017-12-31", kNoData, kNoData, kNoData},
      // Swapped dates.
      {"2018-04-30", "2018-04-01", 14, 5, 9},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(testing::Message() << C.From << " " << C.To);
    auto S = Show<TDlgSalesTax>(C.From, C.To);
    auto P = Show<TDlgPurchaseTax>(C.From, C.To);
    auto T = Show<TDlgTaxSummary>(C.From, C.To);
    for (auto [Dialog, Want] : {std::pair<TReportDialog*, double>{S.get(), C.Sales}, {P.get(), C.Purchase},
                                {T.get(), C.Summary}}) {
      SCOPED_TRACE(Dialog->objectName().toStdString());
      Responder.Clear();
      std::unique_ptr<TPageModel> M = Run(*Dialog);
      if (Want == kNoData) {
        EXPECT_EQ(Responder.Keys(), QStringList{"NoData"});
        continue;
      }
      EXPECT_TRUE(Responder.Keys().isEmpty());
      EXPECT_DOUBLE_EQ(One(*M, "varNetTotalAmt"), Want);
      EXPECT_LE(Dialog->FromDate, Dialog->ToDate);
    }
  }
  // A part without documents prints its title and a total of 0.
  auto S = Show<TDlgSalesTax>("2018-04-15", "2018-04-15");
  std::unique_ptr<TPageModel> M = Run(*S);
  EXPECT_DOUBLE_EQ(One(*M, "ppDBCalcSiTax"), 0);
  EXPECT_TRUE(TextsOf(*M, "ppDBTextBillNoSi").isEmpty());
}

TEST_F(TaxReports, EveryQueryTextRunsAndTheCommandsOpenTheDialogs) {
  auto T = Show<TDlgTaxSummary>();
  T->PrintReport(TReportSender::None);
  for (TVODQuery* Q : std::initializer_list<TVODQuery*>{&T->quSiDetail, &T->quSrDetail, &T->quCMDetail, &T->quViDetail,
                                                        &T->quVrDetail, &T->quSiClient, &T->quSrClient,
                                                        &T->quViVendor, &T->quVrVendor}) {
    SCOPED_TRACE(Q->Name.toStdString());
    Q->Close();
    ASSERT_NO_THROW(Q->Open());
    EXPECT_FALSE(Q->IsEmpty());
    Q->Close();
  }
  EXPECT_TRUE(Responder.Keys().isEmpty());
  RegisterReportCommands();
  for (const char* Command : {"SalesTaxReport1", "PurchaseTaxReport1", "axSummaryReport1"})
    EXPECT_TRUE(CommandDispatcher().Has(Command)) << Command;
}

TEST_F(TaxReports, Pictures) {
  const QString Dir = company_test::ScreenshotDir();
  const char* Codes[] = {"English", "BIG5", "GB"};
  const char* Suffix[] = {"en", "zh_TW", "zh_CN"};
  for (int Lang = langEnglish; Lang <= langSimplified; ++Lang) {
    LangDispatcher().SetActiveLanguage(Lang);
    LanguageCode = QString::fromLatin1(Codes[Lang - 1]);
    std::vector<std::unique_ptr<TReportDialog>> Dialogs;
    Dialogs.push_back(Show<TDlgSalesTax>());
    Dialogs.push_back(Show<TDlgPurchaseTax>());
    Dialogs.push_back(Show<TDlgTaxSummary>());
    for (auto& D : Dialogs) {
      const QString Stem = Dir + "/" + D->objectName() + "_" + Suffix[Lang - 1];
      company_test::SaveWindowPicture(D.get(), Stem + ".png");
      D->PrintReport(TReportSender::None);
      const QString Pdf = Stem + ".pdf";
      D->ppReport1.PrintToFile(Pdf, TFileFormat::PDF);
      RunTool("pdftoppm", {"-png", "-r", "60", "-f", "1", "-l", "1", "-singlefile", Pdf, Stem + "_page1"});
      EXPECT_TRUE(QFile::exists(Stem + "_page1.png")) << Stem.toStdString();
      QFile::remove(Pdf);
    }
  }
  LangDispatcher().SetActiveLanguage(langEnglish);
  LanguageCode = "English";
  EXPECT_TRUE(Responder.Keys().isEmpty());
}

}  // namespace
