#include "platform/ui/db_navigator.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPointer>
#include <QStyle>
#include <QToolButton>

#include "platform/data/data_source.h"
#include "platform/data/dataset.h"
#include "platform/lang/message_service.h"
#include "platform/lang/platform_texts.h"
#include "platform/ui/guard.h"

namespace {

struct ButtonSpec {
  const char* suffix;  // of the button's name, and of its hint's key "Nav..."
  const char* text;    // where the style has no picture for it
  QStyle::StandardPixmap icon;
};

constexpr ButtonSpec kButtons[] = {
    {"First", nullptr, QStyle::SP_MediaSkipBackward},
    {"Prior", nullptr, QStyle::SP_MediaSeekBackward},
    {"Next", nullptr, QStyle::SP_MediaSeekForward},
    {"Last", nullptr, QStyle::SP_MediaSkipForward},
    {"Insert", "+", QStyle::SP_CustomBase},
    {"Delete", "-", QStyle::SP_CustomBase},
    {"Edit", nullptr, QStyle::SP_FileDialogDetailedView},
    {"Post", nullptr, QStyle::SP_DialogApplyButton},
    {"Cancel", nullptr, QStyle::SP_DialogCancelButton},
    {"Refresh", nullptr, QStyle::SP_BrowserReload},
};

}  // namespace

class TDBNavigator::Link : public TDataLink {
 public:
  explicit Link(TDBNavigator* nav) : nav_(nav) {}

 protected:
  void ActiveChanged() override { nav_->UpdateButtons(); }
  void EditingChanged() override { nav_->UpdateButtons(); }
  void DataSetChanged() override { nav_->UpdateButtons(); }
  void DataSetScrolled() override { nav_->UpdateButtons(); }

 private:
  TDBNavigator* nav_;
};

TDBNavigator::TDBNavigator(QWidget* parent, const QString& name)
    : QWidget(parent), link_(std::make_unique<Link>(this)) {
  setObjectName(name);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  for (int i = 0; i <= nbRefresh; ++i) {
    const ButtonSpec& spec = kButtons[i];
    auto* b = new QToolButton(this);
    b->setObjectName(name + QString::fromLatin1(spec.suffix));
    if (spec.text)
      b->setText(QString::fromLatin1(spec.text));
    else
      b->setIcon(style()->standardIcon(spec.icon));
    // The buttons leave the focus where the user works.
    b->setFocusPolicy(Qt::NoFocus);
    b->setAutoRaise(false);
    const auto button = static_cast<TNavigateBtn>(i);
    connect(b, &QToolButton::clicked, this, [this, button] { BtnClick(button); });
    layout->addWidget(b);
    buttons_[static_cast<size_t>(i)] = b;
  }
  language_ = LangDispatcher().Subscribe([this](int) { Retranslate(); });
  Retranslate();
  UpdateButtons();
}

TDBNavigator::~TDBNavigator() { link_->SetDataSource(nullptr); }

void TDBNavigator::SetDataSource(TDataSource* source) {
  link_->SetDataSource(source);
  UpdateButtons();
}

TDataSource* TDBNavigator::DataSource() const { return link_->DataSource(); }

void TDBNavigator::SetVisibleButtons(TNavButtonSet visible) {
  for (int i = 0; i <= nbRefresh; ++i)
    buttons_[static_cast<size_t>(i)]->setVisible(visible.Contains(static_cast<TNavigateBtn>(i)));
}

void TDBNavigator::Retranslate() {
  for (int i = 0; i <= nbRefresh; ++i)
    buttons_[static_cast<size_t>(i)]->setToolTip(
        PlatformText(QStringLiteral("Nav") + QString::fromLatin1(kButtons[i].suffix)));
}

void TDBNavigator::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::EnabledChange) UpdateButtons();
}

void TDBNavigator::UpdateButtons() {
  TDataSet* ds = link_->DataSet();
  const bool active = isEnabled() && link_->Active() && ds && ds->Active();
  const bool editing = active && (ds->State() == dsEdit || ds->State() == dsInsert);
  const bool canModify = active && ds->CanModify() && !link_->ReadOnly();
  const bool empty = !active || (ds->Bof() && ds->Eof());
  const bool up = active && !ds->Bof();
  const bool down = active && !ds->Eof();
  const bool enabled[] = {up,
                          up,
                          down,
                          down,
                          canModify,
                          canModify && !empty && !editing,
                          canModify && !editing && !empty,
                          canModify && editing,
                          canModify && editing,
                          active && !editing};
  for (int i = 0; i <= nbRefresh; ++i) buttons_[static_cast<size_t>(i)]->setEnabled(enabled[i]);
}

void TDBNavigator::BtnClick(TNavigateBtn button) {
  TDataSet* ds = link_->DataSet();
  if (!ds || !buttons_[button]->isEnabled()) return;
  QPointer<TDBNavigator> self = this;
  Guarded([&] {
    switch (button) {
      case nbFirst: ds->First(); break;
      case nbPrior: ds->Prior(); break;
      case nbNext: ds->Next(); break;
      case nbLast: ds->Last(); break;
      case nbInsert: ds->Insert(); break;
      case nbDelete:
        if (!ConfirmDelete ||
            MessageDlgText(PlatformText(QStringLiteral("NavDeleteAsk")), mtConfirmation, {mbYes, mbNo}) == mrYes)
          ds->Delete();
        break;
      case nbEdit: ds->Edit(); break;
      case nbPost: ds->Post(); break;
      case nbCancel: ds->Cancel(); break;
      case nbRefresh: ds->Refresh(); break;
    }
    if (self && OnClick) OnClick(this, button);
  });
  if (self) UpdateButtons();
}
