// Writes small valid inputs for the fuzz targets to start from: DNGs of every
// layout the decoder knows and their lossless JPEG streams.
#include <filesystem>
#include <fstream>
#include <string>

#include "testkit/dng_writer.h"
#include "testkit/ljpeg_encoder.h"

namespace fs = std::filesystem;
using namespace qm::testkit;

static void save(const fs::path& dir, const std::string& name, const qm::Bytes& b) {
  fs::create_directories(dir);
  std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const fs::path root = argv[1];
  int n = 0;
  // Four depths, two compressions and two layouts give 16 seeds, with n from 0 to 15 also choosing
  // the settings that cycle.
  for (std::uint32_t bits : {8u, 12u, 14u, 16u})
    for (std::uint32_t compression : {1u, 7u})
      for (bool tiled : {false, true}) {
        DngSpec s = test_pattern_dng(24, 16, bits, bits == 12 ? 3 : 1);
        s.compression = compression;
        s.tiled = tiled;
        s.tile_width = 16;
        s.tile_height = 8;
        // Untiled, the 16 rows fall into strips of 6, 6 and 4.
        s.rows_per_strip = tiled ? 0 : 6;
        s.black = {10, 12, 14, 16};
        s.black_repeat = {2, 2};
        // This leaves 20 x 12 pixels, in which the 16 x 8 crop at (1, 1) fits, so the crop is
        // really used.
        s.active_area = {2, 2, 14, 22};
        s.crop_origin = {1, 1};
        s.crop_size = {16, 8};
        s.as_shot_neutral = {0.5, 1, 0.7};
        s.color_matrix1 = {0.6722, -0.0635, -0.0963, -0.4287, 1.2460, 0.2028, -0.0908, 0.2162, 0.5668};
        // Runs through orientations 1 to 8, each twice over the 16 seeds.
        s.orientation = static_cast<std::uint16_t>(1 + n % 8);
        s.ljpeg.restart_interval = tiled ? 16 : 0;
        s.ljpeg.predictor = 1 + n % 7;
        // The table is much shorter than the 8-bit range, so samples above 4 run past its end.
        s.linearization = bits == 8 ? std::vector<std::uint16_t>{0, 4, 9, 16, 25} : std::vector<std::uint16_t>{};
        s.raw_in_subifd = n % 3 == 0;
        const auto file = write_dng(s);
        save(root / "dng", "seed" + std::to_string(n) + ".dng", file);
        // A DNG is also a TIFF, so the same bytes serve both targets.
        save(root / "tiff", "seed" + std::to_string(n) + ".tif", file);
        LjpegOptions o;
        o.precision = bits;
        o.predictor = 1 + n % 7;
        o.restart_interval = n % 2 ? 8 : 0;
        // The bare stream covers the whole 24 x 16 picture in one frame, whatever compression or
        // tiling the DNG uses.
        save(root / "ljpeg", "seed" + std::to_string(n) + ".ljpeg",
             encode_lossless_jpeg(s.samples, 24, 16, s.samples_per_pixel, o));
        ++n;
      }
  return 0;
}
