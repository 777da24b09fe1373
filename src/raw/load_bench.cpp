// RAW loading benchmarks on generated 24-megapixel CR2 and RW2 files: a full
// decode, a cache hit at 2560 pixels (read, lookup, downscale, pack) and the
// preview-only road. The files (bench_files.h) are written once and reused;
// the --raw-dump comparison script has this program write them, at every size.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "raw/bench_files.h"
#include "raw/load.h"

namespace {

namespace fs = std::filesystem;
using namespace qm;

std::string cr2_path() { return bench::bench_file(bench::RawFormat::cr2, 24); }
std::string rw2_path() { return bench::bench_file(bench::RawFormat::rw2, 24); }
fs::path bench_dir() { return bench::bench_dir(); }

void save(const fs::path& p, const Bytes& b) {
  const fs::path part = p.string() + ".part";
  std::ofstream(part, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
  fs::rename(part, p);
}

Bytes read(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Writes every format at the argument's size (megapixels): the files the
// --raw-dump comparison script decodes.
void BM_WriteBenchFiles(benchmark::State& state) {
  for (auto _ : state)
    for (const bench::RawFormat f : bench::ALL_FORMATS)
      benchmark::DoNotOptimize(bench::bench_file(f, static_cast<int>(state.range(0))));
  state.SetLabel(bench_dir().string());
}
BENCHMARK(BM_WriteBenchFiles)->Arg(12)->Arg(24)->Arg(48)->Iterations(1);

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

// A hit only stats the file; the downscale and the header run again, into
// the unfilled storage the load_raw command answers with.
void BM_CacheHit2560(benchmark::State& state) {
  const std::string path = state.range(0) == 0 ? cr2_path() : rw2_path();
  if (!raw::load_raw_reply_unfilled(path, 2560)) state.SkipWithError("decode failed");
  for (auto _ : state) {
    auto r = raw::load_raw_reply_unfilled(path, 2560);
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
