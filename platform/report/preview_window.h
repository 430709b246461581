#pragma once

// The preview window: the report's pages on screen, opened maximised and
// zoomed to the page width, with page thumbnails, page navigation, text
// search, printing and saving to a file. The report is generated after the
// window shows, so a single-pass report's first page is on screen before
// the rest is generated. Its texts follow the interface language
// (Ctrl+E, Ctrl+B, Ctrl+S).

#include <QPointer>
#include <functional>
#include <memory>
#include <vector>

#include "platform/lang/si_lang_dispatcher.h"
#include "platform/report/report.h"
#include "platform/ui/form_base.h"

class QAction;
class QLabel;
class QLineEdit;
class QListWidget;
class QScrollArea;
class QSpinBox;
class QPushButton;
class TPageView;

class TfmReportPreview : public TForm {
  Q_OBJECT

 public:
  explicit TfmReportPreview(TReport& report, QWidget* parent = nullptr);
  ~TfmReportPreview() override;

  enum class TZoom { PageWidth, WholePage, Percent };

  // The pages so far (all of them once generated); null before the first.
  const TPageModel* Model() const;
  bool Generated() const { return generated_; }
  int PageCount() const;
  int CurrentPage() const { return page_; }  // from 0
  void GoToPage(int page);
  void SetZoom(TZoom zoom, double percent = 100);
  TZoom Zoom() const { return zoom_; }
  // The dots per inch the page is drawn at.
  double PageDpi() const { return dpi_; }
  // Finds the next text containing what (any case) from the last hit on;
  // false when there is none further.
  bool FindNext(const QString& what);
  const TDrawItem* Hit() const { return hit_; }
  // The print dialog, then the printer (or a PDF file chosen in it).
  void PrintReport();
  // The save dialog, then the file; SaveAs writes without asking. The
  // dialog opens in the folder the last save of this run went to (else on
  // the report's print-to-file name).
  void SaveReport();
  void SaveAs(const QString& fileName, TFileFormat format);

  // Told after a page has been drawn on screen (the benchmark's and the
  // tests' hook).
  std::function<void(int page)> OnPageDrawn;

 protected:
  void FormShow() override;
  bool FormKeyDown(QKeyEvent* key) override;
  bool FormCloseQuery() override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  friend class TPageView;
  void Generate();
  void ApplyTexts(int language);
  void PageAdded(int index);
  void UpdatePageControls();
  void RenderCurrent();
  QImage Thumbnail(const TReportPage& page) const;

  TReport& report_;
  std::unique_ptr<TPageModel> model_;
  const TPageModel* building_ = nullptr;
  bool generated_ = false;
  bool generating_ = false;
  bool closing_ = false;
  int page_ = 0;
  TZoom zoom_ = TZoom::PageWidth;
  double percent_ = 100;
  double dpi_ = 96;
  const TDrawItem* hit_ = nullptr;
  int hitPage_ = -1;
  int language_ = langEnglish;
  TLangSubscription languageSubscription_;

  QAction *actPrint_, *actSave_, *actFirst_, *actPrior_, *actNext_, *actLast_;
  QAction *actPageWidth_, *actWholePage_, *act100_, *actClose_;
  QSpinBox* sePage_;
  QLabel* lblPageCount_;
  QLabel* lblSearch_;
  QLineEdit* edSearch_;
  QPushButton* btnFind_;
  std::vector<QAction*> searchActions_;
  QListWidget* lvThumbnails_;
  QScrollArea* saPage_;
  TPageView* pvPage_;
  QLabel* lblStatus_;
};

// The small window a render by e-mail shows: a text and a Cancel button.
class TfmReportCancel : public TForm {
  Q_OBJECT

 public:
  explicit TfmReportCancel(int language, QWidget* parent = nullptr);
  bool Cancelled() const { return cancelled_; }
  void SetStatus(const QString& text);

 private:
  bool cancelled_ = false;
  QLabel* lblStatus_;
  QPushButton* btnCancel_;
};
