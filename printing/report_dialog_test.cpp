// The common window of the report dialogs: ranges and their open bounds,
// the range label, the layout file of the interface language, the paper of
// the built-in layout, e-mail, F8 behind the edit right, the buttons during
// and after a run; on a small dialog over the staff file and on the daily
// closing summary.

#include <gtest/gtest.h>

#include <QApplication>
#include <optional>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPushButton>

#include "engine/components/query.h"
#include "engine/components/table.h"
#include "platform/data/fields.h"
#include "platform/report/layout_file.h"
#include "platform/report/preview_window.h"
#include "platform/report/report_mail.h"
#include "platform/report/report_test_tools.h"
#include "platform/ui/db_lookup_combo.h"
#include "platform/ui/scripted_responder.h"
#include "printing/built_in_layout.h"
#include "reports/flow_test_support.h"
#include "reports/report_test_support.h"
#include "core/base/shared_routines.h"
#include <QPushButton>
#include "reports/till_reports.h"
#include "reports/stock_reports.h"

namespace {

using namespace report_test;

// A dialog with a code range over the staff file, a date range, and the
// "NoData" stop, under the row of an index entry (its caption, right and
// open bound).
class TestDialog : public TReportDialog {
 public:
  explicit TestDialog(const char* ClassName = "TDlgStockJnl") : TReportDialog(ClassName, "daily_sales_rpt") {
    taLook.SetSessionName(dm->dbKRV.SessionName());
    taLook.SetDatabaseName(dm->dbKRV.DatabaseName());
    taLook.SetTableName(QStringLiteral("staff"));
    taLook.SetIndexFieldNames(QStringLiteral("StaffCode"));
    quMain.SetSessionName(dm->dbKRV.SessionName());
    quMain.SetDatabaseName(dm->dbKRV.DatabaseName());
    quMain.SetSQLText(QStringLiteral(
        "Select StaffCode, EName from Staff where StaffCode between :PrintFrom and :PrintTo Order by StaffCode"));
    ppMain.Name = QStringLiteral("ppMain");
    ppReport1.AddPipeline(&ppMain);
    AddCodeRange(&taLook, QStringLiteral("StaffCode"));
    AddDateRange();
    TranslateControls();
  }
  ~TestDialog() override { ppReport1.RemovePipeline(&ppMain); }

  TVODTable taLook;
  TVODQuery quMain;
  TDataSource dsMain{&quMain};
  TReportPipeline ppMain{QStringLiteral("Main"), &dsMain};
  QStringList Printed;  // the codes of the last run

 protected:
  std::unique_ptr<TReportLayout> BuiltInLayout() override {
    using namespace built_in;
    auto L = std::make_unique<TReportLayout>();
    L->Body().DataPipeline = QStringLiteral("Main");
    TReportBand& H = L->Body().AddBand(TBandKind::PageHeader);
    H.Height = 10;
    Fixed(H, QStringLiteral("ppLabelTitle"), QStringLiteral("Built in"), 0, 0, 60);
    Fixed(H, QStringLiteral("ppLabelPrintRange"), QString(), 0, 5, 150);
    TReportBand& D = L->Body().AddBand(TBandKind::Detail);
    D.Height = 5;
    Field(D, QStringLiteral("ppDBTextCode"), QStringLiteral("Main"), QStringLiteral("StaffCode"), 0, 0, 60);
    return L;
  }
  void RunQueries() override {
    quMain.Close();
    quMain.ParamByName(QStringLiteral("PrintFrom"))->SetAsString(PrintFrom);
    quMain.ParamByName(QStringLiteral("PrintTo"))->SetAsString(PrintTo);
    quMain.Open();
    Printed.clear();
    for (quMain.First(); !quMain.Eof(); quMain.Next()) Printed << quMain.FieldByName("StaffCode")->AsString();
  }
  bool MainQueryEmpty() override { return quMain.IsEmpty(); }
  void CloseQueries() override { quMain.Close(); }
  void CloseTables() override {
    quMain.Close();
    taLook.Close();
  }
};

class ReportDialog : public SeededCompany {
 protected:
  void SetUp() override {
    SeededCompany::SetUp();
    for (const char* Code : {"A01", "B01", "zzzzzzzzzzzzzzz", "zzzzzzzzzzzzzzzz", "~TOP"})
      Exec(QStringLiteral("INSERT INTO Staff (StaffCode, EName) VALUES ('%1', 'x')").arg(QLatin1String(Code)));
  }
  TScriptedResponder Responder;
  // Layout files written by the designer land here.
  QString UserFile(const char* Name) { return Dm->Settings().DataFolder + QStringLiteral("Reports/") + Name; }
  void SaveLayout(const TReportLayout& Layout, const QString& File) {
    QDir().mkpath(QFileInfo(File).path());
    WriteLayoutFile(Layout, File);
  }
  // A key as the dialog's focused control gets it.
  static void Press(QWidget* Form, int Key) {
    QWidget* To = Form->focusWidget() != nullptr ? Form->focusWidget() : Form;
    QKeyEvent E(QEvent::KeyPress, Key, Qt::NoModifier);
    QApplication::sendEvent(To, &E);
  }
};

// ---------------------------------------------------------------- ranges

TEST_F(ReportDialog, CodeAndDateRangesAsTheRunSeesThem) {
  struct Case {
    const char *From, *To;
    std::optional<TDateTime> FromDate, ToDate;
    QStringList Codes;
    QString Label;
  };
  const QString Z15(15, u'z');
  const Case Cases[] = {
      // An open upper bound: 15 "z" is in, a longer run and a code above "z" are out.
      {"A01", "", Day(), Day(), {"A01", "B01", "S01", "S02", Z15}, "A01 - " + Z15 + "; 2018-03-05 - 2018-03-05"},
      // Swapped codes and swapped dates.
      {"B01", "A01", NextDay(), Day(), {"A01", "B01"}, "A01 - B01; 2018-03-05 - 2018-03-06"},
      // No dates: the widest range.
      {"", "A01", std::nullopt, std::nullopt, {"A01"}, " - A01; 1900-01-01 - 2999-01-01"},
  };
  for (const Case& C : Cases) {
    TestDialog D;
    D.show();
    D.wwDBLCFrom->SetValue(QString::fromLatin1(C.From));
    D.wwDBLCTo->SetValue(QString::fromLatin1(C.To));
    D.wwDBDTFromDate->SetDate(C.FromDate);
    D.wwDBDTToDate->SetDate(C.ToDate);
    D.PrintReport(TReportSender::None);
    EXPECT_EQ(D.Printed, C.Codes) << C.From << " " << C.To;
    EXPECT_EQ(D.RangeTextOfRun(), C.Label);
    EXPECT_EQ(D.ppReport1.Find<TReportLabel>("ppLabelPrintRange")->Caption, C.Label);
  }
  EXPECT_TRUE(Responder.Keys().isEmpty());
}

TEST_F(ReportDialog, FreshDialogCoversEveryCodeAndPickingAFromCodeCopiesIt) {
  TestDialog D;
  D.show();
  EXPECT_EQ(D.wwDBLCFrom->Value(), "A01");
  EXPECT_EQ(D.wwDBLCTo->Value(), "~TOP");
  EXPECT_EQ(D.wwDBDTFromDate->Date(), StartOfCurrentMonth());
  D.wwDBLCFrom->SetValue("B01");
  D.wwDBLCFromCloseUp(false);
  EXPECT_EQ(D.wwDBLCTo->Value(), "~TOP");
  D.wwDBLCFromCloseUp(true);
  EXPECT_EQ(D.wwDBLCTo->Value(), "B01");
}

// Bounds typed into the code range stay as typed, whatever code the list
// shows under them: "B" and Enter is the bound "B", not "B01"; a pick from
// the list opened on its key is taken and copied to To.
TEST_F(ReportDialog, TypedBoundsStayAsTypedAndOnlyAPickIsTaken) {
  TestDialog D;
  D.show();
  QApplication::setActiveWindow(&D);
  QApplication::processEvents();
  for (auto [Box, Bound] : {std::pair{D.wwDBLCFrom, "B"}, std::pair{D.wwDBLCTo, "C"}}) {
    Box->setFocus();
    Box->selectAll();
    company_test::Type(Box, QString::fromLatin1(Bound));
    Press(&D, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(Box->text(), Bound);
  }
  D.PrintReport(TReportSender::None);
  EXPECT_EQ(D.Printed, QStringList{"B01"});
  EXPECT_TRUE(Responder.Keys().isEmpty());
  // F4 opens the list to choose from: Enter takes its row.
  D.wwDBLCFrom->setFocus();
  Press(&D, Qt::Key_F4);
  ASSERT_TRUE(D.wwDBLCFrom->ListChooses());
  Press(&D, Qt::Key_Return);
  QApplication::processEvents();
  EXPECT_EQ(D.wwDBLCFrom->text(), "B01");
  EXPECT_EQ(D.wwDBLCTo->text(), "B01");
}

TEST_F(ReportDialog, EmptyResultStopsWithNoDataAndSendsNothing) {
  std::vector<TReportMail> Sent;
  TReportMailScope Mail([&](const TReportMail& M) { Sent.push_back(M); });
  TestDialog D;
  D.show();
  D.wwDBLCFrom->SetValue("Q");
  D.wwDBLCTo->SetValue("R");
  D.SendReportbyEMail1->trigger();
  EXPECT_EQ(Responder.Keys(), QStringList{"NoData"});
  EXPECT_TRUE(Sent.empty());
  EXPECT_FALSE(D.quMain.Active());
}

// ---------------------------------------------------------- layout files

TEST_F(ReportDialog, LayoutFileOfTheInterfaceLanguageOrTheBuiltInLayout) {
  TestDialog D;
  D.show();
  {
    TestDialog Maker;
    Maker.LoadFormat();
    Maker.ppReport1.Find<TReportLabel>("ppLabelTitle")->Caption = "English file";
    SaveLayout(Maker.ppReport1.Layout(), UserFile("ESJnl.RTM"));
  }
  D.PrintReport(TReportSender::None);
  EXPECT_EQ(D.ppReport1.Find<TReportLabel>("ppLabelTitle")->Caption, "English file");
  EXPECT_EQ(D.ppReport1.TemplateFileName, UserFile("ESJnl.RTM"));

  // Ctrl+B: the English file is not used; the built-in layout is, and the
  // designer would save the Traditional Chinese file.
  LanguageCode = "BIG5";
  D.PrintReport(TReportSender::None);
  EXPECT_EQ(D.ppReport1.Find<TReportLabel>("ppLabelTitle")->Caption, "Built in");
  EXPECT_EQ(D.ppReport1.TemplateFileName, UserFile("CSJnl.RTM"));

  // A file without the range label prints without a range, and no error.
  auto NoRange = std::make_unique<TReportLayout>();
  NoRange->Body().DataPipeline = "Main";
  TReportBand& B = NoRange->Body().AddBand(TBandKind::Detail);
  B.Height = 5;
  built_in::Fixed(B, "ppLabelTitle", "Chinese file", 0, 0, 40);
  SaveLayout(*NoRange, UserFile("CSJnl.RTM"));
  std::unique_ptr<TPageModel> Model = Run(D);
  EXPECT_EQ(D.ppReport1.Find<TReportLabel>("ppLabelTitle")->Caption, "Chinese file");
  EXPECT_EQ(D.ppReport1.FindComponent("ppLabelPrintRange"), nullptr);
  EXPECT_GT(Model->PageCount(), 0);
  EXPECT_TRUE(Responder.Messages().empty());
}

TEST_F(ReportDialog, PaperSizeAppliesToTheBuiltInLayoutOnly) {
  Exec("UPDATE Default SET PaperSize = 'LE'");
  TestDialog D;
  D.show();
  D.LoadFormat();
  EXPECT_DOUBLE_EQ(D.ppReport1.Page().PaperWidth, 216);
  EXPECT_DOUBLE_EQ(D.ppReport1.Page().PaperHeight, 356);
  auto Own = std::make_unique<TReportLayout>();
  Own->Page.SetPaper("A4");
  SaveLayout(*Own, UserFile("ESJnl.RTM"));
  D.LoadFormat();
  EXPECT_DOUBLE_EQ(D.ppReport1.Page().PaperHeight, 297);

  // The till summary's receipt form keeps the built-in paper; its other
  // form takes the preferences'.
  for (const auto& [Format, Height] : {std::pair{"S", 279.4}, {"N", 356.0}}) {
    Exec(QStringLiteral("UPDATE cmconfig SET DefaultFormat = '%1'").arg(QLatin1String(Format)));
    TdlgDailySalesRpt S;
    S.show();
    S.LoadFormat();
    EXPECT_DOUBLE_EQ(S.ppReport1.Page().PaperHeight, Height) << Format;
    EXPECT_TRUE(S.ppReport1.TemplateFileName.endsWith(Format == std::string_view("S") ? "/EDaySum_R.RTM"
                                                                                        : "/EDaySum.RTM"));
  }
}

// ------------------------------------------------- set-up, e-mail, rights

// After a restart no window has the company table open: the letterhead
// reads the company row all the same, and the table is closed again when
// the dialog that opened it goes. A table another window keeps open stays
// open.
TEST_F(ReportDialog, TheLetterheadReadsTheCompanyRowWhateverRanBefore) {
  QString Name, Currency;
  report_test::RunSql(*Dm, "UPDATE Company SET CURCODE = 'HKD'");
  for (const bool OpenBefore : {false, true}) {
    if (Dm->taCompany.Active()) Dm->taCompany.Close();
    if (OpenBefore) Dm->taCompany.Open();
    {
      TDlgStockBalance D;
      D.show();
      std::unique_ptr<TPageModel> Model = Run(D);
      EXPECT_EQ(TextsOf(*Model, "ppDBTextCompany").value(0), "Shop One") << OpenBefore;
      EXPECT_EQ(TextsOf(*Model, "ppDBTextCurrency").value(0), "HKD") << OpenBefore;
      D.close();
    }
    EXPECT_EQ(Dm->taCompany.Active(), OpenBefore);
  }
  EXPECT_TRUE(Responder.Messages().empty());
}

TEST_F(ReportDialog, EMailSendsTheAttachmentTitledByTheCaption) {
  std::vector<TReportMail> Sent;
  TReportMailScope Mail([&](const TReportMail& M) { Sent.push_back(M); });
  UserId = "ADMIN";
  TestDialog D("TDlgTaxSummary");
  D.show();
  D.wwDBLCFrom->SetValue("A01");
  D.wwDBLCTo->SetValue("B01");
  D.SendReportbyEMail1Click();
  ASSERT_EQ(Sent.size(), 1u);
  EXPECT_EQ(Sent[0].Subject, "Sales/Purchase Tax Summary Report");
  // "JPEG" without a setting; the "/" of the caption is a blank in file names.
  EXPECT_EQ(Sent[0].Attachments, QStringList{TempPath + "Sales Purchase Tax Summary Report.jpg"});
  EXPECT_TRUE(QFile::exists(Sent[0].Attachments[0]));
  const TReportSettings& S = D.ppReport1.Settings();
  EXPECT_EQ(S.DocumentName, "Sales/Purchase Tax Summary Report");
  EXPECT_TRUE(S.TextFileName.endsWith("/Sales Purchase Tax Summary Report"));
  EXPECT_EQ(S.Pdf.Author, "ADMIN");
  EXPECT_EQ(S.Pdf.Title, "Sales/Purchase Tax Summary Report");
  EXPECT_TRUE(S.TextSearch);
  EXPECT_FALSE(S.OpenFile);

  // The settings' format and "OpenFile" in any letter case; an unknown
  // format counts as none.
  for (const auto& [Format, Expected] : {std::pair{"PDF", "PDF"}, {"BMP", "JPEG"}}) {
    F.Profile.SetSection("Report");
    F.Profile.SetEntry("EMailReportFormat");
    F.Profile.SetText(QString::fromLatin1(Format));
    F.Profile.SetEntry("OpenFile");
    F.Profile.SetText("yEs");
    D.LoadFormat();
    EXPECT_EQ(D.ppReport1.Settings().Email.ReportFormat, Expected);
    EXPECT_TRUE(D.ppReport1.Settings().OpenFile);
  }
}

// F12 where the desktop has no mail program: the message goes to the
// outbox, and the user is told the file it is in.
TEST_F(ReportDialog, EMailIntoTheOutboxSaysWhereTheMessageIs) {
  F.Profile.SetSection("Mail");
  F.Profile.SetEntry("Outbox");
  F.Profile.SetText("YES");
  TestDialog D;
  D.show();
  D.wwDBLCFrom->SetValue("A01");
  D.wwDBLCTo->SetValue("B01");
  Press(&D, Qt::Key_F12);
  ASSERT_EQ(Responder.Keys(), QStringList{"SavedToOutbox"});
  const QString Text = Responder.Messages()[0].Text;
  const QString Lead = "The message was saved as ", Tail = ". Open it with your mail program to send it.";
  ASSERT_TRUE(Text.startsWith(Lead) && Text.endsWith(Tail)) << Text.toStdString();
  const QString File = Text.mid(Lead.size(), Text.size() - Lead.size() - Tail.size());
  EXPECT_TRUE(File.contains("/Outbox/")) << File.toStdString();
  QFile Saved(File);
  ASSERT_TRUE(Saved.open(QIODevice::ReadOnly)) << File.toStdString();
  EXPECT_TRUE(Saved.readAll().contains("Subject: Stock Journal Report"));
}

TEST_F(ReportDialog, DesignerNeedsTheEditRightAndTheReportStillRuns) {
  AddUser("CLERK", {{60000, true, false, false, false}});
  UserId = "CLERK";
  TestDialog D;
  D.show();
  int Opened = 0;
  D.Runner.OpenDesigner = [&](TReport&, auto) { ++Opened; };
  Press(&D, Qt::Key_F8);
  EXPECT_EQ(Responder.Keys(), QStringList{"NoRight"});
  EXPECT_EQ(Opened, 0);
  std::vector<TReportMail> Sent;
  TReportMailScope Mail([&](const TReportMail& M) { Sent.push_back(M); });
  D.SendReportbyEMail1Click();
  EXPECT_EQ(Sent.size(), 1u);

  UserId = "ADMIN";
  LanguageCode = "GB";
  D.ModifyVoucherFormat1Click();
  EXPECT_EQ(Opened, 1);
  EXPECT_EQ(D.ppReport1.TemplateFileName, UserFile("SSJnl.RTM"));
}

TEST_F(ReportDialog, ButtonsAreOffDuringARunAndOnAfterAFailure) {
  TestDialog D;
  D.show();
  bool OffDuring = false;
  company_test::ModalScript Preview;
  WhenPreviewMade(Preview, [&](TfmReportPreview* P) {
    OffDuring = !D.BitBtnPreview->isEnabled() && !D.BitBtnPrint->isEnabled() && !D.BitBtnCancel->isEnabled();
    P->close();
  });
  D.BitBtnPreview->click();
  EXPECT_TRUE(Preview.Done());
  EXPECT_TRUE(OffDuring);
  EXPECT_TRUE(D.BitBtnPreview->isEnabled());

  // A query the engine refuses ends the run with its error; the buttons
  // come back and the dialog stays.
  D.quMain.SetSQLText("Select * from NoSuchTable where :PrintFrom = :PrintTo");
  D.BitBtnPrint->click();
  ASSERT_EQ(Responder.Messages().size(), 1u);
  EXPECT_TRUE(D.BitBtnPrint->isEnabled() && D.BitBtnCancel->isEnabled());
  EXPECT_TRUE(D.isVisible());
}

// The run takes the buttons away while it goes on, and with them the
// focus; afterwards the focus is on the pressed button again, so that the
// keys that follow do not land in the first range box.
TEST_F(ReportDialog, TheFocusComesBackToThePressedButtonAfterARun) {
  TestDialog D;
  D.show();
  QApplication::setActiveWindow(&D);
  QApplication::processEvents();
  D.wwDBLCFrom->setText(QStringLiteral("A01"));
  D.wwDBLCTo->setText(QStringLiteral("B01"));
  // Printed where the platform puts it; a print dialog is cancelled.
  company_test::ModalScript Print;
  Print.When<QPrintDialog>([](QPrintDialog* P) { P->reject(); });
  company_test::ModalScript Preview;
  WhenPreviewMade(Preview, [](TfmReportPreview* P) { P->close(); });
  for (QPushButton* Button : {D.BitBtnPrint, D.BitBtnPreview}) {
    SCOPED_TRACE(Button->objectName().toStdString());
    Button->setFocus();
    Press(&D, Qt::Key_Space);
    QKeyEvent Release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier);
    QApplication::sendEvent(Button, &Release);
    QApplication::processEvents();
    EXPECT_EQ(D.focusWidget(), Button);
    // The next key, a menu's or any other, is not typed into a range.
    company_test::Type(D.focusWidget(), QStringLiteral("r"));
    EXPECT_EQ(D.wwDBLCFrom->text(), "A01");
  }
  EXPECT_TRUE(Preview.Done());
}

}  // namespace
