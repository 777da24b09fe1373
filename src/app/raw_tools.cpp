#include "app/raw_tools.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "base/os_error.h"
#include "base/file_io.h"
#include "base/result.h"
#include "base/unique_fd.h"
#include "files/temporary_files.h"
#include "pixels/jpeg_encoder.h"
#include "pixels/png_encoder.h"
#include "pixels/tiff_encoder.h"
#include "pixels/webp_encoder.h"
#include "raw/load.h"
#include "raw/raw_thumbnail.h"

namespace qm {
namespace {

using Clock = std::chrono::steady_clock;

std::string lower_extension(const std::string& path) {
  const auto slash = path.find_last_of('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {};
  std::string ext = name.substr(dot + 1);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return ext;
}

Result<Bytes> encode_png(const raw::Rgb8Image& p) {
  Bytes out;
  QM_TRY(pixels::encode_png({p.width, p.height, 8, p.pixels, {}}, [&out](const std::uint8_t* data, std::size_t n) {
    out.insert(out.end(), data, data + n);
    return true;
  }));
  return out;
}

// PPM: the simplest format a codec offers, handy for checking pixels.
Bytes encode_ppm(const raw::Rgb8Image& p) {
  const std::string head = "P6\n" + std::to_string(p.width) + " " + std::to_string(p.height) + "\n255\n";
  Bytes out(head.begin(), head.end());
  out.insert(out.end(), p.pixels.begin(), p.pixels.end());
  return out;
}

// Uncompressed 24-bit BMP, rows bottom-up and padded to 4 bytes.
Bytes encode_bmp(const raw::Rgb8Image& p) {
  const std::size_t row = (std::size_t{p.width} * 3 + 3) & ~std::size_t{3};
  const std::size_t size = 54 + row * p.height;
  Bytes out(size, 0);
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  out[0] = 'B';
  out[1] = 'M';
  put32(2, static_cast<std::uint32_t>(size));
  put32(10, 54);
  put32(14, 40);
  put32(18, p.width);
  put32(22, p.height);
  out[26] = 1;
  out[28] = 24;
  put32(34, static_cast<std::uint32_t>(row * p.height));
  for (std::uint32_t y = 0; y < p.height; ++y) {
    const std::uint8_t* src = p.pixels.data() + std::size_t{p.height - 1 - y} * p.width * 3;
    std::uint8_t* dst = out.data() + 54 + y * row;
    for (std::uint32_t x = 0; x < p.width; ++x) {
      dst[3 * x] = src[3 * x + 2];
      dst[3 * x + 1] = src[3 * x + 1];
      dst[3 * x + 2] = src[3 * x];
    }
  }
  return out;
}

// TIFF goes straight to the file: libtiff writes through its own handle.
// One strip holds the whole picture.
Status save_tiff(const raw::Rgb8Image& p, const std::string& path) {
  const auto failure = pixels::write_tiff(path, {p.width, p.height, p.pixels, p.height});
  if (!failure) return ok_status();
  if (!failure->opened) return fail(os_error_text(failure->os_error));
  return fail("could not write the TIFF image");
}

// Saves 8-bit RGB in the format the output path's extension names.
Status save_picture(const raw::Rgb8Image& p, const std::string& path) {
  const std::string ext = lower_extension(path);
  Result<Bytes> encoded = fail("");
  if (ext == "jpg" || ext == "jpeg") encoded = pixels::encode_jpeg(p.pixels, p.width, p.height, 75);  // the codec's default quality
  else if (ext == "png") encoded = encode_png(p);
  else if (ext == "ppm") encoded = encode_ppm(p);
  else if (ext == "bmp") encoded = encode_bmp(p);
  else if (ext == "webp") encoded = pixels::encode_webp_lossless(p.pixels, p.width, p.height);
  else if (ext == "tif" || ext == "tiff") return save_tiff(p, path);
  else if (ext.empty()) return fail("The image format could not be determined from the path \"" + path + "\"");
  else return fail("The file extension ." + ext + " was not recognized as an image format");
  if (!encoded) return std::move(encoded).take_error();
  return write_whole_file(path, *encoded, false);
}

// An optional "+", then decimal digits only, fitting 64 bits; else 0.
std::uint64_t parse_edge(const std::string& text) {
  std::size_t i = text.size() > 0 && text[0] == '+' ? 1 : 0;
  if (i == text.size()) return 0;
  std::uint64_t v = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return 0;
    const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    if (v > (UINT64_MAX - d) / 10) return 0;
    v = v * 10 + d;
  }
  return v;
}

std::uint32_t word(ByteSpan b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t(b[at + 3]) << 24);
}

int tool_failed(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  return 1;
}

unsigned long long elapsed_ms(Clock::time_point start) {
  return static_cast<unsigned long long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

int raw_thumb(const std::vector<std::string>& args, Clock::time_point start) {
  if (args.size() < 2) return tool_failed("missing input");
  if (args.size() < 3) return tool_failed("missing output");
  auto picture = raw::raw_thumbnail(args[1], 512);
  if (!picture) return tool_failed(picture.error());
  if (auto saved = save_picture(*picture, args[2]); !saved) return tool_failed(saved.error());
  std::printf("thumbnail %ux%u in %llu ms\n", picture->width, picture->height, elapsed_ms(start));
  return 0;
}

// The temporary output a SIGINT or SIGTERM removes before the process ends
// as the signal asks; kept where the handler can reach it without taking a
// lock or allocating.
char interrupted_output[PATH_MAX];
volatile sig_atomic_t output_in_progress = 0;

extern "C" void remove_output_and_end(int signal) {
  if (output_in_progress) ::unlink(interrupted_output);
  ::raise(signal);  // the handler was reset: the signal ends the process once it returns
}

void remove_output_on_interrupt() {
  for (const int signal : {SIGINT, SIGTERM}) {
    struct sigaction now {};
    if (::sigaction(signal, nullptr, &now) != 0 || now.sa_handler == SIG_IGN) continue;  // left ignored
    struct sigaction removing {};
    removing.sa_handler = remove_output_and_end;
    removing.sa_flags = SA_RESETHAND;
    sigemptyset(&removing.sa_mask);
    ::sigaction(signal, &removing, nullptr);
  }
}

// The dump's output, written piece by piece at each piece's place, from
// several threads at once, and set up when the first piece arrives (a file
// that cannot be decoded leaves nothing behind). A file, or a name where
// nothing is yet, is written under a temporary name beside it (beside the
// file a symbolic link names) and takes the name only once every byte is
// there: a failed or interrupted dump never leaves part of a picture under
// the name, nor cuts short a file that was there. Anything else (a pipe, a
// terminal, a device) is written as it is; what cannot be written out of
// order (a pipe, a terminal) gets the pieces gathered and written in order
// at the end.
class PieceFile {
 public:
  explicit PieceFile(std::string path) : path_(std::move(path)) {}
  PieceFile(const PieceFile&) = delete;
  PieceFile& operator=(const PieceFile&) = delete;
  ~PieceFile() {
    fd_.reset();
    temp_.reset();
    output_in_progress = 0;
  }

  Status write(std::uint64_t offset, ByteSpan piece) {
    int fd;
    {
      std::lock_guard guard(lock_);
      if (!fd_ && !temp_) QM_TRY(open());
      if (in_order_) {
        if (gathered_.size() < offset + piece.size()) gathered_.resize(offset + piece.size());
        std::copy(piece.begin(), piece.end(), gathered_.begin() + std::ptrdiff_t(offset));
        count(offset, piece.size());
        return ok_status();
      }
      fd = temp_ ? temp_->fd() : fd_.get();
    }
    for (std::size_t done = 0; done < piece.size();) {
      const ssize_t n = ::pwrite(fd, piece.data() + done, piece.size() - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return fail(last_os_error());
      if (n == 0) return fail("the output could not be written");
      done += static_cast<std::size_t>(n);
    }
    std::lock_guard guard(lock_);
    count(offset, piece.size());
    return ok_status();
  }

  // The pieces never overlap, so every byte is there when they add up to the end.
  Status finish() {
    if (written_ != end_) return fail("the output was not written in full");
    if (temp_) {
      // As before the dump wrote in place, the data is not forced to the disk.
      QM_TRY(temp_->replace(target_, false));
      output_in_progress = 0;
      return ok_status();
    }
    if (in_order_)
      if (auto ok = write_all(fd_.get(), gathered_); !ok) return ok;
    if (const int err = fd_.close(); err != 0) return fail(os_error_text(err));
    return ok_status();
  }

 private:
  Status open() {
    struct stat st {};
    if (::stat(path_.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
      if (S_ISDIR(st.st_mode)) return fail(os_error_text(EISDIR));
      fd_.reset(::open(path_.c_str(), O_WRONLY | O_CLOEXEC));
      if (!fd_) return fail(last_os_error());
      in_order_ = ::lseek(fd_.get(), 0, SEEK_CUR) < 0 && errno == ESPIPE;
      return ok_status();
    }
    QM_TRY_ASSIGN(target_, final_link_target(path_));
    // Noted before the file exists: a signal may come at any moment.
    const std::filesystem::path name = temporary_name(target_.parent_path());
    if (name.native().size() < sizeof interrupted_output) {
      std::memcpy(interrupted_output, name.c_str(), name.native().size() + 1);
      output_in_progress = 1;
    }
    QM_TRY_ASSIGN(TemporaryFile temp, TemporaryFile::create_at(name));
    temp_.emplace(std::move(temp));
    return ok_status();
  }

  void count(std::uint64_t offset, std::size_t n) {
    written_ += n;
    end_ = std::max<std::uint64_t>(end_, offset + n);
  }

  std::string path_;
  std::mutex lock_;
  std::optional<TemporaryFile> temp_;  // a file's content until it is whole
  std::filesystem::path target_;       // the name it then takes
  UniqueFd fd_;                        // anything else, written as it is
  bool in_order_ = false;
  Bytes gathered_;  // an in-order output's pieces, in place
  std::uint64_t written_ = 0, end_ = 0;
};

int raw_dump(const std::vector<std::string>& args, Clock::time_point start) {
  if (args.size() < 2) return tool_failed("missing input");
  if (args.size() < 3) return tool_failed("missing output");
  const std::uint64_t edge = args.size() >= 4 ? parse_edge(args[3]) : 0;
  // The reply goes out in pieces: the full-size pixels are never held whole.
  remove_output_on_interrupt();
  PieceFile output(args[2]);
  Bytes head;
  const Status streamed = raw::stream_raw_reply(args[1], edge, [&](std::uint64_t offset, ByteSpan piece) {
    if (offset == 0) head.assign(piece.begin(), piece.begin() + std::ptrdiff_t(std::min(piece.size(), raw::RAW_REPLY_HEADER)));
    return output.write(offset, piece);
  });
  if (!streamed) return tool_failed(streamed.error());
  if (head.size() < raw::RAW_REPLY_HEADER) return tool_failed("the output was not written in full");
  if (auto closed = output.finish(); !closed) return tool_failed(closed.error());
  const ByteSpan r = head;
  const float lens = std::bit_cast<float>(word(r, 24));
  std::string lens_text = lens > 0 ? ", lens data" : "";
  std::string frame_text;
  if (word(r, 52) != 0)
    frame_text = ", camera frame " + std::to_string(word(r, 52)) + "x" + std::to_string(word(r, 56)) + " at " +
                 std::to_string(word(r, 44)) + "," + std::to_string(word(r, 48));
  std::printf("%s %ux%u (full %ux%u, turn %u%s%s) in %llu ms\n", word(r, 0) == 1 ? "sensor" : "preview", word(r, 4),
              word(r, 8), word(r, 16), word(r, 20), word(r, 12), lens_text.c_str(), frame_text.c_str(),
              elapsed_ms(start));
  return 0;
}

}  // namespace

int run_raw_tool(const std::vector<std::string>& args) {
  const Clock::time_point start = Clock::now();
  // A failure the decoders do not turn into a message (a worker thread that
  // cannot start or that fails) ends the tool with status 101.
  try {
    if (!args.empty() && args[0] == "--raw-thumb") return raw_thumb(args, start);
    if (!args.empty() && args[0] == "--raw-dump") return raw_dump(args, start);
    return tool_failed("unknown RAW tool");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "the RAW tool failed unexpectedly: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "the RAW tool failed unexpectedly\n");
  }
  return 101;
}

}  // namespace qm
