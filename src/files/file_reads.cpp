/*
 * Serves whole files to two commands: one reads the path it is given, the other finds a model by
 * name. model_file checks the name before anything else, because model_candidates joins it to the
 * folders unchanged. The resulting paths go in order of preference to read_model, which settles on
 * one and reads it.
 */
#include "files/file_reads.h"

#include <system_error>

#include "base/folders.h"
#include "command/commands.h"
#include "base/file_io.h"
#include "files/written_files.h"

#ifndef QM_DEV_SOURCE_DIR
#define QM_DEV_SOURCE_DIR ""
#endif

namespace qm {
namespace fs = std::filesystem;

bool is_model_name(std::string_view name) {
  return name == "subject_encoder.onnx" || name == "subject_decoder.onnx";
}

std::vector<fs::path> model_candidates(std::string_view name, const std::optional<fs::path>& resource_dir,
                                       const std::optional<fs::path>& data_dir,
                                       const std::optional<fs::path>& dev_source_dir) {
  std::vector<fs::path> candidates;
  // Pointers, so no optional is copied. An absent folder adds no entry and leaves no gap.
  for (const auto* folder : {&resource_dir, &data_dir, &dev_source_dir}) {
    if (*folder) candidates.push_back(**folder / "models" / name);
  }
  return candidates;
}

Result<Bytes> read_model(const std::vector<fs::path>& candidates) {
  if (candidates.empty()) return fail("The subject model is missing: there is no folder to look for it in.");
  // Every candidate but the last is tried only when something is there, so a
  // model found nowhere is reported at the last place looked.
  const fs::path* chosen = &candidates.back();
  // With a single candidate the loop does not run, and the read itself reports a missing file.
  for (std::size_t i = 0; i + 1 < candidates.size(); ++i) {
    std::error_code ec;
    // A query that fails answers false, so the search moves on.
    if (fs::exists(candidates[i], ec)) {
      chosen = &candidates[i];
      break;
    }
  }
  auto bytes = read_whole_file(*chosen);
  // There is no second try: once chosen, a candidate that cannot be read is the answer.
  if (!bytes) return fail("The subject model is missing (" + path_text(*chosen) + "): " + bytes.error());
  return bytes;
}

std::optional<fs::path> dev_source_dir() {
  const std::string_view configured = QM_DEV_SOURCE_DIR;
  if (configured.empty()) return std::nullopt;
  return fs::path(configured);
}

namespace cmd {

Result<Bytes> read_file(const std::string& path) { return read_whole_file(path); }

Result<Bytes> model_file(const std::string& name) {
  if (!is_model_name(name)) return fail("unknown model");
  // The application data folder is passed in every call, so the list is not empty here.
  return read_model(model_candidates(name, resource_dir(), app_data_dir(), dev_source_dir()));
}

}  // namespace cmd
}  // namespace qm
