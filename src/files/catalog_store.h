#pragma once
// The catalog document's file, "catalog.json" in the application data
// folder, with the save in progress and one backup beside it.
#include <filesystem>

#include "base/result.h"

namespace qm {

// The path of "catalog.json"; creates the application data folder first.
Result<std::filesystem::path> catalog_path();

// Makes `backup` hold what `catalog` holds now, replacing the earlier backup
// only once the new one is whole: it is made under `backup` + ".tmp" (a hard
// link, or a flushed copy where links are not supported) and renamed into
// place. On failure the earlier backup is left as it was.
Status refresh_backup(const std::filesystem::path& catalog, const std::filesystem::path& backup);

}  // namespace qm
