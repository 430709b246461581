#pragma once

// Counts the commits a piece of work makes on a company opened on the file
// layer's fault seam. A commit syncs the table files it wrote and then
// clears and syncs its session's journal (the commit point), so a journal
// sync that follows a table file's sync ends one commit. A lone append
// that needed no journal is not seen; every save of a document overwrites
// a row (a counter, a balance) and is.

#include <string>

#include "engine/foundation/fault_file.h"

namespace qvs_test {

class TCommitCounter {
 public:
  explicit TCommitCounter(TVODFaultFileManager& Files) : FFiles(Files) {
    FFiles.BeforeOperation = [this](TVODFaultKind Kind, const std::u16string& Name) {
      if (Kind != TVODFaultKind::fkSync) return;
      static const std::u16string Journal = u".vodjnl";
      bool IsJournal = Name.size() >= Journal.size();
      for (size_t I = 0; IsJournal && I < Journal.size(); ++I) {
        char16_t C = Name[Name.size() - Journal.size() + I];
        if (C >= u'A' && C <= u'Z') C = static_cast<char16_t>(C - u'A' + u'a');
        IsJournal = C == Journal[I];
      }
      if (!IsJournal) {
        FTableSynced = true;
        return;
      }
      if (FTableSynced) ++FCommits;
      FTableSynced = false;
    };
  }
  ~TCommitCounter() { FFiles.BeforeOperation = nullptr; }
  TCommitCounter(const TCommitCounter&) = delete;
  TCommitCounter& operator=(const TCommitCounter&) = delete;

  int Commits() const { return FCommits; }

 private:
  TVODFaultFileManager& FFiles;
  bool FTableSynced = false;
  int FCommits = 0;
};

}  // namespace qvs_test
