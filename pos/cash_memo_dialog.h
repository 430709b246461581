#pragma once

// The print dialogs of the till's documents: sales memos (TDlgCashMemo)
// and memo payment receipts (TDlgCashPay, cash_pay_dialog.h), on one
// pattern (TCashPrintDialog). Shown, the cashier prints or previews a range
// of documents in a chosen format, e-mails them, or redesigns the layout
// (F8, behind the edit right of the document). The till and the payment
// screen also drive a dialog without showing it to print the one document
// they hold: PrintDocument, PrintSaved (after a save, unless the till's
// set-up disables printing), ShowFor and ModifyFormat.
//
// Layout files: a language letter, then the format's base name with "S"
// for the slip printer (cmconfig.DefaultFormat "S"), then ".RTM", found
// through the report runner (the data folder's "Reports/" first, then the
// program folder); without one the layout built into the dialog prints:
// the memo on paper of 210 x 178 mm, the receipt on A4, both on an 80 mm
// roll for the slip printer.

#include <QString>
#include <memory>

#include "engine/components/query.h"
#include "engine/components/table.h"
#include "platform/data/data_source.h"
#include "platform/report/pipeline.h"
#include "platform/report/report.h"
#include "platform/ui/form_base.h"
#include "pos/pos_data_module.h"
#include "printing/report_runner.h"

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QPushButton;
class TDBLookupCombo;

// Which documents a dialog prints.
enum class TCashDocument : uint8_t { Memo, Receipt };

// The layout file of a document in an interface language, a "Format:"
// item (0 computer form, 1 company letter, 2 user-defined) and the till's
// DefaultFormat: "CM_P.RTM" and its kin with the language letter before.
QString CashLayoutBase(TCashDocument Document, int FormatIndex, const QString& DefaultFormat);
QString CashLayoutFileName(TCashDocument Document, const QString& LanguageCode, int FormatIndex,
                           const QString& DefaultFormat);

// What the two dialogs build alike.
namespace cash_print {
// A table of the company database.
void SetUpTable(TVODTable& Table, const char* Name, const char* TableName, const char* Index);
// The paper: a sheet of the given size, or the 80 mm roll.
void SetPaper(TReportLayout& Layout, bool Slip, double Width, double Height, double Top, double Bottom);
// Company name, address and telephone, and the title; answers the height.
double Letterhead(TReportBand& Band, const QString& TitleKey, double Width, bool Slip);
// The tenders of the document ("PaidBy") at Top; answers the height.
double Tenders(TReportBand& Band, double Top, double Width, bool Slip);
// The page number, restarting with every document.
void PageFooter(TReportSection& Body, double Width, bool Slip);
}  // namespace cash_print

// The open upper bound of an empty "To:".
inline constexpr const char* kCashOpenBound = "zzzzzzzzzzzzzzz";

class TCashPrintDialog : public TForm {
  Q_OBJECT

 public:
  ~TCashPrintDialog() override;

  TReport ppReport1;
  TReportPipeline ppCompany;
  TReportRunner Runner;

  QLabel* lblFrom;
  QLabel* lblTo;
  QLabel* lblFormat;
  TDBLookupCombo* wwDBLCFrom;
  TDBLookupCombo* wwDBLCTo;
  QComboBox* cbFormat;
  QPushButton* BitBtnPreview;
  QPushButton* BitBtnPrint;
  QPushButton* BitBtnCancel;
  QMenu* PopupMenu1;
  QAction* ModifyVoucherFormat1;
  QAction* SendReportbyEMail1;

  // Set when the dialog opened the document table itself.
  bool CloseTable = false;
  // The bounds of the last run, after the open bound and the swap.
  QString PrintFrom, PrintTo;

  TCashDocument Document() const { return document_; }

  void LoadFormat();
  void PrintReport(TReportSender Sender);
  void DisableBtn();
  void EnableBtn();
  void BitBtnPreviewClick();
  void BitBtnPrintClick();
  void ModifyVoucherFormat1Click();
  void SendReportbyEMail1Click();
  void wwDBLCFromCloseUp(bool Modified);

  // ---- what the till and the payment screen call
  // Prints or previews one document without showing the dialog.
  void PrintDocument(const QString& No, TReportSender Sender);
  // After a save: prints the document unless the till's set-up disables
  // printing; answers whether it printed.
  bool PrintSaved(const QString& No);
  // Shows the dialog modally with "From:" and "To:" on the document.
  int ShowFor(const QString& No);
  // F8 of the screens: the designer behind the edit right.
  bool ModifyFormat() { return Runner.ModifyFormat(LayoutChoice()); }

  // The document's query as the report reads it (quCM, quCMP).
  virtual TVODQuery& MainQuery() = 0;

 protected:
  TCashPrintDialog(TCashDocument Document, const char* FormName, const char* TextTable, double RightCode,
                   const char* Caption, QWidget* parent);

  // The till set-up of the point-of-sale module in use (the dialog's own
  // while the program has none).
  TdmPOS& Pos();

  // The table of the documents and the number column; the document
  // pipeline.
  virtual TVODTable& DocumentTable() = 0;
  virtual QString NumberField() const = 0;
  virtual TReportPipeline& DocumentPipeline() = 0;
  virtual std::unique_ptr<TReportLayout> BuiltInLayout(bool Slip) = 0;
  // Around the query's opening: the memo refreshes its tenders before and
  // makes its links byte-ordered; the receipt stops on an empty range.
  virtual void BeforeQuery() {}
  virtual void AfterQuery() {}
  virtual bool StopsWhenEmpty() const { return false; }

  TLayoutChoice LayoutChoice();
  // The till set-up, read afresh; whether it asks for the slip printer.
  TVODTable& Setup();
  bool SlipPrinter();

  void FormShow() override;
  void FormClose() override;
  bool FormKeyDown(QKeyEvent* Key) override;

  // The combos' list: a cursor of its own, so a drop-down never moves the
  // screen's current document.
  TVODTable taLookup;

 private:
  void OpenQuery(const QString& From, const QString& To);
  void OpenCompany();
  bool ShowPrintDialog();

  TCashDocument document_;
  std::unique_ptr<TdmPOS::TScopedInstance> ownPos_;
  bool openedDefault_ = false;
  bool openedCompany_ = false;
  QString showFor_;
};

class TDlgCashMemo : public TCashPrintDialog {
  Q_OBJECT

 public:
  explicit TDlgCashMemo(QWidget* parent = nullptr);
  ~TDlgCashMemo() override;

  TVODQuery quCM;
  TDataSource dsCM;
  TVODTable taCmItem, taCmPay, taStock, taCurrency, taStaff, taMember;
  TDataSource dsCmItem, dsCmPay, dsStock, dsCurrency, dsStaff, dsMember;
  TReportPipeline ppCashMemo, ppCMItem, ppStock, ppPaidBy, ppCurrency, ppStaff, ppMember;

  TVODQuery& MainQuery() override { return quCM; }
  void quCMCalcFields(TDataSet* DataSet);
  void taCmItemCalcFields(TDataSet* DataSet);
  void taCmPayCalcFields(TDataSet* DataSet);

 protected:
  TVODTable& DocumentTable() override;
  QString NumberField() const override { return QStringLiteral("BillNo"); }
  TReportPipeline& DocumentPipeline() override { return ppCashMemo; }
  std::unique_ptr<TReportLayout> BuiltInLayout(bool Slip) override;
  void BeforeQuery() override;
  void AfterQuery() override;
  void FormClose() override;
};
