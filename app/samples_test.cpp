// The sample companies as the build makes them, with the build's own
// maker, each for a last day of its own (the middle of a year, the turn of
// a year, the end of a leap February); then as a new owner meets them: the
// program started in the sample's language, "Explore Sample Data" and the
// log-on in their windows; the books check and the report centre over the
// copy, the figures of the daily closing summary, the stock balance, the
// vendor balance and the sales tax against those worked out from the
// shop's description; then the program started again on a second day,
// where the copy is opened again with what was done in it, and the sample
// beside the program is as it was made.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <filesystem>
#include <map>
#include <memory>
#include <set>

#include "app/sample_shop.h"
#include "core/base/app_globals.h"
#include "core/base/command_registry.h"
#include "core/base/settings_file.h"
#include "core/base/shared_routines.h"
#include "core/books/ledger_check.h"
#include "core/books/stock_party_check.h"
#include "core/company/data_module.h"
#include "platform/data/fields.h"
#include "platform/report/page_model.h"
#include "platform/report/report.h"
#include "platform/ui/db_date_edit.h"
#include "platform/ui/scripted_responder.h"
#include "printing/report_dialog.h"
#include "reports/ap_reports.h"
#include "reports/sales_reports.h"
#include "reports/stock_reports.h"
#include "reports/tax_reports.h"
#include "reports/till_reports.h"
#include "shell/caps_edit.h"
#include "shell/company_control_form.h"
#include "shell/logon_form.h"
#include "shell/main_form.h"
#include "shell/program_start.h"
#include "tests/support/test_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace samples;

void EnsureApplication() {
  static int argc = 1;
  static char name[] = "qvs_samples_tests";
  static char* argv[] = {name, nullptr};
  if (!QApplication::instance()) new QApplication(argc, argv);
}

QString Q(const fs::path& P) { return QString::fromStdString(P.string()) + u'/'; }

bool WaitFor(const std::function<bool()>& Done) {
  QElapsedTimer Clock;
  Clock.start();
  while (!Done() && Clock.elapsed() < 60000) QApplication::processEvents(QEventLoop::AllEvents, 20);
  return Done();
}

// Steps that act on modal windows as they come up (each waits until the
// active modal window is of its class, then acts).
class ModalScript {
 public:
  ~ModalScript() { *Alive = false; }
  template <class W>
  ModalScript& When(std::function<void(W*)> Do) {
    Steps.push_back([Do](QWidget* M) {
      auto* Window = qobject_cast<W*>(M);
      if (Window == nullptr) return false;
      Do(Window);
      return true;
    });
    if (Steps.size() == 1) Arm();
    return *this;
  }
  bool Done() const { return Next == Steps.size(); }

 private:
  void Arm() {
    std::shared_ptr<bool> Living = Alive;
    QTimer::singleShot(10, [this, Living] {
      if (!*Living || Done()) return;
      Arm();
      QWidget* Modal = QApplication::activeModalWidget();
      if (Modal == nullptr || !Modal->isVisible()) return;
      const size_t At = Next;
      ++Next;
      if (!Steps[At](Modal)) --Next;
    });
  }
  std::shared_ptr<bool> Alive = std::make_shared<bool>(true);
  std::vector<std::function<bool(QWidget*)>> Steps;
  size_t Next = 0;
};

void Type(QWidget* Target, const QString& Text) {
  for (const QChar C : Text) {
    const int Key = C.isLetter() ? C.toUpper().unicode() : C.unicode();
    QKeyEvent Press(QEvent::KeyPress, Key, Qt::NoModifier, QString(C));
    QApplication::sendEvent(Target, &Press);
    QKeyEvent Release(QEvent::KeyRelease, Key, Qt::NoModifier, QString(C));
    QApplication::sendEvent(Target, &Release);
  }
}

// What a report printed through one of its components, page after page.
std::vector<Variant> ValuesOf(const TPageModel& Model, const char* Component) {
  std::vector<Variant> Out;
  for (int P = 0; P < Model.PageCount(); ++P)
    for (const TDrawItem* I : Model.ItemsOf(P, QString::fromLatin1(Component))) Out.push_back(I->Value);
  return Out;
}
std::vector<double> NumbersOf(const TPageModel& Model, const char* Component) {
  std::vector<double> Out;
  for (const Variant& V : ValuesOf(Model, Component)) Out.push_back(V.IsNullOrEmpty() ? 0 : V.AsDouble());
  return Out;
}
QStringList TextsOf(const TPageModel& Model, const char* Component) {
  QStringList Out;
  for (int P = 0; P < Model.PageCount(); ++P)
    for (const TDrawItem* I : Model.ItemsOf(P, QString::fromLatin1(Component))) Out << I->Text;
  return Out;
}
double One(const TPageModel& Model, const char* Component) {
  const std::vector<double> All = NumbersOf(Model, Component);
  EXPECT_FALSE(All.empty()) << Component;
  return All.empty() ? 0 : All.front();
}

// A sample made by the build's maker, once per test program run, in a
// program folder of its own that has what the build puts beside the
// program.
struct TMadeSample {
  qvs_test::TempFolder Root;
  fs::path Program = Root / "program";
  int Language = 1;
  TDateTime Day;
  QString Output;
  int ExitCode = -1;

  TMadeSample(int L, TDateTime D) : Language(L), Day(D) {
    fs::create_directories(Program);
    for (const char* File : {"createdb.sql", "mcom.sql", "krv"})
      fs::copy_file(fs::path(QVS_PROGRAM_FOLDER) / File, Program / File);
    const DateParts P = DecodeDate(D);
    QProcess Maker;
    Maker.setProcessChannelMode(QProcess::MergedChannels);
    Maker.start(
        QStringLiteral(QVS_SAMPLE_MAKER),
        {QStringLiteral("--program"), Q(Program), QStringLiteral("--language"), QString::number(L),
         QStringLiteral("--date"),
         QStringLiteral("%1-%2-%3").arg(P.Year).arg(P.Month, 2, 10, QChar(u'0')).arg(P.Day, 2, 10, QChar(u'0'))});
    Maker.waitForFinished(-1);
    Output = QString::fromUtf8(Maker.readAll());
    ExitCode = Maker.exitStatus() == QProcess::NormalExit ? Maker.exitCode() : -1;
  }
  fs::path Folder() const { return Program / "DATA" / SampleFolderName(Language).toStdString(); }
};

// Sizes and times of the files of a folder: what tells that nobody wrote
// to it.
std::map<std::string, std::pair<uintmax_t, fs::file_time_type>> Files(const fs::path& Folder) {
  std::map<std::string, std::pair<uintmax_t, fs::file_time_type>> Out;
  for (const auto& E : fs::directory_iterator(Folder))
    Out[E.path().filename().string()] = {E.file_size(), E.last_write_time()};
  return Out;
}

template <int L>
class SampleTest : public ::testing::Test {
 protected:
  static TDateTime LastDay() {
    switch (L) {
      case 1: return EncodeDate(2025, 6, 17);
      case 2: return EncodeDate(2026, 1, 10);
      default: return EncodeDate(2024, 3, 1);
    }
  }
  static TMadeSample& Made() {
    static TMadeSample* Sample = [] {
      EnsureApplication();
      return new TMadeSample(L, LastDay());
    }();
    return *Sample;
  }

  void SetUp() override {
    EnsureApplication();
    ASSERT_EQ(Made().ExitCode, 0) << Made().Output.toStdString();
    fs::create_directories(Data);
    fs::create_directories(Temp);
    setenv("TMPDIR", Temp.c_str(), 1);
    // The program starts in the sample's language, at till 1.
    TProInifile Settings;
    Settings.SetFileName(QString::fromStdString((Data / "krv4.ini").string()));
    Settings.SetSection(QStringLiteral("COMMON"));
    Settings.SetEntry(QStringLiteral("Language"));
    Settings.SetText(QString::number(L));
    Settings.SetSection(QStringLiteral("RETAILING"));
    Settings.SetEntry(QStringLiteral("TILLID"));
    Settings.SetText(QStringLiteral("1"));
  }
  void TearDown() override {
    Program.reset();
    unsetenv("TMPDIR");
    DataPath.clear();
    UserId.clear();
    LangDispatcher().SetActiveLanguage(langEnglish);
  }

  // The back-office program started by its name, its main window up.
  void Start() {
    DataPath.clear();
    UserId.clear();
    Program = std::make_unique<TProgramStart>();
    ASSERT_TRUE(Program->Start({Q(Made().Program) + "krv", Q(Made().Program), Q(Data)}));
    Program->MainForm->OnTerminate = [] {};
  }
  void Exit() {
    Program->MainForm->Exit1Click();
    Program.reset();
  }
  // The program started, then "Explore Sample Data" and the log-on in the
  // company window its main window's first activation brings up, as a
  // user goes through them.
  void StartAndExplore() {
    ModalScript Script;
    QString Hint;
    Script.When<TfmMCOM>([&](TfmMCOM* W) {
      Hint = W->LabelSample->text();
      W->BitBtnExplore->click();
    });
    Script.When<TfmLogon>([&](TfmLogon* W) {
      EXPECT_EQ(W->UserName->text(), "ADMIN");
      W->UserPIN->setFocus();
      Type(W->UserPIN, "WELK");
      W->BitBtnOk->click();
    });
    Start();
    Program->MainForm->show();
    Program->MainForm->activateWindow();
    QApplication::setActiveWindow(Program->MainForm.get());
    ASSERT_TRUE(WaitFor([&] { return Script.Done() && !Program->CompanyWindow->isVisible(); }));
    EXPECT_TRUE(Hint.contains("ADMIN") && Hint.contains("WELK")) << Hint.toStdString();
  }
  Tdm& Dm() { return *Program->Dm; }
  double Figure(const QString& Sql) {
    double Out = 0;
    const QByteArray Text = Sql.toUtf8();
    ledger_check::ReadRows(Dm(), Text.constData(), [&](TDataSet& Q) {
      TField* F = Q.Fields()[0];
      Out = F->IsNull() ? 0 : F->AsFloat();
    });
    return Out;
  }
  QString Word(const QString& Sql) {
    QString Out;
    const QByteArray Text = Sql.toUtf8();
    ledger_check::ReadRows(Dm(), Text.constData(), [&](TDataSet& Q) { Out = Q.Fields()[0]->AsString(); });
    return Out;
  }
  void ExpectBooksAgree() {
    QStringList Problems;
    for (const std::string& P : ledger_check::LedgerProblems(Dm())) Problems << QString::fromStdString(P);
    Problems << stock_party_check::CheckStockAndParties(Dm());
    EXPECT_TRUE(Problems.isEmpty()) << Problems.join("\n").toStdString();
  }
  // A report opened from the Report Center: Set fills its ranges, then it
  // is run without output and generated.
  template <class Dialog>
  std::unique_ptr<TPageModel> Report(const char* Command, const std::function<void(Dialog&)>& Set) {
    std::unique_ptr<TPageModel> Model;
    ModalScript Script;
    Script.When<Dialog>([&](Dialog* D) {
      Set(*D);
      D->PrintReport(TReportSender::None);
      Model = D->ppReport1.Generate();
      D->reject();
    });
    Program->MainForm->RunCommand(QString::fromLatin1(Command));
    EXPECT_TRUE(Script.Done()) << Command;
    return Model;
  }

  void ShopDay();

  const TShop& Shop = ShopOf(L);
  const THistory History = MakeHistory(ShopOf(L), LastDay());
  qvs_test::TempFolder Root;
  fs::path Data = Root / "data";
  fs::path Temp = Root / "temp";
  TScriptedResponder Responder;
  std::unique_ptr<TProgramStart> Program;
};

template <int L>
void SampleTest<L>::ShopDay() {
  const auto Shipped = Files(Made().Folder());
  // Only the database's own files ship: the engine's locks, journals, log
  // and the copies it keeps while it rewrites a file are left behind by
  // the making, not carried into every explored copy.
  for (const auto& [Name, SizeAndTime] : Shipped) {
    const std::string Extension = fs::path(Name).extension().string();
    EXPECT_TRUE(Extension == ".VODCfg" || Extension == ".VODCat" || Extension == ".VODTbl" || Extension == ".VODIdx" ||
                Extension == ".VODBlb")
        << Name;
  }

  // ---- The first day: the sample explored and its figures looked at.
  StartAndExplore();
  ASSERT_EQ(Responder.Keys(), QStringList{}) << Responder.Keys().join(",").toStdString();
  EXPECT_EQ(DataPath, Q(Data / "DATA" / SampleFolderName(L).toStdString()));
  EXPECT_EQ(UserId, "ADMIN");
  EXPECT_EQ(Word("SELECT ENAME FROM Company"), Shop.CompanyName);
  EXPECT_EQ(Word("SELECT CURCODE FROM Company"), Shop.CurCode);
  EXPECT_EQ(Figure("SELECT COUNT(*) FROM Stock"), 40);
  EXPECT_EQ(Figure("SELECT COUNT(*) FROM Client WHERE MType = 'V'"), 5);
  EXPECT_EQ(Figure("SELECT COUNT(*) FROM Client WHERE MType = 'C'"), static_cast<double>(Shop.Customers.size()));
  EXPECT_EQ(Figure("SELECT COUNT(*) FROM VIP"), 10);
  EXPECT_EQ(Figure("SELECT COUNT(*) FROM Staff"), 3);
  EXPECT_EQ(Figure("SELECT COUNT(*) FROM cm"), static_cast<double>(History.Memos.size()));
  EXPECT_EQ(Figure("SELECT COUNT(*) FROM Period WHERE Close = TRUE"), 1);
  EXPECT_GT(Figure("SELECT COUNT(*) FROM Jnl WHERE Checked = TRUE"), 0);
  ExpectBooksAgree();

  // The daily closing summary of till 1 on the last day.
  {
    double Count = 0, Total = 0, Net = 0, Paid = 0, Voided = 0, VoidNet = 0;
    std::map<QString, double> Taken;
    for (const TPlanMemo& M : History.Memos) {
      if (M.Day != History.LastDay || M.Till != u"1") continue;
      const double N = MemoNetAmount(Shop, M);
      if (M.Voided) {
        ++Voided;
        VoidNet += N;
        continue;
      }
      ++Count;
      Total += MemoItemTotal(Shop, M);
      Net += N;
      switch (M.Pay) {
        case TMemoPay::Cash: Taken[QStringLiteral("CASH")] += N; break;
        case TMemoPay::Card: Taken[Shop.Cards[M.Card]] += N; break;
        case TMemoPay::Mixed:
          Taken[Shop.Cards[M.Card]] += M.CardPart;
          Taken[QStringLiteral("CASH")] += N - M.CardPart;
          break;
        case TMemoPay::Owing:
          if (M.PaidNow > 0) Taken[QStringLiteral("CASH")] += M.PaidNow;
          break;
      }
      Paid += M.Pay == TMemoPay::Owing ? M.PaidNow : N;
    }
    ASSERT_GT(Count, 0);
    auto M = Report<TdlgDailySalesRpt>("DailySalesSummaryReport1", [&](TdlgDailySalesRpt& D) {
      D.wwDBDTFromDate->SetDate(History.LastDay);
      D.wwDBDTToDate->SetDate(History.LastDay);
    });
    ASSERT_TRUE(M);
    EXPECT_EQ(One(*M, "ppDBTextCountInvoiceTotal"), Count);
    EXPECT_NEAR(One(*M, "ppDBTextInvoiceTotal"), Total, 0.005);
    EXPECT_NEAR(One(*M, "ppDBTextNetTotalSales"), Net, 0.005);
    EXPECT_NEAR(One(*M, "ppDBTextTotalPayment"), Paid, 0.005);
    EXPECT_EQ(One(*M, "ppDBTextCountVoidInvoice"), Voided);
    std::vector<double> Want;
    for (const auto& [Type, Amount] : Taken) Want.push_back(RoundMoney(Amount));
    std::vector<double> Got = NumbersOf(*M, "ppDBTextPaymentAmt");
    ASSERT_EQ(Got.size(), Want.size());
    for (size_t I = 0; I < Got.size(); ++I) EXPECT_NEAR(Got[I], Want[I], 0.005) << I;
  }

  // The stock balance on the last day: each item's opening, what came in
  // and went out.
  {
    auto M = Report<TDlgStockBalance>("StockBalanceReport1",
                                      [&](TDlgStockBalance& D) { D.wwDBDTAsDate->SetDate(History.LastDay); });
    ASSERT_TRUE(M);
    const QStringList Codes = TextsOf(*M, "ppDBTextStockCode");
    const std::vector<double> Qty = NumbersOf(*M, "ppDBTextTotalQty");
    ASSERT_EQ(Codes.size(), static_cast<qsizetype>(Qty.size()));
    int Products = 0;
    for (const TShopItem& I : Shop.Items) Products += I.Type != 'S';
    EXPECT_GE(Codes.size(), Products);
    for (int I = 0; I < Codes.size(); ++I) {
      const int Item = Shop.ItemIndex(Codes[I]);
      ASSERT_GE(Item, 0) << Codes[I].toStdString();
      if (Shop.Items[Item].Type == 'S') continue;
      EXPECT_NEAR(Qty[I], QuantityOnHand(Shop, History, Item), 1e-9) << Codes[I].toStdString();
    }
  }

  // What each vendor is owed on the last day.
  {
    auto M = Report<TDlgVendorBalance>("VendorBalanceReport1",
                                       [&](TDlgVendorBalance& D) { D.wwDBDTAsDate->SetDate(History.LastDay); });
    ASSERT_TRUE(M);
    const QStringList Codes = TextsOf(*M, "ppDBTextMCODE");
    const std::vector<double> Owed = NumbersOf(*M, "ppDBTextNetOpening");
    ASSERT_EQ(Codes.size(), static_cast<qsizetype>(Shop.Vendors.size()));
    for (int I = 0; I < Codes.size(); ++I)
      EXPECT_NEAR(Owed[I], VendorOwing(Shop, History, I), 0.005) << Codes[I].toStdString();
  }

  // The tax the memos' and the sales documents' prices held over the
  // whole history, the credit notes' taken off.
  {
    double Tax = 0;
    for (const TPlanMemo& M : History.Memos)
      if (!M.Voided) Tax += MemoTax(Shop, M);
    for (const TPlanDocument& D : History.Documents)
      if (IsSale(D)) Tax += D.Kind == TDocKind::Sr ? -SaleTax(Shop, D) : SaleTax(Shop, D);
    auto M = Report<TDlgSalesTax>("SalesTaxReport1", [&](TDlgSalesTax& D) {
      D.wwDBDTFromDate->SetDate(History.FirstDay);
      D.wwDBDTToDate->SetDate(History.LastDay);
    });
    ASSERT_TRUE(M);
    EXPECT_NEAR(One(*M, "varNetTotalAmt"), RoundMoney(Tax), 0.005);
  }

  // The monthly sales by item, month by month: each item's invoiced
  // quantity and amount less what came back on credit notes.
  {
    int Months = 0;
    const DateParts First = DecodeDate(History.FirstDay);
    for (TDateTime Month = EncodeDate(First.Year, First.Month, 1); Month <= History.LastDay;
         Month = IncMonth(Month, 1)) {
      const DateParts P = DecodeDate(Month);
      const TDateTime End = EncodeDate(P.Year, P.Month, DaysInMonth(P.Year, P.Month));
      std::map<QString, std::pair<double, double>> Want;
      for (const TPlanDocument& D : History.Documents) {
        if (!IsSale(D) || D.Day < Month || D.Day > End) continue;
        const double Sign = D.Kind == TDocKind::Sr ? -1 : 1;
        for (const TPlanLine& Line : D.Lines) {
          auto& [Qty, Amount] = Want[Shop.Items[Line.Item].Code];
          Qty += Sign * Line.Qty;
          Amount += Sign * SaleLineAmount(Shop, D, Line);
        }
      }
      if (Want.empty()) continue;
      ++Months;
      SCOPED_TRACE(QStringLiteral("%1-%2").arg(P.Year).arg(P.Month).toStdString());
      Responder.Clear();
      auto M = Report<TDlgStockMonthlySales>("StockMonthlySalesReport1", [&](TDlgStockMonthlySales& D) {
        D.wwDBDTFromDate->SetDate(Month);
        D.wwDBDTToDate->SetDate(End);
      });
      ASSERT_TRUE(M);
      EXPECT_EQ(Responder.Keys(), QStringList{});
      const QStringList Codes = TextsOf(*M, "ppDBTextStockCode");
      const std::vector<double> Qty = NumbersOf(*M, "varSubTotalQty");
      const std::vector<double> Amount = NumbersOf(*M, "varSubTotalAmt");
      ASSERT_EQ(Codes.size(), static_cast<qsizetype>(Want.size()));
      ASSERT_EQ(Qty.size(), Want.size());
      ASSERT_EQ(Amount.size(), Want.size());
      int I = 0;
      for (const auto& [Code, Figures] : Want) {
        EXPECT_EQ(Codes[I], Code);
        EXPECT_EQ(Qty[I], Figures.first) << Code.toStdString();
        EXPECT_NEAR(Amount[I], Figures.second, 0.005) << Code.toStdString();
        ++I;
      }
    }
    EXPECT_GE(Months, 3);
  }

  // Every report of the Report Center finds something over the history.
  {
    std::set<QString> Reports;
    for (const TMenuEntry& E : MainMenuEntries()) {
      QString Up = QString::fromLatin1(E.Parent);
      while (!Up.isEmpty() && Up != u"ReportCenter1") {
        const TMenuEntry* Parent = FindMenuEntry(Up);
        Up = Parent != nullptr ? QString::fromLatin1(Parent->Parent) : QString();
      }
      if (Up == u"ReportCenter1" && !E.IsMenu && E.Kind == TCommandKind::Window)
        Reports.insert(QString::fromLatin1(E.Name));
    }
    ASSERT_GT(Reports.size(), 40u);
    // The centre also opens a few print windows that are not report
    // dialogs (cheques): they are closed unread.
    QStringList Empty;
    for (const QString& Command : Reports) {
      Responder.Clear();
      std::unique_ptr<TPageModel> Model;
      ModalScript Script;
      Script.When<QDialog>([&](QDialog* W) {
        auto* D = qobject_cast<TReportDialog*>(W);
        if (D != nullptr) {
          if (D->wwDBDTFromDate != nullptr) D->wwDBDTFromDate->SetDate(History.FirstDay);
          if (D->wwDBDTToDate != nullptr) D->wwDBDTToDate->SetDate(History.LastDay);
          if (auto* AsAt = D->findChild<TDBDateEdit*>(QStringLiteral("wwDBDTAsDate"))) AsAt->SetDate(History.LastDay);
          D->PrintReport(TReportSender::None);
          Model = D->ppReport1.Generate();
        }
        W->reject();
      });
      Program->MainForm->RunCommand(Command);
      EXPECT_TRUE(Script.Done()) << Command.toStdString();
      if (!Model) continue;
      bool Printed = false;
      for (int P = 0; P < Model->PageCount() && !Printed; ++P)
        for (const TDrawItem& I : Model->Pages[P].Items)
          if (I.Component.startsWith(u"ppDB") && (!I.Text.trimmed().isEmpty() || !I.Value.IsNullOrEmpty()))
            Printed = true;
      if (!Printed || Responder.Keys().contains("NoData")) Empty << Command + u' ' + Responder.Keys().join(u',');
    }
    EXPECT_EQ(Empty, QStringList{}) << Empty.join(u'\n').toStdString();
  }

  // The owner tries the shop out: a new member, in the copy.
  {
    TVODTable& Vip = Dm().taVIP;
    if (!Vip.Active()) Vip.Open();
    Vip.Append();
    Vip.FieldByName("MCode")->SetAsString("M0011");
    Vip.FieldByName("EName")->SetAsString("New member");
    Vip.Post();
  }
  Exit();

  // ---- The second day: the copy again, with the member.
  Responder.Clear();
  StartAndExplore();
  EXPECT_EQ(Responder.Keys(), QStringList{});
  EXPECT_EQ(DataPath, Q(Data / "DATA" / SampleFolderName(L).toStdString()));
  EXPECT_EQ(Figure("SELECT COUNT(*) FROM VIP"), 11);
  ExpectBooksAgree();
  // The company window says a sample copy is open.
  ModalScript Look;
  QString Said;
  Look.When<TfmMCOM>([&](TfmMCOM* W) {
    Said = W->LabelSample->text();
    W->reject();
  });
  Program->MainForm->RunCommand("OpenCompany1");
  EXPECT_TRUE(Look.Done());
  EXPECT_TRUE(Said.contains(DataPath)) << Said.toStdString();
  Exit();
  // Nothing was written beside the program.
  EXPECT_EQ(Files(Made().Folder()), Shipped);
}

using SampleEnglish = SampleTest<1>;
using SampleTraditional = SampleTest<2>;
using SampleSimplified = SampleTest<3>;

TEST_F(SampleEnglish, ExploredOnTwoDaysWithTheFiguresOfItsHistory) { ShopDay(); }
TEST_F(SampleTraditional, ExploredOnTwoDaysWithTheFiguresOfItsHistory) { ShopDay(); }
TEST_F(SampleSimplified, ExploredOnTwoDaysWithTheFiguresOfItsHistory) { ShopDay(); }

}  // namespace
