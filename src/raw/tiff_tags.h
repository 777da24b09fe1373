#pragma once
// Every number of the TIFF-structured RAW formats the decoders read: file
// marks, field types, tags and the values of the tags that name a coding or a
// layout. A bare number in a decoder is one of these, named here.
#include <cstddef>
#include <cstdint>

namespace qm::raw {

// The 16-bit mark after the byte order: 42 for TIFF and DNG, 0x55 ("U") for
// Panasonic RW2, "RO" and "RS" for other makers' files of the same structure.
namespace file_mark {
inline constexpr std::uint16_t Tiff = 42;
inline constexpr std::uint16_t Rw2 = 0x55;
inline constexpr std::uint16_t Ro = 0x4F52;
inline constexpr std::uint16_t Rs = 0x5352;
}  // namespace file_mark

// A CR2 file is a little-endian TIFF whose header goes on past the first
// directory's offset: "CR", major version 2 at byte 8, then at byte 12 the
// offset of the directory that holds the sensor data.
inline constexpr std::uint64_t CR2_SIGNATURE_POS = 8;
inline constexpr std::uint8_t CR2_SIGNATURE[3] = {'C', 'R', 2};
inline constexpr std::uint64_t CR2_RAW_IFD_OFFSET_POS = 12;

// TIFF field types that hold bytes, whatever their meaning.
namespace field_type {
inline constexpr std::uint16_t Byte = 1;
inline constexpr std::uint16_t Ascii = 2;
inline constexpr std::uint16_t SByte = 6;
inline constexpr std::uint16_t Undefined = 7;
}  // namespace field_type

// TIFF, Exif and DNG tags.
namespace tag {
inline constexpr std::uint16_t NewSubfileType = 254;
inline constexpr std::uint16_t ImageWidth = 256;
inline constexpr std::uint16_t ImageLength = 257;
inline constexpr std::uint16_t BitsPerSample = 258;
inline constexpr std::uint16_t Compression = 259;
inline constexpr std::uint16_t PhotometricInterpretation = 262;
inline constexpr std::uint16_t Make = 271;
inline constexpr std::uint16_t Model = 272;
inline constexpr std::uint16_t StripOffsets = 273;
inline constexpr std::uint16_t Orientation = 274;
inline constexpr std::uint16_t SamplesPerPixel = 277;
inline constexpr std::uint16_t RowsPerStrip = 278;
inline constexpr std::uint16_t StripByteCounts = 279;
inline constexpr std::uint16_t PlanarConfiguration = 284;
inline constexpr std::uint16_t TileWidth = 322;
inline constexpr std::uint16_t TileLength = 323;
inline constexpr std::uint16_t TileOffsets = 324;
inline constexpr std::uint16_t TileByteCounts = 325;
inline constexpr std::uint16_t SubIFDs = 330;
inline constexpr std::uint16_t CFARepeatPatternDim = 33421;
inline constexpr std::uint16_t CFAPattern = 33422;
inline constexpr std::uint16_t ExifIFD = 34665;
inline constexpr std::uint16_t MakerNote = 37500;  // in the Exif directory
inline constexpr std::uint16_t DNGVersion = 50706;
inline constexpr std::uint16_t CFAPlaneColor = 50710;
inline constexpr std::uint16_t LinearizationTable = 50712;
inline constexpr std::uint16_t BlackLevelRepeatDim = 50713;
inline constexpr std::uint16_t BlackLevel = 50714;
inline constexpr std::uint16_t WhiteLevel = 50717;
inline constexpr std::uint16_t DefaultCropOrigin = 50719;
inline constexpr std::uint16_t DefaultCropSize = 50720;
inline constexpr std::uint16_t ColorMatrix1 = 50721;
inline constexpr std::uint16_t ColorMatrix2 = 50722;
inline constexpr std::uint16_t AsShotNeutral = 50728;
inline constexpr std::uint16_t BaselineExposure = 50730;
// Canon's private tag in the sensor directory of a CR2: how the lossless
// JPEG frame is cut into vertical slices (count, width, last width).
inline constexpr std::uint16_t Cr2Slice = 50752;
inline constexpr std::uint16_t ActiveArea = 50829;
}  // namespace tag

// Tags of the maker note in a CR2's Exif directory (a TIFF directory of its
// own, offsets relative to the file).
namespace canon_tag {
// Sensor size and borders; see SensorInfoIndex.
inline constexpr std::uint16_t SensorInfo = 0x00E0;
// The colour record; its length tells its version (cr2.cpp's record table).
inline constexpr std::uint16_t ColorData = 0x4001;
}  // namespace canon_tag

// Positions in the SensorInfo values: the inclusive rectangle of the sensor's
// light-sensitive area in the reassembled sample grid.
namespace sensor_info {
inline constexpr std::size_t LeftBorder = 5;
inline constexpr std::size_t TopBorder = 6;
inline constexpr std::size_t RightBorder = 7;
inline constexpr std::size_t BottomBorder = 8;
}  // namespace sensor_info

// Panasonic's private tags, in the first directory of an RW2 beside the
// TIFF ones.
namespace panasonic_tag {
inline constexpr std::uint16_t SensorWidth = 0x0002;
inline constexpr std::uint16_t SensorHeight = 0x0003;
// The light-sensitive area: top and left inclusive, bottom and right exclusive.
inline constexpr std::uint16_t SensorTopBorder = 0x0004;
inline constexpr std::uint16_t SensorLeftBorder = 0x0005;
inline constexpr std::uint16_t SensorBottomBorder = 0x0006;
inline constexpr std::uint16_t SensorRightBorder = 0x0007;
inline constexpr std::uint16_t CFAPattern = 0x0009;  // 1..4, see cfa_code
inline constexpr std::uint16_t Compression = 0x000B;
// The highest meaningful sample of each colour; the white level.
inline constexpr std::uint16_t LinearityLimitRed = 0x000E;
inline constexpr std::uint16_t LinearityLimitGreen = 0x000F;
inline constexpr std::uint16_t LinearityLimitBlue = 0x0010;
// Black levels, stored PANASONIC_BLACK_BIAS below the sensor's.
inline constexpr std::uint16_t BlackLevelRed = 0x001C;
inline constexpr std::uint16_t BlackLevelGreen = 0x001D;
inline constexpr std::uint16_t BlackLevelBlue = 0x001E;
// The camera's white balance as shot, as levels per colour.
inline constexpr std::uint16_t WBRedLevel = 0x0024;
inline constexpr std::uint16_t WBGreenLevel = 0x0025;
inline constexpr std::uint16_t WBBlueLevel = 0x0026;
// Which bit packing the sensor data uses.
inline constexpr std::uint16_t RawFormat = 0x002D;
// The frame the camera shows, in sensor coordinates: top and left
// inclusive, bottom and right exclusive.
inline constexpr std::uint16_t CropTop = 0x002F;
inline constexpr std::uint16_t CropLeft = 0x0030;
inline constexpr std::uint16_t CropBottom = 0x0031;
inline constexpr std::uint16_t CropRight = 0x0032;
inline constexpr std::uint16_t RawDataOffset = 0x0118;
// The lens distortion record (16 little-endian 16-bit fractions).
inline constexpr std::uint16_t DistortionInfo = 0x0119;
}  // namespace panasonic_tag

// Values of panasonic_tag::CFAPattern: the colours of the 2x2 cell, read
// left to right, top to bottom.
namespace cfa_code {
inline constexpr std::uint32_t Rggb = 1;
inline constexpr std::uint32_t Grbg = 2;
inline constexpr std::uint32_t Gbrg = 3;
inline constexpr std::uint32_t Bggr = 4;
}  // namespace cfa_code

// Values of the Compression tags.
namespace compression {
inline constexpr std::uint32_t None = 1;
inline constexpr std::uint32_t LosslessJpeg = 7;
inline constexpr std::uint32_t Deflate = 8;
inline constexpr std::uint32_t AdobeDeflate = 32946;
inline constexpr std::uint32_t LossyJpeg = 34892;  // DNG's lossy JPEG
inline constexpr std::uint32_t JpegXl = 52546;
inline constexpr std::uint32_t Panasonic = 34316;  // RW2's block code
}  // namespace compression

// Values of panasonic_tag::RawFormat the block decoder reads; 1 (an older
// packing) and later ones are other codes.
namespace panasonic_format {
inline constexpr std::uint32_t Unrecorded = 0;
inline constexpr std::uint32_t Blocks2 = 2;
inline constexpr std::uint32_t Blocks3 = 3;
inline constexpr std::uint32_t Blocks4 = 4;
}  // namespace panasonic_format

// Panasonic black levels are stored this far below the sensor's.
inline constexpr float PANASONIC_BLACK_BIAS = 15.0f;

inline constexpr std::uint32_t PHOTOMETRIC_CFA = 32803;
inline constexpr std::uint32_t PHOTOMETRIC_LINEAR_RAW = 34892;

// PlanarConfiguration: samples of a pixel side by side.
inline constexpr std::uint32_t PLANAR_CHUNKY = 1;

}  // namespace qm::raw
