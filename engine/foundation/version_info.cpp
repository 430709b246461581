/*
 * Moves the name into place without opening or checking the file.
 */
#include "engine/foundation/version_info.h"

#include <utility>

TVODVersionInfo::TVODVersionInfo(std::string ModuleFileName) : FFileName(std::move(ModuleFileName)) {}
