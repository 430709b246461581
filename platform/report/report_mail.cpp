#include "platform/report/report_mail.h"

namespace {
TReportMailSender& Installed() {
  static TReportMailSender sender;
  return sender;
}
}  // namespace

const TReportMailSender& ReportMailSender() { return Installed(); }

TReportMailScope::TReportMailScope(TReportMailSender sender) : previous_(std::move(Installed())) {
  Installed() = std::move(sender);
}

TReportMailScope::~TReportMailScope() { Installed() = std::move(previous_); }
