/*
 * Runs the shift and working date dialog against a test company's set-up row. Each case stores a
 * starting row, lets a timer act as the cashier inside the modal loop, then checks what was shown,
 * which questions were asked, and what reached the module and the table.
 */
#include "pos/shift_defaults.h"

#include <QTimer>

#include "platform/ui/db_date_edit.h"
#include "platform/ui/db_spin_edit.h"
#include "pos/memo_test_support.h"

namespace {

using memo_test::MemoCompany;

class ShiftDefaults : public MemoCompany {
 protected:
  // Shift is put into the statement as text so that a case can pass "NULL"; an empty DaysFromToday
  // stores a NULL date.
  void Store(const QString& Shift, bool UseDate, std::optional<int> DaysFromToday) {
    Exec("UPDATE cmconfig SET CurrentShift = " + Shift + ", UseWorkingDate = " + (UseDate ? "TRUE" : "FALSE") +
         ", CurrentWorkingDate = " +
         (DaysFromToday ? "DATE '" + DateText(IncDay(Today(), *DaysFromToday)) + "'" : QStringLiteral("NULL")));
    // The update went past the open table, which must be read again to see it.
    Pos->taCMSetup.Refresh();
  }
  static QString DateText(TDateTime D) {
    const DateParts P = DecodeDate(D);
    return QString::asprintf("%04d-%02d-%02d", P.Year, P.Month, P.Day);
  }
  TDateTime StoredDate() { return DateOf(Pos->taCMSetup.FieldByName("CurrentWorkingDate")->AsDateTime()); }
};

TEST_F(ShiftDefaults, ProposesAndStoresShiftAndWorkingDate) {
  // In the third case yesterday's date is replaced on showing, so no question comes. In the fifth
  // the first answer is No, so OK has to be clicked twice.
  const struct {
    const char* Shift;
    bool UseDate;
    std::optional<int> Stored;  // days from today
    std::optional<int> Picked;  // the cashier's pick, days from today
    std::vector<TModalResult> Answers;
    const char* Asked;  // the question, asked once per answer
    int ShownShift, CurShift;
    int WorkingDay;  // days from today of TdmPOS.WorkingDate
    bool DateShown;
  } Cases[] = {
      {"0", false, 0, {}, {}, nullptr, 1, 1, 0, false},
      {"NULL", false, -5, {}, {}, nullptr, 1, 1, 0, false},
      {"4", true, -1, {}, {}, nullptr, 4, 4, 0, true},
      {"2", true, 0, -1, {mrYes}, "EarlyWorkingDate", 2, 2, -1, true},
      {"2", true, 0, -1, {mrNo, mrYes}, "EarlyWorkingDate", 2, 2, -1, true},
      {"2", true, 0, 1, {mrYes}, "DiffWorkingDate", 2, 2, 1, true},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(std::string(C.Shift) + (C.Asked ? C.Asked : ""));
    Store(QString::fromLatin1(C.Shift), C.UseDate, C.Stored);
    Responder.Clear();
    for (TModalResult A : C.Answers) Responder.Answer(A);
    // No case expects 7, so a dialog that fails to set the shift is caught.
    Pos->CurShift = 7;
    TfmCMDefault W(*Pos);
    int Shown = 0;
    bool DateShown = false, StayedOpen = false;
    // exec blocks, so the cashier's steps are queued first and run once its event loop starts.
    QTimer::singleShot(0, &W, [&] {
      Shown = static_cast<int>(W.DBSpinEditShift->Value());
      DateShown = W.DBDateEditWorkingDate->isVisible();
      EXPECT_EQ(W.focusWidget(), W.DBSpinEditShift);
      if (C.Picked) {
        // The pick is made through the table, after FormShow has set its proposal, so that it is
        // not overwritten.
        Pos->taCMSetup.Edit();
        Pos->taCMSetup.FieldByName("CurrentWorkingDate")->SetAsDateTime(IncDay(Today(), *C.Picked));
      }
      W.BitBtnOK->click();
      if (W.isVisible()) {
        StayedOpen = true;
        EXPECT_EQ(W.focusWidget(), W.DBDateEditWorkingDate);
        // Uses up the next queued answer, which lets the window close.
        W.BitBtnOK->click();
      }
    });
    W.exec();
    EXPECT_EQ(Shown, C.ShownShift);
    EXPECT_EQ(DateShown, C.DateShown);
    EXPECT_EQ(StayedOpen, C.Answers.size() > 1);
    QStringList Asked;
    // One key is expected per answer; a case without answers expects no question at all.
    for (size_t I = 0; I < C.Answers.size(); ++I) Asked << C.Asked;
    EXPECT_EQ(Responder.Keys(), Asked);
    EXPECT_EQ(Pos->CurShift, C.CurShift);
    EXPECT_EQ(Pos->WorkingDate, IncDay(Today(), C.WorkingDay));
    // Reads the row back, so the checks below see what was stored and not just what the dialog
    // left in memory.
    Pos->taCMSetup.Refresh();
    EXPECT_EQ(Pos->taCMSetup.FieldByName("CurrentShift")->AsInteger(), C.CurShift);
    // Without a working date the dialog leaves the stored date alone: the second case keeps its
    // date of five days ago while the module gets today.
    if (C.UseDate) {
      EXPECT_EQ(StoredDate(), IncDay(Today(), C.WorkingDay));
    }
  }
}

}  // namespace
