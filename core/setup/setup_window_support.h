#pragma once

// What the company set-up windows share: the program files beside the
// program, the closing of a one-row settings table, and building a page
// of captioned fields.

#include <QFormLayout>
#include <QLabel>
#include <QString>
#include <QWidget>

class TDataSet;

// Whether the program file Name ("qvs", "krv") lies in the program folder.
bool ProgramFilePresent(const QString& Name);

// Closing a window over one settings row: a new row is saved without a
// question, a changed one after "SaveRecord" (Yes saves, No drops it).
void SaveOrAsk(TDataSet& Table);

// A caption label named LabelName and its field, as one row of Form.
template <class Control>
Control* AddRow(QFormLayout* Form, const char* LabelName, Control* Field) {
  auto* Label = new QLabel(Form->parentWidget());
  Label->setObjectName(QString::fromLatin1(LabelName));
  Label->setBuddy(Field);
  Form->addRow(Label, Field);
  return Field;
}

// Puts the company set-up windows behind their main-window commands: the
// eight lookup-file commands, "Ta&x File", "Transaction &Numbers File",
// "&Preferences File", "Control Acc&ounts File" and "Company &Information".
void RegisterCompanySetupCommands();
