/*
 * Builds whole NEF and ARW files in memory, together with the samples a decoder should get back
 * from them. writeCameraRaw checks the options, renders or takes over the mosaic samples, and
 * passes them to one of three encoders, which return the raw picture as pieces: one strip, or a
 * list of tiles. It then fills three TIFF directories, works out from their sizes where everything
 * lies, and writes it all in that same order. Scene and preview rendering is left to the DNG
 * writer. The encoders and the maker notes draw on the same constants, so a change to one of these
 * alters both the coded data and the tags that describe it.
 */
#include "camera_raws.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

#include "fixture_set.h"
#include "jpeg_coding.h"
#include "lossless_jpeg.h"
#include "tiff_directory.h"
#include "tiff_tags.h"

namespace tavimero::fixture {

namespace {

constexpr std::uint16_t tagJpegOffset = 513, tagJpegLength = 514, tagExifIfd = 34665, tagMakerNote = 37500;
constexpr std::uint16_t tagSonyToneCurve = 0x7010, tagSonyWhiteBalance = 0x7313, tagSonyModelId = 0xb001;
constexpr std::uint16_t tagNikonWhiteBalance = 0x000c, tagNikonLinearization = 0x0096;
constexpr std::uint16_t compressionOldJpeg = 6, compressionLosslessJpeg = 7;
constexpr std::uint16_t compressionSonyArw = 32767, compressionNikonNef = 34713;
constexpr std::uint16_t photometricCfa = 32803;

// The camera's white balance, as the samples carry it (scene × neutral).
constexpr std::array<double, 3> neutral = {0.5, 1.0, 0.625};

// Nikon's lossless trees as nikon_load_raw has them: the counts of codes of each length 1
// to 16, then the symbols (the difference's length).
constexpr std::array<std::uint8_t, 16 + 13> nikonLossless12 = {0, 1, 4, 2, 3, 1, 2, 0, 0, 0, 0,  0,  0, 0, 0,
                                                               0, 5, 4, 6, 3, 7, 2, 8, 1, 9, 0, 10, 11, 12};
// The counts add up to the number of symbols: 1 + 4 + 2 + 2 + 3 + 1 + 2 = 15. The symbols cover 0
// to 14, so every difference between two 14-bit samples has a code.
constexpr std::array<std::uint8_t, 16 + 15> nikonLossless14 = {0, 1, 4, 2, 2, 3, 1,  2, 0,  0,  0, 0, 0, 0, 0, 0,
                                                               7, 6, 8, 5, 9, 4, 10, 3, 11, 12, 2, 0, 1, 13, 14};

// Sony's tone curve of tag 0x7010 as the α7 bodies write it.
constexpr std::array<std::uint16_t, 4> sonyToneCurve = {8000, 10400, 12900, 14100};

// Rounds up to an even size: 5 gives 6, 6 stays 6. writeCameraRaw computes offsets with this but
// pads by the parity of the whole output, and the two agree only while each part starts at an even
// offset.
std::size_t evenSize(std::size_t n) { return n + (n & 1); }

// Samples given in the options take precedence over the scene, and their count must be exactly
// width × height, because the encoders index them without checking.
std::vector<std::uint16_t> sceneSamples(const CameraRawOptions& o) {
    if (!o.samples.empty()) {
        if (o.samples.size() != static_cast<std::size_t>(o.width) * o.height)
            throw std::invalid_argument("camera raw samples");
        return o.samples;
    }
    return sceneFrame(o.width, o.height, o.bits, o.black, neutral, o.scene);
}

std::vector<std::uint8_t> previewJpeg(const CameraRawOptions& o) {
    return scenePreviewJpeg(o.width, o.height, o.scene, o.previewWidth, o.previewHeight);
}

// Nikon: per row, the code of the difference's length and its bits, MSB first.
std::vector<std::uint8_t> nikonLossless(const std::vector<std::uint16_t>& samples, const CameraRawOptions& o,
                                        std::uint16_t start) {
    // Any depth other than 14 falls to the 12-bit tree; validate has let only 12 and 14 through.
    const std::uint8_t* tree = o.bits == 14 ? nikonLossless14.data() : nikonLossless12.data();
    std::array<std::uint8_t, 16> counts{};
    std::copy(tree, tree + 16, counts.begin());
    const std::vector<HuffmanCode> codes = canonicalCodes(counts);
    std::array<HuffmanCode, 17> codeOf{};
    // Turns the table round, from code order to a lookup by difference length. With the 14-bit
    // tree, symbol 7 gets the single 2-bit code and 6, 8, 5 and 9 get the four 3-bit ones.
    for (std::size_t i = 0; i < codes.size(); ++i) codeOf[tree[16 + i]] = codes[i];
    std::vector<std::uint8_t> out;
    BitWriter writer(out, false);
    // vpred is kept per row parity and column, so each colour of the mosaic has its own
    // prediction. The zeros in hpred are never used: columns 0 and 1 set both entries before
    // column 2 reads them.
    int vpred[2][2] = {{start, start}, {start, start}}, hpred[2] = {0, 0};
    for (int row = 0; row < o.height; ++row)
        for (int col = 0; col < o.width; ++col) {
            const int sample = samples[static_cast<std::size_t>(row) * o.width + col];
            const int pred = col < 2 ? vpred[row & 1][col] : hpred[col & 1];
            // With 14 bits the start is 8192, so a first sample of 8200 is coded as a difference
            // of 8, in category 4. Samples must stay below 2^bits, or the category could be one
            // for which the tree has no code.
            const int diff = sample - pred, category = magnitudeCategory(diff);
            writer.putDifference(diff, codeOf[category], category);
            if (col < 2) vpred[row & 1][col] = sample;
            hpred[col & 1] = sample;
        }
    writer.flush();
    return out;
}

// The start must be the value nikonLossless was given: a decoder takes its first predictions from
// here, and another value would shift the whole picture.
std::vector<std::uint8_t> nikonMakerNote(std::uint16_t start) {
    TiffDirectory note;
    // The order is red, blue, then the two greens, as multipliers: 1 / 0.5 = 2, 1 / 0.625 = 1.6, 1
    // and 1.
    note.rationals(tagNikonWhiteBalance, {1 / neutral[0], 1 / neutral[2], 1.0, 1.0});
    std::vector<std::uint8_t> table = {0x46, 0x30};  // lossless; no curve
    for (int i = 0; i < 4; ++i) appendU16(table, start);
    appendU16(table, 0);
    note.bytes(tagNikonLinearization, table);
    // The length is given because the text holds zero bytes, at the first of which a plain C
    // string would end.
    const std::string header("Nikon\0\2\x10\0\0", 10);
    // The note carries a TIFF header of its own. Building it in a separate vector makes its
    // positions count from this "II" and not from the 10 bytes put in front of it.
    std::vector<std::uint8_t> inner = {'I', 'I', 42, 0};
    appendU32(inner, 8);
    note.appendTo(inner, 0);
    std::vector<std::uint8_t> out(header.begin(), header.end());
    out.insert(out.end(), inner.begin(), inner.end());
    return out;
}

// Sony's as-shot white balance (WB_RGGBLevels): the levels of red, the greens and blue.
std::vector<std::uint16_t> sonyWhiteBalance() {
    // The level is the inverse of the neutral, with 1024 as unity: red 2048, both greens 1024,
    // blue 1024 / 0.625 = 1638 after rounding.
    const auto level = [](double n) { return static_cast<std::uint16_t>(std::lround(1024 / n)); };
    return {level(neutral[0]), level(neutral[1]), level(neutral[1]), level(neutral[2])};
}

std::vector<std::uint8_t> sonyMakerNote(std::uint16_t modelId) {
    const std::string header("SONY DSC \0\0\0", 12);
    std::vector<std::uint8_t> out(header.begin(), header.end());
    TiffDirectory note;
    // Where the note will lie in the file is not known here, so a tag added to it must have a
    // value small enough to sit in its entry and need no offset.
    if (modelId != 0) note.shorts(tagSonyModelId, {modelId});
    note.appendTo(out, 0);  // its values all sit in their entries
    return out;
}

// Sony's tone curve as sony_arw2_load_raw applies it: a coded value v gives curve[2v].
std::vector<int> sonyCurve() {
    std::vector<int> curve(0x10000);
    for (int i = 0; i < 0x10000; ++i) curve[i] = i;
    int knots[6] = {0, 0, 0, 0, 0, 4095};
    // The knots become 2000, 2600, 3225 and 3525, between the fixed ends 0 and 4095.
    for (int c = 0; c < 4; ++c) knots[c + 1] = sonyToneCurve[c] >> 2 & 0xfff;
    // Each segment climbs twice as steeply as the one before, by 1, 2, 4, 8 and 16 a step:
    // curve[2000] is 2000, curve[2600] is 3200 and curve[4095] is 17220. Entries above 4095 keep
    // the identity and are not read, as an 11-bit value doubled is at most 4094.
    for (int i = 0; i < 5; ++i)
        for (int j = knots[i] + 1; j <= knots[i + 1]; ++j) curve[j] = curve[j - 1] + (1 << i);
    return curve;
}

// ARW2: a row of blocks, each 16 samples of one colour 2 apart (the even ones of 32, then
// the odd ones). Gives the rows and, in `decoded`, the samples they decode to.
std::vector<std::uint8_t> sonyCompressed(const std::vector<std::uint16_t>& samples, const CameraRawOptions& o,
                                         std::vector<std::uint16_t>& decoded) {
    const std::vector<int> curve = sonyCurve();
    // The coded value nearest to a sample, by the curve's steps.
    std::vector<std::uint16_t> coded(1 << 16);
    // The curve never falls, so v only has to move forward as s grows, and one pass fills the
    // table. A tie goes to the higher value: sample 1 lies midway between 0 and 2 and is coded as
    // 1, which decodes to 2.
    for (int s = 0, v = 0; s < (1 << 16); ++s) {
        while (v < 0x7ff && std::abs(curve[2 * (v + 1)] - s) <= std::abs(curve[2 * v] - s)) ++v;
        coded[s] = static_cast<std::uint16_t>(v);
    }
    std::vector<std::uint8_t> out(static_cast<std::size_t>(o.width) * o.height);
    decoded.assign(samples.size(), 0);
    for (int row = 0; row < o.height; ++row)
        for (int left = 0; left < o.width; left += 32)
            for (int parity = 0; parity < 2; ++parity) {
                // First sample of the block; the other 15 follow at every second column, so a
                // block never mixes the two colours of its row.
                const std::size_t at = static_cast<std::size_t>(row) * o.width + left + parity;
                int pix[16];
                for (int i = 0; i < 16; ++i) pix[i] = coded[samples[at + 2 * i]];
                int imax = 0, imin = 0;
                for (int i = 1; i < 16; ++i) {
                    if (pix[i] > pix[imax]) imax = i;
                    if (pix[i] < pix[imin]) imin = i;
                }
                // The maximum and the minimum need different places, because those two places
                // store no step. That leaves 14 steps: 30 + 14 × 7 = 128 bits, exactly the block.
                // With a shared place there would be 15 steps, which run past its end.
                if (imin == imax) imin = (imax + 1) % 16;  // a flat block: two places all the same
                const int max = pix[imax], min = pix[imin];
                // The smallest shift that brings the range within 7-bit steps. It is not stored,
                // since it follows from the maximum and minimum: a range of 300 gives 2, as 128
                // and 256 are too small and 512 is enough. The largest range, 2047, fits with 4.
                int sh = 0;
                while (sh < 4 && (0x80 << sh) <= max - min) ++sh;
                std::array<std::uint8_t, 16> block{};
                // Writes the lowest bit first and only ever sets bits, so the block has to start
                // out zeroed and no two fields may overlap.
                auto putBits = [&block](int bit, std::uint32_t value, int length) {
                    for (int k = 0; k < length; ++k, ++bit)
                        if (value >> k & 1) block[bit >> 3] = static_cast<std::uint8_t>(block[bit >> 3] | 1 << (bit & 7));
                };
                putBits(0, static_cast<std::uint32_t>(max), 11);
                putBits(11, static_cast<std::uint32_t>(min), 11);
                putBits(22, static_cast<std::uint32_t>(imax), 4);
                putBits(26, static_cast<std::uint32_t>(imin), 4);
                // The bit position moves on only for stored steps, so the places of the maximum
                // and the minimum leave no gap.
                for (int i = 0, bit = 30; i < 16; ++i) {
                    int value;
                    if (i == imax)
                        value = max;
                    else if (i == imin)
                        value = min;
                    else {
                        // Rounds to the nearest step by adding half of one first. With a shift of
                        // 2, a distance of 101 gives step 25, which decodes to 100. The clamp
                        // matters near the top of the range: 510 would round to 128, which does
                        // not fit in 7 bits.
                        const int step = std::clamp((pix[i] - min + (1 << sh >> 1)) >> sh, 0, 0x7f);
                        putBits(bit, static_cast<std::uint32_t>(step), 7);
                        bit += 7;
                        // Rounding can carry a value past 11 bits: with a minimum of 1745, a
                        // second sample of 2047 gets step 76 and would come to 2049.
                        value = std::min((step << sh) + min, 0x7ff);
                    }
                    // Records what the block decodes to, not the sample that went in, so the
                    // expected picture includes the coding's loss.
                    decoded[at + 2 * i] = static_cast<std::uint16_t>(curve[value << 1]);
                }
                std::copy(block.begin(), block.end(),
                          out.begin() + static_cast<std::ptrdiff_t>(row) * o.width + left + parity * 16);
            }
    return out;
}

// Sony lossless: the tiles row by row, each a frame whose pixel is a 2 × 2 block.
std::vector<std::vector<std::uint8_t>> sonyLosslessTiles(const std::vector<std::uint16_t>& samples,
                                                        const CameraRawOptions& o) {
    // The frame buffer is reused from tile to tile; each tile overwrites all side × side entries.
    // k walks the 2 × 2 block as top left, top right, bottom left, bottom right. A tile side of
    // 512 gives 256 rows of 1024 interleaved samples.
    const int side = o.tileSide, half = side / 2;
    std::vector<std::vector<std::uint8_t>> tiles;
    std::vector<std::uint16_t> frame(static_cast<std::size_t>(side) * side);
    LosslessJpegLayout layout;
    layout.components = 4;
    for (int top = 0; top < o.height; top += side)
        for (int left = 0; left < o.width; left += side) {
            std::size_t n = 0;
            for (int r = 0; r < half; ++r)
                for (int c = 0; c < half; ++c)
                    for (int k = 0; k < 4; ++k)
                        frame[n++] = samples[static_cast<std::size_t>(top + 2 * r + k / 2) * o.width + left + 2 * c +
                                             k % 2];
            tiles.push_back(losslessJpeg(frame, 2 * side, half, o.bits, layout));
        }
    return tiles;
}

// The encoders rely on these checks. A Sony compressed row of 48 samples, for instance, would have
// its last block read 16 samples beyond the row.
void validate(const CameraRawOptions& o) {
    if (o.width < 32 || o.height < 32 || o.width > 65535 || o.height > 65535)
        throw std::invalid_argument("camera raw size");
    if (o.claimedWidth < 0 || o.claimedHeight < 0 || o.claimedWidth > 65535 || o.claimedHeight > 65535)
        throw std::invalid_argument("camera raw claim");
    switch (o.coding) {
        case CameraCoding::NikonLossless:
            if (o.bits != 12 && o.bits != 14) throw std::invalid_argument("Nikon lossless depth");
            break;
        case CameraCoding::SonyCompressed:
            if (o.width % 32 != 0 || o.bits != 14) throw std::invalid_argument("Sony compressed row");
            break;
        case CameraCoding::SonyLossless:
            if (o.tileSide < 16 || o.tileSide % 16 != 0 || o.width % o.tileSide != 0 || o.height % o.tileSide != 0 ||
                o.bits != 14)
                throw std::invalid_argument("Sony lossless tiles");
            break;
    }
}

}  // namespace

std::vector<std::uint16_t> sceneFrame(int width, int height, int bits, int black, const std::array<double, 3>& neutral,
                                      const std::function<LinearRgb(int x, int y)>& scene,
                                      const std::function<int(int x, int y)>& siteColour) {
    DngOptions d;
    d.width = width;
    d.height = height;
    d.losslessBits = bits;
    d.losslessBlack = black;
    d.asShotNeutral = neutral;
    d.scene = scene ? scene : [width, height](int x, int y) { return texturedScene(x, y, width, height); };
    d.siteColour = siteColour;
    return losslessSamples(d);
}

std::vector<std::uint8_t> scenePreviewJpeg(int width, int height, const std::function<LinearRgb(int x, int y)>& scene,
                                           int previewWidth, int previewHeight) {
    // An empty result makes writeCameraRaw leave the JPEG tags out of the first directory.
    if (previewWidth <= 0 || previewHeight <= 0) return {};
    DngOptions d;
    d.width = width;
    d.height = height;
    d.scene = scene ? scene : [width, height](int x, int y) { return texturedScene(x, y, width, height); };
    d.preview = PreviewKind::SceneJpeg;
    d.previewWidth = previewWidth;
    d.previewHeight = previewHeight;
    return previewData(d);
}

CameraRaw writeCameraRaw(const CameraRawOptions& o) {
    validate(o);
    CameraRaw result;
    const std::vector<std::uint16_t> samples = sceneSamples(o);
    std::vector<std::vector<std::uint8_t>> pieces;
    std::vector<std::uint8_t> makerNote;
    TiffDirectory raw;
    raw.longs(tagNewSubfileType, {0});
    // A claim changes only what the directory says; the picture is still encoded at the real width
    // and height.
    const int claimedWidth = o.claimedWidth ? o.claimedWidth : o.width;
    const int claimedHeight = o.claimedHeight ? o.claimedHeight : o.height;
    raw.longs(tagImageWidth, {static_cast<std::uint32_t>(claimedWidth)});
    raw.longs(tagImageLength, {static_cast<std::uint32_t>(claimedHeight)});
    raw.shorts(tagPhotometric, {photometricCfa});
    raw.shorts(tagSamplesPerPixel, {1});
    raw.shorts(tagPlanarConfiguration, {1});
    raw.shorts(tagCfaRepeatPatternDim, {2, 2});
    // Red, green, green, blue: this has to match the colours sceneFrame gives the sites and the
    // order of the levels in sonyWhiteBalance.
    raw.bytes(tagCfaPattern, {0, 1, 1, 2});
    // Half the sample range, 8192 for 14 bits and 2048 for 12. The encoder and the maker note must
    // both receive it.
    const std::uint16_t nikonStart = static_cast<std::uint16_t>(1 << (o.bits - 1));
    switch (o.coding) {
        case CameraCoding::NikonLossless:
            pieces.push_back(nikonLossless(samples, o, nikonStart));
            result.samples = samples;
            raw.shorts(tagCompression, {compressionNikonNef});
            raw.shorts(tagBitsPerSample, {static_cast<std::uint16_t>(o.bits)});
            makerNote = nikonMakerNote(nikonStart);
            break;
        case CameraCoding::SonyCompressed:
            pieces.push_back(sonyCompressed(samples, o, result.samples));
            raw.shorts(tagCompression, {compressionSonyArw});
            // Describes the stored data, one byte a sample, and not the 14 bits the samples decode
            // to.
            raw.shorts(tagBitsPerSample, {8});
            raw.shorts(tagSonyToneCurve, {sonyToneCurve.begin(), sonyToneCurve.end()});
            raw.shorts(tagSonyWhiteBalance, sonyWhiteBalance());
            makerNote = sonyMakerNote(o.sonyModelId);
            break;
        case CameraCoding::SonyLossless:
            pieces = sonyLosslessTiles(samples, o);
            result.samples = samples;
            raw.shorts(tagCompression, {compressionLosslessJpeg});
            raw.shorts(tagBitsPerSample, {static_cast<std::uint16_t>(o.bits)});
            raw.longs(tagTileWidth, {static_cast<std::uint32_t>(o.tileSide)});
            raw.longs(tagTileLength, {static_cast<std::uint32_t>(o.tileSide)});
            raw.shorts(tagSonyWhiteBalance, sonyWhiteBalance());
            makerNote = sonyMakerNote(o.sonyModelId);
            break;
    }
    const bool tiled = o.coding == CameraCoding::SonyLossless;
    const std::uint16_t offsetsTag = tiled ? tagTileOffsets : tagStripOffsets;
    const std::uint16_t countsTag = tiled ? tagTileByteCounts : tagStripByteCounts;
    // The pieces the directory names: the written ones, or for a claim of more tiles, the
    // written ones over and over.
    const std::size_t named =
        tiled ? static_cast<std::size_t>((claimedWidth + o.tileSide - 1) / o.tileSide) *
                    ((claimedHeight + o.tileSide - 1) / o.tileSide)
              : 1;
    // The offsets are zeros for now, but already as many as will be named, so the directory has
    // its final size. A claim of 1000 × 700 with tiles of 64 names 16 × 11 = 176 tiles.
    std::vector<std::uint32_t> offsets(named), counts;
    for (std::size_t i = 0; i < named; ++i) counts.push_back(static_cast<std::uint32_t>(pieces[i % pieces.size()].size()));
    // One byte for each claimed sample; without a claim this equals the piece's own size. The
    // product is taken in 64 bits because 65535 × 65535 overflows an int, though it still fits the
    // 32-bit count.
    if (o.coding == CameraCoding::SonyCompressed)
        counts[0] = static_cast<std::uint32_t>(static_cast<std::uint64_t>(claimedWidth) * claimedHeight);
    raw.longs(offsetsTag, offsets);
    raw.longs(countsTag, counts);
    if (!tiled) raw.longs(tagRowsPerStrip, {static_cast<std::uint32_t>(claimedHeight)});

    const std::vector<std::uint8_t> preview = previewJpeg(o);
    TiffDirectory first, exif;
    first.longs(tagNewSubfileType, {1});
    first.ascii(tagMake, o.make);
    first.ascii(tagModel, o.model);
    first.shorts(tagOrientation, {1});
    if (!preview.empty()) {
        first.shorts(tagCompression, {compressionOldJpeg});
        first.longs(tagJpegOffset, {0});
        first.longs(tagJpegLength, {static_cast<std::uint32_t>(preview.size())});
    }
    // Placeholders: every entry has to be present before the sizes are taken below, and only its
    // value may change afterwards.
    first.longs(tagSubIfds, {0});
    first.longs(tagExifIfd, {0});
    exif.bytes(tagMakerNote, makerNote);

    // The directories, the preview, then the raw picture; the sizes do not depend on the
    // offsets, so they are known before they are filled in.
    const std::uint32_t rawAt = static_cast<std::uint32_t>(8 + first.size());
    const std::uint32_t exifAt = static_cast<std::uint32_t>(rawAt + raw.size());
    const std::uint32_t previewAt = static_cast<std::uint32_t>(exifAt + exif.size());
    std::uint32_t at = static_cast<std::uint32_t>(previewAt + evenSize(preview.size()));
    std::vector<std::uint32_t> pieceAt;
    for (const auto& piece : pieces) {
        pieceAt.push_back(at);
        at += static_cast<std::uint32_t>(evenSize(piece.size()));
    }
    // Tiles named beyond the written ones point back at these in turn, so a large claim adds
    // directory entries but no picture data.
    for (std::size_t i = 0; i < named; ++i) offsets[i] = pieceAt[i % pieces.size()];
    raw.longs(offsetsTag, offsets);
    if (!preview.empty()) first.longs(tagJpegOffset, {previewAt});
    first.longs(tagSubIfds, {rawAt});
    first.longs(tagExifIfd, {exifAt});

    std::vector<std::uint8_t>& out = result.file;
    out = {'I', 'I', 42, 0};
    appendU32(out, 8);
    first.appendTo(out, 0);
    raw.appendTo(out, 0);
    exif.appendTo(out, 0);
    out.insert(out.end(), preview.begin(), preview.end());
    if (out.size() & 1) out.push_back(0);
    result.rawDataAt = out.size();
    for (const auto& piece : pieces) {
        out.insert(out.end(), piece.begin(), piece.end());
        if (out.size() & 1) out.push_back(0);
    }
    // Checked last, since the length is known only once everything is written. The zeros come
    // after the last piece, so no offset changes.
    if (o.fileBytes != 0) {
        if (o.fileBytes < out.size()) throw std::invalid_argument("camera raw longer than its fileBytes");
        out.resize(o.fileBytes, 0);
    }
    return result;
}

// This body is the set of defaults in CameraRawOptions, so changing a default there changes this
// camera.
CameraRawOptions nikonZ6III() { return {}; }

namespace {

// Depth, black level, preview size and tile side keep their defaults, which the Sony codings
// accept: 14 bits and tiles of 512.
CameraRawOptions sonyBody(CameraCoding coding, int width, int height, const char* model, std::uint16_t modelId) {
    CameraRawOptions o;
    o.coding = coding;
    o.width = width;
    o.height = height;
    o.make = "SONY";
    o.model = model;
    o.sonyModelId = modelId;
    return o;
}

}  // namespace

CameraRawOptions sonyA7III() { return sonyBody(CameraCoding::SonyCompressed, 6048, 4024, "ILCE-7M3", 0x16b); }

// The size is 12 × 8 whole tiles of 512; validate rejects a picture that cuts a tile.
CameraRawOptions sonyA9III() { return sonyBody(CameraCoding::SonyLossless, 6144, 4096, "ILCE-9M3", 0x188); }

// The sizes are not checked here but in writeCameraRaw: multiples of 64 for Sony's lossless
// coding, a width in multiples of 32 for its compressed one.
CameraRawOptions smallVariant(CameraRawOptions options, int width, int height) {
    options.width = width;
    options.height = height;
    options.previewWidth = 160;
    options.previewHeight = 120;
    if (options.coding == CameraCoding::SonyLossless) options.tileSide = 64;
    return options;
}

}  // namespace tavimero::fixture
