#pragma once

// For tests that drop or rename users, roles, modules or word generators
// in a configuration that holds databases: the drop must reach every
// database's catalog, which the session manager reads on demand through
// the configuration's catalog events. This stands in for it with empty
// catalogs.

#include <memory>
#include <vector>

#include "engine/catalog/catalog.h"
#include "engine/catalog/databases.h"
#include "engine/catalog/vod_config.h"

namespace catalog_test {

class TEmptyCatalogReader {
 public:
  explicit TEmptyCatalogReader(TVODConfig& Config) : FConfig(Config) {
    Config.OnBeginReadCatalog = Config.OnBeginUpdateCatalog = [this](TVODConfigObject* Object) {
      auto* Database = dynamic_cast<TVODDatabaseContainer*>(Object);
      if (Database == nullptr || Database->Catalog() != nullptr) return;
      FCatalogs.push_back(std::make_unique<TVODCatalog>(&FConfig));
      Database->SetCatalog(FCatalogs.back().get());
    };
  }
  ~TEmptyCatalogReader() {
    FConfig.OnBeginReadCatalog = nullptr;
    FConfig.OnBeginUpdateCatalog = nullptr;
  }
  size_t CatalogsRead() const { return FCatalogs.size(); }

 private:
  TVODConfig& FConfig;
  std::vector<std::unique_ptr<TVODCatalog>> FCatalogs;
};

}  // namespace catalog_test
