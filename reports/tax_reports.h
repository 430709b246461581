#pragma once

// The taxes of a period for the tax return: the output tax of sales
// invoices and till memos less that of sales returns, the input tax of
// vendor invoices less that of purchase returns, and both netted in one
// summary. Each kind of document prints as a part of its own with its
// parties' names and addresses; the net is computed when the report's
// summary prints. None writes anything.

#include <QString>
#include <memory>

#include "engine/components/query.h"
#include "platform/data/data_source.h"
#include "reports/stock_reports.h"

// The kinds of document a tax report lists, in the order their parts
// print.
enum class TTaxDocument : uint8_t { Si, Sr, Vi, Vr, CM };

// The tax sums of the document kinds (0 for a kind the report lacks).
struct TTaxSums {
  double Si = 0, Sr = 0, Vi = 0, Vr = 0, CM = 0;
};
// The net of a report with output (sales) and input (purchase) taxes:
// output = invoices + memos - returns, input = vendor invoices - purchase
// returns; a report of both nets output - input, one of input alone
// prints the input.
double NetTax(const TTaxSums& Sums, bool Output, bool Input);

// The common window of the three tax dialogs: a date range, the document
// and party queries of the parts it has, and the net.
class TTaxReportDialog : public TStockReportDialog {
  Q_OBJECT

 public:
  TTaxReportDialog(const char* className, bool Output, bool Input, QWidget* parent);
  ~TTaxReportDialog() override;

  TVODQuery quSiDetail, quSrDetail, quCMDetail, quViDetail, quVrDetail;
  TVODQuery quSiClient, quSrClient, quViVendor, quVrVendor;
  TDataSource dsSiDetail, dsSrDetail, dsCMDetail, dsViDetail, dsVrDetail;
  TDataSource dsSiClient, dsSrClient, dsViVendor, dsVrVendor;
  TReportPipeline ppSiDetail, ppSrDetail, ppCMDetail, ppViDetail, ppVrDetail;
  TReportPipeline ppSiCustomer, ppSrCustomer, ppViVendor, ppVrVendor;

  // TotalTaxAmt of a document row: its two stored local taxes.
  void DetailCalcFields(TDataSet* DataSet);
  void ppSummaryBand1BeforePrint(TReportBand* Band);

  // The document queries of this dialog, in the order they are run.
  std::vector<TVODQuery*> DocumentQueries();

 protected:
  std::unique_ptr<TReportLayout> BuiltInLayout() override;
  void RunQueries() override;
  bool MainQueryEmpty() override;
  void CloseQueries() override;
  void CloseTables() override;

 private:
  struct TPart {
    TTaxDocument Kind;
    TVODQuery* Query;
    TReportPipeline* Pipeline;
    TReportPipeline* Party;  // null for memos
  };
  std::vector<TPart> Parts() const;
  bool output_, input_;
};

class TDlgSalesTax : public TTaxReportDialog {
  Q_OBJECT
 public:
  explicit TDlgSalesTax(QWidget* parent = nullptr);
};

class TDlgPurchaseTax : public TTaxReportDialog {
  Q_OBJECT
 public:
  explicit TDlgPurchaseTax(QWidget* parent = nullptr);
};

class TDlgTaxSummary : public TTaxReportDialog {
  Q_OBJECT
 public:
  explicit TDlgTaxSummary(QWidget* parent = nullptr);
};
