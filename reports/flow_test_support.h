#pragma once

// Windows as the report flows meet them: the till's windows shown as the
// main window shows them, their working-date questions answered for a day
// of the test's choosing; a report's preview looked at once it is made.

#include <gtest/gtest.h>

#include "core/company_test_support.h"
#include "platform/report/preview_window.h"
#include "platform/rtl/datetime.h"
#include "platform/ui/lookup_dialog.h"
#include "platform/ui/scripted_responder.h"
#include "platform/ui/ui_test_support.h"
#include "pos/pos_data_module.h"
#include "pos/shift_defaults.h"

namespace report_test {

// Shows Screen (the till or the memo payment screen) on Day: the shift
// defaults dialog takes the day and its question about a working date
// before today is answered yes. The responder is left empty.
template <class Screen>
void ShowOnWorkingDay(Screen& S, TdmPOS& Pos, TScriptedResponder& Responder, TDateTime Day) {
  company_test::ModalScript Script;
  Responder.Clear();
  Responder.Answer(mrYes);  // "EarlyWorkingDate"
  Script.When<TfmCMDefault>([&](TfmCMDefault* D) {
    if (Pos.taCMSetup.State() == dsBrowse) Pos.taCMSetup.Edit();
    Pos.taCMSetup.FieldByName("CurrentWorkingDate")->SetAsDateTime(Day);
    D->BitBtnOK->click();
  });
  S.show();
  S.activateWindow();
  ASSERT_TRUE(Script.Done());
  Responder.Clear();
}

// Voids the memo BillNo at the till as a cashier does: F4, the memo
// chosen in the look-up, the question answered yes.
inline void VoidAtTill(QWidget& Till, TScriptedResponder& Responder, const QString& BillNo) {
  Responder.Clear();
  Responder.Answer(mrYes);  // "DeleteRecord"
  company_test::ModalScript Choose;
  Choose.When<TDBLookupDialog>([&](TDBLookupDialog* D) {
    D->SetSearchText(BillNo);
    D->BtnOK->click();
  });
  ui_test::SendKey(Till.focusWidget() != nullptr ? Till.focusWidget() : &Till, Qt::Key_F4, Qt::NoModifier, QString());
  ASSERT_TRUE(Choose.Done());
}

// Adds to Script a step that acts on the next report preview once all its
// pages are made. The preview makes them in its own event loop: a step
// that waited for them inside its action would hold that loop up until
// its wait ran out.
inline void WhenPreviewMade(company_test::ModalScript& Script, const std::function<void(TfmReportPreview*)>& Do) {
  Script.Then(
      [](QWidget* W) {
        auto* P = qobject_cast<TfmReportPreview*>(W);
        return P != nullptr && P->Generated();
      },
      [Do](QWidget* W) { Do(qobject_cast<TfmReportPreview*>(W)); });
}

}  // namespace report_test
