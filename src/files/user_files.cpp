#include "files/user_files.h"

#include "files/rgb_image_writer.h"
#include "files/written_files.h"

namespace qm {

Result<std::filesystem::path> save_bytes_file(const std::filesystem::path& wanted, ByteSpan bytes) {
  if (auto made = create_parent_folders(wanted); !made) return std::move(made).take_error();
  return write_new_file(wanted, bytes);
}

Result<std::filesystem::path> save_rgba_picture(const std::filesystem::path& wanted, std::uint32_t width,
                                                std::uint32_t height, ByteSpan rgba) {
  // 4 × 2^32 × 2^32 does not fit in 64 bits; a product that overflows can
  // never equal a real payload size.
  unsigned __int128 expected = static_cast<unsigned __int128>(width) * height * 4;
  if (expected != rgba.size()) return fail("pixel size mismatch");
  const Bytes rgb = rgba_to_rgb(rgba);

  // The format is known from the name alone, so an unusable extension fails
  // before any folder is created.
  auto format = rgb_format_for(wanted);
  if (!format) return std::move(format).take_error();
  if (width == 0 || height == 0) return fail(kNoPixels);
  if (auto made = create_parent_folders(wanted); !made) return std::move(made).take_error();
  return write_new_file(wanted, [&](const std::filesystem::path& temp) {
    return save_rgb8(temp, *format, rgb, width, height);
  });
}

}  // namespace qm
