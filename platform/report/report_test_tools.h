#pragma once

// Helpers of the output tests: running the PDF tools, reading back XLSX
// and RTF, and a file-size limit that makes writes fail as on a full disk.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>
#include <csignal>
#include <functional>

namespace report_test {

// Runs a program and answers its standard output (UTF-8).
inline QString RunTool(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  if (!p.waitForFinished(60000)) return QStringLiteral("<%1 did not finish>").arg(program);
  return QString::fromUtf8(p.readAllStandardOutput());
}

// The lines of a text with their runs of blanks made one blank; empty
// lines dropped.
inline QStringList NormalisedLines(const QString& text) {
  static const QRegularExpression blanks(QStringLiteral("\\s+"));
  QStringList out;
  for (QString line : text.split(QLatin1Char('\n'))) {
    line = line.replace(blanks, QStringLiteral(" ")).trimmed();
    if (!line.isEmpty()) out << line;
  }
  return out;
}

// pdftotext of one page (from 1), line by line.
inline QStringList PdfPageLines(const QString& pdf, int page) {
  return NormalisedLines(
      RunTool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), QStringLiteral("-f"), QString::number(page),
                                            QStringLiteral("-l"), QString::number(page), pdf, QStringLiteral("-")}));
}

// A field of pdfinfo's answer ("Title", "Page size", ...).
inline QString PdfInfo(const QString& pdf, const QString& field, const QStringList& extra = {}) {
  for (const QString& line : RunTool(QStringLiteral("pdfinfo"), extra + QStringList{pdf}).split(QLatin1Char('\n')))
    if (line.startsWith(field + QLatin1Char(':'))) return line.mid(field.size() + 1).trimmed();
  return {};
}

// While it lives, files cannot grow beyond the limit: writes fail as on a
// full disk (EFBIG), the signal that would stop the process ignored.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    previous_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit l = old_;
    l.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &l);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, previous_);
  }

 private:
  rlimit old_{};
  void (*previous_)(int) = nullptr;
};

// Runs action once cond holds, looking again each few milliseconds on the
// event loop (a modal window's loop included); gives up after the deadline.
inline void When(std::function<bool()> cond, std::function<void()> action, int timeoutMs = 60000) {
  auto deadline = std::make_shared<QDeadlineTimer>(timeoutMs);
  auto poll = std::make_shared<std::function<void()>>();
  *poll = [cond, action, deadline, poll] {
    if (cond()) {
      action();
      *poll = nullptr;  // break the cycle
      return;
    }
    if (deadline->hasExpired()) {
      ADD_FAILURE() << "a condition the test waited for never came";
      *poll = nullptr;
      return;
    }
    auto next = *poll;
    QTimer::singleShot(5, [next] { next(); });
  };
  QTimer::singleShot(0, [p = *poll] { p(); });
}

// Processes events until cond holds (or the deadline passes).
inline bool WaitFor(const std::function<bool()>& cond, int timeoutMs = 60000) {
  QDeadlineTimer deadline(timeoutMs);
  while (!cond()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

// Files in a folder (names only).
inline QStringList FilesIn(const QString& folder) {
  return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

}  // namespace report_test
