#include "platform/report/page_model.h"

#include <algorithm>
#include <cmath>

QString TTextLine::Joined() const {
  QStringList parts;
  for (const TDrawItem* i : Items) parts << i->Text;
  return parts.join(QLatin1Char(' '));
}

std::vector<TTextLine> TPageModel::Lines(const TReportPage& page) {
  std::vector<const TDrawItem*> texts;
  for (const TDrawItem& i : page.Items)
    if (i.Kind == TDrawKind::Text && !i.Text.trimmed().isEmpty()) texts.push_back(&i);
  std::stable_sort(texts.begin(), texts.end(),
                   [](const TDrawItem* a, const TDrawItem* b) { return a->Rect.top() < b->Rect.top(); });
  // Items whose tops lie within a quarter of a millimetre share a line.
  std::vector<TTextLine> lines;
  for (const TDrawItem* i : texts) {
    if (lines.empty() || i->Rect.top() - lines.back().Top > 0.25) lines.push_back({i->Rect.top(), {}});
    lines.back().Items.push_back(i);
  }
  for (TTextLine& l : lines)
    std::stable_sort(l.Items.begin(), l.Items.end(),
                     [](const TDrawItem* a, const TDrawItem* b) { return a->Rect.left() < b->Rect.left(); });
  return lines;
}

QStringList TPageModel::LineTexts(int page) const {
  QStringList out;
  for (const TTextLine& l : Lines(Pages.at(static_cast<size_t>(page)))) out << l.Joined();
  return out;
}

std::vector<const TDrawItem*> TPageModel::ItemsOf(int page, const QString& component) const {
  std::vector<const TDrawItem*> out;
  for (const TDrawItem& i : Pages.at(static_cast<size_t>(page)).Items)
    if (i.Component == component) out.push_back(&i);
  return out;
}
