#pragma once

// Makes one sample company: a new company database in a folder, set up and
// filled with the shop and history of sample_shop.h through the program's
// own windows and data modules, as a shop's staff would enter them: the
// set-up and master files through the data modules' tables and their
// rules, the purchasing documents, vendor payments and transfer vouchers
// through their entry windows (which number them), the till's memos through
// the till's data module (which numbers and posts them) and its tender
// dialogs' routines, memo payments through their window. Nothing is
// written to a table past the rules that guard it.
//
// The books check runs at the end: a sample whose books do not agree, or
// any message the program shows that a clerk would not expect, fails the
// making with what went wrong.
//
// Needs a QApplication (the windows are made off screen) and the
// program's creating scripts in ProgramFolder. Runs on the calling thread.

#include <QString>
#include <functional>

#include "platform/rtl/datetime.h"

namespace samples {

struct TSampleOptions {
  // Where "createdb.sql" and "mcom.sql" lie, and the back-office
  // program "krv" that switches on the ledger postings (ends in "/").
  QString ProgramFolder;
  // The company folder to make; it must not exist yet (ends in "/").
  QString CompanyFolder;
  // A folder of the maker's own for the catalog, the settings file and
  // temporary files (ends in "/").
  QString WorkFolder;
  int Language = 1;
  // The last day of the history.
  TDateTime Day;
  // Progress, one line at a time.
  std::function<void(const QString&)> Log;
};

// Makes the sample; raises std::runtime_error naming the step that failed.
void MakeSample(const TSampleOptions& Options);

}  // namespace samples
