// The code boxes of the set-up and accounting windows as a user fills them:
// keys typed into the box, then Enter. What is typed stays as typed; a code
// that is not in the box's list is refused with its message and stays in
// the box to be put right, the value before it kept; a code of the list is
// taken.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTreeWidget>
#include <functional>
#include <memory>

#include "accounting/accounting_test_support.h"
#include "accounting/bank_reconciliation.h"
#include "accounting/chart_of_accounts.h"
#include "accounting/cheque.h"
#include "core/company/company_test_support.h"
#include "core/masters/lookup_files_form.h"
#include "core/setup/control_accounts_form.h"
#include "core/setup/tax_form.h"
#include "platform/data/fields.h"
#include "platform/ui/db_lookup_combo.h"
#include "platform/ui/scripted_responder.h"

namespace {

// Adds the rows behind the known codes V01, S01, GST and USD; the account codes, such as 5300 and
// 1020-10, come with the base company.
class CodeBoxes : public kld_test::VoucherCompany {
 protected:
  void SetUp() override {
    VoucherCompany::SetUp();
    LangDispatcher().SetActiveLanguage(langEnglish);
    Count("INSERT INTO Client (MCode, EName, MTYPE) VALUES ('V01', 'Paper Supplies Ltd', 'V')");
    Count("INSERT INTO Staff (StaffCode, EName, CName) VALUES ('S01', 'Chan Tai Man', 'Chan')");
    Count("INSERT INTO Tax (TaxCode, EName) VALUES ('VAT', 'Value added tax')");
    Count("INSERT INTO Tax (TaxCode, EName) VALUES ('GST', 'Goods and services tax')");
    Count("INSERT INTO Currency (CURCODE, EName, CURRATE) VALUES ('USD', 'US Dollar', 7.8)");
  }
  TScriptedResponder Responder;
};

// One row of the table: how to reach a box, a code it must refuse and a code it must take.
struct Box {
  const char* Name;
  // Builds a new window and hands it to the caller, who destroys it through the QWidget pointer.
  std::function<std::unique_ptr<QWidget>()> Open;
  // The box, once the window is where the user types into it.
  std::function<TDBLookupCombo*(QWidget*)> Ready;
  const char* Unknown;
  const char* Said;  // the refusal's message
  const char* Known;
  // Its length also sets how many Yes answers are queued before the known code is entered.
  QStringList Asked = {};  // what taking the known code asks (answered Yes)
};

template <class W>
std::function<std::unique_ptr<QWidget>()> Make() {
  // Returns a maker and not a window, so each window exists only while its own row runs.
  return [] { return std::make_unique<W>(); };
}

TEST_F(CodeBoxes, TypedCodesAreKeptRefusedWithTheirMessageOrTaken) {
  const Box Boxes[] = {
      {"control account", Make<TfmControlAC>(),
       [](QWidget* W) { return static_cast<TfmControlAC*>(W)->LookupOf(QStringLiteral("Exchange")); }, "9999", "",
       "5300"},
      {"default tax", Make<TfmTax>(), [](QWidget* W) { return static_cast<TfmTax*>(W)->wwDBLCTax1; }, "XYZ", "", "GST"},
      {"up-level account", Make<TfmAcChart>(),
       [](QWidget* Window) {
         // The box is reached by adding an account under 1020-10, so the tab, the tree and the Add
         // button are worked first. The cast holds because Open in the same row made this type.
         auto* W = static_cast<TfmAcChart*>(Window);
         // The tab is found by its account type; the position in AccountTypes serves as the tab
         // index.
         for (size_t I = 0; I < AccountTypes().size(); ++I)
           if (QString::fromLatin1(AccountTypes()[I].AcType) == u"10") W->TabControl1->setCurrentIndex(int(I));
         // Opened from the top down, so that 1020-10 can be made the current node.
         for (const char* Node : {"1", "1020"}) W->FindNode(QString::fromLatin1(Node))->setExpanded(true);
         W->fcDBTreeView1->setCurrentItem(W->FindNode(QStringLiteral("1020-10")));
         W->BitBtnAdd->click();
         return W->wwDBLCMCode;
       },
       "9999", "", "4000"},
      {"cheque's customer or vendor", Make<TfmCheque>(),
       [](QWidget* W) { return static_cast<TfmCheque*>(W)->wwDBLCClientCode; }, "V99", "", "V01"},
      {"cheque's staff", Make<TfmCheque>(), [](QWidget* W) { return static_cast<TfmCheque*>(W)->wwDBLCSoldBy; }, "S99",
       "", "S01"},
      {"bank account", Make<TfmBankRec>(), [](QWidget* W) { return static_cast<TfmBankRec*>(W)->wwDBLCACCode; }, "9999",
       "", "1020-10"},
      {"local currency",
       [] {
         auto W = std::make_unique<TfmSysFiles>();
         // The page is chosen while the pointer still has the window's own type; ownership then
         // passes on as a plain QWidget.
         W->ShowPage(QStringLiteral("tsCurrency"));
         return std::unique_ptr<QWidget>(std::move(W));
       },
       [](QWidget* W) { return static_cast<TfmSysFiles*>(W)->wwDBLCLocalCurrency; },
       "EUR",
       "",
       "USD",
       {"ChangeCur"}},
  };
  for (const Box& B : Boxes) {
    SCOPED_TRACE(B.Name);
    std::unique_ptr<QWidget> Window = B.Open();
    Window->show();
    Window->activateWindow();
    // Qt reports a focus widget only for the active window, and the focus checks below depend on
    // that.
    QApplication::setActiveWindow(Window.get());
    QApplication::processEvents();
    TDBLookupCombo* C = B.Ready(Window.get());
    ASSERT_NE(C, nullptr);
    // What the box holds (bound: its field's value).
    const QString Before = C->Value();
    // Drops whatever opening the window may have recorded, so the lists below hold only what the
    // typed code caused.
    Responder.Clear();
    C->setFocus();
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), C);

    // The typed code replaces the old text instead of being added to it.
    C->selectAll();
    company_test::Type(C, QString::fromLatin1(B.Unknown));
    EXPECT_EQ(C->text(), B.Unknown);
    company_test::Key(C, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(Responder.Keys(), QStringList{QString::fromLatin1(B.Said)});
    // Stops here when no message came, since the next check reads the first one.
    ASSERT_FALSE(Responder.Messages().empty());
    EXPECT_TRUE(Responder.Messages()[0].Text.contains(QString::fromLatin1(B.Unknown)))
        << Responder.Messages()[0].Text.toStdString();
    EXPECT_EQ(C->text(), B.Unknown);
    // A refused code holds the focus, so Enter does not move on.
    EXPECT_EQ(QApplication::focusWidget(), C);
    // Text and value part here: the box shows the refused code while its value is still the one
    // from before.
    EXPECT_EQ(C->Value(), Before);

    Responder.Clear();
    // Queued before Enter is pressed, because the question is asked while the key is handled. USD
    // queues one Yes for ChangeCur; the other rows queue none.
    for (int I = 0; I < B.Asked.size(); ++I) Responder.Answer(mrYes);
    C->selectAll();
    company_test::Type(C, QString::fromLatin1(B.Known));
    EXPECT_EQ(C->text(), B.Known);
    company_test::Key(C, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(Responder.Keys(), B.Asked);
    EXPECT_EQ(C->Value(), B.Known);
    EXPECT_EQ(C->text(), B.Known);
    // Destroyed before the next row opens its window, so no two of them work on the company's
    // tables at once.
    Window.reset();
    QApplication::processEvents();
  }
}

}  // namespace
