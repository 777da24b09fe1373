// RAW loading benchmarks on generated 24-megapixel CR2 and RW2 files: a full
// decode, a cache hit at 2560 pixels (read, lookup, downscale, pack) and the
// preview-only road. The files are written once to $TMPDIR (or /tmp) and
// reused; the --raw-dump comparison script uses them too.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "raw/load.h"
#include "testkit/cr2_writer.h"
#include "testkit/rw2_writer.h"

namespace {

namespace fs = std::filesystem;
using namespace qm;

fs::path bench_dir() {
  const char* tmp = std::getenv("TMPDIR");
  const fs::path dir = fs::path(tmp && *tmp ? tmp : "/tmp") / "qm-raw-bench";
  fs::create_directories(dir);
  return dir;
}

void save(const fs::path& p, const Bytes& b) {
  const fs::path part = p.string() + ".part";
  std::ofstream(part, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
  fs::rename(part, p);
}

// Smooth gradients with noise and a few clipped highlights, per CFA site.
std::vector<std::uint16_t> scene(std::uint32_t w, std::uint32_t h, std::uint32_t masked, int black, int scale,
                                 int clip) {
  std::mt19937 rng(42);
  std::vector<std::uint16_t> v(std::size_t{w} * h);
  const int site[4] = {5, 10, 10, 7};
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      int s = black + int(rng() % 16);
      if (x >= masked) {
        const int k = site[((x - masked) & 1) + 2 * (y & 1)];
        s = black + k * scale * int(x + y) / int(w + h) + int(rng() % 64);
        if (((x >> 7) + (y >> 7)) % 11 == 0) s = clip;
      }
      v[std::size_t{y} * w + x] = static_cast<std::uint16_t>(std::min(s, clip));
    }
  return v;
}

std::string cr2_path() {
  const fs::path p = bench_dir() / "24mp.cr2";
  if (!fs::exists(p)) {
    testkit::Cr2Options o;
    o.width = 6080;
    o.height = 4000;
    o.samples = scene(6080, 4000, 160, 2048, 1300, 15000);
    o.slices = std::vector<std::uint16_t>{2, 2016, 2048};
    o.sensor_info = std::vector<std::uint16_t>{34, 6080, 4000, 0, 0, 160, 0, 6079, 3999};
    o.color_data = testkit::canon_color_data(1273, 63, 2048, 1024, 1024, 1536);
    save(p, testkit::write_cr2(o));
  }
  return p.string();
}

std::string rw2_path() {
  const fs::path p = bench_dir() / "24mp.rw2";
  if (!fs::exists(p)) {
    testkit::Rw2Options o;
    o.width = 6006;
    o.height = 4000;
    o.samples = scene(6006, 4000, 0, 143, 300, 4095);
    o.wb = {std::uint32_t{2000}, 1000, std::uint32_t{1500}};
    save(p, testkit::write_rw2(o).bytes);
  }
  return p.string();
}

Bytes read(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void BM_WriteBenchFiles(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(cr2_path() + rw2_path());
  state.SetLabel(bench_dir().string());
}
BENCHMARK(BM_WriteBenchFiles)->Iterations(1);

void decode_full(benchmark::State& state, const std::string& path) {
  const Bytes bytes = read(path);
  for (auto _ : state) {
    auto r = raw::decode_sensor_uncached(bytes);
    if (!r) state.SkipWithError(r.error().c_str());
    benchmark::DoNotOptimize(r);
  }
}
void BM_DecodeCr2(benchmark::State& state) { decode_full(state, cr2_path()); }
void BM_DecodeRw2(benchmark::State& state) { decode_full(state, rw2_path()); }
BENCHMARK(BM_DecodeCr2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeRw2)->Unit(benchmark::kMillisecond)->UseRealTime();

// A hit still reads the whole file; only the downscale and the packing run again.
void BM_CacheHit2560(benchmark::State& state) {
  const std::string path = state.range(0) == 0 ? cr2_path() : rw2_path();
  if (!raw::load_raw_reply(path, 2560)) state.SkipWithError("decode failed");
  for (auto _ : state) {
    auto r = raw::load_raw_reply(path, 2560);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_CacheHit2560)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A file holding only a preview: read it, try the sensor data, find the JPEG.
void BM_PreviewOnly(benchmark::State& state) {
  const fs::path p = bench_dir() / "preview-only.nef";
  if (!fs::exists(p)) {
    Bytes file = {'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const Bytes jpeg = {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x0B, 0x08, 0x0F, 0xA0, 0x17, 0x70, 0x01, 0x01, 0x11, 0x00,
                        0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00};
    file.insert(file.end(), jpeg.begin(), jpeg.end());
    std::mt19937 rng(1);
    for (int i = 0; i < (20 << 20); ++i) file.push_back(static_cast<std::uint8_t>(rng() % 255));
    file.insert(file.end(), {0xFF, 0xD9, 0, 0, 0, 0});
    save(p, file);
  }
  for (auto _ : state) {
    auto r = raw::load_raw_reply(p.string(), 2560);
    if (!r) state.SkipWithError(r.error().c_str());
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(fs::file_size(p)));
}
BENCHMARK(BM_PreviewOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadOnly(benchmark::State& state) {
  const fs::path p = bench_dir() / "preview-only.nef";
  for (auto _ : state) {
    auto r = raw::read_raw_file(p.string());
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_ReadOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
