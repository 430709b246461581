#pragma once

// Runs a report's layout over its pipelines into a page model.
//
// The section runner walks a pipeline's records: group headers when a
// group begins, the detail band as many times as the band asks for each
// record, and group footers while the pipeline still stands on the last
// record of the group (it looks at the next record first and steps back),
// so footers and the sub-reports in them see the group's own data.
// Sub-reports flow inside their band; a band grows with its sub-reports and
// stretching memos.
//
// The pager places the generated bands on pages: page header and footer,
// columns filled down then across with their headers and footers, groups
// kept together (their bands are held back until the group ends and then
// moved whole to the next column or page when they do not fit), forced
// page breaks and restarted page numbers.

#include "platform/report/report.h"

class TReportGenerator {
 public:
  TReportGenerator(TReport& report, TPageModel& model, const TPageProgress& progress);
  ~TReportGenerator();
  void Run();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
