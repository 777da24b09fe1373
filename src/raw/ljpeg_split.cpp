#include "raw/ljpeg_split.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <optional>
#include <vector>

#include "raw/buffer.h"
#include "raw/par_chunks.h"

namespace qm::raw {
namespace {

using namespace ljpeg_detail;

// The codes of a piece whose start positions are kept for the join: far more
// than a misplaced start needs to fall into step, few enough to cost nothing.
constexpr std::size_t JOIN_WINDOW = 16384;
// Pieces smaller than this are not worth a thread.
constexpr std::size_t MIN_PIECE_BYTES = std::size_t{1} << 16;
constexpr std::size_t NO_MARKER = static_cast<std::size_t>(-1);

struct Piece {
  std::size_t first = 0, end = 0;  // its raw bytes [first, end)
  // Stuffed pairs whose FF lies in the piece (before its marker, if any),
  // and the first marker (an FF not followed by a zero) in it.
  std::uint64_t stuffed = 0;
  std::size_t marker = NO_MARKER;
  // The differences decoded from `first` on, modulo 2^16.
  ScratchPlane<std::uint16_t> diffs;
  std::size_t count = 0;
  // The decode stopped at a code its table does not hold, after `count`.
  bool bad_code = false;
  // Bit positions (from `first`) of the first codes, and the first of them
  // decoded after the last code skipped on the way into step.
  std::vector<std::uint64_t> starts;
  std::size_t in_step_from = 0;
  std::optional<BitReader> reader;  // where the decode stopped
};

void scan_bytes(ByteSpan data, Piece& p) {
  const std::uint8_t* b = data.data();
  for (std::size_t i = p.first; i < p.end;) {
    const void* ff = std::memchr(b + i, jpeg_marker::Prefix, p.end - i);
    if (!ff) break;
    i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(ff) - b);
    if (i + 1 < data.size() && b[i + 1] == jpeg_marker::Stuffing) {
      ++p.stuffed;
      i += 2;
      continue;
    }
    p.marker = i;
    break;
  }
}

// Decodes the piece's differences from its first byte, as if a code started
// there with the first component's table, up to its end (or the data's).
// A code missing from its table among the first codes only means the start
// is not yet in step: the decode moves on by one bit.
void decode_piece(const SplitScan& s, Piece& p, std::uint64_t capacity) {
  scan_bytes(s.data, p);
  p.diffs = scratch_plane<std::uint16_t>(static_cast<std::size_t>(capacity));
  p.starts.reserve(JOIN_WINDOW);
  BitReader bits(s.data, p.first);
  const std::size_t nc = s.components;
  std::uint16_t* out = p.diffs.data();
  std::size_t n = 0, c = 0;
  std::int32_t d;
  const auto stop = [&] { return bits.byte_position() >= p.end || bits.past_data(); };
  while (n < capacity) {
    if (n < JOIN_WINDOW) {
      const std::uint64_t at = bits.bit_position();
      if (!read_difference(bits, *s.tables[c], d)) {
        bits.consume(1);
        p.in_step_from = n;
        if (stop()) break;
        continue;
      }
      p.starts.push_back(at);
    } else if (!read_difference(bits, *s.tables[c], d)) {
      p.bad_code = true;
      break;
    }
    out[n++] = static_cast<std::uint16_t>(d);
    if (++c == nc) c = 0;
    if (stop()) break;
  }
  p.count = n;
  p.reader = bits;
}

// A run of the true decode's differences: from sample `global` on, `count` of them.
struct Segment {
  std::uint64_t global;
  const std::uint16_t* diffs;
  std::uint64_t count;
};

// Copies the differences [from, from + n) out of the segments, which cover
// every sample in order.
void copy_diffs(const std::vector<Segment>& segments, std::uint64_t from, std::size_t n, std::uint16_t* out) {
  auto it = std::upper_bound(segments.begin(), segments.end(), from,
                             [](std::uint64_t g, const Segment& s) { return g < s.global; });
  --it;
  while (n > 0) {
    const std::uint64_t at = from - it->global;
    const auto run = static_cast<std::size_t>(std::min<std::uint64_t>(n, it->count - at));
    std::copy_n(it->diffs + at, run, out);
    out += run;
    from += run;
    n -= run;
    ++it;
  }
}

// Carries the true decode through the pieces, joining each where it falls
// into step with the decode before it. Empty when the true decode meets a
// code missing from its table before the last sample.
std::optional<std::vector<Segment>> join_pieces(const SplitScan& s, std::vector<Piece>& pieces, std::uint64_t total,
                                                std::deque<std::vector<std::uint16_t>>& bridges,
                                                LjpegSplitReport& report) {
  const std::size_t nc = s.components;
  // The data ends at the first marker: every reader sees zeros from there.
  std::size_t end = s.data.size();
  for (const Piece& p : pieces)
    if (p.marker != NO_MARKER) {
      end = p.marker;
      break;
    }
  // Each piece's first bit in the unstuffed stream (for pieces before the end).
  std::vector<std::uint64_t> origin(pieces.size(), 0);
  for (std::size_t t = 1; t < pieces.size(); ++t)
    origin[t] = origin[t - 1] + 8 * ((pieces[t].first - pieces[t - 1].first) - pieces[t - 1].stuffed);
  // same_tables[k]: the tables a decode uses are the same whether it is at
  // component c or c + k, for every c.
  std::array<bool, 4> same_tables{};
  for (std::size_t k = 0; k < nc; ++k) {
    same_tables[k] = true;
    for (std::size_t c = 0; c < nc; ++c) same_tables[k] = same_tables[k] && s.tables[c] == s.tables[(c + k) % nc];
  }

  std::vector<Segment> segments;
  const auto add = [&](std::uint64_t g, const std::uint16_t* d, std::uint64_t n) {
    if (n > 0 && g < total) segments.push_back({g, d, std::min(n, total - g)});
  };
  const Piece& p0 = pieces[0];
  if (p0.bad_code && p0.count < total) return std::nullopt;
  if (p0.in_step_from != 0) return std::nullopt;  // the true start met a missing code
  add(0, p0.diffs.data(), p0.count);
  std::uint64_t g = p0.count;
  BitReader cur = *p0.reader;
  std::uint64_t cur_origin = origin[0];

  // The true decode carried on by one code, into `bridge`.
  const auto step = [&](std::vector<std::uint16_t>& bridge) {
    std::int32_t d;
    if (!read_difference(cur, *s.tables[g % nc], d)) return false;
    bridge.push_back(static_cast<std::uint16_t>(d));
    ++g;
    return true;
  };

  // The true decode's own differences since the last join.
  std::vector<std::uint16_t>* bridge = &bridges.emplace_back();
  std::uint64_t bridge_at = g;
  for (std::size_t t = 1; t < pieces.size() && g < total && pieces[t].first < end; ++t) {
    const Piece& p = pieces[t];
    bool joined = false;
    std::size_t j = p.in_step_from;
    while (g < total) {
      const std::uint64_t pos = cur_origin + cur.bit_position();
      while (j < p.starts.size() && origin[t] + p.starts[j] < pos) ++j;
      if (j == p.starts.size()) break;
      if (origin[t] + p.starts[j] == pos && same_tables[(g % nc + nc - j % nc) % nc]) {
        joined = true;
        break;
      }
      if (!step(*bridge)) return std::nullopt;
    }
    // A piece that never fell into step (its guess kept to another
    // component's table) is decoded here, on through it to the next one.
    if (!joined) {
      ++report.taken_over;
      continue;
    }
    add(bridge_at, bridge->data(), bridge->size());
    // From its j-th code on, the piece is the true decode.
    if (p.bad_code && g + (p.count - j) < total) return std::nullopt;
    add(g, p.diffs.data() + j, p.count - j);
    g += p.count - j;
    cur = *p.reader;
    cur_origin = origin[t];
    bridge = &bridges.emplace_back();
    bridge_at = g;
  }
  // What lies past the last piece decoded: zeros after the data's end.
  while (g < total)
    if (!step(*bridge)) return std::nullopt;
  add(bridge_at, bridge->data(), bridge->size());
  return segments;
}

}  // namespace

bool decode_scan_split(const SplitScan& s, LjpegRows& rows, std::size_t threads) {
  const std::size_t nc = s.components;
  const std::size_t row_len = std::size_t{s.width} * nc;
  const std::uint64_t total = std::uint64_t{row_len} * s.height;
  const std::size_t n = s.data.size();
  if (nc == 0 || nc > 4 || total == 0 || s.start >= n) return false;
  const std::size_t bytes = n - s.start;
  threads = std::min({threads, MAX_STAGE_THREADS, bytes / MIN_PIECE_BYTES});
  if (threads < 2) return false;

  // Equal pieces of the bytes; a cut never falls inside a stuffed pair.
  std::vector<Piece> pieces(threads);
  for (std::size_t t = 0; t < threads; ++t) {
    std::size_t first = s.start + bytes / threads * t;
    if (t > 0 && s.data[first - 1] == jpeg_marker::Prefix && s.data[first] == jpeg_marker::Stuffing) ++first;
    pieces[t].first = first;
    if (t > 0) pieces[t - 1].end = first;
  }
  pieces.back().end = n;

  std::deque<std::vector<std::uint16_t>> bridges;
  std::optional<std::vector<Segment>> segments;
  LjpegSplitReport report{pieces.size(), 0};
  try {
    par_chunks(
        std::span<Piece>(pieces), 1,
        [&](std::span<Piece> one, std::size_t, std::size_t) {
          Piece& p = one[0];
          // A piece holds at most a code per bit, and the true decode wants
          // no more than the scan's samples of any one piece.
          const std::uint64_t capacity = std::min<std::uint64_t>(8 * std::uint64_t{p.end - p.first} + 128, total + 128);
          decode_piece(s, p, capacity);
        },
        threads);
    segments = join_pieces(s, pieces, total, bridges, report);
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::system_error&) {
    return false;
  }
  if (!segments) return false;
  if (rows.report) *rows.report = report;

  // Column 0 of each row is predicted from the row above, the rest from the
  // left: the first samples are chained down the rows first, then the rows
  // are summed along, many at once.
  const auto initial = static_cast<std::uint16_t>(1u << (s.precision - s.point_transform - 1));
  std::vector<std::uint16_t> column(std::size_t{s.height} * nc);
  for (std::size_t y = 0; y < s.height; ++y) {
    copy_diffs(*segments, std::uint64_t{y} * row_len, nc, column.data() + y * nc);
    for (std::size_t c = 0; c < nc; ++c) {
      const std::uint16_t above = y == 0 ? initial : column[(y - 1) * nc + c];
      column[y * nc + c] = static_cast<std::uint16_t>(above + column[y * nc + c]);
    }
  }
  par_rows(s.height, [&](std::size_t first, std::size_t count) {
    ScratchPlane<std::uint16_t> row(row_len);
    for (std::size_t y = first; y < first + count; ++y) {
      copy_diffs(*segments, std::uint64_t{y} * row_len, row_len, row.data());
      std::copy_n(column.data() + y * nc, nc, row.data());
      for (std::size_t i = nc; i < row_len; ++i) row[i] = static_cast<std::uint16_t>(row[i] + row[i - nc]);
      if (s.point_transform != 0)
        for (auto& v : row) v = static_cast<std::uint16_t>(v << s.point_transform);
      rows.row(y, row.data());
    }
  });
  return true;
}

}  // namespace qm::raw
