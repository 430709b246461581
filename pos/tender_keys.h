#pragma once

// What the till and the memo payment screen share of their keys: the
// tenders by letter, the Alt and Ctrl digit rows, the keys the screens take
// before menus and mnemonics, and the balance bands their saves test.

#include <QKeyEvent>

// A tender of a button or an Alt key: the code its row takes and the
// caption the card dialog shows.
struct TTenderKind {
  char Letter;
  const char* Code;
  const char* Caption;
};
inline constexpr TTenderKind kTenders[] = {
    {'A', "AE", "AMERICAN EXPRESS"}, {'B', "CB", "CARTE BLANCHE"}, {'C', "COUPON", "COUPON"},
    {'D', "DINERS CLUB", "DINERS CLUB"}, {'E', "EPS", "EPS"},     {'J', "JCB", "JCB"},
    {'M', "MASTER", "MASTER CARD"},      {'O', "OCTOPUS", "OCTOPUS"}, {'S', "DISCOVER", "DISCOVER"},
    {'U', "UNIONPAY", "UNIONPAY"},       {'V', "VISA", "VISA CARD"},
};
inline const TTenderKind* TenderKindOf(char Letter) {
  for (const TTenderKind& K : kTenders)
    if (K.Letter == Letter) return &K;
  return nullptr;
}
// Alt+0 .. Alt+9.
inline constexpr char kAltDigitTenders[] = "UEVMADOCSJ";
// Ctrl+0 .. Ctrl+9.
inline constexpr const char* kCtrlDigitCurrencies[] = {"THB", "HKD", "USD", "YAN", "CAD", "DEM", "NT", "SGD", "AUD", "WON"};
// Alt+F7 .. Alt+F11.
inline constexpr double kAltFunctionNotes[] = {10, 50, 100, 500, 1000};

inline bool InBalance(double Balance, double Tolerance) { return Balance > -Tolerance && Balance < Tolerance; }

// The function keys and the Alt/Ctrl digits belong to the screen rather
// than to the menus' shortcuts and the buttons' mnemonics.
inline bool IsTenderScreenKey(const QKeyEvent* K) {
  const Qt::KeyboardModifiers Mods = K->modifiers() & ~Qt::KeypadModifier;
  const int Key = K->key();
  return (Key >= Qt::Key_F1 && Key <= Qt::Key_F12) ||
         ((Mods == Qt::AltModifier || Mods == Qt::ControlModifier) && Key >= Qt::Key_0 && Key <= Qt::Key_9);
}
