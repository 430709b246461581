#pragma once

// Code 39 without check digit: start and stop character "*", each
// character five bars and four spaces of which three are wide, and one
// narrow space between characters.

#include <QString>
#include <optional>
#include <vector>

// The element widths (bar, space, bar, ...) of a code in units of the
// narrow element; nothing when the text holds a character Code 39 lacks.
// Lower-case letters are printed as capitals.
std::optional<std::vector<double>> Code39Elements(const QString& text, double wideRatio);
// The same in millimetres for a narrow element of narrowMm.
std::optional<std::vector<double>> Code39Bars(const QString& text, double narrowMm, double wideRatio);
