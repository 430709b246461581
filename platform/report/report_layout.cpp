#include "platform/report/report_layout.h"

#include <algorithm>

#include "platform/rtl/exception.h"

TReportComponent::~TReportComponent() = default;

bool TReportComponent::IsDataAware() const {
  switch (kind_) {
    case TComponentKind::DBText:
    case TComponentKind::DBMemo:
    case TComponentKind::DBCalc:
    case TComponentKind::DBImage:
    case TComponentKind::DBBarCode: return true;
    default: return false;
  }
}

bool TReportComponent::IsText() const {
  switch (kind_) {
    case TComponentKind::Label:
    case TComponentKind::DBText:
    case TComponentKind::DBMemo:
    case TComponentKind::DBCalc:
    case TComponentKind::Variable:
    case TComponentKind::SystemVariable: return true;
    default: return false;
  }
}

void TReportVariable::SetValue(const Variant& v) {
  if (v.IsNullOrEmpty()) {
    Value = DataType == dtCurrency ? Variant(Currency()) : Variant(0.0);
    return;
  }
  // A currency variable holds ten-thousandths, as the money type does.
  Value = DataType == dtCurrency ? Variant(Currency::FromDouble(v.AsDouble())) : Variant(v.AsDouble());
}

double TReportVariable::AsDouble() const { return Value.IsNullOrEmpty() ? 0.0 : Value.AsDouble(); }

TReportSubReport::TReportSubReport()
    : TReportComponent(TComponentKind::SubReport), report_(std::make_unique<TReportSection>(this)) {}
TReportSubReport::~TReportSubReport() = default;

TReportBand::~TReportBand() = default;

TReportComponent* TReportBand::AddComponent(std::unique_ptr<TReportComponent> component, const QString& name) {
  if (!name.isEmpty()) component->Name = name;
  component->band_ = this;
  components_.push_back(std::move(component));
  return components_.back().get();
}

std::unique_ptr<TReportComponent> TReportBand::TakeComponent(const TReportComponent* component) {
  auto it = std::find_if(components_.begin(), components_.end(), [&](const auto& c) { return c.get() == component; });
  if (it == components_.end()) return nullptr;
  std::unique_ptr<TReportComponent> taken = std::move(*it);
  components_.erase(it);
  taken->band_ = nullptr;
  return taken;
}

TReportGroup::TReportGroup(TReportSection* section)
    : header_(TBandKind::GroupHeader, section), footer_(TBandKind::GroupFooter, section) {
  header_.group_ = this;
  footer_.group_ = this;
}
TReportGroup::~TReportGroup() = default;

TReportSection::~TReportSection() = default;

namespace {
int BandOrder(TBandKind kind) {
  switch (kind) {
    case TBandKind::Title: return 0;
    case TBandKind::PageHeader: return 1;
    case TBandKind::ColumnHeader: return 2;
    case TBandKind::Detail: return 3;
    case TBandKind::ColumnFooter: return 4;
    case TBandKind::Summary: return 5;
    case TBandKind::PageFooter: return 6;
    default: return -1;
  }
}
}  // namespace

TReportBand& TReportSection::AddBand(TBandKind kind, const QString& name) {
  if (BandOrder(kind) < 0) throw Exception(u"A group band belongs to its group");
  if (TReportBand* b = Band(kind)) {
    if (!name.isEmpty()) b->Name = name;
    return *b;
  }
  auto band = std::make_unique<TReportBand>(kind, this);
  band->Name = name;
  auto at =
      std::find_if(bands_.begin(), bands_.end(), [&](const auto& b) { return BandOrder(b->Kind()) > BandOrder(kind); });
  return **bands_.insert(at, std::move(band));
}

TReportBand* TReportSection::Band(TBandKind kind) const {
  for (const auto& b : bands_)
    if (b->Kind() == kind) return b.get();
  return nullptr;
}

void TReportSection::RemoveBand(TBandKind kind) {
  std::erase_if(bands_, [&](const auto& b) { return b->Kind() == kind; });
}

TReportGroup& TReportSection::AddGroup(const QString& name, const QString& breakField) {
  auto g = std::make_unique<TReportGroup>(this);
  g->Name = name;
  g->BreakField = breakField;
  groups_.push_back(std::move(g));
  return *groups_.back();
}

TReportGroup* TReportSection::FindGroup(const QString& name) const {
  for (const auto& g : groups_)
    if (g->Name.compare(name, Qt::CaseInsensitive) == 0) return g.get();
  return nullptr;
}

void TReportSection::RemoveGroup(const TReportGroup* group) {
  std::erase_if(groups_, [&](const auto& g) { return g.get() == group; });
}

void TReportSection::MoveGroup(const TReportGroup* group, int index) {
  auto it = std::find_if(groups_.begin(), groups_.end(), [&](const auto& g) { return g.get() == group; });
  if (it == groups_.end()) return;
  std::unique_ptr<TReportGroup> moved = std::move(*it);
  groups_.erase(it);
  index = std::clamp(index, 0, static_cast<int>(groups_.size()));
  groups_.insert(groups_.begin() + index, std::move(moved));
}

std::vector<TReportBand*> TReportSection::AllBands() const {
  std::vector<TReportBand*> out;
  auto add = [&](TBandKind k) {
    if (TReportBand* b = Band(k)) out.push_back(b);
  };
  add(TBandKind::Title);
  add(TBandKind::PageHeader);
  add(TBandKind::ColumnHeader);
  for (const auto& g : groups_) out.push_back(&g->Header());
  add(TBandKind::Detail);
  for (auto it = groups_.rbegin(); it != groups_.rend(); ++it) out.push_back(&(*it)->Footer());
  add(TBandKind::ColumnFooter);
  add(TBandKind::Summary);
  add(TBandKind::PageFooter);
  return out;
}

bool TPageSetup::SetPaper(const QString& name) {
  struct Paper {
    const char* name;
    double w, h;
  };
  static const Paper papers[] = {{"Letter", 215.9, 279.4}, {"A4", 210, 297}, {"A5", 148, 210}, {"LE", 215.9, 355.6}};
  for (const Paper& p : papers)
    if (name.compare(QLatin1String(p.name), Qt::CaseInsensitive) == 0) {
      PaperName = QLatin1String(p.name);
      PaperWidth = p.w;
      PaperHeight = p.h;
      return true;
    }
  return false;
}

void TPageSetup::SetCustomPaper(double width, double height) {
  PaperName = QStringLiteral("Custom");
  PaperWidth = width;
  PaperHeight = height;
}

double TPageSetup::PageWidth() const { return Orientation == TOrientation::Landscape ? PaperHeight : PaperWidth; }

double TPageSetup::PageHeight() const { return Orientation == TOrientation::Landscape ? PaperWidth : PaperHeight; }

double TPageSetup::EffectiveColumnWidth() const {
  if (ColumnWidth > 0) return ColumnWidth;
  int n = std::max(1, Columns);
  return (PageWidth() - MarginLeft - MarginRight) / n;
}

double TPageSetup::ColumnLeft(int column) const {
  if (column >= 0 && column < static_cast<int>(ColumnPositions.size()))
    return ColumnPositions[static_cast<size_t>(column)];
  return MarginLeft + column * EffectiveColumnWidth();
}

bool ForEachComponent(const TReportSection& section, const std::function<bool(TReportComponent*)>& visit) {
  for (TReportBand* band : section.AllBands())
    for (const auto& c : band->Components()) {
      if (!visit(c.get())) return false;
      if (c->Kind() == TComponentKind::SubReport &&
          !ForEachComponent(static_cast<const TReportSubReport&>(*c).Report(), visit))
        return false;
    }
  return true;
}

TReportComponent* TReportLayout::FindComponent(const QString& name) const {
  TReportComponent* found = nullptr;
  ForEachComponent(body_, [&](TReportComponent* c) {
    if (c->Name.compare(name, Qt::CaseInsensitive) == 0) {
      found = c;
      return false;
    }
    return true;
  });
  return found;
}

std::vector<TReportComponent*> TReportLayout::AllComponents() const {
  std::vector<TReportComponent*> out;
  ForEachComponent(body_, [&](TReportComponent* c) {
    out.push_back(c);
    return true;
  });
  return out;
}

std::vector<TReportBand*> TReportLayout::AllBands() const {
  std::vector<TReportBand*> out;
  std::function<void(const TReportSection&)> walk = [&](const TReportSection& s) {
    for (TReportBand* b : s.AllBands()) {
      out.push_back(b);
      for (const auto& c : b->Components())
        if (c->Kind() == TComponentKind::SubReport) walk(static_cast<const TReportSubReport&>(*c).Report());
    }
  };
  walk(body_);
  return out;
}
