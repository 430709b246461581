// The rules of the company record, the tax codes and the preferences
// record: their new-row values, rights, stamps, and what follows a save
// (the company's tax settings reach the program's globals, the
// preferences' masks reach every data module).
#include "core/base/field_masks.h"
#include "core/base/app_globals.h"
#include "core/company/data_module.h"
#include "platform/data/fields.h"
#include "platform/lang/message_service.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/exception.h"

namespace {

// The taTax handlers test this right and the taDefault handlers the one below it; each new, edit
// or delete check passes the number on.
constexpr double kTaxRight = 28000;
constexpr double kPreferencesRight = 28400;

QString Str(TDataSet* D, const char* Name) { return D->FieldByName(QString::fromLatin1(Name))->AsString(); }
void SetStr(TDataSet* D, const char* Name, const QString& Value) {
  D->FieldByName(QString::fromLatin1(Name))->SetAsString(Value);
}
void SetBool(TDataSet* D, const char* Name, bool Value) { D->FieldByName(QString::fromLatin1(Name))->SetAsBoolean(Value); }
void SetNum(TDataSet* D, const char* Name, double Value) { D->FieldByName(QString::fromLatin1(Name))->SetAsFloat(Value); }
// While either global is set, rows come from the program and not from a user's typing, so most
// handlers skip their rights checks and stamps. Adding a tax code is the exception:
// taTaxBeforeInsert does not ask this.
bool Bulk() { return InsertingItemLine || ImportingData; }
// The cast is not checked at run time, so D must really be a TVODTable.
void Flush(TDataSet* D) { static_cast<TVODTable*>(D)->FlushBuffers(); }

// Does not return: Abort leaves by an exception, which stops the insert, edit, delete or post that
// raised the event. Callers rely on this and go on without a return of their own.
void Refuse(Tdm& Dm, const char* Key) {
  Dm.Texts().MessageDlg(QString::fromLatin1(Key), mtWarning, {mbOK});
  Abort();
}

// The samples show their mask at once; an empty mask shows the default
// that the fields then take.
void ShowSampleFormats(TDataSet* D) {
  // One mask serves both the positive and the negative sample, so the user sees both of its
  // halves.
  const QString Price = UnitPriceMasks(Str(D, "UnitPriceMask")).Display;
  const QString Qty = QtyMasks(Str(D, "QtyMask")).Display;
  D->FieldByName(QStringLiteral("UnitPriceSamp"))->SetDisplayFormat(Price);
  D->FieldByName(QStringLiteral("UnitPriceNSamp"))->SetDisplayFormat(Price);
  D->FieldByName(QStringLiteral("QtyMaskSamp"))->SetDisplayFormat(Qty);
  D->FieldByName(QStringLiteral("QtyMaskNSamp"))->SetDisplayFormat(Qty);
}

}  // namespace

// Must run before the tables are opened, since a table already open would have missed its
// AfterOpen handler. The lambdas hold this, so the module has to outlive any use of these events.
void Tdm::SetupCompanyRules() {
  taCompany.Name = QStringLiteral("taCompany");
  taCompany.SetIndexFieldNames(QStringLiteral("COCODE"));
  taCompany.OnNewRecord = [this](TDataSet* D) { taCompanyNewRecord(D); };
  taCompany.AfterOpen = [this](TDataSet* D) { taCompanyAfterOpen(D); };
  taCompany.AfterPost = [this](TDataSet* D) { taCompanyAfterPost(D); };
  taTax.OnNewRecord = [this](TDataSet* D) { taTaxNewRecord(D); };
  taTax.AfterOpen = [](TDataSet* D) {
    TField* Rate = D->FieldByName(QStringLiteral("TaxRate"));
    // Both formats give two to four decimals. The edit format leaves out the thousands comma and
    // the percent sign, so the user edits a plain number.
    Rate->SetDisplayFormat(QStringLiteral("#,0.00##%"));
    Rate->SetEditFormat(QStringLiteral("#0.00##"));
  };
  taTax.BeforeInsert = [this](TDataSet* D) { taTaxBeforeInsert(D); };
  taTax.BeforeEdit = [this](TDataSet* D) { taTaxBeforeEdit(D); };
  taTax.BeforeDelete = [this](TDataSet* D) { taTaxBeforeDelete(D); };
  taTax.BeforePost = [this](TDataSet* D) { taTaxBeforePost(D); };
  taDefault.Name = QStringLiteral("taDefault");
  taDefault.SetIndexFieldNames(QStringLiteral("CoCode"));
  taDefault.OnNewRecord = [this](TDataSet* D) { taDefaultNewRecord(D); };
  taDefault.AfterOpen = [this](TDataSet* D) { taDefaultAfterOpen(D); };
  taDefault.BeforeInsert = [this](TDataSet* D) { taDefaultBeforeInsert(D); };
  taDefault.BeforeEdit = [this](TDataSet* D) { taDefaultBeforeEdit(D); };
  taDefault.BeforeDelete = [this](TDataSet* D) { taDefaultBeforeDelete(D); };
  taDefault.BeforePost = [this](TDataSet* D) { taDefaultBeforePost(D); };
  taDefault.AfterPost = [this](TDataSet* D) { taDefaultAfterPost(D); };
  taDefault.BeforeClose = [this](TDataSet* D) { taDefaultBeforeClose(D); };
}

void Tdm::taCompanyAfterOpen(TDataSet* DataSet) {
  // With no company row the globals are reset, so that settings from a company opened earlier do
  // not linger.
  if (DataSet->IsEmpty()) {
    CompanyTaxType.clear();
    TaxBeforeDiscount = false;
    return;
  }
  CompanyTaxType = Str(DataSet, "TAXTYPE");
  const TField* Before = DataSet->FieldByName(QStringLiteral("TAXBEFOREDISC"));
  // A null flag counts as false.
  TaxBeforeDiscount = !Before->IsNull() && Before->AsBoolean();
}

void Tdm::taCompanyAfterPost(TDataSet* DataSet) { Flush(DataSet); }

void Tdm::taTaxNewRecord(TDataSet* DataSet) { SetNum(DataSet, "TaxRate", 0); }

void Tdm::taTaxBeforeInsert(TDataSet*) {
  // Even an import needs the right to add a tax code.
  if (!NoChecking && !CheckNew(kTaxRight)) Refuse(*this, "NoRight");
}

void Tdm::taTaxBeforeEdit(TDataSet*) {
  // Unlike an insert, a bulk edit passes without the right.
  if (!NoChecking && !Bulk() && !CheckEdit(kTaxRight)) Refuse(*this, "NoRight");
}

void Tdm::taTaxBeforeDelete(TDataSet* DataSet) {
  // Bulk work skips the question as well as the right, so an import is not held up by a dialog.
  if (NoChecking || Bulk()) return;
  if (!CheckDelete(kTaxRight)) Refuse(*this, "NoRight");
  // Any answer but Yes, closing the box included, cancels the delete.
  if (Texts().MessageDlg(QStringLiteral("DeleteRecord"), mtInformation, {mbYes, mbNo}, {Str(DataSet, "TaxCode")}) !=
      mrYes)
    Abort();
}

void Tdm::taTaxBeforePost(TDataSet* DataSet) {
  // An imported row keeps the user and date it brings, and just the missing ones are filled in. It
  // returns before the duplicate test below.
  if (ImportingData) {
    TField* By = DataSet->FieldByName(QStringLiteral("ModifiedBy"));
    if (By->AsString().isEmpty()) By->SetAsString(UserId);
    TField* Date = DataSet->FieldByName(QStringLiteral("ModifiedDate"));
    if (Date->IsNull()) Date->SetAsDateTime(Now());
    return;
  }
  if (InsertingItemLine) return;
  // Tested for new rows alone, because a saved row being edited would find its own code and be
  // refused.
  if (DataSet->State() == dsInsert && CodeExists(QStringLiteral("Tax"), "TaxCode", Str(DataSet, "TaxCode")))
    Refuse(*this, "DupKey");
  SetStr(DataSet, "ModifiedBy", UserId);
  DataSet->FieldByName(QStringLiteral("ModifiedDate"))->SetAsDateTime(Now());
}

void Tdm::taDefaultNewRecord(TDataSet* DataSet) {
  // The key is a constant, so a second new row that kept it would repeat the first one's CoCode.
  SetStr(DataSet, "CoCode", QStringLiteral("0001"));
  SetBool(DataSet, "DirectPrint", false);
  for (const char* On : {"AskPrinting", "ShowPrintDialog", "AutoPost"}) SetBool(DataSet, On, true);
  SetStr(DataSet, "PaperSize", QStringLiteral("A4"));
  SetStr(DataSet, "DefaultFormat", QStringLiteral("0"));
  SetStr(DataSet, "StockCost", QStringLiteral("AVG"));
  SetStr(DataSet, "UnitPriceMask", QStringLiteral("#,0.00;(#,0.00)"));
  // The two samples differ just in sign. Under #,0.00;(#,0.00) they read 123,456,789.12 and
  // (123,456,789.12), the part after the semicolon serving negative numbers.
  SetNum(DataSet, "UnitPriceSamp", 123456789.12345);
  SetNum(DataSet, "UnitPriceNSamp", -123456789.12345);
  SetStr(DataSet, "QtyMask", QStringLiteral("#,0;(#,0)"));
  SetNum(DataSet, "QtyMaskSamp", 123456789.123456);
  SetNum(DataSet, "QtyMaskNSamp", -123456789.123456);
  // Has to follow the two mask assignments, as it reads the masks back from the row.
  ShowSampleFormats(DataSet);
  for (const char* Off : {"ClientDropDown", "VendorDropDown", "InvSupportBarCode", "PurSupportBarCode",
                          "InvMultiSelectStock", "PurMultiSelectStock"})
    SetBool(DataSet, Off, false);
  SetStr(DataSet, "ClientSearch", QStringLiteral("M"));
  SetStr(DataSet, "VendorSearch", QStringLiteral("M"));
}

void Tdm::taDefaultAfterOpen(TDataSet* DataSet) { ShowSampleFormats(DataSet); }

void Tdm::taDefaultBeforeInsert(TDataSet*) {
  if (!NoChecking && !Bulk() && !CheckNew(kPreferencesRight)) Refuse(*this, "NoRight");
}

void Tdm::taDefaultBeforeEdit(TDataSet*) {
  if (!NoChecking && !Bulk() && !CheckEdit(kPreferencesRight)) Refuse(*this, "NoRight");
}

void Tdm::taDefaultBeforeDelete(TDataSet*) {
  if (!NoChecking && !Bulk() && !CheckDelete(kPreferencesRight)) Refuse(*this, "NoRight");
}

void Tdm::taDefaultBeforePost(TDataSet* DataSet) {
  auto On = [DataSet](const char* Name) {
    const TField* F = DataSet->FieldByName(QString::fromLatin1(Name));
    return !F->IsNull() && F->AsBoolean();
  };
  // Stands before the Bulk test, so imported rows are brought into line too: a drop-down switched
  // on forces its search setting to M, whatever the row held.
  if (On("ClientDropDown")) SetStr(DataSet, "ClientSearch", QStringLiteral("M"));
  if (On("VendorDropDown")) SetStr(DataSet, "VendorSearch", QStringLiteral("M"));
  // Bulk rows keep whatever stamp they carry.
  if (Bulk()) return;
  SetStr(DataSet, "ModifiedBy", UserId);
  DataSet->FieldByName(QStringLiteral("ModifiedDate"))->SetAsDateTime(Now());
}

void Tdm::taDefaultAfterPost(TDataSet* DataSet) {
  // The flush comes first: if it fails, its exception leaves here and the masks in use stay as
  // they were.
  Flush(DataSet);
  SetUnitPriceMask();
  SetQtyMask();
}

void Tdm::taDefaultBeforeClose(TDataSet* DataSet) {
  // An open edit is saved, not dropped, and passes through BeforePost and AfterPost on the way. If
  // Post raises, the exception goes on to whoever asked for the close.
  if (DataSet->State() == dsEdit || DataSet->State() == dsInsert) DataSet->Post();
}

// Returns the first code that AcChart lacks, in the order given, or an empty string when none is
// missing. Blank codes are skipped as not filled in: for a blank, 1000 and 9999, with 1000 alone
// on file, the result is 9999. Trimming serves the blank test alone; the search uses the code as
// it stands.
QString Tdm::MissingAccount(const std::vector<QString>& Codes) {
  TVODQuery Search;
  Search.SetSessionName(dbKRV.SessionName());
  Search.SetDatabaseName(dbKRV.DatabaseName());
  Search.SetSQLText(QStringLiteral("Select AcCode from AcChart where AcCode=:Code;"));
  for (const QString& Code : Codes) {
    if (Code.trimmed().isEmpty()) continue;
    Search.ParamByName(QStringLiteral("Code"))->SetAsString(Code);
    Search.Open();
    const bool Found = !Search.IsEmpty();
    // Closed before the next round, so that Open runs the query again with the new code.
    Search.Close();
    if (!Found) return Code;
  }
  return {};
}
