/*
 * Carries out the commands that write raw bytes to disk. Header values are read one at a time with
 * an early return, take_upload then supplies the bytes, and a function from the file modules
 * stores them. Because the payload is taken last, a header failure leaves a pending upload
 * available for another try. The three write commands answer the path their writer returned;
 * matte_put answers null.
 */
#include "app/byte_commands.h"

#include <utility>

#include "command/headers.h"
#include "files/matte_files.h"
#include "files/user_files.h"
#include "files/written_files.h"
#include "meta/export.h"

namespace qm::cmd {

Result<Json> write_file(Request& request, Uploads& uploads) {
  auto path = read_header_value(request, "x-path");
  if (!path) return std::move(path).take_error();
  auto bytes = take_upload(request, uploads);
  if (!bytes) return std::move(bytes).take_error();
  auto target = save_bytes_file(*path, *bytes);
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
  // The byte count is not compared with the width and height here; the numbers go on as the
  // headers gave them.
  auto target = save_rgba_picture(*path, *width, *height, *bytes);
  if (!target) return std::move(target).take_error();
  return Json(path_text(*target));
}

Result<Json> write_export(Request& request, Uploads& uploads) {
  ExportJob job;
  // The list order is the order of errors: with x-format and x-meta both missing, x-format is the
  // one reported.
  for (auto [name, text] : {std::pair{"x-path", &job.path}, {"x-format", &job.format},
                            {"x-kind", &job.kind}, {"x-meta", &job.meta}}) {
    auto value = read_header_value(request, name);
    if (!value) return std::move(value).take_error();
    *text = std::move(*value);
  }
  auto width = read_header_u32(request, "x-width");
  if (!width) return std::move(width).take_error();
  auto height = read_header_u32(request, "x-height");
  if (!height) return std::move(height).take_error();
  job.width = *width;
  job.height = *height;
  // Optional: when the value cannot be read, job.source keeps its default and no error is raised.
  if (auto source = read_header_value(request, "x-source")) job.source = std::move(*source);
  // Presence is tested first, so an absent header keeps the job's default quality while a
  // malformed one is an error. 100 passes and 101 does not.
  if (find_header(request, "x-quality")) {
    auto quality = read_header_u32(request, "x-quality");
    if (!quality || *quality > 100) return fail("bad quality");
    job.quality = *quality;
  }
  auto body = take_upload(request, uploads);
  if (!body) return std::move(body).take_error();
  // The body is moved into the writer and must not be used after this call.
  auto written = write_export_file(job, std::move(*body));
  if (!written) return std::move(written).take_error();
  return Json(path_text(*written));
}

Result<Json> matte_put(Request& request, Uploads& uploads) {
  auto key = read_header_value(request, "x-key");
  if (!key) return std::move(key).take_error();
  // The key is judged before the payload is taken: a bad key leaves a
  // pending upload where it was.
  auto file = matte_path(*key);
  if (!file) return std::move(file).take_error();
  auto bytes = take_upload(request, uploads);
  if (!bytes) return std::move(bytes).take_error();
  if (auto stored = store_matte(*file, *bytes); !stored) return std::move(stored).take_error();
  return Json(nullptr);
}

}  // namespace qm::cmd
