/*
 * Builds one complete sample company by driving the program's own data modules and entry windows,
 * so that its records come about much as a user's typing would make them. MakeSample creates a
 * TMaker, whose Make opens a new database, fills the master tables, replays a planned history
 * event by event, checks the books and closes everything. The work is cut into steps, and Step
 * turns exceptions, unexpected messages and transactions left open into a failure that names the
 * step. The screens share the data modules, so OpenScreen keeps at most one of them open. Later
 * events look up document and memo numbers that earlier ones stored, so the order of events
 * matters. Failures leave as exceptions, and the half-made folder is left to the caller.
 */
#include "app/sample_maker.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QTimer>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>

#include "accounting/accounting_data_module.h"
#include "accounting/bank_reconciliation.h"
#include "accounting/payments/payment_form.h"
#include "accounting/periods/accounting_periods.h"
#include "accounting/transfer_voucher_window.h"
#include "app/sample_shop.h"
#include "core/base/app_globals.h"
#include "core/base/settings_file.h"
#include "core/base/shared_routines.h"
#include "core/books/ledger_check.h"
#include "core/books/stock_party_check.h"
#include "core/company/data_module.h"
#include "core/company/own_transaction.h"
#include "engine/foundation/os_file.h"
#include "platform/data/fields.h"
#include "platform/lang/message_service.h"
#include "platform/lang/si_lang_dispatcher.h"
#include "platform/rtl/exception.h"
#include "pos/card_validation.h"
#include "pos/cash_payment_form.h"
#include "pos/pos_data_module.h"
#include "pos/shift_defaults.h"
#include "pos/tender_dialogs.h"
#include "purchasing/document_counter.h"
#include "purchasing/purchase_window.h"
#include "shell/logon_form.h"
#include "trade/line_prices.h"
#include "trade/trade_data_module.h"

namespace samples {

namespace {

// ---- The file layer of a sample being made
//
// A sample is made in a folder of its own and moved into place only when
// it is whole: a making that dies leaves nothing that could be taken for
// a sample, and the next build starts it again. Nothing needs to survive
// a power cut on the way, so the files are never synced; the engine's
// journals still make each commit whole.

class TUnsyncedFile : public TVODOSFile {
 public:
  using TVODOSFile::TVODOSFile;
  // Only the calls that push data to the disk are emptied; reading, writing and locking stay those
  // of the base class.
  void Flush() override {}
  void FlushData() override {}
  void StartWriteBack() override {}
};

class TUnsyncedFiles : public TVODOSFileManager {
 public:
  TUnsyncedFiles() : TVODOSFileManager(nullptr) {}
  // The engine gets its unsynced files through this method alone, so the manager must be in place
  // before a database is opened.
  std::unique_ptr<TVODFile> CreateFileObject() override { return std::make_unique<TUnsyncedFile>(this); }
  void SyncFolder(const std::u16string&) override {}
};

// ---- What the program says while the history is entered
//
// A clerk answers the program's usual questions (the default chart, a
// changed record, nothing printed after a save); anything else it says is
// kept and fails the step that made it say so.
class TClerk : public TMessageService {
 public:
  // Registers the clerk as the message service for as long as it lives. FScope is declared after
  // Said and so is destroyed before it, which keeps the list alive until the registration has
  // ended.
  TClerk() : FScope(*this) {}
  TModalResult Show(const TMessageRequest& R) override {
    // A known question is matched by its key, not by its text, so the answers hold in every
    // language of the samples. The wanted button must also be offered: "SaveRecord" without a Yes
    // button falls through and is recorded as something unexpected.
    static const QSet<QString> Yes = {QStringLiteral("AppendAC"), QStringLiteral("SaveRecord"),
                                      QStringLiteral("EditRecord"), QStringLiteral("DeleteRecord")};
    static const QSet<QString> No = {QStringLiteral("PrintInvoice"), QStringLiteral("PrintVoucher"),
                                     QStringLiteral("PrintReceipt")};
    if (R.Buttons.Contains(mbYes) && Yes.contains(R.Key)) return mrYes;
    if (R.Buttons.Contains(mbNo) && No.contains(R.Key)) return mrNo;
    Said << (R.Key.isEmpty() ? R.Text : R.Key + QStringLiteral(": ") + R.Text);
    // The step is going to fail anyway, so the answer only has to end the dialog. Step reads Said
    // after the work and reports what was collected here.
    return EscapeResult(R.Buttons);
  }
  QStringList Said;

 private:
  TMessageServiceScope FScope;
};

// Throws a std::runtime_error, which is not one of the types Step catches, so a Fail inside a step
// reaches the caller with its own text. Being noreturn, it lets the code after a failed check rely
// on what was checked.
[[noreturn]] void Fail(const QString& Step, const QString& Why) {
  throw std::runtime_error((Step + QStringLiteral(": ") + Why).toStdString());
}

TField* F(TDataSet& D, const char* Name) { return D.FieldByName(QString::fromLatin1(Name)); }
void Set(TDataSet& D, const char* Name, const QString& V) { F(D, Name)->SetAsString(V); }
void Set(TDataSet& D, const char* Name, double V) { F(D, Name)->SetAsFloat(V); }
void SetDay(TDataSet& D, const char* Name, TDateTime V) { F(D, Name)->SetAsDateTime(V); }
void SetFlag(TDataSet& D, const char* Name, bool V) { F(D, Name)->SetAsBoolean(V); }
QString Text(TDataSet& D, const char* Name) { return F(D, Name)->AsString(); }
// A null field counts as zero, so totals and comparisons need no null test of their own. Code that
// must tell null from zero has to ask the field itself.
double Num(TDataSet& D, const char* Name) {
  const TField* Field = F(D, Name);
  return Field->IsNull() ? 0.0 : Field->AsFloat();
}
// Used after a save button's click, which gives no result: a dataset still in edit or insert state
// means that the save was refused.
bool Editing(const TDataSet& D) { return D.State() == dsEdit || D.State() == dsInsert; }
void OpenIfClosed(TDataSet& D) {
  if (!D.Active()) D.Open();
}
// Wraps a text as the UTF-16 Variant that Locate takes for its key value.
Variant Key(const QString& Text) { return Variant(Text.toStdU16String()); }

// Languages 2 and 3 have codes of their own; 1, and any number outside the range, gives "English".
QString LanguageCodeOf(int Language) {
  return Language == 2 ? QStringLiteral("BIG5") : Language == 3 ? QStringLiteral("GB") : QStringLiteral("English");
}

// Clicks "OK" on the next modal dialog of class W once it is up (the
// shift defaults a till screen asks for when it opens), from inside its
// own modal loop.
template <class W>
void AcceptWhenUp(const std::function<void(W*)>& Do) {
  // The caller is about to block in the dialog's modal loop, so the click has to come from a timer
  // that this loop serves. It must therefore be started before the code that opens the dialog. Do
  // is captured by value because this function has returned by the time the timer fires.
  auto* Timer = new QTimer(qApp);
  Timer->setInterval(1);
  QObject::connect(Timer, &QTimer::timeout, [Timer, Do] {
    auto* Dialog = qobject_cast<W*>(QApplication::activeModalWidget());
    // Until the active modal widget is a visible W the timer just tries again a millisecond later;
    // a modal dialog of another class is left alone.
    if (Dialog == nullptr || !Dialog->isVisible()) return;
    // The timer is stopped before Do runs, so a nested event loop started by the click cannot fire
    // it a second time. It is deleted later and not at once because this code runs inside its own
    // signal.
    Timer->stop();
    Timer->deleteLater();
    Do(Dialog);
  });
  Timer->start();
}

// The last prices are not asked about: the clerk types the price the
// vendor's invoice shows.
struct TTypedPrice : TLastPriceDialog {
  // Refuses without showing anything, so the price written into the line stands. OpenScreen hands
  // this object to the trade module when it opens a purchasing window.
  TModalResult ShowModal() override { return mrNo; }
};

// Receipts are not printed while the history is entered.
struct TNoReceipts : TReceiptPrinter {
  void PrintReceipt(const QString&, char) override {}
  void ShowPrintDialog(const QString&) override {}
};

// Holds everything one making needs: the plan, the open data modules, the current screen and the
// numbers given out so far. An object serves a single Make, since Finish tears down the modules
// that CreateCompany set up.
class TMaker {
 public:
  // The history is planned completely before a database exists. It is computed from Shop, so Shop
  // must stay declared ahead of History: members are initialized in the order of their
  // declaration, not in that of this list.
  explicit TMaker(const TSampleOptions& O) : Opt(O), Shop(ShopOf(O.Language)), History(MakeHistory(Shop, O.Day)) {}
  void Make();

 private:
  void Log(const QString& Line) {
    if (Opt.Log) Opt.Log(Line);
  }
  // Runs one step of the history; what went wrong, or anything the
  // program said along the way, fails it with the step's name.
  void Step(const QString& Name, const std::function<void()>& Work);

  void CreateCompany();
  void SetUpCompany();
  void SetUpBooks();
  void SetUpLookups();
  void SetUpTill();
  void AddItems();
  void AddVendors();
  void AddCustomers();
  void AddMembersStaffAndJobs();
  void SetOpeningBalances();
  void EnterHistory();
  void EnterDocument(int Index);
  void EnterSale(int Index);
  void EnterMemo(int Index);
  void EnterReceipt(int Index);
  void EnterPayment(int Index);
  void EnterVoucher(int Index);
  void ReconcileBank();
  void ClosePeriod();
  void CheckBooks();
  void Finish();
  void LeaveOnlyTheDatabase();

  double AccountBalance(const QString& Code);
  QString Period(TDateTime Day) const;
  // The screens, one open at a time as at a shop's terminal: opening one
  // closes the one before, as a clerk leaves one window for the next.
  enum class TScreen : uint8_t { None, Till, MemoPayments, Purchase, VendorPayments, Vouchers };
  void OpenScreen(TScreen Screen, TDocKind Kind = TDocKind::Po);
  void CloseScreen();
  void CardTender(int Card, double Amount, const QString& CurCode);

  // Only a reference is kept, so the options must outlive the maker; MakeSample holds both for the
  // length of the call.
  const TSampleOptions& Opt;
  const TShop& Shop;
  const THistory History;

  // Declared ahead of the data modules and windows, so when an exception destroys the maker the
  // clerk goes after them and can still take a message from their closing.
  std::unique_ptr<TClerk> Clerk;
  // The sessions in Dm keep a bare pointer to this manager, so it must outlive them. Its place
  // before Dm gives that order on destruction, and Finish keeps it by resetting Dm alone.
  std::unique_ptr<TUnsyncedFiles> Files;
  TProInifile Profile;
  std::unique_ptr<Tdm> Dm;
  std::unique_ptr<TdmVNT> Vnt;
  std::unique_ptr<TdmKLD> Kld;
  std::unique_ptr<TdmPOS> Pos;
  std::unique_ptr<TTenderDialogs> Tenders;
  // Screen and PurchaseKind together tell what is open now. PurchaseKind has a meaning only while
  // Screen is Purchase, since one screen value stands for four different windows.
  TScreen Screen = TScreen::None;
  TDocKind PurchaseKind = TDocKind::Po;
  std::unique_ptr<TfmPurchase> Purchase;
  std::unique_ptr<TfmVendorPayment> Payments;
  std::unique_ptr<TfmTV> Vouchers;
  std::unique_ptr<TfmCashPayment> MemoPayments;
  TTypedPrice TypedPrice;
  TNoReceipts NoReceipts;
  // The numbers the documents, memos and receipts were given, by index.
  std::map<int, QString> DocumentNumbers, MemoNumbers;
  // What was entered, for the log.
  int MemoCount = 0, ReceiptCount = 0, DocumentCount = 0, SaleCount = 0, PaymentCount = 0, VoucherCount = 0;
};

// Clears what the clerk noted, runs the work and then looks for trouble in three places: an
// exception, a message the clerk did not expect, and a transaction still open. The clerk must
// exist before the first call. A refused action that shows a message and returns normally is
// caught by the second test, so Work need not check for it.
void TMaker::Step(const QString& Name, const std::function<void()>& Work) {
  Clerk->Said.clear();
  try {
    Work();
  } catch (const EAbort&) {
    // An EAbort carries no explanation of its own, so the reason is taken from the messages shown
    // before it. The handler stands before the one for Exception so that an abort is not reported
    // by its own message.
    Fail(Name, Clerk->Said.isEmpty() ? QStringLiteral("refused without a message") : Clerk->Said.join(u" | "));
  } catch (const Exception& E) {
    Fail(Name, QString::fromStdU16String(E.Message()));
  }
  if (!Clerk->Said.isEmpty()) Fail(Name, Clerk->Said.join(u" | "));
  // Every step is whole once it returns: nothing it wrote may wait on a
  // transaction for the next step to end.
  if (Dm && Dm->dbKRV.Connected() && Dm->dbKRV.InTransaction()) Fail(Name, QStringLiteral("left a transaction open"));
}

QString TMaker::Period(TDateTime Day) const { return Dm->GetPeriod(Day); }

// Reads the balance with a query of its own, which leaves the position and state of Dm->taAcChart
// untouched. An account that is not in the chart gives 0. The result reflects what has been posted
// up to this moment, so it depends on where in the history it is called.
double TMaker::AccountBalance(const QString& Code) {
  TVODQuery Q;
  Q.SetSessionName(Dm->dbKRV.SessionName());
  Q.SetDatabaseName(Dm->dbKRV.DatabaseName());
  Q.SetSQLText(QStringLiteral("SELECT CurBal FROM AcChart WHERE AcCode = :Code"));
  Q.ParamByName(QStringLiteral("Code"))->SetAsString(Code);
  Q.Open();
  const double V = Q.IsEmpty() ? 0.0 : Num(Q, "CurBal");
  Q.Close();
  return RoundMoney(V);
}

// ---- The company and its set-up

void TMaker::CreateCompany() {
  Step(QStringLiteral("creating the company"), [&] {
    QDir().mkpath(Opt.WorkFolder + QStringLiteral("temp"));
    // The settings file and the temporary folder both lie in the work folder, so the making leaves
    // the user's own settings alone and puts nothing of this kind into the sample.
    Profile.SetFileName(Opt.WorkFolder + QStringLiteral("krv4.ini"));
    TempPath = Opt.WorkFolder + QStringLiteral("temp/");
    Dm = std::make_unique<Tdm>(Tdm::Options{Opt.ProgramFolder, Opt.WorkFolder, &Profile});
    Files = std::make_unique<TUnsyncedFiles>();
    // Both sessions get the unsynced file manager before either database is connected, so that the
    // databases are created and opened through it.
    Dm->VODSessionKRV.DatabaseFiles = Files.get();
    Dm->VODSessionMCOM.DatabaseFiles = Files.get();
    Dm->ConnectMCOM();
    DataPath = Opt.CompanyFolder;
    if (!Dm->ConnectDatabase())
      Fail(QStringLiteral("creating the company"), QStringLiteral("the database did not open"));
    Vnt = std::make_unique<TdmVNT>(*Dm);
    Kld = std::make_unique<TdmKLD>(*Dm);
    Dm->users.Open();
    Dm->rights.Open();
    // The first user, as the log-on window makes it for a new company.
    TfmLogon Logon(*Dm);
    // CreateAdmin is called directly and the log-on window is never shown. The users and rights
    // tables are opened first for it, and the "ADMIN" that Make puts into UserId is the user the
    // later records are stamped with.
    Logon.CreateAdmin();
    Pos = std::make_unique<TdmPOS>(*Dm);
    Tenders = std::make_unique<TTenderDialogs>();
  });
}

void TMaker::SetUpCompany() {
  Step(QStringLiteral("company information"), [&] {
    TVODTable& Co = Dm->taCompany;
    OpenIfClosed(Co);
    Co.First();
    Co.Edit();
    Set(Co, "ENAME", Shop.CompanyName);
    Set(Co, "EADD", Shop.Address);
    Set(Co, "ESTATE", Shop.State);
    Set(Co, "ECOUNTRY", Shop.Country);
    Set(Co, "POSTCODE", Shop.PostCode);
    Set(Co, "TELNO", Shop.Tel);
    Set(Co, "FAXNO", Shop.Fax);
    Set(Co, "EMAIL", Shop.Email);
    Set(Co, "URL", Shop.Url);
    Set(Co, "REGCODE", Shop.RegCode);
    Set(Co, "REMARK", Shop.Remark);
    Co.Post();
  });
  Step(QStringLiteral("currencies"), [&] {
    TVODTable& Cur = Dm->taCurrency;
    OpenIfClosed(Cur);
    // Two rows are written: the shop's own currency at rate 1 and the foreign one at its rate. A
    // code the new company already has is edited, and only a missing one is appended, so no code
    // is entered twice.
    for (const auto& [Code, Name, Rate] : {std::tuple{Shop.CurCode, Shop.CurName, 1.0},
                                           std::tuple{Shop.ForeignCode, Shop.ForeignName, Shop.ForeignRate}}) {
      if (Cur.Locate(QStringLiteral("CURCODE"), Key(Code), {}))
        Cur.Edit();
      else
        Cur.Append();
      Set(Cur, "CURCODE", Code);
      Set(Cur, "EName", Name);
      Set(Cur, "CURRATE", Rate);
      Cur.Post();
    }
    // The shop's currency becomes the local one before the loop below deletes the others, so the
    // local currency is never among the deleted rows.
    if (!Dm->ChangeLocalCurrency(Shop.CurCode)) Fail(QStringLiteral("currencies"), QStringLiteral("not the local one"));
    // The currency a new company starts with is not this shop's.
    for (Cur.First(); !Cur.Eof();) {
      const QString Code = Text(Cur, "CURCODE");
      // Delete leaves the table on the following row, so Next is called only when a row is kept.
      // Calling it after a delete as well would skip the row that moved up.
      if (Code != Shop.CurCode && Code != Shop.ForeignCode)
        Cur.Delete();
      else
        Cur.Next();
    }
  });
  Step(QStringLiteral("tax"), [&] {
    TVODTable& Tax = Dm->taTax;
    OpenIfClosed(Tax);
    for (const auto& [Code, Name, Rate] :
         {std::tuple{Shop.TaxCode, Shop.TaxName, Shop.TaxRate}, std::tuple{Shop.ZeroTaxCode, Shop.ZeroTaxName, 0.0}}) {
      Tax.Append();
      Set(Tax, "TaxCode", Code);
      Set(Tax, "EName", Name);
      Set(Tax, "TaxRate", Rate);
      Tax.Post();
    }
    TVODTable& Co = Dm->taCompany;
    // The company record was changed in an earlier step and the currency change has run since, so
    // it is read again before it is edited.
    Co.Refresh();
    Co.First();
    Co.Edit();
    Set(Co, "DEFTAX1", Shop.TaxCode);
    Set(Co, "TAXTYPE", QStringLiteral("C"));
    SetFlag(Co, "TAXBEFOREDISC", false);
    SetFlag(Co, "TAXACCUMULATION", false);
    SetFlag(Co, "AUTOPOST", true);
    Co.Post();
    // The tax type reaches the rules when the record is read again.
    Co.Close();
    Co.Open();
  });
  Step(QStringLiteral("transaction numbers"), [&] { Dm->GoToNumberingRecord(); });
  Step(QStringLiteral("preferences"), [&] {
    TVODTable& Pref = Dm->taDefault;
    OpenIfClosed(Pref);
    Pref.First();
    if (Pref.IsEmpty())
      Pref.Append();
    else
      Pref.Edit();
    // Saves print nothing and ask nothing: a sample has no printer of its
    // own, and whoever explores it prints from the reports.
    SetFlag(Pref, "DirectPrint", false);
    SetFlag(Pref, "AskPrinting", false);
    SetFlag(Pref, "ShowPrintDialog", true);
    Set(Pref, "StockCost", QStringLiteral("AVG"));
    Set(Pref, "PaperSize", Shop.Language == 1 ? QStringLiteral("A4") : QStringLiteral("A4"));
    Pref.Post();
    // The costing method is set in the running module as well as in the preferences record,
    // because Vnt was created before this record was written.
    Vnt->StockCost = QStringLiteral("AVG");
  });
}

void TMaker::SetUpBooks() {
  Step(QStringLiteral("accounting periods"), [&] {
    // Lays out twelve periods from the start of the year. Later steps rely on them: Period looks a
    // day's period up, and ClosePeriod closes the one that holds YearStart.
    SetUpAccountingYear(*Dm, History.YearStart, 12);
    Dm->CheckAcChart();
  });
  Step(QStringLiteral("chart of accounts"), [&] {
    TVODTable& Chart = Dm->taAcChart;
    OpenIfClosed(Chart);
    // The shop's accounts are appended as detail accounts of level 2, with ULCode naming the
    // header above each. They are added after CheckAcChart has seen to the default chart, and
    // SetOpeningBalances later looks accounts up in the result by code.
    for (const TShopAccount& A : Shop.Accounts) {
      Chart.Append();
      Set(Chart, "AcCode", A.Code);
      Set(Chart, "EName", A.Name);
      Set(Chart, "ULCode", A.Up);
      Set(Chart, "ACLevel", QStringLiteral("2"));
      Set(Chart, "AcType", A.Type);
      Set(Chart, "Cat", QStringLiteral("N"));
      SetFlag(Chart, "DetailAc", true);
      Chart.Post();
    }
  });
}

void TMaker::SetUpLookups() {
  Step(QStringLiteral("look-up files"), [&] {
    // Fills a table that needs nothing but a code in one field. Make runs this step before the
    // items, vendors and members, whose records name these classes, units, districts and other
    // codes.
    auto List = [&](TVODTable& Table, const char* Field, const std::vector<QString>& Codes) {
      OpenIfClosed(Table);
      for (const QString& Code : Codes) {
        Table.Append();
        Set(Table, Field, Code);
        Table.Post();
      }
    };
    List(Dm->taClass, "MCODE", Shop.Classes);
    List(Dm->taCreditStatus, "MCODE", Shop.CreditStatuses);
    List(Dm->taShipVia, "MCODE", Shop.ShipVias);
    List(Dm->taDistrict, "MCODE", Shop.Districts);
    List(Dm->taUnit, "UNITCODE", Shop.Units());
    OpenIfClosed(Dm->taMethods);
    for (const TShopMethod& M : Shop.Methods) {
      Dm->taMethods.Append();
      Set(Dm->taMethods, "MCODE", M.Code);
      Set(Dm->taMethods, "ACCode", M.Account);
      Dm->taMethods.Post();
    }
    OpenIfClosed(Dm->taRemark);
    for (const TShopRemark& R : Shop.Remarks) {
      Dm->taRemark.Append();
      Set(Dm->taRemark, "MCode", R.Code);
      Set(Dm->taRemark, "EName", R.Text);
      Set(Dm->taRemark, "EMemo", R.Memo);
      Dm->taRemark.Post();
    }
  });
}

void TMaker::SetUpTill() {
  Step(QStringLiteral("till set-up"), [&] {
    TVODTable& Setup = Pos->taCMSetup;
    OpenIfClosed(Setup);
    Setup.First();
    if (Setup.IsEmpty())
      Setup.Append();
    else
      Setup.Edit();
    Set(Setup, "StoreCode", Shop.StoreCode);
    // The first member of the staff list is the till's default, so a shop must have at least one.
    Set(Setup, "DefaultSalesman", Shop.Staff.front().Code);
    Set(Setup, "RoundUp", Shop.RoundUp);
    Set(Setup, "WelcomeMsg1", Shop.Welcome1);
    Set(Setup, "WelcomeMsg2", Shop.Welcome2);
    Set(Setup, "CurrentShift", 1.0);
    SetFlag(Setup, "UseWorkingDate", false);
    SetFlag(Setup, "ShowPrintDialog", true);
    // Nothing is printed while the history is entered; the shop prints
    // its receipts (Finish turns this back).
    SetFlag(Setup, "DisablePrinting", true);
    Setup.Post();
    // Pos was created before this record was saved, so its rounding is set here from the same
    // RoundUp value. Without it the running module and the stored set-up could round differently.
    Pos->RoundDec = RoundDecOf(Shop.RoundUp);
  });
}

void TMaker::AddItems() {
  Step(QStringLiteral("stock items"), [&] {
    TVODTable& Stock = Dm->taStock;
    OpenIfClosed(Stock);
    // The items of an order still open at the end were ordered because
    // they had run down to their reorder level, so the stock-out list has
    // them; the others are reordered at a quarter of their opening.
    std::set<int> Reordered;
    // An order counts as received as soon as one other document names its index in Order, even if
    // that document brought only a part of it. Documents that follow no order carry a negative
    // value there and so match nothing.
    for (size_t D = 0; D < History.Documents.size(); ++D) {
      const TPlanDocument& Order = History.Documents[D];
      if (Order.Kind != TDocKind::Po) continue;
      bool Received = false;
      for (const TPlanDocument& Other : History.Documents) Received |= Other.Order == static_cast<int>(D);
      if (!Received)
        for (const TPlanLine& L : Order.Lines) Reordered.insert(L.Item);
    }
    for (const TShopItem& I : Shop.Items) {
      // The item's index comes from its address in the vector, so the loop variable must stay a
      // reference; a copy would make the subtraction meaningless.
      const int Index = static_cast<int>(&I - Shop.Items.data());
      Stock.Append();
      Set(Stock, "StockCode", I.Code);
      Set(Stock, "EName", I.Name);
      Set(Stock, "CLASS", I.Class);
      Set(Stock, "STOCKTYPE", QString(QChar::fromLatin1(I.Type)));
      Set(Stock, "ESMALLUNIT", I.Unit);
      if (!I.BarCode.isEmpty()) Set(Stock, "BARCODE", I.BarCode);
      SetDay(Stock, "CREATEDATE", TDateTime(History.YearStart - 45));
      Set(Stock, "RUNITPRICE", I.Price);
      Set(Stock, "SUNITPRICE", I.Price);
      Set(Stock, "SPURPRICE", I.Cost);
      Set(Stock, "StandardCost", I.Cost);
      Set(Stock, "AVAGEPURPRICE", I.Cost);
      SetFlag(Stock, "SalesTax", I.Taxable);
      SetFlag(Stock, "PurTax", I.Taxable);
      Set(Stock, "SalesTaxRate", I.Taxable ? Shop.TaxRate : 0.0);
      Set(Stock, "PurTaxRate", I.Taxable ? Shop.TaxRate : 0.0);
      Set(Stock, "MAINLOCATION", Shop.StoreCode);
      // Type 'S' gets neither a reorder level nor an opening quantity; the other types get both.
      if (I.Type != 'S') {
        double Reorder = std::round(I.Opening / 4);
        // Raises the level to at least what is left at the end of the history, rounded up. With an
        // opening of 40 the usual level is 10; if 16.5 are on hand and an order is still open, the
        // level becomes 17 and the item counts as run down. With 6 on hand it stays 10.
        if (Reordered.count(Index) != 0) Reorder = std::max(Reorder, std::ceil(QuantityOnHand(Shop, History, Index)));
        Set(Stock, "SAFETYQTY", Reorder);
        Set(Stock, "OPENINGQTY", I.Opening);
      }
      if (I.Vendor >= 0) Set(Stock, "VENDORSTOCKCODE", Shop.Vendors[I.Vendor].Code + u'-' + I.Code);
      // Items are stamped by their window's save.
      Set(Stock, "ModifiedBy", UserId);
      SetDay(Stock, "ModifiedDate", Now());
      Stock.Post();
    }
  });
}

void TMaker::AddVendors() {
  // Every vendor is a step of its own, so a failure names the vendor's code and not just the list.
  for (const TShopVendor& V : Shop.Vendors)
    Step(QStringLiteral("vendor ") + V.Code, [&] {
      TVODTable& Client = Dm->taClient;
      TVODTable& Bills = Dm->taOpeningInv;
      OpenIfClosed(Client);
      OpenIfClosed(Dm->taUNo);
      Client.Append();
      Set(Client, "MTYPE", QStringLiteral("V"));
      Set(Client, "MCode", V.Code);
      Set(Client, "EName", V.Name);
      Set(Client, "EAdd", V.Address);
      Set(Client, "ECITY", V.City);
      Set(Client, "ESTATE", V.State);
      Set(Client, "ECOUNTRY", V.Country);
      Set(Client, "POSTCODE", V.PostCode);
      Set(Client, "TELNO", V.Tel);
      Set(Client, "MAINCONTACT", V.Contact);
      Set(Client, "MAINCONTACTTEL", V.ContactTel);
      Set(Client, "EMAIL", V.Email);
      if (!V.District.isEmpty()) Set(Client, "EDISTRICT", V.District);
      Set(Client, "CreditStatus", V.CreditStatus);
      Set(Client, "ShipVia", V.ShipVia);
      Set(Client, "METHOD", V.Method);
      Set(Client, "CurCode", V.Foreign ? Shop.ForeignCode : Shop.CurCode);
      Client.FieldByName(QStringLiteral("Terms"))->SetAsInteger(V.Terms);
      SetDay(Client, "CREATEDATE", TDateTime(History.YearStart - 60));
      // The vendor is posted before its bills are touched, so a stored vendor record exists for
      // them to belong to. It is then taken into edit again to receive the opening balance.
      Client.Post();

      // The bills still open when the books begin, entered as the vendor
      // window enters them: held with the vendor's edit and written with
      // its opening balance in one transaction.
      Client.Edit();
      Dm->OpeningSignal = -1;
      OpenIfClosed(Bills);
      Bills.BeginCachedUpdates();
      double Opening = 0;
      for (const TOpeningBill& B : V.Openings) {
        Bills.Append();
        Set(Bills, "BillNo", B.BillNo);
        SetDay(Bills, "BillDate", TDateTime(History.YearStart - B.DaysBeforeStart));
        // The due date counts the vendor's terms from the bill's date. A bill from 20 days before
        // the year begins, on terms of 30 days, falls due 10 days after the start.
        SetDay(Bills, "DueDate", TDateTime(History.YearStart - B.DaysBeforeStart + V.Terms));
        Set(Bills, "ForItemTotal", B.Amount);
        Bills.Post();
        // The sum uses the fields read back after the post and not the plan's B.Amount, since only
        // ForItemTotal was written and the table's own rules fill the rest. What was already paid
        // is taken off.
        Opening += Num(Bills, "ItemTotal") - Num(Bills, "OPaid");
      }
      Set(Client, "OPENINGBAL", RoundMoney(Opening));
      {
        // The cached bills and the vendor's balance are written under one transaction, with Commit
        // reached only after both went through. A balance without its bills, or the reverse, would
        // be found by CheckBooks only much later.
        TOwnTransaction Transaction(Dm->dbKRV);
        Bills.WriteCachedUpdates();
        Client.Post();
        Transaction.Commit();
      }
      // The cache is let go only after the transaction has committed; until then it is the only
      // other copy of the bills. Closing the table makes the next vendor open it anew.
      Bills.CommitCachedUpdates();
      Bills.Close();
    });
}

// The customers the office sells to on account, as the customer window
// enters them: their trade discount, their salesman and the tax their
// invoices carry.
void TMaker::AddCustomers() {
  Step(QStringLiteral("customers"), [&] {
    TVODTable& Client = Dm->taClient;
    OpenIfClosed(Client);
    for (const TShopCustomer& C : Shop.Customers) {
      Client.Append();
      Set(Client, "MTYPE", QStringLiteral("C"));
      Set(Client, "MCode", C.Code);
      Set(Client, "EName", C.Name);
      Set(Client, "EAdd", C.Address);
      Set(Client, "TELNO", C.Tel);
      Set(Client, "MAINCONTACT", C.Contact);
      Set(Client, "MAINCONTACTTEL", C.Tel);
      Set(Client, "CurCode", Shop.CurCode);
      Client.FieldByName(QStringLiteral("Terms"))->SetAsInteger(C.Terms);
      Set(Client, "SALESDISCRATE", C.DiscRate);
      // Salesman is an index into Shop.Staff, not a code, and Make has entered the staff before
      // this step runs.
      Set(Client, "SALESMAN", Shop.Staff[C.Salesman].Code);
      SetFlag(Client, "ClientTaxable", true);
      SetDay(Client, "CREATEDATE", TDateTime(History.YearStart - 30));
      Client.Post();
    }
  });
}

void TMaker::AddMembersStaffAndJobs() {
  Step(QStringLiteral("staff"), [&] {
    TVODTable& Staff = Dm->taStaff;
    OpenIfClosed(Staff);
    for (const TShopStaff& S : Shop.Staff) {
      Staff.Append();
      Set(Staff, "StaffCode", S.Code);
      Set(Staff, "EName", S.Name);
      Set(Staff, "CName", S.ShortName);
      Set(Staff, "SEX", QString(QChar::fromLatin1(S.Sex)));
      Set(Staff, "MOBILE", S.Mobile);
      Set(Staff, "COMRATE", S.ComRate);
      SetDay(Staff, "JOINDATE", TDateTime(History.YearStart - 400));
      Staff.Post();
    }
  });
  Step(QStringLiteral("members"), [&] {
    TVODTable& Vip = Dm->taVIP;
    OpenIfClosed(Vip);
    int N = 0;
    for (const TShopMember& M : Shop.Members) {
      Vip.Append();
      Set(Vip, "MCode", M.Code);
      Set(Vip, "EName", M.Name);
      Set(Vip, "CName", M.Name);
      Set(Vip, "SEX", QString(QChar::fromLatin1(M.Sex)));
      Set(Vip, "MOBILE", M.Mobile);
      Set(Vip, "EADD", M.Address);
      Set(Vip, "EDISTRICT", M.District);
      Set(Vip, "EMAIL", M.Email);
      Set(Vip, "OCCUPATION", M.Occupation);
      Set(Vip, "DISCRATE", M.DiscRate);
      // Deals the members out to the staff in turn: with three salespeople, member 4 gets number
      // 1, because 4 % 3 = 1.
      Set(Vip, "Salesman", Shop.Staff[N % Shop.Staff.size()].Code);
      Set(Vip, "Shop", Shop.StoreCode);
      SetDay(Vip, "BIRTHDAY", EncodeDate(M.BirthYear, M.BirthMonth, M.BirthDay));
      // Members join 17 days apart, beginning 200 days before the year starts. Member 0 joins at
      // -200 and member 12 at -200 + 204, which is 4 days into the year; the expiry follows 24
      // months after joining.
      const TDateTime Joined(History.YearStart - 200 + 17 * N);
      SetDay(Vip, "CREATEDATE", Joined);
      SetDay(Vip, "EXPIRYDATE", IncMonth(Joined, 24));
      Vip.Post();
      ++N;
    }
  });
  Step(QStringLiteral("jobs"), [&] {
    TVODTable& Job = Dm->taJob;
    OpenIfClosed(Job);
    int N = 0;
    for (const TShopJob& J : Shop.Jobs) {
      Job.Append();
      Set(Job, "MCode", J.Code);
      Set(Job, "EName", J.Name);
      Set(Job, "CLASS", J.Class);
      Set(Job, "EAdd", J.Address);
      Set(Job, "MAINCONTACT", J.Contact);
      Set(Job, "MAINCONTACTTEL", J.ContactTel);
      Set(Job, "Staff", J.Staff);
      Set(Job, "REMARK", J.Remark);
      Set(Job, "CompleteRate", J.CompleteRate);
      // Jobs start 20 days apart and run for 60 days, so neighbours overlap: job 0 covers days 0
      // to 60 of the history and job 1 days 20 to 80.
      SetDay(Job, "StartDate", TDateTime(History.FirstDay + 20 * N));
      SetDay(Job, "FinishDate", TDateTime(History.FirstDay + 20 * N + 60));
      Job.Post();
      ++N;
    }
  });
}

// The books open with the bank, the float, the goods on the shelves and
// the bills still to pay, the rest being the owners' capital and what the
// shop kept from earlier years; each header account carries its
// accounts' sum, as in a chart kept by hand.
void TMaker::SetOpeningBalances() {
  Step(QStringLiteral("opening balances"), [&] {
    double Goods = 0;
    for (const TShopItem& I : Shop.Items) Goods += RoundMoney(I.Opening * I.Cost);
    double Owed = 0;
    for (const TShopVendor& V : Shop.Vendors)
      for (const TOpeningBill& B : V.Openings) Owed += RoundMoney(B.Amount * (V.Foreign ? Shop.ForeignRate : 1));
    Goods = RoundMoney(Goods);
    Owed = RoundMoney(Owed);
    const double Assets = RoundMoney(Shop.BankOpening + Shop.CashFloat + Goods);
    // Capital is sixty per cent of the assets, cut down to a full thousand, and Kept takes the
    // remainder so that the books balance. Assets of 123,456.78 give 74,000; with 20,000 owed,
    // Kept is 29,456.78.
    const double Capital = std::floor(Assets * 0.6 / 1000) * 1000;
    const double Kept = RoundMoney(Assets - Owed - Capital);
    // clang-format off
    const std::pair<const char*, double> Openings[] = {
        {"1020-10", Shop.BankOpening}, {"1020", Shop.BankOpening}, {"1060", Shop.CashFloat},
        {"1700-01", Goods},           {"1700", Goods},            {"1", Assets},
        {"2000", -Owed},              {"2", -Owed},               {"3000", -Capital},
        {"3800", -Kept},              {"3", -(Capital + Kept)}};
    // clang-format on
    TVODTable& Chart = Dm->taAcChart;
    OpenIfClosed(Chart);
    for (const auto& [Code, Amount] : Openings) {
      if (!Chart.Locate(QStringLiteral("AcCode"), Key(QString::fromLatin1(Code)), {}))
        Fail(QStringLiteral("opening balances"), QStringLiteral("no account ") + QString::fromLatin1(Code));
      Chart.Edit();
      // The former opening is handed to Dm before the new one is posted, because once the record
      // is saved the old figure can no longer be read from it.
      Dm->OldACOpening = Num(Chart, "OpeningBal");
      Set(Chart, "OpeningBal", Amount);
      Chart.Post();
    }
  });
}

// ---- The history

void TMaker::CloseScreen() {
  // The till has no window here: it is the linked memo tables and the UpdateGl flag, and both are
  // undone. The other screens are windows that are closed first and then destroyed. Calling this
  // with nothing open does nothing.
  switch (Screen) {
    case TScreen::None: break;
    case TScreen::Till:
      Pos->UnlinkMemoTables();
      Pos->UpdateGl = false;
      break;
    case TScreen::MemoPayments:
      MemoPayments->close();
      MemoPayments.reset();
      break;
    case TScreen::Purchase:
      Purchase->close();
      Purchase.reset();
      break;
    case TScreen::VendorPayments:
      Payments->close();
      Payments.reset();
      break;
    case TScreen::Vouchers:
      Vouchers->close();
      Vouchers.reset();
      break;
  }
  Screen = TScreen::None;
}

void TMaker::OpenScreen(TScreen Wanted, TDocKind Kind) {
  // A run of events of the same sort reuses the open screen. For purchasing the document kind must
  // match too, so going from a purchase order to a vendor invoice closes one window and opens
  // another.
  if (Screen == Wanted && (Wanted != TScreen::Purchase || PurchaseKind == Kind)) return;
  CloseScreen();
  switch (Wanted) {
    case TScreen::None: break;
    case TScreen::Till:
      // As the till screen opens beside the back-office program.
      Pos->UpdateGl = true;
      Pos->OpenMemoTables();
      break;
    case TScreen::MemoPayments:
      // The screen asks for the shift as it opens.
      AcceptWhenUp<TfmCMDefault>([](TfmCMDefault* D) { D->BitBtnOK->click(); });
      MemoPayments = std::make_unique<TfmCashPayment>(*Dm, *Pos);
      MemoPayments->show();
      break;
    case TScreen::Purchase:
      switch (Kind) {
        case TDocKind::Po: Purchase = std::make_unique<TfmPo>(); break;
        case TDocKind::Vi: Purchase = std::make_unique<TfmVi>(); break;
        case TDocKind::Vr: Purchase = std::make_unique<TfmVr>(); break;
        case TDocKind::Sa: Purchase = std::make_unique<TfmSa>(); break;
        case TDocKind::Si:
        // Reached only if a sale is sent here by mistake; EnterDocument passes sales on to
        // EnterSale before it opens a screen.
        case TDocKind::Sr: Fail(QStringLiteral("opening"), QStringLiteral("no purchasing window for sales"));
      }
      Purchase->show();
      PurchaseKind = Kind;
      Vnt->VendorUnitPriceDialog = &TypedPrice;
      break;
    case TScreen::VendorPayments:
      Payments = std::make_unique<TfmVendorPayment>();
      Payments->show();
      break;
    case TScreen::Vouchers:
      Vouchers = std::make_unique<TfmTV>();
      Vouchers->show();
      break;
  }
  // Recorded last, so a window that throws while it opens leaves Screen at None, as CloseScreen
  // set it.
  Screen = Wanted;
}

void TMaker::EnterDocument(int Index) {
  const TPlanDocument& D = History.Documents[Index];
  // Sales go their own way and are counted in SaleCount, so DocumentCount holds the purchasing
  // documents alone.
  if (IsSale(D)) {
    EnterSale(Index);
    return;
  }
  // Indexed by the value of TDocKind, so the names must keep the order of the enumeration's first
  // four kinds. The sale kinds have left the function above.
  static const char* const Names[] = {"purchase order", "vendor invoice", "purchase return", "stock adjustment"};
  Step(QStringLiteral("%1 of %2")
           .arg(QString::fromLatin1(Names[static_cast<int>(D.Kind)]),
                D.Day.Value > 0 ? QString::number(D.Day.Value - History.FirstDay.Value) : QString()),
       [&] {
         OpenScreen(TScreen::Purchase, D.Kind);
         TfmPurchase& W = *Purchase;
         TVODTable& H = W.Header();
         TVODTable& L = W.Lines();
         W.BitBtnAdd->click();
         // A click returns nothing, so the state of the header table shows whether a new document
         // was really started; the same test after the save shows whether it was accepted.
         if (H.State() != dsInsert) Fail(QStringLiteral("new document"), QStringLiteral("not started"));
         SetDay(H, "BillDate", D.Day);
         if (D.Vendor >= 0) {
           const TShopVendor& V = Shop.Vendors[D.Vendor];
           Set(H, "MCode", V.Code);
           // MCode was written straight to the table and not picked in the window, so the vendor's
           // currency rate is fetched by an explicit call.
           W.SetVendorCurRate();
         }
         if (!D.Remark.isEmpty()) Set(H, "Remark", D.Remark);
         if (D.Order >= 0) {
           // Received against the order: the order copied as the copy
           // command does once it is picked, then each line cut to what
           // came.
           TVODTable& Orders = Vnt->Search(tkPo);
           // The search table may have been opened before this order was saved, so it is refreshed
           // if it is open already. The order itself must have come earlier in the history, or
           // DocumentNumbers has no number to look for.
           if (Orders.Active())
             Orders.Refresh();
           else
             Orders.Open();
           if (!Orders.Locate(QStringLiteral("BillNo"), Key(DocumentNumbers[D.Order]), {}))
             Fail(QStringLiteral("receiving"), QStringLiteral("no order ") + DocumentNumbers[D.Order]);
           W.CopyChosen(*FindCopyCommand(tkVi, QStringLiteral("PurchaseOrder1")), Orders);
           std::map<QString, double> Came;
           // Keyed by stock code, so a receipt should list an item once; of two lines for the same
           // item only the last quantity would be kept.
           for (const TPlanLine& Line : D.Lines) Came[Shop.Items[Line.Item].Code] = Line.Qty;
           for (L.First(); !L.Eof();) {
             const auto It = Came.find(Text(L, "StockCode"));
             if (It == Came.end()) {
               // Delete brings up the following line by itself, hence the continue past Next. If
               // 10 of A and 5 of B were ordered and 8 of A came, B's line is deleted and A's is
               // cut to 8.
               L.Delete();
               continue;
             }
             if (Num(L, "Qty") != It->second) {
               L.Edit();
               Set(L, "Qty", It->second);
               L.Post();
             }
             L.Next();
           }
         } else {
           for (const TPlanLine& Line : D.Lines) {
             L.Append();
             Set(L, "StockCode", Shop.Items[Line.Item].Code);
             Set(L, "Qty", Line.Qty);
             Set(L, "ForUnitPrice", Line.Price);
             L.Post();
           }
         }
         W.BitBtnSave->click();
         if (H.State() != dsBrowse) Fail(QStringLiteral("saving"), QStringLiteral("the document stayed open"));
         // The number is read after the save, when it is final, and kept under the plan's index so
         // that a later receipt can find its order.
         DocumentNumbers[Index] = Text(H, "BillNo");
       });
  ++DocumentCount;
}

// A sales invoice or credit note, entered through the trade data module's
// tables as the office keys it in: the customer (whose rule brings the
// discount, the salesman and the tax), the lines at the shelf price, the
// number the counter offers, registered as the entry windows register
// theirs; the save posts it.
void TMaker::EnterSale(int Index) {
  const TPlanDocument& D = History.Documents[Index];
  const bool Return = D.Kind == TDocKind::Sr;
  Step(QStringLiteral("%1 of %2")
           .arg(Return ? QStringLiteral("credit note") : QStringLiteral("sales invoice"))
           .arg(D.Day.Value - History.FirstDay.Value),
       [&] {
         // The purchasing windows keep the parties filtered to vendors.
         CloseScreen();
         const TTradeKind K = Return ? tkSr : tkSi;
         TVODTable& H = Vnt->Header(K);
         TVODTable& L = Vnt->Lines(K);
         OpenIfClosed(H);
         OpenIfClosed(L);
         OpenIfClosed(Dm->taUNo);
         H.Append();
         SetDay(H, "BillDate", D.Day);
         // The customer goes in before the lines, so that the discount and tax it brings are there
         // when the lines are worked out.
         Set(H, "MCode", Shop.Customers[D.Customer].Code);
         if (!D.Remark.isEmpty()) Set(H, "Remark", D.Remark);
         TDocumentCounter Counter(*Dm, Return ? QStringLiteral("SRNO") : QStringLiteral("SINO"),
                                  Return ? QStringLiteral("SR00001") : QStringLiteral("SI00001"));
         const QString Offered = Counter.Offered();
         // The counter is moved past the offered number before that number is checked. If
         // CheckBillNo returns another one, the counter is moved past that too, so the next sale
         // is offered neither of them.
         Counter.StepPast(Offered);
         const QString No =
             Dm->CheckBillNo(Offered, Text(H, "SqNo"), Return ? QStringLiteral("SR") : QStringLiteral("SI"));
         if (No != Offered) Counter.StepPast(No);
         Set(H, "BillNo", No);
         for (const TPlanLine& Line : D.Lines) {
           L.Append();
           Set(L, "StockCode", Shop.Items[Line.Item].Code);
           Set(L, "Qty", Line.Qty);
           Set(L, "ForUnitPrice", Line.Price);
           L.Post();
         }
         // The header's totals are brought up to date from the posted lines before the header is
         // saved, since no window does it here.
         Vnt->UpdateItemTotal(K);
         H.Post();
         if (H.State() != dsBrowse) Fail(QStringLiteral("saving"), QStringLiteral("the document stayed open"));
         DocumentNumbers[Index] = No;
       });
  ++SaleCount;
}

void TMaker::CardTender(int Card, double Amount, const QString& CurCode) {
  // What the card dialog writes once the card is taken.
  Pos->CardType = Shop.Cards[Card];
  fmCard->EditCardNo->setText(Shop.CardNumbers[Card]);
  fmCard->EditGoodThu->setText(QStringLiteral("12"));
  // The card is made good until the end of the third year after the history ends, so it has not
  // expired on whichever day it is used.
  fmCard->EditGoodThu2->setText(QString::number(DecodeDate(History.LastDay).Year + 3));
  fmCard->EditOwner->clear();
  fmCard->AppendTender(*Pos, CurCode, 1, Amount);
  // Empties the dialog and the card type again, so nothing of this card is carried into the next
  // tender, which may be in cash.
  fmCard->ClearCard();
  Pos->CardType.clear();
}

void TMaker::EnterMemo(int Index) {
  const TPlanMemo& M = History.Memos[Index];
  Step(QStringLiteral("memo %1 of %2").arg(Index).arg(M.Day.Value - History.FirstDay.Value), [&] {
    OpenScreen(TScreen::Till);
    TillId = M.Till;
    // The working date and the shift are set before the memo is appended, so the new record is
    // made under the planned day and shift and not under today's.
    Pos->WorkingDate = M.Day;
    Pos->CurShift = M.Shift;
    TVODTable& Cm = Pos->taCm;
    Cm.Append();
    SetDay(Cm, "BillTime", M.Time);
    SetDay(Cm, "CreateDate", M.Day);
    Set(Cm, "Salesman", Shop.Staff[M.Salesman].Code);
    if (M.Member >= 0) Set(Cm, "MCode", Shop.Members[M.Member].Code);
    for (const TPlanLine& Line : M.Lines) {
      Pos->taCMItem.Append();
      Set(Pos->taCMItem, "StockCode", Shop.Items[Line.Item].Code);
      Set(Pos->taCMItem, "Qty", Line.Qty);
      Pos->taCMItem.Post();
    }
    const QString Cur = Text(Cm, "CurCode");
    // The amount due is read from the memo itself, after its lines are posted, so discounts, tax
    // and rounding are those of the till and are not worked out a second time here.
    const double Due = RoundMoney(Num(Cm, "ForBalance"));
    switch (M.Pay) {
      case TMemoPay::Cash: {
        // Paid with a note or two; the change is worked out by the till.
        const double Step = Shop.Language == 2 ? 100 : 5;
        // Rounds up to the next multiple of Step. With a step of 5, 12.30 is paid with 15; with
        // 100, 230 is paid with 300. An exact multiple is tendered as it is, and an amount of zero
        // or below is passed on unchanged.
        const double Tendered = Due > 0 ? std::ceil(Due / Step) * Step : Due;
        ApplyCashTender(*Pos, QLatin1Char('S'), Tendered);
        break;
      }
      case TMemoPay::Card: CardTender(M.Card, Due, Cur); break;
      case TMemoPay::Mixed:
        CardTender(M.Card, M.CardPart, Cur);
        // The cash part is whatever balance the card left, read again after the card tender. For a
        // memo of 80 with a card part of 50, cash pays 30.
        ApplyCashTender(*Pos, QLatin1Char('S'), RoundMoney(Num(Cm, "ForBalance")));
        break;
      case TMemoPay::Owing:
        // With PaidNow at zero no tender is made at all. What stays owing is paid by a later
        // receipt, which finds the memo through MemoNumbers.
        if (M.PaidNow > 0) ApplyCashTender(*Pos, QLatin1Char('S'), M.PaidNow);
        break;
    }
    if (!Pos->SaveMemo()) Fail(QStringLiteral("saving"), QStringLiteral("not saved"));
    MemoNumbers[Index] = Text(Cm, "BillNo");
    if (M.Voided) {
      // The cashier rang it up by mistake and voids it at once.
      Cm.Refresh();
      Pos->taCMItem.Refresh();
      Pos->taCmPay.Refresh();
      // The void goes through SaveMemo a second time, as a change to a saved memo. The three
      // tables were refreshed first so that the edit starts from the record as it was stored.
      Cm.Edit();
      SetFlag(Cm, "Void", true);
      if (!Pos->SaveMemo()) Fail(QStringLiteral("voiding"), QStringLiteral("not saved"));
    }
  });
  ++MemoCount;
}

void TMaker::EnterReceipt(int Index) {
  const TPlanReceipt& R = History.Receipts[Index];
  Step(QStringLiteral("memo payment %1").arg(Index), [&] {
    TillId = R.Till;
    OpenScreen(TScreen::MemoPayments);
    // The date and the shift are set after the screen has opened, because opening it runs the
    // shift dialog, and that could otherwise replace the planned values.
    Pos->WorkingDate = R.Day;
    Pos->CurShift = R.Shift;
    if (!MemoPayments->BitBtnAddClick()) Fail(QStringLiteral("new payment"), QStringLiteral("not started"));
    SetDay(Pos->taCMP, "JnlDate", R.Day);
    // The memo must have been entered earlier in the history, since its number comes from
    // MemoNumbers. A memo that is already paid is refused here, which shows up a plan that pays
    // twice.
    if (!MemoPayments->ChooseMemo(MemoNumbers[R.Memo]))
      Fail(QStringLiteral("choosing the memo"), MemoNumbers[R.Memo] + QStringLiteral(" is not owed"));
    // Read only after the memo is chosen, because the choice brings its open balance. The whole
    // balance is paid, and a negative Card means cash.
    const double Due = RoundMoney(Num(Pos->taCMP, "ForBalance"));
    if (R.Card >= 0)
      CardTender(R.Card, Due, Text(Pos->taCMP, "CurCode"));
    else
      ApplyCashTender(*Pos, QLatin1Char('P'), Due);
    MemoPayments->BitBtnSave->click();
    if (Editing(Pos->taCMP)) Fail(QStringLiteral("saving"), QStringLiteral("the memo payment stayed open"));
  });
  ++ReceiptCount;
}

void TMaker::EnterPayment(int Index) {
  const TPlanPayment& P = History.Payments[Index];
  const TShopVendor& V = Shop.Vendors[P.Vendor];
  Step(QStringLiteral("vendor payment to %1").arg(V.Code), [&] {
    OpenScreen(TScreen::VendorPayments);
    TfmVendorPayment& W = *Payments;
    TVODTable& H = Kld->Header(kkVP);
    W.BitBtnAdd->click();
    if (H.State() != dsInsert) Fail(QStringLiteral("new payment"), QStringLiteral("not started"));
    SetDay(H, "JnlDate", P.Day);
    Set(H, "MCode", V.Code);
    // The party was set through the table, so the handler that a pick from the list would run is
    // called by hand. The currency, rate and method are written after it and therefore win over
    // what it fills in.
    W.PartyCloseUp(true);
    Set(H, "CurCode", V.Foreign ? Shop.ForeignCode : Shop.CurCode);
    Set(H, "CurRate", V.Foreign ? Shop.ForeignRate : 1.0);
    Set(H, "Method", P.Cheque ? Shop.ChequeMethod : Shop.BankMethod);
    if (!P.ChequeNo.isEmpty()) Set(H, "ChequeNo", P.ChequeNo);
    // Entering and leaving the amount field are played by hand, because writing to the table moves
    // no focus. The order matters: the first call belongs before the amount changes, the second
    // after it.
    W.DBEditForTotalPaymentEnter();
    Set(H, "ForTotalPaid", P.Amount);
    W.DBEditForTotalPaymentExit();
    W.BitBtnSave->click();
    if (H.State() != dsBrowse) Fail(QStringLiteral("saving"), QStringLiteral("the payment stayed open"));
  });
  ++PaymentCount;
}

void TMaker::EnterVoucher(int Index) {
  const TPlanVoucher& V = History.Vouchers[Index];
  // The takings since the last banking, less the float; the card
  // company's settlements with them.
  double Amount = 0, Cards = 0;
  QString Debit, Credit, Remark;
  switch (V.Kind) {
    case TVoucherKind::Rent: Amount = Shop.Rent, Debit = Shop.RentAccount, Remark = Shop.RentText; break;
    case TVoucherKind::Wages: Amount = Shop.Wages, Debit = Shop.WagesAccount, Remark = Shop.WagesText; break;
    case TVoucherKind::Utilities:
      Amount = Shop.Utilities, Debit = Shop.UtilitiesAccount, Remark = Shop.UtilitiesText;
      break;
    case TVoucherKind::Banking:
      // Leaves the float in the till: with 1,250 on the cash account and a float of 200, 1,050
      // goes to the bank. The balance is read at this point of the history, so earlier takings
      // count and later ones do not.
      Amount = RoundMoney(AccountBalance(QStringLiteral("1060")) - Shop.CashFloat);
      Cards = AccountBalance(QStringLiteral("1070"));
      Remark = Shop.BankingText;
      break;
  }
  // With nothing to bank, no voucher is made or counted. If only one of the two amounts is
  // positive, the voucher carries just that pair of lines.
  if (V.Kind == TVoucherKind::Banking && Amount <= 0 && Cards <= 0) return;
  Step(QStringLiteral("transfer voucher of %1").arg(V.Day.Value - History.FirstDay.Value), [&] {
    OpenScreen(TScreen::Vouchers);
    TVODTable& H = Kld->taTV;
    TVODTable& L = Kld->taTVItem;
    Vouchers->BitBtnAdd->click();
    if (H.State() != dsInsert) Fail(QStringLiteral("new voucher"), QStringLiteral("not started"));
    SetDay(H, "JNLDATE", V.Day);
    Set(H, "REMARK", Remark);
    // Writes one line and leaves the unused side unset instead of storing a zero. Callers add
    // lines in pairs of equal debit and credit, which keeps the voucher in balance.
    auto Line = [&](const QString& Account, double Dr, double Cr) {
      L.Append();
      Set(L, "AcCode", Account);
      if (Dr != 0) Set(L, "Dr", Dr);
      if (Cr != 0) Set(L, "Cr", Cr);
      if (!V.ChequeNo.isEmpty()) Set(L, "ChequeNo", V.ChequeNo);
      L.Post();
    };
    if (V.Kind == TVoucherKind::Banking) {
      if (Amount > 0) {
        Line(QStringLiteral("1020-10"), Amount, 0);
        Line(QStringLiteral("1060"), 0, Amount);
      }
      if (Cards > 0) {
        Line(QStringLiteral("1020-10"), Cards, 0);
        Line(QStringLiteral("1070"), 0, Cards);
      }
    } else {
      Line(Debit, Amount, 0);
      Line(QStringLiteral("1020-10"), 0, Amount);
    }
    Vouchers->BitBtnSave->click();
    if (H.State() != dsBrowse) Fail(QStringLiteral("saving"), QStringLiteral("the voucher stayed open"));
  });
  ++VoucherCount;
}

void TMaker::ReconcileBank() {
  Step(QStringLiteral("bank reconciliation"), [&] {
    CloseScreen();
    TBankRecData Rec(*Dm);
    Rec.OpenAccounts();
    Rec.ApplyFilter(QStringLiteral("1020-10"), History.ReconcileFrom, History.ReconcileTo);
    // Every line on the statement but the month's wages, still on their
    // way through the bank.
    TVODTable& Jnl = Rec.taJnl;
    for (Jnl.First(); !Jnl.Eof(); Jnl.Next()) {
      // The wages are told by date and side alone: money that left the bank on the last day of the
      // range. Another payment out on that day would stay unchecked as well.
      const bool Wages = F(Jnl, "JnlDate")->AsDateTime() == History.ReconcileTo && Num(Jnl, "Cr") > 0;
      if (Wages) continue;
      Jnl.Edit();
      SetFlag(Jnl, "Checked", true);
      Jnl.Post();
    }
    Rec.Close();
  });
}

void TMaker::ClosePeriod() {
  Step(QStringLiteral("closing the first period"), [&] {
    CloseScreen();
    TVODTable& Periods = Dm->taPeriod;
    OpenIfClosed(Periods);
    Periods.Refresh();
    if (!Periods.Locate(QStringLiteral("Period"), Key(Period(History.YearStart)), {}))
      Fail(QStringLiteral("closing"), QStringLiteral("no period ") + Period(History.YearStart));
    Periods.Edit();
    SetFlag(Periods, "Close", true);
    Periods.Post();
  });
}

void TMaker::EnterHistory() {
  // The order of Events is part of the plan: a receipt needs the memo's number, a delivery needs
  // its order's, and a banking voucher takes whatever the accounts hold by then. E.Index points
  // into the list of the event's own kind.
  for (const TEvent& E : History.Events) {
    switch (E.Kind) {
      case TEventKind::Document: EnterDocument(E.Index); break;
      case TEventKind::Memo: EnterMemo(E.Index); break;
      case TEventKind::Receipt: EnterReceipt(E.Index); break;
      case TEventKind::Payment: EnterPayment(E.Index); break;
      case TEventKind::Voucher: EnterVoucher(E.Index); break;
      case TEventKind::BankReconciliation: ReconcileBank(); break;
      case TEventKind::ClosePeriod: ClosePeriod(); break;
    }
  }
}

void TMaker::CheckBooks() {
  Step(QStringLiteral("the books check"), [&] {
    // Gathers the findings of both checks before failing, so one run shows them all. With none,
    // the step ends here and the journal is not read.
    QStringList Problems;
    for (const std::string& P : ledger_check::LedgerProblems(*Dm)) Problems << QString::fromStdString(P);
    Problems << stock_party_check::CheckStockAndParties(*Dm);
    if (Problems.isEmpty()) return;
    // Which documents the journals that disagree belong to.
    TVODQuery Q;
    Q.SetSessionName(Dm->dbKRV.SessionName());
    Q.SetDatabaseName(Dm->dbKRV.DatabaseName());
    Q.SetSQLText(QStringLiteral("SELECT SqNo, ItemNo, AcCode, Dr, Cr, Source, BillNo FROM Jnl ORDER BY SqNo, ItemNo"));
    Q.Open();
    for (Q.First(); !Q.Eof(); Q.Next()) {
      const QString SqNo = Text(Q, "SqNo");
      // A plain text search for the journal's number in the findings. It may also match a number
      // that merely contains the same digits, which does no harm, as these rows only help to find
      // the cause.
      if (!Problems.join(u' ').contains(SqNo)) continue;
      Problems << QStringLiteral("%1/%2 %3 %4 Dr %5 Cr %6 %7")
                      .arg(SqNo, Text(Q, "ItemNo"), Text(Q, "Source"), Text(Q, "BillNo"), Text(Q, "AcCode"))
                      .arg(Num(Q, "Dr"))
                      .arg(Num(Q, "Cr"));
    }
    Q.Close();
    Fail(QStringLiteral("the books"), Problems.join(u"; "));
  });
}

// The windows go, the shop gets its printing back, and every table and
// the engine are closed, so the files are whole.
void TMaker::Finish() {
  Step(QStringLiteral("closing"), [&] {
    CloseScreen();
    TVODTable& Setup = Pos->taCMSetup;
    OpenIfClosed(Setup);
    Setup.Refresh();
    Setup.First();
    Setup.Edit();
    SetFlag(Setup, "DisablePrinting", false);
    Setup.Post();
  });
  // The modules were created from *Dm, so they are released before it.
  Tenders.reset();
  Pos.reset();
  Kld.reset();
  Vnt.reset();
  Dm->dbKRV.Close();
  Dm->dbUNO.Close();
  Dm->dbMCOM.Close();
  Dm->VODEngine1.Close();
  // Runs after the engine is closed, when its files are no longer in use, but before Dm goes,
  // because the extensions to keep are read from Dm's session.
  LeaveOnlyTheDatabase();
  Dm.reset();
}

// A closed database still has beside it the engine's lock files, its idle
// journals, its log and the copies it keeps of a file while rewriting it.
// The engine makes each of them again when it needs it, so the sample
// ships without them and every explored copy starts clean. A journal that
// still holds something would be a change never finished: that sample is
// not shipped.
void TMaker::LeaveOnlyTheDatabase() {
  const TVODEngineProperties& S = Dm->VODSessionKRV.LocalSettings();
  const QString Own[] = {S.ConfigExtension,     S.CatalogExtension,   S.TableExtension,
                         S.TableIndexExtension, S.TableBlobExtension, S.TablePublishExtension};
  // Hidden and system files are listed too, so none stays behind unseen. Subfolders are neither
  // listed nor touched.
  for (const QFileInfo& File : QDir(Opt.CompanyFolder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
    const QString Name = File.fileName();
    bool Kept = false;
    // An empty extension has to be passed over: every name ends with an empty text, so a single
    // unset one would keep all the files.
    for (const QString& Extension : Own) Kept |= !Extension.isEmpty() && Name.endsWith(Extension);
    if (Kept) continue;
    if (Name.endsWith(QStringLiteral(".VODJnl")) && File.size() != 0)
      Fail(QStringLiteral("closing"), Name + QStringLiteral(" holds an unfinished change"));
    if (!QFile::remove(File.absoluteFilePath())) Fail(QStringLiteral("closing"), Name + QStringLiteral(" stays"));
  }
}

void TMaker::Make() {
  QElapsedTimer Clock;
  Clock.start();
  ProgramEdition = QStringLiteral("KRV");
  LanguageCode = LanguageCodeOf(Shop.Language);
  LangDispatcher().SetActiveLanguage(Shop.Language);
  UserId = QStringLiteral("ADMIN");
  TillId = QStringLiteral("1");
  // These switches are shared by the whole program, so they are set to a known state before the
  // first record is entered.
  InsertingItemLine = ImportingData = CopyingDocument = UpdatingUnitPrices = false;
  // Must come before the first step, since Step reads and clears the clerk's list. From here on
  // the program's messages go to it and not to a screen.
  Clerk = std::make_unique<TClerk>();
  SetReceiptPrinter(&NoReceipts);
  CreateCompany();
  SetUpCompany();
  SetUpBooks();
  SetUpLookups();
  SetUpTill();
  // Staff come before the customers, who name a salesman. The opening balances come last, when the
  // accounts, items and bills they sum up are in place.
  AddMembersStaffAndJobs();
  AddItems();
  AddVendors();
  AddCustomers();
  SetOpeningBalances();
  Log(QStringLiteral("set up in %1 s").arg(Clock.elapsed() / 1000.0, 0, 'f', 1));
  EnterHistory();
  CheckBooks();
  Finish();
  // NoReceipts is a member of this object, so the program's pointer to it is taken back before the
  // object goes.
  SetReceiptPrinter(nullptr);
  // The clock is not restarted after the set-up, so the time given here covers the whole making.
  Log(QStringLiteral("%1 memos, %2 memo payments, %3 purchasing documents, %4 sales documents, %5 vendor payments, "
                     "%6 vouchers in %7 s")
          .arg(MemoCount)
          .arg(ReceiptCount)
          .arg(DocumentCount)
          .arg(SaleCount)
          .arg(PaymentCount)
          .arg(VoucherCount)
          .arg(Clock.elapsed() / 1000.0, 0, 'f', 1));
}

}  // namespace

// Returns only when the sample is whole and closed; a failure comes out as an exception that names
// the step.
void MakeSample(const TSampleOptions& Options) {
  TMaker Maker(Options);
  Maker.Make();
}

}  // namespace samples
