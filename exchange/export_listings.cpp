/*
 * Keeps a fixed table of export listings, each with its SQL and the columns it can be limited by,
 * and turns a chosen listing plus a from/to input into a query with parameters. Control runs one
 * way: a caller takes a row from the table, has the condition and the ordered bounds worked out
 * into a plain result, then has that result put on a query object. Both steps read the row to
 * decide which parameters exist, so they must be given the same one. The table is constant, and no
 * other state is shared.
 */
#include "exchange/export_listings.h"

#include "engine/components/query.h"
#include "platform/rtl/text.h"

namespace {

// The listings as the company's tables give them. The seven sales and
// purchase header listings title their local tax amounts "Tax_Amount_1" and
// "Tax_Amount_2", so every exported column has a title of its own.
// clang-format off
constexpr TExportListing kListings[] = {
    {.Item = 0, .Caption = u"Master Files"},
    {.Item = 1, .Caption = u"---------------------------------"},
    {.Item = 2, .Caption = u"Chart of Accounts", .ExportName = u"AcChart", .LabelKey = u"AcCode",
     .Sql = u"Select * from AcChart Order by Accode;",
     .RangeColumn = u"AcCode", .LookupColumn = u"AcCode"},
    {.Item = 3, .Caption = u"Customer", .ExportName = u"Customer", .LabelKey = u"ClientCode",
     .Sql = u" Select * from Client where MType='C' Order by MCode;",
     .RangeColumn = u"MCode", .LookupColumn = u"MCode"},
    {.Item = 4, .Caption = u"Vendor", .ExportName = u"Vendor", .LabelKey = u"VendorCode",
     .Sql = u" Select * from Client where MType='V' Order by MCode;",
     .RangeColumn = u"MCode", .LookupColumn = u"MCode"},
    {.Item = 5, .Caption = u"Contact", .ExportName = u"Contact", .LabelKey = u"CustomerVendorCode",
     .Sql = u" Select * from Contact Order by MCode;",
     .RangeColumn = u"MCode", .LookupColumn = u"MCode"},
    {.Item = 6, .Caption = u"Stock", .ExportName = u"Stock", .LabelKey = u"StockCode",
     .Sql = u"Select * from stock Order by StockCode;",
     .RangeColumn = u"StockCode", .LookupColumn = u"StockCode"},
    {.Item = 7, .Caption = u"Unit", .ExportName = u"Unit", .LabelKey = u"Unit",
     .Sql = u"Select UnitCode  from Unit Order by UnitCode;",
     .RangeColumn = u"UnitCode", .LookupColumn = u"UnitCode"},
    {.Item = 8, .Caption = u"Class", .ExportName = u"Class", .LabelKey = u"ClassCode",
     .Sql = u"Select MCODE, MODIFIEDBY, MODIFIEDDATE  from Class where CType='C' Order by MCode;",
     .RangeColumn = u"MCode", .LookupColumn = u"MCode"},
    {.Item = 9, .Caption = u"Staff", .ExportName = u"Staff", .LabelKey = u"StaffCode",
     .Sql = u"Select * from Staff Order by StaffCode;",
     .RangeColumn = u"StaffCode", .LookupColumn = u"StaffCode"},
    {.Item = 10, .Caption = u"Currency", .ExportName = u"Currency", .LabelKey = u"CurCode",
     .Sql = u"Select * from Currency Order by CurCode;",
     .RangeColumn = u"CurCode", .LookupColumn = u"CurCode"},
    {.Item = 11, .Caption = u"Payment Methods", .ExportName = u"Methods", .LabelKey = u"MethodsCode",
     .Sql = u"Select * from methods M, acchart A where M.AcCode=A.accode Order by MCode;",
     .RangeColumn = u"M.MCode", .LookupColumn = u"MCode"},
    {.Item = 12, .Caption = u"Credit Status", .ExportName = u"Credit Status", .LabelKey = u"CreditStatus",
     .Sql = u"Select * from Class where CType='S' Order by MCode;",
     .RangeColumn = u"MCode", .LookupColumn = u"MCode"},
    {.Item = 13, .Caption = u"Delivery Methods", .ExportName = u"Delivery Methods", .LabelKey = u"DeliveryMethods",
     .Sql = u"Select * from Class where CType='V' Order by MCode;",
     .RangeColumn = u"MCode", .LookupColumn = u"MCode"},
    {.Item = 14, .Caption = u"District", .ExportName = u"District", .LabelKey = u"District",
     .Sql = u"Select * from Class where CType='D' Order by MCode;",
     .RangeColumn = u"MCode", .LookupColumn = u"MCode"},
    {.Item = 15, .Caption = u"Job", .ExportName = u"Job", .LabelKey = u"JobCode",
     .Sql = u"Select * from Job Order by MCode;",
     .RangeColumn = u"MCode", .LookupColumn = u"MCode"},
    {.Item = 16, .Caption = u"Tax", .ExportName = u"Tax", .LabelKey = u"TaxCode",
     .Sql = u"Select * from Tax Order by TaxCode;",
     .RangeColumn = u"TaxCode", .LookupColumn = u"TaxCode"},
    {.Item = 17, .Caption = u"Remark", .ExportName = u"Remark", .LabelKey = u"RemarkCode",
     .Sql = u"Select * from Remark Order by MCode;",
     .RangeColumn = u"MCode", .LookupColumn = u"MCode"},
    {.Item = 18, .Caption = u"Member", .ExportName = u"Vip", .LabelKey = u"VIPCode",
     .Sql = u"Select * from VIP Order by MCode;",
     .RangeColumn = u"MCode", .LookupColumn = u"MCode"},
    {.Item = 19, .Caption = u"Customer/Stock Last Price", .ExportName = u"Customer Stock Last Price", .LabelKey = u"ClientCode",
     .Sql = u"Select L.MCODE as Customer_Code, C.EName as Customer_Name,  L.STOCKCODE as Stock_Code, S.EName as Stock_Name,  L.CURCODE as Currency_Code, L.FORUnitPrice as Foreign_Unit_Price,  L.UNITPRICE as Unit_Price, L.DISCRATE as Discount_Rate, BILLNO as Bill_No,  L.BILLDATE as Bill_Date, L.QTY as Quantity, L.MODIFIEDBY as Modified_By, L.MODIFIEDDATE as Modified_Date  from LastPrice L, Client C, Stock S where L.MCode=C.MCode and L.StockCode=S.StockCode  Order by L.MCode, L.StockCode;",
     .RangeColumn = u"L.MCode", .RangeColumn2 = u"L.StockCode", .DateColumn = u"L.BillDate",
     .LookupSql = u"Select MCode from Client where MType='C' Order by MCode;", .LookupColumn = u"MCode",
     .LookupSql2 = u"Select StockCode from Stock Order by StockCode;", .LookupColumn2 = u"StockCode"},
    {.Item = 20, .Caption = u"Vendor/Stock Last Price", .ExportName = u"Vendor Stock Last Price", .LabelKey = u"VendorCode",
     .Sql = u"Select L.MCODE as Vendor_Code, C.EName as Vendor_Name,  L.STOCKCODE as Stock_Code, S.EName as Stock_Name,  L.CURCODE as Currency_Code, L.FORUnitPrice as Foreign_Unit_Price,  L.UNITPRICE as Unit_Price, L.DISCRATE as Discount_Rate, BILLNO as Bill_No,  L.BILLDATE as Bill_Date, L.QTY as Quantity, L.MODIFIEDBY as Modified_By, L.MODIFIEDDATE as Modified_Date  from LastPrice L, Client C, Stock S where L.MCode=C.MCode and L.StockCode=S.StockCode  Order by L.MCode, L.StockCode;",
     .RangeColumn = u"L.MCode", .RangeColumn2 = u"L.StockCode", .DateColumn = u"L.BillDate",
     .LookupSql = u"Select MCode from Client where MType='V' Order by MCode;", .LookupColumn = u"MCode",
     .LookupSql2 = u"Select StockCode from Stock Order by StockCode;", .LookupColumn2 = u"StockCode"},
    {.Item = 21, .Caption = u""},
    {.Item = 22, .Caption = u"Transaction Files"},
    {.Item = 23, .Caption = u"---------------------------------"},
    {.Item = 24, .Caption = u"Transfer Voucher Header", .ExportName = u"Transfer Voucher Header", .LabelKey = u"VoucherNo",
     .Sql = u"Select JNLNO as Voucher_No, JNLDATE as Voucher_Date, REFNO as Reference_No,  ACPERIOD as Accounting_Period, Revision,  REMARK, TOTALDR as Total_Debit_Amount, TOTALCR as Total_Credit_Amount, MODIFIEDBY as Modified_By,  MODIFIEDDATE as Modified_Date from TV Order by JnlNo;",
     .RangeColumn = u"JnlNo", .DateColumn = u"JnlDate", .LookupColumn = u"Voucher_No"},
    {.Item = 25, .Caption = u"Transfer Voucher Item", .ExportName = u"Transfer Voucher Item", .LabelKey = u"VoucherNo",
     .Sql = u"Select J.JNLNO as Voucher_No, J.JNLDATE as Voucher_Date, J.ITEMNO as Item_No,  J.ACCODE as Account_Code, A.EName as Account_Name,  J.JOBCODE as Job_Code, J.CHEQUENO as Cheque_No,   J.DR as Debit_Amount, J.CR as Credit_Amount,  J.Remark1 as Remark_1, J.Remark2 as Remark_2  From Jnl J, AcChart A where J.AcCode=A.AcCode and J.Source='TV'  Order by J.JnlNo, J.ItemNo;",
     .RangeColumn = u"J.JnlNo", .DateColumn = u"J.JnlDate",
     .LookupSql = u"Select JnlNo from TV Order by JnlNo;", .LookupColumn = u"JnlNo"},
    {.Item = 26, .Caption = u"Account Receivable Payment Header", .ExportName = u"Customer Payment Header", .LabelKey = u"VoucherNo",
     .Sql = u"Select I.JNLNO as Voucher_No, I.JNLDATE as Voucher_Date, I.RefNo as Reference_No, I.ACPERIOD as Accounting_Period, I.CURCODE as Currency_Code, I.CURRATE as Currency_Rate, I.MCODE as Customer_Code, C.EName as Customer_Name, I.FORTOTALPAID as Foreign_Total_Paid_Amount, I.TOTALPAID as Total_Paid_Amount, I.TotalExchangeAmt as Total_Exchange_Amount, I.CHEQUENO as Cheque_No, I.METHOD as Payment_Method, I.REMARK1 as Remark_1, I.REMARK2 as Remark_2, I.MODIFIEDBY as Modified_By, I.MODIFIEDDATE as Modified_Time, I.REVISION from CP I, Client C where I.MCODE=C.MCODE Order by I.JnlNo;",
     .RangeColumn = u"I.JnlNo", .DateColumn = u"I.JnlDate", .LookupColumn = u"Voucher_No"},
    {.Item = 27, .Caption = u"Account Receivable Payment Item", .ExportName = u"A/R Payment Item", .LabelKey = u"VoucherNo",
     .Sql = u"Select I.JNLNO as Voucher_No, M.JNLDATE as Voucher_Date, I.ITEMNO as Item_No, I.BILLNO as Bill_No, I.FORITEMTOTAL as Foreign_Total_Amount, I.ITEMTOTAL as Total_Amount, I.CURCODE as Currency_Code, I.CURRATE as Currency_Rate, I.FORPAID as Foreign_Paid_Amount, I.PAID as Paid_Amount, I.FORPAY as Current_Foreign_Payment_Amount, I.PAY as Current_Payment_Amount, I.EXCHANGEAMT as Exchange_Amount, I.SALESMAN as Salesman  from InvPaidItem I, CP M where Source='CP'  and I.JnlNo=M.JnlNo Order by I.JnlNo, I.ItemNo;",
     .RangeColumn = u"I.JnlNo", .DateColumn = u"M.JnlDate",
     .LookupSql = u"Select JNLNO as Voucher_No from CP Order by JNLNO;", .LookupColumn = u"Voucher_No"},
    {.Item = 28, .Caption = u"Account Payable Payment Header", .ExportName = u"A/P Payment Header", .LabelKey = u"VoucherNo",
     .Sql = u"Select I.JNLNO as Voucher_No, I.JNLDATE as Voucher_Date, I.RefNo as Reference_No, I.ACPERIOD as Accounting_Period, I.CURCODE as Currency_Code, I.CURRATE as Currency_Rate, I.MCODE as Vendor_Code, C.EName as Vendor_Name, I.FORTOTALPAID as Foreign_Total_Paid_Amount, I.TOTALPAID as Total_Paid_Amount, I.TotalExchangeAmt as Total_Exchange_Amount, I.CHEQUENO as Cheque_No, I.METHOD as Payment_Method, I.REMARK1 as Remark_1, I.REMARK2 as Remark_2, I.MODIFIEDBY as Modified_By, I.MODIFIEDDATE as Modified_Time, I.REVISION from VP I, Client C where I.MCODE=C.MCODE Order by I.JnlNo;",
     .RangeColumn = u"I.JnlNo", .DateColumn = u"I.JnlDate", .LookupColumn = u"Voucher_No"},
    {.Item = 29, .Caption = u"Account Payable Payment Item", .ExportName = u"A/P Payment Item", .LabelKey = u"VoucherNo",
     .Sql = u"Select I.JNLNO as Voucher_No, M.JNLDATE as Voucher_Date, I.ITEMNO as Item_No, I.BILLNO as Bill_No, I.FORITEMTOTAL as Foreign_Total_Amount, I.ITEMTOTAL as Total_Amount, I.CURCODE as Currency_Code, I.CURRATE as Currency_Rate, I.FORPAID as Foreign_Paid_Amount, I.PAID as Paid_Amount, I.FORPAY as Current_Foreign_Payment_Amount, I.PAY as Current_Payment_Amount, I.EXCHANGEAMT as Exchange_Amount, I.SALESMAN as Salesman  from InvPaidItem I, VP M where Source='VP'  and I.JnlNo=M.JnlNo Order by I.JnlNo, I.ItemNo;",
     .RangeColumn = u"I.JnlNo", .DateColumn = u"M.JnlDate",
     .LookupSql = u"Select JNLNO as Voucher_No from VP Order by JNLNO;", .LookupColumn = u"Voucher_No"},
    {.Item = 30, .Caption = u"Sales Invoice Header", .ExportName = u"Sales Invoice Header", .LabelKey = u"BILLNO",
     .Sql = u"Select I.BILLNO as Sales_Invoice_No, I.BILLDATE as Sales_Invoice_Date, I.DUEDATE as Due_Date, I.REFNO as Reference_No, I.MCODE as Customer_Code, C.EName as Customer_Name, I.CONTACT as Contact_Person, I.TELNO as Telephone_No, I.PONO as Purchase_Order_No, I.QuotNo as Quotation_No, I.SONo as Sales_Order_No, I.DNNO as Delivery_Note_No, I.ClientPONo as Customer_PO_No, I.CURCODE as Currency_Code, I.CURRATE as Currency_Rate, I.FORITEMTOTAL as Foreign_Total_Amount, I.ITEMTOTAL as Total_Amount, I.FORDELIVERYCOST as Foreign_Freight_Charges, I.DELIVERYCOST as Freight_Charges, I.ForSubCharge as Foreign_Others_Charges, I.SubCharge as Others_Charges, I.FORDEPOSIT as Foreign_Deposit, I.DEPOSIT as Deposit, I.DISCRATE1 as Discount_Rate_1, I.FORDISCAMT1 as Foreign_Discount_Amount_1, I.DISCAMT1 as Discount_Amount_1, I.DISCRATE2 as Discount_Rate_2, I.FORDISCAMT2 as Foreign_Discount_Amount_2, I.DISCAMT2 as Discount_Amount_2, I.SALESMAN as Salesman, I.SALESCOMRATE as Salesman_Commission_Rate, I.FORSALESCOMAMT as Foreign_Salesman_Commission_Amount, I.SALESCOMAMT as Salesman_Commission_Amount, I.FORTOTALCOST as Foreign_Total_Cost, I.TOTALCOST as Total_Cost, I.JOBCODE as Job_Code, I.TERMS as Payment_Terms, I.METHODS as Payment_Methods_Code, I.ACPERIOD as Account_Period, I.CHEQUENO as Cheque_No, I.SHIPTO as Ship_To_Customer_Code, I.SHIPDATE as Ship_Date, I.SHIPVIA as Ship_Via, I.JNLTXT1 as Journal_Text_1, I.JNLTXT2 as Journal_Text_2, I.REMARK as Remarks, I.TAXRATE1 as Tax_Rate_1, I.FORTAXAMT1 as Foreign_Tax_Amount_1, I.TAXAMT1 as Tax_Amount_1, I.TAXRATE2 as Tax_Rate_2, I.FORTAXAMT2 as Foreign_Tax_Amount_2, I.TAXAMT2 as Tax_Amount_2, I.MODIFIEDBY as Modified_By, I.MODIFIEDDATE as Modified_Time, I.REVISION, I.PRINTED from SI I, Client C where I.MCODE=C.MCODE Order by I.BillNo;",
     .RangeColumn = u"I.BillNo", .DateColumn = u"I.BillDate", .LookupColumn = u"Sales_Invoice_No"},
    {.Item = 31, .Caption = u"Sales Invoice Item", .ExportName = u"Sales Invoice Item", .LabelKey = u"BILLNO",
     .Sql = u"Select T.BILLNO as Sales_Invoice_No, I.BILLDATE as Sales_Invoice_Date, T.ITEMNO as Item_No, T.STOCKCODE as Stock_Code, Marks, T.ENAME as Description, T.FORUNITPRICE as Foreign_Unit_Price, T.UNITPRICE as Unit_Price, T.QTY as Quantity, T.SHIPEDQTY as Shiped_Quantity, Unit, T.ITEMDISC as Item_Discount_Rate,  T.FORITEMDISCAMT as Foreign_Item_Discount_Amount, T.ITEMDISCAMT as Item_Discount_Amount, T.NETITEMAMT as Net_Item_Amount, T.FORCOSTPRICE as Foreign_Cost_Price, T.COSTPRICE as Cost_Price, T.FORTOTALCOST as Foreign_Total_Cost, T.TOTALCOST as Total_Cost, T.TAXRATE as Tax_Rate, T.TAXAMT as Tax_Amount, Taxable, T.SONO as Sales_Order_No, T.SOITEMNO as Sales_Order_Item_No from SIItem T, SI I where T.SQNo=I.SQNo  Order by T.BillNo, T.ItemNo;",
     .RangeColumn = u"T.BillNo", .DateColumn = u"I.BillDate",
     .LookupSql = u"Select BillNo from SI Order by BillNo;", .LookupColumn = u"BillNo"},
    {.Item = 32, .Caption = u"Sales Return Header", .ExportName = u"Sales Return Header", .LabelKey = u"BILLNO",
     .Sql = u"Select I.BILLNO as Sales_Return_No, I.BILLDATE as Sales_Return_Date, I.DUEDATE as Due_Date, I.REFNO as Reference_No, I.MCODE as Customer_Code, C.EName as Customer_Name, I.CONTACT as Contact_Person, I.TELNO as Telephone_No, I.PONO as Purchase_Order_No, I.QuotNo as Quotation_No, I.SONo as Sales_Order_No, I.DNNO as Delivery_Note_No, I.ClientPONo as Customer_PO_No, I.CURCODE as Currency_Code, I.CURRATE as Currency_Rate, I.FORITEMTOTAL as Foreign_Total_Amount, I.ITEMTOTAL as Total_Amount, I.FORDELIVERYCOST as Foreign_Freight_Charges, I.DELIVERYCOST as Freight_Charges, I.ForSubCharge as Foreign_Others_Charges, I.SubCharge as Others_Charges, I.FORDEPOSIT as Foreign_Deposit, I.DEPOSIT as Deposit, I.DISCRATE1 as Discount_Rate_1, I.FORDISCAMT1 as Foreign_Discount_Amount_1, I.DISCAMT1 as Discount_Amount_1, I.DISCRATE2 as Discount_Rate_2, I.FORDISCAMT2 as Foreign_Discount_Amount_2, I.DISCAMT2 as Discount_Amount_2, I.SALESMAN as Salesman, I.SALESCOMRATE as Salesman_Commission_Rate, I.FORSALESCOMAMT as Foreign_Salesman_Commission_Amount, I.SALESCOMAMT as Salesman_Commission_Amount, I.FORTOTALCOST as Foreign_Total_Cost, I.TOTALCOST as Total_Cost, I.JOBCODE as Job_Code, I.TERMS as Payment_Terms, I.METHODS as Payment_Methods_Code, I.ACPERIOD as Account_Period, I.CHEQUENO as Cheque_No, I.SHIPTO as Ship_To_Customer_Code, I.SHIPDATE as Ship_Date, I.SHIPVIA as Ship_Via, I.JNLTXT1 as Journal_Text_1, I.JNLTXT2 as Journal_Text_2, I.REMARK as Remarks, I.TAXRATE1 as Tax_Rate_1, I.FORTAXAMT1 as Foreign_Tax_Amount_1, I.TAXAMT1 as Tax_Amount_1, I.TAXRATE2 as Tax_Rate_2, I.FORTAXAMT2 as Foreign_Tax_Amount_2, I.TAXAMT2 as Tax_Amount_2, I.MODIFIEDBY as Modified_By, I.MODIFIEDDATE as Modified_Time, I.REVISION, I.PRINTED from SR I, Client C where I.MCODE=C.MCODE Order by I.BillNo;",
     .RangeColumn = u"I.BillNo", .DateColumn = u"I.BillDate", .LookupColumn = u"Sales_Return_No"},
    {.Item = 33, .Caption = u"Sales Return Item", .ExportName = u"Sales Return Item", .LabelKey = u"BILLNO",
     .Sql = u"Select T.BILLNO as Sales_Return_No, S.BILLDATE as Sales_Return_Date, T.ITEMNO as Item_No, T.STOCKCODE as Stock_Code, T.Marks, T.ENAME as Description, T.FORUNITPRICE as Foreign_Unit_Price, T.UNITPRICE as Unit_Price, T.QTY as Quantity, T.SHIPEDQTY as Shiped_Quantity, T.Unit, T.ITEMDISC as Item_Discount_Rate,  T.FORITEMDISCAMT as Foreign_Item_Discount_Amount, T.ITEMDISCAMT as Item_Discount_Amount, T.NETITEMAMT as Net_Item_Amount, T.FORCOSTPRICE as Foreign_Cost_Price, T.COSTPRICE as Cost_Price, T.FORTOTALCOST as Foreign_Total_Cost, T.TOTALCOST as Total_Cost, T.TAXRATE as Tax_Rate, T.TAXAMT as Tax_Amount, Taxable, T.SONO as Sales_Order_No, T.SOITEMNO as Sales_Order_Item_No from SrItem T, SR S where T.SQNo=S.SQNo  Order by T.BillNo, T.ItemNo;",
     .RangeColumn = u"T.BillNo", .DateColumn = u"S.BillDate",
     .LookupSql = u"Select BillNo from SR Order by BillNo;", .LookupColumn = u"BillNo"},
    {.Item = 34, .Caption = u"Vendor Invoice Header", .ExportName = u"Vendor Invoice Header", .LabelKey = u"BILLNO",
     .Sql = u"Select V.BILLNO as Vendor_Invoice_No, V.BILLDATE as Vendor_Invoice_Date, V.DUEDATE as Due_Date, V.REFNO as Reference_No, V.MCODE as Vendor_Code, C.EName as Vendor_Name, V.CONTACT as Contact_Person, V.TELNO as Telephone_No, V.Staff as Staff_Code, V.VendorQUOTNO as Quotation_No, V.PONO as Purchase_Order_No, V.CLIENTSONO as Client_Purchase_Order_No, V.LOCATION as Warehouse_Code, V.JOBCODE as Job_Code, V.TERMS as Payment_Terms, V.METHODS as Payment_Methods_Code, V.ACPERIOD as Account_Period, V.CHEQUENO as Cheque_No, V.SHIPDATE as Ship_Date, V.SHIPVIA as Ship_Via, V.CURCODE as Currency_Code, V.CURRATE as Currency_Rate, V.FORITEMTOTAL as Foreign_Total_Amount, V.ITEMTOTAL as Total_Amount, V.FORREMPUR as Foreign_Remark_Purchase, V.REMPUR as Remark_Purchase, V.FORDEPOSIT as Foreign_Deposit, V.DEPOSIT as Deposit, V.DISCRATE1 as Discount_Rate_1, V.FORDISCAMT1 as Foreign_Discount_Amount_1, V.DISCAMT1 as Discount_Amount_1, V.DISCRATE2 as Discount_Rate_2, V.FORDISCAMT2 as Foreign_Discount_Amount_2, V.DISCAMT2 as Discount_Amount_2, V.FORDELIVERYCOST as Foreign_Freight_Charge, V.DELIVERYCOST as Freight_Charge, V.FORSUBCHARGE as Foreign_Others_Charge, V.SUBCHARGE as Others_Charge, V.TAXRATE1 as Tax_Rate_1, V.FORTAXAMT1 as Foreign_Tax_Amount_1, V.TAXAMT1 as Tax_Amount_1, V.TAXRATE2 as Tax_Rate_2, V.FORTAXAMT2 as Foreign_Tax_Amount_2, V.TAXAMT2 as Tax_Amount_2, V.JNLTXT1 as Journal_Text_1, V.JNLTXT2 as Journal_Text_2, V.REMARK as Remarks, V.MODIFIEDBY as Modified_By, V.MODIFIEDDATE as Modified_Time, V.REVISION, V.PRINTED from Vi V, Client C where V.MCODE=C.MCODE Order by V.BillNo;",
     .RangeColumn = u"V.BillNo", .DateColumn = u"V.BillDate", .LookupColumn = u"Vendor_Invoice_No"},
    {.Item = 35, .Caption = u"Vendor Invoice Item", .ExportName = u"Vendor Invoice Item", .LabelKey = u"BILLNO",
     .Sql = u"Select T.BILLNO as Vendor_Invoice_No, V.BillDate as Vendor_Invoice_Date, T.ITEMNO as Item_No, T.STOCKCODE as Stock_Code, T.Marks,T.ENAME as Description, T.FORUNITPRICE as Foreign_Unit_Price, T.UNITPRICE as Unit_Price, T.QTY as Quantity, T.Unit, T.SHIPEDQTY as Shiped_Quantity, T.ITEMDISC as Item_Discount_Rate,  T.FORITEMDISCAMT as Foreign_Item_Discount_Amount, T.ITEMDISCAMT as Item_Discount_Amount, T.NETITEMAMT as Net_Amount, T.TAXRATE as Tax_Rate, T.TAXAMT as Tax_Amount, T.PONO as Purchase_Order_No, T.POITEMNO as Purchase_Order_Item_No from ViItem T, VI V where T.SQNo=V.SQNo  Order by T.BillNo, T.ItemNo;",
     .RangeColumn = u"T.BillNo", .DateColumn = u"V.BillDate",
     .LookupSql = u"Select BillNo from VI Order by BillNo;", .LookupColumn = u"BillNo"},
    {.Item = 36, .Caption = u"Purchase Return Header", .ExportName = u"Purchase Return Header", .LabelKey = u"BILLNO",
     .Sql = u"Select V.BILLNO as Purchase_Return_No, V.BILLDATE as Purchase_Return_Date, V.DUEDATE as Due_Date, V.REFNO as Reference_No, V.MCODE as Vendor_Code, C.EName as Vendor_Name, V.CONTACT as Contact_Person, V.TELNO as Telephone_No, V.Staff as Staff_Code, V.VendorQUOTNO as Quotation_No, V.PONO as Purchase_Order_No, V.CLIENTSONO as Client_Purchase_Order_No, V.LOCATION as Warehouse_Code, V.JOBCODE as Job_Code, V.TERMS as Payment_Terms, V.METHODS as Payment_Methods_Code, V.ACPERIOD as Account_Period, V.CHEQUENO as Cheque_No, V.SHIPDATE as Ship_Date, V.SHIPVIA as Ship_Via, V.CURCODE as Currency_Code, V.CURRATE as Currency_Rate, V.FORITEMTOTAL as Foreign_Total_Amount, V.ITEMTOTAL as Total_Amount, V.FORREMPUR as Foreign_Remark_Purchase, V.REMPUR as Remark_Purchase, V.FORDEPOSIT as Foreign_Deposit, V.DEPOSIT as Deposit, V.DISCRATE1 as Discount_Rate_1, V.FORDISCAMT1 as Foreign_Discount_Amount_1, V.DISCAMT1 as Discount_Amount_1, V.DISCRATE2 as Discount_Rate_2, V.FORDISCAMT2 as Foreign_Discount_Amount_2, V.DISCAMT2 as Discount_Amount_2, V.FORDELIVERYCOST as Foreign_Freight_Charge, V.DELIVERYCOST as Freight_Charge, V.FORSUBCHARGE as Foreign_Others_Charge, V.SUBCHARGE as Others_Charge, V.TAXRATE1 as Tax_Rate_1, V.FORTAXAMT1 as Foreign_Tax_Amount_1, V.TAXAMT1 as Tax_Amount_1, V.TAXRATE2 as Tax_Rate_2, V.FORTAXAMT2 as Foreign_Tax_Amount_2, V.TAXAMT2 as Tax_Amount_2, V.JNLTXT1 as Journal_Text_1, V.JNLTXT2 as Journal_Text_2, V.REMARK as Remarks, V.MODIFIEDBY as Modified_By, V.MODIFIEDDATE as Modified_Time, V.REVISION, V.PRINTED from Vr V, Client C where V.MCODE=C.MCODE Order by V.BillNo;",
     .RangeColumn = u"V.BillNo", .DateColumn = u"V.BillDate", .LookupColumn = u"Purchase_Return_No"},
    {.Item = 37, .Caption = u"Purchase Return Item", .ExportName = u"Purchase Return Item", .LabelKey = u"BILLNO",
     .Sql = u"Select T.BILLNO as Purchase_Return_No, V.BILLDate as Purchase_Return_Date, T.ITEMNO as Item_No, T.STOCKCODE as Stock_Code, T.Marks, T.ENAME as Description, T.FORUNITPRICE as Foreign_Unit_Price, T.UNITPRICE as Unit_Price, T.QTY as Quantity, T.Unit, T.SHIPEDQTY as Shiped_Quantity, T.ITEMDISC as Item_Discount_Rate,  T.FORITEMDISCAMT as Foreign_Item_Discount_Amount, T.ITEMDISCAMT as Item_Discount_Amount, T.NETITEMAMT as Net_Amount, T.TAXRATE as Tax_Rate, T.TAXAMT as Tax_Amount, T.PONO as Purchase_Order_No, T.POITEMNO as Purchase_Order_Item_No from VrItem T, VR V where T.SQNo=V.SQNo Order by T.BillNo, T.ItemNo;",
     .RangeColumn = u"T.BillNo", .DateColumn = u"V.BillDate",
     .LookupSql = u"Select BillNo from Vr Order by BillNo;", .LookupColumn = u"BillNo"},
    {.Item = 38, .Caption = u"Delivery Note Header", .ExportName = u"Delivery Note Header", .LabelKey = u"DNNO",
     .Sql = u"Select D.BILLNO as Delivery_Note_No, D.BILLDATE as Delivery_Note_Date, D.DUEDATE as Due_Date, D.REFNO as Reference_No, D.QUOTNO as Quotation_No, D.SONo as Sales_Order_No, D.CLIENTPONO as Customer_PO_No, D.MCODE as Customer_Code, C.EName as Customer_Name, D.SALESMAN as Salesman, D.SHIPTOADD as Ship_To_Address, D.TELNO as Telephone_No, D.CONTACT as Contact_Person, D.SHIPVIA as Ship_Via, D.Terms as Payment_Terms, D.Methods as Payment_Methods, D.TERMS as Payment_Terms_Code, D.METHODS as Payment_Methods_Code, D.CURCODE as Currency_Code, D.CURRATE as Currency_Rate, D.FORITEMTOTAL as Foreign_Total_Amount, D.ITEMTOTAL as Total_Amount, D.FORDEPOSIT as Foreign_Deposit, D.DEPOSIT as Deposit, D.TOTALQTY as Total_Quantity, D.TOTALPKG as Total_Package, D.PKGUNIT as Package_Unit, D.REMARK, D.MODIFIEDBY as Modified_By, D.MODIFIEDDATE as Modified_Time, D.REVISION, D.PRINTED from DN D, Client C where D.MCODE=C.MCODE Order by D.BillNo;",
     .RangeColumn = u"D.BillNo", .DateColumn = u"D.BillDate", .LookupColumn = u"Delivery_Note_No"},
    {.Item = 39, .Caption = u"Delivery Note Item", .ExportName = u"Delivery Note Item", .LabelKey = u"DNNO",
     .Sql = u"Select T.BILLNO as Delivery_Note_No, D.BILLDATE as Delivery_Note_Date, T.ITEMNO as Item_No, T.STOCKCODE as Stock_Code, T.Marks, T.ENAME as Description, T.FORUNITPRICE as Foreign_Unit_Price, T.UNITPRICE as Unit_Price, T.QTY as Quantity, T.Unit, T.ITEMDISC as Item_Discount_Rate,  T.FORITEMDISCAMT as Foreign_Item_Discount_Amount, T.ITEMDISCAMT as Item_Discount_Amount, T.NETITEMAMT as Net_Item_Amount, T.FORCOSTPRICE as Foreign_Cost_Price, T.COSTPRICE as Cost_Price, T.FORTOTALCOST as Foreign_Total_Cost, T.TOTALCOST as Total_Cost, T.TAXRATE as Tax_Rate, T.TAXAMT as Tax_Amount, T.Taxable from DNItem T, DN D where T.SQNo=D.SQNo Order by T.BillNo, T.ItemNo;",
     .RangeColumn = u"T.BillNo", .DateColumn = u"D.BillDate",
     .LookupSql = u"Select BillNo from DN Order by BillNo;", .LookupColumn = u"BillNo"},
    {.Item = 40, .Caption = u"Stock Adjustment Header", .ExportName = u"Stock Adjustment Header", .LabelKey = u"SANO",
     .Sql = u"Select D.BILLNO as Stock_Adjustment_No, D.BILLDATE as Stock_Adjustment_Date, D.REFNO as Reference_No, D.JobCode as Job_Code, D.ACPeriod as Accounting_Period, D.Staff as Staff_Code, D.CURCODE as Currency_Code, D.CURRATE as Currency_Rate, D.FORITEMTOTAL as Foreign_Total_Amount, D.ITEMTOTAL as Total_Amount, D.TOTALQTY as Total_Quantity, D.JNLTXT1 as Journal_Text_1, D.JNLTXT2 as Journal_Text_2, D.REMARK, D.MODIFIEDBY as Modified_By, D.MODIFIEDDATE as Modified_Time, D.REVISION from SA D Order by D.BillNo;",
     .RangeColumn = u"D.BillNo", .DateColumn = u"D.BillDate", .LookupColumn = u"Stock_Adjustment_No"},
    {.Item = 41, .Caption = u"Stock Adjustment Item", .ExportName = u"Stock Adjustment Item", .LabelKey = u"SANO",
     .Sql = u"Select I.BILLNO as Stock_Adjustment_No, H.BILLDATE as Stock_Adjustment_Date, I.ITEMNO as Item_No, I.STOCKCODE as Stock_Code, I.Marks, S.ENAME as Description, I.FORUNITPRICE as Foreign_Unit_Price, I.UNITPRICE as Unit_Price, I.QTY as Quantity, I.Unit, I.FORCOSTPRICE as Foreign_Cost_Price, I.COSTPRICE as Cost_Price, I.FORTOTALCOST as Foreign_Total_Cost, I.TOTALCOST as Total_Cost from SaItem I, Sa H, Stock S where I.SQNo=H.SQNo and I.StockCode=S.StockCode   Order by I.BillNo, I.ItemNo;",
     .RangeColumn = u"I.BillNo", .DateColumn = u"H.BillDate",
     .LookupSql = u"Select BillNo from SA Order by BillNo;", .LookupColumn = u"BillNo"},
    {.Item = 42, .Caption = u"Quotation Header", .ExportName = u"Quotation Header", .LabelKey = u"QUOTNO",
     .Sql = u"Select Q.BILLNO as Quotation_No, Q.BILLDATE as Quotation_Date, Q.REFNO as Reference_No, Q.MCODE as Customer_Code, C.EName as Customer_Name, Q.CONTACT as Contact_Person, Q.SALESMAN as Salesman, Q.JOBCODE as Job_Code, Q.TERMS as Payment_Terms, Q.METHODS as Payment_Methods, Q.SHIPTO as Ship_To_Customer_Code, Q.SHIPDATE as Ship_Date, Q.SHIPVIA as Ship_Via, Q.CURCODE as Currency_Code, Q.CURRATE as Currency_Rate, Q.FORITEMTOTAL as Foreign_Total_Amount, Q.ITEMTOTAL as Total_Amount, Q.FORDEPOSIT as Foreign_Deposit, Q.DEPOSIT as Deposit, Q.DISCRATE1 as Discount_Rate_1, Q.FORDISCAMT1 as Foreign_Discount_Amount_1, Q.DISCAMT1 as Discount_Amount_1, Q.DISCRATE2 as Discount_Rate_2, Q.FORDISCAMT2 as Foreign_Discount_Amount_2, Q.DISCAMT2 as Discount_Amount_2, Q.FORTOTALCOST as Foreign_Total_Cost, Q.TOTALCOST as Total_Cost, Q.FORDELIVERYCOST as Foreign_Freight_Charges, Q.DELIVERYCOST as Freight_Charges, Q.FORSUBCHARGE as Foreign_Other_Charge, Q.SUBCHARGE as Other_Charge, Q.TAXRATE1 as Tax_Rate_1, Q.FORTAXAMT1 as Foreign_Tax_Amount_1, Q.TAXAMT1 as Tax_Amount_1, Q.TAXRATE2 as Tax_Rate_2, Q.FORTAXAMT2 as Foreign_Tax_Amount_2, Q.TAXAMT2 as Tax_Amount_2, Q.REMARK as Remark, Q.MODIFIEDBY as Modified_By, Q.MODIFIEDDATE as Modified_Time, Q.REVISION, Q.PRINTED from Quot Q, Client C where Q.MCODE=C.MCODE Order by Q.BillNo;",
     .RangeColumn = u"Q.BillNo", .DateColumn = u"Q.BillDate", .LookupColumn = u"Quotation_No"},
    {.Item = 43, .Caption = u"Quotation Item", .ExportName = u"Quotation Item", .LabelKey = u"QUOTNO",
     .Sql = u"Select T.BILLNO as Quotation_No, Q.BILLDATE as Quotation_Date, T.ITEMNO as Item_No, T.STOCKCODE as Stock_Code, T.MARKS, T.ENAME as Description, T.FORUNITPRICE as Foreign_Unit_Price, T.UNITPRICE as Unit_Price, T.QTY as Quantity, T.Unit, T.ITEMDISC as Item_Discount_Rate,  T.FORITEMDISCAMT as Foreign_Item_Discount_Amount, T.ITEMDISCAMT as Item_Discount_Amount, T.NETITEMAMT as Net_Item_Amount, T.FORCOSTPRICE as Foreign_Cost_Price, T.COSTPRICE as Cost_Price, T.FORTOTALCOST as Foreign_Total_Cost, T.TOTALCOST as Total_Cost, T.TAXRATE as Tax_Rate, T.TAXAMT as Tax_Amount from QuotItem T, Quot Q where T.SQNo=Q.SQNo Order by T.BillNo, T.ItemNo;",
     .RangeColumn = u"T.BillNo", .DateColumn = u"Q.BillDate",
     .LookupSql = u"Select BILLNO from Quot Order by BILLNO;", .LookupColumn = u"BILLNO"},
    {.Item = 44, .Caption = u"Sales Order Header", .ExportName = u"Sales Order Header", .LabelKey = u"SONO",
     .Sql = u"Select S.BILLNO as Sales_Order_No, S.BILLDATE as Sales_Order_Date, S.REFNO as Reference_No, S.PONo as Purchase_Order_No, S.QuotNo as Quotation_No, S.MCODE as Customer_Code, C.EName as Customer_Name, S.CONTACT as Contact_Person, S.SALESMAN as Salesman, S.JOBCODE as Job_Code, S.TERMS as Payment_Terms_Code, S.METHODS as Payment_Methods_Code, S.COMPLETED as Completed, S.REMARK as Remark, S.SHIPTO as Ship_To_Customer_Code, S.SHIPDATE as Ship_Date, S.SHIPVIA as Ship_Via, S.CURCODE as Currency_Code, S.CURRATE as Currency_Rate, S.FORITEMTOTAL as Foreign_Total_Amount, S.ITEMTOTAL as Total_Amount, S.FORDEPOSIT as Foreign_Deposit, S.DEPOSIT as Deposit, S.DISCRATE1 as Discount_Rate_1, S.FORDISCAMT1 as Foreign_Discount_Amount_1, S.DISCAMT1 as Discount_Amount_1, S.DISCRATE2 as Discount_Rate_2, S.FORDISCAMT2 as Foreign_Discount_Amount_2, S.DISCAMT2 as Discount_Amount_2, S.FORTOTALCOST as Foreign_Total_Cost, S.TOTALCOST as Total_Cost, S.FORDELIVERYCOST as Foreign_Freight_Charges, S.DELIVERYCOST as Freight_Charges, S.FORSUBCHARGE as Foreign_Other_Charges, S.SUBCHARGE as Other_Charges, S.TAXRATE1 as Tax_Rate_1, S.FORTAXAMT1 as Foreign_Tax_Amount_1, S.TAXAMT1 as Tax_Amount_1, S.TAXRATE2 as Tax_Rate_2, S.FORTAXAMT2 as Foreign_Tax_Amount_2, S.TAXAMT2 as Tax_Amount_2, S.MODIFIEDBY as Modified_By, S.MODIFIEDDATE as Modified_Time, S.REVISION from SO S, Client C where S.MCODE=C.MCODE Order by S.BillNo;",
     .RangeColumn = u"S.BillNo", .DateColumn = u"S.BillDate", .LookupColumn = u"Sales_Order_No"},
    {.Item = 45, .Caption = u"Sales Order Item", .ExportName = u"Sales Order Item", .LabelKey = u"SONO",
     .Sql = u"Select T.BILLNO as Sales_Order_No, S.BILLDATE as Sales_Order_Date, T.ITEMNO as Item_No, T.STOCKCODE as Stock_Code, T.MARKS, T.ENAME as Description, T.FORUNITPRICE as Foreign_Unit_Price, T.UNITPRICE as Unit_Price, T.QTY as Quantity, T.Unit, T.SHIPEDQTY as Shiped_Quantity, T.ITEMDISC as Item_Discount_Rate,  T.FORITEMDISCAMT as Foreign_Item_Discount_Amount, T.ITEMDISCAMT as Item_Discount_Amount, T.NETITEMAMT as Net_Item_Amount, T.COMPLETED as Completed, T.FORCOSTPRICE as Foreign_Cost_Price, T.COSTPRICE as Cost_Price, T.FORTOTALCOST as Foreign_Total_Cost, T.TOTALCOST as Total_Cost, T.TAXRATE as Tax_Rate, T.TAXAMT as Tax_Amount from SOItem T, SO S where T.SQNo=S.SQNo Order by T.BillNo, T.ItemNo;",
     .RangeColumn = u"T.BillNo", .DateColumn = u"S.BillDate",
     .LookupSql = u"Select BILLNO from SO Order by BILLNO;", .LookupColumn = u"BILLNO"},
    {.Item = 46, .Caption = u"Purchase Order Header", .ExportName = u"Purchase Order Header", .LabelKey = u"SONO",
     .Sql = u"Select P.BILLNO as Purchase_Order_No, P.BILLDATE as Purchase_Order_Date, P.REFNO as Reference_No, P.MCODE as Vendor_Code, C.EName as Vendor_Name, P.CONTACT as Contact_Person, P.Staff as Staff_Code, P.VENDORQUOTNO as Vendor_Quotation_No, P.CLIENTPONO as Client_Purchase_Order_No, P.JOBCODE as Job_Code, P.TERMS as Payment_Terms, P.METHODS as Payment_Methods, P.SHIPTO as Ship_To_Vendor_Code, P.SHIPDATE as Ship_Date, P.SHIPVIA as Ship_Via, P.COMPLETED as Completed, P.CURCODE as Currency_Code, P.CURRATE as Currency_Rate, P.FORITEMTOTAL as Foreign_Total_Amount, P.ITEMTOTAL as Total_Amount, P.FORDEPOSIT as Foreign_Deposit, P.DEPOSIT as Deposit, P.DISCRATE1 as Discount_Rate_1, P.FORDISCAMT1 as Foreign_Discount_Amount_1, P.DISCAMT1 as Discount_Amount_1, P.DISCRATE2 as Discount_Rate_2, P.FORDISCAMT2 as Foreign_Discount_Amount_2, P.DISCAMT2 as Discount_Amount_2, P.FORDELIVERYCOST as Foreign_Freight_Charges, P.DELIVERYCOST as Freight_Charges, P.FORSUBCHARGE as Foreign_Other_Charges, P.SUBCHARGE as Other_Charges, P.TAXRATE1 as Tax_Rate_1, P.FORTAXAMT1 as Foreign_Tax_Amount_1, P.TAXAMT1 as Tax_Amount_1, P.TAXRATE2 as Tax_Rate_2, P.FORTAXAMT2 as Foreign_Tax_Amount_2, P.TAXAMT2 as Tax_Amount_2, P.REMARK as Remark, P.MODIFIEDBY as Modified_By, P.MODIFIEDDATE as Modified_Time, P.REVISION, P.PRINTED from PO P, Client C where P.MCODE=C.MCODE Order by P.BillNo;",
     .RangeColumn = u"P.BillNo", .DateColumn = u"P.BillDate", .LookupColumn = u"Purchase_Order_No"},
    {.Item = 47, .Caption = u"Purchase Order Item", .ExportName = u"Purchase Order Item", .LabelKey = u"SONO",
     .Sql = u"Select T.BILLNO as Purchase_Order_No, P.BILLDATE as Purchase_Order_Date, T.ITEMNO as Item_No, T.STOCKCODE as Stock_Code, T.MARKS, T.ENAME as Description, T.FORUNITPRICE as Foreign_Unit_Price, T.UNITPRICE as Unit_Price, T.QTY as Quantity, T.Unit, T.SHIPEDQTY as Shiped_Quantity, T.ITEMDISC as Item_Discount_Rate,  T.FORITEMDISCAMT as Foreign_Item_Discount_Amount, T.ITEMDISCAMT as Item_Discount_Amount, T.NETITEMAMT as Net_Item_Amount, T.COMPLETED as Completed, T.TAXRATE as Tax_Rate,T.TAXAMT as Tax_Amount from PoItem T, PO P where T.SQNo=P.SQNo Order by T.BillNo, T.ItemNo;",
     .RangeColumn = u"T.BillNo", .DateColumn = u"P.BillDate",
     .LookupSql = u"Select BILLNO from PO Order by BILLNO;", .LookupColumn = u"BILLNO"},
};
// clang-format on

// Where the listing's ordering starts: its last "Order by".
qsizetype OrderByAt(const QString& sql) { return sql.lastIndexOf(QStringLiteral("Order by"), -1, Qt::CaseInsensitive); }

}  // namespace

// The span looks straight into the constant table, so it stays valid for the whole run and the
// caller owns nothing. It holds the heading rows as well: items 0, 1 and 21 to 23 have a caption
// but no Sql and no range column, so they can be shown in a list but not exported. In the table as
// it stands, Item equals the row's position, from 0 to 47; a row put in the middle would shift the
// positions after it, so the numbers would need to follow.
std::span<const TExportListing> ExportListings() { return kListings; }

// Builds the limited form of a listing without touching a database: it cuts the SQL before its
// ordering, adds one "between" condition for each range column of the row, and puts the ordering
// back. The values typed by the user never enter the text; they go into the result beside it and
// are bound later by ApplyRangedListing. The row must have both Sql and RangeColumn, because both
// are read without a test, so a heading row must not be passed in.
TRangedListing RangedListing(const TExportListing& l, const TExportRangeInput& in) {
  // Works out one pair of text bounds and writes it through the last two references, straight into
  // fields of the result. It is shared by the code range and the stock range, which differ only in
  // zs, the length of the fill used for an open end.
  auto bounds = [](const QString& from, const QString& to, int zs, QString& lower, QString& upper) {
    lower = from;
    // An empty end has to be replaced, since as an upper bound the empty text would shut out every
    // code. The fill is a run of zs letters z, which in ordinal order come after all ASCII digits
    // and letters. With zs 20, a start of "C100" and no end give "C100" up to twenty z's, and two
    // empty inputs give the empty text up to twenty z's.
    upper = to.isEmpty() ? QString(zs, u'z') : to;
    // Ordinal order of the texts, as the engine compares codes.
    if (CompareStr(lower.toStdU16String(), upper.toStdU16String()) > 0) {
      // A range typed backwards is turned round, because "between" matches nothing when its first
      // bound is the greater. A start of "C200" with an end of "C100" thus becomes lower "C100"
      // and upper "C200". Equal texts are left as they are and give a range of a single code. The
      // values are read again from the untouched inputs, so no temporary is needed; that holds as
      // long as the outputs are not the same objects as the inputs.
      lower = to;
      upper = from;
    }
  };
  // The code bounds and the SQL are filled in for every listing, but the stock bounds and the
  // dates only where the row names a column for them. Elsewhere those fields keep what they start
  // with, and ApplyRangedListing does not read them, as it makes the same tests on the row.
  TRangedListing r;
  // Works on a copy, so the cutting below leaves the table's own text as it was and the same row
  // can be limited again with other bounds.
  const QString sql = QString::fromStdU16String(l.Sql);
  // The place matters because SQL wants the conditions before the ordering, and the table's
  // statements end in a semicolon that must stay last. For the Chart of Accounts, "Select * from
  // AcChart Order by Accode;", this gives 22, the index of the "O". A negative result means that
  // the statement has no ordering.
  const qsizetype order = OrderByAt(sql);
  // For the Chart of Accounts this is the first 22 characters, "Select * from AcChart " with its
  // closing space. The loop below then takes off the trailing spaces, of which some rows have two
  // or three before the ordering, so that the joining words can bring exactly one of their own.
  // Without an ordering the head is the whole statement, and a closing semicolon would then stand
  // before the added condition; a row written without "Order by" must therefore leave the
  // semicolon out.
  QString head = order < 0 ? sql : sql.left(order);
  while (head.endsWith(u' ')) head.chop(1);
  // The ordering is kept to the end of the statement, semicolon included: "Order by Accode;" in
  // the same example. It is set aside here untouched and goes back on only when all the conditions
  // are in place.
  const QString tail = order < 0 ? QString() : sql.mid(order);
  // Decides how the first condition is joined on. The spaces in the search text keep it from
  // matching inside a longer name, but they also mean that a new row must write its "where" with a
  // plain space on each side, not a line break. The Customer listing has one (MType='C'), while
  // the Chart of Accounts and the Transfer Voucher Header have none.
  const bool hasWhere = head.contains(QStringLiteral(" where "), Qt::CaseInsensitive);

  // The code range applies to every listing, even when both inputs are empty. It then runs from
  // the empty text to twenty z's, so the statement keeps the same shape and the same two
  // parameters whatever the user typed.
  bounds(in.From, in.To, 20, r.CodeFrom, r.CodeTo);
  // The Customer listing becomes "... from Client where MType='C' and MCode between :CodeFrom and
  // :CodeTo", and the Chart of Accounts "... from AcChart where AcCode between :CodeFrom and
  // :CodeTo". The new part is joined with a bare "and", which fits because the conditions in the
  // table are themselves joined only by "and"; a row with an "or" at the top level would need
  // brackets round it. A column name cannot be a parameter, so it is written into the text from
  // the table.
  QString text = head + (hasWhere ? QStringLiteral(" and ") : QStringLiteral(" where ")) +
                 QString::fromStdU16String(l.RangeColumn) + QStringLiteral(" between :CodeFrom and :CodeTo");
  // Of the listings in the table only items 19 and 20, the last prices by customer and by vendor,
  // set a second column. For the others From2 and To2 are not looked at, whatever they hold.
  if (l.RangeColumn2) {
    // The stock range follows the same rules as the code range, including the turning round of a
    // backwards pair, but each range is ordered by itself. Its open end is filled with thirty z's
    // instead of twenty; of two runs of the same letter the longer one sorts later, so the length
    // is part of how far an open end reaches.
    bounds(in.From2, in.To2, 30, r.StockFrom, r.StockTo);
    // From here on the joining word can be a plain "and", because the code range above has made
    // sure that the text holds a "where". The ranges narrow each other: a price is listed only if
    // its customer or vendor code and its stock code both lie within their bounds.
    text += QStringLiteral(" and ") + QString::fromStdU16String(l.RangeColumn2) +
            QStringLiteral(" between :StockFrom and :StockTo");
  }
  // Items 2 to 18, the plain master files, name no date column, so dates given for them have no
  // effect. The two last price listings and all the transaction listings, items 24 to 47, do name
  // one.
  if (l.DateColumn) {
    // Each end of the period is optional by itself. A missing start becomes 1 January 1900, so the
    // condition can always be written with both of its parameters and there is no separate form
    // for a period that is open on one side.
    r.FromDate = in.FromDate.value_or(EncodeDate(1900, 1, 1));
    // The matching far end is 1 January 2900. A start of 1 March 2020 with no end therefore gives
    // 1 March 2020 to 1 January 2900, and a period with neither end given covers the whole
    // thousand years between the two defaults.
    r.ToDate = in.ToDate.value_or(EncodeDate(2900, 1, 1));
    // Dates given backwards are exchanged, as the codes are, since "between" would match nothing
    // otherwise. The test comes after the defaults are in, so it has two real dates to compare. A
    // start of 31 March and an end of 1 March of the same year become 1 March to 31 March; two
    // equal dates are left alone and mean a single day.
    if (r.FromDate.Value > r.ToDate.Value) std::swap(r.FromDate, r.ToDate);
    // The date often stands in another table than the code. The Sales Invoice Item listing limits
    // T.BillNo from SIItem but I.BillDate from SI, the header it is joined to. The prefix in the
    // table row must therefore be one of the aliases in that row's own "from" part, and the name
    // must be the real column, not the title given by "as".
    text += QStringLiteral(" and ") + QString::fromStdU16String(l.DateColumn) +
            QStringLiteral(" between :FromDate and :ToDate");
  }
  // The single space stands in for those cut off the head, so the last parameter name and "Order"
  // do not run together. The Chart of Accounts ends up as "Select * from AcChart where AcCode
  // between :CodeFrom and :CodeTo Order by Accode;". With no ordering to put back, the text just
  // ends in that space.
  r.Sql = text + u' ' + tail;
  // The result carries the finished text and the bounds already in order, so whoever uses it need
  // not sort or fill in anything again. It does not depend on the input still being there.
  return r;
}

// Puts a result of RangedListing on a query: first the text, then a value for each parameter that
// the text names. The listing must be the one the result was built from, since its columns, and
// not the contents of the result, decide which parameters are looked up. The function does not
// open the query, so the caller does that afterwards and may first change the parameters.
void ApplyRangedListing(TVODQuery& query, const TExportListing& listing, const TRangedListing& ranged) {
  // The query may still be open on an earlier listing, so it is closed before its statement and
  // parameters are changed.
  query.Close();
  // The text has to go in before any value, because the parameters looked up below are the ones
  // named in this statement and not those of the statement it replaces.
  query.SetSQLText(ranged.Sql);
  // The name is given without the colon that marks it in the SQL, and must otherwise match what
  // RangedListing wrote. The returned parameter is used at once without a test, so renaming one in
  // the text means renaming it here too. The code is bound as a value, so a quote inside it needs
  // no doubling.
  query.ParamByName(QStringLiteral("CodeFrom"))->SetAsString(ranged.CodeFrom);
  // No test is needed for the two code parameters, as RangedListing writes them into every
  // statement.
  query.ParamByName(QStringLiteral("CodeTo"))->SetAsString(ranged.CodeTo);
  // The same test as in RangedListing, so the stock parameters are looked up only when the text
  // has them. If a condition is added there under some test, its values must be set here under the
  // same one.
  if (listing.RangeColumn2) {
    // These bounds are already in order and an open end is already filled, so they are passed on
    // as they are.
    query.ParamByName(QStringLiteral("StockFrom"))->SetAsString(ranged.StockFrom);
    query.ParamByName(QStringLiteral("StockTo"))->SetAsString(ranged.StockTo);
  }
  // Mirrors the test under which the date condition was written; for the plain master files there
  // is no such parameter in the statement to look up.
  if (listing.DateColumn) {
    // The dates go over as date values and not as text, so no date format of the user's or the
    // database's has to be matched here.
    query.ParamByName(QStringLiteral("FromDate"))->SetAsDate(ranged.FromDate);
    query.ParamByName(QStringLiteral("ToDate"))->SetAsDate(ranged.ToDate);
  }
}
