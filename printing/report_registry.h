#pragma once

// The index of the program's report dialogs: class, English caption, the
// right code the main window checks before opening it (and the dialog
// before its designer), the layout base or bases, the length of the open
// upper code bound (0: no code range) and the family of reports it belongs
// to. The main window's report commands register from it: a dialog that is
// built adds its maker, and every other command keeps telling the user its
// window is not available yet.

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <span>

class TForm;

struct TReportIndexEntry {
  const char* ClassName;
  const char* Caption;
  int RightCode;
  const char* LayoutBases;  // "DaySum,DaySum_R"; "VLabel_1-5" for five numbered bases
  int OpenBoundLength;      // the run of "z" of an empty To code; 0 without a code range
  const char* Family;
};

std::span<const TReportIndexEntry> ReportIndex();
const TReportIndexEntry* FindReportEntry(const QString& className);
// The bases of an entry, numbered runs spelt out.
QStringList LayoutBasesOf(const TReportIndexEntry& entry);
// The open upper bound of a dialog: OpenBoundLength lower-case "z".
QString OpenUpperBound(int length);

using TReportDialogMaker = std::function<std::unique_ptr<TForm>()>;
// The built dialogs by class name: each report family registers its
// dialogs when the program is loaded.
void RegisterReportDialogMaker(const QString& className, TReportDialogMaker maker);
const TReportDialogMaker* FindReportDialogMaker(const QString& className);

// Registers the main window's command of every built dialog with the
// command dispatcher (the main window has checked the read right and shows
// the busy cursor around making and releasing the dialog).
void RegisterReportCommands();
