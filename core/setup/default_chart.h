#pragma once

// The default chart of accounts that a new company may take over: the rows
// of the catalog's template chart `Acchart`, filled by "mcom.sql". It holds
// every account the default control accounts and the till set-up defaults
// name, under a small tree of header accounts so that balances roll up.

#include <string>
#include <vector>

struct TDefaultAccount {
  std::u16string AcCode;
  std::u16string EName;  // English
  std::u16string CName;  // Traditional Chinese
  std::u16string GName;  // Simplified Chinese
  std::u16string ACType;  // two-digit account type
  std::u16string Cat;     // "N" normal, "B" bank, "R" receivable, "P" payable
  bool DetailAC;          // takes postings
  std::u16string ULCode;  // up-level account; empty at level 1
  std::u16string ACLevel;  // "1" to "6"
};

// Parents come before their children.
const std::vector<TDefaultAccount>& DefaultChartOfAccounts();

// A control account of acdef and the account a new chart gives it.
struct TDefaultControlAccount {
  const char* Field;
  const char* AcCode;
};

// The control accounts a new chart sets; every other field of acdef (the
// second inventory account and every fifth stock account among them) is
// left as it is.
const std::vector<TDefaultControlAccount>& DefaultControlAccounts();
