/*
 * Keeps the till's set-up, sales memos, tenders and receipts, and passes memo figures to the pole
 * display. SetupMemoTables wires fields and events once; OpenMemoTables then opens the tables and
 * links the rows and journals to the memo header. A save goes through SaveWhole: snapshot,
 * transaction, numbers, post, commit, and on failure a rollback and a rebuild of the typed memo
 * from the snapshot. ImportingData, InsertingItemLine and FRestoring are shared flags that hold
 * back event work during bulk writes. Device faults end as a warning, so they do not stop a sale.
 */
#include "pos/pos_data_module.h"

#include <cmath>
#include <optional>

#include "core/base/app_globals.h"
#include "core/company/data_module.h"
#include "core/books/general_ledger.h"
#include "core/base/main_form_base.h"
#include "core/company/own_transaction.h"
#include "core/base/shared_routines.h"
#include "platform/data/error_handlers_aside.h"
#include "platform/data/fields.h"
#include "platform/lang/message_service.h"
#include "platform/rtl/exception.h"
#include "platform/ui/guard.h"
#include "pos/card_validation.h"
#include "core/books/memo_fields.h"
#include "core/company/program_settings.h"
#include "platform/lang/si_lang_dispatcher.h"
#include "pos/pole_display.h"
#include "pos/pos_device_io.h"

// The module in use. Each new one keeps its predecessor and puts it back when destroyed, so
// modules can be nested.
TdmPOS* dmPOS = nullptr;

const char* const TdmPOS::kAccountFields[5] = {"CashAC", "CreditCardAC", "CashCardAC", "GiftCertAC", "BalanceAC"};

namespace {

// Matched by position with kAccountFields: CashAC gets 1060, BalanceAC gets 1090. Both arrays must
// keep the same order and length.
const char* const kDefaultAccounts[5] = {"1060", "1070", "1080", "1085", "1090"};

void SetStr(TDataSet* D, const char* Name, const QString& Value) {
  D->FieldByName(QString::fromLatin1(Name))->SetAsString(Value);
}
void SetBool(TDataSet* D, const char* Name, bool Value) { D->FieldByName(QString::fromLatin1(Name))->SetAsBoolean(Value); }
void SetNum(TDataSet* D, const char* Name, double Value) { D->FieldByName(QString::fromLatin1(Name))->SetAsFloat(Value); }

}  // namespace

// Decimals to round to: "0" gives 0, "1" gives 1, and anything else, an empty text included, gives
// 2.
int RoundDecOf(const QString& RoundUp) {
  if (RoundUp == QStringLiteral("0")) return 0;
  if (RoundUp == QStringLiteral("1")) return 1;
  return 2;
}

TdmPOS::TdmPOS(Tdm& Dm) : FDm(Dm), FPreviousInstance(dmPOS) {
  // The predecessor was read in the initializer list; it would be lost if this assignment came
  // first.
  dmPOS = this;
  taCMSetup.Name = QStringLiteral("taCMSetup");
  // The tables use the main module's session and database names, so that a transaction on dbKRV
  // covers their writes as well.
  taCMSetup.SetSessionName(Dm.dbKRV.SessionName());
  taCMSetup.SetDatabaseName(Dm.dbKRV.DatabaseName());
  taCMSetup.SetTableName(QStringLiteral("cmconfig"));
  taCMSetup.SetIndexFieldNames(QStringLiteral("StoreCode"));
  dsCmSetup.SetDataSet(&taCMSetup);
  taCMSetup.AfterOpen = [this](TDataSet* D) { taCMSetupAfterOpen(D); };
  taCMSetup.OnNewRecord = [this](TDataSet* D) { taCMSetupNewRecord(D); };
  taCMSetup.BeforePost = [this](TDataSet* D) { taCMSetupBeforePost(D); };
  taCMSetup.AfterPost = [this](TDataSet* D) { taCMSetupAfterPost(D); };
  // The main module's lists hold plain pointers to this object's tables, so whatever is added must
  // be erased again in the destructor.
  Dm.OtherDataSets.push_back(&taCMSetup);
  // The till's default memo discount is a rate, though its name does not say so.
  Dm.FieldTags.push_back({&taCMSetup, QStringLiteral("TotalDiscount"), 2});
  SetupMemoTables();
  // The ledger asks the till's switch through the main module; whichever
  // till module is in use answers.
  Dm.PosUpdateGl = [] { return dmPOS != nullptr && dmPOS->UpdateGl; };
}

TdmPOS::~TdmPOS() {
  // The main module must drop its pointers before the tables go, or it would be left with
  // addresses of destroyed members.
  auto& Others = FDm.OtherDataSets;
  for (TDataSet* D : std::initializer_list<TDataSet*>{&taCMSetup, &taCm, &taCMItem, &taCmSearch, &quCash, &taCMP,
                                                      &taCmPay})
    std::erase(Others, D);
  std::erase_if(FDm.FieldTags, [this](const Tdm::TFieldTag& T) { return T.DataSet == &taCMSetup; });
  try {
    // The main module's journals may still be linked to dsCM, which is a member here and is about
    // to disappear.
    UnlinkMemoTables();
  } catch (...) {
  }
  // Lines and tenders are closed before the headers they are linked to.
  for (TDataSet* D : std::initializer_list<TDataSet*>{&taCMItem, &taCmPay, &taCm, &taCmSearch, &quCash, &taCMP,
                                                      &taCMSetup}) {
    // An exception leaving a destructor would end the program, so each table is closed in a try of
    // its own and the rest still get their turn.
    try {
      D->Close();
    } catch (...) {
      // Going away: a table that will not close is freed with its session.
    }
  }
  // A module created later may be the current one; it then stays current.
  if (dmPOS == this) dmPOS = FPreviousInstance;
  // The callback captures nothing and looks at dmPOS when it is called, so it remains valid while
  // another module is in use and is dropped with the last one.
  if (dmPOS == nullptr) FDm.PosUpdateGl = nullptr;
}

void TdmPOS::taCMSetupAfterOpen(TDataSet* DataSet) {
  RoundDec = DataSet->IsEmpty() ? 2 : RoundDecOf(DataSet->FieldByName(QStringLiteral("RoundUp"))->AsString());
}

void TdmPOS::taCMSetupNewRecord(TDataSet* DataSet) {
  SetStr(DataSet, "StoreCode", QStringLiteral("SHOP001"));
  SetStr(DataSet, "DefaultFormat", QStringLiteral("F"));
  for (int I = 0; I < 5; ++I) SetStr(DataSet, kAccountFields[I], QString::fromLatin1(kDefaultAccounts[I]));
  for (const char* Off : {"ShowPrintDialog", "DisablePrinting", "ChinesePOSDisplay"}) SetBool(DataSet, Off, false);
  SetStr(DataSet, "CashDrawerMode", QStringLiteral("0"));
  SetStr(DataSet, "CashDrawerPort", QStringLiteral("2"));
  SetStr(DataSet, "POSDisplayMode", QStringLiteral("0"));
  SetStr(DataSet, "POSDisplayPort", QStringLiteral("1"));
  for (const char* Flag : {"TrainingMode", "SalesmanRequire", "ClientRequire", "WaitGoodMorning"})
    SetStr(DataSet, Flag, QStringLiteral("F"));
  SetStr(DataSet, "TempClientCode", QStringLiteral("C00000"));
  for (const char* Zero : {"MaxLineDiscount", "MaxTotalDiscount", "TotalDiscount", "CashFloat"}) SetNum(DataSet, Zero, 0);
  SetStr(DataSet, "RoundUp", QStringLiteral("2"));
  SetBool(DataSet, "AccStockQty", true);
  DataSet->FieldByName(QStringLiteral("AutoGoodMorningTime"))->SetAsDateTime(EncodeTime(8, 0, 0, 0));
  DataSet->FieldByName(QStringLiteral("CurrentWorkingDate"))->SetAsDateTime(Today());
  DataSet->FieldByName(QStringLiteral("CurrentShift"))->SetAsInteger(1);
  SetStr(DataSet, "FlushPreviousShift", QStringLiteral("T"));
  // One reading of the clock for both fields, so a new set-up starts with equal upload and
  // download times.
  const TDateTime Moment = Now();
  DataSet->FieldByName(QStringLiteral("UploadTime"))->SetAsDateTime(Moment);
  DataSet->FieldByName(QStringLiteral("DownloadTime"))->SetAsDateTime(Moment);
}

void TdmPOS::taCMSetupBeforePost(TDataSet* DataSet) {
  if (InsertingItemLine || ImportingData) return;
  // A memo posted to an account the chart does not hold is refused whole;
  // the set-up says so when the account is typed, not at the first sale.
  // A new row's own defaults pass: a company without a chart yet still
  // gets its till set-up.
  std::vector<QString> Codes;
  // In a new row, CashAC left at 1060 is not looked up but 1061 is. In an edited row all five
  // codes are looked up, defaults too.
  for (int I = 0; I < 5; ++I) {
    const QString Code = DataSet->FieldByName(QString::fromLatin1(kAccountFields[I]))->AsString();
    if (DataSet->State() != dsInsert || Code != QString::fromLatin1(kDefaultAccounts[I])) Codes.push_back(Code);
  }
  const QString Missing = FDm.MissingAccount(Codes);
  if (!Missing.isEmpty()) {
    MessageDlgText(QStringLiteral("Can not find Account Code: ") + Missing, mtWarning, {mbOK});
    // Raises the silent EAbort: the post is stopped, and the user has already been told why.
    Abort();
  }
  SetStr(DataSet, "ModifiedBy", UserId);
  DataSet->FieldByName(QStringLiteral("ModifiedDate"))->SetAsDateTime(Now());
}

void TdmPOS::taCMSetupAfterPost(TDataSet* DataSet) {
  // The cast holds because this event is assigned to taCMSetup alone. The flush pushes the saved
  // set-up out of the table's buffers.
  static_cast<TVODTable*>(DataSet)->FlushBuffers();
  if (DataSet->IsEmpty()) {
    DataSet->Append();
    DataSet->Post();
  }
}

TdmPOS::TScopedInstance::TScopedInstance(Tdm& Dm) : FPrevious(dmPOS), FModule(new TdmPOS(Dm)) {}

TdmPOS::TScopedInstance::~TScopedInstance() {
  delete FModule;
  // The deleted module puts its predecessor back only if it was still the current one; this line
  // gives the same result when it was not.
  dmPOS = FPrevious;
}

// ---- The memo tables

const TsiCustomLang& TdmPOS::Texts() {
  // Loaded at first use and then kept. Whether the texts are tied to the main form's dispatcher is
  // settled by whether that form exists at this first call.
  if (!FTexts) {
    TTextTable Table = TTextTable::Load(QStringLiteral(":/pos/pos_data_module.lang"));
    if (MainForm != nullptr)
      FTexts = std::make_unique<TsiCustomLang>(std::move(Table), MainForm->siLangDispatcher1);
    else
      FTexts = std::make_unique<TsiCustomLang>(std::move(Table));
  }
  return *FTexts;
}

using namespace memo_fields;

// Called once from the constructor. The fields and events set here belong to the table objects;
// handlers on data fields have to wait for AfterOpen.
void TdmPOS::SetupMemoTables() {
  auto Bind = [&](TVODDBDataSet& T, const char* Name) {
    T.Name = QString::fromLatin1(Name);
    T.SetSessionName(FDm.dbKRV.SessionName());
    T.SetDatabaseName(FDm.dbKRV.DatabaseName());
    // Each table registered here must also be named in the destructor's list.
    FDm.OtherDataSets.push_back(&T);
  };
  auto Table = [&](TVODTable& T, const char* Name, const char* TableName, const char* Index) {
    Bind(T, Name);
    T.SetTableName(QString::fromLatin1(TableName));
    T.SetIndexFieldNames(QString::fromLatin1(Index));
  };
  auto Source = [](TDataSource& S, const char* Name, TDataSet& D) {
    S.Name = QString::fromLatin1(Name);
    S.SetDataSet(&D);
    // Typing in a bound control does not start an edit by itself; the dataset has to be put into
    // edit or insert first.
    S.SetAutoEdit(false);
  };
  Table(taCm, "taCm", "cm", "BillNo");
  Table(taCMItem, "taCMItem", "cmitem", "SqNo");
  // A second cursor on the same "cm" table as taCm, so a search can move about without moving the
  // memo on screen.
  Table(taCmSearch, "taCmSearch", "cm", "BillNo");
  Table(taCMP, "taCMP", "cmp", "JnlNo");
  Table(taCmPay, "taCmPay", "cmpaid", "SqNo");
  Bind(quCash, "quCash");
  // Holds just the cash tenders. The two ForCashAmt lookup fields, on memos and on receipts, find
  // their amount in it by SqNo.
  quCash.SetSQL({QStringLiteral("Select SqNo, BillNo, ForPaidAmt"), QStringLiteral("from CMPaid"),
                 QStringLiteral("where CardType='CASH'"), QStringLiteral("Order by SqNo;")});
  Source(dsCM, "dsCM", taCm);
  Source(dsCmItem, "dsCmItem", taCMItem);
  Source(dsCMP, "dsCMP", taCMP);
  Source(dsCmPay, "dsCmPay", taCmPay);
  taCMItem.SetMasterSource(&dsCM);
  taCMItem.SetMasterFields(QStringLiteral("SqNo"));
  // The tenders start out linked to receipts. OpenMemoTables links them to memos, and
  // UnlinkMemoTables brings them back to this state.
  taCmPay.SetMasterSource(&dsCMP);
  taCmPay.SetMasterFields(QStringLiteral("SqNo"));

  // The header's calculated amounts and the cash handed over.
  for (const char* Name : {"ForTotalCashPaid", "Balance", "ForBalance", "AmtBeforeRoundup", "ForAmtBeforeRoundup",
                           "NetAmt", "ForNetAmt", "ForTotalTaxAmt"})
    taCm.CreateField<TFloatField>(QString::fromLatin1(Name), fkCalculated);
  TFloatField* Cash = taCm.CreateField<TFloatField>(QStringLiteral("ForCashAmt"), fkLookup);
  Cash->SetLookupDataSet(&quCash);
  Cash->SetKeyFields(QStringLiteral("SqNo"));
  Cash->SetLookupKeyFields(QStringLiteral("SqNo"));
  Cash->SetLookupResultField(QStringLiteral("ForPaidAmt"));
  for (const char* Name : {"Amount", "ForDiscUnitPrice"})
    taCMItem.CreateField<TFloatField>(QString::fromLatin1(Name), fkCalculated);
  // Finds a line's stock item by its StockCode in the main module's stock table, so the result is
  // shown with the line but not stored in it.
  auto StockLookup = [&](const char* Name, int Size, const char* Result) {
    TStringField* L = taCMItem.CreateField<TStringField>(QString::fromLatin1(Name), fkLookup, Size);
    L->SetLookupDataSet(&FDm.taStock);
    L->SetKeyFields(QStringLiteral("StockCode"));
    L->SetLookupKeyFields(QStringLiteral("StockCode"));
    L->SetLookupResultField(QString::fromLatin1(Result));
  };
  StockLookup("StockType", 1, "STOCKTYPE");
  StockLookup("StockName", 60, "EName");

  for (const char* Name : {"ForCmBalance", "CMBalance", "ForBalance", "Balance", "ForTotalCashPaid"})
    taCMP.CreateField<TFloatField>(QString::fromLatin1(Name), fkCalculated);
  TFloatField* ReceiptCash = taCMP.CreateField<TFloatField>(QStringLiteral("ForCashAmt"), fkLookup);
  ReceiptCash->SetLookupDataSet(&quCash);
  ReceiptCash->SetKeyFields(QStringLiteral("SqNo"));
  ReceiptCash->SetLookupKeyFields(QStringLiteral("SqNo"));
  ReceiptCash->SetLookupResultField(QStringLiteral("ForPaidAmt"));
  for (const char* Name : {"ForBalance", "NetAmt", "ForNetAmt"})
    taCmSearch.CreateField<TFloatField>(QString::fromLatin1(Name), fkCalculated);
  taCMP.OnNewRecord = [this](TDataSet* D) { taCMPNewRecord(D); };
  taCMP.BeforeInsert = [this](TDataSet* D) { taCMPBeforeInsert(D); };
  taCMP.AfterInsert = [this](TDataSet* D) { taCMPAfterInsert(D); };
  taCMP.BeforeEdit = [this](TDataSet* D) { taCMPBeforeEdit(D); };
  taCMP.AfterEdit = [this](TDataSet* D) { taCMPAfterEdit(D); };
  taCMP.BeforePost = [this](TDataSet* D) { taCMPBeforePost(D); };
  taCMP.AfterPost = [this](TDataSet* D) { taCMPAfterPost(D); };
  taCMP.BeforeCancel = [this](TDataSet* D) { taCMPBeforeCancel(D); };
  taCMP.AfterCancel = [this](TDataSet* D) { taCMPAfterCancel(D); };
  taCMP.BeforeDelete = [this](TDataSet* D) { taCMPBeforeDelete(D); };
  taCMP.AfterDelete = [this](TDataSet* D) { taCMPAfterDelete(D); };
  taCMP.AfterOpen = [this](TDataSet* D) { taCMPAfterOpen(D); };
  taCMP.BeforeClose = [this](TDataSet* D) { taCMPBeforeClose(D); };
  taCMP.OnCalcFields = [this](TDataSet* D) { taCMPCalcFields(D); };
  taCmSearch.BeforePost = [this](TDataSet* D) { taCmSearchBeforePost(D); };
  taCmSearch.OnCalcFields = [this](TDataSet* D) { taCmSearchCalcFields(D); };

  taCm.OnNewRecord = [this](TDataSet* D) { taCmNewRecord(D); };
  taCm.BeforeInsert = [this](TDataSet* D) { taCmBeforeInsert(D); };
  taCm.AfterInsert = [this](TDataSet* D) { taCmAfterInsert(D); };
  taCm.BeforeEdit = [this](TDataSet* D) { taCmBeforeEdit(D); };
  taCm.AfterEdit = [this](TDataSet* D) { taCmAfterEdit(D); };
  taCm.BeforePost = [this](TDataSet* D) { taCmBeforePost(D); };
  taCm.AfterPost = [this](TDataSet* D) { taCmAfterPost(D); };
  taCm.BeforeCancel = [this](TDataSet* D) { taCmBeforeCancel(D); };
  taCm.AfterCancel = [this](TDataSet* D) { taCmAfterCancel(D); };
  taCm.BeforeDelete = [this](TDataSet* D) { taCmBeforeDelete(D); };
  taCm.AfterDelete = [this](TDataSet* D) { taCmAfterDelete(D); };
  taCm.AfterOpen = [this](TDataSet* D) { taCmAfterOpen(D); };
  taCm.BeforeClose = [this](TDataSet* D) { taCmBeforeClose(D); };
  taCm.OnCalcFields = [this](TDataSet* D) { taCmCalcFields(D); };

  taCMItem.OnNewRecord = [this](TDataSet* D) { taCMItemNewRecord(D); };
  taCMItem.OnCalcFields = [this](TDataSet* D) { taCMItemCalcFields(D); };
  taCMItem.BeforePost = [this](TDataSet* D) { taCMItemBeforePost(D); };
  taCMItem.AfterPost = [this](TDataSet* D) { taCMItemAfterPost(D); };
  taCMItem.AfterDelete = [this](TDataSet* D) { taCMItemAfterDelete(D); };
  // Data fields are made at every open: their events are given then.
  taCMItem.AfterOpen = [this](TDataSet* D) {
    F(*D, "StockCode")->OnChange = [this](TField* S) { taCMItemStockCodeChange(S); };
    F(*D, "Qty")->OnChange = [this](TField* S) { taCMItemQtyChange(S); };
  };
  taCmPay.OnNewRecord = [this](TDataSet* D) { taCmPayNewRecord(D); };
  taCmPay.BeforePost = [this](TDataSet* D) { taCmPayBeforePost(D); };
  taCmPay.AfterPost = [this](TDataSet* D) { taCmPayAfterPost(D); };
  taCmPay.AfterDelete = [this](TDataSet* D) { taCmPayAfterDelete(D); };
}

void TdmPOS::OpenMemoTables() {
  auto Open = [](TDataSet& D) {
    if (!D.Active()) D.Open();
  };
  Open(taCMSetup);
  taCMSetup.First();
  // New memos take their defaults from the first set-up row, so an empty table gets one here,
  // filled by taCMSetupNewRecord.
  if (taCMSetup.IsEmpty()) {
    taCMSetup.Append();
    taCMSetup.Post();
  }
  Open(FDm.taCompany);
  Open(FDm.taStock);
  Open(FDm.taVIP);
  Open(FDm.taStaff);
  Open(FDm.taSystemNo);
  Open(FDm.taUNo);
  Open(FDm.taStockSearch);
  Open(taCm);
  Open(taCMItem);
  taCmPay.SetMasterSource(&dsCM);
  taCmPay.SetMasterFields(QStringLiteral("SqNo"));
  // Tells the other methods whose tenders taCmPay now shows: taCmBeforePost sums them only when
  // this is set, and MoveToSqNo uses it to decide whether to touch them.
  FTendersOfMemo = true;
  Open(taCmPay);
  // This journal belongs to the main module and is only borrowed here; UnlinkMemoTables gives it
  // back. The link is set before opening, so it opens on the current memo's rows.
  FDm.taStockJnl.SetMasterSource(&dsCM);
  FDm.taStockJnl.SetMasterFields(QStringLiteral("SqNo"));
  Open(FDm.taStockJnl);
  // The ledger tables are linked and opened only when the till posts to the ledger.
  if (UpdateGl) {
    FDm.taJnl.SetMasterSource(&dsCM);
    FDm.taJnl.SetMasterFields(QStringLiteral("SqNo"));
    Open(FDm.taJnl);
    Open(FDm.taAcBal);
    Open(FDm.taAcUpdate);
    Open(FDm.taAcDef);
    FDm.taAcDef.First();
  }
}

// Only links that still point at dsCM are undone, so one that was set elsewhere in the meantime is
// left alone.
void TdmPOS::UnlinkMemoTables() {
  for (TVODTable* T : {&FDm.taJnl, &FDm.taStockJnl})
    if (T->MasterSource() == &dsCM) {
      T->SetMasterSource(nullptr);
      T->SetMasterFields(QString());
    }
  FTendersOfMemo = false;
  if (taCmPay.MasterSource() == &dsCM) {
    taCmPay.SetMasterSource(&dsCMP);
    taCmPay.SetMasterFields(QStringLiteral("SqNo"));
  }
}

// The qualification is needed: inside the class the plain name would find this member and call
// itself without end.
bool TdmPOS::Editing(const TDataSet& D) const { return memo_fields::Editing(D); }

// ---- Memo header events

void TdmPOS::taCmNewRecord(TDataSet* D) {
  if (FRestoring) {
    // The memo put back after a failed save keeps its own values, its
    // sequence number first, before its lines begin caching.
    if (FRestoreHeader != nullptr)
      for (const auto& [Name, Value] : *FRestoreHeader) D->FieldByName(Name)->SetAsVariant(Value);
    return;
  }
  // Only proposed while the memo is typed: the save takes it for good.
  SetStr(*D, "SqNo", FDm.NewSqNo(*D));
  F(*D, "BillDate")->SetAsDateTime(WorkingDate);
  F(*D, "CreateDate")->SetAsDateTime(Today());
  // A TDateTime counts days, and its fraction is the time of day: 45000.75 less 45000 leaves 0.75,
  // which is 18:00.
  F(*D, "BillTime")->SetAsDateTime(TDateTime{Now().Value - std::floor(Now().Value)});
  F(*D, "Revision")->SetAsInteger(0);
  SetBool(*D, "Printed", false);
  if (!taCMSetup.Active()) taCMSetup.Open();
  taCMSetup.First();
  SetStr(*D, "Location", Str(taCMSetup, "StoreCode"));
  SetStr(*D, "Salesman", Str(taCMSetup, "DefaultSalesman"));
  SetStr(*D, "TillId", TillId);
  SetStr(*D, "Status", QStringLiteral("P"));
  F(*D, "Shift")->SetAsInteger(CurShift);
  SetStr(*D, "Cashier", UserId);
  SetBool(*D, "Hold", false);
  SetBool(*D, "Void", false);
  SetBool(*D, "Taxable", true);
  TVODTable& Company = FDm.taCompany;
  if (!Company.Active()) Company.Open();
  Company.First();
  SetStr(*D, "CurCode", Company.IsEmpty() ? QString() : Str(Company, "CURCODE"));
  SetNum(*D, "CurRate", 1);
  SetNum(*D, "DiscRate1", Num(taCMSetup, "TotalDiscount"));
  // Tax rate for one of the company's default tax codes. No company row, no code or a code not in
  // the tax table gives 0.
  auto RateOf = [&](const char* Key) {
    const QString Code = Company.IsEmpty() ? QString() : Str(Company, Key);
    if (Code.isEmpty()) return 0.0;
    TVODTable& Tax = FDm.taTax;
    if (!Tax.Active()) Tax.Open();
    return Tax.Locate(QStringLiteral("TaxCode"), Variant(Code.toStdU16String()), {}) ? Num(Tax, "TaxRate") : 0.0;
  };
  SetNum(*D, "TaxRate1", RateOf("DEFTAX1"));
  SetNum(*D, "TaxRate2", RateOf("DEFTAX2"));
  for (const char* Zero :
       {"ItemTotal", "ForItemTotal", "TotalCost", "ForTotalCost", "DeliveryCost", "ForDeliveryCost", "SubCharge",
        "ForSubCharge", "ForDiscAmt1", "DiscAmt1", "DiscRate2", "ForDiscAmt2", "DiscAmt2", "SalesComRate",
        "SalesComAmt", "ForSalesComAmt", "TaxAmt1", "ForTaxAmt1", "TaxAmt2", "ForTaxAmt2", "ProductAmt",
        "ForProductAmt", "ProductTax", "ProductCost", "ServiceAmt", "ForServiceAmt", "ServiceTax", "MaterialAmt",
        "ForMaterialAmt", "MaterialCost", "ForMaterialCost", "MaterialTax", "WIPAmt", "ForWIPAmt", "WIPCost",
        "ForWIPCost", "TaxableAmt", "ForTaxableAmt", "RoundAmt", "ForRoundAmt", "ChangeAmt", "ForPaid", "Paid",
        "TotalQty", "Deposit", "ForDeposit"})
    SetNum(*D, Zero, 0);
}

// Without a company row any date passes. Inside the financial year the period must be active.
// Outside it, or when a year date is missing, the date is refused only while the till screen is
// showing. A refusal has already been explained to the user, so callers just abort.
bool TdmPOS::DateAllowed(TDateTime Date) {
  TVODTable& Company = FDm.taCompany;
  if (!Company.Active()) Company.Open();
  Company.First();
  if (Company.IsEmpty()) return true;
  const TField* Start = F(Company, "STARTDATE");
  const TField* End = F(Company, "ENDDATE");
  // Compared by whole days, so a moment at 18:00 on the last day of the year is still in the year.
  const double Day = std::floor(Date.Value);
  const bool InYear = !Start->IsNull() && !End->IsNull() && Day >= std::floor(Start->AsDateTime().Value) &&
                      Day <= std::floor(End->AsDateTime().Value);
  const bool Showing = TillScreen != nullptr && TillScreen->Showing();
  if (InYear) {
    if (FDm.CheckActivePeriod(FDm.GetPeriod(Date))) return true;
    FDm.Texts().MessageDlg(QStringLiteral("PeriodLocked"), mtWarning, {mbOK});
    return false;
  }
  if (!Showing) return true;
  FDm.Texts().MessageDlg(QStringLiteral("NotInPeriod"), mtWarning, {mbOK});
  return false;
}

void TdmPOS::taCmBeforeInsert(TDataSet*) {
  if (FRestoring) return;
  if (!ImportingData && !InsertingItemLine && UpdateGl && !DateAllowed(WorkingDate)) Abort();
  // A new memo numbers its lines and its tenders from 1, each with its own counter. A restored
  // memo returns before this and gets its counters from the snapshot.
  FItemNo = 1;
  FItemNo2 = 1;
}

void TdmPOS::taCmAfterInsert(TDataSet*) {
  // From here on, line and tender changes are held back instead of written, so that a cancel can
  // drop them. Caching that is already running is left as it is, since starting it again is not
  // needed.
  for (TVODTable* T : {&taCMItem, &taCmPay})
    if (T->Active() && !T->CachingUpdates()) T->BeginCachedUpdates();
}

void TdmPOS::taCmAfterEdit(TDataSet* D) { taCmAfterInsert(D); }

void TdmPOS::taCmBeforeEdit(TDataSet* D) {
  TempBillNo = Str(*D, "BillNo");
  // Next free item number, read by a query on the table itself. With items 1, 2 and 5 on file it
  // gives 6, so gaps are not filled; with no rows the maximum is null and it gives 1.
  auto Next = [&](const char* Sql) {
    TVODQuery Q;
    Q.SetSessionName(FDm.dbKRV.SessionName());
    Q.SetDatabaseName(FDm.dbKRV.DatabaseName());
    Q.SetSQLText(QString::fromLatin1(Sql));
    Q.Params().ParamByName(QStringLiteral("SQNo"))->SetAsString(Str(*D, "SqNo"));
    Q.Open();
    const TField* Max = Q.Fields().Count() > 0 ? Q.Fields()[0] : nullptr;
    const int Result = Max == nullptr || Max->IsNull() ? 1 : static_cast<int>(Max->AsFloat()) + 1;
    Q.Close();
    return Result;
  };
  FItemNo = Next("Select Max(ItemNo) from CmItem where SQNo = :SQNo;");
  FItemNo2 = Next("Select Max(ItemNo) from cmpaid where SQNo = :SQNo;");
}

void TdmPOS::taCmBeforePost(TDataSet* D) {
  // A memo posted without SaveMemo (by its caller, inside the caller's
  // transaction when there is one) still takes its sequence number.
  if (D->State() == dsInsert) TakeNewSqNo(*D, &taCMItem);
  if (Str(*D, "AcPeriod").isEmpty()) SetStr(*D, "AcPeriod", FDm.GetPeriod(F(*D, "BillDate")->AsDateTime()));
  // Status "O" is kept as it is; any other is set again from Void at each post, V for a void memo
  // and P otherwise.
  if (Str(*D, "Status") != QLatin1String("O"))
    SetStr(*D, "Status", Bool(*D, "Void") ? QStringLiteral("V") : QStringLiteral("P"));
  for (const char* Name : {"ForDeposit", "ForDiscAmt1", "ForDiscAmt2", "ForTaxAmt1", "ForTaxAmt2", "ForTotalCost",
                           "TotalCost", "ForSalesComAmt"})
    if (F(*D, Name)->IsNull()) SetNum(*D, Name, 0);
  const double Rate = Num(*D, "CurRate");
  // Works out a local amount from its foreign one: 12.50 at a rate of 7.8 becomes 97.50.
  auto Local = [&](const char* Target, const char* Source) {
    const double Foreign = Num(*D, Source);
    SetNum(*D, Target, Foreign == 0 ? 0 : RoundMoney(Foreign * Rate));
  };
  // The tendered amount stays the tender rows' own local sum: each row
  // keeps the local amount it was charged, and deriving it again from the
  // rounded foreign sum could differ by a cent from what the rows post.
  if (taCmPay.Active() && FTendersOfMemo) {
    // Say two tenders of 0.11 at 7.85 were charged 0.86 each: the rows add up to 1.72, while 0.22
    // × 7.85 = 1.727 would round to 1.73.
    double P = 0;
    // Bound controls must not follow the walk through the rows; the bookmark then puts the cursor
    // back where the user had it.
    taCmPay.DisableControls();
    const TBookmark Here = taCmPay.GetBookmark();
    for (taCmPay.First(); !taCmPay.Eof(); taCmPay.Next()) P += Num(taCmPay, "PaidAmt");
    if (!Here.empty() && taCmPay.BookmarkValid(Here)) taCmPay.GotoBookmark(Here);
    taCmPay.EnableControls();
    SetNum(*D, "Deposit", RoundMoney(P));
  } else {
    Local("Deposit", "ForDeposit");
  }
  Local("DiscAmt1", "ForDiscAmt1");
  Local("DiscAmt2", "ForDiscAmt2");
  Local("TaxAmt1", "ForTaxAmt1");
  Local("TaxAmt2", "ForTaxAmt2");
  Local("TotalCost", "ForTotalCost");
  Local("SalesComAmt", "ForSalesComAmt");
  // Copied only after the deposit has its final value above, so paid and deposit agree in both
  // currencies.
  SetNum(*D, "ForPaid", Num(*D, "ForDeposit"));
  SetNum(*D, "Paid", Num(*D, "Deposit"));
  // The memo's card data is kept for printing: its number only masked.
  const QString CardNo = Str(*D, "CardNo");
  // The field is written only when masking changes something, so a number that is already masked
  // is not set again.
  if (!CardNo.isEmpty() && MaskCardNumber(CardNo) != CardNo) SetStr(*D, "CardNo", MaskCardNumber(CardNo));
  if (!InsertingItemLine && !ImportingData) {
    SetStr(*D, "ModifiedBy", UserId);
    F(*D, "ModifiedDate")->SetAsDateTime(Now());
    // Counts edits made by the user: a new memo stays at 0, and bulk writes do not raise it.
    if (D->State() == dsEdit) F(*D, "Revision")->SetAsInteger(static_cast<int>(Num(*D, "Revision")) + 1);
  }
}

void TdmPOS::taCmBeforeCancel(TDataSet*) {}

void TdmPOS::taCmAfterCancel(TDataSet*) {
  for (TVODTable* T : {&taCMItem, &taCmPay})
    if (T->CachingUpdates()) T->CancelCachedUpdates();
  // After the held changes are dropped, the rows on file are read again. Bulk work skips this.
  if (!ImportingData)
    for (TVODTable* T : {&taCMItem, &taCmPay})
      if (T->Active()) T->Refresh();
  TempBillNo.clear();
}

void TdmPOS::taCmBeforeClose(TDataSet*) {
  // Held changes are dropped before the header closes, so they cannot outlive the memo they belong
  // to.
  for (TVODTable* T : {&taCMItem, &taCmPay})
    if (T->CachingUpdates()) T->CancelCachedUpdates();
}

void TdmPOS::taCmAfterOpen(TDataSet* D) {
  F(*D, "BillDate")->OnChange = [this](TField* S) { taCmBillDateChange(S); };
  F(*D, "CurRate")->OnChange = [this](TField* S) { taCmCurRateChange(S); };
  F(*D, "DiscRate1")->OnChange = [this](TField* S) { taCmDiscRate1Change(S); };
  F(*D, "ForDiscAmt1")->OnChange = [this](TField* S) { taCmForDiscAmt1Change(S); };
  F(*D, "Remark1")->OnChange = [this](TField* S) { taCmRemark1Change(S); };
  F(*D, "Salesman")->OnChange = [this](TField* S) { taCmSalesmanChange(S); };
  // taCm is ordered by BillNo, so the till opens on the memo with the highest number.
  if (!InsertingItemLine && !ImportingData) D->Last();
}

void TdmPOS::taCmBeforeDelete(TDataSet* D) {
  // Remembers whether this delete opened the transaction. Several methods may end it: this one or
  // DeleteWhole on an error, and taCmAfterDelete on success. A transaction opened by the caller is
  // left to the caller.
  FOwnDeleteTransaction = !FDm.dbKRV.InTransaction();
  if (FOwnDeleteTransaction) FDm.dbKRV.StartTransaction();
  try {
    // The dependent rows go while the header is still current, because the links select them by
    // its SqNo.
    FDm.DeleteItems(&taCMItem);
    FDm.DeleteItems(&taCmPay);
    if (UpdateGl && Str(*D, "Status") == QLatin1String("P")) {
      // Read again first, so the balances are worked out from the figures now on file and not from
      // ones read earlier.
      FDm.taAcUpdate.Refresh();
      FDm.taAcBal.Refresh();
      // The rows' moves written together, as the save writes them.
      TBalanceBatch Balances(FDm);
      FDm.DeleteItems(&FDm.taJnl);
      Balances.Apply();
    }
    FDm.taStockSearch.Refresh();
    FDm.DeleteItems(&FDm.taStockJnl);
  } catch (...) {
    if (FOwnDeleteTransaction) {
      // Cleared before the exception travels on, so that DeleteWhole does not try to roll back a
      // second time.
      FOwnDeleteTransaction = false;
      try {
        FDm.dbKRV.Rollback();
      } catch (...) {
      }
    }
    throw;
  }
}

void TdmPOS::taCmAfterDelete(TDataSet*) {
  if (!FOwnDeleteTransaction || !FDm.dbKRV.InTransaction()) return;
  FOwnDeleteTransaction = false;
  try {
    FDm.dbKRV.Commit(true);
  } catch (...) {
    // A commit that fails is rolled back and reported as an error, so that the delete does not
    // count as done.
    try {
      FDm.dbKRV.Rollback();
    } catch (...) {
    }
    throw;
  }
}

bool TdmPOS::DeleteMemo() {
  return DeleteWhole(taCm, {&taCm, &taCMItem, &taCmPay, &FDm.taStockJnl, &FDm.taJnl});
}

// True means the header was deleted. An EAbort is caught first and returns false without a
// message, because it stands for a silent refusal; other errors are shown after the tables have
// been read again.
bool TdmPOS::DeleteWhole(TDataSet& Header, const std::vector<TDataSet*>& Shown) {
  // Set aside so that no table's own error handler opens a dialog while the delete's transaction
  // is held.
  std::optional<TErrorHandlersAside> Aside(ErrorHandledDataSets());
  try {
    Header.Delete();
    return true;
  } catch (const EAbort&) {
  } catch (const Exception& E) {
    // The delete of the header row itself failed after the rows went.
    if (FOwnDeleteTransaction && FDm.dbKRV.InTransaction()) {
      FOwnDeleteTransaction = false;
      try {
        FDm.dbKRV.Rollback();
      } catch (...) {
      }
    }
    // The handlers are back in place before the tables are refreshed and the message is shown.
    Aside.reset();
    for (TDataSet* T : Shown)
      if (T->Active()) T->Refresh();
    MessageDlgText(ErrorText(E), mtError, {mbOK});
  }
  return false;
}

void TdmPOS::taCmBillDateChange(TField* Sender) {
  if (ImportingData || !Editing(taCm) || Sender->IsNull()) return;
  // The period follows the date as soon as it is changed; taCmBeforePost only fills in a period
  // that is empty.
  SetStr(taCm, "AcPeriod", FDm.GetPeriod(Sender->AsDateTime()));
  if (!UpdateGl) return;
  if (DateAllowed(Sender->AsDateTime())) return;
  if (TillScreen != nullptr && TillScreen->Showing()) TillScreen->FocusControl(QStringLiteral("DBEditBillDate"));
  Abort();
}

void TdmPOS::taCmCurRateChange(TField* Sender) {
  if (ImportingData || !Editing(taCm) || Sender->IsNull()) return;
  // Existing lines are repriced by the till screen, so without a screen they keep their prices.
  if (taCMItem.Active() && !taCMItem.IsEmpty() && TillScreen != nullptr) TillScreen->UpdateUnitPrice();
}

void TdmPOS::taCmRemark1Change(TField* Sender) {
  if (ImportingData || InsertingItemLine || !Editing(taCm) || Sender->AsString().isEmpty()) return;
  FDm.GetRemark(Sender);
}

void TdmPOS::taCmSalesmanChange(TField* Sender) {
  if (ImportingData || !Editing(taCm)) return;
  TVODTable& Staff = FDm.taStaff;
  if (!Staff.Active()) Staff.Open();
  const QString Code = Sender->AsString();
  // The staff table is moved only when it is not already on this person. A code that is not found
  // leaves the memo's commission rate as it was.
  bool Current = !Staff.IsEmpty() && Str(Staff, "StaffCode") == Code;
  if (!Current) Current = Staff.Locate(QStringLiteral("StaffCode"), Variant(Code.toStdU16String()), {});
  if (Current) SetNum(taCm, "SalesComRate", Num(Staff, "COMRATE"));
}

// ---- The whole save


std::vector<TDataSet*> TdmPOS::ErrorHandledDataSets() {
  // A table that is written during a save or delete belongs in this list; otherwise its error
  // handler could put up a question inside the transaction.
  return {&taCm,           &taCMItem,    &taCmPay,           &FDm.taJnl, &FDm.taStockJnl, &FDm.taAcBal,
          &FDm.taAcUpdate, &FDm.taStock, &FDm.taStockSearch, &FDm.taUNo, &FDm.taSystemNo, &taCMP,
          &taCmSearch};
}

TdmPOS::TMemoSnapshot TdmPOS::TakeSnapshot(TDataSet& Header, TVODTable* Lines) {
  TMemoSnapshot S;
  S.Inserting = Header.State() == dsInsert;
  S.FItemNo = FItemNo;
  S.FItemNo2 = FItemNo2;
  auto Row = [](const TDataSet& D) {
    std::map<QString, Variant> Values;
    for (int I = 0; I < D.Fields().Count(); ++I) {
      const TField* Fd = D.Fields()[I];
      // Calculated and lookup fields are left out: they are worked out again and cannot be written
      // back.
      if (Fd->FieldKind() == fkData) Values[Fd->FieldName()] = Fd->AsVariant();
    }
    return Values;
  };
  S.Header = Row(Header);
  auto Rows = [&](TVODTable& T) {
    std::vector<std::map<QString, Variant>> All;
    if (!T.Active()) return All;
    // A row still being typed is posted first, so that the snapshot holds it too.
    if (Editing(T)) T.Post();
    const TBookmark Here = T.GetBookmark();
    T.DisableControls();
    for (T.First(); !T.Eof(); T.Next()) All.push_back(Row(T));
    if (!Here.empty() && T.BookmarkValid(Here)) T.GotoBookmark(Here);
    T.EnableControls();
    return All;
  };
  if (Lines != nullptr) S.Lines = Rows(*Lines);
  S.Tenders = Rows(taCmPay);
  return S;
}

void TdmPOS::RestoreSnapshot(const TMemoSnapshot& S, TDataSet& Doc, TVODTable* Lines) {
  // The scopes are undone when the method is left, by an exception as well. FRestoring lets
  // taCmNewRecord take its values from FRestoreHeader, and ImportingData keeps the change events
  // from recalculating what is being put back.
  TVODValueScope<bool> Restoring(FRestoring, true);
  TVODValueScope<bool> Bulk(ImportingData, true);
  TVODValueScope<const std::map<QString, Variant>*> Header(FRestoreHeader, &S.Header);
  auto Write = [](TDataSet& D, const std::map<QString, Variant>& Values) {
    for (const auto& [Name, Value] : Values) D.FieldByName(Name)->SetAsVariant(Value);
  };
  const QString SqNo = S.Header.at(QStringLiteral("SqNo")).IsNullOrEmpty()
                           ? QString()
                           : QString::fromStdU16String(S.Header.at(QStringLiteral("SqNo")).AsString());
  if (!Editing(Doc)) {
    // The header row was written and rolled back: the dataset shows a row
    // that is not there (an insert) or is as before (an edit).
    Doc.Refresh();
    if (S.Inserting) {
      // This runs taCmNewRecord, which fills the row from the snapshot's header before the lines
      // begin caching.
      Doc.Insert();
    } else {
      // The refresh may have moved the cursor, so the document is found again by its SqNo before
      // it is edited.
      if (!Doc.Locate(QStringLiteral("SqNo"), Variant(SqNo.toStdU16String()), {}))
        throw Exception(u"The document to put back is no longer there.");
      Doc.Edit();
    }
  }
  Write(Doc, S.Header);
  FItemNo = S.FItemNo;
  FItemNo2 = S.FItemNo2;
  // Brings a table back to the snapshot, matching rows by ItemNo. If the snapshot has 1, 2, 3 and
  // the table 1, 3, 4, then 4 is deleted, 1 and 3 are edited and 2 is appended.
  auto Rebuild = [&](TVODTable& T, const std::vector<std::map<QString, Variant>>& Rows) {
    if (!T.Active()) return;
    if (Editing(T)) T.Cancel();
    // The rebuilt rows must be held again and not written: the memo has not been saved.
    if (!T.CachingUpdates()) T.BeginCachedUpdates();
    std::vector<double> Kept;
    for (const auto& Values : Rows) Kept.push_back(Values.at(QStringLiteral("ItemNo")).AsDouble());
    // Rows the memo did not have before the save.
    for (T.First(); !T.Eof();) {
      // There is no Next after a delete, because the following row has already moved up; stepping
      // on would skip it.
      if (std::find(Kept.begin(), Kept.end(), Num(T, "ItemNo")) == Kept.end())
        T.Delete();
      else
        T.Next();
    }
    for (const auto& Values : Rows) {
      if (T.Locate(QStringLiteral("ItemNo"), Values.at(QStringLiteral("ItemNo")), {}))
        T.Edit();
      else
        T.Append();
      Write(T, Values);
      T.Post();
    }
  };
  if (Lines != nullptr) Rebuild(*Lines, S.Lines);
  Rebuild(taCmPay, S.Tenders);
}

// The numbering is handed over as a function so that it runs inside the save's transaction and is
// rolled back with it.
bool TdmPOS::SaveMemo() { return SaveWhole(taCm, &taCMItem, [this] { NumberNewMemo(); }); }

// True only when the document was posted and, if the transaction was opened here, committed. A
// document that is not being edited, a refusal and an error all give false; after the last two the
// typed memo is put back first.
bool TdmPOS::SaveWhole(TDataSet& Doc, TVODTable* Lines, const std::function<void()>& Number) {
  if (!Editing(Doc)) return false;
  const TMemoSnapshot Snap = TakeSnapshot(Doc, Lines);
  QString Failure;
  bool Refused = false;
  QString Proposed, Taken;
  bool TookSqNo = false;
  {
    // Nothing may ask a question while the transaction holds: the data
    // module's error handlers stand aside, and the error is shown after
    // the rollback.
    TErrorHandlersAside Aside(ErrorHandledDataSets());
    // Inside a caller's transaction this neither commits nor rolls back; that remains the caller's
    // decision.
    const bool Own = !FDm.dbKRV.InTransaction();
    try {
      try {
        if (Own) FDm.dbKRV.StartTransaction();
        // The sequence number, the visible number and the document commit
        // together: one commit per save, and a save that fails leaves
        // every number where it was.
        if (Doc.State() == dsInsert) {
          Proposed = Str(Doc, "SqNo");
          TookSqNo = TakeNewSqNo(Doc, Lines);
          Taken = Str(Doc, "SqNo");
        }
        // Comes after the sequence number is settled, because the check of the visible number
        // passes the memo's SqNo along.
        if (Number) Number();
        Doc.Post();
        if (Own) FDm.dbKRV.Commit(true);
      } catch (...) {
        // The rollback comes before the memo is put back, so the rows it
        // is rebuilt against are the ones before the save.
        if (Own && FDm.dbKRV.InTransaction()) {
          try {
            FDm.dbKRV.Rollback();
          } catch (...) {
          }
        }
        throw;
      }
    } catch (const EAbort&) {
      // An EAbort comes from a check that refused the memo, so no further message is shown.
      Refused = true;
    } catch (const Exception& E) {
      // In the program's words: a full disk is told as such, not as the
      // damaged table the engine reports it as.
      Failure = ErrorText(E);
    } catch (const std::exception& E) {
      Failure = QString::fromUtf8(E.what());
    }
  }
  if (Failure.isEmpty() && !Refused) return true;
  // The rollback took back the number's use, so it is offered again to the memo still on screen.
  if (TookSqNo) FDm.ProposeSqNoAgain(Doc, Taken);
  // If 15 was proposed but 16 was taken, the snapshot still says 15 and has to be renumbered. For
  // an edited document both are empty and the snapshot is used as it is.
  if (Taken != Proposed) {
    // The rows moved to the number taken before the rollback; the memo
    // comes back under that number, proposed again for the next try.
    TMemoSnapshot Moved = Snap;
    Moved.Renumber(Proposed, Taken);
    RestoreSnapshot(Moved, Doc, Lines);
  } else {
    RestoreSnapshot(Snap, Doc, Lines);
  }
  // Told last, with this save's transaction ended and the memo back on screen, so waiting for the
  // user holds nothing up.
  if (!Failure.isEmpty()) MessageDlgText(Failure, mtError, {mbOK});
  return false;
}

// Changes only the rows that carry the old number; an empty or different SqNo is left alone.
void TdmPOS::TMemoSnapshot::Renumber(const QString& From, const QString& To) {
  const Variant Old(From.toStdU16String()), New(To.toStdU16String());
  auto In = [&](std::map<QString, Variant>& Row) {
    auto It = Row.find(QStringLiteral("SqNo"));
    if (It != Row.end() && !It->second.IsNullOrEmpty() && It->second.AsString() == Old.AsString()) It->second = New;
  };
  In(Header);
  for (auto& Row : Lines) In(Row);
  for (auto& Row : Tenders) In(Row);
}

// False means no number was taken, and SaveWhole then has none to propose again. When the number
// taken differs from the one shown, the document and its rows are moved to it before this returns.
bool TdmPOS::TakeNewSqNo(TDataSet& Doc, TVODTable* Lines) {
  const QString Shown = Str(Doc, "SqNo");
  const QString Taken = FDm.TakeProposedSqNo(Doc, Shown);
  if (Taken.isEmpty()) return false;
  if (Taken != Shown) MoveToSqNo(Doc, Lines, Shown, Taken);
  return true;
}

void TdmPOS::MoveToSqNo(TDataSet& Doc, TVODTable* Lines, const QString& From, const QString& To) {
  // A held row's key is not edited in place: the held insert would still
  // reach the table under the old number, which the other till's rows now
  // hold. The new document's held rows are dropped and written again under
  // the new number, as after a failed save.
  TMemoSnapshot Rows = TakeSnapshot(Doc, Lines);
  Rows.Renumber(From, To);
  // The tenders belong to the document in two cases: it is the memo and they are linked to memos,
  // or it is not and they are linked to receipts. Otherwise they are another document's and are
  // not touched.
  TVODTable* Tenders = (&Doc == &taCm) == FTendersOfMemo ? &taCmPay : nullptr;
  for (TVODTable* T : {Lines, Tenders})
    if (T != nullptr && T->Active() && T->CachingUpdates()) T->CancelCachedUpdates();
  // The header first: the rows are written again in the new number's
  // range, and the journals linked to it follow.
  {
    // Keeps the handlers that look at ImportingData quiet while the key changes.
    TVODValueScope<bool> Quiet(ImportingData, true);
    SetStr(Doc, "SqNo", To);
  }
  // The document is still in its insert, so this only writes the values again and appends the rows
  // under the new number.
  RestoreSnapshot(Rows, Doc, Lines);
}

// ---- Numbering a new memo at save

void TdmPOS::NumberNewMemo() {
  // A memo that is being edited, or already has a bill number, keeps it, and the running number is
  // not stepped.
  if (taCm.State() != dsInsert || !Str(taCm, "BillNo").isEmpty()) return;
  TVODTable& SystemNo = FDm.taSystemNo;
  // Other tills step the same record, so it is read again before its number is used.
  if (SystemNo.Active())
    SystemNo.Refresh();
  else
    SystemNo.Open();
  SystemNo.First();
  QString TempNo = SystemNo.IsEmpty() ? QString() : Str(SystemNo, "CMNO");
  if (TempNo.isEmpty()) TempNo = QStringLiteral("CM000001");
  // Must be set before the step: IncUpdateSystemNo works out the next stored number from the
  // memo's BillNo.
  SetStr(taCm, "BillNo", TempNo);
  IncUpdateSystemNo();
  CheckCMNo();
}

void TdmPOS::IncUpdateSystemNo() {
  TVODTable& SystemNo = FDm.taSystemNo;
  FDm.GoToNumberingRecord();
  SystemNo.Edit();
  try {
    SetStr(SystemNo, "CMNO", StepDocumentNo(Str(taCm, "BillNo"), 20, u'+'));
    SystemNo.Post();
  } catch (...) {
    // The shared numbering record must not stay in edit after a failure. The error still goes on,
    // so that the save is rolled back.
    if (SystemNo.State() == dsEdit) SystemNo.Cancel();
    throw;
  }
}

void TdmPOS::CheckCMNo() {
  if (!FDm.taUNo.Active()) FDm.taUNo.Open();
  // The check may answer with a different number, which then has to reach the lines and tenders as
  // well as the header.
  const QString TempNo = FDm.CheckBillNo(Str(taCm, "BillNo"), Str(taCm, "SqNo"), QStringLiteral("CM"));
  SetStr(taCm, "BillNo", TempNo);
  // Only the number is being copied, so the flag holds back the work done for rows that a user
  // edits.
  TVODValueScope<bool> Bulk(InsertingItemLine, true);
  for (TVODTable* T : {&taCMItem, &taCmPay}) {
    if (!T->Active()) continue;
    if (Editing(*T)) T->Post();
    const TBookmark Here = T->GetBookmark();
    T->DisableControls();
    try {
      // Both tables are ordered by SqNo, so changing BillNo does not move a row during the walk.
      for (T->First(); !T->Eof(); T->Next()) {
        if (Str(*T, "BillNo") == TempNo) continue;
        T->Edit();
        SetStr(*T, "BillNo", TempNo);
        T->Post();
      }
    } catch (...) {
      // Without this, an error would leave the bound controls frozen.
      T->EnableControls();
      throw;
    }
    if (!Here.empty() && T->BookmarkValid(Here)) T->GotoBookmark(Here);
    T->EnableControls();
  }
}

// ---- Pole display and cash drawer

PosDeviceSetup TdmPOS::DeviceSetup() {
  PosDeviceSetup S;
  if (!taCMSetup.Active()) taCMSetup.Open();
  taCMSetup.First();
  // Without a set-up row the devices get the default settings.
  if (taCMSetup.IsEmpty()) return S;
  S.POSDisplayMode = Str(taCMSetup, "POSDisplayMode");
  S.POSDisplayPort = Str(taCMSetup, "POSDisplayPort");
  S.ChinesePOSDisplay = Bool(taCMSetup, "ChinesePOSDisplay");
  S.PoleShows = Str(taCMSetup, "PoleShows");
  S.CashDrawerMode = Str(taCMSetup, "CashDrawerMode");
  S.CashDrawerPort = Str(taCMSetup, "CashDrawerPort");
  return S;
}

void TdmPOS::ShowDisplay(char Options) {
  if (Devices == nullptr || InsertingItemLine || ImportingData || !EnableDisplay) return;
  PoleMemo Memo;
  PoleMemoLine Line;
  // With no current memo the structures keep their defaults, which suits the welcome and closing
  // texts as they need no amounts.
  if (taCm.Active() && !taCm.IsEmpty()) {
    Memo.CurCode = Str(taCm, "CurCode");
    // Worked out here from the header's stored fields, so it does not depend on when the
    // calculated field was last filled.
    const TCmCalcValues V = CalcValuesOf(taCm);
    Memo.ForNetAmt = V.ForNetAmt;
    Memo.ChangeAmt = Num(taCm, "ChangeAmt");
    Memo.ForDeposit = Num(taCm, "ForDeposit");
  }
  if (taCMItem.Active() && !taCMItem.IsEmpty()) {
    Line.Qty = Num(taCMItem, "Qty");
    const TCmLineCalc C = CmLineCalc(Num(taCMItem, "ItemDisc"), Num(taCMItem, "ForUnitPrice"), Line.Qty);
    // The calculation may give no price; the display is then handed 0.
    Line.ForDiscUnitPrice = C.ForDiscUnitPrice.value_or(0);
    Line.StockCode = Str(taCMItem, "StockCode");
    Line.StockName = Str(taCMItem, "StockName");
  }
  Devices->EnableDisplay = EnableDisplay;
  Devices->Chinese = Chinese;
  try {
    if (Chinese) {
      // The translated words and their character set follow the interface
      // language, which the cashier may switch while the till is open.
      const int Language = LangDispatcher().ActiveLanguage();
      Devices->Words = PoleDisplayWordsFor(Language);
      // Without program settings the code page stays as it was, while the words still change with
      // the language.
      if (TProInifile* Profile = ProgramProfile()) Devices->CodePage = PoleDisplayCodePage(*Profile, Language);
    }
    Devices->ShowDisplay(Options, DeviceSetup(), Memo, Line);
  } catch (const Exception& E) {
    DeviceFailed(FDisplayFailureTold, QString::fromStdU16String(E.Message()));
  }
}

void TdmPOS::OpenDrawer() {
  if (Devices == nullptr || InsertingItemLine || ImportingData) return;
  try {
    // Picks up a drawer setting changed elsewhere since the table was last read.
    if (taCMSetup.Active()) taCMSetup.Refresh();
    Devices->OpenDrawer(DeviceSetup());
  } catch (const Exception& E) {
    DeviceFailed(FDrawerFailureTold, QString::fromStdU16String(E.Message()));
  }
}

// The flag is passed by reference, so display and drawer each have their own: a dead display does
// not hide the first warning about the drawer.
void TdmPOS::DeviceFailed(bool& Told, const QString& Message) {
  // A device gone is no reason to stop a sale; once the cashier knows, the
  // device is left to fail quietly until the next session. A message
  // waits for a moment no transaction is held: it is told at the next
  // failure.
  if (Told || FDm.dbKRV.InTransaction()) return;
  // Set before the dialog opens, so a second failure while it is showing does not open another.
  Told = true;
  MessageDlgText(Message, mtWarning, {mbOK});
}

void TdmPOS::BeginDeviceSession() {
  FDisplayFailureTold = FDrawerFailureTold = false;
  // Devices supplied from outside are used as they are, and nothing is created. The warnings were
  // reset above in either case.
  if (Devices != nullptr) return;
  TProInifile* Profile = ProgramProfile();
  if (Profile == nullptr) return;
  FOwnPort = std::make_unique<SerialDevicePort>(*Profile);
  FOwnPrinter = std::make_unique<RawPrintQueue>(*Profile);
  // Works on the port and the printer made just before, so both have to live longer than it does.
  FOwnDevices = std::make_unique<PosDevices>(*FOwnPort, *FOwnPrinter);
  Devices = FOwnDevices.get();
}

void TdmPOS::EndDeviceSession() {
  if (Devices != nullptr) Devices->Close();
  // The shared pointer is cleared before the object behind it is destroyed. Devices supplied from
  // outside are closed but stay set. The resets below then go in the reverse order of creation.
  if (FOwnDevices != nullptr && Devices == FOwnDevices.get()) Devices = nullptr;
  FOwnDevices.reset();
  FOwnPrinter.reset();
  FOwnPort.reset();
}
