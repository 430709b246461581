/*
 * Builds the employee record window on the general master-file form, in the same steps as the
 * member window. The settings name the employee table, its key and the list columns; the
 * constructor places the bound controls and keeps the ones needed later. CheckInput then tests the
 * code and names of the current record.
 */
#include "core/masters/staff_form.h"

#include <QGridLayout>

#include "core/company/data_module.h"
#include "platform/ui/db_combo_box.h"
#include "platform/ui/db_edit.h"
#include "platform/ui/db_memo.h"

namespace {

// Called while the base constructor's arguments are built, so it can use Dm but nothing of the
// window. Table and Source are pointers to the data module's own objects, which must live as long
// as the settings are used.
TfmMasterFile::TFileSettings StaffFile(Tdm& Dm) {
  TfmMasterFile::TFileSettings S;
  S.Table = &Dm.taStaff;
  S.Source = &Dm.dsStaff;
  S.KeyField = QStringLiteral("StaffCode");
  S.Right = 23120;
  S.DupKeySql = QStringLiteral("Select StaffCode from Staff where StaffCode = :Code");
  S.Columns = {{QStringLiteral("StaffCode"), 14, {"Employee Code", "員工編號", "员工编号"}},
               {QStringLiteral("EName"), 20, {"English Name", "英文名稱", "英文名称"}},
               {QStringLiteral("CName"), 20, {"Chinese Name", "中文名稱", "中文名称"}},
               {QStringLiteral("TELNO"), 10, {"Tel. No", "電話", "电话"}},
               {QStringLiteral("MOBILE"), 10, {"Mobile No.", "手提電話", "手机"}}};
  return S;
}

}  // namespace

TfmStaff::TfmStaff(Tdm& Dm, QWidget* parent)
    : TfmMasterFile(Dm, StaffFile(Dm), QStringLiteral(":/core/staff_form.lang"), QStringLiteral("fmStaff"), parent) {
  using K = TFieldKind;
  // The last numbers are row and column: two fields share a row at columns 0 and 2, and the
  // address and remark memos have a row each. The control names must match the Control calls
  // below.
  PlaceFields(RecordArea, {{K::Edit, "DBEditCode", "StaffCode", 0, 0},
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
                           {K::Date, "DBDateEditJoinDate", "JOINDATE", 8, 2},
                           {K::Date, "DBDateEditCreateDate", "CREATEDATE", 9, 0},
                           {K::Edit, "DBEditComRate", "COMRATE", 9, 2},
                           {K::Memo, "DBMemoRemark", "REMARK", 10, 0, 3},
                           {K::Shown, "DBEditModifiedDate", "ModifiedDate", 11, 0},
                           {K::Shown, "DBEditModifiedBy", "ModifiedBy", 11, 2}});
  // The field holds the letter, not the word. A new employee starts with SEX as M, which this list
  // shows as Male, so the stored letters must stay in step with that default.
  auto* Sex = Control<TDBComboBox>("DBComboBoxSex");
  Sex->AddItem(QStringLiteral("Female"), QStringLiteral("F"));
  Sex->AddItem(QStringLiteral("Male"), QStringLiteral("M"));
  FKeyEdit = Control<TDBEdit>("DBEditCode");
  FNameEdit = Control<TDBEdit>("DBEditEName");
  // The member window leaves this unset, as it has no remark-code expansion.
  FRemarkMemo = Control<TDBMemo>("DBMemoRemark");
  // Comes after the controls and the three kept pointers are in place.
  FinishCreate();
}

// Stops at the first failure, so with code and names all empty only the code is reported.
bool TfmStaff::CheckInput() {
  if (Text("StaffCode").isEmpty()) return Refuse("InputStaffCode", FKeyEdit);
  // One of the two names is enough.
  if (Text("EName").isEmpty() && Text("CName").isEmpty()) return Refuse("InputEName", FNameEdit);
  return true;
}
