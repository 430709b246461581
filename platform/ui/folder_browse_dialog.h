#pragma once

#include <QString>

class QWidget;

// Asks the user for a folder. Folder is the starting folder before Execute
// and the chosen one after it.
class TFolderBrowseDialog {
 public:
  QString Folder;
  QString Title;  // empty: "Select Folder" in the active language

  // true when a folder was chosen.
  bool Execute(QWidget* parent = nullptr);
};
