#pragma once
// Benchmarks only: the generated RAW files that the benchmark programs and
// the --raw-dump comparison script (load_bench_vs_dcraw.sh) decode. Four
// formats (CR2, RW2, DNG as tiled lossless JPEG and as uncompressed strips)
// at about 12, 24 and 48 megapixels, written by the test-file writers once
// into $QM_BENCH_DIR (default $TMPDIR/qm-raw-bench, or /tmp/qm-raw-bench) and
// reused from there.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "testkit/cr2_writer.h"
#include "testkit/dng_writer.h"
#include "testkit/rw2_writer.h"

namespace qm::bench {

enum class RawFormat { cr2, rw2, dng_ljpeg, dng_plain };
inline constexpr RawFormat ALL_FORMATS[] = {RawFormat::cr2, RawFormat::rw2, RawFormat::dng_ljpeg,
                                            RawFormat::dng_plain};
inline constexpr int BENCH_MEGAPIXELS[] = {12, 24, 48};

inline std::filesystem::path bench_dir() {
  const char* dir = std::getenv("QM_BENCH_DIR");
  const char* tmp = std::getenv("TMPDIR");
  const std::filesystem::path p = dir && *dir ? std::filesystem::path(dir)
                                              : std::filesystem::path(tmp && *tmp ? tmp : "/tmp") / "qm-raw-bench";
  std::filesystem::create_directories(p);
  return p;
}

// Sensor sizes per format and megapixel class. CR2 widths include 160 masked
// columns and split into the slice layout (2, a, b); RW2 widths are whole
// 14-pixel blocks. The 24-megapixel sizes are those of cameras of that class.
struct BenchGeometry {
  std::uint32_t width, height;
  std::uint16_t slice_a = 0, slice_b = 0;  // CR2 only
};

inline BenchGeometry bench_geometry(RawFormat f, int megapixels) {
  const int k = megapixels == 12 ? 0 : megapixels == 24 ? 1 : megapixels == 48 ? 2 : -1;
  if (k < 0) throw std::invalid_argument("bench files come in 12, 24 and 48 megapixels");
  switch (f) {
    case RawFormat::cr2: {
      constexpr BenchGeometry g[] = {{4272, 2848, 1408, 1456}, {6080, 4000, 2016, 2048}, {8512, 5664, 2816, 2880}};
      return g[k];
    }
    case RawFormat::rw2: {
      constexpr BenchGeometry g[] = {{4256, 2848}, {6006, 4000}, {8498, 5664}};
      return g[k];
    }
    default: {
      constexpr BenchGeometry g[] = {{4256, 2848}, {6000, 4000}, {8512, 5664}};
      return g[k];
    }
  }
}

inline std::string format_suffix(RawFormat f) {
  switch (f) {
    case RawFormat::cr2: return ".cr2";
    case RawFormat::rw2: return ".rw2";
    case RawFormat::dng_ljpeg: return "-ljpeg.dng";
    default: return "-plain.dng";
  }
}

// Smooth gradients with noise and a few clipped highlights, per CFA site.
inline std::vector<std::uint16_t> scene(std::uint32_t w, std::uint32_t h, std::uint32_t masked, int black, int scale,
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

// A 14-bit DNG with levels, colour, a default crop and a turn, as a camera's
// converter writes it; tiled lossless JPEG (256 x 256) or 64-row strips.
inline testkit::DngSpec bench_dng_spec(std::uint32_t w, std::uint32_t h, bool ljpeg) {
  testkit::DngSpec s = testkit::test_pattern_dng(w, h, 14);
  s.white = {16383};
  s.black = {512};
  s.as_shot_neutral = {0.5, 1, 0.7};
  s.color_matrix1 = {0.6722, -0.0635, -0.0963, -0.4287, 1.2460, 0.2028, -0.0908, 0.2162, 0.5668};
  s.crop_origin = {8, 8};
  s.crop_size = {double(w - 16), double(h - 16)};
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

inline Bytes write_bench_raw(RawFormat f, int megapixels) {
  const BenchGeometry g = bench_geometry(f, megapixels);
  switch (f) {
    case RawFormat::cr2: {
      testkit::Cr2Options o;
      o.width = g.width;
      o.height = g.height;
      o.samples = scene(g.width, g.height, 160, 2048, 1300, 15000);
      o.slices = std::vector<std::uint16_t>{2, g.slice_a, g.slice_b};
      o.sensor_info = std::vector<std::uint16_t>{34, std::uint16_t(g.width), std::uint16_t(g.height), 0, 0, 160, 0,
                                                 std::uint16_t(g.width - 1), std::uint16_t(g.height - 1)};
      o.color_data = testkit::canon_color_data(1273, 63, 2048, 1024, 1024, 1536);
      return testkit::write_cr2(o);
    }
    case RawFormat::rw2: {
      testkit::Rw2Options o;
      o.width = g.width;
      o.height = g.height;
      o.samples = scene(g.width, g.height, 0, 143, 300, 4095);
      o.wb = {std::uint32_t{2000}, 1000, std::uint32_t{1500}};
      return testkit::write_rw2(o).bytes;
    }
    default: return testkit::write_dng(bench_dng_spec(g.width, g.height, f == RawFormat::dng_ljpeg));
  }
}

// The file's path, written first when it is not there yet. The bytes go to a
// file of this process's own and are renamed into place, so that runs in
// parallel never see half a file.
inline std::string bench_file(RawFormat f, int megapixels) {
  const std::filesystem::path p = bench_dir() / (std::to_string(megapixels) + "mp" + format_suffix(f));
  if (!std::filesystem::exists(p)) {
    const Bytes b = write_bench_raw(f, megapixels);
    const std::filesystem::path part = p.string() + "." + std::to_string(getpid()) + ".part";
    std::ofstream(part, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    std::filesystem::rename(part, p);
  }
  return p.string();
}

}  // namespace qm::bench
