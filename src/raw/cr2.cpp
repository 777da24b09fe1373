#include "raw/buffer.h"
#include "raw/cr2.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <thread>

#include "raw/ljpeg.h"
#include "raw/par_chunks.h"

namespace qm::raw {
namespace {

struct NamedMatrix {
  std::initializer_list<std::string_view> names;
  std::array<int, 9> m;
};

// Searched in order: longer names that contain shorter ones come first, and
// the "Mark" rule below keeps EOS 5D from taking EOS 5D Mark II.
const NamedMatrix CR2_CAMERA_MATRICES[] = {
    {{"EOS 5D Mark IV"}, {6446, -366, -864, -4436, 12204, 2513, -952, 2496, 6348}},
    {{"EOS 5D Mark III"}, {6722, -635, -963, -4287, 12460, 2028, -908, 2162, 5668}},
    {{"EOS 5D Mark II"}, {4716, 603, -830, -7798, 15474, 2480, -1496, 1937, 6651}},
    {{"EOS 5DS"}, {6250, -711, -808, -5153, 12794, 2636, -1249, 2198, 5610}},
    {{"EOS 5D"}, {6347, -479, -972, -8297, 15954, 2480, -1968, 2131, 7649}},
    {{"EOS 6D Mark II"}, {6875, -970, -932, -4691, 12459, 2501, -874, 1953, 5809}},
    {{"EOS 6D"}, {7034, -804, -1014, -4420, 12564, 2058, -851, 1994, 5758}},
    {{"EOS 7D Mark II"}, {7268, -1082, -969, -4186, 11839, 2663, -825, 2029, 5839}},
    {{"EOS 7D"}, {6844, -996, -856, -3876, 11761, 2396, -593, 1772, 6198}},
    {{"EOS-1D X"}, {6847, -614, -1014, -4669, 12737, 2139, -1197, 2488, 6846}},
    {{"EOS 80D"}, {7457, -671, -937, -4849, 12495, 2643, -1213, 2354, 5492}},
    {{"EOS 70D"}, {7034, -804, -1014, -4420, 12564, 2058, -851, 1994, 5758}},
    {{"EOS 60D"}, {6719, -994, -925, -4408, 12426, 2211, -887, 2129, 6051}},
    {{"EOS 50D"}, {4920, 616, -593, -6493, 13964, 2784, -1774, 3178, 7005}},
    {{"EOS 40D"}, {6071, -747, -856, -7653, 15365, 2441, -2025, 2553, 7315}},
    {{"EOS 30D"}, {6257, -303, -1000, -7880, 15621, 2396, -1714, 1904, 7046}},
    {{"EOS 20D"}, {6599, -537, -891, -8071, 15783, 2424, -1983, 2234, 7462}},
    {{"EOS 750D", "EOS 760D", "Rebel T6i", "Rebel T6s", "Kiss X8i", "EOS 8000D"},
     {6362, -823, -847, -4426, 12109, 2616, -743, 1857, 5635}},
    {{"EOS 700D", "EOS 650D", "EOS 100D", "Rebel T5i", "Rebel T4i", "Rebel SL1", "Kiss X7i", "Kiss X6i", "Kiss X7"},
     {6602, -841, -939, -4472, 12458, 2247, -975, 2039, 6148}},
    {{"EOS 600D", "EOS 1200D", "Rebel T3i", "Rebel T5", "Kiss X5", "Kiss X70"},
     {6461, -907, -882, -4300, 12184, 2378, -819, 1944, 5931}},
    {{"EOS 550D", "Rebel T2i", "Kiss X4"}, {6941, -1164, -857, -3825, 11597, 2534, -416, 1540, 6039}},
    {{"EOS 500D", "Rebel T1i", "Kiss X3"}, {4763, 712, -646, -6821, 14399, 2640, -1921, 3276, 6561}},
    {{"EOS 450D", "Rebel XSi", "Kiss X2"}, {5784, -262, -821, -7539, 15064, 2672, -1982, 2681, 7427}},
    {{"EOS 400D", "Rebel XTi", "Kiss Digital X"}, {7054, -1501, -990, -8156, 15544, 2812, -1278, 1414, 7796}},
    {{"EOS 350D", "Rebel XT", "Kiss Digital N"}, {6018, -617, -965, -8645, 15881, 2975, -1530, 1719, 7642}},
    {{"EOS 1100D", "Rebel T3", "Kiss X50"}, {6444, -904, -893, -4563, 12308, 2535, -903, 2016, 6728}},
    {{"EOS 1000D", "Rebel XS", "Kiss F"}, {6771, -1139, -977, -7818, 15123, 2928, -1244, 1437, 7533}},
};

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

bool is_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Length of the white-space character at s[i] (ASCII, NEL, NBSP and the
// other Unicode spaces), 0 when there is none.
std::size_t space_at(std::string_view s, std::size_t i) {
  const auto u = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  if (i >= s.size()) return 0;
  const unsigned char c = u(i);
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  if (c == 0xC2 && i + 1 < s.size() && (u(i + 1) == 0x85 || u(i + 1) == 0xA0)) return 2;
  if (c == 0xE1 && i + 2 < s.size() && u(i + 1) == 0x9A && u(i + 2) == 0x80) return 3;
  if (c == 0xE2 && i + 2 < s.size()) {
    const unsigned char b = u(i + 1), d = u(i + 2);
    if (b == 0x80 && ((d >= 0x80 && d <= 0x8A) || d == 0xA8 || d == 0xA9 || d == 0xAF)) return 3;
    if (b == 0x81 && d == 0x9F) return 3;
  }
  if (c == 0xE3 && i + 2 < s.size() && u(i + 1) == 0x80 && u(i + 2) == 0x80) return 3;
  return 0;
}

ModelMatrix scaled(const std::array<int, 9>& m, bool generic) {
  ModelMatrix out;
  for (std::size_t i = 0; i < 9; ++i) out.xyz_to_camera[i] = m[i] / 10000.0;
  out.generic = generic;
  return out;
}

std::array<float, 3> wb_from_matrix(const std::array<double, 9>& m) {
  std::array<float, 3> wb = {1, 1, 1};
  for (std::size_t r = 0; r < 3; ++r) {
    const double s = m[3 * r] * 0.95047 + m[3 * r + 1] + m[3 * r + 2] * 1.08883;
    if (s > 1e-4) wb[r] = static_cast<float>(1.0 / s);
  }
  return wb;
}

std::vector<std::uint32_t> values_of(const TiffView& view, const Ifd& ifd, std::uint16_t tag) {
  const auto entry = find_entry(ifd.entries, tag);
  return entry ? read_tag_values(view, *entry) : std::vector<std::uint32_t>{};
}

// Width (times components) and height of the frame of the first SOF3
// header within the first 4,096 bytes: a hint only, before the decoding.
std::optional<std::pair<std::uint64_t, std::uint64_t>> sof3_frame(ByteSpan bytes) {
  for (std::size_t p = 0; p < 4096 && p + 1 < bytes.size(); ++p)
    if (bytes[p] == 0xFF && bytes[p + 1] == 0xC3) {
      if (p + 9 >= bytes.size()) return std::nullopt;
      const std::uint64_t h = std::uint64_t{bytes[p + 5]} << 8 | bytes[p + 6];
      const std::uint64_t w = std::uint64_t{bytes[p + 7]} << 8 | bytes[p + 8];
      return std::pair{w * bytes[p + 9], h};
    }
  return std::nullopt;
}

// The sensor area SensorInfo gives, when it lies inside the W x H samples.
SensorArea sensor_area(const std::vector<std::uint32_t>& info, std::uint64_t W, std::uint64_t H) {
  if (info.size() > 8 && info[5] < info[7] && info[6] < info[8] && info[8] < H && info[7] < W)
    return SensorArea{info[5], info[6], info[7], info[8]};
  return SensorArea{0, 0, static_cast<std::uint32_t>(W - 1), static_cast<std::uint32_t>(H - 1)};
}

// Buffers the stages after the entropy decoding will fill, made while the
// one decoding thread runs: workers on the otherwise idle cores take the
// kernel's page clearing off the decode's critical path. Only a head start:
// a buffer whose size turns out wrong is dropped and made again.
struct Cr2Buffers {
  ScratchPlane<std::uint16_t> sliced;
  ScratchPlane<float> plane;
  HalfPixels halves;
};

// The largest frame given a head start (100 megapixels), and at most 8
// samples a byte of stream: the hint has not been checked yet.
constexpr std::uint64_t HEAD_START_SAMPLES = 100'000'000;

// Each of `threads` workers clears every threads-th 2 MiB step of each
// buffer, checking between steps, so that the touching stops soon once the
// decode has ended (or failed: a made-up frame size is never paid in full).
void touch_all(Cr2Buffers& b, std::size_t threads, std::stop_token stop) noexcept {
  static constexpr std::size_t STEP = HUGE_PAGE;
  const std::pair<void*, std::size_t> buffers[] = {{b.sliced.data(), b.sliced.size() * sizeof(std::uint16_t)},
                                                   {b.plane.data(), b.plane.size() * sizeof(float)},
                                                   {b.halves.data(), b.halves.size() * sizeof(std::uint16_t)}};
  const auto work = [&buffers, &stop, threads](std::size_t k) noexcept {
    for (const auto& [data, bytes] : buffers)
      for (std::size_t at = k * STEP; at < bytes && !stop.stop_requested(); at += threads * STEP)
        std::memset(static_cast<std::uint8_t*>(data) + at, 0, std::min(STEP, bytes - at));
  };
  std::vector<std::thread> pool;
  try {
    for (std::size_t k = 1; k < threads; ++k) pool.emplace_back(work, k);
  } catch (...) {
    // Fewer workers: the steps of the missing ones are left to the stages.
  }
  work(0);
  for (auto& t : pool) t.join();
}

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

ModelMatrix matrix_for_model(std::string_view model) {
  const std::string text = ascii_lower(model);
  for (const auto& row : CR2_CAMERA_MATRICES)
    for (std::string_view name : row.names) {
      const std::string key = ascii_lower(name);
      const auto at = text.find(key);
      if (at == std::string::npos) continue;
      std::size_t i = at + key.size();
      if (i < text.size() && is_alnum(text[i])) continue;
      while (std::size_t n = space_at(text, i)) i += n;
      if (text.size() - i >= 4 && text.compare(i, 4, "mark") == 0) continue;
      return scaled(row.m, false);
    }
  return scaled(CR2_CAMERA_MATRICES[1].m, true);
}

Result<Cr2Levels> estimate_cr2_levels(std::span<const std::uint16_t> raw, std::uint32_t W, std::uint32_t H,
                                      const SensorArea& area, ByteSpan strip) {
  Cr2Levels levels;
  const std::size_t w = (area.right - area.left + 1) & ~1u, h = (area.bottom - area.top + 1) & ~1u;
  std::vector<std::uint32_t> hist;
  if (area.left <= 7) {
    const std::size_t n = std::size_t{W} * H;
    hist = histogram((n + 6) / 7, [&](std::size_t k) { return raw.data() + 7 * k; }, 1);
    const std::uint64_t need = n / 7000;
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
      for (std::size_t x = 2; x + 3 <= area.left; ++x) {
        const std::size_t s = ((y - area.top) & 1) * 2 + ((x + area.left) & 1);
        sum[s] += raw[y * W + x];
        ++count[s];
      }
    for (std::size_t s = 0; s < 4; ++s) levels.black[s] = sum[s] / static_cast<double>(std::max<std::uint64_t>(count[s], 1));
  }

  const auto p = sof3_precision(strip);
  const double dn = p ? std::ldexp(1.0, static_cast<int>(*p)) - 1.0 : 16383.0;

  // Every other row of the area.
  const auto area_row = [&](std::size_t k) { return raw.data() + (area.top + 2 * k) * std::size_t{W} + area.left; };
  hist = histogram(h / 2, area_row, w);
  const std::uint64_t M = std::uint64_t{h / 2} * w;
  std::uint64_t above = 0;
  std::size_t peak = 0;
  for (std::size_t i = hist.size(); i-- > 0;) {
    above += hist[i];
    if (above * 200000 > M) {
      peak = i;
      break;
    }
  }
  std::uint64_t c = 0;
  for (std::size_t i = static_cast<std::size_t>(std::floor(0.985 * static_cast<double>(peak))); i <= peak; ++i) c += hist[i];
  const bool plateau = c * 5000 > M;
  const double dpeak = static_cast<double>(peak);
  levels.white = (plateau && dpeak >= 0.8 * dn) ? dpeak : std::max(dpeak, 0.9 * dn);
  const double mean_black = (levels.black[0] + levels.black[1] + levels.black[2] + levels.black[3]) / 4;
  if (levels.white - mean_black < 16) return fail("sensor levels make no sense");
  return levels;
}

Status check_bayer_layout(std::span<const float> plane, std::size_t w, std::size_t aw, std::size_t ah,
                          bool green_on_diagonal) {
  double green = 0, other = 0;
  const auto P = [&](std::size_t x, std::size_t y) { return plane[y * w + x]; };
  for (std::size_t by = 0; by + 2 <= ah; by += 8)
    for (std::size_t bx = 0; bx + 2 <= aw; bx += 8) {
      const float d1 = std::fabs(P(bx + 1, by) - P(bx, by + 1));
      const float d2 = std::fabs(P(bx, by) - P(bx + 1, by + 1));
      green += green_on_diagonal ? d2 : d1;
      other += green_on_diagonal ? d1 : d2;
    }
  if (green > 1.05 * other) return fail("this sensor's colour layout is not the expected one");
  return ok_status();
}

Result<DevelopedImage> decode_cr2(const TiffView& view, const Ifd& ifd0, PixelForm form) {
  const std::uint64_t L = view.size();
  std::uint32_t orientation = 1;
  if (const auto v = values_of(view, ifd0, tag::Orientation); !v.empty()) orientation = v[0];
  std::string model;
  if (const auto entry = find_entry(ifd0.entries, tag::Model)) model = tag_text(view.bytes, *entry);

  // Exif -> maker note -> SensorInfo and ColorData; any missing link is fine.
  std::vector<std::uint32_t> sensor_info, color_data;
  if (const auto exif_at = values_of(view, ifd0, tag::ExifIFD); !exif_at.empty())
    if (const auto exif = read_ifd(view, exif_at[0]))
      if (const auto note = find_entry(exif->entries, 37500))
        if (const auto maker = read_ifd(view, note->value_pos)) {
          sensor_info = values_of(view, *maker, 224);
          color_data = values_of(view, *maker, 16385);
        }

  if (L < 16) return fail("no sensor directory");
  const auto raw_dir = read_ifd(view, view.u32_unchecked(12));
  if (!raw_dir) return fail("no sensor directory");
  const auto offs = values_of(view, *raw_dir, tag::StripOffsets);
  const auto counts = values_of(view, *raw_dir, tag::StripByteCounts);
  if (offs.empty() || counts.empty()) return fail("no sensor data");
  const std::uint64_t off = offs[0], n = counts[0];
  if (off + n > L) return fail("sensor data lies outside the file");
  const ByteSpan strip = view.slice(off, n);

  const auto slices = values_of(view, *raw_dir, 50752);
  Cr2Buffers ahead;
  std::jthread toucher;  // declared after `ahead`: joined before it goes
  if (const auto frame = sof3_frame(strip)) {
    const auto [fw, fh] = *frame;
    const std::uint64_t samples = fw * fh;
    const std::size_t threads = stage_thread_limit();
    if (fw >= 16 && fh >= 16 && samples <= HEAD_START_SAMPLES && samples <= 8 * n && threads > 1) {
      const SensorArea a = sensor_area(sensor_info, fw, fh);
      const std::size_t pw = (std::size_t{a.right} - a.left + 1) & ~std::size_t{1};
      const std::size_t ph = (std::size_t{a.bottom} - a.top + 1) & ~std::size_t{1};
      try {
        if (slices.size() == 3 && slices[0] != 0) ahead.sliced = scratch_plane<std::uint16_t>(samples);
        ahead.plane = scratch_plane<float>(pw * ph);
        if (form == PixelForm::Half) ahead.halves = scratch_plane<std::uint16_t>(3 * pw * ph);
        toucher = std::jthread([&ahead, threads](std::stop_token stop) { touch_all(ahead, threads - 1, stop); });
      } catch (...) {
        // No head start: the stages make their buffers as they go.
      }
    }
  }

  auto decoded = decode_lossless_jpeg(strip);
  // Pieces not touched by now are left to the stages' own workers: waiting
  // for them would only move the page clearing onto the critical path.
  toucher.request_stop();
  if (toucher.joinable()) toucher.join();
  if (!decoded) return fail(sraw_message(decoded.error()));
  LjpegImage& lj = decoded.value();
  const std::uint64_t W64 = std::uint64_t{lj.width} * lj.components;
  const std::uint64_t H64 = lj.height;
  if (W64 < 16 || H64 < 16) return fail("unsupported sensor size");
  const auto W = static_cast<std::uint32_t>(W64), H = static_cast<std::uint32_t>(H64);

  // Either the decoded samples as they stand or the slices put side by side.
  ScratchPlane<std::uint16_t> sliced;
  std::span<const std::uint16_t> raw;
  {
    bool rebuild = false;
    if (slices.size() == 3 && slices[0] != 0) {
      const std::uint64_t k = slices[0], a = slices[1], b = slices[2];
      if (k * a + b != W64) return fail("unexpected CR2 slice layout");
      rebuild = true;
    } else if (!slices.empty() && slices.size() != 3 && slices[0] != 0) {
      return fail("unexpected CR2 slice layout");
    }
    if (rebuild) {
      const std::size_t k = slices[0], a = slices[1], b = slices[2];
      sliced = ahead.sliced.size() == std::size_t{W} * H ? std::move(ahead.sliced)
                                                          : scratch_plane<std::uint16_t>(std::size_t{W} * H);
      // Slice j holds columns [j * a, j * a + width) of every row, rows in order.
      const std::uint16_t* src = lj.samples.data();
      par_chunks(std::span<std::uint16_t>(sliced), W, [&](std::span<std::uint16_t> chunk, std::size_t c, std::size_t per) {
        const std::size_t rows = chunk.size() / W;
        for (std::size_t rr = 0; rr < rows; ++rr) {
          const std::size_t y = c * per + rr;
          std::uint16_t* dst = chunk.data() + rr * W;
          for (std::size_t j = 0; j <= k; ++j) {
            const std::size_t sw = j < k ? a : b;
            std::copy_n(src + j * a * H + y * sw, sw, dst + j * a);
          }
        }
      });
      std::vector<std::uint16_t>().swap(lj.samples);
      raw = sliced;
    } else {
      raw = lj.samples;
    }
  }

  const SensorArea area = sensor_area(sensor_info, W, H);
  const std::size_t aw = std::size_t{area.right} - area.left + 1, ah = std::size_t{area.bottom} - area.top + 1;
  if (aw < 16 || ah < 16) return fail("unsupported sensor area");
  const std::size_t w = aw & ~std::size_t{1}, h = ah & ~std::size_t{1};

  auto levels = estimate_cr2_levels(raw, W, H, area, strip);
  if (!levels) return std::move(levels).take_error();
  const Cr2Levels lv = levels.value();

  ScratchPlane<float> plane = ahead.plane.size() == w * h ? std::move(ahead.plane) : scratch_plane<float>(w * h);
  ScratchPlane<float>().swap(ahead.plane);
  par_chunks(std::span<float>(plane), w, [&](std::span<float> chunk, std::size_t c, std::size_t per) {
    const std::size_t rows = chunk.size() / w;
    for (std::size_t rr = 0; rr < rows; ++rr) {
      const std::size_t y = c * per + rr;
      const std::uint16_t* src = raw.data() + (area.top + y) * W + area.left;
      float* dst = chunk.data() + rr * w;
      // w is even: each pair of columns holds the row's two sites.
      const std::size_t s0 = (y & 1) * 2;
      const double b0 = lv.black[s0], b1 = lv.black[s0 + 1];
      const double d0 = lv.white - b0, d1 = lv.white - b1;
      for (std::size_t x = 0; x < w; x += 2) {
        const double v0 = (static_cast<double>(src[x]) - b0) / d0;
        const double v1 = (static_cast<double>(src[x + 1]) - b1) / d1;
        dst[x] = v0 > 0.0 ? static_cast<float>(v0) : 0.0f;  // negatives and NaN become 0
        dst[x + 1] = v1 > 0.0 ? static_cast<float>(v1) : 0.0f;
      }
    }
  });
  ScratchPlane<std::uint16_t>().swap(sliced);
  std::vector<std::uint16_t>().swap(lj.samples);

  if (auto ok = check_bayer_layout(plane, w, aw, ah, false); !ok) return std::move(ok).take_error();
  const ModelMatrix matrix = matrix_for_model(model);
  std::array<float, 3> wb;
  std::optional<std::size_t> record;
  switch (color_data.size()) {
    case 582: record = 25; break;
    case 653: record = 34; break;
    case 5120: record = 71; break;
    default:
      if (color_data.size() > 673) record = 63;
  }
  bool as_shot = false;
  if (record) {
    const std::uint32_t* v = color_data.data() + *record;
    as_shot = std::all_of(v, v + 4, [](std::uint32_t x) { return x >= 1 && x <= 65534; });
    if (as_shot) {
      const float g = (static_cast<float>(v[1]) + static_cast<float>(v[2])) / 2.0f;
      wb = {static_cast<float>(v[0]) / g, 1.0f, static_cast<float>(v[3]) / g};
    }
  }
  if (!as_shot) wb = wb_from_matrix(matrix.xyz_to_camera);

  const ColourStep colour = prepare_colour(wb, matrix.xyz_to_camera, 1.0f);
  DevelopedImage image;
  image.halves = std::move(ahead.halves);
  const Placement upright{{0, 0, w, h}, orientation};
  if (auto ok = develop_bayer(plane, w, h, CfaPattern{{0, 1, 1, 2}}, colour, upright, form, image); !ok)
    return std::move(ok).take_error();
  ScratchPlane<float>().swap(plane);
  image.generic_profile = matrix.generic;
  return image;
}

}  // namespace qm::raw
