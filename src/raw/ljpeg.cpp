/*
 * Walks a JPEG stream's marker segments, gathering the frame, the Huffman tables and the restart
 * interval, and decodes the first scan it meets. Every decode entry point goes through
 * decode_stream, which checks the headers, and then decode_scan, which adds each coded difference
 * to a prediction from neighbouring samples. The result is a whole picture or, with a row
 * receiver, finished rows passed out one at a time. Lookup tables come from a mutex-guarded cache
 * that several streams can share. The frame and the tables must come before the scan, because the
 * walk ends there.
 */
#include "raw/ljpeg.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <mutex>

#include "raw/buffer.h"
#include "raw/ljpeg_bits.h"
#include "raw/ljpeg_split.h"

namespace qm::raw {
namespace {

using namespace ljpeg_detail;

// A component's sampling factors, horizontal and vertical in one byte: 1x1.
constexpr std::uint8_t FULL_SAMPLING = 0x11;

// The fields of the last SOF3 header. A zero width or height also stands for "no frame yet", which
// is what the scan case tests.
struct Frame {
  std::uint32_t precision = 0, height = 0, width = 0, components = 0;
  std::vector<std::uint8_t> ids;
};

// Big-endian, with no bounds check: the caller must know that p + 1 lies inside the data.
std::uint32_t be16(ByteSpan d, std::size_t p) { return (std::uint32_t(d[p]) << 8) | d[p + 1]; }

// A table as its DHT segment defines it; the 64K-entry lookup is built only
// for the slots a scan uses, so a stream full of DHT segments costs no more
// than its bytes.
struct HuffDefinition {
  // counts[n - 1] is the number of codes of n bits; the symbols follow in code order, shortest
  // codes first. Both take part in the comparison that finds a cached table.
  std::array<std::uint8_t, 16> counts{};
  std::vector<std::uint8_t> symbols;
  bool operator==(const HuffDefinition&) const = default;
};

// Code ranges must fit in 16 bits: the check the table build would make.
Status check_table(const std::uint8_t* counts) {
  // Codes are assigned in increasing order and doubled at each longer length. With two 1-bit codes
  // and one 2-bit code, code is 4 at n = 2, and 5 << 14 = 81920 exceeds 65536, so the table is
  // refused.
  std::uint32_t code = 0;
  for (int n = 1; n <= 16; ++n) {
    for (int i = 0; i < counts[n - 1]; ++i) {
      if (((code + 1) << (16 - n)) > 65536) return fail("bad Huffman table");
      ++code;
    }
    code <<= 1;
  }
  return ok_status();
}

// Writes every entry exactly once: the codes' ranges in order, then zeros.
void build_table(const HuffDefinition& d, HuffTable& table) {
  // Needs counts that passed check_table and one symbol per code, since nothing is bounds-checked
  // here. Each code fills all 16-bit values that begin with it: a 1-bit code 0 takes 0 to 32767,
  // and a following 2-bit code 2 takes 32768 to 49151.
  std::uint32_t filled = 0;
  std::uint32_t code = 0;
  std::size_t k = 0;
  for (int n = 1; n <= 16; ++n) {
    for (int i = 0; i < d.counts[n - 1]; ++i) {
      const std::uint32_t first = code << (16 - n);
      const std::uint32_t end = (code + 1) << (16 - n);
      const HuffEntry e{static_cast<std::uint8_t>(n), d.symbols[k++]};
      std::fill(table.codes.begin() + first, table.codes.begin() + end, e);
      filled = end;
      ++code;
    }
    code <<= 1;
  }
  // Length 0 marks bit patterns that no code begins, which a real code of 1 to 16 bits can't be
  // mistaken for.
  std::fill(table.codes.begin() + filled, table.codes.end(), HuffEntry{0, 0});
  // The second table is indexed by the next FAST_BITS bits and holds the finished difference when
  // the code and its extra bits both fit in them. Otherwise the entry keeps length 0, which no
  // finished difference has.
  for (std::uint32_t i = 0; i < table.fast.size(); ++i) {
    // A code of at most FAST_BITS bits covers every low bit below it.
    const HuffEntry e = table.codes[i << (16 - FAST_BITS)];
    const std::uint32_t s = e.symbol;
    FastEntry f{0, 0};
    if (e.length != 0 && s < 16 && e.length + s <= FAST_BITS) {
      std::int32_t diff = 0;
      if (s != 0) {
        const auto v = static_cast<std::int32_t>((i >> (FAST_BITS - e.length - s)) & ((1u << s) - 1));
        // The upper half of the s-bit values stands for itself, the lower half for negatives. With
        // s = 3, v = 5 gives 5 and v = 2 gives 2 - 8 + 1 = -5.
        diff = v >= (1 << (s - 1)) ? v : v - (1 << s) + 1;
      }
      // The stored length covers the code and its extra bits together. As s is below 16, the
      // difference fits in 16 signed bits.
      f = FastEntry{static_cast<std::int16_t>(diff), static_cast<std::uint8_t>(e.length + s)};
    }
    table.fast[i] = f;
  }
}

}  // namespace

// Built tables by the definition they came from. A stream whose tables are
// all different (only a damaged or hostile file) builds them without keeping
// them beyond MAX_KEPT, so the cache's memory stays bounded.
struct LjpegTables::Cache {
  static constexpr std::size_t MAX_KEPT = 8;
  struct Kept {
    HuffDefinition definition;
    std::shared_ptr<const HuffTable> table;
  };
  // Guards `kept`, for both the search and the insertion.
  std::mutex mutex;
  std::vector<Kept> kept;

  std::shared_ptr<const HuffTable> table_for(const HuffDefinition& d) {
    const std::lock_guard lock(mutex);
    for (const Kept& k : kept)
      if (k.definition == d) return k.table;
    // Built under the lock: the other threads need the same table and would
    // otherwise each build it at the same moment.
    std::shared_ptr<HuffTable> table(new HuffTable);  // every entry written by build_table
    build_table(d, *table);
    // Once the cache is full, a new table belongs to the caller alone and is freed with its last
    // reference. Shared ownership also keeps returned tables valid when the vector reallocates.
    if (kept.size() < MAX_KEPT) kept.push_back({d, table});
    return table;
  }
};

LjpegTables::LjpegTables() : cache_(std::make_unique<Cache>()) {}
// Defined here because destroying the unique_ptr needs the complete Cache type, which the header
// only declares.
LjpegTables::~LjpegTables() = default;

namespace {

struct ScanSetup {
  int predictor = 1;
  int point_transform = 0;
  // Not owned: decode_stream's `built` array keeps the tables alive until the scan is decoded.
  std::vector<const HuffTable*> tables;  // one per scan component, in scan order
};

// ra is the sample to the left, rb the one above and rc the one above left, all of the same
// component. The shifts round down, also for negatives: predictor 5 with ra = 10, rb = 7, rc = 12
// gives 10 + (-5 >> 1) = 7.
template <int PREDICTOR>
inline std::int32_t predict(std::int32_t ra, std::int32_t rb, std::int32_t rc) {
  if constexpr (PREDICTOR == 1) return ra;
  else if constexpr (PREDICTOR == 2) return rb;
  else if constexpr (PREDICTOR == 3) return rc;
  else if constexpr (PREDICTOR == 4) return ra + rb - rc;
  else if constexpr (PREDICTOR == 5) return ra + ((rb - rc) >> 1);
  else if constexpr (PREDICTOR == 6) return rb + ((ra - rc) >> 1);
  else return (ra + rb) >> 1;
}

// A row below the first with no restart in it: column 0 from above, the
// rest by the predictor. False on a code the tables do not hold.
template <int PREDICTOR>
bool decode_plain_row(BitReader& bits, const HuffTable* const* tables, std::size_t nc, std::size_t width,
                      std::uint16_t* row, const std::uint16_t* above) {
  std::int32_t diff;
  for (std::size_t c = 0; c < nc; ++c) {
    if (!read_difference(bits, *tables[c], diff)) return false;
    // Samples wrap modulo 65536, so 65535 plus a difference of 2 is stored as 1.
    row[c] = static_cast<std::uint16_t>(static_cast<std::uint32_t>(above[c] + diff));
  }
  // Components are interleaved, so the left neighbour of a sample lies nc entries back, not one.
  for (std::size_t i = nc, end = width * nc; i < end; i += nc) {
    for (std::size_t c = 0; c < nc; ++c) {
      if (!read_difference(bits, *tables[c], diff)) return false;
      const std::int32_t pred = predict<PREDICTOR>(row[i + c - nc], above[i + c], above[i + c - nc]);
      row[i + c] = static_cast<std::uint16_t>(static_cast<std::uint32_t>(pred + diff));
    }
  }
  return true;
}

using PlainRow = bool (*)(BitReader&, const HuffTable* const*, std::size_t, std::size_t, std::uint16_t*,
                          const std::uint16_t*);
// Indexed by predictor number. Slot 0 is never called, because decode_stream refuses predictors
// outside 1 to 7. Fixing the predictor at compile time keeps the choice out of the sample loop.
constexpr PlainRow PLAIN_ROWS[8] = {nullptr,
                                    decode_plain_row<1>,
                                    decode_plain_row<2>,
                                    decode_plain_row<3>,
                                    decode_plain_row<4>,
                                    decode_plain_row<5>,
                                    decode_plain_row<6>,
                                    decode_plain_row<7>};

// Every sample is written below (a stream cut short reads as zero bits), so
// the storage is never cleared first. `reuse`: it is the caller's from an
// earlier stream and only resized; otherwise it is fresh, and its pages are
// touched first by workers, as one thread fills it in order.
// With `rows_out`, the rows go there instead, through two rows of storage.
Status decode_scan(ByteSpan data, std::size_t start, const Frame& frame, const ScanSetup& scan,
                   std::uint32_t restart_interval, std::uint64_t max_samples, LjpegImage& image, bool reuse,
                   LjpegRows* rows_out) {
  const std::uint64_t X = frame.width, Y = frame.height, Nf = frame.components;
  const std::uint64_t total = X * Nf * Y;
  const std::uint64_t entropy_bytes = data.size() - start;
  // Each sample takes at least one bit, so 1000 bytes of scan data can hold at most 8000 samples.
  // Checking this before any allocation keeps a tiny stream with a huge frame header from claiming
  // memory.
  if (total > std::min(LJPEG_MAX_SAMPLES, max_samples) || total > 8 * entropy_bytes)
    return fail("lossless JPEG size does not match its data");

  const std::size_t row_len = static_cast<std::size_t>(X * Nf);
  ScratchPlane<std::uint16_t> ring, shifted;
  std::uint16_t* out = nullptr;
  if (rows_out) {
    if (auto st = rows_out->frame(frame.width, frame.height, frame.components); !st) return st;
    // The split decode is tried only for predictor 1 without restarts, and only when the receiver
    // accepts rows in any order. If it returns false, the single-threaded decode below starts
    // again from the first row.
    if (rows_out->any_order && restart_interval == 0 && scan.predictor == 1 && total >= SPLIT_MIN_SAMPLES) {
      SplitScan split{data, start, frame.width, frame.height, frame.components, frame.precision, scan.point_transform, {}};
      std::copy(scan.tables.begin(), scan.tables.end(), split.tables.begin());
      if (decode_scan_split(split, *rows_out, stage_thread_limit())) return ok_status();
    }
    // Prediction looks back one row at most, so two rows used in turn are enough.
    ring.resize(2 * row_len);
    // The shifted copy needs its own storage: the next row is predicted from the unshifted
    // samples, which must stay in the ring.
    if (scan.point_transform != 0) shifted.resize(row_len);
  } else {
    image.width = frame.width;
    image.height = frame.height;
    image.components = frame.components;
    if (reuse)
      image.samples.resize(static_cast<std::size_t>(total));
    else
      image.samples = prefaulted_plane<std::uint16_t>(static_cast<std::size_t>(total));
    out = image.samples.data();
  }
  // A finished row handed out, shifted by the point transform.
  const auto hand_out = [&](std::size_t y, const std::uint16_t* row) {
    // The pointer given out leads into storage that later rows overwrite, so a receiver must copy
    // what it wants to keep.
    if (scan.point_transform == 0) return rows_out->row(y, row);
    for (std::size_t i = 0; i < row_len; ++i) shifted[i] = static_cast<std::uint16_t>(row[i] << scan.point_transform);
    rows_out->row(y, shifted.data());
  };

  BitReader bits(data, start);
  const std::size_t nc = static_cast<std::size_t>(Nf);
  // The prediction for the very first sample is half the range left after the point transform: 14
  // bits with no transform give 8192, with a transform of 2 they give 2048. decode_stream keeps
  // the transform below the precision, so the shift is never negative.
  const std::int32_t initial = 1 << (frame.precision - scan.point_transform - 1);
  const int predictor = scan.predictor;
  // Counts pixels, not samples, and carries over from row to row.
  std::uint64_t since_restart = 0;
  bool restarted = false;

  const PlainRow plain_row = PLAIN_ROWS[predictor];
  for (std::size_t y = 0; y < Y; ++y) {
    std::uint16_t* row = rows_out ? ring.data() + (y & 1) * row_len : out + y * row_len;
    const std::uint16_t* above =
        y == 0 ? nullptr : rows_out ? ring.data() + ((y - 1) & 1) * row_len : row - row_len;
    if (y > 0 && restart_interval == 0) {
      // A failure here does not take back the rows already handed out.
      if (!plain_row(bits, scan.tables.data(), nc, static_cast<std::size_t>(X), row, above))
        return fail("corrupt lossless JPEG data");
      if (rows_out) hand_out(y, row);
      continue;
    }
    // Reached by the first row, which has nothing above it, and by every row when a restart
    // interval is set.
    for (std::size_t x = 0; x < X; ++x) {
      if (restart_interval != 0 && since_restart == restart_interval) {
        bits.restart();
        restarted = true;
        since_restart = 0;
      }
      // After a restart the rest of the row follows the first row's rule, the initial value in
      // column 0 and then the left neighbour, so nothing is taken from the row above.
      const bool first_rule = y == 0 || restarted;
      for (std::size_t c = 0; c < nc; ++c) {
        std::int32_t diff;
        if (!read_difference(bits, *scan.tables[c], diff)) return fail("corrupt lossless JPEG data");
        const std::size_t i = x * nc + c;
        std::int32_t pred;
        if (first_rule) {
          pred = x == 0 ? initial : row[i - nc];
        } else if (x == 0) {
          pred = above[i];
        } else {
          const std::int32_t ra = row[i - nc], rb = above[i], rc = above[i - nc];
          // Must give the same values as predict(), or streams with restarts would decode
          // differently from those without.
          switch (predictor) {
            case 1: pred = ra; break;
            case 2: pred = rb; break;
            case 3: pred = rc; break;
            case 4: pred = ra + rb - rc; break;
            case 5: pred = ra + ((rb - rc) >> 1); break;
            case 6: pred = rb + ((ra - rc) >> 1); break;
            default: pred = (ra + rb) >> 1; break;
          }
        }
        row[i] = static_cast<std::uint16_t>(static_cast<std::uint32_t>(pred + diff) & 0xFFFF);
      }
      ++since_restart;
    }
    // The restart rule lasts to the end of its row only; the next row may look up again.
    restarted = false;
    if (rows_out) hand_out(y, row);
  }
  if (rows_out) return ok_status();
  // Done after the last row, because every prediction works on unshifted samples.
  if (scan.point_transform != 0) {
    for (auto& s : image.samples) s = static_cast<std::uint16_t>(s << scan.point_transform);
  }
  return ok_status();
}

// The header walk up to the first scan, which it decodes into `out` (or
// hands to `rows_out`).
Status decode_stream(ByteSpan data, std::uint64_t max_samples, LjpegTables& shared, LjpegImage& out,
                     bool reuse, LjpegRows* rows_out = nullptr) {
  if (data.size() < 2 || data[0] != jpeg_marker::Prefix || data[1] != jpeg_marker::Soi)
    return fail("not a JPEG stream");
  const std::size_t n = data.size();
  std::size_t pos = 2;
  Frame frame;
  std::uint32_t restart_interval = 0;
  // One definition per table slot; a later DHT segment for the same slot replaces the earlier one.
  std::array<std::optional<HuffDefinition>, 4> tables;
  // Holds a reference to each table the scan uses, including those the full cache did not keep.
  std::array<std::shared_ptr<const HuffTable>, 4> built;

  for (;;) {
    if (pos >= n || data[pos] != jpeg_marker::Prefix) return fail("broken JPEG marker");
    while (pos < n && data[pos] == jpeg_marker::Prefix) ++pos;
    if (pos >= n) return fail("truncated JPEG");
    const std::uint8_t marker = data[pos++];
    if (pos + 2 > n) return fail("truncated JPEG");
    const std::uint32_t length = be16(data, pos);
    if (length < 2) return fail("bad JPEG segment");
    // The length counts its own two bytes. Since pos + 2 <= n was checked, n - pos cannot wrap,
    // and segment_end never passes the end of the data.
    if (length > n - pos) return fail("truncated JPEG segment");
    const std::uint8_t* payload = data.data() + pos + 2;
    const std::size_t size = length - 2;
    const std::size_t segment_end = pos + length;

    switch (marker) {
      case jpeg_marker::Sof0:
      case jpeg_marker::Sof1:
      case jpeg_marker::Sof2:
        return fail("not a lossless JPEG");
      case jpeg_marker::Sof3: {
        if (size < 6) return fail("bad frame header");
        const std::uint32_t P = payload[0];
        const std::uint32_t Nf = payload[5];
        // The header has six fixed bytes and three per component, so three components need 15.
        if (P < 2 || P > 16 || Nf < 1 || Nf > 4 || size < 6 + 3 * Nf) return fail("unsupported lossless JPEG frame");
        frame.precision = P;
        frame.height = (std::uint32_t(payload[1]) << 8) | payload[2];
        frame.width = (std::uint32_t(payload[3]) << 8) | payload[4];
        frame.components = Nf;
        // A second SOF3 header replaces the first instead of adding to its components.
        frame.ids.clear();
        for (std::uint32_t c = 0; c < Nf; ++c) {
          // sraw_message looks for the word "subsampled" in this text, so the two must change
          // together.
          if (payload[6 + 3 * c + 1] != FULL_SAMPLING) return fail("subsampled lossless JPEG is not supported");
          frame.ids.push_back(payload[6 + 3 * c]);
        }
        break;
      }
      case jpeg_marker::Dht: {
        if (size < 17) break;
        std::size_t u = 0;
        // One segment can define several tables, each a selector byte, 16 counts and the symbols:
        // a table with 12 symbols takes 29 bytes.
        while (u + 17 <= size) {
          const std::uint8_t* counts = payload + u + 1;
          std::size_t count_total = 0;
          for (int i = 0; i < 16; ++i) count_total += counts[i];
          if (u + 17 + count_total > size) return fail("bad Huffman table");
          const std::uint32_t slot = payload[u] & 0x0F;
          // Tables for higher slots are not stored, but their bytes are still stepped over to
          // reach the next table.
          if (slot < 4) {
            // Checking here is what lets build_table fill its ranges without bounds checks.
            if (auto st = check_table(counts); !st) return std::move(st).take_error();
            HuffDefinition d;
            std::copy_n(counts, 16, d.counts.begin());
            d.symbols.assign(payload + u + 17, payload + u + 17 + count_total);
            tables[slot] = std::move(d);
          }
          u += 17 + count_total;
        }
        break;
      }
      case jpeg_marker::Eoi:
        return fail("JPEG ended before any image data");
      case jpeg_marker::Sos: {
        if (frame.width == 0 || frame.height == 0) return fail("scan before frame");
        if (size == 0) return fail("bad scan header");
        const std::uint32_t Ns = payload[0];
        // The scan must cover all the frame's components at once. Its header takes a count byte,
        // two bytes per component and three more, so 10 bytes for three components.
        if (Ns != frame.components || size < 2 * Ns + 4) return fail("unsupported scan layout");
        ScanSetup scan;
        for (std::uint32_t c = 0; c < Ns; ++c) {
          const std::uint8_t id = payload[1 + 2 * c];
          const std::uint8_t sel = payload[2 + 2 * c];
          if (std::find(frame.ids.begin(), frame.ids.end(), id) == frame.ids.end())
            return fail("scan names an unknown component");
          // The high four bits select the table; a value below 64 keeps the slot within 0 to 3.
          if (sel >= 64 || !tables[sel >> 4]) return fail("missing Huffman table");
          auto& table = built[sel >> 4];
          // Components that name the same slot share one table, and the cache's lock is taken only
          // once for it.
          if (!table) table = shared.cache().table_for(*tables[sel >> 4]);
          scan.tables.push_back(table.get());
        }
        scan.predictor = payload[1 + 2 * Ns];
        scan.point_transform = payload[3 + 2 * Ns] & 0x0F;
        if (scan.predictor < 1 || scan.predictor > 7 || static_cast<std::uint32_t>(scan.point_transform) >= frame.precision)
          return fail("unsupported predictor");
        // The first scan ends the walk, so segments after it are never read.
        return decode_scan(data, segment_end, frame, scan, restart_interval, max_samples, out, reuse, rows_out);
      }
      case jpeg_marker::Dri:
        if (size < 2) return fail("bad restart interval");
        // An interval of 0 turns restarts off.
        restart_interval = (std::uint32_t(payload[0]) << 8) | payload[1];
        break;
      default:
        break;
    }
    // Segments without a case of their own are skipped by their length.
    pos = segment_end;
  }
}

}  // namespace

Result<LjpegImage> decode_lossless_jpeg(ByteSpan data) { return decode_lossless_jpeg(data, LJPEG_MAX_SAMPLES); }

Result<LjpegImage> decode_lossless_jpeg(ByteSpan data, std::uint64_t max_samples) {
  LjpegTables tables;
  LjpegImage image;
  if (auto st = decode_stream(data, max_samples, tables, image, false); !st) return std::move(st).take_error();
  return image;
}

// The caller owns both the tables and the image, so repeated calls can reuse the sample storage
// and the tables already built.
Status decode_lossless_jpeg_into(ByteSpan data, std::uint64_t max_samples, LjpegTables& tables, LjpegImage& out) {
  return decode_stream(data, max_samples, tables, out, true);
}

Status decode_lossless_jpeg_rows(ByteSpan data, std::uint64_t max_samples, LjpegRows& rows) {
  LjpegTables tables;
  // Stays empty, because the row path never writes to the image.
  LjpegImage unused;
  return decode_stream(data, max_samples, tables, unused, false, &rows);
}

std::optional<std::uint32_t> sof3_precision(ByteSpan bytes) {
  // Searches byte by byte without following segment lengths, and the first match decides the
  // result. If the data ends before that header's precision byte, there is no result.
  for (std::size_t p = 0; p < SOF3_SEARCH_BYTES && p + 1 < bytes.size(); ++p) {
    if (bytes[p] == jpeg_marker::Prefix && bytes[p + 1] == jpeg_marker::Sof3) {
      if (p + SOF3_PRECISION_AT >= bytes.size()) return std::nullopt;
      return std::clamp<std::uint32_t>(bytes[p + SOF3_PRECISION_AT], 8, 16);
    }
  }
  return std::nullopt;
}

std::string sraw_message(const std::string& message) {
  // Matches on decode_stream's wording; other messages pass through unchanged.
  if (message.find("subsampled") != std::string::npos) return "sRAW / mRAW files are not supported yet";
  return message;
}

}  // namespace qm::raw
