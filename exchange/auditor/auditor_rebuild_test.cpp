#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <cerrno>
#include <fstream>
#include <functional>
#include <map>
#include <tuple>
#include <vector>

#include "accounting/accounting_data_module.h"
#include "engine/foundation/fault_file.h"
#include "exchange/auditor/auditor.h"
#include "pos/pos_data_module.h"
#include "trade/trade_books_test_support.h"

namespace {

using trade_books_test::EachRow;
using trade_books_test::TradeBooks;

// Every table the audit derives or a rebuild writes, row by row with every
// column but the modification stamps and revision counters (which saves
// may move), rows sorted.
const char* const kDerived[] = {"UNo",    "Jnl",   "StockJnl", "InvUnpay", "InvPaidItem", "AcBal", "AcChart", "Client",
                                "Stock",  "SoItem", "So",      "PoItem",   "Po",          "CM",    "CMP",     "Vi",
                                "Vr",     "Si",    "Sr",       "Sa",       "CP",          "VP",    "cmpaid"};

// A company with a history entered as the windows enter it: a purchase
// order received in part, vendor invoices (one in dollars) and a return, a
// stock adjustment, sales invoices and a return saved through the trade
// module, a client and a vendor payment, a voucher, paid, open and void
// memos and a memo receipt.
class Rebuild : public TradeBooks {
 protected:
  void SetUp() override {
    TradeBooks::SetUp();
    std::ofstream(F.Program / "krv") << "";
    Kld = std::make_unique<TdmKLD>(*Dm);
    Exec("UPDATE Stock SET RUNITPRICE = 20, AVAGEPURPRICE = 8 WHERE StockCode = 'A'");
    Exec("UPDATE Stock SET RUNITPRICE = 15, AVAGEPURPRICE = 5 WHERE StockCode = 'B'");
  }
  void TearDown() override {
    Pos.reset();
    Kld.reset();
    TradeBooks::TearDown();
  }

  void Document(TTradeKind K, const char* BillNo, const char* Party,
                std::initializer_list<std::tuple<const char*, double, double>> Lines, double Rate = 1) {
    NewDocument(K, QString::fromLatin1(BillNo), QString::fromLatin1(Party), Rate);
    for (const auto& [Code, Qty, Price] : Lines) AddLine(K, QString::fromLatin1(Code), Qty, Price);
    if (K != tkSa) Vnt->UpdateItemTotal(K);
    Vnt->Header(K).Post();
  }
  // A vendor invoice of V2 receiving Qty of line ItemNo of PO-1, as the
  // copy command writes it.
  void Receive(const char* BillNo, double ItemNo, double Qty) {
    NewDocument(tkVi, QString::fromLatin1(BillNo), "V2");
    {
      FlagScope Copying(CopyingDocument, true);
      TVODTable& L = Vnt->taViItem;
      L.Append();
      L.FieldByName("StockCode")->SetAsString(ItemNo == 1 ? "A" : "B");
      L.FieldByName("Qty")->SetAsFloat(Qty);
      L.FieldByName("ForUnitPrice")->SetAsFloat(6);
      L.FieldByName("PONo")->SetAsString("PO-1");
      L.FieldByName("PoItemNo")->SetAsFloat(ItemNo);
      L.Post();
    }
    Vnt->UpdateItemTotal(tkVi);
    Vnt->taVi.Post();
  }
  void Payment(TKldKind K, const char* JnlNo, const char* Party, const char* Bill, double Pay) {
    TVODTable& H = Kld->Header(K);
    H.Append();
    H.FieldByName("JnlNo")->SetAsString(QString::fromLatin1(JnlNo));
    H.FieldByName("JnlDate")->SetAsDateTime(EncodeDate(2018, 3, 20));
    H.FieldByName("MCode")->SetAsString(QString::fromLatin1(Party));
    H.FieldByName("CurCode")->SetAsString("HKD");
    H.FieldByName("CurRate")->SetAsFloat(1);
    TVODTable& W = Kld->WorkTable(K);
    TVODTable& Bills = Dm->taUnpayInv;
    Bills.Refresh();
    ASSERT_TRUE(Bills.FindKey({Variant(QString::fromLatin1(Bill).toStdU16String())})) << Bill;
    W.Append();
    for (const char* N : {"ItemTotal", "ForItemTotal", "CurRate", "Paid", "ForPaid"})
      W.FieldByName(N)->SetAsFloat(Bills.FieldByName(N)->AsFloat());
    for (const char* N : {"BillNo", "CurCode", "Salesman", "MCode"})
      W.FieldByName(N)->SetAsString(Bills.FieldByName(N)->AsString());
    for (const char* N : {"Pay", "ForPay", "JnlPay", "ExchangeAmt"}) W.FieldByName(N)->SetAsFloat(0);
    W.FieldByName("ForJnlPay")->SetAsFloat(Pay);
    W.Post();
    Kld->PostPayment(K);
  }
  QString Memo(double Qty, double Cash, bool Void) {
    Pos->taCm.Append();
    Pos->taCMItem.Append();
    Pos->taCMItem.FieldByName("StockCode")->SetAsString("A");
    Pos->taCMItem.FieldByName("Qty")->SetAsFloat(Qty);
    Pos->taCMItem.Post();
    if (Void) Pos->taCm.FieldByName("Void")->SetAsBoolean(true);
    if (Cash != 0) {
      Pos->taCmPay.Append();
      Pos->taCmPay.FieldByName("CardType")->SetAsString("CASH");
      Pos->taCmPay.FieldByName("ForPaidAmt")->SetAsFloat(Cash);
      Pos->taCmPay.Post();
    }
    EXPECT_TRUE(Pos->SaveMemo()) << Responder.Keys().join(',').toStdString();
    return Pos->taCm.FieldByName("BillNo")->AsString();
  }

  void DriveHistory() {
    Document(tkPo, "PO-1", "V2", {{"A", 5, 6}, {"B", 2, 4}});
    Receive("VI-1", 1, 3);
    Document(tkVi, "VI-2", "V1", {{"A", 4, 10}, {"SV", 1, 5}}, 7.8);
    Document(tkVi, "VI-3", "V2", {{"B", 6, 4}});
    Document(tkVr, "VR-1", "V2", {{"B", 1, 4}});
    Document(tkSa, "SA-1", "", {{"B", 2, 4}, {"A", -1, 8}});
    Document(tkSi, "SI-1", "C1", {{"A", 3, 20}, {"B", 1, 15}});
    Document(tkSi, "SI-2", "C1", {{"B", 2, 15}});
    Document(tkSr, "SR-1", "C1", {{"A", 1, 20}});

    Kld->taTV.Open();
    Kld->OpenTVItemTable();
    Kld->LinkJournal();
    Dm->taUNo.Open();
    QStringList Accounts;
    EachRow(*Dm, "SELECT AcCode FROM AcChart WHERE DetailAc = TRUE ORDER BY AcCode",
            [&](TDataSet& R) { Accounts << R.Fields()[0]->AsString(); });
    ASSERT_GE(Accounts.size(), 2);
    Kld->taTV.Append();
    Kld->taTV.FieldByName("JNLNO")->SetAsString("TV-1");
    Kld->taTV.FieldByName("JNLDATE")->SetAsDateTime(EncodeDate(2018, 3, 21));
    for (const auto& [Code, Dr] : {std::pair{Accounts[0], 12.5}, std::pair{Accounts[1], -12.5}}) {
      Kld->taTVItem.Append();
      Kld->taTVItem.FieldByName("AcCode")->SetAsString(Code);
      Kld->taTVItem.FieldByName("Dr")->SetAsFloat(Dr > 0 ? Dr : 0);
      Kld->taTVItem.FieldByName("Cr")->SetAsFloat(Dr < 0 ? -Dr : 0);
      Kld->taTVItem.Post();
    }
    Kld->PostTV();
    Kld->UnlinkJournal();

    Kld->taCP.Open();
    Kld->taVP.Open();
    Kld->OpenCPItemTable();
    Kld->OpenVPItemTable();
    Kld->taInvPaidItem.Open();
    Dm->taUnpayInv.Open();
    Payment(kkCP, "CP-1", "C1", "SI-1", 40);
    Payment(kkVP, "VP-1", "V2", "VI-1", 10);

    Pos = std::make_unique<TdmPOS>(*Dm);
    Pos->UpdateGl = true;
    Pos->WorkingDate = EncodeDate(2018, 3, 15);
    Pos->OpenMemoTables();
    Paid = Memo(1, 20, false);
    Open = Memo(2, 0, false);
    Voided = Memo(1, 20, true);
    Pos->UnlinkMemoTables();
    Pos->OpenReceiptTables();
    Pos->taCMP.Append();
    Pos->taCMP.FieldByName("JnlNo")->SetAsString("PV000001");
    Pos->taCmSearch.Refresh();
    ASSERT_TRUE(Pos->taCmSearch.Locate("BillNo", Variant(Open.toStdU16String()), {}));
    Pos->ChooseCmpMemo(Pos->taCmSearch);
    Pos->taCmPay.Append();
    Pos->taCmPay.FieldByName("CardType")->SetAsString("CASH");
    Pos->taCmPay.FieldByName("ForPaidAmt")->SetAsFloat(15);
    Pos->taCmPay.Post();
    ASSERT_TRUE(Pos->SaveCmp()) << Responder.Keys().join(',').toStdString();
    Pos->UnlinkReceiptTables();
    // The audit brings its own till module in the back-office edition.
    Pos.reset();
    Responder.Clear();
  }

  QStringList Audit(std::function<void(const QString&)> OnStep = {}, bool CheckJnl = true) {
    TfmAuditor W;
    W.cbCheckJnl->setChecked(CheckJnl);
    W.cbJnl->setChecked(true);
    W.OnStep = std::move(OnStep);
    W.BitBtnOkClick();
    EXPECT_FALSE(Dm->dbKRV.InTransaction());
    return W.LogLines();
  }

  using TSnapshot = std::map<QString, QStringList>;
  TSnapshot Snapshot() {
    TSnapshot S;
    for (const char* Table : kDerived) {
      QStringList& Lines = S[QString::fromLatin1(Table)];
      EachRow(*Dm, QStringLiteral("SELECT * FROM ") + Table, [&](TDataSet& R) {
        QStringList Cells;
        for (int I = 0; I < R.Fields().Count(); ++I) {
          const TField* Fd = R.Fields()[I];
          const QString Name = Fd->FieldName().toLower();
          if (Name == u"modifieddate" || Name == u"modifiedby" || Name == u"revision") continue;
          Cells << Fd->FieldName() + "=" + Fd->AsString();
        }
        Lines << Cells.join(QLatin1Char('|'));
      });
      Lines.sort();
    }
    return S;
  }
  static std::string Differences(const TSnapshot& A, const TSnapshot& B) {
    std::string Out;
    for (const auto& [Table, Lines] : A) {
      const QStringList& Other = B.at(Table);
      for (const QString& L : Lines)
        if (!Other.contains(L)) Out += Table.toStdString() + " lost: " + L.toStdString() + "\n";
      for (const QString& L : Other)
        if (!Lines.contains(L)) Out += Table.toStdString() + " has: " + L.toStdString() + "\n";
    }
    return Out;
  }
  int Count(const QString& Sql) { return static_cast<int>(Scalar("SELECT COUNT(*) FROM " + Sql)); }
  // The log lines from the start text Start up to the completion text Done,
  // both left out; empty when either is missing.
  static QStringList Between(const QStringList& Log, const char* Start, const char* Done) {
    const int From = Log.indexOf(QString::fromUtf8(Start));
    const int To = Log.indexOf(QString::fromUtf8(Done), From + 1);
    if (From < 0 || To < 0) return {QStringLiteral("<missing>")};
    return Log.mid(From + 1, To - From - 1);
  }

  std::unique_ptr<TdmKLD> Kld;
  std::unique_ptr<TdmPOS> Pos;
  QString Paid, Open, Voided;
};

// The driven history is sound; an audit with every option keeps it so and
// a second changes nothing. Each break is put right by the next audit,
// those only a re-post can mend (a document's journal rows or stock
// movements gone) included.
TEST_F(Rebuild, EveryBreakIsPutRightAndASecondAuditChangesNothing) {
  DriveHistory();
  ASSERT_FALSE(HasFatalFailure());
  ExpectBooksAgree();
  // The documents were given their numbers here, not by the entry windows
  // that register them: the first audit registers them.
  const QStringList First = Audit();
  EXPECT_EQ(First.filter("Add missed bill number: ").size(), 12) << First.join('\n').toStdString();
  ExpectBooksAgree();
  const TSnapshot Right = Snapshot();
  EXPECT_GT(Count("Jnl WHERE Source = 'CM'"), 0) << "memos post to the ledger";
  const QStringList Second = Audit();
  EXPECT_EQ(Differences(Right, Snapshot()), "");
  // The number check shows only its twelve progress texts.
  EXPECT_EQ(Second.indexOf("-------------------"), 12) << Second.join('\n').toStdString();
  EXPECT_EQ(Second.last(), "Transaction audit was completed!");
  // No record failed.
  EXPECT_EQ(Between(Second, "Rebuilding vendor invoice's transaction...", "Vendor Invocie transactions have been rebuilt."),
            QStringList{});
  EXPECT_EQ(Between(Second, "Sales Memo transactions have been rebuilt.", "Sales Memo transactions have been rebuilt."),
            QStringList{});

  // Breaks of one group are put right by one audit.
  const std::vector<std::vector<const char*>> Breaks = {
      {"DELETE FROM UNo WHERE UNo = 'VI-2'",
       "INSERT INTO UNo (UNo, SqNo, Type) VALUES ('SI-9', 'X9', 'SI')",
       "UPDATE Client SET CURBAL = CURBAL + 5 WHERE MCode IN ('C1', 'V2')",
       "UPDATE InvUnpay SET Paid = 1, FullPaid = TRUE WHERE BillNo = 'SI-1'",
       "UPDATE PoItem SET ShipedQty = 0",
       "UPDATE Stock SET OnHandQty = 99 WHERE StockCode = 'A'",
       "UPDATE AcChart SET CurBal = CurBal + 1",
       "UPDATE AcBal SET CurBal = CurBal + 1, YTDBal = YTDBal - 1",
       "INSERT INTO Jnl (SqNo, ItemNo, JnlNo, AcCode, ACPeriod, Dr, Cr, Source) VALUES ('Q77', 1, 'TV77', 'Z1', "
       "'201803', 3, 0, 'TV')"},
      // Only the rebuild writes these again.
      {"DELETE FROM Jnl WHERE BillNo IN ('VI-2', 'SR-1', 'SA-1')",
       "DELETE FROM StockJnl WHERE BillNo IN ('VI-1', 'SI-1')",
       "DELETE FROM Jnl WHERE Source IN ('CP', 'VP')"},
      {"DELETE FROM Jnl WHERE Source = 'CM'",
       "DELETE FROM StockJnl WHERE Reason = 'CM'"},
  };
  for (const std::vector<const char*>& Group : Breaks) {
    SCOPED_TRACE(Group.front());
    for (const char* Break : Group) Exec(QString::fromUtf8(Break));
    Audit();
    EXPECT_EQ(Differences(Right, Snapshot()), "");
    ExpectBooksAgree();
  }
}

// The postings taken away behind the program's back, as when their files
// are replaced by an empty company's: the default audit names every
// document that lacks them and the journal row left without a document,
// moves no balance and says once that "Rebuild Transactions" is needed;
// the audit with it puts every figure back.
TEST_F(Rebuild, PostingsFoundMissingMoveNoBalance) {
  DriveHistory();
  ASSERT_FALSE(HasFatalFailure());
  Audit();
  const TSnapshot Right = Snapshot();
  // A voucher's rows and a payment's paid bills are its own lines, which
  // only a backup holds; the rest a rebuild posts again.
  for (const char* Sql : {"DELETE FROM Jnl WHERE Source <> 'TV'", "DELETE FROM StockJnl", "DELETE FROM InvUnpay",
                          "INSERT INTO Jnl (SqNo, ItemNo, JnlNo, AcCode, ACPeriod, Dr, Cr, Source) VALUES ('Q77', 1, "
                          "'TV77', 'Z1', '201803', 3, 0, 'TV')"})
    Exec(QString::fromLatin1(Sql));
  const TSnapshot Broken = Snapshot();

  TfmAuditor W;
  W.show();
  W.BitBtnOk->click();
  const QStringList Log = W.LogLines();
  const int From = static_cast<int>(Log.indexOf("The postings do not match the documents:"));
  ASSERT_GE(From, 0) << Log.join('\n').toStdString();
  for (const char* Line : {"     SI-1 has no open bill", "     VI-2 has no stock movements", "     VP-1 has no journal rows",
                           "     The journal rows of TV77 have no document",
                           "\"Rebuild Transactions\" is needed: the balances were left as they are.",
                           "\"Check Journal Transaction\" removes journal rows without a document."})
    EXPECT_TRUE(Log.contains(QString::fromUtf8(Line))) << Line << "\n" << Log.join('\n').toStdString();
  EXPECT_FALSE(Log.contains("Checking customer currenct balance..."));
  EXPECT_EQ(Log.last(), "Transaction audit was completed!");
  ASSERT_EQ(Responder.Keys(), QStringList{"PostingsIncomplete"});
  EXPECT_TRUE(Responder.Messages()[0].Text.endsWith(
      "documents lack their postings (the log lists them). The balances were left as they are: run the audit again "
      "with \"Rebuild Transactions\", or restore a backup for the lines only a backup holds."))
      << Responder.Messages()[0].Text.toStdString();
  EXPECT_EQ(Differences(Broken, Snapshot()), "");
  EXPECT_EQ(W.ProgressBar1->value(), W.ProgressBar1->maximum());
  // A payment without its paid bills is named as only a backup can mend.
  Exec("CREATE TABLE kept_paid AS SELECT * FROM InvPaidItem WITH DATA");
  Exec("DELETE FROM InvPaidItem WHERE JnlNo = 'VP-1'");
  W.BitBtnOk->click();
  EXPECT_TRUE(W.LogLines().contains("     VP-1 has no paid bills: only a backup holds them"))
      << W.LogLines().join('\n').toStdString();
  for (const char* Table : {"Client", "InvUnpay", "AcChart", "Stock"})
    EXPECT_EQ(Snapshot().at(Table), Broken.at(Table)) << Table;
  Exec("INSERT INTO InvPaidItem SELECT * FROM kept_paid WHERE JnlNo = 'VP-1'");
  Exec("DROP TABLE kept_paid");

  // The same window, the options ticked: every figure is back.
  Responder.Clear();
  W.cbJnl->setChecked(true);
  W.cbCheckJnl->setChecked(true);
  W.BitBtnOk->click();
  EXPECT_EQ(W.LogLines().indexOf("The postings do not match the documents:"), -1) << W.LogLines().join('\n').toStdString();
  EXPECT_TRUE(Responder.Messages().empty()) << Responder.Keys().join(',').toStdString();
  EXPECT_EQ(Differences(Right, Snapshot()), "");
  ExpectBooksAgree();
}

// A record whose posting fails is logged between its step's texts and
// keeps what it had; the records after it are rebuilt and the run goes on.
TEST_F(Rebuild, AFailingRecordIsLoggedAndTheOthersAreRebuilt) {
  DriveHistory();
  ASSERT_FALSE(HasFatalFailure());
  Audit();
  const TSnapshot Right = Snapshot();
  Exec("DELETE FROM Jnl WHERE BillNo IN ('VI-1', 'VI-2', 'VI-3')");
  Exec("DELETE FROM StockJnl WHERE BillNo = 'VI-2'");
  const TSnapshot Broken = Snapshot();
  // VI-2's journal rows are written again, then its stock fails.
  Vnt->Routines.PostStockJnl = [this](TTradeKind K) {
    Vnt->PostStockJnl(K);
    if (K == tkVi && Vnt->taVi.FieldByName("BillNo")->AsString() == "VI-2") throw Exception(u"disk full at VI-2");
  };
  const QStringList Log = Audit();
  EXPECT_EQ(Between(Log, "Rebuilding vendor invoice's transaction...", "Vendor Invocie transactions have been rebuilt."),
            QStringList{"disk full at VI-2"});
  EXPECT_EQ(Log.last(), "Transaction audit was completed!");
  EXPECT_EQ(Count("Jnl WHERE BillNo = 'VI-2'"), 0);
  EXPECT_EQ(Count("StockJnl WHERE BillNo = 'VI-2'"), 0);
  EXPECT_GT(Count("Jnl WHERE BillNo = 'VI-1'"), 0);
  EXPECT_GT(Count("Jnl WHERE BillNo = 'VI-3'"), 0);
  EXPECT_EQ(Snapshot().at("Vi"), Broken.at("Vi"));
  EXPECT_FALSE(InsertingItemLine);

  Vnt->Routines = Vnt->RealRoutines();
  Audit();
  EXPECT_EQ(Differences(Right, Snapshot()), "");
}

// Memos by their status and the ledger switch: void and opening memos lose
// their movements (and journal rows while the ledger is posted), every
// other ends "P" and is posted; without the back-office program beside
// this one, or without control accounts, the journal is left alone. Each
// edition runs the steps on its own till module.
TEST_F(Rebuild, MemosByStatusEditionAndLedgerSwitch) {
  DriveHistory();
  ASSERT_FALSE(HasFatalFailure());
  Audit();
  struct TCase {
    const char* Edition;
    bool Krv;
    bool Controls;
    bool Ledger;  // the memos' journal rows are written
  };
  const TCase Cases[] = {{"KRV", true, true, true},
                         {"QVS", true, true, true},
                         {"KRV", false, true, false},
                         {"QVS", true, false, false},
                         {"KRV", true, false, false}};
  QString Account;
  EachRow(*Dm, "SELECT AcCode FROM AcChart WHERE DetailAc = TRUE ORDER BY AcCode",
          [&](TDataSet& R) { Account = Account.isEmpty() ? R.Fields()[0]->AsString() : Account; });
  for (const TCase& C : Cases) {
    SCOPED_TRACE(std::string(C.Edition) + (C.Krv ? " krv" : "") + (C.Controls ? " controls" : ""));
    ProgramEdition = QString::fromLatin1(C.Edition);
    std::unique_ptr<TdmPOS> Application;
    if (ProgramEdition == u"QVS") Application = std::make_unique<TdmPOS>(*Dm);
    if (!C.Krv) std::filesystem::remove(F.Program / "krv");
    if (!C.Controls) Exec("CREATE TABLE acdef_kept AS SELECT * FROM acdef WITH DATA");
    // Posted memos lose their postings, the void one gets some back, the
    // open one a status of "X" that no save keeps. The journal check, which
    // would take the void memo's rows out by itself, is left off.
    Exec("DELETE FROM Jnl WHERE Source = 'CM'");
    Exec("DELETE FROM StockJnl WHERE Reason = 'CM' AND BillNo IN ('" + Paid + "', '" + Voided + "')");
    Exec("INSERT INTO StockJnl (SqNo, ItemNo, SItemNo, BillNo, StockCode, Reason, Qty, Signal) "
         "SELECT SqNo, 1, 0, BillNo, 'A', 'CM', 1, -1 FROM cm WHERE BillNo = '" + Voided + "'");
    Exec("INSERT INTO Jnl (SqNo, ItemNo, JnlNo, BillNo, AcCode, ACPeriod, Dr, Cr, Source) "
         "SELECT SqNo, 1, BillNo, BillNo, '" + Account + "', '201803', 0, 0, 'CM' FROM cm WHERE BillNo = '" + Voided +
         "'");
    Exec("UPDATE cm SET Status = 'X' WHERE BillNo = '" + Open + "'");
    // Without control accounts for the memo steps only: the documents
    // before them post as ever.
    const QStringList Log = Audit([&](const QString& Step) {
      if (C.Controls) return;
      if (Step == u"RebuildCm") Exec("DELETE FROM acdef");
      if (Step == u"RecalInvPayment") Exec("INSERT INTO acdef SELECT * FROM acdef_kept");
    }, false);
    if (!C.Controls) Exec("DROP TABLE acdef_kept");
    EXPECT_EQ(Log.count("Sales Memo transactions have been rebuilt."), 2);
    EXPECT_EQ(Between(Log, "Sales Memo transactions have been rebuilt.", "Sales Memo transactions have been rebuilt."),
              (QStringList{}));
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM cm WHERE Status = 'P'"), 2);
    EXPECT_EQ(Count("cm WHERE Status = 'V' AND BillNo = '" + Voided + "'"), 1);
    EXPECT_EQ(Count("StockJnl WHERE BillNo = '" + Voided + "'"), 0);
    EXPECT_EQ(Count("StockJnl WHERE BillNo = '" + Paid + "'"), 1);
    EXPECT_EQ(Count("StockJnl WHERE BillNo = '" + Open + "'"), 1);
    EXPECT_EQ(Count("Jnl WHERE Source = 'CM' AND BillNo = '" + Voided + "'"), C.Ledger ? 0 : 1);
    EXPECT_EQ(Count("Jnl WHERE Source = 'CM' AND BillNo = '" + Paid + "'") > 0, C.Ledger);
    if (Application) {
      EXPECT_EQ(dmPOS, Application.get());
    }
    EXPECT_FALSE(dmPOS != nullptr && dmPOS->UpdateGl);
    std::ofstream(F.Program / "krv") << "";
    Exec("DELETE FROM Jnl WHERE Source = 'CM' AND BillNo = '" + Voided + "'");
    Application.reset();
    ProgramEdition = QStringLiteral("KRV");
  }
  // An opening memo keeps its status and loses its movements.
  Exec("UPDATE cm SET Status = 'O' WHERE BillNo = '" + Open + "'");
  Audit();
  EXPECT_EQ(Count("cm WHERE Status = 'O'"), 1);
  EXPECT_EQ(Count("StockJnl WHERE BillNo = '" + Open + "'"), 0);
  EXPECT_EQ(Count("Jnl WHERE Source = 'CM' AND BillNo = '" + Open + "'"), 0);
}

// The costing method of the sales kinds comes from the preference, its
// first three letters, "AVG" when it is empty.
TEST_F(Rebuild, CostingMethodFromThePreference) {
  Exec("DELETE FROM Default");
  Exec("INSERT INTO Default (CoCode, PaperSize, ShowPrintDialog) VALUES ('SHOP1', '', FALSE)");
  for (const auto& [Preference, Method] : {std::pair{"", "AVG"}, std::pair{"STD", "STD"}, std::pair{"LPP", "LPP"}}) {
    SCOPED_TRACE(Preference);
    Exec(QStringLiteral("UPDATE Default SET StockCost = '%1'").arg(QLatin1String(Preference)));
    Vnt->StockCost = QStringLiteral("???");
    Audit();
    EXPECT_EQ(Vnt->StockCost.toStdString(), Method);
  }
}

// On the file layer's fault seam: a write failing anywhere in the vendor
// invoices' rebuild fails one record (logged, the walk going on) or the
// step; either way no transaction stays open, and a clean audit gives the
// books back whole.
class RebuildOnFaultSeam : public Rebuild {
 protected:
  // Outlives the data module, which the fixture's TearDown releases.
  TVODFaultFileManager Files;
};

TEST_F(RebuildOnFaultSeam, AFailedWriteTakesBackItsRecordOnly) {
  Postings.reset();
  Vnt.reset();
  Kld.reset();
  Reopen([&](Tdm& D) { D.VODSessionKRV.DatabaseFiles = &Files; });
  Vnt = std::make_unique<TdmVNT>(*Dm);
  Postings = std::make_unique<trade_books_test::PostingFaults>(*Vnt);
  Dm->OpenBillNoTable();
  Vnt->OpenItemTable();
  Kld = std::make_unique<TdmKLD>(*Dm);
  DriveHistory();
  ASSERT_FALSE(HasFatalFailure());
  Audit();
  const TSnapshot Right = Snapshot();
  Exec("DELETE FROM Jnl WHERE BillNo IN ('VI-1', 'VI-2', 'VI-3')");
  bool Through = false;
  int Logged = 0;
  for (int N = 1; !Through && N < 1 << 16; N *= 2) {
    SCOPED_TRACE(N);
    bool Failed = false;
    QStringList Log;
    {
      TfmAuditor W;
      W.cbJnl->setChecked(true);
      W.OnStep = [&](const QString& Step) {
        if (Step == u"RebuildVi")
          Files.FailAt(TVODFaultKind::fkWrite, N, EIO);
        else
          Files.ClearFaults();
      };
      try {
        W.BitBtnOkClick();
      } catch (const Exception&) {
        Failed = true;
      }
      Files.ClearFaults();
      Log = W.LogLines();
    }
    EXPECT_FALSE(Dm->dbKRV.InTransaction());
    EXPECT_FALSE(InsertingItemLine);
    EXPECT_EQ(Log.last(), "Transaction audit was completed!");
    const QStringList Errors =
        Between(Log, "Rebuilding vendor invoice's transaction...", "Vendor Invocie transactions have been rebuilt.");
    EXPECT_LE(Errors.size(), 1) << Errors.join('\n').toStdString();
    if (!Failed && Errors.isEmpty()) Through = true;
    if (!Failed && Errors.size() == 1) ++Logged;
  }
  EXPECT_TRUE(Through);
  EXPECT_GE(Logged, 1);
  Audit();
  EXPECT_EQ(Differences(Right, Snapshot()), "");
  ExpectBooksAgree();
}

}  // namespace
