/*
 * Exercises the TIFF directory reader on small files that TiffWriter builds in memory. Each test
 * adds directories, finishes the file, sometimes damages the bytes, and then reads a directory
 * back with read_ifd. The entries it returns hold positions rather than values, so the value and
 * text helpers need the file's bytes again along with the entries. The tests pin down how damage
 * is contained: a directory that is cut short is absent as a whole, while a bad entry is dropped
 * on its own.
 */
#include "raw/tiff.h"

#include <gtest/gtest.h>

#include "testkit/tiff_writer.h"

namespace qm::raw {
namespace {

using testkit::TiffEntry;
using testkit::TiffWriter;

// The byte order must match the one the writer used, because the view does not detect it from the
// header.
TiffView view_of(const Bytes& b, bool le = true) { return TiffView{ByteSpan(b), le}; }

TEST(ReadIfd, AbsentForZeroOrOffsetsAtTheEnd) {
  TiffWriter w;
  w.set_first_ifd(w.add_ifd({w.shorts(256, {10})}));
  const Bytes b = w.finish();
  // Zero means no directory. Size minus one leaves a single byte for the two-byte entry count, and
  // the largest 64-bit offset would wrap around in a bounds check that adds to it.
  EXPECT_FALSE(read_ifd(view_of(b), 0));
  EXPECT_FALSE(read_ifd(view_of(b), b.size() - 1));
  EXPECT_FALSE(read_ifd(view_of(b), b.size()));
  EXPECT_FALSE(read_ifd(view_of(b), ~0ull));
  // The directory follows the eight-byte header directly, as the single SHORT fits inside its
  // entry.
  EXPECT_TRUE(read_ifd(view_of(b), 8));
}

TEST(ReadIfd, DirectoryCutShortIsAbsentNotPartial) {
  TiffWriter w;
  std::vector<TiffEntry> entries;
  for (std::uint16_t t = 0; t < 10; ++t) entries.push_back(w.shorts(300 + t, {t}));
  const auto at = w.add_ifd(entries);
  Bytes b = w.finish();
  // Keeps the count, which still says ten, and six of the 12-byte entries: 74 bytes where count
  // and entries need 122.
  b.resize(at + 2 + 12 * 6);
  EXPECT_FALSE(read_ifd(view_of(b), at));
}

TEST(ReadIfd, DropsBadEntriesAndKeepsTheRest) {
  TiffWriter w;
  // Three LONGs take 12 bytes, more than the four an entry can hold, so this entry stores an
  // offset that can be spoiled below.
  TiffEntry far = w.longs(301, {1, 2, 3});
  TiffEntry zero_count{302, 3, 0, {}};
  TiffEntry type0{303, 0, 1, {1, 0}};
  TiffEntry type14{304, 14, 1, {1, 0}};
  const auto at = w.add_ifd({w.shorts(300, {7}), far, zero_count, type0, type14, w.shorts(305, {9})});
  Bytes b = w.finish();
  // Point the out-of-line values of tag 301 past the end of the file.
  const std::size_t field = at + 2 + 12 * 1 + 8;
  // In little-endian order these bytes make offset 0xFFF0, or 65520, far beyond this small file.
  b[field] = 0xF0; b[field + 1] = 0xFF; b[field + 2] = 0; b[field + 3] = 0;
  const auto ifd = read_ifd(view_of(b), at);
  ASSERT_TRUE(ifd);
  ASSERT_EQ(ifd->entries.size(), 2u);
  EXPECT_EQ(ifd->entries[0].tag, 300);
  EXPECT_EQ(ifd->entries[1].tag, 305);
  // An inline value starts eight bytes into its entry, after the tag (2), type (2) and count (4).
  EXPECT_EQ(ifd->entries[0].value_pos, at + 2 + 8);
}

TEST(ReadIfd, NextOffsetAfterEmptyDirectoryAndAtEndOfFile) {
  TiffWriter w;
  // Nothing lies at 1234 in this tiny file: the next offset is reported as stored, not followed or
  // checked.
  const auto at = w.add_ifd({}, 1234);
  Bytes b = w.finish();
  auto ifd = read_ifd(view_of(b), at);
  ASSERT_TRUE(ifd);
  EXPECT_TRUE(ifd->entries.empty());
  EXPECT_EQ(ifd->next_offset, 1234u);
  b.resize(at + 2);  // the directory ends exactly at the end of the file
  ifd = read_ifd(view_of(b), at);
  ASSERT_TRUE(ifd);
  // A missing next offset reads as the end of the chain, unlike missing entries, which make the
  // directory absent.
  EXPECT_EQ(ifd->next_offset, 0u);
}

TEST(TagValues, IntegersAndRealsByTypeInBothByteOrders) {
  for (bool le : {true, false}) {
    TiffWriter w(le);
    // The extra last argument overrides the type code, so the same raw bits can be stored as a
    // signed type.
    const auto at = w.add_ifd({
        w.shorts(1, {0xFFFF}, 8),                 // SSHORT
        w.rationals(2, {{5, 0}, {3, 2}}),         // RATIONAL
        w.rationals(3, {{0xFFFFFFFF, 4}}, 10),    // SRATIONAL -1/4
        w.floats(4, {0.25f}),
        w.doubles(5, {-2.5, 1e300}),
        w.longs(6, {0xFFFFFFFE}, 9),              // SLONG -2
        w.bytes_entry(7, 6, {0x80}),              // SBYTE -128
        w.longs(8, {70000, 5}),
        w.ascii(9, "abc"),
    });
    const Bytes b = w.finish();
    const auto v = view_of(b, le);
    const auto ifd = read_ifd(v, at);
    ASSERT_TRUE(ifd);
    const auto& e = ifd->entries;
    // Integer reads return the stored bits without a sign, while real reads apply it: 0xFFFF gives
    // 65535 here and -1.0 below.
    EXPECT_EQ(read_tag_values(v, *find_entry(e, 1)), (std::vector<std::uint32_t>{65535}));
    EXPECT_EQ(tag_reals(e, v, 1), (std::vector<double>{-1.0}));
    // A zero denominator yields 0.0 and keeps its place in the list, so later values do not shift.
    EXPECT_EQ(tag_reals(e, v, 2), (std::vector<double>{0.0, 1.5}));
    EXPECT_TRUE(read_tag_values(v, *find_entry(e, 2)).empty());
    EXPECT_EQ(tag_reals(e, v, 3), (std::vector<double>{-0.25}));
    EXPECT_EQ(tag_reals(e, v, 4), (std::vector<double>{0.25}));
    EXPECT_EQ(tag_reals(e, v, 5), (std::vector<double>{-2.5, 1e300}));
    EXPECT_TRUE(read_tag_values(v, *find_entry(e, 5)).empty());
    EXPECT_EQ(read_tag_values(v, *find_entry(e, 6)), (std::vector<std::uint32_t>{0xFFFFFFFE}));
    EXPECT_EQ(tag_reals(e, v, 6), (std::vector<double>{-2.0}));
    EXPECT_EQ(read_tag_values(v, *find_entry(e, 7)), (std::vector<std::uint32_t>{128}));
    EXPECT_EQ(tag_reals(e, v, 7), (std::vector<double>{-128.0}));
    EXPECT_EQ(first_tag_value(e, v, 8), 70000u);
    // Text has no real values, but its integer values are the character codes, including the
    // closing NUL.
    EXPECT_TRUE(tag_reals(e, v, 9).empty());
    EXPECT_EQ(read_tag_values(v, *find_entry(e, 9)), (std::vector<std::uint32_t>{'a', 'b', 'c', 0}));
    EXPECT_TRUE(tag_reals(e, v, 99).empty());
    EXPECT_FALSE(first_tag_value(e, v, 99));
    // Tag 2 is present but rational, so it has no integer to offer and looks the same as a missing
    // tag.
    EXPECT_FALSE(first_tag_value(e, v, 2));
  }
}

TEST(TagValues, FirstOccurrenceOfARepeatedTagWins) {
  TiffWriter w;
  const auto at = w.add_ifd({w.shorts(274, {6}), w.shorts(274, {3})});
  const Bytes b = w.finish();
  const auto ifd = read_ifd(view_of(b), at);
  ASSERT_TRUE(ifd);
  // Both copies stay in the directory; the choice of the first is made at lookup.
  EXPECT_EQ(ifd->entries.size(), 2u);
  EXPECT_EQ(first_tag_value(ifd->entries, view_of(b), 274), 6u);
}

TEST(TagValues, HugeCountIsCappedAtMaxTagValues) {
  // 3,000,000 BYTE values of which the file really holds all: the read stops at the cap.
  TiffWriter w;
  // The data has to be there in full, since an entry whose values run past the end would be
  // dropped before the cap mattered.
  std::vector<std::uint8_t> many(3'000'000, 1);
  const auto at = w.add_ifd({w.bytes_entry(700, 1, many)});
  const Bytes b = w.finish();
  const auto ifd = read_ifd(view_of(b), at);
  ASSERT_TRUE(ifd);
  EXPECT_EQ(read_tag_values(view_of(b), ifd->entries[0]).size(), MAX_TAG_VALUES);
  EXPECT_EQ(tag_reals(ifd->entries, view_of(b), 700).size(), MAX_TAG_VALUES);
}

TEST(TagText, TrimsPaddingAndReplacesInvalidBytes) {
  TiffWriter w;
  // The NULs are appended as a counted string because a plain literal would end at the first one.
  const std::string padded = std::string("Canon EOS 5D") + "  " + std::string(2, '\0');
  const auto at = w.add_ifd({
      w.ascii(272, padded, false),
      w.bytes_entry(271, 7, {' ', 'A', 0xFF, 'B', '\t', 0}),
      w.shorts(273, {1, 2, 3}),
      w.ascii(305, "\xC2\xA0 Z\xE3\x80\x80"),
  });
  const Bytes b = w.finish();
  const auto ifd = read_ifd(view_of(b), at);
  ASSERT_TRUE(ifd);
  EXPECT_EQ(tag_text(b, *find_entry(ifd->entries, 272)), "Canon EOS 5D");
  // The invalid 0xFF becomes U+FFFD, three bytes in UTF-8. The literal is split so that B is not
  // read as another hex digit of the escape.
  EXPECT_EQ(tag_text(b, *find_entry(ifd->entries, 271)), "A\xEF\xBF\xBD" "B");
  EXPECT_EQ(tag_text(b, *find_entry(ifd->entries, 273)), "");
  // Trimming covers Unicode spaces too: U+00A0 in front and U+3000 behind.
  EXPECT_EQ(tag_text(b, *find_entry(ifd->entries, 305)), "Z");
}

TEST(IsRawIfd, PhotometricAndSubfileType) {
  // An empty list means the tag is left out of the directory.
  struct Case { std::vector<std::uint32_t> photometric; std::vector<std::uint32_t> subfile; bool raw; };
  const Case cases[] = {
      {{32803}, {}, true},     {{32803}, {0}, true}, {{32803}, {1}, false},
      {{34892}, {2}, true},    {{2}, {}, false},     {{}, {}, false},
  };
  for (const Case& c : cases) {
    TiffWriter w;
    std::vector<TiffEntry> entries;
    if (!c.subfile.empty()) entries.push_back(w.longs(254, c.subfile));
    if (!c.photometric.empty()) entries.push_back(w.shorts(262, {static_cast<std::uint16_t>(c.photometric[0])}));
    const auto at = w.add_ifd(entries);
    const Bytes b = w.finish();
    const auto ifd = read_ifd(view_of(b), at);
    ASSERT_TRUE(ifd);
    EXPECT_EQ(is_raw_ifd(view_of(b), ifd->entries), c.raw) << c.photometric.size() << " " << c.subfile.size();
  }
}

TEST(OffsetOrFirstStrip, GivenWinsElseFirstStripUnlessAllOnes) {
  TiffWriter w;
  const auto a = w.add_ifd({w.longs(273, {4096, 8192})});
  const auto c = w.add_ifd({w.longs(273, {0xFFFFFFFF})});
  const Bytes b = w.finish();
  const auto ia = read_ifd(view_of(b), a), ic = read_ifd(view_of(b), c);
  // The given offset wins even though the directory has a strip offset of its own.
  EXPECT_EQ(offset_or_first_strip(77u, ia->entries, view_of(b)), 77u);
  EXPECT_EQ(offset_or_first_strip(std::nullopt, ia->entries, view_of(b)), 4096u);
  EXPECT_FALSE(offset_or_first_strip(std::nullopt, ic->entries, view_of(b)));
}

}  // namespace
}  // namespace qm::raw
