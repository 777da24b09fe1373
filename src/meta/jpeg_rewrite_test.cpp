/*
 * Checks rewrite_jpeg_metadata on small JPEGs put together from named segments, comparing whole
 * outputs where possible. segment() and join() build both the inputs and the expected files, and
 * new_metadata() supplies the EXIF and ICC part that the rewrite should insert. The picture data
 * in kRest is never decoded, so it only has to come through unchanged. Later tests read single
 * bytes at computed offsets, because their blocks and profiles sit at the segment size limits.
 */
#include "meta/jpeg_rewrite.h"

#include <gtest/gtest.h>

#include <string>

#include "meta/icc_profile.h"
#include "meta/tiff_writer.h"

namespace qm {
namespace {

// The length field counts its own two bytes but not the marker: a 14-byte payload gives 00 10. The
// payload may hold at most 65,533 bytes before the field wraps.
Bytes segment(std::uint8_t code, const std::string& payload) {
  const std::size_t length = payload.size() + 2;
  Bytes out{0xFF, code, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

Bytes join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

const Bytes kSoi{0xFF, 0xD8};
// The explicit 14 matters here and below: built from the bare literal, the string would end at its
// first zero byte.
const Bytes kJfif = segment(0xE0, std::string("JFIF\0\1\1\0\0\1\0\1\0\0", 14));
const Bytes kJfif2 = segment(0xE0, std::string("JFIF\0\1\2\0\0\1\0\1\0\0", 14));
const Bytes kOldExif = segment(0xE1, std::string("Exif\0\0II*\0\x08\0\0\0\0\0", 16));
const Bytes kXmp = segment(0xE1, std::string("http://ns.adobe.com/xap/1.0/\0<x/>", 33));
const Bytes kOldIcc = segment(0xE2, std::string("ICC_PROFILE\0\1\1", 14) + std::string(40, 'p'));
const Bytes kComment = segment(0xFE, "made here");
// What follows the head: a quantisation table marker, some data, end of image.
const Bytes kRest{0xFF, 0xDB, 0x00, 0x04, 0x01, 0x02, 0xFF, 0xC0, 0x00, 0x02, 0xAA, 0xFF, 0xD9};

const std::vector<ExifField> kFields = {exif_short(274, ExifDir::Tiff, {1}),
                                        exif_undefined(36864, ExifDir::Exif, Bytes{'0', '2', '3', '2'})};

// The EXIF and ICC segments the rewrite must produce for kFields and the sRGB profile.
Bytes new_metadata() {
  // Uses the same writer as the rewrite, so these tests check where the block is placed and how it
  // is wrapped, not its contents.
  const Bytes block = *write_tiff_structure(kFields, std::nullopt);
  Bytes exif = segment(0xE1, std::string("Exif\0\0", 6) + std::string(block.begin(), block.end()));
  const Bytes profile = srgb_icc_profile();
  Bytes icc = segment(0xE2, std::string("ICC_PROFILE\0\1\1", 14) + std::string(profile.begin(), profile.end()));
  // Pins the profile size too: 2540 - 2 length bytes - 14 header bytes leaves 2524, so a single
  // chunk is enough.
  EXPECT_EQ((icc[2] << 8) | icc[3], 2540);
  return join({exif, icc});
}

TEST(JpegRewrite, SegmentsAreReplacedReorderedOrKept) {
  const Bytes meta = new_metadata();
  struct Case {
    const char* name;
    Bytes input, expected;
  } cases[] = {
      {"canvas JPEG", join({kSoi, kJfif, kRest}), join({kSoi, kJfif, meta, kRest})},
      {"old EXIF dropped, XMP kept after ICC", join({kSoi, kJfif, kOldExif, kXmp, kRest}),
       join({kSoi, kJfif, meta, kXmp, kRest})},
      {"JFIF moves to the front", join({kSoi, kOldExif, kJfif, kComment, kRest}),
       join({kSoi, kJfif, meta, kComment, kRest})},
      {"second JFIF stays among the kept", join({kSoi, kJfif, kComment, kJfif2, kRest}),
       join({kSoi, kJfif, meta, kComment, kJfif2, kRest})},
      {"old profile dropped", join({kSoi, kJfif, kOldIcc, kRest}), join({kSoi, kJfif, meta, kRest})},
      {"short APP1 and APP2 and other APP0 kept",
       join({kSoi, segment(0xE1, "Exif"), segment(0xE2, "ICC_PROFILE"), segment(0xE0, "AVI1"), kRest}),
       join({kSoi, meta, segment(0xE1, "Exif"), segment(0xE2, "ICC_PROFILE"), segment(0xE0, "AVI1"), kRest})},
      {"no segments at all", join({kSoi, kRest}), join({kSoi, meta, kRest})},
      {"only SOI", kSoi, join({kSoi, meta})},
  };
  for (const Case& c : cases) {
    // The cases share one set of fields and one profile; only the layout of the input differs.
    auto out = rewrite_jpeg_metadata(c.input, kFields, srgb_icc_profile());
    ASSERT_TRUE(out) << c.name << ": " << out.error();
    EXPECT_EQ(*out, c.expected) << c.name;
  }
}

// The damaged segments fail at different steps: the length bytes are missing or cut in half, the
// declared length 5 runs one byte past the end, or a length of 1 or 0 does not cover the length
// field.
TEST(JpegRewrite, RefusesDamagedInput) {
  struct Case {
    Bytes input;
    const char* message;
  } cases[] = {
      {{}, "not a JPEG"},
      {{0xFF}, "not a JPEG"},
      {{0x89, 0x50, 0x4E, 0x47}, "not a JPEG"},
      {{0xFF, 0xD8, 0xFF, 0xE1}, "truncated JPEG"},
      {{0xFF, 0xD8, 0xFF, 0xFE, 0x00}, "truncated JPEG"},
      {join({kSoi, {0xFF, 0xE0, 0x00, 0x05, 'J', 'F'}}), "truncated JPEG"},
      {join({kSoi, {0xFF, 0xE0, 0x00, 0x01}, kRest}), "truncated JPEG"},
      {join({kSoi, {0xFF, 0xE3, 0x00, 0x00}, kRest}), "truncated JPEG"},
  };
  for (const Case& c : cases) {
    auto out = rewrite_jpeg_metadata(c.input, kFields, srgb_icc_profile());
    ASSERT_FALSE(out) << c.message;
    EXPECT_EQ(out.error(), c.message);
  }
  // The EXIF writer's refusal ends the rewrite.
  EXPECT_FALSE(rewrite_jpeg_metadata(join({kSoi, kRest}), {kFields[0], kFields[0]}, {}));
}

TEST(JpegRewrite, OversizedExifIsLeftOutAndProfileStillWritten) {
  // One UNDEFINED field of n bytes gives a block of 26 + n bytes.
  for (auto [n, exif_written] : {std::pair{65500u, true}, std::pair{65502u, false}}) {
    // 26 = 8 header + 2 entry count + 12 entry + 4 closing zero. So 65,500 gives 65,526, which
    // fits under 65,527, and 65,502 gives 65,528, which does not. Blocks have an even size because
    // odd values are padded, so these two are the closest sizes on either side of the limit.
    const std::vector<ExifField> fields = {exif_undefined(700, ExifDir::Tiff, Bytes(n, 0x20))};
    const std::size_t block = write_tiff_structure(fields, std::nullopt)->size();
    auto out = rewrite_jpeg_metadata(join({kSoi, kRest}), fields, srgb_icc_profile());
    ASSERT_TRUE(out) << out.error();
    // With no JFIF in the input, byte 2 is the 0xFF of the first new segment and byte 3 its code.
    const bool has_exif = (*out)[3] == 0xE1;
    EXPECT_EQ(has_exif, exif_written) << "block of " << block << " bytes";
    if (has_exif) {
      EXPECT_EQ(((*out)[4] << 8) | (*out)[5], static_cast<int>(block + 8));
    }
    // SOI, then the EXIF segment: 4 bytes of marker and length, 6 of identifier, then the block.
    const std::size_t icc_at = has_exif ? 2 + block + 10 : 2;
    EXPECT_EQ((*out)[icc_at + 1], 0xE2);
    EXPECT_EQ(Bytes(out->end() - kRest.size(), out->end()), kRest);
  }
}

TEST(JpegRewrite, ProfileChunksAndEmptyProfile) {
  // A profile longer than one segment is cut into numbered chunks of at most 65,519 bytes.
  Bytes big(65519 + 10, 0x42);
  auto out = rewrite_jpeg_metadata(join({kSoi, kRest}), {}, big);
  ASSERT_TRUE(out) << out.error();
  const Bytes& b = *out;
  // An empty field list still gives an EXIF segment, since the block then holds a header and an
  // empty directory.
  const std::size_t first = 2 + ((b[4] << 8) | b[5]) + 2;  // after SOI and the EXIF segment
  ASSERT_EQ(b[first + 1], 0xE2);
  // The full first chunk reaches the largest length possible: 65519 + 16.
  EXPECT_EQ((b[first + 2] << 8) | b[first + 3], 65535);
  // Offset 16 lies past the 4 marker and length bytes and the 12-byte identifier.
  EXPECT_EQ(b[first + 16], 1);
  EXPECT_EQ(b[first + 17], 2);
  // The length 65535 leaves out the two marker bytes.
  const std::size_t second = first + 65537;
  ASSERT_EQ(b[second + 1], 0xE2);
  // The remaining 10 bytes plus 16.
  EXPECT_EQ((b[second + 2] << 8) | b[second + 3], 26);
  EXPECT_EQ(b[second + 16], 2);
  EXPECT_EQ(b[second + 17], 2);

  // With an empty profile no ICC segment is written, so the rest follows the EXIF segment
  // directly.
  auto bare = rewrite_jpeg_metadata(join({kSoi, kRest}), {}, {});
  ASSERT_TRUE(bare);
  const std::size_t after_exif = 2 + (((*bare)[4] << 8) | (*bare)[5]) + 2;
  EXPECT_EQ(Bytes(bare->begin() + after_exif, bare->end()), kRest);
}

}  // namespace
}  // namespace qm
