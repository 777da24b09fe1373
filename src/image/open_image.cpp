/*
 * Turns image files into upright pictures in three steps: open_input chooses the format and loads
 * the data, probe_input reads size and orientation, and decode_input decodes and turns. ImageInput
 * carries the state between them: an open fd means a TIFF read from disk, a closed one means the
 * whole file is in bytes. probe_image and decode_probed do the last two steps for a file already
 * in memory. Unsupported formats are refused before a codec runs.
 */
#include "image/open_image.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/file_io.h"
#include "base/os_error.h"
#include "command/commands.h"
#include "image/orientation.h"

namespace qm::image {

namespace {

// No picture within the decode budget is stored in a file this large.
constexpr std::uint64_t kMaxEncodedFile = 2 * kDecodeBudget;

// Reads up to `limit` bytes from the start (the whole file when limit is 0).
Result<Bytes> read_file(const std::string& path, std::uint64_t limit) {
  QM_TRY_ASSIGN(const OpenFile f, open_regular_file(path));
  std::uint64_t want = static_cast<std::uint64_t>(f.info.st_size);
  if (limit && want > limit) want = limit;
  // A file larger than any picture the budget admits is read in full only
  // as far as the decoder could use it; its decode fails on the budget.
  if (want == 0) return Bytes{};
  // want is at least 1 here, so want - 1 cannot wrap around.
  return read_to_end(f.fd.get(), want - 1, want);
}

}  // namespace

Result<ImageProbe> probe_image(ByteSpan file, const std::string& path) {
  ImageProbe probe;
  auto format = format_from_signature(file.first(std::min<std::size_t>(file.size(), 16)));
  if (!format) format = format_from_extension(path);
  if (!format) return fail(unknown_format_message());
  if (!has_decoder(*format)) return fail(unsupported_format_message(*format));
  probe.format = *format;
  auto header = read_image_header(*format, file);
  if (!header) return std::move(header).take_error();
  probe.orientation = recorded_orientation(file);
  probe.width = header->width;
  probe.height = header->height;
  // Comes last because it changes the stored size to the upright one in place: 64 x 32 with
  // orientation 6 becomes 32 x 64.
  oriented_size(probe.orientation, probe.width, probe.height);
  return probe;
}

Result<Picture> decode_probed(ByteSpan file, const ImageProbe& probe) {
  auto picture = decode_image(probe.format, file);
  if (!picture) return picture;
  apply_orientation(*picture, probe.orientation);
  return picture;
}

Result<ImageInput> open_input(const std::string& path) {
  ImageInput in;
  in.path = path;
  QM_TRY_ASSIGN(OpenFile opened, open_regular_file(path));
  in.fd = std::move(opened.fd);
  const struct stat& st = opened.info;
  std::uint8_t head[16];
  ssize_t got;
  do {
    // pread leaves the file position at the start, and a call interrupted by a signal is repeated.
    got = ::pread(in.fd.get(), head, sizeof head, 0);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return fail(last_os_error());
  // Only the bytes read are passed on; an empty file gives none and is judged by its extension.
  auto format = format_from_signature(ByteSpan(head, static_cast<std::size_t>(got)));
  if (!format) format = format_from_extension(path);
  if (!format) return fail(unknown_format_message());
  if (!has_decoder(*format)) return fail(unsupported_format_message(*format));
  in.format = *format;
  // The fd stays open and bytes stays empty, which later marks this input as a TIFF.
  if (in.format == ImageFormat::Tiff) return in;
  if (static_cast<std::uint64_t>(st.st_size) > kMaxEncodedFile) return fail(budget_message());
  // The limit is one byte above the maximum, so a file that grew after the size check is refused
  // below instead of being decoded cut off.
  auto bytes = read_file(path, kMaxEncodedFile + 1);
  if (!bytes) return std::move(bytes).take_error();
  if (bytes->size() > kMaxEncodedFile) return fail(budget_message());
  in.bytes = std::move(*bytes);
  // Closing the file makes probe_input and decode_stored use the bytes.
  in.fd.reset();
  return in;
}

Result<ImageProbe> probe_input(const ImageInput& in) {
  if (!in.fd) return probe_image(in.bytes, in.path);
  ImageProbe probe;
  probe.format = in.format;
  auto header = tiff_header_file(in.fd.get());
  if (!header) return std::move(header).take_error();
  probe.orientation = recorded_orientation_file(in.path);
  probe.width = header->width;
  probe.height = header->height;
  oriented_size(probe.orientation, probe.width, probe.height);
  return probe;
}

Result<Picture> decode_stored(const ImageInput& in) {
  if (in.fd) return decode_tiff_file(in.fd.get());
  return decode_image(in.format, in.bytes);
}

Result<Picture> decode_input(const ImageInput& in, const ImageProbe& probe) {
  auto picture = decode_stored(in);
  if (!picture) return picture;
  apply_orientation(*picture, probe.orientation);
  return picture;
}

Result<Picture> open_image(const std::string& path) {
  QM_TRY_ASSIGN(const ImageInput input, open_input(path));
  QM_TRY_ASSIGN(const ImageProbe probe, probe_input(input));
  return decode_input(input, probe);
}

Result<ImageHeader> image_header_by_extension(const std::string& path) {
  const auto format = format_from_extension(path);
  if (!format) return fail(unknown_format_message());
  if (!has_decoder(*format)) return fail(unsupported_format_message(*format));
  if (*format == ImageFormat::Tiff) {
    QM_TRY_ASSIGN(const OpenFile f, open_regular_file(path));
    return tiff_header_file(f.fd.get());
  }
  constexpr std::uint64_t kFirst = 256 * 1024;
  QM_TRY_ASSIGN(const Bytes head, read_file(path, kFirst));
  auto header = read_image_header(*format, head);
  // A failure is final when the file was shorter than 256 KiB, since all of it was seen. Otherwise
  // the header may lie beyond that, for instance after large metadata, and a longer read follows.
  if (header || head.size() < kFirst) return header;
  QM_TRY_ASSIGN(const Bytes whole, read_file(path, kMaxEncodedFile));
  return read_image_header(*format, whole);
}

Result<Bytes> load_pixels_blocking(const std::string& path) {
  QM_TRY_ASSIGN(const Picture p, open_image(path));
  const std::size_t n = std::size_t(p.width) * p.height;
  Bytes reply(8 + n * 4);
  for (int i = 0; i < 4; ++i) {
    // Shifts give little-endian order on any machine: a width of 300 becomes 44, 1, 0, 0.
    reply[i] = static_cast<std::uint8_t>(p.width >> (8 * i));
    reply[4 + i] = static_cast<std::uint8_t>(p.height >> (8 * i));
  }
  // The pixels start after the 8 bytes of width and height.
  convert_to8(p, 4, reply.data() + 8);
  return reply;
}

}  // namespace qm::image

namespace qm::cmd {
Result<Bytes> load_pixels(const std::string& path) { return image::load_pixels_blocking(path); }
}  // namespace qm::cmd
