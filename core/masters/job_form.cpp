/*
 * Sets up the job window on top of TfmMasterFile. JobFile describes the table, key, right and list
 * columns for the base class, the constructor lays out the record's fields, and CheckInput refuses
 * a job that has no code or no name.
 */
#include "core/masters/job_form.h"

#include "core/company/data_module.h"
#include "platform/ui/db_edit.h"
#include "platform/ui/db_memo.h"

namespace {

// A free function, because its result is an argument to the base constructor, when no member of
// the window exists yet. The settings hold pointers into the data module, which must outlive their
// use.
TfmMasterFile::TFileSettings JobFile(Tdm& Dm) {
  TfmMasterFile::TFileSettings S;
  S.Table = &Dm.taJob;
  S.Source = &Dm.dsJob;
  S.KeyField = QStringLiteral("MCode");
  S.Right = 26500;
  S.DupKeySql = QStringLiteral("Select MCode from Job where MCode = :Code");
  S.Columns = {{QStringLiteral("MCode"), 20, {"Job Code", "工作編號", "工作编号"}},
               {QStringLiteral("EName"), 30, {"Job Name", "工作名稱", "工作名称"}},
               {QStringLiteral("StartDate"), 10, {"Start Date", "開始日期", "开始日期"}},
               {QStringLiteral("FinishDate"), 10, {"Finish Date", "完成日期", "完成日期"}},
               {QStringLiteral("CompleteRate"), 11, {"Complete Rate", "完成率", "完成率"}}};
  return S;
}

}  // namespace

TfmJob::TfmJob(Tdm& Dm, QWidget* parent)
    : TfmMasterFile(Dm, JobFile(Dm), QStringLiteral(":/core/job_form.lang"), QStringLiteral("fmJob"), parent) {
  using K = TFieldKind;
  // Rows run from 0 to 11, with paired fields at columns 0 and 2.
  PlaceFields(RecordArea, {{K::Edit, "DBEditCode", "MCode", 0, 0},
                           {K::Check, "DBCheckBoxClose", "Close", 0, 2},
                           {K::Edit, "DBEditEName", "EName", 1, 0, 3},
                           {K::Memo, "DBMemoAddress", "EAdd", 2, 0, 3},
                           {K::Edit, "DBEditCity", "ECITY", 3, 0},
                           {K::Edit, "DBEditState", "ESTATE", 3, 2},
                           {K::Edit, "DBEditCountry", "ECOUNTRY", 4, 0},
                           {K::Edit, "DBEditPostCode", "POSTCODE", 4, 2},
                           {K::Edit, "DBEditContact", "MAINCONTACT", 5, 0},
                           {K::Edit, "DBEditContactTel", "MAINCONTACTTEL", 5, 2},
                           {K::Edit, "DBEditTel", "TELNO", 6, 0},
                           {K::Edit, "DBEditFax", "FAXNO", 6, 2},
                           {K::Edit, "DBEditEmail", "EMAIL", 7, 0},
                           {K::Edit, "DBEditURL", "URL", 7, 2},
                           {K::Date, "DBDateEditStartDate", "StartDate", 8, 0},
                           {K::Date, "DBDateEditFinishDate", "FinishDate", 8, 2},
                           {K::Edit, "DBEditCompleteRate", "CompleteRate", 9, 0},
                           {K::Date, "DBDateEditCreateDate", "CREATEDATE", 9, 2},
                           {K::Memo, "DBMemoRemark", "REMARK", 10, 0, 3},
                           {K::Shown, "DBEditModifiedDate", "ModifiedDate", 11, 0},
                           {K::Shown, "DBEditModifiedBy", "ModifiedBy", 11, 2}});
  // Control looks the fields up by the names given to PlaceFields, so these lines must follow it
  // and a renamed control must be changed in both places.
  FKeyEdit = Control<TDBEdit>("DBEditCode");
  FNameEdit = Control<TDBEdit>("DBEditEName");
  FRemarkMemo = Control<TDBMemo>("DBMemoRemark");
  FinishCreate();
}

// The code is tested first: with both fields empty the user is told about the code and sent to
// FKeyEdit.
bool TfmJob::CheckInput() {
  if (Text("MCode").isEmpty()) return Refuse("InputJobCode", FKeyEdit);
  if (Text("EName").isEmpty()) return Refuse("InputJobName", FNameEdit);
  return true;
}
