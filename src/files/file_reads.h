#pragma once
// Whole files for the front end: any file by path, and the two subject models.
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "base/result.h"

namespace qm {

bool is_model_name(std::string_view name);

// "models/{name}" under each folder that is given, in the order resource
// folder, application data folder, development source folder.
std::vector<std::filesystem::path> model_candidates(std::string_view name,
                                                    const std::optional<std::filesystem::path>& resource_dir,
                                                    const std::optional<std::filesystem::path>& data_dir,
                                                    const std::optional<std::filesystem::path>& dev_source_dir);

// The first candidate that exists, or else the last one, read whole; a failed
// read names the path it tried.
Result<Bytes> read_model(const std::vector<std::filesystem::path>& candidates);

// The build's development source folder, when one was configured.
std::optional<std::filesystem::path> dev_source_dir();

}  // namespace qm
