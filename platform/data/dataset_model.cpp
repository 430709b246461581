#include "platform/data/dataset_model.h"

#include <QTimer>
#include <algorithm>

#include "platform/data/data_source.h"
#include "platform/data/dataset.h"

class TDataSetModel::Link : public TDataLink {
 public:
  explicit Link(TDataSetModel* model) : model_(model) {}

 protected:
  void ActiveChanged() override { model_->Reload(); }
  void DataSetChanged() override { model_->Reload(); }
  void LayoutChanged() override { model_->Reload(); }
  // A move does not change what the rows hold; a view only follows it.
  void DataSetScrolled() override { model_->ActiveMoved(); }
  void RecordChanged(TField* field) override { model_->RecordChanged(field); }
  void EditingChanged() override { model_->EditingChanged(); }

 private:
  TDataSetModel* model_;
};

// ----------------------------------------------------------------- the window

void TDataSetModel::Window::PushBack(Row row) {
  places[Key(row.bookmark)] = first + static_cast<int>(rows.size());
  rows.push_back(std::move(row));
}

void TDataSetModel::Window::PushFront(Row row) {
  --first;
  places[Key(row.bookmark)] = first;
  rows.push_front(std::move(row));
}

void TDataSetModel::Window::Trim(int keep, size_t most) {
  while (rows.size() > most) {
    if (keep - first > Last() - keep) {
      places.erase(Key(rows.front().bookmark));
      rows.pop_front();
      ++first;
    } else {
      places.erase(Key(rows.back().bookmark));
      rows.pop_back();
    }
  }
}

void TDataSetModel::Window::Shift(int by) {
  first += by;
  for (auto& entry : places) entry.second += by;
}

// ----------------------------------------------------------------- setting up

TDataSetModel::TDataSetModel(TDataSource* source, QObject* parent)
    : QAbstractTableModel(parent), link_(std::make_unique<Link>(this)) {
  link_->SetDataSource(source);
  Reload();
}

TDataSetModel::~TDataSetModel() {
  // Views are gone by now; unlinking must not announce a reset to them.
  destroying_ = true;
  link_->SetDataSource(nullptr);
}

void TDataSetModel::SetDataSource(TDataSource* source) {
  link_->SetDataSource(source);
  Reload();
}

TDataSource* TDataSetModel::DataSource() const { return link_->DataSource(); }
TDataSet* TDataSetModel::DataSet() const { return link_->DataSet(); }

void TDataSetModel::SetColumns(std::vector<TColumn> columns) {
  columns_ = std::move(columns);
  w_.exact = false;  // the rows must be read again for the new fields
  Reload();
}

void TDataSetModel::SetColumnTitle(int column, const QString& title) {
  if (column < 0 || column >= static_cast<int>(columns_.size())) return;
  columns_[static_cast<size_t>(column)].Title = title;
  emit headerDataChanged(Qt::Horizontal, column, column);
}

void TDataSetModel::SetReadLimits(int readAll, int page, int walkBudget) {
  readAll_ = std::max(0, readAll);
  page_ = std::max(8, page);
  walkBudget_ = std::max(0, walkBudget);
}

bool TDataSetModel::IsCheckColumn(int column) const {
  return column >= 0 && column < static_cast<int>(columns_.size()) && columns_[static_cast<size_t>(column)].CheckBox;
}

TDataSetModel::Row TDataSetModel::ReadRow(const TBookmark& bookmark, const std::vector<TField*>& fields) const {
  Row row;
  row.bookmark = bookmark;
  for (TField* f : fields) {
    row.display << (f ? f->DisplayText() : QString());
    row.edit << (f ? f->Text() : QString());
  }
  return row;
}

// ----------------------------------------------------------------- reading

const TDataSetModel::Row* TDataSetModel::RowAt(int row) const {
  if (row < 0 || row >= rowCount()) return nullptr;
  if (inserting_ && row == insertRow_) return &insertShown_;
  const int stored = StoredOf(row);
  if (!Ensure(stored)) return nullptr;
  return &w_.rows[static_cast<size_t>(stored - w_.first)];
}

bool TDataSetModel::Ensure(int stored) const {
  if (w_.Holds(stored)) return true;
  if (stored < 0 || stored >= w_.count || pending_ == TFix::Reload) return false;
  TDataSet* ds = DataSet();
  if (!ds || !ds->Active()) return false;
  try {
    // Where the places are estimated, the records near either end are read
    // from that end, so that the first and last rows are always right.
    const bool nearEnd = stored < page_ || stored > w_.count - 1 - page_;
    const TFix pendingBefore = pending_;
    if (!w_.rows.empty() && (w_.exact || !nearEnd)) {
      if (stored > w_.Last() && stored - w_.Last() <= 2 * page_) {
        if (Extend(stored, true)) return true;
      } else if (stored < w_.first && w_.first - stored <= 2 * page_) {
        if (Extend(stored, false)) return true;
      }
      // Once the window moved to its true place the view is repainted
      // from there: nothing is read for the row asked now.
      if (pending_ != pendingBefore) return false;
    }
    Window read;
    read.count = w_.count;
    if (!ReadFrom(read, stored, fields_)) {
      Schedule(TFix::Reload);
      return false;
    }
    // A window of estimated places gives way to one read from an end:
    // the rows near the active record stand for other records now.
    if (!w_.exact && !w_.rows.empty()) Schedule(TFix::Shifted);
    w_ = std::move(read);
  } catch (const Exception&) {
    // A failed read leaves the row empty; the dataset reports the error to
    // whoever moves it next.
    return false;
  }
  return w_.Holds(stored);
}

bool TDataSetModel::Extend(int stored, bool forward) const {
  TDataSet* ds = DataSet();
  const int target = forward ? std::min(w_.count - 1, stored + page_ / 2) : std::max(0, stored - page_ / 2);
  const TBookmark from = forward ? w_.rows.back().bookmark : w_.rows.front().bookmark;
  bool skip = true;
  const TDataSet::TVisitEnd end = ds->VisitRecords(from, forward, [&](const TBookmark& bm) {
    if (skip) {
      skip = false;  // the record read already
      return true;
    }
    if (forward) {
      w_.PushBack(ReadRow(bm));
      return w_.Last() < target;
    }
    w_.PushFront(ReadRow(bm));
    return w_.first > target;
  });
  if (end == TDataSet::TVisitEnd::NoStart) {
    Schedule(TFix::Reload);
    return false;
  }
  if (end == TDataSet::TVisitEnd::ReachedEnd && (forward ? w_.Last() < w_.count - 1 : w_.first > 0)) {
    if (w_.exact) {
      Schedule(TFix::Reload);  // the count or a place was wrong
      return false;
    }
    // The window met an end: now its place is known.
    w_.Shift(forward ? w_.count - 1 - w_.Last() : -w_.first);
    w_.exact = true;
    Schedule(TFix::Shifted);
  }
  w_.Trim(stored, static_cast<size_t>(std::max(page_ * 8, 512)));
  return w_.Holds(stored);
}

bool TDataSetModel::ReadFrom(Window& w, int stored, const std::vector<TField*>& fields) const {
  TDataSet* ds = DataSet();
  int start = std::max(0, stored - page_ / 2);
  const int end = std::min(w.count - 1, start + page_ - 1);
  start = std::max(0, end - page_ + 1);
  if (end < start) return true;
  // The walk starts where the place of a record is known and nearest, and
  // counts its way to the page without reading what lies between.
  TBookmark from;
  bool forward = true;
  int place = 0;  // of the first record visited
  int cost = start;
  if (w.count - 1 - end < cost) {
    forward = false;
    place = w.count - 1;
    cost = w.count - 1 - end;
  }
  if (w_.exact && !w_.rows.empty() && w_.count == w.count) {
    if (start > w_.Last() && start - w_.Last() < cost) {
      from = w_.rows.back().bookmark;
      forward = true;
      place = w_.Last();
    } else if (end < w_.first && w_.first - end < cost) {
      from = w_.rows.front().bookmark;
      forward = false;
      place = w_.first;
    }
  }
  const int target = forward ? start : end;
  if (!from.empty() || place != target) {
    TBookmark found;
    const TDataSet::TVisitEnd walked = ds->VisitRecords(
        from, forward,
        [&](const TBookmark& bm) {
          if (place == target) {
            found = bm;
            return false;
          }
          place += forward ? 1 : -1;
          return true;
        },
        false);
    // The records ran out before the page, or the start is gone.
    if (walked != TDataSet::TVisitEnd::Stopped) return false;
    from = found;
  }
  std::deque<Row> read;
  const size_t wanted = static_cast<size_t>(end - start + 1);
  const TDataSet::TVisitEnd result = ds->VisitRecords(from, forward, [&](const TBookmark& bm) {
    if (forward)
      read.push_back(ReadRow(bm, fields));
    else
      read.push_front(ReadRow(bm, fields));
    return read.size() < wanted;
  });
  if (result != TDataSet::TVisitEnd::Stopped) return false;
  w.rows.clear();
  w.places.clear();
  w.first = start;
  w.exact = true;
  for (Row& r : read) w.PushBack(std::move(r));
  return true;
}

bool TDataSetModel::Anchor(Window& w, const TBookmark& bm, int estimate, const Places* hints,
                           const std::vector<TField*>& fields) const {
  TDataSet* ds = DataSet();
  // Records whose places were known before tell the place of bm, when they
  // all tell the same: a new order (another index) or a moved record makes
  // them disagree, and then the records are counted.
  int known = -1;
  bool agree = true;
  auto hint = [&](const TBookmark& b, int offset) {
    if (!hints || !agree) return;
    auto it = hints->find(Key(b));
    if (it == hints->end()) return;
    const int told = it->second + offset;
    if (known >= 0 && told != known) agree = false;
    known = told;
  };
  std::deque<Row> read;
  TBookmark farBack = bm, farFore = bm;
  TDataSet::TVisitEnd end = ds->VisitRecords(bm, false, [&](const TBookmark& b) {
    hint(b, static_cast<int>(read.size()));
    read.push_front(ReadRow(b, fields));
    farBack = b;
    return static_cast<int>(read.size()) <= page_;
  });
  if (end == TDataSet::TVisitEnd::NoStart) return false;
  const int before = static_cast<int>(read.size()) - 1;
  bool atStart = end == TDataSet::TVisitEnd::ReachedEnd;
  int after = 0;
  bool skip = true;
  end = ds->VisitRecords(bm, true, [&](const TBookmark& b) {
    if (skip) {
      skip = false;  // bm itself, read above
      return true;
    }
    read.push_back(ReadRow(b, fields));
    farFore = b;
    ++after;
    hint(b, -after);
    return after < page_;
  });
  bool atEnd = end == TDataSet::TVisitEnd::ReachedEnd;
  if (!agree) known = -1;
  // Neither end in sight nor a known neighbour: count the records to the
  // nearer end, a stretch each way in turn, without reading them.
  int back = 0, fore = 0;
  for (int next = page_ * 4, spent = 0; !atStart && !atEnd && known < 0 && spent < walkBudget_; next *= 2) {
    // The last stretches share what is left of the budget.
    const int stretch = std::min(next, std::max(1, (walkBudget_ - spent) / 2));
    int n = 0;
    end = ds->VisitRecords(
        farBack, false,
        [&](const TBookmark& b) {
          if (n++ == 0) return true;
          ++back;
          if (n <= stretch) return true;
          farBack = b;  // where the next stretch starts
          return false;
        },
        false);
    atStart = end == TDataSet::TVisitEnd::ReachedEnd;
    spent += n;
    if (atStart || end == TDataSet::TVisitEnd::NoStart) break;  // gone meanwhile: estimated
    n = 0;
    end = ds->VisitRecords(
        farFore, true,
        [&](const TBookmark& b) {
          if (n++ == 0) return true;
          ++fore;
          if (n <= stretch) return true;
          farFore = b;
          return false;
        },
        false);
    atEnd = end == TDataSet::TVisitEnd::ReachedEnd;
    spent += n;
    if (end == TDataSet::TVisitEnd::NoStart) break;
  }
  int place;
  if (atStart) {
    place = before + back;
    // Both ends met: that is the count, whatever the dataset said.
    if (atEnd) w.count = place + after + fore + 1;
  } else if (atEnd) {
    place = w.count - 1 - after - fore;
  } else if (known >= 0) {
    place = known;
  } else {
    // Where it was shown, inside what the walk ruled out and off the ends'
    // pages, which are always read from their end.
    const int lo = before + back + page_, hi = w.count - 1 - after - fore - page_;
    place = lo <= hi ? std::clamp(estimate, lo, hi)
                     : std::clamp(estimate, before + back, std::max(before + back, w.count - 1 - after - fore));
  }
  if (place - before < 0 || place + after > w.count - 1) {
    // The dataset counted fewer records than there are, or a neighbour's
    // old place no longer fits: the next read that meets an end puts it
    // right.
    place = std::max(place, before);
    w.count = std::max(w.count, place + after + 1);
  }
  w.rows.clear();
  w.places.clear();
  w.first = place - before;
  w.exact = atStart || atEnd || known >= 0;
  for (Row& r : read) w.PushBack(std::move(r));
  return true;
}

void TDataSetModel::ReadAll(Window& w, const std::vector<TField*>& fields) const {
  w.rows.clear();
  w.places.clear();
  w.first = 0;
  w.exact = true;
  DataSet()->VisitRecords({}, true, [&](const TBookmark& bm) {
    w.PushBack(ReadRow(bm, fields));
    return true;
  });
  w.count = static_cast<int>(w.rows.size());
}

void TDataSetModel::Schedule(TFix fix) const {
  if (fix <= pending_) return;
  const bool queued = pending_ != TFix::None;
  pending_ = fix;
  if (queued) return;
  // Never from inside a view's painting: the model changes once it ends.
  auto* self = const_cast<TDataSetModel*>(this);
  QTimer::singleShot(0, self, [self] { self->ApplyFix(); });
}

void TDataSetModel::ApplyFix() {
  const TFix fix = pending_;
  pending_ = TFix::None;
  if (fix == TFix::Reload) {
    w_.exact = false;  // the places read before are not to be trusted
    Reload();
  } else if (fix == TFix::Shifted) {
    AllRowsChanged();
    emit rowsRemapped();
    emit activeRecordChanged();
  }
}

void TDataSetModel::AllRowsChanged() {
  const int rows = rowCount();
  if (rows == 0 || columnCount() == 0) return;
  emit dataChanged(index(0, 0), index(rows - 1, columnCount() - 1));
  emit headerDataChanged(Qt::Vertical, 0, rows - 1);
}

// ----------------------------------------------------------------- following the dataset

void TDataSetModel::Reload() {
  if (destroying_) return;
  std::vector<TField*> fields;
  Window read;
  bool inserting = false;
  int insertRow = 0;
  Row insertShown;
  QString failure;
  TDataSet* ds = DataSet();
  if (link_->Active() && ds && ds->Active()) {
    if (columns_.empty()) {
      for (int i = 0; i < ds->Fields().Count(); ++i)
        if (ds->Fields()[i]->Visible()) fields.push_back(ds->Fields()[i]);
    } else {
      for (const TColumn& c : columns_) fields.push_back(ds->FindField(c.FieldName));
    }
    inserting = ds->State() == dsInsert;
    try {
      // The record being inserted is not stored yet: its row stands before
      // the record it is inserted before, or after the last.
      const TBookmark anchor = inserting ? ds->InsertionPoint() : (ds->IsEmpty() ? TBookmark{} : ds->GetBookmark());
      read.count = ds->RecordCount();
      // Where the records stood before tells where they stand now, unless
      // the count changed or a read found the places wrong.
      const bool useHints = w_.exact && pending_ != TFix::Reload && read.count == w_.count && fields == fields_;
      if (read.count <= readAll_) {
        ReadAll(read, fields);
      } else if (anchor.empty() || !Anchor(read, anchor, lastActiveRow_, useHints ? &w_.places : nullptr, fields)) {
        if (!ReadFrom(read, inserting ? read.count - 1 : 0, fields)) {
          // The count was wrong at both ends: read what there is.
          ReadAll(read, fields);
        }
      }
      insertRow = read.count;
      if (inserting) {
        if (!anchor.empty()) {
          auto it = read.places.find(Key(anchor));
          if (it != read.places.end()) insertRow = it->second;
        }
        insertShown = ReadRow({}, fields);
      }
    } catch (const Exception& e) {
      read = Window();
      failure = FromU16(e.Message());
    }
  }
  pending_ = TFix::None;
  // Rows that stand for the same records as before are only repainted, so
  // that a view keeps its place, current cell and selection; anything else
  // starts the view afresh.
  const bool same = !w_.rows.empty() && w_.exact && read.exact && read.count == w_.count && fields == fields_ &&
                    inserting == inserting_ && (!inserting || insertRow == insertRow_);
  if (same) {
    w_ = std::move(read);
    insertShown_ = std::move(insertShown);
    AllRowsChanged();
  } else {
    beginResetModel();
    fields_ = std::move(fields);
    w_ = std::move(read);
    inserting_ = inserting;
    insertRow_ = insertRow;
    insertShown_ = std::move(insertShown);
    endResetModel();
  }
  if (const int row = CurrentRow(); row >= 0) lastActiveRow_ = row;
  if (!failure.isEmpty()) emit editFailed(failure);
  emit activeRecordChanged();
}

void TDataSetModel::EditingChanged() {
  // Only the start or end of an insert changes the row count; an edit that
  // begins or ends changes one row.
  TDataSet* ds = DataSet();
  const bool inserting = ds && ds->State() == dsInsert;
  if (inserting && !inserting_) {
    Reload();
  } else if (inserting_ && !inserting) {
    // Post and Cancel announce the change of the records next, once the
    // dataset stands on its record again; reading now would move the
    // cursor the dataset is about to read its record from.
  } else {
    RefreshCurrentRow();
  }
}

void TDataSetModel::ActiveMoved() {
  TDataSet* ds = DataSet();
  if (!ds || !ds->Active()) return;
  if (CurrentRow() < 0 && !ds->IsEmpty() && !inserting_) {
    // A move beyond what has been read: read around the new record.
    Window read;
    read.count = w_.count;
    bool placed = false;
    try {
      placed = Anchor(read, ds->GetBookmark(), lastActiveRow_, w_.exact ? &w_.places : nullptr, fields_);
    } catch (const Exception&) {
      placed = false;
    }
    if (!placed || read.count != w_.count) {
      w_.exact = false;
      Reload();
      return;
    }
    const bool remapped = !read.exact || !w_.exact;
    w_ = std::move(read);
    AllRowsChanged();
    if (remapped) emit rowsRemapped();
  } else {
    // The indicator moves with the active record.
    if (const int rows = rowCount(); rows > 0) emit headerDataChanged(Qt::Vertical, 0, rows - 1);
  }
  if (const int row = CurrentRow(); row >= 0) lastActiveRow_ = row;
  emit activeRecordChanged();
}

void TDataSetModel::RecordChanged(TField* field) {
  RefreshCurrentRow();
  TDataSet* ds = DataSet();
  if (field && ds && (ds->State() == dsEdit || ds->State() == dsInsert)) emit fieldChanged(field);
}

int TDataSetModel::CurrentRow() const {
  TDataSet* ds = DataSet();
  if (!link_->Active() || !ds || !ds->Active()) return -1;
  if (inserting_) return ds->State() == dsInsert ? insertRow_ : -1;
  if (ds->State() == dsInsert) return -1;
  return RowOfBookmark(ds->GetBookmark());
}

int TDataSetModel::RowOfBookmark(const TBookmark& bookmark) const {
  if (bookmark.empty()) return -1;
  auto it = w_.places.find(Key(bookmark));
  return it == w_.places.end() ? -1 : RowOf(it->second);
}

void TDataSetModel::RefreshCurrentRow() {
  const int r = CurrentRow();
  if (r < 0) return;
  // The live record, with any edit in progress.
  if (inserting_ && r == insertRow_) {
    insertShown_ = ReadRow({});
  } else {
    const int stored = StoredOf(r);
    if (!w_.Holds(stored)) return;
    Row& row = w_.rows[static_cast<size_t>(stored - w_.first)];
    row = ReadRow(row.bookmark);
  }
  if (columnCount() > 0) emit dataChanged(index(r, 0), index(r, columnCount() - 1));
  emit headerDataChanged(Qt::Vertical, r, r);
}

// ----------------------------------------------------------------- the Qt model

int TDataSetModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : w_.count + (inserting_ ? 1 : 0);
}

int TDataSetModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(fields_.size());
}

TField* TDataSetModel::FieldAt(int column) const {
  return column >= 0 && column < static_cast<int>(fields_.size()) ? fields_[static_cast<size_t>(column)]
                                                                  : nullptr;
}

TBookmark TDataSetModel::BookmarkAt(int row) const {
  const Row* r = RowAt(row);
  return r ? r->bookmark : TBookmark{};
}

QVariant TDataSetModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const bool check = IsCheckColumn(index.column());
  if (role != Qt::DisplayRole && role != Qt::EditRole && !(check && role == Qt::CheckStateRole)) return {};
  const Row* row = RowAt(index.row());
  if (!row) return {};
  if (check) {
    if (role != Qt::CheckStateRole) return {};
    const bool on = row->edit.value(index.column()) == columns_[static_cast<size_t>(index.column())].ValueChecked;
    return on ? Qt::Checked : Qt::Unchecked;
  }
  return role == Qt::DisplayRole ? row->display.value(index.column()) : row->edit.value(index.column());
}

QVariant TDataSetModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  if (orientation == Qt::Vertical) {
    // An indicator rather than a number, as the places of the rows may be
    // estimated: the active record, and how it is being changed.
    if (section != CurrentRow()) return QString();
    TDataSet* ds = DataSet();
    if (ds && ds->State() == dsInsert) return QStringLiteral("*");
    if (ds && ds->State() == dsEdit) return QStringLiteral("I");
    return QString(QChar(0x25B6));
  }
  if (section >= 0 && section < static_cast<int>(columns_.size()) &&
      !columns_[static_cast<size_t>(section)].Title.isEmpty())
    return columns_[static_cast<size_t>(section)].Title;
  TField* f = FieldAt(section);
  return f ? QVariant(f->DisplayLabel()) : QVariant();
}

bool TDataSetModel::CanEdit(const TField* f) const {
  TDataSet* ds = DataSet();
  TDataSource* src = DataSource();
  if (readOnly_ || link_->ReadOnly() || !f || f->ReadOnly() || !ds || !ds->CanModify() || !src) return false;
  if (!f->IsDataField() && !f->Lookup()) return false;
  return ds->State() == dsEdit || ds->State() == dsInsert || src->AutoEdit();
}

Qt::ItemFlags TDataSetModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
  if (!CanEdit(FieldAt(index.column()))) return flags;
  const size_t column = static_cast<size_t>(index.column());
  if (column < columns_.size() && columns_[column].NewRecordOnly) {
    TDataSet* ds = DataSet();
    if (!ds || ds->State() != dsInsert || index.row() != CurrentRow()) return flags;
  }
  return flags | (IsCheckColumn(index.column()) ? Qt::ItemIsUserCheckable : Qt::ItemIsEditable);
}

bool TDataSetModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  const bool check = index.isValid() && IsCheckColumn(index.column());
  if (check ? role != Qt::CheckStateRole : role != Qt::EditRole) return false;
  if (!(flags(index) & (Qt::ItemIsEditable | Qt::ItemIsUserCheckable))) return false;
  TField* f = FieldAt(index.column());
  try {
    TDataSet* ds = DataSet();
    if (index.row() != CurrentRow()) {
      const TBookmark bm = BookmarkAt(index.row());
      if (bm.empty()) return false;
      ds->GotoBookmark(bm);
    }
    if (!link_->Edit()) return false;
    if (check) {
      const TColumn& c = columns_[static_cast<size_t>(index.column())];
      f->SetText(value.toInt() == Qt::Checked ? c.ValueChecked : c.ValueUnchecked);
    } else {
      f->SetText(value.toString());
    }
    return true;
  } catch (const EAbort&) {
    return false;
  } catch (EFieldValueError& e) {
    // Named as the column the user typed into is titled.
    const QString title = headerData(index.column(), Qt::Horizontal, Qt::DisplayRole).toString();
    if (!title.isEmpty()) e.SetCaption(title.toStdU16String());
    emit editFailed(FromU16(e.Message()));
    return false;
  } catch (const Exception& e) {
    emit editFailed(FromU16(e.Message()));
    return false;
  }
}
