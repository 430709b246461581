/*
 * Checks the data module's small services against a real company database: remark codes typed with
 * a leading dot, numeric display formats, emptying work tables and deleting every row of a
 * dataset. The fixture adds two remarks to the company, and each test drives the module through
 * Dm, then reads the result back from fields, tables or row counts. Look-ups are answered by a
 * script set up before the call that may open the dialog. Datasets and tags lent to the module are
 * taken back before the test ends.
 */
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>

#include "core/company/company_test_support.h"
#include "shell/main_form.h"
#include "core/company/rights_test_support.h"
#include "platform/data/fields.h"
#include "platform/rtl/exception.h"
#include "platform/ui/lookup_dialog.h"

namespace {

class Services : public rights_test::Company {
 protected:
  void SetUp() override {
    rights_test::Company::SetUp();
    // EName and EMemo differ for each code, so a result shows which column it came from. The base
    // set-up must run first, as the insert needs its database.
    Count("INSERT INTO Remark (MCode, EName, EMemo) VALUES ('R01', 'Goods sold are not returnable', "
          "'Goods sold are not returnable. Keep the receipt for the warranty.'), ('R02', 'Deposit is not refunded', "
          "'A deposit is kept when the order is cancelled.')");
  }
  // A table of the company to type into.
  TVODTable& CompanyRow() {
    Row.SetSessionName(Dm->dbKRV.SessionName());
    Row.SetDatabaseName(Dm->dbKRV.DatabaseName());
    Row.SetTableName("Company");
    if (!Row.Active()) Row.Open();
    Row.First();
    return Row;
  }
  TVODTable Row;
};

TEST_F(Services, RemarkCodesBecomeTheRemarksText) {
  // FindRemark opens the look-up only when MainForm is set; without a main window an unknown code
  // just clears the field.
  auto Main = std::make_unique<TMainForm>(rights_test::Q(F.Program), rights_test::Q(F.Data));
  enum Look { NoLook, Pick, CancelLook };
  const struct {
    const char* Typed;
    bool Memo;
    Look Dialog;
    const char* Becomes;  // nullptr: cleared
  } Cases[] = {
      {".R01", false, NoLook, "Goods sold are not returnable"},
      {".XX", false, Pick, "Deposit is not refunded"},
      {".XX", false, CancelLook, nullptr},
      {"Note", false, NoLook, "Note"},
      {".R01#comment", true, NoLook, "Goods sold are not returnable. Keep the receipt for the warranty."},
      {".R02", true, NoLook, "A deposit is kept when the order is cancelled."},
      {".YY#comment", true, Pick, "A deposit is kept when the order is cancelled."},
      {".YY", true, CancelLook, nullptr},
      {"Keep dry", true, NoLook, "Keep dry"},
  };
  // For ".R01#comment" GetMemo finds '#' at index 4 and takes the three characters after the dot,
  // "R01". Text without a leading dot is left as typed.
  for (const auto& C : Cases) {
    SCOPED_TRACE(std::string(C.Typed) + (C.Memo ? " (memo)" : ""));
    TVODTable& T = CompanyRow();
    TField* Field = T.FieldByName(C.Memo ? "REMARK" : "ENAME");
    T.Edit();
    Field->SetAsString(C.Typed);
    bool Shown = false;
    company_test::ModalScript Script;
    Script.When<TDBLookupDialog>([&](TDBLookupDialog* D) {
      Shown = true;
      EXPECT_EQ(D->objectName(), "wwLpDlgRemark");
      if (C.Dialog == Pick) {
        company_test::Type(D->SearchWord, "r02");
        D->BtnOK->click();
      } else {
        D->BtnCancel->click();
      }
    });
    if (C.Memo)
      Dm->GetMemo(Field);
    else
      Dm->GetRemark(Field);
    // A known code or plain text must not open the dialog at all.
    EXPECT_EQ(Shown, C.Dialog != NoLook);
    if (C.Becomes == nullptr)
      EXPECT_TRUE(Field->AsString().isEmpty()) << Field->AsString().toStdString();
    else
      EXPECT_EQ(Field->AsString(), C.Becomes);
    // Drops the edit, so the next case starts from the stored row.
    T.Cancel();
  }
  Row.Close();
}

TEST_F(Services, NumericFieldsShowAsTheirTagsAsk) {
  Count("INSERT INTO AcBal (AcCode, Period, CurBal, YTDBal, Budget, LastYear) VALUES "
        "('1060', '201801', 1234.5, 1.5, 12.5, -7)");
  // Tags are copied to the fields as the table opens, so they are set before it. CurBal and
  // LastYear have none and get their role from the field name.
  Dm->FieldTags = {{&Dm->taAcBal, "YTDBal", 1}, {&Dm->taAcBal, "Budget", 2}};
  // The module's own table takes its formats whenever it opens.
  for (int Open = 0; Open < 2; ++Open) {
    Dm->taAcBal.Open();
    ASSERT_FALSE(Dm->taAcBal.IsEmpty());
    const struct {
      const char* Field;
      const char* Shown;
      const char* Edited;
    } Cases[] = {
        {"CurBal", "1,234.50", "1234.50"},
        {"YTDBal", "1.5000", "1.5000"},
        {"Budget", "12.50%", "12.50"},
        {"LastYear", "-7.00", "-7.00"},
    };
    for (const auto& C : Cases) {
      SCOPED_TRACE(C.Field);
      EXPECT_EQ(Dm->taAcBal.FieldByName(C.Field)->DisplayText(), C.Shown);
      EXPECT_EQ(Dm->taAcBal.FieldByName(C.Field)->Text(), C.Edited);
    }
    Dm->taAcBal.Close();
  }
  // Another module's dataset, reached through the module's list.
  TVODTable Other;
  Other.SetSessionName(Dm->dbKRV.SessionName());
  Other.SetDatabaseName(Dm->dbKRV.DatabaseName());
  Other.SetTableName("AcBal");
  Other.Open();
  Dm->OtherDataSets.push_back(&Other);
  Dm->FieldTags.push_back({&Other, "Budget", 2});
  // Other opened without the module's after-open hook, so its formats come from this call, which
  // skips closed datasets.
  Dm->UpdateDisplayFormat();
  EXPECT_EQ(Other.FieldByName("Budget")->DisplayText(), "12.50%");
  EXPECT_EQ(Other.FieldByName("CurBal")->DisplayText(), "1,234.50");
  // Both lists hold the address of the local Other, which the module outlives.
  Dm->OtherDataSets.clear();
  Dm->FieldTags.clear();
}

TEST_F(Services, WorkTablesAreEmptiedByTheirNameOnly) {
  Dm->OpenBillNoTable();
  for (double Item : {1.0, 2.0}) Dm->taBillNo.AppendRecord({Variant(u"B1"), Variant(Item), Variant(u"S"), Variant(1.0)});
  Dm->EmptyTempTable("");
  EXPECT_EQ(Dm->taBillNo.RecordCount(), 2);
  // A name is a name, never a piece of a statement.
  EXPECT_THROW(Dm->EmptyTempTable("BillNo\"; DROP TABLE \"BillNo"), Exception);
  // False means the table exists. The call also shows that quMemDB was given back when the
  // statement before it threw.
  EXPECT_FALSE(Dm->CreateTempTable("BillNo"));
  Dm->EmptyTempTable("BillNo");
  // The rows went through a query, so the open table has to read again.
  Dm->taBillNo.Refresh();
  EXPECT_EQ(Dm->taBillNo.RecordCount(), 0);
  Dm->CloseBillNoTable();
}

TEST_F(Services, DeleteItemsEnablesTheControlsAgainHoweverItEnds) {
  Count("INSERT INTO UNo (UNo, SqNo, Type) VALUES ('A1', '1', 'VI'), ('A2', '2', 'VI'), ('A3', '3', 'VI')");
  TVODTable Lines;
  Lines.SetSessionName(Dm->dbKRV.SessionName());
  Lines.SetDatabaseName(Dm->dbKRV.DatabaseName());
  Lines.SetTableName("UNo");
  Lines.SetIndexFieldNames("UNo");
  Lines.Open();
  int Deleted = 0;
  // Counts attempts: A1 goes, the second throws before its row is deleted, and two of three
  // remain.
  Lines.BeforeDelete = [&](TDataSet*) {
    if (++Deleted == 2) throw Exception(u"the line is locked");
  };
  EXPECT_THROW(Dm->DeleteItems(&Lines), Exception);
  EXPECT_FALSE(Lines.ControlsDisabled());
  EXPECT_EQ(Count("SELECT * FROM UNo"), 2);
  Lines.BeforeDelete = nullptr;
  Dm->DeleteItems(&Lines);
  EXPECT_FALSE(Lines.ControlsDisabled());
  EXPECT_TRUE(Lines.IsEmpty());
  EXPECT_EQ(Count("SELECT * FROM UNo"), 0);
  Dm->DeleteItems(&Lines);  // nothing to delete
}

}  // namespace
