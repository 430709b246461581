#pragma once

// The end-user report designer (`ppDesigner1`): the window a report
// dialog opens on F8, "Modify Report Format", once the user's edit right
// was checked and the dialog's layout was loaded.
//
// The window shows the layout's bands on a page drawn to scale, a property
// sheet, the page set-up and the bands and groups; "Save" writes the
// report's template file, the one the dialog loads in the current
// language, and nothing else (there is no "Save as"). No SQL and no code
// are edited: data come from the owner's pipelines, events are the names
// of the handlers the owner registered.
//
// Its window state and place, the grid and the last property page are kept
// in its own settings file, "RD.ini" in "Tillmora" under the user's data
// folder.

#include <QPointer>
#include <QRect>
#include <optional>
#include <QString>
#include <functional>
#include <memory>

#include "platform/lang/si_lang_dispatcher.h"
#include "platform/report/report.h"
#include "platform/report_designer/design_document.h"
#include "platform/ui/form_base.h"

class QAction;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QScrollArea;
class QSpinBox;
class QTabWidget;
class QTableWidget;
class QToolBar;
class TDesignPage;

// "$XDG_DATA_HOME/Tillmora/RD.ini" (~/.local/share when the variable is
// unset or not an absolute path).
QString DesignerSettingsFile();

struct TDesignerSetup {
  // The layout built into the dialog: what "Revert" and a damaged file
  // fall back to. Null: the layout the report holds when the designer
  // opens.
  std::function<std::unique_ptr<TReportLayout>()> BuiltIn;
  // Empty: DesignerSettingsFile().
  QString SettingsFile;
};

class TfmReportDesigner : public TForm {
  Q_OBJECT

 public:
  TfmReportDesigner(TReport& report, TDesignerSetup setup, QWidget* parent = nullptr);
  ~TfmReportDesigner() override;

  TDesignDocument& Document() { return document_; }
  TDesignPage* Page() const { return page_; }
  QTabWidget* PropertyPages() const { return pcPages_; }
  // Shows the properties of the selection's first component again (after
  // the selection or the layout changed).
  void RefreshProperties();
  // The property sheet's row of a property; -1 when it is not shown.
  int PropertyRow(const QString& key) const;

 protected:
  void FormShow() override;
  bool FormKeyDown(QKeyEvent* key) override;
  bool FormCloseQuery() override;
  void FormClose() override;

 private:
  void BuildPageTab();
  void BuildBandsTab();
  void ApplyTexts(int language);
  void LayoutChanged();
  void ShowPageSetup();
  void ApplyPageSetup();
  void ShowBands();
  void ShowGroup();
  TDesignDocument::TGroupSetup GroupSetup() const;
  QString CurrentSection() const;
  void SetPropertyFromSheet(const QString& key, const QString& value);
  void ReadSettings();
  void WriteSettings();

  TDesignerSetup setup_;
  QByteArray clipboard_;
  bool startMaximised_ = true;
  std::optional<QRect> normalGeometry_;
  TDesignDocument document_;
  int language_ = langEnglish;
  bool refreshing_ = false;
  TLangSubscription languageSubscription_;

  QToolBar* tbMain_;
  QAction *actSave_, *actRevert_, *actUndo_, *actRedo_, *actPreview_, *actCopy_, *actPaste_, *actDelete_;
  QAction *actAlignLeft_, *actAlignRight_, *actAlignTop_, *actAlignBottom_, *actSameWidth_, *actSameHeight_;
  QAction *actGrid_, *actClose_;
  QAction* mnuAdd_;
  std::vector<QAction*> addActions_;
  QScrollArea* saPage_;
  TDesignPage* page_;
  QTabWidget* pcPages_;
  QTableWidget* grProperties_;
  // Page set-up.
  QComboBox* cbPaper_;
  QDoubleSpinBox *sePaperWidth_, *sePaperHeight_;
  QComboBox* cbOrientation_;
  QDoubleSpinBox *seMarginLeft_, *seMarginTop_, *seMarginRight_, *seMarginBottom_;
  QSpinBox* seColumns_;
  QPushButton* btnApplyPage_;
  std::vector<QLabel*> pageLabels_;
  // Bands and groups.
  QComboBox* cbSection_;
  QCheckBox *cbTitle_, *cbSummary_, *cbColumnHeader_, *cbColumnFooter_;
  QComboBox* cbBand_;
  QDoubleSpinBox* seBandHeight_;
  QListWidget* lbGroups_;
  QLineEdit* edGroupName_;
  QComboBox* cbBreakField_;
  QCheckBox *cbKeepTogether_, *cbNewPage_, *cbResetPageNo_;
  QPushButton *btnAddGroup_, *btnChangeGroup_, *btnRemoveGroup_, *btnGroupUp_, *btnGroupDown_;
  std::vector<QLabel*> bandLabels_;
};

// F8 after the dialog's edit-right check and its LoadFormat, which sets
// the template file name (and puts the built-in layout in when the file is
// missing) and leaves reading the file to this: when the file exists but
// cannot be read, the error is shown and the built-in layout is designed
// instead, the template file name unchanged, so "Save" replaces the bad
// file. Shows the designer modally.
int ShowReportDesigner(TReport& report, const TDesignerSetup& setup, QWidget* parent = nullptr);
// The same load step alone: true when the file was loaded or is missing,
// false (the error shown, the built-in layout in) when it was refused.
bool LoadLayoutForDesign(TReport& report, const TDesignerSetup& setup);
