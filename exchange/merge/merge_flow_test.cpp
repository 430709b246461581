// A shop's data moved to another company as the owner does it: the master
// files loaded through the import wizard, a month of purchases, sales and
// payments entered, the month exported with the export window's own range,
// and the folder merged into a company that has books and nothing else.
// Afterwards the receiving company's books agree and its vendor balance and
// stock balance reports print what the sending company's print. A folder
// that lacks an item leaves the documents that need it out, says so once,
// and a second merge adds nothing twice.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>

#include "exchange/import_window.h"
#include "exchange/import_wizard.h"
#include "exchange/merge/merge_documents_test_support.h"
#include "platform/formats/import_test_files.h"
#include "platform/lang/si_lang_dispatcher.h"
#include "platform/report/page_model.h"
#include "reports/ap_reports.h"
#include "reports/stock_reports.h"

namespace {

using namespace merge_documents_test;

enum TTarget { tClient = 1, tVendor = 2, tStock = 3, tCurrency = 5 };

class MergeFlow : public MergeDocumentsTest {
 protected:
  void SetUp() override {
    MergeDocumentsTest::SetUp();
    if (HasFatalFailure()) return;
    LangDispatcher().SetActiveLanguage(langEnglish);
    LanguageCode = QStringLiteral("English");
    UserId = QStringLiteral("ADMIN");
    Files = F.Root / "files";
    fs::create_directories(Files);
    Empty();
  }

  // The company as it is before its first master file: books only.
  void Empty() {
    for (const char* Sql : {"DELETE FROM Client", "DELETE FROM Stock", "DELETE FROM Currency WHERE CURCODE = 'USD'",
                            "UPDATE \"Default\" SET ExportDate = NULL"})
      Exec(QString::fromLatin1(Sql));
  }

  // One master file through the import wizard, its columns mapped by name.
  void Import(int Target, const char* Name, const char* Csv) {
    const QString File = Q(Files / Name);
    ASSERT_TRUE(import_test::WriteFile(File, QByteArray(Csv)));
    TScriptedResponder Responder;
    TfmImportw W;
    W.show();
    W.cbFiles->setCurrentIndex(Target);
    W.RunWizard = [&](TfmImportWizard& Wizard) {
      TImportSpec Spec;
      Spec.Read.FileName = File;
      Wizard.SetSpec(Spec);
      while (Wizard.btnNext->isEnabled()) {
        const int Page = Wizard.Page();
        Wizard.btnNext->click();
        if (Wizard.Page() == Page) return Wizard.result();
      }
      Wizard.btnExecute->click();
      return Wizard.result();
    };
    W.BitBtnStart->click();
    ASSERT_EQ(Responder.Keys(), QStringList{"Finish"}) << Name;
  }

  void ImportMasters() {
    Import(tCurrency, "currency.csv", "CURCODE,EName,CURRATE\r\nUSD,US Dollar,7.8\r\n");
    Import(tVendor, "vendors.csv", "MCode,EName,CurCode\r\nV1,Acme Supplies,USD\r\nV2,Bolt Trading,HKD\r\n");
    Import(tClient, "customers.csv", "MCode,EName,CurCode\r\nC1,Corner Shop,HKD\r\n");
    Import(tStock, "stock.csv",
           "StockCode,EName,STOCKTYPE,OPENINGQTY\r\nA,Apple,P,10\r\nB,Bolt,P,0\r\nSV,Fitting,S,0\r\n");
  }

  // A month of the shop's work; PO1 and SI1 carry the item B, and CP1
  // pays SI1.
  void EnterMonth() {
    Save(tkVi, "VI1", "V1", {{"A", 5, 2}, {"SV", 1, 3}}, 7.8);
    Save(tkPo, "PO1", "V1", {{"A", 6, 2}, {"B", 3, 1}}, 7.8);
    Save(tkSi, "SI1", "C1", {{"A", 3, 10}, {"B", 1, 4}});
    Save(tkSi, "SI2", "C1", {{"A", 1, 12}});
    Save(tkSr, "SR1", "C1", {{"A", 1, 10}});
    Save(tkVr, "VR1", "V1", {{"A", 1, 2}}, 7.8);
    Save(tkSa, "SA1", "", {{"A", 4, 0}});
    SavePayment(kkCP, "CP1", "C1", "SI1", 20);
    SavePayment(kkVP, "VP1", "V1", "VI1", 4);
  }

  // The export window as it opens, with only the folder typed.
  void ExportTheMonth() {
    TScriptedResponder Answers;
    Answers.Answer(mrYes);
    TfmExport W;
    W.show();
    W.edDirectory->setText(Q(Source));
    W.BitBtnStart->click();
    ASSERT_EQ(Answers.Keys(), QStringList{"ExportData"});
  }

  // A report's printed lines but the time it was printed at.
  template <class D>
  QStringList Printed() {
    D Dialog;
    Dialog.show();
    Dialog.PrintReport(TReportSender::None);
    std::unique_ptr<TPageModel> Model = Dialog.ppReport1.Generate();
    QStringList Lines;
    const QRegularExpression Clock(QStringLiteral("\\d{1,2}:\\d{2}"));
    for (int P = 0; P < Model->PageCount(); ++P)
      for (const QString& L : Model->LineTexts(P))
        if (!L.contains(Clock)) Lines << L;
    Dialog.close();
    return Lines;
  }
  struct TShop {
    QStringList VendorBalance, StockBalance;
    QString VendorV1;
  };
  TShop Shop() {
    return {Printed<TDlgVendorBalance>(), Printed<TDlgStockBalance>(),
            One("SELECT CURBAL FROM Client WHERE MCode = 'V1'")};
  }

  fs::path Files;
};

TEST_F(MergeFlow, TheMonthMovesWholeToAnEmptyCompany) {
  ImportMasters();
  EnterMonth();
  ExpectBooksAgree();
  const TShop A = Shop();
  ASSERT_FALSE(A.VendorBalance.isEmpty());
  ExportTheMonth();
  // The items loaded through the wizard are in the folder with the rest.
  for (const char* Table : {"stock", "client", "currency", "vi", "vp", "invpaiditem"})
    EXPECT_TRUE(fs::exists(Source / (std::string(Table) + ".VODTbl"))) << Table;

  BecomeB();
  Empty();
  const TResult First = Merge();
  EXPECT_EQ(J(First.Keys), "Import") << J(First.Texts);
  EXPECT_EQ(First.Log.value(First.Log.size() - 1), "Data Import was completed!") << J(First.Log);
  ExpectBooksAgree();
  const TShop B = Shop();
  EXPECT_EQ(B.VendorV1, A.VendorV1);
  EXPECT_EQ(J(B.VendorBalance), J(A.VendorBalance));
  EXPECT_EQ(J(B.StockBalance), J(A.StockBalance));
  EXPECT_EQ(One("SELECT COUNT(*) FROM Jnl WHERE BillNo = 'VP1'"), "2");

  // The next day the same folder again: nothing is added twice.
  const auto Before = Books();
  const TResult Second = Merge();
  EXPECT_EQ(Second.Log.filter("Total new record: 0").size(), Second.Log.filter("Total new record").size())
      << J(Second.Log);
  for (const auto& [Name, Rows] : Books()) EXPECT_EQ(J(Rows), J(Before.at(Name))) << Name.toStdString();
  ExpectBooksAgree();
}

TEST_F(MergeFlow, DocumentsOfAnItemMissingFromTheFolderStayOutAndAreListed) {
  ImportMasters();
  EnterMonth();
  ExportTheMonth();
  InSource({"DELETE FROM Stock WHERE StockCode = 'B'"});

  BecomeB();
  Empty();
  const QStringList Left = {"PO1 was not imported: stock item B is neither in the source data nor in this company.",
                            "SI1 was not imported: stock item B is neither in the source data nor in this company.",
                            "CP1 was not imported: bill SI1 is neither in the source data nor in this company."};
  const QString Summary =
      "3 documents were not imported because a customer, vendor, stock item, account or bill they need is missing; "
      "the log lists them.";
  for (int Run = 0; Run < 2; ++Run) {
    SCOPED_TRACE(Run);
    const TResult R = Merge();
    // One box for the whole merge, none per line.
    EXPECT_EQ(J(R.Keys), J({"Import", "Skipped"})) << J(R.Texts);
    for (const QString& Line : Left) EXPECT_EQ(R.Log.count(Line), 1) << Line.toStdString() << "\n" << J(R.Log);
    EXPECT_EQ(R.Log.value(R.Log.size() - 2), Summary);
    EXPECT_EQ(R.Log.value(R.Log.size() - 1), "Data Import was completed!");
    EXPECT_EQ(J(Rows("SELECT StockCode FROM Stock ORDER BY StockCode", {})), J({"StockCode=A", "StockCode=SV"}));
    EXPECT_EQ(J(Rows("SELECT BillNo FROM si ORDER BY BillNo", {})), J({"BillNo=SI2"}));
    EXPECT_EQ(One("SELECT COUNT(*) FROM po"), "0");
    EXPECT_EQ(One("SELECT COUNT(*) FROM cp"), "0");
    EXPECT_EQ(J(Rows("SELECT JnlNo FROM vp", {})), J({"JnlNo=VP1"}));
    // The numbers of the documents left out are not taken.
    EXPECT_EQ(One("SELECT COUNT(*) FROM UNo WHERE UNo IN ('SI1', 'CP1')"), "0");
    ExpectBooksAgree();
  }
}

}  // namespace
