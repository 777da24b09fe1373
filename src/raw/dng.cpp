#include "raw/dng.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <unordered_map>

#include "raw/buffer.h"
#include "raw/develop_sensor.h"
#include "raw/ljpeg.h"
#include "raw/par_chunks.h"

namespace qm::raw {
namespace {

// The raw directory is chosen from the list IFD0, then each SubIFD followed
// by its own SubIFDs (one level deeper, no more): among those holding
// full-resolution sensor data the widest, ties to the later one. A hostile
// file can make that list quadratic in its size (every SubIFD naming the
// same long list again), so each distinct directory is read once, and the
// walk stops after MAX_LISTED_DIRECTORIES entries or MAX_DISTINCT_DIRECTORIES
// different ones; real files list a handful.
constexpr std::size_t MAX_LISTED_DIRECTORIES = 65536;
constexpr std::size_t MAX_DISTINCT_DIRECTORIES = 256;

// A recorded neutral with a value this small or less is no measurement.
constexpr double MIN_NEUTRAL = 1e-4;
// The baseline exposure followed, in stops either way.
constexpr float MAX_BASELINE_STOPS = 4.0f;
// A default crop with a smaller edge is ignored.
constexpr std::uint64_t MIN_CROP_EDGE = 4;

struct DirectorySummary {
  bool present = false;
  bool raw = false;
  std::uint32_t width = 0;
  std::vector<std::uint32_t> children;  // its SubIFDs, at most MAX_LISTED_DIRECTORIES
};

class DirectoryWalk {
 public:
  explicit DirectoryWalk(const TiffView& view) : view_(view) {}

  // Offset of the chosen directory in the file; 0 means IFD0 itself.
  std::optional<std::uint64_t> choose(const Ifd& ifd0) {
    const DirectorySummary top = summarise(ifd0);
    consider(top, 0);
    std::size_t listed = 1;
    for (std::uint32_t child : top.children) {
      if (listed >= MAX_LISTED_DIRECTORIES) break;
      const DirectorySummary* c = lookup(child);
      if (!c) continue;
      ++listed;
      consider(*c, child);
      for (std::uint32_t grandchild : c->children) {
        if (listed >= MAX_LISTED_DIRECTORIES) break;
        const DirectorySummary* g = lookup(grandchild);
        if (!g) continue;
        ++listed;
        consider(*g, grandchild);
      }
    }
    return chosen_;
  }

 private:
  DirectorySummary summarise(const Ifd& ifd) const {
    DirectorySummary out;
    out.present = true;
    out.raw = is_raw_ifd(view_, ifd.entries);
    out.width = first_tag_value(ifd.entries, view_, tag::ImageWidth).value_or(0);
    if (const auto sub = find_entry(ifd.entries, tag::SubIFDs)) {
      IfdEntry capped = *sub;
      capped.count = std::min<std::uint64_t>(capped.count, MAX_LISTED_DIRECTORIES);
      out.children = read_tag_values(view_, capped);
    }
    return out;
  }

  const DirectorySummary* lookup(std::uint32_t offset) {
    auto it = seen_.find(offset);
    if (it == seen_.end()) {
      if (seen_.size() >= MAX_DISTINCT_DIRECTORIES) return nullptr;
      DirectorySummary summary;
      if (const auto ifd = read_ifd(view_, offset)) summary = summarise(*ifd);
      it = seen_.emplace(offset, std::move(summary)).first;
    }
    return it->second.present ? &it->second : nullptr;
  }

  void consider(const DirectorySummary& d, std::uint64_t offset) {
    if (!d.raw) return;
    if (!chosen_ || d.width >= width_) {
      chosen_ = offset;
      width_ = d.width;
    }
  }

  const TiffView& view_;
  std::unordered_map<std::uint32_t, DirectorySummary> seen_;
  std::optional<std::uint64_t> chosen_;
  std::uint32_t width_ = 0;
};

std::vector<std::uint32_t> values_of(const TiffView& view, const Ifd& ifd, std::uint16_t t) {
  const auto e = find_entry(ifd.entries, t);
  return e ? read_tag_values(view, *e) : std::vector<std::uint32_t>{};
}

// Rounded to the nearest integer (halves away from zero), negative or NaN as
// 0, saturating at the top.
std::uint64_t to_unsigned(double v) {
  const double r = std::round(v);
  if (!(r > 0.0)) return 0;
  if (r >= 18446744073709551616.0) return UINT64_MAX;
  return static_cast<std::uint64_t>(r);
}

// The black level of each sample: either one value for everything (the
// list was shorter than the pattern) or the pattern itself, which then holds
// at most MAX_TAG_VALUES values.
struct BlackPattern {
  std::size_t rows = 1, cols = 1, spp = 1;
  bool constant = true;
  float value = 0.0f;
  std::vector<float> values;

  float at(std::size_t y, std::size_t x, std::size_t s) const {
    if (constant) return value;
    return values[((y % rows) * cols + (x % cols)) * spp + s];
  }
};

BlackPattern black_pattern(const TiffView& view, const Ifd& raw, std::size_t spp) {
  BlackPattern b;
  const auto dim = values_of(view, raw, tag::BlackLevelRepeatDim);
  b.rows = dim.size() > 0 && dim[0] != 0 ? dim[0] : 1;
  b.cols = dim.size() > 1 && dim[1] != 0 ? dim[1] : 1;
  b.spp = spp;
  const auto reals = tag_reals(raw.entries, view, tag::BlackLevel);
  // 128-bit: two 32-bit pattern sizes and the sample count can pass 2^64.
  const unsigned __int128 needed = static_cast<unsigned __int128>(b.rows) * b.cols * spp;
  if (reals.size() < needed) {
    b.constant = true;
    b.value = reals.empty() ? 0.0f : static_cast<float>(reals[0]);
  } else {
    b.constant = false;
    b.values.reserve(reals.size());
    for (double v : reals) b.values.push_back(static_cast<float>(v));
  }
  return b;
}

// The black level and the divisor max(white - black, 1) of every position of
// the black pattern, row phase by row phase: one period of a row is the
// pattern's columns times the samples of a pixel.
SensorLevels sensor_levels(const BlackPattern& b, const std::vector<float>& white, std::size_t spp) {
  SensorLevels n;
  n.rows = b.constant ? 1 : b.rows;
  n.period = b.constant ? spp : b.cols * spp;
  n.black.resize(n.rows * n.period);
  n.divisor.resize(n.rows * n.period);
  for (std::size_t k = 0; k < n.black.size(); ++k) {
    const std::size_t s = k % spp;
    const float black = b.constant ? b.value : b.values[k];
    const float range = white[s] - black;
    n.black[k] = black;
    // max(range, 1) where a NaN range counts as 1, as fmax would have it.
    n.divisor[k] = range > 1.0f ? range : 1.0f;
  }
  // A constant black level over equal white levels repeats with every sample.
  if (b.constant && std::all_of(white.begin(), white.begin() + spp, [&](float w) { return w == white[0]; })) {
    n.period = 1;
    n.black.resize(1);
    n.divisor.resize(1);
  }
  return n;
}

struct TileLayout {
  std::uint64_t tw = 0, th = 0;
  bool tiled = false;
  std::vector<std::uint32_t> offsets, counts;
};

}  // namespace

Result<UnpackedTile> unpack_dng_tile(ByteSpan tile, const TiffView& view, std::uint32_t coding,
                                     std::uint32_t bits, std::size_t row_samples, std::size_t rows,
                                     std::uint64_t /*file_offset*/) {
  LjpegTables tables;
  UnpackedTile out;
  if (auto st = unpack_dng_tile_into(tile, view, coding, bits, row_samples, rows, tables, out); !st)
    return std::move(st).take_error();
  return out;
}

Status unpack_dng_tile_into(ByteSpan tile, const TiffView& view, std::uint32_t coding, std::uint32_t bits,
                            std::size_t row_samples, std::size_t rows, LjpegTables& tables, UnpackedTile& out) {
  switch (coding) {
    case compression::None: break;
    case compression::LosslessJpeg: {
      // A stream holds at most its tile's samples; a larger frame would only
      // be decoded to be cut away, and tiles sharing one huge stream could
      // otherwise make a small file decode for hours.
      const unsigned __int128 tile_samples = static_cast<unsigned __int128>(rows) * row_samples;
      const std::uint64_t limit = tile_samples > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(tile_samples);
      LjpegImage img;
      img.samples = std::move(out.samples);
      auto st = decode_lossless_jpeg_into(tile, limit, tables, img);
      out.samples = std::move(img.samples);
      if (!st) return st;
      out.row_samples = std::size_t(img.width) * img.components;
      out.rows = img.height;
      return ok_status();
    }
    case compression::Deflate:
    case compression::AdobeDeflate: return fail("deflate-compressed DNG is not supported yet");
    case compression::LossyJpeg: return fail("lossy DNG is not supported yet");
    case compression::JpegXl: return fail("JPEG XL DNG is not supported yet");
    default: return fail("DNG compression " + std::to_string(coding) + " is not supported");
  }
  if (bits != 8 && bits != 16 && (bits < 9 || bits > 15))
    return fail(std::to_string(bits) + "-bit sensor data is not supported");
  // Sizes are checked against the bytes before anything is allocated.
  unsigned __int128 n = static_cast<unsigned __int128>(rows) * row_samples;
  unsigned __int128 row_bytes = (static_cast<unsigned __int128>(bits) * row_samples + 7) / 8;
  unsigned __int128 need = bits == 8 ? n : bits == 16 ? 2 * n : row_bytes * rows;
  if (need > tile.size()) return fail("sensor data is cut short");
  out.row_samples = row_samples;
  out.rows = rows;
  out.samples.resize(static_cast<std::size_t>(n));  // every sample is written below
  std::uint16_t* dst = out.samples.data();
  const std::uint8_t* src = tile.data();
  if (bits == 8) {
    for (std::size_t i = 0; i < out.samples.size(); ++i) dst[i] = src[i];
  } else if (bits == 16) {
    const ByteView bv{tile, view.little_endian};
    for (std::size_t i = 0; i < out.samples.size(); ++i) dst[i] = bv.u16_unchecked(2 * i);
  } else {
    const std::size_t rb = static_cast<std::size_t>(row_bytes);
    const std::uint32_t mask = (1u << bits) - 1;
    for (std::size_t r = 0; r < rows; ++r) {
      const std::uint8_t* p = src + r * rb;
      std::uint16_t* o = dst + r * row_samples;
      std::uint64_t acc = 0;
      unsigned have = 0;
      for (std::size_t i = 0; i < row_samples; ++i) {
        while (have < bits) {
          acc = (acc << 8) | *p++;
          have += 8;
        }
        have -= bits;
        o[i] = static_cast<std::uint16_t>((acc >> have) & mask);
      }
    }
  }
  return ok_status();
}

void linearize(std::span<std::uint16_t> samples, std::span<const std::uint32_t> table) {
  if (table.empty()) return;
  const std::size_t last = table.size() - 1;
  for (std::uint16_t& v : samples) v = static_cast<std::uint16_t>(table[std::min<std::size_t>(v, last)] & 0xFFFF);
}

std::vector<float> dng_white_levels(std::span<const double> white, std::size_t spp, std::uint32_t bits) {
  std::vector<float> out(spp);
  for (std::size_t s = 0; s < spp; ++s) {
    if (s < white.size()) out[s] = static_cast<float>(white[s]);
    else if (!white.empty()) out[s] = static_cast<float>(white[0]);
    else out[s] = bits < 16 ? static_cast<float>((1u << bits) - 1) : 65535.0f;
  }
  return out;
}


Result<DngSensor> read_dng_sensor(const TiffView& view, const Ifd& ifd0) {
  const auto chosen = DirectoryWalk(view).choose(ifd0);
  if (!chosen) return fail("no sensor data found in this DNG");
  std::optional<Ifd> chosen_ifd;
  if (*chosen != 0) chosen_ifd = read_ifd(view, *chosen);
  const Ifd* raw = chosen_ifd ? &*chosen_ifd : &ifd0;
  const auto& E = raw->entries;
  const auto width_v = first_tag_value(E, view, tag::ImageWidth);
  if (!width_v) return fail("no width");
  const auto height_v = first_tag_value(E, view, tag::ImageLength);
  if (!height_v) return fail("no height");
  const std::size_t width = *width_v, height = *height_v;
  const std::size_t spp = first_tag_value(E, view, tag::SamplesPerPixel).value_or(1);
  const std::uint32_t bits = first_tag_value(E, view, tag::BitsPerSample).value_or(16);
  const std::uint32_t coding = first_tag_value(E, view, tag::Compression).value_or(compression::None);
  const bool linear_raw = first_tag_value(E, view, tag::PhotometricInterpretation) == PHOTOMETRIC_LINEAR_RAW;

  if (width < 4 || height < 4 || std::uint64_t(width) * height > DNG_MAX_PIXELS) return fail("unsupported picture size");
  if (!(spp == 1 || (spp == 3 && linear_raw))) return fail("unsupported sample layout");
  if (const auto planar = first_tag_value(E, view, tag::PlanarConfiguration); planar && *planar != PLANAR_CHUNKY)
    return fail("planar DNG is not supported");

  TileLayout layout;
  if (find_entry(E, tag::TileWidth)) {
    layout.tiled = true;
    layout.tw = first_tag_value(E, view, tag::TileWidth).value_or(0);
    layout.th = first_tag_value(E, view, tag::TileLength).value_or(0);
    layout.offsets = values_of(view, *raw, tag::TileOffsets);
    layout.counts = values_of(view, *raw, tag::TileByteCounts);
  } else {
    layout.tw = width;
    const auto rps = first_tag_value(E, view, tag::RowsPerStrip);
    layout.th = rps ? std::min<std::uint64_t>(*rps, height) : height;
    layout.offsets = values_of(view, *raw, tag::StripOffsets);
    layout.counts = values_of(view, *raw, tag::StripByteCounts);
  }
  if (layout.tw == 0 || layout.th == 0) return fail("bad strip or tile size");
  const std::uint64_t across = (width + layout.tw - 1) / layout.tw;
  const std::uint64_t down = (height + layout.th - 1) / layout.th;
  if (layout.offsets.size() < across * down || layout.counts.size() < layout.offsets.size())
    return fail("sensor data table is incomplete");

  // Every sample takes at least one bit of the file in any supported coding,
  // so a picture larger than that is refused before its buffers exist.
  const std::uint64_t sample_count = std::uint64_t(width) * height * spp;
  if (sample_count / 8 > view.size()) return fail("sensor data is cut short");

  // Never cleared first: each tile writes its whole part of the picture
  // (black where its stream's frame is smaller), on the thread that unpacks it.
  ScratchPlane<std::uint16_t> sensor = scratch_plane<std::uint16_t>(static_cast<std::size_t>(sample_count));

  // Tiles up to the first one past the bottom edge or outside the file; each
  // is unpacked on its own, in parallel, and the first failure in table order
  // is the one reported, as if they had been unpacked one after another.
  std::size_t tile_count = 0;
  bool outside = false;
  for (; tile_count < layout.offsets.size(); ++tile_count) {
    const std::uint64_t y0 = (tile_count / across) * layout.th;
    if (y0 >= height) break;
    if (std::uint64_t(layout.offsets[tile_count]) + layout.counts[tile_count] > view.size()) {
      outside = true;
      break;
    }
  }
  std::vector<std::string> errors(tile_count);
  std::vector<char> failed(tile_count, 0);
  std::atomic<std::size_t> next{0};
  LjpegTables tables;
  auto work = [&] {
    UnpackedTile scratch;  // one per thread, reused from tile to tile
    for (std::size_t i = next++; i < tile_count; i = next++) {
      const std::uint64_t y0 = (i / across) * layout.th, x0 = (i % across) * layout.tw;
      // A lossless JPEG strip takes its rows from its own frame; the full
      // strip height only bounds how large that frame may be.
      const std::size_t rows = layout.tiled || coding == compression::LosslessJpeg
                                   ? layout.th
                                   : std::min<std::uint64_t>(height - y0, layout.th);
      const ByteSpan bytes = view.slice(layout.offsets[i], layout.counts[i]);
      auto st = unpack_dng_tile_into(bytes, view, coding, bits, spp * layout.tw, rows, tables, scratch);
      if (!st) {
        errors[i] = st.error();
        failed[i] = 1;
        continue;
      }
      const UnpackedTile* tile = &scratch;
      // The tile's part of the picture, and how much of it the stream fills.
      const std::size_t part_n = std::min<std::uint64_t>(spp * (width - x0), spp * layout.tw);
      const std::size_t part_rows = std::min<std::uint64_t>(height - y0, layout.th);
      const std::size_t n = std::min<std::size_t>(part_n, tile->row_samples);
      const std::size_t nrows = std::min<std::size_t>(part_rows, tile->rows);
      for (std::size_t r = 0; r < part_rows; ++r) {
        std::uint16_t* dst = sensor.data() + ((y0 + r) * width + x0) * spp;
        const std::size_t copied = r < nrows ? n : 0;
        if (copied != 0) std::copy_n(tile->samples.begin() + r * tile->row_samples, copied, dst);
        std::fill(dst + copied, dst + part_n, std::uint16_t{0});
      }
    }
  };
  {
    const std::size_t threads = std::min<std::size_t>(stage_thread_limit(), std::max<std::size_t>(tile_count, 1));
    std::vector<std::thread> pool;
    try {
      for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(work);
    } catch (...) {
      next = tile_count;
      for (auto& th : pool) th.join();
      throw;
    }
    work();
    for (auto& th : pool) th.join();
  }
  for (std::size_t i = 0; i < tile_count; ++i)
    if (failed[i]) return fail(errors[i]);
  if (outside) return fail("sensor data lies outside the file");

  const auto table = values_of(view, *raw, tag::LinearizationTable);
  if (!table.empty())
    par_chunks(std::span<std::uint16_t>(sensor), width * spp,
               [&](std::span<std::uint16_t> chunk, std::size_t, std::size_t) { linearize(chunk, table); });

  DngSensor out;
  out.samples = std::move(sensor);
  out.width = width;
  out.height = height;
  out.samples_per_pixel = spp;
  out.bits = bits;
  out.linear_raw = linear_raw;
  out.raw = *raw;
  return out;
}

Result<DevelopedImage> decode_dng(const TiffView& view, const Ifd& ifd0, PixelTarget target) {
  const std::uint32_t orientation = first_tag_value(ifd0.entries, view, tag::Orientation).value_or(1);
  const auto neutral = tag_reals(ifd0.entries, view, tag::AsShotNeutral);
  auto matrix = tag_reals(ifd0.entries, view, tag::ColorMatrix2);
  if (matrix.size() != 9) matrix = tag_reals(ifd0.entries, view, tag::ColorMatrix1);
  const auto exposure = tag_reals(ifd0.entries, view, tag::BaselineExposure);

  auto read = read_dng_sensor(view, ifd0);
  if (!read) return std::move(read).take_error();
  DngSensor& sensor_image = read.value();
  const Ifd* raw = &sensor_image.raw;
  const auto& E = raw->entries;
  const std::size_t width = sensor_image.width, height = sensor_image.height, spp = sensor_image.samples_per_pixel;
  const std::uint32_t bits = sensor_image.bits;
  const bool linear_raw = sensor_image.linear_raw;

  const BlackPattern black = black_pattern(view, *raw, spp);
  const std::vector<float> white = dng_white_levels(tag_reals(E, view, tag::WhiteLevel), spp, bits);

  std::size_t top = 0, left = 0, aw = width, ah = height;
  if (const auto area = values_of(view, *raw, tag::ActiveArea); area.size() == 4) {
    const std::size_t t = area[0], l = area[1], b = area[2], r = area[3];
    if (t < b && l < r && b <= height && r <= width) {
      top = t;
      left = l;
      aw = r - l;
      ah = b - t;
    }
  }

  std::array<float, 3> wb;
  if (neutral.size() == 3 && std::all_of(neutral.begin(), neutral.end(), [](double v) { return v > MIN_NEUTRAL; }))
    wb = wb_from_neutral(neutral);
  else
    wb = wb_from_matrix(matrix);
  const float stops =
      exposure.empty() ? 0.0f : std::clamp(static_cast<float>(exposure[0]), -MAX_BASELINE_STOPS, MAX_BASELINE_STOPS);
  const float gain = std::exp2(stops);

  FrameRect kept{0, 0, aw, ah};
  const auto crop_origin = tag_reals(E, view, tag::DefaultCropOrigin);
  const auto crop_size = tag_reals(E, view, tag::DefaultCropSize);
  if (crop_origin.size() == 2 && crop_size.size() == 2) {
    const std::uint64_t ox = to_unsigned(crop_origin[0]), oy = to_unsigned(crop_origin[1]);
    const std::uint64_t cw = to_unsigned(crop_size[0]), ch = to_unsigned(crop_size[1]);
    if (cw >= MIN_CROP_EDGE && ch >= MIN_CROP_EDGE && cw <= aw && ox <= aw - cw && ch <= ah && oy <= ah - ch)
      kept = FrameRect{static_cast<std::size_t>(ox), static_cast<std::size_t>(oy), static_cast<std::size_t>(cw),
                       static_cast<std::size_t>(ch)};
  }

  SensorDevelopment how;
  how.layout = spp == 3 ? SensorLayout::Rgb : linear_raw ? SensorLayout::Grey : SensorLayout::Bayer;
  if (how.layout == SensorLayout::Bayer) {
    const auto dim = values_of(view, *raw, tag::CFARepeatPatternDim);
    const auto cfa = values_of(view, *raw, tag::CFAPattern);
    if (dim != std::vector<std::uint32_t>{2, 2} || cfa.size() != 4)
      return fail("this sensor's colour layout is not supported yet");
    const auto plane_colour = values_of(view, *raw, tag::CFAPlaneColor);
    for (int i = 0; i < 4; ++i) {
      const std::uint32_t p = cfa[i];
      how.pattern.p[i] = static_cast<std::uint8_t>((p < plane_colour.size() ? plane_colour[p] : p) & 0xFF);
    }
  }
  how.white_balance = wb;
  how.matrix = std::move(matrix);
  how.gain = gain;
  how.crop = kept;
  how.orientation = orientation;

  SensorSamples sensor;
  sensor.scratch = std::move(sensor_image.samples);
  sensor.row_samples = width * spp;
  sensor.samples_per_pixel = spp;
  sensor.area = FrameRect{left, top, aw, ah};
  return develop_sensor(std::move(sensor), sensor_levels(black, white, spp), std::move(how), target);
}

}  // namespace qm::raw
