/*
 * Turns files and folders into a JSON list of photos with their file and camera details. Folders
 * are read by walk, which passes each name to visit, and visit calls walk again for subfolders; a
 * file given directly is handled by scan_blocking. Both routes test the extension before
 * scan_entry gathers the details, from EXIF first and then, where a size is lacking, from the
 * image header. One Walk is shared down the recursion and carries the output list and the folders
 * now being walked.
 */
#include "image/scan.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <set>
#include <utility>

#include "base/utf8_text.h"
#include "command/commands.h"
#include "image/open_image.h"
#include "raw/preview.h"

namespace qm::image {

namespace {

using FolderId = std::pair<dev_t, ino_t>;

struct Walk {
  std::vector<Json>& files;
  std::set<FolderId> on_walk;  // folders between the start and here
};

std::string join_path(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

// Last component and the rest, as a path's components see them: trailing
// separators and "." components do not count as a last component.
std::optional<std::pair<std::string, std::string>> split_name(const std::string& path) {
  std::string p = path;
  // Removing one ending can bare another, hence the loop: "a/b/./" loses its slash, then "/.", and
  // leaves "a/b".
  for (;;) {
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    if (p.size() >= 2 && p.compare(p.size() - 2, 2, "/.") == 0) {
      p.resize(p.size() - 2);
      continue;
    }
    break;
  }
  if (p.empty() || p == "/" || p == "." || p == "..") return std::nullopt;
  const std::size_t slash = p.find_last_of('/');
  std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
  if (name == "..") return std::nullopt;
  // A slash at index 0 means the root, so "/x.jpg" gives the folder "/"; substr(0, 0) would give
  // an empty one.
  std::string folder = slash == std::string::npos ? "" : (slash == 0 ? "/" : p.substr(0, slash));
  return std::make_pair(name, folder);
}

Json float_json(float v) {
  // The shortest decimal that reads back as the same f32, carried in a
  // double whose own shortest form is that same decimal.
  char buf[64];
  // Widening the f32 2.8 straight to double would show about 2.79999995; reading back the text
  // "2.8" does not.
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  *res.ptr = '\0';
  return Json(std::strtod(buf, nullptr));
}

void walk(Walk& w, const std::string& folder, bool recursive);

// One path met during a walk or given directly.
void visit(Walk& w, const std::string& path, bool recursive, bool in_walk) {
  struct stat st;
  // stat follows links, so a linked folder is walked like a real one. Device and inode then tell
  // whether two paths lead to the same folder.
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    if (in_walk && !recursive) return;
    const FolderId id{st.st_dev, st.st_ino};
    if (w.on_walk.count(id)) return;  // a link back into the walk
    w.on_walk.insert(id);
    walk(w, path, in_walk ? true : recursive);
    // The folder is taken off again on the way up, so only loops are cut. One reached by two
    // separate paths is listed under both.
    w.on_walk.erase(id);
    return;
  }
  if (!is_photo_path(path)) return;
  if (auto entry = scan_entry(path)) w.files.push_back(std::move(*entry));
}

void walk(Walk& w, const std::string& folder, bool recursive) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  // All names are collected and the handle closed before going deeper, so a deep tree does not
  // keep one open handle per level.
  std::vector<std::string> names;
  while (dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    names.push_back(name);
  }
  ::closedir(dir);
  // Byte order of the names is path order here: every path shares the folder.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) visit(w, join_path(folder, name), recursive, true);
}

}  // namespace

std::string lower_extension(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "..") return {};
  const std::size_t dot = name.find_last_of('.');
  // A dot at the very start marks a hidden name, not an extension: ".jpg" has none, while
  // "._a.jpg" has "jpg".
  if (dot == std::string_view::npos || dot == 0) return {};
  std::string ext(name.substr(dot + 1));
  // lossy_utf8 alters invalid text, so a difference means the extension is not valid UTF-8 and
  // counts as none.
  if (lossy_utf8(ext) != ext) return {};
  for (char& c : ext) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return ext;
}

bool is_photo_path(std::string_view path) {
  static const char* kPhotos[] = {"jpg", "jpeg", "png", "tif", "tiff", "webp", "bmp"};
  const std::string ext = lower_extension(path);
  for (const char* p : kPhotos) {
    if (ext == p) return true;
  }
  return raw::is_raw_path(path);
}

std::optional<std::string> exif_text(const ExifData& exif, std::uint16_t tag, ExifDir dir) {
  const ExifField* f = exif.field(tag, dir);
  if (!f) return std::nullopt;
  std::string text = exif_display(*f);
  const std::size_t first = text.find_first_not_of('"');
  // Text that is empty or made only of quotes counts as absent. Quotes inside the text are kept.
  if (first == std::string::npos) return std::nullopt;
  const std::size_t last = text.find_last_not_of('"');
  return text.substr(first, last - first + 1);
}

std::optional<Json> scan_entry(const std::string& path) {
  // Only a regular file is a photo: a pipe or a device named like one would
  // hold up or never end every later read of it.
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  const auto split = split_name(path);
  if (!split) return std::nullopt;
  const bool raw = raw::is_raw_path(path);
  std::optional<std::string> camera, lens, shutter, taken;
  std::optional<std::uint32_t> iso, width, height;
  std::optional<float> aperture, focal;
  // When no EXIF can be read this value stands: ordinary photos still get their size from the
  // header, RAW files do not.
  bool need_header = !raw;
  if (const auto exif = read_exif(path)) {
    const auto make = exif_text(*exif, exif_tag::kMake, ExifDir::Tiff);
    const auto model = exif_text(*exif, exif_tag::kModel, ExifDir::Tiff);
    if (make && model) {
      std::string lm = *model, lk = *make;
      for (std::string* s : {&lm, &lk})
        for (char& c : *s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      // A model that already starts with the make, ignoring case, is used alone: "Canon" and
      // "Canon EOS R5" give "Canon EOS R5". "NIKON CORPORATION" does not begin "NIKON Z 6", so
      // those two are joined.
      camera = lm.rfind(lk, 0) == 0 ? *model : *make + " " + *model;
    } else {
      camera = make ? make : model;
    }
    lens = exif_text(*exif, exif_tag::kLensModel, ExifDir::Exif);
    if (const ExifField* f = exif->field(exif_tag::kIsoSpeed, ExifDir::Exif)) iso = exif_first_uint(*f);
    if (const ExifField* f = exif->field(exif_tag::kExposureTime, ExifDir::Exif)) shutter = exif_display(*f);
    if (const ExifField* f = exif->field(exif_tag::kFNumber, ExifDir::Exif)) aperture = exif_first_rational(*f);
    if (const ExifField* f = exif->field(exif_tag::kFocalLength, ExifDir::Exif)) focal = exif_first_rational(*f);
    taken = exif_text(*exif, exif_tag::kDateTimeOriginal, ExifDir::Exif);
    if (const ExifField* f = exif->field(exif_tag::kPixelXDimension, ExifDir::Exif)) width = exif_first_uint(*f);
    if (const ExifField* f = exif->field(exif_tag::kPixelYDimension, ExifDir::Exif)) height = exif_first_uint(*f);
    if (raw) {
      width.reset();
      height.reset();
    }
    // Only a missing width sends an ordinary photo to its header. A header that can be read then
    // replaces both sides, so they come from one source.
    need_header = !raw && !width;
  }
  if (need_header) {
    if (auto header = image_header_by_extension(path)) {
      width = header->width;
      height = header->height;
    }
  }
  // Absent values become JSON null, so every entry has the same keys.
  auto opt = [](const auto& v) { return v ? Json(*v) : Json(nullptr); };
  Json e = Json::object();
  // JSON text must be UTF-8 but file names may hold any bytes, so the path and its parts are
  // converted before they are stored.
  e["path"] = lossy_utf8(path);
  e["name"] = lossy_utf8(split->first);
  e["folder"] = lossy_utf8(split->second);
  e["size"] = static_cast<std::uint64_t>(st.st_size);
  // Whole seconds since 1970, rounded down; 0 for anything earlier.
  e["modified"] = st.st_mtim.tv_sec < 0 ? std::uint64_t{0} : static_cast<std::uint64_t>(st.st_mtim.tv_sec);
  e["camera"] = opt(camera);
  e["lens"] = opt(lens);
  e["iso"] = opt(iso);
  e["shutter"] = opt(shutter);
  e["aperture"] = aperture ? float_json(*aperture) : Json(nullptr);
  e["focal"] = focal ? float_json(*focal) : Json(nullptr);
  e["taken"] = opt(taken);
  e["width"] = opt(width);
  e["height"] = opt(height);
  e["raw"] = raw;
  return e;
}

void walk_dir(const std::string& folder, bool recursive, std::vector<Json>& files) {
  Walk w{files, {}};
  struct stat st;
  // The start folder goes on the walk first; otherwise a link back to it would be walked once
  // more.
  if (::stat(folder.c_str(), &st) == 0) w.on_walk.insert({st.st_dev, st.st_ino});
  walk(w, folder, recursive);
}

Json scan_blocking(const std::vector<std::string>& paths, bool recursive) {
  std::vector<Json> files;
  // Results follow the order of the given paths, without removing duplicates. A missing path with
  // a photo extension gets as far as scan_entry, whose own stat fails, and adds nothing.
  for (const std::string& path : paths) {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      walk_dir(path, recursive, files);
      continue;
    }
    if (!is_photo_path(path)) continue;
    if (auto entry = scan_entry(path)) files.push_back(std::move(*entry));
  }
  Json result = Json::object();
  result["files"] = Json(std::move(files));
  result["rawSkipped"] = 0;
  return result;
}

}  // namespace qm::image

namespace qm::cmd {
Result<Json> scan(const std::vector<std::string>& paths, bool recursive) {
  return image::scan_blocking(paths, recursive);
}
}  // namespace qm::cmd
