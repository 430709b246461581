#pragma once

// Puts the backup, restore and repair windows behind the main window's
// "&Backup Data", "&Restore Data" and "&Check and Repair Data Files". The
// main window's checks (the read right, the user alone in the company,
// putting the users table back on the user) run before and after them
// (core/base/command_rights.h); after a restore the data version is checked
// and the user logs on again.
void RegisterExchangeCommands();
