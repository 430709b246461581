#pragma once

// Labels on sheets: mailing labels for vendors and members and bar-code
// labels for stock items. The user picks one of five layouts, may leave a
// number of positions empty at the start (to use up a sheet that is partly
// used already) and prints every record's label several times.
//
// The mechanism runs on the report's own events: the detail band prints
// the first record "skip + copies" times and every later one "copies"
// times, and the label texts stay hidden until the first position after
// the skipped ones. Positions count on across sheets, so a skip larger
// than a sheet goes on onto the next sheet and the first record's copies
// follow the empty positions without a gap. The hooks and the hiding
// reach the dialog's own report only; lines, shapes and pictures are
// never hidden, so they print on the skipped positions too.

#include <QString>
#include <memory>

#include "engine/components/query.h"
#include "platform/data/data_source.h"
#include "reports/stock_reports.h"

class QComboBox;
class TDBSpinEdit;

class TLabelDialog : public TStockReportDialog {
  Q_OBJECT

 public:
  // WithBarCodes: bar codes count among the label texts (and memos do not).
  TLabelDialog(const char* className, bool WithBarCodes, QWidget* parent);

  QComboBox* CBFormat;
  TDBSpinEdit* SpinEditLabels;
  TDBSpinEdit* seCopy;

  // The number of positions to skip plus one, labels per record, detail
  // bands begun since the report (or its second pass) started, and detail
  // bands that fill one column (0 until the first column ends).
  int FSkip = 0;
  int FCopy = 0;
  int PrintCount = 0;
  int FTotalBandsPerColumn = 0;

  void LabelBandBeforePrint(TReportBand* Band);
  void HookDetailBands();
  void HidePrintables();
  void ShowPrintables();
  void ResetLabelCount();
  void ppReport1BeforePrint();
  void ppReport1StartSecondPass();
  void ppReport1EndColumn();

 protected:
  TLayoutChoice LayoutChoice() const override;
  void SetDefaults() override;
  void AfterLoadFormat() override;
  // Labels set no print-range label: a blank name, which no component of
  // a layout carries, leaves every label as the layout has it.
  QString RangeLabelName() const override { return QStringLiteral(" "); }
  bool MainQueryEmpty() override { return Query().IsEmpty(); }
  void CloseQueries() override { Query().Close(); }
  void CloseTables() override;
  virtual TVODQuery& Query() = 0;
  // The format, skip and copy controls under the dialog's ranges.
  void AddLabelControls();
  // Renames the common range's captions to the dialog's own keys.
  void OwnRangeCaptions(const char* From, const char* To);

 private:
  void SetPrintables(bool Visible);
  void SetDetailBandsPerRecord(int Count);
  bool withBarCodes_;
};

class TDlgVendorLabel : public TLabelDialog {
  Q_OBJECT

 public:
  explicit TDlgVendorLabel(QWidget* parent = nullptr);

  TVODQuery quVendor;
  TDataSource dsVendor;
  TReportPipeline ppCustomer;

 protected:
  std::unique_ptr<TReportLayout> BuiltInLayout() override;
  void SetDefaults() override;
  void RunQueries() override;
  void CloseTables() override;
  TVODQuery& Query() override { return quVendor; }
};

class TDlgStockBarCodeLabel : public TLabelDialog {
  Q_OBJECT

 public:
  explicit TDlgStockBarCodeLabel(QWidget* parent = nullptr);

  TDBLookupCombo* wwDBLCFromClass = nullptr;
  TDBLookupCombo* wwDBLCToClass = nullptr;
  QString ClassFrom, ClassTo;

  TVODQuery quStock;
  TDataSource dsStock;
  TReportPipeline ppStock;

  void wwDBLCFromClassCloseUp(bool Modified);

 protected:
  std::unique_ptr<TReportLayout> BuiltInLayout() override;
  void SetDefaults() override;
  void CompleteRanges() override;
  void RunQueries() override;
  TVODQuery& Query() override { return quStock; }
};

class TDlgMemberLabel : public TLabelDialog {
  Q_OBJECT

 public:
  explicit TDlgMemberLabel(QWidget* parent = nullptr);

  TVODQuery quVIP;
  TDataSource dsVIP;
  TReportPipeline ppMember;

 protected:
  std::unique_ptr<TReportLayout> BuiltInLayout() override;
  void RunQueries() override;
  void AfterLoadFormat() override;
  TVODQuery& Query() override { return quVIP; }
};
