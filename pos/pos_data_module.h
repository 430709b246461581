#pragma once

// The point-of-sale data module: the till set-up (the first row of
// cmconfig), the sales memo with its lines and tenders, the memo receipts'
// tables, and the till's public state. The application makes one at
// start-up, after the log-on window, and keeps it to the end; a back-office
// window that needs the till's tables makes one of its own while it is
// open (TdmPOS::TScopedInstance), and dmPOS names the application's again
// when that window goes.

#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "engine/components/query.h"
#include "engine/components/table.h"
#include "platform/data/data_source.h"
#include "platform/lang/si_custom_lang.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/variant.h"
#include "pos/memo_arithmetic.h"

class Tdm;
class TDataSet;
class TField;
class DrawerPrinter;
class PosDevicePort;
class PosDevices;
struct PosDeviceSetup;

// What the memo rules ask of the till screen while it is open (the till
// registers itself in TdmPOS::TillScreen and removes itself before it
// goes).
class TPosTillScreen {
 public:
  virtual ~TPosTillScreen() = default;
  virtual bool Showing() const = 0;
  // Moves the focus to a control by its name ("DBEditBillDate").
  virtual void FocusControl(const QString& Name) = 0;
  // Re-prices the lines and tenders at the memo's new rate.
  virtual void UpdateUnitPrice() = 0;
};

class TdmPOS {
 public:
  // Binds the tables to the main data module's company database.
  explicit TdmPOS(Tdm& Dm);
  ~TdmPOS();
  TdmPOS(const TdmPOS&) = delete;
  TdmPOS& operator=(const TdmPOS&) = delete;

  TVODTable taCMSetup;  // cmconfig on dbKRV, index StoreCode
  TDataSource dsCmSetup;
  TVODTable taCm;        // cm, index BillNo
  TVODTable taCMItem;    // cmitem, detail of dsCM on SqNo
  TVODTable taCmSearch;  // cm, a second cursor
  TVODQuery quCash;      // the memos' cash tenders, read only
  TVODTable taCMP;       // cmp, index JnlNo
  TVODTable taCmPay;     // cmpaid, detail of dsCMP as made; re-linked by the window
  TDataSource dsCM, dsCmItem, dsCMP, dsCmPay;

  // State the windows share (the till screen and its dialogs set most of
  // it).
  bool UpdateGl = false;
  bool Chinese = false;
  bool EnableDisplay = false;
  QString CardType;
  // Decimals of the memo rounding: 0, 1 or 2.
  int RoundDec = 2;
  TDateTime WorkingDate{};
  int CurShift = 1;
  int FItemNo = 1;
  int OFItemNo = 0;
  int FItemNo2 = 1;
  QString TempBillNo;
  QString TempCurCode;
  double TempPayAmount = 0;
  double TempForPayAmount = 0;
  double TempDiscountAmount = 0;
  bool NotUpdateDiscRate = false;
  bool NotUpdateDiscAmt = false;
  // The till screen while it is open.
  TPosTillScreen* TillScreen = nullptr;
  // The pole display and the cash drawer; none: neither is driven. A till
  // session puts the program's own in place (BeginDeviceSession) unless a
  // caller (a test, a benchmark) has put others here first.
  PosDevices* Devices = nullptr;

  // ---- The memo tables as a window uses them
  // Links the tender rows, the stock journal and, with ledger posting on,
  // the general journal to the memo on SqNo, and opens everything the
  // memo rules read and post through. The till, the tests and the kill
  // test call it; UnlinkMemoTables undoes the links.
  void OpenMemoTables();
  void UnlinkMemoTables();

  // ---- Whole operations
  // Saves the memo being inserted or edited: numbers a new memo, posts it
  // with its lines, tenders, stock rows and journal rows, and commits, all
  // in one transaction (or in the caller's, which then commits). On any
  // failure everything is rolled back, the memo is put back in the dataset
  // as it was before the save (lines and tenders still pending), and the
  // error is shown after the rollback (a refusal has shown its own
  // message). True when the memo was saved.
  bool SaveMemo();
  // Deletes the current memo with its lines, tenders and postings, whole
  // or not at all; an error is shown after the rollback. True when done.
  bool DeleteMemo();
  // The numbering of a new memo at save, inside the save's transaction:
  // the next CMNO (or "CM000001"), the counter stepped past it, the number
  // reserved in the register and stamped on lines and tenders. A number
  // typed into a new memo is kept; an edited memo keeps its own.
  void NumberNewMemo();
  void IncUpdateSystemNo();
  void CheckCMNo();

  // ---- Totals (memo_totals.cpp)
  void UpdateCmItemTotal();
  void UpdateCmPaidTotal();
  void UpdateCmPPaidTotal();
  void UpdateCmDiscount();
  void UpdateCmTax();

  // ---- Posting (memo_posting.cpp)
  void PostCmStockJnl();
  void PostCmGl();

  // ---- Memo receipts (memo_receipts.cpp)
  // Opens what a receipt reads and posts through, the tender rows (and,
  // with ledger posting on, the journal) linked to the receipt on SqNo.
  // The payment screen and the tests call it; UnlinkReceiptTables undoes
  // the journal's link.
  void OpenReceiptTables();
  void UnlinkReceiptTables();
  // The whole save of the receipt being inserted or edited: its row, its
  // tenders, the memos' paid amounts and its journal rows in one
  // transaction (or the caller's). A new receipt's number is taken by
  // Number, run inside that transaction before the row is posted (the
  // window checks it and asks its questions before); without Number the
  // number must be in the receipt already. On failure all is rolled back,
  // the receipt is put back as it was before the save and the error shown
  // once. True when saved.
  bool SaveCmp(const std::function<void()>& Number = nullptr);
  // Deletes the current receipt, taking its share off its memo, whole or
  // not at all. True when done.
  bool DeleteCmp();
  // Copies the chosen memo (a row of cm) into the receipt being edited:
  // its date, currency and rate (the receipt's own too), total with taxes
  // unless prices include them, discount with the rounding, and paid
  // amount; tender rows of a memo chosen before go.
  void ChooseCmpMemo(const TDataSet& Memo);
  // A memo (a row of cm) as the receipts read it.
  TCmSearchValues CmSearchValuesOf(const TDataSet& Cm) const;
  void ApplyCmpToMemos();
  void ReverseCmpFromMemos();
  void PostCmpGl();

  void taCMPNewRecord(TDataSet* DataSet);
  void taCMPBeforeInsert(TDataSet* DataSet);
  void taCMPAfterInsert(TDataSet* DataSet);
  void taCMPBeforeEdit(TDataSet* DataSet);
  void taCMPAfterEdit(TDataSet* DataSet);
  void taCMPBeforePost(TDataSet* DataSet);
  void taCMPAfterPost(TDataSet* DataSet);
  void taCMPBeforeCancel(TDataSet* DataSet);
  void taCMPAfterCancel(TDataSet* DataSet);
  void taCMPBeforeDelete(TDataSet* DataSet);
  void taCMPAfterDelete(TDataSet* DataSet);
  void taCMPAfterOpen(TDataSet* DataSet);
  void taCMPBeforeClose(TDataSet* DataSet);
  void taCMPCalcFields(TDataSet* DataSet);
  void taCMPCurRateChange(TField* Sender);
  void taCMPJnlDateChange(TField* Sender);
  void taCmSearchBeforePost(TDataSet* DataSet);
  void taCmSearchCalcFields(TDataSet* DataSet);

  // ---- Pole display and cash drawer
  // A device that fails (a port that cannot be opened or written, a
  // drawer queue that refuses the kick) is told to the cashier once per
  // till session, with the device's own error, and the sale goes on
  // without it; nothing is shown while a transaction is held.
  void ShowDisplay(char Options);
  void OpenDrawer();
  // A till session (the till or the memo payment screen, from showing to
  // closing): its start puts the program's devices in place when none
  // are, on the ports the settings file maps the set-up's codes to, and
  // forgets the failures told in an earlier session; its end lets go of
  // the port and of the program's devices.
  void BeginDeviceSession();
  void EndDeviceSession();

  void taCMSetupAfterOpen(TDataSet* DataSet);
  void taCMSetupNewRecord(TDataSet* DataSet);
  void taCMSetupBeforePost(TDataSet* DataSet);
  void taCMSetupAfterPost(TDataSet* DataSet);

  // Memo header events (pos_data_module.cpp; after post: memo_posting.cpp;
  // calculated fields: memo_totals.cpp).
  void taCmNewRecord(TDataSet* DataSet);
  void taCmBeforeInsert(TDataSet* DataSet);
  void taCmAfterInsert(TDataSet* DataSet);
  void taCmBeforeEdit(TDataSet* DataSet);
  void taCmAfterEdit(TDataSet* DataSet);
  void taCmBeforePost(TDataSet* DataSet);
  void taCmAfterPost(TDataSet* DataSet);
  void taCmBeforeCancel(TDataSet* DataSet);
  void taCmAfterCancel(TDataSet* DataSet);
  void taCmBeforeDelete(TDataSet* DataSet);
  void taCmAfterDelete(TDataSet* DataSet);
  void taCmAfterOpen(TDataSet* DataSet);
  void taCmBeforeClose(TDataSet* DataSet);
  void taCmCalcFields(TDataSet* DataSet);
  void taCmBillDateChange(TField* Sender);
  void taCmCurRateChange(TField* Sender);
  void taCmDiscRate1Change(TField* Sender);
  void taCmForDiscAmt1Change(TField* Sender);
  void taCmRemark1Change(TField* Sender);
  void taCmSalesmanChange(TField* Sender);

  // Line and tender events (memo_lines.cpp).
  void taCMItemNewRecord(TDataSet* DataSet);
  void taCMItemStockCodeChange(TField* Sender);
  void taCMItemQtyChange(TField* Sender);
  void taCMItemCalcFields(TDataSet* DataSet);
  void taCMItemBeforePost(TDataSet* DataSet);
  void taCMItemAfterPost(TDataSet* DataSet);
  void taCMItemAfterDelete(TDataSet* DataSet);
  void taCmPayNewRecord(TDataSet* DataSet);
  void taCmPayBeforePost(TDataSet* DataSet);
  void taCmPayAfterPost(TDataSet* DataSet);
  void taCmPayAfterDelete(TDataSet* DataSet);

  // The account fields of the till set-up, in the order they are checked.
  static const char* const kAccountFields[5];

  // Makes a module of the owner's the one dmPOS names while the owner
  // lives; dmPOS names the one it named before afterwards.
  class TScopedInstance {
   public:
    explicit TScopedInstance(Tdm& Dm);
    ~TScopedInstance();
    TScopedInstance(const TScopedInstance&) = delete;
    TScopedInstance& operator=(const TScopedInstance&) = delete;
    TdmPOS& Module() { return *FModule; }

   private:
    TdmPOS* FPrevious;
    TdmPOS* FModule;
  };

 private:
  // A memo as it stood before its save began: enough to put it back in
  // the dataset after a rollback.
  struct TMemoSnapshot {
    bool Inserting = false;
    std::map<QString, Variant> Header;
    std::vector<std::map<QString, Variant>> Lines;
    std::vector<std::map<QString, Variant>> Tenders;
    int FItemNo = 1, FItemNo2 = 1;
    // The sequence number everywhere it stands, From to To.
    void Renumber(const QString& From, const QString& To);
  };
  TMemoSnapshot TakeSnapshot(TDataSet& Header, TVODTable* Lines);
  // The tables a save or a deletion writes through.
  std::vector<TDataSet*> ErrorHandledDataSets();
  void RestoreSnapshot(const TMemoSnapshot& Snap, TDataSet& Header, TVODTable* Lines);
  // The whole save of a memo or a receipt (Doc, its lines when it has
  // any, the tenders): Number runs inside the transaction, before the
  // post.
  bool SaveWhole(TDataSet& Doc, TVODTable* Lines, const std::function<void()>& Number);
  // Takes the sequence number proposed to a new Doc for good, inside the
  // save's transaction (Tdm::TakeProposedSqNo); when another till saved
  // under it meanwhile, Doc, its lines and tenders move to the number
  // taken. False when Doc had no number only proposed.
  bool TakeNewSqNo(TDataSet& Doc, TVODTable* Lines);
  // Moves a new Doc and its held lines and tenders from one sequence
  // number to another. REQUIRES: Doc in insert.
  void MoveToSqNo(TDataSet& Doc, TVODTable* Lines, const QString& From, const QString& To);
  // Deletes Doc whole or not at all; Shown are refreshed after a failure.
  bool DeleteWhole(TDataSet& Doc, const std::vector<TDataSet*>& Shown);
  // The till set-up's five accounts.
  void ReadTillAccounts(TCmAccounts& A);
  bool FOwnCmpDeleteTransaction = false;
  void SetupMemoTables();
  bool Editing(const TDataSet& D) const;
  // The refusals of a memo date: "PeriodLocked" in a closed period of the
  // year, "NotInPeriod" outside the year while the till shows; false
  // after the message.
  bool DateAllowed(TDateTime Date);
  double StockCostOf(TDataSet& Stock) const;
  // Locates the stock item of Code unless taStock is on it already.
  bool StockCurrent(const QString& Code, bool Always = false);
  // The header's calculated amounts from its stored fields.
  TCmCalcValues CalcValuesOf(TDataSet& Cm);
  PosDeviceSetup DeviceSetup();
  void ReadSetup();
  // Tells a device's failure once per session (Told is its flag).
  void DeviceFailed(bool& Told, const QString& Message);
  // The program's own devices while a session uses them.
  std::unique_ptr<PosDevicePort> FOwnPort;
  std::unique_ptr<DrawerPrinter> FOwnPrinter;
  std::unique_ptr<PosDevices> FOwnDevices;
  bool FDisplayFailureTold = false;
  bool FDrawerFailureTold = false;

  // The module's messages, over the shared ones, in the windows' language.
  const TsiCustomLang& Texts();

  Tdm& FDm;
  TdmPOS* FPreviousInstance;
  std::unique_ptr<TsiCustomLang> FTexts;
  // The memo's own transaction while its deletion runs.
  bool FOwnDeleteTransaction = false;
  // Putting a memo back after a failed save: the new-record and
  // before-insert rules stand still.
  bool FRestoring = false;
  const std::map<QString, Variant>* FRestoreHeader = nullptr;
  // The tender rows follow the memo (OpenMemoTables); while they cache
  // their updates the table itself shows no master link.
  bool FTendersOfMemo = false;
};

// The decimals of the memo rounding of a RoundUp setting: "0" 0, "1" 1,
// anything else 2.
int RoundDecOf(const QString& RoundUp);

// The point-of-sale data module in use; the application's while no
// back-office window has one of its own.
extern TdmPOS* dmPOS;
