/*
 * Hands out document numbers from a counter field in the first row of taSystemNo, which the three
 * methods share and whose cursor they move. Offered only reads the number and reserves nothing;
 * StepPast claims it, and GiveBack undoes the claim while the counter has moved no further.
 * FreeOrderNumber works apart from the counter, on the saved orders alone.
 */
#include "purchasing/document_counter.h"

#include <QSet>

#include "core/company/data_module.h"
#include "core/base/shared_routines.h"
#include "platform/data/fields.h"

TDocumentCounter::TDocumentCounter(Tdm& Dm, QString Counter, QString FirstNumber)
    : FDm(Dm), FCounter(std::move(Counter)), FFirst(std::move(FirstNumber)) {}

QString TDocumentCounter::Offered() {
  TVODTable& Numbers = FDm.taSystemNo;
  if (!Numbers.Active()) Numbers.Open();
  Numbers.Refresh();
  Numbers.First();
  const QString Held = Numbers.FieldByName(FCounter)->AsString();
  return Held.isEmpty() ? FFirst : Held;
}

bool TDocumentCounter::StepPast(const QString& No) {
  if (No.isEmpty()) return false;
  TVODTable& Numbers = FDm.taSystemNo;
  if (!Numbers.Active()) Numbers.Open();
  Numbers.Refresh();
  Numbers.First();
  // Held before it is read, so another program's step is seen.
  Numbers.Edit();
  TField* Counter = Numbers.FieldByName(FCounter);
  // An empty field compares as FFirst, so the very first claim succeeds and stores the number
  // after FFirst.
  const QString Holds = Counter->AsString().isEmpty() ? FFirst : Counter->AsString();
  if (Holds != No) {
    Numbers.Cancel();
    return false;
  }
  try {
    Counter->SetAsString(StepDocumentNo(No, 20, u'+'));
    Numbers.Post();
  } catch (...) {
    // A failed step or post can leave the row in edit; cancelling ends that before the error goes
    // on.
    if (Numbers.State() == dsEdit) Numbers.Cancel();
    throw;
  }
  return true;
}

void TDocumentCounter::GiveBack(const QString& No, const QString& FirstNo) {
  if (No.isEmpty() && FirstNo.isEmpty()) return;
  TVODTable& Numbers = FDm.taSystemNo;
  if (!Numbers.Active()) Numbers.Open();
  Numbers.Refresh();
  Numbers.First();
  Numbers.Edit();
  TField* Counter = Numbers.FieldByName(FCounter);
  // Read without the FFirst fallback: an empty counter was never stepped, so it matches neither
  // number and stays empty.
  const QString Holds = Counter->AsString();
  QString Back;
  if (!No.isEmpty() && Holds == StepDocumentNo(No, 20, u'+'))
    Back = No;
  else if (!FirstNo.isEmpty() && Holds == StepDocumentNo(FirstNo, 20, u'+'))
    Back = FirstNo;
  if (Back.isEmpty()) {
    Numbers.Cancel();
    return;
  }
  try {
    Counter->SetAsString(Back);
    Numbers.Post();
  } catch (...) {
    if (Numbers.State() == dsEdit) Numbers.Cancel();
    throw;
  }
}

QString FreeOrderNumber(Tdm& Dm, const QString& No) {
  QSet<QString> Taken;
  {
    Tdm::TQueryLoan Query(Dm, Dm.quSearch);
    Query->Close();
    // The number goes in as a parameter, never into the statement's text.
    Query->SetSQLText(QStringLiteral("Select BillNo from Po where BillNo >= :BillNo Order by BillNo;"));
    Query->ParamByName(QStringLiteral("BillNo"))->SetAsString(No);
    Query->Open();
    for (Query->First(); !Query->Eof(); Query->Next())
      Taken.insert(Query->FieldByName(QStringLiteral("BillNo"))->AsString());
    Query->Close();
  }
  // Fills gaps: from PO5 with PO5, PO6 and PO8 saved, the result is PO7. Nothing reserves it.
  QString Free = No;
  while (Taken.contains(Free)) Free = StepDocumentNo(Free, 20, u'+');
  return Free;
}
