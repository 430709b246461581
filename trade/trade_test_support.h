#pragma once

// A company made by the program's own creating script, its main data module
// connected and the trade-document data module made on it, as at start-up.

#include <gtest/gtest.h>

#include <memory>

#include "core/base/app_globals.h"
#include "core/company/rights_test_support.h"
#include "platform/data/fields.h"
#include "platform/ui/scripted_responder.h"
#include "trade/trade_data_module.h"

namespace trade_test {

class TradeCompany : public rights_test::Company {
 protected:
  void SetUp() override {
    rights_test::Company::SetUp();
    Vnt = std::make_unique<TdmVNT>(*Dm);
    CompanyTaxType.clear();
    InsertingItemLine = ImportingData = CopyingDocument = UpdatingUnitPrices = false;
    Responder.Clear();
  }
  void TearDown() override {
    Vnt.reset();
    CompanyTaxType.clear();
    InsertingItemLine = ImportingData = CopyingDocument = UpdatingUnitPrices = false;
    rights_test::Company::TearDown();
  }
  // A statement on the company database (dbUNO shares its tables).
  void Exec(const QString& Sql) { Dm->ExecSQL(Dm->dbKRV, Sql); }

  TScriptedResponder Responder;
  std::unique_ptr<TdmVNT> Vnt;
};

// An entry window that is or is not on screen and records what the rules
// asked of it.
struct FakeEntryForm : TTradeEntryForm {
  bool Shown = true;
  QStringList Focused;
  int Repriced = 0;
  bool Showing() const override { return Shown; }
  void FocusControl(const QString& Name, int) override { Focused << Name; }
  void UpdateUnitPrice() override { ++Repriced; }
};

}  // namespace trade_test
