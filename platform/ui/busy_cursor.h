#pragma once

#include <QCursor>

// The program's busy cursor: the system's wait cursor until the main
// window registers its own.
const QCursor& BusyCursor();
void SetBusyCursor(const QCursor& cursor);

// Shows the busy cursor for the life of the scope.
class TBusyCursor {
 public:
  TBusyCursor();
  ~TBusyCursor();
  TBusyCursor(const TBusyCursor&) = delete;
  TBusyCursor& operator=(const TBusyCursor&) = delete;
};
