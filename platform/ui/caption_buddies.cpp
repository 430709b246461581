/*
 * Walks the layout's items once and pairs captions with controls purely by grid position.
 */
#include "platform/ui/caption_buddies.h"

#include <QGridLayout>
#include <QLabel>

#include "platform/ui/db_control.h"

void NameControlsByCaptions(QGridLayout& Grid) {
  for (int I = 0; I < Grid.count(); ++I) {
    auto* Caption = qobject_cast<QLabel*>(Grid.itemAt(I)->widget());
    if (Caption == nullptr || Caption->buddy() != nullptr) continue;
    int Row = 0, Column = 0, Rows = 0, Columns = 0;
    Grid.getItemPosition(I, &Row, &Column, &Rows, &Columns);
    // Adding the span steps past the whole caption: one at column 1 spanning 2 columns looks at
    // column 3.
    const QLayoutItem* Next = Grid.itemAtPosition(Row, Column + Columns);
    QWidget* Control = Next != nullptr ? Next->widget() : nullptr;
    if (Control != nullptr && dynamic_cast<TDBControl*>(Control) != nullptr) Caption->setBuddy(Control);
  }
}
