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
// A group can also be found by the stored bytes of its key columns in the
// source row (the row's image, see FindImage): equal bytes hold equal
// values, so a row whose bytes were met before needs neither the key
// values built nor the index comparison. The image is only ever a
// shortcut: bytes not met before go through Find, which also decides
// rows whose values are equal in other bytes (another case of a letter
// under a case-blind collation).
//
// Ownership: owns its group rows; the result table manager is not owned
// and must outlive the groups.
// Errors: EVODException from the row store, passed on.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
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
  TVODRowsetRowValues& Find(TVODRowValues& Probe, bool& Created) { return Row(FindIndex(Probe, Created)); }
  // The same, as the group's number (the order it was met in).
  size_t FindIndex(TVODRowValues& Probe, bool& Created);
  TVODRowsetRowValues& Row(size_t Index);
  // The group whose key bytes Image holds, when those were the bytes of
  // the last row that went into it: the group's key columns then hold
  // what that row would write into them again. False when the image is
  // new, or the group's last row had other bytes for the same key.
  bool FindImage(std::string_view Image, size_t& Index);
  // Image is the key's bytes of the row just added to group Index.
  void NoteImage(std::string_view Image, size_t Index);
  // The row just added to group Index had no image: its next row must go
  // through Find.
  void ForgetImage(size_t Index);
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
  struct TImageHash {
    using is_transparent = void;
    size_t operator()(std::string_view Image) const { return std::hash<std::string_view>{}(Image); }
  };

  TVODTableManager* FResult;
  int32_t FIndexNumber;
  size_t FMaxGroups;
  std::vector<std::unique_ptr<TGroup>> FGroups;
  std::map<TVODKeyValues*, TGroup*, TKeyLess> FByKey;
  // Rows of one group often come together (an index walk on the group
  // column): the last group found is tried first.
  TGroup* FLast = nullptr;
  // Key images met, each with its group's number; bounded, past which new
  // images are simply not kept.
  std::unordered_map<std::string, size_t, TImageHash, std::equal_to<>> FByImage;
  // The group the last image found or noted belongs to, and that image,
  // which is the group's last row's while the group is set.
  size_t FLastImageGroup = SIZE_MAX;
  std::string FLastImage;
};
