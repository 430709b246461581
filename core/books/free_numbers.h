#pragma once

// A window's check of a document number before its save: the first number
// from a typed or offered one that the register of numbers in use (UNo)
// does not hold. Nothing is registered; the save registers the number
// inside its own transaction (Tdm::CheckBillNo), taking the next free one
// when another program took it meanwhile.

#include <QString>

class Tdm;

QString FreeRegisteredNumber(Tdm& Dm, const QString& No);
