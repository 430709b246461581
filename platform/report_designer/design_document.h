#pragma once

// What the report designer edits: a working copy of a report's layout,
// the selection, and the steps that can be undone. Nothing here touches a
// widget, so every edit the window offers can be driven and checked
// without one.
//
// The copy is the report's layout as the designer opened it; the report
// keeps printing its own until Save, which writes the copy to the report's
// template file (whole or not at all) and gives the report the layout
// just written. Components and groups are addressed by name, which is
// unique in a layout and survives undo (an undo step is the layout's file
// form, so pointers do not).
//
// Edits that a user can get wrong (a name taken, a number that is none, a
// field of no pipeline) raise EDesignError with the designer's own text and
// leave the layout as it was.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "platform/report/report.h"
#include "platform/report/report_layout.h"

class EDesignError : public Exception {
 public:
  explicit EDesignError(std::u16string message) : Exception(std::move(message)) {}
};

// Where in a layout a band lies: the section (the report's body, or a
// sub-report's by the sub-report's name) and the band's kind; group bands
// also name their group.
struct TBandRef {
  QString SubReport;  // empty: the report's own body
  TBandKind Kind = TBandKind::Detail;
  QString Group;  // group header and footer
  bool operator==(const TBandRef&) const = default;
};

enum class TAlignEdge : uint8_t { Left, Right, Top, Bottom, HorzCenter, VertCenter, SameWidth, SameHeight };

// How a property is edited in the property sheet.
enum class TPropertyType : uint8_t { Text, Number, Boolean, Choice, Color, Pipeline, Field, Handler, Group, Picture };

struct TDesignProperty {
  QString Key;  // also the key of its caption in the designer's texts
  TPropertyType Type = TPropertyType::Text;
  QStringList Choices;  // Choice: the values it takes
};

class TDesignDocument {
 public:
  // The grid moves and sizes snap to, in millimetres.
  static constexpr double kGrid = 1.0;
  static constexpr int kUndoDepth = 100;
  // Pictures embedded from a file are bounded before they are read.
  static constexpr qint64 kMaxPictureFileBytes = 8LL * 1024 * 1024;

  // builtIn: the layout "Revert" goes back to when the template file is
  // missing or cannot be read; null: the layout as the designer opened it.
  explicit TDesignDocument(TReport& report, std::function<std::unique_ptr<TReportLayout>()> builtIn = {});
  ~TDesignDocument();

  TReport& Report() { return report_; }
  TReportLayout& Layout() { return *layout_; }
  const TReportLayout& Layout() const { return *layout_; }
  bool Modified() const { return modified_; }
  // Told after every change of the layout (an edit, undo, redo, revert).
  std::function<void()> OnChanged;

  // --- Selection (component names) ---
  const QStringList& Selection() const { return selection_; }
  void Select(const QStringList& names);
  TReportComponent* Component(const QString& name) const;
  std::vector<TReportComponent*> Selected() const;

  // --- Undo ---
  bool CanUndo() const { return !undo_.empty(); }
  bool CanRedo() const { return !redo_.empty(); }
  void Undo();
  void Redo();

  // --- Components ---
  // Adds a component of a kind at a place in a band, named by its kind and
  // the first free number (Label1, DBText2); selects it and answers it.
  TReportComponent* AddComponent(const TBandRef& band, TComponentKind kind, double left, double top);
  void DeleteSelected();
  // Moves the selection by whole grid steps; nothing leaves its band's
  // left or top edge.
  void MoveSelected(double dx, double dy);
  // Changes the size of the selection; not below one grid step.
  void ResizeSelected(double dw, double dh);
  // Puts a component at a place and size at once (a drag ends).
  void PlaceComponent(const QString& name, double left, double top, double width, double height);
  // Moves a component into another band (a drag across bands).
  void MoveToBand(const QString& name, const TBandRef& band, double left, double top);
  // Lines the selection up with its first component.
  void AlignSelected(TAlignEdge edge);
  // The selection in the layout's file form, and pasted back into a band
  // (renamed where the name is taken, moved one grid step down and right
  // when pasted into the band it came from); the pasted components become
  // the selection.
  QByteArray CopySelected() const;
  void Paste(const QByteArray& data, const TBandRef& band);

  // --- Properties ---
  static std::vector<TDesignProperty> PropertiesOf(const TReportComponent& component);
  QString Property(const QString& name, const QString& key) const;
  void SetProperty(const QString& name, const QString& key, const QString& value);
  // Reads a picture file into an image component.
  void LoadPicture(const QString& name, const QString& fileName);
  // The choices of the property sheet's combos: the owner's pipelines by
  // user name, a pipeline's fields, the handlers the owner registered, the
  // groups a component may reset with.
  QStringList PipelineNames() const;
  QStringList FieldNames(const QString& pipeline) const;
  QStringList VariableHandlerNames() const { return report_.VariableHandlerNames(); }
  QStringList GroupNames(const QString& component) const;
  // What a label prints: its caption, or for a built-in label that names
  // a text of the owner's table, that text in the interface language.
  QString LabelText(const TReportLabel& label) const;
  // The pipeline a data component reads: its own, or its section's.
  QString EffectivePipeline(const TReportComponent& component) const;

  // --- Bands and groups ---
  TReportBand* Band(const TBandRef& ref) const;
  TBandRef RefOf(const TReportBand& band) const;
  TReportSection* Section(const QString& subReport) const;
  // Title, summary, column header and footer (the page bands and the
  // detail band are always there).
  void AddBand(const QString& subReport, TBandKind kind);
  void RemoveBand(const QString& subReport, TBandKind kind);
  void SetBandHeight(const TBandRef& band, double height);
  struct TGroupSetup {
    QString Name;
    QString BreakField;
    bool KeepTogether = false;
    bool NewPage = false;
    bool ResetPageNo = false;
  };
  // A group breaking on a field of the section's pipeline, innermost.
  void AddGroup(const QString& subReport, const TGroupSetup& setup);
  void ChangeGroup(const QString& subReport, const QString& group, const TGroupSetup& setup);
  void RemoveGroup(const QString& subReport, const QString& group);
  void MoveGroup(const QString& subReport, const QString& group, int index);

  // --- Page ---
  struct TPageChange {
    QString Paper;  // "Letter", "A4", "A5", "LE", or "Custom" with the sizes below
    double Width = 0, Height = 0;
    TOrientation Orientation = TOrientation::Portrait;
    double MarginLeft = 0, MarginTop = 0, MarginRight = 0, MarginBottom = 0;
    int Columns = 1;
  };
  void SetPage(const TPageChange& page);

  // --- Files ---
  // Writes the layout to the report's template file (its folder made when
  // missing) and gives the report the layout written. Raises EReportError
  // and leaves file and report as they were when it cannot.
  void Save();
  // Back to the template file, or to the built-in layout when the file is
  // missing or cannot be read (then the reason is raised as
  // ELayoutFileError after the built-in layout is in); a step undo takes
  // back.
  void Revert();

  // Runs the preview window over the working layout and the owner's
  // pipelines as they stand; the report's own layout is back afterwards.
  void Preview(QWidget* parent);
  // The same run without a window (tests, and the preview's own use).
  std::unique_ptr<TPageModel> Generate();

 private:
  // Runs an edit as one undo step: the layout as it was is kept, and put
  // back when the edit raises.
  void Change(const std::function<void()>& edit);
  void Restore(const QByteArray& json);
  void Changed();
  QString FreeName(const QString& base) const;
  std::unique_ptr<TReportLayout> BuiltInLayout() const;
  TReportComponent& Need(const QString& name) const;
  TReportBand& NeedBand(const TBandRef& ref) const;
  TReportSection& NeedSection(const QString& subReport) const;

  TReport& report_;
  std::function<std::unique_ptr<TReportLayout>()> builtIn_;
  QByteArray opened_;
  std::unique_ptr<TReportLayout> layout_;
  QStringList selection_;
  std::vector<QByteArray> undo_, redo_;
  bool modified_ = false;
};

// The designer's own texts in the three interface languages.
QString DesignerText(const QString& key, int language = 0);
// The kinds by their names in the designer (the prefix of new names too).
QString ComponentKindName(TComponentKind kind);
