#pragma once

// A ledger company with the accounting data module's payment tables open,
// parties and open bills made as a posted invoice makes them (the bill row
// and the party's balance), helpers that enter payments through the work
// tables, and the checks of what payments posted.

#include <QStringList>
#include <map>

#include "accounting/accounting_test_support.h"
#include "core/books/stock_party_check.h"
#include "platform/ui/scripted_responder.h"

namespace kld_test {

// What payments leave: each payment's journal rows balance and its first
// row carries the sum of its lines' Pay; each bill holds its opening paid
// amount plus what its paid items paid, and is settled exactly when its
// foreign balance is within half a cent; each party owes its outstanding
// bills.
inline void ExpectPaymentsAgree(Tdm& Dm) {
  const QStringList Parties = stock_party_check::CheckStockAndParties(Dm);
  EXPECT_TRUE(Parties.isEmpty()) << Parties.join("; ").toStdString();
  std::map<QString, double> Pay, RowOne, Dr, Cr;
  ledger_check::ReadRows(Dm, "SELECT SqNo, Pay FROM InvPaidItem",
                         [&](TDataSet& Q) { Pay[Q.Fields()[0]->AsString()] += Q.Fields()[1]->AsFloat(); });
  ledger_check::ReadRows(Dm, "SELECT SqNo, ItemNo, Dr, Cr FROM Jnl WHERE Source IN ('CP', 'VP')", [&](TDataSet& Q) {
    const QString SqNo = Q.Fields()[0]->AsString();
    Dr[SqNo] += Q.Fields()[2]->AsFloat();
    Cr[SqNo] += Q.Fields()[3]->AsFloat();
    if (Q.Fields()[1]->AsFloat() == 1) RowOne[SqNo] = Q.Fields()[2]->AsFloat() + Q.Fields()[3]->AsFloat();
  });
  for (const auto& [SqNo, D] : Dr) {
    EXPECT_NEAR(D, Cr[SqNo], 0.001) << SqNo.toStdString();
    EXPECT_NEAR(RowOne[SqNo], std::abs(Pay[SqNo]), 0.001) << SqNo.toStdString();
  }
  std::map<QString, std::pair<double, double>> Items;
  ledger_check::ReadRows(Dm, "SELECT BillNo, Pay, ForPay FROM InvPaidItem", [&](TDataSet& Q) {
    Items[Q.Fields()[0]->AsString()].first += Q.Fields()[1]->AsFloat();
    Items[Q.Fields()[0]->AsString()].second += Q.Fields()[2]->AsFloat();
  });
  ledger_check::ReadRows(Dm, "SELECT BillNo, Paid, ForPaid, ForItemTotal, FullPaid, OPaid, ForOPaid FROM InvUnpay",
                         [&](TDataSet& Q) {
                           const QString Bill = Q.Fields()[0]->AsString();
                           EXPECT_NEAR(Q.Fields()[1]->AsFloat(), Q.Fields()[5]->AsFloat() + Items[Bill].first, 0.0001)
                               << Bill.toStdString();
                           EXPECT_NEAR(Q.Fields()[2]->AsFloat(), Q.Fields()[6]->AsFloat() + Items[Bill].second, 0.0001)
                               << Bill.toStdString();
                           const double Open = Q.Fields()[3]->AsFloat() - Q.Fields()[2]->AsFloat();
                           EXPECT_EQ(Q.Fields()[4]->AsBoolean(), Open >= -0.005 && Open <= 0.005) << Bill.toStdString();
                         });
}

class PaymentCompany : public VoucherCompany {
 protected:
  void SetUp() override {
    VoucherCompany::SetUp();
    OpenPayments();
  }
  void OpenPayments() {
    Kld->UnlinkJournal();
    Kld->taCP.Open();
    Kld->taVP.Open();
    Kld->OpenCPItemTable();
    Kld->OpenVPItemTable();
    Kld->taInvPaidItem.Open();
    Dm->taUnpayInv.Open();
  }

  double Value(const QString& Sql) {
    double V = 0;
    ledger_check::ReadRows(*Dm, Sql.toUtf8().constData(),
                           [&](TDataSet& Q) { V = Q.Fields()[0]->IsNull() ? 0 : Q.Fields()[0]->AsFloat(); });
    return V;
  }
  QString AcDef(const char* Name) {
    QString V;
    ledger_check::ReadRows(*Dm, "SELECT * FROM acdef",
                           [&](TDataSet& Q) { V = Q.FieldByName(QString::fromLatin1(Name))->AsString(); });
    return V;
  }
  void AddParty(const char* Code, const char* Type, const char* ArAp = "") {
    Dm->ExecSQL(Dm->dbKRV, QStringLiteral("INSERT INTO Client (MCode, EName, MTYPE, CURBAL, OPENINGBAL, CurCode, "
                                          "PAYTYPE, Terms, ARCode, APCode) VALUES ('%1', 'Party %1', '%2', 0, 0, "
                                          "'HKD', '1', 0, '%3', '%3')")
                               .arg(QLatin1String(Code), QLatin1String(Type), QLatin1String(ArAp)));
  }
  // An open bill of ForTotal in Cur at Rate, as an invoice's posting leaves
  // it: the bill row and the party owing its local total.
  void AddBill(const char* BillNo, const char* Party, double ForTotal, const char* Cur = "HKD", double Rate = 1) {
    TVODTable& Bill = Dm->taUnpayInv;
    if (!Bill.Active()) Bill.Open();
    const double Local = RoundMoney(ForTotal * Rate);
    Dm->dbKRV.StartTransaction();
    try {
      Bill.Append();
      Bill.FieldByName("BillNo")->SetAsString(QString::fromLatin1(BillNo));
      Bill.FieldByName("MCode")->SetAsString(QString::fromLatin1(Party));
      Bill.FieldByName("CurCode")->SetAsString(QString::fromLatin1(Cur));
      Bill.FieldByName("CurRate")->SetAsFloat(Rate);
      Bill.FieldByName("ForItemTotal")->SetAsFloat(ForTotal);
      Bill.FieldByName("ItemTotal")->SetAsFloat(Local);
      Bill.FieldByName("BillDate")->SetAsDateTime(Date("2018-02-01"));
      Bill.Post();
      Dm->UpdateClientBal(QString::fromLatin1(Party), QString(), Local, 0);
      Dm->dbKRV.Commit(true);
    } catch (...) {
      Dm->dbKRV.Rollback();
      throw;
    }
  }
  // A new payment (not saved) of JnlNo to Party.
  void NewPayment(TKldKind K, const char* JnlNo, const char* Party, const char* Cur = "HKD", double Rate = 1,
                  const char* Day = "2018-02-10") {
    TVODTable& H = Kld->Header(K);
    H.Append();
    H.FieldByName("JnlNo")->SetAsString(QString::fromLatin1(JnlNo));
    H.FieldByName("JnlDate")->SetAsDateTime(Date(QString::fromLatin1(Day)));
    H.FieldByName("MCode")->SetAsString(QString::fromLatin1(Party));
    H.FieldByName("CurCode")->SetAsString(QString::fromLatin1(Cur));
    H.FieldByName("CurRate")->SetAsFloat(Rate);
  }
  // Fills the current work line from the bill as the invoice picker does.
  void PickBill(TKldKind K, const char* BillNo) {
    TVODTable& W = Kld->WorkTable(K);
    TVODTable& Bill = Dm->taUnpayInv;
    Bill.Refresh();
    ASSERT_TRUE(Bill.FindKey({Variant(QString::fromLatin1(BillNo).toStdU16String())})) << BillNo;
    for (const char* N : {"ItemTotal", "ForItemTotal", "CurRate", "Paid", "ForPaid"})
      W.FieldByName(N)->SetAsFloat(Bill.FieldByName(N)->AsFloat());
    for (const char* N : {"BillNo", "CurCode", "Salesman", "MCode"})
      W.FieldByName(N)->SetAsString(Bill.FieldByName(N)->AsString());
    for (const char* N : {"Pay", "ForPay", "JnlPay", "ForJnlPay", "ExchangeAmt"}) W.FieldByName(N)->SetAsFloat(0);
  }
  // Adds a line paying ForJnlPay on the bill; the line rules run at its post.
  void AddLine(TKldKind K, const char* BillNo, double ForJnlPay) {
    TVODTable& W = Kld->WorkTable(K);
    W.Append();
    PickBill(K, BillNo);
    W.FieldByName("ForJnlPay")->SetAsFloat(ForJnlPay);
    W.Post();
  }
  // A saved payment of these lines; answers its sequence number.
  QString SavePayment(TKldKind K, const char* JnlNo, const char* Party,
                      std::initializer_list<std::pair<const char*, double>> Lines, const char* Cur = "HKD",
                      double Rate = 1) {
    NewPayment(K, JnlNo, Party, Cur, Rate);
    const QString SqNo = Kld->Header(K).FieldByName("SqNo")->AsString();
    for (const auto& [Bill, Amount] : Lines) AddLine(K, Bill, Amount);
    Kld->PostPayment(K);
    return SqNo;
  }
  void Find(TKldKind K, const char* JnlNo) {
    TVODTable& H = Kld->Header(K);
    H.Refresh();
    ASSERT_TRUE(H.Locate("JnlNo", Variant(QString::fromLatin1(JnlNo).toStdU16String()), {})) << JnlNo;
  }
  double Paid(const char* BillNo, const char* Field = "Paid") {
    return Value(
        QStringLiteral("SELECT %1 FROM InvUnpay WHERE BillNo = '%2'").arg(QLatin1String(Field), QLatin1String(BillNo)));
  }
  bool FullPaid(const char* BillNo) {
    bool V = false;
    ledger_check::ReadRows(*Dm, (std::string("SELECT FullPaid FROM InvUnpay WHERE BillNo = '") + BillNo + "'").c_str(),
                           [&](TDataSet& Q) { V = Q.Fields()[0]->AsBoolean(); });
    return V;
  }
  double Owing(const char* Party) {
    return Value(QStringLiteral("SELECT CURBAL FROM Client WHERE MCode = '%1'").arg(QLatin1String(Party)));
  }
  // "ItemNo AcCode Dr Cr VType Source MCode" of each journal row.
  std::vector<std::string> Posted(const QString& SqNo) {
    std::vector<std::string> Out;
    ledger_check::ReadRows(*Dm, ("SELECT * FROM Jnl WHERE SqNo = '" + SqNo + "' ORDER BY ItemNo").toUtf8().constData(),
                           [&](TDataSet& Q) {
                             Out.push_back(QStringLiteral("%1 %2 %3 %4 %5 %6 %7")
                                               .arg(Q.FieldByName("ItemNo")->AsFloat())
                                               .arg(Q.FieldByName("AcCode")->AsString())
                                               .arg(Q.FieldByName("Dr")->AsFloat())
                                               .arg(Q.FieldByName("Cr")->AsFloat())
                                               .arg(Q.FieldByName("VType")->AsString())
                                               .arg(Q.FieldByName("Source")->AsString())
                                               .arg(Q.FieldByName("MCode")->AsString())
                                               .toStdString());
                           });
    return Out;
  }
  // The books after payments: the ledger balances, and what
  // ExpectPaymentsAgree checks.
  void ExpectPaymentsWhole() {
    ExpectBooksBalance();
    ExpectPaymentsAgree(*Dm);
  }

  TScriptedResponder Responder;
};

}  // namespace kld_test
