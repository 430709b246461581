// The rights checks of the main data module and the events of its users
// and rights tables.

#include "core/base/app_globals.h"
#include "core/company/data_module.h"
#include "engine/components/query.h"
#include "platform/data/fields.h"
#include "platform/lang/message_service.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/exception.h"

namespace {

// The function number that guards the users-and-rights window.
constexpr double kUserAdminFunction = 28100;

bool RightOf(Tdm& D, double FID, const char* Flag) {
  // The supervisor needs no rows, and internal writes are not the user's:
  // neither reads a table, so neither can fail on one.
  if (D.NoChecking || UserId == QStringLiteral("ADMIN")) return true;
  try {
    D.RelocateUser();
    if (D.users.Eof() || D.users.FieldByName(QStringLiteral("USERID"))->AsString() != UserId) return false;
    if (!D.rights.FindKey({Variant(UserId.toStdU16String()), Variant(FID)})) return false;
    const TField* Field = D.rights.FieldByName(QString::fromLatin1(Flag));
    return !Field->IsNull() && Field->AsBoolean();
  } catch (const EAbort&) {
    return false;
  } catch (const Exception& E) {
    // Whatever kept the row from us, the answer is no, and the user sees
    // why rather than a bare refusal.
    MessageDlgText(QString::fromStdU16String(E.Message()), mtError, {mbOK});
    return false;
  }
}

void Stamp(TDataSet* DataSet) {
  if (InsertingItemLine || ImportingData) return;
  DataSet->FieldByName(QStringLiteral("ModifiedBy"))->SetAsString(UserId);
  DataSet->FieldByName(QStringLiteral("ModifiedDate"))->SetAsDateTime(Now());
}

}  // namespace

void Tdm::SetupRightsTables() {
  users.SetIndexFieldNames(QStringLiteral("USERID"));
  rights.SetIndexFieldNames(QStringLiteral("USERID;FID"));
  dsUser.Name = QStringLiteral("dsUser");
  dsUser.SetDataSet(&users);
  rights.SetMasterSource(&dsUser);
  rights.SetMasterFields(QStringLiteral("USERID"));
  users.OnNewRecord = [this](TDataSet* D) { taUserNewRecord(D); };
  users.BeforePost = [this](TDataSet* D) { taUserBeforePost(D); };
  users.AfterPost = [this](TDataSet* D) { taUserAfterPost(D); };
  users.BeforeDelete = [this](TDataSet* D) { taUserBeforeDelete(D); };
  rights.OnNewRecord = [this](TDataSet* D) { taFunctionNewRecord(D); };
  rights.BeforeEdit = [this](TDataSet* D) { taFunctionBeforeEdit(D); };
  rights.BeforePost = [this](TDataSet* D) { taFunctionBeforePost(D); };
  rights.AfterPost = [this](TDataSet* D) { taFunctionAfterPost(D); };
}

bool Tdm::CheckRead(double FID) { return RightOf(*this, FID, "FREAD"); }
bool Tdm::CheckNew(double FID) { return RightOf(*this, FID, "FNEW"); }
bool Tdm::CheckEdit(double FID) { return RightOf(*this, FID, "FEDIT"); }
bool Tdm::CheckDelete(double FID) { return RightOf(*this, FID, "FDELETE"); }

void Tdm::RelocateUser() {
  if (!users.Active()) users.Open();
  if (!rights.Active()) rights.Open();
  if (!users.Eof() && users.FieldByName(QStringLiteral("USERID"))->AsString() == UserId) return;
  users.Locate(QStringLiteral("USERID"), Variant(UserId.toStdU16String()), {});
}

void Tdm::taUserNewRecord(TDataSet* DataSet) {
  DataSet->FieldByName(QStringLiteral("ADMINISTRATOR"))->SetAsString(QStringLiteral("N"));
}

void Tdm::taUserBeforePost(TDataSet* DataSet) { Stamp(DataSet); }

void Tdm::taUserAfterPost(TDataSet* DataSet) { static_cast<TVODTable*>(DataSet)->FlushBuffers(); }

void Tdm::taUserBeforeDelete(TDataSet* DataSet) {
  // The user's rights go with the user, in one transaction, whatever the
  // rights table shows at the moment.
  const QString User = DataSet->FieldByName(QStringLiteral("USERID"))->AsString();
  TVODQuery Delete;
  Delete.SetSessionName(dbKRV.SessionName());
  Delete.SetDatabaseName(dbKRV.DatabaseName());
  Delete.SetSQLText(QStringLiteral("DELETE FROM rights WHERE USERID = :USERID"));
  Delete.ParamByName(QStringLiteral("USERID"))->SetAsString(User);
  const bool Own = !dbKRV.InTransaction();
  if (Own) dbKRV.StartTransaction();
  try {
    Delete.ExecSQL();
    if (Own) dbKRV.Commit(true);
  } catch (...) {
    if (Own) dbKRV.Rollback();
    throw;
  }
  if (rights.Active()) rights.Refresh();
}

void Tdm::taFunctionNewRecord(TDataSet* DataSet) {
  for (const char* Flag : {"FREAD", "FNEW", "FEDIT", "FDELETE", "FAPPROVE", "FRUN", "F01", "F02", "F03", "F04",
                           "F05", "QVS", "KRV"})
    DataSet->FieldByName(QString::fromLatin1(Flag))->SetAsBoolean(false);
}

void Tdm::taFunctionBeforeEdit(TDataSet*) {
  if (NoChecking || InsertingItemLine || ImportingData) return;
  if (!CheckEdit(kUserAdminFunction)) {
    Texts().MessageDlg(QStringLiteral("NoRight"), mtWarning, {mbOK});
    Abort();
  }
}

void Tdm::taFunctionBeforePost(TDataSet* DataSet) { Stamp(DataSet); }

void Tdm::taFunctionAfterPost(TDataSet* DataSet) { static_cast<TVODTable*>(DataSet)->FlushBuffers(); }
