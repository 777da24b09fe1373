#pragma once
// The catalog document's file, "catalog.json" in the application data
// folder, with the save in progress and one backup beside it.
#include <filesystem>

#include "base/result.h"

namespace qm {

// The path of "catalog.json"; creates the application data folder first.
Result<std::filesystem::path> catalog_path();

}  // namespace qm
