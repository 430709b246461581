#pragma once

// The four database tools of the main window that empty a company or its
// opening balances: each asks its two questions, then runs its action.

class QWidget;
class TMainForm;
class Tdm;

// Registers the handlers of "Delete &Transactions Data", "Clear &All
// Data", "Delete &Vendor Opening Balance" and "Delete &Stock Opening
// Balance" with the command dispatcher.
void RegisterMaintenanceCommands();

// The vendors' opening bills, their numbers and their share of the
// vendors' balances go; refused with "OBPaid" while a payment refers to
// one of them. A failure rolls it all back and goes on to the caller.
void DeleteVendorOpeningBalance(Tdm& Dm, QWidget* Owner);
// Every item's opening quantity leaves its quantity on hand.
void DeleteStockOpeningBalance(Tdm& Dm, QWidget* Owner);
