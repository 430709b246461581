#pragma once

// Sending a report by e-mail: the report renders its attachment and hands
// the message to the send function the program installs (the mail
// hand-off), so the engine knows nothing of mail clients.

#include <QString>
#include <QStringList>
#include <functional>

struct TReportMail {
  QString Subject;
  QStringList Attachments;  // absolute file names
};

using TReportMailSender = std::function<void(const TReportMail& mail)>;

// The installed send function (empty until the program installs one).
const TReportMailSender& ReportMailSender();

// Installs a send function for the life of the scope and restores the
// previous one after. REQUIRES: scopes end in reverse order of their start.
class TReportMailScope {
 public:
  explicit TReportMailScope(TReportMailSender sender);
  ~TReportMailScope();
  TReportMailScope(const TReportMailScope&) = delete;
  TReportMailScope& operator=(const TReportMailScope&) = delete;

 private:
  TReportMailSender previous_;
};
