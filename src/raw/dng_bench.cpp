// Decode speed on a generated 24-megapixel 14-bit DNG (6000 x 4000), tiled
// lossless JPEG and uncompressed, against LibRaw's dcraw_emu on the same
// files, plus the lossless JPEG decoder alone on one stream.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "raw/dng.h"
#include "raw/ljpeg.h"
#include "testkit/dng_writer.h"

namespace {

using namespace qm;
namespace fs = std::filesystem;

constexpr std::uint32_t W = 6000, H = 4000;

testkit::DngSpec big_spec(bool ljpeg) {
  testkit::DngSpec s = testkit::test_pattern_dng(W, H, 14);
  s.white = {16383};
  s.black = {512};
  s.as_shot_neutral = {0.5, 1, 0.7};
  s.color_matrix1 = {0.6722, -0.0635, -0.0963, -0.4287, 1.2460, 0.2028, -0.0908, 0.2162, 0.5668};
  s.crop_origin = {8, 8};
  s.crop_size = {W - 16, H - 16};
  s.orientation = 6;
  if (ljpeg) {
    s.compression = 7;
    s.tiled = true;
    s.tile_width = 256;
    s.tile_height = 256;
  } else {
    s.rows_per_strip = 64;
  }
  return s;
}

struct Fixture {
  Bytes file;
  fs::path path;
};

const Fixture& fixture(bool ljpeg) {
  static std::unique_ptr<Fixture> cache[2];
  auto& f = cache[ljpeg ? 1 : 0];
  if (!f) {
    f = std::make_unique<Fixture>();
    f->file = testkit::write_dng(big_spec(ljpeg));
    f->path = fs::temp_directory_path() / (ljpeg ? "qm-bench-ljpeg.dng" : "qm-bench-plain.dng");
    std::ofstream(f->path, std::ios::binary)
        .write(reinterpret_cast<const char*>(f->file.data()), static_cast<std::streamsize>(f->file.size()));
  }
  return *f;
}

double peak_rss_mib() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss / 1024.0;
}

void BM_decode_dng(benchmark::State& state) {
  const Fixture& f = fixture(state.range(0) != 0);
  const raw::TiffView view{ByteSpan(f.file), true};
  const auto ifd0 = raw::read_ifd(view, *view.u32(4));
  for (auto _ : state) {
    auto image = raw::decode_dng(view, *ifd0);
    if (!image) state.SkipWithError(image.error().c_str());
    auto halves = raw::to_half_floats(image->pixels, image->width);
    benchmark::DoNotOptimize(halves.data());
  }
  state.counters["MP/s"] = benchmark::Counter(double(W) * H / 1e6, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["peak_rss_MiB"] = peak_rss_mib();
}
BENCHMARK(BM_decode_dng)->Arg(1)->Arg(0)->ArgName("ljpeg")->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_dcraw_emu(benchmark::State& state) {
  if (std::system("command -v dcraw_emu >/dev/null 2>&1") != 0) {
    state.SkipWithError("dcraw_emu is not installed");
    return;
  }
  const Fixture& f = fixture(state.range(0) != 0);
  const std::string cmd = "dcraw_emu -T -4 -Z /dev/null '" + f.path.string() + "' >/dev/null 2>&1";
  for (auto _ : state)
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("dcraw_emu failed");
  state.counters["MP/s"] = benchmark::Counter(double(W) * H / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_dcraw_emu)->Arg(1)->Arg(0)->ArgName("ljpeg")->Unit(benchmark::kMillisecond)->UseRealTime();

// One single-component stream of 6000 x 4000 samples, decoded on one core.
void BM_ljpeg_single_stream(benchmark::State& state) {
  static const Bytes stream = [] {
    const auto spec = testkit::test_pattern_dng(W, H, 14);
    return testkit::encode_lossless_jpeg(spec.samples, W / 2, H, 2, {.precision = 14});
  }();
  for (auto _ : state) {
    auto img = raw::decode_lossless_jpeg(stream);
    if (!img) state.SkipWithError(img.error().c_str());
    benchmark::DoNotOptimize(img->samples.data());
  }
  state.counters["MP/s"] = benchmark::Counter(double(W) * H / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ljpeg_single_stream)->Unit(benchmark::kMillisecond);

// The same data cut into 256 x 256 tiles as a DNG stores it, decoded one
// after another on one core: the output buffers are reused by the allocator,
// so this shows the decoder without the cost of faulting in fresh memory.
void BM_ljpeg_tiles_one_core(benchmark::State& state) {
  static const std::vector<Bytes> tiles = [] {
    const auto spec = testkit::test_pattern_dng(W, H, 14);
    std::vector<Bytes> out;
    for (std::uint32_t ty = 0; ty + 256 <= H; ty += 256)
      for (std::uint32_t tx = 0; tx + 256 <= W; tx += 256) {
        std::vector<std::uint16_t> t(256 * 256);
        for (std::uint32_t y = 0; y < 256; ++y)
          std::copy_n(spec.samples.begin() + (ty + y) * W + tx, 256, t.begin() + y * 256);
        out.push_back(testkit::encode_lossless_jpeg(t, 128, 256, 2, {.precision = 14}));
      }
    return out;
  }();
  for (auto _ : state)
    for (const Bytes& t : tiles) {
      auto img = raw::decode_lossless_jpeg(t);
      if (!img) state.SkipWithError(img.error().c_str());
      benchmark::DoNotOptimize(img->samples.data());
    }
  state.counters["MP/s"] = benchmark::Counter(double(tiles.size()) * 256 * 256 / 1e6,
                                              benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ljpeg_tiles_one_core)->Unit(benchmark::kMillisecond);

}  // namespace
