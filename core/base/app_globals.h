#pragma once

#include <QString>

#include "engine/foundation/scope_guard.h"

// The program-wide state that start-up sets and every retail subsystem
// reads.

// First three letters of the program's file name, upper case: "QVS" is the
// point-of-sale edition, anything else the back-office edition.
extern QString ProgramEdition;
// "English", "BIG5" or "GB": the text of key "Language" in the active
// interface language.
extern QString LanguageCode;
// This till's id from the settings file; "1" when none was stored.
extern QString TillId;
// The program's folder for temporary files, ending in "/".
extern QString TempPath;
// Rows of the period table of the open company (12 while it has none).
extern int PeriodCount;
// Bulk-mode flags: while set, the data modules' events skip their per-line
// recalculation.
extern bool InsertingItemLine;
extern bool ImportingData;
// Set by the copy commands while a document is copied, and by the
// re-pricing after a currency-rate change (with InsertingItemLine).
extern bool CopyingDocument;
extern bool UpdatingUnitPrices;
// Set by the accounting data module while it copies a stored voucher's or
// payment's lines into its work table: the line events then neither number
// nor check nor recount.
extern bool LoadingWorkLines;
// Every bulk flag and every rule guard is set for the length of one rule
// through this scope, so a failure inside the rule clears it too:
//   FlagScope Importing(ImportingData, true);
// (FlagScope is TVODValueScope<bool>, engine/foundation/scope_guard.h.)
// The company's tax type (TAXTYPE): "C" when prices include the tax.
extern QString CompanyTaxType;
// The tax is taken on the amount before the discounts (TAXBEFOREDISC); set
// with CompanyTaxType whenever the company record is opened.
extern bool TaxBeforeDiscount;
// The open company's folder and the logged-on user, for the status bar.
extern QString DataPath;
extern QString UserId;

// The application's title (taskbar, message boxes) and help file; the
// platform has no object of its own that keeps them.
struct TApplicationInfo {
  QString Title;
  QString HelpFile;
};
TApplicationInfo& Application();
