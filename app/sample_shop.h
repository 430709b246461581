#pragma once

// The three sample shops that ship beside the program ("DATA/Sample1" in
// English, "Sample2" in Traditional Chinese, "Sample3" in Simplified
// Chinese): what each shop is (its master files, in its own language and
// currency) and what it did over about three months up to the day the
// samples are made. The history is a plain description; the sample maker
// (sample_maker.h) enters it through the program's own windows and data
// modules, and the sample test checks the reports against the figures
// worked out here from the same description.
//
// Everything is fixed but the dates: the same day gives the same shop, and
// the history always ends on the day it is made for, so that the reports
// of "this month" and "today" have something to show.

#include <QString>
#include <vector>

#include "platform/rtl/datetime.h"

namespace samples {

inline constexpr int kSampleCount = 3;

// The folder of a sample under "DATA/": "Sample1" .. "Sample3".
QString SampleFolderName(int Language);

struct TShopItem {
  QString Code;
  QString Name;
  QString Class;
  QString Unit;
  QString BarCode;  // EAN-13; empty for services
  char Type = 'P';  // 'P' product, 'S' service
  bool Taxable = true;
  double Price = 0;    // retail, local currency, tax included
  double Cost = 0;     // usual purchase price, local currency
  double Opening = 0;  // quantity on hand when the books begin
  int Vendor = -1;     // the usual supplier (index into TShop::Vendors)
};

struct TOpeningBill {
  QString BillNo;
  int DaysBeforeStart = 0;  // dated this many days before the books begin
  double Amount = 0;        // in the vendor's currency
};

struct TShopVendor {
  QString Code, Name, Address, City, State, Country, PostCode, Tel, Fax, Contact, ContactTel, Email;
  QString District, CreditStatus, ShipVia, Method;
  bool Foreign = false;  // trades in the shop's foreign currency
  int Terms = 30;
  std::vector<TOpeningBill> Openings;
};

// A customer the office sells to on account, at the shelf price less its
// trade discount.
struct TShopCustomer {
  QString Code, Name, Address, Contact, Tel;
  double DiscRate = 0;  // percent off the whole invoice
  int Terms = 30;
  int Salesman = 0;  // index into TShop::Staff
};

struct TShopMember {
  QString Code, Name, Tel, Mobile, Address, District, Email, Occupation;
  char Sex = 'F';
  double DiscRate = 0;
  int BirthYear = 1980, BirthMonth = 1, BirthDay = 1;
};

struct TShopStaff {
  QString Code, Name, ShortName, Tel, Mobile, Email;
  char Sex = 'F';
  double ComRate = 0;
};

struct TShopJob {
  QString Code, Name, Class, Address, Contact, ContactTel, Staff, Remark;
  double CompleteRate = 0;
};

struct TShopAccount {
  QString Code, Name, Up, Type;  // Type: the chart's account type ("40", "90")
};

struct TShopMethod {
  QString Code, Account;
};

struct TShopRemark {
  QString Code, Text, Memo;
};

struct TShop {
  int Language = 1;  // 1 English, 2 Traditional Chinese, 3 Simplified Chinese

  // Company information.
  QString CompanyName, Address, State, Country, PostCode, Tel, Fax, Email, Url, RegCode, Remark;
  QString StoreCode, Welcome1, Welcome2;

  // Currencies: the local one and one foreign, whose rate is in local
  // currency per unit.
  QString CurCode, CurName, ForeignCode, ForeignName;
  double ForeignRate = 1;

  // Tax: prices include it ("C"); a zero rate for the goods that carry
  // none.
  QString TaxCode, TaxName, ZeroTaxCode, ZeroTaxName;
  double TaxRate = 0;
  // The till's rounding ("RoundUp"): "2" cents, "1" tenths, "0" whole units.
  QString RoundUp;

  // Look-up files.
  std::vector<QString> Classes, CreditStatuses, ShipVias, Districts;
  std::vector<TShopRemark> Remarks;
  std::vector<TShopMethod> Methods;
  QString CashMethod, BankMethod, ChequeMethod;
  // The card tenders the tills take, and a test number for each.
  std::vector<QString> Cards;
  std::vector<QString> CardNumbers;

  // Accounts the shop adds to the default chart, and what it posts to
  // them.
  std::vector<TShopAccount> Accounts;
  QString RentAccount, WagesAccount, UtilitiesAccount;
  double Rent = 0, Wages = 0, Utilities = 0;
  // Opening balances of the books.
  double BankOpening = 0, CashFloat = 0;
  QString RentText, WagesText, UtilitiesText, BankingText;

  std::vector<TShopItem> Items;
  std::vector<TShopVendor> Vendors;
  std::vector<TShopCustomer> Customers;
  std::vector<TShopMember> Members;
  std::vector<TShopStaff> Staff;
  std::vector<TShopJob> Jobs;

  // The distinct units of the items, in their first use's order.
  std::vector<QString> Units() const;
  int ItemIndex(const QString& Code) const;
};

// The shop of a language (1 to 3).
const TShop& ShopOf(int Language);

// ---- The history

struct TPlanLine {
  int Item = 0;
  double Qty = 0;
  double Price = 0;  // purchases: in the document's currency; memos take the item's price
};

enum class TMemoPay : uint8_t {
  Cash,   // cash, what is due
  Card,   // one card, what is due
  Mixed,  // a card for CardPart, cash for the rest
  Owing,  // cash for PaidNow, the rest owed and paid later (or not yet)
};

struct TPlanMemo {
  TDateTime Day;
  TDateTime Time;  // time of day
  QString Till;
  int Shift = 1;
  int Salesman = 0;
  int Member = -1;
  std::vector<TPlanLine> Lines;
  TMemoPay Pay = TMemoPay::Cash;
  int Card = 0;
  double CardPart = 0;
  double PaidNow = 0;
  bool Voided = false;  // voided by the cashier right after its save
  int Receipt = -1;     // the later payment of an owed memo
};

struct TPlanReceipt {
  int Memo = 0;
  TDateTime Day;
  TDateTime Time;
  QString Till;
  int Shift = 1;
  int Card = -1;  // -1 cash
};

// Purchase orders, vendor invoices, purchase returns and stock
// adjustments come through the purchasing windows; sales invoices and
// credit notes are the office's sales on account.
enum class TDocKind : uint8_t { Po, Vi, Vr, Sa, Si, Sr };

struct TPlanDocument {
  TDocKind Kind = TDocKind::Po;
  TDateTime Day;
  int Vendor = -1;
  // A vendor invoice that receives an order: the order (an index into the
  // documents) copied whole, then its lines cut to the quantities below.
  int Order = -1;
  std::vector<TPlanLine> Lines;  // sales: Price is the shelf price
  QString Remark;
  int Customer = -1;  // sales: index into TShop::Customers
};

struct TPlanPayment {
  TDateTime Day;
  int Vendor = 0;
  double Amount = 0;  // in the vendor's currency
  bool Cheque = false;
  QString ChequeNo;
};

enum class TVoucherKind : uint8_t { Rent, Wages, Utilities, Banking };

struct TPlanVoucher {
  TDateTime Day;
  TVoucherKind Kind = TVoucherKind::Rent;
  QString ChequeNo;
};

enum class TEventKind : uint8_t { Memo, Receipt, Document, Payment, Voucher, BankReconciliation, ClosePeriod };

struct TEvent {
  TDateTime Day;
  int Order = 0;  // within a day: documents, memos, receipts, payments, vouchers, then the rest
  TEventKind Kind = TEventKind::Memo;
  int Index = 0;
};

struct THistory {
  TDateTime YearStart;  // first day of the books' year (a first of a month)
  TDateTime FirstDay;   // first day of business in the history
  TDateTime LastDay;    // the day the sample is made for
  std::vector<TPlanMemo> Memos;
  std::vector<TPlanReceipt> Receipts;
  std::vector<TPlanDocument> Documents;
  std::vector<TPlanPayment> Payments;
  std::vector<TPlanVoucher> Vouchers;
  // The bank statement reconciled: its month, every line of the bank
  // account ticked but the last wages, and the day it was done.
  TDateTime ReconcileFrom, ReconcileTo, ReconcileDay;
  // The first period is closed once its month's work is in.
  TDateTime CloseDay;
  std::vector<TEvent> Events;  // in the order they are entered
};

// The history of Shop up to LastDay (a day, no time).
THistory MakeHistory(const TShop& Shop, TDateTime LastDay);

// ---- Figures worked out from the description

// A memo line's amount as the till works it out: the quantity at the
// item's price less the member's discount, in cents.
double MemoLineAmount(const TShop& Shop, const TPlanMemo& Memo, const TPlanLine& Line);
// The memo's goods before rounding, and the amount due after the till's
// rounding (prices include the tax).
double MemoItemTotal(const TShop& Shop, const TPlanMemo& Memo);
double MemoNetAmount(const TShop& Shop, const TPlanMemo& Memo);
// The tax the memo's price contains.
double MemoTax(const TShop& Shop, const TPlanMemo& Memo);
// The item's quantity on hand after the whole history.
double QuantityOnHand(const TShop& Shop, const THistory& History, int Item);
// What the shop owes the vendor after the whole history, in local
// currency.
double VendorOwing(const TShop& Shop, const THistory& History, int Vendor);
// A purchase document's total in its own currency.
double DocumentTotal(const TPlanDocument& Document);
bool IsSale(const TPlanDocument& Document);
// A sales line as the monthly sales by item reports it: the quantity at
// the price less the customer's discount, not rounded.
double SaleLineAmount(const TShop& Shop, const TPlanDocument& Document, const TPlanLine& Line);
// The tax a sales invoice's or credit note's prices contain, as the
// document works it out: on its taxable lines' sum after the discount.
double SaleTax(const TShop& Shop, const TPlanDocument& Document);

}  // namespace samples
