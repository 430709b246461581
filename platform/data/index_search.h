#pragma once

#include <QString>
#include <QStringList>

// What a dataset kept in the order of an index offers the look-up controls:
// the indexes a user may search by, and a move to the nearest key of the
// one in use. A search through it costs a descent of the index, whatever
// the size of the table; a dataset without it is searched record by record
// (TDataSet::Locate). The engine's table component implements it.
//
// Errors are the dataset's own (an index name it does not have, a failed
// read); none is raised for a key that is not there.
class TIndexSearch {
 public:
  virtual ~TIndexSearch() = default;

  // The names of the indexes the dataset can be ordered by.
  virtual QStringList SearchIndexNames() = 0;
  // The index in use; empty when none is (the dataset's natural order).
  virtual QString SearchIndexName() = 0;
  // Orders the dataset by the named index (empty: none). The active
  // record stays the same record.
  virtual void SetSearchIndexName(const QString& name) = 0;
  // The first field of the index in use; empty when none is, and then
  // FindNearestText cannot be used.
  virtual QString SearchFieldName() = 0;
  // Moves to the first record whose first index field is at or after text
  // in the index's order, or to the last record when none is.
  virtual void FindNearestText(const QString& text) = 0;
};
