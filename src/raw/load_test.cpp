/*
 * Checks the road from a RAW file to its packed reply, on files built in a temporary folder and on
 * recorded camera files where they are present. Replies are read back by byte offset through
 * little-endian helpers, so a changed header layout shows up as a wrong word at a fixed place. The
 * decode cache is one slot shared by the whole process, so the order of loads within a test
 * decides which of them hit. The streamed reply and the command's answer are judged against
 * load_raw_reply, and the failure test runs in a child process to keep its memory limit away from
 * the others.
 */
#include "raw/load.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <thread>

#include "command/commands.h"
#include "raw/preview.h"
#include "testkit/camera_files.h"
#include "testkit/rw2_writer.h"
#include "testkit/temp_folder.h"
#include "testkit/tiff_writer.h"

namespace qm::raw {
namespace {

namespace fs = std::filesystem;

// The folder must stay declared before the path, because the path's initializer reads it and
// members are initialized in declaration order.
struct TempDir {
  testing::TestFolder folder;
  fs::path path = folder.path();
  std::string write(const std::string& name, const Bytes& b) const {
    const fs::path p = path / name;
    // The temporary stream is destroyed, and so flushed and closed, at the end of this statement;
    // the reader then sees the whole file. An existing file of the same name is replaced, which
    // lets a test reuse one name for several cases.
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    return p.string();
  }
};

// The top byte is widened to unsigned before its shift, since a byte promoted to int and moved up
// by 24 could reach the sign bit.
std::uint32_t u32_at(const Bytes& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t(b[at + 3]) << 24);
}
float f32_at(const Bytes& b, std::size_t at) { return std::bit_cast<float>(u32_at(b, at)); }
std::uint16_t u16_at(const Bytes& b, std::size_t at) { return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8)); }

// The values rise linearly in x, y and channel, so the mean of a box equals the value at its
// centre and the expected result can be worked out by hand.
DecodedRaw ramp(std::size_t w, std::size_t h) {
  DecodedRaw d;
  d.width = w;
  d.height = h;
  d.pixels.resize(3 * w * h);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x)
      for (std::size_t c = 0; c < 3; ++c)
        d.pixels[3 * (y * w + x) + c] = float_to_half(static_cast<float>(x + 100 * y + c) / 1024.0f);
  return d;
}

TEST(Downscale, IntegerFactorBoxMeans) {
  struct Case {
    std::size_t w, h;
    std::uint64_t max_edge;
    std::uint32_t ow, oh;
  };
  // The factor is the long side over max_edge, rounded up: 6000 / 2560 gives 3, so 4000 rows
  // become 1333 and one row is left over. In the 3 x 40 case the factor is 4, but the width still
  // yields one column instead of none.
  const Case cases[] = {
      {60, 40, 0, 60, 40},          {60, 40, 60, 60, 40},   {60, 40, 1000, 60, 40},
      {60, 40, 25, 20, 13},         // G = 3: the last row, which fills no box, is dropped
      {6000, 4000, 2560, 2000, 1333}, {3, 40, 10, 1, 10},  // short side below G: boxes of 3
      {60, 40, 1ull << 40, 60, 40},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(downscaled_size(c.w, c.h, c.max_edge), std::make_pair(c.ow, c.oh)) << c.w << "x" << c.h << " " << c.max_edge;
  }
  const DecodedRaw d = ramp(60, 40);
  const auto full = downscale_to_rgba16f(d, 0);
  ASSERT_EQ(full.payload.size(), 60u * 40 * 8);
  // Pixel 61 is row 1, column 1 of a picture 60 wide; each pixel takes 8 bytes, and green starts 2
  // bytes in.
  EXPECT_EQ(u16_at(full.payload, 8 * 61 + 2), d.pixels[3 * 61 + 1]);  // copied unchanged
  // Alpha is the fourth half of a pixel, and 0x3C00 is 1.0 as a half float.
  EXPECT_EQ(u16_at(full.payload, 6), 0x3C00);

  const auto small = downscale_to_rgba16f(d, 25);
  ASSERT_EQ(small.width, 20u);
  ASSERT_EQ(small.height, 13u);
  // Output (2, 1) covers columns 6..8, rows 3..5: mean of x + 100 y + c.
  for (std::size_t c = 0; c < 3; ++c) {
    // The box's mean column is 7 and its mean row 4, so red should be 407 / 1024, about 0.397.
    // Half floats are spaced about 0.00024 apart there, well inside the tolerance.
    const float want = (7.0f + 100 * 4 + c) / 1024.0f;
    EXPECT_NEAR(half_to_float(u16_at(small.payload, 8 * (20 + 2) + 2 * c)), want, 1e-3) << c;
  }
  EXPECT_EQ(u16_at(small.payload, 8 * (20 * 12 + 19) + 6), 0x3C00);
}

TEST(RawReply, PackLaysOutTheHeader) {
  const Bytes payload = {1, 2, 3};
  const Bytes r = pack_raw_reply({1, 20, 10, 2, 40, 30}, LensRecord{250.5f, -0.1f, 0.02f, 0.003f, 0.98f},
                                 FrameRect{3, 4, 30, 20}, payload);
  // The header is 64 bytes whatever is present: six words, five lens floats from byte 24, four
  // frame words from byte 44 and a zero word at byte 60. The three payload bytes follow.
  ASSERT_EQ(r.size(), 67u);
  const std::uint32_t words[] = {1, 20, 10, 2, 40, 30};
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(u32_at(r, 4 * i), words[i]);
  EXPECT_EQ(f32_at(r, 24), 250.5f);
  EXPECT_EQ(f32_at(r, 40), 0.98f);
  EXPECT_EQ(u32_at(r, 44), 3u);
  EXPECT_EQ(u32_at(r, 56), 20u);
  EXPECT_EQ(u32_at(r, 60), 0u);
  EXPECT_EQ(r[64], 1);
  // A missing lens or frame leaves its bytes zero and moves nothing, so the offsets of the other
  // fields hold for every reply.
  const Bytes bare = pack_raw_reply({0, 5, 6, 1, 5, 6}, std::nullopt, std::nullopt, {});
  Bytes want(64, 0);
  want[4] = 5;
  want[8] = 6;
  want[12] = 1;
  want[16] = 5;
  want[20] = 6;
  EXPECT_EQ(bare, want);
}

// The low bits of each pixel's coordinates pick its level within the 2 x 2 cell, and noise of 0 to
// 39 is added. The same seed gives the same samples on each run, while different seeds keep files
// apart.
std::vector<std::uint16_t> grey(std::uint32_t w, std::uint32_t h, unsigned seed = 1) {
  std::mt19937 rng(seed);
  // Red and blue below green, as a daylight scene gives on an RGGB sensor.
  const int level[4] = {900, 1800, 1800, 1200};
  std::vector<std::uint16_t> v(std::size_t{w} * h);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      v[std::size_t{y} * w + x] = static_cast<std::uint16_t>(level[(x & 1) + 2 * (y & 1)] + rng() % 40);
  return v;
}

testkit::Rw2Options rw2(std::uint32_t w = 168, std::uint32_t h = 120) {
  testkit::Rw2Options o;
  o.width = w;
  o.height = h;
  o.samples = grey(w, h);
  return o;
}

TEST(LoadRawReply, SensorReplyCarriesSizesTurnFrameAndLens) {
  TempDir dir;
  auto o = rw2();
  // The crop is given as top, left, bottom, right, whereas the reply holds x, y, width, height:
  // 20, 10, 150 - 20 = 130 and 100 - 10 = 90.
  o.crop = std::vector<std::uint32_t>{10, 20, 100, 150};
  std::vector<std::int16_t> d(16, 0);
  // As a fraction of 32768 this is about -0.05, the coefficient expected at byte 28 of the reply.
  d[8] = -1638;
  o.lens = testkit::panasonic_lens_record(d, 1);
  const std::string path = dir.write("a.rw2", testkit::write_rw2(o).bytes);

  auto full = load_raw_reply(path, 0);
  ASSERT_TRUE(full) << full.error();
  const Bytes& r = *full;
  ASSERT_EQ(r.size(), 64u + 8u * 168 * 120);
  EXPECT_EQ(u32_at(r, 0), 1u);
  EXPECT_EQ(u32_at(r, 4), 168u);
  EXPECT_EQ(u32_at(r, 8), 120u);
  // In a sensor reply the fourth word tells a known model (1) from a generic profile (2); in a
  // preview reply the same word carries an orientation.
  EXPECT_EQ(u32_at(r, 12), 1u);  // a known model
  EXPECT_EQ(u32_at(r, 16), 168u);
  EXPECT_EQ(u32_at(r, 20), 120u);
  EXPECT_GT(f32_at(r, 24), 100.0f);
  EXPECT_NEAR(f32_at(r, 28), -0.05f, 1e-4);
  EXPECT_EQ(u32_at(r, 44), 20u);
  EXPECT_EQ(u32_at(r, 48), 10u);
  EXPECT_EQ(u32_at(r, 52), 130u);
  EXPECT_EQ(u32_at(r, 56), 90u);

  // 168 / 50 rounds up to 4, giving 42 x 30. The full-size words keep the undivided size, so a
  // reader can still relate the frame to the smaller picture.
  auto small = load_raw_reply(path, 50);  // G = 4
  ASSERT_TRUE(small);
  EXPECT_EQ(u32_at(*small, 4), 42u);
  EXPECT_EQ(u32_at(*small, 8), 30u);
  EXPECT_EQ(u32_at(*small, 16), 168u);
  EXPECT_EQ(small->size(), 64u + 8u * 42 * 30);

  // This model falls back to the generic profile. With crop and lens removed as well, their header
  // fields must come back as zero.
  o.model = "DMC-G7X";
  o.crop.reset();
  o.lens.reset();
  const auto generic = load_raw_reply(dir.write("b.rw2", testkit::write_rw2(o).bytes), 0);
  ASSERT_TRUE(generic);
  EXPECT_EQ(u32_at(*generic, 12), 2u);
  EXPECT_EQ(f32_at(*generic, 24), 0.0f);
  EXPECT_EQ(u32_at(*generic, 52), 0u);
}

TEST(DecodeCache, HitsOnlyForTheSamePathAndStamp) {
  TempDir dir;
  const Bytes bytes = testkit::write_rw2(rw2()).bytes;
  const std::string a = dir.write("a.rw2", bytes), b = dir.write("b.rw2", bytes);
  // The lambda returns by value, so the file is moved out of the temporary result before that
  // result is destroyed. Each call reads the file again and thus takes its current stamp.
  auto read = [](const std::string& p) { return std::move(read_raw_file(p).value()); };

  // The comparisons below are between pointers. Holding every picture in a variable keeps it
  // alive, so a fresh decode cannot land at an old address and pass for a hit.
  const SharedRaw first = decode_raw_sensor(a, read(a)).value();
  EXPECT_EQ(decode_raw_sensor(a, read(a)).value(), first);   // hit: the same shared picture
  const SharedRaw other = decode_raw_sensor(b, read(b)).value();
  EXPECT_NE(other, first);                                   // identical bytes, other path
  const SharedRaw again = decode_raw_sensor(a, read(a)).value();
  EXPECT_NE(again, first);                                   // the slot held b
  EXPECT_EQ(first->pixels, again->pixels);

  // Touching the file gives a new stamp and a new decode.
  struct timespec times[2] = {{0, UTIME_OMIT}, {1234567, 890}};
  // Only the modification time changes; the path and the bytes stay the same, so a miss here can
  // come from nothing but the stamp.
  ASSERT_EQ(::utimensat(AT_FDCWD, a.c_str(), times, 0), 0);
  const SharedRaw touched = decode_raw_sensor(a, read(a)).value();
  EXPECT_NE(touched, again);
  EXPECT_EQ(decode_raw_sensor(a, read(a)).value(), touched);
  // A reference handed out stays valid after the slot moved on.
  EXPECT_EQ(first->width, 168u);

  // Without a stamp, only stampless requests hit.
  RawFile no_stamp = read(a);
  no_stamp.stamp.reset();
  const SharedRaw unstamped = decode_raw_sensor(a, no_stamp).value();
  EXPECT_NE(unstamped, touched);
  EXPECT_EQ(decode_raw_sensor(a, no_stamp).value(), unstamped);
  // The slot now holds an entry without a stamp, and a request that has one must not accept it.
  EXPECT_NE(decode_raw_sensor(a, read(a)).value(), unstamped);
}

// Six threads ask for three files in staggered order, so they keep replacing each other's entry in
// the single slot. A picture handed to one thread must survive that, and no thread may receive
// another file's pixels.
TEST(DecodeCache, ConcurrentRequestsAgree) {
  TempDir dir;
  std::vector<std::string> paths;
  for (int i = 0; i < 3; ++i) {
    auto o = rw2(112, 64);
    // A seed per file makes the three replies differ, so an answer for the wrong path is counted
    // as wrong.
    o.samples = grey(112, 64, i + 1);
    paths.push_back(dir.write("c" + std::to_string(i) + ".rw2", testkit::write_rw2(o).bytes));
  }
  std::vector<Bytes> want;
  for (const auto& p : paths) want.push_back(load_raw_reply(p, 30).value());
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([&, t] {
      for (int k = 0; k < 8; ++k) {
        const std::size_t i = (t + k) % paths.size();
        const auto r = load_raw_reply(paths[i], 30);
        if (!r || *r != want[i]) ++wrong;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

// Builds just the marker structure of a JPEG with two bytes of scan data. That is enough here,
// because the tests compare the preview's bytes and sizes and never decode it.
Bytes fake_jpeg(std::uint16_t w, std::uint16_t h, const Bytes& app1 = {}) {
  Bytes b = {0xFF, 0xD8};
  if (!app1.empty()) {
    // A JPEG segment's length counts its own two bytes but not the marker, and is stored high byte
    // first.
    const std::size_t n = app1.size() + 2;
    b.insert(b.end(), {0xFF, 0xE1, std::uint8_t(n >> 8), std::uint8_t(n)});
    b.insert(b.end(), app1.begin(), app1.end());
  }
  b.insert(b.end(), {0xFF, 0xC0, 0x00, 0x0B, 0x08, std::uint8_t(h >> 8), std::uint8_t(h), std::uint8_t(w >> 8),
                     std::uint8_t(w), 0x01, 0x01, 0x11, 0x00, 0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F,
                     0x00, 0x12, 0x34, 0xFF, 0xD9});
  return b;
}

// A TIFF-structured file that is no DNG, with its orientation and a preview.
Bytes nef_like(std::uint16_t orientation, const Bytes& preview) {
  testkit::TiffWriter t(false);
  // The preview goes in ahead of the directory, since the strip offset (tag 273) needs to know
  // where it landed.
  const std::uint32_t at = t.append(preview);
  t.set_first_ifd(t.add_ifd({t.ascii(271, "NIKON"), t.longs(273, {at}), t.shorts(274, {orientation}),
                             t.longs(279, {static_cast<std::uint32_t>(preview.size())})}));
  Bytes b = t.finish();
  b.resize(b.size() + 16, 0);
  return b;
}

TEST(LoadRawReply, PreviewRepliesAndMessages) {
  TempDir dir;
  const Bytes jpeg = fake_jpeg(1616, 1080);
  // An Exif segment is this six-byte prefix followed by a small TIFF block, here holding nothing
  // but orientation 3.
  Bytes exif = {'E', 'x', 'i', 'f', 0, 0};
  {
    testkit::TiffWriter t(true);
    t.set_first_ifd(t.add_ifd({t.shorts(274, {3})}));
    exif.insert(exif.end(), t.bytes().begin(), t.bytes().end());
  }
  const Bytes jpeg_with_exif = fake_jpeg(1616, 1080, exif);

  struct Case {
    const char* name;
    Bytes file;
    std::uint32_t turn;
    Bytes preview;
  };
  Bytes plain_jpeg = fake_jpeg(800, 600);
  // In the second case the container says 8 and the preview says 3, yet the reply says 1: the turn
  // is left to the orientation inside the JPEG, which travels along unchanged.
  const Case cases[] = {
      {"container orientation", nef_like(6, jpeg), 6, jpeg},
      {"the preview's own orientation wins", nef_like(8, jpeg_with_exif), 1, jpeg_with_exif},
      {"a plain JPEG file", plain_jpeg, 1, plain_jpeg},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = load_raw_reply(dir.write("p.nef", c.file), 100);
    ASSERT_TRUE(r) << r.error();
    // The edge limit of 100 does not touch previews; the JPEG is passed on whole, and both size
    // pairs in the header give its own size.
    ASSERT_EQ(r->size(), 64 + c.preview.size());
    EXPECT_EQ(u32_at(*r, 0), 0u);
    EXPECT_EQ(u32_at(*r, 12), c.turn);
    EXPECT_EQ(u32_at(*r, 4), u32_at(*r, 16));
    EXPECT_EQ(u32_at(*r, 8), u32_at(*r, 20));
    EXPECT_TRUE(std::all_of(r->begin() + 24, r->begin() + 64, [](std::uint8_t x) { return x == 0; }));
    EXPECT_TRUE(std::equal(c.preview.begin(), c.preview.end(), r->begin() + 64));
  }

  // Each file fails one check further along the sensor road and has no usable JPEG either, so the
  // message must carry the sensor decoder's reason, not that of the preview search.
  const std::pair<Bytes, std::string> failing[] = {
      {Bytes{'h', 'e', 'l', 'l', 'o'}, "not a TIFF-based file"},
      {Bytes{'I', 'I', 42, 0, 8, 0}, "no image directory"},
      {nef_like(1, Bytes(40, 0)), "not a DNG"},
      {Bytes{'I', 'I', 'U', 0, 0, 0, 0, 0}, "no image directory"},
      {Bytes{'I', 'I', 'U', 0, 8, 0, 0, 0, 0, 0}, "Panasonic RAW packing 0 is not supported yet"},
  };
  for (const auto& [file, inner] : failing) {
    const auto r = load_raw_reply(dir.write("f.raw", file), 0);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "This RAW file cannot be opened yet (" + inner + ") and it holds no preview.");
  }
  // A file that cannot be read gives the system's message alone, without the wrapping sentence
  // about previews.
  const auto missing = load_raw_reply((dir.path / "absent.nef").string(), 0);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
  EXPECT_EQ(cmd::load_raw((dir.path / "absent.nef").string(), 0).error(), missing.error());
}

// A reply handed out in pieces, laid out at their offsets as they come (from
// several threads): every byte must arrive exactly once, the header last.
struct LaidOut {
  std::mutex lock;
  Bytes bytes;
  std::vector<int> hits;
  std::size_t pieces = 0;
  bool header_last = true;
  bool header_seen = false;

  Status operator()(std::uint64_t at, ByteSpan piece) {
    std::lock_guard guard(lock);
    ++pieces;
    // Tested before the flag is set, so the header itself does not count as a piece that came
    // after the header.
    if (header_seen) header_last = false;
    if (at == 0) header_seen = true;
    if (bytes.size() < at + piece.size()) {
      bytes.resize(at + piece.size());
      hits.resize(at + piece.size());
    }
    std::copy(piece.begin(), piece.end(), bytes.begin() + std::ptrdiff_t(at));
    for (std::size_t i = 0; i < piece.size(); ++i) ++hits[at + i];
    return ok_status();
  }
  // New counters start at zero, so a gap shows as 0 and an overlap as 2 or more.
  bool each_byte_once() const { return std::all_of(hits.begin(), hits.end(), [](int n) { return n == 1; }); }
};

// The command's answer (storage that is never zero-filled) and the reply
// handed out in pieces are the reply byte for byte: at full size straight
// from the developing workers, a band of rows at a time (upright, sideways
// and upside down); then downscaled, from the cache (a whole picture in two
// pieces), and a preview. A failing sink ends the pieces
// with its message and no header.
TEST(LoadRawReply, CommandAndPiecesGiveTheReplyByteForByte) {
  TempDir dir;
  std::vector<std::string> sensors;
  for (const std::uint32_t turn : {1u, 3u, 6u}) {
    auto o = rw2(2114, 1100);
    o.orientation = turn;
    sensors.push_back(dir.write("big" + std::to_string(turn) + ".rw2", testkit::write_rw2(o).bytes));
  }
  const std::string preview = dir.write("p.nef", nef_like(6, fake_jpeg(1616, 1080)));
  const auto check = [](const std::string& path, std::uint64_t edge) {
    LaidOut laid;
    // Streaming has to come first: the load below puts the picture in the cache, and a full-size
    // stream would then no longer take the band-by-band road. The sink is passed by reference
    // because std::function copies its callable, and a mutex cannot be copied.
    EXPECT_TRUE(stream_raw_reply(path, edge, std::ref(laid)));
    const auto want = load_raw_reply(path, edge);
    EXPECT_TRUE(want) << want.error();
    const auto answer = cmd::load_raw(path, edge);
    EXPECT_TRUE(answer) << answer.error();
    // Fatal assertions return void and cannot be used in a lambda that returns a count, so this
    // early return stands in for them.
    if (!want || !answer) return std::size_t{0};
    EXPECT_TRUE(*answer == *want);
    EXPECT_EQ(laid.bytes, *want);
    EXPECT_TRUE(laid.each_byte_once());
    EXPECT_TRUE(laid.header_last);
    return laid.pieces;
  };
  for (const auto& path : sensors) {
    SCOPED_TRACE(path);
    // Each file is new to the cache when streamed at full size.
    EXPECT_GT(check(path, 0), 3u);
    check(path, 300);
  }
  // Now in the cache: its whole picture, in two pieces.
  EXPECT_EQ(check(sensors.back(), 0), 3u);
  // Header and JPEG go out together as one piece.
  EXPECT_EQ(check(preview, 100), 1u);

  for (const auto& path : {sensors.front(), sensors.back()}) {
    SCOPED_TRACE(path);
    load_raw_reply(preview, 100).value();  // the sensor file is not in the cache
    // Atomic, because the sink runs on several threads at once.
    std::atomic<int> calls{0};
    std::atomic<bool> header{false};
    const Status stopped = stream_raw_reply(path, 0, [&](std::uint64_t at, ByteSpan) -> Status {
      if (at == 0) header = true;
      // Exactly one call fails, even if others are running; that single failure must be enough to
      // hold back the header.
      return ++calls == 2 ? fail("disk full") : ok_status();
    });
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error(), "disk full");
    EXPECT_FALSE(header.load());
  }
}

TEST(LoadRawCommand, AnUnexpectedFailureBecomesTheTasksMessage) {
  TempDir dir;
  const std::string path = dir.write("a.rw2", testkit::write_rw2(rw2()).bytes);
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  // The address-space limit cannot be relied on to go away again, so it is set in a child, which
  // reports its message through the pipe.
  const pid_t pid = ::fork();
  if (pid == 0) {
    // No room in the address space for worker thread stacks.
    std::size_t pages = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(f, "%zu", &pages) != 1) pages = 0;
      std::fclose(f);
    }
    // Current size plus 6 MiB: room for this picture, whose reply takes about 160 KB, but not for
    // a thread stack of the usual 8 MiB.
    const rlimit limit{pages * 4096 + (6u << 20), pages * 4096 + (6u << 20)};
    ::setrlimit(RLIMIT_AS, &limit);
    const auto r = cmd::load_raw(path, 0);
    // A success is reported as a different text, so it fails the prefix check below instead of
    // passing unnoticed.
    const std::string text = r ? "answered" : r.error();
    if (::write(pipe_fds[1], text.data(), text.size()) < 0) ::_exit(2);
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  // Reading ends when every write end is closed, which is why the parent gave up its own first;
  // otherwise it would wait forever.
  std::string text;
  char buf[256];
  ssize_t n;
  while ((n = ::read(pipe_fds[0], buf, sizeof buf)) > 0) text.append(buf, std::size_t(n));
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));  // the process was not aborted
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // Only the start is compared, since the rest depends on the error that was thrown.
  EXPECT_EQ(text.rfind("task load_raw failed", 0), 0u) << text;
}

using testing::read_camera_file;

TEST(LoadRawReply, RealFilesAnswerWithTheirLargestPreview) {
  const char* files[] = {"nikon-d7100-truncated.nef", "sony-slt-a55v-truncated.arw", "canon-eos-r6-pruned.cr3",
                         "canon-eos-1ds-mark-iii-truncated.cr2", "canon-eos-d30.crw"};
  int seen = 0;
  for (const char* name : files) {
    SCOPED_TRACE(name);
    const auto bytes = read_camera_file(name);
    // Absent camera files are passed over, and the test is skipped only if none was found.
    if (!bytes) continue;
    ++seen;
    const auto r = load_raw_reply(testing::camera_file(name).string(), 2560);
    ASSERT_TRUE(r) << r.error();
    const auto p = find_embedded_jpeg(*bytes);
    ASSERT_TRUE(p);
    EXPECT_EQ(u32_at(*r, 0), 0u);
    EXPECT_EQ(u32_at(*r, 4), p->width);
    EXPECT_EQ(u32_at(*r, 12), 1u);  // every one of these records orientation 1
    ASSERT_EQ(r->size(), 64 + p->length);
    // The preview must be an exact copy of the range that the search reports in the file.
    EXPECT_TRUE(std::equal(r->begin() + 64, r->end(), bytes->begin() + std::ptrdiff_t(p->start)));
  }
  if (!seen) GTEST_SKIP() << testing::camera_file_missing(testing::camera_folder());
}

}  // namespace
}  // namespace qm::raw
