#pragma once

// The groups of a GROUP BY result while the source rows are walked.
//
// Searching the result table's group index once per source row, then
// reading and rewriting the found row, was most of what a grouped query
// cost. The groups are kept here instead, one row per group, found by its
// group key; they go into the result table once, in the order they were
// first met, which is the order (and the row IDs) the table-walking path
// gave them.
//
// Keys are compared as the group index compares them (its collations and
// text lengths), so the groups are the ones the index would have made.
// Past the given maximum the caller writes what is held and goes on through the
// table: a key of many distinct values would otherwise hold every result
// row in memory twice over.
//
// Ownership: owns its group rows; the result table manager is not owned
// and must outlive the groups.
// Errors: EVODException from the row store, passed on.

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class TVODIndexKeyValues;
class TVODKeyValues;
class TVODRowValues;
class TVODRowsetRow;
class TVODRowsetRowValues;
class TVODTableManager;

class TVODResultGroups {
 public:
  // IndexNumber is the result table's group index.
  TVODResultGroups(TVODTableManager& Result, int32_t IndexNumber, size_t MaxGroups);
  ~TVODResultGroups();
  TVODResultGroups(const TVODResultGroups&) = delete;
  TVODResultGroups& operator=(const TVODResultGroups&) = delete;

  // The row of the group whose key Probe holds (the group columns set, the
  // rest as the caller left them). A new group's row starts as a copy of
  // Probe, and Created says so; the caller gives it its row ID.
  TVODRowsetRowValues& Find(TVODRowValues& Probe, bool& Created);
  size_t Count() const { return FGroups.size(); }
  bool Full() const { return FGroups.size() >= FMaxGroups; }
  // Inserts every group row into the result table in the order the groups
  // were met, then forgets them.
  void WriteAll();

 private:
  struct TGroup;
  struct TKeyLess {
    bool operator()(TVODKeyValues* A, TVODKeyValues* B) const;
  };

  TVODTableManager* FResult;
  int32_t FIndexNumber;
  size_t FMaxGroups;
  std::vector<std::unique_ptr<TGroup>> FGroups;
  std::map<TVODKeyValues*, TGroup*, TKeyLess> FByKey;
  // Rows of one group often come together (an index walk on the group
  // column): the last group found is tried first.
  TGroup* FLast = nullptr;
};
