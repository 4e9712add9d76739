// The TIFF, Exif and DNG tags that the fixture writers write.
#pragma once

#include <cstdint>

namespace tavimero::fixture {

enum TiffTag : std::uint16_t {
    tagNewSubfileType = 254,
    tagImageWidth = 256,
    tagImageLength = 257,
    tagBitsPerSample = 258,
    tagCompression = 259,
    tagPhotometric = 262,
    tagMake = 271,
    tagModel = 272,
    tagStripOffsets = 273,
    tagOrientation = 274,
    tagSamplesPerPixel = 277,
    tagRowsPerStrip = 278,
    tagStripByteCounts = 279,
    tagPlanarConfiguration = 284,
    tagPredictor = 317,
    tagTileWidth = 322,
    tagTileLength = 323,
    tagTileOffsets = 324,
    tagTileByteCounts = 325,
    tagSampleFormat = 339,
    tagSubIfds = 330,
    tagCfaRepeatPatternDim = 33421,
    tagGpsInfo = 34853,
    tagKodakColour = 37400,
    tagCfaPattern = 33422,
    tagDngVersion = 50706,
    tagDngBackwardVersion = 50707,
    tagUniqueCameraModel = 50708,
    tagCfaPlaneColor = 50710,
    tagCfaLayout = 50711,
    tagBlackLevel = 50714,
    tagWhiteLevel = 50717,
    tagColorMatrix1 = 50721,
    tagAsShotNeutral = 50728,
    tagCalibrationIlluminant1 = 50778,
};

}  // namespace tavimero::fixture
