#pragma once

// A company whose books are set up, for the tests of everything that
// posts: the default chart of accounts and control accounts (made by the
// data module's own chart check), the twelve periods of 2018, currency
// "HKD". Kept like the users-and-rights template (rights_test_support.h),
// from which it is made, and copied per test; the back-office edition and
// the ADMIN user are set while a test runs.
//
//   class MyTest : public ledger_test::LedgerCompany {};
//   TEST_F(MyTest, Posts) { ... ExpectBooksBalance(); }

#include "core/books/ledger_check.h"
#include "core/company/rights_test_support.h"

namespace ledger_test {

namespace fs = std::filesystem;

// The periods of the template's year, 201801 to 201812.
inline void AddPeriodsOf2018(Tdm& Dm) {
  for (int Month = 1; Month <= 12; ++Month) {
    const QString Code = QStringLiteral("2018%1").arg(Month, 2, 10, QLatin1Char('0'));
    const QString Start = QStringLiteral("2018-%1-01").arg(Month, 2, 10, QLatin1Char('0'));
    const QString End = QStringLiteral("2018-%1-%2").arg(Month, 2, 10, QLatin1Char('0')).arg(DaysInMonth(2018, Month));
    Dm.ExecSQL(Dm.dbKRV, "INSERT INTO Period (Period, StartDate, EndDate, Close) VALUES ('" + Code + "', DATE '" +
                             Start + "', DATE '" + End + "', FALSE)");
  }
}

inline const fs::path& LedgerTemplatePath() {
  static const fs::path Made = rights_test::KeptTemplate("ledger-template", [](rights_test::Folders& F) {
    // Made first: making it points DataPath at its own folders.
    const fs::path& Rights = rights_test::TemplatePath();
    fs::copy(Rights / "data", F.Data, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    F.UseCompany();
    TScriptedResponder Responder;
    Responder.Answer(mrYes);  // "AppendAC"
    const QString SavedLanguage = LanguageCode;
    LanguageCode = QStringLiteral("English");
    UserId = QStringLiteral("ADMIN");
    {
      Tdm Dm(F.Options());
      Dm.ConnectMCOM();
      if (!Dm.ConnectDatabase()) throw std::runtime_error("the ledger template did not open");
      Dm.ExecSQL(Dm.dbKRV,
                 "UPDATE Company SET CURCODE = 'HKD', STARTDATE = DATE '2018-01-01', ENDDATE = DATE '2018-12-31'");
      AddPeriodsOf2018(Dm);
      Dm.CheckAcChart();
      if (Responder.Keys() != QStringList{"AppendAC"} || Responder.AnswersLeft() != 0)
        throw std::runtime_error("the chart check asked something else: " +
                                 Responder.Keys().join(",").toStdString());
      if (!ledger_check::LedgerProblems(Dm).empty()) throw std::runtime_error("the ledger template is unsound");
      rights_test::CloseTemplate(Dm);
    }
    LanguageCode = SavedLanguage;
    UserId.clear();
  });
  return Made;
}

class LedgerCompany : public rights_test::Company {
 protected:
  const fs::path& Template() override { return LedgerTemplatePath(); }
  void SetUp() override {
    ProgramEdition = QStringLiteral("KRV");
    UserId = QStringLiteral("ADMIN");
    rights_test::Company::SetUp();
  }
  // The books as the journal has them.
  void ExpectBooksBalance() {
    const std::vector<std::string> Problems = ledger_check::LedgerProblems(*Dm);
    std::string All;
    for (const std::string& P : Problems) All += P + "\n";
    EXPECT_TRUE(Problems.empty()) << All;
  }
};

}  // namespace ledger_test
