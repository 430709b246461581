/*
 * Routes version, modified flag, ID and character set requests from objects and collections to
 * their owning catalog, with fallback values when there is none. The object classes forward here
 * through the vod_catalog_link functions, so the null checks sit in one place. The quoting helpers
 * at the end share one routine and differ in the quote character and trimming.
 */
#include "engine/catalog/catalog_object.h"

#include "engine/catalog/catalog.h"
#include "engine/catalog/schemas.h"
#include "engine/catalog/vod_config.h"
#include "engine/foundation/string_utils.h"
#include "engine/foundation/vod_exception.h"

namespace vod_catalog_link {

int64_t Version(const TVODCatalog* Catalog) { return Catalog ? Catalog->Version() : 0; }

bool Modified(const TVODCatalog* Catalog) { return Catalog ? Catalog->Modified() : false; }

// An object without a parent belongs to no collection yet, so changing it leaves the flag alone.
// The filter applies to clearing as well as setting.
void MarkModified(TVODCatalog* Catalog, const TVODConfigObject& Object, bool Value) {
  if (Catalog == nullptr || Object.Parent() == nullptr) return;
  if (Object.SystemObject() || Object.Temporary() || Object.TemporaryForSession()) return;
  Catalog->SetModified(Value);
}

// Zero means no ID yet; an existing ID is kept, so repeated calls draw no further numbers from the
// catalog.
void AssignID(TVODCatalog* Catalog, TVODConfigObject& Object) {
  if (Catalog != nullptr && Object.ID() == 0) Object.SetID(Catalog->GetNextID());
}

int32_t CharacterSet(const TVODCatalog* Catalog, const TVODConfig* Config) {
  if (Catalog != nullptr) return Catalog->ConfigCharacterSet();
  return Config ? Config->CharacterSet() : 1;
}

void RaiseMetadata(const TVODConfigObject& Object, const std::u16string& Message) {
  Object.RaiseMetadataError(Message);
  throw EVODException(vod_error::Metadata, Message);
}

void ForEachReferrer(TVODCatalog* Catalog, const TVODConfigObject* Skip, bool Routines,
                     const std::function<void(TVODConfigObject*)>& Ask) {
  if (Catalog == nullptr || Catalog->DefaultSchema() == nullptr) return;
  TVODSchema& Schema = *Catalog->DefaultSchema();
  for (int32_t i = 0; i < Schema.VirtualTables().Count(); ++i)
    if (Schema.VirtualTables().Objects(i) != Skip) Ask(Schema.VirtualTables().Objects(i));
  if (!Routines) return;
  for (int32_t i = 0; i < Schema.Routines().Count(); ++i)
    if (Schema.Routines().Objects(i) != Skip) Ask(Schema.Routines().Objects(i));
}

}  // namespace vod_catalog_link

// A catalog-less list still answers with its own stored version here, where ConfigVersion would
// consult only the object's catalog.
int64_t TVODCatalogObject::ListVersion() const {
  if (const auto* List = dynamic_cast<const TVODCatalogObjects*>(Parent())) return List->CatalogVersion();
  return ConfigVersion();
}

int64_t TVODCatalogObjects::CatalogVersion() const { return FCatalog ? FCatalog->Version() : FCatalogVersion; }

int32_t TVODCatalogObjects::CatalogCharacterSet() const {
  return FCatalog ? FCatalog->ConfigCharacterSet() : FCatalogCharacterSet;
}

std::u16string QuoteIdentifier(std::u16string_view Name) { return QuoteText(Name, u'"'); }

// Trimming must come first, since the closing quote would otherwise shield trailing blanks: "it's
// " becomes 'it''s'.
std::u16string QuoteSQLText(std::u16string_view Text) {
  return QuoteText(TVODConfigObject::TrimSQLText(Text), u'\'');
}
