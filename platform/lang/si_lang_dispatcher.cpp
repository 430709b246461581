/*
 * Keeps the active language and passes a switch on to the bound components, then to the listeners.
 * Components are held by bare pointer between Bind and Unbind; listeners are held by number until
 * their TLangSubscription is reset or destroyed. Either set can change during a switch, so both
 * loops run over a copy and look each entry up again before calling it. A subscription points back
 * to its dispatcher, which must therefore outlive it.
 */
#include "platform/lang/si_lang_dispatcher.h"

#include <algorithm>
#include <exception>

#include "platform/lang/si_custom_lang.h"

TLangSubscription::TLangSubscription(TLangSubscription&& o) noexcept
    : dispatcher_(o.dispatcher_), id_(o.id_) {
  // The emptied source no longer unsubscribes the id in its destructor.
  o.dispatcher_ = nullptr;
}

TLangSubscription& TLangSubscription::operator=(TLangSubscription&& o) noexcept {
  if (this != &o) {
    // Ends the subscription held so far; otherwise its listener would stay registered with nothing
    // left to remove it.
    Reset();
    dispatcher_ = o.dispatcher_;
    id_ = o.id_;
    o.dispatcher_ = nullptr;
  }
  return *this;
}

void TLangSubscription::Reset() {
  if (dispatcher_) dispatcher_->Unsubscribe(id_);
  dispatcher_ = nullptr;
}

TsiLangDispatcher::~TsiLangDispatcher() = default;

bool TsiLangDispatcher::SetActiveLanguage(int language) {
  if (!IsValidLanguage(language)) return false;
  // Set before the calls, since components ask for the active language while they translate.
  active_ = language;
  std::exception_ptr first;
  // Handlers may open or close forms; walk a copy and skip any component
  // that has gone in the meantime.
  const std::vector<TsiCustomLang*> langs = langs_;
  for (TsiCustomLang* lang : langs) {
    if (std::find(langs_.begin(), langs_.end(), lang) == langs_.end()) continue;
    try {
      lang->LanguageChanged();
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  }
  std::vector<int> ids;
  for (const auto& [id, listener] : listeners_) ids.push_back(id);
  for (int id : ids) {
    auto it = listeners_.find(id);
    if (it == listeners_.end()) continue;
    TLanguageListener listener = it->second;  // a listener may unsubscribe itself
    try {
      listener(language);
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  }
  // The new language stays in force even when this throws; of several exceptions only the first is
  // raised.
  if (first) std::rethrow_exception(first);
  return true;
}

QString TsiLangDispatcher::LanguageName(int language) {
  switch (language) {
    case langTraditional: return QStringLiteral("Traditional Chinese");
    case langSimplified: return QStringLiteral("Simplified Chinese");
    default: return QStringLiteral("English");
  }
}

TLangSubscription TsiLangDispatcher::Subscribe(TLanguageListener listener) {
  const int id = nextId_++;
  listeners_.emplace(id, std::move(listener));
  return TLangSubscription(this, id);
}

void TsiLangDispatcher::Bind(TsiCustomLang* lang) { langs_.push_back(lang); }

void TsiLangDispatcher::Unbind(TsiCustomLang* lang) {
  langs_.erase(std::remove(langs_.begin(), langs_.end(), lang), langs_.end());
  // Other components' GetText reads the shared table through this pointer, so it must not outlast
  // the component.
  if (shared_ == lang) shared_ = nullptr;
}

TsiLangDispatcher& LangDispatcher() {
  static TsiLangDispatcher dispatcher;
  return dispatcher;
}
