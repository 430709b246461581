#include "pos/pos_data_module.h"

#include "core/app_globals.h"
#include "core/data_module.h"
#include "platform/data/fields.h"
#include "platform/lang/message_service.h"
#include "platform/rtl/exception.h"

TdmPOS* dmPOS = nullptr;

const char* const TdmPOS::kAccountFields[5] = {"CashAC", "CreditCardAC", "CashCardAC", "GiftCertAC", "BalanceAC"};

namespace {

const char* const kDefaultAccounts[5] = {"1060", "1070", "1080", "1085", "1090"};

void SetStr(TDataSet* D, const char* Name, const QString& Value) {
  D->FieldByName(QString::fromLatin1(Name))->SetAsString(Value);
}
void SetBool(TDataSet* D, const char* Name, bool Value) { D->FieldByName(QString::fromLatin1(Name))->SetAsBoolean(Value); }
void SetNum(TDataSet* D, const char* Name, double Value) { D->FieldByName(QString::fromLatin1(Name))->SetAsFloat(Value); }

}  // namespace

int RoundDecOf(const QString& RoundUp) {
  if (RoundUp == QStringLiteral("0")) return 0;
  if (RoundUp == QStringLiteral("1")) return 1;
  return 2;
}

TdmPOS::TdmPOS(Tdm& Dm) : FDm(Dm), FPreviousInstance(dmPOS) {
  dmPOS = this;
  taCMSetup.Name = QStringLiteral("taCMSetup");
  taCMSetup.SetSessionName(Dm.dbKRV.SessionName());
  taCMSetup.SetDatabaseName(Dm.dbKRV.DatabaseName());
  taCMSetup.SetTableName(QStringLiteral("cmconfig"));
  taCMSetup.SetIndexFieldNames(QStringLiteral("StoreCode"));
  dsCmSetup.SetDataSet(&taCMSetup);
  taCMSetup.AfterOpen = [this](TDataSet* D) { taCMSetupAfterOpen(D); };
  taCMSetup.OnNewRecord = [this](TDataSet* D) { taCMSetupNewRecord(D); };
  taCMSetup.BeforePost = [this](TDataSet* D) { taCMSetupBeforePost(D); };
  taCMSetup.AfterPost = [this](TDataSet* D) { taCMSetupAfterPost(D); };
  Dm.OtherDataSets.push_back(&taCMSetup);
  // The ledger asks the till's switch through the main module; whichever
  // till module is in use answers.
  Dm.PosUpdateGl = [] { return dmPOS != nullptr && dmPOS->UpdateGl; };
}

TdmPOS::~TdmPOS() {
  auto& Others = FDm.OtherDataSets;
  std::erase(Others, static_cast<TDataSet*>(&taCMSetup));
  try {
    taCMSetup.Close();
  } catch (...) {
    // Going away: a table that will not close is freed with its session.
  }
  if (dmPOS == this) dmPOS = FPreviousInstance;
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
  for (int I = 0; I < 5; ++I) {
    const QString Code = DataSet->FieldByName(QString::fromLatin1(kAccountFields[I]))->AsString();
    if (DataSet->State() != dsInsert || Code != QString::fromLatin1(kDefaultAccounts[I])) Codes.push_back(Code);
  }
  const QString Missing = FDm.MissingAccount(Codes);
  if (!Missing.isEmpty()) {
    MessageDlgText(QStringLiteral("Can not find Account Code: ") + Missing, mtWarning, {mbOK});
    Abort();
  }
  SetStr(DataSet, "ModifiedBy", UserId);
  DataSet->FieldByName(QStringLiteral("ModifiedDate"))->SetAsDateTime(Now());
}

void TdmPOS::taCMSetupAfterPost(TDataSet* DataSet) {
  static_cast<TVODTable*>(DataSet)->FlushBuffers();
  if (DataSet->IsEmpty()) {
    DataSet->Append();
    DataSet->Post();
  }
}

TdmPOS::TScopedInstance::TScopedInstance(Tdm& Dm) : FPrevious(dmPOS), FModule(new TdmPOS(Dm)) {}

TdmPOS::TScopedInstance::~TScopedInstance() {
  delete FModule;
  dmPOS = FPrevious;
}
