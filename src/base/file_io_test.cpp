/*
 * Checks descriptor ownership and the file helpers against real files in a temporary folder that
 * is removed when the test ends. Descriptors are tested by asking the system whether a number is
 * still open, and reads by comparing the bytes with those written, for small files and for ones
 * past the large-buffer size.
 */
#include "base/file_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "base/unique_fd.h"

namespace qm {
namespace {
namespace fs = std::filesystem;

bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

struct Folder {
  Folder() {
    std::string pattern = (fs::temp_directory_path() / "qm-base-XXXXXX").native();
    // mkdtemp writes the chosen name over the X characters, so it needs a writable string.
    path = ::mkdtemp(pattern.data());
  }
  ~Folder() {
    // The overload with an error code keeps a failed clean-up from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  fs::path path;
};

TEST(UniqueFd, ClosesOnceWhereverOwnershipEnds) {
  int raw = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(raw, 0);
  {
    UniqueFd a(raw);
    UniqueFd b(std::move(a));
    EXPECT_FALSE(a.valid());
    EXPECT_EQ(b.get(), raw);
    UniqueFd c;
    c = std::move(b);
    EXPECT_TRUE(is_open(raw));
  }
  EXPECT_FALSE(is_open(raw));

  UniqueFd d(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  const int first = d.get();
  // The new descriptor is opened before reset() closes the first, so the two numbers differ.
  d.reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  EXPECT_FALSE(is_open(first) && first != d.get());
  const int released = d.release();
  EXPECT_FALSE(d.valid());
  EXPECT_EQ(d.close(), 0);
  EXPECT_TRUE(is_open(released));
  ::close(released);
}

TEST(FileIo, WholeFilesRoundTripAndBoundedReads) {
  Folder dir;
  const fs::path file = dir.path / "data";
  // The zero byte shows that content is not cut off like a C string.
  const Bytes bytes{'a', 0, 'b', 'c', 'd'};
  ASSERT_TRUE(write_whole_file(file, bytes, true));
  EXPECT_EQ(*read_whole_file(file), bytes);
  EXPECT_EQ(write_whole_file(dir.path / "none" / "data", bytes, false).error(),
            "No such file or directory (os error 2)");

  // read_to_end reads from the descriptor's position and stops one byte past
  // its bound, whatever size it was told to expect.
  const UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(fd);
  ASSERT_EQ(::lseek(fd.get(), 1, SEEK_SET), 1);
  // Starting at offset 1, a limit of 2 gives three bytes and leaves the position at 4, so the next
  // read finds only 'd' and the last one nothing.
  EXPECT_EQ(*read_to_end(fd.get(), 2, 0), (Bytes{0, 'b', 'c'}));
  EXPECT_EQ(*read_to_end(fd.get(), 100, 1), (Bytes{'d'}));
  EXPECT_TRUE(read_to_end(fd.get(), 100, 100)->empty());
}

TEST(FileIo, LargeFilesReadAlikeIntoEitherBuffer) {
  // Past the large-buffer size the unfilled buffer lives in huge pages; it
  // must hold the same bytes, also once it has grown past a wrong size hint.
  Folder dir;
  const fs::path file = dir.path / "large";
  // The odd remainder makes the size no multiple of a huge page.
  Bytes bytes(kLargeBuffer * 2 + 12345);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 2654435761u >> 13);
  ASSERT_TRUE(write_whole_file(file, bytes, false));
  const auto unfilled = read_whole_file<UnfilledBytes>(file);
  ASSERT_TRUE(unfilled);
  EXPECT_TRUE(*unfilled == bytes);
  const UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(fd);
  // The buffer starts at 101 bytes and doubles, moving from ordinary to large storage when it goes
  // from 3309568 to 6619136 bytes.
  const auto grown = read_to_end<UnfilledBytes>(fd.get(), UINT64_MAX, 100);
  ASSERT_TRUE(grown);
  EXPECT_TRUE(*grown == bytes);
  UnfilledBytes shrunk = *grown;
  shrunk.resize(10);
  // Shrinking may move the bytes back to ordinary storage; the old block must then be freed the
  // way its own size was allocated.
  shrunk.shrink_to_fit();
  EXPECT_TRUE(shrunk == Bytes(bytes.begin(), bytes.begin() + 10));
}

}  // namespace
}  // namespace qm
