/*
 * Builds a DNG in memory from one set of options: the raw picture as a single uncompressed strip
 * or as compressed tiles, with an optional preview and GPS directory. writeDng checks the options,
 * codes tiles and preview, fills the directories with placeholder offsets, adds up the layout,
 * puts the real offsets in and appends the parts in that same order. Samples come from a scene
 * function through a chain: colour at a position, share that the site records, then the sample in
 * the coding's own range. Each directory must have all its entries before its size is read, since
 * later offsets are sums of those sizes.
 */
#include "dng_writer.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <stdexcept>

#include "srgb.h"
#include "lossless_jpeg.h"
#include "tiff_directory.h"
#include "tiff_tags.h"
#include "tile_codecs.h"

namespace tavimero::fixture {

namespace {

constexpr std::uint16_t photometricBlackIsZero = 1;
constexpr std::uint16_t photometricRgb = 2;
constexpr std::uint16_t photometricYCbCr = 6;
constexpr std::uint16_t photometricCfa = 32803;
constexpr std::uint16_t photometricLinearRaw = 34892;
constexpr std::uint16_t compressionNone = 1;
constexpr std::uint16_t compressionJpeg = 7;
constexpr std::uint16_t compressionDeflate = 8;
// The same number as photometricLinearRaw, but a value of the Compression tag; a lossy raw picture
// carries it in both tags.
constexpr std::uint16_t compressionLossyJpeg = 34892;
constexpr std::uint16_t predictorFloatingPoint = 3;
constexpr std::uint16_t sampleFormatFloat = 3;
constexpr std::uint32_t subfileMain = 0;
constexpr std::uint32_t subfilePreview = 1;
constexpr std::uint16_t illuminantD65 = 21;
// Byte order mark, the number 42 and the offset of IFD 0: 2 + 2 + 4 bytes. IFD 0 follows at once,
// so this is also the offset that the header states.
constexpr std::uint32_t headerSize = 8;

constexpr LinearRgb red{0.6, 0.05, 0.05};
constexpr LinearRgb green{0.05, 0.6, 0.05};
constexpr LinearRgb blue{0.05, 0.05, 0.6};
constexpr LinearRgb grey{0.18, 0.18, 0.18};

// The values are those that CFAPattern stores, and they also index asShotNeutral and the sample
// table in fillSamples, so they must stay 0, 1 and 2.
enum Colour : std::uint8_t { colourRed = 0, colourGreen = 1, colourBlue = 2 };

// The colours of one 2 × 2 repeat, row by row, as CFAPattern lists them.
std::array<std::uint8_t, 4> cfaColours(Cfa cfa) {
    switch (cfa) {
        case Cfa::RGGB: return {colourRed, colourGreen, colourGreen, colourBlue};
        case Cfa::BGGR: return {colourBlue, colourGreen, colourGreen, colourRed};
        case Cfa::GRBG: return {colourGreen, colourRed, colourBlue, colourGreen};
        case Cfa::GBRG: return {colourGreen, colourBlue, colourRed, colourGreen};
    }
    // Reached only by a value outside the enumerators above.
    throw std::invalid_argument("unknown CFA pattern");
}

// Maps 0..1 to the full 16 bits, rounded: 0.18 gives 11796. The negated test also sends NaN to 0,
// because every comparison with NaN is false.
std::uint16_t toSample(double fraction) {
    if (!(fraction > 0.0)) return 0;
    if (fraction >= 1.0) return 65535;
    return static_cast<std::uint16_t>(std::lround(fraction * 65535.0));
}

// The Rec. 709 weights for linear light; they add up to 1, so a grey keeps its value.
double luminance(const LinearRgb& c) { return 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b; }

// A monochrome sensor's sites record luminance.
constexpr std::uint8_t siteLuminance = 3;

// What a site of the given kind records for a scene colour, 0..1 of full scale.
double siteFraction(const LinearRgb& c, std::uint8_t site, const std::array<double, 3>& neutral) {
    // Scaling by the neutral makes a grey object read in the proportions of AsShotNeutral: grey
    // 0.18 with a red neutral of 0.5 records 0.09 at a red site. The result is not clipped here;
    // each caller clips to its own range. Luminance sites ignore the neutral.
    switch (site) {
        case colourRed: return c.r * neutral[0];
        case colourGreen: return c.g * neutral[1];
        case colourBlue: return c.b * neutral[2];
        default: return luminance(c);
    }
}

std::uint16_t sampleOf(const LinearRgb& c, std::uint8_t site, const std::array<double, 3>& neutral) {
    return toSample(siteFraction(c, site, neutral));
}

// A forward-only cursor over the caller's buffer, paired with the 2 × 2 site pattern. It checks no
// bounds, so the buffer must hold two bytes for each put, and puts must come in row order.
class SampleWriter {
public:
    SampleWriter(std::uint8_t* out, const DngOptions& options) : out_(out) {
        if (options.monochrome)
            sites_.fill(siteLuminance);
        else
            sites_ = cfaColours(options.cfa);
    }

    // The low bits of the position pick the entry in the repeat: x 3, y 2 gives index 1, which is
    // green in RGGB.
    std::uint8_t siteAt(int x, int y) const { return sites_[(y & 1) * 2 + (x & 1)]; }

    void put(std::uint16_t value) {
        // Low byte first whatever the host's byte order, to agree with the "II" mark in the
        // header.
        out_[0] = static_cast<std::uint8_t>(value);
        out_[1] = static_cast<std::uint8_t>(value >> 8);
        out_ += 2;
    }

private:
    std::uint8_t* out_;
    std::array<std::uint8_t, 4> sites_;
};

// Takes a linear sRGB colour to camera colour by a 3 × 3 matrix stored row by row, one row for
// each camera channel. Without a matrix the colour passes unchanged.
LinearRgb cameraColour(const DngOptions& options, const LinearRgb& c) {
    if (!options.cameraFromLinearSrgb) return c;
    const auto& m = *options.cameraFromLinearSrgb;
    return {m[0] * c.r + m[1] * c.g + m[2] * c.b, m[3] * c.r + m[4] * c.g + m[5] * c.b,
            m[6] * c.r + m[7] * c.g + m[8] * c.b};
}

// Writes width × height samples of two bytes each from `out` on. A scene function is called at
// each position; the default scene is looked up in four small tables instead.
void fillSamples(std::uint8_t* out, const DngOptions& options) {
    SampleWriter writer(out, options);
    const auto& neutral = options.asShotNeutral;
    const int width = options.width, height = options.height;
    if (options.scene) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                writer.put(sampleOf(cameraColour(options, options.scene(x, y)), writer.siteAt(x, y), neutral));
        return;
    }
    // The default scene is four flat quadrants: each needs one sample per kind of site.
    using Samples = std::array<std::uint16_t, 4>;
    // With an odd side the middle column or row goes to the right or lower half, as in
    // defaultScene: width 5 splits into 2 and 3.
    const int midX = width / 2, midY = height / 2;
    auto quadrant = [&](int x, int y) {
        const LinearRgb c = defaultScene(x, y, width, height);
        Samples samples{};
        // All four kinds of site are filled in, luminance at index 3 included, so the loops below
        // serve colour and monochrome pictures alike.
        for (std::uint8_t site = 0; site < samples.size(); ++site) samples[site] = sampleOf(c, site, neutral);
        return samples;
    };
    const Samples topLeft = quadrant(0, 0), topRight = quadrant(midX, 0);
    const Samples bottomLeft = quadrant(0, midY), bottomRight = quadrant(midX, midY);
    for (int y = 0; y < height; ++y) {
        const Samples& left = y < midY ? topLeft : bottomLeft;
        const Samples& right = y < midY ? topRight : bottomRight;
        for (int x = 0; x < midX; ++x) writer.put(left[writer.siteAt(x, y)]);
        for (int x = midX; x < width; ++x) writer.put(right[writer.siteAt(x, y)]);
    }
}

// The largest sample of the bit depth: 14 bits give 16383.
int losslessWhite(const DngOptions& options) { return (1 << options.losslessBits) - 1; }

// A fraction of full scale as a lossless sample: above the black level, clipped to the
// sample range (noise below black reaches down to 0, as on a sensor).
std::uint16_t losslessSample(double fraction, const DngOptions& options) {
    // Fraction 0 lands on black and 1 on white. With 14 bits and black 512 the span is 15871, so
    // 0.18 becomes 3369 and -0.01 becomes 353.
    const double span = losslessWhite(options) - options.losslessBlack;
    const double sample = std::round(options.losslessBlack + fraction * span);
    // The clamp has to come before the cast: converting a double outside the target's range to an
    // integer is undefined.
    return static_cast<std::uint16_t>(std::clamp(sample, 0.0, static_cast<double>(losslessWhite(options))));
}

LinearRgb sceneAt(const DngOptions& options, int x, int y) {
    return options.scene ? options.scene(x, y) : defaultScene(x, y, options.width, options.height);
}

// The lossless tiles, row by row, cut from the picture's samples; the parts of edge tiles
// beyond the picture repeat its last column and row.
std::vector<std::vector<std::uint8_t>> losslessTiles(const DngOptions& options) {
    // The whole picture is sampled once and then cut up, so the tiles hold exactly what
    // losslessSamples returns for the same options.
    const std::vector<std::uint16_t> picture = losslessSamples(options);
    const int tw = options.tileWidth, th = options.tileHeight;
    std::vector<std::vector<std::uint8_t>> tiles;
    // One buffer serves all tiles; the loops below overwrite every position of it, so nothing of
    // the previous tile remains.
    std::vector<std::uint16_t> tile(static_cast<std::size_t>(tw) * th);
    for (int top = 0; top < options.height; top += th) {
        // A width of 320 with tiles of 128 gives tiles at 0, 128 and 256; the last repeats column
        // 319 in its final 64 columns.
        for (int left = 0; left < options.width; left += tw) {
            for (int ty = 0; ty < th; ++ty) {
                const std::uint16_t* row =
                    picture.data() + static_cast<std::size_t>(std::min(top + ty, options.height - 1)) * options.width;
                for (int tx = 0; tx < tw; ++tx)
                    tile[static_cast<std::size_t>(ty) * tw + tx] = row[std::min(left + tx, options.width - 1)];
            }
            tiles.push_back(losslessJpeg(tile, tw, th, options.losslessBits, options.losslessLayout));
        }
    }
    return tiles;
}

// The tiles of a tiled coding, row by row, each compressed on its own. The parts of edge
// tiles beyond the picture repeat its last column and row.
std::vector<std::vector<std::uint8_t>> encodeTiles(const DngOptions& options) {
    // Serves DeflateFloat and LossyJpeg; the lossless coding goes through losslessTiles. Only one
    // of the two buffers below is filled, depending on the coding.
    const int tw = options.tileWidth, th = options.tileHeight;
    const std::array<std::uint8_t, 4> sites = cfaColours(options.cfa);
    std::vector<std::vector<std::uint8_t>> tiles;
    for (int top = 0; top < options.height; top += th) {
        for (int left = 0; left < options.width; left += tw) {
            std::vector<float> floats;
            std::vector<std::uint8_t> rgb;
            for (int ty = 0; ty < th; ++ty) {
                const int y = std::min(top + ty, options.height - 1);
                for (int tx = 0; tx < tw; ++tx) {
                    const int x = std::min(left + tx, options.width - 1);
                    const LinearRgb c = cameraColour(options, sceneAt(options, x, y));
                    if (options.coding == RawCoding::DeflateFloat) {
                        // The site follows from the clamped position, so padding repeats the edge
                        // sample as it is, colour site included, and does not continue the mosaic.
                        const double f = siteFraction(c, sites[(y & 1) * 2 + (x & 1)], options.asShotNeutral);
                        // One float a pixel, held within 0..1 to match the white level of 1 that
                        // describeRaw states.
                        floats.push_back(static_cast<float>(std::clamp(f, 0.0, 1.0)));
                    } else {
                        const auto& n = options.asShotNeutral;
                        // All three channels at every pixel, not a mosaic, which is why
                        // describeRaw gives this coding three samples a pixel and no CFA tags.
                        for (double channel : {c.r * n[0], c.g * n[1], c.b * n[2]}) rgb.push_back(srgbEncode(channel));
                    }
                }
            }
            tiles.push_back(options.coding == RawCoding::DeflateFloat
                                ? deflateFloatTile(floats, tw, th)
                                : lossyJpegTile(rgb, tw, th, options.jpegQuality));
        }
    }
    return tiles;
}

// The scene at the centre of each preview pixel, sRGB-encoded, 3 bytes a pixel.
std::vector<std::uint8_t> bitmapPreview(const DngOptions& options) {
    std::vector<std::uint8_t> rgb;
    rgb.reserve(static_cast<std::size_t>(options.previewWidth) * options.previewHeight * 3);
    for (int py = 0; py < options.previewHeight; ++py) {
        // Takes the centre in integers: with 4000 rows and a preview of 1000, row 0 reads scene
        // row 2 and row 999 reads 3998. The result stays below the height. 64 bits are needed
        // because twice the product of two 16-bit sides can pass 32 bits.
        const int y = static_cast<int>((2LL * py + 1) * options.height / (2LL * options.previewHeight));
        for (int px = 0; px < options.previewWidth; ++px) {
            const int x = static_cast<int>((2LL * px + 1) * options.width / (2LL * options.previewWidth));
            LinearRgb c = sceneAt(options, x, y);
            // A monochrome picture still gets three equal channels, so the preview keeps its 3
            // bytes a pixel.
            if (options.monochrome) c.r = c.g = c.b = luminance(c);
            for (double channel : {c.r, c.g, c.b}) rgb.push_back(srgbEncode(channel));
        }
    }
    return rgb;
}


bool inTiffRange(int side) { return side >= 1 && side <= 65535; }

// Runs before anything is allocated or coded; the code after it relies on these ranges and does
// not test them again.
void validate(const DngOptions& options) {
    if (!inTiffRange(options.width) || !inTiffRange(options.height))
        throw std::invalid_argument("picture size out of range");
    // The preview's size is looked at only when there is a preview.
    if (options.preview != PreviewKind::None &&
        (!inTiffRange(options.previewWidth) || !inTiffRange(options.previewHeight)))
        throw std::invalid_argument("preview size out of range");
    if (options.orientation < 1 || options.orientation > 8) throw std::invalid_argument("orientation out of range");
    if (options.coding != RawCoding::Uncompressed) {
        if (options.monochrome) throw std::invalid_argument("tiled codings are for colour pictures");
        // TIFF asks for tile sides in multiples of 16. The lower bound also rules out 0, which
        // passes the remainder test and would keep the tile loops from ever advancing.
        if (options.tileWidth < 16 || options.tileHeight < 16 || options.tileWidth % 16 != 0 ||
            options.tileHeight % 16 != 0)
            throw std::invalid_argument("tile sides must be multiples of 16");
    }
    // At most 16 bits, so that a sample fits its type, and black below white, so that the span in
    // losslessSample is positive.
    if (options.coding == RawCoding::LosslessJpeg &&
        (options.losslessBits < 2 || options.losslessBits > 16 || options.losslessBlack < 0 ||
         options.losslessBlack >= losslessWhite(options)))
        throw std::invalid_argument("lossless sample range");
}

// pieces: the byte count of each strip or tile, in order.
void describeRaw(TiffDirectory& ifd, const DngOptions& options, const std::vector<std::uint32_t>& pieces) {
    // Monochrome and lossy pictures are declared as linear raw; the others are a mosaic and get
    // the CFA tags further down.
    const bool lossy = options.coding == RawCoding::LossyJpeg;
    const bool cfa = !options.monochrome && !lossy;
    ifd.longs(tagNewSubfileType, {subfileMain});
    ifd.longs(tagImageWidth, {static_cast<std::uint32_t>(options.width)});
    ifd.longs(tagImageLength, {static_cast<std::uint32_t>(options.height)});
    ifd.shorts(tagPhotometric, {cfa ? photometricCfa : photometricLinearRaw});
    ifd.shorts(tagSamplesPerPixel, {static_cast<std::uint16_t>(lossy ? 3 : 1)});
    ifd.shorts(tagPlanarConfiguration, {1});
    // The offsets are filled in once the layout is known; their count is already right.
    const std::vector<std::uint32_t> offsets(pieces.size(), 0);
    switch (options.coding) {
        case RawCoding::Uncompressed:
            ifd.shorts(tagBitsPerSample, {16});
            // An override changes only what the tag claims; the samples are written uncompressed
            // all the same. The white level below works the same way.
            ifd.shorts(tagCompression, {options.compression.value_or(compressionNone)});
            ifd.longs(tagStripOffsets, offsets);
            // The strip has as many rows as the picture, so there is exactly one strip and
            // `pieces` has one entry.
            ifd.longs(tagRowsPerStrip, {static_cast<std::uint32_t>(options.height)});
            ifd.longs(tagStripByteCounts, pieces);
            ifd.longs(tagWhiteLevel, {options.whiteLevel.value_or(65535)});
            break;
        case RawCoding::DeflateFloat:
            ifd.shorts(tagBitsPerSample, {32});
            ifd.shorts(tagSampleFormat, {sampleFormatFloat});
            ifd.shorts(tagCompression, {compressionDeflate});
            ifd.shorts(tagPredictor, {predictorFloatingPoint});
            // Float samples run from 0 to 1, as encodeTiles clamps them.
            ifd.longs(tagWhiteLevel, {1});
            break;
        case RawCoding::LossyJpeg:
            ifd.shorts(tagBitsPerSample, {8, 8, 8});
            ifd.shorts(tagCompression, {compressionLossyJpeg});
            ifd.longs(tagWhiteLevel, {255});
            break;
        case RawCoding::LosslessJpeg:
            ifd.shorts(tagBitsPerSample, {static_cast<std::uint16_t>(options.losslessBits)});
            ifd.shorts(tagCompression, {compressionJpeg});
            ifd.longs(tagWhiteLevel, {static_cast<std::uint32_t>(losslessWhite(options))});
            break;
    }
    if (options.coding != RawCoding::Uncompressed) {
        ifd.longs(tagTileWidth, {static_cast<std::uint32_t>(options.tileWidth)});
        ifd.longs(tagTileLength, {static_cast<std::uint32_t>(options.tileHeight)});
        ifd.longs(tagTileOffsets, offsets);
        ifd.longs(tagTileByteCounts, pieces);
    }
    if (cfa) {
        const auto colours = cfaColours(options.cfa);
        ifd.shorts(tagCfaRepeatPatternDim, {2, 2});
        ifd.bytes(tagCfaPattern, std::vector<std::uint8_t>(colours.begin(), colours.end()));
        ifd.bytes(tagCfaPlaneColor, {colourRed, colourGreen, colourBlue});
        ifd.shorts(tagCfaLayout, {1});
    }
    // Only the lossless coding lifts its samples above a black level; in the others black is
    // sample 0.
    ifd.shorts(tagBlackLevel,
               {static_cast<std::uint16_t>(options.coding == RawCoding::LosslessJpeg ? options.losslessBlack : 0)});
}

// Goes into IFD 0 even when the raw picture sits in a SubIFD.
void describeCamera(TiffDirectory& ifd, const DngOptions& options) {
    ifd.ascii(tagMake, options.make);
    ifd.ascii(tagModel, options.model);
    ifd.shorts(tagOrientation, {static_cast<std::uint16_t>(options.orientation)});
    ifd.bytes(tagDngVersion, {1, 4, 0, 0});
    ifd.bytes(tagDngBackwardVersion, {1, 1, 0, 0});
    ifd.ascii(tagUniqueCameraModel, options.uniqueCameraModel.value_or(options.make + " " + options.model));
    // A monochrome file's colour tags would have one entry per plane; it carries none.
    if (options.monochrome) return;
    if (options.colorMatrix1) {
        ifd.signedRationals(tagColorMatrix1,
                            std::vector<double>(options.colorMatrix1->begin(), options.colorMatrix1->end()));
        // The illuminant says which light the matrix holds for, so it is written only together
        // with one.
        ifd.shorts(tagCalibrationIlluminant1, {illuminantD65});
    }
    // Leaves out only the tag: the samples are scaled by asShotNeutral either way.
    if (options.writeAsShotNeutral)
        ifd.rationals(tagAsShotNeutral,
                      std::vector<double>(options.asShotNeutral.begin(), options.asShotNeutral.end()));
}

void describePreview(TiffDirectory& ifd, const DngOptions& options, std::uint32_t byteCount) {
    const bool grey = options.preview == PreviewKind::Jpeg;
    const bool jpeg = grey || options.preview == PreviewKind::SceneJpeg;
    // The grey JPEG has one sample per pixel, the colour one three (YCbCr).
    const std::uint16_t samples = grey ? 1 : 3;
    ifd.longs(tagNewSubfileType, {subfilePreview});
    ifd.longs(tagImageWidth, {static_cast<std::uint32_t>(options.previewWidth)});
    ifd.longs(tagImageLength, {static_cast<std::uint32_t>(options.previewHeight)});
    // One entry of 8 bits for each sample, so the count follows SamplesPerPixel.
    ifd.shorts(tagBitsPerSample, std::vector<std::uint16_t>(samples, 8));
    ifd.shorts(tagCompression, {jpeg ? compressionJpeg : compressionNone});
    ifd.shorts(tagPhotometric, {grey ? photometricBlackIsZero : jpeg ? photometricYCbCr : photometricRgb});
    ifd.longs(tagStripOffsets, {0});  // filled in once the layout is known
    ifd.shorts(tagSamplesPerPixel, {samples});
    ifd.longs(tagRowsPerStrip, {static_cast<std::uint32_t>(options.previewHeight)});
    ifd.longs(tagStripByteCounts, {byteCount});
    ifd.shorts(tagPlanarConfiguration, {1});
    ifd.longs(tagSubIfds, {0});  // filled in once the layout is known
}

// Writes the matrix as three rows of four doubles, each with a leading 0 before its three values;
// the second row is 0, m[3], m[4], m[5].
void describeKodakColour(TiffDirectory& ifd, const std::array<double, 9>& matrix) {
    std::vector<double> values;
    for (int row = 0; row < 3; ++row) {
        values.push_back(0.0);  // skipped
        values.insert(values.end(), matrix.begin() + 3 * row, matrix.begin() + 3 * row + 3);
    }
    ifd.doubles(tagKodakColour, values);
}

TiffDirectory gpsDirectory(const GpsPosition& gps) {
    // The GPS directory numbers its tags on its own, apart from the main TIFF tags.
    enum : std::uint16_t { version = 0, latitudeRef = 1, latitude = 2, longitudeRef = 3, longitude = 4, dateStamp = 29 };
    TiffDirectory ifd;
    ifd.bytes(version, {2, 2, 0, 0});
    ifd.ascii(latitudeRef, gps.latitudeRef);
    ifd.rationals(latitude, std::vector<double>(gps.latitude.begin(), gps.latitude.end()));
    ifd.ascii(longitudeRef, gps.longitudeRef);
    ifd.rationals(longitude, std::vector<double>(gps.longitude.begin(), gps.longitude.end()));
    ifd.ascii(dateStamp, gps.dateStamp);
    return ifd;
}

// Rounds up to an even size, 7 to 8 while 8 stays, because TIFF wants offsets on word boundaries.
// The layout sums and the bytes appended in writeDng must both follow this.
std::uint64_t padded(std::uint64_t size) { return size + (size & 1); }

}  // namespace

std::vector<std::uint16_t> losslessSamples(const DngOptions& options) {
    const std::array<std::uint8_t, 4> sites = cfaColours(options.cfa);
    std::vector<std::uint16_t> samples;
    samples.reserve(static_cast<std::size_t>(options.width) * options.height);
    for (int y = 0; y < options.height; ++y)
        for (int x = 0; x < options.width; ++x) {
            // siteColour, when set, decides the site for each position by itself, so the mosaic
            // need not repeat every 2 × 2 pixels.
            const auto site = options.siteColour ? static_cast<std::uint8_t>(options.siteColour(x, y))
                                                 : sites[(y & 1) * 2 + (x & 1)];
            samples.push_back(losslessSample(siteFraction(sceneAt(options, x, y), site, options.asShotNeutral), options));
        }
    return samples;
}

std::vector<std::uint8_t> previewData(const DngOptions& options) {
    switch (options.preview) {
        case PreviewKind::None: return {};
        // A flat picture of 18 % grey; the scene plays no part in it.
        case PreviewKind::Jpeg: return writeJpeg(options.previewWidth, options.previewHeight, srgbEncode(0.18));
        case PreviewKind::Bitmap: return bitmapPreview(options);
        case PreviewKind::SceneJpeg:
            return lossyJpegTile(bitmapPreview(options), options.previewWidth, options.previewHeight, 90);
    }
    throw std::invalid_argument("unknown preview kind");
}

// Red and green above, blue and grey below. fillSamples samples a single point of each quadrant,
// so the colours must stay flat and the borders must stay at width / 2 and height / 2.
LinearRgb defaultScene(int x, int y, int width, int height) {
    const bool left = x < width / 2, top = y < height / 2;
    if (top) return left ? red : green;
    return left ? blue : grey;
}

// A pure function of position and size, noise included, so the raw picture, the preview and
// repeated calls agree. Later gains replace earlier ones, so the disc wins over the weave.
LinearRgb texturedScene(int x, int y, int width, int height) {
    const double u = static_cast<double>(x) / width, v = static_cast<double>(y) / height;
    double r = 0.06 + 0.5 * u, g = 0.08 + 0.32 * (1.0 - v), b = 0.42 - 0.3 * u * v;
    double gain = 1.0;
    // Squares of 400 pixels whatever the frame size; a frame smaller than that has only the first,
    // which is not darkened.
    if (x < width / 2 && ((x / 400 + y / 400) & 1) != 0) gain = 0.3;  // a checkerboard of shadows
    if (x >= width / 2 && y >= height / 2)                           // a weave of 5 and 3 pixels
        gain = ((x % 5 < 2) != (y % 3 == 0)) ? 1.3 : 0.65;
    // The radius is fixed at 600 pixels, so a small frame lies wholly inside: at 320 × 200 the
    // farthest corner is about 283 pixels from the centre.
    const double dx = x - 0.75 * width, dy = y - 0.25 * height;
    if (dx * dx + dy * dy < 600.0 * 600.0) gain = 2.5;  // a bright disc, clipped in places
    // A hash of the position stands in for a random generator; unsigned arithmetic wraps, so the
    // result is the same on every run.
    std::uint32_t h = static_cast<std::uint32_t>(x) * 0x9E3779B1u ^ static_cast<std::uint32_t>(y) * 0x85EBCA77u;
    h ^= h >> 15, h *= 0x2C1B3C6Du, h ^= h >> 12;
    // The low 16 bits become -0.5..0.5, scaled by an amplitude that grows with brightness: gain 1
    // and green 0.2 give 0.012, so at most 0.006 either way. All three channels get the same
    // offset.
    const double noise = (static_cast<double>(h & 0xFFFF) / 65535.0 - 0.5) * (0.004 + 0.04 * gain * g);
    return {r * gain + noise, g * gain + noise, b * gain + noise};
}

std::vector<std::uint8_t> previewBytes(const DngOptions& options) { return previewData(options); }

std::vector<std::uint8_t> writeDng(const DngOptions& options) {
    validate(options);
    std::vector<std::vector<std::uint8_t>> tiles;
    std::vector<std::uint32_t> pieces;
    std::uint64_t rawBytes = 0;
    if (options.coding == RawCoding::Uncompressed) {
        // Computed in 64 bits because two sides of 65535 need more than 8 GB, while the byte count
        // tag holds 32 bits.
        rawBytes = static_cast<std::uint64_t>(options.width) * options.height * 2;
        if (rawBytes > std::numeric_limits<std::uint32_t>::max()) throw std::invalid_argument("picture too large");
        pieces.push_back(static_cast<std::uint32_t>(rawBytes));
    } else {
        tiles = options.coding == RawCoding::LosslessJpeg ? losslessTiles(options) : encodeTiles(options);
        for (const auto& tile : tiles) {
            // The tag gets the tile's true size; only the running total counts the padding byte.
            pieces.push_back(static_cast<std::uint32_t>(tile.size()));
            rawBytes += padded(tile.size());
        }
    }
    const std::vector<std::uint8_t> preview = previewData(options);
    const bool hasPreview = options.preview != PreviewKind::None;

    // With a preview, IFD 0 holds the preview and the raw picture sits in a SubIFD, as
    // cameras write it; without one, IFD 0 is the raw picture itself.
    TiffDirectory first, sub;
    TiffDirectory& rawIfd = hasPreview ? sub : first;
    describeRaw(rawIfd, options, pieces);
    describeCamera(first, options);
    if (hasPreview) describePreview(first, options, static_cast<std::uint32_t>(preview.size()));
    if (options.kodakMatrix) describeKodakColour(first, *options.kodakMatrix);
    for (const auto& [tag, values] : options.byteTags) first.bytes(tag, values);
    const TiffDirectory gps = options.gps ? gpsDirectory(*options.gps) : TiffDirectory();
    // Added now so that first.size() below already counts this entry.
    if (options.gps) first.longs(tagGpsInfo, {0});  // filled in once the layout is known

    // The layout is header, IFD 0, SubIFD, GPS directory, preview, raw data; an absent part adds
    // 0. No entry may be added to a directory after this point, only placeholders given their
    // values.
    const std::uint64_t subAt = headerSize + first.size();
    const std::uint64_t gpsAt = subAt + (hasPreview ? sub.size() : 0);
    const std::uint64_t previewAt = gpsAt + (options.gps ? gps.size() : 0);
    const std::uint64_t rawAt = previewAt + padded(preview.size());
    const std::uint64_t total = rawAt + rawBytes;
    // TIFF offsets have 32 bits, so the whole file has to fit them.
    if (total > std::numeric_limits<std::uint32_t>::max()) throw std::invalid_argument("file too large");
    // No tiles means the uncompressed coding: after validate every other coding yields at least
    // one.
    if (tiles.empty()) {
        rawIfd.longs(tagStripOffsets, {static_cast<std::uint32_t>(rawAt)});
    } else {
        std::vector<std::uint32_t> offsets;
        std::uint64_t at = rawAt;
        for (const auto& tile : tiles) {
            offsets.push_back(static_cast<std::uint32_t>(at));
            // Steps by the padded size: tiles of 101 and 50 bytes from 1000 on start at 1000 and
            // 1102.
            at += padded(tile.size());
        }
        rawIfd.longs(tagTileOffsets, offsets);
    }
    if (hasPreview) {
        first.longs(tagStripOffsets, {static_cast<std::uint32_t>(previewAt)});
        first.longs(tagSubIfds, {static_cast<std::uint32_t>(subAt)});
    }
    if (options.gps) first.longs(tagGpsInfo, {static_cast<std::uint32_t>(gpsAt)});

    std::vector<std::uint8_t> out;
    out.reserve(static_cast<std::size_t>(total));
    appendU16(out, 0x4949);  // "II": little-endian
    appendU16(out, 42);
    appendU32(out, headerSize);
    // The order of these appends must match the sums above, or the stated offsets would point at
    // other data.
    first.appendTo(out, 0);
    if (hasPreview) sub.appendTo(out, 0);
    if (options.gps) gps.appendTo(out, 0);
    out.insert(out.end(), preview.begin(), preview.end());
    // Adds the padding byte after a preview of odd size, and nothing after an even one.
    out.resize(static_cast<std::size_t>(rawAt));
    if (tiles.empty()) {
        out.resize(static_cast<std::size_t>(total));
        // The samples go straight into the output. The pointer is taken after the resize, which
        // could otherwise move the buffer away from under it.
        fillSamples(out.data() + rawAt, options);
    } else {
        for (const auto& tile : tiles) {
            out.insert(out.end(), tile.begin(), tile.end());
            // The same padding that the offsets and the total were computed with.
            if (tile.size() & 1) out.push_back(0);
        }
    }
    return out;
}

}  // namespace tavimero::fixture
