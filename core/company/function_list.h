#pragma once

// The function list of the company catalog: one row per function number the
// program checks a right against, with its name in the three interface
// languages and the editions it belongs to. "mcom.sql" fills the catalog's
// `Function` table from it, and every new user's rights rows are copied from
// that table.

#include <string>
#include <vector>

struct TFunctionEntry {
  int FID;
  std::u16string EName;  // English
  std::u16string CName;  // Traditional Chinese
  std::u16string GName;  // Simplified Chinese
  bool KRV;              // back-office edition
  bool QVS;              // point-of-sale edition
};

// In function-number order.
const std::vector<TFunctionEntry>& FunctionList();

// nullptr for a number that is not in the list.
const TFunctionEntry* FindFunction(int FID);
