// The main window's database tools that empty a company or its opening
// balances.

#include "shell/maintenance_commands.h"

#include <QProgressBar>

#include "core/base/command_registry.h"
#include "core/company/data_module.h"
#include "shell/main_form.h"
#include "engine/components/query.h"
#include "platform/data/fields.h"
#include "platform/lang/message_service.h"
#include "platform/rtl/exception.h"
#include "platform/ui/busy_cursor.h"
#include "platform/ui/pro_status.h"

namespace {

// Both questions answered Yes.
bool Confirmed(const TsiCustomLang& Texts, const char* First, const char* Second) {
  // The second question appears only after a Yes to the first, and any other answer counts as a
  // refusal.
  return Texts.MessageDlg(QString::fromLatin1(First), mtWarning, {mbYes, mbNo}) == mrYes &&
         Texts.MessageDlg(QString::fromLatin1(Second), mtWarning, {mbYes, mbNo}) == mrYes;
}

// Runs Work in a transaction on dbKRV (its own unless one is active); a
// failure rolls back and goes on.
template <class WorkFn>
void InTransaction(Tdm& Dm, WorkFn Work) {
  const bool Own = !Dm.dbKRV.InTransaction();
  if (Own) Dm.dbKRV.StartTransaction();
  try {
    Work();
    if (Dm.dbKRV.InTransaction()) Dm.dbKRV.Commit(true);
  } catch (...) {
    // The check covers work that has already ended its transaction. The rethrow keeps the original
    // exception, so the caller skips its closing message.
    if (Dm.dbKRV.InTransaction()) Dm.dbKRV.Rollback();
    throw;
  }
}

// Uses the shared quSearch, so a result still open there is closed first and lost to whoever was
// reading it.
void Exec(Tdm& Dm, const char* Sql) {
  Dm.quSearch.Close();
  Dm.quSearch.SetSQLText(QString::fromLatin1(Sql));
  Dm.quSearch.ExecSQL();
}

}  // namespace

void DeleteVendorOpeningBalance(Tdm& Dm, QWidget* Owner) {
  {
    TBusyCursor Busy;
    // Looks for a vendor opening bill that a payment item refers to. This comes before the
    // progress window and the transaction, so a refusal has changed nothing.
    Dm.quSearch.Close();
    Dm.quSearch.SetSQLText(
        QStringLiteral("Select BillNo from Invunpay where VType='OB' and BillNo in (Select distinct BillNo from "
                       "invpaiditem) and  MCode in (Select MCode from Client where MType='V');"));
    Dm.quSearch.Open();
    const bool Paid = !Dm.quSearch.IsEmpty();
    Dm.quSearch.Close();
    if (Paid) {
      Dm.Texts().MessageDlg(QStringLiteral("OBPaid"), mtWarning, {mbOK});
      return;
    }
  }
  TfmProStatus Window(Owner);
  Window.show();
  InTransaction(Dm, [&] {
    TBusyCursor Busy;
    // The numbers in uno are found through the opening bills, so this has to run before those
    // bills are deleted. In the other order the subselect would find no bills and the numbers
    // would stay behind.
    Exec(Dm,
         "Delete from uno where UNo in (Select BillNo from InvUnpay where VType='OB' and MCode in (Select MCode from "
         "Client where MType='V'));");
    Exec(Dm, "Delete from Invunpay where VType='OB' and MCode in (Select MCode from Client where MType='V');");
    TVODTable& Vendors = Dm.taClientSearch;
    Vendors.Close();
    Vendors.SetIndexFieldNames(QStringLiteral("MCode"));
    Vendors.SetFilter(QStringLiteral("MType='V'"));
    Vendors.SetFiltered(true);
    // The destructor runs however the block is left, so the shared table does not keep the vendor
    // filter after a failure. It swallows its own errors because an exception thrown while another
    // is unwinding would end the program.
    struct Unfilter {
      TVODTable& T;
      ~Unfilter() {
        try {
          T.Close();
          T.SetFiltered(false);
          T.SetFilter(QString());
        } catch (...) {
          // The table is left closed; its next user opens it afresh.
        }
      }
    } Restore{Vendors};
    Vendors.Open();
    Vendors.First();
    Window.ProgressBar1->setMaximum(Vendors.RecordCount());
    Window.ProgressBar1->setValue(0);
    int Position = 0;
    while (!Vendors.Eof()) {
      Vendors.Edit();
      TField* Balance = Vendors.FieldByName(QStringLiteral("CURBAL"));
      TField* Opening = Vendors.FieldByName(QStringLiteral("OPENINGBAL"));
      // The opening amount must be subtracted before it is set to zero. With CURBAL 1500 and
      // OPENINGBAL 400 the vendor ends at 1100 and 0; a second run subtracts 0 and changes
      // nothing.
      Balance->SetAsFloat(Balance->AsFloat() - Opening->AsFloat());
      Opening->SetAsFloat(0);
      Vendors.Post();
      Window.Step(++Position);
      Vendors.Next();
    }
  });
  // Reached only when the transaction went through; an exception leaves the function earlier, and
  // unwinding destroys the window.
  Window.close();
  Dm.Texts().MessageDlg(QStringLiteral("OpeningDeleted"), mtInformation, {mbOK});
}

void DeleteStockOpeningBalance(Tdm& Dm, QWidget* Owner) {
  TfmProStatus Window(Owner);
  Window.show();
  InTransaction(Dm, [&] {
    TBusyCursor Busy;
    // Every item in stock-code order, as a live result would give them.
    TVODTable& Stock = Dm.taStockSearch;
    // The shared table may already be open with older rows and its cursor anywhere, so it is
    // refreshed and moved to the first row before the walk.
    if (!Stock.Active()) Stock.Open();
    Stock.SetIndexFieldNames(QStringLiteral("StockCode"));
    Stock.Refresh();
    Stock.First();
    Window.ProgressBar1->setMaximum(Stock.RecordCount());
    Window.ProgressBar1->setValue(Stock.RecNo());
    while (!Stock.Eof()) {
      Stock.Edit();
      TField* OnHand = Stock.FieldByName(QStringLiteral("OnHandQty"));
      TField* Opening = Stock.FieldByName(QStringLiteral("OPENINGQTY"));
      // Same order as for the vendors: 25 on hand with an opening quantity of 10 becomes 15, and
      // then the opening quantity becomes 0.
      OnHand->SetAsFloat(OnHand->AsFloat() - Opening->AsFloat());
      Opening->SetAsFloat(0);
      Stock.Post();
      Stock.Next();
    }
  });
  Window.close();
  Dm.Texts().MessageDlg(QStringLiteral("OpeningDeleted"), mtInformation, {mbOK});
}

// The handlers read the global dm when a command runs, not when it is registered, so registering
// does not need the data module to exist yet.
void RegisterMaintenanceCommands() {
  CommandDispatcher().Register(QStringLiteral("EmptyAllTransactions1"), [](TMainFormBase& Form, const TMenuEntry&) {
    // Testing dm first means no question is asked when there is no data module to act on.
    if (dm == nullptr || !Confirmed(Form.siLangRT1, "ClearAllTransation", "ClearAllTransation2")) return;
    dm->DeleteTransaction();
    dm->RelocateUser();
    // Without the back-office program the command ends here. With it, a hook set on the form takes
    // precedence over the AccountPeriod1 command.
    if (!BackOfficePresent(Form.ProgramFolder())) return;
    if (Form.OnAccountingPeriodStart)
      Form.OnAccountingPeriodStart();
    else
      Form.RunCommand(QStringLiteral("AccountPeriod1"));
  });
  CommandDispatcher().Register(QStringLiteral("ClearAllData1"), [](TMainFormBase& Form, const TMenuEntry&) {
    if (dm == nullptr || !Confirmed(Form.siLangRT1, "ClearAllData", "ClearAllData2")) return;
    dm->DeleteAllFiles();
    TVODTable& Company = dm->taCompany;
    // The refresh makes the test below judge the table as it stands after the deletion. If no
    // company record is left, the user is taken through the four set-up windows in turn.
    if (!Company.Active()) Company.Open();
    Company.Refresh();
    if (Company.IsEmpty()) {
      Form.CompanyInformation1Click();
      Form.CurrencyFile1Click();
      Form.SystemNumber1Click();
      Form.SystemSetup1Click();
    }
    if (BackOfficePresent(Form.ProgramFolder()) && Form.OnCheckAcChart) Form.OnCheckAcChart();
    if (dm->taCompany.Active()) dm->taCompany.Close();
  });
  CommandDispatcher().Register(QStringLiteral("DeleteVendorOpeningBalance1"), [](TMainFormBase& Form, const TMenuEntry&) {
    // Shares its second question with the command that clears all data; only the first question is
    // its own.
    if (dm == nullptr || !Confirmed(Form.siLangRT1, "DelVendorOpening", "ClearAllData2")) return;
    DeleteVendorOpeningBalance(*dm, Form.Window());
  });
  CommandDispatcher().Register(QStringLiteral("DeleteStockOpeningBalance1"), [](TMainFormBase& Form, const TMenuEntry&) {
    if (dm == nullptr || !Confirmed(Form.siLangRT1, "DelStockOpening", "ClearAllData2")) return;
    DeleteStockOpeningBalance(*dm, Form.Window());
  });
}

// The main window finds this file's commands through its installer.
static const TCommandInstaller kInstallMaintenanceCommands(TCommandInstaller::kMaintenance, RegisterMaintenanceCommands);
