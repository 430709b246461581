/*
 * Google Test fixture that puts a till data module on top of the ledger fixture's company. SetUp
 * resets the shared globals, inserts the stock and member rows and calls OpenPos; a test then
 * drives the memo with NewMemo, Scan and Tender and reads it back with Cm and CmText. Value, Dump
 * and ExpectSound look past the till at the database, through Dm. Pos is built on *Dm, so it is
 * released before Dm is reopened or torn down.
 */
#pragma once

// A company with its books set up (core/books/ledger_test_support.h), a few
// stock items of the four kinds and a member, and the till's data module
// with the memo tables opened and linked as the till opens them.

#include <gtest/gtest.h>

#include <memory>

#include "core/base/app_globals.h"
#include "core/books/ledger_test_support.h"
#include "core/books/stock_party_check.h"
#include "engine/foundation/fault_file.h"
#include "platform/data/fields.h"
#include "platform/ui/scripted_responder.h"
#include "pos/pos_data_module.h"

namespace memo_test {

class MemoCompany : public ledger_test::LedgerCompany {
 protected:
  void SetUp() override {
    LedgerCompany::SetUp();
    // A fatal assertion in the base SetUp leaves only that function, so without this check the
    // inserts would run on a company that was never set up.
    if (HasFatalFailure()) return;
    // These globals outlive a single test. Left set, ImportingData would make UpdateCmDiscount and
    // UpdateCmTax return without doing anything.
    InsertingItemLine = ImportingData = false;
    CompanyTaxType.clear();
    TaxBeforeDiscount = false;
    // code, type, price, average cost, opening, taxable, breaks, min price
    Exec("INSERT INTO Stock (StockCode, STOCKTYPE, EName, ESMALLUNIT, RUNITPRICE, AVAGEPURPRICE, StandardCost, "
         "SPURPRICE, OPENINGQTY, OnHandQty, SalesTax, DISCQTY1, DISCQTY2, DISCQTY3, DISCQTY4, DISCRATE1, "
         "DISCRATE2, DISCRATE3, DISCRATE4, MINPRICE, MAXPRICE) VALUES "
         "('P1', 'P', 'Pen', 'PCS', 10, 6, 5, 7, 100, 100, TRUE, 10, 20, 0, 0, 5, 8, 0, 0, 0, 0), "
         "('S1', 'S', 'Repair', 'JOB', 45.5, 0, 0, 0, 0, 0, TRUE, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), "
         "('W1', 'W', 'Frame', 'PCS', 20, 12, 12, 12, 50, 50, FALSE, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), "
         "('M1', 'M', 'Paper', 'REAM', 3.33, 2, 2, 2, 40, 40, TRUE, 0, 0, 0, 0, 0, 0, 0, 0, 10, 0)");
    // The rate of 12 differs from both of P1's rates, 5 and 8, so a discount seen in a test can be
    // traced to its source.
    Exec("INSERT INTO VIP (MCode, EName, DISCRATE) VALUES ('V1', 'Member', 12)");
    OpenPos();
  }
  void TearDown() override {
    // The till goes first, while the data module it refers to still stands.
    Pos.reset();
    InsertingItemLine = ImportingData = false;
    CompanyTaxType.clear();
    TaxBeforeDiscount = false;
    LedgerCompany::TearDown();
  }
  void OpenPos() {
    // Without this, make_unique would build the new till while the old one was still open on the
    // same data module.
    Pos.reset();
    Pos = std::make_unique<TdmPOS>(*Dm);
    Pos->UpdateGl = true;
    // A fixed day keeps the results the same whenever the tests run.
    Pos->WorkingDate = EncodeDate(2018, 3, 15);
    Pos->OpenMemoTables();
    Responder.Clear();
  }
  // The company on the file layer's fault seam, the till opened again.
  void OnFaultSeam() {
    Pos.reset();
    // The session keeps a pointer to Files, which is a fixture member and so is still there for
    // the rest of the test.
    Reopen([&](Tdm& D) { D.VODSessionKRV.DatabaseFiles = &Files; });
    // This is a new TdmPOS: options a test set on the earlier one are gone and must be set again
    // after this call.
    OpenPos();
  }
  void Exec(const QString& Sql) { Dm->ExecSQL(Dm->dbKRV, Sql); }
  // Gives the first column of the first row. No row and a NULL both come back as 0, so a test
  // cannot tell a missing record from a zero amount with it.
  double Value(const QString& Sql) {
    TVODQuery Q;
    Q.SetSessionName(Dm->dbKRV.SessionName());
    Q.SetDatabaseName(Dm->dbKRV.DatabaseName());
    Q.SetSQLText(Sql);
    Q.Open();
    const double V = Q.Eof() || Q.Fields()[0]->IsNull() ? 0 : Q.Fields()[0]->AsFloat();
    Q.Close();
    return V;
  }
  // What every table the save writes holds, as text, to compare whole.
  QStringList Dump() {
    // Rows of all the statements go into one list, without table names. A change in a column not
    // selected below passes unnoticed, so a column the comparison must cover has to be added
    // there.
    QStringList All;
    for (const char* Sql :
         {"SELECT SqNo, BillNo, Status, ItemTotal, Deposit, ForPaid, Paid FROM cm ORDER BY SqNo",
          "SELECT SqNo, JnlNo, BillNo, ForPayAmt, PayAmt FROM cmp ORDER BY SqNo",
          "SELECT SqNo, ItemNo, BillNo, StockCode, Qty, NetItemAmt FROM cmitem ORDER BY SqNo, ItemNo",
          "SELECT SqNo, ItemNo, BillNo, CardType, PaidAmt FROM cmpaid ORDER BY SqNo, ItemNo",
          "SELECT SqNo, ItemNo, StockCode, Qty, NetAmt FROM StockJnl ORDER BY SqNo, ItemNo",
          "SELECT SqNo, ItemNo, AcCode, Dr, Cr FROM Jnl ORDER BY SqNo, ItemNo",
          "SELECT AcCode, CurBal FROM AcChart ORDER BY AcCode",
          "SELECT AcCode, Period, CurBal, YTDBal FROM AcBal ORDER BY AcCode, Period",
          "SELECT StockCode, OnHandQty FROM Stock ORDER BY StockCode", "SELECT UNo, SqNo FROM UNo ORDER BY UNo",
          "SELECT CMNO FROM SystemNo"}) {
      TVODQuery Q;
      Q.SetSessionName(Dm->dbKRV.SessionName());
      Q.SetDatabaseName(Dm->dbKRV.DatabaseName());
      Q.SetSQLText(QString::fromLatin1(Sql));
      Q.Open();
      for (Q.First(); !Q.Eof(); Q.Next()) {
        QStringList Row;
        for (int I = 0; I < Q.Fields().Count(); ++I) Row << Q.Fields()[I]->AsString();
        All << Row.join('|');
      }
      Q.Close();
    }
    return All;
  }
  // The books, the stock quantities and the memo's own rows all agree.
  void ExpectSound() {
    ExpectBooksBalance();
    // Comparing with an empty list, rather than testing for emptiness, makes a failure print the
    // messages found.
    EXPECT_EQ(stock_party_check::CheckStockAndParties(*Dm), QStringList{});
  }

  // Driving the memo as the till does.
  void NewMemo() { Pos->taCm.Append(); }
  // Meant to follow NewMemo, which starts the memo that the line is added to.
  void Scan(const QString& Code, double Qty) {
    Pos->taCMItem.Append();
    Pos->taCMItem.FieldByName("StockCode")->SetAsString(Code);
    Pos->taCMItem.FieldByName("Qty")->SetAsFloat(Qty);
    Pos->taCMItem.Post();
  }
  void Tender(const QString& Code, double ForPaid, double Paid = 0) {
    Pos->taCmPay.Append();
    Pos->taCmPay.FieldByName("CardType")->SetAsString(Code);
    Pos->taCmPay.FieldByName("ForPaidAmt")->SetAsFloat(ForPaid);
    // Paid is written after ForPaidAmt so that it replaces whatever the till put there. Its
    // default of 0 means leave the till's own PaidAmt alone, so a PaidAmt of 0 cannot be forced
    // through this helper.
    if (Paid != 0) Pos->taCmPay.FieldByName("PaidAmt")->SetAsFloat(Paid);
    Pos->taCmPay.Post();
  }
  // Reads the current record, so calculated fields such as NetAmt and Balance can be asked for as
  // well as stored ones.
  double Cm(const char* Name) { return Pos->taCm.FieldByName(QString::fromLatin1(Name))->AsFloat(); }
  QString CmText(const char* Name) { return Pos->taCm.FieldByName(QString::fromLatin1(Name))->AsString(); }

  TScriptedResponder Responder;
  TVODFaultFileManager Files;
  std::unique_ptr<TdmPOS> Pos;
};

}  // namespace memo_test
