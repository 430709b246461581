#include "platform/report/generator.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

#include "platform/data/db_types.h"
#include "platform/data/fields.h"
#include "platform/lang/si_custom_lang.h"
#include "platform/report/code39.h"
#include "platform/report/display_format.h"
#include "platform/report/picture_limits.h"
#include "platform/report/report_texts.h"
#include "platform/report/text_metrics.h"
#include "platform/rtl/datetime.h"

namespace {

constexpr double kEps = 1e-6;
// A layout is a file users write: a band of no height printed many times a
// record would put every band on one page, and the progress and its cancel
// run only between pages. So a page takes at most this many items before
// the next band goes to a new page, and progress runs every so many bands
// inside a page too.
constexpr size_t kMaxPageItems = 20000;
constexpr int kBandsPerProgress = 500;

// A band as generated: its items relative to the band's top left corner.
struct TBandOut {
  double Height = 0;
  std::vector<TDrawItem> Items;
  bool FullWidth = false;
  bool MainDetail = false;  // a detail band of the report itself
};

// Bands held back while a group is kept together.
struct TBlock;
struct TBlockEntry {
  std::unique_ptr<TBandOut> band;
  std::unique_ptr<TBlock> block;
  bool pageBreak = false;
  bool resetPageNo = false;
};
struct TBlock {
  std::vector<TBlockEntry> entries;
  double Height() const {
    double h = 0;
    for (const TBlockEntry& e : entries) h += e.band ? e.band->Height : e.block ? e.block->Height() : 0;
    return h;
  }
  bool HasBreak() const {
    for (const TBlockEntry& e : entries)
      if (e.pageBreak || (e.block && e.block->HasBreak())) return true;
    return false;
  }
  const TBandOut* FirstBand() const {
    for (const TBlockEntry& e : entries) {
      if (e.band) return e.band.get();
      if (e.block)
        if (const TBandOut* b = e.block->FirstBand()) return b;
    }
    return nullptr;
  }
};

struct TSectionRun {
  TReportSection* section = nullptr;
  bool main = false;
  TReportPipeline* pipeline = nullptr;
  std::vector<TReportDBCalc*> calcs;
  std::vector<TReportVariable*> variables;
  std::vector<Variant> keys;
};

bool SameGroupName(const QString& name, const TReportSection& s, size_t g) {
  if (name.isEmpty()) return g == 0;
  return s.Groups()[g]->Name.compare(name, Qt::CaseInsensitive) == 0;
}

}  // namespace

struct TReportGenerator::Impl {
  Impl(TReport& r, TPageModel& m, const TPageProgress& p, bool release)
      : report(r), model(m), progress(p), releasePages(release), layout(r.Layout()), page(layout.Page) {}

  TReport& report;
  TPageModel& model;
  TPageProgress progress;
  bool releasePages = false;
  // Pages of the final pass whose texts took the first pass's page count.
  std::vector<int> countedPages;
  TReportLayout& layout;
  TPageSetup page;
  TDateTime printTime;
  bool finalPass = true;
  std::vector<int> firstPassCounts;  // page count of each page's run, from the first pass
  std::map<const TReportComponent*, QString> lastText;

  // --- Pager state ---
  TPageModel* out = nullptr;
  TReportPage* pg = nullptr;
  int pageIndex = -1;
  int pageNo = 0;
  int bandsSinceProgress = 0;
  bool pendingReset = false;
  double y = 0, colTop = 0, flowBottom = 0;
  int column = 0;
  bool colStarted = false;
  bool colContent = false;
  bool pageContent = false;
  double top = 0, bottom = 0, headerH = 0, footerH = 0, colHeaderH = 0, colFooterH = 0;
  std::vector<std::unique_ptr<TBlock>> keep;
  size_t heldItems = 0;  // items of the bands keep holds
  bool spilled = false;  // the kept groups print as they come (Spill)

  // ---------------------------------------------------------------- events
  void Fire(const QString& handler, TReportBand* sender) {
    if (handler.isEmpty()) return;
    if (const TReportHandler* h = report.FindHandler(handler)) (*h)(sender);
  }
  void ResetVariable(TReportVariable& v) {
    v.SetValue(Variant(0.0));
    if (v.OnReset.isEmpty()) return;
    if (const TVariableHandler* h = report.FindVariableHandler(v.OnReset)) {
      Variant value = v.Value;
      (*h)(&v, value);
      v.SetValue(value);
    }
  }
  void CalcVariable(TReportVariable& v) {
    if (v.OnCalc.isEmpty()) return;
    if (const TVariableHandler* h = report.FindVariableHandler(v.OnCalc)) {
      Variant value = v.Value;
      (*h)(&v, value);
      v.SetValue(value);
    }
  }

  // ----------------------------------------------------------------- pager
  double Limit() const { return bottom - footerH - colFooterH; }

  void ResetPager() {
    pg = nullptr;
    pageIndex = -1;
    pageNo = 0;
    pendingReset = false;
    column = 0;
    colStarted = colContent = pageContent = false;
    keep.clear();
    heldItems = 0;
    spilled = false;
    lastText.clear();
    top = page.MarginTop;
    bottom = page.PageHeight() - page.MarginBottom;
    auto designHeight = [&](TBandKind k) {
      TReportBand* b = layout.Body().Band(k);
      return b && b->Visible ? b->Height : 0.0;
    };
    headerH = designHeight(TBandKind::PageHeader);
    footerH = designHeight(TBandKind::PageFooter);
    colHeaderH = designHeight(TBandKind::ColumnHeader);
    colFooterH = designHeight(TBandKind::ColumnFooter);
  }

  void EnsurePage() {
    if (!pg) StartPage();
  }

  void StartPage() {
    out->Pages.emplace_back();
    pageIndex = static_cast<int>(out->Pages.size()) - 1;
    pg = &out->Pages.back();
    pg->Width = page.PageWidth();
    pg->Height = page.PageHeight();
    pageNo = pendingReset ? 1 : pageNo + 1;
    pendingReset = false;
    pg->PageNo = pageNo;
    report.pageNo_ = pageNo;
    report.absolutePageNo_ = pageIndex + 1;
    y = flowBottom = top;
    column = 0;
    colStarted = colContent = pageContent = false;
    // A repeated value prints again at the top of a page.
    lastText.clear();
    if (TReportBand* b = layout.Body().Band(TBandKind::PageHeader)) {
      if (auto o = MakeBand(*b, nullptr)) {
        Put(*o, page.MarginLeft, y);
        y += o->Height;
      }
      Fire(b->AfterPrint, b);
    }
    flowBottom = y;
  }

  void EndPage() {
    if (!pg) return;
    EndColumn();
    if (TReportBand* b = layout.Body().Band(TBandKind::PageFooter)) {
      if (auto o = MakeBand(*b, nullptr)) Put(*o, page.MarginLeft, bottom - std::max(o->Height, footerH));
      Fire(b->AfterPrint, b);
    }
    int done = pageIndex;
    pg = nullptr;
    PageDone(done);
  }

  void PageDone(int index) {
    bandsSinceProgress = 0;
    if (progress && !progress(*out, finalPass ? index : -1))
      throw EReportCancelled(ToU16(ReportText(QStringLiteral("Cancelled"), report.Language())));
    // Nothing places items on a page once it has ended.
    if (!finalPass || releasePages) std::vector<TDrawItem>().swap(out->Pages[static_cast<size_t>(index)].Items);
  }

  void StartColumn() {
    if (column == 0)
      colTop = y;
    else
      y = colTop;
    report.currentColumn_ = column + 1;
    report.detailsInColumn_ = 0;
    colStarted = true;
    colContent = false;
    if (TReportBand* b = layout.Body().Band(TBandKind::ColumnHeader)) {
      if (auto o = MakeBand(*b, nullptr)) {
        Put(*o, page.ColumnLeft(column), y);
        y += o->Height;
      }
      Fire(b->AfterPrint, b);
    }
  }

  void EndColumn() {
    if (!colStarted) return;
    if (TReportBand* b = layout.Body().Band(TBandKind::ColumnFooter)) {
      if (auto o = MakeBand(*b, nullptr)) {
        double at = b->AlignToBottom ? Limit() : y;
        Put(*o, page.ColumnLeft(column), at);
        y = at + o->Height;
      }
      Fire(b->AfterPrint, b);
    }
    flowBottom = std::max(flowBottom, y);
    colStarted = false;
    // Handlers read the bands the ending column held.
    Fire(layout.EndColumn, nullptr);
  }

  void Break() {
    if (column + 1 < std::max(1, page.Columns)) {
      EndColumn();
      ++column;
      StartColumn();
    } else {
      EndPage();
      StartPage();
      StartColumn();
    }
  }

  void Put(TBandOut& b, double x, double atY) {
    for (TDrawItem& item : b.Items) {
      item.Rect.translate(x, atY);
      if (item.PageDependent) {
        ResolvePageText(item, pg->PageNo, KnownCount(pageIndex));
        if (finalPass && releasePages && (countedPages.empty() || countedPages.back() != pageIndex))
          countedPages.push_back(pageIndex);
      }
      pg->Items.push_back(std::move(item));
    }
    b.Items.clear();
  }

  int KnownCount(int index) const {
    if (index >= 0 && index < static_cast<int>(firstPassCounts.size()))
      return firstPassCounts[static_cast<size_t>(index)];
    return 0;
  }

  void ResolvePageText(TDrawItem& item, int no, int count) {
    QString n = QString::number(no), c = count > 0 ? QString::number(count) : QString();
    switch (item.PageVar) {
      case vtPageNo: item.Text = n; break;
      case vtPageCount: item.Text = c; break;
      case vtPageNoDesc:
        item.Text = FormatMessage(ReportText(QStringLiteral("PageNoDesc"), report.Language()), {n, c});
        break;
      default: break;
    }
  }

  // Whether the band's items would take the page past its bound.
  bool Crowded(const TBandOut& b) const { return pg && pg->Items.size() + b.Items.size() > kMaxPageItems; }

  void PlaceNow(TBandOut& b) {
    EnsurePage();
    if (b.FullWidth) {
      if (colStarted || column > 0) {
        EndColumn();
        y = std::max(flowBottom, y);
        column = 0;
      }
      if ((y + b.Height > Limit() + kEps || Crowded(b)) && pageContent) {
        EndPage();
        StartPage();
      }
      Put(b, page.MarginLeft, y);
      y += b.Height;
      flowBottom = std::max(flowBottom, y);
    } else {
      if (!colStarted) StartColumn();
      if (Crowded(b) && pageContent) {
        EndPage();
        StartPage();
        StartColumn();
      } else if (y + b.Height > Limit() + kEps && colContent) {
        Break();
      }
      Put(b, page.ColumnLeft(column), y);
      y += b.Height;
      colContent = true;
      if (b.MainDetail) ++report.detailsInColumn_;
    }
    pageContent = true;
  }

  bool Buffering() const { return !keep.empty() && !spilled; }

  // A group that holds more than a page's items cannot be kept on one page:
  // what is held prints now, in order, and the rest as it comes, so the
  // memory a group takes stays bounded too.
  void Spill() {
    spilled = true;
    heldItems = 0;
    for (auto& k : keep) {
      TBlock held;
      held.entries.swap(k->entries);
      PlaceBlock(held);
    }
  }

  void Place(std::unique_ptr<TBandOut> b) {
    // Progress, and a cancel, inside a page: the index -1 names no page.
    if (++bandsSinceProgress >= kBandsPerProgress) {
      bandsSinceProgress = 0;
      if (progress && !progress(*out, -1))
        throw EReportCancelled(ToU16(ReportText(QStringLiteral("Cancelled"), report.Language())));
    }
    if (Buffering()) {
      heldItems += b->Items.size();
      keep.back()->entries.push_back({std::move(b), nullptr, false, false});
      if (heldItems > kMaxPageItems) Spill();
      return;
    }
    PlaceNow(*b);
  }

  // Before a report's detail band runs its events: a band that will not
  // fit moves to the next column or page first, so its handlers see where
  // it prints.
  void EnsureRoom(double height) {
    if (Buffering()) return;
    EnsurePage();
    if (!colStarted) StartColumn();
    if (y + height > Limit() + kEps && colContent) Break();
  }

  void BreakPage(bool reset) {
    if (Buffering()) {
      keep.back()->entries.push_back({nullptr, nullptr, true, reset});
      return;
    }
    DoBreakPage(reset);
  }

  void DoBreakPage(bool reset) {
    if (pg && pageContent) EndPage();
    pendingReset = pendingReset || reset;
  }

  void BeginKeep() { keep.push_back(std::make_unique<TBlock>()); }

  void EndKeep() {
    std::unique_ptr<TBlock> b = std::move(keep.back());
    keep.pop_back();
    if (Buffering())
      keep.back()->entries.push_back({nullptr, std::move(b), false, false});
    else
      PlaceBlock(*b);
    if (keep.empty()) {
      spilled = false;
      heldItems = 0;
    }
  }

  void PlaceBlock(TBlock& b) {
    const TBandOut* first = b.FirstBand();
    if (first && !b.HasBreak()) {
      EnsurePage();
      double h = b.Height();
      if (first->FullWidth) {
        double fresh = Limit() - (top + headerH);
        if (y + h > Limit() + kEps && h <= fresh + kEps && pageContent) {
          EndPage();
          StartPage();
        }
      } else {
        if (!colStarted) StartColumn();
        double fresh = Limit() - (top + headerH + colHeaderH);
        if (y + h > Limit() + kEps && h <= fresh + kEps && colContent) Break();
      }
    }
    for (TBlockEntry& e : b.entries) {
      if (e.band)
        PlaceNow(*e.band);
      else if (e.block)
        PlaceBlock(*e.block);
      else if (e.pageBreak)
        DoBreakPage(e.resetPageNo);
    }
  }

  void FinishPager() {
    while (Buffering()) EndKeep();
    if (pg) EndPage();
    // Page counts of each run of page numbers, now that all are known.
    std::vector<TReportPage>& pages = out->Pages;
    size_t i = 0;
    while (i < pages.size()) {
      size_t j = i + 1;
      while (j < pages.size() && pages[j].PageNo != 1) ++j;
      for (size_t k = i; k < j; ++k) {
        pages[k].PageCount = static_cast<int>(j - i);
        for (TDrawItem& item : pages[k].Items)
          if (item.PageDependent) ResolvePageText(item, pages[k].PageNo, pages[k].PageCount);
      }
      i = j;
    }
    for (int k : countedPages)
      if (pages[static_cast<size_t>(k)].PageCount != KnownCount(k)) throw EReportPagesChanged();
  }

  // ----------------------------------------------------------- components
  TReportPipeline* PipelineOf(const TReportComponent& c, TSectionRun* r) {
    if (c.DataPipeline.isEmpty()) return r ? r->pipeline : nullptr;
    return report.FindPipeline(c.DataPipeline);
  }

  TField* FieldOf(const TReportComponent& c, TSectionRun* r) {
    TReportPipeline* p = PipelineOf(c, r);
    return p ? p->CurrentField(c.DataField) : nullptr;
  }

  static TDrawItem TextItem(const TReportTextComponent& c, double dy) {
    TDrawItem it;
    it.Kind = TDrawKind::Text;
    it.Rect = QRectF(c.Left, c.Top + dy, c.Width, c.Height);
    it.Font = c.Font;
    it.Alignment = c.Alignment;
    it.WordWrap = c.WordWrap;
    it.Component = c.Name;
    it.Format = c.DisplayFormat;
    it.BlankWhenZero = c.BlankWhenZero;
    return it;
  }

  static void AutoSize(TDrawItem& it) {
    double w = TextWidthMm(it.Font, it.Text);
    double right = it.Rect.right(), centre = it.Rect.center().x();
    if (it.Alignment == TTextAlign::Right)
      it.Rect.setLeft(right - w);
    else if (it.Alignment == TTextAlign::Center)
      it.Rect = QRectF(centre - w / 2, it.Rect.top(), w, it.Rect.height());
    else
      it.Rect.setWidth(w);
  }

  // The drawn items of one component; growth is how much a stretching
  // memo needs beyond its design height.
  void MakeItems(TReportComponent& c, double dy, TSectionRun* r, std::vector<TDrawItem>& items, double& growth) {
    growth = 0;
    switch (c.Kind()) {
      case TComponentKind::Label: {
        auto& l = static_cast<TReportLabel&>(c);
        TDrawItem it = TextItem(l, dy);
        it.Text = !l.CaptionKey.isEmpty() && report.TextLookup ? report.TextLookup(l.CaptionKey) : l.Caption;
        if (l.AutoSize) AutoSize(it);
        items.push_back(std::move(it));
        break;
      }
      case TComponentKind::DBText: {
        auto& t = static_cast<TReportDBText&>(c);
        TField* f = FieldOf(t, r);
        Variant v = f ? f->AsVariant() : Variant::Null();
        TDrawItem it = TextItem(t, dy);
        it.Text = FormatReportValue(v, t.DisplayFormat, t.BlankWhenZero, f);
        if (t.SuppressRepeatedValues) {
          auto last = lastText.find(&t);
          bool repeated = last != lastText.end() && last->second == it.Text;
          lastText[&t] = it.Text;
          if (repeated) it.Text.clear();
        }
        if (f && (v.IsNumeric() || v.Type() == VarType::Date)) it.Value = v;
        // Printed by the field's own format.
        if (t.DisplayFormat.isEmpty() && f) it.Format = f->DisplayFormat();
        if (t.AutoSize) AutoSize(it);
        items.push_back(std::move(it));
        break;
      }
      case TComponentKind::DBMemo: {
        auto& m = static_cast<TReportDBMemo&>(c);
        TField* f = FieldOf(m, r);
        TDrawItem it = TextItem(m, dy);
        it.Text = f ? f->AsString() : QString();
        it.Text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        it.WordWrap = true;
        if (m.Stretch) {
          double need = TextHeightMm(m.Font, it.Text, m.Width, true);
          if (need > m.Height) {
            growth = need - m.Height;
            it.Rect.setHeight(need);
          }
        }
        items.push_back(std::move(it));
        break;
      }
      case TComponentKind::DBCalc: {
        auto& k = static_cast<TReportDBCalc&>(c);
        TDrawItem it = TextItem(k, dy);
        it.Value = Variant(k.Value);
        it.Text = FormatReportValue(it.Value, k.DisplayFormat, k.BlankWhenZero);
        if (k.AutoSize) AutoSize(it);
        items.push_back(std::move(it));
        break;
      }
      case TComponentKind::Variable: {
        auto& v = static_cast<TReportVariable&>(c);
        TDrawItem it = TextItem(v, dy);
        it.Value = Variant(v.AsDouble());
        it.Text = FormatReportValue(v.Value, v.DisplayFormat, v.BlankWhenZero);
        if (v.AutoSize) AutoSize(it);
        items.push_back(std::move(it));
        break;
      }
      case TComponentKind::SystemVariable: {
        auto& s = static_cast<TReportSystemVariable&>(c);
        TDrawItem it = TextItem(s, dy);
        switch (s.VarType) {
          case vtPrintDateTime:
            it.Text = FormatDateTime(
                s.DisplayFormat.isEmpty() ? QStringLiteral("yyyy-mm-dd hh:nn:ss") : s.DisplayFormat, printTime);
            break;
          case vtPrintDate:
            it.Text =
                FormatDateTime(s.DisplayFormat.isEmpty() ? QStringLiteral("yyyy-mm-dd") : s.DisplayFormat, printTime);
            break;
          case vtPrintTime:
            it.Text =
                FormatDateTime(s.DisplayFormat.isEmpty() ? QStringLiteral("hh:nn:ss") : s.DisplayFormat, printTime);
            break;
          default:
            it.PageDependent = true;
            it.PageVar = s.VarType;
            break;
        }
        items.push_back(std::move(it));
        break;
      }
      case TComponentKind::Line: {
        auto& l = static_cast<TReportLine&>(c);
        TDrawItem it;
        it.Kind = TDrawKind::Line;
        it.Rect = QRectF(l.Left, l.Top + dy, l.Width, l.Height);
        it.Vertical = l.Vertical;
        it.PenWeight = l.Weight;
        it.PenColor = l.Font.Color;
        it.Component = l.Name;
        items.push_back(std::move(it));
        break;
      }
      case TComponentKind::Shape: {
        auto& s = static_cast<TReportShape&>(c);
        TDrawItem it;
        it.Kind = TDrawKind::Rect;
        it.Rect = QRectF(s.Left, s.Top + dy, s.Width, s.Height);
        it.PenWeight = s.PenWeight;
        it.PenColor = s.PenColor;
        it.BrushColor = s.BrushColor;
        it.Component = s.Name;
        items.push_back(std::move(it));
        break;
      }
      case TComponentKind::Image: {
        auto& im = static_cast<TReportImage&>(c);
        if (im.Picture.isNull()) break;
        TDrawItem it;
        it.Kind = TDrawKind::Picture;
        it.Rect = QRectF(im.Left, im.Top + dy, im.Width, im.Height);
        it.Picture = im.Picture;
        it.Stretch = im.Stretch;
        it.Component = im.Name;
        items.push_back(std::move(it));
        break;
      }
      case TComponentKind::DBImage: {
        auto& im = static_cast<TReportDBImage&>(c);
        TField* f = FieldOf(im, r);
        if (!f || f->IsNull()) break;
        Variant v = f->AsVariant();
        if (v.Type() != VarType::Bytes) break;
        const Variant::Bytes& bytes = v.AsBytes();
        QImage picture;
        if (!DecodeBoundedPicture(
                QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())), picture))
          break;  // a damaged or oversized picture prints as none
        TDrawItem it;
        it.Kind = TDrawKind::Picture;
        it.Rect = QRectF(im.Left, im.Top + dy, im.Width, im.Height);
        it.Picture = picture;
        it.Stretch = im.Stretch;
        it.Component = im.Name;
        items.push_back(std::move(it));
        break;
      }
      case TComponentKind::DBBarCode: {
        auto& b = static_cast<TReportDBBarCode&>(c);
        TField* f = FieldOf(b, r);
        QString code = f ? f->AsString().trimmed() : QString();
        auto bars = Code39Bars(code, b.BarWidth, b.WideRatio);
        if (!bars) break;  // empty, or a character Code 39 has not
        double total = 0;
        for (double w : *bars) total += w;
        double x = b.Left;
        if (b.Alignment == TTextAlign::Right)
          x = b.Left + b.Width - total;
        else if (b.Alignment == TTextAlign::Center)
          x = b.Left + (b.Width - total) / 2;
        TDrawItem it;
        it.Kind = TDrawKind::BarCode;
        it.Rect = QRectF(x, b.Top + dy, total, b.Height);
        it.Bars = std::move(*bars);
        it.BarColor = b.BarColor;
        it.Component = b.Name;
        it.Value = Variant(ToU16(code));
        items.push_back(std::move(it));
        break;
      }
      case TComponentKind::SubReport: break;
    }
  }

  // One stretch of a band between sub-reports: the components whose top
  // lies in [from, to), moved up to the stretch's top. A stretching memo
  // pushes down what lies below it.
  std::unique_ptr<TBandOut> MakeSegment(TReportBand& band, TSectionRun* r, double from, double to, bool last) {
    auto o = std::make_unique<TBandOut>();
    struct Grow {
      double bottom, growth;
    };
    std::vector<Grow> grows;
    std::vector<std::pair<double, size_t>> firstItemOf;  // component top, first item index
    for (const auto& cp : band.Components()) {
      TReportComponent& c = *cp;
      if (!c.Visible || c.Kind() == TComponentKind::SubReport) continue;
      if (c.Top < from - kEps || (!last && c.Top >= to - kEps)) continue;
      size_t start = o->Items.size();
      double growth = 0;
      MakeItems(c, -from, r, o->Items, growth);
      firstItemOf.push_back({c.Top, start});
      if (growth > 0) grows.push_back({c.Top + c.Height, growth});
    }
    double maxGrowth = 0;
    for (size_t k = 0; k < firstItemOf.size(); ++k) {
      double shift = 0;
      for (const Grow& g : grows)
        if (firstItemOf[k].first >= g.bottom - kEps) shift = std::max(shift, g.growth);
      size_t end = k + 1 < firstItemOf.size() ? firstItemOf[k + 1].second : o->Items.size();
      for (size_t i = firstItemOf[k].second; i < end; ++i) o->Items[i].Rect.translate(0, shift);
    }
    for (const Grow& g : grows) maxGrowth = std::max(maxGrowth, g.growth);
    o->Height = std::max(0.0, to - from) + maxGrowth;
    return o;
  }

  // A band without sub-reports, events run; null when it is hidden.
  std::unique_ptr<TBandOut> MakeBand(TReportBand& band, TSectionRun* r) {
    Fire(band.BeforePrint, &band);
    if (!band.Visible) return nullptr;
    Fire(band.BeforeGenerate, &band);
    return MakeSegment(band, r, 0, band.Height, true);
  }

  static bool FullWidthKind(TBandKind k) { return k == TBandKind::Title || k == TBandKind::Summary; }

  void PrintBand(TReportBand& band, TSectionRun& r, bool mainDetail = false) {
    Fire(band.BeforePrint, &band);
    if (!band.Visible) return;
    Fire(band.BeforeGenerate, &band);
    std::vector<TReportSubReport*> subs;
    for (const auto& c : band.Components())
      if (c->Visible && c->Kind() == TComponentKind::SubReport) subs.push_back(static_cast<TReportSubReport*>(c.get()));
    std::stable_sort(subs.begin(), subs.end(), [](auto* a, auto* b) { return a->Top < b->Top; });
    bool fullWidth = r.main && FullWidthKind(band.Kind());
    double from = 0;
    bool first = true;
    auto emitSegment = [&](double a, double b, bool last) {
      auto o = MakeSegment(band, &r, a, b, last);
      if (o->Height <= kEps && o->Items.empty()) return;
      o->FullWidth = fullWidth;
      o->MainDetail = mainDetail && first;
      first = false;
      Place(std::move(o));
    };
    for (TReportSubReport* s : subs) {
      emitSegment(from, std::max(from, s->Top), false);
      RunSection(s->Report(), false);
      from = std::max(from, s->Top + s->Height);
    }
    emitSegment(from, std::max(from, band.Height), true);
    Fire(band.AfterPrint, &band);
  }

  void PrintDetail(TReportBand& band, TSectionRun& r) {
    // Handlers may change the count while the record prints.
    for (int copy = 0; copy < band.BandsPerRecord; ++copy) {
      if (r.main) EnsureRoom(band.Height);
      PrintBand(band, r, r.main);
    }
  }

  // -------------------------------------------------------------- sections
  void Collect(TSectionRun& r) {
    for (TReportBand* b : r.section->AllBands())
      for (const auto& c : b->Components()) {
        if (c->Kind() == TComponentKind::DBCalc) r.calcs.push_back(static_cast<TReportDBCalc*>(c.get()));
        if (c->Kind() == TComponentKind::Variable) r.variables.push_back(static_cast<TReportVariable*>(c.get()));
      }
  }

  bool SkipMaster(TReportPipeline* p) {
    for (TReportPipeline* q : report.Pipelines())
      if (q->MasterPipeline == p && q->SkipWhenNoRecords && !q->Links.empty() && !q->HasRecord()) return true;
    return false;
  }

  bool FirstRecord(TSectionRun& r) {
    if (!r.pipeline->First()) return false;
    while (SkipMaster(r.pipeline))
      if (!r.pipeline->Next()) return false;
    return true;
  }

  bool NextRecord(TSectionRun& r) {
    do {
      if (!r.pipeline->Next()) return false;
    } while (SkipMaster(r.pipeline));
    return true;
  }

  Variant GroupValue(TSectionRun& r, size_t g) {
    const TReportGroup& grp = *r.section->Groups()[g];
    TReportPipeline* p = grp.BreakPipeline.isEmpty() ? r.pipeline : report.FindPipeline(grp.BreakPipeline);
    return p ? p->FieldValue(grp.BreakField) : Variant::Null();
  }

  // The first group whose value differs from the open one: of the record
  // the pipeline stands on, or of the values given.
  size_t ChangedGroup(TSectionRun& r, const std::vector<Variant>* values = nullptr) {
    size_t n = r.section->Groups().size();
    for (size_t g = 0; g < n; ++g)
      if (CompareLinkValues(values ? (*values)[g] : GroupValue(r, g), r.keys[g], true, ctASCII) != 0) return g;
    return n;
  }

  // Where the groups break on stored fields of the section's own dataset
  // and nothing but that dataset decides which record comes next, the next
  // record's group values can be read where they lie; the fields to read,
  // or none when the section must step there and back. Stepping costs:
  // every detail table linked to the dataset follows each move.
  std::vector<TField*> LookAheadFields(TSectionRun& r) {
    TReportPipeline* p = r.pipeline;
    TDataSet* ds = p->DataSet();
    if (!ds || !ds->Active() || p->CurrentRecordOnly || (p->MasterPipeline && !p->Links.empty())) return {};
    for (TReportPipeline* q : report.Pipelines())
      if (q->MasterPipeline == p && q->SkipWhenNoRecords && !q->Links.empty()) return {};
    std::vector<TField*> fields;
    for (const auto& grp : r.section->Groups()) {
      if (!grp->BreakPipeline.isEmpty() && report.FindPipeline(grp->BreakPipeline) != p) return {};
      // Calculated and lookup fields may read other datasets, which stand
      // where the current record put them.
      TField* f = ds->FindField(grp->BreakField);
      if (!f || f->FieldKind() != fkData) return {};
      fields.push_back(f);
    }
    return fields;
  }

  // Reads the group values of the record after the current one without
  // moving: true and the values when there is one, false at the last
  // record, nothing when the dataset cannot tell without moving.
  std::optional<bool> LookAhead(TSectionRun& r, const std::vector<TField*>& fields, std::vector<Variant>& values) {
    TDataSet* ds = r.pipeline->DataSet();
    if (!ds->Active() || ds->IsEmpty() || ds->State() != dsBrowse) return std::nullopt;
    bool current = true, found = false;
    TDataSet::TVisitEnd end = ds->VisitRecords(
        ds->GetBookmark(), true,
        [&](const TBookmark&) {
          if (current) {
            current = false;
            return true;
          }
          values.clear();
          for (TField* f : fields) values.push_back(f->AsVariant());
          found = true;
          return false;
        },
        false);
    if (end == TDataSet::TVisitEnd::NoStart) return std::nullopt;
    return found;
  }

  void OpenGroup(TSectionRun& r, size_t g) {
    TReportGroup& grp = *r.section->Groups()[g];
    r.keys[g] = GroupValue(r, g);
    for (TReportDBCalc* c : r.calcs)
      if (!c->ResetGroup.isEmpty() && SameGroupName(c->ResetGroup, *r.section, g)) c->Value = 0;
    for (TReportVariable* v : r.variables)
      if (v->ResetType == veGroupBeforeHeader && SameGroupName(v->ResetGroup, *r.section, g)) ResetVariable(*v);
    if (grp.KeepTogether) BeginKeep();
    PrintBand(grp.Header(), r);
    for (TReportVariable* v : r.variables)
      if (v->ResetType == veGroupStart && SameGroupName(v->ResetGroup, *r.section, g)) ResetVariable(*v);
  }

  void CloseGroup(TSectionRun& r, size_t g) {
    TReportGroup& grp = *r.section->Groups()[g];
    for (TReportVariable* v : r.variables)
      if (v->CalcType == veGroupBeforeFooter && SameGroupName(v->CalcGroup, *r.section, g)) CalcVariable(*v);
    PrintBand(grp.Footer(), r);
    for (TReportVariable* v : r.variables)
      if (v->CalcType == veGroupEnd && SameGroupName(v->CalcGroup, *r.section, g)) CalcVariable(*v);
    if (grp.KeepTogether) EndKeep();
  }

  void Traverse(TSectionRun& r) {
    for (TReportDBCalc* c : r.calcs) {
      if (c->CalcType == dcCount) {
        if (c->DataField.isEmpty()) {
          c->Value += 1;
          continue;
        }
      }
      TReportPipeline* p = PipelineOf(*c, &r);
      Variant v = p ? p->FieldValue(c->DataField) : Variant::Null();
      if (c->CalcType == dcCount) {
        if (!v.IsNullOrEmpty()) c->Value += 1;
      } else if (v.IsNumeric()) {
        c->Value += v.AsDouble();
      }
    }
    for (TReportVariable* v : r.variables)
      if (v->CalcType == veTraversal) CalcVariable(*v);
  }

  void RunSection(TReportSection& s, bool main) {
    TSectionRun r;
    r.section = &s;
    r.main = main;
    Collect(r);
    for (TReportDBCalc* c : r.calcs) c->Value = 0;
    for (TReportVariable* v : r.variables)
      if (v->ResetType == veReportStart) ResetVariable(*v);
    for (TReportVariable* v : r.variables)
      if (v->CalcType == veReportStart) CalcVariable(*v);

    TReportBand* title = s.Band(TBandKind::Title);
    TReportBand* detail = s.Band(TBandKind::Detail);
    TReportBand* summary = s.Band(TBandKind::Summary);
    if (s.DataPipeline.isEmpty()) {
      // A report without data prints its bands once.
      if (main) EnsurePage();
      if (title) PrintBand(*title, r);
      if (detail) PrintDetail(*detail, r);
      if (summary) PrintBand(*summary, r);
      return;
    }
    r.pipeline = report.FindPipeline(s.DataPipeline);
    if (!r.pipeline || !FirstRecord(r)) {
      if (s.NoDataBehavior == ndBlankReport) {
        if (main) EnsurePage();
        if (title) PrintBand(*title, r);
        if (summary) PrintBand(*summary, r);
      }
      return;
    }
    if (title) PrintBand(*title, r);
    const size_t n = s.Groups().size();
    r.keys.assign(n, Variant());
    const std::vector<TField*> aheadFields = n > 0 ? LookAheadFields(r) : std::vector<TField*>{};
    std::vector<Variant> aheadValues;
    size_t level = 0;
    for (;;) {
      for (size_t g = level; g < n; ++g) OpenGroup(r, g);
      Traverse(r);
      if (detail) PrintDetail(*detail, r);
      // Footers print while the pipeline stands on the group's last record:
      // the next record's values say whether a group ends here, read in
      // place when they can be, else by stepping there and back.
      std::optional<bool> ahead;
      if (!aheadFields.empty()) ahead = LookAhead(r, aheadFields, aheadValues);
      const bool moved = !ahead;
      TBookmark here, there;
      bool more;
      size_t brk;
      if (moved) {
        here = r.pipeline->Mark();
        more = NextRecord(r);
        brk = more ? ChangedGroup(r) : 0;
      } else {
        more = *ahead;
        brk = more ? ChangedGroup(r, &aheadValues) : 0;
      }
      if (more && brk >= n) {
        if (moved || NextRecord(r)) {
          level = n;
          continue;
        }
        // The record looked at is gone: the groups end here.
        more = false;
        brk = 0;
      }
      if (moved) {
        if (more) there = r.pipeline->Mark();
        r.pipeline->Restore(here);
      }
      bool newPage = false, reset = false;
      for (size_t g = n; g-- > brk;) {
        CloseGroup(r, g);
        const TReportGroup& grp = *s.Groups()[g];
        if (grp.NewPage) {
          newPage = true;
          reset = reset || grp.ResetPageNo;
        }
      }
      if (!more) break;
      if (newPage) BreakPage(reset);
      if (moved)
        r.pipeline->Restore(there);
      else if (!NextRecord(r))
        break;
      // A repeated value prints again under a new group.
      lastText.clear();
      level = brk;
    }
    if (summary) PrintBand(*summary, r);
  }

  // ------------------------------------------------------------------ run
  void Run() {
    struct RunningScope {
      TReport& r;
      std::vector<TReportPipeline*> begun;
      ~RunningScope() {
        for (auto it = begun.rbegin(); it != begun.rend(); ++it) {
          try {
            (*it)->EndReport();
          } catch (...) {
          }
        }
        r.running_ = false;
        r.secondPass_ = false;
      }
    } scope{report, {}};
    report.running_ = true;
    report.secondPass_ = false;
    printTime = report.PrintTime ? *report.PrintTime : Now();
    for (TReportPipeline* p : report.Pipelines()) {
      p->BeginReport();
      scope.begun.push_back(p);
    }
    Fire(layout.BeforePrint, nullptr);
    const int passes = layout.Settings.TwoPass ? 2 : 1;
    for (int pass = 1; pass <= passes; ++pass) {
      report.secondPass_ = pass == 2;
      if (pass == 2) Fire(layout.StartSecondPass, nullptr);
      finalPass = pass == passes;
      TPageModel scratch;
      out = finalPass ? &model : &scratch;
      out->Pages.clear();
      countedPages.clear();
      out->DocumentName = layout.Settings.DocumentName;
      ResetPager();
      RunSection(layout.Body(), true);
      FinishPager();
      if (!finalPass) {
        firstPassCounts.clear();
        for (const TReportPage& p : scratch.Pages) firstPassCounts.push_back(p.PageCount);
      }
    }
  }
};

TReportGenerator::TReportGenerator(TReport& report, TPageModel& model, const TPageProgress& progress,
                                   bool releasePages)
    : impl_(std::make_unique<Impl>(report, model, progress, releasePages)) {}
TReportGenerator::~TReportGenerator() = default;
void TReportGenerator::Run() { impl_->Run(); }
