#pragma once
// The catalog document's file, "catalog.json" in the application data
// folder, with one backup beside it.
#include <filesystem>

#include "base/result.h"

namespace qm {

// The path of "catalog.json"; creates the application data folder first.
Result<std::filesystem::path> catalog_path();

// Makes `backup` hold what `catalog` holds now, when that is valid JSON: a
// catalog that cannot be read as JSON (empty, cut short, a bad byte) never
// replaces the last good backup. The new backup is made aside and renamed
// into place, so on failure the earlier one is left as it was. It is a hard
// link to a plain catalog file with no other name (which costs no space),
// else an independent copy: a catalog that is a link to a file of the user's
// must not have the backup change with it.
Status refresh_backup(const std::filesystem::path& catalog, const std::filesystem::path& backup);

}  // namespace qm
