#include "raw/rw2_decompress.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>

#include "testkit/rw2_writer.h"

namespace qm::raw {
namespace {

// A smooth gradient with noise and a few hard edges, 12-bit.
std::vector<std::uint16_t> scene(std::uint32_t w, std::uint32_t h, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> noise(-40, 40);
  std::vector<std::uint16_t> v(std::size_t{w} * h);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      int base = 200 + int(3000.0 * x / w) + int(500.0 * y / h);
      if ((x / 37 + y / 23) % 5 == 0) base = 4000;  // clipped patches
      v[std::size_t{y} * w + x] = static_cast<std::uint16_t>(std::clamp(base + noise(rng), 0, 4095));
    }
  return v;
}

TEST(PanasonicBlocks, DecodesWhatTheEncoderWrote) {
  // Multiples of 14 (aligned blocks) and widths with a short last group.
  for (std::uint32_t w : {14u * 40u, 4998u, 561u, 4990u / 10u}) {
    SCOPED_TRACE(w);
    const std::uint32_t h = 60;
    const auto want = scene(w, h, w);
    const auto code = testkit::encode_panasonic(want, w);
    std::vector<std::uint16_t> got(want.size());
    decode_panasonic_raw(code.data, got, 0, w);
    ASSERT_EQ(got, code.decoded);
    // The encoder is lossy but close when groups stay aligned to 128 bits;
    // short row ends make later fields share buffer bits with earlier ones.
    if (w % 14 != 0) continue;
    double err = 0;
    for (std::size_t i = 0; i < want.size(); ++i) err += std::abs(int(want[i]) - int(got[i]));
    EXPECT_LT(err / want.size(), 12.0);
  }
}

TEST(PanasonicBlocks, ParallelDecodeEqualsTheSingleThreadedOne) {
  const std::uint32_t w = 4998, h = 40;  // 199,920 samples: 13 whole blocks and a partial one
  const auto code = testkit::encode_panasonic(scene(w, h, 7), w);
  std::vector<std::uint16_t> one(std::size_t{w} * h), many(one.size());
  decode_panasonic_raw(code.data, one, 0, w);
  decode_panasonic_parallel(code.data, many, w);
  EXPECT_EQ(one, code.decoded);
  EXPECT_EQ(many, one);
  // Every block starts a group at pixel k x 14,336.
  EXPECT_EQ(code.data.size() % PANASONIC_BLOCK_BYTES, 0u);
  EXPECT_EQ(code.data.size() / PANASONIC_BLOCK_BYTES, (one.size() + PANASONIC_BLOCK_PIXELS - 1) / PANASONIC_BLOCK_PIXELS);
}

// Chunks that start inside rows, after short row-end groups and in groups
// that straddle a block's end must pick up the bit reader exactly where the
// single-threaded decode has it. Random bytes with many zeros make short
// groups that skip their 4-bit starts; encoded scenes are well-formed data.
TEST(PanasonicBlocks, ParallelDecodeEqualsTheSingleThreadedOneForAnyWidth) {
  std::mt19937 rng(11);
  auto random_bytes = [&](std::size_t n, int zero_percent) {
    Bytes b(n);
    for (auto& x : b) x = int(rng() % 100) < zero_percent ? 0 : static_cast<std::uint8_t>(rng());
    return b;
  };
  const PanasonicSplit splits[] = {{1, 7}, {4, 13}, {16, 64}, {3, 1000}};
  for (std::uint32_t w : {1u, 2u, 13u, 14u, 15u, 27u, 28u, 41u, 130u, 561u, 4998u, 5001u}) {
    for (std::uint32_t h : {1u, 2u, 3u, 5u, 17u}) {
      const std::size_t n = std::size_t{w} * h;
      const std::size_t nominal = (n + 13) / 14 * 16;
      std::vector<std::pair<const char*, Bytes>> inputs;
      inputs.emplace_back("encoded", testkit::encode_panasonic(scene(w, h, w + h), w).data);
      inputs.emplace_back("random", random_bytes(nominal + 64, 10));
      inputs.emplace_back("sparse", random_bytes(nominal + 64, 90));
      inputs.emplace_back("short", random_bytes(nominal * 2 / 3, 50));
      for (const auto& [kind, data] : inputs) {
        std::vector<std::uint16_t> one(n, 0xBEEF);
        decode_panasonic_raw(data, one, 0, w);
        for (const PanasonicSplit& split : splits) {
          SCOPED_TRACE(testing::Message() << kind << " " << w << "x" << h << " threads " << split.threads << " chunks "
                                          << split.chunks);
          std::vector<std::uint16_t> many(n, 0xBEEF);
          decode_panasonic_parallel(data, many, w, split);
          ASSERT_EQ(many, one);
        }
      }
    }
  }
}

// Enough rows of a short-ended width to cross many block ends at every
// offset inside a group.
TEST(PanasonicBlocks, ParallelDecodeFollowsTheCodeAcrossManyBlocks) {
  for (std::uint32_t w : {4990u, 6000u, 133u}) {
    SCOPED_TRACE(w);
    const std::uint32_t h = 1'000'000 / w;
    const auto code = testkit::encode_panasonic(scene(w, h, 5), w);
    std::vector<std::uint16_t> one(std::size_t{w} * h), many(one.size());
    decode_panasonic_raw(code.data, one, 0, w);
    EXPECT_EQ(one, code.decoded);
    for (const PanasonicSplit& split : {PanasonicSplit{8, 61}, panasonic_split(one.size())}) {
      std::fill(many.begin(), many.end(), 0xBEEF);
      decode_panasonic_parallel(code.data, many, w, split);
      ASSERT_EQ(many, one);
    }
  }
}

TEST(PanasonicBlocks, MissingDataDecodesAsZeroBitsWithoutReadingPastTheEnd) {
  const std::uint32_t w = 560, h = 64;
  const auto code = testkit::encode_panasonic(scene(w, h, 3), w);
  for (std::size_t keep : {std::size_t{0}, std::size_t{1}, std::size_t{0x1FF8}, std::size_t{0x2001}, code.data.size() - 1}) {
    SCOPED_TRACE(keep);
    Bytes cut(code.data.begin(), code.data.begin() + keep);
    std::vector<std::uint16_t> got(std::size_t{w} * h, 0xBEEF);
    decode_panasonic_raw(cut, got, 0, w);
    std::vector<std::uint16_t> par(got.size(), 0xBEEF);
    decode_panasonic_parallel(cut, par, w);
    EXPECT_EQ(par, got);
    if (keep == 0) {
      EXPECT_EQ(std::count(got.begin(), got.end(), 0), std::ptrdiff_t(got.size()));
    }
  }
}

}  // namespace
}  // namespace qm::raw
