#pragma once

class QGridLayout;

// Makes each caption label of Grid that names nothing yet the buddy of the
// data-aware control in the cell to its right, so that a value the control
// refuses is told under the caption the user reads beside it (and the
// caption's shortcut letter, if it has one, goes to the control). Call
// once everything is placed.
void NameControlsByCaptions(QGridLayout& Grid);
