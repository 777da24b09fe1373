#include "raw/buffer.h"
#include "raw/rw2.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "raw/develop_sensor.h"
#include "raw/rw2_decompress.h"

namespace qm::raw {
namespace {


// By cfa_code, from Rggb (1) on.
const std::array<CfaPattern, 4> RW2_LAYOUTS = {
    CfaPattern{{0, 1, 1, 2}},  // R G G B
    CfaPattern{{1, 0, 2, 1}},  // G R B G
    CfaPattern{{1, 2, 0, 1}},  // G B R G
    CfaPattern{{2, 1, 1, 0}},  // B G G R
};

// Without recorded levels: the usual black level (stored as 128) and the
// full scale of 12-bit samples.
constexpr float DEFAULT_BLACK = 128.0f + PANASONIC_BLACK_BIAS;
constexpr std::uint32_t DEFAULT_WHITE = 4095;
// A linearity limit this low is a placeholder, not the sensor's white.
constexpr std::uint32_t MIN_LINEARITY_LIMIT = 1000;
// Levels within this distance of each other make no usable range.
constexpr float MIN_LEVEL_RANGE = 16.0f;
// The sensors decoded, in pixels: at most MAX_SENSOR_PIXELS, edges from
// MIN_SENSOR_EDGE, the light-sensitive area's from MIN_AREA_EDGE; a camera
// frame is kept when both its edges pass MIN_FRAME_EDGE.
constexpr std::uint64_t MAX_SENSOR_PIXELS = 250'000'000;
constexpr std::uint32_t MIN_SENSOR_EDGE = 32;
constexpr std::size_t MIN_AREA_EDGE = 16;
constexpr std::uint64_t MIN_FRAME_EDGE = 16;

// The distortion record: 16 little-endian 16-bit fractions of 2^15, of
// which these hold the polynomial's terms, the scale and the flags.
constexpr std::size_t DISTORTION_VALUES = 16;
constexpr std::size_t DISTORTION_BYTES = 2 * DISTORTION_VALUES;
constexpr float DISTORTION_ONE = 32768.0f;
constexpr std::size_t DISTORTION_R3 = 8, DISTORTION_R5 = 4, DISTORTION_R7 = 11, DISTORTION_SCALE = 5;
// Byte 14 (the low byte of value 7): its low nibble is 1 when the record is in use.
constexpr std::size_t DISTORTION_FLAG_BYTE = 14;
constexpr unsigned DISTORTION_IN_USE = 1;
// The correction must keep growing with the radius (its derivative above
// MIN_SLOPE at DISTORTION_STEPS points out to the corner), its scale must be
// sane, and its terms must together move something.
constexpr int DISTORTION_STEPS = 20;
constexpr float MIN_SLOPE = 0.2f;
constexpr float MIN_SCALE = 0.5f, MAX_SCALE = 2.0f;
constexpr float MIN_TERMS = 0.0085f;

}  // namespace

std::array<float, 3> panasonic_black_levels(const TiffView& view, const Ifd& ifd0) {
  std::array<float, 3> black{};
  for (std::uint16_t i = 0; i < 3; ++i) {
    const auto v = first_tag_value(ifd0.entries, view, static_cast<std::uint16_t>(panasonic_tag::BlackLevelRed + i));
    black[i] = v ? static_cast<float>(*v) + PANASONIC_BLACK_BIAS : DEFAULT_BLACK;
  }
  return black;
}

std::optional<std::uint32_t> panasonic_white_level(const TiffView& view, const Ifd& ifd0) {
  std::optional<std::uint32_t> answer;
  for (std::uint16_t t : {panasonic_tag::LinearityLimitRed, panasonic_tag::LinearityLimitGreen,
                          panasonic_tag::LinearityLimitBlue}) {
    const auto v = first_tag_value(ifd0.entries, view, t);
    if (!v || *v <= MIN_LINEARITY_LIMIT) continue;
    if (!answer || *v < *answer) answer = *v;
  }
  return answer;
}

std::optional<LensRecord> panasonic_distortion(std::size_t w, std::size_t h, ByteSpan record) {
  if (record.size() < DISTORTION_BYTES) return std::nullopt;
  float d[DISTORTION_VALUES];
  for (std::size_t i = 0; i < DISTORTION_VALUES; ++i) {
    const auto raw = static_cast<std::int16_t>(record[2 * i] | (record[2 * i + 1] << 8));
    d[i] = static_cast<float>(raw) / DISTORTION_ONE;
  }
  const float a = d[DISTORTION_R3], b = d[DISTORTION_R5], c = d[DISTORTION_R7];
  const float scale = 1.0f / (1.0f + d[DISTORTION_SCALE]);
  const unsigned flag = record[DISTORTION_FLAG_BYTE] & 0x0F;
  for (int i = 1; i <= DISTORTION_STEPS; ++i) {
    const float r = static_cast<float>(i) / static_cast<float>(DISTORTION_STEPS);
    const float r2 = r * r;
    const float deriv = 1.0f + 3.0f * a * r2 + 5.0f * b * r2 * r2 + 7.0f * c * r2 * r2 * r2;
    if (!(deriv > MIN_SLOPE)) return std::nullopt;
  }
  if (!(scale > MIN_SCALE && scale < MAX_SCALE)) return std::nullopt;
  if (!(std::fabs(a + b + c) >= MIN_TERMS)) return std::nullopt;
  if (flag != DISTORTION_IN_USE) return std::nullopt;
  const float fw = static_cast<float>(w), fh = static_cast<float>(h);
  return LensRecord{std::sqrt(fw * fw + fh * fh) * 0.5f, a, b, c, scale};
}


Result<DevelopedImage> decode_rw2(const TiffView& view, const Ifd& ifd0, PixelTarget target) {
  const auto& e = ifd0.entries;
  const std::uint64_t L = view.size();
  const std::uint32_t f = first_tag_value(e, view, panasonic_tag::RawFormat).value_or(panasonic_format::Unrecorded);
  const auto coding = first_tag_value(e, view, panasonic_tag::Compression);
  using namespace panasonic_format;
  if (!coding || *coding != compression::Panasonic ||
      !(f == Unrecorded || f == Blocks2 || f == Blocks3 || f == Blocks4))
    return fail("Panasonic RAW packing " + std::to_string(f) + " is not supported yet");

  const auto W = first_tag_value(e, view, panasonic_tag::SensorWidth);
  if (!W) return fail("no sensor width");
  const auto H = first_tag_value(e, view, panasonic_tag::SensorHeight);
  if (!H) return fail("no sensor height");
  if (*W < MIN_SENSOR_EDGE || *H < MIN_SENSOR_EDGE || std::uint64_t{*W} * *H > MAX_SENSOR_PIXELS)
    return fail("unsupported sensor size");
  const std::size_t w_full = *W, h_full = *H;

  std::optional<std::uint32_t> given = first_tag_value(e, view, panasonic_tag::RawDataOffset);
  if (given && (*given == 0 || *given == 0xFFFFFFFF)) given.reset();
  const auto offset = offset_or_first_strip(given, e, view);
  if (!offset) return fail("no sensor data");
  if (*offset > L) return fail("sensor data lies outside the file");
  const std::uint64_t remaining = L - *offset;
  // Every full group takes PANASONIC_GROUP_BYTES; data short of nine tenths of
  // that for the whole sensor is cut short.
  if (remaining < (w_full * h_full / PANASONIC_GROUP_PIXELS) * (PANASONIC_GROUP_BYTES * 9) / 10)
    return fail("sensor data is cut short");

  // The block decoder writes every sample, also where the data runs out;
  // pages are touched first by the workers that decode them.
  ScratchPlane<std::uint16_t> raw = scratch_plane<std::uint16_t>(w_full * h_full);
  decode_panasonic_parallel(view.bytes.subspan(*offset), raw, *W);

  const std::uint32_t top = first_tag_value(e, view, panasonic_tag::SensorTopBorder).value_or(0);
  const std::uint32_t left = first_tag_value(e, view, panasonic_tag::SensorLeftBorder).value_or(0);
  if (top >= *H || left >= *W) return fail("sensor borders make no sense");
  std::uint32_t bottom = *H, right = *W;
  if (const auto b = first_tag_value(e, view, panasonic_tag::SensorBottomBorder); b && top < *b && *b <= *H)
    bottom = *b;
  if (const auto r = first_tag_value(e, view, panasonic_tag::SensorRightBorder); r && left < *r && *r <= *W)
    right = *r;
  const std::size_t aw = right - left, ah = bottom - top;
  if (aw < MIN_AREA_EDGE || ah < MIN_AREA_EDGE) return fail("unsupported sensor area");
  const std::size_t w = aw & ~std::size_t{1}, h = ah & ~std::size_t{1};

  const auto black = panasonic_black_levels(view, ifd0);
  const float white = static_cast<float>(panasonic_white_level(view, ifd0).value_or(DEFAULT_WHITE));
  const auto code = first_tag_value(e, view, panasonic_tag::CFAPattern);
  if (!code || *code < cfa_code::Rggb || *code > cfa_code::Bggr)
    return fail("this sensor's colour layout is not recorded");
  const CfaPattern layout = RW2_LAYOUTS[*code - cfa_code::Rggb];

  // Each row pair's two sites take the levels of their colours.
  SensorLevels sites;
  sites.rows = 2;
  sites.period = 2;
  for (std::size_t y = 0; y < 2; ++y)
    for (std::size_t x = 0; x < 2; ++x) {
      const float b = black[layout.at(x, y)];
      sites.black.push_back(b);
      sites.divisor.push_back(std::max(white - b, MIN_LEVEL_RANGE));
    }

  std::optional<LensRecord> lens;
  if (const auto entry = find_entry(e, panasonic_tag::DistortionInfo)) {
    using namespace field_type;
    const std::uint16_t t = entry->type;
    if ((t == Byte || t == Ascii || t == SByte || t == Undefined) && entry->count >= DISTORTION_BYTES &&
        view.has(entry->value_pos, entry->count))
      lens = panasonic_distortion(w, h, view.slice(entry->value_pos, entry->count));
  }

  std::optional<FrameRect> frame;
  {
    const auto ct = first_tag_value(e, view, panasonic_tag::CropTop);
    const auto cl = first_tag_value(e, view, panasonic_tag::CropLeft);
    const auto cb = first_tag_value(e, view, panasonic_tag::CropBottom);
    const auto cr = first_tag_value(e, view, panasonic_tag::CropRight);
    if (ct && cl && cb && cr) {
      const std::uint64_t t = *ct, l = *cl, b = *cb, r = *cr;
      if (l + MIN_FRAME_EDGE < r && t + MIN_FRAME_EDGE < b && t >= top && l >= left && b <= top + h && r <= left + w &&
          (b - t < h || r - l < w))
        frame = FrameRect{static_cast<std::size_t>(l - left), static_cast<std::size_t>(t - top),
                          static_cast<std::size_t>(r - l), static_cast<std::size_t>(b - t)};
    }
  }

  std::string model;
  if (const auto entry = find_entry(e, tag::Model)) model = tag_text(view.bytes, *entry);
  const ModelMatrix matrix = panasonic_matrix_for_model(model);

  SensorDevelopment how;
  how.pattern = layout;
  how.check_pattern = true;
  const auto wr = first_tag_value(e, view, panasonic_tag::WBRedLevel);
  const auto wg = first_tag_value(e, view, panasonic_tag::WBGreenLevel);
  const auto wbl = first_tag_value(e, view, panasonic_tag::WBBlueLevel);
  if (wr && wg && wbl && *wr != 0 && *wg != 0 && *wbl != 0)
    how.white_balance = {static_cast<float>(*wr) / static_cast<float>(*wg), 1.0f,
                         static_cast<float>(*wbl) / static_cast<float>(*wg)};
  else
    how.white_balance = wb_from_matrix(matrix.xyz_to_camera);
  how.matrix.assign(matrix.xyz_to_camera.begin(), matrix.xyz_to_camera.end());
  how.orientation = [&] {
    const auto entry = find_entry(e, tag::Orientation);
    if (!entry) return 1u;
    const auto v = read_tag_values(view, *entry);
    return v.empty() ? 1u : v[0];
  }();
  how.camera_frame = frame;
  how.lens = lens;
  how.generic_profile = matrix.generic;

  SensorSamples sensor;
  sensor.scratch = std::move(raw);
  sensor.row_samples = w_full;
  sensor.area = FrameRect{left, top, w, h};
  return develop_sensor(std::move(sensor), sites, std::move(how), target);
}

}  // namespace qm::raw
