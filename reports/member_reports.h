#pragma once

// What the shop's members bought and who they are: the sales memos of each
// member in a period with their totals and discounts, the same period line
// by line from the stock journal, and the member list. Member names print
// in the interface language first: the two name texts take their data
// fields from the dialog's text table at every run, so a language switch
// while the dialog is open shows in the next preview. None writes anything.

#include <QString>
#include <memory>

#include "engine/components/query.h"
#include "engine/components/table.h"
#include "platform/data/data_source.h"
#include "reports/stock_reports.h"

// ------------------------------------------------------------ rules

// A memo's amounts, local or foreign (the same fields with "For").
struct TMemberMemoAmounts {
  double ItemTotal = 0, DiscAmt1 = 0, DiscAmt2 = 0, TaxAmt1 = 0, TaxAmt2 = 0, RoundAmt = 0, Deposit = 0;
};

struct TMemberMemoFigures {
  double AmtBeforeRoundup = 0, NetAmt = 0, Balance = 0, TotalDiscAmt = 0, TotalTaxAmount = 0;
};

// The calculated fields of a memo. TaxIncluded: the company's tax type is
// "C" (prices hold the tax). The local net amount never holds the taxes;
// the foreign one (Foreign) does when they are added on top.
TMemberMemoFigures MemberMemoFigures(const TMemberMemoAmounts& A, bool TaxIncluded, bool Foreign);

struct TMemberLineAmounts {
  double UnitPrice = 0, Qty = 0, NetItemAmt = 0, TotalDiscRate1 = 0, TotalDiscRate2 = 0, ItemDiscAmt = 0,
         NetAmt = 0;
};

struct TMemberLineFigures {
  double ItemAmt = 0, TotalDiscAmt1 = 0, TotalDiscAmt2 = 0, AllDiscAmt = 0, Balance = 0;
};

// The calculated fields of a stock-journal row of a memo: the second
// header discount is taken on what the first leaves; all discounts are the
// line's own and its share of the header's together.
TMemberLineFigures MemberLineFigures(const TMemberLineAmounts& A);

// ------------------------------------------------------------ dialogs

// The common part of the three member dialogs: the member pair over
// Tdm.taVIP, its drop-down columns and the two name texts.
class TMemberReportDialog : public TStockReportDialog {
  Q_OBJECT

 public:
  TMemberReportDialog(const char* className, QWidget* parent);

 protected:
  // Points the two name texts of the loaded layout at the fields the
  // interface language asks for.
  void SetNameFields(const char* First, const char* Second);
};

class TDlgMemberMonthlySales : public TMemberReportDialog {
  Q_OBJECT

 public:
  explicit TDlgMemberMonthlySales(QWidget* parent = nullptr);

  TVODQuery quMember, quCM;
  TDataSource dsMember, dsCM;
  TReportPipeline ppMember, ppInvoice;

  void quCMCalcFields(TDataSet* DataSet);

 protected:
  std::unique_ptr<TReportLayout> BuiltInLayout() override;
  void RunQueries() override;
  bool MainQueryEmpty() override;
  void CloseQueries() override;
  void AfterLoadFormat() override;
  void CloseTables() override;
};

class TDlgMemberMonthlySalesDetail : public TMemberReportDialog {
  Q_OBJECT

 public:
  explicit TDlgMemberMonthlySalesDetail(QWidget* parent = nullptr);

  TDBLookupCombo* wwDBLCFromStock = nullptr;
  TDBLookupCombo* wwDBLCToStock = nullptr;
  QString FromStock, ToStock;

  TVODQuery quMember, quStockJnl;
  TVODTable taStock, taCM;
  TDataSource dsMember, dsStockJnl, dsStock, dsCM;
  TReportPipeline ppMember, ppInvoice, ppStock, ppCM;

  void quStockJnlCalcFields(TDataSet* DataSet);
  void wwDBLCFromStockCloseUp(bool Modified);

 protected:
  std::unique_ptr<TReportLayout> BuiltInLayout() override;
  void SetDefaults() override;
  void CompleteRanges() override;
  void RunQueries() override;
  bool MainQueryEmpty() override;
  void CloseQueries() override;
  void AfterLoadFormat() override;
  QString RangeText() const override;
  void CloseTables() override;
};

class TDlgMemberInformation : public TMemberReportDialog {
  Q_OBJECT

 public:
  explicit TDlgMemberInformation(QWidget* parent = nullptr);

  TVODQuery quVIP;
  TDataSource dsVIP;
  TReportPipeline ppMember;

 protected:
  std::unique_ptr<TReportLayout> BuiltInLayout() override;
  void RunQueries() override;
  bool MainQueryEmpty() override { return quVIP.IsEmpty(); }
  void CloseQueries() override { quVIP.Close(); }
  void AfterLoadFormat() override;
  void CloseTables() override;
};
