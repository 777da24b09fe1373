#pragma once
// A fresh temporary folder per test, removed afterwards.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace qm::testing {

class TestFolder {
 public:
  TestFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qm-files-XXXXXX").native();
    root_ = ::mkdtemp(pattern.data());
  }
  ~TestFolder() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  const std::filesystem::path& path() const { return root_; }
  std::filesystem::path operator/(const std::string& name) const { return root_ / name; }

 private:
  std::filesystem::path root_;
};

inline void put_text(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string text_of(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace qm::testing

namespace qm::testing {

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
