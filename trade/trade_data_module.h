#pragma once

// The trade-document data module (TdmVNT, the program's dmVNT): the headers,
// lines and search copies of the nine kinds of document, the party look-ups,
// the last prices and the in-memory line copy, with the rules that keep a
// header's fields in step while it is edited, whoever edits it (an entry
// window, the merge import, the transaction auditor).
//
// The components of every kind are made from one description
// (trade_kinds.h); each rule is written once and takes the kind it runs
// on. The handlers carry the names the rest of the program knows them by
// (taViCURRATEChange, taSiMCODEValidate, taQuotCalcFields ...) and each is
// a call into its rule.
//
// Nothing here touches a widget. What a rule needs of an entry window (is
// it showing, move the focus, re-price the lines) goes through the window's
// TTradeEntryForm, registered while the window is open; message boxes go
// through the main data module's message texts.
//
// Everything runs on the user-interface thread.

#include <QString>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "engine/components/table.h"
#include "platform/data/data_source.h"
#include "platform/lang/si_custom_lang.h"
#include "platform/rtl/variant.h"
#include "trade/trade_kinds.h"

class Tdm;
class TDataSet;
struct TJournalRole;
class TPostingRow;
class TField;
class TLastPriceDialog;
struct TTaxRules;

// What the rules ask of a kind's entry window. A window registers itself
// while it is open (RegisterEntryForm) and removes itself before it goes.
class TTradeEntryForm {
 public:
  virtual ~TTradeEntryForm() = default;
  // The window exists and is visible on screen.
  virtual bool Showing() const = 0;
  // Moves the focus to a control of the window by its name
  // ("DBEditInvoiceDate", "wwDBLCDlgVendorCode"); Column picks a column
  // of the line grid when the name is the grid's.
  virtual void FocusControl(const QString& Name, int Column = -1) = 0;
  // Re-prices the lines at the header's new exchange rate.
  virtual void UpdateUnitPrice() = 0;
};

class TdmVNT {
 public:
  explicit TdmVNT(Tdm& Main);
  ~TdmVNT();
  TdmVNT(const TdmVNT&) = delete;
  TdmVNT& operator=(const TdmVNT&) = delete;

  // ---- Components, by kind and by the names the program uses ---------
  struct TKindComponents {
    TVODTable Header;
    TVODTable Lines;
    TVODTable Search;
    TDataSource HeaderSource;
    TDataSource LineSource;
  };
  TKindComponents& Kind(TTradeKind K) { return FKinds[K]; }
  TVODTable& Header(TTradeKind K) { return FKinds[K].Header; }
  TVODTable& Lines(TTradeKind K) { return FKinds[K].Lines; }
  TVODTable& Search(TTradeKind K) { return FKinds[K].Search; }

  TVODTable& taQuot = FKinds[tkQuot].Header;
  TVODTable& taQuotItem = FKinds[tkQuot].Lines;
  TVODTable& taQuotSearch = FKinds[tkQuot].Search;
  TDataSource& dsQuot = FKinds[tkQuot].HeaderSource;
  TDataSource& dsQuotItem = FKinds[tkQuot].LineSource;
  TVODTable& taSo = FKinds[tkSo].Header;
  TVODTable& taSoItem = FKinds[tkSo].Lines;
  TVODTable& taSoSearch = FKinds[tkSo].Search;
  TDataSource& dsSo = FKinds[tkSo].HeaderSource;
  TDataSource& dsSoItem = FKinds[tkSo].LineSource;
  TVODTable& taPo = FKinds[tkPo].Header;
  TVODTable& taPoItem = FKinds[tkPo].Lines;
  TVODTable& taPoSearch = FKinds[tkPo].Search;
  TDataSource& dsPo = FKinds[tkPo].HeaderSource;
  TDataSource& dsPoItem = FKinds[tkPo].LineSource;
  TVODTable& taSi = FKinds[tkSi].Header;
  TVODTable& taSiItem = FKinds[tkSi].Lines;
  TVODTable& taSiSearch = FKinds[tkSi].Search;
  TDataSource& dsSi = FKinds[tkSi].HeaderSource;
  TDataSource& dsSiItem = FKinds[tkSi].LineSource;
  TVODTable& taSr = FKinds[tkSr].Header;
  TVODTable& taSritem = FKinds[tkSr].Lines;
  TVODTable& taSrSearch = FKinds[tkSr].Search;
  TDataSource& dsSr = FKinds[tkSr].HeaderSource;
  TDataSource& dsSrItem = FKinds[tkSr].LineSource;
  TVODTable& taDN = FKinds[tkDn].Header;
  TVODTable& taDnItem = FKinds[tkDn].Lines;
  TVODTable& taDnSearch = FKinds[tkDn].Search;
  TDataSource& dsDN = FKinds[tkDn].HeaderSource;
  TDataSource& dsDnItem = FKinds[tkDn].LineSource;
  TVODTable& taVi = FKinds[tkVi].Header;
  TVODTable& taViItem = FKinds[tkVi].Lines;
  TVODTable& taViSearch = FKinds[tkVi].Search;
  TDataSource& dsVi = FKinds[tkVi].HeaderSource;
  TDataSource& dsViItem = FKinds[tkVi].LineSource;
  TVODTable& taVr = FKinds[tkVr].Header;
  TVODTable& taVrItem = FKinds[tkVr].Lines;
  TVODTable& taVrSearch = FKinds[tkVr].Search;
  TDataSource& dsVr = FKinds[tkVr].HeaderSource;
  TDataSource& dsVrItem = FKinds[tkVr].LineSource;
  TVODTable& taSa = FKinds[tkSa].Header;
  TVODTable& taSaItem = FKinds[tkSa].Lines;
  TVODTable& taSaSearch = FKinds[tkSa].Search;
  TDataSource& dsSa = FKinds[tkSa].HeaderSource;
  TDataSource& dsSaItem = FKinds[tkSa].LineSource;

  // The client row of the current quotation's party and ship-to party;
  // the purchase entry windows point taClientLookup at their own header.
  TVODTable taClientLookup;
  TVODTable taShipTo;
  TDataSource dsClientLookup;
  TDataSource dsShipTo;
  TVODTable taLastPrice;  // "lastprice" by MCODE;STOCKCODE
  TDataSource dsLastPrice;
  TVODTable taItem;  // "subitems" of MemDB: lines as they were before their first change

  // A table or data source of this module by its component name; nullptr
  // when there is none.
  TDataSet* FindDataSet(const QString& Name);
  TDataSource* FindDataSource(const QString& Name);
  // A field by its component name ("taViBillNo", "taQuotItemQty"): the
  // table's name followed by the field's, in either letter case.
  TField* FindFieldComponent(const QString& Name);

  // ---- Entry windows ----------------------------------------------------
  // Only the kinds with an entry window of their own take one; for the
  // others the form never shows.
  void RegisterEntryForm(TTradeKind K, TTradeEntryForm* Form);
  void UnregisterEntryForm(TTradeKind K, TTradeEntryForm* Form);
  bool EntryFormShowing(TTradeKind K) const;

  // ---- Private fields shared by the events of one edit -----------------
  QString PrevMCode;
  QString TempBillNo;
  double OldInvoiceBal = 0;
  double OldDeposit = 0;
  double OldForDeposit = 0;
  bool UpdateSPoCompleted = false;
  int FItemNo = 0;
  int OFItemNo = 0;
  QString PrevStockNo;
  QString PriceLevel;
  bool NotUpdateDiscRate = false;
  bool NotUpdateDiscAmt = false;
  double TempDiscountAmount = 0;
  QString StockCost;

  // ---- Discounts and taxes of a kind -----------------------------------
  // The first discount's amounts from its rate, then the second discount
  // or the taxes; the second discount's from its rate, then the taxes. The
  // amount rules stay quiet while these write.
  void UpdateDiscountRate(TTradeKind K);
  void UpdateDiscountRate2(TTradeKind K);
  // The header taxes of a kind (document_totals.cpp). TaxRoutine, when
  // set, is told of every tax step that ran (the rules' tests count them).
  void UpdateTax(TTradeKind K);
  std::function<void(TTradeKind)> TaxRoutine;

  void UpdateQuotDiscountRate() { UpdateDiscountRate(tkQuot); }
  void UpdateSoDiscountRate() { UpdateDiscountRate(tkSo); }
  void UpdatePoDiscountRate() { UpdateDiscountRate(tkPo); }
  void UpdateSiDiscountRate() { UpdateDiscountRate(tkSi); }
  void UpdateSrDiscountRate() { UpdateDiscountRate(tkSr); }
  void UpdateDnDiscountRate() { UpdateDiscountRate(tkDn); }
  void UpdateViDiscountRate() { UpdateDiscountRate(tkVi); }
  void UpdateVrDiscountRate() { UpdateDiscountRate(tkVr); }
  void UpdateQuotDiscountRate2() { UpdateDiscountRate2(tkQuot); }
  void UpdateSoDiscountRate2() { UpdateDiscountRate2(tkSo); }
  void UpdatePoDiscountRate2() { UpdateDiscountRate2(tkPo); }
  void UpdateSiDiscountRate2() { UpdateDiscountRate2(tkSi); }
  void UpdateSrDiscountRate2() { UpdateDiscountRate2(tkSr); }
  void UpdateDnDiscountRate2() { UpdateDiscountRate2(tkDn); }
  void UpdateViDiscountRate2() { UpdateDiscountRate2(tkVi); }
  void UpdateVrDiscountRate2() { UpdateDiscountRate2(tkVr); }
  void UpdateQuotTax() { UpdateTax(tkQuot); }
  void UpdateSoTax() { UpdateTax(tkSo); }
  void UpdatePoTax() { UpdateTax(tkPo); }
  void UpdateSiTax() { UpdateTax(tkSi); }
  void UpdateSrTax() { UpdateTax(tkSr); }
  void UpdateViTax() { UpdateTax(tkVi); }
  void UpdateVrTax() { UpdateTax(tkVr); }

  // ---- The rules ----------------------------------------------------------
  // Each takes the kind and the field that changed.
  void CurRateRule(TTradeKind K, TField* Sender);
  void DiscRateRule(TTradeKind K, int Which, TField* Sender);
  void ForDiscAmtRule(TTradeKind K, int Which, TField* Sender);
  void TaxRateRule(TTradeKind K, TField* Sender);
  void TermsRule(TTradeKind K, TField* Sender);
  void BillDateRule(TTradeKind K, TField* Sender);
  void JournalTextRule(TTradeKind K, TField* Sender);
  void PartyRule(TTradeKind K, TField* Sender);
  void SalesmanRule(TTradeKind K, TField* Sender);
  void HeaderCalcFields(TTradeKind K, TDataSet* DataSet);

  // The handlers, as the events are bound to them.
  void taQuotCurRateChange(TField* F) { CurRateRule(tkQuot, F); }
  void taSoCurRateChange(TField* F) { CurRateRule(tkSo, F); }
  void taPoCurRateChange(TField* F) { CurRateRule(tkPo, F); }
  void taSiCURRATEChange(TField* F) { CurRateRule(tkSi, F); }
  void taSrCURRATEChange(TField* F) { CurRateRule(tkSr, F); }
  void taDNCURRATEChange(TField* F) { CurRateRule(tkDn, F); }
  void taViCURRATEChange(TField* F) { CurRateRule(tkVi, F); }
  void taVrCURRATEChange(TField* F) { CurRateRule(tkVr, F); }
  void taSaCurRateChange(TField* F) { CurRateRule(tkSa, F); }

  void taQuotDiscRate1Change(TField* F) { DiscRateRule(tkQuot, 1, F); }
  void taQuotDiscRate2Change(TField* F) { DiscRateRule(tkQuot, 2, F); }
  void taSoDiscRate1Change(TField* F) { DiscRateRule(tkSo, 1, F); }
  void taSoDiscRate2Change(TField* F) { DiscRateRule(tkSo, 2, F); }
  void taPoDiscRate1Change(TField* F) { DiscRateRule(tkPo, 1, F); }
  void taPoDiscRate2Change(TField* F) { DiscRateRule(tkPo, 2, F); }
  void taSiDISCRATE1Change(TField* F) { DiscRateRule(tkSi, 1, F); }
  void taSiDISCRATE2Change(TField* F) { DiscRateRule(tkSi, 2, F); }
  void taSrDISCRATE1Change(TField* F) { DiscRateRule(tkSr, 1, F); }
  void taSrDISCRATE2Change(TField* F) { DiscRateRule(tkSr, 2, F); }
  void taDNDISCRATE1Change(TField* F) { DiscRateRule(tkDn, 1, F); }
  void taDNDISCRATE2Change(TField* F) { DiscRateRule(tkDn, 2, F); }
  void taViDISCRATE1Change(TField* F) { DiscRateRule(tkVi, 1, F); }
  void taViDISCRATE2Change(TField* F) { DiscRateRule(tkVi, 2, F); }
  void taVrDISCRATE1Change(TField* F) { DiscRateRule(tkVr, 1, F); }
  void taVrDISCRATE2Change(TField* F) { DiscRateRule(tkVr, 2, F); }

  void taQuotForDiscAmt1Change(TField* F) { ForDiscAmtRule(tkQuot, 1, F); }
  void taQuotForDiscAmt2Change(TField* F) { ForDiscAmtRule(tkQuot, 2, F); }
  void taSoForDiscAmt1Change(TField* F) { ForDiscAmtRule(tkSo, 1, F); }
  void taSoForDiscAmt2Change(TField* F) { ForDiscAmtRule(tkSo, 2, F); }
  void taPoForDiscAmt1Change(TField* F) { ForDiscAmtRule(tkPo, 1, F); }
  void taPoForDiscAmt2Change(TField* F) { ForDiscAmtRule(tkPo, 2, F); }
  void taSiFORDISCAMT1Change(TField* F) { ForDiscAmtRule(tkSi, 1, F); }
  void taSiFORDISCAMT2Change(TField* F) { ForDiscAmtRule(tkSi, 2, F); }
  void taSrFORDISCAMT1Change(TField* F) { ForDiscAmtRule(tkSr, 1, F); }
  void taSrFORDISCAMT2Change(TField* F) { ForDiscAmtRule(tkSr, 2, F); }
  void taDNFORDISCAMT1Change(TField* F) { ForDiscAmtRule(tkDn, 1, F); }
  void taDNFORDISCAMT2Change(TField* F) { ForDiscAmtRule(tkDn, 2, F); }
  void taViFORDISCAMT1Change(TField* F) { ForDiscAmtRule(tkVi, 1, F); }
  void taViFORDISCAMT2Change(TField* F) { ForDiscAmtRule(tkVi, 2, F); }
  void taVrFORDISCAMT1Change(TField* F) { ForDiscAmtRule(tkVr, 1, F); }
  void taVrFORDISCAMT2Change(TField* F) { ForDiscAmtRule(tkVr, 2, F); }

  void taQuotTaxRate1Change(TField* F) { TaxRateRule(tkQuot, F); }
  void taQuotTaxRate2Change(TField* F) { TaxRateRule(tkQuot, F); }
  void taSoTaxRate1Change(TField* F) { TaxRateRule(tkSo, F); }
  void taSoTaxRate2Change(TField* F) { TaxRateRule(tkSo, F); }
  void taPoTaxRate1Change(TField* F) { TaxRateRule(tkPo, F); }
  void taPoTaxRate2Change(TField* F) { TaxRateRule(tkPo, F); }
  void taSiTaxRate1Change(TField* F) { TaxRateRule(tkSi, F); }
  void taSiTaxRate2Change(TField* F) { TaxRateRule(tkSi, F); }
  void taSrTaxRate1Change(TField* F) { TaxRateRule(tkSr, F); }
  void taSrTaxRate2Change(TField* F) { TaxRateRule(tkSr, F); }
  void taViTaxRate1Change(TField* F) { TaxRateRule(tkVi, F); }
  void taViTaxRate2Change(TField* F) { TaxRateRule(tkVi, F); }
  void taVrTaxRate1Change(TField* F) { TaxRateRule(tkVr, F); }
  void taVrTaxRate2Change(TField* F) { TaxRateRule(tkVr, F); }

  void taSiTERMSChange(TField* F) { TermsRule(tkSi, F); }
  void taSrTERMSChange(TField* F) { TermsRule(tkSr, F); }
  void taDNTERMSChange(TField* F) { TermsRule(tkDn, F); }
  void taViTERMSChange(TField* F) { TermsRule(tkVi, F); }
  void taVrTERMSChange(TField* F) { TermsRule(tkVr, F); }

  void taSiBILLDATEChange(TField* F) { BillDateRule(tkSi, F); }
  void taSrBILLDATEChange(TField* F) { BillDateRule(tkSr, F); }
  void taDNBILLDATEChange(TField* F) { BillDateRule(tkDn, F); }
  void taViBILLDATEChange(TField* F) { BillDateRule(tkVi, F); }
  void taVrBILLDATEChange(TField* F) { BillDateRule(tkVr, F); }
  void taSaBillDateChange(TField* F) { BillDateRule(tkSa, F); }

  void taSiJNLTXT1Change(TField* F) { JournalTextRule(tkSi, F); }
  void taSiJNLTXT2Change(TField* F) { JournalTextRule(tkSi, F); }
  void taSrJNLTXT1Change(TField* F) { JournalTextRule(tkSr, F); }
  void taSrJNLTXT2Change(TField* F) { JournalTextRule(tkSr, F); }
  void taViJNLTXT1Change(TField* F) { JournalTextRule(tkVi, F); }
  void taViJNLTXT2Change(TField* F) { JournalTextRule(tkVi, F); }
  void taVrJNLTXT1Change(TField* F) { JournalTextRule(tkVr, F); }
  void taVrJNLTXT2Change(TField* F) { JournalTextRule(tkVr, F); }
  void taSaJnlTxt1Change(TField* F) { JournalTextRule(tkSa, F); }
  void taSaJnlTxt2Change(TField* F) { JournalTextRule(tkSa, F); }

  void taQuotMCodeValidate(TField* F) { PartyRule(tkQuot, F); }
  void taSoMCodeValidate(TField* F) { PartyRule(tkSo, F); }
  void taPoMCodeValidate(TField* F) { PartyRule(tkPo, F); }
  void taSiMCODEValidate(TField* F) { PartyRule(tkSi, F); }
  void taSrMCODEValidate(TField* F) { PartyRule(tkSr, F); }
  void taDNMCODEValidate(TField* F) { PartyRule(tkDn, F); }
  void taViMCODEChange(TField* F) { PartyRule(tkVi, F); }
  void taVrMCODEValidate(TField* F) { PartyRule(tkVr, F); }

  void taSiSALESMANChange(TField* F) { SalesmanRule(tkSi, F); }
  void taSrSALESMANChange(TField* F) { SalesmanRule(tkSr, F); }

  // The header's rate for its currency: the currency table's rate, or the
  // company's currency at 1 when the table has no such currency. The sales
  // kinds and the purchase kinds know it by their own names; both read
  // only the currency table and the header, so they need no window.
  void SetClientCurRate(TTradeKind K) { CurRateFromTable(K); }
  void SetVendorCurRate(TTradeKind K) { CurRateFromTable(K); }

  void taQuotCalcFields(TDataSet* D) { HeaderCalcFields(tkQuot, D); }
  void taSoCalcFields(TDataSet* D) { HeaderCalcFields(tkSo, D); }
  void taPoCalcFields(TDataSet* D) { HeaderCalcFields(tkPo, D); }
  void taSiCalcFields(TDataSet* D) { HeaderCalcFields(tkSi, D); }
  void taSrCalcFields(TDataSet* D) { HeaderCalcFields(tkSr, D); }
  void taDNCalcFields(TDataSet* D) { HeaderCalcFields(tkDn, D); }
  void taViCalcFields(TDataSet* D) { HeaderCalcFields(tkVi, D); }
  void taVrCalcFields(TDataSet* D) { HeaderCalcFields(tkVr, D); }
  void taQuotSearchCalcFields(TDataSet* D) { HeaderCalcFields(tkQuot, D); }
  void taSoSearchCalcFields(TDataSet* D) { HeaderCalcFields(tkSo, D); }
  void taPoSearchCalcFields(TDataSet* D) { HeaderCalcFields(tkPo, D); }
  void taSiSearchCalcFields(TDataSet* D) { HeaderCalcFields(tkSi, D); }
  void taSrSearchCalcFields(TDataSet* D) { HeaderCalcFields(tkSr, D); }
  void taDnSearchCalcFields(TDataSet* D) { HeaderCalcFields(tkDn, D); }
  void taViSearchCalcFields(TDataSet* D) { HeaderCalcFields(tkVi, D); }
  void taVrSearchCalcFields(TDataSet* D) { HeaderCalcFields(tkVr, D); }

  // ---- Declared for the routines built with the totals and the posting;
  // their bodies live with those.
  void OpenItemTable();
  void CloseItemTable();

  // ---- Totals, line prices, the line copy, the sales kinds' operations --
  // (document_totals.cpp, line_prices.cpp, item_table.cpp,
  // unit_price_dialog.cpp)
  //
  // Sums the lines onto the header (written only while the header is
  // edited or inserted), sets FItemNo and UpdateSPoCompleted, then runs the
  // discounts and taxes. The line position and the controls come back
  // whatever happens; an error passes on after the discount step ran.
  void UpdateItemTotal(TTradeKind K);
  void UpdateQuotItemTotal() { UpdateItemTotal(tkQuot); }
  void UpdateSoItemTotal() { UpdateItemTotal(tkSo); }
  void UpdatePoItemTotal() { UpdateItemTotal(tkPo); }
  void UpdateSiItemTotal() { UpdateItemTotal(tkSi); }
  void UpdateSrItemTotal() { UpdateItemTotal(tkSr); }
  void UpdateDnItemTotal() { UpdateItemTotal(tkDn); }
  void UpdateViItemTotal() { UpdateItemTotal(tkVi); }
  void UpdateVrItemTotal() { UpdateItemTotal(tkVr); }
  void UpdateSaItemTotal() { UpdateItemTotal(tkSa); }
  // The company record's tax type and switches, and its currency.
  TTaxRules CompanyTaxRules();
  QString CompanyCurrency() { return CompanyText("CURCODE"); }

  // Proposes the current line's prices from the last price, the price
  // level or the quantity breaks. An unknown stock code shows its plain
  // message and ends the operation silently; so does a header rate that is
  // not positive ("InvaildCurRate"). The prices then stay as they were.
  void UpdateLastPrice(TTradeKind K);
  void UpdatePoLastPrice() { UpdateLastPrice(tkPo); }
  void UpdateViLastPrice() { UpdateLastPrice(tkVi); }
  void UpdateVrLastPrice() { UpdateLastPrice(tkVr); }
  void UpdateQuotLastPrice() { UpdateLastPrice(tkQuot); }
  void UpdateSoLastPrice() { UpdateLastPrice(tkSo); }
  void UpdateSiLastPrice() { UpdateLastPrice(tkSi); }
  void UpdateSrLastPrice() { UpdateLastPrice(tkSr); }
  void UpdateDnLastPrice() { UpdateLastPrice(tkDn); }
  // Stores the saved document's line prices as the party's last prices; a
  // row written by a later-dated document stays.
  void SaveLastPrice(TTradeKind K);
  // What the last prices take of a line with an item.
  struct TLinePrice {
    QString StockCode;
    double UnitPrice = 0, ForUnitPrice = 0, ItemDisc = 0, Qty = 0;
  };
  // The same from the lines' values read already (the stock walk's), in
  // the lines' order, without reading the lines again.
  void SaveLastPrice(TTradeKind K, const std::vector<TLinePrice>& Lines);
  void SavePoLastPrice() { SaveLastPrice(tkPo); }
  void SaveSoLastPrice() { SaveLastPrice(tkSo); }
  void SaveQuotLastPrice() { SaveLastPrice(tkQuot); }
  // The last-price table's record rules.
  void taLastPriceNewRecord(TDataSet* DataSet);
  void taLastPriceBeforePost(TDataSet* DataSet);
  // The question asked when a last price exists; the purchase entry
  // windows set the vendor's dialog while they are open (without one the
  // standard price is taken). The program sets the sales dialog when it
  // starts; without one the price of the client's level is taken (tests
  // answer through a stand-in).
  TLastPriceDialog* VendorUnitPriceDialog = nullptr;
  std::shared_ptr<TLastPriceDialog> SalesUnitPriceDialog;
  // Amount / the header's CurRate; a rate that is not positive refuses
  // with "InvaildCurRate" and a silent abort.
  double ByCurRate(TTradeKind K, double Amount);

  // Keeps the current line of a return as it is before its first change
  // in "subitems" (the line's before-edit; lines naming no order are not
  // kept, nor while InsertingItemLine is set, nor while ImportingData is
  // unless UpdatingUnitPrices is too).
  void KeepLineBeforeEdit(TTradeKind K);

  // The sales kinds' operations, which have no window here (the purchase
  // windows call the same re-pricing): every line's document-currency
  // prices again from its local ones at the header's rate, then the totals.
  void UpdateUnitPrice(TTradeKind K);
  // The quotation's number, made unique before a save that broke a key:
  // true when the number was changed (the caller retries the save only
  // then); "ReplaceNo" answered No empties the number and aborts.
  bool CheckInvoiceNo();

  // ---- The routines the life cycle and the line rules call ------------
  // Each entry starts as the real routine of the module (the totals, the
  // price look-up, the last prices, the kind's postings); a test may put
  // another in its place to count or to fail one step of a save.
  struct TTradeRoutines {
    std::function<void(TTradeKind)> PostJnl;          // journal rows of a posted document
    std::function<void(TTradeKind)> PostStockJnl;     // its stock movements
    std::function<void(TTradeKind)> PostInvUnpay;     // its open bill
    std::function<void(TTradeKind)> SaveLastPrice;    // last prices of a quotation or order
    std::function<void(TTradeKind)> UpdateItemTotal;  // header totals after a line changed
    std::function<void(TTradeKind)> UpdateLastPrice;  // price look-up of the current line
  };
  TTradeRoutines Routines;
  // The entries as the module sets them.
  TTradeRoutines RealRoutines();
  // The kind's postings: journal, stock journal, open bill (nothing for a
  // kind that has none of them).
  void PostJnl(TTradeKind K);
  void PostStockJnl(TTradeKind K);
  void PostInvUnpay(TTradeKind K);

  // ---- Header life cycle (trade_life_cycle.cpp) --------------------------
  // The events of every kind's header: a new record is offered its
  // sequence number, which its save takes for good inside the save's
  // transaction (Tdm::NewSqNo); insert and edit find the next line number, remember the header
  // and start holding the line changes; the post checks, stamps and then
  // writes the header, its lines and its postings in one transaction
  // (begun only when the caller has none); a cancel or close drops the
  // held lines. A save that fails rolls all of it back and leaves the
  // header in insert or edit with what was typed, lines included.
  void HeaderNewRecord(TTradeKind K, TDataSet* D);
  void HeaderBeforeInsert(TTradeKind K, TDataSet* D);
  void HeaderBeforeEdit(TTradeKind K, TDataSet* D);
  void HeaderAfterInsertOrEdit(TTradeKind K, TDataSet* D);
  void HeaderBeforePost(TTradeKind K, TDataSet* D);
  void HeaderSave(TTradeKind K, const std::function<void()>& Write);
  // Run by a save inside its transaction, after the sequence number is
  // taken and before the header row is written: an entry window takes the
  // document's visible number here, so that the number commits or rolls
  // back with the document. Set by the window around its post.
  std::function<void(TTradeKind)> NumberAtSave;
  // Inside the save's transaction: a new header takes the sequence number
  // offered to it; when another program saved under that number
  // meanwhile, the header and its held lines move to the number taken.
  // True when a number was taken here.
  bool TakeOfferedSqNo(TTradeKind K);
  void MoveNewDocument(TTradeKind K, const QString& To);
  void HeaderAfterPost(TTradeKind K, TDataSet* D);
  void HeaderAfterCancel(TTradeKind K, TDataSet* D);
  void HeaderBeforeClose(TTradeKind K, TDataSet* D);
  void HeaderAfterOpen(TTradeKind K, TDataSet* D);
  // Deletion (trade_deletion.cpp): everything the document did comes out
  // of the books and the header row goes, in one transaction.
  void HeaderDelete(TTradeKind K, const std::function<void()>& Write);
  void HeaderBeforeDelete(TTradeKind K, TDataSet* D);
  void DeleteAllLines(TTradeKind K);
  // The on-order quantities of the order kinds (trade_order_quantities.cpp).
  void RememberOrderQuantities(TTradeKind K);
  void ReconcileOrderQuantities(TTradeKind K);
  void TakeOffOrderQuantities(TTradeKind K);
  // Moves a stock item's quantity on order of kind K by Delta, posted at
  // once; an unknown item or a service changes nothing.
  void MoveOrderQuantity(TTradeKind K, const QString& StockCode, double Delta);
  // The completion of the orders a document's lines name, set from their
  // lines (open while a line has less shipped than ordered).
  void ResetOrderCompletion(TTradeKind K);

  // ---- Line rules (trade_line_rules.cpp) ----------------------------------
  void LineNewRecord(TTradeKind K, TDataSet* D);
  void LineBeforeEdit(TTradeKind K, TDataSet* D);
  void LineStockCodeChange(TTradeKind K, TField* Sender);
  void LineQtyChange(TTradeKind K, TField* Sender);
  void LineCalcFields(TTradeKind K, TDataSet* D);
  void LineBeforePost(TTradeKind K, TDataSet* D);
  void LineAfterPost(TTradeKind K);
  void OrderLineBeforeDelete(TTradeKind K, TDataSet* D);

  // ---- Posting of saved documents ------------------------------------
  // (purchase_posting.cpp, adjustment_posting.cpp, sales_posting.cpp,
  // trade_posting.cpp)
  // Called by a header's after-post handler inside its transaction, with
  // Tdm's taJnl and taStockJnl linked on SqNo to the header: journal, then
  // stock, then open bill. They show nothing; an engine failure raises and
  // the caller rolls the whole posting back.
  void PostViJnl();
  void PostVrJnl();
  void PostViStockJnl();
  void PostVrStockJnl();
  void PostViInvUnpay();
  void PostVrInvUnpay();
  void PostSaJnl();
  void PostSaStockJnl();
  void PostSiJnl();
  void PostSrJnl();
  void PostSiStockJnl();
  void PostSrStockJnl();
  void PostSiInvUnpay();
  void PostSrInvUnpay();
  // The templates they share. WriteDocumentRoles writes the roles with the
  // header's own fields (VType for every line, PartyVType, when given, for
  // line 1); PostStockRows drops the rows of lines gone or without an item,
  // then writes each stock line's row (SItemNo 0), Fill adding the kind's
  // own fields; PostOpenBill writes the bill, amounts times Sign.
  void PostPurchaseJnl(TTradeKind K);
  void PostPurchaseStockJnl(TTradeKind K);
  void PostSalesJnl(TTradeKind K);
  void PostSalesStockJnl(TTradeKind K);
  void WriteDocumentRoles(TTradeKind K, const std::vector<TJournalRole>& Roles, const QString& Party,
                          const QString& VType, const QString& PartyVType);
  // LastPrices: the party's last prices are saved after the walk from the
  // lines' values as it read them.
  void PostStockRows(TTradeKind K, const std::function<void(const TPostingRow& Row, const TPostingRow& Line)>& Fill,
                     bool LastPrices = false);
  // The open bill's choices by kind: amounts times Sign, the row's Signal,
  // its VType and Source, the header field of its salesman, and whether
  // the commission goes with it.
  struct TOpenBillKind {
    int Sign;
    int Signal;
    const char* VType;
    const char* StaffField;
    bool Commission;
  };
  void PostOpenBill(TTradeKind K, const TOpenBillKind& Kind);
  // The party's own account (client field Field) and the deposit's payment
  // method account; empty when there is none.
  QString PartyAccount(TTradeKind K, const char* Field);
  QString MethodAccount(TTradeKind K);

  // Closes every table of the module; a failure is raised after all were
  // tried.
  void CloseAll();

 private:
  static void Run(const std::function<void(TTradeKind)>& Routine, TTradeKind K) {
    if (Routine) Routine(K);
  }
  void BindLifeCycle(TTradeKind K);
  void BindLineRules(TTradeKind K);
  void BindLineFieldRules(TTradeKind K);
  // Positions Tdm.taStock on the item of Code (its bar code too when
  // ByBarCode); false when there is none.
  bool FindStockItem(const QString& Code, bool ByBarCode);
  // The stock item's cost by the costing method StockCost.
  double CostByMethod();
  // A copy of the return's current line in "subitems", unless it has one
  // already; Opt "-" marks a copy taken as the line was posted.
  void KeepReturnLine(TTradeKind K, const QString& Opt);
  // Moves taLastPrice to the row of Party and Code (fields found through
  // Row); false when there is none. ByKey: the table is ordered by party
  // and item, so its index finds the row.
  bool FindLastPrice(const QString& Party, const QString& Code, const TPostingRow& Row, bool ByKey);
  // SaveLastPrice's work: from the lines' values Given, or read from the
  // lines when none are.
  void SaveLastPrices(TTradeKind K, const std::vector<TLinePrice>* Given);
  // Refuses a return line that takes back more than its order line shipped.
  void CheckReturnedQty(TTradeKind K, TDataSet* D);
  [[noreturn]] void RefuseLine(TTradeKind K, const char* Key, TMsgDlgType Type, bool FocusGrid);
  void ClearEditMemory();
  // The line cache begun with the header's edit: the header's link values
  // then, and whether the lines' range followed the header (its controls
  // were not held). A save whose apply ended that cache, with the header on
  // the same record, leaves the lines showing its rows, read again as the
  // cache ended; anything else reads them afresh after the post.
  std::vector<Variant> FLinesCacheKey;
  bool FLinesCacheFollowed = false;
  bool FLinesApplied = false;
  std::vector<Variant> LineLinkValues(TTradeKind K) const;
  // The party's row found by key: its balance and credit limit; false
  // when there is no such party.
  bool FindParty(const QString& MCode, double& CurBal, double& CreditLimit);
  double FRevisionBefore = 0;
  // The order lines (SqNo, ItemNo) whose quantities were on order when the
  // order's edit began.
  std::set<std::pair<QString, double>> FOnOrderAtEdit;
  bool FRevisionStamped = false;
  // Set while a whole document's lines are deleted: no totals between them.
  bool FTotalsHeld = false;
  // Set while a save writes its last prices: each row it inserts takes
  // every field the last prices' new-record event would set.
  bool FLastPricesWrittenWhole = false;
  // The stock types the re-totalling has read, by stock code: good while
  // the stock table answers as it did (its change stamp) and the
  // document's edit lasts, so a line saved does not look every line's item
  // up again.
  struct TLookupMemo {
    const TDataSet* Source = nullptr;
    uint64_t Stamp = 0;
    std::map<QString, Variant> Values;
  };
  TLookupMemo FStockTypes;
  // A line's stock type from Stock through FStockTypes, set on the lookup
  // field Type of the record being read (its own look-up held off).
  void ReadStockType(TDataSet& Stock, TField* Type, const TField* Code);

  void SetupKind(TTradeKind K);
  // Takes the module's tables out of the main module's lists.
  void Detach() noexcept;
  void SetupOthers();
  void BindRules(TTradeKind K);
  void DeclareFields(TVODTable& Table, const std::vector<TTradeFieldSpec>& Specs);
  bool Editable(TTradeKind K) const;
  // The header field Name (as the rules spell it) of the kind.
  TField* HeaderField(TTradeKind K, const char* Name) const;
  void SetDueDate(TTradeKind K);
  void CurRateFromTable(TTradeKind K);
  // The company record's field Name ("DEFTAX1"), empty without a record.
  QString CompanyText(const char* Name);
  // The period of the bill date and its checks; a refusal ends the change
  // with a silent abort.
  void CheckBillDatePeriod(TTradeKind K);

  // Runs Work with the stock journal and the journal showing kind K's
  // document, linked to its header on SqNo, as its postings and its
  // deletion walk them; a link set before (an entry window's) is put back
  // after.
  void WithJournalsLinked(TTradeKind K, const std::function<void()>& Work);

  Tdm& FMain;
  // The module's own messages (the credit-limit question).
  TsiCustomLang FTexts;
  std::array<TKindComponents, kTradeKindCount> FKinds;
  std::array<TTradeEntryForm*, kTradeKindCount> FForms{};
};

// The trade-document data module while it exists.
extern TdmVNT* dmVNT;
