/*
 * Exercises DNG decoding from single functions up to finished pictures: sample unpacking, refusal
 * of bad files, level and colour arithmetic, and whole decodes. Most tests build a file in memory,
 * from a DngSpec through write_dng or entry by entry with a TiffWriter. The bytes then go to
 * sensor_of for raw samples or to decode for developed pixels, and both start with open. Failure
 * tests compare the full error text, so changing a message or the order of checks in the decoder
 * changes what they see.
 */
#include "raw/dng.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "testkit/camera_files.h"
#include "testkit/dng_writer.h"
#include "testkit/ljpeg_encoder.h"
#include "testkit/tiff_writer.h"

namespace qm::raw {
namespace {

using testkit::DngSpec;
using testkit::test_pattern_dng;
using testkit::write_dng;

// The view spans the caller's bytes without owning them, so the Bytes given to open must outlive
// this.
struct Opened {
  TiffView view;
  Ifd ifd0;
};

Opened open(const Bytes& b) {
  const bool le = b[0] == 'I';
  TiffView view{ByteSpan(b), le};
  // Bytes 4 to 7 of a TIFF header hold the offset of the first directory. The result is
  // dereferenced unchecked, so b needs at least 8 bytes.
  auto ifd0 = read_ifd(view, *view.u32(4));
  // ASSERT_TRUE returns void and cannot be used in a function with a result. A failure is recorded
  // here and the caller goes on with an empty directory.
  EXPECT_TRUE(ifd0);
  return {view, ifd0 ? *ifd0 : Ifd{}};
}

Result<DevelopedImage> decode(const Bytes& b) {
  const Opened o = open(b);
  return decode_dng(o.view, o.ifd0);
}

// Stops at the full sensor area, before any crop: the camera file in the last test gives 1888 x
// 1182 here and 1734 x 1156 from decode.
Result<DngSensor> sensor_of(const Bytes& b) {
  const Opened o = open(b);
  return read_dng_sensor(o.view, o.ifd0);
}

TEST(DngUnpack, EveryLayoutGivesBackTheWrittenSamples) {
  // The defaulted members come last so that rows can leave them out: two selects two-component
  // JPEG, rps is rows per strip, and predictor matters for the JPEG rows.
  struct Case { const char* name; std::uint32_t bits, spp, compression; bool tiled, le, two = false; std::uint32_t rps = 0; int predictor = 1; };
  // Compression 1 is uncompressed and 7 is lossless JPEG. Both appear as strips and as tiles, and
  // in both byte orders.
  const Case cases[] = {
      {"8-bit strips", 8, 1, 1, false, true, false, 5},
      {"10-bit strips", 10, 1, 1, false, true, false, 5},
      {"12-bit rgb strips", 12, 3, 1, false, false, false, 4},
      {"14-bit tiles", 14, 1, 1, true, true},
      {"16-bit big-endian tiles", 16, 1, 1, true, false},
      {"15-bit rgb tiles", 15, 3, 1, true, true},
      {"ljpeg strips", 14, 1, 7, false, true, false, 5, 6},
      {"ljpeg tiles", 12, 1, 7, true, true, false, 0, 4},
      {"ljpeg two-component tiles", 14, 1, 7, true, false, true, 0, 1},
      {"ljpeg rgb tiles", 16, 3, 7, true, true, false, 0, 7},
  };
  for (const Case& c : cases) {
    // 36 x 21 divides evenly by none of the block sizes. Tiles of 16 x 8 form a 3 x 3 grid whose
    // last column uses 4 of 16 columns and last row 5 of 8 rows; strips of 5 rows end in a strip
    // of one.
    DngSpec s = test_pattern_dng(36, 21, c.bits, c.spp);
    s.compression = c.compression;
    s.tiled = c.tiled;
    s.tile_width = 16;
    s.tile_height = 8;
    s.little_endian = c.le;
    s.ljpeg_two_components = c.two;
    s.rows_per_strip = c.rps;
    s.ljpeg.predictor = c.predictor;
    // Restart markers are put into the JPEG cases, so the decoder must also resume properly after
    // each of them.
    s.ljpeg.restart_interval = c.compression == 7 ? 8 : 0;
    const auto sensor = sensor_of(write_dng(s));
    ASSERT_TRUE(sensor) << c.name << ": " << sensor.error();
    EXPECT_EQ(sensor->width, 36u);
    EXPECT_EQ(sensor->height, 21u);
    EXPECT_EQ(sensor->samples, s.samples) << c.name;
  }
}

TEST(DngUnpack, PackedRowsStartOnByteBoundaries) {
  const Bytes file(16, 0);
  // The tile bytes are passed separately, so this zero-filled file just supplies a view. It is
  // little-endian, yet packed samples are still read from the high bit down: AB C1 23 gives 0xABC,
  // 0x123.
  const TiffView v{ByteSpan(file), true};
  // 12 bits x 3 samples = 36 bits: 5 bytes per row.
  const Bytes ten = {0xAB, 0xC1, 0x23, 0x45, 0x60, 0xFF, 0xF0, 0x00, 0x80, 0x00};
  auto t = unpack_dng_tile(ten, v, 1, 12, 3, 2, 0);
  ASSERT_TRUE(t);
  // The low half of 0x60 is padding, and row two starts afresh at 0xFF. Without the skip its first
  // sample would be 0x0FF instead of 0xFFF.
  EXPECT_EQ(t->samples, (std::vector<std::uint16_t>{0xABC, 0x123, 0x456, 0xFFF, 0x000, 0x800}));
  // Nine bytes are 72 bits, exactly six samples if rows ran together. Since each row takes 5 whole
  // bytes, 10 are needed and this must fail.
  t = unpack_dng_tile(ByteSpan(ten).first(9), v, 1, 12, 3, 2, 0);
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error(), "sensor data is cut short");
}

TEST(DngUnpack, UnsupportedDepthsAndCompressions) {
  // An 8 x 8 tile needs 128 bytes at 16 bits, so 64 are too few for the plain 16-bit case. At 4
  // bits 32 would do, so that refusal is about depth and not length. Zeros also lack the FF D8
  // that opens a JPEG.
  const Bytes data(64, 0);
  const TiffView v{ByteSpan(data), true};
  struct Case { std::uint32_t compression, bits; const char* message; };
  const Case cases[] = {
      {1, 32, "32-bit sensor data is not supported"},
      {1, 4, "4-bit sensor data is not supported"},
      {8, 16, "deflate-compressed DNG is not supported yet"},
      {32946, 16, "deflate-compressed DNG is not supported yet"},
      {34892, 16, "lossy DNG is not supported yet"},
      {52546, 16, "JPEG XL DNG is not supported yet"},
      {99, 16, "DNG compression 99 is not supported"},
      {1, 16, "sensor data is cut short"},
      {7, 16, "not a JPEG stream"},
  };
  for (const Case& c : cases) {
    auto t = unpack_dng_tile(data, v, c.compression, c.bits, 8, 8, 0);
    ASSERT_FALSE(t) << c.message;
    EXPECT_EQ(t.error(), c.message);
  }
}

TEST(DngDecode, WriterLevelFailures) {
  // Built one by one where the writer cannot express the fault directly.
  {
    // Three columns are too few to develop, while 12 rows are enough: a 10 x 12 picture decodes in
    // a later test.
    DngSpec s = test_pattern_dng(3, 12, 16);
    auto r = decode(write_dng(s));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "unsupported picture size");
  }
  {
    DngSpec s = test_pattern_dng(8, 8, 16, 3);
    // Without the linear flag the file claims a colour mosaic, which has one sample per pixel, not
    // three.
    s.linear_raw = false;
    auto r = decode(write_dng(s));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "unsupported sample layout");
  }
  {
    DngSpec s = test_pattern_dng(8, 8, 16);
    // The codes are 0 red, 1 green, 2 blue. Here both greens share the top row, whereas a Bayer
    // pattern such as {1, 2, 0, 1} has them on a diagonal.
    s.cfa = {1, 1, 0, 2};
    auto r = decode(write_dng(s));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "unsupported sensor colour layout");
  }
}

// A DNG directory written by hand, for faults the writer will not make.
Bytes hand_dng(const std::function<std::vector<testkit::TiffEntry>(testkit::TiffWriter&, std::uint32_t data_at)>& entries,
               std::size_t data_bytes = 64) {
  testkit::TiffWriter w;
  // The data goes in first, because the callback needs its offset to write the strip entries.
  const std::uint32_t at = w.append(Bytes(data_bytes, 0x11));
  auto list = entries(w, at);
  // Tag 50706 is DNGVersion, here 1.4.0.0. It is added to every file so that the cases need not
  // repeat it.
  list.push_back(w.bytes_entry(50706, 1, {1, 4, 0, 0}));
  w.set_first_ifd(w.add_ifd(list));
  return w.finish();
}

TEST(DngDecode, StructuralFailuresInCheckOrder) {
  using testkit::TiffWriter;
  struct Case { const char* message; std::function<std::vector<testkit::TiffEntry>(TiffWriter&, std::uint32_t)> make; };
  // A complete one-strip mosaic: 8 x 4 at 16 bits is exactly the 64 bytes listed. Cases patch it
  // by position, e[0] for width, e[1] for height and back() for the byte count, so keep that
  // order. It has no colour pattern, which is why an unpatched 16-bit file fails on colour layout.
  auto base = [](TiffWriter& w, std::uint32_t at, std::uint32_t bits, std::uint32_t compression) {
    return std::vector<testkit::TiffEntry>{w.longs(256, {8}), w.longs(257, {4}), w.shorts(258, {static_cast<std::uint16_t>(bits)}),
                                           w.shorts(259, {static_cast<std::uint16_t>(compression)}), w.shorts(262, {32803}),
                                           w.longs(273, {at}), w.longs(279, {64})};
  };
  // Each case gets past the checks before its own. Tag 278 set to 2, for example, splits the 4
  // rows into two strips while the table still lists one, so the table is incomplete.
  const Case cases[] = {
      {"no sensor data found in this DNG", [](TiffWriter& w, std::uint32_t) { return std::vector{w.shorts(262, {2})}; }},
      {"no width", [](TiffWriter& w, std::uint32_t) { return std::vector{w.shorts(262, {32803})}; }},
      {"no height", [](TiffWriter& w, std::uint32_t) { return std::vector{w.shorts(262, {32803}), w.longs(256, {8})}; }},
      {"unsupported picture size", [&](TiffWriter& w, std::uint32_t at) {
         // 20000 x 12501 is 250,020,000 pixels. The 225,000,000 of the next test get past this
         // size check and fail later.
         auto e = base(w, at, 16, 1); e[0] = w.longs(256, {20000}); e[1] = w.longs(257, {12501}); return e; }},
      {"planar DNG is not supported", [&](TiffWriter& w, std::uint32_t at) { auto e = base(w, at, 16, 1); e.push_back(w.shorts(284, {2})); return e; }},
      {"bad strip or tile size", [&](TiffWriter& w, std::uint32_t at) { auto e = base(w, at, 16, 1); e.push_back(w.longs(322, {0})); return e; }},
      {"sensor data table is incomplete", [&](TiffWriter& w, std::uint32_t at) { auto e = base(w, at, 16, 1); e.push_back(w.longs(278, {2})); return e; }},
      {"sensor data lies outside the file", [&](TiffWriter& w, std::uint32_t at) {
         auto e = base(w, at, 16, 1); e.back() = w.longs(279, {100000}); return e; }},
      {"32-bit sensor data is not supported", [&](TiffWriter& w, std::uint32_t at) { return base(w, at, 32, 1); }},
      {"deflate-compressed DNG is not supported yet", [&](TiffWriter& w, std::uint32_t at) { return base(w, at, 16, 8); }},
      {"this sensor's colour layout is not supported yet", [&](TiffWriter& w, std::uint32_t at) { return base(w, at, 16, 1); }},
      {"sensor data is cut short", [&](TiffWriter& w, std::uint32_t at) {
         // Six rows need 8 x 6 x 2 = 96 bytes but 80 are listed. The colour pattern is missing
         // here too, so the message shows that short data is reported first.
         auto e = base(w, at, 16, 1); e[1] = w.longs(257, {6}); e.back() = w.longs(279, {80}); return e; }},
  };
  for (const Case& c : cases) {
    // With 96 data bytes the 80-byte strip stays inside the file; the fault is then its length and
    // not its position.
    auto r = decode(hand_dng(c.make, 96));
    ASSERT_FALSE(r) << c.message;
    EXPECT_EQ(r.error(), c.message);
  }
}

TEST(DngDecode, HugeClaimedPictureIsRefusedBeforeAllocating) {
  // 15000 x 15000 x 16-bit claimed over a 200-byte file.
  auto r = decode(hand_dng([](testkit::TiffWriter& w, std::uint32_t at) {
    // The claim comes to 450,000,000 bytes of samples against a single strip of 64 bytes.
    return std::vector{w.longs(256, {15000}), w.longs(257, {15000}), w.shorts(262, {32803}), w.longs(273, {at}),
                       w.longs(279, {64})};
  }));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "sensor data is cut short");
}

TEST(DngDecode, LosslessJpegFrameLargerThanItsTileIsRefused) {
  // One 64 x 64 stream named by every 8 x 8 tile of a 64 x 64 picture.
  const std::vector<std::uint16_t> samples(64 * 64, 1000);
  const Bytes stream = testkit::encode_lossless_jpeg(samples, 64, 64, 1, {.precision = 12});
  testkit::TiffWriter w;
  const std::uint32_t at = w.append(stream);
  const auto count = static_cast<std::uint32_t>(stream.size());
  // Photometric value 34892 is linear raw, so no colour pattern is needed. Tags 322 to 325 give
  // tile width, tile height, offsets and byte counts.
  w.set_first_ifd(w.add_ifd({w.longs(256, {64}), w.longs(257, {64}), w.shorts(258, {12}), w.shorts(259, {7}),
                             w.shorts(262, {34892}), w.longs(322, {8}), w.longs(323, {8}),
                             w.longs(324, std::vector<std::uint32_t>(64, at)),
                             w.longs(325, std::vector<std::uint32_t>(64, count)), w.bytes_entry(50706, 1, {1, 4, 0, 0})}));
  const auto r = sensor_of(w.finish());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "lossless JPEG size does not match its data");
}

// A tile whose stream holds a smaller frame than the tile leaves the rest of
// the tile black. Fresh memory is made non-zero here (the allocator's
// perturbation byte), so a sample that nothing writes cannot pass as black.
TEST(DngDecode, TileFramesSmallerThanTheirTilesLeaveTheRestBlack) {
  // A destructor resets the allocator even when an ASSERT leaves the test early. The object comes
  // first so that it covers every later allocation.
  struct Perturbed {
    // With glibc, malloc fills fresh blocks with the complement of this byte, 0x5A, while calloc
    // memory stays zero.
    Perturbed() { mallopt(M_PERTURB, 0xA5); }
    ~Perturbed() { mallopt(M_PERTURB, 0); }
  } perturbed;
  const Bytes full = testkit::encode_lossless_jpeg(std::vector<std::uint16_t>(16 * 8, 1000), 16, 8, 1, {.precision = 12});
  const Bytes small = testkit::encode_lossless_jpeg(std::vector<std::uint16_t>(12 * 5, 700), 12, 5, 1, {.precision = 12});
  testkit::TiffWriter w;
  const std::uint32_t a = w.append(full), b = w.append(small);
  const auto na = static_cast<std::uint32_t>(full.size()), nb = static_cast<std::uint32_t>(small.size());
  // A 32 x 16 picture of 16 x 8 tiles: the full frame top left and bottom right.
  w.set_first_ifd(w.add_ifd({w.longs(256, {32}), w.longs(257, {16}), w.shorts(258, {12}), w.shorts(259, {7}),
                             w.shorts(262, {34892}), w.longs(322, {16}), w.longs(323, {8}), w.longs(324, {a, b, b, a}),
                             w.longs(325, {na, nb, nb, na}), w.bytes_entry(50706, 1, {1, 4, 0, 0})}));
  const auto sensor = sensor_of(w.finish());
  ASSERT_TRUE(sensor) << sensor.error();
  // Must stop the test on a mismatch, because the loops below index all 512 samples.
  ASSERT_EQ(sensor->samples.size(), 32u * 16u);
  for (std::size_t y = 0; y < 16; ++y)
    for (std::size_t x = 0; x < 32; ++x) {
      // True on the diagonal of the 2 x 2 grid, matching the offsets {a, b, b, a}: x = 20, y = 10
      // is in a full tile, x = 20, y = 3 in a small one.
      const bool full_tile = (x < 16) == (y < 8);
      const std::size_t tx = x % 16, ty = y % 8;
      // In a small tile x = 20, y = 3 is at (4, 3), inside the 12 x 5 frame, so 700. x = 29, y = 3
      // is at column 13, beyond the frame, so 0.
      const std::uint16_t want = full_tile ? 1000 : (tx < 12 && ty < 5 ? 700 : 0);
      ASSERT_EQ(sensor->samples[y * 32 + x], want) << x << "," << y;
    }
}

TEST(DngDecode, LaterRawDirectoryOfEqualWidthWins) {
  testkit::TiffWriter w;
  const std::uint32_t a = w.append(Bytes(16, 10)), b = w.append(Bytes(16, 200));
  auto raw = [&](std::uint32_t at) {
    return std::vector{w.longs(256, {4}), w.longs(257, {4}), w.shorts(258, {8}), w.shorts(262, {34892}),
                       w.longs(273, {at}), w.longs(279, {16})};
  };
  // The sub-directory is written first because IFD0 needs its offset for tag 330, the SubIFDs
  // entry.
  const std::uint32_t sub = w.add_ifd(raw(b));
  auto ifd0 = raw(a);
  ifd0.push_back(w.longs(330, {sub}));
  ifd0.push_back(w.bytes_entry(50706, 1, {1, 4, 0, 0}));
  w.set_first_ifd(w.add_ifd(ifd0));
  const auto s = sensor_of(w.finish());
  ASSERT_TRUE(s) << s.error();
  // Both pictures are flat, so one sample tells which was taken: 10 from IFD0 or 200 from the
  // SubIFD.
  EXPECT_EQ(s->samples[0], 200);
}

TEST(DngDecode, OffsetsBeyondTheLastTileAreIgnored) {
  for (bool tiled : {false, true}) {
    DngSpec s = test_pattern_dng(20, 10, 16);
    s.tiled = tiled;
    s.tile_width = s.tile_height = 8;
    s.rows_per_strip = 4;
    // 20 x 10 needs 3 strips of 4 rows or 6 tiles of 8 x 8. The three further offsets must neither
    // fail the decode nor alter a sample.
    s.extra_offsets = 3;
    const auto sensor = sensor_of(write_dng(s));
    ASSERT_TRUE(sensor) << sensor.error();
    EXPECT_EQ(sensor->samples, s.samples);
  }
}

TEST(DngDecode, SubIfdListsThatRepeatEndlesslyDoNotHang) {
  // 20,000 SubIFDs of IFD0 all naming one directory that names the raw
  // directory 20,000 times: 400 million list entries if walked naively.
  testkit::TiffWriter w;
  const std::uint32_t data = w.append(Bytes(16, 77));
  const std::uint32_t raw = w.add_ifd({w.longs(256, {4}), w.longs(257, {4}), w.shorts(258, {8}), w.shorts(262, {34892}),
                                       w.longs(273, {data}), w.longs(279, {16})});
  const std::uint32_t middle = w.add_ifd({w.longs(330, std::vector<std::uint32_t>(20000, raw))});
  w.set_first_ifd(w.add_ifd({w.longs(330, std::vector<std::uint32_t>(20000, middle)), w.bytes_entry(50706, 1, {1, 4, 0, 0})}));
  // No timer is set, so a walk that follows every repeat would show up as a run that does not
  // finish.
  const auto s = sensor_of(w.finish());
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s->samples[0], 77);
}

TEST(DngDecode, PreviewInIfd0AndRawInSubIfd) {
  DngSpec s = test_pattern_dng(20, 10, 12);
  s.raw_in_subifd = true;
  const auto sensor = sensor_of(write_dng(s));
  ASSERT_TRUE(sensor) << sensor.error();
  EXPECT_EQ(sensor->width, 20u);
  EXPECT_EQ(sensor->samples, s.samples);
}

TEST(DngLevels, WhiteLevelsNeutralAndMatrixBalance) {
  // With no white level given, the depth's full scale is used: 2^12 - 1 = 4095.
  EXPECT_EQ(dng_white_levels({}, 1, 12), std::vector<float>{4095.0f});
  EXPECT_EQ(dng_white_levels({}, 1, 16), std::vector<float>{65535.0f});
  EXPECT_EQ(dng_white_levels(std::vector<double>{1000}, 3, 12), (std::vector<float>{1000, 1000, 1000}));
  // The list is too short for three channels, so the third goes back to the first value.
  EXPECT_EQ(dng_white_levels(std::vector<double>{1000, 2000}, 3, 12), (std::vector<float>{1000, 2000, 1000}));
  // Gains are the inverse of the neutral relative to green: 1 / 0.5 = 2 and 1 / 0.8 = 1.25.
  EXPECT_EQ(wb_from_neutral(std::vector<double>{0.5, 1, 0.8}), (std::array<float, 3>{2, 1, 1.25f}));
  // Eight values do not make a 3 x 3 matrix, so the balance stays neutral.
  EXPECT_EQ(wb_from_matrix(std::vector<double>(8, 1.0)), (std::array<float, 3>{1, 1, 1}));
  const std::vector<double> m = {1, 0, 0, 0, 2, 0, 0, 0, -1};
  // Each row is applied to the D65 white and inverted. Row one yields its X, 0.95047, row two
  // yields 2, so 0.5. Row three comes out negative, which cannot give a gain, and falls back to 1.
  EXPECT_EQ(wb_from_matrix(m), (std::array<float, 3>{static_cast<float>(1 / 0.95047), 0.5f, 1.0f}));
  std::vector<std::uint16_t> samples = {0, 1, 2, 9};
  linearize(samples, std::vector<std::uint32_t>{5, 0x10007, 9});
  // A sample is an index into the table. Entry 0x10007 keeps its low 16 bits, 7, and sample 9 lies
  // past the end, so it takes the last entry.
  EXPECT_EQ(samples, (std::vector<std::uint16_t>{5, 7, 9, 9}));
}

// A flat LinearRaw picture (one grey value) decoded: every output value.
float decoded_grey(DngSpec s) {
  const auto r = decode(write_dng(s));
  EXPECT_TRUE(r) << r.error();
  // NAN equals nothing, so the caller's comparison fails as well instead of passing on a made-up
  // value.
  return r ? r->pixels[0] : NAN;
}

DngSpec grey(std::uint16_t value, std::uint32_t bits = 12) {
  DngSpec s;
  s.width = s.height = 8;
  s.bits = bits;
  s.linear_raw = true;
  // 64 is 8 x 8 at one sample per pixel. A test that raises samples_per_pixel must refill this.
  s.samples.assign(64, value);
  return s;
}

TEST(DngDecode, LevelsExposureAndWhiteBalanceOnAGreyPicture) {
  EXPECT_FLOAT_EQ(decoded_grey(grey(2048)), 2048.0f / 4095.0f);
  DngSpec s = grey(1000);
  s.white = {3000};
  s.black = {200};
  EXPECT_FLOAT_EQ(decoded_grey(s), 800.0f / 2800.0f);
  // Starting from a new spec drops the levels set above, so each case tests one tag.
  s = grey(100);
  s.baseline_exposure = 6;  // clamped to 4 stops
  // Four stops multiply by 16, where six would give 64. The result, about 0.39, stays below 1.
  EXPECT_FLOAT_EQ(decoded_grey(s), 100.0f / 4095.0f * 16.0f);
  s.baseline_exposure = -1.5;
  // 2^-1.5 is about 0.3536, so negative exposure darkens and is not cut to whole stops.
  EXPECT_NEAR(decoded_grey(s) / (100.0f / 4095.0f), 0.354f, 0.001f);
  s = grey(100);
  s.linearization = {0, 1, 2};  // every value above 2 maps to the last entry
  EXPECT_FLOAT_EQ(decoded_grey(s), 2.0f / 4095.0f);
  s = grey(300);
  s.black = {500};  // below black: 0, never negative
  EXPECT_EQ(decoded_grey(s), 0.0f);
}

TEST(DngDecode, AsShotNeutralAndItsFallbackToTheMatrix) {
  DngSpec s = grey(1000);
  s.samples_per_pixel = 3;
  // Gains differ by channel, so three samples per pixel are needed to see them, 3 x 64 in all.
  s.samples.assign(3 * 64, 1000);
  s.as_shot_neutral = {0.5, 1, 0.8};
  auto r = decode(write_dng(s));
  ASSERT_TRUE(r) << r.error();
  const float v = 1000.0f / 4095.0f;
  EXPECT_FLOAT_EQ(r->pixels[0], v * 2.0f);
  EXPECT_FLOAT_EQ(r->pixels[1], v);
  EXPECT_FLOAT_EQ(r->pixels[2], v * 1.25f);
  s.as_shot_neutral = {0.5, 0, 0.8};  // a zero: balance from the matrix, here none: (1, 1, 1)
  r = decode(write_dng(s));
  ASSERT_TRUE(r);
  EXPECT_FLOAT_EQ(r->pixels[0], v);
  EXPECT_FLOAT_EQ(r->pixels[2], v);
}

// The whole CFA road spelled out with the stages, for a file with every
// level and geometry tag, against decode_dng.
TEST(DngDecode, CfaRoadMatchesTheStagesInOrder) {
  // Black patterns whose period along a row the lanes take whole (1, 2) and
  // one they do not (3); the active width 34 leaves a tail past the lanes.
  struct Black { std::array<std::uint32_t, 2> repeat; std::vector<double> levels; };
  const Black blacks[] = {
      {{2, 2}, {500, 510, 520, 530}},
      {{1, 3}, {500, 540, 520}},
      {{0, 0}, {505}},
  };
  for (const Black& bk : blacks) {
    // The three lists have 4, 3 and 1 levels, so the size names the failing case.
    SCOPED_TRACE(bk.levels.size());
    DngSpec s = test_pattern_dng(40, 30, 14);
    s.compression = 7;
    s.tiled = true;
    s.tile_width = 16;
    s.tile_height = 16;
    s.black_repeat = bk.repeat;
    s.black = bk.levels;
    s.white = {15000};
    // The order is top, left, bottom, right: rows 2 to 27 and columns 4 to 37.
    s.active_area = {2, 4, 28, 38};  // 34 x 26, pattern starts at the area's corner
    s.crop_origin = {3, 2};
    s.crop_size = {28, 20.5};  // rounds to 21
    s.cfa = {1, 2, 0, 1};
    // This entry must be passed over for its length, leaving color_matrix2 as the one used below.
    s.color_matrix1 = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0.5};  // 10 values: not a matrix, unless ColorMatrix2 is
    s.color_matrix2 = {0.6722, -0.0635, -0.0963, -0.4287, 1.2460, 0.2028, -0.0908, 0.2162, 0.5668};
    s.as_shot_neutral = {0.45, 1, 0.7};
    s.baseline_exposure = 0.5;
    s.orientation = 6;
    const Bytes file = write_dng(s);
    const auto got = decode(file);
    ASSERT_TRUE(got) << got.error();

    const std::size_t aw = 34, ah = 26;
    std::vector<float> plane(aw * ah);
    for (std::size_t y = 0; y < ah; ++y)
      for (std::size_t x = 0; x < aw; ++x) {
        // A repeat of 0 counts as 1, which also keeps the modulo below from dividing by zero.
        const std::size_t rows = std::max<std::size_t>(bk.repeat[0], 1), cols = std::max<std::size_t>(bk.repeat[1], 1);
        // Positions count from the active area's corner, not the sensor's. With a 2 x 2 repeat, y
        // = 1, x = 2 picks index 2, level 520.
        const float black = static_cast<float>(s.black[(y % rows) * cols + (x % cols)]);
        const float raw = s.samples[(y + 2) * 40 + x + 4];
        plane[y * aw + x] = std::max(0.0f, (raw - black) / std::max(15000.0f - black, 1.0f));
      }
    // The whole active area is interpolated before cropping, so pixels at the crop's edge still
    // use their real neighbours.
    auto rgb = demosaic(plane, aw, ah, CfaPattern{{1, 2, 0, 1}});
    ASSERT_TRUE(rgb);
    std::vector<float> cropped(3 * 28 * 21);
    // The crop origin is x 3, y 2 within the active area. Source rows are 34 pixels apart, and
    // each copy takes 28 pixels of three floats.
    for (std::size_t y = 0; y < 21; ++y)
      std::copy_n(rgb->begin() + 3 * ((y + 2) * aw + 3), 3 * 28, cropped.begin() + 3 * y * 28);
    std::array<float, 3> wb = {static_cast<float>(1 / 0.45), 1.0f, static_cast<float>(1 / 0.7)};
    const std::vector<double> matrix(s.color_matrix2.begin(), s.color_matrix2.end());
    // The writer stores the matrix as n / 1e6; read it back the same way.
    std::vector<double> stored;
    for (double m : matrix)
      stored.push_back(static_cast<double>(static_cast<std::int32_t>(std::llround(m * 1e6))) / 1e6);
    apply_colour(cropped, 3 * 28, wb, stored, std::exp2(0.5f));
    DevelopedImage expect;
    expect.pixels = std::move(cropped);
    expect.width = 28;
    expect.height = 21;
    // Orientation 6 is a quarter turn, so 28 x 21 becomes 21 x 28.
    expect = apply_orientation(std::move(expect), 6);

    EXPECT_EQ(got->width, 21u);
    EXPECT_EQ(got->height, 28u);
    EXPECT_FALSE(got->camera_frame);
    EXPECT_FALSE(got->lens);
    EXPECT_FALSE(got->generic_profile);
    ASSERT_EQ(got->pixels.size(), expect.pixels.size());
    // Compared exactly, without tolerance, so the float operations above must keep the decoder's
    // order and precision.
    for (std::size_t i = 0; i < expect.pixels.size(); ++i) ASSERT_EQ(got->pixels[i], expect.pixels[i]) << i;
  }
}

TEST(DngDecode, CropAndActiveAreaThatDoNotFitAreIgnored) {
  struct Case { std::vector<std::uint32_t> area; std::vector<double> origin, size; std::size_t w, h; };
  // In the third row 2 + 9 = 11 passes the width of 10. In the fourth 2 + 8 = 10 and 1 + 11 = 12
  // just touch both edges and are accepted. A bad rectangle is dropped without an error.
  const Case cases[] = {
      {{0, 0, 13, 10}, {}, {}, 10, 12},      // bottom beyond the height: whole image
      {{}, {0, 0}, {3, 8}, 10, 12},          // crop narrower than 4
      {{}, {2, 0}, {9, 8}, 10, 12},          // passes the right edge
      {{}, {2, 1}, {8, 11}, 8, 11},          // fits exactly
      {{2, 2, 10, 10}, {0, 0}, {8, 8}, 8, 8},
  };
  for (const Case& c : cases) {
    DngSpec s = test_pattern_dng(10, 12, 12);
    s.active_area = c.area;
    s.crop_origin = c.origin;
    s.crop_size = c.size;
    const auto r = decode(write_dng(s));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->width, c.w);
    EXPECT_EQ(r->height, c.h);
  }
}

TEST(DngDecode, BlackLevelShorterThanItsPatternIsRepeated) {
  DngSpec s = test_pattern_dng(8, 8, 12);
  s.black_repeat = {2, 2};
  s.black = {300};
  DngSpec t = s;
  // Comparing two decodes isolates the repetition, since any other step affects both files alike.
  t.black = {300, 300, 300, 300};
  const auto a = decode(write_dng(s)), b = decode(write_dng(t));
  ASSERT_TRUE(a);
  ASSERT_TRUE(b);
  EXPECT_EQ(a->pixels, b->pixels);
}

TEST(DngDecode, GreyLinearRawBecomesThreeEqualChannels) {
  DngSpec s = test_pattern_dng(6, 5, 16);
  s.linear_raw = true;
  const auto r = decode(write_dng(s));
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->pixels.size(), 3u * 30);
  for (std::size_t i = 0; i < 30; ++i) {
    // With no levels set, each value is just the sample over 65535, compared exactly.
    EXPECT_EQ(r->pixels[3 * i], s.samples[i] / 65535.0f);
    EXPECT_EQ(r->pixels[3 * i + 1], r->pixels[3 * i]);
    EXPECT_EQ(r->pixels[3 * i + 2], r->pixels[3 * i]);
  }
}

TEST(DngDecode, RealUncompressedCameraFile) {
  const std::filesystem::path path = testing::camera_file("canon-eos-550d-magiclantern-uncompressed.dng");
  QM_REQUIRE_CAMERA_FILES(path);
  std::ifstream in(path, std::ios::binary);
  // The extra parentheses keep this from being parsed as a function declaration.
  const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto sensor = sensor_of(file);
  ASSERT_TRUE(sensor) << sensor.error();
  EXPECT_EQ(sensor->width, 1888u);
  EXPECT_EQ(sensor->height, 1182u);
  const auto r = decode(file);
  ASSERT_TRUE(r) << r.error();
  // The default crop covers the whole active area.
  EXPECT_EQ(r->width, 1734u);
  EXPECT_EQ(r->height, 1156u);
  double sum = 0;
  for (float v : r->pixels) {
    ASSERT_TRUE(std::isfinite(v));
    ASSERT_GE(v, 0.0f);
    sum += v;
  }
  const double mean = sum / r->pixels.size();
  // Loose bounds that catch a nearly black or blown-out result without tying the test to exact
  // pixels.
  EXPECT_GT(mean, 0.01);
  EXPECT_LT(mean, 1.0);
}

}  // namespace
}  // namespace qm::raw
