// Stand-in for the number register until document numbering is merged:
// the least of CheckBillNo and DeleteBillNo that the open bills need. The
// numbering module replaces this file.

#include "core/data_module.h"
#include "core/pstatus.h"
#include "engine/components/query.h"
#include "platform/data/fields.h"

namespace {

void Bind(Tdm& Dm, TVODQuery& Query, const QString& Sql) {
  Query.SetSessionName(Dm.dbKRV.SessionName());
  Query.SetDatabaseName(Dm.dbKRV.DatabaseName());
  Query.SetSQLText(Sql);
}

bool Registered(Tdm& Dm, const QString& No) {
  TVODQuery Find;
  Bind(Dm, Find, QStringLiteral("SELECT UNo FROM UNo WHERE UNo = :No"));
  Find.ParamByName(QStringLiteral("No"))->SetAsString(No);
  Find.Open();
  const bool Found = !Find.IsEmpty();
  Find.Close();
  return Found;
}

}  // namespace

QString Tdm::CheckBillNo(const QString& InvNo, const QString& SqNo, const QString& UType) {
  QString No = InvNo;
  while (Registered(*this, No)) No = StepDocumentNo(No, 20, u'+');
  TVODQuery Add;
  Bind(*this, Add, QStringLiteral("INSERT INTO UNo (UNo, SqNo, Type) VALUES (:No, :SqNo, :Type)"));
  Add.ParamByName(QStringLiteral("No"))->SetAsString(No);
  Add.ParamByName(QStringLiteral("SqNo"))->SetAsString(SqNo);
  Add.ParamByName(QStringLiteral("Type"))->SetAsString(UType);
  Add.ExecSQL();
  return No;
}

void Tdm::DeleteBillNo(const QString& InvNo) {
  if (InvNo.isEmpty()) return;
  TVODQuery Remove;
  Bind(*this, Remove, QStringLiteral("DELETE FROM UNo WHERE UNo = :No"));
  Remove.ParamByName(QStringLiteral("No"))->SetAsString(InvNo);
  Remove.ExecSQL();
}
