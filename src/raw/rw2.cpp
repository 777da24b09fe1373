#include "raw/buffer.h"
#include "raw/rw2.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

#include "raw/par_chunks.h"
#include "raw/rw2_decompress.h"

namespace qm::raw {
namespace {

struct NamedMatrix {
  std::initializer_list<std::string_view> names;
  std::array<int, 9> m;
};

const NamedMatrix PANASONIC_CAMERA_MATRICES[] = {
    {{"DMC-FZ2500", "DMC-FZ2000", "DMC-FZH1"}, {7386, -2443, -743, -3437, 11864, 1757, -608, 1660, 6334}},
    {{"DMC-FZ1000"}, {7830, -2696, -763, -3325, 11667, 1866, -641, 1712, 4824}},
    {{"DMC-LX100"}, {8844, -3538, -768, -3709, 11762, 2200, -698, 1792, 5220}},
    {{"DMC-GH4"}, {7122, -2108, -512, -3155, 11201, 2231, -541, 1423, 5045}},
    {{"DMC-GX7"}, {7610, -2780, -576, -4614, 12195, 2733, -1375, 2393, 6490}},
    {{"DMC-G7", "DMC-G70"}, {7610, -2780, -576, -4614, 12195, 2733, -1375, 2393, 6490}},
};

ModelMatrix scaled(const std::array<int, 9>& m, bool generic) {
  ModelMatrix out;
  for (std::size_t i = 0; i < 9; ++i) out.xyz_to_camera[i] = m[i] / 10000.0;
  out.generic = generic;
  return out;
}

bool is_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The camera's response to D65 white through the matrix, inverted per channel.
std::array<float, 3> wb_from_matrix(const std::array<double, 9>& m) {
  std::array<float, 3> wb = {1, 1, 1};
  for (std::size_t r = 0; r < 3; ++r) {
    const double s = m[3 * r] * 0.95047 + m[3 * r + 1] + m[3 * r + 2] * 1.08883;
    if (s > 1e-4) wb[r] = static_cast<float>(1.0 / s);
  }
  return wb;
}

const std::array<CfaPattern, 4> RW2_LAYOUTS = {
    CfaPattern{{0, 1, 1, 2}},  // code 1: R G G B
    CfaPattern{{1, 0, 2, 1}},  // code 2: G R B G
    CfaPattern{{1, 2, 0, 1}},  // code 3: G B R G
    CfaPattern{{2, 1, 1, 0}},  // code 4: B G G R
};

}  // namespace

std::array<float, 3> panasonic_black_levels(const TiffView& view, const Ifd& ifd0) {
  std::array<float, 3> black{};
  for (std::uint16_t i = 0; i < 3; ++i) {
    const auto v = first_tag_value(ifd0.entries, view, static_cast<std::uint16_t>(28 + i));
    black[i] = v ? static_cast<float>(*v) + 15.0f : 143.0f;
  }
  return black;
}

std::optional<std::uint32_t> panasonic_white_level(const TiffView& view, const Ifd& ifd0) {
  std::optional<std::uint32_t> answer;
  for (std::uint16_t t : {14, 15, 16}) {
    const auto v = first_tag_value(ifd0.entries, view, t);
    if (!v || *v <= 1000) continue;
    if (!answer || *v < *answer) answer = *v;
  }
  return answer;
}

std::optional<LensRecord> panasonic_distortion(std::size_t w, std::size_t h, ByteSpan record) {
  if (record.size() < 32) return std::nullopt;
  float d[16];
  for (std::size_t i = 0; i < 16; ++i) {
    const auto raw = static_cast<std::int16_t>(record[2 * i] | (record[2 * i + 1] << 8));
    d[i] = static_cast<float>(raw) / 32768.0f;
  }
  const float a = d[8], b = d[4], c = d[11];
  const float scale = 1.0f / (1.0f + d[5]);
  const unsigned flag = record[14] & 0x0F;
  for (int i = 1; i <= 20; ++i) {
    const float r = static_cast<float>(i) / 20.0f;
    const float r2 = r * r;
    const float deriv = 1.0f + 3.0f * a * r2 + 5.0f * b * r2 * r2 + 7.0f * c * r2 * r2 * r2;
    if (!(deriv > 0.2f)) return std::nullopt;
  }
  if (!(scale > 0.5f && scale < 2.0f)) return std::nullopt;
  if (!(std::fabs(a + b + c) >= 0.0085f)) return std::nullopt;
  if (flag != 1) return std::nullopt;
  const float fw = static_cast<float>(w), fh = static_cast<float>(h);
  return LensRecord{std::sqrt(fw * fw + fh * fh) * 0.5f, a, b, c, scale};
}

ModelMatrix panasonic_matrix_for_model(std::string_view model) {
  while (!model.empty() && is_space(static_cast<unsigned char>(model.front()))) model.remove_prefix(1);
  while (!model.empty() && is_space(static_cast<unsigned char>(model.back()))) model.remove_suffix(1);
  for (const auto& row : PANASONIC_CAMERA_MATRICES)
    for (std::string_view name : row.names) {
      if (name.size() != model.size()) continue;
      bool same = true;
      for (std::size_t i = 0; i < name.size() && same; ++i)
        same = std::tolower(static_cast<unsigned char>(name[i])) == std::tolower(static_cast<unsigned char>(model[i]));
      if (same) return scaled(row.m, false);
    }
  return scaled(PANASONIC_CAMERA_MATRICES[0].m, true);
}

Result<DevelopedImage> decode_rw2(const TiffView& view, const Ifd& ifd0, PixelForm form) {
  const auto& e = ifd0.entries;
  const std::uint64_t L = view.size();
  const std::uint32_t f = first_tag_value(e, view, 45).value_or(0);
  const auto compression = first_tag_value(e, view, 11);
  if (!compression || *compression != 34316 || !(f == 0 || f == 2 || f == 3 || f == 4))
    return fail("Panasonic RAW packing " + std::to_string(f) + " is not supported yet");

  const auto W = first_tag_value(e, view, 2);
  if (!W) return fail("no sensor width");
  const auto H = first_tag_value(e, view, 3);
  if (!H) return fail("no sensor height");
  if (*W < 32 || *H < 32 || std::uint64_t{*W} * *H > 250'000'000) return fail("unsupported sensor size");
  const std::size_t w_full = *W, h_full = *H;

  std::optional<std::uint32_t> given = first_tag_value(e, view, 280);
  if (given && (*given == 0 || *given == 0xFFFFFFFF)) given.reset();
  const auto offset = offset_or_first_strip(given, e, view);
  if (!offset) return fail("no sensor data");
  if (*offset > L) return fail("sensor data lies outside the file");
  const std::uint64_t remaining = L - *offset;
  if (remaining < (w_full * h_full / 14) * 144 / 10) return fail("sensor data is cut short");

  // The block decoder writes every sample, also where the data runs out;
  // pages are touched first by the workers that decode them.
  ScratchPlane<std::uint16_t> raw = scratch_plane<std::uint16_t>(w_full * h_full);
  decode_panasonic_parallel(view.bytes.subspan(*offset), raw, *W);

  const std::uint32_t top = first_tag_value(e, view, 4).value_or(0);
  const std::uint32_t left = first_tag_value(e, view, 5).value_or(0);
  if (top >= *H || left >= *W) return fail("sensor borders make no sense");
  std::uint32_t bottom = *H, right = *W;
  if (const auto b = first_tag_value(e, view, 6); b && top < *b && *b <= *H) bottom = *b;
  if (const auto r = first_tag_value(e, view, 7); r && left < *r && *r <= *W) right = *r;
  const std::size_t aw = right - left, ah = bottom - top;
  if (aw < 16 || ah < 16) return fail("unsupported sensor area");
  const std::size_t w = aw & ~std::size_t{1}, h = ah & ~std::size_t{1};

  const auto black = panasonic_black_levels(view, ifd0);
  const float white = static_cast<float>(panasonic_white_level(view, ifd0).value_or(4095));
  const auto code = first_tag_value(e, view, 9);
  if (!code || *code < 1 || *code > 4) return fail("this sensor's colour layout is not recorded");
  const CfaPattern layout = RW2_LAYOUTS[*code - 1];

  ScratchPlane<float> plane = scratch_plane<float>(w * h);
  par_chunks(std::span<float>(plane), w, [&](std::span<float> chunk, std::size_t c, std::size_t per) {
    const std::size_t rows = chunk.size() / w;
    for (std::size_t rr = 0; rr < rows; ++rr) {
      const std::size_t y = c * per + rr;
      const std::uint16_t* src = raw.data() + (top + y) * w_full + left;
      float* dst = chunk.data() + rr * w;
      // w is even: each pair of columns holds the row's two colours.
      const std::uint8_t k0 = layout.at(0, y), k1 = layout.at(1, y);
      const float b0 = black[k0], b1 = black[k1];
      const float d0 = std::max(white - b0, 16.0f), d1 = std::max(white - b1, 16.0f);
      for (std::size_t x = 0; x < w; x += 2) {
        const float v0 = (static_cast<float>(src[x]) - b0) / d0;
        const float v1 = (static_cast<float>(src[x + 1]) - b1) / d1;
        dst[x] = (v0 > 0.0f) ? v0 : 0.0f;  // negatives and NaN become 0
        dst[x + 1] = (v1 > 0.0f) ? v1 : 0.0f;
      }
    }
  });
  ScratchPlane<std::uint16_t>().swap(raw);

  std::optional<LensRecord> lens;
  if (const auto entry = find_entry(e, 281)) {
    const std::uint16_t t = entry->type;
    if ((t == 1 || t == 2 || t == 6 || t == 7) && entry->count >= 32 && view.has(entry->value_pos, entry->count))
      lens = panasonic_distortion(w, h, view.slice(entry->value_pos, entry->count));
  }

  std::optional<FrameRect> frame;
  {
    const auto ct = first_tag_value(e, view, 47), cl = first_tag_value(e, view, 48);
    const auto cb = first_tag_value(e, view, 49), cr = first_tag_value(e, view, 50);
    if (ct && cl && cb && cr) {
      const std::uint64_t t = *ct, l = *cl, b = *cb, r = *cr;
      if (l + 16 < r && t + 16 < b && t >= top && l >= left && b <= top + h && r <= left + w &&
          (b - t < h || r - l < w))
        frame = FrameRect{static_cast<std::size_t>(l - left), static_cast<std::size_t>(t - top),
                          static_cast<std::size_t>(r - l), static_cast<std::size_t>(b - t)};
    }
  }

  std::string model;
  if (const auto entry = find_entry(e, tag::Model)) model = tag_text(view.bytes, *entry);
  const ModelMatrix matrix = panasonic_matrix_for_model(model);

  std::array<float, 3> wb;
  const auto wr = first_tag_value(e, view, 36), wg = first_tag_value(e, view, 37), wbl = first_tag_value(e, view, 38);
  if (wr && wg && wbl && *wr != 0 && *wg != 0 && *wbl != 0)
    wb = {static_cast<float>(*wr) / static_cast<float>(*wg), 1.0f, static_cast<float>(*wbl) / static_cast<float>(*wg)};
  else
    wb = wb_from_matrix(matrix.xyz_to_camera);

  const ColourStep colour = prepare_colour(wb, matrix.xyz_to_camera, 1.0f);
  if (auto ok = check_bayer_layout(plane, w, aw, ah, *code == 2 || *code == 3); !ok)
    return std::move(ok).take_error();
  const std::uint32_t orientation = [&] {
    const auto entry = find_entry(e, tag::Orientation);
    if (!entry) return 1u;
    const auto v = read_tag_values(view, *entry);
    return v.empty() ? 1u : v[0];
  }();
  DevelopedImage image;
  if (auto ok = develop_bayer(plane, w, h, layout, colour, Placement{{0, 0, w, h}, orientation}, form, image); !ok)
    return std::move(ok).take_error();
  ScratchPlane<float>().swap(plane);

  if (frame) image.camera_frame = turn_frame(*frame, w, h, orientation);
  image.lens = lens;
  image.generic_profile = matrix.generic;
  return image;
}

}  // namespace qm::raw
