#pragma once

// What the auditor's steps share: reading a query's rows, the datasets'
// binding, and the end of a step (closing what it opened, the completion
// text, the progress reset) however the step ends.

#include <QString>
#include <initializer_list>
#include <vector>

#include "exchange/auditor/auditor.h"
#include "platform/data/dataset.h"

namespace auditor_support {

// Runs Sql in Query and calls Row for each of its rows; the query is
// closed afterwards, also when Row raises.
template <class RowFn>
void EachRow(TVODQuery& Query, const QString& Sql, RowFn&& Row) {
  struct TClose {
    TVODQuery& Q;
    ~TClose() {
      try {
        Q.Close();
      } catch (...) {
      }
    }
  } Closing{Query};
  Query.Close();
  Query.SetSQLText(Sql);
  Query.Open();
  for (Query.First(); !Query.Eof(); Query.Next()) Row(static_cast<TDataSet&>(Query));
}

// Binds the window's datasets to the company database and takes them off.
void BindDataSets(TfmAuditor& W);
void ReleaseDataSets(TfmAuditor& W) noexcept;

// Cancels a pending edit and closes; nothing raises (used on the way out).
void CloseQuietly(TDataSet& D) noexcept;
// Cancels a pending edit; nothing raises.
void CancelQuietly(TDataSet& D) noexcept;

}  // namespace auditor_support

// The end of a step: closes the datasets it names, appends the completion
// text (only after Done, unless the step writes it on failure too) and
// resets the progress bar and the status.
class TfmAuditor::TStepEnd {
 public:
  TStepEnd(TfmAuditor& W, const char* Completed, bool AlsoOnFailure, std::initializer_list<TDataSet*> Close)
      : FW(W), FCompleted(Completed), FAlsoOnFailure(AlsoOnFailure), FClose(Close) {}
  ~TStepEnd() {
    for (TDataSet* D : FClose) auditor_support::CloseQuietly(*D);
    if (FCompleted != nullptr && (FDone || FAlsoOnFailure)) FW.Log(FW.Text(FCompleted));
    FW.ResetProgress();
  }
  TStepEnd(const TStepEnd&) = delete;
  TStepEnd& operator=(const TStepEnd&) = delete;
  void Done() { FDone = true; }
  // Closes D too when the step ends (a table of another module that the
  // step opened itself).
  void AlsoClose(TDataSet& D) { FClose.push_back(&D); }

 private:
  TfmAuditor& FW;
  const char* FCompleted;
  bool FAlsoOnFailure;
  std::vector<TDataSet*> FClose;
  bool FDone = false;
};
