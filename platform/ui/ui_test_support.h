#pragma once

// What the tests of forms and controls share: the one QApplication of a
// test program, and keys and focus sent as a user would send them.

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace ui_test {

// Registered once per test program (AddGlobalTestEnvironment).
class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "ui_tests";
    static char* argv[] = {name, nullptr};
    app_ = new QApplication(argc, argv);
  }
  void TearDown() override { delete app_; }

 private:
  QApplication* app_ = nullptr;
};

inline void SendKey(QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {}) {
  QKeyEvent press(QEvent::KeyPress, key, mods, text);
  QApplication::sendEvent(w, &press);
  QKeyEvent release(QEvent::KeyRelease, key, mods, text);
  QApplication::sendEvent(w, &release);
}

// Types into the widget that has the focus, as the keyboard would.
inline void Type(const QString& text) {
  for (QChar c : text) SendKey(QApplication::focusWidget(), c.toUpper().unicode(), Qt::NoModifier, QString(c));
}

// A key to the widget that has the focus.
inline void Press(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QString text;
  if (key == Qt::Key_Return) text = QStringLiteral("\r");
  SendKey(QApplication::focusWidget(), key, mods, text);
}

inline void Focus(QWidget* w) {
  w->activateWindow();
  w->setFocus(Qt::OtherFocusReason);
  QApplication::processEvents();
}

}  // namespace ui_test
