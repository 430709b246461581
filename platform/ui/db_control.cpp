#include "platform/ui/db_control.h"

#include <QTimer>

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
  TField* f = Field();
  TDataSet* ds = link_.DataSet();
  return !readOnly_ && f && !f->ReadOnly() && ds && ds->CanModify() &&
         (f->IsDataField() || f->Lookup());
}

void TDBControl::UpdateEditable() {
  const TDataSource* ds = link_.DataSource();
  SetEditable(CanModify() && (link_.Editing() || (ds && ds->AutoEdit())));
}

bool TDBControl::BeginChange() {
  if (!CanModify()) return false;
  if (link_.Editing()) return true;
  bool editing = false;
  Guarded([&] { editing = link_.Edit(); });
  return editing;
}

bool TDBControl::Leave() {
  if (!link_.Modified()) return true;
  if (Guarded([&] { link_.UpdateRecord(); })) return true;
  // Keep what was typed and let the user put it right.
  QPointer<QWidget> self = self_;
  QTimer::singleShot(0, self_, [self] {
    if (self) self->setFocus();
  });
  return false;
}

bool TDBControl::Commit() {
  Changed();
  return Guarded([&] { link_.UpdateRecord(); });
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
