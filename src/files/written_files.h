#pragma once
// Files written for the user never replace anything that exists: each one is
// claimed under the first free numbered variant of the name asked for.
#include <filesystem>
#include <functional>
#include <string>

#include "base/bytes.h"
#include "base/result.h"

namespace qm {

inline constexpr unsigned kFirstVariant = 2;
inline constexpr unsigned kLastVariant = 99999;

// "{stem}-{n}.{ext}" (or "{stem}-{n}" without an extension) in the path's
// folder. The name splits at its last "."; a leading dot belongs to the stem.
// A stem that is not valid UTF-8, or a path without a file name, gives "export";
// an extension that is not valid UTF-8 is dropped.
std::filesystem::path numbered_variant(const std::filesystem::path& path, unsigned n);

// True when the file system reports any entry at the path; a symbolic link
// counts itself and is not followed. An error while asking counts as free.
bool is_taken(const std::filesystem::path& path);

// The path itself when free, else its first free numbered variant. Creates
// nothing. Fails when the path and all its variants are taken.
Result<std::filesystem::path> unique_output_path(const std::filesystem::path& path);

// Fills the temporary file at the given path (it exists, empty) with the
// whole content; answers the writer's own message on failure.
using ContentWriter = std::function<Status(const std::filesystem::path& temp)>;

// Writes a new file at `path` or, when that is taken, at its first free
// numbered variant, and answers the path used. The content is written to a
// temporary file in the same folder and flushed to disk, then moved to the
// name without replacing anything; a name taken meanwhile moves on to the
// next number. A failure leaves no file behind and answers the writer's
// message or the system's error text. The folder must exist.
Result<std::filesystem::path> write_new_file(const std::filesystem::path& path,
                                             const ContentWriter& write);
Result<std::filesystem::path> write_new_file(const std::filesystem::path& path, ByteSpan bytes);

// Creates the folder that will hold `path`, with every missing ancestor;
// nothing when the path has no folder part. Fails with the system's error text.
Status create_parent_folders(const std::filesystem::path& path);

// A path as the front end sees it: UTF-8, each invalid part replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

// The first three bytes of every four, in order: alpha is dropped, not
// blended; a trailing group shorter than four bytes is ignored.
Bytes rgba_to_rgb(ByteSpan rgba);

}  // namespace qm
