/*
 * Builds the expression dialog and turns clicks in it into expression text. Selecting a tree node
 * makes ShowItems refill the item list, whose entries carry the text to insert, the cursor
 * position and the description as item data; ShowDescription and Insert read nothing but that
 * data. The function and variable entries come from the expression module's own tables, so the
 * lists follow what the compiler accepts. Validate and Ok check the text by constructing a
 * TImportExpression, which throws EImportError when it does not compile.
 */
#include "exchange/import_wizard_builder.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "exchange/import_wizard_expression.h"
#include "platform/lang/message_service.h"
#include "platform/ui/form_font.h"

namespace {

// What an item of the list puts into the expression, and where the cursor
// goes then (characters from the end of what was put in).
constexpr int kInsertRole = Qt::UserRole;
constexpr int kCursorBackRole = Qt::UserRole + 1;
constexpr int kDescriptionRole = Qt::UserRole + 2;

// What a node of the categories lists: a kind and, for the function kinds,
// the category key.
constexpr int kKindRole = Qt::UserRole;
// Has the same number as kCursorBackRole. The two do not clash because one is set on tree nodes
// and the other on list items.
constexpr int kCategoryRole = Qt::UserRole + 1;
enum TBuilderKind { kKindFields, kKindConstants, kKindOperators, kKindFunctions, kKindVariables };

struct TOperator {
  const char* Text;
  // A text key that does two jobs: it is compared with the category key of the tree node and,
  // translated, is the item's description.
  const char* Group;
};
const TOperator kOperators[] = {
    {"+", "strEBArithmetic"},  {"-", "strEBArithmetic"},  {"*", "strEBArithmetic"},  {"/", "strEBArithmetic"},
    {"||", "strEBArithmetic"}, {"=", "strEBComparison"},  {"<>", "strEBComparison"}, {"<", "strEBComparison"},
    {">", "strEBComparison"},  {"<=", "strEBComparison"}, {">=", "strEBComparison"}, {"AND", "strEBLogic"},
    {"OR", "strEBLogic"},      {"NOT", "strEBLogic"},
};

}  // namespace

// A key the table lacks comes back as itself, so a missing text shows up as its key and not as a
// blank.
QString TfmExpressionBuilder::T(const char* key) const {
  const QString k = QLatin1String(key);
  return texts_.value(k, k);
}

// The source is kept by reference and the lookups as a plain pointer, so both must outlive the
// dialog; the texts and formats are copies.
TfmExpressionBuilder::TfmExpressionBuilder(QWidget* parent, QHash<QString, QString> texts, const TImportSource& source,
                                           const TImportFormats& formats, TImportLookups* lookups,
                                           const QString& fieldCaption, const QString& expression)
    : TForm(parent, {}, QStringLiteral("fmExpressionBuilder")),
      texts_(std::move(texts)),
      source_(source),
      formats_(formats),
      lookups_(lookups) {
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  setFont(FormFont());
  setWindowTitle(T("strExpressionBuilder") + QStringLiteral(" - ") + fieldCaption);
  auto* layout = new QVBoxLayout(this);
  edExpression = new QPlainTextEdit(this);
  edExpression->setObjectName(QStringLiteral("edExpression"));
  edExpression->setPlainText(expression);
  edExpression->setMinimumHeight(80);
  edExpression->setMaximumHeight(120);
  layout->addWidget(edExpression);

  auto* lists = new QHBoxLayout;
  tvCategories = new QTreeWidget(this);
  tvCategories->setObjectName(QStringLiteral("tvCategories"));
  tvCategories->setHeaderHidden(true);
  tvCategories->setMinimumSize(180, 220);
  lists->addWidget(tvCategories);
  lbItems = new QListWidget(this);
  lbItems->setObjectName(QStringLiteral("lbItems"));
  lbItems->setMinimumSize(220, 220);
  lists->addWidget(lbItems, 1);
  layout->addLayout(lists, 1);
  lbDescription = new QLabel(this);
  lbDescription->setObjectName(QStringLiteral("lbDescription"));
  lbDescription->setWordWrap(true);
  lbDescription->setMinimumHeight(36);
  layout->addWidget(lbDescription);

  auto* buttons = new QHBoxLayout;
  btnValidate = new QPushButton(T("strBtnValidate"), this);
  btnValidate->setObjectName(QStringLiteral("btnValidate"));
  buttons->addWidget(btnValidate);
  buttons->addStretch();
  btnOk = new QPushButton(T("strBtnOk"), this);
  btnOk->setObjectName(QStringLiteral("btnOk"));
  btnCancel = new QPushButton(T("strBtnCancel"), this);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  // Push buttons in a Qt dialog are auto-default unless told otherwise, and Enter in the list
  // could then press one of them as well as insert the item.
  for (QPushButton* b : {btnValidate, btnOk, btnCancel}) b->setAutoDefault(false);
  buttons->addWidget(btnOk);
  buttons->addWidget(btnCancel);
  layout->addLayout(buttons);
  SetCancelButton(btnCancel);

  FillCategories();
  Connect(tvCategories, &QTreeWidget::currentItemChanged, [this](QTreeWidgetItem* item, QTreeWidgetItem*) { ShowItems(item); });
  Connect(lbItems, &QListWidget::currentItemChanged, [this](QListWidgetItem* item, QListWidgetItem*) { ShowDescription(item); });
  // A double-click and Enter both activate an item.
  Connect(lbItems, &QListWidget::itemActivated, [this](QListWidgetItem* item) { Insert(item); });
  Connect(btnValidate, &QPushButton::clicked, [this] { Validate(); });
  Connect(btnOk, &QPushButton::clicked, [this] { Ok(); });
  Connect(btnCancel, &QPushButton::clicked, [this] { reject(); });
  // Comes after the connections, so that this first selection already fills the item list through
  // ShowItems.
  tvCategories->setCurrentItem(tvCategories->topLevelItem(0));
  edExpression->setFocus();
}

void TfmExpressionBuilder::FillCategories() {
  // Without a category the node's own text key becomes its category key; an empty string is kept
  // as it is, and ShowItems reads it as "the whole kind".
  auto node = [&](QTreeWidgetItem* parent, const char* key, int kind, const char* category = nullptr) {
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tvCategories);
    item->setText(0, T(key));
    item->setData(0, kKindRole, kind);
    item->setData(0, kCategoryRole, QLatin1String(category ? category : key));
    return item;
  };
  node(nullptr, "strEBDataSources", kKindFields);
  node(nullptr, "strEBConst", kKindConstants);
  QTreeWidgetItem* ops = node(nullptr, "strEBOperators", kKindOperators, "");
  for (const char* group : {"strEBArithmetic", "strEBComparison", "strEBLogic"}) node(ops, group, kKindOperators);
  QTreeWidgetItem* functions = node(nullptr, "strEBFunctions", kKindFunctions, "");
  node(functions, "strEBAll", kKindFunctions, "");
  // These keys must match the categories in the function table exactly, since ShowItems compares
  // the strings; a function whose category has no node here appears under the unfiltered nodes
  // alone.
  for (const char* category : {"strEBConversion", "strEBDT", "strEBMath", "strEBFlow", "strEBAggregate", "strEBStrCategory"})
    node(functions, category, kKindFunctions);
  QTreeWidgetItem* variables = node(nullptr, "strEBVariables", kKindVariables);
  node(variables, "strEBSysVaraiables", kKindVariables);
  tvCategories->expandAll();
}

void TfmExpressionBuilder::ShowItems(QTreeWidgetItem* category) {
  lbItems->clear();
  lbDescription->clear();
  if (category == nullptr) return;
  const int kind = category->data(0, kKindRole).toInt();
  const QString key = category->data(0, kCategoryRole).toString();
  auto add = [&](const QString& text, const QString& insert, const QString& description, int cursorBack = 0) {
    auto* item = new QListWidgetItem(text, lbItems);
    item->setData(kInsertRole, insert);
    item->setData(kCursorBackRole, cursorBack);
    item->setData(kDescriptionRole, description);
    item->setToolTip(description);
  };
  auto addFunction = [&](const TImportFunction& f) {
    QStringList parameters;
    // Parameter names are text keys too, but held as QString, so they are looked up directly and
    // not through T.
    for (const QString& p : f.Parameters) parameters << texts_.value(p, p);
    QString description = T(f.Description);
    if (!parameters.isEmpty()) description += QStringLiteral("\n") + T("strAPCaption") + QStringLiteral(": ") + parameters.join(QStringLiteral(", "));
    // The cursor lands on the first argument.
    add(f.Name, f.Insert, description, static_cast<int>(f.Insert.size() - f.Name.size() - 1));
  };
  switch (kind) {
    case kKindFields:
      // The column name is shown plain but inserted in double quotes, so a name with spaces still
      // reads as one field. Finding its type scans all source rows for each column.
      for (int c = 0; c < source_.Columns.size(); ++c)
        add(source_.Columns[c], QuotedSourceColumn(source_.Columns[c]),
            T("strEBData") + QStringLiteral(": ") + T(ImportColumnTypeKey(source_, c)));
      for (const TImportFunction& f : ImportFunctions())
        if (qstrcmp(f.Category, "strEBDataSources") == 0) addFunction(f);
      break;
    case kKindConstants:
      add(QStringLiteral("True"), QStringLiteral("True"), T("strEBTrue"));
      add(QStringLiteral("False"), QStringLiteral("False"), T("strEBFalse"));
      add(QStringLiteral("NULL"), QStringLiteral("NULL"), T("strEBNULL"));
      break;
    case kKindOperators:
      // The spaces around the operator keep it apart from its neighbours: AND put between two
      // names must not run into them.
      for (const TOperator& o : kOperators)
        if (key.isEmpty() || key == QLatin1String(o.Group))
          add(QLatin1String(o.Text), QStringLiteral(" %1 ").arg(QLatin1String(o.Text)), T(o.Group));
      // The operator kind also has a function, which belongs to none of the three groups and so is
      // listed at the top node alone.
      for (const TImportFunction& f : ImportFunctions())
        if (key.isEmpty() && qstrcmp(f.Category, "strEBOperators") == 0) addFunction(f);
      break;
    case kKindFunctions:
      for (const TImportFunction& f : ImportFunctions()) {
        // The unfiltered list leaves out the functions that are already shown under the operators
        // and the data sources.
        const bool shown = key.isEmpty() ? qstrcmp(f.Category, "strEBOperators") != 0 && qstrcmp(f.Category, "strEBDataSources") != 0
                                         : key == QLatin1String(f.Category);
        if (shown) addFunction(f);
      }
      break;
    case kKindVariables:
      for (const TImportVariable& v : ImportSystemVariables()) add(v.Name, v.Name, T(v.Description));
      break;
  }
  // Selecting the first row also fills the description, through the list's currentItemChanged.
  if (lbItems->count() > 0) lbItems->setCurrentRow(0);
}

void TfmExpressionBuilder::ShowDescription(QListWidgetItem* item) {
  lbDescription->setText(item ? item->data(kDescriptionRole).toString() : QString());
}

// Replaces the selected text, if there is any, then steps back into the inserted call. For "Pos(,
// )" the step is 7 - 3 - 1 = 3 characters, which leaves the cursor right after the opening
// parenthesis.
void TfmExpressionBuilder::Insert(QListWidgetItem* item) {
  if (item == nullptr) return;
  QTextCursor cursor = edExpression->textCursor();
  cursor.insertText(item->data(kInsertRole).toString());
  cursor.movePosition(QTextCursor::Left, QTextCursor::MoveAnchor, item->data(kCursorBackRole).toInt());
  edExpression->setTextCursor(cursor);
  edExpression->setFocus();
}

QString TfmExpressionBuilder::Expression() const { return edExpression->toPlainText().trimmed(); }

// Compiling is the whole test: the compiled object is dropped and no row is evaluated. An empty
// text is an error here although Ok accepts it, and a message is shown in both outcomes.
bool TfmExpressionBuilder::Validate() {
  TMessageRequest r;
  r.Buttons = {mbOK};
  r.Language = siLangRT1.ActiveLanguage();
  bool valid = false;
  try {
    if (Expression().isEmpty())
      throw EImportError(QStringLiteral("strEParseTree"), QStringLiteral("There is no expression."));
    TImportExpression compiled(Expression(), source_, formats_, lookups_);
    r.Key = QStringLiteral("strExpressionIsValid");
    r.Text = T("strExpressionIsValid");
    r.Type = mtInformation;
    valid = true;
  } catch (const EImportError& e) {
    r.Key = e.Key;
    // The translated text for the error's key comes first, then the detail with the position or
    // name at fault.
    r.Text = texts_.value(e.Key, e.Key) + QStringLiteral("\n") + QString::fromStdU16String(e.Message());
    r.Type = mtError;
  }
  MessageService().Show(r);
  return valid;
}

void TfmExpressionBuilder::Ok() {
  if (Expression().isEmpty()) {
    accept();
    return;
  }
  // Only a valid expression leaves the builder; the message says why not.
  try {
    // Compiled quietly first, so that OK on a valid expression closes without the "is valid"
    // message. On failure Validate compiles once more to show the error, and the dialog stays
    // open.
    TImportExpression compiled(Expression(), source_, formats_, lookups_);
  } catch (const EImportError&) {
    Validate();
    return;
  }
  accept();
}
