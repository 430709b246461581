/*
 * Builds captions and data-bound edits for a journal entry form: captions go straight into the
 * grid, while edits are returned for the caller to place.
 */
#include "accounting/entry_header.h"

#include <QGridLayout>
#include <QLabel>

#include "platform/ui/caption_buddies.h"
#include "platform/ui/db_edit.h"

// The grid starts without a parent, so nothing frees it until a layout takes it.
TJnlEntryHeader::TJnlEntryHeader(QWidget& Form, TDataSource* Source)
    : Grid(new QGridLayout), FForm(Form), FSource(Source) {}

QLabel* TJnlEntryHeader::Label(const char* Name, int Row, int Column) {
  auto* L = new QLabel(&FForm);
  L->setObjectName(QString::fromLatin1(Name));
  Grid->addWidget(L, Row, Column);
  return L;
}

TDBEdit* TJnlEntryHeader::Edit(const char* Name, const char* Field, bool ReadOnly) {
  auto* E = new TDBEdit(&FForm, QString::fromLatin1(Name));
  E->SetDataSource(FSource);
  E->SetDataField(QString::fromLatin1(Field));
  if (ReadOnly) {
    E->SetReadOnly(true);
    E->setFocusPolicy(Qt::NoFocus);
  }
  return E;
}

void TJnlEntryHeader::NameByCaptions() { NameControlsByCaptions(*Grid); }
