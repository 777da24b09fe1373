#include "image/thumbnail.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "image/decoders.h"
#include "image/open_image.h"
#include "testkit/camera_files.h"
#include "testkit/image_files.h"
#include "testkit/temp_folder.h"
#include "image/thumbnail_key.h"
#include "meta/exif_test_block.h"

namespace qm::image {
namespace {

namespace fs = std::filesystem;
using namespace qm::testing;

class Thumbs : public ::testing::Test {
 protected:
  ::qm::testing::TestFolder folder_;
  fs::path dir_ = folder_.path();
  fs::path cache_ = dir_ / "cache";
  std::string put(const std::string& name, const Bytes& b) {
    write_bytes(dir_ / name, b);
    return (dir_ / name).string();
  }
  std::vector<fs::path> cache_files() {
    std::vector<fs::path> out;
    if (fs::exists(cache_ / "thumbs"))
      for (const auto& e : fs::directory_iterator(cache_ / "thumbs")) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
  }
};

std::pair<std::uint32_t, std::uint32_t> jpeg_size(const Bytes& jpeg) {
  auto h = jpeg_header(jpeg);
  return h ? std::make_pair(h->width, h->height) : std::make_pair(0u, 0u);
}

Bytes grey_rgb(std::uint32_t w, std::uint32_t h, std::uint8_t v = 90) { return Bytes(std::size_t(w) * h * 3, v); }

TEST_F(Thumbs, FittedSizes) {
  struct Case { std::uint32_t w, h, size, tw, th; int orientation; };
  for (const Case c : {Case{600, 400, 512, 512, 341, 1}, Case{300, 400, 512, 384, 512, 1},
                       Case{400, 300, 512, 384, 512, 6}, Case{100, 50, 512, 512, 256, 1},
                       Case{100, 50, 0, 1, 1, 1}}) {
    ExifBlock b;
    b.ifd0 = {b.short_(274, std::uint16_t(c.orientation))};
    const std::string path = put("p.jpg", make_jpeg(c.w, c.h, grey_rgb(c.w, c.h), 3, b.build()));
    auto jpeg = make_thumbnail(path, c.size);
    ASSERT_TRUE(jpeg) << jpeg.error();
    EXPECT_EQ(jpeg_size(*jpeg), std::make_pair(c.tw, c.th)) << c.w << "x" << c.h << " o" << c.orientation;
  }
  // Upright: a picture white on its left, stored turned, comes out white on top.
  Bytes rgb(64 * 32 * 3, 0);
  for (int y = 0; y < 32; ++y) std::fill_n(&rgb[y * 64 * 3], 32 * 3, 255);
  ExifBlock six;
  six.ifd0 = {six.short_(274, 6)};
  auto turned = make_thumbnail(put("six.jpg", make_jpeg(64, 32, rgb, 3, six.build())), 64);
  ASSERT_TRUE(turned);
  auto pic = decode_jpeg(*turned);
  ASSERT_TRUE(pic);
  EXPECT_EQ(pic->width, 32u);
  EXPECT_GT(pic->data[(8 * 32 + 16) * 3], 240);
  EXPECT_LT(pic->data[(56 * 32 + 16) * 3], 15);
  // The same through the row-by-row path of other formats: a PNG stored
  // turned the other way (orientation 8) comes out white on top too.
  Bytes png_rgb(64 * 32 * 3, 0);
  for (int y = 0; y < 32; ++y) std::fill_n(&png_rgb[(y * 64 + 32) * 3], 32 * 3, 255);
  ExifBlock eight;
  eight.ifd0 = {eight.short_(274, 8)};
  auto turned_png = make_thumbnail(put("eight.png", make_png(64, 32, png_rgb, PNG_COLOR_TYPE_RGB, 8, eight.build())), 64);
  ASSERT_TRUE(turned_png) << turned_png.error();
  auto pic8 = decode_jpeg(*turned_png);
  ASSERT_TRUE(pic8);
  EXPECT_EQ(pic8->width, 32u);
  EXPECT_EQ(pic8->height, 64u);
  EXPECT_GT(pic8->data[(8 * 32 + 16) * 3], 240);
  EXPECT_LT(pic8->data[(56 * 32 + 16) * 3], 15);
  // A grey JPEG streams through as RGB.
  auto grey = make_thumbnail(put("grey.jpg", make_jpeg(16, 8, Bytes(16 * 8, 77), 1)), 8);
  ASSERT_TRUE(grey) << grey.error();
  auto grey_pic = decode_jpeg(*grey);
  ASSERT_TRUE(grey_pic);
  EXPECT_EQ(grey_pic->channels, 3u);
  EXPECT_NEAR(grey_pic->data[0], 77, 2);
  EXPECT_NEAR(grey_pic->data[2], 77, 2);
  // A transparent PNG gives a plain three-component JPEG.
  auto clear = make_thumbnail(put("t.png", make_png(2, 2, Bytes(16, 0), PNG_COLOR_TYPE_RGBA)), 8);
  ASSERT_TRUE(clear) << clear.error();
  EXPECT_EQ(jpeg_size(*clear), std::make_pair(8u, 8u));
}

TEST(ThumbnailKey, SipHashAndPathPieces) {
  // Reference values from an independent SipHash-1-3 with a zero key.
  struct Case { const char* bytes; std::uint64_t hash; };
  for (const Case c : {Case{"a", 0x407448d2b89b1813ull}, Case{"abcdefgh", 0x3f7b849c0b8e35eaull},
                       Case{"hello world, sip", 0x7fc0b9d0d55312c4ull}}) {
    SipHasher13 h;
    h.write(std::string_view(c.bytes));
    EXPECT_EQ(h.finish(), c.hash) << c.bytes;
    SipHasher13 split;
    const std::string_view s(c.bytes);
    split.write(s.substr(0, 1));
    split.write(s.substr(1));
    EXPECT_EQ(split.finish(), c.hash) << c.bytes;
  }
  auto key = [](const char* p) { return thumbnail_key(p, 100, 5, 512); };
  EXPECT_EQ(key("/a/b.jpg"), key("/a/./b.jpg"));
  EXPECT_EQ(key("/a/b.jpg"), key("/a//b.jpg"));
  EXPECT_NE(key("/a/b.jpg"), key("/a/.b.jpg"));
  EXPECT_NE(key("/ab/c.jpg"), key("/a/bc.jpg"));
  EXPECT_NE(key("/a/b.jpg"), thumbnail_key("/a/b.jpg", 101, 5, 512));
  EXPECT_NE(key("/a/b.jpg"), thumbnail_key("/a/b.jpg", 100, 6, 512));
  EXPECT_NE(key("/a/b.jpg"), thumbnail_key("/a/b.jpg", 100, 5, 256));
  EXPECT_EQ(key_hex(0xabc), "0000000000000abc");
  EXPECT_EQ(filetime_from_unix(0, 0), 116444736000000000ull);
  EXPECT_EQ(filetime_from_unix(1, 250), 116444736010000002ull);
}

TEST_F(Thumbs, CacheHitsMissesAndNames) {
  const std::string photo = put("p.jpg", make_jpeg(40, 20, grey_rgb(40, 20)));
  auto first = thumbnail_blocking(photo, 512, cache_);
  ASSERT_TRUE(first) << first.error();
  struct stat st;
  ASSERT_EQ(::stat(photo.c_str(), &st), 0);
  const fs::path file = thumbnail_cache_file(
      cache_, thumbnail_key(photo, std::uint64_t(st.st_size), filetime_from_unix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec), 512));
  ASSERT_EQ(cache_files(), std::vector<fs::path>{file});
  EXPECT_EQ(read_bytes(file), *first);
  EXPECT_EQ(file.filename().string().size(), 20u);

  // A hit answers the stored bytes as they are, even damaged or empty.
  write_bytes(file, {1, 2, 3});
  EXPECT_EQ(*thumbnail_blocking(photo, 512, cache_), (Bytes{1, 2, 3}));
  write_bytes(file, {});
  EXPECT_EQ(*thumbnail_blocking(photo, 512, cache_), Bytes{});

  // Another size is another file; a touched photo misses and keeps the old one.
  ASSERT_TRUE(thumbnail_blocking(photo, 256, cache_));
  EXPECT_EQ(cache_files().size(), 2u);
  struct timespec later[2] = {{1700000000, 0}, {1700000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, photo.c_str(), later, 0), 0);
  auto again = thumbnail_blocking(photo, 512, cache_);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *first);
  EXPECT_EQ(cache_files().size(), 3u);
  for (const fs::path& p : cache_files()) EXPECT_EQ(p.extension(), ".jpg") << p;  // no temporary left
}

TEST_F(Thumbs, FailuresStoreNothing) {
  auto bad = thumbnail_blocking(put("bad.jpg", {0xFF, 0xD8, 0xFF, 0xE0, 0, 2}), 512, cache_);
  ASSERT_FALSE(bad);
  EXPECT_FALSE(bad.error().empty());
  // The size is refused from the header, before any pixel is decoded.
  auto huge = thumbnail_blocking(put("wide.jpg", make_jpeg(100, 50, grey_rgb(100, 50))), 200000, cache_);
  ASSERT_FALSE(huge);
  EXPECT_NE(huge.error().find("200000 x 100000"), std::string::npos) << huge.error();
  auto raw_huge = thumbnail_blocking(put("x.nef", {1, 2, 3}), 70000, cache_);
  ASSERT_FALSE(raw_huge);
  EXPECT_NE(raw_huge.error().find("65,535"), std::string::npos) << raw_huge.error();
  // Within the encoder's limits but not the memory budget: refused up front.
  auto raw_big = thumbnail_blocking(put("y.nef", {1, 2, 3}), 30000, cache_);
  ASSERT_FALSE(raw_big);
  EXPECT_NE(raw_big.error().find("512 MiB"), std::string::npos) << raw_big.error();
  auto wide_big = thumbnail_blocking((dir_ / "wide.jpg").string(), 30000, cache_);
  ASSERT_FALSE(wide_big);
  EXPECT_NE(wide_big.error().find("512 MiB"), std::string::npos) << wide_big.error();
  auto missing = thumbnail_blocking((dir_ / "missing.jpg").string(), 512, cache_);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
  EXPECT_TRUE(cache_files().empty());
  // Without a cache folder the thumbnail is still made.
  EXPECT_TRUE(thumbnail_blocking(put("ok.jpg", make_jpeg(8, 8, grey_rgb(8, 8))), 16, fs::path()));
}

// Files whose headers declare a picture far larger than their data: each
// broke the thumbnail by sizing its buffers from the header first.
void put_le(Bytes& b, std::size_t at, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b[at + i] = std::uint8_t(v >> (8 * i));
}

// 102 bytes: a 24-bit BMP declaring 16 x 100,000,000 pixels, one row of data.
Bytes tall_bmp() {
  Bytes b(102, 0);
  b[0] = 'B', b[1] = 'M';
  put_le(b, 2, 102, 4);
  put_le(b, 10, 54, 4);
  put_le(b, 14, 40, 4);
  put_le(b, 18, 16, 4);
  put_le(b, 22, 100'000'000, 4);
  put_le(b, 26, 1, 2);
  put_le(b, 28, 24, 2);
  return b;
}

// A grey TIFF declaring 16 x 100,000,000 in one strip of 16 bytes.
Bytes tall_tiff() {
  struct Entry { std::uint16_t tag, type; std::uint32_t value; };
  const Entry entries[] = {{256, 4, 16}, {257, 4, 100'000'000}, {258, 3, 8}, {259, 3, 1}, {262, 3, 1},
                           {273, 4, 8}, {277, 3, 1}, {278, 4, 100'000'000}, {279, 4, 16}};
  const std::uint32_t n = std::size(entries);
  Bytes b(8 + 16 + 2 + 12 * n + 4, 0);
  b[0] = 'I', b[1] = 'I', b[2] = 42;
  put_le(b, 4, 24, 4);
  put_le(b, 24, n, 2);
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::size_t at = 26 + 12 * i;
    put_le(b, at, entries[i].tag, 2);
    put_le(b, at + 2, entries[i].type, 2);
    put_le(b, at + 4, 1, 4);
    put_le(b, at + 8, entries[i].value, entries[i].type == 3 ? 2 : 4);
  }
  return b;
}

// A lossless WebP header at the format's largest size, 16384 x 16384.
Bytes largest_webp() {
  Bytes b = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', 'L', 0, 0, 0, 0, 0x2F};
  const std::uint32_t bits = 16383 | 16383u << 14;  // width - 1, height - 1, no alpha, version 0
  b.insert(b.end(), {std::uint8_t(bits), std::uint8_t(bits >> 8), std::uint8_t(bits >> 16), std::uint8_t(bits >> 24)});
  b.resize(b.size() + 7, 0);
  put_le(b, 4, std::uint32_t(b.size() - 8), 4);
  put_le(b, 16, std::uint32_t(b.size() - 20), 4);
  return b;
}

// A small progressive 4:2:0 JPEG whose frame header is rewritten to w x h:
// decoding it keeps every coefficient, 12.7 GB for 65000 x 65000.
Bytes progressive_jpeg_declaring(std::uint32_t w, std::uint32_t h) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = c.image_height = 16;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  const Bytes row(16 * 3, 128);
  for (int y = 0; y < 16; ++y) {
    JSAMPROW r = const_cast<std::uint8_t*>(row.data());
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  Bytes b(out, out + size);
  std::free(out);
  for (std::size_t i = 2; i + 9 < b.size(); ++i) {
    if (b[i] == 0xFF && b[i + 1] == 0xC2) {
      b[i + 5] = std::uint8_t(h >> 8), b[i + 6] = std::uint8_t(h);
      b[i + 7] = std::uint8_t(w >> 8), b[i + 8] = std::uint8_t(w);
      break;
    }
  }
  return b;
}

#if defined(__SANITIZE_ADDRESS__)
#define QM_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QM_ASAN 1
#endif
#endif
#ifdef QM_ASAN
// The address sanitizer reserves more address space than any cap allows.
constexpr bool kCapsAddressSpace = false;
#else
constexpr bool kCapsAddressSpace = true;
#endif

// Runs fn in a child process whose address space is capped at what it holds
// now plus `cap` bytes; the message it answers, or nothing when the child
// did not come back (killed, or out of memory).
std::optional<std::string> run_capped(const std::function<std::string()>& fn, std::uint64_t cap) {
  long pages = 0;
  std::ifstream("/proc/self/statm") >> pages;
  int fds[2];
  if (::pipe(fds) != 0) return std::nullopt;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    const rlim_t limit = static_cast<rlim_t>(pages) * ::sysconf(_SC_PAGESIZE) + cap;
    const rlimit rl{limit, limit};
    if (kCapsAddressSpace) ::setrlimit(RLIMIT_AS, &rl);
    // The child never returns into the test framework, whatever happens.
    std::string message;
    try {
      message = fn();
    } catch (...) {
      _exit(3);
    }
    if (::write(fds[1], message.data(), message.size()) < 0) _exit(2);
    _exit(0);
  }
  ::close(fds[1]);
  std::string message;
  char buf[256];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) message.append(buf, std::size_t(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return message;
}

TEST_F(Thumbs, GiantDeclaredSizesAreRefusedBeforeAnythingIsAllocated) {
  if (!kCapsAddressSpace) GTEST_SKIP() << "the address sanitizer reserves more address space than a cap allows";
  struct Case {
    const char* name;
    Bytes file;
  } cases[] = {
      {"tall.bmp", tall_bmp()},
      {"tall.png", qm::testing::png_header_only(16, 100'000'000, 0)},
      {"tall.tif", tall_tiff()},
      {"largest.webp", largest_webp()},
      {"giant.jpg", progressive_jpeg_declaring(65000, 65000)},
  };
  ASSERT_EQ(cases[0].file.size(), 102u);
  for (const auto& c : cases) {
    const std::string path = put(c.name, c.file);
    for (const char* command : {"thumbnail", "load_pixels"}) {
      const auto message = run_capped(
          [&] {
            auto r = std::string(command) == "thumbnail" ? make_thumbnail(path, 512) : load_pixels_blocking(path);
            return r ? std::string("no failure") : r.error();
          },
          std::uint64_t{768} << 20);
      ASSERT_TRUE(message) << c.name << " " << command << ": the decode ran out of memory";
      EXPECT_EQ(*message, budget_message()) << c.name << " " << command;
    }
  }
  // A 96-megapixel progressive 4:2:0 JPEG keeps 288 MB of coefficients:
  // within the budget, so it is decoded (its missing data comes out grey).
  auto large = make_thumbnail(put("large.jpg", progressive_jpeg_declaring(12000, 8000)), 512);
  if (!large) {
    EXPECT_NE(large.error(), budget_message());
  }
}

TEST_F(Thumbs, APipeNamedLikeAPhotoIsRefusedWithoutWaiting) {
#if !__has_include("raw/raw_thumbnail.h")
  GTEST_SKIP() << "RAW thumbnails are not part of this build";
#endif
  // The RAW route once opened the pipe and waited for a writer forever; the
  // forked child keeps a regression from hanging the suite.
  for (const char* name : {"pipe.cr2", "pipe.jpg"}) {
    const fs::path fifo = dir_ / name;
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto message = run_capped(
        [&] {
          ::alarm(20);
          auto r = make_thumbnail(fifo.string(), 512);
          return r ? std::string("no failure") : r.error();
        },
        std::uint64_t{768} << 20);
    ASSERT_TRUE(message) << name << ": the thumbnail did not come back";
    EXPECT_NE(*message, "no failure") << name;
  }
}

TEST_F(Thumbs, RawFileFromItsPreview) {
#if !__has_include("raw/raw_thumbnail.h")
  GTEST_SKIP() << "RAW thumbnails are not part of this build";
#endif
  const fs::path arw = testing::camera_file("sony-slt-a55v-truncated.arw");
  QM_REQUIRE_CAMERA_FILES(arw);
  // Its 1616 x 1080 preview, fitted to 512.
  auto jpeg = thumbnail_blocking(arw.string(), 512, cache_);
  ASSERT_TRUE(jpeg) << jpeg.error();
  EXPECT_EQ(jpeg_size(*jpeg), std::make_pair(512u, 342u));
  EXPECT_EQ(cache_files().size(), 1u);
}

}  // namespace
}  // namespace qm::image
