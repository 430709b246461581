// The rules of the eight lookup lists: rights per list, duplicate codes
// (the four lists over "class" share one code space), defaults of a new
// row, modification stamps, and the change of the company's local
// currency with the rescaling of every rate.
#include <QStringList>

#include "core/base/app_globals.h"
#include "core/company/data_module.h"
#include "core/company/own_transaction.h"
#include "platform/data/fields.h"
#include "platform/lang/message_service.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/exception.h"

namespace {

// One number per list serves CheckNew, CheckEdit and CheckDelete alike. The currency number also
// guards ChangeLocalCurrency.
constexpr double kCurrencyRight = 23140;
constexpr double kMethodsRight = 25000;
constexpr double kClassRight = 23150;
constexpr double kRemarkRight = 23155;
constexpr double kCreditStatusRight = 23160;
constexpr double kShipViaRight = 23170;
constexpr double kDistrictRight = 23180;
constexpr double kUnitRight = 23185;

QString Str(TDataSet* D, const char* Name) { return D->FieldByName(QString::fromLatin1(Name))->AsString(); }
void SetStr(TDataSet* D, const char* Name, const QString& Value) {
  D->FieldByName(QString::fromLatin1(Name))->SetAsString(Value);
}

// Any one of the three flags lifts the right checks and the delete question. The checks before a
// post look at ImportingData alone, so a row posted under NoChecking or InsertingItemLine is still
// tested for a duplicate code and stamped.
bool Exempt(const Tdm& Dm) { return Dm.NoChecking || InsertingItemLine || ImportingData; }

// Abort leaves by exception, so control does not come back to the caller. The rules rely on this:
// they run on to their next check or to the stamp without an else.
void Refuse(Tdm& Dm, const char* Key) {
  Dm.Texts().MessageDlg(QString::fromLatin1(Key), mtWarning, {mbOK});
  Abort();
}

void Stamp(TDataSet* D, bool User) {
  if (User) SetStr(D, "ModifiedBy", UserId);
  D->FieldByName(QStringLiteral("ModifiedDate"))->SetAsDateTime(Now());
}

// An imported row keeps the stamps it came with.
void StampWhenMissing(TDataSet* D, bool User) {
  // The two stamps are judged separately, so a row that came with a user but no date keeps the
  // user and gets only the date.
  if (User) {
    TField* By = D->FieldByName(QStringLiteral("ModifiedBy"));
    if (By->AsString().isEmpty()) By->SetAsString(UserId);
  }
  TField* Date = D->FieldByName(QStringLiteral("ModifiedDate"));
  if (Date->IsNull()) Date->SetAsDateTime(Now());
}

// Wires the four rules of a list by its right number and code field.
void WireList(Tdm& Dm, TVODTable& Table, double Right, const char* CodeField, const char* DupTable,
              bool StampUser = true) {
  // The handlers hold Dm by reference and CodeField as a bare pointer, so Dm must outlive the
  // table's use and CodeField must be a string that stays in place, as the literals passed below
  // do.
  Table.BeforeInsert = [&Dm, Right](TDataSet* D) { Dm.LookupBeforeInsert(D, Right); };
  Table.BeforeEdit = [&Dm, Right](TDataSet* D) { Dm.LookupBeforeEdit(D, Right); };
  Table.BeforeDelete = [&Dm, Right, CodeField](TDataSet* D) { Dm.LookupBeforeDelete(D, Right, CodeField); };
  const QString Dup = QString::fromLatin1(DupTable);
  Table.BeforePost = [&Dm, Dup, CodeField, StampUser](TDataSet* D) {
    Dm.LookupBeforePost(D, Dup, CodeField, StampUser);
  };
}

}  // namespace

void Tdm::SetupCompanySetupTables() {
  BindTable(taCurrency, dbUNO, "Currency", "CURCODE");
  BindTable(taMethods, dbUNO, "Methods", "MCODE");
  BindTable(taUnit, dbUNO, "Unit", "UNITCODE");
  BindTable(taTax, dbUNO, "Tax", "TaxCode");
  // Four tables open on the same "Class" table, told apart by CTYPE. The filter shows each list
  // only its own rows, and the OnNewRecord handlers below must write the same letter.
  struct Kind {
    TVODTable& Table;
    const char* Name;
    const char* Type;
  };
  for (const Kind& K : {Kind{taClass, "taClass", "C"}, Kind{taCreditStatus, "taCreditStatus", "S"},
                        Kind{taShipVia, "taShipVia", "V"}, Kind{taDistrict, "taDistrict", "D"}}) {
    BindTable(K.Table, dbUNO, "Class", "MCODE");
    K.Table.Name = QString::fromLatin1(K.Name);
    K.Table.SetFilter(QStringLiteral("CTYPE='%1'").arg(QLatin1String(K.Type)));
    K.Table.SetFiltered(true);
  }
  taCurrency.Name = QStringLiteral("taCurrency");
  taMethods.Name = QStringLiteral("taMethods");
  taUnit.Name = QStringLiteral("taUnit");
  taTax.Name = QStringLiteral("taTax");
  quDetailAc.Name = QStringLiteral("quDetailAc");
  quDetailAc.SetSessionName(dbUNO.SessionName());
  quDetailAc.SetDatabaseName(dbUNO.DatabaseName());
  quDetailAc.SetSQL(QStringList{QStringLiteral("Select * "), QStringLiteral("from ACChart"),
                                QStringLiteral("where DetailAC=True"), QStringLiteral("Order by AcCode;")});
  FOwnDataSets.push_back(&quDetailAc);

  const std::pair<TDataSource*, TDataSet*> Sources[] = {
      {&dsCurrency, &taCurrency}, {&dsMethods, &taMethods},   {&dsClass, &taClass},
      {&dsCreditStatus, &taCreditStatus}, {&dsShipVia, &taShipVia}, {&dsDistrict, &taDistrict},
      {&dsUnit, &taUnit},         {&dsRemark, &taRemark},     {&dsCompany, &taCompany},
      {&dsDefault, &taDefault},   {&dsTax, &taTax},           {&dsDetailAc, &quDetailAc}};
  for (const auto& [Source, DataSet] : Sources) Source->SetDataSet(DataSet);

  // Currency is wired by hand because its BeforePost differs from the lists' common one: it also
  // demands a code and a positive rate.
  taCurrency.OnNewRecord = [this](TDataSet* D) { taCurrencyNewRecord(D); };
  taCurrency.BeforeInsert = [this](TDataSet* D) { LookupBeforeInsert(D, kCurrencyRight); };
  taCurrency.BeforeEdit = [this](TDataSet* D) { LookupBeforeEdit(D, kCurrencyRight); };
  taCurrency.BeforeDelete = [this](TDataSet* D) { LookupBeforeDelete(D, kCurrencyRight, "CURCODE"); };
  taCurrency.BeforePost = [this](TDataSet* D) { taCurrencyBeforePost(D); };
  WireList(*this, taMethods, kMethodsRight, "MCODE", "Methods");
  WireList(*this, taClass, kClassRight, "MCODE", "Class");
  WireList(*this, taCreditStatus, kCreditStatusRight, "MCODE", "Class");
  WireList(*this, taShipVia, kShipViaRight, "MCODE", "Class");
  WireList(*this, taDistrict, kDistrictRight, "MCODE", "Class");
  // With false, a post of this list writes ModifiedDate but leaves ModifiedBy out.
  WireList(*this, taUnit, kUnitRight, "UNITCODE", "Unit", false);
  WireList(*this, taRemark, kRemarkRight, "MCode", "Remark");
  // Rates keep their small fractions on screen.
  taCurrency.AfterOpen = [](TDataSet* D) {
    // The formats are set after each open, when the fields are there to be found. Both show four
    // to six decimals, so 7.8 reads 7.8000 and 0.128205 keeps all its digits; only the display
    // format groups thousands.
    TField* Rate = D->FieldByName(QStringLiteral("CURRATE"));
    Rate->SetDisplayFormat(QStringLiteral("#,0.0000##"));
    Rate->SetEditFormat(QStringLiteral("#0.0000##"));
  };
  taClass.OnNewRecord = [this](TDataSet* D) { taClassNewRecord(D); };
  taCreditStatus.OnNewRecord = [this](TDataSet* D) { taCreditStatusNewRecord(D); };
  taShipVia.OnNewRecord = [this](TDataSet* D) { taShipViaNewRecord(D); };
  taDistrict.OnNewRecord = [this](TDataSet* D) { taDistrictNewRecord(D); };
  // Settings tables are on disk after every post and delete.
  for (TVODTable* T : {&taCurrency, &taMethods, &taClass, &taCreditStatus, &taShipVia, &taDistrict, &taUnit, &taTax}) {
    T->AfterPost = [](TDataSet* D) { static_cast<TVODTable*>(D)->FlushBuffers(); };
    T->AfterDelete = [](TDataSet* D) { static_cast<TVODTable*>(D)->FlushBuffers(); };
  }
  SetupCompanyRules();
}

// Starting at 1 lets a row whose rate is never typed pass the positive-rate check before the post.
void Tdm::taCurrencyNewRecord(TDataSet* DataSet) { DataSet->FieldByName(QStringLiteral("CURRATE"))->SetAsFloat(1); }
// The letter must match the filter set on this table, or the saved row would not show in its own
// list. The next three do the same for theirs.
void Tdm::taClassNewRecord(TDataSet* DataSet) { SetStr(DataSet, "CTYPE", QStringLiteral("C")); }
void Tdm::taCreditStatusNewRecord(TDataSet* DataSet) { SetStr(DataSet, "CTYPE", QStringLiteral("S")); }
void Tdm::taShipViaNewRecord(TDataSet* DataSet) { SetStr(DataSet, "CTYPE", QStringLiteral("V")); }
void Tdm::taDistrictNewRecord(TDataSet* DataSet) { SetStr(DataSet, "CTYPE", QStringLiteral("D")); }

void Tdm::LookupBeforeInsert(TDataSet*, double Right) {
  if (!Exempt(*this) && !CheckNew(Right)) Refuse(*this, "NoRight");
}

void Tdm::LookupBeforeEdit(TDataSet*, double Right) {
  if (!Exempt(*this) && !CheckEdit(Right)) Refuse(*this, "NoRight");
}

void Tdm::LookupBeforeDelete(TDataSet* DataSet, double Right, const char* CodeField) {
  // An exempt delete goes through without the question as well as without the right check.
  if (Exempt(*this)) return;
  if (!CheckDelete(Right)) Refuse(*this, "NoRight");
  // The question names the row by its code, and any answer but Yes stops the delete.
  if (Texts().MessageDlg(QStringLiteral("DeleteRecord"), mtInformation, {mbYes, mbNo}, {Str(DataSet, CodeField)}) !=
      mrYes)
    Abort();
}

// The search has no CTYPE condition, so for "Class" a code used in one of the four lists is found
// from the other three too. Table and field names are put into the SQL text, while the code goes
// in as a parameter, so a quote in it does no harm.
bool Tdm::CodeExists(const QString& Table, const char* CodeField, const QString& Code) {
  // A query of its own: the shared ones may be in an outer routine's walk.
  TVODQuery Search;
  Search.SetSessionName(dbKRV.SessionName());
  Search.SetDatabaseName(dbKRV.DatabaseName());
  const QString Field = QString::fromLatin1(CodeField);
  Search.SetSQLText(QStringLiteral("Select %1 from %2 where %1=:Code;").arg(Field, Table));
  Search.ParamByName(QStringLiteral("Code"))->SetAsString(Code);
  Search.Open();
  const bool Found = !Search.IsEmpty();
  Search.Close();
  return Found;
}

void Tdm::LookupBeforePost(TDataSet* DataSet, const QString& DupTable, const char* CodeField, bool StampUser) {
  // Imported rows skip the duplicate check and only have empty stamps filled in.
  if (ImportingData) {
    StampWhenMissing(DataSet, StampUser);
    return;
  }
  // Only a new row is looked up: a saved row being edited would find itself and be refused.
  if (DataSet->State() == dsInsert && CodeExists(DupTable, CodeField, Str(DataSet, CodeField)))
    Refuse(*this, "DupKey");
  Stamp(DataSet, StampUser);
}

void Tdm::taCurrencyBeforePost(TDataSet* DataSet) {
  // An imported currency is taken as it comes, with no check and no stamp, so its rate may be zero
  // or less. ChangeLocalCurrency allows for such rows.
  if (ImportingData) return;
  const QString Code = Str(DataSet, "CURCODE");
  if (Code.isEmpty()) Refuse(*this, "InputCode");
  // Written as a negation so that a value that is not a number is refused along with zero and
  // negatives.
  if (!(DataSet->FieldByName(QStringLiteral("CURRATE"))->AsFloat() > 0)) Refuse(*this, "InvaildCurRate");
  if (DataSet->State() == dsInsert && CodeExists(QStringLiteral("Currency"), "CurCode", Code)) Refuse(*this, "DupKey");
  Stamp(DataSet, true);
}

// Makes Code the local currency in the company row, the rates and the chart of accounts. A missing
// right or an unusable rate gives a message and false; a failure while writing is thrown on to the
// caller.
bool Tdm::ChangeLocalCurrency(const QString& Code) {
  if (!NoChecking && !CheckEdit(kCurrencyRight)) {
    Texts().MessageDlg(QStringLiteral("NoRight"), mtWarning, {mbOK});
    return false;
  }
  // The rate is read from the stored row: the list on screen may hold an
  // edit that is not saved.
  TVODQuery Rate;
  Rate.SetSessionName(dbKRV.SessionName());
  Rate.SetDatabaseName(dbKRV.DatabaseName());
  Rate.SetSQLText(QStringLiteral("Select CURRATE, EName from Currency where CURCODE=:Code;"));
  Rate.ParamByName(QStringLiteral("Code"))->SetAsString(Code);
  Rate.Open();
  const bool Found = !Rate.IsEmpty();
  // R must be read before the updates below, which set this same row's rate to 1.
  const double R = Found ? Rate.FieldByName(QStringLiteral("CURRATE"))->AsFloat() : 0;
  const QString Name = Found ? Rate.FieldByName(QStringLiteral("EName"))->AsString() : QString();
  Rate.Close();
  // Dividing by a rate that is not positive would leave no rate usable.
  if (!Found || !(R > 0)) {
    Texts().MessageDlg(QStringLiteral("InvaildCurRate"), mtWarning, {mbOK});
    return false;
  }
  // Remembered so that both ways out leave the company table open or closed as it was found.
  const bool WasOpen = taCompany.Active();
  if (!WasOpen) taCompany.Open();
  TOwnTransaction Transaction(dbKRV);
  try {
    // A company row already in edit is used as it stands, so its other pending changes are posted
    // with the currency. Otherwise the first row is edited, or one is added when the table is
    // empty.
    if (taCompany.State() != dsEdit && taCompany.State() != dsInsert) {
      taCompany.First();
      if (taCompany.Eof())
        taCompany.Append();
      else
        taCompany.Edit();
    }
    SetStr(&taCompany, "CURCODE", Code);
    SetStr(&taCompany, "CURNAME", Name);
    taCompany.Post();
    TVODQuery Update;
    Update.SetSessionName(dbKRV.SessionName());
    Update.SetDatabaseName(dbKRV.DatabaseName());
    // A row whose own rate is not positive keeps it: an import may have
    // left it so, and dividing it would not make it usable either.
    Update.SetSQLText(
        QStringLiteral("Update Currency set CURRATE=CURRATE/:R where CURCODE<>:Code and CURRATE>0;"));
    // With HKD at 1 and USD at 7.8, a change to USD gives R = 7.8 and HKD becomes 1/7.8, about
    // 0.1282. A third currency at 3.9 becomes 0.5.
    Update.ParamByName(QStringLiteral("R"))->SetAsFloat(R);
    Update.ParamByName(QStringLiteral("Code"))->SetAsString(Code);
    Update.ExecSQL();
    // The new local currency was left out of the division and is set to exactly 1, with no
    // rounding from dividing the rate by itself.
    Update.SetSQLText(QStringLiteral("Update Currency set CURRATE=1 where CURCODE=:Code;"));
    Update.ParamByName(QStringLiteral("Code"))->SetAsString(Code);
    Update.ExecSQL();
    SetChartCurrency(Code);
    // Reached only when the company row, both rate updates and the chart have all gone through.
    Transaction.Commit();
  } catch (...) {
    // A failed Post can leave the company row in edit; cancelling drops the half-made change
    // before the table is refreshed or closed by anyone.
    if (taCompany.State() == dsEdit || taCompany.State() == dsInsert) taCompany.Cancel();
    if (taCurrency.Active()) taCurrency.Refresh();
    if (!WasOpen) taCompany.Close();
    throw;
  }
  if (taCurrency.Active()) taCurrency.Refresh();
  taCompany.Refresh();
  if (!WasOpen) taCompany.Close();
  return true;
}

// The update has no condition: every account in the chart takes the new code, whatever it had
// before.
void Tdm::SetChartCurrency(const QString& Code) {
  TVODQuery Update;
  Update.SetSessionName(dbKRV.SessionName());
  Update.SetDatabaseName(dbKRV.DatabaseName());
  Update.SetSQLText(QStringLiteral("Update AcChart set CurCode=:Code;"));
  Update.ParamByName(QStringLiteral("Code"))->SetAsString(Code);
  TOwnTransaction Transaction(dbKRV);
  Update.ExecSQL();
  Transaction.Commit();
  // A chart table that is closed or in the middle of an edit is passed over, so a row being typed
  // is not disturbed; it shows the old code until it is next read.
  for (TVODTable* T : {&taAcChart, &taAcChartSearch})
    if (T->Active() && T->State() == dsBrowse) T->Refresh();
}
