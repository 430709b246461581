#pragma once

// The four reports of the tills: the daily closing summary, the daily
// sales detail, the memo payment vouchers and the outstanding memos. They
// share their ranges: dates, shifts, and this terminal's till (TillId;
// empty or "0" covers every till). None stops on an empty selection.

#include <functional>
#include <memory>

#include "engine/components/query.h"
#include "engine/components/table.h"
#include "platform/data/data_source.h"
#include "pos/pos_data_module.h"
#include "printing/report_dialog.h"

class QCheckBox;
class TDBSpinEdit;

class TTillReportDialog : public TReportDialog {
  Q_OBJECT

 public:
  TTillReportDialog(const char* className, const char* textTable, QWidget* parent);
  ~TTillReportDialog() override;

  TDBSpinEdit* wwDBSEditFromShift;
  TDBSpinEdit* wwDBSEditToShift;

  // The bounds of the last run.
  double FromShift = 1, ToShift = 9;
  QString FromTillID, ToTillID;

  // The six parameters, by name, into a query of the dialog.
  void SetRangeParams(TVODQuery& Query) const;

 protected:
  void SetDefaults() override;
  void OpenTables() override;
  void CloseTables() override;
  void CompleteRanges() override;
  bool StopsWhenEmpty() const override { return false; }
  QString RangeLabelName() const override { return QStringLiteral("ppLabelRange"); }
  QString RangeText() const override;

  // The till set-up of the point-of-sale module in use (the dialog's own
  // while the program has none).
  TdmPOS& Pos();

 private:
  std::unique_ptr<TdmPOS::TScopedInstance> ownPos_;
  bool openedSetup_ = false;
  bool openedCompany_ = false;
  bool openedCurrency_ = false;
};

class TdlgDailySalesRpt : public TTillReportDialog {
  Q_OBJECT

 public:
  explicit TdlgDailySalesRpt(QWidget* parent = nullptr);
  ~TdlgDailySalesRpt() override;

  QCheckBox* cbOpenDrawer;
  TVODQuery quTotal, quInvCash, quVoidInvoice, quCPTotal;
  TDataSource dsTotal, dsInvCash, dsVoidInvoice, dsCPTotal;
  TReportPipeline ppInvoicePayAmt, ppInvoiceTotal, ppVoildInvoice, ppCPTotal, ppCurrency;

  // Opens the cash drawer after the summary has gone to the printer when
  // the box is ticked; the program's till devices unless a test replaces
  // it.
  std::function<void()> OpenDrawer;

  void quTotalCalcFields(TDataSet* DataSet);
  void quInvCashCalcFields(TDataSet* DataSet);

 protected:
  std::unique_ptr<TReportLayout> BuiltInLayout() override;
  TLayoutChoice LayoutChoice() const override;
  void RunQueries() override;
  void CloseTables() override;
  void AfterOutput(TReportSender Sender) override;
};

class TdlgDailySalesDetailRpt : public TTillReportDialog {
  Q_OBJECT

 public:
  explicit TdlgDailySalesDetailRpt(QWidget* parent = nullptr);
  ~TdlgDailySalesDetailRpt() override;

  TVODQuery quCM;
  TDataSource dsCM;
  TVODTable taCmItem, taCmPay, taStaff, taCurrency, taStock;
  TDataSource dsCmItem, dsCmPay, dsStaff, dsCurrency, dsStock;
  TReportPipeline ppCm, ppCmItem, ppStock, ppStaff, ppPaidBy, ppCurrency;

  void quCMCalcFields(TDataSet* DataSet);
  void taCmItemCalcFields(TDataSet* DataSet);
  void taCmPayCalcFields(TDataSet* DataSet);

 protected:
  std::unique_ptr<TReportLayout> BuiltInLayout() override;
  void RunQueries() override;
  void CloseTables() override;
};

class TdlgCashPaymentDetail : public TTillReportDialog {
  Q_OBJECT

 public:
  explicit TdlgCashPaymentDetail(QWidget* parent = nullptr);
  ~TdlgCashPaymentDetail() override;

  TVODQuery quCMP;
  TDataSource dsCMP;
  TVODTable taCmPay, taStaff, taCurrency;
  TDataSource dsCmPay, dsStaff, dsCurrency;
  TReportPipeline ppPaymentVoucher, ppPaidBy, ppStaff, ppCurrency;

  void quCMPCalcFields(TDataSet* DataSet);
  void taCmPayCalcFields(TDataSet* DataSet);

 protected:
  std::unique_ptr<TReportLayout> BuiltInLayout() override;
  void RunQueries() override;
  void CloseTables() override;
};

class TdlgUnpaidSalesMemo : public TTillReportDialog {
  Q_OBJECT

 public:
  explicit TdlgUnpaidSalesMemo(QWidget* parent = nullptr);
  ~TdlgUnpaidSalesMemo() override;

  TVODQuery quCM;
  TDataSource dsCM;
  TVODTable taStaff, taCurrency;
  TDataSource dsStaff, dsCurrency;
  TReportPipeline ppInvoice, ppStaff, ppCurrency;

  void quCMCalcFields(TDataSet* DataSet);
  // The statement of the memos still owed something, by the company's
  // tax type ("C": prices include the tax).
  static QStringList OutstandingSQL(const QString& TaxType);

 protected:
  std::unique_ptr<TReportLayout> BuiltInLayout() override;
  void RunQueries() override;
  void CloseTables() override;
};
