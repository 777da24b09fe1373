#include "image/open_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/os_error.h"
#include "command/commands.h"
#include "image/orientation.h"

namespace qm::image {

namespace {

// No picture within the decode budget is stored in a file this large.
constexpr std::uint64_t kMaxEncodedFile = 2 * kDecodeBudget;

struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Reads up to `limit` bytes from the start (the whole file when limit is 0).
Result<Bytes> read_file(const std::string& path, std::uint64_t limit) {
  Fd f{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
  if (f.fd < 0) return fail(last_os_error());
  struct stat st;
  if (::fstat(f.fd, &st) != 0) return fail(last_os_error());
  if (S_ISDIR(st.st_mode)) return fail(os_error_text(EISDIR));
  std::uint64_t want = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
  if (limit && want > limit) want = limit;
  // A file larger than any picture the budget admits is read in full only
  // as far as the decoder could use it; its decode fails on the budget.
  Bytes out;
  out.resize(static_cast<std::size_t>(want));
  std::size_t got = 0;
  while (got < out.size()) {
    const ssize_t n = ::read(f.fd, out.data() + got, out.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(last_os_error());
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  out.resize(got);
  return out;
}

}  // namespace

Result<Bytes> read_whole_file(const std::string& path) { return read_file(path, 0); }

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
  oriented_size(probe.orientation, probe.width, probe.height);
  return probe;
}

Result<Picture> decode_probed(ByteSpan file, const ImageProbe& probe) {
  auto picture = decode_image(probe.format, file);
  if (!picture) return picture;
  apply_orientation(*picture, probe.orientation);
  return picture;
}

ImageInput::ImageInput(ImageInput&& other) noexcept
    : format(other.format), path(std::move(other.path)), fd(other.fd), bytes(std::move(other.bytes)) {
  other.fd = -1;
}

ImageInput& ImageInput::operator=(ImageInput&& other) noexcept {
  if (this != &other) {
    if (fd >= 0) ::close(fd);
    format = other.format;
    path = std::move(other.path);
    fd = other.fd;
    bytes = std::move(other.bytes);
    other.fd = -1;
  }
  return *this;
}

ImageInput::~ImageInput() {
  if (fd >= 0) ::close(fd);
}

Result<ImageInput> open_input(const std::string& path) {
  ImageInput in;
  in.path = path;
  in.fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (in.fd < 0) return fail(last_os_error());
  struct stat st;
  if (::fstat(in.fd, &st) != 0) return fail(last_os_error());
  if (S_ISDIR(st.st_mode)) return fail(os_error_text(EISDIR));
  std::uint8_t head[16];
  ssize_t got;
  do {
    got = ::pread(in.fd, head, sizeof head, 0);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return fail(last_os_error());
  auto format = format_from_signature(ByteSpan(head, static_cast<std::size_t>(got)));
  if (!format) format = format_from_extension(path);
  if (!format) return fail(unknown_format_message());
  if (!has_decoder(*format)) return fail(unsupported_format_message(*format));
  in.format = *format;
  if (in.format == ImageFormat::Tiff) return in;
  if (S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) > kMaxEncodedFile) return fail(budget_message());
  auto bytes = read_file(path, kMaxEncodedFile + 1);
  if (!bytes) return std::move(bytes).take_error();
  if (bytes->size() > kMaxEncodedFile) return fail(budget_message());
  in.bytes = std::move(*bytes);
  ::close(in.fd);
  in.fd = -1;
  return in;
}

Result<ImageProbe> probe_input(const ImageInput& in) {
  if (in.fd < 0) return probe_image(in.bytes, in.path);
  ImageProbe probe;
  probe.format = in.format;
  auto header = tiff_header_file(in.fd);
  if (!header) return std::move(header).take_error();
  probe.orientation = recorded_orientation_file(in.path);
  probe.width = header->width;
  probe.height = header->height;
  oriented_size(probe.orientation, probe.width, probe.height);
  return probe;
}

Result<Picture> decode_stored(const ImageInput& in) {
  if (in.fd >= 0) return decode_tiff_file(in.fd);
  return decode_image(in.format, in.bytes);
}

Result<Picture> decode_input(const ImageInput& in, const ImageProbe& probe) {
  auto picture = decode_stored(in);
  if (!picture) return picture;
  apply_orientation(*picture, probe.orientation);
  return picture;
}

Result<Picture> open_image(const std::string& path) {
  auto input = open_input(path);
  if (!input) return std::move(input).take_error();
  auto probe = probe_input(*input);
  if (!probe) return std::move(probe).take_error();
  return decode_input(*input, *probe);
}

Result<ImageHeader> image_header_by_extension(const std::string& path) {
  const auto format = format_from_extension(path);
  if (!format) return fail(unknown_format_message());
  if (!has_decoder(*format)) return fail(unsupported_format_message(*format));
  if (*format == ImageFormat::Tiff) {
    Fd f{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
    if (f.fd < 0) return fail(last_os_error());
    return tiff_header_file(f.fd);
  }
  constexpr std::uint64_t kFirst = 256 * 1024;
  auto head = read_file(path, kFirst);
  if (!head) return std::move(head).take_error();
  auto header = read_image_header(*format, *head);
  if (header || head->size() < kFirst) return header;
  auto whole = read_file(path, kMaxEncodedFile);
  if (!whole) return std::move(whole).take_error();
  return read_image_header(*format, *whole);
}

Result<Bytes> load_pixels_blocking(const std::string& path) {
  auto picture = open_image(path);
  if (!picture) return std::move(picture).take_error();
  const Picture& p = *picture;
  const std::size_t n = std::size_t(p.width) * p.height;
  Bytes reply(8 + n * 4);
  for (int i = 0; i < 4; ++i) {
    reply[i] = static_cast<std::uint8_t>(p.width >> (8 * i));
    reply[4 + i] = static_cast<std::uint8_t>(p.height >> (8 * i));
  }
  convert_to8(p, 4, reply.data() + 8);
  return reply;
}

}  // namespace qm::image

namespace qm::cmd {
Result<Bytes> load_pixels(const std::string& path) { return image::load_pixels_blocking(path); }
}  // namespace qm::cmd
