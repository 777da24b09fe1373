/*
 * Converts between raw bytes and base64 text. Decoding first rejects stray symbols and misplaced
 * padding, then checks the length and the pad count, and only then packs six-bit values into
 * bytes, so the packing loop can look symbols up without checking them again. Both encoders share
 * one routine and differ in alphabet and padding, while the decoder knows the standard alphabet
 * alone.
 */
#include "command/base64.h"

#include <array>
#include <cstdint>

namespace qm {
namespace {

constexpr char kStandard[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrl[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Inverts the standard alphabet at compile time, so 'B' maps to 1. Bytes outside it hold -1, '='
// included, which is why the decoder handles '=' before the lookup.
constexpr std::array<std::int8_t, 256> decode_table() {
  std::array<std::int8_t, 256> t{};
  for (auto& v : t) v = -1;
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kStandard[i])] = static_cast<std::int8_t>(i);
  return t;
}
constexpr auto kDecode = decode_table();

std::string invalid_symbol(unsigned byte, std::size_t offset) {
  return "Invalid symbol " + std::to_string(byte) + ", offset " + std::to_string(offset) + ".";
}

std::string encode_with(ByteSpan bytes, const char* alphabet, bool pad) {
  std::string out;
  // Rounds up to whole groups of four: 4 bytes reserve 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out += alphabet[v >> 18];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
    out += alphabet[v & 63];
  }
  std::size_t rest = bytes.size() - i;
  if (rest == 1) {
    std::uint32_t v = bytes[i] << 16;
    out += alphabet[v >> 18];
    out += alphabet[(v >> 12) & 63];
    if (pad) out += "==";
  } else if (rest == 2) {
    // The missing third byte counts as zero. For 0xFB 0xFF the value is 0xFBFF00, giving indexes
    // 62, 63 and 60, which is "-_8" in the URL alphabet.
    std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8);
    out += alphabet[v >> 18];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
    if (pad) out += '=';
  }
  return out;
}

}  // namespace

Result<Bytes> base64_decode(std::string_view text) {
  const std::size_t n = text.size();
  std::size_t pads = 0;
  std::size_t first_pad = 0;
  // Symbols are checked first, so a stray byte is reported where it stands
  // even when the length or the padding is also wrong.
  for (std::size_t i = 0; i < n; ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b == '=') {
      // Padding may only fill the third and fourth place of a group.
      if (i % 4 < 2) return fail(invalid_symbol('=', pads ? first_pad : i));
      if (pads++ == 0) first_pad = i;
      continue;
    }
    if (kDecode[b] < 0) return fail(invalid_symbol(b, i));
    // A symbol after padding is blamed on the first '=', so "AA==AAAA" reports offset 2, not 4.
    if (pads) return fail(invalid_symbol('=', first_pad));
  }
  const std::size_t symbols = n - pads;
  const std::size_t tail = symbols % 4;
  // One leftover symbol carries six bits, too few for a byte. Two leftovers make one byte and need
  // two pads; three make two bytes and need one.
  if (tail == 1) return fail("Invalid input length: " + std::to_string(n));
  const std::size_t want_pads = tail == 0 ? 0 : 4 - tail;
  if (pads != want_pads) return fail(std::string("Invalid padding"));

  Bytes out;
  out.reserve(symbols / 4 * 3 + 2);
  std::uint32_t acc = 0;
  int bits = 0;
  for (std::size_t i = 0; i < symbols; ++i) {
    acc = (acc << 6) | static_cast<std::uint32_t>(kDecode[static_cast<unsigned char>(text[i])]);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>(acc >> bits));
      // Keeps just the bits not yet written. For "AB==" one byte comes out and four bits with
      // value 1 remain, which the check below refuses.
      acc &= (1u << bits) - 1;
    }
  }
  // The unused low bits of a short last group must be zero, otherwise two
  // texts would decode to the same bytes.
  if (bits > 0 && acc != 0) {
    const std::size_t last = symbols - 1;
    return fail("Invalid last symbol " + std::to_string(static_cast<unsigned char>(text[last])) +
                ", offset " + std::to_string(last) + ".");
  }
  return out;
}

std::string base64_encode(ByteSpan bytes) { return encode_with(bytes, kStandard, true); }
std::string base64url_encode(ByteSpan bytes) { return encode_with(bytes, kUrl, false); }

}  // namespace qm
