// Decode speed on a generated 24-megapixel 14-bit DNG (6000 x 4000), tiled
// lossless JPEG and uncompressed, against LibRaw's dcraw_emu on the same
// files (a whole process writing its TIFF), plus the lossless JPEG decoder
// alone on one stream and on tiles.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "raw/bench_files.h"
#include "raw/dng.h"
#include "raw/ljpeg.h"
#include "testkit/dng_writer.h"

namespace {

using namespace qm;
namespace fs = std::filesystem;

constexpr std::uint32_t W = 6000, H = 4000;

// The 24-megapixel files of the --raw-dump comparison script (bench_files.h).
struct Fixture {
  Bytes file;
  fs::path path;
};

const Fixture& fixture(bool ljpeg) {
  static std::unique_ptr<Fixture> cache[2];
  auto& f = cache[ljpeg ? 1 : 0];
  if (!f) {
    f = std::make_unique<Fixture>();
    f->path = bench::bench_file(ljpeg ? bench::RawFormat::dng_ljpeg : bench::RawFormat::dng_plain, 24);
    std::ifstream in(f->path, std::ios::binary);
    f->file = Bytes(std::istreambuf_iterator<char>(in), {});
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

// The whole dcraw_emu process writing its 16-bit TIFF to a real file, as
// the comparison script runs it; a run that leaves no complete file fails.
void BM_dcraw_emu(benchmark::State& state) {
  if (std::system("command -v dcraw_emu >/dev/null 2>&1") != 0) {
    state.SkipWithError("dcraw_emu is not installed");
    return;
  }
  const Fixture& f = fixture(state.range(0) != 0);
  const fs::path out = bench::bench_dir() / ("dcraw_emu-" + std::to_string(getpid()) + ".tiff");
  const std::string cmd = "dcraw_emu -T -4 -Z '" + out.string() + "' '" + f.path.string() + "' >/dev/null 2>&1";
  // Three 16-bit samples for each pixel of the cropped picture, at the least.
  const std::uintmax_t least = std::uintmax_t{W - 16} * (H - 16) * 6;
  for (auto _ : state) {
    if (std::system(cmd.c_str()) != 0) {
      state.SkipWithError("dcraw_emu failed");
      break;
    }
    state.PauseTiming();
    std::error_code ec;
    const std::uintmax_t written = fs::file_size(out, ec);
    fs::remove(out, ec);
    state.ResumeTiming();
    if (written == static_cast<std::uintmax_t>(-1) || written < least) {
      state.SkipWithError("dcraw_emu wrote no complete TIFF");
      break;
    }
  }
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
// after another on one core. shared:0 decodes each tile on its own (its
// Huffman tables built again, a fresh output buffer); shared:1 as the DNG
// decoder does, with the picture's tables built once and one reused buffer.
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
  const bool shared = state.range(0) != 0;
  raw::LjpegTables tables;
  raw::LjpegImage reused;
  for (auto _ : state)
    for (const Bytes& t : tiles) {
      if (shared) {
        if (auto st = raw::decode_lossless_jpeg_into(t, raw::LJPEG_MAX_SAMPLES, tables, reused); !st)
          state.SkipWithError(st.error().c_str());
        benchmark::DoNotOptimize(reused.samples.data());
      } else {
        auto img = raw::decode_lossless_jpeg(t);
        if (!img) state.SkipWithError(img.error().c_str());
        benchmark::DoNotOptimize(img->samples.data());
      }
    }
  state.counters["MP/s"] = benchmark::Counter(double(tiles.size()) * 256 * 256 / 1e6,
                                              benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ljpeg_tiles_one_core)->Arg(0)->Arg(1)->ArgName("shared")->Unit(benchmark::kMillisecond);

}  // namespace
