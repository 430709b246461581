// A saved vendor invoice or purchase return: its journal roles, its stock
// rows and its open bill. The return is the invoice on the other sides.

#include "core/base/app_globals.h"
#include "core/company/data_module.h"
#include "core/base/shared_routines.h"
#include "core/books/memo_fields.h"
#include "trade/trade_data_module.h"
#include "trade/trade_posting.h"

using namespace memo_fields;

// Builds twelve journal roles, in number order, from values and accounts that PostPurchaseJnl has
// already gathered. A role with nothing to book is still returned, with Keep false, so each role
// holds the same number in every document.
std::vector<TJournalRole> PurchaseJournalRoles(const TPurchasePostingValues& V, const TPurchaseAccounts& A,
                                               bool Return) {
  std::vector<TJournalRole> R;
  // Sides as the invoice books them; a return swaps them.
  auto Add = [&](int Line, bool Keep, const QString& Ac, double Amount, bool Debit) {
    if (Return) Debit = !Debit;
    // Amount keeps its sign: a negative value lands as a negative figure on the chosen side, not
    // as a positive one on the other.
    R.push_back({Line, Keep, Ac, Debit ? Amount : 0, Debit ? 0 : Amount});
  };
  const double Tax = V.TaxAmt1 + V.TaxAmt2;
  const bool Included = V.TaxType == QLatin1String("C");
  // The amounts are listed in the order the ik indices read the shares back, so both must change
  // together. Under tax type "C" the amounts contain the tax: a ProductAmt of 110 with a share of
  // 10 debits inventory 100, and role 9 debits the 10.
  const std::array<double, 4> Shares =
      Included ? TaxShares({V.ProductAmt, V.ServiceAmt, V.MaterialAmt, V.WIPAmt}, Tax, V.ItemTotal)
               : std::array<double, 4>{};
  // With no stock-type amount to carry it, the tax comes out of the remark
  // purchases, or the rows would not balance.
  const bool NoShare = Shares == std::array<double, 4>{};
  // With Tax 10, RemPur 110 and no shares, remark purchases get 100 and the tax account 10.
  const double RemPur = Included && Tax != 0 && NoShare ? V.RemPur - Tax : V.RemPur;

  // Judged on ForBalance, while the roles book V.Balance. When settled, role 1 is dropped and role
  // 12 takes any V.Balance left, so the two are never kept together.
  const bool Settled = NothingOwed(V.ForBalance);
  Add(1, !Settled, A.Payable, V.Balance, false);
  Add(2, V.DiscAmt1 + V.DiscAmt2 != 0, A.Discount, V.DiscAmt1 + V.DiscAmt2, false);
  Add(3, V.Deposit != 0, A.Deposit, V.Deposit, false);
  Add(4, V.ProductAmt != 0, A.Inventory1, V.ProductAmt - Shares[ikProduct], true);
  Add(5, V.ServiceAmt != 0, A.COGS2, V.ServiceAmt - Shares[ikService], true);
  Add(6, V.WIPAmt != 0, A.Inventory3, V.WIPAmt - Shares[ikWip], true);
  Add(7, V.MaterialAmt != 0, A.Inventory4, V.MaterialAmt - Shares[ikMaterial], true);
  Add(8, V.RemPur != 0, A.RemarkPurchase, RemPur, true);
  Add(9, V.TaxAmt1 != 0 || V.TaxAmt2 != 0, A.PurchaseTax, Tax, true);
  Add(10, V.DeliveryCost != 0, A.FreightCost, V.DeliveryCost, true);
  Add(11, V.SubCharge != 0, A.OtherCost, V.SubCharge, true);
  // A document settled in its own currency books what the rate leaves in
  // the local one as exchange gain or loss; a debit goes to the loss
  // account when there is one.
  const bool Exchange = Settled && V.Balance != 0;
  // On an invoice a leftover of 0.03 is credited, the side role 1 would have used, and -0.03
  // becomes a debit of 0.03. A return gives the reverse.
  const bool Debit = (V.Balance > 0) == Return;
  const QString Account = Debit && !A.ExchangeLoss.isEmpty() ? A.ExchangeLoss : A.Exchange;
  const double Amount = RoundMoney(V.Balance > 0 ? V.Balance : -V.Balance);
  // Pushed without Add because Debit already allows for Return; Add would swap the side a second
  // time.
  R.push_back({12, Exchange, Account, Debit ? Amount : 0, Debit ? 0 : Amount});
  return R;
}

void TdmVNT::PostPurchaseJnl(TTradeKind K) {
  const bool Return = K == tkVr;
  TVODTable& Jnl = FMain.taJnl;
  Jnl.Refresh();
  if (Return) {
    if (FMain.taAcUpdate.Active()) FMain.taAcUpdate.Refresh();
    if (FMain.taAcBal.Active()) FMain.taAcBal.Refresh();
  }
  auto H = [&](const char* Name) {
    const TField* Fd = HeaderField(K, Name);
    // A null header amount counts as zero, so the != 0 tests in PurchaseJournalRoles leave its
    // role out.
    return Fd->IsNull() ? 0.0 : Fd->AsFloat();
  };
  TPurchasePostingValues V;
  ReadTradePostingValues(H, V);
  V.TaxType = CompanyTaxType;
  V.RemPur = H("RemPur");

  TPurchaseAccounts A;
  TVODTable& Def = FMain.taAcDef;
  if (!Def.Active()) Def.Open();
  Def.First();
  // Only the first row supplies the default accounts. With no row they stay blank, apart from
  // those the party or the payment method fills in below.
  if (!Def.IsEmpty()) {
    A.Payable = Str(Def, "AP");
    A.Discount = Str(Def, "PurchaseDiscount");
    A.Deposit = Str(Def, "PurchaseDeposit");
    A.Inventory1 = Str(Def, "Inventory1");
    A.COGS2 = Str(Def, "COGS2");
    A.Inventory3 = Str(Def, "Inventory3");
    A.Inventory4 = Str(Def, "Inventory4");
    A.RemarkPurchase = Str(Def, "RemarkPurchase");
    A.PurchaseTax = Str(Def, "PurchaseTax");
    A.FreightCost = Str(Def, "FreightCost");
    A.OtherCost = Str(Def, "OtherCost");
    A.Exchange = Str(Def, "Exchange");
    A.ExchangeLoss = Str(Def, "ExchangeLoss");
  }
  // These overrides must follow the defaults, or the defaults would overwrite them. An empty
  // answer keeps the default.
  const QString Own = PartyAccount(K, "APCode");
  if (!Own.isEmpty()) A.Payable = Own;
  const QString Method = MethodAccount(K);
  if (!Method.isEmpty()) A.Deposit = Method;

  const QString Kind = Return ? QStringLiteral("VR") : QStringLiteral("VI");
  WriteDocumentRoles(K, PurchaseJournalRoles(V, A, Return), HeaderField(K, "MCode")->AsString(), Kind,
                     QStringLiteral("AP"));
}

// Also serves PostSalesJnl, which asks for "ARCode". No party on the header or no matching client
// gives an empty string, which callers take as "use the default". Locate moves the cursor of the
// shared client table.
QString TdmVNT::PartyAccount(TTradeKind K, const char* Field) {
  const QString Party = HeaderField(K, "MCode")->AsString();
  if (Party.isEmpty()) return {};
  TVODTable& Client = FMain.taClient;
  if (!Client.Active()) Client.Open();
  if (!Client.Locate(QStringLiteral("MCode"), Variant(Party.toStdU16String()), {})) return {};
  return Str(Client, Field);
}

// The document's payment method can name its own account, which replaces the default deposit
// account in both purchase and sales journals. A blank or unknown method gives an empty string.
QString TdmVNT::MethodAccount(TTradeKind K) {
  const QString Code = HeaderField(K, "Methods")->AsString();
  if (Code.isEmpty()) return {};
  TVODTable& Methods = FMain.taMethods;
  if (!Methods.Active()) Methods.Open();
  if (!Methods.Locate(QStringLiteral("MCode"), Variant(Code.toStdU16String()), {})) return {};
  return Str(Methods, "ACCode");
}

void TdmVNT::PostViJnl() { PostPurchaseJnl(tkVi); }
void TdmVNT::PostVrJnl() { PostPurchaseJnl(tkVr); }

// Kind holds what is the same for every row of the document; PostStockRows calls the lambda with a
// stock row and its document line. The 1 or -1 makes an invoice bring stock in and a return take
// it out.
void TdmVNT::PostPurchaseStockJnl(TTradeKind K) {
  const bool Return = K == tkVr;
  const bool Included = CompanyTaxType == QLatin1String("C");
  const TTradeStockRow Kind{"PoNo",
                            "PoItemNo",
                            HeaderField(K, "MCode")->AsString(),
                            Return ? QStringLiteral("VR") : QStringLiteral("VI"),
                            Return ? -1 : 1,
                            HeaderField(K, "DiscRate1")->AsFloat(),
                            HeaderField(K, "DiscRate2")->AsFloat()};
  const double TaxRate1 = HeaderField(K, "TaxRate1")->AsFloat();
  // A return does not ask for last prices to be posted, nor does a save made while either global
  // flag is set.
  const bool LastPrices = !Return && !InsertingItemLine && !ImportingData;
  PostStockRows(
      K,
      [&](const TPostingRow& Row, const TPostingRow& Line) {
        WriteStockRowHead(Row, Line, Kind);
        // The cost is worked out only for an invoice under tax type "C", from the line's price and
        // discount, the header's rates and the Taxable flag. Other cases store 0.
        SetNum(Row, "CostPrice",
               !Return && Included ? TaxIncludedCost(Num(Line, "UnitPrice"), Num(Line, "ItemDisc"), Kind.Rate1,
                                                     Kind.Rate2, TaxRate1, Bool(Line, "Taxable"))
                                   : 0);
        WriteStockRowTail(Row, Line, Kind);
      },
      LastPrices);
}

void TdmVNT::PostViStockJnl() { PostPurchaseStockJnl(tkVi); }
void TdmVNT::PostVrStockJnl() { PostPurchaseStockJnl(tkVr); }

// The first number turns negative for a return; the second is -1 for both purchase kinds and 1 for
// both sales kinds.
void TdmVNT::PostViInvUnpay() { PostOpenBill(tkVi, {1, -1, "VI", "Staff", false}); }
void TdmVNT::PostVrInvUnpay() { PostOpenBill(tkVr, {-1, -1, "VR", "Staff", false}); }
