#pragma once

// The layout of a band report: page set-up, report settings, bands, groups
// and the components in the bands. Everything here is plain data that a
// layout file holds; the report (report.h) runs it over data pipelines.
//
// Lengths are millimetres, font sizes points. A component's position is
// relative to its band's top left corner (in a multi-column report, to the
// left edge of the column).
//
// Events are names of handlers that the owner registers with the report
// (report.h); a layout never holds code, so a file naming a handler the
// owner lacks simply leaves that event unbound.

#include <QImage>
#include <QRgb>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/rtl/variant.h"

class TReportBand;
class TReportGroup;
class TReportSection;
class TReportSubReport;

enum class TTextAlign : uint8_t { Left, Center, Right };

struct TReportFont {
  QString Name = QStringLiteral("Arial");
  double Size = 10;
  bool Bold = false;
  bool Italic = false;
  bool Underline = false;
  bool StrikeOut = false;
  QRgb Color = 0xff000000;
  bool operator==(const TReportFont&) const = default;
};

enum class TComponentKind : uint8_t {
  Label,
  DBText,
  DBMemo,
  DBCalc,
  Variable,
  SystemVariable,
  Line,
  Shape,
  Image,
  DBImage,
  DBBarCode,
  SubReport,
};

// When a variable is calculated or reset. Calculations: per record
// (veTraversal), at report start, before a group footer, at the end of a
// group. Resets: at report start, at group start, before a group header.
enum TVarEventType : uint8_t {
  veNone,
  veTraversal,
  veReportStart,
  veGroupStart,
  veGroupBeforeHeader,
  veGroupBeforeFooter,
  veGroupEnd,
};

enum TVarDataType : uint8_t { dtDouble, dtCurrency };
enum TDBCalcType : uint8_t { dcSum, dcCount };
enum TSystemVarType : uint8_t { vtPrintDateTime, vtPrintDate, vtPrintTime, vtPageNo, vtPageCount, vtPageNoDesc };
// What a report (or sub-report) prints when its pipeline has no rows:
// nothing at all, or its fixed bands (title, summary, page bands) without
// details.
enum TNoDataBehavior : uint8_t { ndNothing, ndBlankReport };

// The base of everything placed in a band.
class TReportComponent {
 public:
  explicit TReportComponent(TComponentKind kind) : kind_(kind) {}
  virtual ~TReportComponent();
  TReportComponent(const TReportComponent&) = delete;
  TReportComponent& operator=(const TReportComponent&) = delete;

  TComponentKind Kind() const { return kind_; }
  TReportBand* Band() const { return band_; }

  // Unique in the layout; code finds components by it.
  QString Name;
  double Left = 0, Top = 0, Width = 0, Height = 0;
  bool Visible = true;
  TReportFont Font;
  TTextAlign Alignment = TTextAlign::Left;
  // Data-aware kinds read this pipeline (by user name) and field.
  QString DataPipeline;
  QString DataField;

  // Data-aware kinds: DBText, DBMemo, DBCalc, DBImage, DBBarCode.
  bool IsDataAware() const;
  // Kinds that print text (label, data texts, memos, calculations,
  // variables, system variables).
  bool IsText() const;

 private:
  friend class TReportBand;
  TComponentKind kind_;
  TReportBand* band_ = nullptr;
};

// Text components share their formatting.
class TReportTextComponent : public TReportComponent {
 public:
  using TReportComponent::TReportComponent;
  bool AutoSize = false;
  bool WordWrap = false;
  // Numbers: a FormatFloat mask in which "%" prints as itself; dates: the
  // date-format letters. Empty: the field's own display text.
  QString DisplayFormat;
  bool BlankWhenZero = false;
};

class TReportLabel : public TReportTextComponent {
 public:
  TReportLabel() : TReportTextComponent(TComponentKind::Label) {}
  QString Caption;
  // Built-in layouts name a text of the owner's table instead, so the
  // label follows the interface language; an empty key prints Caption.
  QString CaptionKey;
};

class TReportDBText : public TReportTextComponent {
 public:
  TReportDBText() : TReportTextComponent(TComponentKind::DBText) {}
  // A value equal to the one this text printed last is left blank; a new
  // page or a group break prints it again.
  bool SuppressRepeatedValues = false;
};

class TReportDBMemo : public TReportTextComponent {
 public:
  TReportDBMemo() : TReportTextComponent(TComponentKind::DBMemo) { WordWrap = true; }
  // The band grows to hold the whole text.
  bool Stretch = true;
};

// The sum or count of a field over the records of its (sub-)report, reset
// at the start of ResetGroup (a group name) or, when that is empty, of the
// (sub-)report.
class TReportDBCalc : public TReportTextComponent {
 public:
  TReportDBCalc() : TReportTextComponent(TComponentKind::DBCalc) {}
  TDBCalcType CalcType = dcSum;
  QString ResetGroup;
  // Run time: the sum or count so far.
  double Value = 0;
};

// A value kept by handlers: OnCalc and OnReset name handlers registered
// with the report; the report zeroes the value at its reset before it calls
// the reset handler.
class TReportVariable : public TReportTextComponent {
 public:
  TReportVariable() : TReportTextComponent(TComponentKind::Variable) {}
  TVarDataType DataType = dtDouble;
  TVarEventType CalcType = veTraversal;
  QString CalcGroup;  // the group of group calculation points
  TVarEventType ResetType = veReportStart;
  QString ResetGroup;
  QString OnCalc, OnReset;
  // Run time; a currency variable keeps four decimals.
  Variant Value = Variant(0.0);
  void SetValue(const Variant& v);
  double AsDouble() const;
};

class TReportSystemVariable : public TReportTextComponent {
 public:
  TReportSystemVariable() : TReportTextComponent(TComponentKind::SystemVariable) {}
  TSystemVarType VarType = vtPrintDateTime;
};

// A rule along the top of its rectangle, or down its left side.
class TReportLine : public TReportComponent {
 public:
  TReportLine() : TReportComponent(TComponentKind::Line) {}
  bool Vertical = false;
  double Weight = 0.75;  // points
};

class TReportShape : public TReportComponent {
 public:
  TReportShape() : TReportComponent(TComponentKind::Shape) {}
  double PenWeight = 0.75;  // points
  QRgb PenColor = 0xff000000;
  QRgb BrushColor = 0x00ffffff;  // transparent by default
};

class TReportImage : public TReportComponent {
 public:
  TReportImage() : TReportComponent(TComponentKind::Image) {}
  QImage Picture;
  bool Stretch = false;
};

// A picture kept in a BLOB field.
class TReportDBImage : public TReportComponent {
 public:
  TReportDBImage() : TReportComponent(TComponentKind::DBImage) {}
  bool Stretch = true;
};

// Code 39 of a field's value, without check digit.
class TReportDBBarCode : public TReportComponent {
 public:
  TReportDBBarCode() : TReportComponent(TComponentKind::DBBarCode) {}
  double BarWidth = 0.254;  // the narrow element, mm
  double WideRatio = 3;
  QRgb BarColor = 0xff000000;
};

// A report of its own pipeline printed inside a band; its bands flow in
// the page where the sub-report stands, and its band grows with them.
class TReportSubReport : public TReportComponent {
 public:
  TReportSubReport();
  ~TReportSubReport() override;
  TReportSection& Report() { return *report_; }
  const TReportSection& Report() const { return *report_; }

 private:
  std::unique_ptr<TReportSection> report_;
};

enum class TBandKind : uint8_t {
  Title,
  PageHeader,
  ColumnHeader,
  GroupHeader,
  Detail,
  GroupFooter,
  ColumnFooter,
  Summary,
  PageFooter,
};

class TReportBand {
 public:
  TReportBand(TBandKind kind, TReportSection* section) : kind_(kind), section_(section) {}
  ~TReportBand();
  TReportBand(const TReportBand&) = delete;
  TReportBand& operator=(const TReportBand&) = delete;

  TBandKind Kind() const { return kind_; }
  TReportSection* Section() const { return section_; }
  TReportGroup* Group() const { return group_; }

  QString Name;
  double Height = 0;
  bool Visible = true;
  // Detail bands: how many times each record prints; a handler may change
  // it while the report runs, also in the middle of a record.
  int BandsPerRecord = 1;
  // Column footers: at the bottom of the column instead of under its last
  // band.
  bool AlignToBottom = false;
  // Handler names.
  QString BeforePrint, BeforeGenerate, AfterPrint;

  const std::vector<std::unique_ptr<TReportComponent>>& Components() const { return components_; }
  template <class C>
  C* Add(const QString& name) {
    return static_cast<C*>(AddComponent(std::make_unique<C>(), name));
  }
  TReportComponent* AddComponent(std::unique_ptr<TReportComponent> component, const QString& name = {});
  // Takes a component out of the band (the caller owns it then); null when
  // it is not one of the band's.
  std::unique_ptr<TReportComponent> TakeComponent(const TReportComponent* component);

 private:
  friend class TReportGroup;
  friend class TReportSection;
  TBandKind kind_;
  TReportSection* section_;
  TReportGroup* group_ = nullptr;
  std::vector<std::unique_ptr<TReportComponent>> components_;
};

// A break on a pipeline field (by default the section's pipeline).
class TReportGroup {
 public:
  explicit TReportGroup(TReportSection* section);
  ~TReportGroup();
  TReportGroup(const TReportGroup&) = delete;
  TReportGroup& operator=(const TReportGroup&) = delete;

  QString Name;
  QString BreakPipeline;
  QString BreakField;
  bool KeepTogether = false;
  bool NewPage = false;
  bool ResetPageNo = false;

  TReportBand& Header() { return header_; }
  TReportBand& Footer() { return footer_; }
  const TReportBand& Header() const { return header_; }
  const TReportBand& Footer() const { return footer_; }

 private:
  TReportBand header_, footer_;
};

// The body of a report or sub-report: its pipeline, bands and groups
// (outermost first).
class TReportSection {
 public:
  explicit TReportSection(TReportSubReport* owner = nullptr) : owner_(owner) {}
  ~TReportSection();
  TReportSection(const TReportSection&) = delete;
  TReportSection& operator=(const TReportSection&) = delete;

  // The sub-report component that holds this section; null for the report.
  TReportSubReport* Owner() const { return owner_; }

  QString DataPipeline;
  TNoDataBehavior NoDataBehavior = ndNothing;

  // The band of a kind (not group bands), created on first use.
  TReportBand& AddBand(TBandKind kind, const QString& name = {});
  TReportBand* Band(TBandKind kind) const;
  // Fixed order: title, page header, column header, detail, column footer,
  // summary, page footer.
  const std::vector<std::unique_ptr<TReportBand>>& Bands() const { return bands_; }
  void RemoveBand(TBandKind kind);

  TReportGroup& AddGroup(const QString& name, const QString& breakField);
  const std::vector<std::unique_ptr<TReportGroup>>& Groups() const { return groups_; }
  TReportGroup* FindGroup(const QString& name) const;
  // Drops a group with its bands; nothing when it is not one of these.
  void RemoveGroup(const TReportGroup* group);
  // Moves a group to another place in the nesting (0 is outermost).
  void MoveGroup(const TReportGroup* group, int index);

  // Every band in print order of its kind, groups' bands included.
  std::vector<TReportBand*> AllBands() const;

 private:
  TReportSubReport* owner_;
  std::vector<std::unique_ptr<TReportBand>> bands_;
  std::vector<std::unique_ptr<TReportGroup>> groups_;
};

enum class TOrientation : uint8_t { Portrait, Landscape };

struct TPageSetup {
  // "Letter", "A4", "A5", "LE" (legal) or "Custom"; the width and height
  // are the paper's in portrait.
  QString PaperName = QStringLiteral("Letter");
  double PaperWidth = 215.9, PaperHeight = 279.4;
  TOrientation Orientation = TOrientation::Portrait;
  double MarginLeft = 6.35, MarginTop = 6.35, MarginRight = 6.35, MarginBottom = 6.35;
  // Columns of the detail bands, filled down then across. Positions are
  // left edges measured from the paper's left edge; without them the
  // columns share the width between the margins.
  int Columns = 1;
  std::vector<double> ColumnPositions;
  double ColumnWidth = 0;

  // Sets a named paper; false (and nothing changed) for a name not known.
  bool SetPaper(const QString& name);
  void SetCustomPaper(double width, double height);
  // The sheet as printed (orientation applied).
  double PageWidth() const;
  double PageHeight() const;
  double ColumnLeft(int column) const;  // 0-based
  double EffectiveColumnWidth() const;
};

struct TPdfSettings {
  QString Title, Author, Subject, Creator;
};

struct TXlsSettings {
  QString Title, Author, Subject, ApplicationName;
};

struct TEmailSettings {
  bool Enabled = false;
  QString FileName;                              // without extension
  QString ReportFormat = QStringLiteral("PDF");  // PDF, JPEG, PNG, XLSX (or XLS), RTF
  QString Subject;
  bool ShowCancelDialog = true;
  bool ShowEmailDialog = false;
};

struct TReportSettings {
  bool TwoPass = false;
  bool ShowPrintDialog = false;
  QString DocumentName;
  bool AllowPrintToFile = true;
  QString TextFileName;  // print-to-file name, without extension
  QString DefaultFileFormat = QStringLiteral("PDF");
  bool OpenFile = false;  // open PDF, RTF and XLSX files after writing
  TPdfSettings Pdf;
  TXlsSettings Xls;
  TEmailSettings Email;
  bool TextSearch = false;       // the preview's search box
  int Language = 0;              // 1, 2, 3; 0 follows the interface language
  double ImageResolution = 150;  // dots per inch of JPEG and PNG pages
};

// A whole layout; what a layout file holds.
class TReportLayout {
 public:
  // A report without rows prints its fixed bands; a sub-report nothing.
  TReportLayout() { body_.NoDataBehavior = ndBlankReport; }
  TReportLayout(const TReportLayout&) = delete;
  TReportLayout& operator=(const TReportLayout&) = delete;

  TPageSetup Page;
  TReportSettings Settings;
  // Report events (handler names).
  QString BeforePrint, StartSecondPass, EndColumn;

  TReportSection& Body() { return body_; }
  const TReportSection& Body() const { return body_; }

  TReportComponent* FindComponent(const QString& name) const;
  // Every component, sub-reports' included, in layout order.
  std::vector<TReportComponent*> AllComponents() const;
  // Every band of the report and its sub-reports.
  std::vector<TReportBand*> AllBands() const;

 private:
  TReportSection body_;
};

// Each component of a section and its sub-reports, depth first; the
// visitor answers false to stop.
bool ForEachComponent(const TReportSection& section, const std::function<bool(TReportComponent*)>& visit);
