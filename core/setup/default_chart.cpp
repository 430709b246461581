/*
 * Two constant tables and the two functions that hand them out by reference. The control-account
 * table is what Tdm::CreateDefaultChart writes into acdef, field by field. That routine reads the
 * accounts themselves from the catalog's template through taDefAcChart, so the chart table here
 * must list the same accounts as the template; the flow test compares the two by code, name and
 * number of rows. The tables also depend on each other: each code named in the second is a posting
 * account in the first.
 */
#include "core/setup/default_chart.h"

namespace {

// Level-1 headers carry one-digit codes so that four-digit codes stay free
// for the accounts that take postings ("2000" is the payables account).
const std::vector<TDefaultAccount> kChart = {
    {u"1", u"Assets", u"資產", u"资产", u"10", u"N", false, u"", u"1"},
    {u"1020", u"Bank Accounts", u"銀行戶口", u"银行账户", u"10", u"B", false, u"1", u"2"},
    {u"1020-10", u"Bank - Current Account", u"銀行 - 往來戶口", u"银行 - 往来账户", u"10", u"B", true, u"1020", u"3"},
    {u"1030", u"Purchase Deposits Paid", u"採購訂金", u"采购订金", u"10", u"N", true, u"1", u"2"},
    {u"1050", u"Cash in Bank", u"銀行存款", u"银行存款", u"10", u"B", true, u"1", u"2"},
    {u"1060", u"Cash on Hand", u"現金", u"现金", u"10", u"N", true, u"1", u"2"},
    {u"1070", u"Credit Card Receivable", u"應收信用卡款", u"应收信用卡款", u"10", u"N", true, u"1", u"2"},
    {u"1080", u"Cash Card Receivable", u"應收儲值卡款", u"应收储值卡款", u"10", u"N", true, u"1", u"2"},
    {u"1085", u"Coupons Received", u"禮券", u"礼券", u"10", u"N", true, u"1", u"2"},
    {u"1090", u"Sales Memo Balance", u"銷售單結欠", u"销售单结欠", u"10", u"R", true, u"1", u"2"},
    {u"1500", u"Accounts Receivable", u"應收帳款", u"应收账款", u"10", u"R", true, u"1", u"2"},
    {u"1510", u"Purchase Tax", u"進項稅", u"进项税", u"10", u"N", true, u"1", u"2"},
    {u"1520", u"Accounts Receivable - Credits", u"應收帳款 - 貸項", u"应收账款 - 贷项", u"10", u"R", true, u"1", u"2"},
    {u"1700", u"Inventory", u"存貨", u"存货", u"10", u"N", false, u"1", u"2"},
    {u"1700-01", u"Inventory 01", u"存貨 01", u"存货 01", u"10", u"N", true, u"1700", u"3"},
    {u"1700-02", u"Inventory 02", u"存貨 02", u"存货 02", u"10", u"N", true, u"1700", u"3"},
    {u"1700-03", u"Inventory 03", u"存貨 03", u"存货 03", u"10", u"N", true, u"1700", u"3"},
    {u"2", u"Liabilities", u"負債", u"负债", u"35", u"N", false, u"", u"1"},
    {u"2000", u"Accounts Payable", u"應付帳款", u"应付账款", u"35", u"P", true, u"2", u"2"},
    {u"2600", u"Sales Tax Payable", u"應付銷項稅", u"应付销项税", u"35", u"N", true, u"2", u"2"},
    {u"3", u"Capital and Reserves", u"資本及儲備", u"资本及储备", u"40", u"N", false, u"", u"1"},
    {u"3800", u"Retained Earnings", u"保留溢利", u"保留利润", u"45", u"N", true, u"3", u"2"},
    {u"4", u"Income", u"收入", u"收入", u"50", u"N", false, u"", u"1"},
    {u"4000", u"Sales", u"銷售", u"销售", u"50", u"N", false, u"4", u"2"},
    {u"4000-01", u"Sales 01", u"銷售 01", u"销售 01", u"50", u"N", true, u"4000", u"3"},
    {u"4000-02", u"Sales 02", u"銷售 02", u"销售 02", u"50", u"N", true, u"4000", u"3"},
    {u"4000-03", u"Sales 03", u"銷售 03", u"销售 03", u"50", u"N", true, u"4000", u"3"},
    {u"4000-04", u"Sales 04", u"銷售 04", u"销售 04", u"50", u"N", true, u"4000", u"3"},
    {u"4005", u"Sales Returns", u"銷售退貨", u"销售退货", u"50", u"N", true, u"4", u"2"},
    {u"4006", u"Sales Discounts", u"銷售折扣", u"销售折扣", u"50", u"N", true, u"4", u"2"},
    {u"4200", u"Other Sales Income", u"其他銷售收入", u"其他销售收入", u"55", u"N", true, u"4", u"2"},
    {u"4220", u"Freight Income", u"運費收入", u"运费收入", u"55", u"N", true, u"4", u"2"},
    {u"4300", u"Exchange Gain", u"匯兌收益", u"汇兑收益", u"55", u"N", true, u"4", u"2"},
    {u"5", u"Cost of Sales", u"銷售成本", u"销售成本", u"60", u"N", false, u"", u"1"},
    {u"5000", u"Cost of Goods Sold", u"貨品銷售成本", u"货品销售成本", u"60", u"N", false, u"5", u"2"},
    {u"5000-01", u"Cost of Goods Sold 01", u"貨品銷售成本 01", u"货品销售成本 01", u"60", u"N", true, u"5000", u"3"},
    {u"5000-02", u"Cost of Goods Sold 02", u"貨品銷售成本 02", u"货品销售成本 02", u"60", u"N", true, u"5000", u"3"},
    {u"5000-03", u"Cost of Goods Sold 03", u"貨品銷售成本 03", u"货品销售成本 03", u"60", u"N", true, u"5000", u"3"},
    {u"5000-04", u"Cost of Goods Sold 04", u"貨品銷售成本 04", u"货品销售成本 04", u"60", u"N", true, u"5000", u"3"},
    {u"5010", u"Stock Adjustments", u"存貨調整", u"存货调整", u"65", u"N", true, u"5", u"2"},
    {u"5020", u"Other Purchase Costs", u"其他採購成本", u"其他采购成本", u"65", u"N", true, u"5", u"2"},
    {u"5030", u"Purchase Discounts", u"採購折扣", u"采购折扣", u"60", u"N", true, u"5", u"2"},
    {u"5120", u"Purchase Returns", u"採購退貨", u"采购退货", u"60", u"N", true, u"5", u"2"},
    {u"5300", u"Freight Costs", u"運費支出", u"运费支出", u"65", u"N", true, u"5", u"2"},
    {u"9", u"Other Expenses", u"其他支出", u"其他支出", u"90", u"N", false, u"", u"1"},
    {u"9100", u"Exchange Loss", u"匯兌損失", u"汇兑损失", u"90", u"N", true, u"9", u"2"},
};

// Field is passed to FieldByName on acdef, so it must be spelled as the column is. AcCode must be
// a row of kChart with DetailAC true: OtherCost takes "5020", while a header such as "5000" takes
// no postings and is left out. AR and ARCr name category "R" accounts, AP a "P" one and the rest
// neither, as the look-ups of the Control Accounts window expect. Several fields may share an
// account, as StockAdj1 to StockAdj4 do with "5010". Inventory numbers do not follow the account
// suffix: with no Inventory2 entry, Inventory3 takes "1700-02" and Inventory4 "1700-03".
const std::vector<TDefaultControlAccount> kControlAccounts = {
    {"Sales", "4000-01"},          {"SalesDiscount", "4006"},     {"SalesDeposit", "1050"},
    {"RemarkSales", "4200"},       {"SalesReturn", "4005"},       {"FreightCharges", "4220"},
    {"SubCharges", "4200"},        {"PurchaseDeposit", "1030"},   {"PurchaseDiscount", "5030"},
    {"RemarkPurchase", "5020"},    {"PurchaseReturn", "5120"},    {"FreightCost", "5300"},
    {"OtherCost", "5020"},         {"SalesTax", "2600"},          {"AR", "1500"},
    {"ARCr", "1520"},              {"AP", "2000"},                {"BankReceipt", "1050"},
    {"BankPay", "1020-10"},        {"Exchange", "4300"},          {"ExchangeLoss", "9100"},
    {"RetainedEarning", "3800"},   {"StockSales1", "4000-01"},    {"StockSales2", "4000-02"},
    {"StockSales3", "4000-03"},    {"StockSales4", "4000-04"},    {"COGS1", "5000-01"},
    {"COGS2", "5000-02"},          {"COGS3", "5000-03"},          {"COGS4", "5000-04"},
    {"StockAdj1", "5010"},         {"StockAdj2", "5010"},         {"StockAdj3", "5010"},
    {"StockAdj4", "5010"},         {"Inventory1", "1700-01"},     {"Inventory3", "1700-02"},
    {"Inventory4", "1700-03"},     {"PurchaseTax", "1510"},
};

}  // namespace

// The reference stays valid until the program ends, and callers cannot change the rows. The table
// is filled during static initialisation, so a static initialiser in another source file must not
// rely on it. Up-level codes can be followed within the list: "1700-01" at level 3 names "1700",
// which names "1", whose own up-level code is empty.
const std::vector<TDefaultAccount>& DefaultChartOfAccounts() { return kChart; }

// The order of the entries does not matter as long as each field appears once; a second entry for
// a field would overwrite the first. Both strings are read as Latin-1 by the callers, so entries
// must stay within that character set. A field without an entry is not touched, so an existing
// acdef row keeps its value there.
const std::vector<TDefaultControlAccount>& DefaultControlAccounts() { return kControlAccounts; }
