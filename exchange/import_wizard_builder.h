#pragma once

#include <QHash>
#include <QString>

#include "exchange/import_wizard.h"
#include "platform/ui/form_base.h"

class QLabel;
class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class TImportLookups;

// The expression builder of the import wizard's mapping step: the
// expression of one target field over the source row. The categories
// (source fields with Lookup and Substitute, constants, operators, the
// functions by kind, the system variables) list their items; choosing one
// shows what it does and its parameters, a double-click or Enter puts it
// into the expression at the cursor. "Check" says whether the expression
// is valid, in the wizard's own texts; OK keeps only a valid expression (an
// empty one removes it). Texts come from the wizard's table by its keys.
class TfmExpressionBuilder : public TForm {
  Q_OBJECT

 public:
  TfmExpressionBuilder(QWidget* parent, QHash<QString, QString> texts, const TImportSource& source,
                       const TImportFormats& formats, TImportLookups* lookups, const QString& fieldCaption,
                       const QString& expression);

  QTreeWidget* tvCategories;
  QListWidget* lbItems;
  QLabel* lbDescription;
  QPlainTextEdit* edExpression;
  QPushButton* btnValidate;
  QPushButton* btnOk;
  QPushButton* btnCancel;

  QString Expression() const;
  // Compiles the expression and says so: "strExpressionIsValid", or the
  // error's own text. True when it is valid.
  bool Validate();

 private:
  QString T(const char* key) const;
  void FillCategories();
  void ShowItems(QTreeWidgetItem* category);
  void ShowDescription(QListWidgetItem* item);
  void Insert(QListWidgetItem* item);
  void Ok();

  QHash<QString, QString> texts_;
  const TImportSource& source_;
  TImportFormats formats_;
  TImportLookups* lookups_;
};
