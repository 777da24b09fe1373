/*
 * Encodes interleaved samples as a lossless JPEG stream in two passes. The first predicts each
 * sample from its neighbours, stores the differences and counts their size categories, from which
 * Huffman tables are built. The second writes the headers and then codes the stored differences
 * with those tables. Both passes classify differences through the same split function, so each
 * category met while writing already has a code. Restart positions are also fixed in the first
 * pass, since they change the predictions.
 */
#include "testkit/ljpeg_encoder.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace qm::testkit {
namespace {

// The code sits in the low bits of its word; length 0 marks a symbol that has no code.
struct Code {
  std::uint32_t bits = 0;
  int length = 0;
};

// Code lengths limited to 16 bits, as in the JPEG standard's Annex K, with
// the reserved all-ones code point so that no code is all ones.
std::array<int, 17> code_lengths(std::array<std::uint64_t, 17> freq) {
  std::array<std::int64_t, 18> f{};
  for (int i = 0; i < 17; ++i) f[i] = static_cast<std::int64_t>(freq[i]);
  // Ties below go to the higher index, so this entry of weight 1 is picked in the very first merge
  // and ends up among the longest codes.
  f[17] = 1;  // reserved
  std::array<int, 18> size{}, others{};
  others.fill(-1);
  for (;;) {
    int v1 = -1, v2 = -1;
    for (int i = 0; i < 18; ++i)
      if (f[i] > 0 && (v1 < 0 || f[i] <= f[v1])) v1 = i;
    for (int i = 0; i < 18; ++i)
      if (f[i] > 0 && i != v1 && (v2 < 0 || f[i] <= f[v2])) v2 = i;
    if (v2 < 0) break;
    f[v1] += f[v2];
    f[v2] = 0;
    ++size[v1];
    int k = v1;
    // others links the symbols of one subtree into a chain. Merging two subtrees puts both one
    // level deeper, so each chain is walked to lengthen all its members, and the second is hooked
    // onto the end of the first.
    while (others[k] >= 0) { k = others[k]; ++size[k]; }
    others[k] = v2;
    ++size[v2];
    k = v2;
    while (others[k] >= 0) { k = others[k]; ++size[k]; }
  }
  std::array<int, 40> bits{};
  for (int i = 0; i < 18; ++i) if (size[i]) ++bits[size[i]];
  for (int i = 39; i > 16; --i) {
    while (bits[i] > 0) {
      // Two codes of length i are removed as a pair. One symbol takes their shared prefix, of
      // length i - 1; the other joins a symbol of length j, whose code splits into two of length j
      // + 1. The number of symbols and the code space used stay the same.
      int j = i - 2;
      while (bits[j] == 0) --j;
      bits[i] -= 2;
      ++bits[i - 1];
      bits[j + 1] += 2;
      --bits[j];
    }
  }
  int i = 16;
  while (bits[i] == 0) --i;
  // The reserved entry is one of the longest, so its place is taken from there. If a single
  // category occurs, it and the reserved entry both have length 1; after this step the category
  // gets code 0 and code 1 stays unused.
  --bits[i];  // drop the reserved code point
  // Assign lengths to symbols in order of decreasing frequency.
  std::array<int, 17> order{};
  for (int s = 0; s < 17; ++s) order[s] = s;
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return freq[a] > freq[b]; });
  std::array<int, 17> len{};
  int n = 1, k = 0;
  for (int s : order) {
    if (freq[s] == 0) break;
    while (bits[n] == 0) ++n;
    len[s] = n;
    --bits[n];
    ++k;
  }
  return len;
}

// codes is indexed by category for encoding, while counts and symbols are the two lists the DHT
// segment carries.
struct Table {
  std::array<Code, 17> codes;
  std::array<std::uint8_t, 16> counts{};
  std::vector<std::uint8_t> symbols;
};

Table make_table(const std::array<std::uint64_t, 17>& freq) {
  std::array<std::uint64_t, 17> f = freq;
  // A histogram without entries would leave no code at all, so category 0 is given one.
  if (std::all_of(f.begin(), f.end(), [](auto x) { return x == 0; })) f[0] = 1;
  const auto len = code_lengths(f);
  Table t;
  for (int n = 1; n <= 16; ++n)
    for (int s = 0; s < 17; ++s)
      if (len[s] == n) { t.symbols.push_back(static_cast<std::uint8_t>(s)); ++t.counts[n - 1]; }
  std::uint32_t code = 0;
  std::size_t k = 0;
  for (int n = 1; n <= 16; ++n) {
    // Codes are numbered upwards within a length and shifted left for the next, the rule by which
    // a decoder rebuilds them from counts and symbols. Lengths 1, 2 and 3 give 0, 10 and 110.
    for (int i = 0; i < t.counts[n - 1]; ++i) t.codes[t.symbols[k++]] = Code{code++, n};
    code <<= 1;
  }
  return t;
}

class BitWriter {
 public:
  explicit BitWriter(Bytes& out) : out_(out) {}
  void put(std::uint32_t bits, int n) {
    for (int i = n - 1; i >= 0; --i) {
      acc_ = static_cast<std::uint8_t>((acc_ << 1) | ((bits >> i) & 1));
      if (++count_ == 8) flush_byte();
    }
  }
  // Fills a started byte with ones, which cannot form a code because none is all ones. It must run
  // before a marker is appended directly to the output, or the pending bits would land after the
  // marker.
  void pad() {
    while (count_ != 0) put(1, 1);
  }

 private:
  void flush_byte() {
    out_.push_back(acc_);
    // A zero byte after 0xFF tells the decoder that this is coded data, not the start of a marker.
    if (acc_ == 0xFF) out_.push_back(0x00);
    acc_ = 0;
    count_ = 0;
  }
  Bytes& out_;
  std::uint8_t acc_ = 0;
  int count_ = 0;
};

void put16(Bytes& b, std::uint32_t v) { b.push_back(static_cast<std::uint8_t>(v >> 8)); b.push_back(v & 0xFF); }

// The difference as its category and extra bits (category 16 has none).
void split(std::int32_t diff, int& category, std::uint32_t& extra) {
  // Differences count modulo 65536, so 40000 is coded as -25536.
  diff &= 0xFFFF;
  if (diff == 32768) { category = 16; extra = 0; return; }
  if (diff > 32768) diff -= 65536;
  const std::uint32_t mag = static_cast<std::uint32_t>(std::abs(diff));
  category = 0;
  while ((1u << category) <= mag) ++category;
  // Negative values are stored offset so that their top bit is 0, which tells the decoder the
  // sign. Both 3 and -3 fall in category 2, with extra bits 11 and 00.
  extra = diff >= 0 ? static_cast<std::uint32_t>(diff) : static_cast<std::uint32_t>(diff + (1 << category) - 1);
}

}  // namespace

Bytes encode_lossless_jpeg(const std::vector<std::uint16_t>& input, std::uint32_t width, std::uint32_t height,
                           std::uint32_t components, const LjpegOptions& o) {
  const std::size_t nc = components, row_len = std::size_t(width) * nc;
  std::vector<std::uint16_t> v(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) v[i] = static_cast<std::uint16_t>(input[i] >> o.point_transform);

  // Differences in coding order, with the predictions the decoder will make.
  std::vector<std::int32_t> diffs(v.size());
  // Half the range left after the point transform: 8192 for 14 bits and no shift. The point
  // transform has to be smaller than the precision.
  const std::int32_t initial = 1 << (o.precision - o.point_transform - 1);
  std::uint64_t since = 0;
  bool restarted = false;
  std::vector<bool> restart_before(std::size_t(width) * height, false);
  for (std::size_t y = 0; y < height; ++y) {
    for (std::size_t x = 0; x < width; ++x) {
      // The interval counts pixels, not samples. With a width of 16 and an interval of 32, a
      // restart falls before rows 2, 4 and so on, where the first pixel is predicted from the
      // initial value again.
      if (o.restart_interval && since == o.restart_interval) {
        restarted = true;
        since = 0;
        restart_before[y * width + x] = true;
      }
      for (std::size_t c = 0; c < nc; ++c) {
        const std::size_t i = y * row_len + x * nc + c;
        std::int32_t pred;
        // After a restart the row above must not be used, so the rest of the row is predicted from
        // the left like the first row.
        if (y == 0 || restarted) {
          pred = x == 0 ? initial : v[i - nc];
        } else if (x == 0) {
          pred = v[i - row_len];
        } else {
          const std::int32_t ra = v[i - nc], rb = v[i - row_len], rc = v[i - row_len - nc];
          switch (o.predictor) {
            case 1: pred = ra; break;
            case 2: pred = rb; break;
            case 3: pred = rc; break;
            case 4: pred = ra + rb - rc; break;
            case 5: pred = ra + ((rb - rc) >> 1); break;
            case 6: pred = rb + ((ra - rc) >> 1); break;
            default: pred = (ra + rb) >> 1; break;
          }
        }
        diffs[i] = v[i] - pred;
      }
      ++since;
    }
    restarted = false;
  }

  const std::size_t ntables = o.table_per_component ? nc : 1;
  std::vector<std::array<std::uint64_t, 17>> freq(ntables);
  for (auto& f : freq) f.fill(0);
  for (std::size_t i = 0; i < diffs.size(); ++i) {
    int cat; std::uint32_t extra;
    split(diffs[i], cat, extra);
    // Samples are interleaved, so the index modulo nc is the component.
    ++freq[o.table_per_component ? i % nc : 0][cat];
  }
  std::vector<Table> tables;
  for (auto& f : freq) tables.push_back(make_table(f));

  Bytes out = {0xFF, 0xD8};
  // SOF3
  out.insert(out.end(), {0xFF, 0xC3});
  put16(out, 8 + 3 * components);
  out.push_back(static_cast<std::uint8_t>(o.precision));
  put16(out, height);
  put16(out, width);
  out.push_back(static_cast<std::uint8_t>(components));
  for (std::uint32_t c = 0; c < components; ++c) {
    out.push_back(static_cast<std::uint8_t>(c + 1));
    out.push_back(0x11);
    out.push_back(0);
  }
  // DHT
  for (std::size_t t = 0; t < tables.size(); ++t) {
    out.insert(out.end(), {0xFF, 0xC4});
    // The length covers its own 2 bytes, the table id and the 16 counts, then the symbols.
    put16(out, 2 + 17 + tables[t].symbols.size());
    out.push_back(static_cast<std::uint8_t>(t));
    out.insert(out.end(), tables[t].counts.begin(), tables[t].counts.end());
    out.insert(out.end(), tables[t].symbols.begin(), tables[t].symbols.end());
  }
  if (o.restart_interval) {
    out.insert(out.end(), {0xFF, 0xDD, 0x00, 0x04});
    put16(out, o.restart_interval);
  }
  // SOS
  out.insert(out.end(), {0xFF, 0xDA});
  put16(out, 6 + 2 * components);
  out.push_back(static_cast<std::uint8_t>(components));
  for (std::uint32_t c = 0; c < components; ++c) {
    out.push_back(static_cast<std::uint8_t>(c + 1));
    // The table number goes in the high half of the byte, matching the id written in the DHT
    // segment.
    out.push_back(static_cast<std::uint8_t>((o.table_per_component ? c : 0) << 4));
  }
  // In a lossless scan header the predictor takes the place of the spectral start, and the point
  // transform that of the low approximation bits.
  out.push_back(static_cast<std::uint8_t>(o.predictor));
  out.push_back(0);
  out.push_back(static_cast<std::uint8_t>(o.point_transform));

  BitWriter bits(out);
  int rst = 0;
  for (std::size_t p = 0; p < std::size_t(width) * height; ++p) {
    if (restart_before[p]) {
      bits.pad();
      out.push_back(0xFF);
      // Markers bypass the BitWriter so that their 0xFF is not stuffed. The number cycles through
      // 0 to 7, so the ninth restart is D0 again.
      out.push_back(static_cast<std::uint8_t>(0xD0 + (rst++ & 7)));
    }
    for (std::size_t c = 0; c < nc; ++c) {
      int cat; std::uint32_t extra;
      split(diffs[p * nc + c], cat, extra);
      const Code code = tables[o.table_per_component ? c : 0].codes[cat];
      bits.put(code.bits, code.length);
      if (cat > 0 && cat < 16) bits.put(extra, cat);
    }
  }
  bits.pad();
  out.insert(out.end(), {0xFF, 0xD9});
  return out;
}

}  // namespace qm::testkit
