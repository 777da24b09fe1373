#include "raw/load.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstring>
#include <future>
#include <mutex>
#include <type_traits>

#include "base/file_io.h"
#include "base/os_error.h"
#include "command/commands.h"
#include "raw/cr2.h"
#include "raw/buffer.h"
#include "raw/dng.h"
#include "raw/par_chunks.h"
#include "raw/preview.h"
#include "raw/rw2.h"
#include "raw/tiff.h"

namespace qm::raw {
namespace {

// The one remembered decode. The lock only guards comparing, copying a path
// and swapping references; decoding always happens outside it.
struct RawCache {
  std::mutex lock;
  bool broken = false;  // set when a holder of the lock was interrupted
  bool occupied = false;
  std::string path;
  std::optional<std::int64_t> stamp;
  SharedRaw picture;
};

RawCache& raw_cache() {
  static RawCache cache;
  return cache;
}

void put_u32(std::uint8_t* at, std::uint32_t v) {
  at[0] = v & 0xFF;
  at[1] = (v >> 8) & 0xFF;
  at[2] = (v >> 16) & 0xFF;
  at[3] = v >> 24;
}

void put_f32(std::uint8_t* at, float v) { put_u32(at, std::bit_cast<std::uint32_t>(v)); }

void write_header(std::uint8_t* out, const std::array<std::uint32_t, 6>& header,
                  const std::optional<LensRecord>& lens, const std::optional<FrameRect>& frame) {
  std::memset(out, 0, RAW_REPLY_HEADER);
  for (std::size_t i = 0; i < 6; ++i) put_u32(out + 4 * i, header[i]);
  if (lens) {
    put_f32(out + 24, lens->radius);
    put_f32(out + 28, lens->a);
    put_f32(out + 32, lens->b);
    put_f32(out + 36, lens->c);
    put_f32(out + 40, lens->scale);
  }
  if (frame) {
    put_u32(out + 44, static_cast<std::uint32_t>(frame->x));
    put_u32(out + 48, static_cast<std::uint32_t>(frame->y));
    put_u32(out + 52, static_cast<std::uint32_t>(frame->width));
    put_u32(out + 56, static_cast<std::uint32_t>(frame->height));
  }
}

// n pixels of R G B halves as the reply's R G B A halves (alpha 1),
// little-endian, 8 bytes each.
void pack_rgba(const std::uint16_t* s, std::size_t n, std::uint8_t* dst) {
  if constexpr (std::endian::native == std::endian::little) {
    // A pixel's four little-endian halves are one 64-bit word here.
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint64_t v = std::uint64_t{s[3 * i]} | std::uint64_t{s[3 * i + 1]} << 16 |
                              std::uint64_t{s[3 * i + 2]} << 32 | std::uint64_t{0x3C00} << 48;
      std::memcpy(dst + 8 * i, &v, 8);
    }
    return;
  }
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t ch = 0; ch < 3; ++ch) {
      dst[8 * i + 2 * ch] = s[3 * i + ch] & 0xFF;
      dst[8 * i + 2 * ch + 1] = s[3 * i + ch] >> 8;
    }
    dst[8 * i + 6] = 0x00;
    dst[8 * i + 7] = 0x3C;
  }
}

// Fills `out` (whole output rows of ow x 8 bytes, from output row
// `first_row` on) with the box means of `decoded`.
void downscale_into(const DecodedRaw& decoded, std::uint64_t max_edge, std::span<std::uint8_t> out,
                    std::size_t first_row = 0) {
  const std::size_t W = decoded.width, H = decoded.height;
  // Plain variables, not a structured binding: the row body captures them.
  const auto out_size = downscaled_size(W, H, max_edge);
  const std::uint32_t ow = out_size.first;
  const std::uint64_t longest = std::max(W, H);
  std::uint64_t g = max_edge == 0 ? 1 : (longest + max_edge - 1) / max_edge;
  g = std::max<std::uint64_t>(g, 1);
  const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>({g, W, H}));
  const std::uint16_t* src = decoded.pixels.data();
  const float area = static_cast<float>(k * k);
  const std::size_t row_bytes = std::size_t{ow} * 8;
  par_chunks(out, row_bytes, [&](std::span<std::uint8_t> chunk, std::size_t c, std::size_t rows_per_chunk) {
    const std::size_t rows = chunk.size() / row_bytes;
    std::vector<float> acc(k == 1 ? 0 : std::size_t{ow} * 3);
    std::vector<float> values(k == 1 ? 0 : std::size_t{ow} * k * 3);  // one source row's used part
    for (std::size_t rr = 0; rr < rows; ++rr) {
      const std::size_t r = first_row + c * rows_per_chunk + rr;
      std::uint8_t* dst = chunk.data() + rr * row_bytes;
      if (k == 1) {
        pack_rgba(src + r * W * 3, ow, dst);
        continue;
      }
      std::fill(acc.begin(), acc.end(), 0.0f);
      for (std::size_t dy = 0; dy < k; ++dy) {
        halves_to_floats(src + (r * k + dy) * W * 3, values.data(), values.size());
        for (std::size_t i = 0; i < ow; ++i) {
          const float* p = values.data() + i * k * 3;
          float* a = acc.data() + 3 * i;
          for (std::size_t dx = 0; dx < k; ++dx) {
            a[0] += p[3 * dx];
            a[1] += p[3 * dx + 1];
            a[2] += p[3 * dx + 2];
          }
        }
      }
      for (std::size_t i = 0; i < ow; ++i) {
        for (std::size_t ch = 0; ch < 3; ++ch) {
          const std::uint16_t h = float_to_half(acc[3 * i + ch] / area);
          dst[8 * i + 2 * ch] = h & 0xFF;
          dst[8 * i + 2 * ch + 1] = h >> 8;
        }
        dst[8 * i + 6] = 0x00;
        dst[8 * i + 7] = 0x3C;
      }
    }
  });
}

std::int64_t stamp_of(const struct stat& st) {
  return std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

// The last-write time of the file at `path` as an open file sees it (as
// read_raw_file takes it); none when it is not a regular file that opens.
std::optional<std::int64_t> current_stamp(const std::string& path) {
  const auto file = open_regular_file(path);
  if (!file) return std::nullopt;
  return stamp_of(file->info);
}

// The cached picture of `path` when it was decoded from the file with this stamp.
SharedRaw cached_picture(const std::string& path, std::int64_t stamp) {
  RawCache& cache = raw_cache();
  std::lock_guard guard(cache.lock);
  if (!cache.broken && cache.occupied && cache.path == path && cache.stamp == stamp) return cache.picture;
  return nullptr;
}

// Reads the first `size` bytes of `fd` into `out` on the stage's workers,
// each its own consecutive run, so that the kernel's copies and the first
// touch of the fresh pages are spread over them. Answers how many bytes from
// the start were read without a gap (fewer when the file shrank meanwhile),
// or the error of a failed read.
Result<std::size_t> read_start_in_parallel(int fd, std::uint8_t* out, std::size_t size) {
  constexpr std::size_t SLICE = std::size_t{1} << 20;
  const ChunkPlan plan = plan_chunks((size + SLICE - 1) / SLICE, stage_thread_limit());
  const std::size_t run = plan.rows_per_chunk * SLICE;
  std::vector<std::size_t> got(plan.threads, 0);
  std::vector<int> error(plan.threads, 0);
  par_rows((size + SLICE - 1) / SLICE, [&](std::size_t first, std::size_t) {
    const std::size_t c = first / plan.rows_per_chunk;
    const std::size_t start = c * run, end = std::min(size, start + run);
    std::size_t at = start;
    while (at < end) {
      const ssize_t n = ::pread(fd, out + at, end - at, static_cast<off_t>(at));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) error[c] = errno;
      if (n <= 0) break;
      at += static_cast<std::size_t>(n);
    }
    got[c] = at - start;
  });
  std::size_t total = 0;
  for (std::size_t c = 0; c < got.size(); ++c) {
    if (error[c] != 0) return fail(os_error_text(error[c]));
    total += got[c];
    if (c * run + got[c] < std::min(size, (c + 1) * run)) break;  // the file ends here now
  }
  return total;
}

Result<Bytes> preview_reply(ByteSpan bytes, const std::string& decoder_message) {
  const auto preview = find_embedded_jpeg(bytes);
  if (!preview)
    return fail("This RAW file cannot be opened yet (" + decoder_message + ") and it holds no preview.");
  const ByteSpan jpeg = preview->bytes_in(bytes);
  std::uint32_t turn = 1;
  if (!preview_exif_orientation(jpeg)) turn = container_orientation(bytes).value_or(1);
  return pack_raw_reply({RAW_KIND_PREVIEW, preview->width, preview->height, turn, preview->width, preview->height},
                        std::nullopt, std::nullopt, jpeg);
}

}  // namespace

RawFormat raw_format_of(ByteSpan b) {
  if (b.size() >= CR2_SIGNATURE_POS + 3 && b[CR2_SIGNATURE_POS] == CR2_SIGNATURE[0] &&
      b[CR2_SIGNATURE_POS + 1] == CR2_SIGNATURE[1] && b[CR2_SIGNATURE_POS + 2] == CR2_SIGNATURE[2])
    return RawFormat::Cr2;
  // "II" and the RW2 mark, little-endian.
  if (b.size() >= 4 && b[0] == 'I' && b[1] == 'I' && b[2] == file_mark::Rw2 && b[3] == 0x00) return RawFormat::Rw2;
  return RawFormat::Dng;
}

Result<RawFile> read_raw_file(const std::string& path) {
  // A pipe named like a photo would hold the thread until a writer came,
  // and a device may never end: only a regular file is read.
  QM_TRY_ASSIGN(const OpenFile opened, open_regular_file(path));
  const int fd = opened.fd.get();
  const struct stat& st = opened.info;
  RawFile file;
  file.stamp = stamp_of(st);
  const auto size = static_cast<std::size_t>(std::max<off_t>(st.st_size, 0));
  file.bytes.reserve(size);
  advise_huge_pages(file.bytes.data(), size);
  // One thread's read would fault the fresh pages in one at a time; the
  // workers read a run each. The loop below reads whatever follows (a file
  // that grew) or finds the end.
  if (size >= (std::size_t{8} << 20)) {
    file.bytes.resize(size);
    auto got = read_start_in_parallel(fd, file.bytes.data(), size);
    if (!got) return std::move(got).take_error();
    file.bytes.resize(*got);
    if (::lseek(fd, static_cast<off_t>(*got), SEEK_SET) < 0) return fail(last_os_error());
  }
  std::uint8_t buf[1 << 16];
  for (;;) {
    // Read straight into the reserved storage when it has room.
    if (file.bytes.capacity() - file.bytes.size() >= sizeof buf) {
      const std::size_t at = file.bytes.size();
      file.bytes.resize(file.bytes.capacity());
      const ssize_t n = ::read(fd, file.bytes.data() + at, file.bytes.size() - at);
      if (n < 0) {
        if (errno == EINTR) {
          file.bytes.resize(at);
          continue;
        }
        return fail(last_os_error());
      }
      file.bytes.resize(at + static_cast<std::size_t>(n));
      if (n == 0) break;
      continue;
    }
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(last_os_error());
    }
    if (n == 0) break;
    file.bytes.insert(file.bytes.end(), buf, buf + n);
  }
  return file;
}

Result<DecodedRaw> decode_sensor_uncached(ByteSpan bytes, const HalfRowSink* rows) {
  const RawFormat format = raw_format_of(bytes);
  if (bytes.size() < 2) return fail("not a TIFF-based file");
  TiffView view{bytes, true};
  if (bytes[0] == 'I' && bytes[1] == 'I') view.little_endian = true;
  else if (bytes[0] == 'M' && bytes[1] == 'M') view.little_endian = false;
  else return fail("not a TIFF-based file");
  if (bytes.size() < 4) return fail("not a TIFF-based file");
  const std::uint16_t mark = view.u16_unchecked(2);
  if (mark != file_mark::Tiff && mark != file_mark::Rw2 && mark != file_mark::Ro && mark != file_mark::Rs)
    return fail("not a TIFF-based file");
  if (bytes.size() < 8) return fail("no image directory");
  const auto ifd0 = read_ifd(view, view.u32_unchecked(4));
  if (!ifd0) return fail("no image directory");

  Result<DevelopedImage> developed = fail("");
  const PixelTarget target{PixelForm::Half, rows};
  switch (format) {
    case RawFormat::Cr2: developed = decode_cr2(view, *ifd0, target); break;
    case RawFormat::Rw2: developed = decode_rw2(view, *ifd0, target); break;
    case RawFormat::Dng:
      if (!find_entry(ifd0->entries, tag::DNGVersion)) return fail("not a DNG");
      developed = decode_dng(view, *ifd0, target);
      break;
  }
  if (!developed) return std::move(developed).take_error();
  DevelopedImage& image = developed.value();
  DecodedRaw out;
  out.pixels = std::move(image.halves);
  out.camera_frame = image.camera_frame;
  out.lens = image.lens;
  out.width = image.width;
  out.height = image.height;
  out.generic_profile = image.generic_profile;
  out.handed_out = image.handed_out;
  return out;
}

Result<SharedRaw> decode_raw_sensor(const std::string& path, const RawFile& file) {
  RawCache& cache = raw_cache();
  {
    std::lock_guard guard(cache.lock);
    if (!cache.broken && cache.occupied && cache.path == path && cache.stamp == file.stamp) return cache.picture;
  }
  auto decoded = decode_sensor_uncached(file.bytes);
  if (!decoded) return std::move(decoded).take_error();
  SharedRaw picture = std::make_shared<const DecodedRaw>(std::move(decoded).value());
  {
    std::lock_guard guard(cache.lock);
    if (!cache.broken) {
      try {
        cache.path = path;
      } catch (...) {
        cache.broken = true;
        cache.occupied = false;
        throw;
      }
      cache.stamp = file.stamp;
      cache.picture.swap(picture);
      cache.occupied = true;
      // The previous picture leaves with `picture` below, outside no lock
      // worth holding; readers keep their own references.
      picture = cache.picture;
    }
  }
  return picture;
}

std::pair<std::uint32_t, std::uint32_t> downscaled_size(std::size_t w, std::size_t h, std::uint64_t max_edge) {
  const std::uint64_t longest = std::max(w, h);
  std::uint64_t g = max_edge == 0 ? 1 : (longest + max_edge - 1) / max_edge;
  g = std::max<std::uint64_t>(g, 1);
  const std::uint64_t ow = std::max<std::uint64_t>(w / g, 1), oh = std::max<std::uint64_t>(h / g, 1);
  return {static_cast<std::uint32_t>(ow), static_cast<std::uint32_t>(oh)};
}

Rgba16f downscale_to_rgba16f(const DecodedRaw& decoded, std::uint64_t max_edge) {
  Rgba16f out;
  std::tie(out.width, out.height) = downscaled_size(decoded.width, decoded.height, max_edge);
  out.payload = zeroed_buffer<std::uint8_t>(std::size_t{out.width} * out.height * 8);
  downscale_into(decoded, max_edge, out.payload);
  return out;
}

Bytes pack_raw_reply(const std::array<std::uint32_t, 6>& header, const std::optional<LensRecord>& lens,
                     const std::optional<FrameRect>& frame, ByteSpan payload) {
  Bytes out(RAW_REPLY_HEADER + payload.size());
  write_header(out.data(), header, lens, frame);
  if (!payload.empty()) std::memcpy(out.data() + RAW_REPLY_HEADER, payload.data(), payload.size());
  return out;
}

namespace {

// What a reply is made from: the developed picture, or (when the sensor data
// cannot be developed) the whole preview reply.
struct ReplySource {
  SharedRaw picture;
  Bytes preview;
};

Result<ReplySource> reply_source(const std::string& path) {
  // A hit needs only the stamp of the file as it is now; its bytes are read
  // on a miss (and for the preview when the sensor data cannot be decoded).
  ReplySource source;
  if (const auto stamp = current_stamp(path)) source.picture = cached_picture(path, *stamp);
  if (source.picture) return source;
  auto file = read_raw_file(path);
  if (!file) return std::move(file).take_error();
  auto decoded = decode_raw_sensor(path, *file);
  if (!decoded) {
    auto preview = preview_reply(file->bytes, decoded.error());
    if (!preview) return std::move(preview).take_error();
    source.preview = std::move(preview).value();
    return source;
  }
  source.picture = std::move(decoded).value();
  return source;
}

std::array<std::uint32_t, 6> sensor_header(const DecodedRaw& picture, std::uint64_t max_edge) {
  const auto [w, h] = downscaled_size(picture.width, picture.height, max_edge);
  return {RAW_KIND_SENSOR, w, h, picture.generic_profile ? 2u : 1u, static_cast<std::uint32_t>(picture.width),
          static_cast<std::uint32_t>(picture.height)};
}

// The whole road into a buffer `make(n)` hands out, n bytes long.
template <class Buffer, class Make>
Result<Buffer> load_reply_with(const std::string& path, std::uint64_t max_edge, Make make) {
  auto source = reply_source(path);
  if (!source) return std::move(source).take_error();
  if (!source->picture) {
    if constexpr (std::is_same_v<Buffer, Bytes>) return std::move(source->preview);
    else return Buffer(source->preview.begin(), source->preview.end());
  }
  const DecodedRaw& picture = *source->picture;
  // Header and payload share one buffer: the downscale writes behind the header.
  const auto header = sensor_header(picture, max_edge);
  Buffer reply = make(RAW_REPLY_HEADER + std::size_t{header[1]} * header[2] * 8);
  write_header(reply.data(), header, picture.lens, picture.camera_frame);
  downscale_into(picture, max_edge, std::span<std::uint8_t>(reply).subspan(RAW_REPLY_HEADER));
  return reply;
}

// Output rows made at a time when a reply is handed out in pieces.
constexpr std::size_t REPLY_PIECE_BYTES = std::size_t{16} << 20;

}  // namespace

Result<Bytes> load_raw_reply(const std::string& path, std::uint64_t max_edge) {
  return load_reply_with<Bytes>(path, max_edge, [](std::size_t n) { return zeroed_buffer<std::uint8_t>(n); });
}

Result<RawReplyBuffer> load_raw_reply_unfilled(const std::string& path, std::uint64_t max_edge) {
  // The downscale's workers touch the pages first, each its own rows.
  return load_reply_with<RawReplyBuffer>(path, max_edge,
                                         [](std::size_t n) { return scratch_plane<std::uint8_t>(n); });
}

namespace {

// A developed picture's reply header, handed out last: it says the reply is whole.
Status send_header(const DecodedRaw& picture, std::uint64_t max_edge, const ReplyPieceSink& sink) {
  std::uint8_t head[RAW_REPLY_HEADER];
  write_header(head, sensor_header(picture, max_edge), picture.lens, picture.camera_frame);
  return sink(0, ByteSpan(head, sizeof head));
}

// A developed picture's reply handed out in pieces, the header last.
Status stream_picture(const DecodedRaw& picture, std::uint64_t max_edge, const ReplyPieceSink& sink) {
  const auto header = sensor_header(picture, max_edge);
  // Two pieces' buffers, taking turns: the sink hands out one on a thread of
  // its own while the workers make the next. Their pages are fresh only once.
  const std::size_t row_bytes = std::size_t{header[1]} * 8, rows = header[2];
  const std::size_t per_piece = std::max<std::size_t>(REPLY_PIECE_BYTES / row_bytes, 1);
  RawReplyBuffer pieces[2];
  std::future<Status> handing;  // the previous piece
  for (std::size_t first = 0, turn = 0; first < rows; first += per_piece, turn ^= 1) {
    const std::size_t n = std::min(per_piece, rows - first);
    if (pieces[turn].empty()) pieces[turn] = scratch_plane<std::uint8_t>(std::min(per_piece, rows) * row_bytes);
    const std::span<std::uint8_t> piece = std::span<std::uint8_t>(pieces[turn]).first(n * row_bytes);
    downscale_into(picture, max_edge, piece, first);
    if (handing.valid())
      if (auto ok = handing.get(); !ok) return ok;
    const std::uint64_t at = RAW_REPLY_HEADER + std::uint64_t{first} * row_bytes;
    handing = std::async(std::launch::async, [&sink, piece, at] { return sink(at, piece); });
  }
  if (handing.valid())
    if (auto ok = handing.get(); !ok) return ok;
  return send_header(picture, max_edge, sink);
}

}  // namespace

Status stream_raw_reply(const std::string& path, std::uint64_t max_edge, const ReplyPieceSink& sink) {
  if (max_edge != 0) {
    auto source = reply_source(path);
    if (!source) return std::move(source).take_error();
    if (!source->picture) return sink(0, source->preview);
    return stream_picture(*source->picture, max_edge, sink);
  }
  if (const auto stamp = current_stamp(path))
    if (const SharedRaw hit = cached_picture(path, *stamp)) return stream_picture(*hit, 0, sink);
  auto file = read_raw_file(path);
  if (!file) return std::move(file).take_error();
  // Full size: each band of rows goes out as the workers finish it, packed
  // as the reply's pixels at their place behind the header.
  std::atomic<bool> handed_out{false};
  const HalfRowSink rows = [&](std::size_t first_row, std::size_t count, std::size_t width,
                               std::span<const std::uint16_t> halves) {
    handed_out.store(true, std::memory_order_relaxed);
    RawReplyBuffer packed = scratch_plane<std::uint8_t>(count * width * 8);
    pack_rgba(halves.data(), count * width, packed.data());
    return sink(RAW_REPLY_HEADER + std::uint64_t{first_row} * width * 8, packed);
  };
  auto decoded = decode_sensor_uncached(file->bytes, &rows);
  if (!decoded) {
    // A failure once rows have gone out is the sink's, never the file's.
    if (handed_out.load()) return std::move(decoded).take_error();
    auto preview = preview_reply(file->bytes, decoded.error());
    if (!preview) return std::move(preview).take_error();
    return sink(0, *preview);
  }
  if (!decoded->handed_out) return stream_picture(*decoded, 0, sink);
  return send_header(*decoded, 0, sink);
}

}  // namespace qm::raw

namespace qm::cmd {

Result<UnfilledBytes> load_raw(const std::string& path, std::uint32_t max_edge) {
  // An unexpected failure of a decoding stage ends this request, never the process.
  try {
    return raw::load_raw_reply_unfilled(path, max_edge);
  } catch (const std::exception& e) {
    return fail(std::string("task load_raw failed: ") + e.what());
  } catch (...) {
    return fail("task load_raw failed");
  }
}

}  // namespace qm::cmd
