#pragma once

#include <QWidget>
#include <array>
#include <functional>
#include <memory>

#include "platform/data/db_types.h"
#include "platform/lang/si_lang_dispatcher.h"

class QToolButton;
class TDataSource;

enum TNavigateBtn : uint8_t {
  nbFirst,
  nbPrior,
  nbNext,
  nbLast,
  nbInsert,
  nbDelete,
  nbEdit,
  nbPost,
  nbCancel,
  nbRefresh
};
using TNavButtonSet = TSet<TNavigateBtn>;

// A row of buttons that moves through and changes the dataset behind a data
// source: first, prior, next, last, insert, delete, edit, post, cancel and
// refresh. Each button is enabled only when its action makes sense in the
// dataset's state (prior not on the first record, post only while editing,
// nothing while the dataset is closed); their hints follow the interface
// language. Delete asks first unless ConfirmDelete is off. Errors of an
// action are shown; the buttons are named "<navigator>First" and so on.
class TDBNavigator : public QWidget {
 public:
  explicit TDBNavigator(QWidget* parent = nullptr, const QString& name = {});
  ~TDBNavigator() override;

  void SetDataSource(TDataSource* source);
  TDataSource* DataSource() const;
  void SetVisibleButtons(TNavButtonSet buttons);
  QToolButton* Button(TNavigateBtn button) const { return buttons_[button]; }
  // What a click on the button does.
  void BtnClick(TNavigateBtn button);

  bool ConfirmDelete = true;
  // After a button's action.
  std::function<void(TDBNavigator* Sender, TNavigateBtn Button)> OnClick;

 protected:
  void changeEvent(QEvent* event) override;

 private:
  class Link;
  void UpdateButtons();
  void Retranslate();

  std::unique_ptr<Link> link_;
  std::array<QToolButton*, nbRefresh + 1> buttons_{};
  TLangSubscription language_;
};
