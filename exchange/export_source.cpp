#include "exchange/export_source.h"

#include "platform/data/fields.h"

TDataSetExportSource::TDataSetExportSource(TDataSet& dataSet) : TDataSetExportSource(dataSet, {}) { all_ = true; }

TDataSetExportSource::TDataSetExportSource(TDataSet& dataSet, std::vector<TBookmark> only)
    : dataSet_(dataSet), rows_(std::move(only)), all_(false) {
  const TFields& fields = dataSet_.Fields();
  for (int i = 0; i < fields.Count(); ++i)
    columns_.push_back({fields[i]->FieldName(), fields[i]->DataType(), fields[i]->Size()});
}

void TDataSetExportSource::First() {
  next_ = 0;
  if (!all_) return;
  // The bookmarks are taken afresh, so a second pass (fixed-width text
  // measures first) reads the same records.
  rows_.clear();
  dataSet_.VisitRecords(
      {}, true,
      [&](const TBookmark& b) {
        rows_.push_back(b);
        return true;
      },
      false);
}

bool TDataSetExportSource::Next(std::vector<Variant>& row) {
  const TFields& fields = dataSet_.Fields();
  while (next_ < rows_.size()) {
    row.assign(static_cast<size_t>(fields.Count()), Variant());
    bool found = dataSet_.ReadRecord(rows_[next_++], [&] {
      for (int i = 0; i < fields.Count(); ++i) row[static_cast<size_t>(i)] = fields[i]->AsVariant();
    });
    if (found) return true;  // a row deleted since it was picked is passed over
  }
  return false;
}
