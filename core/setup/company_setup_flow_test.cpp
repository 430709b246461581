// A new company set up as a new user would: first start, a new company,
// log-on as ADMIN, then the company, currency, transaction-number and
// preference windows the program asks for in turn, on a real company
// folder; the next log-on asks for none of them again.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QImage>

#include "shell/caps_edit.h"
#include "core/setup/company_form.h"
#include "core/company/company_test_support.h"
#include "shell/logon_form.h"
#include "shell/main_form.h"
#include "shell/company_control_form.h"
#include "pos/preferences_form.h"
#include "core/masters/lookup_files_form.h"
#include "core/setup/system_no_form.h"
#include "platform/data/fields.h"
#include "platform/ui/db_edit.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/db_image.h"
#include "platform/ui/scripted_responder.h"
#include "pos/pos_data_module.h"

namespace {

using namespace company_test;
namespace fs = std::filesystem;

bool WaitFor(const std::function<bool()>& Done) {
  QElapsedTimer Clock;
  Clock.start();
  while (!Done() && Clock.elapsed() < 30000) QApplication::processEvents(QEventLoop::AllEvents, 20);
  return Done();
}

void Focus(QWidget* W) {
  QFocusEvent In(QEvent::FocusIn, Qt::TabFocusReason);
  QApplication::sendEvent(W, &In);
}

void Blur(QWidget* W) {
  QFocusEvent Out(QEvent::FocusOut, Qt::TabFocusReason);
  QApplication::sendEvent(W, &Out);
}

void Shoot(QWidget* W, const QString& Name) { W->grab().save(ScreenshotDir() + "/" + Name + ".png"); }

class CompanySetupFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(F.Program / "createdb.sql", std::ios::binary) << ToUtf8(CreateDbScript());
    // The point-of-sale edition alone.
    std::ofstream(F.Program / "qvs") << "";
    ProgramEdition = QStringLiteral("QVS");
    setenv("TMPDIR", F.Temp.c_str(), 1);
    Main = std::make_unique<TMainForm>(Q(F.Program), Q(F.Data));
    Dm = std::make_unique<Tdm>(F.Options(false));
    Company = std::make_unique<TfmMCOM>(*Dm);
    fmMCOM = Company.get();
    Logon = std::make_unique<TfmLogon>(*Dm);
    fmLogon = Logon.get();
    Pos = std::make_unique<TdmPOS>(*Dm);
    RegisterCompanyCommands();
  }
  void TearDown() override {
    for (const char* Name : {"CreateCompany1", "OpenCompany1", "LoginasOtherUser1"})
      CommandDispatcher().Unregister(QString::fromLatin1(Name));
    fmLogon = nullptr;
    Pos.reset();
    Company.reset();
    Logon.reset();
    Dm.reset();
    Main.reset();
    ProgramEdition.clear();
    TillId.clear();
    unsetenv("TMPDIR");
  }
  QString Value(const QString& Sql) {
    TVODQuery Q;
    Q.SetSessionName(Dm->dbKRV.SessionName());
    Q.SetDatabaseName(Dm->dbKRV.DatabaseName());
    Q.SetSQLText(Sql);
    Q.Open();
    const QString V = Q.IsEmpty() ? QStringLiteral("<none>") : Q.Fields()[0]->AsString();
    Q.Close();
    return V;
  }

  Folders F{true};
  TScriptedResponder Responder;
  std::unique_ptr<TMainForm> Main;
  std::unique_ptr<Tdm> Dm;
  std::unique_ptr<TfmMCOM> Company;
  std::unique_ptr<TfmLogon> Logon;
  std::unique_ptr<TdmPOS> Pos;
};

TEST_F(CompanySetupFlow, FromTheFirstStartToASetUpCompany) {
  const QString Logo = QString::fromStdString((F.Temp / "logo.png").string());
  QImage Picture(16, 8, QImage::Format_RGB32);
  Picture.fill(Qt::darkCyan);
  ASSERT_TRUE(Picture.save(Logo));
  F.SetSetting("RETAILING", "TILLID", QStringLiteral("1"));

  // The company row is there from the creation: its change is asked
  // about. The numbering row is new: it is saved without a question.
  Responder.Answer(mrYes);
  ModalScript Script;
  Script
      .When<TfmMCOM>([&](TfmMCOM* W) {
        W->BitBtnNew->click();
        Focus(W->DBEditShortName);
        Type(W->DBEditShortName, "ABC");
        Blur(W->DBEditShortName);
        W->BitBtnSave->click();
        W->BitBtnOpen->click();
      })
      .When<TfmLogon>([&](TfmLogon* W) {
        Type(W->UserPIN, "WELK");
        W->BitBtnOk->click();
      })
      .When<TfmCompany>([&](TfmCompany* W) {
        Focus(W->DBEditENAME);
        Type(W->DBEditENAME, "Harbour Tea House");
        W->LoadLogo(Logo);
        QApplication::processEvents();
        EXPECT_FALSE(W->db_image->Picture().isNull());
        Shoot(W, "first_run_company");
        W->BitBtnExit->click();
      })
      .When<TfmSysFiles>([&](TfmSysFiles* W) {
        EXPECT_EQ(W->PageControl1->currentWidget(), W->tsCurrency);
        EXPECT_EQ(Dm->taCurrency.RecordCount(), 1);
        EXPECT_EQ(Dm->taCurrency.FieldByName("CURCODE")->AsString(), "HKD");
        EXPECT_EQ(Dm->taCurrency.FieldByName("EName")->AsString(), "Hong Kong Dollars");
        EXPECT_EQ(Dm->taCurrency.FieldByName("CURRATE")->AsFloat(), 1.0);
        EXPECT_EQ(W->DBEditCurName->text(), "Hong Kong Dollars");
        Shoot(W, "first_run_currency");
        W->BitBtnClose->click();
      })
      .When<TfmSystemNo>([&](TfmSystemNo* W) {
        // Only the point-of-sale program lies beside: no voucher or sales
        // numbers.
        EXPECT_FALSE(W->PageControl1->isTabVisible(W->PageControl1->indexOf(W->tsVoucher)));
        EXPECT_FALSE(W->PageControl1->isTabVisible(W->PageControl1->indexOf(W->tsSales)));
        EXPECT_TRUE(W->PageControl1->isTabVisible(W->PageControl1->indexOf(W->tsRetailing)));
        EXPECT_EQ(W->EditOf("CMNO")->text(), "CM00001");
        EXPECT_EQ(W->EditOf("PVNO")->text(), "PV00001");
        TDBEdit* Po = W->EditOf("PONO");
        EXPECT_EQ(Po->text(), "PO00001");
        W->PageControl1->setCurrentWidget(W->tsPurchase);
        Focus(Po);
        Po->selectAll();
        Type(Po, "PO00100");
        Shoot(W, "first_run_numbers");
        W->BitBtnClose->click();
      })
      .When<TfmSetup>([&](TfmSetup* W) {
        ASSERT_NE(W->Pos(), nullptr);
        EXPECT_FALSE(W->OwnsPos());  // the point-of-sale edition's own module
        EXPECT_EQ(W->Pos(), Pos.get());
        EXPECT_EQ(W->EditTillID->text(), "1");
        W->EditTillID->setText("2");
        Shoot(W, "first_run_preferences");
        W->BitBtnClose->click();
      });
  Main->show();
  Main->activateWindow();
  QApplication::setActiveWindow(Main.get());
  ASSERT_TRUE(WaitFor([&] { return Script.Done() && Main->PanelMain->isVisible(); }));
  EXPECT_EQ(Responder.Keys(), QStringList{"SaveRecord"});
  EXPECT_EQ(Responder.Unscripted(), 0);

  EXPECT_EQ(Value("SELECT ENAME FROM Company"), "Harbour Tea House");
  EXPECT_EQ(Value("SELECT COCODE FROM Company"), "0001");
  EXPECT_EQ(Value("SELECT CURCODE FROM Company"), "HKD");
  EXPECT_EQ(Value("SELECT CURNAME FROM Company"), "Hong Kong Dollars");
  EXPECT_EQ(Value("SELECT AUTOPOST FROM Company"), "True");
  EXPECT_EQ(Value("SELECT TAXBEFOREDISC FROM Company"), "False");
  EXPECT_EQ(Value("SELECT TAXACCUMULATION FROM Company"), "False");
  EXPECT_EQ(Value("SELECT VER FROM Company"), "40000");
  EXPECT_EQ(Dm->ExecSQL(Dm->dbKRV, "SELECT * FROM Company WHERE COLOGO IS NOT NULL"), 1);
  EXPECT_EQ(Value("SELECT PONO FROM SystemNo"), "PO00100");
  EXPECT_EQ(Value("SELECT QtyMask FROM \"Default\""), "#,0;(#,0)");
  EXPECT_EQ(Value("SELECT CoCode FROM \"Default\""), "0001");
  EXPECT_EQ(Value("SELECT StoreCode FROM cmconfig"), "SHOP001");
  EXPECT_EQ(Value("SELECT RoundUp FROM cmconfig"), "2");
  EXPECT_EQ(TillId, "2");
  TProInifile Settings;
  Settings.SetFileName(QString::fromStdString((F.Data / "krv4.ini").string()));
  Settings.SetSection("RETAILING");
  Settings.SetEntry("TillID");
  EXPECT_EQ(Settings.Text(), "2");

  // The next log-on asks for none of the set-up windows.
  QStringList Shown;
  ModalScript Again;
  Again.Then([](QWidget* M) { return qobject_cast<TForm*>(M) != nullptr; },
             [&](QWidget* M) {
               Shown << M->objectName();
               static_cast<TForm*>(M)->reject();
             });
  Main->SetDataPath();
  EXPECT_TRUE(Shown.isEmpty()) << Shown.join(",").toStdString();
}

}  // namespace
