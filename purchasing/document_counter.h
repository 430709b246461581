#pragma once

// The next-number counter of one kind of purchasing document in SystemNo,
// and the scan that keeps purchase-order numbers unique among the saved
// orders (orders are not registered in UNo).
//
// The counter always holds the next number to hand out. Every routine
// re-reads SystemNo first: several programs share it.

#include <QString>

class Tdm;

class TDocumentCounter {
 public:
  // Counter: the SystemNo field ("VINO"); FirstNumber: what an empty
  // counter stands for ("VI000001").
  TDocumentCounter(Tdm& Dm, QString Counter, QString FirstNumber);

  // The number the counter offers now.
  QString Offered();
  // Steps the counter past No when the counter (an empty one standing for
  // the first number) still offers No; another program that stepped it
  // meanwhile keeps its step. True when this call stepped it.
  bool StepPast(const QString& No);
  // Gives the counter back for a document that held No: No again when the
  // counter stands right after it; else FirstNo (the number a save took
  // from the counter before it was replaced) when the counter stands right
  // after that; otherwise it stays.
  void GiveBack(const QString& No, const QString& FirstNo);

 private:
  Tdm& FDm;
  QString FCounter;
  QString FFirst;
};

// The first number from No on that no saved purchase order holds; the
// numbers compare by character code, as the engine's "UNI" collation does.
QString FreeOrderNumber(Tdm& Dm, const QString& No);
