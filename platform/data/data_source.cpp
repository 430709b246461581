#include "platform/data/data_source.h"

#include <algorithm>
#include <array>

#include "platform/data/dataset.h"

// --- TDataSource ---

TDataSource::~TDataSource() {
  if (dataSet_) {
    auto& v = dataSet_->dataSources_;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
    dataSet_ = nullptr;
  }
  state_ = dsInactive;
  for (TDataLink* link : std::vector<TDataLink*>(links_)) link->SetDataSource(nullptr);
}

void TDataSource::SetDataSet(TDataSet* dataSet) {
  if (dataSet == dataSet_) return;
  if (dataSet_) {
    auto& v = dataSet_->dataSources_;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
    // Through inactive even when both data sets browse: a link drops the old
    // data set's fields here and finds the new one's below, instead of
    // keeping a field that dies with a data set it no longer watches.
    dataSet_ = nullptr;
    UpdateState();
  }
  dataSet_ = dataSet;
  if (dataSet_) dataSet_->dataSources_.push_back(this);
  UpdateState();
}

void TDataSource::SetEnabled(bool v) {
  enabled_ = v;
  UpdateState();
}

void TDataSource::Edit() {
  if (autoEdit_ && dataSet_ && state_ == dsBrowse) dataSet_->Edit();
}

void TDataSource::UpdateState() {
  TDataSetState s = (enabled_ && dataSet_) ? dataSet_->State() : dsInactive;
  if (s == state_) return;
  state_ = s;
  for (TDataLink* link : std::vector<TDataLink*>(links_)) link->DataEvent(deUpdateState, nullptr);
  if (OnStateChange) OnStateChange(this);
}

void TDataSource::RemoveLink(TDataLink* link) {
  links_.erase(std::remove(links_.begin(), links_.end(), link), links_.end());
}

void TDataSource::DataEvent(TDataEvent event, TField* field) {
  if (event == deUpdateState) {
    UpdateState();
    return;
  }
  if (state_ == dsInactive) return;
  // The links are told from a copy, as one may leave the list while it is
  // told; the copy of the few a source has stays on the stack (every field
  // write of a dataset with a source came here, and made a list on the
  // heap for it).
  constexpr size_t kInlineLinks = 8;
  const size_t count = links_.size();
  if (count <= kInlineLinks) {
    std::array<TDataLink*, kInlineLinks> told;
    std::copy(links_.begin(), links_.end(), told.begin());
    for (size_t i = 0; i < count; ++i) told[i]->DataEvent(event, field);
  } else {
    for (TDataLink* link : std::vector<TDataLink*>(links_)) link->DataEvent(event, field);
  }
  switch (event) {
    case deFieldChange:
    case deRecordChange:
    case deDataSetChange:
    case deDataSetScroll:
    case deLayoutChange:
      if (OnDataChange) OnDataChange(this, event == deFieldChange ? field : nullptr);
      break;
    case deUpdateRecord:
      if (OnUpdateData) OnUpdateData(this);
      break;
    default:
      break;
  }
}

// --- TDataLink ---

TDataLink::~TDataLink() {
  if (dataSource_) dataSource_->RemoveLink(this);
}

void TDataLink::SetDataSource(TDataSource* source) {
  if (source == dataSource_) return;
  if (dataSource_) dataSource_->RemoveLink(this);
  dataSource_ = source;
  if (dataSource_) dataSource_->AddLink(this);
  UpdateActive();
  UpdateEditing();
}

TDataSet* TDataLink::DataSet() const { return dataSource_ ? dataSource_->DataSet() : nullptr; }

bool TDataLink::Edit() {
  if (!readOnly_ && dataSource_) dataSource_->Edit();
  UpdateEditing();
  return editing_;
}

void TDataLink::UpdateRecord() {
  updating_ = true;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{updating_};
  UpdateData();
}

void TDataLink::UpdateActive() {
  bool a = dataSource_ && dataSource_->State() != dsInactive;
  if (a == active_) return;
  active_ = a;
  ActiveChanged();
}

void TDataLink::UpdateEditing() {
  TDataSetState s = dataSource_ ? dataSource_->State() : dsInactive;
  bool e = active_ && !readOnly_ && (s == dsEdit || s == dsInsert || s == dsSetKey);
  if (e == editing_) return;
  editing_ = e;
  EditingChanged();
}

void TDataLink::DataEvent(TDataEvent event, TField* field) {
  if (event == deUpdateState) {
    UpdateActive();
    UpdateEditing();
    return;
  }
  if (!active_) return;
  switch (event) {
    case deFieldChange:
    case deRecordChange:
      if (!updating_) RecordChanged(field);
      break;
    case deDataSetChange:
      DataSetChanged();
      break;
    case deDataSetScroll:
      DataSetScrolled();
      break;
    case deLayoutChange:
      LayoutChanged();
      break;
    case deUpdateRecord:
      UpdateRecord();
      break;
    case deCheckBrowseMode:
      CheckBrowseMode();
      break;
    default:
      break;
  }
}

// --- TMasterDataLink ---

void TMasterDataLink::SetFieldNames(const QString& names) {
  fieldNames_ = names;
  ActiveChanged();
}

void TMasterDataLink::ResolveFields() {
  fields_.clear();
  TDataSet* master = DataSet();
  if (!master) return;
  for (const QString& part : fieldNames_.split(';')) {
    QString name = part.trimmed();
    if (!name.isEmpty()) fields_.push_back(master->FieldByName(name));
  }
}

void TMasterDataLink::ActiveChanged() {
  fields_.clear();
  if (Active()) {
    ResolveFields();
    if (OnMasterChange) OnMasterChange();
  } else if (OnMasterDisable) {
    OnMasterDisable();
  }
}

void TMasterDataLink::RecordChanged(TField* field) {
  if (!OnMasterChange || !DataSource() || DataSource()->State() == dsSetKey) return;
  if (field && std::find(fields_.begin(), fields_.end(), field) == fields_.end()) return;
  OnMasterChange();
}

void TMasterDataLink::LayoutChanged() { ActiveChanged(); }

// --- TFieldDataLink ---

void TFieldDataLink::SetFieldName(const QString& name) {
  fieldName_ = name;
  UpdateField();
  RecordChanged(nullptr);
}

void TFieldDataLink::UpdateField() {
  TDataSet* ds = DataSet();
  field_ = (Active() && ds && !fieldName_.isEmpty()) ? ds->FindField(fieldName_) : nullptr;
}

void TFieldDataLink::Reset() { RecordChanged(nullptr); }

void TFieldDataLink::ActiveChanged() {
  UpdateField();
  if (OnActiveChange) OnActiveChange();
  RecordChanged(nullptr);
}

void TFieldDataLink::EditingChanged() {
  if (OnEditingChange) OnEditingChange();
}

void TFieldDataLink::RecordChanged(TField* field) {
  // A calculated or looked-up field is worked out again at every write to
  // the record being edited, so its control follows any field's change
  // (unless the user is typing into it).
  const bool Follows = field_ != nullptr && !field_->IsDataField() && !modified_;
  if (field && field != field_ && !Follows) return;
  modified_ = false;
  if (OnDataChange) OnDataChange();
}

void TFieldDataLink::LayoutChanged() {
  UpdateField();
  RecordChanged(nullptr);
}

void TFieldDataLink::UpdateData() {
  if (!modified_) return;
  if (OnUpdateData) OnUpdateData();
  modified_ = false;
}
