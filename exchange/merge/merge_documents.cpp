// The document steps of the merge: trade documents, till memos and their
// receipts, transfer vouchers and payments. One routine, ImportDocument,
// walks the source headers of any of them; what differs between the
// families is the table of members below and the few hooks that name
// their local tables.
//
// A document is a unit: its number's registration, header, lines and
// postings are committed together (the save of each data module commits
// only a transaction it began, so the merge's own is the one that counts).
// Vouchers and payments are one unit per step, as their postings of paid
// amounts and balances are only meaningful all together.

#include <QApplication>
#include <QProgressBar>
#include <algorithm>
#include <cmath>
#include <optional>

#include "accounting/accounting_data_module.h"
#include "core/base/app_globals.h"
#include "core/company/data_module.h"
#include "core/company/own_transaction.h"
#include "core/setup/setup_window_support.h"
#include "engine/components/query.h"
#include "exchange/backup/backup.h"
#include "exchange/merge/merge_import.h"
#include "platform/data/fields.h"
#include "platform/rtl/exception.h"
#include "trade/trade_data_module.h"

namespace {

QString U(const char16_t* Text) { return QString::fromStdU16String(Text); }

bool Editing(const TDataSet& D) { return D.State() == dsEdit || D.State() == dsInsert; }

// Newer wins, as for the master files: a source without a stamp replaces
// nothing, a local row without one reads as the oldest.
bool LocalIsOlder(const TDataSet& Local, const TDataSet& Source) {
  const TField* S = Source.FieldByName(QStringLiteral("ModifiedDate"));
  if (S->IsNull()) return false;
  const TField* L = Local.FieldByName(QStringLiteral("ModifiedDate"));
  const double Mine = L->IsNull() ? 0.0 : double(L->AsDateTime());
  return Mine < double(S->AsDateTime());
}

template <typename... T>
std::vector<TVODTable Tdm::*> Tables(T... Members) {
  return {Members...};
}

// The header fields of the kinds that share them.
const char16_t* const kPurchaseFields =
    u"BillNo;BILLDATE;DUEDATE;REFNO;STATUS;MCODE;PONO;VendorQuotNo;VendorDNNO;ClientSoNo;CONTACT;TELNO;LOCATION;"
    u"JOBCODE;ACPERIOD;CHEQUENO;SHIPTO;SHIPDATE;SHIPVIA;REMARK;TERMS;METHODS;Staff;JNLTXT1;JNLTXT2;CURCODE;CURRATE;"
    u"DEPOSIT;FORDEPOSIT;DISCRATE1;DISCAMT1;FORDISCAMT1;DISCRATE2;DISCAMT2;FORDISCAMT2;LABOURCOST;FORLABOURCOST;"
    u"DELIVERYCOST;FORDELIVERYCOST;SUBCHARGE;FORSUBCHARGE;TaxRate1;TaxRate2;TAXAMT1;FORTAXAMT1;TAXAMT2;FORTAXAMT2;"
    u"ITEMTOTAL;FORITEMTOTAL;RemPur;ForRemPur;RemTax;ProductAmt;ForProductAmt;ProductTax;ServiceAmt;ForServiceAmt;"
    u"ServiceTax;MaterialAmt;ForMaterialAmt;MaterialTax;WIPAmt;ForWIPAmt;WIPTax;TaxableAmt;ForTaxableAmt;Taxable;"
    u"REVISION;PRINTED;ModifiedBy;ModifiedDate";
const char16_t* const kSalesFields =
    u"BillNo;BILLDATE;DUEDATE;REFNO;STATUS;MCODE;PONO;QUOTNO;SONO;DNNO;CLIENTPONO;CONTACT;TELNO;LOCATION;JOBCODE;"
    u"ACPERIOD;CHEQUENO;SHIPTO;SHIPDATE;SHIPVIA;REMARK;TERMS;METHODS;SALESMAN;JNLTXT1;JNLTXT2;CURCODE;CURRATE;"
    u"SALESCOMRATE;SALESCOMAMT;FORSALESCOMAMT;DEPOSIT;FORDEPOSIT;DISCRATE1;DISCAMT1;FORDISCAMT1;DISCRATE2;DISCAMT2;"
    u"FORDISCAMT2;LABOURCOST;FORLABOURCOST;DELIVERYCOST;FORDELIVERYCOST;SUBCHARGE;FORSUBCHARGE;TaxRate1;TaxRate2;"
    u"TAXAMT1;FORTAXAMT1;TAXAMT2;FORTAXAMT2;ITEMTOTAL;FORITEMTOTAL;TOTALCOST;FORTOTALCOST;REMSALES;FORREMSALES;RemTax;"
    u"ProductAmt;ForProductAmt;ProductCost;ProductTax;ServiceAmt;ForServiceAmt;ServiceTax;MaterialAmt;ForMaterialAmt;"
    u"MaterialCost;MaterialTax;WIPAmt;ForWIPAmt;WIPCost;WIPTax;TaxableAmt;ForTaxableAmt;Taxable;REVISION;PRINTED;"
    u"ModifiedBy;ModifiedDate";
const char16_t* const kPurchaseLineFields =
    u"ITEMNO;BillNo;PONO;POITEMNO;MARKS;STOCKCODE;ENAME;LOCATION;UNITPRICE;FORUNITPRICE;NETITEMAMT;QTY;Unit;ITEMDISC;"
    u"ITEMDISCAMT;TAXRATE;TaxAmt;TAXABLE;FORITEMDISCAMT;SHIPEDQTY";
const char16_t* const kSalesLineFields =
    u"ITEMNO;BillNo;SONO;SOITEMNO;MARKS;STOCKCODE;ENAME;LOCATION;UNITPRICE;FORUNITPRICE;NETITEMAMT;QTY;Unit;ITEMDISC;"
    u"ITEMDISCAMT;TAXRATE;TaxAmt;TAXABLE;FORITEMDISCAMT;COSTPRICE;FORCOSTPRICE;TOTALCOST;FORTOTALCOST;SHIPEDQTY";
const char16_t* const kTenderFields =
    u"ItemNo;BillNo;CardType;CurCode;CurRate;PaidAmt;ForPaidAmt;Holder;CardNo;GoodThruM;GoodThruY;ApproveCode";
const char16_t* const kPaymentFields =
    u"JnlNo;RefNo;JnlDate;AcPeriod;CurCode;CurRate;TotalPaid;ForTotalPaid;TotalDiscAmt;ForTotalDiscAmt;"
    u"TotalExchangeAmt;Status;ChequeNo;MCode;Remark1;Remark2;Method;Revision;Printed;ModifiedDate;ModifiedBy";
const char16_t* const kPaidItemFields =
    u"ItemNo;JnlNo;BillNo;MCode;ItemTotal;ForItemTotal;CurCode;CurRate;JnlCurCode;JnlCurRate;JnlDate;Paid;ForPaid;Pay;"
    u"ForPay;JnlPay;ForJnlPay;PaidDiscRate;PaidDiscAmt;ExchangeAmt;Salesman";

// The tables each family's events read, as the entry of each kind opens
// them.
std::vector<TVODTable Tdm::*> OrderTables(bool Search) {
  std::vector<TVODTable Tdm::*> T = {&Tdm::taDefault, &Tdm::taClient,  &Tdm::taStock,  &Tdm::taMethods,
                                     &Tdm::taShipVia, &Tdm::taUnit,    &Tdm::taTax,    &Tdm::taCompany,
                                     &Tdm::taSystemNo, &Tdm::taCurrency, &Tdm::taStaff, &Tdm::taJob};
  if (Search) T.push_back(&Tdm::taStockSearch);
  return T;
}
std::vector<TVODTable Tdm::*> InvoiceTables(TVODTable Tdm::*OrderLines) {
  return {&Tdm::taDefault, &Tdm::taClient,   &Tdm::taClientSearch, &Tdm::taStock,    &Tdm::taStockSearch,
          OrderLines,      &Tdm::taMethods,  &Tdm::taShipVia,      &Tdm::taUnit,     &Tdm::taTax,
          &Tdm::taCompany, &Tdm::taSystemNo, &Tdm::taCurrency,     &Tdm::taStaff,    &Tdm::taAcUpdate,
          &Tdm::taAcBal,   &Tdm::taUNo,      &Tdm::taUnpayInv,     &Tdm::taAcDef,    &Tdm::taJob};
}
std::vector<TVODTable Tdm::*> PaymentTables() {
  return {&Tdm::taCompany,      &Tdm::taSystemNo, &Tdm::taMethods,  &Tdm::taCurrency, &Tdm::taAcDef, &Tdm::taClient,
          &Tdm::taClientSearch, &Tdm::taUnpayInv, &Tdm::taAcUpdate, &Tdm::taAcBal,    &Tdm::taUNo,   &Tdm::taJob};
}

// The local tables of a member.
struct TLocal {
  TVODTable* Header = nullptr;
  TVODTable* Lines = nullptr;
  TVODTable* Tenders = nullptr;  // the memo's
  TDataSource* HeaderSource = nullptr;
};

TLocal LocalOf(TfmImport& W, const TDocumentMember& M) {
  TLocal L;
  switch (M.Family) {
    case TDocFamily::Trade: {
      TdmVNT::TKindComponents& C = W.Vnt().Kind(static_cast<TTradeKind>(M.Kind));
      L = {&C.Header, &C.Lines, nullptr, &C.HeaderSource};
      break;
    }
    case TDocFamily::Memo: {
      TdmPOS& P = W.Pos();
      L = {&P.taCm, &P.taCMItem, &P.taCmPay, &P.dsCM};
      break;
    }
    case TDocFamily::Receipt: {
      TdmPOS& P = W.Pos();
      L = {&P.taCMP, &P.taCmPay, nullptr, &P.dsCMP};
      break;
    }
    case TDocFamily::Voucher: {
      TdmKLD& K = W.Kld();
      L = {&K.taTV, &dm->taJnl, nullptr, &K.dsTV};
      break;
    }
    case TDocFamily::Payment: {
      TdmKLD& K = W.Kld();
      const bool Client = M.Kind == kkCP;
      L = {Client ? &K.taCP : &K.taVP, &K.taInvPaidItem, nullptr, Client ? &K.dsCp : &K.dsVP};
      break;
    }
  }
  return L;
}

// A detail table made to follow another master for the step; its own link
// and state come back at the end whatever happened.
class TLinks {
 public:
  TLinks() = default;
  TLinks(const TLinks&) = delete;
  TLinks& operator=(const TLinks&) = delete;
  ~TLinks() {
    for (auto It = FSaved.rbegin(); It != FSaved.rend(); ++It) {
      try {
        const bool Open = It->Table->Active();
        if (Open) It->Table->Close();
        It->Table->SetMasterSource(It->Source);
        It->Table->SetMasterFields(It->Fields);
        if (Open) It->Table->Open();
      } catch (...) {
        // Linked again by the next window or step that uses it.
      }
    }
  }
  // Fields null: the table keeps its own master fields.
  void Link(TVODTable& Table, TDataSource& To, const char* Fields) {
    FSaved.push_back({&Table, Table.MasterSource(), Table.MasterFields()});
    const bool Open = Table.Active();
    if (Open) Table.Close();
    Table.SetMasterSource(&To);
    if (Fields != nullptr) Table.SetMasterFields(QString::fromLatin1(Fields));
    if (Open) Table.Open();
  }

 private:
  struct TSaved {
    TVODTable* Table;
    TDataSource* Source;
    QString Fields;
  };
  std::vector<TSaved> FSaved;
};

// Runs Do at the end of the scope, quietly: the step's own error is the one
// the user hears of.
template <typename F>
struct TAtEnd {
  F Do;
  ~TAtEnd() {
    try {
      Do();
    } catch (...) {
    }
  }
};
template <typename F>
TAtEnd(F) -> TAtEnd<F>;

}  // namespace

const std::vector<TDocumentMember>& DocumentMembers() {
  using M = TDocumentMember;
  static const std::vector<TDocumentMember> Members = [] {
    std::vector<TDocumentMember> L;
    auto Trade = [](int Step, const char16_t* Source, const char16_t* Lines, const char* Heading, TTradeKind K,
                    bool UpToEnd, const char16_t* Kind, const char16_t* Fields, const char16_t* LineFields) {
      M T;
      T.Step = Step;
      T.Source = Source;
      T.SourceLines = Lines;
      T.HeadingKey = Heading;
      T.Family = TDocFamily::Trade;
      T.Kind = K;
      T.NumberField = u"BillNo";
      T.DateField = u"BillDate";
      T.UpToEnd = UpToEnd;
      T.NumberKind = Kind;
      T.LineKey = u"BILLNO;ITEMNO";
      T.HeaderFields = Fields;
      T.LineFields = LineFields;
      T.Journals = K == tkSa || K == tkVi || K == tkVr || K == tkSi || K == tkSr;
      T.StockCost = K == tkSa || K == tkSo || K == tkQuot || K == tkSi || K == tkSr || K == tkDn;
      T.OrderWork = K == tkPo || K == tkSo;
      return T;
    };
    M Sa = Trade(16, u"SA", u"SAItem", "SA", tkSa, false, u"SA",
                 u"BILLNO;BillDate;RefNo;Status;Reason;Location;JobCode;AcPeriod;Remark;Staff;JnlTxt1;JnlTxt2;CurCode;"
                 u"CurRate;ItemTotal;ForItemTotal;ProductAmt;ForProductAmt;ServiceAmt;ForServiceAmt;MaterialAmt;"
                 u"ForMaterialAmt;WIPAmt;ForWIPAmt;TotalQty;Revision;Printed;ModifiedBy;ModifiedDate",
                 u"ITEMNO;BillNo;MARKS;STOCKCODE;LOCATION;UNITPRICE;FORUNITPRICE;QTY;Unit");
    Sa.Opened = Tables(&Tdm::taDefault, &Tdm::taStock, &Tdm::taStockSearch, &Tdm::taUnit, &Tdm::taAcDef,
                       &Tdm::taCompany, &Tdm::taSystemNo, &Tdm::taCurrency, &Tdm::taStaff, &Tdm::taUNo, &Tdm::taJob,
                       &Tdm::taAcUpdate, &Tdm::taAcBal);
    L.push_back(Sa);
    M Po = Trade(17, u"Po", u"PoItem", "PO", tkPo, true, nullptr,
                 u"BillNo;BillDate;MCode;RefNo;ClientPoNo;VendorQuotNo;JobCode;Location;Contact;ShipVia;ShipDate;ShipTo;"
                 u"Terms;Methods;Staff;CurCode;CurRate;Completed;Deposit;ForDeposit;DiscRate1;DiscAmt1;ForDiscAmt1;"
                 u"DiscRate2;DiscAmt2;ForDiscAmt2;ItemTotal;ForItemTotal;LabourCost;ForLabourCost;DeliveryCost;"
                 u"ForDeliveryCost;ForSubCharge;Remark;TaxRate1;TaxAmt1;ForTaxAmt1;TaxRate2;TaxAmt2;ForTaxAmt2;SubCharge;"
                 u"TaxableAmt;ForTaxableAmt;Revision;Printed;Taxable;Modifiedby;ModifiedDate",
                 u"ItemNo;BillNo;StockCode;Ename;Marks;UnitPrice;ForUnitPrice;NetItemAmt;Qty;Unit;CompletedQty;"
                 u"ShipedQty;OpeningQty;ItemDisc;ItemDiscAmt;ForItemDiscAmt;Taxable;TaxRate;TaxAmt;Completed");
    Po.Opened = OrderTables(true);
    Po.LastPrices = true;
    L.push_back(Po);
    M So = Trade(18, u"So", u"SoItem", "SO", tkSo, true, nullptr,
                 u"BillNo;BillDate;MCode;RefNo;PoNo;QuotNo;JobCode;Location;Contact;ShipVia;ShipDate;ShipTo;Terms;"
                 u"Methods;Salesman;CurCode;CurRate;Completed;TotalCost;ForTotalCost;Deposit;ForDeposit;DiscRate1;"
                 u"DiscAmt1;ForDiscAmt1;DiscRate2;DiscAmt2;ForDiscAmt2;ItemTotal;ForItemTotal;LabourCost;ForLabourCost;"
                 u"DeliveryCost;ForDeliveryCost;ForSubCharge;Remark;TaxRate1;TaxAmt1;ForTaxAmt1;TaxRate2;TaxAmt2;"
                 u"ForTaxAmt2;SubCharge;TaxableAmt;ForTaxableAmt;Revision;Printed;Taxable;Modifiedby;ModifiedDate",
                 u"ItemNo;BillNo;StockCode;Ename;Marks;UnitPrice;ForUnitPrice;TotalCost;ForTotalCost;CostPrice;"
                 u"ForCostPrice;NetItemAmt;Qty;Unit;OpeningQty;CompletedQty;ShipedQty;ItemDisc;ItemDiscAmt;"
                 u"ForItemDiscAmt;Taxable;TaxRate;TaxAmt;Completed");
    So.Opened = Po.Opened;
    So.LastPrices = true;
    L.push_back(So);
    M Quot = Trade(19, u"Quot", u"QuotItem", "Quotation", tkQuot, true, nullptr,
                   u"BillNo;BillDate;MCode;RefNo;PoNo;JobCode;Location;Contact;ShipVia;ShipDate;ShipTo;Terms;Methods;"
                   u"Salesman;CurCode;CurRate;TotalCost;ForTotalCost;Deposit;ForDeposit;DiscRate1;DiscAmt1;ForDiscAmt1;"
                   u"DiscRate2;DiscAmt2;ForDiscAmt2;ItemTotal;ForItemTotal;LabourCost;ForLabourCost;DeliveryCost;"
                   u"ForDeliveryCost;ForSubCharge;Remark;TaxRate1;TaxAmt1;ForTaxAmt1;TaxRate2;TaxAmt2;ForTaxAmt2;"
                   u"SubCharge;TaxableAmt;ForTaxableAmt;Revision;Printed;Taxable;Modifiedby;ModifiedDate",
                   u"ItemNo;BillNo;StockCode;Ename;Marks;UnitPrice;ForUnitPrice;TotalCost;ForTotalCost;CostPrice;"
                   u"ForCostPrice;NetItemAmt;Qty;Unit;ItemDisc;ItemDiscAmt;ForItemDiscAmt;Taxable;TaxRate;TaxAmt");
    Quot.Opened = OrderTables(false);
    Quot.LastPrices = true;
    L.push_back(Quot);
    M Vi = Trade(20, u"Vi", u"ViItem", "Purchase", tkVi, false, u"VI", kPurchaseFields, kPurchaseLineFields);
    Vi.Opened = InvoiceTables(&Tdm::taPoItem);
    Vi.LastPrices = true;
    L.push_back(Vi);
    M Vr = Trade(21, u"Vr", u"VrItem", "VR", tkVr, false, u"VR", kPurchaseFields, kPurchaseLineFields);
    Vr.Opened = Vi.Opened;
    Vr.LastPrices = true;
    L.push_back(Vr);
    M Si = Trade(22, u"Si", u"SIItem", "Invoice", tkSi, false, u"SI", kSalesFields, kSalesLineFields);
    Si.Opened = InvoiceTables(&Tdm::taSoItem);
    Si.LastPrices = true;
    L.push_back(Si);
    M Sr = Trade(23, u"Sr", u"SrItem", "SR", tkSr, false, u"SR", kSalesFields, kSalesLineFields);
    Sr.Opened = Si.Opened;
    Sr.LastPrices = true;
    L.push_back(Sr);
    M Dn = Trade(24, u"Dn", u"DnItem", "DN", tkDn, true, u"DN",
                 u"BillNo;BILLDATE;DUEDATE;REFNO;STATUS;MCODE;PONO;QUOTNO;SONO;CLIENTPONO;CONTACT;TELNO;LOCATION;JOBCODE;"
                 u"SHIPTOADD;SHIPVIA;REMARK;TERMS;METHODS;SALESMAN;CURCODE;CURRATE;DEPOSIT;FORDEPOSIT;DISCRATE1;DISCAMT1;"
                 u"FORDISCAMT1;DISCRATE2;DISCAMT2;FORDISCAMT2;ITEMTOTAL;FORITEMTOTAL;TOTALCOST;FORTOTALCOST;TaxableAmt;"
                 u"ForTaxableAmt;Taxable;TotalQty;TotalPkg;PkgUnit;REVISION;PRINTED;ModifiedBy;ModifiedDate",
                 u"ITEMNO;BillNo;MARKS;STOCKCODE;ENAME;LOCATION;UNITPRICE;FORUNITPRICE;NETITEMAMT;QTY;Unit;ITEMDISC;"
                 u"ITEMDISCAMT;TAXRATE;TaxAmt;TAXABLE;FORITEMDISCAMT;COSTPRICE;FORCOSTPRICE;TOTALCOST;FORTOTALCOST");
    Dn.Opened = Tables(&Tdm::taDefault, &Tdm::taClient, &Tdm::taStock, &Tdm::taMethods, &Tdm::taShipVia,
                       &Tdm::taUnit, &Tdm::taTax, &Tdm::taCompany, &Tdm::taSystemNo, &Tdm::taCurrency, &Tdm::taStaff,
                       &Tdm::taUNo, &Tdm::taJob);
    Dn.LastPrices = true;
    L.push_back(Dn);

    M Cm;
    Cm.Step = 25;
    Cm.Source = u"CM";
    Cm.SourceLines = u"CMItem";
    Cm.HeadingKey = "CM";
    Cm.Family = TDocFamily::Memo;
    Cm.NumberField = u"BillNo";
    Cm.DateField = u"BillDate";
    Cm.LedgerRule = true;
    Cm.NumberKind = u"CM";
    Cm.LineKey = u"BILLNO;ITEMNO";
    Cm.HeaderFields =
        u"BillNo;BillDate;BillTime;TillId;MCode;Revision;Printed;Location;Status;BType;Shift;ApproveCode;PaidBy;"
        u"AcPeriod;Salesman;CardNo;CardType;GoodThruM;GoodThruY;CardHolder;Cashier;Void;Hold;TotalQty;CurCode;CurRate;"
        u"Deposit;ForDeposit;ItemTotal;ForItemTotal;TotalCost;ForTotalCost;DeliveryCost;ForDeliveryCost;SubCharge;"
        u"ForSubCharge;DiscRate1;ForDiscAmt1;DiscAmt1;DiscRate2;ForDiscAmt2;DiscAmt2;SalesComRate;SalesComAmt;"
        u"ForSalesComAmt;TaxRate1;TaxRate2;TaxAmt1;ForTaxAmt1;ForTaxAmt2;TaxAmt2;ProductAmt;ForProductAmt;ProductTax;"
        u"ProductCost;ServiceAmt;ForServiceAmt;ServiceTax;ForMaterialAmt;MaterialAmt;MaterialCost;ForMaterialCost;"
        u"MaterialTax;WIPAmt;ForWIPAmt;WIPCost;ForWIPCost;TaxableAmt;ForTaxableAmt;ChangeAmt;ForPaid;Paid;RoundAmt;"
        u"ForRoundAmt;Taxable;ModifiedDate;ModifiedBy;CreateDate";
    Cm.LineFields =
        u"ItemNo;BillNo;StockCode;Location;ForUnitPrice;UnitPrice;CostPrice;ForCostPrice;TotalCost;ForTotalCost;Qty;"
        u"Unit;ItemDisc;ItemDiscAmt;ForItemDiscAmt;NetItemAmt;Taxable;TaxRate;TaxAmt;Void";
    Cm.TenderFields = kTenderFields;
    Cm.StockCost = true;
    Cm.Opened = Tables(&Tdm::taDefault, &Tdm::taStock, &Tdm::taStockSearch, &Tdm::taTax, &Tdm::taUnit,
                       &Tdm::taCompany, &Tdm::taSystemNo, &Tdm::taCurrency, &Tdm::taStaff, &Tdm::taUNo, &Tdm::taAcDef);
    L.push_back(Cm);

    M Cmp;
    Cmp.Step = 26;
    Cmp.Source = u"CMP";
    Cmp.SourceLines = u"CMPaid";
    Cmp.HeadingKey = "CMP";
    Cmp.Family = TDocFamily::Receipt;
    Cmp.NumberField = u"JnlNo";
    Cmp.DateField = u"JnlDate";
    Cmp.LedgerRule = true;
    Cmp.NumberKind = u"SP";
    Cmp.LineKey = u"BILLNO;ITEMNO";
    Cmp.HeaderFields =
        u"JnlNo;JnlDate;Revision;Printed;BillNo;BillDate;BillCurCode;BillCurRate;MCode;AcPeriod;Shift;TillID;"
        u"ApproveCode;Salesman;Location;CurCode;CurRate;DiscRate;ForDiscAmt;DiscAmt;ItemTotal;ForItemTotal;Paid;"
        u"ForPaid;PayAmt;ForPayAmt;CardNo;CardHolder;CardType;GoodThruM;GoodThruY;PaidBy;Cashier;Remark;ChangeAmt;"
        u"ModifiedBy;ModifiedDate;CreateDate";
    Cmp.LineFields = kTenderFields;
    Cmp.Opened = Tables(&Tdm::taCompany, &Tdm::taSystemNo, &Tdm::taCurrency, &Tdm::taUNo, &Tdm::taAcDef);
    L.push_back(Cmp);

    M Tv;
    Tv.Step = 27;
    Tv.Source = u"Tv";
    Tv.SourceLines = u"Jnl";
    Tv.OpenAs = u"TV";
    Tv.HeadingKey = "GL";
    Tv.Family = TDocFamily::Voucher;
    Tv.Kind = kkTV;
    Tv.NumberField = u"JNLNO";
    Tv.DateField = u"JNLDATE";
    Tv.NumberKind = u"TV";
    Tv.LineKey = u"JNLNO;ITEMNO";
    Tv.HeaderFields = u"JNLNO;JNLDATE;REFNO;VTYPE;STATUS;JOBCODE;ACPERIOD;TOTALDR;TOTALCR;REMARK;REVISION;PRINTED;"
                      u"ModifiedBy;ModifiedDate";
    Tv.LineFields =
        u"JNLNO;ITEMNO;JNLDATE;ACPERIOD;ACCODE;CHEQUENO;JOBCODE;DR;CR;REMARK1;REMARK2;VTYPE;SOURCE;STATUS";
    Tv.Opened = Tables(&Tdm::taSystemNo, &Tdm::taAcChartSearch, &Tdm::taJob, &Tdm::taCompany, &Tdm::taDefault,
                       &Tdm::taAcUpdate, &Tdm::taAcBal, &Tdm::taPeriod, &Tdm::taUNo);
    L.push_back(Tv);

    for (const TKldKind K : {kkCP, kkVP}) {
      M P;
      P.Step = K == kkCP ? 28 : 29;
      P.Source = K == kkCP ? u"Cp" : u"Vp";
      P.SourceLines = u"invpaiditem";
      P.OpenAs = K == kkCP ? u"CP" : u"VP";
      P.HeadingKey = K == kkCP ? "ClientPayment" : "VendorPayment";
      P.Family = TDocFamily::Payment;
      P.Kind = K;
      P.NumberField = u"JnlNo";
      P.DateField = u"JnlDate";
      P.NumberKind = K == kkCP ? u"CP" : u"VP";
      P.LineKey = u"JNLNO;ITEMNO";
      P.HeaderFields = kPaymentFields;
      P.LineFields = kPaidItemFields;
      P.Opened = PaymentTables();
      L.push_back(P);
    }
    return L;
  }();
  return Members;
}

bool TfmImport::CompanyHas(const QString& Table, const QString& Field, const QString& Code) {
  std::set<QString>& Known = FKnown[Table];
  if (Known.count(Code) > 0) return true;
  TVODQuery Look;
  Look.SetSessionName(dm->dbKRV.SessionName());
  Look.SetDatabaseName(dm->dbKRV.DatabaseName());
  Look.SetSQLText(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 = :Code").arg(Table, Field));
  Look.ParamByName(QStringLiteral("Code"))->SetAsString(Code);
  Look.Open();
  const bool Found = Look.Fields()[0]->AsInteger() > 0;
  Look.Close();
  if (Found) Known.insert(Code);
  return Found;
}

QString TfmImport::MissingFor(const TDocumentMember& M) {
  auto Missing = [this](const char* What, const QString& Code) {
    return siLangRT1.GetText(QLatin1String(What)) + u' ' + Code;
  };
  auto Text = [](TDataSet& D, const char* Name) {
    const TField* F = D.FindField(QString::fromLatin1(Name));
    return F != nullptr ? F->AsString().trimmed() : QString();
  };
  // The party: a trade document's customer or vendor, a payment's.
  const bool Party = M.Family == TDocFamily::Payment ||
                     (M.Family == TDocFamily::Trade && static_cast<TTradeKind>(M.Kind) != tkSa);
  if (Party) {
    const QString Code = Text(taMaster, "MCode");
    if (!Code.isEmpty() && !CompanyHas(QStringLiteral("Client"), QStringLiteral("MCode"), Code))
      return Missing("WhatParty", Code);
  }
  if (M.Family == TDocFamily::Receipt) {
    const QString Memo = Text(taMaster, "BillNo");
    if (!Memo.isEmpty() && !CompanyHas(QStringLiteral("CM"), QStringLiteral("BillNo"), Memo))
      return Missing("WhatMemo", Memo);
    return QString();
  }
  // The lines: items, accounts of a voucher's rows, bills a payment pays.
  const char* Field = "StockCode";
  const char* What = "WhatStock";
  QString Table = QStringLiteral("Stock");
  if (M.Family == TDocFamily::Voucher) {
    Field = "AcCode";
    What = "WhatAccount";
    Table = QStringLiteral("AcChart");
  } else if (M.Family == TDocFamily::Payment) {
    Field = "BillNo";
    What = "WhatBill";
    Table = QStringLiteral("InvUnpay");
  }
  for (taItem.First(); !taItem.Eof(); taItem.Next()) {
    const QString Code = Text(taItem, Field);
    if (!Code.isEmpty() && !CompanyHas(Table, QString::fromLatin1(Field), Code)) return Missing(What, Code);
  }
  return QString();
}

void TfmImport::CheckDocument(const TDocumentMember& M) {
  const TLocal L = LocalOf(*this, M);
  const QString Header = U(M.OpenAs != nullptr ? M.OpenAs : M.Source);
  CheckSourceTable(Header, *L.Header, U(M.HeaderFields).split(u';', Qt::SkipEmptyParts));
  CheckSourceTable(U(M.SourceLines), *L.Lines, U(M.LineFields).split(u';', Qt::SkipEmptyParts));
  if (M.TenderFields != nullptr && L.Tenders != nullptr && TableExists(QStringLiteral("CMPaid")))
    CheckSourceTable(QStringLiteral("CMPaid"), *L.Tenders, U(M.TenderFields).split(u';', Qt::SkipEmptyParts));
}

void TfmImport::ImportDocument(const TDocumentMember& M) {
  if (!TableExists(U(M.Source)) || !TableExists(U(M.SourceLines))) return;
  const TLocal Local = LocalOf(*this, M);
  TVODTable& Header = *Local.Header;
  TVODTable& Lines = *Local.Lines;
  const bool Tenders = M.TenderFields != nullptr && TableExists(QStringLiteral("CMPaid"));
  const bool OneUnit = M.Family == TDocFamily::Voucher || M.Family == TDocFamily::Payment;

  // The till's ledger rule: its memos go to the ledger only beside the back
  // office and with the control accounts set up; the flag is the till
  // module's own and is cleared at the step's end.
  bool Ledger = false;
  if (M.LedgerRule) {
    if (ProgramFilePresent(QStringLiteral("krv"))) {
      const bool WasOpen = dm->taAcDef.Active();
      if (!WasOpen) dm->taAcDef.Open();
      dm->taAcDef.First();
      Ledger = !dm->taAcDef.IsEmpty();
      if (!WasOpen) dm->taAcDef.Close();
    }
    Pos().UpdateGl = Ledger;
  }
  TAtEnd ClearLedger{[&] {
    if (M.LedgerRule) Pos().UpdateGl = false;
  }};
  TAtEnd ResetLines{[&] {
    ProgressBar2->setRange(0, 100);
    ProgressBar2->setValue(0);
    taItem.Close();
    taItem2.Close();
  }};
  // The links come back after the frame has closed what it opened.
  TLinks Links;
  TAtEnd WorkTables{[&] {
    if (M.OrderWork) dm->CloseBillNoTable();
    if (M.Family == TDocFamily::Payment && M.Kind == kkVP) Kld().CloseVPItemTable();
  }};
  const bool Customers =
      std::find(M.Opened.begin(), M.Opened.end(), &Tdm::taClient) != M.Opened.end();
  TAtEnd CustomersBack{[&] {
    if (!Customers) return;
    dm->taClient.Close();
    dm->taClient.SetFiltered(false);
    dm->taClient.SetIndexFieldNames(QStringLiteral("MCode"));
  }};

  TMergeStepFrame Frame(*this, M.HeadingKey);
  if (Customers) {
    dm->taClient.Close();
    dm->taClient.SetFiltered(false);
    dm->taClient.SetIndexFieldNames(QStringLiteral("MCode"));
  }
  // The details that follow the header for its events and postings.
  TDataSource& Own = *Local.HeaderSource;
  switch (M.Family) {
    case TDocFamily::Trade:
      if (M.Journals) {
        Links.Link(dm->taStockJnl, Own, "SqNo");
        Links.Link(dm->taJnl, Own, "SqNo");
      }
      if (static_cast<TTradeKind>(M.Kind) == tkDn) Links.Link(Vnt().taClientLookup, Own, nullptr);
      break;
    case TDocFamily::Memo:
    case TDocFamily::Receipt:
      Links.Link(Pos().taCmPay, Own, "SqNo");
      if (M.Family == TDocFamily::Memo) Links.Link(dm->taStockJnl, Own, "SqNo");
      if (Ledger) Links.Link(dm->taJnl, Own, "SqNo");
      break;
    case TDocFamily::Voucher:
      Links.Link(dm->taJnl, Own, "SqNo");
      break;
    case TDocFamily::Payment:
      Links.Link(dm->taJnl, Own, "SqNo");
      Links.Link(Kld().taInvPaidItem, Own, "SqNo");
      break;
  }
  for (TVODTable Tdm::*T : M.Opened) Frame.Open(dm->*T);
  if (M.LastPrices) Frame.Open(Vnt().taLastPrice);
  if (M.Family == TDocFamily::Trade && static_cast<TTradeKind>(M.Kind) == tkDn) Frame.Open(Vnt().taClientLookup);
  if (M.Journals || M.Family == TDocFamily::Voucher || M.Family == TDocFamily::Payment || Ledger) Frame.Open(dm->taJnl);
  if (M.Journals || M.Family == TDocFamily::Memo) Frame.Open(dm->taStockJnl);
  if (M.LedgerRule) {
    // Everything the till module's own opening would open, so that the
    // step closes it again.
    Frame.Open(Pos().taCMSetup);
    if (M.Family == TDocFamily::Memo)
      for (TVODTable* T : {&dm->taVIP, &dm->taStaff, &dm->taStock, &dm->taStockSearch}) Frame.Open(*T);
    else
      Frame.Open(Pos().taCmSearch);
    if (Ledger)
      for (TVODTable* T : {&dm->taAcUpdate, &dm->taAcBal, &dm->taAcDef}) Frame.Open(*T);
  }
  if (M.OrderWork) dm->OpenBillNoTable();
  if (M.Family == TDocFamily::Payment && M.Kind == kkVP) Kld().OpenVPItemTable();
  if (M.StockCost) {
    dm->taDefault.First();
    const QString Method = dm->taDefault.FieldByName(QStringLiteral("StockCost"))->AsString().left(3);
    Vnt().StockCost = Method.isEmpty() ? QStringLiteral("AVG") : Method;
  }
  Frame.Open(Header);
  Frame.Open(Lines);
  if (Local.Tenders != nullptr) Frame.Open(*Local.Tenders);
  // The till module knows by its own opening whether the tenders follow a
  // memo or a receipt; the links it sets are the step's already.
  if (M.Family == TDocFamily::Memo) Pos().OpenMemoTables();
  if (M.Family == TDocFamily::Receipt) Pos().OpenReceiptTables();

  Frame.OpenSource(U(M.OpenAs != nullptr ? M.OpenAs : M.Source));
  auto ShowLines = [this](TVODTable& Item, const QString& Table) {
    Item.Close();
    Item.SetMasterSource(&dsMaster);
    Item.SetMasterFields(QStringLiteral("SqNo"));
    Item.SetTableName(Table);
    Item.Open();
  };
  ShowLines(taItem, U(M.SourceLines));
  if (Tenders && M.Family == TDocFamily::Memo) ShowLines(taItem2, QStringLiteral("CMPaid"));

  // Vouchers and payments: the step's documents are one unit. Numbers
  // registered on the way are given back should it fail.
  std::optional<TOwnTransaction> StepTransaction;
  std::vector<QString> Registered;
  const QString NumberField = U(M.NumberField);
  const QString DateField = U(M.DateField);
  const QString HeaderFields = U(M.HeaderFields);
  const QString LineFields = U(M.LineFields);
  const QString LineKey = U(M.LineKey);
  const bool DatesBound = !M.LedgerRule || Ledger;
  const double First = std::floor(double(StartDate)), Last = std::floor(double(EndDate));

  // A document's lines (or tenders): the local ones the source no longer
  // has go, unless the document is new; each source line is then edited or
  // added.
  auto MergeLines = [&](TVODTable& Mine, TVODTable& Theirs, const QString& Fields, bool New) {
    if (!New && !Mine.IsEmpty()) {
      Mine.First();
      while (!Mine.Eof()) {
        if (Theirs.Locate(LineKey, Mine.FieldValues(LineKey), {}))
          Mine.Next();
        else
          Mine.Delete();
      }
    }
    ProgressBar2->setRange(0, std::max(Theirs.RecordCount(), 1));
    ProgressBar2->setValue(0);
    for (Theirs.First(); !Theirs.Eof(); Theirs.Next()) {
      if (Mine.Locate(LineKey, Theirs.FieldValues(LineKey), {})) {
        // A paid item's events add its payment to the bill when it is
        // posted; the payment it stood for goes off first, as a deleted
        // item's would, so the bill moves by the difference only.
        if (M.Family == TDocFamily::Payment) Kld().taInvPaidItemBeforeDelete(&Mine);
        Mine.Edit();
      } else {
        Mine.Append();
        // The trade module numbers a line it inserts from its running
        // counter; a merged line keeps the number it has at the source,
        // which is how it is found again.
        if (M.Family == TDocFamily::Trade)
          Vnt().FItemNo = static_cast<int>(Theirs.FieldByName(QStringLiteral("ItemNo"))->AsFloat());
      }
      Mine.SetFieldValues(Fields, Theirs.FieldValues(Fields));
      if (M.Family == TDocFamily::Payment) {
        Mine.FieldByName(QStringLiteral("SqNo"))->SetAsString(Header.FieldByName(QStringLiteral("SqNo"))->AsString());
        // The payment's kind, as a payment entered here carries it; lists
        // of paid items by kind find it by this.
        const TField* Kind = Theirs.FindField(QStringLiteral("Source"));
        const QString Given = Kind != nullptr ? Kind->AsString() : QString();
        Mine.FieldByName(QStringLiteral("Source"))->SetAsString(Given.isEmpty() ? U(M.NumberKind) : Given);
      }
      Mine.Post();
      PaintProgress(ProgressBar2, ProgressBar2->value() + 1);
    }
  };

  try {
    if (OneUnit && !taMaster.IsEmpty()) StepTransaction.emplace(dm->dbKRV);
    taMaster.First();
    Frame.Start(taMaster.RecordCount());
    while (!taMaster.Eof()) {
      Frame.Row();
      const double Day = std::floor(double(taMaster.FieldByName(DateField)->AsDateTime()));
      bool Taken = !DatesBound || ((M.UpToEnd || Day >= First) && Day <= Last);
      // A document that would be written but needs a party, item, account
      // or bill that neither the source nor the company has stays out: it
      // would be posted against nothing.
      if (Taken) {
        const QString Number = taMaster.FieldByName(NumberField)->AsString();
        const bool Writes = !Header.Locate(NumberField, Variant(Number.toStdU16String()), {}) ||
                            LocalIsOlder(Header, taMaster);
        const QString Missing = Writes ? MissingFor(M) : QString();
        if (!Missing.isEmpty()) {
          AddLog(siLangRT1.Format(QStringLiteral("SkipMissing"), {Number, Missing}));
          ++Skipped;
          Taken = false;
        }
      }
      if (Taken) {
        const QString Number = taMaster.FieldByName(NumberField)->AsString();
        QString Mine;  // the number this document registered
        try {
          std::optional<TOwnTransaction> Document;
          if (!OneUnit) Document.emplace(dm->dbKRV);
          bool New = false;
          if (Header.Locate(NumberField, Variant(Number.toStdU16String()), {})) {
            if (LocalIsOlder(Header, taMaster)) {
              Header.Edit();
              ++Frame.Modified;
            }
          } else {
            Header.Append();
            New = true;
            if (M.NumberKind != nullptr) {
              const QString SqNo = Header.FieldByName(QStringLiteral("SqNo"))->AsString();
              const QString Got = dm->CheckBillNo(Number, SqNo, U(M.NumberKind));
              if (Got != Number) {
                Header.Cancel();
                AddLog(siLangRT1.Format(QStringLiteral("DupNoRecord"), {Number}));
                dm->DeleteBillNo(Got);
                New = false;
              } else {
                Mine = Got;
              }
            }
            if (New) ++Frame.New;
          }
          if (Editing(Header)) {
            Header.SetFieldValues(HeaderFields, taMaster.FieldValues(HeaderFields));
            MergeLines(Lines, taItem, LineFields, New);
            if (Tenders && M.Family == TDocFamily::Memo)
              MergeLines(*Local.Tenders, taItem2, U(M.TenderFields), New);
            Header.Post();
          }
          if (Document) Document->Commit();
          if (OneUnit && !Mine.isEmpty()) Registered.push_back(Mine);
        } catch (...) {
          // The document's registration goes with it, whether or not the
          // register shares the rolled-back transaction.
          if (Editing(Header)) {
            try {
              Header.Cancel();
            } catch (...) {
            }
          }
          if (!Mine.isEmpty()) {
            try {
              dm->DeleteBillNo(Mine);
            } catch (...) {
            }
          }
          throw;
        }
      }
      taMaster.Next();
      repaint();
    }
    if (StepTransaction) StepTransaction->Commit();
  } catch (...) {
    if (StepTransaction && StepTransaction->Own()) {
      // Rolled back before the numbers go back: the register then shows
      // the company as it was before the step.
      StepTransaction.reset();
      for (const QString& No : Registered) {
        try {
          dm->DeleteBillNo(No);
        } catch (...) {
        }
      }
    }
    throw;
  }
  Frame.Finish();
}
