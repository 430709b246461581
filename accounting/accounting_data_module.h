#pragma once

// The accounting data module (TdmKLD, the program's dmKLD): the stored
// headers of transfer vouchers, client payments and vendor payments, the
// stored paid items, the open bills of one party, and the in-memory work
// tables in which the lines of the voucher or payment being edited live until
// it is saved. The rules of these documents are the tables' events, so a
// voucher saved by the entry window, the transaction auditor or the merge
// import is handled alike.
//
// Saving: PostTV writes the header row and the voucher's journal rows (and
// through the journal's events the account balances) in one transaction of
// dbKRV, begun before the header row is written. A failure rolls all of it
// back, and the header is put back into editing with what was typed, its
// lines still in the work table. The posting commits only a transaction it
// began itself, so an outer caller (the auditor, the merge import) keeps
// its own. DeleteTV takes the journal rows and the header out in one
// transaction likewise.
//
// Nothing here touches a widget. What a rule needs of an entry window (is
// it showing, move the focus to its date control) goes through the
// window's TKldEntryForm, registered while the window is open.
//
// Everything runs on the user-interface thread.

#include <QString>
#include <array>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/components/query.h"
#include "engine/components/table.h"
#include "platform/data/data_source.h"
#include "platform/rtl/variant.h"

class Tdm;
class TDataSet;
class TField;
struct TPaymentLine;

// The three documents of the module.
enum TKldKind : uint8_t { kkTV, kkCP, kkVP };

// What the rules ask of an entry window of the module.
class TKldEntryForm {
 public:
  virtual ~TKldEntryForm() = default;
  virtual bool Showing() const = 0;
  // Moves the focus to a control of the window by its name.
  virtual void FocusControl(const QString& Name) = 0;
};

// The names of the work tables in "MemDB".
inline const QString kTVItemTable = QStringLiteral("tvitem");
inline const QString kCPItemTable = QStringLiteral("cpitem");
inline const QString kVPItemTable = QStringLiteral("vpitem");
inline const QString kBillNoTable = QStringLiteral("BillNo");

// While it lives, a detail table that a window linked to another header
// follows the master source To; its own link comes back after. The table
// is opened again around each switch, so its range is that of the master
// it follows.
class TFollowMaster {
 public:
  TFollowMaster(TVODTable& Table, TDataSource* To) : FTable(Table), FWas(Table.MasterSource()) {
    if (FWas != nullptr && FWas != To) Switch(To);
  }
  ~TFollowMaster() {
    try {
      if (FTable.MasterSource() != FWas) Switch(FWas);
    } catch (...) {
      // Linked again when its window next opens it.
    }
  }
  TFollowMaster(const TFollowMaster&) = delete;
  TFollowMaster& operator=(const TFollowMaster&) = delete;

 private:
  void Switch(TDataSource* To) {
    const bool Open = FTable.Active();
    if (Open) FTable.Close();
    const QString Fields = FTable.MasterFields();
    FTable.SetMasterSource(To);
    // The link's fields are those of the new master.
    FTable.SetMasterFields(QString());
    FTable.SetMasterFields(Fields);
    if (Open) FTable.Open();
  }
  TVODTable& FTable;
  TDataSource* FWas;
};

class TdmKLD {
 public:
  explicit TdmKLD(Tdm& Main);
  ~TdmKLD();
  TdmKLD(const TdmKLD&) = delete;
  TdmKLD& operator=(const TdmKLD&) = delete;

  // ---- Components ------------------------------------------------------
  TVODTable taTV;        // "tv" by JNLNO
  TVODTable taTVItem;    // "tvitem" of MemDB
  TVODTable taTVSearch;  // "tv" by JNLNO, without events
  TVODTable taCP;        // "cp" by JnlNo
  TVODTable taCPItem;    // "cpitem" of MemDB
  TVODTable taVP;        // "vp" by JnlNo
  TVODTable taVpItem;    // "vpitem" of MemDB
  TVODTable taInvPaidItem;  // "invpaiditem" by SqNo;ItemNo, detail of dsCp
  TVODQuery quUnpayInv;     // the open bills of the party :MCode
  TDataSource dsTV, dsTVItem, dsCp, dsCpItem, dsVP, dsVPItem;

  TVODTable& Header(TKldKind K) { return K == kkTV ? taTV : K == kkCP ? taCP : taVP; }
  TVODTable& WorkTable(TKldKind K) { return K == kkTV ? taTVItem : K == kkCP ? taCPItem : taVpItem; }
  TDataSource& LineSource(TKldKind K) { return K == kkTV ? dsTVItem : K == kkCP ? dsCpItem : dsVPItem; }
  // A table or data source of this module by its component name.
  TDataSet* FindDataSet(const QString& Name);

  // ---- Private state of one edit (public for the entry windows) --------
  int FItemNo = 0;
  int OFItemNo = 0;
  QString TempJnlNo;
  QString PrevMCode;
  double TempCr = 0;
  double TempDr = 0;
  QString PrevBillNo;
  QString TempRemark1, TempRemark2, TempChequeNo;
  bool AutoPay = false;

  // ---- Work tables --------------------------------------------------------
  void OpenTVItemTable();
  void CloseTVItemTable();
  void OpenCPItemTable();
  void CloseCPItemTable();
  void OpenVPItemTable();
  void CloseVPItemTable();

  // ---- Entry windows ---------------------------------------------------
  void RegisterEntryForm(TKldKind K, TKldEntryForm* Form);
  void UnregisterEntryForm(TKldKind K, TKldEntryForm* Form);
  bool EntryFormShowing(TKldKind K) const;

  // Links Tdm.taJnl to the voucher header by its sequence number, as the
  // voucher window does while it is open, and takes the link away again.
  void LinkJournal();
  void UnlinkJournal();

  // ---- Header life cycle (all three kinds) -----------------------------
  void HeaderAfterOpen(TKldKind K, TDataSet* DataSet);
  void HeaderBeforeInsert(TKldKind K, TDataSet* DataSet);
  void HeaderNewRecord(TKldKind K, TDataSet* DataSet);
  void HeaderBeforePost(TKldKind K, TDataSet* DataSet);
  // A new header's proposed sequence number taken for good; runs in its
  // save's transaction (PostPayment, PostTV).
  void TakeHeaderSqNo(TKldKind K, TDataSet* DataSet);
  // Run by a new header's save in its transaction, after its sequence
  // number is taken and before the row is written: an entry window takes
  // the visible number here, so that it commits or rolls back with the
  // document. Set by the window around its save.
  std::function<void(TKldKind)> NumberAtSave;
  void HeaderAfterCancel(TKldKind K, TDataSet* DataSet);
  void HeaderDateChange(TKldKind K, TField* Sender);
  void PaymentBeforeEdit(TKldKind K, TDataSet* DataSet);
  void PaymentRemarkChange(TKldKind K, TField* Sender);

  void taTVAfterOpen(TDataSet* D) { HeaderAfterOpen(kkTV, D); }
  void taTVBeforeInsert(TDataSet* D) { HeaderBeforeInsert(kkTV, D); }
  void taTVNewRecord(TDataSet* D) { HeaderNewRecord(kkTV, D); }
  void taTVBeforeEdit(TDataSet* DataSet);
  void taTVBeforePost(TDataSet* D) { HeaderBeforePost(kkTV, D); }
  void taTVAfterPost(TDataSet* DataSet);
  void taTVAfterCancel(TDataSet* D) { HeaderAfterCancel(kkTV, D); }
  void taTVBeforeDelete(TDataSet* DataSet);
  void taTVCalcFields(TDataSet* DataSet);
  void taTVJNLDATEChange(TField* F) { HeaderDateChange(kkTV, F); }
  void taCPAfterOpen(TDataSet* D) { HeaderAfterOpen(kkCP, D); }
  void taCPBeforeInsert(TDataSet* D) { HeaderBeforeInsert(kkCP, D); }
  void taCPNewRecord(TDataSet* D) { HeaderNewRecord(kkCP, D); }
  void taCPBeforeEdit(TDataSet* D) { PaymentBeforeEdit(kkCP, D); }
  void taCPBeforePost(TDataSet* D) { HeaderBeforePost(kkCP, D); }
  void taCPAfterCancel(TDataSet* D) { HeaderAfterCancel(kkCP, D); }
  void taCPJnlDateChange(TField* F) { HeaderDateChange(kkCP, F); }
  void taCPRemark1Change(TField* F) { PaymentRemarkChange(kkCP, F); }
  void taCPRemark2Change(TField* F) { PaymentRemarkChange(kkCP, F); }
  void taVPAfterOpen(TDataSet* D) { HeaderAfterOpen(kkVP, D); }
  void taVPBeforeInsert(TDataSet* D) { HeaderBeforeInsert(kkVP, D); }
  void taVPNewRecord(TDataSet* D) { HeaderNewRecord(kkVP, D); }
  void taVPBeforeEdit(TDataSet* D) { PaymentBeforeEdit(kkVP, D); }
  void taVPBeforePost(TDataSet* D) { HeaderBeforePost(kkVP, D); }
  void taVPAfterCancel(TDataSet* D) { HeaderAfterCancel(kkVP, D); }
  void taVPJnlDateChange(TField* F) { HeaderDateChange(kkVP, F); }
  void taVPRemark1Change(TField* F) { PaymentRemarkChange(kkVP, F); }
  void taVPRemark2Change(TField* F) { PaymentRemarkChange(kkVP, F); }
  void quUnpayInvCalcFields(TDataSet* DataSet);

  // The date test a Save runs before anything is written: the period of
  // the date is put into the header, and the answer is the message key
  // that refuses the date ("PeriodLocked" for a closed or unknown period
  // inside the company's year, "NotInPeriod" outside it), or empty. The
  // point-of-sale edition without ledger posting tests no vendor payment.
  QString DateRefusal(TKldKind K);

  // ---- Voucher lines and posting (accounting_vouchers.cpp) -------------
  void taTVItemNewRecord(TDataSet* DataSet);
  void taTVItemBeforePost(TDataSet* DataSet);
  void taTVItemAfterPost(TDataSet* DataSet);
  void taTVItemBeforeDelete(TDataSet* DataSet);
  void taTVItemAfterDelete(TDataSet* DataSet);
  void CountTVItemTotal();
  // Saves the voucher being edited or inserted: its header row and
  // journal rows in one transaction (see the top of this file). REQUIRES:
  // taTV is being edited or inserted.
  // Number: run inside the save's transaction before the header is posted
  // (a new voucher's number is taken there, so a failed save takes it back
  // with its rollback).
  void PostTV(const std::function<void()>& Number = {});
  // Deletes the current voucher with its journal rows in one transaction;
  // a failure leaves both as they were.
  void DeleteTV();
  // Renumbers the work lines after the current one to open a gap in front
  // of it for the line the grid's Insert key adds (the voucher and payment
  // grids alike). Only with lines in the work table; InsertingItemLine is
  // held meanwhile.
  void OpenLineGap(TKldKind K);

  // ---- Payment lines and posting (payments/accounting_payments.cpp) ---
  // The line events of the work tables cpitem / vpitem (K is kkCP or kkVP).
  void PaymentItemBeforeInsert(TKldKind K, TDataSet* DataSet);
  void PaymentItemNewRecord(TKldKind K, TDataSet* DataSet);
  void PaymentItemBeforeEdit(TKldKind K, TDataSet* DataSet);
  void PaymentItemBeforePost(TKldKind K, TDataSet* DataSet);
  void PaymentItemAfterPost(TKldKind K, TDataSet* DataSet);
  void PaymentItemBeforeCancel(TKldKind K, TDataSet* DataSet);
  void PaymentItemAfterCancel(TKldKind K, TDataSet* DataSet);
  void PaymentItemBeforeDelete(TKldKind K, TDataSet* DataSet);
  void PaymentItemAfterDelete(TKldKind K, TDataSet* DataSet);
  // A change of the payment's rate derives every line again; the totals
  // wait for the next recount.
  void PaymentCurRateChange(TKldKind K, TField* Sender);
  void CountCPItemTotal() { CountPaymentTotal(kkCP); }
  void CountVPItemTotal() { CountPaymentTotal(kkVP); }
  void CountPaymentTotal(TKldKind K);
  // The posting of a stored payment header (its after-post event) and its
  // reversal (before-delete).
  void PaymentAfterPost(TKldKind K, TDataSet* DataSet);
  void PaymentBeforeDelete(TKldKind K, TDataSet* DataSet);
  void taInvPaidItemAfterPost(TDataSet* DataSet);
  void taInvPaidItemBeforeDelete(TDataSet* DataSet);
  // Saves the payment being edited or inserted: the totals are counted
  // from the lines again, then the header row, its journal rows, paid
  // items, the bills' paid amounts and the party's balance go in one
  // transaction of dbKRV. A failure rolls all of it back and puts the
  // header back into editing as it was, its lines still in the work
  // table. REQUIRES: the header is being edited or inserted.
  void PostPayment(TKldKind K);
  // Deletes the current payment with everything it posted in one
  // transaction; a failure leaves all of it in place.
  void DeletePayment(TKldKind K);
  // Fills the empty work table from the open bills in quUnpayInv (open on
  // the party) in their order until Total (in the payment's currency) is
  // spent, each bill offered its outstanding amount, then counts the
  // totals once. With lines already there only the totals are counted.
  void SpreadPayment(TKldKind K, double Total);

  // Closes every table of the module; a failure is raised after all were
  // tried.
  void CloseAll();

 private:
  struct THeaderSnapshot {
    bool Inserting = false;
    std::map<QString, Variant> Values;
  };
  void SetupTables();
  void Detach() noexcept;
  void OpenWorkTable(TKldKind K);
  void CloseWorkTable(TKldKind K);
  void EmptyWork(TKldKind K, bool OnlyWhenRows);
  // The voucher's statements on its work table (see FTVLines).
  void OpenTVWork(TVODQuery& Query, const QString& Columns, const QString& Tail);
  void EmptyTVWork();
  void ReleaseTVWorkStatements() noexcept;
  void LeaveTVEdit();
  void PostTVJnl();
  void DeleteJournalOf(const QString& SqNo);
  int NextItemNo(const QString& Sql, const QString& Param, const QString& Value);
  THeaderSnapshot Snapshot(TDataSet& Header) const;
  void RestoreHeader(TVODTable& Header, const THeaderSnapshot& Before, const char* KeyField);
  void RefreshAfterRollback();
  bool Editable(TKldKind K);
  void FocusDate(TKldKind K);
  void PostPaymentJnl(TKldKind K);
  void PostPaymentInvPaidItem(TKldKind K);
  void DeletePaymentJournal(const QString& SqNo, const QString& JnlNo);
  // Moves the bill of a paid item by its amounts, Sign +1 or -1; while a
  // posting's line is being checked (FCheckLine), refuses a bill that is
  // gone or that the line would now over-pay.
  void MoveBill(TDataSet* Item, int Sign);
  void LeavePaymentEdit(TKldKind K);
  void ClearPaymentEdit(TKldKind K);
  // FItemNo and, while the header is edited, its totals from the sums of
  // the lines' ForJnlPay, JnlPay and ExchangeAmt and the last line number.
  void PutPaymentTotals(TKldKind K, double SF, double SL, double SX, double LastItemNo);
  // A work line as its paid item takes it: the words BillNo, Salesman,
  // CurCode (each as AsString reads it, the text built from the row's
  // units, and written to the item as it was read) and the figures
  // ItemTotal, ForItemTotal, Pay, ForPay, JnlPay, ForJnlPay, CurRate, Paid,
  // ForPaid, ExchangeAmt.
  struct TPaidLine {
    double ItemNo = 0;
    std::array<QString, 3> Words;
    std::array<double, 10> Figures{};
  };
  // The work table's lines in its order; the table keeps its place (a line
  // being edited is posted first, as a walk of the table would).
  std::vector<TPaidLine> ReadPaymentLines(TKldKind K);

  Tdm& FMain;
  std::array<TKldEntryForm*, 3> FForms{};
  // The voucher's statements on its work table, prepared once and kept
  // while the table lives: the totals run after every line, the save reads
  // and empties the lines, and preparing each cost more than running it.
  // Given back before the table is dropped, which they would hold open.
  TVODQuery FTVLines, FTVTotals, FTVEmpty;
  // The journal a voucher's rows are written through: the main module's
  // journal table with its events and error handlers, but never linked to
  // a header. Tdm.taJnl, linked to the voucher while its window is open,
  // maintained its range with every row posted, at a cost that grows with
  // the journal.
  TVODTable FJnlPost;
  TVODTable& PostingJournal();
  // Set while PostTV runs the header's post: the leaving of the edit waits
  // for the commit.
  bool FSavingTV = false;
  // Set while PostPayment runs the header's post, likewise.
  bool FSavingPayment = false;
  // The lines PostPayment counted the totals from, read once for the count
  // and the paid items alike (FSaveLinesKind is the payment's kind);
  // nothing outside that save, when the paid items read the lines
  // themselves.
  const std::vector<TPaidLine>* FSaveLines = nullptr;
  TKldKind FSaveLinesKind = kkCP;
  // Set while a header is put back into editing after a rollback: its
  // events then neither number nor copy nor test.
  bool FRestoring = false;
  // Set while a posting walks the paid items: the open bills were read
  // again when it began, and each bill is read again as it is edited.
  bool FBillsFresh = false;
  // Whether the bills of that walk have come in the table's order so far:
  // Following tries the row after the last bill moved before a search.
  enum class TBillOrder : uint8_t { Unknown, Following, Broken };
  TBillOrder FBillOrder = TBillOrder::Unknown;
  // The payment line whose paid item is being posted, checked against its
  // bill as the item's event reads the bill under its lock (FCheckKind is
  // the payment's kind); nothing outside that post.
  const TPaymentLine* FCheckLine = nullptr;
  TKldKind FCheckKind = kkCP;
  // The bill number that line's item was just written with: the move takes
  // it from here rather than reading the item's field back.
  const QString* FCheckBill = nullptr;
  // The stored item that line replaces when it keeps the item's bill: the
  // item's delete left the bill alone (FBillMovesWithLine), and the line's
  // move takes these amounts off before its own go on.
  struct TReplacedItem {
    double Pay = 0;
    double ForPay = 0;
  };
  const TReplacedItem* FReplaced = nullptr;
  bool FBillMovesWithLine = false;
  // The fields a bill's move reads and writes, of the bills and of the paid
  // items. A walk finds them once when it begins (both tables stay open
  // through it) and points FWalkFields at them; outside a walk each move
  // finds them by name.
  struct TBillMoveFields {
    TField* BillNo = nullptr;
    TField* Paid = nullptr;
    TField* ForPaid = nullptr;
    TField* ItemTotal = nullptr;
    TField* ForItemTotal = nullptr;
    // What the bill's before-post event reads and writes, handed to it.
    TField* BillDate = nullptr;
    TField* DueDate = nullptr;
    TField* FullPaid = nullptr;
    TField* ModifiedDate = nullptr;
    TField* ItemBillNo = nullptr;
    TField* ItemPay = nullptr;
    TField* ItemForPay = nullptr;
  };
  static TBillMoveFields BillMoveFields(TDataSet& Bills, TDataSet& Items);
  const TBillMoveFields* FWalkFields = nullptr;
  struct TWalkFieldsScope;
};

// The accounting data module while it exists.
extern TdmKLD* dmKLD;
