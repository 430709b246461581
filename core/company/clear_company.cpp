// Emptying a company: every table, or only its transactions with the
// balances put back to their openings. Either all of it happens or none.

#include <QProgressBar>
#include <QStringList>

#include "core/company/data_module.h"
#include "core/books/open_bills.h"
#include "engine/components/query.h"
#include "platform/data/fields.h"
#include "platform/lang/message_service.h"
#include "platform/rtl/exception.h"
#include "platform/ui/busy_cursor.h"
#include "platform/ui/pro_status.h"

// One step of a clearing; the progress window names its table.
struct TClearStep {
  QString Table;
  std::function<void(Tdm&, TVODQuery&)> Run;
};

namespace {

// The step runs after this function has returned, so the lambda keeps its own copy of Sql. The
// query it is given is shared by the steps and may still hold the last one's result, so it is
// closed before it takes new text.
TClearStep Statement(const QString& Table, const QString& Sql) {
  return {Table, [Sql](Tdm&, TVODQuery& Query) {
            Query.Close();
            Query.SetSQLText(Sql);
            Query.ExecSQL();
          }};
}

// Every period and year-to-date balance goes back to the account's opening:
// the journal that made the rest is gone.
void ResetAccountBalances(Tdm& Dm, TVODQuery& Query) {
  // The openings are read out in full before anything is written, because the same Query then runs
  // the zeroing update and loses its result set.
  std::vector<std::pair<QString, double>> Openings;
  Query.Close();
  Query.SetSQLText(QStringLiteral("Select AcCode, OpeningBal from AcChart"));
  Query.Open();
  for (Query.First(); !Query.Eof(); Query.Next())
    Openings.emplace_back(Query.FieldByName(QStringLiteral("AcCode"))->AsString(),
                          Query.FieldByName(QStringLiteral("OpeningBal"))->AsFloat());
  Query.Close();
  Query.SetSQLText(QStringLiteral("Update AcBal set CurBal=0, YTDBal=0"));
  Query.ExecSQL();
  TVODQuery Account;
  Account.SetSessionName(Dm.dbKRV.SessionName());
  Account.SetDatabaseName(Dm.dbKRV.DatabaseName());
  // The text is set once and only the parameters change in the loop. The CASE puts the opening
  // into CurBal for period '000000' alone, while YTDBal takes it in every period row of the
  // account.
  Account.SetSQLText(
      QStringLiteral("Update AcBal set CurBal=(CASE WHEN Period='000000' THEN :Bal ELSE 0 END), YTDBal=:Ytd "
                     "where AcCode=:AcCode"));
  for (const auto& [Code, Opening] : Openings) {
    Account.ParamByName(QStringLiteral("Bal"))->SetAsFloat(Opening);
    Account.ParamByName(QStringLiteral("Ytd"))->SetAsFloat(Opening);
    Account.ParamByName(QStringLiteral("AcCode"))->SetAsString(Code);
    Account.ExecSQL();
  }
}

// The opening bills lose the payments whose vouchers went: paid is what was
// paid before the opening, settled by the opening bills' own rule.
void ResetOpeningBills(Tdm&, TVODQuery& Query) {
  for (const char* Sql :
       {"Update InvUnpay set Paid=OPaid, ForPaid=ForOPaid where VType='OB'",
        "Update InvUnpay set FullPaid=False where VType='OB'",
        "Update InvUnpay set FullPaid=True where VType='OB' and ItemTotal-Paid>-0.005 and ItemTotal-Paid<0.005"}) {
    Query.Close();
    Query.SetSQLText(QString::fromLatin1(Sql));
    Query.ExecSQL();
  }
}

// Takes the third word of a "Delete from X" statement, without its semicolon or quotes: "Delete
// from Users where UserID<>'ADMIN';" gives "Users". The words must be parted by single spaces,
// since a double space would count as an empty word.
QString TableOf(const QString& Sql) {
  QString Name = Sql.section(u' ', 2, 2);
  if (Name.endsWith(u';')) Name.chop(1);
  return Name.remove(u'"');
}

// Keeps the order of the list, which is the order in which RunClearing executes the steps.
std::vector<TClearStep> Statements(std::initializer_list<const char*> Sqls) {
  std::vector<TClearStep> Steps;
  for (const char* Sql : Sqls) {
    const QString Text = QString::fromLatin1(Sql);
    Steps.push_back(Statement(TableOf(Text), Text));
  }
  return Steps;
}

}  // namespace

// Runs the steps in order inside one transaction, all of them on quSearch. An Exception from a
// step or from the commit rolls everything back, is shown to the user and gives false; the caller
// gets no exception for it.
bool Tdm::RunClearing(int Maximum, const std::vector<TClearStep>& Steps) {
  TBusyCursor Busy;
  // Its destructor runs however the function is left, so NoChecking, which DeleteAllFiles sets
  // before calling, goes back to false after a failure too.
  struct Done {
    Tdm& Dm;
    ~Done() {
      Dm.NoChecking = false;
      Dm.FProgress = nullptr;
    }
  } Finally{*this};
  // Tables open on either database are closed here and not opened again, so code that runs after a
  // clearing must check Active before it uses one.
  dbKRV.CloseDataSets();
  dbUNO.CloseDataSets();
  TfmProStatus Window;
  Window.ProgressBar1->setMaximum(Maximum);
  Window.ProgressBar1->setValue(0);
  Window.show();
  FProgress = &Window;
  // A transaction is started only when none is open. The commit and the rollback below look at
  // InTransaction alone, so they end whichever transaction is open, including one the caller
  // began.
  const bool Own = !dbKRV.InTransaction();
  try {
    if (Own) dbKRV.StartTransaction();
    int Position = 0;
    for (const TClearStep& Step : Steps) {
      Window.Step(++Position, Step.Table);
      Step.Run(*this, quSearch);
    }
    // The last step may have left a result open on the shared query; it is closed before the
    // commit, and likewise before a rollback.
    quSearch.Close();
    Window.Step(Position, QString());
    // The commit is inside the try block, so a failure while committing is rolled back and
    // reported like a failed step.
    if (dbKRV.InTransaction()) dbKRV.Commit(true);
    Window.close();
    return true;
  } catch (const Exception& E) {
    quSearch.Close();
    // The failure may have come from StartTransaction itself, in which case there is nothing to
    // roll back.
    if (dbKRV.InTransaction()) dbKRV.Rollback();
    Window.close();
    // Shown last, after the rollback, so that no transaction stays open while the message waits
    // for the user.
    MessageDlgText(QString::fromStdU16String(E.Message()), mtCustom, {mbOK});
    return false;
  }
}

// Keeps one kind of row, the ADMIN user, so that somebody can still log in. NoChecking is set for
// the whole run and is cleared by RunClearing, not here.
bool Tdm::DeleteAllFiles() {
  NoChecking = true;
  return RunClearing(
      66, Statements({"Delete from AcChart;",   "Delete from Client;",      "Delete from Stock;",
                      "Delete from Class;",     "Delete from Currency;",    "Delete from Methods;",
                      "Delete from Contact;",   "Delete from Job;",         "Delete from Staff;",
                      "Delete from Remark;",    "Delete from SystemNo;",    "Delete from Company;",
                      "Delete from Default;",   "Delete from ACDEF;",       "Delete from Cmconfig;",
                      "Delete from Tax;",       "Delete from Period;",      "Delete from Users where UserID<>'ADMIN';",
                      "Delete from Rights;",    "Delete from SI;",          "Delete from SIItem;",
                      "Delete from SR;",        "Delete from SRItem;",      "Delete from Vi;",
                      "Delete from ViItem;",    "Delete from VR;",          "Delete from VRItem;",
                      "Delete from StockJnl;",  "Delete from SA;",          "Delete from SaItem;",
                      "Delete from LastPrice;", "Delete from InvPaidItem;", "Delete from CP;",
                      "Delete from Invunpay;",  "Delete from DN;",          "Delete from DNItem;",
                      "Delete from So;",        "Delete from SoItem;",      "Delete from Po;",
                      "Delete from POItem;",    "Delete from Quot;",        "Delete from QuotItem;",
                      "Delete from CM;",        "Delete from CMItem;",      "Delete from CMP;",
                      "Delete from CMPaid;",    "Delete from VP;",          "Delete from Tv;",
                      "Delete from VIP;",       "Delete from Jnl;",         "Delete from ACBAL",
                      "Delete from UNo;",       "Delete from Unit;"}));
}

// Deletes the documents and journals first, then rebuilds from the opening values what they had
// changed. The later steps rely on the earlier ones: the opening bills are reset once the other
// bills are gone, and the number register is cut down to the bills that remain.
bool Tdm::DeleteTransaction() {
  std::vector<TClearStep> Steps =
      Statements({"Delete from SI;",       "Delete from SIItem;",      "Delete from SR;",
                  "Delete from SRItem;",   "Delete from Vi;",          "Delete from ViItem;",
                  "Delete from VR;",       "Delete from VRItem;",      "Delete from StockJnl;",
                  "Delete from SA;",       "Delete from SAItem;",      "Delete from LastPrice;",
                  "Delete from CP;",       "Delete from InvPaidItem;", "Delete from DN;",
                  "Delete from DNItem;",   "Delete from So;",          "Delete from SoItem;",
                  "Delete from Po;",       "Delete from POItem;",      "Delete from Quot;",
                  "Delete from QuotItem;", "Delete from CM;",          "Delete from CMItem;",
                  "Delete from CMP;",      "Delete from VP;",          "Delete from TV;",
                  "Delete from CMPaid;",   "Delete from Jnl;",         "Update AcChart set CurBal=OpeningBal;"});
  Steps.push_back({QStringLiteral("AcBal"), ResetAccountBalances});
  // This must come before the UNo step, whose subquery reads the bills still in InvUnpay. Run
  // later, the numbers of the deleted invoices would stay registered.
  Steps.push_back(Statement(QStringLiteral("InvUnpay"), QStringLiteral("Delete from InvUnpay where VType <> 'OB';")));
  Steps.push_back({QStringLiteral("InvUnpay"), ResetOpeningBills});
  // The opening bills keep their numbers registered: a later document must
  // not take one, since bills are found by number alone.
  Steps.push_back(Statement(QStringLiteral("UNo"),
                            QStringLiteral("Delete from UNo where UNo not in (Select BillNo from InvUnpay);")));
  // With the journal and the order lines deleted, stock on hand is just the opening quantity and
  // nothing is on order. The client's opening balance then has to equal its opening bills less
  // what was paid before the opening: bills of 100 and of 200 with 50 paid make 250.
  for (const TClearStep& S :
       Statements({"Update Client set CurBal=OpeningBal;", "Update Stock set OnHandQty=OpeningQty, SOQty=0, POQty=0;"}))
    Steps.push_back(S);
  return RunClearing(62, Steps);
}
