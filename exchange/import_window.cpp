/*
 * Lets the user choose one of sixteen master files and fills it from an outside file through a
 * wizard dialog. The index in the combo box picks a row of kTargets, which supplies the table, its
 * key field and the key of its display text. Start loads the wizard's texts, sets dm->NoChecking
 * and calls Run, which opens the tables, lends the wizard a transaction factory and a lookup
 * source, and lists the resulting counts. Clients and vendors go through two table objects of the
 * window itself, whose events fill in defaults; the window enters them in dm->OtherDataSets and
 * removes them again in its destructor.
 */
#include "exchange/import_window.h"

#include <QComboBox>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <map>

#include "core/base/app_globals.h"
#include "core/base/command_registry.h"
#include "core/base/program_environment.h"
#include "core/company/data_module.h"
#include "core/company/own_transaction.h"
#include "engine/components/query.h"
#include "exchange/exchange_texts.h"
#include "exchange/import_wizard_expression.h"
#include "platform/data/fields.h"
#include "platform/ui/busy_cursor.h"
#include "platform/ui/form_font.h"

namespace {

// The result is used without a null check all over this code, so the name must be a field of the
// open table.
TField* F(const TDataSet* D, const char* Name) { return D->FieldByName(QString::fromLatin1(Name)); }

// The sixteen target files, in the order of the list.
struct TTarget {
  // A function rather than a pointer, because dm is set up at run time and taClient and taVendor
  // exist once per window. Run calls it at the moment the table is needed.
  TVODTable* (*Table)(TfmImportw&);
  // The field handed to the wizard as KeyFieldNames.
  const char* Key;
  // A key into the window's text table, used both for the entry in the combo box and for the
  // heading of the run's list.
  const char* LogKey;
  bool Balances;  // the chart of accounts: its balance rows and the periods too
};

// The order matters: the combo box is filled from this array and its index is used to subscript
// it. Index 2, for example, is the vendor row. A new target therefore needs nothing else to be
// selectable, but moving a row moves its entry too.
const TTarget kTargets[] = {
    {[](TfmImportw&) { return &dm->taAcChart; }, "AcCode", "ACChart", true},
    {[](TfmImportw& W) { return &W.taClient; }, "MCode", "Client", false},
    {[](TfmImportw& W) { return &W.taVendor; }, "MCode", "Vendor", false},
    {[](TfmImportw&) { return &dm->taStock; }, "StockCode", "Stock", false},
    {[](TfmImportw&) { return &dm->taStaff; }, "StaffCode", "Staff", false},
    {[](TfmImportw&) { return &dm->taCurrency; }, "CurCode", "Currency", false},
    {[](TfmImportw&) { return &dm->taMethods; }, "MCode", "Methods", false},
    {[](TfmImportw&) { return &dm->taClass; }, "MCode", "Class", false},
    {[](TfmImportw&) { return &dm->taCreditStatus; }, "MCode", "CreditStatus", false},
    {[](TfmImportw&) { return &dm->taShipVia; }, "MCode", "ShipVia", false},
    {[](TfmImportw&) { return &dm->taDistrict; }, "MCode", "District", false},
    {[](TfmImportw&) { return &dm->taUnit; }, "UnitCode", "Unit", false},
    {[](TfmImportw&) { return &dm->taJob; }, "MCode", "Job", false},
    {[](TfmImportw&) { return &dm->taTax; }, "TaxCode", "Tax", false},
    {[](TfmImportw&) { return &dm->taRemark; }, "MCode", "Remark", false},
    {[](TfmImportw&) { return &dm->taVIP; }, "MCode", "VIP", false},
};

const QString kSeparatorLine = QStringLiteral("---------------------------------");

// The run's transaction on the company database: every row of the run, and
// what the tables' rules write with it, commits or rolls back as one.
class TRunTransaction : public TImportTransaction {
 public:
  TRunTransaction() : Transaction_(dm->dbKRV) {}
  // Just passes the call on; there is no counterpart for undoing, so a run that ends without
  // Commit is left to the TOwnTransaction member.
  void Commit() override { Transaction_.Commit(); }

 private:
  TOwnTransaction Transaction_;
};

// What the expressions' Lookup may read: the master files the import
// writes, by their own fields. The names an expression gives are matched
// against the tables' and fields' own, and only those reach the SQL; the
// value looked for is a parameter.
class TMasterLookups : public TImportLookups {
 public:
  // Gives the type without reading any data row. An unknown table or field throws EImportError,
  // the same as in Lookup.
  TFieldType FieldType(const QString& Table, const QString& Field) override { return FindField(Table, Field).second; }

  // Checks the three names first and works only with the spelling that TableName and FindField
  // give back. A prepared query is then kept per combination of table, key field and returned
  // field, so that a lookup repeated for thousands of rows merely swaps the parameter.
  Variant Lookup(const QString& Table, const QString& KeyField, const Variant& Key, const QString& ReturnField) override {
    const QString Name = TableName(Table);
    const QString Keyed = FindField(Name, KeyField).first;
    const QString Returned = FindField(Name, ReturnField).first;
    // A reference to the map's slot: the first use of a combination finds it empty and the query
    // created below is stored there directly. Differences of case or blanks in the expression
    // share one slot, since the key is made of the tables' own spellings.
    std::unique_ptr<TVODQuery>& Query = Queries_[Name + u'.' + Keyed + u'.' + Returned];
    if (!Query) {
      // The numbers follow the argument order: %1 is the returned field, %2 the table, %3 the key
      // field. For Unit looked up by UnitCode this gives SELECT "..." FROM Unit WHERE "UnitCode" =
      // :Key. The three-argument form of arg replaces in one pass, so a percent sign inside a name
      // is not taken for a further placeholder.
      Query = NewQuery(QStringLiteral("SELECT \"%1\" FROM %2 WHERE \"%3\" = :Key").arg(Returned, Name, Keyed));
      Query->Prepare();
    }
    // The cached query may still be open from the previous lookup; it has to be closed and opened
    // again for the new key to take effect.
    Query->Close();
    Query->ParamByName(QStringLiteral("Key"))->SetValue(Key);
    Query->Open();
    // No matching row and a matching row with an empty field both come back as Null, so an
    // expression cannot tell them apart. If several rows match, the first one counts.
    return Query->IsEmpty() || Query->Fields()[0]->IsNull() ? Variant::Null() : Query->Fields()[0]->AsVariant();
  }

 private:
  // The master files, as their tables are named.
  static QString TableName(const QString& Table) {
    // The list's own spelling is returned, not the caller's: " client " becomes Client. This
    // matters because the table name stands unquoted in the SQL. Vendors are read through Client
    // as well, since taVendor is opened on that same table.
    static const char* const Tables[] = {"AcChart", "Client", "Stock",  "Staff", "Currency", "Methods",
                                         "Class",   "Unit",   "Job",    "Tax",   "Remark",   "VIP"};
    for (const char* T : Tables)
      if (Table.trimmed().compare(QLatin1String(T), Qt::CaseInsensitive) == 0) return QLatin1String(T);
    // The first argument is one of the WizardKeys, the second the detail that names the rejected
    // table.
    throw EImportError(QStringLiteral("strEParseFunctionHeader"),
                       QStringLiteral("Lookup reads the master files only; \"%1\" is none of them.").arg(Table));
  }
  // Ties the query to the session and database of dm->dbKRV, the same database the run's
  // transaction is made on. The query is neither prepared nor opened here; that is up to the
  // caller.
  std::unique_ptr<TVODQuery> NewQuery(const QString& Sql) {
    auto Query = std::make_unique<TVODQuery>();
    Query->SetSessionName(dm->dbKRV.SessionName());
    Query->SetDatabaseName(dm->dbKRV.DatabaseName());
    Query->SetSQLText(Sql);
    return Query;
  }
  // A field as its table spells it, with its type.
  std::pair<QString, TFieldType> FindField(const QString& Table, const QString& Field) {
    // Lookup passes a name that is already checked, FieldType passes the raw one. Running it
    // through TableName again does no harm, as a listed name maps to itself.
    const QString Name = TableName(Table);
    auto It = Fields_.find(Name);
    if (It == Fields_.end()) {
      // The condition is false for any row, so the result is empty but still carries the table's
      // columns with their names and types.
      const std::unique_ptr<TVODQuery> Query = NewQuery(QStringLiteral("SELECT * FROM %1 WHERE 1 = 0").arg(Name));
      Query->Open();
      QHash<QString, std::pair<QString, TFieldType>> List;
      for (int I = 0; I < Query->Fields().Count(); ++I) {
        const TField* F = Query->Fields()[I];
        // Stored under the upper-case name so that the search below ignores case, with the real
        // spelling kept in the value for use between quotes in the SQL.
        List.insert(F->FieldName().toUpper(), {F->FieldName(), F->DataType()});
      }
      // Kept for as long as this object lives, which is one run of the wizard, so a table's
      // columns are read once per run at most. The list is stored only after it is complete; if
      // Open throws, the next call tries again.
      It = Fields_.emplace(Name, std::move(List)).first;
    }
    const auto Found = It->second.constFind(Field.trimmed().toUpper());
    if (Found == It->second.constEnd())
      throw EImportError(QStringLiteral("strEParseFunctionHeader"),
                         QStringLiteral("The table %1 has no field \"%2\".").arg(Name, Field));
    return *Found;
  }

  // Table name to its fields; the inner key is the upper-case field name.
  std::map<QString, QHash<QString, std::pair<QString, TFieldType>>> Fields_;
  // Prepared queries by "Table.KeyField.ReturnField", all in the spelling of the tables.
  std::map<QString, std::unique_ptr<TVODQuery>> Queries_;
};

// Opens a table for the run and closes it again afterwards, unless it was
// open before (another window of the program may be using it).
class TOpenedForRun {
 public:
  // The state is noted before Open is called; afterwards it could no longer be told whether the
  // table was open already.
  explicit TOpenedForRun(TDataSet* Table) : Table_(Table), WasOpen_(Table->Active()) {
    if (!WasOpen_) Table_->Open();
  }
  ~TOpenedForRun() {
    // Nothing to do for a table that was open beforehand, nor for one that has been closed in the
    // meantime.
    if (WasOpen_ || !Table_->Active()) return;
    try {
      // When an exception ends the run, a half-filled row may still be in edit or insert state. It
      // is dropped here rather than left pending when the table closes.
      if (Table_->State() == dsEdit || Table_->State() == dsInsert) Table_->Cancel();
      // Destructors are noexcept by default, so an exception leaving this one would end the
      // program; hence the catch for everything below.
      Table_->Close();
    } catch (...) {
      // Closing after a failed run must not hide the failure itself.
    }
  }
  TOpenedForRun(const TOpenedForRun&) = delete;
  TOpenedForRun& operator=(const TOpenedForRun&) = delete;

 private:
  // Not owned. The table must outlive this object.
  TDataSet* Table_;
  bool WasOpen_;
};

// Defaults for a new row in the client table, set before the import fills in its values, which may
// then replace them. Type goes into MTYPE and is what sets rows added as clients apart from rows
// added as vendors, as both land in the same table.
void NewParty(TDataSet* D, const char* Type) {
  F(D, "Close")->SetAsBoolean(false);
  F(D, "PAYTYPE")->SetAsString(QStringLiteral("1"));
  F(D, "MTYPE")->SetAsString(QString::fromLatin1(Type));
  F(D, "CREATEDATE")->SetAsDateTime(Today());
  for (const char* N : {"CURBAL", "CREDITBAL", "OPENINGBAL", "CREDITLTD", "SALESDISCRATE", "PURDISCRATE", "PAYDISCRATE"})
    F(D, N)->SetAsFloat(0);
  F(D, "LASTPAYDATE")->SetAsDateTime(Today());
  F(D, "LASTTRADEDATE")->SetAsDateTime(Today());
  F(D, "ISSUESTATEMENT")->SetAsBoolean(true);
  F(D, "PriceLevel")->SetAsString(QStringLiteral("S"));
  F(D, "Terms")->SetAsInteger(0);
  F(D, "ClientTaxable")->SetAsBoolean(false);
  F(D, "VendorTaxable")->SetAsBoolean(false);
}

// Runs just before a row is posted and fills only what is still missing, so a value that the
// import or NewParty has set stays. It is needed besides NewParty because rows that already
// existed never went through those defaults, and a default can be overwritten with null.
void CompleteParty(TDataSet* D) {
  for (const char* N : {"CURBAL", "CREDITBAL", "OPENINGBAL", "CREDITLTD", "PAYDISCRATE", "SALESDISCRATE"})
    if (F(D, N)->IsNull()) F(D, N)->SetAsFloat(0);
  if (F(D, "Terms")->IsNull()) F(D, "Terms")->SetAsInteger(0);
  // UserId and the current time are entered only where the row has no value of its own; an
  // imported ModifiedBy or ModifiedDate is kept.
  if (F(D, "ModifiedBy")->AsString().isEmpty()) F(D, "ModifiedBy")->SetAsString(UserId);
  if (F(D, "ModifiedDate")->IsNull()) F(D, "ModifiedDate")->SetAsDateTime(Now());
}

}  // namespace

// The keys of the texts that the wizard is given. Each string serves twice in LoadWizardStrings,
// as the key looked up in siLangRT1 and as the key in the wizard's Texts, so a change of spelling
// here, even of an odd one, changes both.
const QStringList& TfmImportw::WizardKeys() {
// Built on the first call and shared from then on, so the returned reference stays valid for the
// life of the program.
static const QStringList keys = {
    QStringLiteral("strMappingsNotDefined"), QStringLiteral("strPropertyError"),
    QStringLiteral("strImportFinished"), QStringLiteral("strImportError"), QStringLiteral("strImportOk"),
    QStringLiteral("strFileCreateError"), QStringLiteral("strFilePrompt"),
    QStringLiteral("strDeleteSpecPrompt"), QStringLiteral("strReading"), QStringLiteral("strImporting"),
    QStringLiteral("strLoadError"), QStringLiteral("strSetupDlgCaption"), QStringLiteral("strBtnOk"),
    QStringLiteral("strBtnCancel"), QStringLiteral("strBtnBack"), QStringLiteral("strBtnNext"),
    QStringLiteral("strExecute"), QStringLiteral("strPreview"), QStringLiteral("strBtnPause"),
    QStringLiteral("strBtnContinue"), QStringLiteral("strImportCanceled"),
    QStringLiteral("strSMIWizardCaption"), QStringLiteral("strStepDisplay"), QStringLiteral("strWizardAbort"),
    QStringLiteral("strImportStart"), QStringLiteral("strLblStep1"), QStringLiteral("strLblStep2"),
    QStringLiteral("strLblStep3"), QStringLiteral("strLblStep3XML"), QStringLiteral("strLblStep3Outlook"),
    QStringLiteral("strLblStep4"), QStringLiteral("strLblStep5A"), QStringLiteral("strLblStep5B"),
    QStringLiteral("strLblStep5B1"), QStringLiteral("strLblStep5B2"), QStringLiteral("strLblStep5B3"),
    QStringLiteral("strLblStep6"), QStringLiteral("strLblStep7"), QStringLiteral("strLblStep8"),
    QStringLiteral("strTableType"), QStringLiteral("strSpecs"), QStringLiteral("strSpecCaption"),
    QStringLiteral("strSpecPrompt"), QStringLiteral("strLoad"), QStringLiteral("strSave"),
    QStringLiteral("strDelete"), QStringLiteral("strClose"), QStringLiteral("strField"),
    QStringLiteral("strTextFieldName"), QStringLiteral("strSeparatorType"), QStringLiteral("strDelimiter1"),
    QStringLiteral("strDelimiter2"), QStringLiteral("strDelimiter3"), QStringLiteral("strDelimiter4"),
    QStringLiteral("strDelimiter5"), QStringLiteral("strFixed"), QStringLiteral("strText1"),
    QStringLiteral("strText2"), QStringLiteral("strRecordSeparator"), QStringLiteral("strTextQualifier"),
    QStringLiteral("strNone"), QStringLiteral("strFirstRow"), QStringLiteral("strLastRow"),
    QStringLiteral("strFieldNameRow"), QStringLiteral("strFileName"), QStringLiteral("strSaveDlgTitle"),
    QStringLiteral("strAllFiles"), QStringLiteral("strDestination"), QStringLiteral("strSource"),
    QStringLiteral("strModeCaption"), QStringLiteral("strMode1"), QStringLiteral("strMode2"),
    QStringLiteral("strMode3"), QStringLiteral("strMode4"), QStringLiteral("strMode5"),
    QStringLiteral("strMode6"), QStringLiteral("strProcessed"), QStringLiteral("strErrors"),
    QStringLiteral("strAdded"), QStringLiteral("strUpdated"), QStringLiteral("strDeleted"),
    QStringLiteral("strSkipped"), QStringLiteral("strDateNumFormat"), QStringLiteral("strMDY"),
    QStringLiteral("strDMY"), QStringLiteral("strYMD"), QStringLiteral("strYDM"), QStringLiteral("strDYM"),
    QStringLiteral("strMYD"), QStringLiteral("strDateOrder"), QStringLiteral("strDateDelimiter"),
    QStringLiteral("strTimeDelimiter"), QStringLiteral("strFourDigitYears"),
    QStringLiteral("strLeadingZerosInDate"), QStringLiteral("strDecimalSymbol"),
    QStringLiteral("strThousandSymbol"), QStringLiteral("strCurrencyString"),
    QStringLiteral("strLogicalValues"), QStringLiteral("strTrue"), QStringLiteral("strFalse"),
    QStringLiteral("strSMIFileOrigin"), QStringLiteral("strSheetName"), QStringLiteral("strTrimValues"),
    QStringLiteral("strTrim"), QStringLiteral("strTrimLeft"), QStringLiteral("strTrimRight"),
    QStringLiteral("strTableName"), QStringLiteral("strExpressionBuilder"), QStringLiteral("strEBData"),
    QStringLiteral("strEBString"), QStringLiteral("strEBNumber"), QStringLiteral("strEBBoolean"),
    QStringLiteral("strEBDateTime"), QStringLiteral("strEBVariant"), QStringLiteral("strEBDataSources"),
    QStringLiteral("strEBVariables"), QStringLiteral("strEBSysVaraiables"),
    QStringLiteral("strEBCustomVaraiables"), QStringLiteral("strEBConst"), QStringLiteral("strEBOperators"),
    QStringLiteral("strEBFunctions"), QStringLiteral("strEBAll"), QStringLiteral("strEBArithmetic"),
    QStringLiteral("strEBComparison"), QStringLiteral("strEBLogic"), QStringLiteral("strEBConversion"),
    QStringLiteral("strEBDT"), QStringLiteral("strEBMath"), QStringLiteral("strEBFlow"),
    QStringLiteral("strEBAggregate"), QStringLiteral("strEBStrCategory"), QStringLiteral("strStepHeader1"),
    QStringLiteral("strStepHeader2"), QStringLiteral("strStepHeader3"), QStringLiteral("strStepHeader3XML"),
    QStringLiteral("strStepHeader3Outlook"), QStringLiteral("strStepHeader4"),
    QStringLiteral("strStepHeader5"), QStringLiteral("strStepHeader6"), QStringLiteral("strStepHeader7"),
    QStringLiteral("strStepHeader8"), QStringLiteral("strStepHeader9"), QStringLiteral("strCustom"),
    QStringLiteral("strLoadWhen"), QStringLiteral("strSkipIf"), QStringLiteral("strDetectAutoMap"),
    QStringLiteral("strOutlookItemType"), QStringLiteral("strOutlookMailItem"),
    QStringLiteral("strOutlookAppointmentItem"), QStringLiteral("strOutlookContactItem"),
    QStringLiteral("strOutlookTaskItem"), QStringLiteral("strOutlookJournalItem"),
    QStringLiteral("strOutlookNoteItem"), QStringLiteral("strOutlookPostItem"),
    QStringLiteral("strOutlookDistributionListItem"), QStringLiteral("strOutlookLoadSubFolders"),
    QStringLiteral("strEBFalse"), QStringLiteral("strEBNULL"), QStringLiteral("strEBTrue"),
    QStringLiteral("strEBAdd"), QStringLiteral("strEBCharCode"), QStringLiteral("strEBChar"),
    QStringLiteral("strEBCHR"), QStringLiteral("strEBDateToStr"), QStringLiteral("strEBFloatToStr"),
    QStringLiteral("strEBIntToStr"), QStringLiteral("strEBVarToStr"), QStringLiteral("strEBCoalesce"),
    QStringLiteral("strEBORD"), QStringLiteral("strEBStrToDate"), QStringLiteral("strEBStrToFloat"),
    QStringLiteral("strEBStrToInt"), QStringLiteral("strEBDatePart"), QStringLiteral("strEBDay"),
    QStringLiteral("strEBGetDate"), QStringLiteral("strEBHour"), QStringLiteral("strEBMinute"),
    QStringLiteral("strEBMonth"), QStringLiteral("strEBSecond"), QStringLiteral("strEBTimePart"),
    QStringLiteral("strEBYear"), QStringLiteral("strEBAbs"), QStringLiteral("strEBExp"),
    QStringLiteral("strEBFrac"), QStringLiteral("strEBInt"), QStringLiteral("strEBLn"),
    QStringLiteral("strEBLog"), QStringLiteral("strEBBase"), QStringLiteral("strEBExponent"),
    QStringLiteral("strEBPower"), QStringLiteral("strEBRange"), QStringLiteral("strEBRandom"),
    QStringLiteral("strEBRound"), QStringLiteral("strEBSqr"), QStringLiteral("strEBSqrt"),
    QStringLiteral("strEBPercent"), QStringLiteral("strEBIIF"), QStringLiteral("strEBIsNull"),
    QStringLiteral("strEBIsAlpha:"), QStringLiteral("strEBIsNumeric"), QStringLiteral("strEBIsContain"),
    QStringLiteral("strEBIsStartsWith"), QStringLiteral("strEBIsEndsWith"), QStringLiteral("strEBAvg"),
    QStringLiteral("strEBCount"), QStringLiteral("strEBMax"), QStringLiteral("strEBMin"),
    QStringLiteral("strEBSum"), QStringLiteral("strEBLength"), QStringLiteral("strEBLower"),
    QStringLiteral("strEBPos"), QStringLiteral("strEBReplaceStr"), QStringLiteral("strEBSubString"),
    QStringLiteral("strEBPadL"), QStringLiteral("strEBPadR"), QStringLiteral("strEBTrim"),
    QStringLiteral("strEBTrimLeft"), QStringLiteral("strEBTrimRight"), QStringLiteral("strEBUpper"),
    QStringLiteral("strEBTable"), QStringLiteral("strEBLookupField"), QStringLiteral("strEBValue"),
    QStringLiteral("strEBReturnField"), QStringLiteral("strEBLookup"), QStringLiteral("strEBSourceValues"),
    QStringLiteral("strEBResultValues"), QStringLiteral("strEBSubstitute"),
    QStringLiteral("strEBSysTotalCount"), QStringLiteral("strEBSysTotalImported"),
    QStringLiteral("strEBSysTotalAdded"), QStringLiteral("strEBSysTotalDeleted"),
    QStringLiteral("strEBSysTotalUpdated"), QStringLiteral("strEBSysErrorCount"),
    QStringLiteral("strEBSysTotalSkipped"), QStringLiteral("strEBIgnoreCase"),
    QStringLiteral("strEBReplaceAll"), QStringLiteral("strEBOld"), QStringLiteral("strEBNew"),
    QStringLiteral("strEBSubStringText"), QStringLiteral("strAPCaption"), QStringLiteral("strBtnValidate"),
    QStringLiteral("strExpressionIsValid"), QStringLiteral("strShowFileHeader"),
    QStringLiteral("strWMIW_Documents"), QStringLiteral("strWMIW_Databases"),
    QStringLiteral("strWMIW_Spreadsheets"), QStringLiteral("strWMIW_Web"), QStringLiteral("strWMIW_Email"),
    QStringLiteral("strWMIW_Other"), QStringLiteral("strEFileIsEmpty"), QStringLiteral("strEFileNotExist"),
    QStringLiteral("strEInvalidPassword"), QStringLiteral("strEProtectedFile"),
    QStringLiteral("strEUnknownEncryption"), QStringLiteral("strEInvalidMemoFile"),
    QStringLiteral("strEInvalidFileFormat"), QStringLiteral("strEInvalidSignature"),
    QStringLiteral("strEDbFile123"), QStringLiteral("strESpreadsheetType"),
    QStringLiteral("strEPDBMultiRecord"), QStringLiteral("strEXLSContinueNotFound"),
    QStringLiteral("strEXLSInvalidSST"), QStringLiteral("strEXLSCMONotSupported"),
    QStringLiteral("strEOutOfMemory"), QStringLiteral("strEParseInvalidCharacter"),
    QStringLiteral("strEParseSyntax"), QStringLiteral("strEParse"), QStringLiteral("strEParseParenthesis"),
    QStringLiteral("strEParseTree"), QStringLiteral("strEParseFunction"),
    QStringLiteral("strEParseFunctionHeader"), QStringLiteral("strEParseDelimiter"),
  };
  return keys;
}

// Needs dm to exist with its database set up, as the two party tables take their session and
// database names from it. The controls are built in code and given object names, and translated
// once they all exist.
TfmImportw::TfmImportw(QWidget* parent)
    : TForm(parent, ExchangeTextTable("import_w"), QStringLiteral("fmImportw")) {
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  setFont(FormFont());  // the system font of the company's settings
  // Lies in the user's data folder, so saved import specifications belong to the user and not to
  // the company database.
  SpecificationFile = QDir(UserDataFolder()).filePath(QStringLiteral("import_specifications.ini"));
  // Two table objects on one physical table, both ordered by MCode, which is also their key in
  // kTargets. They differ in their events alone.
  for (TVODTable* T : {&taClient, &taVendor}) {
    T->SetSessionName(dm->dbKRV.SessionName());
    T->SetDatabaseName(dm->dbKRV.DatabaseName());
    T->SetTableName(QStringLiteral("client"));
    T->SetIndexFieldNames(QStringLiteral("MCode"));
  }
  // The handlers capture this, which holds because the tables are members and go away together
  // with the window.
  taClient.OnNewRecord = [this](TDataSet* D) { taClientNewRecord(D); };
  taVendor.OnNewRecord = [this](TDataSet* D) { taVendorNewRecord(D); };
  taClient.BeforePost = [this](TDataSet* D) { taClientBeforePost(D); };
  taVendor.BeforePost = [this](TDataSet* D) { taVendorBeforePost(D); };
  // Plain pointers to members of this window; the destructor has to take them out again.
  dm->OtherDataSets.push_back(&taClient);
  dm->OtherDataSets.push_back(&taVendor);

  auto* Layout = new QVBoxLayout(this);
  auto* Top = new QHBoxLayout;
  auto* Label = new QLabel(this);
  Label->setObjectName(QStringLiteral("Label1"));
  Top->addWidget(Label);
  // The position of an entry decides the target, not its text. Texts set later for another
  // language must keep the order of kTargets.
  cbFiles = new QComboBox(this);
  cbFiles->setObjectName(QStringLiteral("cbFiles"));
  cbFiles->setMinimumWidth(260);
  Top->addWidget(cbFiles, 1);
  Layout->addLayout(Top);
  // The texts follow the language through the table's "cbFiles.Items".
  for (const TTarget& T : kTargets) cbFiles->addItem(siLangRT1.GetText(QLatin1String(T.LogKey)));
  ListBox1 = new QListWidget(this);
  ListBox1->setObjectName(QStringLiteral("ListBox1"));
  ListBox1->setSelectionMode(QAbstractItemView::NoSelection);
  ListBox1->setMinimumSize(440, 260);
  Layout->addWidget(ListBox1, 1);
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
  Layout->addLayout(Buttons);
  Connect(BitBtnStart, &QPushButton::clicked, [this] { BitBtnStartClick(); });
  Connect(BitBtnClose, &QPushButton::clicked, [this] { BitBtnCloseClick(); });
  // Comes last, since the controls must exist and carry their object names before texts can be
  // given to them.
  TranslateControls();
}

// The body runs before the members are destroyed, so the shared list is cleared of both addresses
// while they are still valid. Without this dm would be left with dangling pointers. Entries of
// other windows stay in their order.
TfmImportw::~TfmImportw() {
  auto& Others = dm->OtherDataSets;
  Others.erase(std::remove_if(Others.begin(), Others.end(),
                              [this](TDataSet* D) { return D == &taClient || D == &taVendor; }),
               Others.end());
}

// Showing the window selects the first entry, the chart of accounts, whatever was chosen before.
void TfmImportw::FormShow() { cbFiles->setCurrentIndex(0); }

void TfmImportw::BitBtnCloseClick() { close(); }

// The type letter is the one difference between the two new-record handlers; the two before-post
// handlers are identical.
void TfmImportw::taClientNewRecord(TDataSet* D) { NewParty(D, "C"); }
void TfmImportw::taVendorNewRecord(TDataSet* D) { NewParty(D, "V"); }
void TfmImportw::taClientBeforePost(TDataSet* D) { CompleteParty(D); }
void TfmImportw::taVendorBeforePost(TDataSet* D) { CompleteParty(D); }

// Called at each start, so the wizard gets the texts of the language in force at that time.
void TfmImportw::LoadWizardStrings() {
  QHash<QString, QString> Texts;
  for (const QString& Key : WizardKeys()) Texts.insert(Key, siLangRT1.GetText(Key));
  // Replaces the entry the loop has just made for strLblStep5B with that text and its three
  // continuations, one per line: parts a, b, c and d become "a\nb\nc\nd". It must follow the loop,
  // which would otherwise overwrite the joined text.
  Texts.insert(QStringLiteral("strLblStep5B"), siLangRT1.GetText(QStringLiteral("strLblStep5B")) + u'\n' +
                                                   siLangRT1.GetText(QStringLiteral("strLblStep5B1")) + u'\n' +
                                                   siLangRT1.GetText(QStringLiteral("strLblStep5B2")) + u'\n' +
                                                   siLangRT1.GetText(QStringLiteral("strLblStep5B3")));
  SMIWizardDlg1.Texts = std::move(Texts);
}

// Both buttons are off while the run lasts, so it can neither be started twice nor have the window
// closed through its button.
void TfmImportw::BitBtnStartClick() {
  BitBtnStart->setEnabled(false);
  BitBtnClose->setEnabled(false);
  // Whatever way the run ends, the rights checks come back and the buttons
  // are usable again.
  struct TRestore {
    TfmImportw* W;
    ~TRestore() {
      // Set to false outright, not to an earlier value, so nothing around this call may count on
      // NoChecking staying true.
      dm->NoChecking = false;
      W->BitBtnStart->setEnabled(true);
      W->BitBtnClose->setEnabled(true);
    }
  } Restore{this};
  LoadWizardStrings();
  dm->NoChecking = true;
  Run();
}

// Works in nested scopes, and their order is the order of clean-up: first the wizard, then its
// lookups, then the target table, then periods and balances, and the company table last. An
// exception unwinds in the same order, leaving the list without a summary.
void TfmImportw::Run() {
  ListBox1->clear();
  TOpenedForRun Company(&dm->taCompany);
  const int Index = cbFiles->currentIndex();
  // An empty selection gives -1. The run then ends quietly with the list already cleared, and the
  // company table is closed again if it was opened here.
  if (Index < 0 || Index >= static_cast<int>(std::size(kTargets))) return;
  const TTarget& Target = kTargets[Index];
  TVODTable* Table = Target.Table(*this);
  // Balance rows and periods before the accounts: a new account's rule
  // needs them open.
  std::unique_ptr<TOpenedForRun> Balances, Periods;
  if (Target.Balances) {
    Balances = std::make_unique<TOpenedForRun>(&dm->taAcChartBal);
    Periods = std::make_unique<TOpenedForRun>(&dm->taPeriod);
  }
  {
    // Holds the table open until the closing message has been answered, as the summary is part of
    // the same block.
    TOpenedForRun Opened(Table);
    ListBox1->addItem(siLangRT1.GetText(QLatin1String(Target.LogKey)));
    SMIWizardDlg1.DataSet = Table;
    SMIWizardDlg1.KeyFieldNames = QLatin1String(Target.Key);
    SMIWizardDlg1.InitialDir.clear();
    SMIWizardDlg1.SourceFileName.clear();
    {
      // Must be declared before the wizard, which keeps a plain pointer to it; locals are
      // destroyed in reverse, so the wizard goes first.
      TMasterLookups Lookups;
      TfmImportWizard Wizard(this, *Table, SMIWizardDlg1.KeyFieldNames, SMIWizardDlg1.Texts);
      Wizard.SpecificationFile = SpecificationFile;
      // A factory, not a transaction: one is created when the wizard asks for it, so none is held
      // by this code while the user is still going through the steps.
      Wizard.BeginTransaction = [] { return std::make_unique<TRunTransaction>(); };
      Wizard.Lookups = &Lookups;
      Wizard.cbSpecs->addItems(ImportSpecNames(SpecificationFile));
      Wizard.cbSpecs->setCurrentText({});
      // If the hook is set, it is handed the prepared wizard in place of the modal dialog and
      // decides itself how to drive it.
      if (RunWizard)
        RunWizard(Wizard);
      else
        Wizard.exec();
      // Has to be taken over here, as the wizard is destroyed at the end of this block and the
      // summary below is written afterwards.
      SMIWizardDlg1.Statistics = Wizard.Statistics();
    }
    const TImportStatistics& S = SMIWizardDlg1.Statistics;
    ListBox1->addItem(kSeparatorLine);
    // Text and number are joined without anything in between, so the translated label must bring
    // its own separator: "Added: " and 12 give "Added: 12".
    auto Line = [&](const char* Key, int64_t Count) {
      ListBox1->addItem(siLangRT1.GetText(QLatin1String(Key)) + QString::number(Count));
    };
    switch (S.Result) {
      case TImportResult::Success:
        Line("TotalAdded", S.TotalAdded);
        Line("TotalCount", S.TotalCount);
        Line("TotalDeleted", S.TotalDeleted);
        Line("TotalImported", S.TotalImported);
        Line("TotalUpdated", S.TotalUpdated);
        ListBox1->addItem(siLangRT1.GetText(QStringLiteral("Finish")));
        siLangRT1.MessageDlg(QStringLiteral("Finish"), mtInformation, {mbOK});
        break;
      case TImportResult::Cancelled:
        ListBox1->addItem(siLangRT1.GetText(QStringLiteral("Cancelled")));
        siLangRT1.MessageDlg(QStringLiteral("Cancelled"), mtInformation, {mbOK});
        break;
      // Takes any result other than success or cancellation. It shows the error count in place of
      // the five totals.
      default:
        Line("TotalError", S.ErrorCount);
        ListBox1->addItem(siLangRT1.GetText(QStringLiteral("Failed")));
        siLangRT1.MessageDlg(QStringLiteral("Failed"), mtInformation, {mbOK});
    }
    ListBox1->addItem(kSeparatorLine);
    ListBox1->addItem(QString());
  }
}

// Ties the window to the command name ImportDatafromOtherFormat1. The handler ignores both
// arguments, so the window opens the same way wherever the command comes from. Until this has been
// called, the name is not registered by this code.
void RegisterImportWCommand() {
  CommandDispatcher().Register(QStringLiteral("ImportDatafromOtherFormat1"),
                               [](TMainFormBase&, const TMenuEntry&) { ShowModalForm<TfmImportw>(); });
}
