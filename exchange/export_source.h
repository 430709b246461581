#pragma once

#include <vector>

#include "platform/data/dataset.h"
#include "platform/formats/export_writer.h"

// A dataset's rows for the export writers: every field, titled by its name,
// over all records or only the given ones (a grid's selected rows, in the
// order they were picked). The active record does not move and no scroll
// event fires, so a grid over the dataset stays as it was.
class TDataSetExportSource : public TExportSource {
 public:
  explicit TDataSetExportSource(TDataSet& dataSet);
  TDataSetExportSource(TDataSet& dataSet, std::vector<TBookmark> only);

  const std::vector<TExportColumn>& Columns() const override { return columns_; }
  void First() override;
  bool Next(std::vector<Variant>& row) override;

 private:
  TDataSet& dataSet_;
  std::vector<TExportColumn> columns_;
  std::vector<TBookmark> rows_;
  bool all_;
  size_t next_ = 0;
};
