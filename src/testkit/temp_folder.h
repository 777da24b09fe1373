#pragma once
// Tests only: a fresh temporary folder per test, removed afterwards (kept
// when QM_KEEP_TEST_FILES is set, to look at what a test wrote), and small
// helpers for the files in it.
#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace qm::testing {

class TestFolder {
 public:
  TestFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qm-test-XXXXXX").native();
    root_ = ::mkdtemp(pattern.data());
  }
  ~TestFolder() {
    if (std::getenv("QM_KEEP_TEST_FILES")) return;
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  TestFolder(const TestFolder&) = delete;
  TestFolder& operator=(const TestFolder&) = delete;

  const std::filesystem::path& path() const { return root_; }
  std::filesystem::path operator/(const std::string& name) const { return root_ / name; }
  // Every entry below the folder, relative to it, sorted.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root_))
      out.push_back(std::filesystem::relative(e.path(), root_).string());
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  std::filesystem::path root_;
};

// One folder for the whole test program, for helpers that hand out paths
// rather than folders; removed when the program ends.
inline const TestFolder& shared_test_folder() {
  static const TestFolder folder;
  return folder;
}

inline void put_text(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string text_of(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Points the application's data and cache folders into a test folder for the
// life of the object.
class ScopedXdgFolders {
 public:
  explicit ScopedXdgFolders(const std::filesystem::path& root)
      : data_(root / "data"), cache_(root / "cache") {
    ::setenv("XDG_DATA_HOME", data_.c_str(), 1);
    ::setenv("XDG_CACHE_HOME", cache_.c_str(), 1);
  }
  ~ScopedXdgFolders() {
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("XDG_CACHE_HOME");
  }

 private:
  std::filesystem::path data_;
  std::filesystem::path cache_;
};

}  // namespace qm::testing
