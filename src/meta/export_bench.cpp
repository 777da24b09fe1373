// Export writing at camera sizes: the TIFF writer should run at the speed of
// the disk (no conversion pass), the PNG writer at the encoder's, and the JPEG
// rewrite should cost one copy of the compressed picture.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "meta/export.h"
#include "meta/icc_profile.h"
#include "meta/jpeg_rewrite.h"
#include "meta/png_writer.h"
#include "meta/tiff_writer.h"

namespace qm {
namespace {

// The process id in the name keeps two runs at the same time from writing over each other's file.
// The TIFF and PNG benchmarks both write to this path and remove it when their loop ends.
const std::filesystem::path kOut =
    std::filesystem::temp_directory_path() / ("qm-export-bench-" + std::to_string(::getpid()));

// Multiplying by 31 alone would repeat every 256 bytes; the shifted term adds one more every 2,048
// bytes. Byte 0 is 0, while byte 2048 is 0 + 1 = 1.
Bytes pixels(std::size_t n) {
  Bytes out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(i * 31 + (i >> 11));
  return out;
}

void BM_TiffExport(benchmark::State& state) {
  const unsigned depth = static_cast<unsigned>(state.range(0));
  const std::uint32_t w = 6000, h = 4000;
  // Three samples a pixel: 72,000,000 bytes at depth 8 and 144,000,000 at depth 16.
  const Bytes body = pixels(std::size_t{w} * h * 3 * depth / 8);
  const Bytes profile = srgb_icc_profile();
  for (auto _ : state) {
    // The field list is rebuilt in each pass, so its cost is part of the measured time.
    Status s = write_tiff_export(kOut, w, h, depth, body, export_exif_fields(nullptr, "all", w, h), profile);
    if (!s) state.SkipWithError(s.error().c_str());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
  std::filesystem::remove(kOut);
}
BENCHMARK(BM_TiffExport)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond);

void BM_PngExport(benchmark::State& state) {
  const unsigned depth = static_cast<unsigned>(state.range(0));
  const std::uint32_t w = 3000, h = 2000;
  const Bytes body = pixels(std::size_t{w} * h * 3 * depth / 8);
  const Bytes profile = srgb_icc_profile();
  for (auto _ : state) {
    Status s = write_png_export(kOut, w, h, depth, body, profile);
    if (!s) state.SkipWithError(s.error().c_str());
  }
  // The rate counts uncompressed pixel bytes, 18,000,000 a pass at depth 8, not the size of the
  // PNG.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
  std::filesystem::remove(kOut);
}
BENCHMARK(BM_PngExport)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond);

void BM_JpegRewrite(benchmark::State& state) {
  // A canvas-like JPEG of 20 MB: SOI, JFIF, then the picture.
  const Bytes head = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0, 0xFF, 0xDB};
  // The body is 20,971,520 patterned bytes, put after a 22-byte head that ends in a marker. They
  // are no decodable picture.
  Bytes jpeg = pixels(20u << 20);
  jpeg.insert(jpeg.begin(), head.begin(), head.end());
  const auto fields = export_exif_fields(nullptr, "all", 6000, 4000);
  const Bytes profile = srgb_icc_profile();
  // No file is written here, so the time is that of building the result in memory. DoNotOptimize
  // keeps the unused result from being optimised away.
  for (auto _ : state) benchmark::DoNotOptimize(rewrite_jpeg_metadata(jpeg, fields, profile));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * jpeg.size()));
}
BENCHMARK(BM_JpegRewrite)->Unit(benchmark::kMillisecond);

void BM_SrgbProfile(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(srgb_icc_profile());
}
BENCHMARK(BM_SrgbProfile);

}  // namespace
}  // namespace qm
