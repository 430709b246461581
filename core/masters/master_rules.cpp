// The dataset events of the master files (employees, jobs, members, stock
// items) and the rules they share with the windows.

#include "core/masters/master_rules.h"

#include "core/base/app_globals.h"
#include "core/company/data_module.h"
#include "core/base/field_masks.h"
#include "platform/rtl/exception.h"
#include "platform/data/fields.h"

TDateTime MemberExpiryDate(TDateTime Created) { return IncDay(DateOf(Created), 365); }

double OnHandAfterOpeningChange(double OnHand, double Opening, double OldOpening) {
  if (OnHand != 0) return Opening + OnHand - OldOpening;
  return Opening - OldOpening;
}

TPriceLimitFault CheckPriceLimits(double MinPrice, double MaxPrice, const std::array<double, 4>& Prices) {
  if (MinPrice != 0)
    for (int I = 0; I < 4; ++I)
      if (Prices[I] < MinPrice) return {TPriceLimitFault::BelowMinimum, I};
  if (MaxPrice != 0)
    for (int I = 0; I < 4; ++I)
      if (Prices[I] != 0 && Prices[I] > MaxPrice) return {TPriceLimitFault::AboveMaximum, I};
  return {};
}

namespace {

TField* F(const TDataSet* D, const char* Name) { return D->FieldByName(QString::fromLatin1(Name)); }

void Zero(TDataSet* D, std::initializer_list<const char*> Names) {
  for (const char* Name : Names) F(D, Name)->SetAsFloat(0);
}

bool BulkMode() { return InsertingItemLine || ImportingData; }

void Stamp(TDataSet* D) {
  F(D, "ModifiedBy")->SetAsString(UserId);
  F(D, "ModifiedDate")->SetAsDateTime(Now());
}

// An import keeps the stamps it brought; only what it left empty is filled.
void StampWhereEmpty(TDataSet* D) {
  if (F(D, "ModifiedBy")->AsString().isEmpty()) F(D, "ModifiedBy")->SetAsString(UserId);
  if (F(D, "ModifiedDate")->IsNull()) F(D, "ModifiedDate")->SetAsDateTime(Now());
}

// The stock item's numbers that a record never keeps empty.
constexpr const char* kStockNumbers[] = {
    "MINPRICE",  "MAXPRICE",  "SUNITPRICE", "RUNITPRICE", "DUNITPRICE", "PUNITPRICE",   "SPURPRICE",
    "AVAGEPURPRICE", "OPENINGQTY", "SAFETYQTY", "WEIGHT", "NETWEIGHT", "CAPACITY", "CBM",
    "DISCQTY1",  "DISCQTY2",  "DISCQTY3",   "DISCQTY4",   "DISCRATE1",  "DISCRATE2",    "DISCRATE3",
    "DISCRATE4", "StandardCost", "SOQTY", "POQTY"};

constexpr const char* kStockQtyFields[] = {"OPENINGQTY", "SOQTY",    "POQTY",    "OnHandQty", "SAFETYQTY",
                                           "DISCQTY1",   "DISCQTY2", "DISCQTY3", "DISCQTY4"};
constexpr const char* kStockPriceFields[] = {"MINPRICE",   "MAXPRICE",  "SUNITPRICE",   "RUNITPRICE",   "DUNITPRICE",
                                             "PUNITPRICE", "SPURPRICE", "StandardCost", "AVAGEPURPRICE"};

}  // namespace

void Tdm::SetupMasterTables() {
  BindTable(taStaff, dbUNO, "Staff", "StaffCode");
  BindTable(taJob, dbUNO, "Job", "MCode");
  BindTable(taVIP, dbUNO, "VIP", "MCode");
  BindTable(taStock, dbUNO, "Stock", "StockCode");
  struct Source {
    TVODTable& Table;
    const char* TableName;
    TDataSource& Ds;
    const char* SourceName;
  };
  for (const Source& S : {Source{taStaff, "taStaff", dsStaff, "dsStaff"}, Source{taJob, "taJob", dsJob, "dsJob"},
                          Source{taVIP, "taVIP", dsVip, "dsVip"}, Source{taStock, "taStock", dsStock, "dsStock"}}) {
    S.Table.Name = QString::fromLatin1(S.TableName);
    S.Ds.Name = QString::fromLatin1(S.SourceName);
    S.Ds.SetAutoEdit(false);
    S.Ds.SetDataSet(&S.Table);
    S.Table.AfterOpen = [this](TDataSet* D) { UpdateDisplayFormat(D); };
  }
  taStaff.OnNewRecord = [this](TDataSet* D) { taStaffNewRecord(D); };
  taStaff.BeforePost = [this](TDataSet* D) { taStaffBeforePost(D); };
  taJob.OnNewRecord = [this](TDataSet* D) { taJobNewRecord(D); };
  taJob.BeforePost = [this](TDataSet* D) { taJobBeforePost(D); };
  taVIP.OnNewRecord = [this](TDataSet* D) { taVIPNewRecord(D); };
  taVIP.BeforePost = [this](TDataSet* D) { taVIPBeforePost(D); };
  taStock.OnNewRecord = [this](TDataSet* D) { taStockNewRecord(D); };
  taStock.BeforeEdit = [this](TDataSet* D) { taStockBeforeEdit(D); };
  taStock.BeforePost = [this](TDataSet* D) { taStockBeforePost(D); };
  taStock.AfterPost = [this](TDataSet* D) { taStockAfterPost(D); };

  // Rates show as percentages.
  FieldTags.push_back({&taStaff, QStringLiteral("COMRATE"), 2});
  FieldTags.push_back({&taJob, QStringLiteral("CompleteRate"), 2});
  FieldTags.push_back({&taVIP, QStringLiteral("DISCRATE"), 2});
  for (const char* Name : {"DISCRATE1", "DISCRATE2", "DISCRATE3", "DISCRATE4", "SalesTaxRate", "PurTaxRate"})
    FieldTags.push_back({&taStock, QString::fromLatin1(Name), 2});
  for (const char* Name : kStockQtyFields) QtyMaskFields.emplace_back(&taStock, QString::fromLatin1(Name));
  for (const char* Name : kStockPriceFields) UnitPriceMaskFields.emplace_back(&taStock, QString::fromLatin1(Name));
  // Fields are made at every open: the masks and the opening rule are given
  // to them again each time, after the display formats. Another module that
  // needs an after-open of its own on taStock wraps this one.
  taStock.AfterOpen = [this](TDataSet* D) {
    UpdateDisplayFormat(D);
    try {
      SetQtyMask();
      SetUnitPriceMask();
    } catch (const Exception&) {
      // A company without its preferences record shows the items in the
      // masks' own defaults; nothing is stored through them.
      for (const char* Name : kStockQtyFields) {
        F(D, Name)->SetDisplayFormat(QtyMasks({}).Display);
        F(D, Name)->SetEditFormat(QtyMasks({}).Edit);
      }
      for (const char* Name : kStockPriceFields) {
        F(D, Name)->SetDisplayFormat(UnitPriceMasks({}).Display);
        F(D, Name)->SetEditFormat(UnitPriceMasks({}).Edit);
      }
    }
    F(D, "OPENINGQTY")->OnChange = [this](TField* Sender) { taStockOPENINGQTYChange(Sender); };
  };
}

// ---- employees

void Tdm::taStaffNewRecord(TDataSet* D) {
  F(D, "Close")->SetAsBoolean(false);
  F(D, "CREATEDATE")->SetAsDateTime(Today());
  F(D, "SEX")->SetAsString(QStringLiteral("M"));
  F(D, "MARITALSTATUS")->SetAsString(QStringLiteral("S"));
  F(D, "COMRATE")->SetAsFloat(0);
  F(D, "LASTACTIVEEDATE")->SetAsDateTime(Today());
}

void Tdm::taStaffBeforePost(TDataSet* D) {
  if (!BulkMode()) Stamp(D);
}

// ---- jobs

void Tdm::taJobNewRecord(TDataSet* D) {
  F(D, "Close")->SetAsBoolean(false);
  F(D, "CREATEDATE")->SetAsDateTime(Today());
  Zero(D, {"CURBAL", "OPENINGBAL", "CompleteRate"});
}

void Tdm::taJobBeforePost(TDataSet* D) {
  if (!BulkMode()) Stamp(D);
  if (ImportingData) StampWhereEmpty(D);
}

// ---- members

void Tdm::taVIPNewRecord(TDataSet* D) {
  F(D, "Close")->SetAsBoolean(false);
  F(D, "CREATEDATE")->SetAsDateTime(Today());
  F(D, "EXPIRYDATE")->SetAsDateTime(MemberExpiryDate(Today()));
  Zero(D, {"DISCRATE", "CurPoints", "OBPoints"});
}

void Tdm::taVIPBeforePost(TDataSet* D) {
  if (F(D, "DISCRATE")->IsNull()) F(D, "DISCRATE")->SetAsFloat(0);
  if (!BulkMode()) Stamp(D);
}

// ---- stock items

void Tdm::taStockNewRecord(TDataSet* D) {
  // A new item has no opening before it, whatever an edit cancelled
  // earlier left behind.
  OldOpening = 0;
  F(D, "Close")->SetAsBoolean(false);
  F(D, "STOCKTYPE")->SetAsString(QStringLiteral("P"));
  F(D, "CREATEDATE")->SetAsDateTime(Today());
  F(D, "SalesTax")->SetAsBoolean(true);
  F(D, "PurTax")->SetAsBoolean(true);
  F(D, "BARTYPE")->SetAsString(QStringLiteral("EAN13"));
  F(D, "OnHandQty")->SetAsFloat(0);
  for (const char* Name : kStockNumbers) F(D, Name)->SetAsFloat(0);
  Zero(D, {"SalesTaxRate", "PurTaxRate"});
  // The opening's change rule ran above; the new item starts at 0 all the
  // same.
  F(D, "OnHandQty")->SetAsFloat(0);
}

void Tdm::taStockBeforeEdit(TDataSet* D) { OldOpening = F(D, "OPENINGQTY")->AsFloat(); }

void Tdm::taStockOPENINGQTYChange(TField* Sender) {
  TDataSet* D = Sender->DataSet();
  if (D->State() != dsEdit && D->State() != dsInsert) return;
  TField* OnHand = F(D, "OnHandQty");
  OnHand->SetAsFloat(OnHandAfterOpeningChange(OnHand->AsFloat(), Sender->AsFloat(), OldOpening));
  // The next change moves on-hand from here.
  OldOpening = Sender->AsFloat();
}

void Tdm::taStockBeforePost(TDataSet* D) {
  for (const char* Name : kStockNumbers)
    if (F(D, Name)->IsNull()) F(D, Name)->SetAsFloat(0);
  if (F(D, "OnHandQty")->IsNull()) F(D, "OnHandQty")->SetAsFloat(0);
  // Stamped here and not by the entry window alone: an item written by any
  // other way (the import wizard) must fall in the export's date range too.
  if (!BulkMode()) Stamp(D);
  if (ImportingData) StampWhereEmpty(D);
}

void Tdm::taStockAfterPost(TDataSet*) { OldOpening = 0; }
