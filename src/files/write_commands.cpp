// The write_file and write_tiff commands: bytes or pixels from the front end
// saved under a name that replaces nothing.
#include <cstdint>

#include "command/commands.h"
#include "command/headers.h"
#include "base/file_io.h"
#include "files/rgb_image_writer.h"
#include "files/written_files.h"

namespace qm::cmd {

Result<Json> write_file(Request& request, Uploads& uploads) {
  auto path = read_header_value(request, "x-path");
  if (!path) return std::move(path).take_error();
  auto bytes = take_upload(request, uploads);
  if (!bytes) return std::move(bytes).take_error();
  const std::filesystem::path target_wanted = *path;
  if (auto made = create_parent_folders(target_wanted); !made) return std::move(made).take_error();
  auto target = write_new_file(target_wanted, *bytes);
  if (!target) return std::move(target).take_error();
  return Json(path_text(*target));
}

Result<Json> write_tiff(Request& request, Uploads& uploads) {
  auto path = read_header_value(request, "x-path");
  if (!path) return std::move(path).take_error();
  auto width = read_header_u32(request, "x-width");
  if (!width) return std::move(width).take_error();
  auto height = read_header_u32(request, "x-height");
  if (!height) return std::move(height).take_error();
  auto bytes = take_upload(request, uploads);
  if (!bytes) return std::move(bytes).take_error();
  // 4 × 2^32 × 2^32 does not fit in 64 bits; a product that overflows can
  // never equal a real payload size.
  unsigned __int128 expected = static_cast<unsigned __int128>(*width) * *height * 4;
  if (expected != bytes->size()) return fail("pixel size mismatch");
  const Bytes rgb = rgba_to_rgb(*bytes);

  const std::filesystem::path target_wanted = *path;
  // The format is known from the name alone, so an unusable extension fails
  // before any folder is created.
  auto format = rgb_format_for(target_wanted);
  if (!format) return std::move(format).take_error();
  if (*width == 0 || *height == 0) return fail(kNoPixels);
  if (auto made = create_parent_folders(target_wanted); !made) return std::move(made).take_error();
  auto target = write_new_file(target_wanted, [&](const std::filesystem::path& temp) {
    return save_rgb8(temp, *format, rgb, *width, *height);
  });
  if (!target) return std::move(target).take_error();
  return Json(path_text(*target));
}

}  // namespace qm::cmd
