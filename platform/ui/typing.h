#pragma once

class QKeyEvent;

// Whether a key would change the text of an edit: printable characters,
// Backspace, Delete, and cut or paste. Controls ask the dataset for an
// edit before such a key reaches the widget, so that putting the record
// into edit cannot overwrite the first character typed.
bool ChangesText(const QKeyEvent* key);
