#pragma once

#include <functional>
#include <vector>

#include <QString>

#include "platform/data/db_types.h"

class TDataSet;
class TDataLink;
class TField;

// Connects a dataset to the controls and detail datasets that show it.
class TDataSource {
 public:
  TDataSource() = default;
  explicit TDataSource(TDataSet* dataSet) { SetDataSet(dataSet); }
  ~TDataSource();
  TDataSource(const TDataSource&) = delete;
  TDataSource& operator=(const TDataSource&) = delete;

  QString Name;

  TDataSet* DataSet() const { return dataSet_; }
  void SetDataSet(TDataSet* dataSet);
  // Controls may put the dataset into edit by typing.
  bool AutoEdit() const { return autoEdit_; }
  void SetAutoEdit(bool v) { autoEdit_ = v; }
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool v);
  TDataSetState State() const { return state_; }
  // Puts the dataset into edit when AutoEdit allows it and it browses.
  void Edit();

  std::function<void(TDataSource* Sender, TField* Field)> OnDataChange;
  std::function<void(TDataSource* Sender)> OnStateChange;
  std::function<void(TDataSource* Sender)> OnUpdateData;

  // From the dataset.
  void DataEvent(TDataEvent event, TField* field);

 private:
  friend class TDataLink;
  friend class TDataSet;
  void UpdateState();
  void AddLink(TDataLink* link) { links_.push_back(link); }
  void RemoveLink(TDataLink* link);

  TDataSet* dataSet_ = nullptr;
  bool autoEdit_ = true;
  bool enabled_ = true;
  TDataSetState state_ = dsInactive;
  std::vector<TDataLink*> links_;
};

// The base of everything that follows a data source: controls, grids,
// master links. Descendants override the notifications they need.
class TDataLink {
 public:
  TDataLink() = default;
  virtual ~TDataLink();
  TDataLink(const TDataLink&) = delete;
  TDataLink& operator=(const TDataLink&) = delete;

  TDataSource* DataSource() const { return dataSource_; }
  void SetDataSource(TDataSource* source);
  TDataSet* DataSet() const;
  bool Active() const { return active_; }
  bool Editing() const { return editing_; }
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool v) { readOnly_ = v; }
  // Puts the dataset into edit through the data source; true when editing.
  bool Edit();
  // Lets the control write its pending edit.
  void UpdateRecord();

  void DataEvent(TDataEvent event, TField* field);

 protected:
  virtual void ActiveChanged() {}
  virtual void EditingChanged() {}
  virtual void DataSetChanged() { RecordChanged(nullptr); }
  virtual void DataSetScrolled() { DataSetChanged(); }
  virtual void LayoutChanged() { DataSetChanged(); }
  virtual void RecordChanged(TField*) {}
  virtual void UpdateData() {}
  virtual void CheckBrowseMode() {}

 private:
  void UpdateActive();
  void UpdateEditing();

  TDataSource* dataSource_ = nullptr;
  bool active_ = false;
  bool editing_ = false;
  bool readOnly_ = false;
  bool updating_ = false;
};

// A link held by a detail dataset; names that detail, so that circular
// master-detail chains can be refused.
class TDetailDataLink : public TDataLink {
 public:
  virtual TDataSet* DetailDataSet() const = 0;
};

// The master side of a master-detail link: resolves the master field names
// ("A;B") and reports when the master's record or those fields change.
class TMasterDataLink : public TDetailDataLink {
 public:
  explicit TMasterDataLink(TDataSet* detail) : detail_(detail) {}

  TDataSet* DetailDataSet() const override { return detail_; }
  const QString& FieldNames() const { return fieldNames_; }
  void SetFieldNames(const QString& names);
  // The master fields, resolved while the link is active.
  const std::vector<TField*>& Fields() const { return fields_; }

  std::function<void()> OnMasterChange;
  std::function<void()> OnMasterDisable;

 protected:
  void ActiveChanged() override;
  void RecordChanged(TField* field) override;
  void LayoutChanged() override;

 private:
  void ResolveFields();

  TDataSet* detail_;
  QString fieldNames_;
  std::vector<TField*> fields_;
};

// Follows one field for a data-aware control.
class TFieldDataLink : public TDataLink {
 public:
  const QString& FieldName() const { return fieldName_; }
  void SetFieldName(const QString& name);
  TField* Field() const { return field_; }
  // The control's text differs from the field until UpdateRecord.
  bool Modified() const { return modified_; }
  void Modify() { modified_ = true; }
  void Reset();

  std::function<void()> OnDataChange;
  std::function<void()> OnUpdateData;
  std::function<void()> OnEditingChange;
  std::function<void()> OnActiveChange;

 protected:
  void ActiveChanged() override;
  void EditingChanged() override;
  void RecordChanged(TField* field) override;
  void LayoutChanged() override;
  void UpdateData() override;

 private:
  void UpdateField();

  QString fieldName_;
  TField* field_ = nullptr;
  bool modified_ = false;
};
