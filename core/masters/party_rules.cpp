// The party table's rules (defaults, zero-filling, stamps, the opening
// balance's effect on the current balance) and the contact history's.
// They are events of the data module, so a vendor typed in its window, a
// party brought in by an import and one added from another window's
// look-up all get the same.

#include "core/base/app_globals.h"
#include "core/company/data_module.h"
#include "core/masters/master_rules.h"
#include "platform/data/fields.h"
#include "platform/lang/message_service.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/exception.h"

namespace {

TField* F(const TDataSet* D, const char* Name) { return D->FieldByName(QString::fromLatin1(Name)); }

bool BulkMode() { return InsertingItemLine || ImportingData; }

void Stamp(TDataSet* D) {
  if (BulkMode()) return;
  F(D, "ModifiedBy")->SetAsString(UserId);
  F(D, "ModifiedDate")->SetAsDateTime(Now());
}

}  // namespace

void Tdm::taClientNewRecord(TDataSet* D) {
  // No opening balance to move from yet.
  OldOpening = 0;
  F(D, "Close")->SetAsBoolean(false);
  F(D, "PAYTYPE")->SetAsString(QStringLiteral("1"));
  F(D, "CREATEDATE")->SetAsDateTime(Today());
  for (const char* Name : {"CURBAL", "CREDITBAL", "OPENINGBAL", "CREDITLTD", "SALESDISCRATE", "PURDISCRATE",
                           "PAYDISCRATE"})
    F(D, Name)->SetAsFloat(0);
  F(D, "LASTPAYDATE")->SetAsDateTime(Today());
  F(D, "LASTTRADEDATE")->SetAsDateTime(Today());
  F(D, "ISSUESTATEMENT")->SetAsBoolean(true);
  F(D, "PriceLevel")->SetAsString(QStringLiteral("S"));
  F(D, "Terms")->SetAsInteger(0);
  F(D, "ClientTaxable")->SetAsBoolean(false);
  F(D, "VendorTaxable")->SetAsBoolean(false);
}

void Tdm::taClientBeforeEdit(TDataSet* D) { OldOpening = F(D, "OPENINGBAL")->AsFloat(); }

void Tdm::taClientOPENINGBALChange(TField* Sender) {
  TDataSet* D = Sender->DataSet();
  if (D->State() != dsEdit && D->State() != dsInsert) return;
  // The same move as an item's on-hand quantity when its opening changes.
  F(D, "CURBAL")->SetAsFloat(OnHandAfterOpeningChange(F(D, "CURBAL")->AsFloat(), Sender->AsFloat(), OldOpening));
}

void Tdm::taClientBeforePost(TDataSet* D) {
  for (const char* Name : {"CURBAL", "CREDITBAL", "OPENINGBAL", "CREDITLTD", "PAYDISCRATE", "SALESDISCRATE"})
    if (F(D, Name)->IsNull()) F(D, Name)->SetAsFloat(0);
  if (F(D, "Terms")->IsNull()) F(D, "Terms")->SetAsInteger(0);
  Stamp(D);
}

void Tdm::taClientAfterPost(TDataSet*) { OldOpening = 0; }

void Tdm::taClientSearchAfterPost(TDataSet*) {
  if (taClient.Active() && taClient.State() == dsBrowse) taClient.Refresh();
}

void Tdm::taContactNewRecord(TDataSet* D) {
  if (taClient.Active()) F(D, "MCODE")->SetAsString(F(&taClient, "MCode")->AsString());
  F(D, "CONTACTDATE")->SetAsDateTime(Today());
  F(D, "CONTACTTIME")->SetAsDateTime(CurrentTime());
}

void Tdm::taContactBeforePost(TDataSet* D) { Stamp(D); }

void Tdm::taContactBeforeDelete(TDataSet* D) {
  const QString When = F(D, "CONTACTDATE")->AsString() + QStringLiteral(" ") + F(D, "CONTACTTIME")->AsString();
  if (Texts().MessageDlg(QStringLiteral("DeleteRecord"), mtInformation, {mbYes, mbNo}, {When}) != mrYes) Abort();
}

void Tdm::taContactBeforeClose(TDataSet* D) {
  if (D->State() == dsEdit || D->State() == dsInsert) D->Post();
}

void Tdm::SetupPartyTables() {
  taClient.OnNewRecord = [this](TDataSet* D) { taClientNewRecord(D); };
  taClient.BeforeEdit = [this](TDataSet* D) { taClientBeforeEdit(D); };
  taClient.BeforePost = [this](TDataSet* D) { taClientBeforePost(D); };
  taClient.AfterPost = [this](TDataSet* D) { taClientAfterPost(D); };
  // The field exists once the table is open.
  taClient.AfterOpen = [this](TDataSet* D) {
    D->FieldByName(QStringLiteral("OPENINGBAL"))->OnChange = [this](TField* F) { taClientOPENINGBALChange(F); };
  };
  taClientSearch.AfterPost = [this](TDataSet* D) { taClientSearchAfterPost(D); };

  BindTable(taContact, dbUNO, "Contact", "ContactDateTime", false);
  dsContact.Name = QStringLiteral("dsContact");
  dsContact.SetDataSet(&taContact);
  taContact.SetMasterSource(&dsClient);
  taContact.SetMasterFields(QStringLiteral("MCode"));
  taContact.OnNewRecord = [this](TDataSet* D) { taContactNewRecord(D); };
  taContact.BeforePost = [this](TDataSet* D) { taContactBeforePost(D); };
  taContact.BeforeDelete = [this](TDataSet* D) { taContactBeforeDelete(D); };
  taContact.BeforeClose = [this](TDataSet* D) { taContactBeforeClose(D); };
}
