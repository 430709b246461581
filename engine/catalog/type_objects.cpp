/*
 * Sizes a data type in the configuration's character set and creates the members of the type and
 * collation lists.
 */
#include "engine/catalog/type_objects.h"

#include "engine/foundation/data_types.h"

int32_t TVODDataType::BinarySize() const { return DataTypeSize(ConfigCharacterSet(), FDataType, 0); }

std::unique_ptr<TVODConfigObject> TVODDataTypes::CreateMember() { return std::make_unique<TVODDataType>(Config()); }

std::unique_ptr<TVODConfigObject> TVODCollations::CreateMember() {
  return std::make_unique<TVODCollation>(Config());
}
