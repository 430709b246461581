/*
 * Merges another company's exported data folder into the company now open, from a window with a
 * log and two progress bars. BitBtnStartClick sets the bulk flags and calls Merge, which asks for
 * the folder, opens it in a database session of its own, compares version and period, and has
 * CheckSource examine the source tables before anything is written. Then the numbered steps of
 * MergeSteps run: master files, opening bills, then documents, since later steps look up what
 * earlier ones brought. taMaster is the shared cursor over the source and is pointed at a new
 * table again and again, so a step must close it before the next one opens it. RestoreItemCosts
 * comes last because posting documents changes what the stock step copied.
 */
#include "exchange/merge/merge_import.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <optional>

#include "accounting/accounting_data_module.h"
#include "core/base/app_globals.h"
#include "core/base/command_registry.h"
#include "core/company/data_module.h"
#include "core/company/own_transaction.h"
#include "core/setup/setup_window_support.h"
#include "engine/catalog/catalog_object.h"
#include "engine/components/engine.h"
#include "engine/foundation/dropped_errors.h"
#include "exchange/backup/backup.h"
#include "exchange/exchange_texts.h"
#include "exchange/export_data.h"
#include "platform/data/fields.h"
#include "platform/lang/message_service.h"
#include "platform/rtl/exception.h"
#include "platform/ui/form_font.h"
#include "printing/report_dialog.h"
#include "trade/trade_data_module.h"

namespace {

QString U(const char16_t* Text) { return QString::fromStdU16String(Text); }

const QString kSeparator = QStringLiteral("-------------------");

bool Editing(const TDataSet& D) { return D.State() == dsEdit || D.State() == dsInsert; }

// Decides whether accounts need the UpdateGl switch and whether the till's steps 25 and 26 run
// without further condition. In the other editions those two steps depend on a program file being
// present.
bool IsPosEdition() { return ProgramEdition == u"QVS"; }

// Newer wins: a source row replaces the local one only when its stamp is
// later. A source row without a stamp cannot be shown to be newer, so it
// never replaces anything; a local row without one reads as the oldest.
bool LocalIsOlder(const TField* Local, const TField* Source) {
  // Equal stamps also leave the local row alone, because the comparison below is strict. With 5
  // March on both sides nothing is replaced; with 1 March here and 5 March in the source, the
  // source row wins.
  if (Source->IsNull()) return false;
  const double Mine = Local->IsNull() ? 0.0 : double(Local->AsDateTime());
  return Mine < double(Source->AsDateTime());
}

// The field belongs to the data set, not to one row, so a step fetches it once before its loop and
// reads the current row's stamp through it after each move.
TField* StampOf(const TDataSet& D) { return D.FieldByName(QStringLiteral("ModifiedDate")); }

TDataSet* TaCurrency(TfmImport&) { return &dm->taCurrency; }
TDataSet* TaClass(TfmImport&) { return &dm->taClass; }
TDataSet* TaMethods(TfmImport&) { return &dm->taMethods; }
TDataSet* TaTax(TfmImport&) { return &dm->taTax; }
TDataSet* TaAcChart(TfmImport&) { return &dm->taAcChart; }
TDataSet* TaCompany(TfmImport&) { return &dm->taCompany; }
TDataSet* TaAcChartBal(TfmImport&) { return &dm->taAcChartBal; }
TDataSet* TaPeriod(TfmImport&) { return &dm->taPeriod; }
TDataSet* TaJob(TfmImport&) { return &dm->taJob; }
TDataSet* TaStaff(TfmImport&) { return &dm->taStaff; }
TDataSet* TaClient(TfmImport&) { return &dm->taClient; }
TDataSet* TaContact(TfmImport& W) { return &W.taContact; }
TDataSet* TaStock(TfmImport&) { return &dm->taStock; }
TDataSet* TaUnit(TfmImport&) { return &dm->taUnit; }
TDataSet* TaRemark(TfmImport&) { return &dm->taRemark; }
TDataSet* TaVIP(TfmImport&) { return &dm->taVIP; }
// Asking for this table can create the trade module, as Vnt() makes one when the application has
// none. That already happens during the check, because CheckMember resolves the local table too.
TDataSet* TaLastPrice(TfmImport& W) { return &W.Vnt().taLastPrice; }

// The pairs of source and local fields a member reads: its key, the
// values of an added row and its copied list.
std::vector<std::pair<QString, QString>> FieldsOf(const TMergeMember& M) {
  // Key and NewRow fields may be named differently on the two sides, so both names are kept. The
  // copied list uses one name for both. A member with a null list gives only its key and NewRow
  // pairs; CheckSourceTable adds the unit code for that case.
  std::vector<std::pair<QString, QString>> Pairs;
  for (const TMergeField& K : M.Key) Pairs.emplace_back(U(K.Source), U(K.Local));
  for (const TMergeField& N : M.NewRow) Pairs.emplace_back(U(N.Source), U(N.Local));
  if (M.Fields != nullptr)
    for (const QString& F : U(M.Fields).split(u';', Qt::SkipEmptyParts)) Pairs.emplace_back(F, F);
  return Pairs;
}

void CheckMember(TfmImport& W, int Step) {
  for (const TMergeMember& M : MergeMembers())
    if (M.Step == Step) {
      // The source is opened by OpenAs where the member has one, just as ImportTable does it, so
      // the check meets the same table as the step. It stops at the first member with this number.
      W.CheckSourceTable(U(M.OpenAs != nullptr ? M.OpenAs : M.Source), *M.Local(W), {});
      return;
    }
}

// The step number is a template argument so that each instance takes nothing but the window and
// fits the Run and Check entries of MergeSteps. A number that no member carries compiles and then
// does nothing, so the number in a MergeSteps entry must match the one in its member.
template <int N>
void RunMember(TfmImport& W) {
  for (const TMergeMember& M : MergeMembers())
    if (M.Step == N) W.ImportTable(M);
}
template <int N>
void CheckStep(TfmImport& W) {
  CheckMember(W, N);
}

template <int N>
void RunDocument(TfmImport& W) {
  for (const TDocumentMember& M : DocumentMembers())
    if (M.Step == N) W.ImportDocument(M);
}
template <int N>
void CheckDocumentStep(TfmImport& W) {
  for (const TDocumentMember& M : DocumentMembers())
    if (M.Step == N) W.CheckDocument(M);
}

void RunOpeningBills(TfmImport& W) { W.ImportOpeningBills(); }
void CheckOpeningBills(TfmImport& W) { W.CheckSourceTable(QStringLiteral("invunpay"), dm->taUnpayInv, {}); }

// Whether the source's table file of the company is there; the export
// writes it in lower case, another company's folder may not.
bool CompanyTableFilePresent(const QString& Folder) {
  // The names are compared in lower case because a file system may tell cases apart:
  // company.VODTbl and COMPANY.VODTBL both count. Hidden files are listed too, so a hidden table
  // file is also found.
  const QString Wanted = QStringLiteral("company.vodtbl");
  for (const QString& Name : QDir(Folder).entryList(QDir::Files | QDir::Hidden))
    if (Name.toLower() == Wanted) return true;
  return false;
}

// Whether a local field can take the source field's values without losing
// any: the same kind of value, and text no longer than the local column.
bool Takes(const TField* Local, const TField* Source) {
  // Sorts the field types into kinds, so that types differing only in width or encoding can be
  // compared by one number. The rules after it then say which source kinds a local kind accepts.
  auto Kind = [](TFieldType T) {
    switch (T) {
      case TFieldType::ftString:
      case TFieldType::ftWideString:
      case TFieldType::ftFixedChar:
      case TFieldType::ftFixedWideChar:
      case TFieldType::ftGuid:
        return 1;
      case TFieldType::ftSmallint:
      case TFieldType::ftInteger:
      case TFieldType::ftWord:
      case TFieldType::ftLargeint:
      case TFieldType::ftAutoInc:
        return 2;
      case TFieldType::ftFloat:
      case TFieldType::ftCurrency:
      case TFieldType::ftBCD:
        return 3;
      case TFieldType::ftBoolean:
        return 4;
      case TFieldType::ftDate:
      case TFieldType::ftDateTime:
        return 5;
      case TFieldType::ftTime:
        return 6;
      case TFieldType::ftMemo:
      case TFieldType::ftWideMemo:
        return 7;
      case TFieldType::ftBlob:
      case TFieldType::ftGraphic:
      case TFieldType::ftTypedBinary:
        return 8;
      default:
        return 9;
    }
  };
  // The rules are one-way. A local float takes a whole number, but a local integer refuses a
  // float. Text of size 30 is refused by a local column of size 20. A local date refuses a source
  // date with time, since the time would be lost, while the reverse is accepted. A memo takes
  // plain text, but plain text does not take a memo.
  const int L = Kind(Local->DataType()), S = Kind(Source->DataType());
  if (L == 1) return S == 1 && Source->Size() <= Local->Size();
  if (L == 3) return S == 2 || S == 3;
  if (L == 5) return S == 5 && !(Local->DataType() == TFieldType::ftDate && Source->DataType() == TFieldType::ftDateTime);
  if (L == 7) return S == 1 || S == 7;
  if (L == 8) return S == 8 || S == 7;
  return L == S;
}

}  // namespace

// The fields copied for an opening bill, also used by CheckSourceTable to check the source before
// the merge. BillNo is not among them: it is the key, written once when a bill is appended. A
// field added here is therefore both checked and copied.
const char16_t* const kOpeningBillFields =
    u"BillDate;SqNo;RefNo;DueDate;MCode;Salesman;ForSalesComAmt;SalesComAmt;SalesComRate;DiscRate;DiscAmt;ItemTotal;"
    u"ForItemTotal;CurCode;CurRate;OPaid;ForOPaid;Paid;ForPaid;VType;Source;FullPaid;Signal;ModifiedDate";

// Each row gives step, source table, name to open it by, heading key, local table, key pairs,
// whether empty keys are skipped, values for new rows only, copied fields, whether dbUNO holds the
// transaction, and extra tables to open. New-row values never touch an existing row. For a client
// the source's OPENINGBAL fills both OPENINGBAL and CURBAL: with opening 100 and current 350 at
// the source, the new client starts at 100, and the merged documents bring the rest. Stock does
// the same with OPENINGQTY and OnHandQty.
const std::vector<TMergeMember>& MergeMembers() {
  static const std::vector<TMergeMember> Members = {
      {1, u"Currency", nullptr, "Currency", TaCurrency, {{u"CurCode", u"CURCODE"}}, true, {},
       u"EName;CURRATE;ModifiedBy;ModifiedDate", false, {}},
      {2, u"Class", nullptr, "Class", TaClass, {{u"MCode", u"MCODE"}}, true, {}, u"CTYPE;ModifiedBy;ModifiedDate", false, {}},
      {3, u"Methods", nullptr, "Methods", TaMethods, {{u"MCode", u"MCODE"}}, true, {}, u"ACCODE;MODIFIEDBY;MODIFIEDDATE",
       false, {}},
      {4, u"Tax", nullptr, "Tax", TaTax, {{u"TaxCode", u"TaxCode"}}, true, {}, u"ENAME;TAXRATE;MODIFIEDBY;MODIFIEDDATE",
       false, {}},
      {5, u"AcChart", nullptr, "ACChart", TaAcChart, {{u"AcCode", u"AcCode"}}, true,
       {{u"OpeningBal", u"OpeningBal"}, {u"CurBal", u"CurBal"}},
       u"EName;AcType;Cat;ULCode;ACLevel;DetailAc;CurCode;Remark;CreateDate;ModifiedBy;ModifiedDate", true,
       {TaCompany, TaAcChartBal, TaPeriod}},
      {6, u"Job", nullptr, "Job", TaJob, {{u"MCode", u"MCode"}}, true, {{u"CURBAL", u"CURBAL"}, {u"OPENINGBAL", u"OPENINGBAL"}},
       u"EName;Close;CREATEDATE;CLASS;EAdd;EDISTRICT;ECITY;ESTATE;ECOUNTRY;POSTCODE;TELNO;FAXNO;MAINCONTACT;"
       u"MAINCONTACTTEL;Staff;EMAIL;URL;StartDate;FinishDate;CompleteRate;REMARK;ModifiedBy;ModifiedDate",
       false, {}},
      {7, u"Staff", nullptr, "Staff", TaStaff, {{u"StaffCode", u"StaffCode"}}, true, {},
       u"EName;CName;Close;CREATEDATE;EADD;EDISTRICT;ECITY;ESTATE;ECOUNTRY;POSTCODE;ID;PASSPORT;TELNO;FAXNO;MOBILE;"
       u"PAGER;SEX;BIRTHDAY;JOINDATE;LEAVEDATE;REJOINDATE;MARITALSTATUS;COMRATE;EMAIL;URL;REMARK;LASTACTIVEEDATE;"
       u"ModifiedBy;ModifiedDate",
       false, {}},
      {8, u"Client", nullptr, "Client", TaClient, {{u"MCODE", u"MCode"}}, true,
       {{u"OPENINGBAL", u"OPENINGBAL"}, {u"OPENINGBAL", u"CURBAL"}},
       u"EName;Close;MTYPE;CREATEDATE;CLASS;EAdd;EDISTRICT;ECITY;ESTATE;ECOUNTRY;POSTCODE;TELNO;FAXNO;MAINCONTACT;"
       u"MAINCONTACTTEL;CREDITBAL;CREDITLTD;LASTPAYDATE;LASTTRADEDATE;SALESDISCRATE;PURDISCRATE;PAYDISCRATE;CurCode;"
       u"SALESMAN;METHOD;SHIPTO;ISSUESTATEMENT;EMAIL;URL;REMARK;Reminder;PriceLevel;ShipVia;Terms;CreditStatus;"
       u"PAYTYPE;BANKCODE;TAXCODE;ClientTaxable;VendorTaxable;ARCode;APCode;ModifiedBy;ModifiedDate",
       false, {}},
      {10, u"Contact", nullptr, "Contacts", TaContact,
       {{u"MCode", u"MCODE"}, {u"ContactDate", u"CONTACTDATE"}, {u"ContactTime", u"CONTACTTIME"}}, true, {},
       u"CONTACTPERSON;ContactDate;ContactTime;NEXTDATE;NEXTTIME;CONTENT;ModifiedBy;ModifiedDate", false, {}},
      {11, u"Stock", nullptr, "Stock", TaStock, {{u"StockCODE", u"StockCode"}}, true,
       {{u"OPENINGQTY", u"OPENINGQTY"}, {u"OPENINGQTY", u"OnHandQty"}},
       u"Close;CREATEDATE;STOCKTYPE;CLASS;EName;BARCODE;BARTYPE;REMARK;PHOTO;PACKING;DIMENSION;COLOR;COUNTRY;"
       u"ESMALLUNIT;MINPRICE;MAXPRICE;SUNITPRICE;RUNITPRICE;DUNITPRICE;PUNITPRICE;SPURPRICE;StandardCost;"
       u"AVAGEPURPRICE;MAINLOCATION;SAFETYQTY;WEIGHT;WEIGHTUNIT;NETWEIGHT;NetWeightUnit;VENDORSTOCKCODE;CAPACITY;"
       u"CAPACITYUNIT;CBM;BOMCODE;DISCQTY1;DISCQTY2;DISCQTY3;DISCQTY4;DISCRATE1;DISCRATE2;DISCRATE3;DISCRATE4;"
       u"SalesTax;SalesTaxRate;PurTax;PurTaxRate;ModifiedBy;ModifiedDate",
       false, {}},
      {12, u"Unit", nullptr, "Unit", TaUnit, {{u"UnitCODE", u"UnitCode"}}, true, {}, nullptr, false, {}},
      {13, u"Remark", nullptr, "Remark", TaRemark, {{u"MCode", u"MCode"}}, true, {}, u"EName;EMemo;ModifiedBy;ModifiedDate",
       false, {}},
      {14, u"Vip", nullptr, "VIP", TaVIP, {{u"MCode", u"MCode"}}, true, {},
       u"EName;CName;Close;CREATEDATE;EADD;EDISTRICT;ECITY;ESTATE;ECOUNTRY;POSTCODE;ID;PASSPORT;TELNO;FAXNO;MOBILE;"
       u"PAGER;SEX;BIRTHDAY;EXPIRYDATE;MARITALSTATUS;DISCRATE;EMAIL;URL;CurPoints;OBPoints;Salesman;Shop;OCCUPATION;"
       u"STATUS;BLOOD;REMARK;ModifiedBy;ModifiedDate",
       false, {}},
      {15, u"Lastprice", u"LastPrice", "LastPrice", TaLastPrice, {{u"MCODE", u"MCODE"}, {u"STOCKCODE", u"STOCKCODE"}},
       false, {}, u"UNITPRICE;FORUNITPRICE;DISCRATE;BILLNO;BILLDATE;QTY;CURCODE;ModifiedBy;ModifiedDate", false, {}},
  };
  return Members;
}

// RunSteps goes through this list from top to bottom, so its order is the order of the merge.
// Opening bills (9) follow clients (8), whose opening balances they recalculate. Payments (28, 29)
// follow the invoices they pay. The sources listed for a step are the tables that must exist
// before CheckSource examines it; a document names its header and its lines.
const std::vector<TMergeStep>& MergeSteps() {
  static const std::vector<TMergeStep> Steps = {
      {1, {u"Currency"}, "Currency", RunMember<1>, CheckStep<1>},
      {2, {u"Class"}, "Class", RunMember<2>, CheckStep<2>},
      {3, {u"Methods"}, "Methods", RunMember<3>, CheckStep<3>},
      {4, {u"Tax"}, "Tax", RunMember<4>, CheckStep<4>},
      {5, {u"AcChart"}, "ACChart", RunMember<5>, CheckStep<5>},
      {6, {u"Job"}, "Job", RunMember<6>, CheckStep<6>},
      {7, {u"Staff"}, "Staff", RunMember<7>, CheckStep<7>},
      {8, {u"Client"}, "Client", RunMember<8>, CheckStep<8>},
      {9, {u"invunpay"}, "Aropen", RunOpeningBills, CheckOpeningBills},
      {10, {u"Contact"}, "Contacts", RunMember<10>, CheckStep<10>},
      {11, {u"Stock"}, "Stock", RunMember<11>, CheckStep<11>},
      {12, {u"Unit"}, "Unit", RunMember<12>, CheckStep<12>},
      {13, {u"Remark"}, "Remark", RunMember<13>, CheckStep<13>},
      {14, {u"Vip"}, "VIP", RunMember<14>, CheckStep<14>},
      {15, {u"Lastprice"}, "LastPrice", RunMember<15>, CheckStep<15>},
      {16, {u"SA", u"SAItem"}, "SA", RunDocument<16>, CheckDocumentStep<16>},
      {17, {u"Po", u"PoItem"}, "PO", RunDocument<17>, CheckDocumentStep<17>},
      {18, {u"So", u"SoItem"}, "SO", RunDocument<18>, CheckDocumentStep<18>},
      {19, {u"Quot", u"QuotItem"}, "Quotation", RunDocument<19>, CheckDocumentStep<19>},
      {20, {u"Vi", u"ViItem"}, "Purchase", RunDocument<20>, CheckDocumentStep<20>},
      {21, {u"Vr", u"VrItem"}, "VR", RunDocument<21>, CheckDocumentStep<21>},
      {22, {u"Si", u"SIItem"}, "Invoice", RunDocument<22>, CheckDocumentStep<22>},
      {23, {u"Sr", u"SrItem"}, "SR", RunDocument<23>, CheckDocumentStep<23>},
      {24, {u"Dn", u"DnItem"}, "DN", RunDocument<24>, CheckDocumentStep<24>},
      {25, {u"CM", u"CMItem"}, "CM", RunDocument<25>, CheckDocumentStep<25>},
      {26, {u"CMP", u"CMPaid"}, "CMP", RunDocument<26>, CheckDocumentStep<26>},
      {27, {u"Tv", u"Jnl"}, "GL", RunDocument<27>, CheckDocumentStep<27>},
      {28, {u"Cp", u"invpaiditem"}, "ClientPayment", RunDocument<28>, CheckDocumentStep<28>},
      {29, {u"Vp", u"invpaiditem"}, "VendorPayment", RunDocument<29>, CheckDocumentStep<29>},
  };
  return Steps;
}

// ---- The step frame

TMergeStepFrame::TMergeStepFrame(TfmImport& Window, const char* HeadingKey) : W(Window) {
  // The label is repainted at once because the merge runs in the window's own thread, and a long
  // step would otherwise start before the new heading is drawn.
  const QString Heading = W.siLangRT1.GetText(QLatin1String(HeadingKey));
  W.LabelFileName->setText(Heading);
  W.LabelFileName->repaint();
  W.AddLog(Heading);
}

// Runs at the end of a step, whether it finished or threw. The frame has to be declared before the
// step's transaction: locals are destroyed in reverse order, so the transaction has ended by the
// time tables are closed or refreshed here.
TMergeStepFrame::~TMergeStepFrame() {
  const bool Failed = std::uncaught_exceptions() > 0;
  // Closing after a failure must not hide the failure itself.
  auto Quietly = [](auto&& Do) {
    try {
      Do();
    } catch (...) {
    }
  };
  Quietly([&] { W.taMaster.Close(); });
  for (auto It = FUsed.rbegin(); It != FUsed.rend(); ++It) {
    TDataSet* T = *It;
    Quietly([&] {
      // An exception can leave a row half edited. It is cancelled first, so that neither the close
      // nor the refresh below meets a pending row.
      if (T->Active() && Editing(*T)) T->Cancel();
    });
    // Only tables that Open found closed are closed again. One that was already open, perhaps for
    // another window, stays open.
    const bool Ours = std::find(FOpened.begin(), FOpened.end(), T) != FOpened.end();
    if (Ours)
      Quietly([&] { T->Close(); });
    else if (Failed)
      // Another window keeps it open: it shows the company after the
      // step's rollback, not the rows that were undone.
      Quietly([&] {
        if (T->Active()) T->Refresh();
      });
  }
  W.ProgressBar1->setRange(0, 100);
  W.ProgressBar1->setValue(0);
}

void TMergeStepFrame::Open(TDataSet& Table) {
  // A table is noted as used before it is opened, and as opened only once Open has succeeded.
  // Asking for the same table twice adds it once, so the destructor handles it once.
  if (std::find(FUsed.begin(), FUsed.end(), &Table) == FUsed.end()) FUsed.push_back(&Table);
  if (Table.Active()) return;
  Table.Open();
  FOpened.push_back(&Table);
}

void TMergeStepFrame::OpenSource(const QString& Name) {
  W.taMaster.Close();
  W.taMaster.SetTableName(Name);
  W.taMaster.Open();
}

void TMergeStepFrame::Start(int Rows) {
  // The upper end is at least 1 because Qt shows a bar with the range 0 to 0 as a moving busy
  // indicator. An empty source thus gives an ordinary bar at zero.
  W.ProgressBar1->setRange(0, std::max(Rows, 1));
  W.ProgressBar1->setValue(0);
}

void TMergeStepFrame::Row() {
  // Handling events on each row keeps the window drawn during a long step. It also lets clicks
  // through, which is why BitBtnStartClick disables both buttons before the merge begins.
  PaintProgress(W.ProgressBar1, W.ProgressBar1->value() + 1);
  QCoreApplication::processEvents();
}

// Steps call this after their commit, so the counts in the log stand for stored rows. A step that
// throws leaves its heading in the log without counts or separator.
void TMergeStepFrame::Finish() {
  W.AddLog(W.siLangRT1.Format(QStringLiteral("ModifyRecord"), {QString::number(Modified)}));
  W.AddLog(W.siLangRT1.Format(QStringLiteral("NewRecord"), {QString::number(New)}));
  W.AddLog(kSeparator);
}

// ---- The window

TfmImport::TfmImport(QWidget* parent) : TForm(parent, ExchangeTextTable("merge_import"), QStringLiteral("fmImport")) {
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  // FormCreate: the back office has no till module of its own, and the
  // tables the merge writes through need one while the window is open.
  if (!IsPosEdition()) FPos = std::make_unique<TdmPOS::TScopedInstance>(*dm);

  // The source gets a session of its own with the company's engine settings, so that it can read
  // its catalog from another folder while the company stays open.
  CopyEngineSettings(dm->VODSessionKRV, VODSessionImport);
  // A source is read once from end to end: no forced flushes, no tables
  // held open.
  VODSessionImport.SetForceBufferFlush(false);
  VODSessionImport.SetKeepTablesOpen(false);
  VODSessionImport.SetSessionName(QStringLiteral("VODSessionImport"));
  dbImport.SetSessionName(VODSessionImport.SessionName());
  dbImport.SetDatabaseName(QStringLiteral("dbImport"));
  dbImport.SetDatabase(QStringLiteral("DefaultDB"));
  dbImportConfig.SetSessionName(VODSessionImport.SessionName());
  dbImportConfig.SetDatabaseName(QStringLiteral("dbImportConfig"));
  dbImportConfig.SetDatabase(QStringLiteral("Configuration"));
  // The three source tables reach the exported folder through the import session's name and
  // database name. dbImportConfig is used only to ask the folder's catalog whether it lists a
  // DefaultDB.
  for (TVODTable* T : {&taMaster, &taItem, &taItem2}) {
    T->SetSessionName(VODSessionImport.SessionName());
    T->SetDatabaseName(dbImport.DatabaseName());
  }
  // Through dsMaster the two line tables can follow the current row of taMaster. Code that uses
  // taMaster for something else must first clear their master fields, as Merge and
  // RestoreItemCosts do.
  dsMaster.SetDataSet(&taMaster);
  for (TVODTable* T : {&taItem, &taItem2}) T->SetMasterSource(&dsMaster);
  quMetadata.SetSessionName(VODSessionImport.SessionName());
  quMetadata.SetDatabaseName(dbImport.DatabaseName());
  // These two tables belong to the company's own session, not to the import session, because rows
  // are written through them.
  taContact.SetSessionName(dm->dbKRV.SessionName());
  taContact.SetDatabaseName(dm->dbKRV.DatabaseName());
  taContact.SetTableName(QStringLiteral("contact"));
  taContact.SetIndexName(QStringLiteral("ContactDateTime"));
  taClient.SetSessionName(dm->dbKRV.SessionName());
  taClient.SetDatabaseName(dm->dbKRV.DatabaseName());
  taClient.SetTableName(QStringLiteral("client"));
  taClient.SetIndexFieldNames(QStringLiteral("MCode"));
  // The data module keeps plain pointers to both tables, so the destructor has to take them out
  // again.
  dm->OtherDataSets.push_back(&taContact);
  dm->OtherDataSets.push_back(&taClient);

  auto* Outer = new QVBoxLayout(this);
  auto* Grid = new QGridLayout;
  auto Label = [this](const char* Name) {
    auto* L = new QLabel(this);
    L->setObjectName(QString::fromLatin1(Name));
    return L;
  };
  LabelFrom = Label("LabelFrom");
  LabelFromDirectory = Label("LabelFromDirectory");
  LabelProcessing = Label("LabelProcessing");
  LabelFileName = Label("LabelFileName");
  Grid->addWidget(LabelFrom, 0, 0);
  Grid->addWidget(LabelFromDirectory, 0, 1);
  Grid->addWidget(LabelProcessing, 1, 0);
  Grid->addWidget(LabelFileName, 1, 1);
  Grid->setColumnStretch(1, 1);
  Outer->addLayout(Grid);
  ListBox1 = new QListWidget(this);
  ListBox1->setObjectName(QStringLiteral("ListBox1"));
  ListBox1->setSelectionMode(QAbstractItemView::NoSelection);
  ListBox1->setMinimumSize(460, 260);
  Outer->addWidget(ListBox1, 1);
  ProgressBar1 = new QProgressBar(this);
  ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
  ProgressBar2 = new QProgressBar(this);
  ProgressBar2->setObjectName(QStringLiteral("ProgressBar2"));
  for (QProgressBar* Bar : {ProgressBar1, ProgressBar2}) {
    Bar->setTextVisible(false);
    Outer->addWidget(Bar);
  }
  auto* Buttons = new QHBoxLayout;
  Buttons->addStretch();
  BitBtnStart = new QPushButton(this);
  BitBtnStart->setObjectName(QStringLiteral("BitBtnStart"));
  BitBtnClose = new QPushButton(this);
  BitBtnClose->setObjectName(QStringLiteral("BitBtnClose"));
  for (QPushButton* B : {BitBtnStart, BitBtnClose}) {
    B->setAutoDefault(false);
    Buttons->addWidget(B);
  }
  Outer->addLayout(Buttons);
  Connect(BitBtnStart, &QPushButton::clicked, [this] { BitBtnStartClick(); });
  Connect(BitBtnClose, &QPushButton::clicked, [this] { BitBtnCloseClick(); });
  setFont(FormFont());  // the system font of the company's settings
  TranslateControls();
}

TfmImport::~TfmImport() {
  // The source is disconnected before the modules go. FormClose may already have run; resetting an
  // empty pointer does nothing, so a second call changes nothing.
  Guarded([this] {
    DisconnectImport();
    FormClose();
  });
  // The tables are members of this window and vanish with it. Left in the list, their pointers
  // would refer to destroyed objects. remove_if keeps the other entries in their order.
  auto& Others = dm->OtherDataSets;
  Others.erase(std::remove_if(Others.begin(), Others.end(),
                              [this](TDataSet* D) { return D == &taContact || D == &taClient; }),
               Others.end());
}

void TfmImport::FormShow() {
  LabelFromDirectory->clear();
  LabelFileName->clear();
  ResetBar(ProgressBar1);
  ResetBar(ProgressBar2);
}

void TfmImport::FormClose() {
  // The till module goes last, since the tables the merge writes through need it while they exist.
  FKld.reset();
  FVnt.reset();
  FPos.reset();
}

void TfmImport::BitBtnCloseClick() { close(); }

TdmVNT& TfmImport::Vnt() {
  // A module the application already has is borrowed and stays with the application. One made here
  // belongs to the window and lives until FormClose. Kld() follows the same rule.
  if (dmVNT != nullptr) return *dmVNT;
  FVnt = std::make_unique<TdmVNT>(*dm);
  return *FVnt;
}

TdmKLD& TfmImport::Kld() {
  if (dmKLD != nullptr) return *dmKLD;
  FKld = std::make_unique<TdmKLD>(*dm);
  return *FKld;
}

TdmPOS& TfmImport::Pos() {
  // The point-of-sale edition has the application's module; a window
  // made without one takes its own, as the back office does.
  if (dmPOS == nullptr) FPos = std::make_unique<TdmPOS::TScopedInstance>(*dm);
  // Relies on the scoped instance having set dmPOS, which is why the global is returned and not
  // FPos.
  return *dmPOS;
}

void TfmImport::AddLog(const QString& Text) { ListBox1->addItem(Text); }

void TfmImport::ResetBar(QProgressBar* Bar) {
  Bar->setRange(0, 100);
  Bar->setValue(0);
}

void TfmImport::Cancelled() {
  // Only reports the cancellation. It does not stop anything, so the caller must return or rethrow
  // by itself.
  const QString Text = siLangRT1.GetText(QStringLiteral("Cancelled"));
  AddLog(Text);
  LabelFileName->setText(Text);
}

void TfmImport::DisconnectImport() {
  // Closes from the inside out: tables and query, then databases, then the session. A finished
  // merge leaves the source connected; the next start or the window's destructor disconnects it
  // through this method.
  taMaster.Close();
  taItem.Close();
  taItem2.Close();
  quMetadata.Close();
  dbImport.Close();
  dbImportConfig.Close();
  VODSessionImport.Close();
}

void TfmImport::BitBtnStartClick() {
  // Whatever way the merge ends, the bulk flags go, the rights checks come
  // back and the buttons are usable again.
  struct TFinal {
    TfmImport& W;
    ~TFinal() {
      ImportingData = false;
      dm->NoChecking = false;
      // Checks the global directly instead of calling Pos(), which would create a module merely to
      // clear its flag.
      if (IsPosEdition() && dmPOS != nullptr) dmPOS->UpdateGl = false;
      W.BitBtnStart->setEnabled(true);
      W.BitBtnClose->setEnabled(true);
      W.ResetBar(W.ProgressBar1);
    }
  } Final{*this};
  // The flags are set only after Final exists, so an exception, a refused question or a cancelled
  // dialog passes through its destructor as well. An exception from Merge still reaches the caller
  // afterwards.
  ImportingData = true;
  dm->NoChecking = true;
  BitBtnStart->setEnabled(false);
  BitBtnClose->setEnabled(false);
  Merge();
}

void TfmImport::Merge() {
  {
    QFileDialog OpenDialog1(this);
    OpenDialog1.setObjectName(QStringLiteral("OpenDialog1"));
    OpenDialog1.setOptions(QFileDialog::DontUseNativeDialog);
    OpenDialog1.setFileMode(QFileDialog::ExistingFile);
    OpenDialog1.setNameFilter(QStringLiteral("Tillmora data Files (*.VODTbl)"));
    OpenDialog1.setDefaultSuffix(QStringLiteral("VODTbl"));
    OpenDialog1.setFont(FormFont());
    // RunOpenDialog, when set, answers in place of the user and receives the prepared dialog.
    const int Answer = RunOpenDialog ? RunOpenDialog(OpenDialog1) : OpenDialog1.exec();
    if (Answer != QDialog::Accepted || OpenDialog1.selectedFiles().isEmpty()) return;
    // Only the folder of the chosen file matters. Picking stock.VODTbl or company.VODTbl in the
    // same folder starts the same merge.
    ImportPath = QFileInfo(OpenDialog1.selectedFiles().first()).absolutePath();
  }
  if (!ImportPath.endsWith(u'/')) ImportPath += u'/';
  if (siLangRT1.MessageDlg(QStringLiteral("Import"), mtInformation, {mbYes, mbNo}, {ImportPath}) != mrYes) {
    Cancelled();
    return;
  }
  LabelFromDirectory->setText(ImportPath);
  bool Opened = false;
  // EAbort passes on without a word in the log. Other errors clear the log, mark the merge as
  // cancelled and are rethrown, so the caller still learns the reason.
  try {
    Opened = OpenImportDatabase();
  } catch (const EAbort&) {
    throw;
  } catch (...) {
    // A folder written with another password or damaged beyond opening.
    ListBox1->clear();
    Cancelled();
    throw;
  }
  if (!Opened) return;

  // A second start in the same window finds the line tables as the last document step left them.
  // They are closed and released from their header here, before taMaster opens tables that have
  // nothing to do with those lines.
  taMaster.Close();
  for (TVODTable* T : {&taItem, &taItem2}) {
    T->Close();
    T->SetMasterFields({});
  }
  ListBox1->clear();
  QCoreApplication::processEvents();

  // Serves both a folder without a company table and one whose version differs. The user sees the
  // same message in both cases.
  auto Refuse = [this] {
    siLangRT1.MessageDlg(QStringLiteral("IncorrectVersion"), mtWarning, {mbOK});
    AddLog(siLangRT1.GetText(QStringLiteral("IncorrectVersion")));
    Cancelled();
  };
  if (!CompanyTableFilePresent(ImportPath)) {
    Refuse();
    return;
  }
  {
    taMaster.SetTableName(QStringLiteral("Company"));
    taMaster.Open();
    // The company table is closed at the end of this block only if it was opened here. Close does
    // that on the early returns as well.
    const bool OpenedCompany = !dm->taCompany.Active();
    if (OpenedCompany) dm->taCompany.Open();
    struct TCloseBoth {
      TfmImport& W;
      bool Company;
      ~TCloseBoth() {
        try {
          W.taMaster.Close();
          if (Company) dm->taCompany.Close();
        } catch (...) {
        }
      }
    } Close{*this, OpenedCompany};
    TDataSet& Mine = dm->taCompany;
    // StartDate is kept beyond this check: ImportOpeningBills uses it to tell opening bills from
    // those of the current year. It is this company's date, not the source's.
    StartDate = Mine.FieldByName(QStringLiteral("STARTDATE"))->AsDateTime();
    EndDate = Mine.FieldByName(QStringLiteral("ENDDATE"))->AsDateTime();
    // The versions are compared as text, so 3.1 and 3.10 count as different, and the merge is
    // refused without a choice to go on.
    if (Mine.FieldByName(QStringLiteral("VER"))->AsString() != taMaster.FieldByName(QStringLiteral("Ver"))->AsString()) {
      Refuse();
      return;
    }
    // The period is compared only when this program file is present. Unlike a different version, a
    // different period is a question: with 2017 in the folder and 2018 here, Yes continues and
    // anything else cancels.
    if (ProgramFilePresent(QStringLiteral("krv"))) {
      const TDateTime FromStart = taMaster.FieldByName(QStringLiteral("StartDate"))->AsDateTime();
      const TDateTime FromEnd = taMaster.FieldByName(QStringLiteral("EndDate"))->AsDateTime();
      if (double(FromStart) != double(StartDate) || double(FromEnd) != double(EndDate)) {
        TMessageRequest Ask;
        Ask.Key = QStringLiteral("IncorrectPeriod");
        Ask.Text = siLangRT1.GetText(QStringLiteral("IncorrectPeriod")) + u'\r' +
                   siLangRT1.GetText(QStringLiteral("ImportPeriod")) + ShortDateText(FromStart) +
                   QStringLiteral(" - ") + ShortDateText(FromEnd) + u'\r' +
                   siLangRT1.GetText(QStringLiteral("CurrentPeriod")) + ShortDateText(StartDate) +
                   QStringLiteral(" - ") + ShortDateText(EndDate) + u'\r' +
                   siLangRT1.GetText(QStringLiteral("Continue"));
        Ask.Type = mtWarning;
        Ask.Buttons = {mbYes, mbNo};
        Ask.Language = siLangRT1.ActiveLanguage();
        if (MessageService().Show(Ask) != mrYes) {
          Cancelled();
          return;
        }
      }
    }
  }

  // A damaged or foreign source is found out here, before the first step
  // writes, not halfway through the merge.
  try {
    CheckSource();
  } catch (const EAbort&) {
    throw;
  } catch (...) {
    Cancelled();
    throw;
  }

  // These belong to one run. Without the reset, a second merge in the same window would report 3
  // skipped documents as 6, and item codes left from the first run would make RestoreItemCosts
  // overwrite the costs of items the second did not touch.
  Skipped = 0;
  FKnown.clear();
  FMergedItems.clear();
  // This local hides the method of the same name, so the module has to be reached as this->Pos()
  // further down.
  const bool Pos = IsPosEdition();
  RunSteps(1, 19);
  // In the till's edition accounts are posted only while UpdateGl is set;
  // the back office posts them always.
  if (Pos) this->Pos().UpdateGl = true;
  RunSteps(20, 24);
  if (ProgramFilePresent(QStringLiteral("qvs")) || Pos) RunSteps(25, 26);
  if (Pos) this->Pos().UpdateGl = true;
  RunSteps(27, 29);
  if (Pos) this->Pos().UpdateGl = false;
  RestoreItemCosts();
  // One word for all the documents left out, the log listing each; no
  // transaction is held by now.
  if (Skipped > 0) {
    // The summary is logged before the box opens, so it can already be read behind it. The finish
    // line comes after the box is answered and is the last line of a completed merge.
    AddLog(siLangRT1.Format(QStringLiteral("Skipped"), {QString::number(Skipped)}));
    siLangRT1.MessageDlg(QStringLiteral("Skipped"), mtWarning, {mbOK}, {QString::number(Skipped)});
  }
  const QString Done = siLangRT1.GetText(QStringLiteral("Finish"));
  AddLog(Done);
  LabelFileName->setText(Done);
}

namespace {

// The steps this installation runs, by the same rules as the merge.
bool StepRuns(int Number) {
  // Must agree with the condition before RunSteps(25, 26) in Merge. If only one of them changed,
  // the till's tables could be merged unchecked, or a folder could be refused over tables that are
  // not going to be merged.
  const bool Pos = IsPosEdition();
  if (Number == 25 || Number == 26) return Pos || ProgramFilePresent(QStringLiteral("qvs"));
  return true;
}

}  // namespace

void TfmImport::RunSteps(int From, int To) {
  // Both ends are included: 20 to 24 runs five steps. A step that throws ends the merge here.
  // Master steps commit one by one, so if stock (11) fails, clients (8) stay merged, and a later
  // merge finds them by their keys.
  for (const TMergeStep& Step : MergeSteps()) {
    if (Step.Number < From || Step.Number > To || Step.Run == nullptr) continue;
    Step.Run(*this);
  }
}

void TfmImport::CheckSource() {
  for (const TMergeStep& Step : MergeSteps()) {
    if (Step.Check == nullptr || Step.Run == nullptr || !StepRuns(Step.Number)) continue;
    // A step is checked only when its listed tables are all there; a folder without one of them is
    // not refused for that. Once one is missing, the remaining names are not looked up.
    bool All = true;
    for (const char16_t* Source : Step.Sources) All = All && TableExists(U(Source));
    if (All) Step.Check(*this);
  }
}

// Extra names further source fields to check, and LocalNames gives their local names by position.
// Where LocalNames is shorter, the source name serves for both: Extra A and B with LocalNames X
// checks A against X and B against B.
void TfmImport::CheckSourceTable(const QString& Source, TDataSet& Local, const QStringList& Extra,
                                 const QStringList& LocalNames) {
  // The fields the step reads: its member's, or the opening bills'.
  std::vector<std::pair<QString, QString>> Pairs;
  bool Found = false;
  for (const TMergeMember& M : MergeMembers())
    if (U(M.OpenAs != nullptr ? M.OpenAs : M.Source).compare(Source, Qt::CaseInsensitive) == 0) {
      Pairs = FieldsOf(M);
      // A member without a field list has its unit code copied by name in ImportTable, so that
      // field is added here by hand.
      if (M.Fields == nullptr) Pairs.emplace_back(QStringLiteral("UnitCODE"), QStringLiteral("UNITCODE"));
      Found = true;
    }
  if (!Found && Source.compare(QStringLiteral("invunpay"), Qt::CaseInsensitive) == 0) {
    Pairs.emplace_back(QStringLiteral("BillNo"), QStringLiteral("BillNo"));
    for (const QString& F : U(kOpeningBillFields).split(u';', Qt::SkipEmptyParts)) Pairs.emplace_back(F, F);
  }
  for (int I = 0; I < Extra.size(); ++I) Pairs.emplace_back(Extra[I], I < LocalNames.size() ? LocalNames[I] : Extra[I]);

  taMaster.Close();
  try {
    TVODQuery Verify;
    Verify.SetSessionName(VODSessionImport.SessionName());
    Verify.SetDatabaseName(dbImport.DatabaseName());
    // The name is quoted as an identifier, so that a table name which is also an SQL word still
    // works in the statement.
    Verify.SetSQLText(QStringLiteral("VERIFY TABLE ") +
                      QString::fromStdU16String(QuoteIdentifier(Source.toStdU16String())));
    Verify.ExecSQL();
    const bool Damaged = Verify.ExecutionResult();
    Verify.Close();
    if (Damaged) throw Exception(siLangRT1.Format(QStringLiteral("SourceDamaged"), {Source}).toStdU16String());
    taMaster.SetTableName(Source);
    taMaster.Open();
  } catch (const EAbort&) {
    throw;
  } catch (const Exception& E) {
    taMaster.Close();
    // The damage exception thrown above is caught here too. Its message already starts with this
    // text and is kept as it is. Any other message, such as one from a failed open, is put on a
    // second line under the text naming the table.
    const QString Text = siLangRT1.Format(QStringLiteral("SourceDamaged"), {Source});
    const QString Why = QString::fromStdU16String(E.Message());
    throw Exception((Why.startsWith(Text) ? Why : Text + u'\n' + Why).toStdU16String());
  }
  // Opened is worked out before the local table is touched, so a table that was already open stays
  // open. The destructor swallows errors because it may run while a field error is on its way out.
  struct TClose {
    TfmImport& W;
    TDataSet& Local;
    bool Opened;
    ~TClose() {
      try {
        W.taMaster.Close();
        if (Opened) Local.Close();
      } catch (...) {
      }
    }
  } Close{*this, Local, !Local.Active()};
  if (Close.Opened) Local.Open();
  for (const auto& [SourceName, LocalName] : Pairs) {
    // FindField gives null for a missing field, so a missing field and an unsuitable type end in
    // the same message with the field and table named.
    const TField* S = taMaster.FindField(SourceName);
    const TField* L = Local.FindField(LocalName);
    if (S == nullptr || L == nullptr || !Takes(L, S))
      throw Exception(siLangRT1.Format(QStringLiteral("SourceField"), {SourceName, Source}).toStdU16String());
  }
}

bool TfmImport::TableExists(const QString& Name) {
  // The same query also reads the folder's configuration database in OpenImportDatabase, so it is
  // closed and pointed back at the source tables on each call.
  quMetadata.Close();
  quMetadata.SetDatabaseName(dbImport.DatabaseName());
  quMetadata.SetSQLText(QStringLiteral("SELECT * FROM Information.Tables WHERE Name = ") +
                        TVODEngine::QuotedSQLStr(Name));
  quMetadata.SetRequestSensitive(true);
  quMetadata.Open();
  const bool Found = !quMetadata.IsEmpty();
  quMetadata.Close();
  return Found;
}

bool TfmImport::OpenImportDatabase() {
  // Disconnecting first lets the session take new paths when a second merge uses another folder.
  // The order then matters: session, configuration database, the look into its catalog, and only
  // then the data.
  DisconnectImport();
  VODSessionImport.SetLocalTempTablesPath(TempPath);
  VODSessionImport.SetLocalConfigPath(ImportPath);
  VODSessionImport.Open();
  dbImportConfig.Open();
  quMetadata.Close();
  quMetadata.SetDatabaseName(dbImportConfig.DatabaseName());
  quMetadata.SetSQLText(QStringLiteral("SELECT * FROM Databases WHERE Name = 'DefaultDB'"));
  quMetadata.SetRequestSensitive(true);
  quMetadata.Open();
  const int Listed = quMetadata.RecordCount();
  quMetadata.Close();
  quMetadata.SetDatabaseName(dbImport.DatabaseName());
  // False means that the folder's catalog has no such database. Merge then returns without running
  // any step.
  if (Listed == 0) return false;
  dbImport.Open();
  return dbImport.Connected();
}

void TfmImport::ImportTable(const TMergeMember& Member) {
  const QString Source = U(Member.Source);
  // A table the folder lacks is passed over before the frame exists, so the log does not even show
  // its heading. A table that is there but empty logs its heading and two zero counts.
  if (!TableExists(Source)) return;
  TMergeStepFrame Frame(*this, Member.HeadingKey);
  TDataSet& Local = *Member.Local(*this);
  // The class file holds four lookup lists; the merge takes them all and
  // gives the list its filter back however the step ends.
  struct TFilterBack {
    TDataSet* Table = nullptr;
    ~TFilterBack() {
      if (Table == nullptr) return;
      try {
        Table->SetFiltered(true);
      } catch (...) {
      }
    }
  } FilterBack;
  if (Member.Step == 2) {
    // Locate does not find rows that a filter hides. With the filter on, classes of the other
    // lists would be taken for new and appended again.
    Local.SetFiltered(false);
    FilterBack.Table = &Local;
  }
  // The same reason applies to clients: a filtered table would hide existing codes from Locate. It
  // is closed first and opened again by the frame.
  if (Member.Step == 8 && Local.Filtered()) {
    Local.Close();
    Local.SetFiltered(false);
  }
  for (auto Extra : Member.Extra) Frame.Open(*Extra(*this));
  Frame.Open(Local);
  Frame.OpenSource(U(Member.OpenAs != nullptr ? Member.OpenAs : Member.Source));

  QStringList LocalKeys;
  for (const TMergeField& K : Member.Key) LocalKeys << U(K.Local);
  // Gives the names as Locate wants them, for example MCODE;STOCKCODE for the last prices. The
  // values built in the loop follow the same order.
  const QString KeyFields = LocalKeys.join(u';');
  // The transaction must be on the database that holds the member's table; in the list above only
  // the chart of accounts sets OnUno.
  TVODDatabase& Db = Member.OnUno ? dm->dbUNO : dm->dbKRV;
  std::optional<TOwnTransaction> Transaction;
  if (!taMaster.IsEmpty()) {
    Transaction.emplace(Db);
    taMaster.First();
    Frame.Start(taMaster.RecordCount());
  }
  const QString Fields = Member.Fields != nullptr ? U(Member.Fields) : QString();
  TField* LocalStamp = StampOf(Local);
  TField* SourceStamp = StampOf(taMaster);
  while (!taMaster.Eof()) {
    Frame.Row();
    const TField* First = taMaster.FieldByName(U(Member.Key.front().Source));
    // Only the first key field decides. The last prices do not set SkipEmptyKey, so their rows are
    // merged even when MCODE is empty.
    if (!(Member.SkipEmptyKey && First->AsString().isEmpty())) {
      Variant Key;
      if (Member.Key.size() == 1) {
        Key = First->AsVariant();
      } else {
        Variant::Array Values;
        for (const TMergeField& K : Member.Key) Values.push_back(taMaster.FieldByName(U(K.Source))->AsVariant());
        Key = Variant(std::move(Values));
      }
      // There are three outcomes. A row with an older stamp goes into edit, a missing one is
      // appended, and one that is as new or newer stays in browse state, so the Editing test below
      // passes over it.
      if (Local.Locate(KeyFields, Key, {})) {
        if (LocalIsOlder(LocalStamp, SourceStamp)) {
          Local.Edit();
          ++Frame.Modified;
        }
      } else {
        Local.Append();
        // The contact log's date and time come with the copied fields.
        const size_t Written = Member.Step == 10 ? 1 : Member.Key.size();
        for (size_t I = 0; I < Written; ++I)
          Local.FieldByName(U(Member.Key[I].Local))
              ->SetAsString(taMaster.FieldByName(U(Member.Key[I].Source))->AsString());
        // Opening and current values are written only here, for an added row. A replaced row keeps
        // the balances this company already has.
        for (const TMergeField& N : Member.NewRow)
          Local.FieldByName(U(N.Local))->SetAsVariant(taMaster.FieldByName(U(N.Source))->AsVariant());
        ++Frame.New;
      }
      if (Editing(Local)) {
        // Added and replaced items are both remembered, because in both cases the copied fields
        // brought the source's purchase prices. RestoreItemCosts works from this set.
        if (Member.Step == 11) FMergedItems.insert(First->AsString());
        if (Member.Fields != nullptr)
          Local.SetFieldValues(Fields, taMaster.FieldValues(Fields));
        else
          Local.FieldByName(QStringLiteral("UNITCODE"))
              ->SetAsString(taMaster.FieldByName(QStringLiteral("UnitCODE"))->AsString());
        Local.Post();
      }
    }
    taMaster.Next();
  }
  // The commit comes before the counts are logged. If a row fails, neither happens and the whole
  // table is left as it was.
  if (Transaction) Transaction->Commit();
  Frame.Finish();
}

// An item the stock step added or replaced took the source's average and
// last purchase price, which already count the source's purchases; the
// merged documents then post those purchases here again and move both a
// second time. The source's values are the item's once the documents are
// in, as they are at the source: so they are put back, in one transaction.
void TfmImport::RestoreItemCosts() {
  // Without an added or replaced item there is nothing to put back, and the stock table is not
  // even opened.
  if (FMergedItems.empty() || !TableExists(QStringLiteral("Stock"))) return;
  struct TClose {
    TfmImport& W;
    bool Opened;
    ~TClose() {
      try {
        W.taMaster.Close();
        if (Opened) dm->taStock.Close();
      } catch (...) {
        // A destructor must not throw, so a failed close is noted here instead of being passed on.
        NoteDroppedError("TfmImport::RestoreItemCosts");
      }
    }
  } Close{*this, !dm->taStock.Active()};
  if (Close.Opened) dm->taStock.Open();
  // The documents' lines no longer follow the source rows.
  for (TVODTable* T : {&taItem, &taItem2}) {
    T->Close();
    T->SetMasterFields({});
  }
  taMaster.Close();
  taMaster.SetTableName(QStringLiteral("Stock"));
  taMaster.Open();
  static const QString Costs = QStringLiteral("SPURPRICE;AVAGEPURPRICE");
  TOwnTransaction Transaction(dm->dbKRV);
  for (taMaster.First(); !taMaster.Eof(); taMaster.Next()) {
    const QString Code = taMaster.FieldByName(QStringLiteral("StockCODE"))->AsString();
    // Items this merge neither added nor replaced keep the costs that the posted purchases gave
    // them here; the source's values are not theirs.
    if (FMergedItems.count(Code) == 0) continue;
    if (!dm->taStock.Locate(QStringLiteral("StockCode"), Variant(Code.toStdU16String()), {})) continue;
    bool Same = true;
    for (const QString& F : Costs.split(u';'))
      Same = Same && dm->taStock.FieldByName(F)->AsFloat() == taMaster.FieldByName(F)->AsFloat();
    // Rows that already agree are not posted. If the source has an average of 2.50 and posting
    // moved the local one to 2.80, it goes back to 2.50; if it is still 2.50, and the last price
    // matches too, the row is left alone.
    if (Same) continue;
    dm->taStock.Edit();
    dm->taStock.SetFieldValues(Costs, taMaster.FieldValues(Costs));
    dm->taStock.Post();
  }
  Transaction.Commit();
}

// Takes only bills dated strictly before this company's StartDate. With a year starting on 1
// January 2018, a bill of 31 December 2017 is merged here, and one of 1 January is left to the
// document steps.
void TfmImport::ImportOpeningBills() {
  if (!TableExists(QStringLiteral("invunpay"))) return;
  TMergeStepFrame Frame(*this, "Aropen");
  Frame.OpenSource(QStringLiteral("invunpay"));
  TDataSet& Bills = dm->taUnpayInv;
  if (!taMaster.IsEmpty()) {
    Frame.Open(Bills);
    std::optional<TOwnTransaction> Transaction;
    Transaction.emplace(dm->dbKRV);
    taMaster.First();
    Frame.Open(dm->taUNo);
    Frame.Start(taMaster.RecordCount());
    const QString Fields = U(kOpeningBillFields);
    TField* LocalStamp = StampOf(Bills);
    TField* SourceStamp = StampOf(taMaster);
    while (!taMaster.Eof()) {
      Frame.Row();
      // Bills of the year's own dates come with their documents.
      if (double(taMaster.FieldByName(QStringLiteral("BillDate"))->AsDateTime()) < double(StartDate)) {
        const QString BillNo = taMaster.FieldByName(QStringLiteral("BillNo"))->AsString();
        // A bill already here is compared by stamp and does not go through the number check, since
        // it holds its own number.
        if (Bills.Locate(QStringLiteral("BillNo"), Variant(BillNo.toStdU16String()), {})) {
          if (LocalIsOlder(LocalStamp, SourceStamp)) {
            Bills.Edit();
            ++Frame.Modified;
          }
        } else {
          // The check gives back the number asked for when it is free, and a different one when it
          // is taken. Only an unchanged number lets the bill in, so a merged bill never appears
          // under another number.
          const QString Registered = dm->CheckBillNo(BillNo, BillNo, QStringLiteral("OB"));
          if (Registered == BillNo) {
            Bills.Append();
            Bills.FieldByName(QStringLiteral("BillNo"))->SetAsString(BillNo);
            ++Frame.New;
          } else {
            // Another document holds the number: the bill stays out and
            // the number the check put aside goes back.
            dm->DeleteBillNo(Registered);
            AddLog(siLangRT1.Format(QStringLiteral("DupNoRecord"), {BillNo}));
          }
        }
        // True after either branch, edit or append. Bills that are current here or whose number is
        // taken fall through unwritten.
        if (Editing(Bills)) {
          Bills.SetFieldValues(Fields, taMaster.FieldValues(Fields));
          Bills.Post();
        }
      }
      taMaster.Next();
    }
    // The openings are brought in line inside the bills' own transaction:
    // were they a unit of their own, a failure between the two would leave
    // the bills merged and the openings stale, and a second merge, finding
    // no bill to change, would never recalculate them.
    if (Frame.Modified + Frame.New > 0) RecalClientOpening();
    Transaction->Commit();
  }
  Frame.Finish();
}

// Sets each client's opening balance to what its opening bills leave unpaid. Bills of 100 with 30
// paid and 50 with nothing paid give 70 + 50 = 120. Clients without such bills are not visited and
// keep their balance. The data module's two search queries are borrowed and closed at the end, so
// a caller must not expect to find its own results in them.
void TfmImport::RecalClientOpening() {
  struct TCloseAll {
    TfmImport& W;
    ~TCloseAll() {
      try {
        dm->quSearch.Close();
        dm->quSearch2.Close();
        W.taClient.Close();
        W.ProgressBar1->setValue(0);
      } catch (...) {
      }
    }
  } CloseAll{*this};
  taClient.Open();
  TOwnTransaction Transaction(dm->dbKRV);
  TVODQuery& Customers = dm->quSearch2;
  TVODQuery& Balances = dm->quSearch;
  Customers.Close();
  // There is no condition on the kind of client, so vendors with opening bills are recalculated
  // along with customers.
  Customers.SetSQLText(QStringLiteral("Select * from Client where MCode in (Select MCode from invunpay where source=") +
                       QStringLiteral("'OB'") + QStringLiteral(") order by MCode;"));
  Customers.Open();
  if (!Customers.IsEmpty()) {
    Balances.Close();
    Balances.SetSQLText(QStringLiteral("Select MCode, Sum(ItemTotal-OPaid) as Balance from invunpay where source=") +
                        QStringLiteral("'OB'") + QStringLiteral(" Group by MCode order by MCode;"));
    Balances.Open();
    ProgressBar1->setRange(0, std::max(Customers.RecordCount(), 1));
    ProgressBar1->setValue(0);
    for (Customers.First(); !Customers.Eof(); Customers.Next()) {
      PaintProgress(ProgressBar1, ProgressBar1->value() + 1);
      QCoreApplication::processEvents();
      const Variant Code = Customers.FieldByName(QStringLiteral("MCode"))->AsVariant();
      if (!Balances.Locate(QStringLiteral("MCode"), Code, {})) continue;
      const double Balance = Balances.FieldByName(QStringLiteral("Balance"))->AsFloat();
      // An unchanged balance is not posted. Rows are read through the query and changed through
      // the window's own client table, so the loop does not move the data module's client table.
      if (Balance == Customers.FieldByName(QStringLiteral("OPENINGBAL"))->AsFloat()) continue;
      if (!taClient.Locate(QStringLiteral("MCode"), Code, {})) continue;
      taClient.Edit();
      taClient.FieldByName(QStringLiteral("OPENINGBAL"))->SetAsFloat(Balance);
      taClient.Post();
    }
  }
  Transaction.Commit();
}

void RegisterMergeImportCommand() {
  // The command is looked up by this string, so it has to stay the same as the name the menu uses.
  CommandDispatcher().Register(QStringLiteral("ImportDatafromotherCompanyLocation1"),
                               [](TMainFormBase&, const TMenuEntry&) { ShowModalForm<TfmImport>(); });
}
