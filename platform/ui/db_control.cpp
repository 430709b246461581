#include "platform/ui/db_control.h"

#include <QAbstractButton>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QRegularExpression>
#include <QTimer>

#include "platform/data/fields.h"
#include "platform/ui/guard.h"

TDBControl::TDBControl(QWidget* self) : self_(self) {
  link_.OnDataChange = [this] { Refresh(); };
  link_.OnUpdateData = [this] { WriteField(); };
  link_.OnEditingChange = [this] { UpdateEditable(); };
  link_.OnActiveChange = [this] { UpdateEditable(); };
}

TDBControl::~TDBControl() {
  link_.OnDataChange = nullptr;
  link_.OnUpdateData = nullptr;
  link_.OnEditingChange = nullptr;
  link_.OnActiveChange = nullptr;
  link_.SetDataSource(nullptr);
}

void TDBControl::SetDataSource(TDataSource* source) {
  link_.SetDataSource(source);
  UpdateEditable();
  Refresh();
}

void TDBControl::SetDataField(const QString& name) {
  link_.SetFieldName(name);
  UpdateEditable();
}

void TDBControl::SetReadOnly(bool value) {
  readOnly_ = value;
  UpdateEditable();
}

bool TDBControl::CanModify() const {
  if (Unbound()) return !readOnly_;
  TField* f = Field();
  TDataSet* ds = link_.DataSet();
  return !readOnly_ && f && !f->ReadOnly() && ds && ds->CanModify() &&
         (f->IsDataField() || f->Lookup());
}

void TDBControl::UpdateEditable() {
  const TDataSource* ds = link_.DataSource();
  SetEditable(CanModify() && (Unbound() || link_.Editing() || (ds && ds->AutoEdit())));
}

bool TDBControl::BeginChange() {
  if (!CanModify()) return false;
  if (Unbound() || link_.Editing()) return true;
  bool editing = false;
  Guarded([&] { editing = link_.Edit(); });
  return editing;
}

bool TDBControl::Leave() {
  if (!link_.Modified()) return true;
  // A box shown while the change is judged takes the focus, and a grid
  // then asks for the same change again: it is not written yet.
  if (leaving_) return false;
  leaving_ = true;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{leaving_};
  if (Unbound()) {
    // The control is its own field: the value is checked and kept.
    if (Guarded([&] {
          try {
            WriteField();
          } catch (EFieldValueError& e) {
            NameAsShown(e);
            throw;
          }
        })) {
      link_.Reset();  // shows the value as kept
      Guarded([&] { Written(); });
      ChangeHook();
      return true;
    }
  } else if (Guarded([&] {
               try {
                 link_.UpdateRecord();
               } catch (EFieldValueError& e) {
                 NameAsShown(e);
                 throw;
               }
             })) {
    // What the field took (or kept, when the control refused the text).
    if (!link_.Modified()) Refresh();
    Guarded([&] { Written(); });
    ChangeHook();
    return true;
  }
  // Keep what was typed and let the user put it right.
  QPointer<QWidget> self = self_;
  QTimer::singleShot(0, self_, [self] {
    if (self) self->setFocus();
  });
  return false;
}

QString TDBControl::WindowName() const {
  // The label that names this control on its window, as the user reads it.
  if (const QWidget* window = self_->window()) {
    for (const QLabel* label : window->findChildren<QLabel*>()) {
      if (label->buddy() != self_) continue;
      QString caption = label->text();
      caption.remove(QRegularExpression(QStringLiteral("&(?!&)")));
      caption = caption.trimmed();
      while (caption.endsWith(u':') || caption.endsWith(u'\uFF1A')) caption.chop(1);
      caption = caption.trimmed();
      if (!caption.isEmpty()) return caption;
      break;
    }
  }
  // No label names it: the window may have named it for the user, or it
  // carries its caption itself (a check box).
  if (const QString name = self_->accessibleName(); !name.isEmpty()) return name;
  if (const auto* button = qobject_cast<const QAbstractButton*>(self_)) {
    QString caption = button->text();
    caption.remove(QRegularExpression(QStringLiteral("&(?!&)")));
    return caption.trimmed();
  }
  return {};
}

QString TDBControl::ShownName() const {
  if (const QString name = WindowName(); !name.isEmpty()) return name;
  const TField* f = Field();
  return f ? f->DisplayName() : QString();
}

void TDBControl::NameAsShown(EFieldValueError& e) const {
  if (const QString name = WindowName(); !name.isEmpty()) e.SetCaption(name.toStdU16String());
}

bool TDBControl::Commit() {
  Changed();
  return Leave();
}

void TDBControl::RevertChange() { link_.Reset(); }

bool TDBControl::KeyHook(QKeyEvent* event) {
  if (!OnKeyDown) return false;
  int key = event->key();
  QPointer<QWidget> self = self_;
  const bool ok = Guarded([&] { OnKeyDown(self_, key, event->modifiers()); });
  if (!self) return true;  // the handler closed the window
  if (ok && key != 0) return false;
  event->accept();
  return true;
}

void TDBControl::EnterHook(const QFocusEvent* event) {
  // Coming back from the control's own drop-down, or from another window,
  // is not entering it.
  if (event->reason() == Qt::PopupFocusReason || entered_) return;
  entered_ = true;
  if (OnEnter) Guarded([&] { OnEnter(self_); });
}

void TDBControl::ExitHook(const QFocusEvent* event) {
  if (event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason) return;
  entered_ = false;
  if (OnExit) Guarded([&] { OnExit(self_); });
}

void TDBControl::ChangeHook() {
  if (OnChange) Guarded([&] { OnChange(self_); });
}

void TDBControl::Refresh() {
  showing_ = true;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{showing_};
  Guarded([&] { ShowField(); });
  UpdateEditable();
}
