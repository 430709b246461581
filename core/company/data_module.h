#pragma once

// The main data module (Tdm, the program's dm): the engine component, the two
// local sessions (the open company and the company catalog) and the database
// components through which every retail subsystem reaches stored data;
// opening and creating the catalog and a company database, the data-version
// check and its conversion steps, the single-user test and the error handlers
// every table and query uses.
//
// Transactions of dbKRV and dbUNO: both are database components of one
// session on the same "DefaultDB", so the session holds one database
// manager for them and they share its one transaction. A write through a
// table on dbUNO while a posting transaction is open on dbKRV belongs to
// that transaction: it commits or rolls back with it. Document numbering
// relies on this; never start a second transaction on dbUNO while dbKRV
// has one.
//
// Secrets: the engine's encryption password, its signature and the
// Administrator password of both sessions come from section "ENGINE" of
// the settings file (keys "EncryptionPassword", "Signature",
// "AdminPassword"), with the program's historical values as defaults, so a
// site can change them without a new program. They are never shown or
// logged.
//
// A creation that did not finish: before CREATE DATABASE the folder gets a
// marker file named after the script ("createdb.sql.pending",
// "mcom.sql.pending"), synced, which goes only after the script has run
// whole. The next open that finds the database registered and the marker
// still there drops what the broken run made and runs the script again.
//
// Everything runs on the user-interface thread.

#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "core/base/display_formats.h"
#include "core/base/field_masks.h"
#include "engine/components/database.h"
#include "engine/components/engine.h"
#include "engine/components/query.h"
#include "engine/components/session.h"
#include "engine/components/table.h"
#include "platform/data/data_source.h"
#include "platform/lang/si_custom_lang.h"
#include "platform/rtl/datetime.h"

class QFont;
class QWidget;
class TReport;
class TDataSet;
class TField;
class TProInifile;
class TfmProStatus;
class TField;
struct TClearStep;

// The data version of the data this program writes.
inline constexpr char16_t kDataVersion[] = u"40000";

class TVODFileManager;

class Tdm {
 public:
  struct Options {
    // Where "createdb.sql" and "mcom.sql" lie (ends in "/").
    QString ProgramFolder;
    // The user's data folder: the catalog defaults to its "DATA/".
    QString DataFolder;
    // The settings file; none: MainForm's, else every setting at its
    // default.
    TProInifile* Profile = nullptr;
  };

  explicit Tdm(Options Settings);
  ~Tdm();
  Tdm(const Tdm&) = delete;
  Tdm& operator=(const Tdm&) = delete;

  // Declared in the order they must be made; freed in reverse.
  TVODEngine VODEngine1;
  TVODSession VODSessionKRV;
  TVODSession VODSessionMCOM;
  TVODDatabase dbKRV;
  TVODDatabase dbUNO;
  TVODDatabase dbMCOM;
  TVODDatabase MemDB;
  // The "Configuration" database of each session: where the catalog
  // questions and CREATE DATABASE go.
  TVODDatabase dbConfigKRV;
  TVODDatabase dbConfigMCOM;

  TVODTable taVer;        // Company on dbKRV, only VER matters
  TVODTable taCompany;    // Company on dbUNO
  TVODTable users;        // users on dbKRV
  TVODTable rights;       // rights on dbKRV
  TVODTable taEFunction;  // Function on dbMCOM

  // Company catalog of the company-control window: mcom on dbMCOM, the
  // window's table and the one its uniqueness look-ups use; both flush
  // after every post and delete (company_catalog.cpp).
  TVODTable taMCOM;
  TVODTable taMCOMSearch;
  void BindCatalogTables();
  void ReleaseCatalogTables() noexcept;
  // Closes both catalog tables when open; a failure is raised after both
  // were tried.
  void CloseCatalogTables();

  // Free queries whose SQL their users set: three on dbKRV, one on the
  // catalog, one on the work tables' in-memory database.
  TVODQuery quSearch;
  TVODQuery quSearch2;
  TVODQuery quSearch3;
  TVODQuery quSearchM;
  TVODQuery quMemDB;

  // While set every rights check answers True.
  bool NoChecking = false;

  // Datasets of other data modules and windows that SetErrorHander also
  // reaches; each owner adds its own and takes them out before it goes.
  std::vector<TDataSet*> OtherDataSets;

  // Opens the company catalog; creates it when missing.
  void ConnectMCOM();
  // Opens the company database of DataPath; creates it when missing, with
  // its company record (the new-record defaults, VER "40000"). True when
  // the company may be used: not for a folder that cannot be had (said in
  // one message, nothing made), not after a creation that broke off (its
  // error is shown), nor when the version check refuses.
  bool ConnectDatabase();
  // Checks and, after a Yes, converts the data version. True, or a silent
  // abort when the data is refused. A conversion step that fails leaves
  // the version as it was and the company disconnected, and its error
  // goes on to the caller.
  bool CheckVer();
  // Restarts the engine and the company session before a conversion.
  void UpgradeData();
  // Runs the conversion window for data of version Ver.
  void DataUpgrade(const QString& Ver);
  // True when no other session has the company's users table open.
  bool CheckUser();

  void SetErrorHander();
  void EditError(TDataSet* DataSet, const Exception& E, TDataAction& Action);
  void PostError(TDataSet* DataSet, const Exception& E, TDataAction& Action);
  void DeleteError(TDataSet* DataSet, const Exception& E, TDataAction& Action);

  void taVerAfterPost(TDataSet* DataSet);
  // The new company record: code "0001", currency "HKD", both tax flags
  // off, automatic posting on, data version "40000".
  void taCompanyNewRecord(TDataSet* DataSet);
  void VODScript1Progress(int PercentDone);
  void VODScript1StatusMessage(const QString& StatusMessage);

  // Runs one statement on a database component through a query of its
  // own: for a query, the number of rows it gives; otherwise the rows it
  // changed. Engine failures are EVODError.
  int ExecSQL(TVODDatabase& Database, const QString& Sql);
  // Runs a script text on a database component with the progress window.
  void RunScript(TVODDatabase& Database, const QString& ScriptText);

  // The catalog folder of the last ConnectMCOM (ends in "/").
  const QString& CatalogFolder() const { return FCatalogFolder; }
  // The message texts: the main window's table, or the same table of our
  // own when the main window is not there (tools and tests).
  const TsiCustomLang& Texts() const;
  const Options& Settings() const { return FOptions; }

  // The progress window of the script that runs now, else none.
  TfmProStatus* ProgressWindow() const { return FProgress; }

  // ---- Stock journal, open bills and party balances --------------------
  // (stock_journal.cpp, open_bills.cpp). Balances move only through the
  // events of these tables; writers post rows and never touch a balance.
  TVODTable taStockJnl;     // StockJnl on dbKRV, index SqNo
  TVODTable taStockSearch;  // Stock on dbKRV, index StockCode
  TVODTable taSoItem;       // SoItem on dbKRV, index "BillNo" (BillNo, ItemNo)
  TVODTable taPoItem;       // PoItem on dbKRV, index "BillNo" (BillNo, ItemNo)
  TVODTable taUnpayInv;     // InvUnpay on dbKRV, index BillNo
  TVODTable taClient;       // Client on dbUNO
  TDataSource dsClient;
  TVODTable taClientSearch;  // Client on dbKRV, index MCode
  // InvUnpay on dbKRV, index "MCode", VType='OB', detail of dsClient.
  TVODTable taOpeningInv;

  // The stock-journal row as it was when its edit began; cleared at
  // new-record, after-post and after-cancel.
  double TempJnlQty = 0;
  double TempJnlShipedQty = 0;
  double TempJnlOldUnitPrice = 0;
  QString PrevJnlStockCode;
  QString PrevJnlLocation;
  QString PrevOrderNo;
  double PrevOItemNo = 0;
  // An opening bill's ForOPaid when its edit began.
  double TempAmt = 0;
  // The sign new opening bills receive (the vendor file sets -1).
  int16_t OpeningSignal = 1;

  void taStockJnlNewRecord(TDataSet* DataSet);
  void taStockJnlBeforeEdit(TDataSet* DataSet);
  void taStockJnlAfterPost(TDataSet* DataSet);
  void taStockJnlAfterCancel(TDataSet* DataSet);
  void taStockJnlBeforeDelete(TDataSet* DataSet);
  // '+' adds OnHandQty to the item's quantity on hand and takes PoQty and
  // SoQty off its outstanding order quantities; any other option does the
  // opposite. An unknown code is reported ("NoRecordFound") and changes
  // nothing; a service item is left alone.
  void UpdateStockLocBal(const QString& StockCode, const QString& Location, double OnHandQty, double PoQty,
                         double SoQty, QChar Options);

  void taUnpayInvNewRecord(TDataSet* DataSet);
  void taUnpayInvBeforePost(TDataSet* DataSet);
  void taUnpayInvBeforeDelete(TDataSet* DataSet);
  void taOpeningInvNewRecord(TDataSet* DataSet);
  void taOpeningInvBeforeEdit(TDataSet* DataSet);
  void taOpeningInvBeforePost(TDataSet* DataSet);
  void taOpeningInvBeforeDelete(TDataSet* DataSet);
  void taOpeningInvCalcFields(TDataSet* DataSet);
  void taOpeningInvCurCodeChange(TField* Sender);
  // Moves the party balance CURBAL from OldAmt on OldMCode to Amount on
  // MCode. Both parties are looked up before either moves; a missing one
  // raises Exception "NoRecordFound" (its text, with the code) and moves
  // nothing, so the posting that called it rolls back whole.
  void UpdateClientBal(const QString& MCode, const QString& OldMCode, double Amount, double OldAmt);
  // The due date of a bill of MCode dated BillDate under the party's
  // payment-terms rule and Terms days.
  TDateTime ApplyDueDate(const QString& MCode, int Terms, TDateTime BillDate);
  // Binds the tables of this block as the module's own and wires their
  // events.
  void SetupStockPartyTables();

  // Clearing company data (clear_company.cpp): every table but the
  // supervisor user, or the transactions with the balances back at their
  // openings. One transaction on dbKRV with the progress window; a failure
  // rolls all of it back and is shown. True when it was done.
  bool DeleteAllFiles();
  bool DeleteTransaction();
  bool RunClearing(int Maximum, const std::vector<TClearStep>& Steps);

  // ---- end of stock journal, open bills and party balances -------------

  // ---- Master files: employees, jobs, members, stock items -------------
  // (master_rules.cpp). The data sources have automatic edit off, so the
  // windows change a record only through their buttons; the events give
  // every writer (a window, an import, another window's look-up) the same
  // defaults and stamps.
  TVODTable taStaff;  // Staff on dbUNO, index StaffCode
  TDataSource dsStaff;
  TVODTable taJob;  // Job on dbUNO, index MCode
  TDataSource dsJob;
  TVODTable taVIP;  // VIP on dbUNO, index MCode
  TDataSource dsVip;
  TVODTable taStock;  // Stock on dbUNO, index StockCode
  TDataSource dsStock;
  // The item's opening quantity before the current change: the on-hand
  // quantity moves by the difference when the opening changes.
  double OldOpening = 0;
  void taStaffNewRecord(TDataSet* DataSet);
  void taStaffBeforePost(TDataSet* DataSet);
  void taJobNewRecord(TDataSet* DataSet);
  void taJobBeforePost(TDataSet* DataSet);
  void taVIPNewRecord(TDataSet* DataSet);
  void taVIPBeforePost(TDataSet* DataSet);
  void taStockNewRecord(TDataSet* DataSet);
  void taStockBeforeEdit(TDataSet* DataSet);
  void taStockBeforePost(TDataSet* DataSet);
  void taStockAfterPost(TDataSet* DataSet);
  void taStockOPENINGQTYChange(TField* Sender);
  // Binds and wires the four tables, registers the stock item's quantity
  // and unit-price fields with the preferences' masks and its rates as
  // percentages.
  void SetupMasterTables();
  // ---- end of master files ---------------------------------------------

  // ---- Parties and their contact history (party_rules.cpp) -------------
  // The party table's defaults, stamps and opening rule (the current
  // balance moves by the change of the opening balance), and the contacts
  // of the party taClient stands on.
  TVODTable taContact;  // Contact on dbUNO, index "ContactDateTime", detail of dsClient
  TDataSource dsContact;
  void taClientNewRecord(TDataSet* DataSet);
  void taClientBeforeEdit(TDataSet* DataSet);
  void taClientBeforePost(TDataSet* DataSet);
  void taClientAfterPost(TDataSet* DataSet);
  void taClientOPENINGBALChange(TField* Sender);
  void taClientSearchAfterPost(TDataSet* DataSet);
  void taContactNewRecord(TDataSet* DataSet);
  void taContactBeforePost(TDataSet* DataSet);
  void taContactBeforeDelete(TDataSet* DataSet);
  void taContactBeforeClose(TDataSet* DataSet);
  void SetupPartyTables();
  // ---- end of parties ---------------------------------------------------

  // Preferences' masks (field_masks.cpp): the preferences record, and the
  // quantity and unit-price fields each data module adds for its own
  // tables (and takes out before it goes). SetQtyMask / SetUnitPriceMask
  // run after log-on and whenever the preferences are saved.
  TVODTable taDefault;  // Default on dbUNO
  std::vector<std::pair<TDataSet*, QString>> QtyMaskFields;
  std::vector<std::pair<TDataSet*, QString>> UnitPriceMaskFields;
  void SetQtyMask();
  void SetUnitPriceMask();
  // The masks as last read from the preferences (their defaults before):
  // every quantity and unit-price field of a dataset that opens takes them.
  const TFieldMasks& QtyMasksInUse() const { return FQtyMasks; }
  const TFieldMasks& UnitPriceMasksInUse() const { return FUnitPriceMasks; }
  // The formats the field set-up gives a numeric field of DataSet by what
  // it holds (as its dataset opened, its tag given); none for other fields.
  std::optional<NumericFieldFormat> NumericFormatOf(const TDataSet& DataSet, const TField& Field) const;

  // Users and rights: the four checks, the tables' events (rights.cpp).
  // The names under which the windows know the two tables.
  TVODTable& taUser = users;
  TVODTable& taFunction = rights;
  // rights follows users on USERID.
  TDataSource dsUser;
  // The rights of UserId on function FID; "ADMIN" and NoChecking pass
  // everything. A rights row that cannot be read refuses (the error is
  // shown): a failure never grants a right.
  bool CheckRead(double FID);
  bool CheckNew(double FID);
  bool CheckEdit(double FID);
  bool CheckDelete(double FID);
  // Opens users and rights when closed and moves users to UserId's row.
  void RelocateUser();
  void taUserNewRecord(TDataSet* DataSet);
  void taUserBeforePost(TDataSet* DataSet);
  void taUserAfterPost(TDataSet* DataSet);
  void taUserBeforeDelete(TDataSet* DataSet);
  void taFunctionNewRecord(TDataSet* DataSet);
  void taFunctionBeforeEdit(TDataSet* DataSet);
  void taFunctionBeforePost(TDataSet* DataSet);
  void taFunctionAfterPost(TDataSet* DataSet);
  // Wires users and rights: index, master link and events.
  void SetupRightsTables();

  // A setting of section "ENGINE", or Default.
  QString EngineSetting(const QString& Key, const QString& Default);

  // ----- Document numbering (numbering.cpp)
  //
  // Both tables are on dbUNO: outside a transaction each post is its own
  // and is flushed at once; while a posting transaction runs on dbKRV a
  // reservation or a step of SQNO belongs to it and goes or stays with
  // the document.
  TVODTable taSystemNo;  // SystemNo on dbUNO, index WHCode
  TVODTable taUNo;       // UNo on dbUNO, index UNo
  TVODTable taBillNo;    // the work table BillNo on MemDB
  // Registers InvNo for the document SqNo of kind UType, or the first
  // free number after it; answers the number registered. The caller has
  // opened taUNo. Another program taking the same number between the
  // look-up and the post meets the unique key ("KEYVIOL", silent abort).
  QString CheckBillNo(const QString& InvNo, const QString& SqNo, const QString& UType);
  // Gives a registered number back; an empty or unknown number does
  // nothing.
  void DeleteBillNo(const QString& InvNo);
  // The work table BillNo in "MemDB": made when missing and opened;
  // closed and dropped.
  void OpenBillNoTable();
  void CloseBillNoTable();
  // Sequence numbers. A new document header of any kind gets its number
  // from NewSqNo at its new-record event. Inside a running transaction (an
  // import, a merge, the auditor) the number is taken at once and goes or
  // stays with that transaction. Otherwise a person is about to type the
  // document: the header shows the number SQNO holds, only proposed
  // (nothing written, nothing held while the person types), and its save
  // takes a number for good inside the save's own transaction
  // (TakeProposedSqNo), so the step of SQNO commits or rolls back with the
  // document and a save is one commit. A cancelled or failed document uses
  // no number up; no number is taken twice.
  QString NewSqNo(const TDataSet& Header);
  // At Header's save, inside the save's transaction: when Header still
  // shows the number proposed for it, a number is taken for good and
  // answered. It is the proposed one while the counter still holds it;
  // otherwise another program saved under the proposed number meanwhile,
  // and the caller moves the header and its pending rows to the number
  // answered. Answers an empty text when nothing was proposed for Header
  // (an edited document, a number taken at once or set by its caller).
  QString TakeProposedSqNo(const TDataSet& Header, const QString& Shown);
  // A save that took a number rolled back: the number Header shows is
  // only proposed again.
  void ProposeSqNoAgain(const TDataSet& Header, const QString& SqNo);
  // SQNO as it stands, nothing written; and SQNO taken and stepped at once.
  QString ProposeSqNo();
  QString TakeSqNo();
  // Puts taSystemNo, refreshed, on the numbering record, making the record
  // when there is none. Another program making it at the same moment is
  // no error: its record is the one used.
  void GoToNumberingRecord();
  // The number proposed to each header dataset in insert (NewSqNo).
  std::map<const TDataSet*, QString> FProposedSqNo;
  void taSystemNoNewRecord(TDataSet* DataSet);
  void taSystemNoBeforePost(TDataSet* DataSet);
  void taSystemNoAfterPost(TDataSet* DataSet);
  void taSystemNoAfterDelete(TDataSet* DataSet);
  void taUNoAfterPost(TDataSet* DataSet);

  // ----- General ledger (general_ledger.cpp; the arithmetic is in
  // general_ledger.h)
  TVODTable taAcChart;        // AcChart on dbUNO, index AcCode
  TDataSource dsAcChart;      // taAcChart, master of taAcChartBal
  TVODTable taAcChartBal;     // AcBal on dbUNO, index "AcCode", detail on AcCode
  TVODTable taAcDef;          // acdef on dbUNO, index ID
  TVODTable taAcUpdate;       // AcChart on dbKRV: the balance update's own
  TVODTable taAcChartSearch;  // AcChart on dbKRV, for reading
  TVODTable taAcBal;          // AcBal on dbKRV, index AcCode;Period
  TVODTable taPeriod;         // Period on dbKRV, index Period
  TVODTable taJnl;            // Jnl on dbKRV, index SqNo;ItemNo
  TVODTable taDefAcChart;     // the template chart Acchart on dbMCOM
  // The journal row as it was when its edit began, and the chart row's
  // opening balance then; cleared at new record, after post and cancel.
  double TempJnlDr = 0;
  double TempJnlCr = 0;
  QString PrevJnlAcCode;
  QString OldPeriod;
  double OldACOpening = 0;
  // Whether the point-of-sale data module has ledger posting of till
  // sales on (TdmPOS.UpdateGl); the POS data module puts its flag here.
  // In the point-of-sale edition the balances move only while it answers
  // True.
  std::function<bool()> PosUpdateGl;

  // Moves the balance of AccountCode, of its period's balance row and of
  // every later period's year to date, and the same on every up-level
  // account, by Amt ('+') or -Amt (any other option). Every account of the
  // walk is looked up before anything is written: a missing one raises
  // "Can not find Account Code: " with its code, a circle of up-level
  // accounts raises naming the account. Runs inside the caller's
  // transaction, or in one of its own when none is active.
  void UpdateAcbal(const QString& AccountCode, const QString& Period, double Amt, QChar Options);
  // The period code of a date (201803).
  QString GetPeriod(TDateTime JnlDate);
  // True when the period exists and is not closed; always while
  // InsertingItemLine is set.
  bool CheckActivePeriod(const QString& Period);
  // After a take-over of a back-office company: the accounting periods
  // when there are none (through the main window's OnAccountingPeriodStart)
  // and the default chart of accounts with the default control accounts
  // when the chart is empty and the user says Yes to "AppendAC".
  void CheckAcChart();

  void taJnlNewRecord(TDataSet* DataSet);
  void taJnlBeforeEdit(TDataSet* DataSet);
  void taJnlAfterPost(TDataSet* DataSet);
  void taJnlAfterCancel(TDataSet* DataSet);
  void taJnlBeforeDelete(TDataSet* DataSet);
  void taAcChartNewRecord(TDataSet* DataSet);
  void taAcChartBeforeEdit(TDataSet* DataSet);
  void taAcChartOpeningBalChange(TField* Sender);
  void taAcChartBeforePost(TDataSet* DataSet);
  void taAcChartAfterPost(TDataSet* DataSet);
  void taAcChartBeforeDelete(TDataSet* DataSet);
  void taAcChartAfterDelete(TDataSet* DataSet);
  void taAcChartBalNewRecord(TDataSet* DataSet);
  void taAcDefBeforeEdit(TDataSet* DataSet);
  void taAcDefBeforePost(TDataSet* DataSet);
  void taPeriodBeforeEdit(TDataSet* DataSet);

  // ----- Company set-up (lookup_rules.cpp, company_rules.cpp)
  //
  // The eight lookup lists, the tax codes, the detail accounts the lookups
  // pick from, and the data sources the set-up windows edit through. The
  // four lists over "class" share one code space and are told apart by
  // CTYPE. Their rules are the tables' events, so a row added from another
  // window's look-up or by an import obeys them too.
  TVODTable taCurrency;      // Currency on dbUNO, index CURCODE
  TVODTable taMethods;       // Methods on dbUNO, index MCODE
  TVODTable taClass;         // Class on dbUNO, CTYPE='C'
  TVODTable taCreditStatus;  // Class on dbUNO, CTYPE='S'
  TVODTable taShipVia;       // Class on dbUNO, CTYPE='V'
  TVODTable taDistrict;      // Class on dbUNO, CTYPE='D'
  TVODTable taUnit;          // Unit on dbUNO, index UNITCODE
  TVODTable taTax;           // Tax on dbUNO, index TaxCode
  TVODQuery quDetailAc;      // the detail accounts of the chart, by code
  TDataSource dsCurrency, dsMethods, dsClass, dsCreditStatus, dsShipVia, dsDistrict, dsUnit, dsRemark;
  TDataSource dsCompany, dsDefault, dsTax, dsDetailAc;

  void taCurrencyNewRecord(TDataSet* DataSet);
  void taCurrencyBeforePost(TDataSet* DataSet);
  void taClassNewRecord(TDataSet* DataSet);
  void taCreditStatusNewRecord(TDataSet* DataSet);
  void taShipViaNewRecord(TDataSet* DataSet);
  void taDistrictNewRecord(TDataSet* DataSet);
  // The before-insert, before-edit, before-delete and before-post rules
  // of every list but the currencies' post, by the list's right number.
  void LookupBeforeInsert(TDataSet* DataSet, double Right);
  void LookupBeforeEdit(TDataSet* DataSet, double Right);
  void LookupBeforeDelete(TDataSet* DataSet, double Right, const char* CodeField);
  void LookupBeforePost(TDataSet* DataSet, const QString& DupTable, const char* CodeField, bool StampUser = true);
  // True when Table holds a row whose CodeField is Code (the duplicate
  // query, with the code as a parameter).
  bool CodeExists(const QString& Table, const char* CodeField, const QString& Code);
  // Makes Code the local currency: the company record takes the code and
  // Name, every currency's rate is divided by the new local currency's
  // rate and the local one gets 1, all in one transaction. A new local
  // currency without a positive rate is refused ("InvaildCurRate") and
  // nothing changes; a row whose own rate is not positive keeps it.
  bool ChangeLocalCurrency(const QString& Code);
  // Every account of the chart takes Code as its currency.
  void SetChartCurrency(const QString& Code);

  void taCompanyAfterOpen(TDataSet* DataSet);
  void taCompanyAfterPost(TDataSet* DataSet);
  // Prepares a report before each run of a print dialog: e-mail, print-job,
  // file and document settings titled by the dialog's caption, and the
  // program's mail hand-off as the report's send function
  // (printing/report_setup.cpp).
  void InitRpt(TReport& Report, QWidget& Dialog);
  void taTaxNewRecord(TDataSet* DataSet);
  void taTaxBeforeInsert(TDataSet* DataSet);
  void taTaxBeforeEdit(TDataSet* DataSet);
  void taTaxBeforeDelete(TDataSet* DataSet);
  void taTaxBeforePost(TDataSet* DataSet);
  void taDefaultNewRecord(TDataSet* DataSet);
  void taDefaultAfterOpen(TDataSet* DataSet);
  void taDefaultBeforeInsert(TDataSet* DataSet);
  void taDefaultBeforeEdit(TDataSet* DataSet);
  void taDefaultBeforeDelete(TDataSet* DataSet);
  void taDefaultBeforePost(TDataSet* DataSet);
  void taDefaultAfterPost(TDataSet* DataSet);
  void taDefaultBeforeClose(TDataSet* DataSet);
  // A code the chart does not hold, among Codes (empty ones pass); empty
  // when all are there.
  QString MissingAccount(const std::vector<QString>& Codes);
  void SetupCompanySetupTables();
  void SetupCompanyRules();
  // ----- end of company set-up

  // ----- Services (data_module_services.cpp)
  TVODTable taRemark;  // Remark on dbUNO, index MCode
  TVODQuery quItemNo;  // free query on dbKRV
  // The program's form font on Font: the family the settings file's
  // "Font" asks for, size and style as they were. Uses no state of the
  // data module, so the main window calls it before the module exists.
  static void SystemFont(QFont& Font);
  // The display and edit formats of every numeric field of every dataset
  // this module reaches, by the field's tag (1 unit price, 2 percentage,
  // else money). Fields are made when a dataset opens, so the tags of
  // FieldTags are given to the fields each time, and the module's own
  // tables take their formats again when they open. Each owner adds the
  // tags of its own datasets' fields and takes them out before it goes.
  struct TFieldTag {
    TDataSet* DataSet;
    QString FieldName;
    int Tag;
  };
  std::vector<TFieldTag> FieldTags;
  void UpdateDisplayFormat();
  void UpdateDisplayFormat(TDataSet* DataSet);
  // What a numeric field of DataSet holds: a quantity or unit price its
  // owner listed for the preferences' masks, else what its tag says, else
  // what its name says (display_formats.h).
  TNumericRole NumericRoleOfField(const TDataSet& DataSet, const TField& Field) const;
  // The formats of every numeric field of DataSet, open or opening.
  void ApplyNumericFormats(TDataSet& DataSet);
  // Every dataset's field set-up while a main data module lives: the
  // formats of the program's main data module (dm).
  static void FieldSetUp(TDataSet& DataSet);
  // True when "MemDB" has no table of that name (the caller then makes it).
  bool CreateTempTable(const QString& ATableName);
  // Deletes every row of a work table; an empty name does nothing.
  void EmptyTempTable(const QString& TableName);
  // A remark field or memo typed as "." and a remark code becomes that
  // remark's text (the memo: its long text, the code ending at the first
  // "#"); an unknown code opens the main window's remark look-up, whose
  // choice is taken and whose Cancel clears the field. Other text stays.
  void GetRemark(TField* AField);
  void GetMemo(TField* Memo);
  // Deletes every row of a dataset; its controls are enabled again however
  // it ends.
  void DeleteItems(TDataSet* DataSet);

  // A shared free query lent to one routine at a time: events run nested
  // (a journal row's after-post inside a posting routine's walk), and a
  // routine that re-pointed a query an outer one is walking would lose the
  // outer one's place. A second loan of a lent query raises.
  class TQueryLoan {
   public:
    TQueryLoan(Tdm& Owner, TVODQuery& Query);
    ~TQueryLoan();
    TQueryLoan(const TQueryLoan&) = delete;
    TQueryLoan& operator=(const TQueryLoan&) = delete;
    TVODQuery& operator*() const { return FQuery; }
    TVODQuery* operator->() const { return &FQuery; }

   private:
    Tdm& FOwner;
    TVODQuery& FQuery;
  };

 private:
  // The engine's encryption password and signature, read once here for the
  // engine and both sessions alike.
  QString EncryptionPasswordSetting() {
    return EngineSetting(QStringLiteral("EncryptionPassword"), QStringLiteral("Rw4kPzQm7x"));
  }
  QString SignatureSetting();
  void SetupSession(TVODSession& Session);
  void SetupEngine();
  void DisconnectCompany();
  bool DatabaseRegistered(TVODDatabase& Config, const QString& Name);
  // Creates "DefaultDB" in the folder of Config's session and runs the
  // script, or finishes a creation that broke off. Created is set as
  // soon as the database counts as new, before the work that may fail.
  // Complete runs once the script has, as part of the creation.
  void CreateWhenMissing(TVODDatabase& Config, TVODDatabase& Target, const QString& Folder, const QString& ScriptName,
                         const QString& Description, bool& Created, const std::function<void()>& Complete = {});
  bool HasCompanyTable();
  // Writes the company record with its new-record defaults and version
  // Ver (empty: none).
  void WriteCompanyRow(const QString& Ver);
  // VER := "40000", on a new record when the company has none.
  void StampVersion();
  void RunScriptFile(TVODDatabase& Target, const QString& ScriptName);
  void DropCreatedTables(TVODDatabase& Target, const QString& ScriptName);
  void ShowError(const Exception& E);
  void ForEachDataSet(const std::function<void(TDataSet*)>& Work);

  // The tables and queries of numbering, ledger and services, as their
  // set-up routines made them: closed with the module, reached by the
  // error handlers and the display formats.
  std::vector<TDataSet*> FOwnDataSets;
  std::vector<const TVODQuery*> FLentQueries;
  void SetupNumberingTables();
  void SetupLedgerTables();
  void SetupServiceTables();
  // Binds a table of this module to a database component and adds it to
  // FOwnDataSets.
  void BindTable(TVODTable& Table, TVODDatabase& Db, const char* Name, const char* Index = nullptr,
                 bool ByFields = true);
  // The company's currency, for new accounts.
  QString CompanyCurrency();
  void AppendBalanceRows(TDataSet* Account);
  void EditBalanceRows(TDataSet* Account);
  void CreateDefaultChart();

  Options FOptions;
  QString FCatalogFolder;
  TFieldMasks FQtyMasks = QtyMasks({});
  TFieldMasks FUnitPriceMasks = UnitPriceMasks({});
  mutable std::unique_ptr<TsiCustomLang> FOwnTexts;
  TfmProStatus* FProgress = nullptr;
};

// The program's main data module while it exists.
extern Tdm* dm;
