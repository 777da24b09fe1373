#include "raw/buffer.h"
#include "raw/cr2.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "raw/develop_sensor.h"
#include "raw/ljpeg.h"
#include "raw/par_chunks.h"

namespace qm::raw {
namespace {


std::vector<std::uint32_t> values_of(const TiffView& view, const Ifd& ifd, std::uint16_t tag) {
  const auto entry = find_entry(ifd.entries, tag);
  return entry ? read_tag_values(view, *entry) : std::vector<std::uint32_t>{};
}

// The sensor area SensorInfo gives, when it lies inside the W x H samples.
SensorArea sensor_area(const std::vector<std::uint32_t>& info, std::uint64_t W, std::uint64_t H) {
  using namespace sensor_info;
  if (info.size() > BottomBorder && info[LeftBorder] < info[RightBorder] && info[TopBorder] < info[BottomBorder] &&
      info[BottomBorder] < H && info[RightBorder] < W)
    return SensorArea{info[LeftBorder], info[TopBorder], info[RightBorder], info[BottomBorder]};
  return SensorArea{0, 0, static_cast<std::uint32_t>(W - 1), static_cast<std::uint32_t>(H - 1)};
}

// The versions of the ColorData record, told apart by its length (in 16-bit
// values), and where each keeps the white balance the camera used: four
// levels, red, green, green, blue. Rows are tried in order: the open-ended
// row, any length above its minimum, comes after the exact ones.
struct ColorDataVersion {
  std::string_view name;
  std::size_t length;  // the exact length, or the minimum when open_ended
  bool open_ended;
  std::size_t as_shot_at;  // WB_RGGBLevelsAsShot
};
constexpr ColorDataVersion COLOR_DATA_VERSIONS[] = {
    {"ColorData1", 582, false, 25},
    {"ColorData2", 653, false, 34},
    {"ColorData5", 5120, false, 71},
    {"ColorData3 and later", 674, true, 63},
};
constexpr std::size_t AS_SHOT_LEVELS = 4;
// A level outside this range is a placeholder, not a measurement.
constexpr std::uint32_t AS_SHOT_LEVEL_MIN = 1, AS_SHOT_LEVEL_MAX = 65534;

// Where the record of this length keeps the white balance as shot.
std::optional<std::size_t> as_shot_position(std::size_t length) {
  for (const ColorDataVersion& v : COLOR_DATA_VERSIONS)
    if (v.open_ended ? length >= v.length : length == v.length) return v.as_shot_at;
  return std::nullopt;
}

// The white balance the camera recorded, when the record holds a usable one.
std::optional<std::array<float, 3>> as_shot_white_balance(const std::vector<std::uint32_t>& color_data) {
  const auto at = as_shot_position(color_data.size());
  if (!at) return std::nullopt;
  const std::uint32_t* v = color_data.data() + *at;
  if (!std::all_of(v, v + AS_SHOT_LEVELS,
                   [](std::uint32_t x) { return x >= AS_SHOT_LEVEL_MIN && x <= AS_SHOT_LEVEL_MAX; }))
    return std::nullopt;
  const float g = (static_cast<float>(v[1]) + static_cast<float>(v[2])) / 2.0f;
  return std::array<float, 3>{static_cast<float>(v[0]) / g, 1.0f, static_cast<float>(v[3]) / g};
}

// Every CR2 sensor: red at the top left, blue at the bottom right.
constexpr CfaPattern CR2_PATTERN{{0, 1, 1, 2}};
// Smaller frames and areas are no camera's.
constexpr std::uint64_t MIN_SENSOR_EDGE = 16;

// Counts of each 16-bit value over `items` items, on the stage's workers,
// each counting its own run of items; the counts are summed afterwards, so
// they are the same as one thread's. Item k is the `length` consecutive
// samples from item(k) on.
template <class Item>
std::vector<std::uint32_t> histogram(std::size_t items, Item item, std::size_t length) {
  std::vector<std::vector<std::uint32_t>> parts(plan_chunks(items, stage_thread_limit()).threads);
  const std::size_t per = (items + parts.size() - 1) / parts.size();
  par_chunks(std::span<std::vector<std::uint32_t>>(parts), 1,
             [&](std::span<std::vector<std::uint32_t>> part, std::size_t c, std::size_t) {
               std::vector<std::uint32_t>& counts = part[0];
               counts.assign(65536, 0);
               for (std::size_t k = c * per; k < std::min(items, (c + 1) * per); ++k) {
                 const std::uint16_t* at = item(k);
                 for (std::size_t x = 0; x < length; ++x) ++counts[at[x]];
               }
             });
  std::vector<std::uint32_t> hist(65536, 0);
  for (const auto& counts : parts)
    for (std::size_t v = 0; v < counts.size(); ++v) hist[v] += counts[v];
  return hist;
}

}  // namespace


namespace {
// Without a masked border worth measuring (the area starts within
// NARROW_BORDER columns), black is the level that one sample in
// BLACK_QUANTILE_DIVISOR of every BLACK_SAMPLE_STRIDE-th sample lies below.
constexpr std::uint32_t NARROW_BORDER = 7;
constexpr std::size_t BLACK_SAMPLE_STRIDE = 7;
constexpr std::uint64_t BLACK_QUANTILE_DIVISOR = 1000;
// The border columns measured: from column BORDER_SKIP_LEFT on, leaving out
// the BORDER_SKIP_RIGHT columns next to the area, where light leaks in.
constexpr std::size_t BORDER_SKIP_LEFT = 2, BORDER_SKIP_RIGHT = 3;
// The sensor's full scale when the stream does not give its precision: 14 bits.
constexpr double DEFAULT_FULL_SCALE = 16383.0;
// The white level is the value only one sample in PEAK_DIVISOR lies above;
// it is a clipping plateau when one sample in PLATEAU_DIVISOR lies within
// PLATEAU_SPAN of it, and then trusted from PLATEAU_MIN of full scale up.
// Anything else is held to at least UNCLIPPED_MIN of full scale.
constexpr std::uint64_t PEAK_DIVISOR = 200000;
constexpr std::uint64_t PLATEAU_DIVISOR = 5000;
constexpr double PLATEAU_SPAN = 0.985;
constexpr double PLATEAU_MIN = 0.8;
constexpr double UNCLIPPED_MIN = 0.9;
// Fewer levels than this between black and white is no picture.
constexpr double MIN_LEVEL_RANGE = 16;
}  // namespace

Result<Cr2Levels> estimate_cr2_levels(std::span<const std::uint16_t> raw, std::uint32_t W, std::uint32_t H,
                                      const SensorArea& area, ByteSpan strip) {
  Cr2Levels levels;
  const std::size_t w = (area.right - area.left + 1) & ~1u, h = (area.bottom - area.top + 1) & ~1u;
  std::vector<std::uint32_t> hist;
  if (area.left <= NARROW_BORDER) {
    const std::size_t n = std::size_t{W} * H;
    hist = histogram((n + BLACK_SAMPLE_STRIDE - 1) / BLACK_SAMPLE_STRIDE,
                     [&](std::size_t k) { return raw.data() + BLACK_SAMPLE_STRIDE * k; }, 1);
    const std::uint64_t need = n / (BLACK_SAMPLE_STRIDE * BLACK_QUANTILE_DIVISOR);
    std::uint64_t sum = 0;
    double black = 0;
    for (std::size_t v = 0; v < hist.size(); ++v) {
      sum += hist[v];
      if (sum > need) {
        black = static_cast<double>(v);
        break;
      }
    }
    levels.black.fill(black);
  } else {
    std::array<double, 4> sum{};
    std::array<std::uint64_t, 4> count{};
    for (std::size_t y = area.top; y < area.top + h; ++y)
      for (std::size_t x = BORDER_SKIP_LEFT; x + BORDER_SKIP_RIGHT <= area.left; ++x) {
        const std::size_t s = ((y - area.top) & 1) * 2 + ((x + area.left) & 1);
        sum[s] += raw[y * W + x];
        ++count[s];
      }
    for (std::size_t s = 0; s < 4; ++s) levels.black[s] = sum[s] / static_cast<double>(std::max<std::uint64_t>(count[s], 1));
  }

  const auto p = sof3_precision(strip);
  const double dn = p ? std::ldexp(1.0, static_cast<int>(*p)) - 1.0 : DEFAULT_FULL_SCALE;

  // Every other row of the area.
  const auto area_row = [&](std::size_t k) { return raw.data() + (area.top + 2 * k) * std::size_t{W} + area.left; };
  hist = histogram(h / 2, area_row, w);
  const std::uint64_t M = std::uint64_t{h / 2} * w;
  std::uint64_t above = 0;
  std::size_t peak = 0;
  for (std::size_t i = hist.size(); i-- > 0;) {
    above += hist[i];
    if (above * PEAK_DIVISOR > M) {
      peak = i;
      break;
    }
  }
  std::uint64_t c = 0;
  for (std::size_t i = static_cast<std::size_t>(std::floor(PLATEAU_SPAN * static_cast<double>(peak))); i <= peak; ++i)
    c += hist[i];
  const bool plateau = c * PLATEAU_DIVISOR > M;
  const double dpeak = static_cast<double>(peak);
  levels.white = (plateau && dpeak >= PLATEAU_MIN * dn) ? dpeak : std::max(dpeak, UNCLIPPED_MIN * dn);
  const double mean_black = (levels.black[0] + levels.black[1] + levels.black[2] + levels.black[3]) / 4;
  if (levels.white - mean_black < MIN_LEVEL_RANGE) return fail("sensor levels make no sense");
  return levels;
}

Result<DevelopedImage> decode_cr2(const TiffView& view, const Ifd& ifd0, PixelTarget target) {
  const std::uint64_t L = view.size();
  std::uint32_t orientation = 1;
  if (const auto v = values_of(view, ifd0, tag::Orientation); !v.empty()) orientation = v[0];
  std::string model;
  if (const auto entry = find_entry(ifd0.entries, tag::Model)) model = tag_text(view.bytes, *entry);

  // Exif -> maker note -> SensorInfo and ColorData; any missing link is fine.
  std::vector<std::uint32_t> sensor_info, color_data;
  if (const auto exif_at = values_of(view, ifd0, tag::ExifIFD); !exif_at.empty())
    if (const auto exif = read_ifd(view, exif_at[0]))
      if (const auto note = find_entry(exif->entries, tag::MakerNote))
        if (const auto maker = read_ifd(view, note->value_pos)) {
          sensor_info = values_of(view, *maker, canon_tag::SensorInfo);
          color_data = values_of(view, *maker, canon_tag::ColorData);
        }

  if (L < CR2_RAW_IFD_OFFSET_POS + 4) return fail("no sensor directory");
  const auto raw_dir = read_ifd(view, view.u32_unchecked(CR2_RAW_IFD_OFFSET_POS));
  if (!raw_dir) return fail("no sensor directory");
  const auto offs = values_of(view, *raw_dir, tag::StripOffsets);
  const auto counts = values_of(view, *raw_dir, tag::StripByteCounts);
  if (offs.empty() || counts.empty()) return fail("no sensor data");
  const std::uint64_t off = offs[0], n = counts[0];
  if (off + n > L) return fail("sensor data lies outside the file");
  const ByteSpan strip = view.slice(off, n);

  const auto slices = values_of(view, *raw_dir, tag::Cr2Slice);
  ScratchPlane<std::uint16_t> samples;

  // The decoded rows go straight to their places in the sensor's layout: as
  // they come, or, when the stream holds vertical slices (slice j holds
  // columns [j * a, j * a + its width) of every row, rows in order), with
  // the slices put side by side.
  const bool in_slices = slices.size() == 3 && slices[0] != 0;
  std::uint64_t W64 = 0, H64 = 0;
  bool rebuild = false;
  LjpegRows rows;
  rows.frame = [&](std::uint32_t fw, std::uint32_t fh, std::uint32_t components) {
    W64 = std::uint64_t{fw} * components;
    H64 = fh;
    // Slices that do not fill the rows are refused once the stream is decoded.
    rebuild = in_slices && std::uint64_t{slices[0]} * slices[1] + slices[2] == W64;
    const auto count = static_cast<std::size_t>(W64 * H64);
    samples = prefaulted_plane<std::uint16_t>(count);
    return ok_status();
  };
  rows.row = [&](std::size_t y, const std::uint16_t* row) {
    const auto row_len = static_cast<std::size_t>(W64);
    if (!rebuild) {
      std::copy_n(row, row_len, samples.data() + y * row_len);
      return;
    }
    const std::size_t k = slices[0], a = slices[1], b = slices[2], H = static_cast<std::size_t>(H64);
    const std::size_t full = a * H;  // samples in each of the first k slices
    // Row y is the stream's samples [s, s + row_len); each run inside one
    // slice row is copied at once.
    for (std::size_t s = y * row_len, left = row_len; left > 0;) {
      const std::size_t j = full == 0 ? k : std::min(s / full, k);
      const std::size_t width = j < k ? a : b;
      const std::size_t t = s - j * full, at = t % width;
      const std::size_t run = std::min(left, width - at);
      std::copy_n(row, run, samples.data() + (t / width) * row_len + j * a + at);
      row += run;
      s += run;
      left -= run;
    }
  };
  // Each row lands in places of its own, so the stream may be decoded in
  // pieces on several threads.
  rows.any_order = true;
  const Status decoded = decode_lossless_jpeg_rows(strip, LJPEG_MAX_SAMPLES, rows);
  if (!decoded) return fail(sraw_message(decoded.error()));
  if (W64 < MIN_SENSOR_EDGE || H64 < MIN_SENSOR_EDGE) return fail("unsupported sensor size");
  const auto W = static_cast<std::uint32_t>(W64), H = static_cast<std::uint32_t>(H64);
  if ((in_slices && !rebuild) || (!slices.empty() && slices.size() != 3 && slices[0] != 0))
    return fail("unexpected CR2 slice layout");
  const std::span<const std::uint16_t> raw = samples;

  const SensorArea area = sensor_area(sensor_info, W, H);
  const std::size_t aw = std::size_t{area.right} - area.left + 1, ah = std::size_t{area.bottom} - area.top + 1;
  if (aw < MIN_SENSOR_EDGE || ah < MIN_SENSOR_EDGE) return fail("unsupported sensor area");
  const std::size_t w = aw & ~std::size_t{1}, h = ah & ~std::size_t{1};

  auto levels = estimate_cr2_levels(raw, W, H, area, strip);
  if (!levels) return std::move(levels).take_error();
  const Cr2Levels lv = levels.value();

  // The two sites of each row pair, as measured.
  SensorLevels sites;
  sites.rows = 2;
  sites.period = 2;
  sites.exact_black.assign(lv.black.begin(), lv.black.end());
  for (const double b : lv.black) sites.exact_divisor.push_back(lv.white - b);

  SensorSamples sensor;
  sensor.scratch = std::move(samples);
  sensor.row_samples = W;
  sensor.area = FrameRect{area.left, area.top, w, h};

  const ModelMatrix matrix = matrix_for_model(model);
  SensorDevelopment how;
  how.pattern = CR2_PATTERN;
  how.check_pattern = true;
  how.white_balance = as_shot_white_balance(color_data).value_or(wb_from_matrix(matrix.xyz_to_camera));
  how.matrix.assign(matrix.xyz_to_camera.begin(), matrix.xyz_to_camera.end());
  how.orientation = orientation;
  how.generic_profile = matrix.generic;
  return develop_sensor(std::move(sensor), sites, std::move(how), target);
}

}  // namespace qm::raw
