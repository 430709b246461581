/*
 * Holds a working copy of a report's layout and edits it step by step, apart from the layout the
 * report itself prints from. Edits run inside Change, which takes a JSON snapshot, applies the
 * edit, parses the result again and rolls back on any exception; the snapshots form the undo and
 * redo stacks. A rollback, undo or redo builds new component objects, so the selection is kept as
 * names and pointers are looked up afresh. The report sees the working copy when Save hands it a
 * duplicate, or for a while when Preview and Generate lend it one.
 */
#include "platform/report_designer/design_document.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <algorithm>
#include <cmath>
#include <set>

#include "platform/data/dataset.h"
#include "platform/lang/si_custom_lang.h"
#include "platform/lang/si_lang_dispatcher.h"
#include "platform/lang/text_table.h"
#include "platform/report/layout_file.h"
#include "platform/report/picture_limits.h"
#include "platform/report/preview_window.h"

// Q_INIT_RESOURCE has to be used outside any namespace, so this wrapper stands before the
// anonymous one. It makes resources available that were linked in from a static library.
static void InitDesignerResources() { Q_INIT_RESOURCE(report_designer); }

namespace {

const TTextTable& DesignerTexts() {
  // The comma expression registers the resources once, and its place above the table matters: Load
  // reads a ":/" path that exists only after registration.
  static const bool registered = (InitDesignerResources(), true);
  (void)registered;
  static const TTextTable table = TTextTable::Load(QStringLiteral(":/platform/report_designer/report_designer.lang"));
  return table;
}

// Throws with the message text for the key, its arguments filled in. Because it is [[noreturn]],
// ParseBool, ParseChoice and Property can end in it without a return value. Thrown inside Change,
// it also rolls back whatever the edit had done so far.
[[noreturn]] void Refuse(const QString& key, const QStringList& args = {}) {
  throw EDesignError(FormatMessage(DesignerText(key), args).toStdU16String());
}

double Snap(double v) { return std::round(v / TDesignDocument::kGrid) * TDesignDocument::kGrid; }

QString Bool(bool b) { return b ? QStringLiteral("True") : QStringLiteral("False"); }

// Case does not matter, but surrounding blanks do: unlike the other parsers here, this one does
// not trim.
bool ParseBool(const QString& v) {
  if (v.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0) return true;
  if (v.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0) return false;
  Refuse(QStringLiteral("NotABoolean"), {v});
}

// The C locale keeps the decimal point a "." whatever the user's settings, so ParseNumber can read
// the text back. Ten significant digits hide binary noise: 0.1 + 0.2 shows as 0.3.
QString Number(double v) { return QLocale::c().toString(v, 'g', 10); }

// Lengths and sizes the sheet takes: plain decimal numbers, never negative.
double ParseNumber(const QString& v, double min = 0) {
  bool ok = false;
  double d = QLocale::c().toDouble(v.trimmed(), &ok);
  if (!ok || !std::isfinite(d)) Refuse(QStringLiteral("NotANumber"), {v});
  if (d < min) Refuse(QStringLiteral("NumberTooSmall"), {v, Number(min)});
  return d;
}

// Writes #AARRGGBB, so the alpha part survives a round trip through ParseColor.
QString ColorText(QRgb c) { return QColor::fromRgba(c).name(QColor::HexArgb); }

// Takes what QColor can read, colour names included. A plain #RRGGBB comes out fully opaque.
QRgb ParseColor(const QString& v) {
  QColor c = QColor::fromString(v.trimmed());
  if (!c.isValid()) Refuse(QStringLiteral("NotAColor"), {v});
  return c.rgba();
}

// Choice values by index of the enumeration they stand for.
const QStringList kAlignments{"Left", "Center", "Right"};
// Property indexes these lists with the enumeration value and SetProperty casts the found index
// back, so the order of entries must match the enumeration. Reordering a list would change the
// meaning of values without any error.
const QStringList kCalcTypes{"Sum", "Count"};
const QStringList kDataTypes{"Double", "Currency"};
const QStringList kSystemVars{"PrintDateTime", "PrintDate", "PrintTime", "PageNo", "PageCount", "PageNoDesc"};
// Serves both CalcEvent and ResetEvent of a variable.
const QStringList kVarEvents{"None", "Traversal", "ReportStart", "GroupStart", "GroupBeforeHeader",
                             "GroupBeforeFooter", "GroupEnd"};

// Returns the index of the matching entry, ignoring case and outer blanks: "center" in kAlignments
// gives 1. A refusal names the accepted values.
int ParseChoice(const QStringList& choices, const QString& v) {
  for (int i = 0; i < choices.size(); ++i)
    if (choices[i].compare(v.trimmed(), Qt::CaseInsensitive) == 0) return i;
  Refuse(QStringLiteral("NotAChoice"), {v, choices.join(QStringLiteral(", "))});
}

bool IsTextKind(const TReportComponent& c) { return c.IsText(); }
// Decides which kinds get DisplayFormat and BlankWhenZero in PropertiesOf, and through that list
// which kinds SetProperty accepts them for.
bool HasFormat(TComponentKind k) {
  return k == TComponentKind::DBText || k == TComponentKind::DBCalc || k == TComponentKind::Variable;
}
bool HasStretch(TComponentKind k) {
  return k == TComponentKind::DBMemo || k == TComponentKind::Image || k == TComponentKind::DBImage;
}

// Puts the layout it is given into place and answers the one it held.
class TLayoutSwap {
 public:
  // The exchange happens in the initializer, so from construction on the report works with the
  // given layout and own_ holds the report's real one.
  TLayoutSwap(TReport& report, std::unique_ptr<TReportLayout> layout)
      : report_(report), own_(report.ExchangeLayout(std::move(layout))) {}
  // Running in the destructor, the exchange back also happens when the preview or the generation
  // throws. The lent layout comes back as the discarded result and is destroyed here.
  ~TLayoutSwap() { report_.ExchangeLayout(std::move(own_)); }

 private:
  TReport& report_;
  std::unique_ptr<TReportLayout> own_;
};

}  // namespace

// A language number that is not valid falls back to the active language, so callers need not know
// a valid one.
QString DesignerText(const QString& key, int language) {
  if (!IsValidLanguage(language)) language = LangDispatcher().ActiveLanguage();
  return DesignerTexts().Text(key, language);
}

QString ComponentKindName(TComponentKind kind) {
  // Indexed by the enumeration value, so the order must follow TComponentKind. The names are also
  // the base for numbering new and pasted components, as in Label1.
  static const char* names[] = {"Label",          "DBText", "DBMemo", "DBCalc",  "Variable",  "SystemVariable",
                                "Line",           "Shape",  "Image",  "DBImage", "DBBarCode", "SubReport"};
  return QLatin1String(names[static_cast<int>(kind)]);
}

// The layout passes through JSON, so layout_ shares no objects with the report's own. The text
// stays in opened_ as the last resort of BuiltInLayout.
TDesignDocument::TDesignDocument(TReport& report, std::function<std::unique_ptr<TReportLayout>()> builtIn)
    : report_(report), builtIn_(std::move(builtIn)), opened_(LayoutToJson(report.Layout())) {
  layout_ = ParseLayout(opened_, QStringLiteral("(designer)"));
}

TDesignDocument::~TDesignDocument() = default;

// --- Steps ---

void TDesignDocument::Change(const std::function<void()>& edit) {
  // One snapshot has two uses: it is what a failed edit is rolled back to, and what becomes the
  // undo step if the edit succeeds.
  QByteArray before = LayoutToJson(*layout_);
  try {
    edit();
    // Whatever is kept must load again: the file reader's rules bound every
    // value, so an edit the reader would refuse is refused here.
    ParseLayout(LayoutToJson(*layout_), DesignerText(QStringLiteral("ThisLayout")));
  } catch (const ELayoutFileError& e) {
    // The reader's refusal is passed on as EDesignError, so callers see a value the file format
    // rejects in the same way as one refused by the edit itself.
    Restore(before);
    throw EDesignError(e.Message());
  } catch (...) {
    // An edit may fail halfway, as when SetPage has already set the paper and then refuses the
    // margins. Restoring the snapshot means edits can check and assign in any order.
    Restore(before);
    throw;
  }
  // Reached only on success, so a refused edit leaves both stacks and the modified flag as they
  // were. An edit that changes nothing still records a step, which is why several callers return
  // early on an empty selection.
  undo_.push_back(std::move(before));
  // Drops the oldest step once the depth is exceeded.
  if (static_cast<int>(undo_.size()) > kUndoDepth) undo_.erase(undo_.begin());
  // The redo steps lead on from a state this edit has just left, so they no longer apply.
  redo_.clear();
  modified_ = true;
  // Listeners are told here, before the caller has adjusted selection_. Methods that change the
  // selection after Change therefore call Changed a second time.
  Changed();
}

// Replaces the whole layout with newly parsed objects, so component, band and group pointers taken
// earlier dangle afterwards. If parsing throws, the assignment does not happen and the current
// layout stays.
void TDesignDocument::Restore(const QByteArray& json) {
  layout_ = ParseLayout(json, QStringLiteral("(designer)"));
  QStringList kept;
  // The selection survives by name; names the restored layout does not have are dropped.
  for (const QString& n : selection_)
    if (layout_->FindComponent(n)) kept << n;
  selection_ = kept;
}

void TDesignDocument::Changed() {
  if (OnChanged) OnChanged();
}

void TDesignDocument::Undo() {
  if (undo_.empty()) return;
  // The current state must be written out before Restore replaces it, or there would be nothing to
  // redo to.
  redo_.push_back(LayoutToJson(*layout_));
  Restore(undo_.back());
  // Popped only after Restore, which works on a reference to this very element.
  undo_.pop_back();
  modified_ = true;
  Changed();
}

void TDesignDocument::Redo() {
  if (redo_.empty()) return;
  // No depth check is needed here. Undo and Redo move one step from one stack to the other, so
  // together the stacks never exceed the limit that Change enforces.
  undo_.push_back(LayoutToJson(*layout_));
  Restore(redo_.back());
  redo_.pop_back();
  modified_ = true;
  Changed();
}

// --- Lookups ---

TReportComponent* TDesignDocument::Component(const QString& name) const { return layout_->FindComponent(name); }

// Lookup for names that must exist. The reference points into layout_ and is good until the next
// Restore or Revert, so it should not be kept between edits.
TReportComponent& TDesignDocument::Need(const QString& name) const {
  TReportComponent* c = Component(name);
  if (!c) Refuse(QStringLiteral("NoSuchComponent"), {name});
  return *c;
}

// Drops unknown and repeated names but keeps the given order, which matters because AlignSelected
// takes the first one as its model. Building a separate list first lets callers pass selection_
// itself to prune it.
void TDesignDocument::Select(const QStringList& names) {
  QStringList kept;
  for (const QString& n : names)
    if (Component(n) && !kept.contains(n)) kept << n;
  selection_ = kept;
}

std::vector<TReportComponent*> TDesignDocument::Selected() const {
  std::vector<TReportComponent*> out;
  for (const QString& n : selection_)
    if (TReportComponent* c = Component(n)) out.push_back(c);
  return out;
}

// An empty name stands for the body. Otherwise the name must be that of a sub-report; a missing
// component and one of another kind both give null, since dynamic_cast passes null through.
TReportSection* TDesignDocument::Section(const QString& subReport) const {
  if (subReport.isEmpty()) return &layout_->Body();
  auto* sub = dynamic_cast<TReportSubReport*>(Component(subReport));
  return sub ? &sub->Report() : nullptr;
}

TReportSection& TDesignDocument::NeedSection(const QString& subReport) const {
  TReportSection* s = Section(subReport);
  if (!s) Refuse(QStringLiteral("NoSuchComponent"), {subReport});
  return *s;
}

// Header and footer bands of a group are reached through the group's name, the other kinds
// directly by kind in their section. Null means that the section, the group or the band is not
// there.
TReportBand* TDesignDocument::Band(const TBandRef& ref) const {
  TReportSection* s = Section(ref.SubReport);
  if (!s) return nullptr;
  if (ref.Kind == TBandKind::GroupHeader || ref.Kind == TBandKind::GroupFooter) {
    TReportGroup* g = s->FindGroup(ref.Group);
    if (!g) return nullptr;
    return ref.Kind == TBandKind::GroupHeader ? &g->Header() : &g->Footer();
  }
  return s->Band(ref.Kind);
}

TReportBand& TDesignDocument::NeedBand(const TBandRef& ref) const {
  TReportBand* b = Band(ref);
  if (!b) Refuse(QStringLiteral("NoSuchBand"));
  return *b;
}

// The reverse of Band. A section without an owner leaves SubReport empty, which Section reads as
// the body, so the result can be stored and resolved again after the layout objects have been
// replaced.
TBandRef TDesignDocument::RefOf(const TReportBand& band) const {
  TBandRef ref;
  ref.Kind = band.Kind();
  if (band.Section() && band.Section()->Owner()) ref.SubReport = band.Section()->Owner()->Name;
  if (band.Group()) ref.Group = band.Group()->Name;
  return ref;
}

// Takes the lowest free number, filling gaps: with Label1 and Label3 in place, the next is Label2.
// Names added to the layout later are not reserved, so the component must be added before asking
// again.
QString TDesignDocument::FreeName(const QString& base) const {
  for (int n = 1;; ++n) {
    QString name = base + QString::number(n);
    if (!Component(name)) return name;
  }
}

QStringList TDesignDocument::PipelineNames() const {
  QStringList names;
  for (TReportPipeline* p : report_.Pipelines()) names << p->UserName;
  return names;
}

// Uses the field definitions and, where there are none, the fields themselves. An empty list can
// mean an unknown pipeline, no data set or no fields known yet; the checks in SetProperty and
// CheckGroupSetup then accept a name as typed.
QStringList TDesignDocument::FieldNames(const QString& pipeline) const {
  QStringList names;
  TReportPipeline* p = report_.FindPipeline(pipeline);
  TDataSet* ds = p ? p->DataSet() : nullptr;
  if (!ds) return names;
  const TFieldDefs& defs = ds->FieldDefs();
  for (int i = 0; i < defs.Count(); ++i) names << defs.Items(i)->Name();
  if (names.isEmpty())
    for (int i = 0; i < ds->Fields().Count(); ++i) names << ds->Fields()[i]->FieldName();
  return names;
}

// A text found under CaptionKey wins over the label's own Caption; an empty lookup result falls
// back to Caption. SetProperty clears the key for this reason.
QString TDesignDocument::LabelText(const TReportLabel& label) const {
  if (!label.CaptionKey.isEmpty() && report_.TextLookup) {
    QString text = report_.TextLookup(label.CaptionKey);
    if (!text.isEmpty()) return text;
  }
  return label.Caption;
}

// Looks at the component, then its section, then outward through the sub-report holding that
// section, and returns the first pipeline named. A DBText without a pipeline, in a sub-report
// without one, thus takes that of the section around the sub-report. Empty when no level names
// one.
QString TDesignDocument::EffectivePipeline(const TReportComponent& c) const {
  if (!c.DataPipeline.isEmpty()) return c.DataPipeline;
  for (TReportSection* s = c.Band() ? c.Band()->Section() : nullptr; s;) {
    if (!s->DataPipeline.isEmpty()) return s->DataPipeline;
    TReportSubReport* owner = s->Owner();
    s = owner && owner->Band() ? owner->Band()->Section() : nullptr;
  }
  return {};
}

// Collects the groups a component may refer to: those of its own section first, then those of the
// sections around it.
QStringList TDesignDocument::GroupNames(const QString& component) const {
  QStringList names;
  std::vector<TReportSection*> sections;
  if (TReportComponent* c = Component(component))
    for (TReportSection* s = c->Band() ? c->Band()->Section() : nullptr; s;) {
      sections.push_back(s);
      TReportSubReport* owner = s->Owner();
      s = owner && owner->Band() ? owner->Band()->Section() : nullptr;
    }
  // An unknown component, or one that sits in no band, is offered the groups of the body.
  if (sections.empty()) sections.push_back(&layout_->Body());
  for (TReportSection* s : sections)
    for (const auto& g : s->Groups()) names << g->Name;
  return names;
}

// --- Components ---

TReportComponent* TDesignDocument::AddComponent(const TBandRef& ref, TComponentKind kind, double left, double top) {
  // Kept outside the edit because the name is needed after it, for the selection and the final
  // lookup.
  QString name;
  Change([&] {
    TReportBand& band = NeedBand(ref);
    std::unique_ptr<TReportComponent> c;
    switch (kind) {
      case TComponentKind::Label: {
        auto l = std::make_unique<TReportLabel>();
        l->Caption = DesignerText(QStringLiteral("NewLabel"));
        c = std::move(l);
        break;
      }
      case TComponentKind::DBText: c = std::make_unique<TReportDBText>(); break;
      case TComponentKind::DBMemo: c = std::make_unique<TReportDBMemo>(); break;
      case TComponentKind::DBCalc: c = std::make_unique<TReportDBCalc>(); break;
      case TComponentKind::Variable: c = std::make_unique<TReportVariable>(); break;
      case TComponentKind::SystemVariable: c = std::make_unique<TReportSystemVariable>(); break;
      case TComponentKind::Line: c = std::make_unique<TReportLine>(); break;
      case TComponentKind::Shape: c = std::make_unique<TReportShape>(); break;
      case TComponentKind::Image: c = std::make_unique<TReportImage>(); break;
      case TComponentKind::DBImage: c = std::make_unique<TReportDBImage>(); break;
      case TComponentKind::DBBarCode: c = std::make_unique<TReportDBBarCode>(); break;
      case TComponentKind::SubReport: {
        auto s = std::make_unique<TReportSubReport>();
        // A new sub-report starts with a detail band, so it has somewhere to put components from
        // the beginning.
        s->Report().AddBand(TBandKind::Detail, QStringLiteral("ppDetailBand")).Height = 5;
        c = std::move(s);
        break;
      }
    }
    c->Left = std::max(0.0, Snap(left));
    c->Top = std::max(0.0, Snap(top));
    switch (kind) {
      case TComponentKind::Line: c->Width = 40, c->Height = 1; break;
      case TComponentKind::Shape:
      case TComponentKind::Image:
      case TComponentKind::DBImage: c->Width = 20, c->Height = 20; break;
      case TComponentKind::DBBarCode: c->Width = 40, c->Height = 10; break;
      // A sub-report takes the full column width of the page; the other kinds start with fixed
      // sizes.
      case TComponentKind::SubReport: c->Width = layout_->Page.EffectiveColumnWidth(), c->Height = 5; break;
      default: c->Width = 30, c->Height = 5; break;
    }
    // Chosen while the component is still outside the layout, so the search sees only names
    // already in use.
    name = FreeName(ComponentKindName(kind));
    band.AddComponent(std::move(c), name);
  });
  // Set only after Change has returned, so a refused addition leaves the old selection standing.
  selection_ = QStringList{name};
  Changed();
  return Component(name);
}

void TDesignDocument::DeleteSelected() {
  if (selection_.isEmpty()) return;
  Change([&] {
    // The pointer TakeComponent gives back is dropped, which destroys the component and, for a
    // sub-report, everything in it. That is why each name is looked up anew instead of collecting
    // pointers first.
    for (const QString& n : selection_)
      // A component inside a deleted sub-report is gone already.
      if (TReportComponent* c = Component(n)) c->Band()->TakeComponent(c);
  });
  selection_.clear();
  Changed();
}

// Each component is snapped and stopped at zero by itself, so a group pushed against the edge
// closes up: lefts of 2 and 10 moved by -5 become 0 and 5, snapping aside.
void TDesignDocument::MoveSelected(double dx, double dy) {
  if (selection_.isEmpty()) return;
  Change([&] {
    for (TReportComponent* c : Selected()) {
      c->Left = std::max(0.0, Snap(c->Left + dx));
      c->Top = std::max(0.0, Snap(c->Top + dy));
    }
  });
}

void TDesignDocument::ResizeSelected(double dw, double dh) {
  if (selection_.isEmpty()) return;
  Change([&] {
    for (TReportComponent* c : Selected()) {
      c->Width = std::max(kGrid, Snap(c->Width + dw));
      // Components keep at least one grid step in both directions, except that a sub-report may
      // shrink to height zero.
      c->Height = std::max(c->Kind() == TComponentKind::SubReport ? 0.0 : kGrid, Snap(c->Height + dh));
    }
  });
}

// Sets all four values as one undo step. Unlike ResizeSelected, it lets the height of any kind go
// down to zero.
void TDesignDocument::PlaceComponent(const QString& name, double left, double top, double width, double height) {
  Change([&] {
    TReportComponent& c = Need(name);
    c.Left = std::max(0.0, Snap(left));
    c.Top = std::max(0.0, Snap(top));
    c.Width = std::max(kGrid, Snap(width));
    c.Height = std::max(0.0, Snap(height));
  });
}

void TDesignDocument::MoveToBand(const QString& name, const TBandRef& ref, double left, double top) {
  Change([&] {
    TReportComponent& c = Need(name);
    TReportBand& target = NeedBand(ref);
    // A sub-report cannot hold itself.
    for (TReportSection* s = target.Section(); s;) {
      // The walk goes outward from the target band, so a band several sub-reports deep inside the
      // component is caught too. Without this test, taking the component out of its band would
      // carry the target away with it.
      if (s->Owner() == &c) Refuse(QStringLiteral("NotIntoItself"));
      TReportSubReport* owner = s->Owner();
      s = owner && owner->Band() ? owner->Band()->Section() : nullptr;
    }
    // The component itself moves, not a copy: c and taken are the same object, owned by taken
    // until the target band receives it.
    std::unique_ptr<TReportComponent> taken = c.Band()->TakeComponent(&c);
    taken->Left = std::max(0.0, Snap(left));
    taken->Top = std::max(0.0, Snap(top));
    target.AddComponent(std::move(taken));
  });
}

void TDesignDocument::AlignSelected(TAlignEdge edge) {
  // These pointers stay good inside the edit, because Change only writes the layout out before
  // calling it. The first selected component is the model the others follow.
  std::vector<TReportComponent*> sel = Selected();
  if (sel.size() < 2) return;
  Change([&] {
    const TReportComponent& f = *sel.front();
    for (TReportComponent* c : sel) {
      switch (edge) {
        case TAlignEdge::Left: c->Left = f.Left; break;
        // With the model at left 10 and width 30, a component 12 wide lands at 10 + 30 - 12 = 28.
        // One 50 wide would land at -10 and is stopped at 0. Aligned values are not snapped, so
        // edges meet exactly even off the grid.
        case TAlignEdge::Right: c->Left = std::max(0.0, f.Left + f.Width - c->Width); break;
        case TAlignEdge::Top: c->Top = f.Top; break;
        case TAlignEdge::Bottom: c->Top = std::max(0.0, f.Top + f.Height - c->Height); break;
        case TAlignEdge::HorzCenter: c->Left = std::max(0.0, f.Left + (f.Width - c->Width) / 2); break;
        case TAlignEdge::VertCenter: c->Top = std::max(0.0, f.Top + (f.Height - c->Height) / 2); break;
        case TAlignEdge::SameWidth: c->Width = f.Width; break;
        case TAlignEdge::SameHeight: c->Height = f.Height; break;
      }
    }
  });
}

QByteArray TDesignDocument::CopySelected() const {
  std::vector<const TReportComponent*> list;
  for (TReportComponent* c : Selected()) {
    // A component inside a selected sub-report travels with it.
    bool inside = false;
    // Without this search, a component selected together with the sub-report around it would be
    // written twice: once within the sub-report and once on its own.
    for (TReportComponent* other : Selected())
      if (other != c && other->Kind() == TComponentKind::SubReport)
        ForEachComponent(static_cast<TReportSubReport*>(other)->Report(), [&](TReportComponent* x) {
          // Keeps an earlier hit and answers false once the component is found, as nothing more
          // needs looking at.
          inside = inside || x == c;
          return !inside;
        });
    if (!inside) list.push_back(c);
  }
  return ComponentsToJson(list);
}

void TDesignDocument::Paste(const QByteArray& data, const TBandRef& ref) {
  QStringList pasted;
  Change([&] {
    TReportBand& band = NeedBand(ref);
    auto list = ParseComponents(data, DesignerText(QStringLiteral("Clipboard")));
    // Names given out during this paste. The pasted components are not in the layout yet, so
    // Component cannot see them and two of them could otherwise get the same name.
    std::set<QString> taken;
    auto rename = [&](TReportComponent* c) {
      // A name that is still free is kept; only an empty or used one is replaced. With Label1 and
      // Label2 present, a pasted Label1 becomes Label3.
      if (c->Name.isEmpty() || Component(c->Name) || taken.count(c->Name)) {
        QString base = ComponentKindName(c->Kind());
        for (int n = 1;; ++n) {
          QString name = base + QString::number(n);
          if (!Component(name) && !taken.count(name)) {
            c->Name = name;
            break;
          }
        }
      }
      taken.insert(c->Name);
    };
    for (auto& c : list) {
      // True when the original still stands in this band at the same place. The copy is then
      // shifted by one grid step so that it does not cover it. This compares names, so it has to
      // come before rename.
      bool sameBand = false;
      for (const auto& existing : band.Components())
        sameBand = sameBand || (existing->Name == c->Name && existing->Left == c->Left && existing->Top == c->Top);
      if (sameBand) c->Left += kGrid, c->Top += kGrid;
      rename(c.get());
      if (c->Kind() == TComponentKind::SubReport)
        ForEachComponent(static_cast<TReportSubReport&>(*c).Report(), [&](TReportComponent* inner) {
          // Components inside a pasted sub-report need unique names too, since lookups by name
          // cover the whole layout.
          rename(inner);
          return true;
        });
    }
    // A separate pass, so the comparison above sees only what the band held before the paste. The
    // name is noted before the move empties the pointer.
    for (auto& c : list) {
      pasted << c->Name;
      band.AddComponent(std::move(c));
    }
  });
  selection_ = pasted;
  Changed();
}

// --- Properties ---

std::vector<TDesignProperty> TDesignDocument::PropertiesOf(const TReportComponent& c) {
  using T = TPropertyType;
  // The list decides more than what is shown: SetProperty refuses a key that is not in it, and its
  // casts rely on type-specific keys being listed only for their own kind. A new property needs an
  // entry here and a branch in both Property and SetProperty.
  const TComponentKind k = c.Kind();
  std::vector<TDesignProperty> p{{"Name", T::Text, {}}};
  if (k == TComponentKind::Label) p.push_back({"Caption", T::Text, {}});
  if (k == TComponentKind::SubReport) p.push_back({"DataPipeline", T::Pipeline, {}});
  if (c.IsDataAware()) {
    p.push_back({"DataPipeline", T::Pipeline, {}});
    // DBCalc is left out because the next block lists DataField for it; otherwise the key could
    // appear twice.
    if (k != TComponentKind::DBCalc) p.push_back({"DataField", T::Field, {}});
  }
  if (k == TComponentKind::DBCalc) {
    p.push_back({"DataField", T::Field, {}});
    p.push_back({"CalcType", T::Choice, kCalcTypes});
    p.push_back({"ResetGroup", T::Group, {}});
  }
  if (k == TComponentKind::Variable) {
    p.push_back({"DataType", T::Choice, kDataTypes});
    p.push_back({"OnCalc", T::Handler, {}});
    p.push_back({"CalcEvent", T::Choice, kVarEvents});
    p.push_back({"CalcGroup", T::Group, {}});
    p.push_back({"OnReset", T::Handler, {}});
    p.push_back({"ResetEvent", T::Choice, kVarEvents});
    p.push_back({"ResetGroup", T::Group, {}});
  }
  if (k == TComponentKind::SystemVariable) p.push_back({"VarType", T::Choice, kSystemVars});
  if (HasFormat(k)) {
    p.push_back({"DisplayFormat", T::Text, {}});
    p.push_back({"BlankWhenZero", T::Boolean, {}});
  }
  if (IsTextKind(c)) {
    p.push_back({"FontName", T::Text, {}});
    p.push_back({"FontSize", T::Number, {}});
    p.push_back({"Bold", T::Boolean, {}});
    p.push_back({"Italic", T::Boolean, {}});
    p.push_back({"Underline", T::Boolean, {}});
    p.push_back({"FontColor", T::Color, {}});
    p.push_back({"Alignment", T::Choice, kAlignments});
    p.push_back({"AutoSize", T::Boolean, {}});
    p.push_back({"WordWrap", T::Boolean, {}});
  }
  if (HasStretch(k)) p.push_back({"Stretch", T::Boolean, {}});
  if (k == TComponentKind::Image) p.push_back({"Picture", T::Picture, {}});
  if (k == TComponentKind::DBBarCode) {
    p.push_back({"BarWidth", T::Number, {}});
    p.push_back({"WideRatio", T::Number, {}});
  }
  if (k == TComponentKind::Line) {
    p.push_back({"Vertical", T::Boolean, {}});
    p.push_back({"Weight", T::Number, {}});
  }
  if (k == TComponentKind::Shape) {
    p.push_back({"PenWeight", T::Number, {}});
    p.push_back({"PenColor", T::Color, {}});
    p.push_back({"BrushColor", T::Color, {}});
  }
  p.push_back({"Visible", T::Boolean, {}});
  for (const char* key : {"Left", "Top", "Width", "Height"}) p.push_back({key, T::Number, {}});
  return p;
}

// Values come back as text, for editable keys in a form SetProperty can parse. Keys stored in the
// common base are answered for any kind, even where PropertiesOf does not list them, such as
// FontName of a line; the rest depend on the actual type.
QString TDesignDocument::Property(const QString& name, const QString& key) const {
  const TReportComponent& c = Need(name);
  auto* text = dynamic_cast<const TReportTextComponent*>(&c);
  const QString& K = key;
  if (K == "Name") return c.Name;
  if (K == "Left") return Number(c.Left);
  if (K == "Top") return Number(c.Top);
  if (K == "Width") return Number(c.Width);
  if (K == "Height") return Number(c.Height);
  if (K == "Visible") return Bool(c.Visible);
  if (K == "DataPipeline")
    return c.Kind() == TComponentKind::SubReport ? static_cast<const TReportSubReport&>(c).Report().DataPipeline
                                                 : c.DataPipeline;
  if (K == "DataField") return c.DataField;
  if (K == "FontName") return c.Font.Name;
  if (K == "FontSize") return Number(c.Font.Size);
  if (K == "Bold") return Bool(c.Font.Bold);
  if (K == "Italic") return Bool(c.Font.Italic);
  if (K == "Underline") return Bool(c.Font.Underline);
  if (K == "FontColor") return ColorText(c.Font.Color);
  if (K == "Alignment") return kAlignments[static_cast<int>(c.Alignment)];
  if (text && K == "AutoSize") return Bool(text->AutoSize);
  if (text && K == "WordWrap") return Bool(text->WordWrap);
  if (text && K == "DisplayFormat") return text->DisplayFormat;
  if (text && K == "BlankWhenZero") return Bool(text->BlankWhenZero);
  if (auto* l = dynamic_cast<const TReportLabel*>(&c); l && K == "Caption") return LabelText(*l);
  if (auto* d = dynamic_cast<const TReportDBCalc*>(&c)) {
    if (K == "CalcType") return kCalcTypes[d->CalcType];
    if (K == "ResetGroup") return d->ResetGroup;
  }
  if (auto* v = dynamic_cast<const TReportVariable*>(&c)) {
    if (K == "DataType") return kDataTypes[v->DataType];
    if (K == "OnCalc") return v->OnCalc;
    if (K == "OnReset") return v->OnReset;
    if (K == "CalcEvent") return kVarEvents[v->CalcType];
    if (K == "CalcGroup") return v->CalcGroup;
    if (K == "ResetEvent") return kVarEvents[v->ResetType];
    if (K == "ResetGroup") return v->ResetGroup;
  }
  if (auto* s = dynamic_cast<const TReportSystemVariable*>(&c); s && K == "VarType") return kSystemVars[s->VarType];
  if (K == "Stretch") {
    if (auto* m = dynamic_cast<const TReportDBMemo*>(&c)) return Bool(m->Stretch);
    if (auto* i = dynamic_cast<const TReportImage*>(&c)) return Bool(i->Stretch);
    if (auto* i = dynamic_cast<const TReportDBImage*>(&c)) return Bool(i->Stretch);
  }
  // Only a description such as "640 x 480", or empty without a picture. It cannot be written back;
  // LoadPicture sets the picture.
  if (auto* i = dynamic_cast<const TReportImage*>(&c); i && K == "Picture")
    return i->Picture.isNull() ? QString() : QStringLiteral("%1 x %2").arg(i->Picture.width()).arg(i->Picture.height());
  if (auto* b = dynamic_cast<const TReportDBBarCode*>(&c)) {
    if (K == "BarWidth") return Number(b->BarWidth);
    if (K == "WideRatio") return Number(b->WideRatio);
  }
  if (auto* l = dynamic_cast<const TReportLine*>(&c)) {
    if (K == "Vertical") return Bool(l->Vertical);
    if (K == "Weight") return Number(l->Weight);
  }
  if (auto* s = dynamic_cast<const TReportShape*>(&c)) {
    if (K == "PenWeight") return Number(s->PenWeight);
    if (K == "PenColor") return ColorText(s->PenColor);
    if (K == "BrushColor") return ColorText(s->BrushColor);
  }
  // Reached for an unknown key as well as for one that belongs to another kind of component.
  Refuse(QStringLiteral("NoSuchProperty"), {key});
}

void TDesignDocument::SetProperty(const QString& name, const QString& key, const QString& value) {
  const TReportComponent& before = Need(name);
  // Checked before Change, so a key the component does not have costs no snapshot. The check also
  // justifies the static_casts below: Caption, for instance, gets past it only for a label.
  bool known = false;
  for (const TDesignProperty& p : PropertiesOf(before)) known = known || p.Key == key;
  if (!known || key == "Picture") Refuse(QStringLiteral("NoSuchProperty"), {key});
  QString renamed;
  Change([&] {
    TReportComponent& c = Need(name);
    auto* text = dynamic_cast<TReportTextComponent*>(&c);
    const QString& K = key;
    // An empty name means no handler. Any other must be one the report knows, in the same letter
    // case.
    auto handler = [&](const QString& v) {
      if (!v.isEmpty() && !report_.VariableHandlerNames().contains(v)) Refuse(QStringLiteral("NoSuchHandler"), {v});
      return v;
    };
    // An empty name means no group. Otherwise the group must belong to the component's section or
    // to one around it, as GroupNames lists them.
    auto group = [&](const QString& v) {
      if (!v.isEmpty() && !GroupNames(name).contains(v)) Refuse(QStringLiteral("NoSuchGroup"), {v});
      return v;
    };
    if (K == "Name") {
      QString n = value.trimmed();
      if (n.isEmpty()) Refuse(QStringLiteral("NameEmpty"));
      // Typing the component's present name again is allowed; only another component's name counts
      // as taken.
      if (n != c.Name && Component(n)) Refuse(QStringLiteral("NameTaken"), {n});
      c.Name = n;
      renamed = n;
    } else if (K == "Left") {
      c.Left = ParseNumber(value);
    } else if (K == "Top") {
      c.Top = ParseNumber(value);
    } else if (K == "Width") {
      c.Width = ParseNumber(value);
    } else if (K == "Height") {
      c.Height = ParseNumber(value);
    } else if (K == "Visible") {
      c.Visible = ParseBool(value);
    } else if (K == "DataPipeline") {
      // An empty value is accepted and clears the setting, after which EffectivePipeline looks to
      // the sections around.
      QString v = value.trimmed();
      if (!v.isEmpty() && !report_.FindPipeline(v)) Refuse(QStringLiteral("NoSuchPipeline"), {v});
      // The layout names pipelines by their user names only.
      if (TReportPipeline* p = report_.FindPipeline(v)) v = p->UserName;
      // For a sub-report the pipeline belongs to the section inside it, where its components find
      // it through EffectivePipeline.
      if (c.Kind() == TComponentKind::SubReport)
        static_cast<TReportSubReport&>(c).Report().DataPipeline = v;
      else
        c.DataPipeline = v;
    } else if (K == "DataField") {
      QString v = value.trimmed();
      // Checks against the pipeline actually in force, which may be inherited, rather than only
      // the component's own setting.
      QStringList fields = FieldNames(EffectivePipeline(c));
      // A pipeline whose fields are not known yet (its query not opened)
      // takes the name as typed.
      if (!v.isEmpty() && !fields.isEmpty() && !fields.contains(v)) {
        auto it = std::find_if(fields.begin(), fields.end(),
                               [&](const QString& f) { return f.compare(v, Qt::CaseInsensitive) == 0; });
        if (it == fields.end()) Refuse(QStringLiteral("NoSuchField"), {v, EffectivePipeline(c)});
        // Stores the pipeline's own spelling: "city" typed for a field called "City" is kept as
        // "City".
        v = *it;
      }
      c.DataField = v;
    } else if (K == "FontName") {
      if (value.trimmed().isEmpty()) Refuse(QStringLiteral("NameEmpty"));
      c.Font.Name = value.trimmed();
    } else if (K == "FontSize") {
      c.Font.Size = ParseNumber(value, 1);
    } else if (K == "Bold") {
      c.Font.Bold = ParseBool(value);
    } else if (K == "Italic") {
      c.Font.Italic = ParseBool(value);
    } else if (K == "Underline") {
      c.Font.Underline = ParseBool(value);
    } else if (K == "FontColor") {
      c.Font.Color = ParseColor(value);
    } else if (K == "Alignment") {
      c.Alignment = static_cast<TTextAlign>(ParseChoice(kAlignments, value));
    } else if (text && K == "AutoSize") {
      text->AutoSize = ParseBool(value);
    } else if (text && K == "WordWrap") {
      text->WordWrap = ParseBool(value);
    } else if (text && K == "DisplayFormat") {
      text->DisplayFormat = value;
    } else if (text && K == "BlankWhenZero") {
      text->BlankWhenZero = ParseBool(value);
    } else if (K == "Caption") {
      auto& l = static_cast<TReportLabel&>(c);
      l.Caption = value;
      // A caption typed here is the label's own; the built-in text key
      // would otherwise print over it.
      l.CaptionKey.clear();
    } else if (K == "CalcType") {
      static_cast<TReportDBCalc&>(c).CalcType = static_cast<TDBCalcType>(ParseChoice(kCalcTypes, value));
    } else if (K == "ResetGroup" && c.Kind() == TComponentKind::DBCalc) {
      static_cast<TReportDBCalc&>(c).ResetGroup = group(value.trimmed());
    } else if (auto* v = dynamic_cast<TReportVariable*>(&c)) {
      if (K == "DataType") v->DataType = static_cast<TVarDataType>(ParseChoice(kDataTypes, value));
      if (K == "OnCalc") v->OnCalc = handler(value.trimmed());
      if (K == "OnReset") v->OnReset = handler(value.trimmed());
      if (K == "CalcEvent") v->CalcType = static_cast<TVarEventType>(ParseChoice(kVarEvents, value));
      if (K == "CalcGroup") v->CalcGroup = group(value.trimmed());
      if (K == "ResetEvent") v->ResetType = static_cast<TVarEventType>(ParseChoice(kVarEvents, value));
      if (K == "ResetGroup") v->ResetGroup = group(value.trimmed());
    } else if (K == "VarType") {
      static_cast<TReportSystemVariable&>(c).VarType = static_cast<TSystemVarType>(ParseChoice(kSystemVars, value));
    } else if (K == "Stretch") {
      bool b = ParseBool(value);
      if (auto* m = dynamic_cast<TReportDBMemo*>(&c)) m->Stretch = b;
      if (auto* i = dynamic_cast<TReportImage*>(&c)) i->Stretch = b;
      if (auto* i = dynamic_cast<TReportDBImage*>(&c)) i->Stretch = b;
    } else if (K == "BarWidth") {
      static_cast<TReportDBBarCode&>(c).BarWidth = ParseNumber(value, 0.05);
    } else if (K == "WideRatio") {
      // The lower limit is itself allowed: 2 is taken, 1.9 is refused.
      static_cast<TReportDBBarCode&>(c).WideRatio = ParseNumber(value, 2);
    } else if (K == "Vertical") {
      static_cast<TReportLine&>(c).Vertical = ParseBool(value);
    } else if (K == "Weight") {
      static_cast<TReportLine&>(c).Weight = ParseNumber(value);
    } else if (K == "PenWeight") {
      static_cast<TReportShape&>(c).PenWeight = ParseNumber(value);
    } else if (K == "PenColor") {
      static_cast<TReportShape&>(c).PenColor = ParseColor(value);
    } else if (K == "BrushColor") {
      static_cast<TReportShape&>(c).BrushColor = ParseColor(value);
    }
  });
  // The selection still holds the old name, which no longer finds anything, and Changed has
  // already run once in that state. The name is replaced and listeners are told again.
  if (!renamed.isEmpty() && renamed != name) {
    for (QString& s : selection_)
      if (s == name) s = renamed;
    Changed();
  }
}

// Reading and decoding are finished before Change starts, so a file that cannot be used leaves
// neither an undo step nor a half-made edit.
void TDesignDocument::LoadPicture(const QString& name, const QString& fileName) {
  if (Need(name).Kind() != TComponentKind::Image) Refuse(QStringLiteral("NoSuchProperty"), {QStringLiteral("Picture")});
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly)) Refuse(QStringLiteral("PictureUnreadable"), {fileName, file.errorString()});
  if (file.size() > kMaxPictureFileBytes) Refuse(QStringLiteral("PictureTooLarge"), {fileName});
  // Asks for one byte more than allowed. A file that grew since the size test, or whose size was
  // not reported truly, then shows up as too long without being read in full.
  QByteArray data = file.read(kMaxPictureFileBytes + 1);
  if (data.size() > kMaxPictureFileBytes) Refuse(QStringLiteral("PictureTooLarge"), {fileName});
  QImage picture;
  QString reason;
  if (!DecodeBoundedPicture(data, picture, &reason)) Refuse(QStringLiteral("PictureUnreadable"), {fileName, reason});
  Change([&] { static_cast<TReportImage&>(Need(name)).Picture = picture; });
}

// --- Bands and groups ---

namespace {

// The bands that AddBand and RemoveBand may touch. The other kinds are refused there; group
// headers and footers come with AddGroup.
bool IsOptionalBand(TBandKind kind) {
  return kind == TBandKind::Title || kind == TBandKind::Summary || kind == TBandKind::ColumnHeader ||
         kind == TBandKind::ColumnFooter;
}

// Has a name for each kind IsOptionalBand accepts, so AddBand does not reach the default. Extend
// both functions together.
QString BandBaseName(TBandKind kind) {
  switch (kind) {
    case TBandKind::Title: return QStringLiteral("ppTitleBand");
    case TBandKind::Summary: return QStringLiteral("ppSummaryBand");
    case TBandKind::ColumnHeader: return QStringLiteral("ppColumnHeaderBand");
    case TBandKind::ColumnFooter: return QStringLiteral("ppColumnFooterBand");
    default: return QStringLiteral("ppBand");
  }
}

}  // namespace

void TDesignDocument::AddBand(const QString& subReport, TBandKind kind) {
  if (!IsOptionalBand(kind)) Refuse(QStringLiteral("BandNotOptional"));
  Change([&] {
    TReportSection& s = NeedSection(subReport);
    if (s.Band(kind)) Refuse(QStringLiteral("BandExists"));
    s.AddBand(kind, BandBaseName(kind) + QString::number(layout_->AllBands().size() + 1)).Height = 10;
  });
}

void TDesignDocument::RemoveBand(const QString& subReport, TBandKind kind) {
  if (!IsOptionalBand(kind)) Refuse(QStringLiteral("BandNotOptional"));
  Change([&] {
    TReportSection& s = NeedSection(subReport);
    if (!s.Band(kind)) Refuse(QStringLiteral("NoSuchBand"));
    s.RemoveBand(kind);
  });
  // Filters the selection through itself to drop names that went with the band. The Changed inside
  // Change still ran with the old selection, hence the second call.
  Select(selection_);
  Changed();
}

// Works for group headers and footers too, through the group name in ref. Components in the band
// are left where they are.
void TDesignDocument::SetBandHeight(const TBandRef& ref, double height) {
  Change([&] { NeedBand(ref).Height = std::max(0.0, Snap(height)); });
}

namespace {

// Checks the setup and also completes it in place. With a field "City" in the pipeline, a break
// field of " city " and an empty name become "City" for both. An empty field list means the fields
// are not known, and the break field is accepted as typed.
void CheckGroupSetup(const TDesignDocument& doc, const TReportSection& section, const QString& pipeline,
                     TDesignDocument::TGroupSetup& setup, const QString& oldName) {
  setup.BreakField = setup.BreakField.trimmed();
  setup.Name = setup.Name.trimmed();
  if (setup.BreakField.isEmpty()) Refuse(QStringLiteral("GroupNeedsField"));
  QStringList fields = doc.FieldNames(pipeline);
  if (!fields.isEmpty()) {
    auto it = std::find_if(fields.begin(), fields.end(),
                           [&](const QString& f) { return f.compare(setup.BreakField, Qt::CaseInsensitive) == 0; });
    if (it == fields.end()) Refuse(QStringLiteral("NoSuchField"), {setup.BreakField, pipeline});
    setup.BreakField = *it;
  }
  if (setup.Name.isEmpty()) setup.Name = setup.BreakField;
  // A group being changed may keep its own name. AddGroup passes an empty oldName, so there any
  // name already in the section is refused.
  if (setup.Name != oldName && section.FindGroup(setup.Name)) Refuse(QStringLiteral("GroupTaken"), {setup.Name});
}

void ApplyGroupSetup(TReportGroup& g, const TDesignDocument::TGroupSetup& setup) {
  g.Name = setup.Name;
  g.BreakField = setup.BreakField;
  g.KeepTogether = setup.KeepTogether;
  g.NewPage = setup.NewPage;
  g.ResetPageNo = setup.ResetPageNo;
}

}  // namespace

void TDesignDocument::AddGroup(const QString& subReport, const TGroupSetup& given) {
  Change([&] {
    TReportSection& s = NeedSection(subReport);
    // Copied because the check rewrites the setup, while the caller's is const.
    TGroupSetup setup = given;
    CheckGroupSetup(*this, s, s.DataPipeline, setup, {});
    TReportGroup& g = s.AddGroup(setup.Name, setup.BreakField);
    ApplyGroupSetup(g, setup);
    g.Header().Height = 6;
    g.Footer().Height = 6;
  });
}

void TDesignDocument::ChangeGroup(const QString& subReport, const QString& group, const TGroupSetup& given) {
  Change([&] {
    TReportSection& s = NeedSection(subReport);
    TReportGroup* g = s.FindGroup(group);
    if (!g) Refuse(QStringLiteral("NoSuchGroup"), {group});
    TGroupSetup setup = given;
    // A group with a break pipeline of its own is checked against that one; otherwise the
    // section's pipeline applies.
    CheckGroupSetup(*this, s, g->BreakPipeline.isEmpty() ? s.DataPipeline : g->BreakPipeline, setup, group);
    ApplyGroupSetup(*g, setup);
    // Totals and variables that reset or calculate with the group follow
    // its new name.
    if (setup.Name != group)
      for (TReportComponent* c : layout_->AllComponents()) {
        if (auto* d = dynamic_cast<TReportDBCalc*>(c); d && d->ResetGroup == group) d->ResetGroup = setup.Name;
        if (auto* v = dynamic_cast<TReportVariable*>(c)) {
          if (v->CalcGroup == group) v->CalcGroup = setup.Name;
          if (v->ResetGroup == group) v->ResetGroup = setup.Name;
        }
      }
  });
}

void TDesignDocument::RemoveGroup(const QString& subReport, const QString& group) {
  Change([&] {
    TReportSection& s = NeedSection(subReport);
    TReportGroup* g = s.FindGroup(group);
    if (!g) Refuse(QStringLiteral("NoSuchGroup"), {group});
    s.RemoveGroup(g);
  });
  // Components in the group's header and footer may have gone with it, so their names are dropped
  // from the selection.
  Select(selection_);
  Changed();
}

void TDesignDocument::MoveGroup(const QString& subReport, const QString& group, int index) {
  Change([&] {
    TReportSection& s = NeedSection(subReport);
    TReportGroup* g = s.FindGroup(group);
    if (!g) Refuse(QStringLiteral("NoSuchGroup"), {group});
    s.MoveGroup(g, index);
  });
}

// --- Page ---

void TDesignDocument::SetPage(const TPageChange& page) {
  Change([&] {
    // Assigns directly and checks along the way; a refusal further down relies on Change to put
    // the former page back.
    TPageSetup& p = layout_->Page;
    if (page.Paper.compare(QLatin1String("Custom"), Qt::CaseInsensitive) == 0) {
      // Written as a negated comparison so that NaN is refused along with zero and negative sizes.
      // The margin test below does the same.
      if (!(page.Width > 0) || !(page.Height > 0)) Refuse(QStringLiteral("PaperSizeInvalid"));
      p.SetCustomPaper(page.Width, page.Height);
    } else if (!p.SetPaper(page.Paper)) {
      Refuse(QStringLiteral("NoSuchPaper"), {page.Paper});
    }
    p.Orientation = page.Orientation;
    for (double m : {page.MarginLeft, page.MarginTop, page.MarginRight, page.MarginBottom})
      if (!(m >= 0)) Refuse(QStringLiteral("MarginsTooLarge"));
    p.MarginLeft = page.MarginLeft;
    p.MarginTop = page.MarginTop;
    p.MarginRight = page.MarginRight;
    p.MarginBottom = page.MarginBottom;
    // Compared after paper and orientation are set, so the new page size counts. Some room must be
    // left: on a page 210 wide, margins of 105 and 105 are refused.
    if (p.MarginLeft + p.MarginRight >= p.PageWidth() || p.MarginTop + p.MarginBottom >= p.PageHeight())
      Refuse(QStringLiteral("MarginsTooLarge"));
    if (page.Columns < 1 || page.Columns > 20) Refuse(QStringLiteral("ColumnsInvalid"));
    // With an unchanged count, positions and width set earlier are kept.
    if (page.Columns != p.Columns) {
      p.Columns = page.Columns;
      // Positions set for another number of columns no longer fit.
      p.ColumnPositions.clear();
      p.ColumnWidth = 0;
    }
  });
}

// --- Files ---

void TDesignDocument::Save() {
  const QString fileName = report_.TemplateFileName;
  if (fileName.isEmpty()) Refuse(QStringLiteral("NoTemplateFile"));
  const QString folder = QFileInfo(fileName).absolutePath();
  // mkpath also succeeds when the folder is already there.
  if (!QDir().mkpath(folder))
    throw EReportError(FormatMessage(DesignerText(QStringLiteral("FolderNotMade")), {folder}).toStdU16String());
  // The order matters: the file is written first, and only then does the report take the layout.
  // If writing throws, the report keeps its former layout and the document stays marked as
  // modified. Handing over a copy keeps later edits out of the report.
  std::unique_ptr<TReportLayout> saved = CopyLayout(*layout_);
  WriteLayoutFile(*saved, fileName);
  report_.SetLayout(std::move(saved));
  modified_ = false;
  Changed();
}

// Prefers the supplied factory. Without one, or when it returns null, the layout falls back to the
// one the report had when this document was created.
std::unique_ptr<TReportLayout> TDesignDocument::BuiltInLayout() const {
  if (builtIn_)
    if (auto l = builtIn_()) return l;
  return ParseLayout(opened_, QStringLiteral("(designer)"));
}

void TDesignDocument::Revert() {
  // Carries the reader's message out of the edit. Throwing it inside would make Change roll back,
  // and the built-in layout would not be put in place.
  QString error;
  Change([&] {
    const QString& fileName = report_.TemplateFileName;
    if (!fileName.isEmpty() && QFileInfo(fileName).isFile()) {
      try {
        layout_ = ReadLayoutFile(fileName);
        // Leaves only the lambda; Change then goes on to validate and record the step, so a revert
        // can itself be undone.
        return;
      } catch (const ELayoutFileError& e) {
        error = QString::fromStdU16String(e.Message());
      }
    }
    layout_ = BuiltInLayout();
  });
  Select(selection_);
  Changed();
  // Thrown last, when the built-in layout is in place and listeners have been told. A caller that
  // catches this must therefore treat the revert as done.
  if (!error.isEmpty()) throw ELayoutFileError(error.toStdU16String());
}

void TDesignDocument::Preview(QWidget* parent) {
  // Declared before the preview window, so the window is destroyed before the report gets its own
  // layout back. exec blocks until the window closes, which keeps the lent copy in place all that
  // time.
  TLayoutSwap swap(report_, CopyLayout(*layout_));
  TfmReportPreview preview(report_, parent);
  preview.exec();
}

std::unique_ptr<TPageModel> TDesignDocument::Generate() {
  // Generates from the edited state, saved or not. The result is produced before the swap is
  // undone at the end of the scope.
  TLayoutSwap swap(report_, CopyLayout(*layout_));
  return report_.Generate();
}
