#include "image/thumbnail.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <system_error>

#include "base/file_io.h"
#include "base/folders.h"
#include "base/unique_fd.h"
#include "command/commands.h"
#include "image/orientation.h"
#include "image/open_image.h"
#include "image/thumbnail_key.h"
#include "pixels/jpeg_encoder.h"
#include "pixels/resample_area.h"
#include "raw/preview.h"
#if __has_include("raw/raw_thumbnail.h")
#include "raw/raw_thumbnail.h"
#define QM_HAVE_RAW_THUMBNAIL 1
#endif

namespace qm::image {

namespace fs = std::filesystem;

namespace {

// The RGB picture of a RAW file, already fitted to size.
struct Rgb {
  std::uint32_t width = 0, height = 0;
  Bytes pixels;
};

Result<Rgb> raw_picture(const std::string& path, std::uint32_t size) {
  // A RAW thumbnail fills the square on its long side, so a size the
  // encoder cannot write is refused before anything is decoded.
  if (size > pixels::kJpegMaxSide) return fail(*pixels::jpeg_size_error(size, size));
  // Its shape is unknown until decoded: a square is the largest it can be.
  if (!fits_budget(size, size, 3 + 4 * 3, 1)) return fail(budget_message());
#ifdef QM_HAVE_RAW_THUMBNAIL
  auto picture = raw::raw_thumbnail(path, size);
  if (!picture) return std::move(picture).take_error();
  return Rgb{picture->width, picture->height, std::move(picture->pixels)};
#else
  (void)path;
  return fail("RAW thumbnails are not built into this version.");
#endif
}

// Bytes per pixel of the smallest layout each format decodes to in full
// (JPEG is streamed into the resampler, so none of its picture is held).
std::uint64_t least_decoded_pixel_bytes(ImageFormat format) {
  switch (format) {
    case ImageFormat::Jpeg: return 0;
    case ImageFormat::Bmp:
    case ImageFormat::WebP: return 3;
    default: return 1;  // grey 8-bit PNG and TIFF
  }
}

// An upper bound of what the area resampler allocates for w x h to nw x nh:
// per-source-row target lists and weights, per-output-column spans, and the
// float accumulator of the whole result. It grows with the source's sides,
// so a header declaring a picture a hundred million rows tall is refused on
// this alone.
std::uint64_t resampler_bytes(std::uint64_t w, std::uint64_t h, std::uint64_t channels, std::uint64_t nw,
                              std::uint64_t nh) {
  return 128 * (w + h) + 160 * (nw + nh) + 4 * channels * nw * (nh + 1);
}

// What a thumbnail of the probed picture holds at most, checked against the
// decode budget before anything is allocated: the picture as decoded (its
// decoder checks its exact layout again) and the resampler beside it.
bool thumbnail_fits_budget(ImageFormat format, std::uint32_t sw, std::uint32_t sh, std::uint32_t tw,
                           std::uint32_t th) {
  const std::uint64_t per_pixel = least_decoded_pixel_bytes(format);
  if (per_pixel && !fits_budget(sw, sh, per_pixel, 1)) return false;
  const std::uint64_t picture = per_pixel * sw * sh;
  return picture + resampler_bytes(sw, sh, 3, tw, th) <= kDecodeBudget;
}

// Ordinary images are reduced while they are decoded: JPEG rows go straight
// from the decoder into the resampler, other formats row by row from their
// decoded picture. Resampling happens in the stored orientation (to the
// fitted size turned back) and the small result is turned upright, which
// gives the same picture as turning first at a fraction of the memory.
Result<Rgb> image_picture(const std::string& path, std::uint32_t size) {
  auto input = open_input(path);
  if (!input) return std::move(input).take_error();
  auto probe = probe_input(*input);
  if (!probe) return std::move(probe).take_error();
  // The fitted size is known from the header: a size the encoder cannot
  // write, or one whose pixels would not fit the decode budget, is refused
  // before any pixel is decoded.
  const auto [nw, nh] = pixels::fit_inside(probe->width, probe->height, size);
  if (auto error = pixels::jpeg_size_error(nw, nh)) return fail(*error);
  if (!fits_budget(nw, nh, 3 + 4 * 3, 1)) return fail(budget_message());
  const bool turned = probe->orientation >= 5 && probe->orientation <= 8;
  const std::uint32_t sw = turned ? probe->height : probe->width;  // stored size
  const std::uint32_t sh = turned ? probe->width : probe->height;
  const std::uint32_t tw = turned ? nh : nw;  // fitted, stored orientation
  const std::uint32_t th = turned ? nw : nh;
  if (!thumbnail_fits_budget(probe->format, sw, sh, tw, th)) return fail(budget_message());
  pixels::AreaResampler resampler(sw, sh, 3, tw, th);
  if (probe->format == ImageFormat::Jpeg) {
    QM_TRY(decode_jpeg_rgb_rows(input->bytes, [&](const std::uint8_t* row) { resampler.push_row(row); }));
  } else {
    auto picture = decode_stored(*input);
    if (!picture) return std::move(picture).take_error();
    input->bytes.clear();
    input->bytes.shrink_to_fit();
    Picture row_pic;  // one row of the picture at a time
    row_pic.width = sw;
    row_pic.height = 1;
    row_pic.channels = picture->channels;
    row_pic.kind = picture->kind;
    Bytes rgb_row(std::size_t(sw) * 3);
    const std::size_t row_bytes = std::size_t(sw) * picture->pixel_bytes();
    for (std::uint32_t y = 0; y < sh; ++y) {
      row_pic.data.assign(picture->data.begin() + y * row_bytes, picture->data.begin() + (y + 1) * row_bytes);
      convert_to8(row_pic, 3, rgb_row.data());
      resampler.push_row(rgb_row.data());
    }
  }
  Picture small;
  small.width = tw;
  small.height = th;
  small.channels = 3;
  small.data = resampler.finish();
  apply_orientation(small, probe->orientation);
  return Rgb{small.width, small.height, std::move(small.data)};
}

// Written beside its final name and moved into place, so that a reader
// never sees half a file. Failures are ignored: the cache is optional.
void store(const fs::path& file, const Bytes& bytes) {
  static std::atomic<std::uint64_t> counter{0};
  fs::path tmp = file;
  tmp += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
  UniqueFd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
  if (!fd) return;
  bool ok = static_cast<bool>(write_all(fd.get(), bytes));
  if (fd.close() != 0) ok = false;
  if (!ok || ::rename(tmp.c_str(), file.c_str()) != 0) ::unlink(tmp.c_str());
}

}  // namespace

fs::path thumbnail_cache_file(const fs::path& cache_root, std::uint64_t key) {
  return cache_root / "thumbs" / (key_hex(key) + ".jpg");
}

Result<Bytes> make_thumbnail(const std::string& path, std::uint32_t size) {
  auto picture = raw::is_raw_path(path) ? raw_picture(path, size) : image_picture(path, size);
  if (!picture) return std::move(picture).take_error();
  return pixels::encode_thumbnail_jpeg(picture->pixels, picture->width, picture->height);
}

Result<Bytes> thumbnail_blocking(const std::string& path, std::uint32_t size, const fs::path& cache_root) {
  std::optional<fs::path> cache;
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && !cache_root.empty()) {
    const std::uint64_t key = thumbnail_key(path, static_cast<std::uint64_t>(st.st_size),
                                            filetime_from_unix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec), size);
    std::error_code ec;
    fs::create_directories(cache_root / "thumbs", ec);
    if (!ec) cache = thumbnail_cache_file(cache_root, key);
  }
  if (cache) {
    // A hit is answered as stored; its content is not examined.
    if (auto hit = read_whole_file(cache->string())) return std::move(*hit);
  }
  auto jpeg = make_thumbnail(path, size);
  if (!jpeg) return jpeg;
  if (cache) store(*cache, *jpeg);
  return jpeg;
}

}  // namespace qm::image

namespace qm::cmd {
Result<Bytes> thumbnail(const std::string& path, std::uint32_t size) {
  return image::thumbnail_blocking(path, size, app_cache_dir());
}
}  // namespace qm::cmd
