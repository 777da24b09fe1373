#include "raw/ljpeg.h"

#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "testkit/ljpeg_encoder.h"

namespace qm::raw {
namespace {

using testkit::encode_lossless_jpeg;
using testkit::LjpegOptions;

std::vector<std::uint16_t> noise(std::size_t n, std::uint32_t precision, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint16_t> v(n);
  // Smooth ramps plus noise, like sensor data, with a few extremes.
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint16_t>(((i * 37) % (1u << precision) + rng() % 64) & ((1u << precision) - 1));
  if (n > 2) { v[0] = 0; v[n - 1] = static_cast<std::uint16_t>((1u << precision) - 1); }
  return v;
}

TEST(LosslessJpeg, RoundTripsEveryPredictorComponentCountAndRestart) {
  for (int predictor = 1; predictor <= 7; ++predictor)
    for (std::uint32_t comps : {1u, 2u, 4u})
      for (std::uint32_t restart : {0u, 5u, 13u}) {
        const std::uint32_t w = 13, h = 7, precision = predictor == 3 ? 16 : 12;
        const auto in = noise(w * h * comps, precision, predictor * 10 + comps);
        LjpegOptions o;
        o.precision = precision;
        o.predictor = predictor;
        o.restart_interval = restart;
        o.table_per_component = comps == 2;
        const auto img = decode_lossless_jpeg(encode_lossless_jpeg(in, w, h, comps, o));
        ASSERT_TRUE(img) << img.error();
        EXPECT_EQ(img->width, w);
        EXPECT_EQ(img->height, h);
        EXPECT_EQ(img->components, comps);
        EXPECT_EQ(img->samples, in) << "predictor " << predictor << " comps " << comps << " restart " << restart;
      }
}

// Rows handed out one at a time are the picture's rows, in order, also
// across restarts, with two components and after a point transform; a frame
// the receiver refuses ends the decode with its message.
TEST(LosslessJpeg, RowsHandedOutAreThePicturesRows) {
  struct Case {
    int predictor, point_transform;
    std::uint32_t comps, restart;
  };
  for (const Case c : {Case{1, 0, 2, 0}, Case{4, 0, 1, 0}, Case{6, 0, 2, 5}, Case{7, 3, 1, 0}, Case{1, 2, 2, 13}}) {
    const std::uint32_t w = 13, h = 9;
    LjpegOptions o;
    o.precision = 14;
    o.predictor = c.predictor;
    o.point_transform = c.point_transform;
    o.restart_interval = c.restart;
    const Bytes stream = encode_lossless_jpeg(noise(w * h * c.comps, 14, c.predictor), w, h, c.comps, o);
    const auto img = decode_lossless_jpeg(stream);
    ASSERT_TRUE(img) << img.error();
    std::vector<std::uint16_t> got;
    std::vector<std::size_t> order;
    LjpegRows rows;
    rows.frame = [&](std::uint32_t fw, std::uint32_t fh, std::uint32_t fc) {
      EXPECT_EQ(fw, w);
      EXPECT_EQ(fh, h);
      EXPECT_EQ(fc, c.comps);
      return ok_status();
    };
    rows.row = [&](std::size_t y, const std::uint16_t* r) {
      order.push_back(y);
      got.insert(got.end(), r, r + w * c.comps);
    };
    ASSERT_TRUE(decode_lossless_jpeg_rows(stream, LJPEG_MAX_SAMPLES, rows));
    EXPECT_EQ(img->samples, got) << "predictor " << c.predictor << " point transform " << c.point_transform;
    ASSERT_EQ(order.size(), h);
    for (std::size_t y = 0; y < h; ++y) EXPECT_EQ(order[y], y);
  }
  LjpegRows refusing;
  refusing.frame = [](std::uint32_t, std::uint32_t, std::uint32_t) -> Status { return fail("no room"); };
  refusing.row = [](std::size_t, const std::uint16_t*) { ADD_FAILURE() << "a row after a refused frame"; };
  const auto refused =
      decode_lossless_jpeg_rows(encode_lossless_jpeg(noise(16, 12, 1), 4, 4, 1, {.precision = 12}), 100, refusing);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "no room");
}

// Differences of every size from 0 to 16 bits, with short and long codes, so
// that codes with their extra bits fall on both sides of any lookup width.
TEST(LosslessJpeg, RoundTripsDifferencesOfEverySize) {
  std::mt19937 rng(7);
  const std::uint32_t w = 257, h = 40;
  std::vector<std::uint16_t> in(std::size_t{w} * h);
  std::uint32_t v = 32768;
  for (std::size_t i = 0; i < in.size(); ++i) {
    // Mostly small steps (short codes), now and then a step of any size.
    const std::uint32_t bits = rng() % 4 == 0 ? rng() % 17 : rng() % 5;
    const std::uint32_t step = bits == 0 ? 0 : (1u << (bits - 1)) + rng() % (1u << (bits - 1));
    v = (rng() & 1 ? v + step : v - step) & 0xFFFF;
    in[i] = static_cast<std::uint16_t>(v);
  }
  for (std::uint32_t restart : {0u, 100u}) {
    LjpegOptions o;
    o.precision = 16;
    o.restart_interval = restart;
    const auto img = decode_lossless_jpeg(encode_lossless_jpeg(in, w, h, 1, o));
    ASSERT_TRUE(img) << img.error();
    EXPECT_EQ(img->samples, in) << "restart " << restart;
  }
}

// Tiles share one table cache and each thread one output buffer: streams
// whose tables differ (fitted to different data, more kinds than the cache
// keeps) and whose sizes grow and shrink must decode as they do alone.
TEST(LosslessJpeg, SharedTablesAndReusedBuffersDecodeLikeSeparateCalls) {
  struct Stream {
    Bytes bytes;
    std::vector<std::uint16_t> samples;
    std::uint32_t width, height, components;
  };
  std::vector<Stream> streams;
  for (unsigned k = 0; k < 24; ++k) {
    const std::uint32_t w = 5 + (k * 7) % 23, h = 3 + (k * 5) % 11, comps = 1 + k % 2;
    // Every third stream repeats an earlier one's data, and so its tables.
    const unsigned seed = k % 3 == 2 ? k - 2 : k;
    const std::uint32_t precision = 10 + seed % 7;
    auto in = noise(std::size_t{w} * h * comps, precision, seed);
    LjpegOptions o;
    o.precision = precision;
    o.predictor = 1 + static_cast<int>(k % 7);
    o.table_per_component = comps == 2 && k % 4 == 1;
    streams.push_back({encode_lossless_jpeg(in, w, h, comps, o), std::move(in), w, h, comps});
  }
  LjpegTables tables;
  auto decode_all = [&](std::size_t first, std::string& failure) {
    LjpegImage out;
    for (std::size_t i = 0; i < streams.size(); ++i) {
      const Stream& s = streams[(first + i) % streams.size()];
      if (auto st = decode_lossless_jpeg_into(s.bytes, LJPEG_MAX_SAMPLES, tables, out); !st) {
        failure = st.error();
        return;
      }
      if (out.samples != s.samples || out.width != s.width || out.height != s.height || out.components != s.components) {
        failure = "stream " + std::to_string((first + i) % streams.size()) + " decoded wrong";
        return;
      }
    }
  };
  std::vector<std::string> failures(4);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < failures.size(); ++t) threads.emplace_back(decode_all, t * 5, std::ref(failures[t]));
  for (auto& th : threads) th.join();
  for (const auto& f : failures) EXPECT_EQ(f, "");

  // A failure leaves the shared tables and the next decode into the same buffer intact.
  LjpegImage out;
  Bytes broken = streams[0].bytes;
  broken.resize(broken.size() / 2);
  broken[0] = 0;
  EXPECT_FALSE(decode_lossless_jpeg_into(broken, LJPEG_MAX_SAMPLES, tables, out));
  ASSERT_TRUE(decode_lossless_jpeg_into(streams[3].bytes, LJPEG_MAX_SAMPLES, tables, out));
  EXPECT_EQ(out.samples, streams[3].samples);
}

TEST(LosslessJpeg, TwoComponentsOfWidthEightGiveRowsOfSixteen) {
  std::vector<std::uint16_t> in(32);
  for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<std::uint16_t>(i % 2 ? 1000 + i : 50 + i);
  const auto img = decode_lossless_jpeg(encode_lossless_jpeg(in, 8, 2, 2, {.precision = 12}));
  ASSERT_TRUE(img);
  EXPECT_EQ(img->samples.size(), 32u);
  EXPECT_EQ(img->samples, in);
}

// A hand-built stream: one component, one table whose only code "0" means
// `symbol`, then the given entropy bytes.
Bytes tiny_stream(std::uint8_t precision, std::uint16_t width, std::uint16_t height, std::uint8_t symbol,
                  std::uint8_t point_transform, Bytes entropy, std::uint8_t predictor = 1) {
  Bytes b = {0xFF, 0xD8, 0xFF, 0xC3, 0x00, 0x0B, precision, static_cast<std::uint8_t>(height >> 8),
             static_cast<std::uint8_t>(height), static_cast<std::uint8_t>(width >> 8), static_cast<std::uint8_t>(width),
             0x01, 0x01, 0x11, 0x00};
  Bytes dht = {0xFF, 0xC4, 0x00, 0x14, 0x00, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, symbol};
  b.insert(b.end(), dht.begin(), dht.end());
  Bytes sos = {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, predictor, 0x00, point_transform};
  b.insert(b.end(), sos.begin(), sos.end());
  b.insert(b.end(), entropy.begin(), entropy.end());
  return b;
}

TEST(LosslessJpeg, FirstPixelPredictionDependsOnPrecisionAndPointTransform) {
  // Symbol 0 everywhere: every sample equals the first prediction.
  auto img = decode_lossless_jpeg(tiny_stream(14, 2, 1, 0, 0, {0x00}));
  ASSERT_TRUE(img);
  EXPECT_EQ(img->samples, (std::vector<std::uint16_t>{8192, 8192}));
  img = decode_lossless_jpeg(tiny_stream(14, 2, 1, 0, 2, {0x00}));
  ASSERT_TRUE(img);
  EXPECT_EQ(img->samples, (std::vector<std::uint16_t>{2048 << 2, 2048 << 2}));
}

TEST(LosslessJpeg, SymbolSixteenAddsHalfTheRangeWithoutExtraBits) {
  // 8 pixels, each the code "0" = symbol 16: 8192 + 32768, then +32768 again (mod 2^16).
  const auto img = decode_lossless_jpeg(tiny_stream(14, 4, 2, 16, 0, {0x00}));
  ASSERT_TRUE(img);
  EXPECT_EQ(img->samples, (std::vector<std::uint16_t>{40960, 8192, 40960, 8192, 8192, 40960, 8192, 40960}));
}

TEST(LosslessJpeg, EntropyDataThatStopsEarlyDecodesFromZeroBits) {
  std::vector<std::uint16_t> in(64 * 4);
  for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<std::uint16_t>(100 + (i * 7) % 900);
  Bytes full = encode_lossless_jpeg(in, 64, 4, 1, {.precision = 12});
  full.resize(full.size() - (full.size() - 40) / 2);
  const auto img = decode_lossless_jpeg(full);
  // The first code of a canonical table is all zeros, so the missing tail
  // decodes as that code; the rows coded before the cut are intact.
  ASSERT_TRUE(img) << img.error();
  ASSERT_EQ(img->samples.size(), in.size());
  EXPECT_TRUE(std::equal(in.begin(), in.begin() + 64, img->samples.begin()));
  // All-zero bits are symbol 0 here: the rest of the picture repeats the last value.
  const auto flat = decode_lossless_jpeg(tiny_stream(12, 3, 3, 0, 0, {}));
  ASSERT_TRUE(!flat) << "9 samples need at least 2 bytes of data";
  const auto short_data = decode_lossless_jpeg(tiny_stream(12, 3, 3, 0, 0, {0x00, 0x00}));
  ASSERT_TRUE(short_data);
  EXPECT_EQ(short_data->samples, std::vector<std::uint16_t>(9, 2048));
}

TEST(LosslessJpeg, RestartEveryRowStartsEachRowFromTheInitialPrediction) {
  // Width 2, restart interval 2: each row restarts, so column 0 predicts 2^(P-1)
  // and never the pixel above. Code "0" = symbol 1, extra bit 1 = +1 each pixel.
  Bytes b = tiny_stream(8, 2, 2, 1, 0, {});
  Bytes dri = {0xFF, 0xDD, 0x00, 0x04, 0x00, 0x02};
  b.insert(b.begin() + 2, dri.begin(), dri.end());
  // Row 0: bits 01 01 then pad 1111 -> 0x5F; RST0; row 1 the same.
  for (std::uint8_t x : {0x5F, 0xFF, 0xD0, 0x5F}) b.push_back(x);
  const auto img = decode_lossless_jpeg(b);
  ASSERT_TRUE(img) << img.error();
  EXPECT_EQ(img->samples, (std::vector<std::uint16_t>{129, 130, 129, 130}));
}

TEST(LosslessJpeg, HeaderFailuresGiveTheirMessages) {
  const Bytes good = tiny_stream(12, 2, 2, 0, 0, {0, 0});
  auto with = [&](std::size_t at, std::uint8_t value) { Bytes b = good; b[at] = value; return b; };
  struct Case { Bytes data; const char* message; };
  Bytes sof0 = good; sof0[3] = 0xC0;
  Bytes eoi = {0xFF, 0xD8, 0xFF, 0xD9, 0x00, 0x02};
  Bytes no_frame = {0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x08, 1, 1, 0, 1, 0, 0};
  const Case cases[] = {
      {{0xFF}, "not a JPEG stream"},
      {{0x00, 0xD8}, "not a JPEG stream"},
      {{0xFF, 0xD8}, "broken JPEG marker"},
      {{0xFF, 0xD8, 0x00}, "broken JPEG marker"},
      {{0xFF, 0xD8, 0xFF, 0xFF}, "truncated JPEG"},
      {{0xFF, 0xD8, 0xFF, 0xC4, 0x00}, "truncated JPEG"},
      {{0xFF, 0xD8, 0xFF, 0xC4, 0x00, 0x01}, "bad JPEG segment"},
      {{0xFF, 0xD8, 0xFF, 0xC4, 0x00, 0x09, 0}, "truncated JPEG segment"},
      {sof0, "not a lossless JPEG"},
      {with(5, 0x06), "bad frame header"},
      {with(6, 17), "unsupported lossless JPEG frame"},
      {with(6, 1), "unsupported lossless JPEG frame"},
      {with(11, 5), "unsupported lossless JPEG frame"},
      {with(13, 0x21), "subsampled lossless JPEG is not supported"},
      {with(20, 0xFF), "bad Huffman table"},            // 255 codes of length 16 > payload
      {with(21 + 20 - 16, 3), "bad Huffman table"},     // 3 codes of length 1 cannot fit
      {eoi, "JPEG ended before any image data"},
      {no_frame, "scan before frame"},
      {with(5 + 11 + 22 + 3, 2), "unsupported scan layout"},
      {with(5 + 11 + 22 + 4, 9), "scan names an unknown component"},
      {with(5 + 11 + 22 + 5, 0x10), "missing Huffman table"},
      {with(5 + 11 + 22 + 5, 0x40), "missing Huffman table"},
      {with(5 + 11 + 22 + 6, 0), "unsupported predictor"},
      {with(5 + 11 + 22 + 6, 8), "unsupported predictor"},
      {with(5 + 11 + 22 + 8, 12), "unsupported predictor"},
      {{0xFF, 0xD8, 0xFF, 0xDD, 0x00, 0x03, 0x00}, "bad restart interval"},
      {tiny_stream(16, 60000, 60000, 0, 0, Bytes(10, 0)), "lossless JPEG size does not match its data"},
      {tiny_stream(12, 2, 2, 17, 0, {0}), "corrupt lossless JPEG data"},
  };
  for (const Case& c : cases) {
    const auto r = decode_lossless_jpeg(c.data);
    ASSERT_FALSE(r) << c.message;
    EXPECT_EQ(r.error(), c.message);
  }
}

TEST(LosslessJpeg, SampleLimitRefusesLargerFrames) {
  const std::vector<std::uint16_t> in(8 * 4, 300);
  const Bytes stream = encode_lossless_jpeg(in, 8, 4, 1, {.precision = 12});
  EXPECT_TRUE(decode_lossless_jpeg(stream, 32));
  const auto r = decode_lossless_jpeg(stream, 31);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "lossless JPEG size does not match its data");
}

TEST(LosslessJpeg, BadTableIsRefusedEvenWhenNoScanUsesIt) {
  Bytes b = tiny_stream(12, 2, 2, 0, 0, {0, 0});
  // A second DHT for slot 1 with three codes of length 1.
  const Bytes bad = {0xFF, 0xC4, 0x00, 0x16, 0x01, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3};
  b.insert(b.begin() + 15, bad.begin(), bad.end());
  const auto r = decode_lossless_jpeg(b);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "bad Huffman table");
}

TEST(LosslessJpeg, MissingCodeIsCorruptData) {
  // The only code is "0"; a 1 bit has no code.
  const auto r = decode_lossless_jpeg(tiny_stream(12, 2, 2, 0, 0, {0x80, 0}));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "corrupt lossless JPEG data");
}

TEST(LosslessJpeg, TableInSlotFiveIsSkippedAndLaterTablesStillRead) {
  Bytes b = tiny_stream(12, 2, 2, 0, 0, {0, 0});
  // Replace the DHT (at 15, 22 bytes) with: slot 5 table, then slot 0 table in one segment.
  Bytes dht = {0xFF, 0xC4, 0x00, 2 + 18 + 18,
               0x05, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7,
               0x10, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  b.erase(b.begin() + 15, b.begin() + 15 + 22);
  b.insert(b.begin() + 15, dht.begin(), dht.end());
  const auto r = decode_lossless_jpeg(b);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->samples, std::vector<std::uint16_t>(4, 2048));
}

TEST(Sof3Precision, ProbesTheFirst4096Positions) {
  Bytes b(5000, 0);
  b[4095] = 0xFF; b[4096] = 0xC3; b[4099] = 14;
  EXPECT_EQ(sof3_precision(b), 14u);
  b[4099] = 20;
  EXPECT_EQ(sof3_precision(b), 16u);
  b[4099] = 1;
  EXPECT_EQ(sof3_precision(b), 8u);
  Bytes late(5000, 0);
  late[4096] = 0xFF; late[4097] = 0xC3; late[4100] = 14;
  EXPECT_FALSE(sof3_precision(late));
  EXPECT_FALSE(sof3_precision(Bytes{0xFF, 0xC3, 0, 0}));
}

TEST(SrawMessage, MapsOnlySubsamplingRefusals) {
  EXPECT_EQ(sraw_message("subsampled lossless JPEG is not supported"), "sRAW / mRAW files are not supported yet");
  EXPECT_EQ(sraw_message("truncated JPEG"), "truncated JPEG");
}

}  // namespace
}  // namespace qm::raw
