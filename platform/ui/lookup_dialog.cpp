#include "platform/ui/lookup_dialog.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "platform/data/fields.h"
#include "platform/lang/platform_texts.h"

TDBLookupDialog::TDBLookupDialog(TDataSet* lookup, QWidget* parent, const QString& name)
    : TForm(parent, {}, name.isEmpty() ? QStringLiteral("LookupDialog") : name), lookup_(lookup) {
  source_.SetDataSet(lookup_);
  source_.SetAutoEdit(false);
  auto* layout = new QGridLayout(this);
  auto* searchLabel = new QLabel(PlatformText("Search"), this);
  SearchWord = new QLineEdit(this);
  SearchWord->setObjectName(QStringLiteral("SearchWord"));
  auto* byLabel = new QLabel(PlatformText("SearchBy"), this);
  SearchBy = new QComboBox(this);
  SearchBy->setObjectName(QStringLiteral("SearchBy"));
  Grid = new TDBGrid(this, QStringLiteral("Grid"));
  Grid->SetReadOnly(true);
  Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  Grid->SetDataSource(&source_);
  BtnOK = new QPushButton(PlatformText("OK"), this);
  BtnOK->setObjectName(QStringLiteral("BtnOK"));
  BtnCancel = new QPushButton(PlatformText("Cancel"), this);
  BtnCancel->setObjectName(QStringLiteral("BtnCancel"));
  layout->addWidget(searchLabel, 0, 0);
  layout->addWidget(SearchWord, 0, 1);
  layout->addWidget(byLabel, 0, 2);
  layout->addWidget(SearchBy, 0, 3);
  layout->addWidget(Grid, 1, 0, 1, 4);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(BtnOK);
  buttons->addWidget(BtnCancel);
  layout->addLayout(buttons, 2, 0, 1, 4);
  Connect(SearchWord, &QLineEdit::textEdited, [this](const QString&) { Search(); });
  Connect(SearchBy, qOverload<int>(&QComboBox::currentIndexChanged), [this](int) {
    SearchWord->clear();
    SearchWord->setFocus();
  });
  Connect(BtnOK, &QPushButton::clicked, [this] { accept(); });
  Connect(BtnCancel, &QPushButton::clicked, [this] { reject(); });
  Connect(Grid, &QAbstractItemView::doubleClicked, [this](const QModelIndex&) { accept(); });
}

void TDBLookupDialog::AddColumn(const QString& fieldName, int width, const QString& title) {
  Grid->AddColumn(fieldName, width, title);
  SearchBy->addItem(title.isEmpty() ? fieldName : title, fieldName);
  if (lookupField_.isEmpty()) lookupField_ = fieldName;
}

void TDBLookupDialog::SetSearchField(const QString& fieldName) {
  const int i = SearchBy->findData(fieldName);
  if (i >= 0) SearchBy->setCurrentIndex(i);
}

QString TDBLookupDialog::SearchField() const { return SearchBy->currentData().toString(); }

void TDBLookupDialog::Search() {
  const QString field = SearchField();
  if (field.isEmpty() || SearchWord->text().isEmpty()) return;
  lookup_->Locate(field, Variant(SearchWord->text().toStdU16String()),
                  TLocateOptions{loCaseInsensitive, loPartialKey});
}

Variant TDBLookupDialog::LookupValue() const {
  if (!lookup_->Active() || lookup_->IsEmpty() || lookupField_.isEmpty()) return Variant::Null();
  return lookup_->FieldByName(lookupField_)->AsVariant();
}

bool TDBLookupDialog::Execute() { return exec() == QDialog::Accepted; }
