#include "fixture_set.h"

#include <cinttypes>
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "bomb_writer.h"
#include "camera_raws.h"
#include "cr3_writer.h"
#include "dng_writer.h"
#include "recent_cameras.h"
#include "sample_digest.h"
#include "sliced_raw.h"

namespace tavimero::fixture {

namespace {

NamedFixture roundTripFile(const std::string& name) {
    for (auto& fixture : roundTripFixtures())
        if (fixture.file.name == name) return fixture.file;
    throw std::logic_error("no round-trip file " + name);
}

DngOptions sized(int width, int height) {
    DngOptions options;
    options.width = width;
    options.height = height;
    return options;
}

DngOptions uniformGrey(DngOptions options) {
    options.scene = [](int, int) { return LinearRgb{0.18, 0.18, 0.18}; };
    return options;
}

// A 24-megapixel camera's compressed file: 14-bit samples in lossless JPEG tiles of
// 256 × 256, as the DNG converter writes them, of a scene that is not flat.
DngOptions losslessCamera() {
    auto lossless = sized(6000, 4000);
    lossless.preview = PreviewKind::Jpeg;
    lossless.previewWidth = 1620;
    lossless.previewHeight = 1080;
    lossless.coding = RawCoding::LosslessJpeg;
    lossless.tileWidth = lossless.tileHeight = 256;
    lossless.scene = [](int x, int y) { return texturedScene(x, y, 6000, 4000); };
    return lossless;
}

}  // namespace

Cr3Options smallCr3(int width, int height, int tileWidth, int tileHeight) {
    Cr3Options options;
    options.width = width;
    options.height = height;
    options.leftBlack = 16;
    options.topBlack = 8;
    options.tileWidth = tileWidth;
    options.tileHeight = tileHeight;
    options.previewWidth = 160;
    options.previewHeight = 106;
    return options;
}

std::vector<NamedFixture> cr3Fixtures() {
    std::vector<NamedFixture> all;
    for (const auto& fixture : roundTripFixtures())
        if (fixture.file.name.ends_with(".cr3") && fixture.rawWidth < 1000) all.push_back(fixture.file);
    return all;
}

std::vector<RoundTripFixture> roundTripFixtures() {
    auto cr3 = [](std::string name, const Cr3Options& options) {
        return RoundTripFixture{{std::move(name), [options] { return writeCr3(options); }},
                                "Canon",
                                "EOS R6 Mark II",
                                options.width,
                                options.height,
                                [options] { return cr3Samples(options); }};
    };
    // The file and its samples come out of one writing, made for whichever is asked first and
    // dropped once the samples are taken.
    auto camera = [](std::string name, std::string make, std::string model, const CameraRawOptions& options) {
        auto written = std::make_shared<std::optional<CameraRaw>>();
        auto raw = [options, written]() -> CameraRaw& {
            if (!*written) *written = writeCameraRaw(options);
            return **written;
        };
        return RoundTripFixture{{std::move(name), [raw] { return raw().file; }},
                                std::move(make),
                                std::move(model),
                                options.width,
                                options.height,
                                [raw, written] {
                                    std::vector<std::uint16_t> samples = std::move(raw().samples);
                                    written->reset();
                                    return samples;
                                }};
    };
    // The CR3 frame in one tile, and in 3 x 3 tiles whose last column and row are narrower.
    return {cr3("canon-eos-r6-mark-ii-small.cr3", smallCr3(320, 200, 0, 0)),
            cr3("canon-cr3-tiles.cr3", smallCr3(360, 240, 124, 84)),
            cr3("canon-eos-r6-mark-ii.cr3", Cr3Options{}),
            camera("nikon-z6iii-lossless.nef", "Nikon", "Z6_3", nikonZ6III()),
            camera("sony-a7iii-compressed.arw", "Sony", "ILCE-7M3", sonyA7III()),
            camera("sony-a9iii-lossless.arw", "Sony", "ILCE-9M3", sonyA9III())};
}

std::vector<NamedFixture> benchFixtures() {
    // Three slices of 2000 samples, four components to a JPEG pixel, as a 24-megapixel
    // Canon body writes its CR2.
    return {{"sliced-6000x4000.tif", [] {
                 SlicedRawOptions sliced;
                 sliced.width = 6000;
                 sliced.height = 4000;
                 sliced.slices = 2;
                 sliced.sliceWidth = 2000;
                 sliced.layout.components = 4;
                 return slicedRawTiff(losslessSamples(losslessCamera()), sliced);
             }},
            // A 24-megapixel Canon body's CR3: the EOS R6 Mark II's frame in one tile.
            roundTripFile("canon-eos-r6-mark-ii.cr3")};
}

std::vector<std::pair<std::string, CameraRawOptions>> smallCameraRaws() {
    auto nikon12 = smallVariant(nikonZ6III(), 160, 120);
    nikon12.bits = 12;
    return {{"nikon-z6iii-small.nef", smallVariant(nikonZ6III(), 160, 120)},
            {"nikon-12-bit-small.nef", nikon12},
            {"sony-a7iii-small.arw", smallVariant(sonyA7III(), 160, 120)},
            {"sony-a9iii-small.arw", smallVariant(sonyA9III(), 192, 128)}};
}

std::vector<NamedFixture> losslessJpegSeeds() {
    std::vector<NamedFixture> all;
    const LosslessJpegLayout layouts[] = {{2, 1, 0, false}, {2, 1, 16, false}, {1, 7, 0, true},
                                          {4, 4, 5, true},  {3, 6, 32, false}, {2, 1, 24, true}};
    int n = 0;
    for (const LosslessJpegLayout& layout : layouts) {
        auto dng = sized(64, 32);
        dng.coding = RawCoding::LosslessJpeg;
        dng.tileWidth = 16 * layout.components;
        dng.tileHeight = 16;
        const int bits[] = {10, 12, 14, 16, 2, 5};
        dng.losslessBits = bits[n];
        dng.losslessBlack = 0;
        dng.losslessLayout = layout;
        dng.scene = [](int x, int y) { return texturedScene(x, y, 64, 32); };
        all.push_back({"lossless-seed-" + std::to_string(n) + ".dng", [dng] { return writeDng(dng); }});
        SlicedRawOptions sliced;
        sliced.width = 96;
        sliced.height = 40;
        sliced.bits = 16 - n;
        sliced.slices = n % 3;
        sliced.sliceWidth = 24 + 4 * n;
        sliced.layout = layout;
        sliced.layout.components = layout.components % 2 == 0 ? layout.components : 2;
        all.push_back({"lossless-seed-" + std::to_string(n) + ".tif", [sliced] {
                           auto samples = losslessSamples(sized(96, 40));
                           for (auto& s : samples) s = static_cast<std::uint16_t>(s >> (16 - sliced.bits));
                           return slicedRawTiff(samples, sliced);
                       }});
        ++n;
    }
    return all;
}

std::vector<NamedFixture> fixtureSet() {
    std::vector<NamedFixture> all;
    auto add = [&](std::string name, DngOptions options) {
        all.push_back({std::move(name), [options] { return writeDng(options); }});
    };

    // A camera-sized file with the kind of preview that cameras store.
    auto bayer = sized(6000, 4000);
    bayer.preview = PreviewKind::Jpeg;
    bayer.previewWidth = 1620;
    bayer.previewHeight = 1080;
    add("bayer-6000x4000.dng", bayer);

    // A 24-megapixel camera's compressed file: 14-bit samples in lossless JPEG tiles of
    // 256 × 256, as the DNG converter writes them, of a scene that is not flat.
    add("lossless-6000x4000.dng", losslessCamera());

    auto quarterTurned = sized(120, 80);
    quarterTurned.orientation = 6;
    add("quarter-turned.dng", quarterTurned);

    auto mono = sized(64, 48);
    mono.monochrome = true;
    add("mono.dng", mono);

    add("elongated.dng", uniformGrey(sized(1200, 24)));

    auto grey18 = uniformGrey(sized(96, 64));
    grey18.cfa = Cfa::BGGR;
    add("grey18.dng", grey18);

    auto smallGrbg = sized(200, 150);
    smallGrbg.cfa = Cfa::GRBG;
    add("small-grbg.dng", smallGrbg);

    for (auto [name, kind] :
         {std::pair{"jpeg-preview.dng", PreviewKind::Jpeg}, std::pair{"bitmap-preview.dng", PreviewKind::Bitmap},
          std::pair{"no-preview.dng", PreviewKind::None}}) {
        auto withPreview = sized(64, 48);
        withPreview.preview = kind;
        withPreview.previewWidth = 160;
        withPreview.previewHeight = 120;
        add(name, withPreview);
    }

    // A camera's GPS position, and a JPEG preview without an Exif header, into which LibRaw
    // inserts one that carries the position.
    auto gpsPreview = sized(64, 48);
    gpsPreview.preview = PreviewKind::Jpeg;
    gpsPreview.gps = GpsPosition{.latitudeRef = "S", .longitudeRef = "W"};
    add("gps-preview.dng", gpsPreview);

    // A good matrix, but no as-shot white balance.
    auto zeroMultiplier = sized(64, 48);
    zeroMultiplier.writeAsShotNeutral = false;
    add("zero-multiplier.dng", zeroMultiplier);

    // Good multipliers, but a camera that LibRaw has no colour data for.
    auto noMatrix = sized(64, 48);
    noMatrix.colorMatrix1.reset();
    noMatrix.make = "Tavimero";
    noMatrix.model = "Fixture";
    add("no-matrix.dng", noMatrix);

    // A GoPro GPR's coding (VC-5), which LibRaw reads without the GoPro SDK only as far as
    // the metadata: decode and embeddedJpeg give null, whiteBalance the colour data.
    auto goproVc5 = sized(64, 48);
    goproVc5.compression = 9;
    add("gopro-vc5.dng", goproVc5);

    // The compressed DNGs that need LibRaw's zlib and libjpeg: tiles that reach past the
    // picture at the right and bottom edges.
    auto deflateFloat = sized(200, 150);
    deflateFloat.coding = RawCoding::DeflateFloat;
    add("deflate-float.dng", deflateFloat);
    auto lossyJpeg = sized(240, 160);
    lossyJpeg.coding = RawCoding::LossyJpeg;
    add("lossy-jpeg.dng", lossyJpeg);

    // Phase One files whose pixels came from memory that nothing wrote: difference lengths
    // that no code set, and a last sample cut one byte in by the end of the file.
    all.push_back({"phase-one-lengths-unset.iiq", [] {
                       PhaseOneOptions options;
                       options.lengthsUnset = true;
                       return writePhaseOne(options);
                   }});
    all.push_back({"phase-one-cut-in-last-sample.iiq", [] {
                       PhaseOneOptions options;
                       options.compressed = false;
                       options.cutBytes = 1;
                       return writePhaseOne(options);
                   }});

    // A lossy DNG whose opcode list holds no MapPolynomial, which gives the planes' curve.
    all.push_back({"lossy-jpeg-opcodes-without-curves.dng", [] { return writeOpcodeCountBomb(1); }});

    // Today's Nikon and Sony codings at a small size: Nikon's lossless trees of 14 and 12
    // bits, Sony's compressed blocks and its lossless tiles.
    for (const auto& camera : smallCameraRaws())
        all.push_back({camera.first, [options = camera.second] { return writeCameraRaw(options).file; }});

    for (const auto& camera : recentCameras()) add(camera.file, recentCameraDng(camera));
    all.push_back({"recent-cameras.tsv", [] {
                       const std::string listing = recentCameraListing();
                       return std::vector<std::uint8_t>(listing.begin(), listing.end());
                   }});

    for (auto& cr3 : cr3Fixtures()) all.push_back(std::move(cr3));

    all.push_back({"ordinary.jpg", [] { return writeJpeg(64, 48, 128); }});
    all.push_back({"text.txt", [] {
                       const std::string text = "Not a picture: plain ASCII text for the RAW decoder.\n";
                       return std::vector<std::uint8_t>(text.begin(), text.end());
                   }});
    return all;
}

// CR3 files that claim more than they hold: frames, a frame far past the pixel budget or at
// its edge with the data of a small one, tiles, bands. And one that holds all it claims, a
// frame at the budget's edge (4096 x 2048 a mosaic) in the smallest tiles the coding allows
// (44 x 44: 4278 tiles of four planes, each plane's stream a reader of its own), flat but for
// a little texture, in under 1 MB. `smallPicture`: the frames of 1024 x 512 instead, for the
// sanitizers.
std::vector<NamedFixture> cr3Claims(bool smallPicture) {
    const int side = smallPicture ? 1024 : 4096, rows = side / 2;
    const auto small = [] { return smallCr3(320, 200, 0, 0); };
    Cr3Options frames = small();
    frames.claimedSamples = 200000;
    Cr3Options huge = small();
    huge.claimedWidth = huge.claimedHeight = huge.claimedTileWidth = huge.claimedTileHeight = 65534;
    Cr3Options edge = small();
    edge.claimedWidth = edge.claimedTileWidth = side;
    edge.claimedHeight = edge.claimedTileHeight = rows;
    Cr3Options tiles = small();
    tiles.claimedTileWidth = tiles.claimedTileHeight = 44;
    Cr3Options bands = small();
    bands.claimedExtraBandBytes = 1u << 20;
    Cr3Options tiny = small();
    tiny.width = smallPicture ? 1012 : 3872;  // whole tiles: the coding takes none narrower at the edge
    tiny.height = smallPicture ? 484 : 1936;
    tiny.tileWidth = tiny.tileHeight = 44;
    tiny.rawSample = [](int x, int y) { return static_cast<std::uint16_t>(2048 + (x % 97 == 0) * 64 + (y % 89 == 0) * 32); };
    return {
        {"cr3-claiming-200000-frames.cr3", [frames] { return writeCr3(frames); }},
        {"cr3-claiming-65534x65534.cr3", [huge] { return writeCr3(huge); }},
        {"cr3-claiming-a-frame-at-the-budget-edge.cr3", [edge] { return writeCr3(edge); }},
        {"cr3-claiming-tiles-of-44.cr3", [tiles] { return writeCr3(tiles); }},
        {"cr3-bands-claiming-1-mib-more.cr3", [bands] { return writeCr3(bands); }},
        {"cr3-in-3872-tiles-of-44.cr3", [tiny] { return writeCr3(tiny); }},
    };
}

std::vector<NamedFixture> countBombSeeds() {
    std::vector<NamedFixture> all = {
        {"exif-fan-out-2000x2000.tif", [] { return writeExifFanOut(2000, 2000); }},
        {"exif-self-interop-20000.tif", [] { return writeSelfInteropExif(20000); }},
        {"interop-fan-out-10000x10000.tif", [] { return writeInteropFanOut(10000, 10000); }},
        {"lossy-opcodes-4294967295.dng", [] { return writeOpcodeCountBomb(0xFFFFFFFF); }},
        {"layered-preview-30000x17000.dng", [] { return writeLayeredPreviewBomb(30000, 17000); }},
        {"cr3-sample-tables-300.cr3", [] { return writeCr3SampleTableBomb(300); }},
    };
    for (auto& cr3 : cr3Claims(true))  // those within the fuzzer's inputs
        if (cr3.bytes().size() <= 256 * 1024) all.push_back(std::move(cr3));
    PhaseOneOptions correction;
    correction.correctionEntries = 0xFFFFFFFF;
    all.push_back({"phase-one-correction-4294967295.iiq", [correction] { return writePhaseOne(correction); }});
    PhaseOneOptions curves;
    curves.width = 512;
    curves.height = 256;
    curves.curveEntries = 100;
    all.push_back({"phase-one-curves-100.iiq", [curves] { return writePhaseOne(curves); }});
    PhaseOneOptions flatFields;
    flatFields.width = 512;
    flatFields.height = 256;
    flatFields.flatFieldEntries = 4;
    all.push_back({"phase-one-flat-fields-4.iiq", [flatFields] { return writePhaseOne(flatFields); }});
    // The metadata bombs, whose cost lies in what their tags make LibRaw read.
    const std::vector<NamedFixture> metadata = {
        {"nikon-shotinfo-64k.nef", [] { return writeNikonShotInfoBomb(64 * 1024); }},
        {"nikon-shotinfo-past-the-end-16k.nef", [] { return writeNikonShotInfoBomb(16 * 1024, true); }},
        {"sony-srf-256k.arw", [] { return writeSonySrfBomb(256 * 1024); }},
        {"sony-tables-64k.arw", [] { return writeSonyTableBomb(64 * 1024, true); }},
        {"sony-tables-at-the-end-64k.arw", [] { return writeSonyTableBomb(64 * 1024, false); }},
        {"repeated-opcodes-and-xmp-64k.dng", [] { return writeRepeatedBlockBomb(64 * 1024); }},
        {"point-transform-past-precision.dng", [] { return writePointTransformPastPrecision(); }},
        {"bits-per-sample-31.dng", [] { return writeBitsPerSample(31); }},
    };
    all.insert(all.end(), metadata.begin(), metadata.end());
    return all;
}

}  // namespace tavimero::fixture
