#include "platform/report/report.h"

#include <algorithm>

#include "platform/lang/si_lang_dispatcher.h"
#include "platform/report/generator.h"
#include "platform/report/layout_file.h"

TReport::TReport() : layout_(std::make_unique<TReportLayout>()) {}
TReport::~TReport() = default;

void TReport::SetLayout(std::unique_ptr<TReportLayout> layout) {
  if (running_) throw EReportError(u"The layout cannot change while the report runs");
  if (layout) layout_ = std::move(layout);
}

std::unique_ptr<TReportLayout> TReport::ExchangeLayout(std::unique_ptr<TReportLayout> layout) {
  if (running_) throw EReportError(u"The layout cannot change while the report runs");
  if (!layout) throw EReportError(u"A report needs a layout");
  std::swap(layout_, layout);
  return layout;
}

void TReport::AddPipeline(TReportPipeline* pipeline) {
  if (pipeline && std::find(pipelines_.begin(), pipelines_.end(), pipeline) == pipelines_.end())
    pipelines_.push_back(pipeline);
}

void TReport::RemovePipeline(TReportPipeline* pipeline) { std::erase(pipelines_, pipeline); }

TReportPipeline* TReport::FindPipeline(const QString& name) const {
  for (TReportPipeline* p : pipelines_)
    if (p->UserName.compare(name, Qt::CaseInsensitive) == 0) return p;
  for (TReportPipeline* p : pipelines_)
    if (!p->Name.isEmpty() && p->Name.compare(name, Qt::CaseInsensitive) == 0) return p;
  return nullptr;
}

void TReport::RegisterHandler(const QString& name, TReportHandler handler) { handlers_[name] = std::move(handler); }

void TReport::RegisterVariableHandler(const QString& name, TVariableHandler handler) {
  variableHandlers_[name] = std::move(handler);
}

const TReportHandler* TReport::FindHandler(const QString& name) const {
  auto it = handlers_.find(name);
  return it != handlers_.end() && it->second ? &it->second : nullptr;
}

const TVariableHandler* TReport::FindVariableHandler(const QString& name) const {
  auto it = variableHandlers_.find(name);
  return it != variableHandlers_.end() && it->second ? &it->second : nullptr;
}

QStringList TReport::HandlerNames() const {
  QStringList names;
  for (const auto& [name, handler] : handlers_)
    if (handler) names << name;
  return names;
}

QStringList TReport::VariableHandlerNames() const {
  QStringList names;
  for (const auto& [name, handler] : variableHandlers_)
    if (handler) names << name;
  return names;
}

std::unique_ptr<TPageModel> TReport::Generate(const TPageProgress& progress, bool releasePages) {
  if (running_) throw EReportError(u"The report is already running");
  auto model = std::make_unique<TPageModel>();
  TReportGenerator(*this, *model, progress, releasePages).Run();
  return model;
}

int TReport::Language() const {
  int l = layout_->Settings.Language;
  return IsValidLanguage(l) ? l : LangDispatcher().ActiveLanguage();
}

void TReport::LoadFromFile() {
  // The whole file is read into a new layout first: a damaged one leaves
  // the current layout as it was.
  SetLayout(ReadLayoutFile(TemplateFileName));
}

void TReport::SaveToFile() const { WriteLayoutFile(*layout_, TemplateFileName); }
