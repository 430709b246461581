#pragma once

// Runs a report's layout over its pipelines into a page model.
//
// The section runner walks a pipeline's records: group headers when a
// group begins, the detail band as many times as the band asks for each
// record, and group footers while the pipeline still stands on the last
// record of the group, so footers and the sub-reports in them see the
// group's own data. Whether a group ends is read from the next record where
// it lies when the groups break on stored fields of the section's dataset
// (each move of a master drags its linked detail tables along); otherwise
// the runner steps onto the next record and back.
// Sub-reports flow inside their band; a band grows with its sub-reports and
// stretching memos.
//
// The pager places the generated bands on pages: page header and footer,
// columns filled down then across with their headers and footers, groups
// kept together (their bands are held back until the group ends and then
// moved whole to the next column or page when they do not fit), forced
// page breaks and restarted page numbers.

#include "platform/report/report.h"

// Raised by a run that drops its pages when a page whose texts use the
// page count came out with another count than the first pass gave: the
// pages already handed on carry the wrong count, and the caller runs the
// report again keeping its pages.
class EReportPagesChanged : public EReportError {
 public:
  EReportPagesChanged() : EReportError(u"The pages differ from the first pass") {}
};

class TReportGenerator {
 public:
  // With releasePages the final pass drops each page's items once progress
  // has seen it (progress then is the only reader of a page); the first
  // pass of two drops them always, needing only the page count.
  TReportGenerator(TReport& report, TPageModel& model, const TPageProgress& progress, bool releasePages = false);
  ~TReportGenerator();
  void Run();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
