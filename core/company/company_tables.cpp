/*
 * Builds the SQL that creates the shared company tables and runs it through a caller's query.
 * Column lists are kept as compact strings of name and type-code pairs, which BuildLayouts parses
 * into layout records the first time a layout is asked for. CreateTableStatements turns one record
 * into one, two or three statements, depending on how its key is added, and RunCreateTable
 * executes them in that order. The small Create functions at the end pick a record by name and
 * hand it to that runner. Word order inside the strings fixes column positions, so moving a word
 * changes the table just as renaming one does.
 */
#include "core/company/company_tables.h"

#include <stdexcept>

#include "core/company/column_notation.h"

namespace {

// Every CREATE TABLE statement of the company database ends with the same
// options, in this order.
const std::vector<std::u16string> kOptionLines = {
    u" VERSION 1",
    u" READWRITE",
    u" UNENCRYPTED",
    u" INDEX PAGE SIZE 8192",
    u" BLOB BLOCK SIZE 1024",
    u" PUBLISH BLOCK SIZE 1024",
    u" PUBLISH COMPRESSION 0",
    u" MAX ROW BUFFER SIZE 32768",
    u" MAX INDEX BUFFER SIZE 65536",
    u" MAX BLOB BUFFER SIZE 32768",
    u" MAX PUBLISH BUFFER SIZE 32768",
};

// Wraps a name in double quotes, keeping its letter case. The name must not contain a double quote
// itself, because none is doubled here.
std::u16string Quoted(const std::u16string& Name) { return u"\"" + Name + u"\""; }

// Builds the column list of a key: MCODE and STOCKCODE become "MCODE", "STOCKCODE". An empty list
// gives empty text.
std::u16string QuotedList(const std::vector<std::u16string>& Names) {
  std::u16string Text;
  for (const std::u16string& Name : Names) {
    // Text is empty only before the first name, since a quoted name has at least its two quote
    // marks, so no comma leads or trails the list.
    if (!Text.empty()) Text += u", ";
    Text += Quoted(Name);
  }
  return Text;
}

// --- Masters and settings ---------------------------------------------------

const char16_t kContact[] =
    u"UID:ID MCODE:V20 CONTACTDATE:D CONTACTPERSON:V40 CONTACTTIME:T NEXTDATE:D NEXTTIME:T CONTENT:C "
    u"ModifiedBy:V30 ModifiedDate:TS";

// The compiler joins the string pieces with nothing between them, so a piece followed by another
// must end in a space, or its last column would fuse with the next one. This holds for all the
// multi-line layouts here.
const char16_t kAcChart[] =
    u"AcCode:V20 EName:V60 AcType:V2 Cat:V2 ULCode:V20 ACLevel:V3 DetailAc:L CurCode:V4 OpeningBal:F CurBal:F "
    u"Remark:C CreateDate:D ModifiedBy:V30 ModifiedDate:TS";

// CURCODE is V4, the same width as the currency code columns of the other layouts. Widening it
// here alone would let in codes that the documents cannot hold.
const char16_t kCurrency[] = u"CURCODE:V4 EName:V60 CURRATE:F ModifiedBy:V30 ModifiedDate:TS";

// One layout serves both trading sides: it has sales and purchase discount rates, client and
// vendor taxable flags, and both an ARCode and an APCode.
const char16_t kClient[] =
    u"MCode:V20 EName:V60 Close:L MTYPE:V1 CREATEDATE:D CLASS:V40 EAdd:C EDISTRICT:V40 ECITY:V40 ESTATE:V40 "
    u"ECOUNTRY:V40 POSTCODE:V30 TELNO:V30 FAXNO:V30 MAINCONTACT:V40 MAINCONTACTTEL:V30 CURBAL:F CREDITBAL:F "
    u"OPENINGBAL:F CREDITLTD:F LASTPAYDATE:D LASTTRADEDATE:D SALESDISCRATE:F PURDISCRATE:F PAYDISCRATE:F "
    u"CurCode:V4 SALESMAN:V20 METHOD:V40 SHIPTO:V20 ISSUESTATEMENT:L EMAIL:V60 URL:V60 REMARK:C Reminder:C "
    u"PriceLevel:V1 ShipVia:V40 Terms:I CreditStatus:V40 PAYTYPE:V2 BANKCODE:V30 TAXCODE:V30 ClientTaxable:L "
    u"VendorTaxable:L ARCode:V20 APCode:V20 ModifiedBy:V30 ModifiedDate:TS";

// The key is BillNo alone, although SqNo and Source are columns too. Two rows with the same bill
// number are therefore refused even when their Source differs.
const char16_t kInvUnpay[] =
    u"BillNo:V20 BillDate:D SqNo:V20 RefNo:V20 DueDate:D MCode:V20 Salesman:V20 ForSalesComAmt:F SalesComAmt:F "
    u"SalesComRate:F DiscRate:F DiscAmt:F ItemTotal:F ForItemTotal:F CurCode:V4 CurRate:F OPaid:F ForOPaid:F "
    u"Paid:F ForPaid:F VType:V10 Source:V3 FullPaid:L Signal:S ModifiedDate:TS";

// StockCode is V30 here and in the item and last-price layouts, so those widths must change
// together. The four quantity breaks are stored as all DISCQTY columns first and then all DISCRATE
// columns, not as alternating pairs.
const char16_t kStock[] =
    u"StockCode:V30 Close:L CREATEDATE:D STOCKTYPE:V1 CLASS:V40 EName:V60 BARCODE:V20 BARTYPE:V8 REMARK:C "
    u"PHOTO:B PACKING:V40 DIMENSION:V40 COLOR:V20 COUNTRY:V40 ESMALLUNIT:V8 MINPRICE:F MAXPRICE:F SUNITPRICE:F "
    u"RUNITPRICE:F DUNITPRICE:F PUNITPRICE:F SPURPRICE:F StandardCost:F AVAGEPURPRICE:F OPENINGQTY:F SOQTY:F "
    u"POQTY:F OnHandQty:F MAINLOCATION:V20 SAFETYQTY:F WEIGHT:F WEIGHTUNIT:V8 NETWEIGHT:F NetWeightUnit:V8 "
    u"VENDORSTOCKCODE:V30 CAPACITY:F CAPACITYUNIT:V8 CBM:F BOMCODE:V20 DISCQTY1:F DISCQTY2:F DISCQTY3:F "
    u"DISCQTY4:F DISCRATE1:F DISCRATE2:F DISCRATE3:F DISCRATE4:F SalesTax:L SalesTaxRate:F PurTax:L "
    u"PurTaxRate:F ModifiedBy:V30 ModifiedDate:TS";

// UNITCODE has the V8 width of the Unit columns in the item layouts. There is no ModifiedBy column
// here, so code that stamps a user name on masters must leave this table out.
const char16_t kUnit[] = u"UNITCODE:V8 MODIFIEDDATE:TS";

// Column names are created exactly as typed here, so the doubled E in LASTACTIVEEDATE is part of
// the real name and queries must spell it that way.
const char16_t kStaff[] =
    u"StaffCode:V20 EName:V40 CName:V20 Close:L CREATEDATE:D EADD:C EDISTRICT:V40 ECITY:V40 ESTATE:V40 "
    u"ECOUNTRY:V40 POSTCODE:V30 ID:V40 PASSPORT:V40 TELNO:V30 FAXNO:V30 MOBILE:V30 PAGER:V30 SEX:V1 BIRTHDAY:D "
    u"JOINDATE:D LEAVEDATE:D REJOINDATE:D MARITALSTATUS:V1 COMRATE:F EMAIL:V60 URL:V60 REMARK:C "
    u"LASTACTIVEEDATE:D ModifiedBy:V30 ModifiedDate:TS";

// Keyed by its own MCode in its own table, so nothing in the key stops the same code from also
// existing in the client table. Both name columns are V50, narrower than the V60 EName of clients.
const char16_t kVip[] =
    u"MCode:V20 EName:V50 CName:V50 Close:L CREATEDATE:D EADD:C EDISTRICT:V40 ECITY:V40 ESTATE:V40 "
    u"ECOUNTRY:V40 POSTCODE:V30 ID:V40 PASSPORT:V40 TELNO:V30 FAXNO:V30 MOBILE:V30 PAGER:V30 SEX:V1 BIRTHDAY:D "
    u"EXPIRYDATE:D MARITALSTATUS:V1 DISCRATE:F EMAIL:V60 URL:V60 CurPoints:F OBPoints:F Salesman:V20 Shop:V20 "
    u"OCCUPATION:V30 STATUS:V2 BLOOD:V2 REMARK:C ModifiedBy:V30 ModifiedDate:TS";

// Largely follows the client layout but drops the credit, discount and tax columns and adds Staff,
// the start and finish dates and CompleteRate.
const char16_t kJob[] =
    u"MCode:V20 EName:V60 Close:L CREATEDATE:D CLASS:V40 EAdd:C EDISTRICT:V40 ECITY:V40 ESTATE:V40 "
    u"ECOUNTRY:V40 POSTCODE:V30 TELNO:V30 FAXNO:V30 MAINCONTACT:V40 MAINCONTACTTEL:V30 CURBAL:F OPENINGBAL:F "
    u"Staff:V20 EMAIL:V60 URL:V60 StartDate:D FinishDate:D CompleteRate:F REMARK:C ModifiedBy:V30 "
    u"ModifiedDate:TS";

// CTYPE is not part of the key, so one MCODE value can be stored only once, whatever its CTYPE.
// V40 matches the CLASS columns of the client, stock and job layouts.
const char16_t kClass[] = u"MCODE:V40 CTYPE:V2 ModifiedBy:V30 ModifiedDate:TS";
// MCODE is V40 like the Methods and Method columns of the documents and payments, which leaves
// room there for a whole code.
const char16_t kMethods[] = u"MCODE:V40 ACCode:V20 ModifiedBy:V30 ModifiedDate:TS";
const char16_t kTax[] = u"TaxCode:V20 EName:V60 TaxRate:F ModifiedBy:V30 ModifiedDate:TS";
const char16_t kRemark[] = u"MCode:V20 EName:V60 EMemo:C ModifiedBy:V30 ModifiedDate:TS";

const char16_t kCompany[] =
    u"COCODE:V20 ENAME:V60 EADD:C ESTATE:V40 ECOUNTRY:V40 POSTCODE:V40 TELNO:V30 FAXNO:V30 TELEX:V30 EMAIL:V60 "
    u"URL:V60 COLOGO:B REGCODE:V40 REMARK:C CURCODE:V4 CURNAME:V60 DEFTAX1:V20 DEFTAX2:V20 TAXTYPE:V2 "
    u"TAXBEFOREDISC:L TAXACCUMULATION:L AUTOPOST:L STARTDATE:D ENDDATE:D VER:V6 TotalPeriod:S";

// The key is the pair MCODE and STOCKCODE, so there is at most one row per pair. A newer price for
// a known pair has to update that row, as a second insert would break the key.
const char16_t kLastPrice[] =
    u"MCODE:V20 STOCKCODE:V30 UNITPRICE:F FORUNITPRICE:F DISCRATE:F BILLNO:V20 BILLDATE:D QTY:F CURCODE:V4 "
    u"ModifiedBy:V30 ModifiedDate:TS";

// --- Trade documents ----------------------------------------------------------

const char16_t kQuot[] =
    u"SqNo:V20 BillNo:V20 BillDate:D MCode:V20 RefNo:V20 PoNo:V20 JobCode:V20 Location:V20 Contact:V40 "
    u"ShipVia:V40 ShipDate:D ShipTo:V20 Terms:I Methods:V40 Salesman:V40 CurCode:V4 CurRate:F TotalCost:F "
    u"ForTotalCost:F Deposit:F ForDeposit:F DiscRate1:F DiscAmt1:F ForDiscAmt1:F DiscRate2:F DiscAmt2:F "
    u"ForDiscAmt2:F ItemTotal:F ForItemTotal:F LabourCost:F ForLabourCost:F DeliveryCost:F ForDeliveryCost:F "
    u"ForSubCharge:F Remark:C TaxRate1:F TaxAmt1:F ForTaxAmt1:F TaxRate2:F TaxAmt2:F ForTaxAmt2:F SubCharge:F "
    u"TaxableAmt:F ForTaxableAmt:F Revision:I Printed:L Taxable:L Modifiedby:V30 ModifiedDate:TS";

// Same as the quotation layout with QuotNo added after PoNo and Completed added after CurRate.
// Positions therefore shift: TotalCost is column 18 of a quotation but column 20 of an order, so
// rows cannot be copied between the two by position.
const char16_t kSo[] =
    u"SqNo:V20 BillNo:V20 BillDate:D MCode:V20 RefNo:V20 PoNo:V20 QuotNo:V20 JobCode:V20 Location:V20 "
    u"Contact:V40 ShipVia:V40 ShipDate:D ShipTo:V20 Terms:I Methods:V40 Salesman:V40 CurCode:V4 CurRate:F "
    u"Completed:L TotalCost:F ForTotalCost:F Deposit:F ForDeposit:F DiscRate1:F DiscAmt1:F ForDiscAmt1:F "
    u"DiscRate2:F DiscAmt2:F ForDiscAmt2:F ItemTotal:F ForItemTotal:F LabourCost:F ForLabourCost:F "
    u"DeliveryCost:F ForDeliveryCost:F ForSubCharge:F Remark:C TaxRate1:F TaxAmt1:F ForTaxAmt1:F TaxRate2:F "
    u"TaxAmt2:F ForTaxAmt2:F SubCharge:F TaxableAmt:F ForTaxableAmt:F Revision:I Printed:L Taxable:L "
    u"Modifiedby:V30 ModifiedDate:TS";

// Lines up with the sales order for its first 19 columns, up to Completed, though some names
// differ, such as Staff for Salesman. After that it has no TotalCost pair, so Deposit follows
// directly.
const char16_t kPo[] =
    u"SqNo:V20 BillNo:V20 BillDate:D MCode:V20 RefNo:V20 ClientPoNo:V20 VendorQuotNo:V20 JobCode:V20 "
    u"Location:V20 Contact:V40 ShipVia:V40 ShipDate:D ShipTo:V20 Terms:I Methods:V40 Staff:V40 CurCode:V4 "
    u"CurRate:F Completed:L Deposit:F ForDeposit:F DiscRate1:F DiscAmt1:F ForDiscAmt1:F DiscRate2:F "
    u"DiscAmt2:F ForDiscAmt2:F ItemTotal:F ForItemTotal:F LabourCost:F ForLabourCost:F DeliveryCost:F "
    u"ForDeliveryCost:F ForSubCharge:F Remark:C TaxRate1:F TaxAmt1:F ForTaxAmt1:F TaxRate2:F TaxAmt2:F "
    u"ForTaxAmt2:F SubCharge:F TaxableAmt:F ForTaxableAmt:F Revision:I Printed:L Taxable:L Modifiedby:V30 "
    u"ModifiedDate:TS";

// Sales invoices and sales returns share this layout.
const char16_t kSi[] =
    u"SqNo:V20 BillNo:V20 BILLDATE:D DUEDATE:D REFNO:V20 STATUS:V1 MCODE:V20 PONO:V20 QUOTNO:V20 SONO:V20 "
    u"DNNO:V20 CLIENTPONO:V20 CONTACT:V40 TELNO:V30 LOCATION:V20 JOBCODE:V20 ACPERIOD:V8 CHEQUENO:V30 "
    u"SHIPTO:V20 SHIPDATE:D SHIPVIA:V60 REMARK:C TERMS:I METHODS:V40 SALESMAN:V20 JNLTXT1:V60 JNLTXT2:V60 "
    u"CURCODE:V4 CURRATE:F SALESCOMRATE:F SALESCOMAMT:F FORSALESCOMAMT:F DEPOSIT:F FORDEPOSIT:F DISCRATE1:F "
    u"DISCAMT1:F FORDISCAMT1:F DISCRATE2:F DISCAMT2:F FORDISCAMT2:F LABOURCOST:F FORLABOURCOST:F "
    u"DELIVERYCOST:F FORDELIVERYCOST:F SUBCHARGE:F FORSUBCHARGE:F TaxRate1:F TaxRate2:F TAXAMT1:F "
    u"FORTAXAMT1:F TAXAMT2:F FORTAXAMT2:F ITEMTOTAL:F FORITEMTOTAL:F TOTALCOST:F FORTOTALCOST:F REMSALES:F "
    u"FORREMSALES:F RemTax:F ProductAmt:F ForProductAmt:F ProductCost:F ProductTax:F ServiceAmt:F "
    u"ForServiceAmt:F ServiceTax:F MaterialAmt:F ForMaterialAmt:F MaterialCost:F MaterialTax:F WIPAmt:F "
    u"ForWIPAmt:F WIPCost:F WIPTax:F TaxableAmt:F ForTaxableAmt:F Taxable:L REVISION:F PRINTED:L "
    u"ModifiedBy:V30 ModifiedDate:TS";

// Vendor invoices and vendor returns share this layout.
const char16_t kVi[] =
    u"SqNo:V20 BillNo:V20 BILLDATE:D DUEDATE:D REFNO:V20 STATUS:V1 MCODE:V20 PONO:V20 VendorQuotNo:V20 "
    u"VendorDNNO:V20 ClientSoNo:V20 CONTACT:V40 TELNO:V30 LOCATION:V20 JOBCODE:V20 ACPERIOD:V8 CHEQUENO:V30 "
    u"SHIPTO:V20 SHIPDATE:D SHIPVIA:V60 REMARK:C TERMS:I METHODS:V40 Staff:V20 JNLTXT1:V60 JNLTXT2:V60 "
    u"CURCODE:V4 CURRATE:F DEPOSIT:F FORDEPOSIT:F DISCRATE1:F DISCAMT1:F FORDISCAMT1:F DISCRATE2:F "
    u"DISCAMT2:F FORDISCAMT2:F LABOURCOST:F FORLABOURCOST:F DELIVERYCOST:F FORDELIVERYCOST:F SUBCHARGE:F "
    u"FORSUBCHARGE:F TaxRate1:F TaxRate2:F TAXAMT1:F FORTAXAMT1:F TAXAMT2:F FORTAXAMT2:F ITEMTOTAL:F "
    u"FORITEMTOTAL:F RemPur:F ForRemPur:F RemTax:F ProductAmt:F ForProductAmt:F ProductTax:F ServiceAmt:F "
    u"ForServiceAmt:F ServiceTax:F MaterialAmt:F ForMaterialAmt:F MaterialTax:F WIPAmt:F ForWIPAmt:F "
    u"WIPTax:F TaxableAmt:F ForTaxableAmt:F Taxable:L REVISION:F PRINTED:L ModifiedBy:V30 ModifiedDate:TS";

// The header has a taxable amount but no tax rates or tax amounts; those appear only on its lines.
// SHIPTOADD is a full text column, where the invoices keep a V20 SHIPTO code.
const char16_t kDn[] =
    u"SqNo:V20 BillNo:V20 BILLDATE:D DUEDATE:D REFNO:V20 STATUS:V1 MCODE:V20 PONO:V20 QUOTNO:V20 SONO:V20 "
    u"CLIENTPONO:V20 CONTACT:V40 TELNO:V30 LOCATION:V20 JOBCODE:V20 SHIPTOADD:C SHIPVIA:V60 REMARK:C TERMS:I "
    u"METHODS:V40 SALESMAN:V20 CURCODE:V4 CURRATE:F DEPOSIT:F FORDEPOSIT:F DISCRATE1:F DISCAMT1:F "
    u"FORDISCAMT1:F DISCRATE2:F DISCAMT2:F FORDISCAMT2:F ITEMTOTAL:F FORITEMTOTAL:F TOTALCOST:F "
    u"FORTOTALCOST:F TaxableAmt:F ForTaxableAmt:F Taxable:L TotalQty:F TotalPkg:F PkgUnit:V8 REVISION:F "
    u"PRINTED:L ModifiedBy:V30 ModifiedDate:TS";

// Has no MCode and no discount or tax columns, unlike the trade documents above, but does keep the
// accounting period and the two journal texts.
const char16_t kSa[] =
    u"SqNo:V20 BillNo:V20 BillDate:D RefNo:V20 Status:V1 Reason:V10 Location:V20 JobCode:V20 AcPeriod:V8 "
    u"Remark:C Staff:V20 JnlTxt1:V60 JnlTxt2:V60 CurCode:V4 CurRate:F ItemTotal:F ForItemTotal:F "
    u"ProductAmt:F ForProductAmt:F ServiceAmt:F ForServiceAmt:F MaterialAmt:F ForMaterialAmt:F WIPAmt:F "
    u"ForWIPAmt:F TotalQty:F Revision:F Printed:L ModifiedBy:V30 ModifiedDate:TS";

// ItemNo has the same type code F as the amounts although it is half of the key. Line numbers must
// therefore be written as exactly equal values to find a line again.
const char16_t kQuotItem[] =
    u"SqNo:V20 ItemNo:F BillNo:V20 StockCode:V30 Ename:V60 Marks:V20 UnitPrice:F ForUnitPrice:F TotalCost:F "
    u"ForTotalCost:F CostPrice:F ForCostPrice:F NetItemAmt:F Qty:F Unit:V8 ItemDisc:F ItemDiscAmt:F "
    u"ForItemDiscAmt:F Taxable:L TaxRate:F TaxAmt:F";

// Adds to the quotation line the opening, completed and shipped quantities and a per-line
// Completed flag. ShipedQty is the created spelling.
const char16_t kSoItem[] =
    u"SqNo:V20 ItemNo:F BillNo:V20 StockCode:V30 Ename:V60 Marks:V20 UnitPrice:F ForUnitPrice:F TotalCost:F "
    u"ForTotalCost:F CostPrice:F ForCostPrice:F NetItemAmt:F Qty:F Unit:V8 OpeningQty:F CompletedQty:F "
    u"ShipedQty:F ItemDisc:F ItemDiscAmt:F ForItemDiscAmt:F Taxable:L TaxRate:F TaxAmt:F Completed:L";

// Has no cost columns, and its progress quantities run CompletedQty, ShipedQty, OpeningQty,
// whereas the sales order line puts OpeningQty first. Code that works by position must not treat
// the two as alike.
const char16_t kPoItem[] =
    u"SqNo:V20 ItemNo:F BillNo:V20 StockCode:V30 Ename:V60 Marks:V20 UnitPrice:F ForUnitPrice:F "
    u"NetItemAmt:F Qty:F Unit:V8 CompletedQty:F ShipedQty:F OpeningQty:F ItemDisc:F ItemDiscAmt:F "
    u"ForItemDiscAmt:F Taxable:L TaxRate:F TaxAmt:F Completed:L";

// SONO and SOITEMNO together can name one sales order line. ITEMNO, by contrast, numbers the line
// within its own document and belongs to the key.
const char16_t kSiItem[] =
    u"SqNo:V20 ITEMNO:F BillNo:V20 SONO:V20 SOITEMNO:F MARKS:V20 STOCKCODE:V30 ENAME:V60 LOCATION:V20 "
    u"UNITPRICE:F FORUNITPRICE:F NETITEMAMT:F QTY:F Unit:V8 ITEMDISC:F ITEMDISCAMT:F TAXRATE:F TaxAmt:F "
    u"TAXABLE:L FORITEMDISCAMT:F COSTPRICE:F FORCOSTPRICE:F TOTALCOST:F FORTOTALCOST:F SHIPEDQTY:F";

// Mirrors the sales line with PONO and POITEMNO pointing at a purchase order line, and leaves out
// the cost price and total cost pairs.
const char16_t kViItem[] =
    u"SqNo:V20 ITEMNO:F BillNo:V20 PONO:V20 POITEMNO:F MARKS:V20 STOCKCODE:V30 ENAME:V60 LOCATION:V20 "
    u"UNITPRICE:F FORUNITPRICE:F NETITEMAMT:F QTY:F Unit:V8 ITEMDISC:F ITEMDISCAMT:F TAXRATE:F TaxAmt:F "
    u"TAXABLE:L FORITEMDISCAMT:F SHIPEDQTY:F";

// Carries no order number or order line and no shipped quantity, so these lines cannot be traced
// to an order line through their own columns.
const char16_t kDnItem[] =
    u"SqNo:V20 ITEMNO:F BillNo:V20 MARKS:V20 STOCKCODE:V30 ENAME:V60 LOCATION:V20 UNITPRICE:F FORUNITPRICE:F "
    u"NETITEMAMT:F QTY:F Unit:V8 ITEMDISC:F ITEMDISCAMT:F TAXRATE:F TaxAmt:F TAXABLE:L FORITEMDISCAMT:F "
    u"COSTPRICE:F FORCOSTPRICE:F TOTALCOST:F FORTOTALCOST:F";

// Keeps only quantity, price and cost: there is no item name, discount, tax or net amount column.
const char16_t kSaItem[] =
    u"SqNo:V20 ITEMNO:F BillNo:V20 MARKS:V20 STOCKCODE:V30 LOCATION:V20 UNITPRICE:F FORUNITPRICE:F QTY:F "
    u"Unit:V8 COSTPRICE:F FORCOSTPRICE:F TOTALCOST:F FORTOTALCOST:F";

// --- Journals, payments and till ----------------------------------------------

const char16_t kTv[] =
    u"SQNO:V20 JNLNO:V20 JNLDATE:D REFNO:V20 VTYPE:V2 STATUS:V1 JOBCODE:V20 ACPERIOD:V8 TOTALDR:F TOTALCR:F "
    u"REMARK:C REVISION:F PRINTED:L ModifiedBy:V30 ModifiedDate:TS";

// Debit and credit are separate columns rather than one signed amount. The line also repeats
// header fields such as the journal number, date, period, VType and STATUS, so a width changed in
// the header layout must be changed here too.
const char16_t kJnl[] =
    u"SqNo:V20 ItemNo:F JnlNo:V20 RefNo:V20 JnlDate:D AcCode:V20 ACPeriod:V8 Checked:L JobCode:V20 "
    u"ChequeNo:V30 BillNo:V20 MCode:V20 Dr:F Cr:F Remark1:V60 Remark2:V60 VType:V2 Source:V4 STATUS:V1";

// Customer and vendor payments share this layout; both end with the date
// before the user.
const char16_t kCp[] =
    u"SqNo:V20 JnlNo:V20 RefNo:V20 JnlDate:D AcPeriod:V8 CurCode:V4 CurRate:F TotalPaid:F ForTotalPaid:F "
    u"TotalDiscAmt:F ForTotalDiscAmt:F TotalExchangeAmt:F Status:V1 ChequeNo:V30 MCode:V20 Remark1:V60 "
    u"Remark2:V60 Method:V40 Revision:F Printed:L ModifiedDate:TS ModifiedBy:V30";

// Holds two currencies side by side: JnlCurCode with its rate for the payment, and CurCode with
// its rate for the bill. Hence the separate Pay and JnlPay amounts, each with its For twin.
const char16_t kInvPaidItem[] =
    u"SqNo:V20 ItemNo:F JnlNo:V20 JnlDate:D JnlCurCode:V4 JnlCurRate:F BillNo:V20 MCode:V20 ItemTotal:F "
    u"ForItemTotal:F CurCode:V4 CurRate:F Paid:F ForPaid:F Pay:F ForPay:F JnlPay:F ForJnlPay:F "
    u"PaidDiscRate:F PaidDiscAmt:F ExchangeAmt:F Source:V3 Salesman:V20 Remark1:V60 Remark2:V60";

// The For column does not consistently follow its partner here: ForDiscAmt1, ForTaxAmt2,
// ForMaterialAmt and ForPaid come before theirs, while ForTaxAmt1 comes after. Keep this order
// when editing, since tidying it would move columns.
const char16_t kCm[] =
    u"SqNo:V20 BillNo:V20 BillDate:D BillTime:T TillId:V20 MCode:V20 Revision:I Printed:L Location:V20 "
    u"Status:V1 BType:V1 Shift:I ApproveCode:V20 PaidBy:V20 AcPeriod:V8 Salesman:V20 CardNo:V20 CardType:V20 "
    u"GoodThruM:V2 GoodThruY:V4 CardHolder:V26 Cashier:V20 Void:L Hold:L TotalQty:F CurCode:V4 CurRate:F "
    u"Deposit:F ForDeposit:F ItemTotal:F ForItemTotal:F TotalCost:F ForTotalCost:F DeliveryCost:F "
    u"ForDeliveryCost:F SubCharge:F ForSubCharge:F DiscRate1:F ForDiscAmt1:F DiscAmt1:F DiscRate2:F "
    u"ForDiscAmt2:F DiscAmt2:F SalesComRate:F SalesComAmt:F ForSalesComAmt:F TaxRate1:F TaxRate2:F "
    u"TaxAmt1:F ForTaxAmt1:F ForTaxAmt2:F TaxAmt2:F ProductAmt:F ForProductAmt:F ProductTax:F ProductCost:F "
    u"ServiceAmt:F ForServiceAmt:F ServiceTax:F ForMaterialAmt:F MaterialAmt:F MaterialCost:F "
    u"ForMaterialCost:F MaterialTax:F WIPAmt:F ForWIPAmt:F WIPCost:F ForWIPCost:F TaxableAmt:F "
    u"ForTaxableAmt:F ChangeAmt:F ForPaid:F Paid:F RoundAmt:F ForRoundAmt:F Taxable:L ModifiedDate:TS "
    u"ModifiedBy:V30 CreateDate:D Remark1:V60";

// ForUnitPrice stands before UnitPrice, the reverse of the other item layouts. Void is kept per
// line, besides the Void flag of the header.
const char16_t kCmItem[] =
    u"SqNo:V20 ItemNo:F BillNo:V20 StockCode:V30 Location:V20 ForUnitPrice:F UnitPrice:F CostPrice:F "
    u"ForCostPrice:F TotalCost:F ForTotalCost:F Qty:F Unit:V8 ItemDisc:F ItemDiscAmt:F ForItemDiscAmt:F "
    u"NetItemAmt:F Taxable:L TaxRate:F TaxAmt:F Void:L";

// Card, till and cashier details sit on the payment itself, next to the bill's own currency and
// rate, so a payment may use another currency than the bill it settles.
const char16_t kCmp[] =
    u"SqNo:V20 JnlNo:V20 JnlDate:D Revision:I Printed:L BillNo:V20 BillDate:D BillCurCode:V4 BillCurRate:F "
    u"MCode:V20 AcPeriod:V8 Shift:I TillID:V20 ApproveCode:V20 Salesman:V20 Location:V20 CurCode:V4 "
    u"CurRate:F DiscRate:F ForDiscAmt:F DiscAmt:F ItemTotal:F ForItemTotal:F Paid:F ForPaid:F PayAmt:F "
    u"ForPayAmt:F CardNo:V20 CardHolder:V26 CardType:V20 GoodThruM:V2 GoodThruY:V4 PaidBy:V20 Cashier:V30 "
    u"Remark:C ChangeAmt:F ModifiedBy:V30 ModifiedDate:TS CreateDate:D Remark1:V60";

// ItemNo is in the key, so one SqNo can have several payment rows, for instance part in cash and
// part by card, each with its own currency and rate.
const char16_t kCmPaid[] =
    u"SqNo:V20 ItemNo:F BillNo:V20 CardType:V20 CurCode:V4 CurRate:F PaidAmt:F ForPaidAmt:F Holder:V20 "
    u"CardNo:V20 GoodThruM:V2 GoodThruY:V4 ApproveCode:V20";

// Base builder for all layouts. KeyForm keeps its default, so the key goes inside CREATE TABLE and
// the second name and column stay empty. Nothing checks that the key columns occur in the
// notation, so a misspelt one shows up only when the engine runs the statement.
TCompanyTableLayout InStatement(std::u16string Name, std::u16string Created, const char16_t* Notation,
                                std::vector<std::u16string> Key) {
  TCompanyTableLayout T;
  T.TableName = std::move(Name);
  T.CreatedName = std::move(Created);
  T.Columns = ParseColumnNotation(Notation);
  T.Key = std::move(Key);
  return T;
}

// A document header: keyed by its sequence number in a second statement that
// also makes its document number unique.
TCompanyTableLayout Header(std::u16string Name, std::u16string Created, const char16_t* Notation,
                           std::u16string UniqueName, std::u16string UniqueColumn) {
  // Starts from the plain form and then overrides KeyForm. The key is fixed to SqNo, so a table
  // keyed otherwise cannot use this helper.
  TCompanyTableLayout T = InStatement(std::move(Name), std::move(Created), Notation, {u"SqNo"});
  T.KeyForm = TCompanyKeyForm::AlterTable;
  T.SecondName = std::move(UniqueName);
  T.SecondColumn = std::move(UniqueColumn);
  return T;
}

// A document's lines: keyed by the document's SqNo plus a line number, so numbering can restart in
// each document. ItemColumn is only the spelling used in the key line; where the column list says
// ITEMNO and the default ItemNo is kept, the engine has to match names without regard to case.
TCompanyTableLayout Lines(std::u16string Name, std::u16string Created, const char16_t* Notation,
                          std::u16string ItemColumn = u"ItemNo") {
  return InStatement(std::move(Name), std::move(Created), Notation, {u"SqNo", std::move(ItemColumn)});
}

// The order of these calls is the order callers see from CompanyTableLayouts, so a new table's
// place matters as well as its contents.
std::vector<TCompanyTableLayout> BuildLayouts() {
  std::vector<TCompanyTableLayout> L;
  L.push_back(InStatement(u"Contact", u"contact", kContact, {u"UID"}));
  L.push_back(InStatement(u"AcChart", u"acchart", kAcChart, {u"AcCode"}));
  L.push_back(InStatement(u"Currency", u"currency", kCurrency, {u"CURCODE"}));
  L.push_back(InStatement(u"Client", u"client", kClient, {u"MCode"}));
  L.push_back(InStatement(u"InvUnpay", u"invunpay", kInvUnpay, {u"BillNo"}));
  L.push_back(InStatement(u"Stock", u"stock", kStock, {u"StockCode"}));
  L.push_back(InStatement(u"Unit", u"unit", kUnit, {u"UNITCODE"}));
  L.push_back(InStatement(u"Staff", u"staff", kStaff, {u"StaffCode"}));
  L.push_back(InStatement(u"VIP", u"vip", kVip, {u"MCode"}));
  L.push_back(InStatement(u"Job", u"job", kJob, {u"MCode"}));
  L.push_back(InStatement(u"Class", u"class", kClass, {u"MCODE"}));
  L.push_back(InStatement(u"Methods", u"methods", kMethods, {u"MCODE"}));
  L.push_back(InStatement(u"Tax", u"tax", kTax, {u"TaxCode"}));
  L.push_back(InStatement(u"Remark", u"remark", kRemark, {u"MCode"}));
  L.push_back(InStatement(u"Company", u"company", kCompany, {u"COCODE"}));
  // The only layout in this first group with a two-column key.
  L.push_back(InStatement(u"LastPrice", u"lastprice", kLastPrice, {u"MCODE", u"STOCKCODE"}));

  // The constraint is named BILLNO although its column is BillNo; DN does the same, while the
  // other document headers use one spelling for both.
  L.push_back(Header(u"Sa", u"sa", kSa, u"BILLNO", u"BillNo"));
  L.push_back(Lines(u"SaItem", u"saitem", kSaItem, u"ITEMNO"));
  L.push_back(Header(u"Quot", u"quot", kQuot, u"BillNo", u"BillNo"));
  L.push_back(Lines(u"QuotItem", u"quotitem", kQuotItem));
  L.push_back(Header(u"So", u"so", kSo, u"BillNo", u"BillNo"));
  L.push_back(Lines(u"SoItem", u"soitem", kSoItem));
  L.push_back(Header(u"Po", u"po", kPo, u"BillNo", u"BillNo"));
  L.push_back(Lines(u"PoItem", u"poitem", kPoItem));
  L.push_back(Header(u"Si", u"si", kSi, u"BillNo", u"BillNo"));
  L.push_back(Lines(u"SiItem", u"siitem", kSiItem));
  // Reuses the sales invoice notation, so an edit to kSi or kSiItem changes the return tables as
  // well. Vr and VrItem depend on kVi and kViItem in the same way.
  L.push_back(Header(u"Sr", u"sr", kSi, u"BillNo", u"BillNo"));
  L.push_back(Lines(u"SrItem", u"sritem", kSiItem));
  L.push_back(Header(u"Vi", u"vi", kVi, u"BillNo", u"BillNo"));
  L.push_back(Lines(u"ViItem", u"viitem", kViItem));
  L.push_back(Header(u"Vr", u"vr", kVi, u"BillNo", u"BillNo"));
  L.push_back(Lines(u"VrItem", u"vritem", kViItem));
  L.push_back(Header(u"DN", u"dn", kDn, u"BILLNO", u"BillNo"));
  L.push_back(Lines(u"DNItem", u"dnitem", kDnItem));

  // Set up by hand because neither helper fits: the key is added alone and JNLNO gets a plain
  // index. Journal numbers may therefore repeat in this table, unlike the document numbers made
  // unique by Header.
  TCompanyTableLayout Tv = InStatement(u"TV", u"tv", kTv, {u"SQNO"});
  Tv.KeyForm = TCompanyKeyForm::AlterAlone;
  Tv.SecondName = u"JNLNO";
  Tv.SecondColumn = u"JNLNO";
  L.push_back(std::move(Tv));
  L.push_back(Lines(u"Jnl", u"jnl", kJnl));
  // Payments are made unique by JnlNo, as this layout has no BillNo column. VP below shares both
  // the notation and this rule.
  L.push_back(Header(u"CP", u"cp", kCp, u"JnlNo", u"JnlNo"));
  L.push_back(Lines(u"InvPaidItem", u"invpaiditem", kInvPaidItem));
  L.push_back(Header(u"VP", u"vp", kCp, u"JnlNo", u"JnlNo"));
  L.push_back(Header(u"CM", u"cm", kCm, u"BillNo", u"BillNo"));
  L.push_back(Lines(u"CMItem", u"cmitem", kCmItem));
  // Not built with Header, so BillNo is not unique and several payments can refer to the same
  // bill.
  L.push_back(InStatement(u"CMP", u"cmp", kCmp, {u"SqNo"}));
  L.push_back(Lines(u"CMPaid", u"cmpaid", kCmPaid));
  return L;
}

// Looks the layout up at run time, so a misspelt name in one of the Create functions compiles and
// fails only when that function is called, before any SQL is sent.
void RunNamed(std::u16string_view Name, TTableCreatingQuery& Query) {
  const TCompanyTableLayout* Table = FindCompanyTable(Name);
  // Every procedure names a table of the list; anything else is a slip here.
  if (Table == nullptr) throw std::logic_error("no company table layout for a creating procedure");
  RunCreateTable(*Table, Query);
}

}  // namespace

const std::vector<std::u16string>& TableOptionLines() { return kOptionLines; }

// Pure text building with no engine access. Unit, with two columns, gives one statement of 15
// lines: the opening line, two columns, the key and eleven options. Sa gives two statements and TV
// three.
std::vector<TSqlLines> CreateTableStatements(const TCompanyTableLayout& Table) {
  std::vector<TSqlLines> Statements;
  TSqlLines Create;
  Create.push_back(u"CREATE TABLE " + Quoted(Table.CreatedName) + u" (");
  // Decides who closes the column list: the key line when the key is inside, otherwise the last
  // column.
  const bool KeyInside = Table.KeyForm == TCompanyKeyForm::InStatement;
  for (size_t I = 0; I < Table.Columns.size(); ++I) {
    const TCompanyColumn& C = Table.Columns[I];
    std::u16string Line = Quoted(C.Name) + u" " + C.Type;
    // The collation is added here and not stored in the type, so Type stays comparable as plain
    // "VARCHAR(20)".
    if (IsTextColumnType(C.Type)) Line += u" COLLATE \"UNI\"";
    // Without a key line the column list closes on the last column.
    Line += (!KeyInside && I + 1 == Table.Columns.size()) ? u")" : u",";
    Create.push_back(std::move(Line));
  }
  // The first closing bracket ends the key's column list and the second ends the list opened by
  // CREATE TABLE. The options must come after it.
  if (KeyInside) Create.push_back(u"CONSTRAINT \"PrimaryKey\" PRIMARY KEY (" + QuotedList(Table.Key) + u"))");
  Create.insert(Create.end(), kOptionLines.begin(), kOptionLines.end());
  Statements.push_back(std::move(Create));

  // Left without a terminator so that it can stand alone or be continued by a comma. It is built
  // for every layout but used only by the two ALTER forms.
  const std::u16string AddKey =
      u"ALTER TABLE " + Quoted(Table.CreatedName) + u" ADD CONSTRAINT \"PrimaryKey\" PRIMARY KEY (" +
      QuotedList(Table.Key) + u")";
  // Key and unique constraint go into one ALTER TABLE statement as two lines joined by the comma.
  // For Quot the second line reads ADD CONSTRAINT "BillNo" UNIQUE ("BillNo").
  if (Table.KeyForm == TCompanyKeyForm::AlterTable) {
    Statements.push_back({AddKey + u",", u" ADD CONSTRAINT " + Quoted(Table.SecondName) + u" UNIQUE (" +
                                             Quoted(Table.SecondColumn) + u")"});
  } else if (Table.KeyForm == TCompanyKeyForm::AlterAlone) {
    Statements.push_back({AddKey});
    // The collation is written unconditionally, so SecondColumn must be a text column here, as
    // JNLNO is. Duplicate values are accepted, since the index is not unique.
    Statements.push_back({u"CREATE INDEX " + Quoted(Table.SecondName) + u" ON " + Quoted(Table.CreatedName) + u" (" +
                          Quoted(Table.SecondColumn) + u" COLLATE \"UNI\")"});
  }
  return Statements;
}

std::u16string JoinSqlLines(const TSqlLines& Lines) {
  std::u16string Text;
  for (size_t I = 0; I < Lines.size(); ++I) {
    // Breaks go only between lines: three lines give two breaks, and the result has none at the
    // end. An empty list gives empty text.
    if (I > 0) Text += u'\n';
    Text += Lines[I];
  }
  return Text;
}

const std::vector<TCompanyTableLayout>& CompanyTableLayouts() {
  // Built once, on the first call, with initialization that C++ makes thread-safe. The vector is
  // const and lives until the program ends, so references and pointers into it stay valid.
  static const std::vector<TCompanyTableLayout> Layouts = BuildLayouts();
  return Layouts;
}

// Returns a pointer into the shared list, not a copy; the caller must not delete it. The search is
// linear and the first match wins, so names must stay distinct even when case is ignored.
const TCompanyTableLayout* FindCompanyTable(std::u16string_view Name) {
  for (const TCompanyTableLayout& T : CompanyTableLayouts()) {
    // In the present list the two names of a table differ only in case, so the second test matters
    // only once a created name differs in more than that.
    if (SameNameIgnoreCase(T.TableName, Name) || SameNameIgnoreCase(T.CreatedName, Name)) return &T;
  }
  return nullptr;
}

// All statements are composed before the first one runs. If ExecSQL throws, the loop ends there:
// the remaining statements are not sent and the earlier ones are not undone here.
void RunCreateTable(const TCompanyTableLayout& Table, TTableCreatingQuery& Query) {
  for (const TSqlLines& Statement : CreateTableStatements(Table)) {
    Query.Close();
    // Without this, AddSQL would append to the previous statement's lines and a header's key
    // statement would be sent together with its CREATE TABLE text.
    Query.ClearSQL();
    for (const std::u16string& Line : Statement) Query.AddSQL(Line);
    Query.ExecSQL();
  }
}

// This and the functions below differ only in the name they look up. The name must match a layout
// in BuildLayouts apart from case; anything else ends in the logic_error of RunNamed.
void CreateContactTable(TTableCreatingQuery& Query) { RunNamed(u"Contact", Query); }
void CreateAcChartTable(TTableCreatingQuery& Query) { RunNamed(u"AcChart", Query); }
void CreateCurrencyTable(TTableCreatingQuery& Query) { RunNamed(u"Currency", Query); }
void CreateClientTable(TTableCreatingQuery& Query) { RunNamed(u"Client", Query); }
void CreateInvUnpayTable(TTableCreatingQuery& Query) { RunNamed(u"InvUnpay", Query); }
void CreateStockTable(TTableCreatingQuery& Query) { RunNamed(u"Stock", Query); }
void CreateUnitTable(TTableCreatingQuery& Query) { RunNamed(u"Unit", Query); }
void CreateStaffTable(TTableCreatingQuery& Query) { RunNamed(u"Staff", Query); }
void CreateVipTable(TTableCreatingQuery& Query) { RunNamed(u"VIP", Query); }
void CreateJobTable(TTableCreatingQuery& Query) { RunNamed(u"Job", Query); }
void CreateClassTable(TTableCreatingQuery& Query) { RunNamed(u"Class", Query); }
void CreateMethodsTable(TTableCreatingQuery& Query) { RunNamed(u"Methods", Query); }
void CreateTaxTable(TTableCreatingQuery& Query) { RunNamed(u"Tax", Query); }
void CreateRemarkTable(TTableCreatingQuery& Query) { RunNamed(u"Remark", Query); }
void CreateCompanyTable(TTableCreatingQuery& Query) { RunNamed(u"Company", Query); }
void CreateLastPriceTable(TTableCreatingQuery& Query) { RunNamed(u"LastPrice", Query); }
// Executes two statements, as do the other document headers: the table first, then its key and
// unique number.
void CreateSaTable(TTableCreatingQuery& Query) { RunNamed(u"Sa", Query); }
void CreateSaItemTable(TTableCreatingQuery& Query) { RunNamed(u"SaItem", Query); }
void CreateQuotTable(TTableCreatingQuery& Query) { RunNamed(u"Quot", Query); }
void CreateQuotItemTable(TTableCreatingQuery& Query) { RunNamed(u"QuotItem", Query); }
void CreateSoTable(TTableCreatingQuery& Query) { RunNamed(u"So", Query); }
void CreateSoItemTable(TTableCreatingQuery& Query) { RunNamed(u"SoItem", Query); }
void CreatePoTable(TTableCreatingQuery& Query) { RunNamed(u"Po", Query); }
void CreatePoItemTable(TTableCreatingQuery& Query) { RunNamed(u"PoItem", Query); }
void CreateSiTable(TTableCreatingQuery& Query) { RunNamed(u"Si", Query); }
void CreateSiItemTable(TTableCreatingQuery& Query) { RunNamed(u"SiItem", Query); }
// Creates a separate table from the invoice's columns; the uniqueness of BillNo applies within
// this table only, so a return may carry the same number as an invoice.
void CreateSrTable(TTableCreatingQuery& Query) { RunNamed(u"Sr", Query); }
void CreateSrItemTable(TTableCreatingQuery& Query) { RunNamed(u"SrItem", Query); }
void CreateViTable(TTableCreatingQuery& Query) { RunNamed(u"Vi", Query); }
void CreateViItemTable(TTableCreatingQuery& Query) { RunNamed(u"ViItem", Query); }
void CreateVrTable(TTableCreatingQuery& Query) { RunNamed(u"Vr", Query); }
void CreateVrItemTable(TTableCreatingQuery& Query) { RunNamed(u"VrItem", Query); }
void CreateDnTable(TTableCreatingQuery& Query) { RunNamed(u"DN", Query); }
void CreateDnItemTable(TTableCreatingQuery& Query) { RunNamed(u"DNItem", Query); }
// The one procedure here that executes three statements: table, key, then index. A failure in the
// last leaves a keyed table without its JNLNO index.
void CreateTvTable(TTableCreatingQuery& Query) { RunNamed(u"TV", Query); }
void CreateJnlTable(TTableCreatingQuery& Query) { RunNamed(u"Jnl", Query); }
void CreateCpTable(TTableCreatingQuery& Query) { RunNamed(u"CP", Query); }
void CreateInvPaidItemTable(TTableCreatingQuery& Query) { RunNamed(u"InvPaidItem", Query); }
void CreateVpTable(TTableCreatingQuery& Query) { RunNamed(u"VP", Query); }
void CreateCmTable(TTableCreatingQuery& Query) { RunNamed(u"CM", Query); }
void CreateCmItemTable(TTableCreatingQuery& Query) { RunNamed(u"CMItem", Query); }
// Runs a single statement, so its table is never left behind without a key, unlike those whose key
// arrives in a later statement.
void CreateCmpTable(TTableCreatingQuery& Query) { RunNamed(u"CMP", Query); }
void CreateCmPaidTable(TTableCreatingQuery& Query) { RunNamed(u"CMPaid", Query); }
