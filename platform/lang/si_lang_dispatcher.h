#pragma once

#include <functional>
#include <map>
#include <vector>

#include <QString>

#include "platform/lang/text_table.h"

class TsiCustomLang;
class TsiLangDispatcher;

// Ends a dispatcher subscription when it goes out of scope.
class TLangSubscription {
 public:
  TLangSubscription() = default;
  TLangSubscription(TsiLangDispatcher* dispatcher, int id) : dispatcher_(dispatcher), id_(id) {}
  TLangSubscription(TLangSubscription&& o) noexcept;
  TLangSubscription& operator=(TLangSubscription&& o) noexcept;
  ~TLangSubscription() { Reset(); }
  void Reset();

 private:
  TsiLangDispatcher* dispatcher_ = nullptr;
  int id_ = 0;
};

// Holds the active interface language of the whole program. Every form's
// translation component is bound to it, so one switch changes the
// language of all open forms at once; other parts of the program listen
// for the switch (title, status bar, help file).
class TsiLangDispatcher {
 public:
  using TLanguageListener = std::function<void(int language)>;

  TsiLangDispatcher() = default;
  ~TsiLangDispatcher();
  TsiLangDispatcher(const TsiLangDispatcher&) = delete;
  TsiLangDispatcher& operator=(const TsiLangDispatcher&) = delete;

  int ActiveLanguage() const { return active_; }
  // Switches to language 1, 2 or 3, re-translating every bound form first
  // and then telling the listeners. Any other number is refused (false)
  // and the language stays, so the program always speaks a valid one. An
  // exception from a form's or listener's handler is raised again after
  // every other form has switched.
  bool SetActiveLanguage(int language);

  // "English", "Traditional Chinese", "Simplified Chinese".
  static QString LanguageName(int language);

  [[nodiscard]] TLangSubscription Subscribe(TLanguageListener listener);

  // The table of texts every form shares (the main window's messages);
  // a form's GetText falls back to it for keys its own table lacks.
  void SetSharedLang(const TsiCustomLang* lang) { shared_ = lang; }
  const TsiCustomLang* SharedLang() const { return shared_; }

  // Called by the translation components themselves.
  void Bind(TsiCustomLang* lang);
  void Unbind(TsiCustomLang* lang);

 private:
  friend class TLangSubscription;
  void Unsubscribe(int id) { listeners_.erase(id); }

  int active_ = langEnglish;
  std::vector<TsiCustomLang*> langs_;
  std::map<int, TLanguageListener> listeners_;
  int nextId_ = 1;
  const TsiCustomLang* shared_ = nullptr;
};

// The program's one dispatcher (the main window's siLangDispatcher1).
TsiLangDispatcher& LangDispatcher();
