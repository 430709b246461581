#pragma once

// The print dialog of memo payment receipts: the memo print dialog's
// pattern (cash_memo_dialog.h) over the payments, on A4 (or the 80 mm
// roll), refusing an empty range with "NoData".

#include "pos/cash_memo_dialog.h"

class TDlgCashPay : public TCashPrintDialog {
  Q_OBJECT

 public:
  explicit TDlgCashPay(QWidget* parent = nullptr);
  ~TDlgCashPay() override;

  TVODQuery quCMP;
  TDataSource dsCMP;
  TVODTable taCmPay, taCurrency;
  TDataSource dsCmPay, dsCurrency;
  TReportPipeline ppCMP, ppPaidBy, ppCurrency;

  TVODQuery& MainQuery() override { return quCMP; }
  void quCMPCalcFields(TDataSet* DataSet);
  void taCmPayCalcFields(TDataSet* DataSet);

 protected:
  TVODTable& DocumentTable() override;
  QString NumberField() const override { return QStringLiteral("JnlNo"); }
  TReportPipeline& DocumentPipeline() override { return ppCMP; }
  std::unique_ptr<TReportLayout> BuiltInLayout(bool Slip) override;
  bool StopsWhenEmpty() const override { return true; }
  void FormClose() override;
};
