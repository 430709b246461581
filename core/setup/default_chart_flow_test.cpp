// A new company of the back-office edition as a shop would make it: the
// company window, the log-on, the first-run windows, and the default chart
// of accounts offered and taken, in each interface language.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFocusEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>

#include "shell/caps_edit.h"
#include "core/base/command_registry.h"
#include "core/company/company_test_support.h"
#include "core/setup/default_chart.h"
#include "core/books/ledger_test_support.h"
#include "shell/logon_form.h"
#include "shell/main_form.h"
#include "shell/company_control_form.h"
#include "platform/lang/si_lang_dispatcher.h"
#include "platform/data/fields.h"
#include "platform/ui/message_box_service.h"

namespace {

namespace fs = std::filesystem;
using company_test::ModalScript;
using company_test::Q;
using company_test::Type;

bool WaitFor(const std::function<bool()>& Done) {
  QElapsedTimer Clock;
  Clock.start();
  while (!Done() && Clock.elapsed() < 60000) QApplication::processEvents(QEventLoop::AllEvents, 20);
  return Done();
}

// The company database with the tables the take-over and the ledger touch.
std::u16string LedgerScript() {
  std::vector<TScriptStatement> Kept;
  const std::set<std::u16string> Tables = {u"company", u"users",  u"rights", u"period",  u"default",
                                           u"acchart", u"acbal", u"acdef",  u"systemno", u"jnl"};
  for (const TScriptStatement& S : CreateDbStatements())
    for (const std::u16string& T : Tables)
      if (S.Status == u"Creating table " + T || S.Status == u"Creating index AcCode of acbal") {
        Kept.push_back(S);
        break;
      }
  return ScriptText(Kept);
}

// Every message is recorded; the chart question is shown as the program
// shows it, so that it can be seen and answered; boxes with only OK are
// answered at once.
class FlowMessages : public TMessageService {
 public:
  TModalResult Show(const TMessageRequest& Request) override {
    Keys << Request.Key;
    if (Request.Key == QStringLiteral("AppendAC")) return Real.Show(Request);
    return Request.Buttons.Contains(mbOK) ? mrOk : mrNo;
  }
  QStringList Keys;
  TMessageBoxService Real;
};

// The captions the progress window takes, and a picture of it once it
// names a given account.
class ProgressWatch : public QObject {
 public:
  ProgressWatch(QString PictureAt, QString Picture) : FAt(std::move(PictureAt)), FPicture(std::move(Picture)) {
    qApp->installEventFilter(this);
  }
  ~ProgressWatch() override { qApp->removeEventFilter(this); }
  QStringList Captions;

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    auto* W = qobject_cast<QWidget*>(Watched);
    if (Event->type() == QEvent::WindowTitleChange && W != nullptr && W->objectName() == "fmProStatus") {
      Captions << W->windowTitle();
      if (W->windowTitle().contains(FAt)) Picture(W);
    }
    return false;
  }

 private:
  void Picture(QWidget* W) { company_test::SaveWindowPicture(W, FPicture); }
  QString FAt;
  QString FPicture;
};

TEST(DefaultChartFlow, ANewBackOfficeCompanyTakesTheDefaultChartInEachLanguage) {
  const char* Names[] = {"", "english", "traditional", "simplified"};
  const char* NameColumns[] = {"", "EName", "CName", "GName"};
  // The main window leaves the last language active; the tests after this
  // one in the program expect English.
  struct RestoreEnglish {
    ~RestoreEnglish() { LangDispatcher().SetActiveLanguage(1); }
  } Restore;
  for (int Language : {1, 2, 3}) {
    SCOPED_TRACE(Names[Language]);
    company_test::Folders F(true);
    std::ofstream(F.Program / "createdb.sql", std::ios::binary) << ToUtf8(LedgerScript());
    // The back-office edition, however the program tells it.
    std::ofstream(F.Program / "krv") << "";
    ProgramEdition = "KRV";
    F.SetSetting("COMMON", "Language", QString::number(Language));
    setenv("TMPDIR", F.Temp.c_str(), 1);
    FlowMessages Messages;
    TMessageServiceScope Scope(Messages);

    auto Main = std::make_unique<TMainForm>(Q(F.Program), Q(F.Data));
    Main->OnTerminate = [] {};
    auto Dm = std::make_unique<Tdm>(F.Options(false));
    auto Company = std::make_unique<TfmMCOM>(*Dm);
    fmMCOM = Company.get();
    auto Logon = std::make_unique<TfmLogon>(*Dm);
    fmLogon = Logon.get();
    RegisterCompanyCommands();
    company_test::FirstRunStandIns StandIns;
    // The accounting-period window of the accounting subsystem: the year's
    // twelve periods, as it would make them.
    int PeriodWindows = 0;
    Main->OnAccountingPeriodStart = [&] {
      ++PeriodWindows;
      ledger_test::AddPeriodsOf2018(*Dm);
      Dm->ExecSQL(Dm->dbKRV, "UPDATE Company SET STARTDATE = DATE '2018-01-01', ENDDATE = DATE '2018-12-31'");
    };

    const QString Dir = company_test::ScreenshotDir();
    ProgressWatch Watch("1700-01", Dir + "/default_chart_progress_" + Names[Language] + ".png");
    ModalScript Script;
    Script
        .When<TfmMCOM>([&](TfmMCOM* W) {
          W->BitBtnNew->click();
          Type(W->DBEditShortName, "ABC");
          QFocusEvent Out(QEvent::FocusOut, Qt::TabFocusReason);
          QApplication::sendEvent(W->DBEditShortName, &Out);
          W->BitBtnSave->click();
          W->BitBtnOpen->click();
        })
        .When<TfmLogon>([&](TfmLogon* W) {
          Type(W->UserPIN, "WELK");
          W->BitBtnOk->click();
        })
        .When<QMessageBox>([&](QMessageBox* Box) {
          EXPECT_EQ(Box->text(), Main->siLangRT1.GetText("AppendAC"));
          Box->grab().save(Dir + "/default_chart_question_" + Names[Language] + ".png");
          for (QAbstractButton* B : Box->buttons())
            if (Box->buttonRole(B) == QMessageBox::YesRole) B->click();
        });
    Main->show();
    Main->activateWindow();
    QApplication::setActiveWindow(Main.get());
    ASSERT_TRUE(WaitFor([&] { return Script.Done() && !Company->isVisible() && Dm->dbKRV.Connected(); }));
    ASSERT_TRUE(WaitFor([&] { return Main->fcStatusBar1 != nullptr && UserId == "ADMIN" && !Dm->taAcChart.Active(); }));

    // The first-run windows that are not built yet said so; then the one
    // question.
    QStringList Asked = Messages.Keys;
    Asked.removeAll("NotAvailable");
    EXPECT_EQ(Asked, QStringList{"AppendAC"});
    EXPECT_EQ(PeriodWindows, 1);

    // The progress window named each account in turn, in the language.
    const std::vector<TDefaultAccount>& Template = DefaultChartOfAccounts();
    QStringList Named;
    for (const TDefaultAccount& A : Template)
      Named << Main->siLangRT1.Format("CreateAcChart", {QString::fromStdU16String(A.AcCode)});
    QStringList Captions = Watch.Captions;
    Captions.removeDuplicates();
    for (const QString& Caption : Named) EXPECT_TRUE(Captions.contains(Caption)) << Caption.toStdString();

    // Every template account with its name in the language, with its
    // opening row and one row per period.
    std::map<QString, QString> Accounts;
    ledger_check::ReadRows(*Dm, "SELECT AcCode, EName FROM AcChart", [&](TDataSet& R) {
      Accounts[R.FieldByName("AcCode")->AsString()] = R.FieldByName("EName")->AsString();
    });
    ASSERT_EQ(Accounts.size(), Template.size());
    for (const TDefaultAccount& A : Template) {
      const std::u16string& Name = Language == 1 ? A.EName : Language == 2 ? A.CName : A.GName;
      const QString Code = QString::fromStdU16String(A.AcCode);
      EXPECT_EQ(Accounts[Code], QString::fromStdU16String(Name)) << NameColumns[Language];
      EXPECT_EQ(Dm->ExecSQL(Dm->dbKRV, "SELECT * FROM AcBal WHERE AcCode = '" + Code + "'"), 13) << Code.toStdString();
      EXPECT_EQ(Dm->ExecSQL(Dm->dbKRV, "SELECT * FROM AcBal WHERE AcCode = '" + Code +
                                           "' AND Period = '000000' AND CurBal = 0 AND YTDBal = 0"),
                1);
    }
    // The default control accounts, and nothing else.
    ASSERT_EQ(Dm->ExecSQL(Dm->dbKRV, "SELECT * FROM acdef"), 1);
    std::set<QString> Set;
    for (const TDefaultControlAccount& C : DefaultControlAccounts()) {
      Set.insert(QString::fromLatin1(C.Field));
      EXPECT_EQ(Dm->ExecSQL(Dm->dbKRV, QStringLiteral("SELECT * FROM acdef WHERE \"%1\" = '%2'")
                                           .arg(QString::fromLatin1(C.Field), QString::fromLatin1(C.AcCode))),
                1)
          << C.Field;
    }
    ledger_check::ReadRows(*Dm, "SELECT * FROM acdef", [&](TDataSet& R) {
      for (int I = 0; I < R.Fields().Count(); ++I) {
        const TField* Field = R.Fields()[I];
        const QString Name = Field->FieldName();
        if (Set.count(Name) != 0 || Name == "ID" || Name == "Modifiedby" || Name == "ModifiedDate") continue;
        EXPECT_TRUE(Field->IsNull() || Field->AsString().isEmpty()) << Name.toStdString();
      }
    });
    const std::vector<std::string> Problems = ledger_check::LedgerProblems(*Dm);
    EXPECT_TRUE(Problems.empty()) << (Problems.empty() ? "" : Problems.front());

    for (const char* Name : {"CreateCompany1", "OpenCompany1", "LoginasOtherUser1"})
      CommandDispatcher().Unregister(QString::fromLatin1(Name));
    fmLogon = nullptr;
    fmMCOM = nullptr;
    Company.reset();
    Logon.reset();
    Dm.reset();
    Main.reset();
    ProgramEdition.clear();
    unsetenv("TMPDIR");
  }
}

}  // namespace
