#pragma once
// A data set's edit, post and delete error handlers ask questions (retry a
// locked row?), which must not be asked while a transaction holds: another
// program would wait on the locks behind the open box. For a scope inside a
// save's transaction the handlers stand aside, and the failure reaches the
// user once, after the rollback.

#include <utility>
#include <vector>

#include "platform/data/dataset.h"

class TErrorHandlersAside {
 public:
  explicit TErrorHandlersAside(const std::vector<TDataSet*>& DataSets) {
    FSaved.reserve(DataSets.size());
    for (TDataSet* D : DataSets) {
      FSaved.push_back({D, D->OnEditError, D->OnPostError, D->OnDeleteError});
      D->OnEditError = D->OnPostError = D->OnDeleteError = nullptr;
    }
  }
  ~TErrorHandlersAside() {
    for (TSaved& H : FSaved) {
      H.DataSet->OnEditError = std::move(H.Edit);
      H.DataSet->OnPostError = std::move(H.Post);
      H.DataSet->OnDeleteError = std::move(H.Delete);
    }
  }
  TErrorHandlersAside(const TErrorHandlersAside&) = delete;
  TErrorHandlersAside& operator=(const TErrorHandlersAside&) = delete;

 private:
  struct TSaved {
    TDataSet* DataSet;
    TDataSetErrorEvent Edit, Post, Delete;
  };
  std::vector<TSaved> FSaved;
};
