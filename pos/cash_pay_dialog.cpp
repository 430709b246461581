/*
 * Prints payment receipts: it opens the payments of a number range and lays each out with the memo
 * it pays. The payment query is the master. Tender rows follow it by SqNo, and the currency name
 * is matched by CurCode. The balances are not read from the table but calculated as each payment
 * record is read, so the layout can bind to them like stored fields. The constructor wires
 * datasets and pipelines to the base dialog's report, and the destructor takes them out again.
 */
#include "pos/cash_pay_dialog.h"

#include "core/company/data_module.h"
#include "platform/data/fields.h"
#include "printing/built_in_layout.h"
#include "printing/till_report_rules.h"

using namespace built_in;
using namespace cash_print;

TDlgCashPay::TDlgCashPay(QWidget* parent)
    : TCashPrintDialog(TCashDocument::Receipt, "DlgCashPay", "cash_pay_dialog", 11150, "Payment Receipt", parent),
      dsCMP(&quCMP),
      dsCmPay(&taCmPay),
      dsCurrency(&taCurrency),
      ppCMP(QStringLiteral("CMP"), &dsCMP),
      ppPaidBy(QStringLiteral("PaidBy"), &dsCmPay),
      ppCurrency(QStringLiteral("Currency"), &dsCurrency) {
  quCMP.Name = QStringLiteral("quCMP");
  quCMP.SetSessionName(dm->dbKRV.SessionName());
  quCMP.SetDatabaseName(dm->dbKRV.DatabaseName());
  // The order matters to the layout: the report groups on JnlNo, so the rows of one number must
  // come together.
  quCMP.SetSQL({QStringLiteral("Select * from CMP"), QStringLiteral("where JnlNo between :PrintFrom and :PrintTo "),
                QStringLiteral("order by JnlNo;")});
  // These fields exist only in memory; quCMPCalcFields fills them, and its FieldByName calls rely
  // on their being created here.
  for (const char* F : {"ForCMBalance", "CMBalance", "Balance", "ForBalance"})
    quCMP.CreateField<TFloatField>(QString::fromLatin1(F), fkCalculated);
  quCMP.OnCalcFields = [this](TDataSet* D) { quCMPCalcFields(D); };
  // The index leads with SqNo because that is the field the master link below selects on.
  SetUpTable(taCmPay, "taCmPay", "cmpaid", "SqNo;ItemNo");
  taCmPay.SetMasterSource(&dsCMP);
  taCmPay.SetMasterFields(QStringLiteral("SqNo"));
  taCmPay.CreateField<TStringField>(QStringLiteral("PaidByName"), fkCalculated, 60);
  taCmPay.OnCalcFields = [this](TDataSet* D) { taCmPayCalcFields(D); };
  SetUpTable(taCurrency, "taCurrency", "currency", "CURCODE");

  ppCMP.Name = QStringLiteral("ppCMP");
  ppPaidBy.Name = QStringLiteral("ppPaidBy");
  ppCurrency.Name = QStringLiteral("ppCurrency");
  ppCurrency.SetMaster(&ppCMP, QStringLiteral("CurCode"), QStringLiteral("CURCODE"));
  // A payment whose CurCode has no row in the currency table is still printed, without a currency
  // name.
  ppCurrency.SkipWhenNoRecords = false;
  for (TReportPipeline* P : {&ppCMP, &ppPaidBy, &ppCurrency}) ppReport1.AddPipeline(P);
  TranslateControls();
}

TDlgCashPay::~TDlgCashPay() {
  // The pipelines are members of this class and are destroyed before the base's ppReport1, which
  // must not be left pointing at them.
  for (TReportPipeline* P : {&ppCMP, &ppPaidBy, &ppCurrency}) ppReport1.RemovePipeline(P);
}

TVODTable& TDlgCashPay::DocumentTable() { return Pos().taCMP; }

void TDlgCashPay::quCMPCalcFields(TDataSet* D) {
  // A null amount counts as zero, so a payment with no discount still gets a balance.
  const auto V = [D](const char* N) {
    TField* F = D->FieldByName(QString::fromLatin1(N));
    return F->IsNull() ? 0.0 : F->AsFloat();
  };
  // What the memo owed before this payment. With a total of 500, a discount of 50 and 100 paid
  // earlier it is 350; a payment of 200 then leaves 150 as the balance after.
  const double ForOwed = V("ForItemTotal") - V("ForDiscAmt") - V("ForPaid");
  const double Owed = V("ItemTotal") - V("DiscAmt") - V("Paid");
  D->FieldByName(QStringLiteral("ForCMBalance"))->SetAsFloat(ForOwed);
  D->FieldByName(QStringLiteral("CMBalance"))->SetAsFloat(Owed);
  D->FieldByName(QStringLiteral("Balance"))->SetAsFloat(Owed - V("PayAmt"));
  D->FieldByName(QStringLiteral("ForBalance"))->SetAsFloat(ForOwed - V("ForPayAmt"));
}

void TDlgCashPay::taCmPayCalcFields(TDataSet* D) {
  D->FieldByName(QStringLiteral("PaidByName"))
      ->SetAsString(PaidByName(D->FieldByName(QStringLiteral("CardType"))->AsString(), TTenderList::PrintedTenders));
}

void TDlgCashPay::FormClose() {
  TCashPrintDialog::FormClose();
  taCmPay.Close();
  taCurrency.Close();
}

// The receipt: letterhead, the payment's particulars, the memo it pays
// with the balance before and after, and the tenders.
std::unique_ptr<TReportLayout> TDlgCashPay::BuiltInLayout(bool Slip) {
  auto L = std::make_unique<TReportLayout>();
  const double W = Slip ? 76 : 208;
  SetPaper(*L, Slip, 210, 297, 5, 0);
  L->Settings.DocumentName = QStringLiteral("Receipt");
  TReportSection& B = L->Body();
  const QString P = QStringLiteral("CMP");
  B.DataPipeline = P;

  TReportGroup& G = B.AddGroup(QStringLiteral("ppGroupJnlNo"), QStringLiteral("JnlNo"));
  // Each payment starts on a new page numbered from one, so a range prints as separate receipts.
  G.NewPage = true;
  G.ResetPageNo = true;
  TReportBand& H = G.Header();
  double Y = Letterhead(H, QStringLiteral("DlgCashPay.Caption"), W, Slip);
  H.Height = Y;

  TReportBand& D = B.AddBand(TBandKind::Detail, QStringLiteral("ppDetailBand1"));
  const double Half = W / 2;
  struct Item {
    const char* Name;
    const char* Key;
    const char* FieldName;
    const char* Format;
    bool Money;
  };
  // The payment, then the memo it pays: two columns on a sheet.
  const Item Items[] = {{"JnlNo", "rlReceiptNo", "JnlNo", "", false},
                        {"JnlDate", "rlDate", "JnlDate", "yyyy-mm-dd", false},
                        {"TillID", "rlTill", "TillID", "", false},
                        {"Shift", "rlShift", "Shift", "", false},
                        {"Cashier", "rlCashier", "Cashier", "", false},
                        {"BillNo", "rlMemoNo", "BillNo", "", false},
                        {"BillDate", "rlMemoDate", "BillDate", "yyyy-mm-dd", false},
                        {"BillCurCode", "rlCurrency", "BillCurCode", "", false}};
  double DY = 0;
  int N = 0;
  for (const Item& I : Items) {
    // On a sheet, even items go to the left column and odd ones to the right; the roll has one
    // column.
    const double Left = Slip || N % 2 == 0 ? 0 : Half;
    Caption(D, QStringLiteral("ppLabel") + QLatin1String(I.Name), QString::fromLatin1(I.Key), Left, DY, 24);
    Field(D, QStringLiteral("ppDBText") + QLatin1String(I.Name), P, QString::fromLatin1(I.FieldName), Left + 25, DY,
          Slip ? W - 25 : Half - 26, QString::fromLatin1(I.Format));
    ++N;
    // N is already stepped here, so a sheet moves down after every second item. The eight items
    // take 18 mm on a sheet and 36 mm on the roll. An odd count would need one more step after the
    // loop.
    if (Slip || N % 2 == 0) DY += 4.5;
  }
  DY += 1;
  Rule(D, QStringLiteral("ppLineFigures"), 0, DY, W);
  DY += 1;
  // On the 208 mm sheet captions run from 118 to 170 and amounts from 171 to 208; on the 76 mm
  // roll amounts run from 41 to 76.
  const double CapLeft = Slip ? 0 : W - 90, CapWidth = Slip ? 40 : 52, ValLeft = Slip ? 41 : W - 37;
  const double ValWidth = Slip ? W - 41 : 37;
  for (const auto& [Nm, Key, FieldName] :
       {std::tuple{"ForItemTotal", "rlMemoTotal", "ForItemTotal"}, {"ForDiscAmt", "rlDiscount", "ForDiscAmt"},
        {"ForPaid", "rlPaidBefore", "ForPaid"}, {"ForCMBalance", "rlBalanceBefore", "ForCMBalance"},
        {"ForPayAmt", "rlPayment", "ForPayAmt"}, {"ChangeAmt", "rlChange", "ChangeAmt"},
        {"ForBalance", "rlBalanceAfter", "ForBalance"}}) {
    Caption(D, QStringLiteral("ppLabel") + QLatin1String(Nm), QString::fromLatin1(Key), CapLeft, DY, CapWidth);
    Amount(D, QStringLiteral("ppDBText") + QLatin1String(Nm), P, QString::fromLatin1(FieldName), ValLeft, DY,
           ValWidth);
    DY += 4.5;
  }
  Field(D, QStringLiteral("ppDBTextCurCode"), P, QStringLiteral("CurCode"), CapLeft, DY, 12);
  Field(D, QStringLiteral("ppDBTextCurName"), QStringLiteral("Currency"), QStringLiteral("EName"), CapLeft + 13, DY,
        Slip ? W - 13 : 67);
  DY += 5;
  DY += Tenders(D, DY, W, Slip);
  // The band's height is set last, since it depends on what Tenders answered.
  D.Height = DY + 2;

  PageFooter(B, W, Slip);
  return L;
}
