#include "raw/ljpeg_split.h"

#include <gtest/gtest.h>

#include <mutex>
#include <random>
#include <thread>

#include "testkit/ljpeg_encoder.h"

namespace qm::raw {
namespace {

using testkit::encode_lossless_jpeg;
using testkit::LjpegOptions;

// Sensor-like samples: ramps with noise, so the stream is long enough to be
// split (over a megabyte) and its codes are of many lengths.
std::vector<std::uint16_t> scene(std::size_t n, std::uint32_t precision, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint16_t> v(n);
  const std::uint32_t mask = (1u << precision) - 1;
  for (std::size_t i = 0; i < n; ++i)
    v[i] = static_cast<std::uint16_t>(((i / 7) % (mask + 1) + rng() % 300 + (rng() % 97 == 0 ? mask / 2 : 0)) & mask);
  return v;
}

struct Decoded {
  Status status = ok_status();
  std::vector<std::uint16_t> samples;
  bool off_thread = false;  // rows came from other threads: the split decode ran
  LjpegSplitReport report;
};

// The stream's rows through the row interface, any order allowed.
Decoded decode_any_order(ByteSpan stream) {
  Decoded d;
  std::mutex lock;
  const auto caller = std::this_thread::get_id();
  std::size_t row_len = 0;
  LjpegRows rows;
  rows.any_order = true;
  rows.report = &d.report;
  rows.frame = [&](std::uint32_t w, std::uint32_t h, std::uint32_t c) {
    row_len = std::size_t{w} * c;
    d.samples.assign(row_len * h, 0);
    return ok_status();
  };
  rows.row = [&](std::size_t y, const std::uint16_t* row) {
    std::copy_n(row, row_len, d.samples.begin() + static_cast<std::ptrdiff_t>(y * row_len));
    if (std::this_thread::get_id() != caller) {
      const std::lock_guard g(lock);
      d.off_thread = true;
    }
  };
  d.status = decode_lossless_jpeg_rows(stream, LJPEG_MAX_SAMPLES, rows);
  return d;
}

// What the one-thread decoder makes of the same stream.
Decoded decode_one_thread(ByteSpan stream) {
  Decoded d;
  auto img = decode_lossless_jpeg(stream);
  if (!img) {
    d.status = fail(img.error());
    return d;
  }
  d.status = ok_status();
  d.samples.assign(img->samples.begin(), img->samples.end());
  return d;
}

void expect_same(const Decoded& split, const Decoded& serial, const std::string& what) {
  ASSERT_EQ(static_cast<bool>(split.status), static_cast<bool>(serial.status)) << what;
  if (!serial.status) {
    EXPECT_EQ(split.status.error(), serial.status.error()) << what;
    return;
  }
  ASSERT_EQ(split.samples.size(), serial.samples.size()) << what;
  EXPECT_TRUE(split.samples == serial.samples) << what;
}

// Streams as cameras write them, with one table or a table per component
// (the pieces must then also fall into step on the right component), a point
// transform and every precision: decoded on several threads, sample for
// sample what one thread decodes.
TEST(SplitLosslessJpeg, DecodesLikeOneThread) {
  struct Case {
    std::uint32_t comps, precision;
    bool table_per_component;
    int point_transform;
  };
  for (const Case c : {Case{2, 14, false, 0}, Case{4, 12, false, 0}, Case{2, 14, true, 0}, Case{4, 16, true, 0},
                       Case{1, 12, false, 0}, Case{3, 14, true, 2}}) {
    const std::uint32_t w = 1536 / c.comps, h = 800;
    LjpegOptions o;
    o.precision = c.precision;
    o.point_transform = c.point_transform;
    o.table_per_component = c.table_per_component;
    const auto in = scene(std::size_t{w} * c.comps * h, c.precision, c.comps * 100 + c.precision);
    const Bytes stream = encode_lossless_jpeg(in, w, h, c.comps, o);
    const std::string what = std::to_string(c.comps) + " components, " + std::to_string(c.precision) + " bits" +
                             (c.table_per_component ? ", a table each" : "") + ", transform " +
                             std::to_string(c.point_transform);
    const Decoded split = decode_any_order(stream);
    EXPECT_TRUE(split.off_thread) << what << ": decoded on one thread";
    EXPECT_GT(split.report.pieces, 1u) << what;
    // Three different tables in turn can keep a guess out of step for good;
    // cameras use one table, or two, for two or four components.
    if (c.comps != 3) {
      EXPECT_EQ(split.report.taken_over, 0u) << what << ": pieces never fell into step";
    }
    expect_same(split, decode_one_thread(stream), what);
    if (c.point_transform == 0) {
      EXPECT_TRUE(split.samples == in) << what;
    }
  }
}

// Damaged streams decode to exactly what one thread makes of them (the same
// samples, or the same message): cut short (the rest reads as zero bits), a
// marker in the middle (zero bits from there), bytes after the end marker
// (never read), and bytes overwritten at random (missing codes fail).
TEST(SplitLosslessJpeg, DamagedStreamsDecodeLikeOneThread) {
  const std::uint32_t w = 768, h = 800;
  LjpegOptions o;
  o.table_per_component = true;
  const Bytes good = encode_lossless_jpeg(scene(std::size_t{w} * 2 * h, 14, 7), w, h, 2, o);
  std::mt19937 rng(11);
  struct Damage {
    std::string what;
    Bytes stream;
  };
  std::vector<Damage> cases;
  cases.push_back({"cut short", Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() * 3 / 5))});
  {
    Bytes b = good;
    b[b.size() / 3] = 0xFF;
    b[b.size() / 3 + 1] = 0xD9;
    cases.push_back({"marker in the middle", b});
  }
  {
    Bytes b = good;
    for (int i = 0; i < 600000; ++i) b.push_back(static_cast<std::uint8_t>(rng()));
    cases.push_back({"bytes after the end", b});
  }
  for (int k = 0; k < 6; ++k) {
    Bytes b = good;
    for (int i = 0; i < 1 + k * 3; ++i) b[1000 + rng() % (b.size() - 1002)] = static_cast<std::uint8_t>(rng());
    cases.push_back({"overwritten bytes, round " + std::to_string(k), b});
  }
  {
    Bytes b = good;
    // A run of ones (stuffed FF bytes): no table holds the all-ones code.
    for (std::size_t i = b.size() / 2; i < b.size() / 2 + 16; i += 2) {
      b[i] = 0xFF;
      b[i + 1] = 0x00;
    }
    cases.push_back({"missing code", b});
  }
  for (const Damage& d : cases) expect_same(decode_any_order(d.stream), decode_one_thread(d.stream), d.what);
  EXPECT_FALSE(decode_one_thread(cases.back().stream).status) << "the missing-code case no longer fails";
}

}  // namespace
}  // namespace qm::raw
