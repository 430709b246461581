#pragma once

// Windows as the report flows meet them: the till's windows shown as the
// main window shows them, their working-date questions answered for a day
// of the test's choosing; a report's preview looked at once it is made.

#include <gtest/gtest.h>

#include <QFile>
#include <functional>
#include <map>
#include <memory>

#include "core/company/company_test_support.h"
#include "shell/main_form.h"
#include "platform/report/report.h"
#include "platform/ui/db_date_edit.h"
#include "platform/report/preview_window.h"
#include "platform/rtl/datetime.h"
#include "platform/ui/lookup_dialog.h"
#include "platform/ui/scripted_responder.h"
#include "platform/ui/ui_test_support.h"
#include "pos/pos_data_module.h"
#include "pos/shift_defaults.h"
#include "reports/report_test_support.h"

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

// A report opened from the main window's Report Center: the dialog's
// dates set to March 2018 where it has them, Set given the dialog, then
// the report generated and printed to the PDF file Pdf. Answers the
// generated pages.
template <class Dialog>
std::unique_ptr<TPageModel> FromReportCenter(TMainForm& Main, const char* Command, const QString& Pdf,
                                             const std::function<void(Dialog&)>& Set = {}) {
  auto Model = std::make_unique<TPageModel>();
  company_test::ModalScript Script;
  Script.When<Dialog>([&](Dialog* D) {
    if (D->wwDBDTFromDate != nullptr) {
      D->wwDBDTFromDate->SetDate(EncodeDate(2018, 3, 1));
      D->wwDBDTToDate->SetDate(EncodeDate(2018, 3, 31));
    }
    if (Set) Set(*D);
    D->PrintReport(TReportSender::None);
    Model = D->ppReport1.Generate();
    D->ppReport1.PrintToFile(Pdf, TFileFormat::PDF);
    EXPECT_GT(QFile(Pdf).size(), 0) << Command;
    D->reject();
  });
  Main.RunCommand(QString::fromLatin1(Command));
  EXPECT_TRUE(Script.Done()) << Command;
  return Model;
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

// The texts of Components as D's preview shows them once it is made (a
// range that holds only while the run lasts is seen as the run had it).
inline std::map<QString, QStringList> Previewed(TReportDialog& D, const QStringList& Components) {
  std::map<QString, QStringList> Out;
  company_test::ModalScript Script;
  WhenPreviewMade(Script, [&](TfmReportPreview* P) {
    for (const QString& C : Components) Out[C] = TextsOf(*P->Model(), C);
    P->close();
  });
  D.BitBtnPreview->click();
  EXPECT_TRUE(Script.Done());
  return Out;
}

// The texts of Components in the preview of a report opened from the
// main window's Report Center, Set given the dialog first: for a report
// whose range holds only while its run lasts.
template <class Dialog>
std::map<QString, QStringList> PreviewedFromReportCenter(TMainForm& Main, const char* Command,
                                                         const QStringList& Components,
                                                         const std::function<void(Dialog&)>& Set = {}) {
  std::map<QString, QStringList> Out;
  company_test::ModalScript Script;
  Script.When<Dialog>([&](Dialog* D) {
    if (Set) Set(*D);
    Out = Previewed(*D, Components);
    D->reject();
  });
  Main.RunCommand(QString::fromLatin1(Command));
  EXPECT_TRUE(Script.Done()) << Command;
  return Out;
}

}  // namespace report_test
