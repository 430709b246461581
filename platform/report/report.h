#pragma once

// The report component: a layout (report_layout.h) run over the owner's
// data pipelines into a page model, shown in the preview window, printed,
// written to a file or sent by e-mail.
//
// The owner (a report dialog) keeps the pipelines and registers the
// handlers its layouts name; the report keeps neither alive. Handlers run
// while the report generates and may change bands per record, the
// visibility of bands and components, labels' captions and variables'
// values; they read where the report stands through CurrentColumn,
// DetailBandsInColumn and PageNo.

#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/report/page_model.h"
#include "platform/report/pipeline.h"
#include "platform/report/report_layout.h"
#include "platform/rtl/exception.h"

class QWidget;

// An output or a layout file that failed; the message says what and
// names the file.
class EReportError : public Exception {
 public:
  explicit EReportError(std::u16string message) : Exception(std::move(message)) {}
};
// The user stopped a render (the cancel dialog, the preview closed).
class EReportCancelled : public EReportError {
 public:
  explicit EReportCancelled(std::u16string message) : EReportError(std::move(message)) {}
};
// A layout file that cannot be loaded; the layout stays as it was.
class ELayoutFileError : public EReportError {
 public:
  explicit ELayoutFileError(std::u16string message) : EReportError(std::move(message)) {}
};

// Band and report events; Sender is the band, null for report events.
using TReportHandler = std::function<void(TReportBand* Sender)>;
// Variable calculation and reset: the handler changes Value.
using TVariableHandler = std::function<void(TReportVariable* Sender, Variant& Value)>;

enum TDeviceType : uint8_t { dtScreen, dtPrinter };
enum class TFileFormat : uint8_t { PDF, XLSX, RTF, JPEG, PNG };

// Told after each page is generated, and with the index -1 every few
// hundred bands inside a page; answering false stops the render
// (EReportCancelled).
using TPageProgress = std::function<bool(const TPageModel& model, int pageIndex)>;

class TReport {
 public:
  TReport();
  ~TReport();
  TReport(const TReport&) = delete;
  TReport& operator=(const TReport&) = delete;

  QString Name = QStringLiteral("ppReport1");

  // --- Layout ---
  TReportLayout& Layout() { return *layout_; }
  const TReportLayout& Layout() const { return *layout_; }
  // Replaces the layout (a loaded file, or a built-in one).
  void SetLayout(std::unique_ptr<TReportLayout> layout);
  // Puts another layout in and hands back the one it held, so a caller can
  // run a layout for a while and put the report's own back as it was.
  std::unique_ptr<TReportLayout> ExchangeLayout(std::unique_ptr<TReportLayout> layout);
  TPageSetup& Page() { return layout_->Page; }
  TReportSettings& Settings() { return layout_->Settings; }
  TReportSection& Body() { return layout_->Body(); }
  TReportComponent* FindComponent(const QString& name) const { return layout_->FindComponent(name); }
  template <class C>
  C* Find(const QString& name) const {
    return dynamic_cast<C*>(FindComponent(name));
  }

  // The layout file: the name may be of a file that does not exist yet
  // (saving creates it). Loading replaces the layout; a file that cannot
  // be loaded raises ELayoutFileError and changes nothing.
  QString TemplateFileName;
  void LoadFromFile();
  void SaveToFile() const;

  // --- Data ---
  void AddPipeline(TReportPipeline* pipeline);
  void RemovePipeline(TReportPipeline* pipeline);
  // By user name, or by component name.
  TReportPipeline* FindPipeline(const QString& name) const;
  const std::vector<TReportPipeline*>& Pipelines() const { return pipelines_; }

  // --- Handlers ---
  void RegisterHandler(const QString& name, TReportHandler handler);
  void RegisterVariableHandler(const QString& name, TVariableHandler handler);
  const TReportHandler* FindHandler(const QString& name) const;
  const TVariableHandler* FindVariableHandler(const QString& name) const;
  // The names registered, in name order (what a layout may bind to).
  QStringList HandlerNames() const;
  QStringList VariableHandlerNames() const;
  // Texts of labels that name a key (built-in layouts): the owner's table
  // in the interface language.
  std::function<QString(const QString& key)> TextLookup;

  // --- While the report runs ---
  bool Running() const { return running_; }
  bool SecondPass() const { return secondPass_; }
  int CurrentColumn() const { return currentColumn_; }          // from 1
  int DetailBandsInColumn() const { return detailsInColumn_; }  // before the current band
  int PageNo() const { return pageNo_; }
  int AbsolutePageNo() const { return absolutePageNo_; }

  // The time printed as the report's print date and time; now when unset.
  std::optional<TDateTime> PrintTime;

  // --- Output ---
  TDeviceType DeviceType = dtScreen;
  // Runs the layout into pages. Raises what a handler or a dataset raises,
  // and EReportCancelled when progress answers false. With releasePages
  // each page is empty once progress has seen it (an output that writes
  // pages as they come keeps one page in memory, not the report).
  std::unique_ptr<TPageModel> Generate(const TPageProgress& progress = {}, bool releasePages = false);
  // Screen: the preview window (modal); printer: the print dialog when the
  // layout asks for it, then the pages to the printer.
  void Print(QWidget* parent = nullptr);
  // Writes the report to a file (beside the target first, then renamed);
  // opens it afterwards when OpenFile is set for PDF, RTF and XLSX.
  void PrintToFile(const QString& fileName, TFileFormat format);
  // Renders to the e-mail settings' file and format and hands the message
  // to the installed send function.
  void SendMail();

  // The language of the engine's own texts: the layout's, or the
  // interface language.
  int Language() const;

 private:
  friend class TReportGenerator;
  std::unique_ptr<TReportLayout> layout_;
  std::vector<TReportPipeline*> pipelines_;
  std::map<QString, TReportHandler> handlers_;
  std::map<QString, TVariableHandler> variableHandlers_;
  bool running_ = false;
  bool secondPass_ = false;
  int currentColumn_ = 1;
  int detailsInColumn_ = 0;
  int pageNo_ = 0;
  int absolutePageNo_ = 0;
};

// File formats by their names in settings ("PDF", "JPEG", "PNG", "XLSX"
// and "XLS", "RTF"); false for a name not known.
bool FileFormatFromName(const QString& name, TFileFormat& format);
QString FileFormatExtension(TFileFormat format);
