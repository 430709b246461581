// The company set-up windows on a company with its chart: pages by rights
// and program files, the local currency, the tax settings, the control
// accounts' look-ups, the preferences' samples and point-of-sale module;
// and pictures of every window in the three languages.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>

#include "core/setup/company_form.h"
#include "core/setup/control_accounts_form.h"
#include "core/books/ledger_test_support.h"
#include "pos/preferences_form.h"
#include "core/masters/lookup_files_form.h"
#include "core/setup/system_no_form.h"
#include "core/setup/tax_form.h"
#include "platform/data/fields.h"
#include "platform/lang/si_lang_dispatcher.h"
#include "platform/ui/db_check_box.h"
#include "platform/ui/db_combo_box.h"
#include "platform/ui/db_edit.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/ui_test_support.h"
#include "engine/components/query.h"
#include "platform/ui/db_lookup_combo.h"
#include "platform/ui/scripted_responder.h"
#include "pos/pos_data_module.h"

namespace {

using rights_test::TRights;

class CompanySetupForms : public ledger_test::LedgerCompany {
 protected:
  void SetUp() override {
    ledger_test::LedgerCompany::SetUp();
    // Making the kept template on the first run lets go of the user.
    UserId = QStringLiteral("ADMIN");
  }
  void TearDown() override {
    LanguageCode.clear();
    LangDispatcher().SetActiveLanguage(1);
    for (const char* Name : {"qvs", "krv"}) std::filesystem::remove(F.Program / Name);
    ledger_test::LedgerCompany::TearDown();
  }
  void ProgramFiles(bool Pos, bool Back) {
    for (auto [Name, On] : {std::pair{"qvs", Pos}, std::pair{"krv", Back}}) {
      if (On)
        std::ofstream(F.Program / Name) << "";
      else
        std::filesystem::remove(F.Program / Name);
    }
  }
  void AddCurrency(const char16_t* Code, double Rate) {
    Dm->NoChecking = true;
    Dm->taCurrency.Open();
    Dm->taCurrency.Append();
    Dm->taCurrency.FieldByName("CURCODE")->SetAsString(QString::fromStdU16String(Code));
    Dm->taCurrency.FieldByName("CURRATE")->SetAsFloat(Rate);
    Dm->taCurrency.Post();
    Dm->taCurrency.Close();
    Dm->NoChecking = false;
  }
  double Rate(const char* Code) {
    TVODQuery Q;
    Q.SetSessionName(Dm->dbKRV.SessionName());
    Q.SetDatabaseName(Dm->dbKRV.DatabaseName());
    Q.SetSQLText(QStringLiteral("SELECT CURRATE FROM Currency WHERE CURCODE = '%1'").arg(Code));
    Q.Open();
    const double R = Q.Fields()[0]->AsFloat();
    Q.Close();
    return R;
  }
  static bool TabShown(QTabWidget* Tabs, QWidget* Page) { return Tabs->isTabVisible(Tabs->indexOf(Page)); }
  TScriptedResponder Responder;
};

TEST_F(CompanySetupForms, LookupPagesFollowTheReadRights) {
  {
    TfmSysFiles W;
    int Shown = 0;
    for (int I = 0; I < W.PageControl1->count(); ++I) Shown += W.PageControl1->isTabVisible(I);
    EXPECT_EQ(Shown, 8);
    W.reject();
  }
  TRights All[8] = {{23140}, {25000}, {23150}, {23155}, {23160}, {23170}, {23180}, {23185}};
  for (TRights& R : All) R.Read = R.FID != 23180;
  AddUser(QStringLiteral("CLERK"), {All[0], All[1], All[2], All[3], All[4], All[5], All[6], All[7]});
  UserId = QStringLiteral("CLERK");
  TfmSysFiles W;
  EXPECT_FALSE(TabShown(W.PageControl1, W.tsDistrict));
  EXPECT_TRUE(TabShown(W.PageControl1, W.tsShipVia));
  W.reject();
  EXPECT_FALSE(Dm->taDistrict.Active());
}

TEST_F(CompanySetupForms, FirstCurrencyFollowsTheLanguage) {
  struct Case {
    const char* Language;
    int Active;
    const char* Code;
    const char* Name;
  } Cases[] = {{"English", 1, "HKD", "Hong Kong Dollars"}, {"GB", 3, "CNY", "人民币"}, {"BIG5", 2, "HKD", "港幣"}};
  for (const Case& C : Cases) {
    Dm->ExecSQL(Dm->dbKRV, "DELETE FROM Currency");
    // A company row that is not there yet is made for the currency.
    Dm->ExecSQL(Dm->dbKRV, "DELETE FROM Company");
    LanguageCode = QString::fromLatin1(C.Language);
    LangDispatcher().SetActiveLanguage(C.Active);
    TfmSysFiles W;
    W.reject();
    EXPECT_EQ(Dm->ExecSQL(Dm->dbKRV, "SELECT * FROM Currency WHERE CURRATE = 1 AND CURCODE = '" +
                                         QString::fromLatin1(C.Code) + "' AND EName = '" +
                                         QString::fromUtf8(C.Name) + "'"),
              1)
        << C.Language;
    EXPECT_EQ(Dm->ExecSQL(Dm->dbKRV, "SELECT * FROM Company WHERE CURCODE = '" + QString::fromLatin1(C.Code) +
                                         "' AND COCODE = '0001' AND VER = '40000'"),
              1)
        << C.Language;
  }
  EXPECT_TRUE(Responder.Keys().isEmpty());
}

TEST_F(CompanySetupForms, LocalCurrencyChoice) {
  AddCurrency(u"HKD", 1);
  AddCurrency(u"USD", 7.8);
  AddCurrency(u"CNY", 1.1);
  TfmSysFiles W;
  auto Choose = [&](const char* Code, bool Changed) {
    W.wwDBLCLocalCurrencyEnter();
    Dm->taCompany.Edit();
    Dm->taCompany.FieldByName("CURCODE")->SetAsString(QString::fromLatin1(Code));
    W.wwDBLCLocalCurrencyCloseUp(Changed);
  };
  // No leaves every rate and the company as it was.
  Responder.Answer(mrNo);
  Choose("USD", true);
  EXPECT_EQ(Dm->taCompany.State(), dsBrowse);
  EXPECT_EQ(Dm->taCompany.FieldByName("CURCODE")->AsString(), "HKD");
  EXPECT_EQ(Rate("USD"), 7.8);
  // Yes rescales.
  Responder.Answer(mrYes);
  Choose("USD", true);
  EXPECT_EQ(Rate("USD"), 1.0);
  EXPECT_DOUBLE_EQ(Rate("HKD"), 1 / 7.8);
  EXPECT_DOUBLE_EQ(Rate("CNY"), 1.1 / 7.8);
  // The same currency again asks nothing.
  Choose("USD", false);
  Dm->taCompany.Cancel();
  EXPECT_EQ(Responder.Keys(), (QStringList{"ChangeCur", "ChangeCur"}));
  // A row left without a code goes at closing.
  Dm->taCurrency.Append();
  W.reject();
  EXPECT_EQ(Count("SELECT * FROM Currency"), 3);
  EXPECT_EQ(Count("SELECT * FROM AcChart WHERE CurCode <> 'USD'"), 0);
  EXPECT_EQ(Responder.Keys().size(), 2);
}

TEST_F(CompanySetupForms, TaxSettings) {
  {
    TfmTax W;
    W.taCompany.Edit();
    W.taCompany.FieldByName("TAXBEFOREDISC")->SetAsBoolean(true);
    W.taCompany.FieldByName("TAXACCUMULATION")->SetAsBoolean(true);
    W.taCompany.Post();
    // "Thailand" clears both flags...
    W.taCompany.Edit();
    W.taCompany.FieldByName("TAXTYPE")->SetAsString("T");
    W.wwDBCBCountryCloseUp();
    EXPECT_EQ(W.taCompany.FieldByName("TAXTYPE")->AsString(), "T");
    EXPECT_FALSE(W.taCompany.FieldByName("TAXBEFOREDISC")->AsBoolean());
    EXPECT_FALSE(W.taCompany.FieldByName("TAXACCUMULATION")->AsBoolean());
    // ...and ticking them afterwards keeps them.
    W.DBCheckBoxBeforeDisc->click();
    W.reject();
  }
  EXPECT_EQ(Count("SELECT * FROM Company WHERE TAXTYPE = 'T' AND TAXBEFOREDISC = TRUE AND TAXACCUMULATION = FALSE"),
            1);
  Dm->taCompany.Open();
  EXPECT_EQ(CompanyTaxType, "T");
  EXPECT_TRUE(TaxBeforeDiscount);
  Dm->taCompany.Close();

  AddUser(QStringLiteral("CLERK"), {TRights{28000, true}});
  UserId = QStringLiteral("CLERK");
  TfmTax W;
  W.DBCheckBoxAccumulation->click();
  EXPECT_EQ(W.taCompany.State(), dsBrowse);
  EXPECT_EQ(Responder.Keys(), QStringList{"NoRight"});
  W.reject();
  EXPECT_EQ(Count("SELECT * FROM Company WHERE TAXACCUMULATION = TRUE"), 0);
}

TEST_F(CompanySetupForms, NumberPagesFollowTheProgramFiles) {
  struct Case {
    bool Pos, Back;
    bool Voucher, Sales, Retailing;
  } Cases[] = {{true, true, true, true, true},
               {true, false, false, false, true},
               {false, true, true, true, false},
               {false, false, true, true, true}};
  for (const Case& C : Cases) {
    ProgramFiles(C.Pos, C.Back);
    TfmSystemNo W;
    EXPECT_EQ(TabShown(W.PageControl1, W.tsVoucher), C.Voucher) << C.Pos << C.Back;
    EXPECT_EQ(TabShown(W.PageControl1, W.tsSales), C.Sales) << C.Pos << C.Back;
    EXPECT_EQ(TabShown(W.PageControl1, W.tsRetailing), C.Retailing) << C.Pos << C.Back;
    EXPECT_TRUE(TabShown(W.PageControl1, W.tsPurchase));
    EXPECT_TRUE(TabShown(W.PageControl1, W.tsStock));
    W.reject();
  }
}

TEST_F(CompanySetupForms, ChangedNumberKeptOnlyAfterYes) {
  {
    // A company without a numbering row gets it with the first numbers.
    Dm->ExecSQL(Dm->dbKRV, "DELETE FROM SystemNo");
    TfmSystemNo W;
    W.reject();
    EXPECT_EQ(Count("SELECT * FROM SystemNo WHERE PONO = 'PO00001'"), 1);
  }
  for (const auto& [Answer, Expected] : {std::pair{mrNo, "PO00001"}, std::pair{mrYes, "PO00077"}}) {
    TfmSystemNo W;
    Dm->taSystemNo.Edit();
    Dm->taSystemNo.FieldByName("PONO")->SetAsString("PO00077");
    Responder.Answer(Answer);
    W.reject();
    EXPECT_EQ(Count(QStringLiteral("SELECT * FROM SystemNo WHERE PONO = '%1'").arg(Expected)), 1);
  }
  EXPECT_EQ(Responder.Keys(), (QStringList{"SaveRecord", "SaveRecord"}));
}

TEST_F(CompanySetupForms, ControlAccountLookupsAndMissingCodes) {
  auto Categories = [&] {
    QSet<QString> Cats;
    TVODTable& T = Dm->taAcChartSearch;
    T.First();
    for (; !T.Eof(); T.Next()) {
      EXPECT_TRUE(T.FieldByName("DetailAC")->AsBoolean()) << T.FieldByName("AcCode")->AsString().toStdString();
      Cats << T.FieldByName("Cat")->AsString();
    }
    return Cats;
  };
  {
    TfmControlAC W;
    EXPECT_FALSE(Categories().contains("R"));
    EXPECT_FALSE(Categories().contains("P"));
    EXPECT_GT(Dm->taAcChartSearch.RecordCount(), 0);
    W.wwDBLCAREnter();
    EXPECT_EQ(Categories(), QSet<QString>{"R"});
    W.wwDBLCARExit();
    W.wwDBLCApEnter();
    EXPECT_EQ(Categories(), QSet<QString>{"P"});
    W.wwDBLCApExit();
    EXPECT_FALSE(Categories().contains("P"));
    // A code the chart lacks keeps the window open, naming it.
    Dm->taAcDef.Edit();
    Dm->taAcDef.FieldByName("SalesTax")->SetAsString("9999");
    Responder.Answer(mrYes);
    W.reject();
    EXPECT_EQ(Dm->taAcDef.State(), dsEdit);
    ASSERT_FALSE(Responder.Messages().empty());
    EXPECT_TRUE(Responder.Messages().back().Text.endsWith("9999"));
    Responder.Answer(mrNo);
    W.reject();
  }
  EXPECT_FALSE(Dm->taAcChartSearch.Filtered());
  EXPECT_TRUE(Dm->taAcChartSearch.Filter().isEmpty());
  EXPECT_EQ(Count("SELECT * FROM acdef WHERE SalesTax = '9999'"), 0);
  // An account deleted from the chart since is refused at the next save.
  Dm->taAcDef.Open();
  const QString Used = Dm->taAcDef.FieldByName("Sales")->AsString();
  Dm->taAcDef.Close();
  ASSERT_FALSE(Used.isEmpty());
  Dm->ExecSQL(Dm->dbKRV, "DELETE FROM AcChart WHERE AcCode = '" + Used + "'");
  Responder.Clear();
  TfmControlAC W;
  Dm->taAcDef.Edit();
  Dm->taAcDef.FieldByName("Exchange")->SetAsString(Dm->taAcDef.FieldByName("Exchange")->AsString());
  Responder.Answer(mrYes);
  W.reject();
  EXPECT_TRUE(Responder.Messages().back().Text.endsWith(Used));
  Responder.Answer(mrNo);
  W.reject();
}

TEST_F(CompanySetupForms, PreferenceMasksShowAtOnceAndApplyAfterClosing) {
  TVODTable Lines;
  Lines.SetSessionName(Dm->dbKRV.SessionName());
  Lines.SetDatabaseName(Dm->dbKRV.DatabaseName());
  Lines.SetTableName("Default");
  Lines.Open();
  Dm->QtyMaskFields.push_back({&Lines, QStringLiteral("QtyMaskSamp")});
  {
    TfmSetup W;
    // Chosen from the list, as a person would.
    const int Choice = W.wwDBCBQtyMask->findText("#,0.00;-#,0.00");
    ASSERT_GE(Choice, 0);
    W.wwDBCBQtyMask->setCurrentIndex(Choice);
    emit W.wwDBCBQtyMask->activated(Choice);
    QApplication::processEvents();
    EXPECT_EQ(Dm->taDefault.FieldByName("QtyMaskSamp")->DisplayText(), "123,456,789.12");
    EXPECT_EQ(Dm->taDefault.FieldByName("QtyMaskNSamp")->DisplayText(), "-123,456,789.12");
    EXPECT_EQ(W.findChild<TDBEdit*>("DBEditQtyMaskNSamp")->text(), "-123,456,789.12");
    W.reject();
  }
  EXPECT_EQ(Lines.FieldByName("QtyMaskSamp")->DisplayFormat(), "#,0.00;-#,0.00");
  Dm->QtyMaskFields.clear();
  EXPECT_TRUE(Responder.Keys().isEmpty()) << Responder.Keys().join(",").toStdString();
}

// Outside the point-of-sale edition the page works on a module of the
// window's own, which dmPOS names only while the window is open.
TEST_F(CompanySetupForms, PointOfSalePageModuleByEdition) {
  ProgramFiles(true, true);
  TdmPOS Application(*Dm);
  for (const char* Edition : {"KRV", "QVS"}) {
    ProgramEdition = QString::fromLatin1(Edition);
    {
      TfmSetup W;
      ASSERT_NE(W.Pos(), nullptr);
      EXPECT_EQ(W.OwnsPos(), ProgramEdition == "KRV");
      EXPECT_EQ(W.Pos() == &Application, ProgramEdition == "QVS");
      EXPECT_EQ(dmPOS, W.Pos());
      EXPECT_TRUE(W.Pos()->taCMSetup.Active());
      W.reject();
    }
    EXPECT_EQ(dmPOS, &Application) << Edition;
  }
  EXPECT_EQ(Count("SELECT * FROM cmconfig"), 1);
  // Without the point-of-sale program: no page, the till number untouched.
  ProgramFiles(false, true);
  TillId = QStringLiteral("7");
  {
    TfmSetup W;
    EXPECT_FALSE(TabShown(W.PageControl1, W.tsCM));
    EXPECT_EQ(W.Pos(), nullptr);
    W.reject();
  }
  EXPECT_EQ(TillId, "7");
  TillId.clear();
}

// Pictures of every window and page, in the three languages.
TEST_F(CompanySetupForms, Screenshots) {
  ProgramFiles(true, true);
  AddCurrency(u"HKD", 1);
  const QString Dir = QStringLiteral(QVS_SCREENSHOT_DIR);
  QDir().mkpath(Dir);
  const QString Logo = QString::fromStdString((F.Temp / "logo.png").string());
  QImage Picture(64, 32, QImage::Format_RGB32);
  Picture.fill(Qt::darkCyan);
  ASSERT_TRUE(Picture.save(Logo));
  const char* const Letters[] = {"", "en", "tc", "sc"};
  for (int Language = 1; Language <= 3; ++Language) {
    LangDispatcher().SetActiveLanguage(Language);
    const QString L = QString::fromLatin1(Letters[Language]);
    auto Pages = [&](TForm& W, QTabWidget* Tabs, const QString& Name) {
      W.resize(W.sizeHint().expandedTo(QSize(700, 460)));
      W.show();
      for (int I = 0; I < Tabs->count(); ++I) {
        if (!Tabs->isTabVisible(I)) continue;
        Tabs->setCurrentIndex(I);
        QApplication::processEvents();
        EXPECT_TRUE(W.grab().save(Dir + "/" + Name + "_" + Tabs->widget(I)->objectName() + "_" + L + ".png"));
      }
      W.reject();
    };
    {
      TfmSysFiles W;
      Pages(W, W.PageControl1, "sys_files");
    }
    {
      TfmCompany W;
      W.LoadLogo(Logo);
      W.show();
      QApplication::processEvents();
      EXPECT_TRUE(W.grab().save(Dir + "/company_" + L + ".png"));
      Responder.Answer(mrNo);
      W.reject();
    }
    {
      TfmTax W;
      W.show();
      QApplication::processEvents();
      EXPECT_TRUE(W.grab().save(Dir + "/tax_" + L + ".png"));
      W.reject();
    }
    {
      TfmSystemNo W;
      Pages(W, W.PageControl1, "system_no");
    }
    {
      TfmControlAC W;
      Pages(W, W.PageControl1, "control_ac");
    }
    {
      TfmSetup W;
      Pages(W, W.PageControl1, "preferences");
    }
  }
}

}  // namespace

namespace {

double One(Tdm& D, const QString& Sql) {
  TVODQuery Q;
  Q.SetSessionName(D.dbKRV.SessionName());
  Q.SetDatabaseName(D.dbKRV.DatabaseName());
  Q.SetSQLText(Sql);
  Q.Open();
  const double V = Q.Fields()[0]->AsFloat();
  Q.Close();
  return V;
}

// A rate is typed and shown as the per cent it is: 5 is "5.00%" and is
// stored as 5, and a rate typed as it shows is taken as well.
TEST_F(CompanySetupForms, ATaxRateTypedIsTheRateShownAndStored) {
  TVODQuery Add;
  Add.SetSessionName(Dm->dbKRV.SessionName());
  Add.SetDatabaseName(Dm->dbKRV.DatabaseName());
  Add.SetSQLText(QStringLiteral("INSERT INTO Tax (TaxCode, EName) VALUES ('VAT', 'Value added tax')"));
  Add.ExecSQL();
  TfmTax W;
  W.show();
  QApplication::processEvents();
  TDBGrid* Grid = W.DBGrid1;
  for (const auto& [Typed, Shown, Stored] :
       {std::tuple{"5", "5.00%", 5.0}, {"12.5%", "12.50%", 12.5}, {"0.05", "0.05%", 0.05}}) {
    SCOPED_TRACE(Typed);
    ui_test::Focus(Grid);
    Grid->SetSelectedColumn(1);
    ASSERT_EQ(Grid->SelectedField()->FieldName(), "TaxRate");
    ui_test::Type(QString::fromLatin1(Typed));
    ui_test::Press(Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(Responder.Keys(), QStringList{});
    EXPECT_EQ(Grid->model()->index(0, 1).data().toString(), QString::fromLatin1(Shown));
    if (dm->taTax.State() != dsBrowse) dm->taTax.Post();
    EXPECT_DOUBLE_EQ(One(*Dm, QStringLiteral("SELECT TaxRate FROM Tax WHERE TaxCode = 'VAT'")), Stored);
  }
  W.reject();
}

}  // namespace
