#pragma once
// Random-access reads for the EXIF reader: from bytes in memory, or from a
// file by ranged reads so that a large TIFF-based RAW file is never read
// whole just to find its directories.
#include <cstdint>
#include <string>

#include "base/bytes.h"
#include "base/unique_fd.h"
#include "meta/exif.h"

namespace qm {

class ExifSource {
 public:
  virtual ~ExifSource() = default;
  virtual std::uint64_t size() const = 0;
  // Fills out with [pos, pos + len); false when that range is not wholly
  // inside the data or cannot be read.
  virtual bool read(std::uint64_t pos, std::uint64_t len, std::uint8_t* out) = 0;
};

class MemorySource final : public ExifSource {
 public:
  explicit MemorySource(ByteSpan bytes) : bytes_(bytes) {}
  std::uint64_t size() const override { return bytes_.size(); }
  bool read(std::uint64_t pos, std::uint64_t len, std::uint8_t* out) override;

 private:
  ByteSpan bytes_;
};

class FileSource final : public ExifSource {
 public:
  explicit FileSource(const std::string& path);

  bool is_open() const { return fd_.valid(); }
  std::uint64_t size() const override { return size_; }
  bool read(std::uint64_t pos, std::uint64_t len, std::uint8_t* out) override;

 private:
  UniqueFd fd_;
  std::uint64_t size_ = 0;
  Bytes head_;  // the first bytes, where headers and most directories sit
};

// The TIFF structure that starts at the source's first byte.
std::optional<ExifData> parse_exif_source(ExifSource& source);
// The EXIF block of whatever container the source's first bytes name.
std::optional<ExifData> exif_from_container(ExifSource& source);

}  // namespace qm
