#pragma once

// Company A's documents, saved and posted through the data modules,
// exported whole and merged into company B, which has A's master files and
// none of its documents; B is then read back by SQL of its own. Shared by
// the merge's tests, the audit after a merge and the wizard's lists of what
// a merge brought.
//
//   class MyTest : public merge_documents_test::MergeDocumentsTest {};
//   TEST_F(MyTest, X) { AddHistory(); Export(); BecomeB(); Merge(); ... }

#include <gtest/gtest.h>

#include <QFileDialog>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>

#include "accounting/accounting_data_module.h"
#include "core/company/company_test_support.h"
#include "core/company/data_module.h"
#include "engine/components/query.h"
#include "exchange/export_data.h"
#include "exchange/merge/merge_import.h"
#include "platform/ui/db_date_edit.h"
#include "trade/trade_books_test_support.h"

namespace merge_documents_test {

namespace fs = std::filesystem;
using trade_books_test::EachRow;

inline QString Q(const fs::path& P) { return QString::fromStdString(P.string()); }
inline std::string J(const QStringList& L) { return L.join("\n").toStdString(); }

inline TDateTime Day(int Y, int M, int D) { return EncodeDate(Y, M, D); }

inline const char* const kHeaders[] = {"sa", "po", "so", "quot", "vi", "vr", "si", "sr", "dn", "tv", "cp", "vp"};
inline const char* const kLines[] = {"saitem", "poitem", "soitem", "quotitem", "viitem",
                                     "vritem", "siitem", "sritem", "dnitem"};

class MergeDocumentsTest : public trade_books_test::TradeBooks {
 protected:
  void SetUp() override {
    TradeBooks::SetUp();
    if (HasFatalFailure()) return;
    Source = F.Root / "Export" / "A";
    OpenAccounting();
  }
  void TearDown() override {
    Kld.reset();
    TradeBooks::TearDown();
  }

  void OpenAccounting() {
    Kld = std::make_unique<TdmKLD>(*Dm);
    Kld->taTV.Open();
    Kld->OpenTVItemTable();
    Kld->taCP.Open();
    Kld->taVP.Open();
    Kld->OpenCPItemTable();
    Kld->OpenVPItemTable();
    Kld->taInvPaidItem.Open();
    Dm->taUnpayInv.Open();
    Dm->taUNo.Open();
  }

  // A document of kind K through the trade module: its lines are (stock,
  // quantity, price in the document's currency).
  void Save(TTradeKind K, const QString& BillNo, const QString& MCode,
            std::vector<std::tuple<const char*, double, double>> Lines, double Rate = 1,
            TDateTime Date = Day(2018, 3, 15)) {
    NewDocument(K, BillNo, MCode, Rate);
    TVODTable& H = Vnt->Header(K);
    H.FieldByName("BillDate")->SetAsDateTime(Date);
    if (Rate != 1) H.FieldByName("CurCode")->SetAsString("USD");
    double Total = 0;
    for (const auto& [Code, Qty, Price] : Lines) {
      AddLine(K, Code, Qty, Price);
      Total += Qty * Price;
    }
    Vnt->UpdateItemTotal(K);
    H.Post();
  }

  QString Account(int Nth) {
    QStringList Codes;
    EachRow(*Dm, "SELECT AcCode FROM AcChart WHERE DetailAc = TRUE ORDER BY AcCode",
            [&](TDataSet& R) { Codes << R.Fields()[0]->AsString(); });
    return Codes.value(Nth);
  }

  void SaveVoucher(const QString& JnlNo, double Amount) {
    Kld->LinkJournal();
    Kld->taTV.Append();
    Kld->taTV.FieldByName("JNLNO")->SetAsString(JnlNo);
    Kld->taTV.FieldByName("JNLDATE")->SetAsDateTime(Day(2018, 4, 2));
    for (const auto& [Code, Dr, Cr] : {std::tuple{Account(0), Amount, 0.0}, std::tuple{Account(1), 0.0, Amount}}) {
      Kld->taTVItem.Append();
      Kld->taTVItem.FieldByName("AcCode")->SetAsString(Code);
      Kld->taTVItem.FieldByName("Dr")->SetAsFloat(Dr);
      Kld->taTVItem.FieldByName("Cr")->SetAsFloat(Cr);
      Kld->taTVItem.Post();
    }
    Kld->PostTV();
    Kld->UnlinkJournal();
  }

  // A payment of kind K paying ForPay on the bill.
  void SavePayment(TKldKind K, const QString& JnlNo, const QString& MCode, const QString& BillNo, double ForPay) {
    TVODTable& H = Kld->Header(K);
    H.Append();
    H.FieldByName("JnlNo")->SetAsString(JnlNo);
    H.FieldByName("JnlDate")->SetAsDateTime(Day(2018, 4, 10));
    H.FieldByName("MCode")->SetAsString(MCode);
    const QString Currency = MCode == "V1" ? "USD" : "HKD";
    H.FieldByName("CurCode")->SetAsString(Currency);
    H.FieldByName("CurRate")->SetAsFloat(Currency == "USD" ? 7.8 : 1);
    TVODTable& W = Kld->WorkTable(K);
    TVODTable& Bill = Dm->taUnpayInv;
    Bill.Refresh();
    ASSERT_TRUE(Bill.FindKey({Variant(BillNo.toStdU16String())})) << BillNo.toStdString();
    W.Append();
    for (const char* N : {"ItemTotal", "ForItemTotal", "CurRate", "Paid", "ForPaid"})
      W.FieldByName(N)->SetAsFloat(Bill.FieldByName(N)->AsFloat());
    for (const char* N : {"BillNo", "CurCode", "Salesman", "MCode"})
      W.FieldByName(N)->SetAsString(Bill.FieldByName(N)->AsString());
    for (const char* N : {"Pay", "ForPay", "JnlPay", "ForJnlPay", "ExchangeAmt"}) W.FieldByName(N)->SetAsFloat(0);
    W.FieldByName("ForJnlPay")->SetAsFloat(ForPay);
    W.Post();
    Kld->PostPayment(K);
  }

  // Company A's history: every trade kind, some in US dollars, a voucher,
  // a customer and a vendor payment.
  void AddHistory() {
    Save(tkSa, "SA1", "", {{"A", 4, 0}});
    Save(tkPo, "PO1", "V1", {{"A", 6, 2}, {"B", 3, 1}}, 7.8);
    Save(tkSo, "SO1", "C1", {{"A", 2, 5}});
    Save(tkQuot, "QT1", "C1", {{"B", 1, 9}});
    Save(tkVi, "VI1", "V1", {{"A", 5, 2}, {"SV", 1, 3}}, 7.8);
    Save(tkVr, "VR1", "V1", {{"A", 1, 2}}, 7.8);
    Save(tkSi, "SI1", "C1", {{"A", 3, 10}, {"B", 1, 4}});
    Save(tkSi, "SI2", "C1", {{"A", 1, 12}});
    Save(tkSr, "SR1", "C1", {{"A", 1, 10}});
    Save(tkDn, "DN1", "C1", {{"A", 2, 0}});
    SaveVoucher("TV1", 250);
    SavePayment(kkCP, "CP1", "C1", "SI1", 20);
    SavePayment(kkVP, "VP1", "V1", "VI1", 4);
  }

  // The till's memos and receipts as a till writes them: one in the home
  // currency paid in part, one in dollars dated ForeignDate, a void one, and
  // a receipt paying the rest of the first.
  void AddMemos(const char* ForeignDate = "2017-06-01") {
    const QString Foreign = QString::fromLatin1(ForeignDate);
    for (const QString& Sql : QStringList{
        "INSERT INTO cm (SqNo, BillNo, BillDate, Status, Void, Hold, CurCode, CurRate, ItemTotal, ForItemTotal, "
        "Deposit, ForDeposit, Paid, ForPaid, ProductAmt, ForProductAmt, ModifiedDate) VALUES "
        "('M1', 'CM1', DATE '2018-05-05', 'P', FALSE, FALSE, 'HKD', 1, 20, 20, 15, 15, 15, 15, 20, 20, " +
            Stamp("2018-05-05 10:00:00") + "), ('M2', 'CM2', DATE '" + Foreign +
            "', 'P', FALSE, FALSE, 'USD', 7.8, 78, 10, 78, 10, 78, 10, 78, 10, TIMESTAMP '" + Foreign +
            " 10:00:00'), ('M3', 'CM3', DATE '2018-05-07', 'V', TRUE, FALSE, 'HKD', 1, 9, 9, 0, 0, 0, 0, 9, 9, " +
            Stamp("2018-05-07 10:00:00") + ")",
        "INSERT INTO cmitem (SqNo, ItemNo, BillNo, StockCode, Qty, UnitPrice, ForUnitPrice, NetItemAmt, Void, ItemDisc, "
        "ItemDiscAmt, ForItemDiscAmt) VALUES ('M1', 1, 'CM1', 'A', 2, 10, 10, 20, FALSE, 0, 0, 0), "
        "('M2', 1, 'CM2', 'A', 1, 78, 10, 78, FALSE, 0, 0, 0), ('M3', 1, 'CM3', 'B', 1, 9, 9, 9, FALSE, 0, 0, 0)",
        "INSERT INTO cmpaid (SqNo, ItemNo, BillNo, CardType, CurCode, CurRate, PaidAmt, ForPaidAmt) VALUES "
        "('M1', 1, 'CM1', 'CASH', 'HKD', 1, 15, 15), ('M2', 1, 'CM2', 'CASH', 'USD', 7.8, 78, 10), "
        "('R1', 1, 'CM1', 'CASH', 'HKD', 1, 5, 5)",
        "INSERT INTO cmp (SqNo, JnlNo, JnlDate, BillNo, BillDate, MCode, CurCode, CurRate, ItemTotal, ForItemTotal, "
        "Paid, ForPaid, PayAmt, ForPayAmt, ModifiedDate) VALUES ('R1', 'RC1', DATE '2018-05-06', 'CM1', "
        "DATE '2018-05-05', '', 'HKD', 1, 20, 20, 15, 15, 5, 5, " + Stamp("2018-05-06 10:00:00") + ")",
    })
      Exec(Sql);
  }

  void Export() {
    TScriptedResponder Answers;
    Answers.Answer(mrYes);
    Answers.Answer(mrOk);
    TfmExport W;
    W.show();
    W.wwDBDTFromDate->SetDate(Day(1900, 1, 1));
    W.wwDBDTToDate->SetDate(Now());
    W.edDirectory->setText(Q(Source));
    W.BitBtnStart->click();
    ASSERT_EQ(Answers.Keys().value(0), "ExportData");
    ASSERT_TRUE(fs::exists(Source / "company.VODTbl"));
  }

  // Company B: the same company as it was before A's documents.
  void BecomeB() {
    Kld.reset();
    Postings.reset();
    Vnt.reset();
    Dm.reset();
    fs::remove_all(F.Data);
    TradeBooks::SetUp();
    OpenAccounting();
  }

  struct TResult {
    QStringList Log;
    QStringList Keys;
    QStringList Texts;  // of the messages shown, in their order
    bool ButtonsEnabled = false;
  };
  TResult Merge(const std::vector<TModalResult>& Answers = {mrYes},
                const std::function<void(TfmImport&)>& After = {}) {
    TScriptedResponder Responder;
    for (TModalResult A : Answers) Responder.Answer(A);
    TfmImport W;
    W.show();
    W.RunOpenDialog = [&](QFileDialog& D) {
      D.selectFile(Q(Source / "company.VODTbl"));
      return int(QDialog::Accepted);
    };
    W.BitBtnStart->click();
    TResult R;
    for (int I = 0; I < W.ListBox1->count(); ++I) R.Log << W.ListBox1->item(I)->text();
    R.Keys = Responder.Keys();
    for (const TMessageRequest& M : Responder.Messages()) R.Texts << M.Text;
    R.ButtonsEnabled = W.BitBtnStart->isEnabled() && W.BitBtnClose->isEnabled();
    if (After) After(W);
    EXPECT_FALSE(ImportingData);
    EXPECT_FALSE(Dm->NoChecking);
    EXPECT_EQ(W.ProgressBar2->value(), 0);
    return R;
  }

  // The rows of a statement, each as its columns' text but those named.
  QStringList Rows(const QString& Sql, const QSet<QString>& Without = {"SQNO"}) {
    QStringList Out;
    EachRow(*Dm, Sql, [&](TDataSet& R) {
      QStringList Row;
      for (int I = 0; I < R.Fields().Count(); ++I)
        if (!Without.contains(R.Fields()[I]->FieldName().toUpper()))
          Row << R.Fields()[I]->FieldName() + "=" + R.Fields()[I]->AsString();
      Out << Row.join('|');
    });
    return Out;
  }
  QString One(const QString& Sql) {
    QString V;
    EachRow(*Dm, Sql, [&](TDataSet& R) { V = R.Fields()[0]->AsString(); });
    return V;
  }

  // What B is compared with A by.
  std::map<QString, QStringList> Books() {
    std::map<QString, QStringList> B;
    for (const char* T : kHeaders) {
      const bool ByJournalNo = QString(T) == "tv" || QString(T) == "cp" || QString(T) == "vp";
      B[T] = Rows(QStringLiteral("SELECT * FROM %1 ORDER BY %2").arg(T, ByJournalNo ? "JnlNo" : "BillNo"));
    }
    // The trade module's line rule clears an imported purchase-order
    // line's Taxable, as it does for one without a stock code.
    for (const char* T : kLines)
      B[T] = Rows(QStringLiteral("SELECT * FROM %1 ORDER BY BillNo, ItemNo").arg(T),
                  QString(T) == "poitem" ? QSet<QString>{"SQNO", "TAXABLE"} : QSet<QString>{"SQNO"});
    B["tvjnl"] = Rows("SELECT * FROM Jnl WHERE Source = 'TV' ORDER BY JnlNo, ItemNo");
    B["paid"] = Rows("SELECT * FROM InvPaidItem ORDER BY JnlNo, ItemNo");
    B["stock"] = Rows("SELECT StockCode, OnHandQty, POQTY, SOQTY FROM Stock ORDER BY StockCode");
    // A bill carries the time it was posted here.
    B["bills"] = Rows("SELECT * FROM InvUnpay ORDER BY BillNo", {"SQNO", "MODIFIEDDATE"});
    B["ledger"] = Rows("SELECT AcCode, AcPeriod, SUM(Dr), SUM(Cr) FROM Jnl GROUP BY AcCode, AcPeriod ORDER BY AcCode, "
                       "AcPeriod");
    B["stockjnl"] = Rows("SELECT Reason, StockCode, SUM(Qty) FROM StockJnl GROUP BY Reason, StockCode ORDER BY "
                         "Reason, StockCode");
    return B;
  }
  double Number(const QString& Sql) { return One(Sql).toDouble(); }

  // A statement on the export folder, as another session reads it.
  void InSource(const QStringList& Statements) {
    TVODSession Session;
    TVODDatabase Db;
    CopyEngineSettings(Dm->VODSessionKRV, Session);
    Session.SetSessionName("MergeSource");
    Session.SetLocalConfigPath(Q(Source) + "/");
    Db.SetSessionName("MergeSource");
    Db.SetDatabaseName("dbSource");
    Db.SetDatabase("DefaultDB");
    Db.Open();
    for (const QString& Sql : Statements) {
      TVODQuery Query;
      Query.SetSessionName("MergeSource");
      Query.SetDatabaseName("dbSource");
      Query.SetSQLText(Sql);
      Query.ExecSQL();
    }
    Db.Close();
    Session.Close();
  }
  // Deletes a saved document of the trade module with everything it
  // posted.
  void Delete(TTradeKind K, const char* BillNo) {
    TVODTable& H = Vnt->Header(K);
    H.Refresh();
    ASSERT_TRUE(H.Locate("BillNo", Variant(QString::fromLatin1(BillNo).toStdU16String()), {})) << BillNo;
    H.Delete();
  }
  void DeletePayment(TKldKind K, const char* JnlNo) {
    TVODTable& H = Kld->Header(K);
    H.Refresh();
    ASSERT_TRUE(H.Locate("JnlNo", Variant(QString::fromLatin1(JnlNo).toStdU16String()), {})) << JnlNo;
    Kld->DeletePayment(K);
  }
  void DeleteVoucher(const char* JnlNo) {
    Kld->LinkJournal();
    TVODTable& H = Kld->taTV;
    H.Refresh();
    ASSERT_TRUE(H.Locate("JNLNO", Variant(QString::fromLatin1(JnlNo).toStdU16String()), {})) << JnlNo;
    Kld->DeleteTV();
    Kld->UnlinkJournal();
  }
  QString Stamp(const char* Iso) { return QStringLiteral("TIMESTAMP '%1'").arg(Iso); }
  // The program file of the other edition beside this one, or not.
  void Beside(const char* File, bool On) {
    if (On)
      std::ofstream(F.Program / File) << "";
    else
      fs::remove(F.Program / File);
  }

  std::unique_ptr<TdmKLD> Kld;
  fs::path Source;
};

inline QStringList StepLog(const QString& Heading, int Modified, int New) {
  return {Heading, QString("Total modified record: %1").arg(Modified), QString("Total new record: %1").arg(New),
          "-------------------"};
}

}  // namespace merge_documents_test
