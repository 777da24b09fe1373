#include "testkit/rw2_writer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace qm::testkit {
namespace {

// The inverse of the decoder's bit reader: every field goes to the buffer
// bits the reader will take it from. Some reads of unaligned streams share
// buffer bits with later reads; `fixed` reports those so the encoder can
// choose a value that agrees with them.
class PanasonicBitWriter {
 public:
  struct Field {
    unsigned k, shift;
  };

  // Where the next n-bit field sits, starting a new block when needed.
  Field place(unsigned n) {
    if (v_ == 0) start_block();
    v_ = (v_ - n) & 0x1FFFF;
    return {(v_ >> 3) ^ 0x3FF0, v_ & 7};
  }
  // Bits already set at a field: mask and value, both field-relative.
  std::pair<std::uint32_t, std::uint32_t> fixed(Field f, unsigned n) const {
    const std::uint32_t mask = ((used_[f.k] | (std::uint32_t{used_[f.k + 1]} << 8)) >> f.shift) & ((1u << n) - 1);
    const std::uint32_t val = ((buf_[f.k] | (std::uint32_t{buf_[f.k + 1]} << 8)) >> f.shift) & mask;
    return {mask, val};
  }
  void put(Field f, unsigned n, std::uint32_t x) {
    const std::uint32_t word = (x & ((1u << n) - 1)) << f.shift;
    const std::uint32_t m = ((1u << n) - 1) << f.shift;
    buf_[f.k] |= word & 0xFF;
    buf_[f.k + 1] |= (word >> 8) & 0xFF;
    used_[f.k] |= m & 0xFF;
    used_[f.k + 1] |= (m >> 8) & 0xFF;
  }
  Bytes finish() {
    if (started_) flush();
    return std::move(out_);
  }

 private:
  void start_block() {
    if (started_) flush();
    started_ = true;
    buf_.fill(0);
    used_.fill(0);
    // The reader's guard bytes are always zero.
    used_[0x4000] = used_[0x4001] = 0xFF;
  }
  void flush() {
    // Buffer [0x2008, 0x4000) comes from the block's first 0x1FF8 bytes,
    // buffer [0, 0x2008) from the rest.
    out_.insert(out_.end(), buf_.begin() + 0x2008, buf_.begin() + 0x4000);
    out_.insert(out_.end(), buf_.begin(), buf_.begin() + 0x2008);
  }

  std::array<std::uint8_t, 0x4002> buf_{}, used_{};
  unsigned v_ = 0;
  bool started_ = false;
  Bytes out_;
};

struct State {
  std::int32_t pred[2] = {0, 0};
  std::uint32_t nonz[2] = {0, 0};
  unsigned sh = 0;
};

std::int32_t delta_result(std::int32_t pred, unsigned sh, std::int32_t t) {
  if (t == 0) return pred;
  const std::int32_t d = pred - (128 << sh);
  if (d < 0 || sh == 4) return (pred & ((1 << sh) - 1)) + (t << sh);
  return d + (t << sh);
}

std::int32_t clamp16(std::int32_t v) { return std::clamp(v, 0, 65535); }

// The best 8-bit delta code for `target`, unconstrained.
std::int32_t best_delta(std::int32_t pred, unsigned sh, std::int32_t target) {
  const std::int32_t d = pred - (128 << sh);
  const std::int32_t base = (d < 0 || sh == 4) ? (pred & ((1 << sh) - 1)) : d;
  const double step = double(1 << sh);
  std::int32_t t = static_cast<std::int32_t>(std::lround((target - base) / step));
  t = std::clamp(t, 1, 255);
  return std::abs(clamp16(delta_result(pred, sh, t)) - target) <= std::abs(clamp16(pred) - target) ? t : 0;
}

// The value nearest `want` among the n-bit values that agree with fixed bits.
template <class Cost>
std::uint32_t constrained(std::pair<std::uint32_t, std::uint32_t> fx, unsigned n, std::uint32_t want, Cost cost) {
  if (fx.first == 0) return want;
  std::uint32_t best = fx.second;
  double best_cost = std::numeric_limits<double>::infinity();
  for (std::uint32_t x = 0; x < (1u << n); ++x) {
    if ((x & fx.first) != fx.second) continue;
    const double c = cost(x);
    if (c < best_cost) best_cost = c, best = x;
  }
  return best;
}

}  // namespace

PanasonicCode encode_panasonic(const std::vector<std::uint16_t>& samples, std::uint32_t width) {
  PanasonicBitWriter out;
  PanasonicCode code;
  code.decoded.resize(samples.size());
  State s;
  for (std::size_t j = 0; j < samples.size(); ++j) {
    const std::uint32_t col = static_cast<std::uint32_t>(j % width);
    const unsigned i = col % 14;
    const std::int32_t target = samples[j];
    if (i == 0) s.pred[0] = s.pred[1] = 0, s.nonz[0] = s.nonz[1] = 0;
    if (i % 3 == 2) {
      // One shift for this pixel and the two after it in the group: the
      // smallest whose delta range reaches the largest step among them.
      const std::int32_t prev[3] = {s.pred[col & 1], s.pred[(col + 1) & 1], target};
      std::int32_t need = 0;
      for (std::uint32_t a = 0; a < 3 && j + a < samples.size() && col + a < width; ++a)
        need = std::max(need, std::abs(std::int32_t(samples[j + a]) - prev[a]));
      const unsigned want = need <= 127 ? 0 : need <= 254 ? 1 : need <= 508 ? 2 : 3;
      const auto f = out.place(2);
      const std::uint32_t code2 = constrained(out.fixed(f, 2), 2, want, [&](std::uint32_t x) {
        return std::abs(int(x) - int(want));
      });
      out.put(f, 2, code2);
      s.sh = 4u >> (3 - code2);
    }
    const unsigned q = i & 1;
    if (s.nonz[q] != 0) {
      const auto f = out.place(8);
      const std::uint32_t t = constrained(out.fixed(f, 8), 8, best_delta(s.pred[q], s.sh, target),
                                          [&](std::uint32_t x) {
                                            return std::abs(clamp16(delta_result(s.pred[q], s.sh, x)) - target);
                                          });
      out.put(f, 8, t);
      s.pred[q] = delta_result(s.pred[q], s.sh, t);
    } else {
      const auto f = out.place(8);
      const std::uint32_t want_nz = std::clamp(target >> 4, 1, 255);
      const std::uint32_t nz = constrained(out.fixed(f, 8), 8, want_nz, [&](std::uint32_t x) {
        return std::abs(int(x) - int(want_nz)) + (x == 0 ? 0.5 : 0.0);
      });
      out.put(f, 8, nz);
      s.nonz[q] = nz;
      if (nz != 0 || i > 11) {
        const std::int32_t base = std::int32_t(nz) << 4;
        const auto g = out.place(4);
        const std::uint32_t low = constrained(out.fixed(g, 4), 4, std::clamp(target - base, 0, 15),
                                              [&](std::uint32_t x) { return std::abs(base + int(x) - target); });
        out.put(g, 4, low);
        s.pred[q] = base | std::int32_t(low);
      }
    }
    code.decoded[j] = static_cast<std::uint16_t>(clamp16(s.pred[col & 1]));
  }
  code.data = out.finish();
  return code;
}

Bytes panasonic_lens_record(const std::vector<std::int16_t>& d, std::uint8_t flag) {
  Bytes b(32, 0);
  for (std::size_t i = 0; i < 16 && i < d.size(); ++i) {
    const auto u = static_cast<std::uint16_t>(d[i]);
    b[2 * i] = u & 0xFF;
    b[2 * i + 1] = u >> 8;
  }
  b[14] = static_cast<std::uint8_t>((b[14] & 0xF0) | (flag & 0x0F));
  return b;
}

Rw2File write_rw2(const Rw2Options& o) {
  TiffWriter t(true, 0x55);
  // The header is "IIU\0": the mark 0x0055 written little-endian.
  Rw2File file;
  if (o.preview) t.append(*o.preview);
  PanasonicCode code = encode_panasonic(o.samples, o.width);
  file.decoded = std::move(code.decoded);
  Bytes data = std::move(code.data);
  if (o.data_cut > 0) data.resize(data.size() - std::min<std::size_t>(data.size(), std::size_t(o.data_cut)));
  // The data goes last so that a cut file ends inside it: the directory first.
  std::vector<TiffEntry> e;
  auto put = [&](std::uint16_t tag, std::optional<std::uint32_t> v) {
    if (v) e.push_back(*v > 0xFFFF ? t.longs(tag, {*v}) : t.shorts(tag, {static_cast<std::uint16_t>(*v)}));
  };
  e.push_back(t.bytes_entry(1, 7, {'0', '3', '1', '0'}));  // PanasonicRawVersion
  put(2, o.width);
  put(3, o.height);
  put(4, o.top);
  put(5, o.left);
  put(6, o.bottom);
  put(7, o.right);
  put(9, o.cfa);
  put(11, o.compression);
  for (std::size_t k = 0; k < o.limits.size() && k < 3; ++k) put(static_cast<std::uint16_t>(14 + k), o.limits[k]);
  for (std::size_t k = 0; k < o.black.size() && k < 3; ++k) put(static_cast<std::uint16_t>(28 + k), o.black[k]);
  for (std::size_t k = 0; k < o.wb.size() && k < 3; ++k) put(static_cast<std::uint16_t>(36 + k), o.wb[k]);
  put(45, o.raw_format);
  if (o.crop)
    for (std::size_t k = 0; k < 4 && k < o.crop->size(); ++k) put(static_cast<std::uint16_t>(47 + k), (*o.crop)[k]);
  e.push_back(t.ascii(271, "Panasonic"));
  if (o.model) e.push_back(t.ascii(272, *o.model));
  e.push_back(t.longs(273, {0}));
  put(274, o.orientation);
  e.push_back(t.longs(280, {0}));
  if (o.lens) e.push_back(t.bytes_entry(281, 7, *o.lens));
  for (const auto& x : o.extra) e.push_back(x);
  std::stable_sort(e.begin(), e.end(), [](const TiffEntry& a, const TiffEntry& b) { return a.tag < b.tag; });

  // The directory's size does not depend on the offsets it holds: write it
  // once to learn where the data will start, then again with the offset.
  const TiffWriter before = t;
  t.add_ifd(e);
  const std::uint32_t data_at = static_cast<std::uint32_t>(t.bytes().size() + (t.bytes().size() % 2));
  t = before;
  for (auto& x : e) {
    if (x.tag == 273) x = t.longs(273, {data_at});
    if (x.tag == 280) x = t.longs(280, {o.offset_in_tag_280 ? data_at : 0});
  }
  t.set_first_ifd(t.add_ifd(e));
  const std::uint32_t at = t.append(data);
  file.data_offset = at;
  file.bytes = t.finish();
  return file;
}

}  // namespace qm::testkit
