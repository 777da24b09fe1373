// Speed of the thumbnail command and the library scan, each beside the
// reference tool on the same input in the same run:
//   thumbnail miss, 24-megapixel JPEG at 512  vs  vipsthumbnail -s 512
//   scan of 1,000 JPEGs with EXIF             vs  exiftool -fast on the same fields
// Compare the reported times: the targets are a miss within 1.5 times
// vipsthumbnail and a scan at least 20 times faster than exiftool.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>

#include "image/scan.h"
#include "testkit/image_files.h"
#include "image/thumbnail.h"
#include "meta/exif_test_block.h"

namespace fs = std::filesystem;
using namespace qm;
using namespace qm::testing;

namespace {

// Made on first use and shared by all benchmarks of the process; the process id in the name keeps
// two runs at once apart.
const fs::path& work_dir() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("qm-image-bench-" + std::to_string(::getpid()));
    fs::create_directories(d);
    // The handler builds the path again because atexit takes a plain function, which cannot
    // capture d. It cannot use dir either: that static is completed after this registration, so it
    // is destroyed before the handler runs.
    std::atexit([] { fs::remove_all(fs::temp_directory_path() / ("qm-image-bench-" + std::to_string(::getpid()))); });
    return d;
  }();
  return dir;
}

// Holds each of the ten fields the exiftool benchmark asks for, so both scans have the same values
// to find. The recorded 6000 x 4000 is also in the library's 160 x 120 files.
Bytes camera_exif() {
  ExifBlock b;
  b.ifd0 = {b.ascii(271, "Canon"), b.ascii(272, "Canon EOS R5"), b.short_(274, 1), b.pointer(34665, 1)};
  b.exif = {b.rational(33434, 1, 250), b.rational(33437, 28, 10), b.short_(34855, 400),
            b.ascii(36867, "2023:07:14 18:05:09"), b.rational(37386, 50, 1), b.long_(40962, 6000),
            b.long_(40963, 4000), b.ascii(42036, "RF50mm F1.2 L USM")};
  return b.build();
}

// A 6000 x 4000 photo-like JPEG (smooth gradients with noise), made once.
const std::string& big_jpeg() {
  static const std::string path = [] {
    const std::uint32_t w = 6000, h = 4000;
    Bytes rgb(std::size_t(w) * h * 3);
    // A fixed seed gives the same pixels, and so the same input, in every run.
    std::mt19937 rng(7);
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 0; x < w; ++x) {
        std::uint8_t* p = &rgb[(std::size_t(y) * w + x) * 3];
        // One noise value is added to all three channels, which varies the brightness more than
        // the colour.
        const int n = int(rng() % 16);
        p[0] = std::uint8_t((x * 255 / w + n) & 255);
        p[1] = std::uint8_t((y * 255 / h + n) & 255);
        p[2] = std::uint8_t(((x + y) * 128 / (w + h) + n) & 255);
      }
    const fs::path p = work_dir() / "big.jpg";
    write_bytes(p, make_jpeg(w, h, rgb, 3, camera_exif(), 90));
    return p.string();
  }();
  return path;
}

// 1,000 small JPEGs with EXIF in one folder, made once.
const fs::path& library() {
  static const fs::path dir = [] {
    const fs::path d = work_dir() / "library";
    fs::create_directories(d);
    // Encoded once and written a thousand times, as IMG_1000.jpg to IMG_1999.jpg, so the files
    // differ only in name.
    const Bytes jpeg = make_jpeg(160, 120, Bytes(160 * 120 * 3, 120), 3, camera_exif());
    for (int i = 0; i < 1000; ++i) write_bytes(d / ("IMG_" + std::to_string(1000 + i) + ".jpg"), jpeg);
    return d;
  }();
  return dir;
}

// Times a whole shell command, so each iteration includes starting the shell and the tool. A
// missing or failing tool marks the benchmark as an error instead of giving a time.
void run_tool(benchmark::State& state, const std::string& tool, const std::string& command) {
  if (std::system(("command -v " + tool + " > /dev/null 2>&1").c_str()) != 0) {
    state.SkipWithError((tool + " is not installed").c_str());
    return;
  }
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError((tool + " failed").c_str());
      return;
    }
  }
}

void BM_ThumbnailMiss24MP(benchmark::State& state) {
  // Built before the loop, so encoding the input is not part of the time.
  const std::string& path = big_jpeg();
  for (auto _ : state) {
    auto jpeg = image::make_thumbnail(path, 512);
    if (!jpeg) state.SkipWithError(jpeg.error().c_str());
    benchmark::DoNotOptimize(jpeg);
  }
}
BENCHMARK(BM_ThumbnailMiss24MP)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_VipsThumbnail24MP(benchmark::State& state) {
  const std::string& path = big_jpeg();
  run_tool(state, "vipsthumbnail",
           "vipsthumbnail -s 512 -o " + (work_dir() / "vips_%s.jpg[Q=82]").string() + " " + path);
}
// The work happens in a child process, whose CPU time the benchmark does not count by default;
// only real time compares with the thumbnail code above.
BENCHMARK(BM_VipsThumbnail24MP)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ThumbnailHit(benchmark::State& state) {
  const std::string& path = big_jpeg();
  const fs::path cache = work_dir() / "cache";
  // This untimed call makes the thumbnail in the cache folder, so the loop asks for one that has
  // been made before.
  if (!image::thumbnail_blocking(path, 512, cache)) state.SkipWithError("first thumbnail failed");
  for (auto _ : state) benchmark::DoNotOptimize(image::thumbnail_blocking(path, 512, cache));
}
BENCHMARK(BM_ThumbnailHit)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_Scan1000Jpegs(benchmark::State& state) {
  const fs::path& dir = library();
  for (auto _ : state) {
    Json result = image::scan_blocking({dir.string()}, true);
    // A scan that missed files would look faster than it is, so the count must equal the number
    // library() wrote.
    if (result["files"].size() != 1000) state.SkipWithError("scan found the wrong number of files");
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_Scan1000Jpegs)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ExiftoolFast1000Jpegs(benchmark::State& state) {
  const fs::path& dir = library();
  run_tool(state, "exiftool",
           "exiftool -fast -q -j -Make -Model -LensModel -ISO -ExposureTime -FNumber -FocalLength "
           "-DateTimeOriginal -ExifImageWidth -ExifImageHeight " + dir.string() + " > /dev/null");
}
// Two fixed iterations replace the library's own choice of count.
BENCHMARK(BM_ExiftoolFast1000Jpegs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace
