#pragma once

#include <utility>
#include <vector>

#include "platform/data/dataset.h"
#include "platform/data/fields.h"

// Holds the lookup fields of a line table off for a scope: a walk over a
// document's lines that does not read them (or answers them itself) does
// not look every line's item up again. The fields read as empty meanwhile.
class TLookupsOff {
 public:
  // Every lookup field of the dataset but Keep.
  explicit TLookupsOff(TDataSet& D, const TField* Keep = nullptr) {
    for (int i = 0; i < D.Fields().Count(); ++i) {
      TField* F = D.Fields()[i];
      if (F->FieldKind() != fkLookup || F->LookupDataSet() == nullptr) continue;
      if (F == Keep) continue;
      FHeld.emplace_back(F, F->LookupDataSet());
      F->SetLookupDataSet(nullptr);
    }
  }
  ~TLookupsOff() {
    for (auto& [F, Source] : FHeld) F->SetLookupDataSet(Source);
  }
  TLookupsOff(const TLookupsOff&) = delete;
  TLookupsOff& operator=(const TLookupsOff&) = delete;
  // Where the field looked its values up, or none when it is not held.
  TDataSet* SourceOf(const TField* F) const {
    for (const auto& [Held, Source] : FHeld)
      if (Held == F) return Source;
    return nullptr;
  }

 private:
  std::vector<std::pair<TField*, TDataSet*>> FHeld;
};
