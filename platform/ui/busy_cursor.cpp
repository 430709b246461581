/*
 * Keeps one replaceable cursor and pushes it onto Qt's override stack for each scope.
 */
#include "platform/ui/busy_cursor.h"

#include <QApplication>

namespace {

QCursor& Registered() {
  // Built on first use, since QCursor needs the application object.
  static QCursor cursor(Qt::WaitCursor);
  return cursor;
}

}  // namespace

const QCursor& BusyCursor() { return Registered(); }
void SetBusyCursor(const QCursor& cursor) { Registered() = cursor; }

TBusyCursor::TBusyCursor() { QApplication::setOverrideCursor(BusyCursor()); }
TBusyCursor::~TBusyCursor() { QApplication::restoreOverrideCursor(); }
