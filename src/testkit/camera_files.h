#pragma once
// Tests only: the real camera files, read from the shared fixtures folder
// beside the project (../shared/fixtures/raw) and never committed into it.
// A test that needs one skips with the same message wherever it runs
// without them.
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "base/bytes.h"

namespace qm::testing {

inline std::filesystem::path camera_folder() { return std::filesystem::path(QM_SHARED_FIXTURES) / "raw"; }

inline std::filesystem::path camera_file(std::string_view name) { return camera_folder() / name; }

// The whole file, or nothing when it is not there.
inline std::optional<Bytes> read_camera_file(std::string_view name) {
  std::ifstream in(camera_file(name), std::ios::binary);
  if (!in) return std::nullopt;
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The skip message for a camera file (or the whole folder) that is not there.
inline std::string camera_file_missing(const std::filesystem::path& wanted) {
  return "real camera file not found: " + wanted.string() + " (the shared fixtures are not checked out beside the project)";
}

// Empty when every file is there, else the skip message for the first one missing.
inline std::string missing_camera_files(std::initializer_list<std::filesystem::path> wanted) {
  for (const auto& path : wanted)
    if (!std::filesystem::exists(path)) return camera_file_missing(path);
  return {};
}

}  // namespace qm::testing

// Skips the running test unless every listed camera file is there.
#define QM_REQUIRE_CAMERA_FILES(...)                                                          \
  if (const std::string qm_missing = ::qm::testing::missing_camera_files({__VA_ARGS__});     \
      !qm_missing.empty())                                                                    \
  GTEST_SKIP() << qm_missing
