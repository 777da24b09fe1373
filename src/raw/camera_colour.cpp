/*
 * Finds an XYZ-to-camera matrix for a camera's model name and derives white balance multipliers
 * from a matrix or a neutral. Both lookups walk a constant table in order and return the first row
 * that matches, converted by one shared helper. CR2 names are searched for inside the model text,
 * whereas Panasonic names must equal the whole trimmed text. A lookup always answers with a
 * matrix, so the `generic` flag is what tells a fallback row from a real match.
 */
#include "raw/camera_colour.h"

#include <cctype>
#include <cmath>
#include <initializer_list>
#include <string>

namespace qm::raw {
namespace {

// XYZ-to-camera matrices of the cameras whose files carry none, in
// ten-thousandths, under each name the camera is sold as.
struct NamedMatrix {
  std::initializer_list<std::string_view> names;
  // Stored row by row, three XYZ coefficients for each camera channel, the order wb_from_matrix
  // reads; 6722 stands for 0.6722.
  std::array<int, 9> m;
};
constexpr double MATRIX_SCALE = 10000.0;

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

// A CR2 from a camera not in the table develops through this row, marked generic.
constexpr std::size_t CR2_FALLBACK = 1;

// Matched against the whole model name, ignoring case and surrounding space.
const NamedMatrix PANASONIC_CAMERA_MATRICES[] = {
    {{"DMC-FZ2500", "DMC-FZ2000", "DMC-FZH1"}, {7386, -2443, -743, -3437, 11864, 1757, -608, 1660, 6334}},
    {{"DMC-FZ1000"}, {7830, -2696, -763, -3325, 11667, 1866, -641, 1712, 4824}},
    {{"DMC-LX100"}, {8844, -3538, -768, -3709, 11762, 2200, -698, 1792, 5220}},
    {{"DMC-GH4"}, {7122, -2108, -512, -3155, 11201, 2231, -541, 1423, 5045}},
    {{"DMC-GX7"}, {7610, -2780, -576, -4614, 12195, 2733, -1375, 2393, 6490}},
    {{"DMC-G7", "DMC-G70"}, {7610, -2780, -576, -4614, 12195, 2733, -1375, 2393, 6490}},
};

// This is a position in the table above, so a row inserted at the front would change which camera
// unknown models borrow from.
constexpr std::size_t PANASONIC_FALLBACK = 0;

// D65 white in XYZ, luminance 1.
constexpr double D65_X = 0.95047, D65_Z = 1.08883;
// A row that answers less than this to white is degenerate: its channel keeps 1.
constexpr double MIN_WHITE_RESPONSE = 1e-4;

// Changes only A to Z, whatever the locale, so the length stays the same and the bytes of
// multi-byte UTF-8 characters survive for space_at to recognise.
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
  // Plain char may be signed, in which case a byte such as 0xC2 would be negative and never equal
  // the constants below.
  const auto u = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  if (i >= s.size()) return 0;
  const unsigned char c = u(i);
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  if (c == 0xC2 && i + 1 < s.size() && (u(i + 1) == 0x85 || u(i + 1) == 0xA0)) return 2;
  if (c == 0xE1 && i + 2 < s.size() && u(i + 1) == 0x9A && u(i + 2) == 0x80) return 3;
  // The E2 80 group covers U+2000 to U+200A, U+2028, U+2029 and U+202F; E2 81 9F is U+205F.
  if (c == 0xE2 && i + 2 < s.size()) {
    const unsigned char b = u(i + 1), d = u(i + 2);
    if (b == 0x80 && ((d >= 0x80 && d <= 0x8A) || d == 0xA8 || d == 0xA9 || d == 0xAF)) return 3;
    if (b == 0x81 && d == 0x9F) return 3;
  }
  if (c == 0xE3 && i + 2 < s.size() && u(i + 1) == 0x80 && u(i + 2) == 0x80) return 3;
  return 0;
}

bool is_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

ModelMatrix scaled(const std::array<int, 9>& m, bool generic) {
  ModelMatrix out;
  for (std::size_t i = 0; i < 9; ++i) out.xyz_to_camera[i] = m[i] / MATRIX_SCALE;
  out.generic = generic;
  return out;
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
      // A letter or digit right after the name means a longer model name. "Kiss X70" contains
      // "Kiss X7", whose row comes first, but the 0 rejects it and the search goes on to the row
      // listing "Kiss X70".
      if (i < text.size() && is_alnum(text[i])) continue;
      while (std::size_t n = space_at(text, i)) i += n;
      // `i` never passes the end of the text, so the subtraction cannot wrap. "EOS-1D X Mark II"
      // contains "EOS-1D X" but is turned away here; no other row fits, so it ends with the
      // generic matrix.
      if (text.size() - i >= 4 && text.compare(i, 4, "mark") == 0) continue;
      return scaled(row.m, false);
    }
  // An empty or unlisted model gets here and borrows the EOS 5D Mark III row.
  return scaled(CR2_CAMERA_MATRICES[CR2_FALLBACK].m, true);
}

ModelMatrix panasonic_matrix_for_model(std::string_view model) {
  while (!model.empty() && is_space(static_cast<unsigned char>(model.front()))) model.remove_prefix(1);
  while (!model.empty() && is_space(static_cast<unsigned char>(model.back()))) model.remove_suffix(1);
  for (const auto& row : PANASONIC_CAMERA_MATRICES)
    for (std::string_view name : row.names) {
      // Equal lengths keep model[i] in range below and stop "DMC-G7" from matching "DMC-G70". An
      // empty model matches no name and takes the fallback.
      if (name.size() != model.size()) continue;
      bool same = true;
      // The casts matter because tolower is undefined for negative values other than EOF, which a
      // signed char can hold.
      for (std::size_t i = 0; i < name.size() && same; ++i)
        same = std::tolower(static_cast<unsigned char>(name[i])) == std::tolower(static_cast<unsigned char>(model[i]));
      if (same) return scaled(row.m, false);
    }
  return scaled(PANASONIC_CAMERA_MATRICES[PANASONIC_FALLBACK].m, true);
}

// Each multiplier is the reciprocal of the channel's response, so a neutral of 0.5, 1, 0.7 gives
// about 2, 1, 1.43. The span must hold at least three non-zero values, as they are read without a
// check.
std::array<float, 3> wb_from_neutral(std::span<const double> n) {
  return {static_cast<float>(1.0 / n[0]), static_cast<float>(1.0 / n[1]), static_cast<float>(1.0 / n[2])};
}

std::array<float, 3> wb_from_matrix(std::span<const double> m) {
  std::array<float, 3> wb = {1.0f, 1.0f, 1.0f};
  if (m.size() != 9) return wb;
  for (int r = 0; r < 3; ++r) {
    // This is the channel's response to D65 white; the middle coefficient stands alone because Y
    // is 1. The row 0.6722, -0.0635, -0.0963 gives about 0.471, hence a multiplier of about 2.13.
    const double s = m[r * 3] * D65_X + m[r * 3 + 1] + m[r * 3 + 2] * D65_Z;
    // Negative and NaN sums fail this comparison too, so they leave the channel at 1 instead of
    // reaching the division.
    if (s > MIN_WHITE_RESPONSE) wb[r] = static_cast<float>(1.0 / s);
  }
  return wb;
}

}  // namespace qm::raw
