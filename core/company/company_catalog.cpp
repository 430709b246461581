// The main data module's tables over the company catalog.

#include <algorithm>

#include "core/company/data_module.h"
#include "platform/rtl/exception.h"

void Tdm::BindCatalogTables() {
  for (TVODTable* T : {&taMCOM, &taMCOMSearch}) {
    T->SetSessionName(dbMCOM.SessionName());
    T->SetDatabaseName(dbMCOM.DatabaseName());
    T->SetTableName(QStringLiteral("mcom"));
    // The catalog is shared by every program on the machine: what one
    // saves must be on disk before another looks.
    T->AfterPost = [T](TDataSet*) { T->FlushBuffers(); };
    T->AfterDelete = [T](TDataSet*) { T->FlushBuffers(); };
    OtherDataSets.push_back(T);
  }
}

void Tdm::ReleaseCatalogTables() noexcept {
  for (TVODTable* T : {&taMCOM, &taMCOMSearch}) {
    std::erase(OtherDataSets, T);
    try {
      T->Close();
    } catch (...) {
      // Going away: a table that will not close is freed with its session.
    }
  }
}

void Tdm::CloseCatalogTables() {
  std::exception_ptr First;
  for (TVODTable* T : {&taMCOM, &taMCOMSearch}) {
    try {
      if (T->Active()) T->Close();
    } catch (...) {
      if (!First) First = std::current_exception();
    }
  }
  if (First) std::rethrow_exception(First);
}
