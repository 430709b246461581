/*
 * Lets the user pick a record through a search box, a choice of search key and a read-only grid.
 * Typing, the arrow keys and the grid all move the one dataset, and LookupValue reads the answer
 * from the record it stands on. Columns given to the grid are offered as search fields too. The
 * moved_ flag tells a record picked by hand from one the search came to, which decides whether
 * Enter may accept it.
 */
#include "platform/ui/lookup_dialog.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include "platform/data/fields.h"
#include "platform/lang/platform_texts.h"

TDBLookupDialog::TDBLookupDialog(TDataSet* lookup, QWidget* parent, const QString& name)
    : TForm(parent, {}, name.isEmpty() ? QStringLiteral("LookupDialog") : name), lookup_(lookup) {
  source_.SetDataSet(lookup_);
  source_.SetAutoEdit(false);
  // Stays off while the dialog is being built; showEvent turns it on and hideEvent off again.
  source_.SetEnabled(false);
  auto* layout = new QGridLayout(this);
  searchLabel_ = new QLabel(this);
  SearchWord = new TIncrementalSearch(this, QStringLiteral("SearchWord"));
  SearchWord->SetDataSet(lookup_);
  byLabel_ = new QLabel(this);
  SearchBy = new TSearchKeyCombo(this, QStringLiteral("SearchBy"));
  // The dataset goes first, because SetSearchBox names a field to the box only when the combo
  // lists no indexes.
  SearchBy->SetDataSet(lookup_);
  SearchBy->SetSearchBox(SearchWord);
  Grid = new TDBGrid(this, QStringLiteral("Grid"));
  Grid->SetReadOnly(true);
  Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  Grid->SetDataSource(&source_);
  BtnOK = new QPushButton(this);
  BtnOK->setObjectName(QStringLiteral("BtnOK"));
  BtnOK->setDefault(true);
  BtnCancel = new QPushButton(this);
  BtnCancel->setObjectName(QStringLiteral("BtnCancel"));
  layout->addWidget(searchLabel_, 0, 0);
  layout->addWidget(SearchWord, 0, 1);
  layout->addWidget(byLabel_, 0, 2);
  layout->addWidget(SearchBy, 0, 3);
  layout->addWidget(Grid, 1, 0, 1, 4);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(BtnOK);
  buttons->addWidget(BtnCancel);
  layout->addLayout(buttons, 2, 0, 1, 4);
  SetCancelButton(BtnCancel);
  Connect(BtnOK, &QPushButton::clicked, [this] { accept(); });
  Connect(BtnCancel, &QPushButton::clicked, [this] { reject(); });
  Connect(Grid, &QAbstractItemView::doubleClicked, [this](const QModelIndex&) { accept(); });
  // A click is a choice by hand, so Enter in the search box may then accept the record even if it
  // does not begin with the text.
  Connect(Grid, &QAbstractItemView::clicked, [this](const QModelIndex&) { moved_ = true; });
  // Unlike textEdited, textChanged also follows setText and clear, so a text changed by code
  // cancels the choice by hand as well.
  Connect(SearchWord, &QLineEdit::textChanged, [this] { moved_ = false; });
  language_ = LangDispatcher().Subscribe([this](int) { Retranslate(); });
  Retranslate();
  resize(560, 360);
}

void TDBLookupDialog::Retranslate() {
  searchLabel_->setText(PlatformText(QStringLiteral("Search")));
  byLabel_->setText(PlatformText(QStringLiteral("SearchBy")));
  BtnOK->setText(PlatformText(QStringLiteral("OK")));
  BtnCancel->setText(PlatformText(QStringLiteral("Cancel")));
  const QString caption = caption_.For(LangDispatcher().ActiveLanguage());
  setWindowTitle(caption.isEmpty() ? PlatformText(QStringLiteral("Lookup")) : caption);
  // Index entries are titled by the combo's own Retitle. Field entries are matched to the grid's
  // columns by name, and a column without a title in the active language shows its field name.
  if (!SearchBy->ListsIndexes()) {
    const int language = LangDispatcher().ActiveLanguage();
    const auto& columns = Grid->Columns();
    for (int i = 0; i < SearchBy->count(); ++i)
      for (const TGridColumn& c : columns)
        if (c.FieldName == SearchBy->itemData(i).toString()) {
          const QString t = c.Title.For(language);
          SearchBy->setItemText(i, t.isEmpty() ? c.FieldName : t);
        }
  }
}

void TDBLookupDialog::SetCaption(const TColumnTitles& caption) {
  caption_ = caption;
  Retranslate();
}

void TDBLookupDialog::AddColumn(const QString& fieldName, int width, const TColumnTitles& title) {
  Grid->AddColumn(fieldName, width, title);
  // Has no effect when the combo lists indexes.
  SearchBy->AddField(fieldName, title.For(LangDispatcher().ActiveLanguage()));
  // The first column supplies the value LookupValue returns, unless a field is already set.
  if (lookupField_.isEmpty()) lookupField_ = fieldName;
}

void TDBLookupDialog::SetColumns(const std::vector<TGridColumn>& columns) {
  Grid->SetColumns(columns);
  for (const TGridColumn& c : columns) {
    SearchBy->AddField(c.FieldName, c.Title.For(LangDispatcher().ActiveLanguage()));
    if (lookupField_.isEmpty()) lookupField_ = c.FieldName;
  }
}

void TDBLookupDialog::SetSearchField(const QString& fieldName) {
  // Among index entries a field name has no place, so the call is ignored there.
  if (!SearchBy->ListsIndexes()) SearchBy->Choose(fieldName);
}

// The index in use decides the field; the box's own SearchField counts only without one.
QString TDBLookupDialog::SearchField() const { return SearchFieldOf(lookup_, SearchWord->SearchField); }

void TDBLookupDialog::SetSearchText(const QString& text) {
  SearchWord->setText(text);
  // setText does not set off the box's own search, which waits for typing, so it is started here.
  SearchWord->Search();
}

// Reads the dataset rather than the data source, so it still answers after the dialog has closed
// and switched the source off. Null means that there is no record or no field to read.
Variant TDBLookupDialog::LookupValue() const {
  if (!lookup_->Active() || lookup_->IsEmpty() || lookupField_.isEmpty()) return Variant::Null();
  return lookup_->FieldByName(lookupField_)->AsVariant();
}

bool TDBLookupDialog::Execute() { return exec() == QDialog::Accepted; }

void TDBLookupDialog::showEvent(QShowEvent* event) {
  // Before the form's own show hook, so that it sees the grid filled.
  source_.SetEnabled(true);
  TForm::showEvent(event);
}

void TDBLookupDialog::hideEvent(QHideEvent* event) {
  TForm::hideEvent(event);
  source_.SetEnabled(false);
}

void TDBLookupDialog::FormShow() {
  SearchWord->setFocus();
  // Puts the cursor behind a preset text with nothing selected, so that typing adds to it instead
  // of replacing it.
  SearchWord->end(false);
}

// Lets the user walk the records without leaving the search box. PreviewKey asks here first, so
// these keys never reach its own rules for Enter.
bool TDBLookupDialog::FormKeyDown(QKeyEvent* key) {
  if (focusWidget() != SearchWord || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
  switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // The record the search found, or the one the user moved to; not the
      // nearest one past a text no record begins with.
      if (SearchFound()) accept();
      // Used up even when nothing was found; otherwise PreviewKey would move the focus to the next
      // control.
      return true;
    case Qt::Key_Up: moved_ = true; lookup_->Prior(); return true;
    case Qt::Key_Down: moved_ = true; lookup_->Next(); return true;
    // A page is ten records here, whatever the height of the grid.
    case Qt::Key_PageUp: moved_ = true; lookup_->MoveBy(-10); return true;
    case Qt::Key_PageDown: moved_ = true; lookup_->MoveBy(10); return true;
    default: return false;
  }
}

// Whether Enter may accept the current record. With "Mar" typed and the dataset at "Nash" the
// answer is false; once Down has set moved_, it is true for the same text. An empty text accepts
// the record as it stands.
bool TDBLookupDialog::SearchFound() const {
  const QString text = SearchWord->text();
  if (moved_ || text.isEmpty()) return true;
  if (!lookup_->Active() || lookup_->IsEmpty()) return false;
  const TField* f = lookup_->FindField(SearchField());
  // Compares by the box's own CaseSensitive setting, so that Enter judges a match as the search
  // did.
  return f && f->AsString().startsWith(text, SearchWord->CaseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive);
}
