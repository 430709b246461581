#pragma once

// An in-memory dataset built on the framework's hooks, for the tests: rows
// are kept in a vector, bookmarks are row ids, and a detail can follow a
// master data source by MasterFields/DetailFields. Indexes added with
// AddIndex order the rows by the text of one field, and serve the look-up
// controls' search as an engine table's indexes do.

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/data/data_source.h"
#include "platform/data/dataset.h"
#include "platform/data/index_search.h"

class TMemoryDataSet : public TDataSet, public TIndexSearch {
 public:
  struct Row {
    int64_t id;
    std::vector<Variant> values;
  };

  TMemoryDataSet() {
    masterLink_.OnMasterChange = [this] { MasterChanged(); };
    masterLink_.OnMasterDisable = [this] { MasterChanged(); };
  }
  ~TMemoryDataSet() override { Close(); }

  void AddRow(std::vector<Variant> values) { rows_.push_back({nextId_++, std::move(values)}); }
  // Removes a stored row behind the cursor's back, as another program would.
  // The open view keeps pointing at the rows that remain; the removed row's
  // place in it is marked gone until the next refresh.
  void RemoveRow(size_t index) {
    rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(index));
    for (size_t& v : view_)
      if (v == index)
        v = kGone;
      else if (v != kGone && v > index)
        --v;
  }
  const std::vector<Row>& Rows() const { return rows_; }
  // Column i of the stored rows, as text; for checks.
  std::vector<std::u16string> Column(int i) const {
    std::vector<std::u16string> out;
    for (const Row& r : rows_) out.push_back(r.values[static_cast<size_t>(i)].AsString());
    return out;
  }

  // A cursor whose record went during a refresh (or that had none) is left
  // after the last row instead of before the first, as a database cursor
  // may leave it: the dataset must not rely on where it stands.
  bool RefreshLeavesCursorAtEnd = false;

  // Failure injection for the error events.
  std::function<void()> FailPost, FailDelete, FailEdit;
  QString FilterSeen;  // the filter text the descendant was handed

  void SetMasterSource(TDataSource* s) {
    if (s && IsLinkedTo(s)) DatabaseError("Circular datalinks are not allowed");
    masterLink_.SetDataSource(s);
  }
  void SetMasterFields(const QString& f) { masterLink_.SetFieldNames(f); }
  void SetDetailFields(const QString& f) { detailFields_ = f; }
  TDataSource* GetDataSource() const override { return masterLink_.DataSource(); }

  void SetFilter(const QString& text) override {
    FilterSeen = text;
    TDataSet::SetFilter(text);
  }

  void AddIndex(const QString& name, const QString& fieldName) { indexes_.push_back({name, fieldName}); }
  QStringList SearchIndexNames() override {
    QStringList names;
    for (const auto& [name, field] : indexes_) names << name;
    return names;
  }
  QString SearchIndexName() override { return index_; }
  void SetSearchIndexName(const QString& name) override {
    if (!name.isEmpty() && IndexField(name).isEmpty()) DatabaseError("Index '" + name + "' not found");
    if (!Active()) {
      index_ = name;
      return;
    }
    CheckBrowseMode();
    const int64_t id = CurrentId();
    index_ = name;
    RebuildView();
    pos_ = ViewPos(id);
    Resync();
  }
  QString SearchFieldName() override { return IndexField(index_); }
  void FindNearestText(const QString& text) override {
    CheckBrowseMode();
    const int col = FieldDefs().IndexOf(SearchFieldName());
    if (col < 0) DatabaseError("No index currently active");
    int p = 0;
    const std::u16string key = text.toStdU16String();
    while (p < static_cast<int>(view_.size()) && Value(view_[static_cast<size_t>(p)], col) < key) ++p;
    DoBeforeScroll();
    pos_ = std::min(p, static_cast<int>(view_.size()) - 1);
    Resync();
    DoAfterScroll();
  }

 protected:
  void InternalOpen() override {
    SetBookmarkSize(8);
    open_ = true;
    RebuildView();
    pos_ = -1;
  }
  void InternalClose() override {
    open_ = false;
    view_.clear();
  }
  bool IsCursorOpen() const override { return open_; }
  void InternalInitFieldDefs() override {}

  TGetResult GetRecord(uint8_t* buffer, TGetMode mode, bool) override {
    int n = static_cast<int>(view_.size());
    switch (mode) {
      case gmCurrent:
        if (pos_ < 0 || pos_ >= n) return grError;
        break;
      case gmNext:
        if (pos_ < n) ++pos_;
        if (pos_ >= n) return grEOF;
        break;
      case gmPrior:
        if (pos_ >= 0) --pos_;
        if (pos_ < 0) return grBOF;
        break;
    }
    const Row& row = rows_[view_[static_cast<size_t>(pos_)]];
    for (int i = 0; i < FieldDefs().Count(); ++i)
      WriteBufferValue(buffer, i + 1, i < static_cast<int>(row.values.size()) ? row.values[static_cast<size_t>(i)] : Variant::Null());
    SetBookmarkData(buffer, ToBookmark(row.id));
    SetBookmarkFlag(buffer, bfCurrent);
    return grOK;
  }
  void InternalFirst() override { pos_ = -1; }
  void InternalLast() override { pos_ = static_cast<int>(view_.size()); }
  void InternalGotoBookmark(const TBookmark& bm) override {
    int p = ViewPos(FromBookmark(bm));
    if (p < 0) DatabaseError("Record not found");
    pos_ = p;
  }
  void InternalEdit() override {
    if (FailEdit) FailEdit();
  }
  void InternalPost() override {
    if (FailPost) FailPost();
    std::vector<Variant> values;
    for (int i = 0; i < FieldDefs().Count(); ++i) values.push_back(ReadBufferValue(ActiveBuffer(), i + 1));
    int64_t id;
    if (State() == dsEdit) {
      TBookmark bm;
      GetBookmarkData(ActiveBuffer(), bm);
      id = FromBookmark(bm);
      RowById(id)->values = values;
    } else {
      id = nextId_++;
      bool append = ActiveBookmarkFlag() == bfEOF || pos_ < 0 || pos_ >= static_cast<int>(view_.size());
      auto at = append ? rows_.end() : rows_.begin() + static_cast<std::ptrdiff_t>(view_[static_cast<size_t>(pos_)]);
      rows_.insert(at, Row{id, values});
    }
    RebuildView();
    pos_ = ViewPos(id);
  }
  void InternalDelete() override {
    if (FailDelete) FailDelete();
    rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(view_[static_cast<size_t>(pos_)]));
    RebuildView();
  }
  void InternalRefresh() override {
    int64_t id = pos_ >= 0 && pos_ < static_cast<int>(view_.size()) && view_[static_cast<size_t>(pos_)] != kGone
                     ? rows_[view_[static_cast<size_t>(pos_)]].id
                     : -1;
    RebuildView();
    pos_ = ViewPos(id);
    if (pos_ < 0 && RefreshLeavesCursorAtEnd) pos_ = static_cast<int>(view_.size());
  }
  void DoOnNewRecord() override {
    // The detail's key comes from the master before the new-record event.
    if (masterLink_.Active()) {
      auto detail = DetailFieldList();
      for (size_t i = 0; i < detail.size() && i < masterLink_.Fields().size(); ++i)
        detail[i]->SetAsVariant(masterLink_.Fields()[i]->AsVariant());
    }
    TDataSet::DoOnNewRecord();
  }
  int CompareBookmarks(const TBookmark& a, const TBookmark& b) const override {
    if (a.empty() || b.empty()) return TDataSet::CompareBookmarks(a, b);
    int64_t x = FromBookmark(a), y = FromBookmark(b);
    return x < y ? -1 : x > y ? 1 : 0;
  }

 private:
  QString IndexField(const QString& name) const {
    for (const auto& [n, field] : indexes_)
      if (n.compare(name, Qt::CaseInsensitive) == 0) return field;
    return {};
  }
  std::u16string Value(size_t row, int col) const {
    const auto& v = rows_[row].values;
    return col < static_cast<int>(v.size()) ? v[static_cast<size_t>(col)].AsString() : std::u16string();
  }
  int64_t CurrentId() const {
    return pos_ >= 0 && pos_ < static_cast<int>(view_.size()) && view_[static_cast<size_t>(pos_)] != kGone
               ? rows_[view_[static_cast<size_t>(pos_)]].id
               : -1;
  }
  static TBookmark ToBookmark(int64_t id) {
    TBookmark bm(8);
    for (int i = 0; i < 8; ++i) bm[static_cast<size_t>(i)] = static_cast<uint8_t>(id >> (8 * i));
    return bm;
  }
  static int64_t FromBookmark(const TBookmark& bm) {
    int64_t id = 0;
    for (int i = 0; i < 8 && i < static_cast<int>(bm.size()); ++i) id |= int64_t{bm[static_cast<size_t>(i)]} << (8 * i);
    return id;
  }
  Row* RowById(int64_t id) {
    for (Row& r : rows_)
      if (r.id == id) return &r;
    DatabaseError("Record not found");
  }
  int ViewPos(int64_t id) const {
    for (size_t i = 0; i < view_.size(); ++i)
      if (rows_[view_[i]].id == id) return static_cast<int>(i);
    return -1;
  }
  std::vector<TField*> DetailFieldList() const {
    std::vector<TField*> out;
    for (const QString& n : detailFields_.split(';'))
      if (!n.trimmed().isEmpty()) out.push_back(FieldByName(n.trimmed()));
    return out;
  }
  void RebuildView() {
    view_.clear();
    std::vector<int> cols;
    for (const QString& n : detailFields_.split(';'))
      if (!n.trimmed().isEmpty()) cols.push_back(FieldDefs().IndexOf(n.trimmed()));
    std::vector<Variant> keys;
    bool ranged = masterLink_.Active() && !masterLink_.Fields().empty();
    if (ranged)
      for (TField* f : masterLink_.Fields()) keys.push_back(f->AsVariant());
    for (size_t r = 0; r < rows_.size(); ++r) {
      bool ok = true;
      for (size_t i = 0; ranged && i < keys.size() && i < cols.size(); ++i)
        ok = ok && rows_[r].values[static_cast<size_t>(cols[i])] == keys[i];
      if (ok) view_.push_back(r);
    }
    if (const int col = FieldDefs().IndexOf(SearchFieldName()); col >= 0)
      std::stable_sort(view_.begin(), view_.end(), [&](size_t a, size_t b) { return Value(a, col) < Value(b, col); });
  }
  void MasterChanged() {
    if (!Active()) return;
    CheckBrowseMode();
    RebuildView();
    First();
  }

  static constexpr size_t kGone = static_cast<size_t>(-1);
  std::vector<Row> rows_;
  std::vector<size_t> view_;  // indexes into rows_ of the visible rows
  int pos_ = -1;              // -1 before the first, view_.size() after the last
  int64_t nextId_ = 1;
  bool open_ = false;
  TMasterDataLink masterLink_{this};
  QString detailFields_;
  std::vector<std::pair<QString, QString>> indexes_;  // name, field
  QString index_;
};

// Records the dataset's events by name, and data-link notices, in order.
struct EventLog {
  std::vector<std::string> items;
  void Attach(TDataSet& ds) {
    auto rec = [this](const char* name) {
      return [this, name](TDataSet*) { items.push_back(name); };
    };
    ds.BeforeOpen = rec("BeforeOpen");
    ds.AfterOpen = rec("AfterOpen");
    ds.BeforeClose = rec("BeforeClose");
    ds.AfterClose = rec("AfterClose");
    ds.BeforeInsert = rec("BeforeInsert");
    ds.AfterInsert = rec("AfterInsert");
    ds.BeforeEdit = rec("BeforeEdit");
    ds.AfterEdit = rec("AfterEdit");
    ds.BeforePost = rec("BeforePost");
    ds.AfterPost = rec("AfterPost");
    ds.BeforeCancel = rec("BeforeCancel");
    ds.AfterCancel = rec("AfterCancel");
    ds.BeforeDelete = rec("BeforeDelete");
    ds.AfterDelete = rec("AfterDelete");
    ds.BeforeScroll = rec("BeforeScroll");
    ds.AfterScroll = rec("AfterScroll");
    ds.BeforeRefresh = rec("BeforeRefresh");
    ds.AfterRefresh = rec("AfterRefresh");
    ds.OnNewRecord = rec("OnNewRecord");
  }
  void Clear() { items.clear(); }
};
