/*
 * Builds the member record window on top of the general master-file form. A settings record, made
 * before the base constructor runs, ties the window to the member table; the constructor then
 * places the data-bound controls, fills the sex list and keeps the code and name edits. CheckInput
 * reads the current record's texts and hands Refuse one of those two edits.
 */
#include "core/masters/member_form.h"

#include "core/company/data_module.h"
#include "platform/ui/db_combo_box.h"
#include "platform/ui/db_edit.h"

namespace {

// A free function, since its result is a base constructor argument and no member of the window
// exists yet. The settings point into Dm rather than copying the table, so Dm has to outlive them.
TfmMasterFile::TFileSettings VipFile(Tdm& Dm) {
  TfmMasterFile::TFileSettings S;
  S.Table = &Dm.taVIP;
  S.Source = &Dm.dsVip;
  S.KeyField = QStringLiteral("MCode");
  S.Right = 21500;
  S.DupKeySql = QStringLiteral("Select MCode from VIP where MCode = :Code");
  S.SystemFont = false;
  S.Columns = {{QStringLiteral("MCode"), 14, {"Member Code", "會員編號", "会员编号"}},
               {QStringLiteral("EName"), 20, {"English Name", "英文名稱", "英文名称"}},
               {QStringLiteral("CName"), 20, {"Chinese Name", "中文名稱", "中文名称"}},
               {QStringLiteral("TELNO"), 10, {"Tel. No.", "電話", "电话"}},
               {QStringLiteral("MOBILE"), 10, {"Mobile No.", "手提電話", "手机"}}};
  return S;
}

}  // namespace

TfmVip::TfmVip(Tdm& Dm, QWidget* parent)
    : TfmMasterFile(Dm, VipFile(Dm), QStringLiteral(":/core/vip_form.lang"), QStringLiteral("fmVip"), parent) {
  using K = TFieldKind;
  // Each entry gives the control's kind, its name, its field, then row and column. The names are
  // looked up again below, so a rename must be made in both places.
  PlaceFields(RecordArea, {{K::Edit, "DBEditCode", "MCode", 0, 0},
                           {K::Check, "DBCheckBoxClose", "Close", 0, 2},
                           {K::Edit, "DBEditEName", "EName", 1, 0},
                           {K::Edit, "DBEditCName", "CName", 1, 2},
                           {K::Memo, "DBMemoAddress", "EADD", 2, 0, 3},
                           {K::Edit, "DBEditCity", "ECITY", 3, 0},
                           {K::Edit, "DBEditState", "ESTATE", 3, 2},
                           {K::Edit, "DBEditCountry", "ECOUNTRY", 4, 0},
                           {K::Edit, "DBEditPostCode", "POSTCODE", 4, 2},
                           {K::Combo, "DBComboBoxSex", "SEX", 5, 0},
                           {K::Edit, "DBEditID", "ID", 5, 2},
                           {K::Edit, "DBEditMobile", "MOBILE", 6, 0},
                           {K::Edit, "DBEditTel", "TELNO", 6, 2},
                           {K::Edit, "DBEditEmail", "EMAIL", 7, 0},
                           {K::Edit, "DBEditURL", "URL", 7, 2},
                           {K::Date, "DBDateEditBirthday", "BIRTHDAY", 8, 0},
                           {K::Date, "DBDateEditExpiryDate", "EXPIRYDATE", 8, 2},
                           {K::Date, "DBDateEditCreateDate", "CREATEDATE", 9, 0},
                           {K::Edit, "DBEditDiscRate", "DISCRATE", 9, 2},
                           {K::Memo, "DBMemoRemark", "REMARK", 10, 0, 3},
                           {K::Shown, "DBEditModifiedDate", "ModifiedDate", 11, 0},
                           {K::Shown, "DBEditModifiedBy", "ModifiedBy", 11, 2}});
  // The first text is shown, the second goes to the field: picking Male stores M.
  auto* Sex = Control<TDBComboBox>("DBComboBoxSex");
  Sex->AddItem(QStringLiteral("Female"), QStringLiteral("F"));
  Sex->AddItem(QStringLiteral("Male"), QStringLiteral("M"));
  FKeyEdit = Control<TDBEdit>("DBEditCode");
  FNameEdit = Control<TDBEdit>("DBEditEName");
  // Stays last, after the controls are placed and the key and name edits are set.
  FinishCreate();
}

// The code is tested first, then the names, where one of the two is enough: an empty EName with a
// filled CName passes, and with both empty the message points at the English name.
bool TfmVip::CheckInput() {
  if (Text("MCode").isEmpty()) return Refuse("InputCode", FKeyEdit);
  if (Text("EName").isEmpty() && Text("CName").isEmpty()) return Refuse("InputEName", FNameEdit);
  return true;
}
