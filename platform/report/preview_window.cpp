#include "platform/report/preview_window.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QSplitter>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>
#include <cmath>

#include "platform/lang/si_custom_lang.h"
#include "platform/report/page_painter.h"
#include "platform/report/printer_output.h"
#include "platform/report/qt_catalog.h"
#include "platform/report/report_files.h"
#include "platform/report/report_texts.h"

// The current page, drawn at the window's zoom, with the search hit
// marked.
class TPageView : public QWidget {
 public:
  explicit TPageView(TfmReportPreview* owner) : QWidget(nullptr), owner_(owner) {
    setObjectName(QStringLiteral("pvPage"));
  }
  void SetImage(QImage image, int page) {
    image_ = std::move(image);
    page_ = page;
    drawn_ = false;
    setFixedSize(image_.size() + QSize(2 * kBorder, 2 * kBorder));
    update();
  }
  const QImage& Image() const { return image_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Dark));
    if (image_.isNull()) return;
    p.drawImage(kBorder, kBorder, image_);
    const TDrawItem* hit = owner_->hit_;
    if (hit && owner_->hitPage_ == page_) {
      double k = owner_->dpi_ / 25.4;
      QRectF r(kBorder + hit->Rect.left() * k, kBorder + hit->Rect.top() * k, hit->Rect.width() * k,
               hit->Rect.height() * k);
      p.fillRect(r, QColor(255, 230, 0, 110));
    }
    if (!drawn_) {
      drawn_ = true;
      if (owner_->OnPageDrawn) Guarded([&] { owner_->OnPageDrawn(page_); });
    }
  }

 private:
  static constexpr int kBorder = 8;
  TfmReportPreview* owner_;
  QImage image_;
  int page_ = -1;
  bool drawn_ = false;
};

namespace {

QAction* MakeAction(QWidget* owner, const char* name) {
  auto* a = new QAction(owner);
  a->setObjectName(QLatin1String(name));
  return a;
}

}  // namespace

TfmReportPreview::TfmReportPreview(TReport& report, QWidget* parent)
    : TForm(parent, {}, QStringLiteral("fmReportPreview")), report_(report) {
  setWindowFlag(Qt::WindowMaximizeButtonHint);
  auto* toolbar = new QToolBar(this);
  toolbar->setObjectName(QStringLiteral("tbPreview"));
  actPrint_ = MakeAction(this, "actPrint");
  actSave_ = MakeAction(this, "actSave");
  actFirst_ = MakeAction(this, "actFirst");
  actPrior_ = MakeAction(this, "actPrior");
  actNext_ = MakeAction(this, "actNext");
  actLast_ = MakeAction(this, "actLast");
  actPageWidth_ = MakeAction(this, "actPageWidth");
  actWholePage_ = MakeAction(this, "actWholePage");
  act100_ = MakeAction(this, "act100");
  actClose_ = MakeAction(this, "actClose");
  sePage_ = new QSpinBox(this);
  sePage_->setObjectName(QStringLiteral("sePage"));
  sePage_->setRange(1, 1);
  lblPageCount_ = new QLabel(this);
  lblPageCount_->setObjectName(QStringLiteral("lblPageCount"));
  lblSearch_ = new QLabel(this);
  lblSearch_->setObjectName(QStringLiteral("lblSearch"));
  edSearch_ = new QLineEdit(this);
  edSearch_->setObjectName(QStringLiteral("edSearch"));
  edSearch_->setMaximumWidth(200);
  btnFind_ = new QPushButton(this);
  btnFind_->setObjectName(QStringLiteral("btnFind"));
  toolbar->addAction(actPrint_);
  toolbar->addAction(actSave_);
  toolbar->addSeparator();
  toolbar->addAction(actFirst_);
  toolbar->addAction(actPrior_);
  toolbar->addWidget(sePage_);
  toolbar->addWidget(lblPageCount_);
  toolbar->addAction(actNext_);
  toolbar->addAction(actLast_);
  toolbar->addSeparator();
  toolbar->addAction(actPageWidth_);
  toolbar->addAction(actWholePage_);
  toolbar->addAction(act100_);
  toolbar->addSeparator();
  searchActions_ = {toolbar->addWidget(lblSearch_), toolbar->addWidget(edSearch_), toolbar->addWidget(btnFind_)};
  toolbar->addSeparator();
  toolbar->addAction(actClose_);
  for (QAction* a : {actPageWidth_, actWholePage_, act100_}) a->setCheckable(true);

  lvThumbnails_ = new QListWidget(this);
  lvThumbnails_->setObjectName(QStringLiteral("lvThumbnails"));
  lvThumbnails_->setIconSize(QSize(96, 128));
  lvThumbnails_->setMaximumWidth(150);
  lvThumbnails_->setUniformItemSizes(true);
  pvPage_ = new TPageView(this);
  saPage_ = new QScrollArea(this);
  saPage_->setObjectName(QStringLiteral("saPage"));
  saPage_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  saPage_->setWidget(pvPage_);
  auto* splitter = new QSplitter(this);
  splitter->addWidget(lvThumbnails_);
  splitter->addWidget(saPage_);
  splitter->setStretchFactor(1, 1);
  lblStatus_ = new QLabel(this);
  lblStatus_->setObjectName(QStringLiteral("lblStatus"));

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(toolbar);
  layout->addWidget(splitter, 1);
  layout->addWidget(lblStatus_);

  Connect(actPrint_, &QAction::triggered, [this] { PrintReport(); });
  Connect(actSave_, &QAction::triggered, [this] { SaveReport(); });
  Connect(actFirst_, &QAction::triggered, [this] { GoToPage(0); });
  Connect(actPrior_, &QAction::triggered, [this] { GoToPage(page_ - 1); });
  Connect(actNext_, &QAction::triggered, [this] { GoToPage(page_ + 1); });
  Connect(actLast_, &QAction::triggered, [this] { GoToPage(PageCount() - 1); });
  Connect(actPageWidth_, &QAction::triggered, [this] { SetZoom(TZoom::PageWidth); });
  Connect(actWholePage_, &QAction::triggered, [this] { SetZoom(TZoom::WholePage); });
  Connect(act100_, &QAction::triggered, [this] { SetZoom(TZoom::Percent, 100); });
  Connect(actClose_, &QAction::triggered, [this] { close(); });
  Connect(sePage_, &QSpinBox::valueChanged, [this](int v) { GoToPage(v - 1); });
  Connect(btnFind_, &QPushButton::clicked, [this] { FindNext(edSearch_->text()); });
  Connect(lvThumbnails_, &QListWidget::currentRowChanged, [this](int row) {
    if (row >= 0) GoToPage(row);
  });

  language_ = report_.Language();
  ApplyTexts(language_);
  // Ctrl+E, Ctrl+B and Ctrl+S switch the program's language; the window's
  // texts follow.
  languageSubscription_ = LangDispatcher().Subscribe([this](int language) {
    language_ = language;
    ApplyTexts(language);
  });
  for (QAction* a : searchActions_) a->setVisible(report_.Settings().TextSearch);
  UpdatePageControls();
}

TfmReportPreview::~TfmReportPreview() = default;

void TfmReportPreview::ApplyTexts(int language) {
  auto t = [&](const char* key) { return ReportText(QLatin1String(key), language); };
  setWindowTitle(report_.Settings().DocumentName.isEmpty()
                     ? t("fmReportPreview.Caption")
                     : t("fmReportPreview.Caption") + QStringLiteral(" - ") + report_.Settings().DocumentName);
  const std::pair<QAction*, const char*> actions[] = {
      {actPrint_, "actPrint"},         {actSave_, "actSave"},           {actFirst_, "actFirst"},
      {actPrior_, "actPrior"},         {actNext_, "actNext"},           {actLast_, "actLast"},
      {actPageWidth_, "actPageWidth"}, {actWholePage_, "actWholePage"}, {act100_, "act100"},
      {actClose_, "actClose"},
  };
  for (auto [a, key] : actions) {
    a->setText(t(key));
    a->setToolTip(QString(t(key)).remove(QLatin1Char('&')));
  }
  lblSearch_->setText(t("lblSearch"));
  btnFind_->setText(t("btnFind"));
  UpdatePageControls();
}

const TPageModel* TfmReportPreview::Model() const { return model_ ? model_.get() : building_; }

int TfmReportPreview::PageCount() const {
  const TPageModel* m = Model();
  return m ? m->PageCount() : 0;
}

void TfmReportPreview::FormShow() {
  setWindowState(windowState() | Qt::WindowMaximized);
  // Generate once the window is on screen, so the first page shows while
  // the rest is made.
  QTimer::singleShot(0, this, [this] { Guarded([this] { Generate(); }); });
}

bool TfmReportPreview::FormCloseQuery() {
  // Closing while pages are still made stops the render.
  closing_ = true;
  return true;
}

void TfmReportPreview::Generate() {
  if (generating_ || generated_) return;
  generating_ = true;
  actPrint_->setEnabled(false);
  actSave_->setEnabled(false);
  int seen = 0;
  try {
    auto model = report_.Generate([this, &seen](const TPageModel& m, int index) {
      if (index >= 0) {
        building_ = &m;
        for (; seen <= index; ++seen) PageAdded(seen);
      }
      QCoreApplication::processEvents();
      return !closing_;
    });
    building_ = nullptr;
    model_ = std::move(model);
    for (; seen < model_->PageCount(); ++seen) PageAdded(seen);
    // Two-pass texts ("of N") are known only now: draw the page again.
    generated_ = true;
    RenderCurrent();
  } catch (const EReportCancelled&) {
    building_ = nullptr;
  } catch (...) {
    // A failed run ends the preview; the error goes on to be shown.
    building_ = nullptr;
    generating_ = false;
    close();
    throw;
  }
  generating_ = false;
  actPrint_->setEnabled(generated_);
  actSave_->setEnabled(generated_);
  UpdatePageControls();
}

QImage TfmReportPreview::Thumbnail(const TReportPage& page) const {
  double dpi = 128.0 / (page.Height / 25.4);
  return RenderPage(page, std::max(4.0, dpi));
}

void TfmReportPreview::PageAdded(int index) {
  const TPageModel* m = Model();
  const TReportPage& page = m->Pages[static_cast<size_t>(index)];
  auto* item = new QListWidgetItem(QIcon(QPixmap::fromImage(Thumbnail(page))), QString::number(index + 1));
  lvThumbnails_->addItem(item);
  if (index == 0) {
    RenderCurrent();
    // Put the first page on screen now, before the next one is made.
    pvPage_->repaint();
  }
  UpdatePageControls();
}

void TfmReportPreview::UpdatePageControls() {
  int n = PageCount();
  {
    QSignalBlocker block(sePage_);
    sePage_->setRange(1, std::max(1, n));
    sePage_->setValue(page_ + 1);
  }
  {
    QSignalBlocker block(lvThumbnails_);
    lvThumbnails_->setCurrentRow(n > 0 ? page_ : -1);
  }
  lblPageCount_->setText(QStringLiteral("/ %1").arg(n));
  QString status = n == 0 ? QString()
                          : FormatMessage(ReportText(QStringLiteral("PageNoDesc"), language_),
                                          {QString::number(page_ + 1), QString::number(n)});
  if (generating_)
    status = FormatMessage(ReportText(QStringLiteral("Generating"), language_), {QString::number(n + 1)});
  lblStatus_->setText(status);
  actFirst_->setEnabled(page_ > 0);
  actPrior_->setEnabled(page_ > 0);
  actNext_->setEnabled(page_ + 1 < n);
  actLast_->setEnabled(page_ + 1 < n);
  actPageWidth_->setChecked(zoom_ == TZoom::PageWidth);
  actWholePage_->setChecked(zoom_ == TZoom::WholePage);
  act100_->setChecked(zoom_ == TZoom::Percent && percent_ == 100);
}

void TfmReportPreview::RenderCurrent() {
  const TPageModel* m = Model();
  if (!m || m->PageCount() == 0) return;
  page_ = std::clamp(page_, 0, m->PageCount() - 1);
  const TReportPage& page = m->Pages[static_cast<size_t>(page_)];
  QSize view = saPage_->viewport()->size() - QSize(2 * 8 + 4, 2 * 8 + 4);
  double screenDpi = logicalDpiX() > 0 ? logicalDpiX() : 96;
  switch (zoom_) {
    case TZoom::PageWidth: dpi_ = std::max(10.0, view.width() / (page.Width / 25.4)); break;
    case TZoom::WholePage:
      dpi_ = std::max(10.0, std::min(view.width() / (page.Width / 25.4), view.height() / (page.Height / 25.4)));
      break;
    case TZoom::Percent: dpi_ = screenDpi * percent_ / 100; break;
  }
  pvPage_->SetImage(RenderPage(page, dpi_), page_);
  UpdatePageControls();
}

void TfmReportPreview::GoToPage(int page) {
  int n = PageCount();
  if (n == 0) return;
  page = std::clamp(page, 0, n - 1);
  if (page == page_ && !pvPage_->Image().isNull()) return;
  page_ = page;
  RenderCurrent();
  saPage_->verticalScrollBar()->setValue(0);
}

void TfmReportPreview::SetZoom(TZoom zoom, double percent) {
  zoom_ = zoom;
  percent_ = percent;
  RenderCurrent();
}

void TfmReportPreview::resizeEvent(QResizeEvent* event) {
  TForm::resizeEvent(event);
  if (zoom_ != TZoom::Percent) Guarded([this] { RenderCurrent(); });
}

bool TfmReportPreview::FindNext(const QString& what) {
  const TPageModel* m = Model();
  if (!m || what.isEmpty()) return false;
  // From the item after the last hit (or the current page's top) onwards.
  int startPage = hit_ ? hitPage_ : page_;
  size_t startItem = 0;
  if (hit_) {
    const auto& items = m->Pages[static_cast<size_t>(hitPage_)].Items;
    startItem = static_cast<size_t>(hit_ - items.data()) + 1;
  }
  for (int p = startPage; p < m->PageCount(); ++p) {
    const auto& items = m->Pages[static_cast<size_t>(p)].Items;
    for (size_t i = p == startPage ? startItem : 0; i < items.size(); ++i) {
      if (items[i].Kind == TDrawKind::Text && items[i].Text.contains(what, Qt::CaseInsensitive)) {
        hit_ = &items[i];
        hitPage_ = p;
        if (p != page_) {
          page_ = p;
          RenderCurrent();
        } else {
          pvPage_->update();
        }
        saPage_->ensureVisible(static_cast<int>(hit_->Rect.center().x() * dpi_ / 25.4),
                               static_cast<int>(hit_->Rect.center().y() * dpi_ / 25.4));
        return true;
      }
    }
  }
  hit_ = nullptr;
  hitPage_ = -1;
  pvPage_->update();
  lblStatus_->setText(FormatMessage(ReportText(QStringLiteral("NotFound"), language_), {what}));
  return false;
}

bool TfmReportPreview::FormKeyDown(QKeyEvent* key) {
  if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && focusWidget() == edSearch_) {
    FindNext(edSearch_->text());
    return true;
  }
  if (focusWidget() == edSearch_ || focusWidget() == sePage_) return false;
  switch (key->key()) {
    case Qt::Key_PageDown: GoToPage(page_ + 1); return true;
    case Qt::Key_PageUp: GoToPage(page_ - 1); return true;
    case Qt::Key_Home: GoToPage(0); return true;
    case Qt::Key_End: GoToPage(PageCount() - 1); return true;
    default: return false;
  }
}

void TfmReportPreview::PrintReport() {
  if (!model_) return;
  PrintPageModel(*model_, report_.Settings(), true, language_, this);
}

namespace {
// The folder the last report was saved into during this run: the next
// save dialog opens there, whatever report it is.
QString& LastSaveFolder() {
  static QString folder;
  return folder;
}
}  // namespace

void TfmReportPreview::SaveReport() {
  if (!model_) return;
  UseQtTranslations(language_);
  const TFileFormat formats[] = {TFileFormat::PDF, TFileFormat::XLSX, TFileFormat::RTF, TFileFormat::JPEG,
                                 TFileFormat::PNG};
  const char* filters[] = {"FilterPDF", "FilterXLSX", "FilterRTF", "FilterJPEG", "FilterPNG"};
  QStringList names;
  for (const char* f : filters) names << ReportText(QLatin1String(f), language_);
  TFileFormat preferred = TFileFormat::PDF;
  FileFormatFromName(report_.Settings().DefaultFileFormat, preferred);
  QFileDialog dialog(this, ReportText(QStringLiteral("SaveTitle"), language_));
  dialog.setObjectName(QStringLiteral("SaveDialog"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setNameFilters(names);
  for (int i = 0; i < 5; ++i)
    if (formats[i] == preferred) dialog.selectNameFilter(names[i]);
  QString proposed = report_.Settings().TextFileName;
  if (!LastSaveFolder().isEmpty() && QFileInfo(LastSaveFolder()).isDir()) {
    dialog.setDirectory(LastSaveFolder());
    if (!proposed.isEmpty()) proposed = QDir(LastSaveFolder()).filePath(QFileInfo(proposed).fileName());
  }
  if (!proposed.isEmpty()) dialog.selectFile(WithExtension(proposed, preferred));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  TFileFormat format = preferred;
  int chosen = static_cast<int>(names.indexOf(dialog.selectedNameFilter()));
  if (chosen >= 0) format = formats[chosen];
  const QString fileName = WithExtension(dialog.selectedFiles().front(), format);
  SaveAs(fileName, format);
  LastSaveFolder() = QFileInfo(fileName).absolutePath();
}

void TfmReportPreview::SaveAs(const QString& fileName, TFileFormat format) {
  if (!model_) return;
  QStringList files = WriteReportFile(*model_, report_.Settings(), fileName, format);
  bool opens = format == TFileFormat::PDF || format == TFileFormat::RTF || format == TFileFormat::XLSX;
  if (report_.Settings().OpenFile && opens)
    for (const QString& f : files) QDesktopServices::openUrl(QUrl::fromLocalFile(f));
}

// ----------------------------------------------------------------- cancel

TfmReportCancel::TfmReportCancel(int language, QWidget* parent) : TForm(parent, {}, QStringLiteral("fmReportCancel")) {
  setWindowTitle(ReportText(QStringLiteral("fmReportCancel.Caption"), language));
  lblStatus_ = new QLabel(ReportText(QStringLiteral("Rendering"), language), this);
  lblStatus_->setObjectName(QStringLiteral("lblStatus"));
  btnCancel_ = new QPushButton(ReportText(QStringLiteral("btnCancel"), language), this);
  btnCancel_->setObjectName(QStringLiteral("btnCancel"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lblStatus_);
  layout->addWidget(btnCancel_, 0, Qt::AlignHCenter);
  SetCancelButton(btnCancel_);
  setWindowModality(Qt::ApplicationModal);
  Connect(btnCancel_, &QPushButton::clicked, [this] { cancelled_ = true; });
}

void TfmReportCancel::SetStatus(const QString& text) { lblStatus_->setText(text); }
