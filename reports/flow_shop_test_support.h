#pragma once

// The shop a report flow drives once and whose reports its tests then read:
// the trade books' fixture kept by a test suite across its tests, with the
// reads those tests check figures by.

#include <gtest/gtest.h>

#include <QStringList>
#include <string>
#include <vector>

#include "trade/trade_books_test_support.h"

namespace report_test {

class TFlowShop : public trade_books_test::TradeBooks {
 public:
  using TradeBooks::Dm;
  using TradeBooks::ExpectBooksAgree;
  using TradeBooks::Responder;
  using TradeBooks::Scalar;

  void TestBody() override {}

  // The first column of a statement's rows.
  QStringList Column(const QString& Sql) {
    QStringList Out;
    trade_books_test::EachRow(*Dm, Sql, [&](TDataSet& R) { Out << R.Fields()[0]->AsString(); });
    return Out;
  }
  // The same as numbers, an empty value as 0.
  std::vector<double> Figures(const QString& Sql) {
    std::vector<double> Out;
    trade_books_test::EachRow(
        *Dm, Sql, [&](TDataSet& R) { Out.push_back(R.Fields()[0]->IsNull() ? 0.0 : R.Fields()[0]->AsFloat()); });
    return Out;
  }
  // What the program said, for a failed step's message.
  std::string Said() {
    QStringList Texts;
    for (const TMessageRequest& M : Responder.Messages()) Texts << M.Key + ": " + M.Text;
    return Texts.join(" | ").toStdString();
  }
};

// A suite whose tests share one shop, opened and driven through its history
// by the suite's static Drive (TSuite::Drive(TShop&)) when the first test
// asks for it.
template <class TSuite, class TShop>
class TDrivenOnce : public ::testing::Test {
 protected:
  static void TearDownTestSuite() {
    if (Made != nullptr) Made->Close();
    delete Made;
    Made = nullptr;
  }
  static TShop& S() {
    if (Made == nullptr) {
      Made = new TShop;
      Made->Open();
      TSuite::Drive(*Made);
    }
    return *Made;
  }
  static inline TShop* Made = nullptr;
};

}  // namespace report_test
