#include "fixture_set.h"

#include <cinttypes>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "bomb_writer.h"
#include "camera_raws.h"
#include "dng_writer.h"
#include "recent_cameras.h"
#include "sample_digest.h"
#include "sliced_raw.h"

namespace tavimero::fixture {

// What a photograph has, so that compression, demosaicing and the box filter all have
// real work: smooth gradients of colour and brightness, hard edges, fine texture and
// sensor noise (the same pseudo-random value for every channel of a site, one channel of
// which the site records).
LinearRgb texturedScene(int x, int y, int width, int height) {
    const double u = static_cast<double>(x) / width, v = static_cast<double>(y) / height;
    double r = 0.06 + 0.5 * u, g = 0.08 + 0.32 * (1.0 - v), b = 0.42 - 0.3 * u * v;
    double gain = 1.0;
    if (x < width / 2 && ((x / 400 + y / 400) & 1) != 0) gain = 0.3;  // a checkerboard of shadows
    if (x >= width / 2 && y >= height / 2)                           // a weave of 5 and 3 pixels
        gain = ((x % 5 < 2) != (y % 3 == 0)) ? 1.3 : 0.65;
    const double dx = x - 0.75 * width, dy = y - 0.25 * height;
    if (dx * dx + dy * dy < 600.0 * 600.0) gain = 2.5;  // a bright disc, clipped in places
    std::uint32_t h = static_cast<std::uint32_t>(x) * 0x9E3779B1u ^ static_cast<std::uint32_t>(y) * 0x85EBCA77u;
    h ^= h >> 15, h *= 0x2C1B3C6Du, h ^= h >> 12;
    const double noise = (static_cast<double>(h & 0xFFFF) / 65535.0 - 0.5) * (0.004 + 0.04 * gain * g);
    return {r * gain + noise, g * gain + noise, b * gain + noise};
}

namespace {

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
             }}};
}

std::vector<std::pair<std::string, CameraRawOptions>> smallCameraRaws() {
    auto nikon12 = smallVariant(nikonZ6III(), 160, 120);
    nikon12.bits = 12;
    return {{"nikon-z6iii-small.nef", smallVariant(nikonZ6III(), 160, 120)},
            {"nikon-12-bit-small.nef", nikon12},
            {"sony-a7iii-small.arw", smallVariant(sonyA7III(), 160, 120)},
            {"sony-a9iii-small.arw", smallVariant(sonyA9III(), 192, 128)}};
}

std::vector<NamedFixture> cameraRawBenchFixtures() {
    struct Body {
        const char* name;
        const char* model;
        CameraRawOptions options;
    };
    const Body bodies[] = {{"nikon-z6iii-lossless.nef", "Z6_3", nikonZ6III()},
                           {"sony-a7iii-compressed.arw", "ILCE-7M3", sonyA7III()},
                           {"sony-a9iii-lossless.arw", "ILCE-9M3", sonyA9III()}};
    // Each file is written once, its digest noted for the listing that follows them.
    auto listing = std::make_shared<std::string>();
    std::vector<NamedFixture> all;
    for (const Body& body : bodies)
        all.push_back({body.name, [body, listing] {
                           CameraRaw raw = writeCameraRaw(body.options);
                           char digest[17];
                           std::snprintf(digest, sizeof digest, "%016" PRIx64,
                                         sampleDigest(raw.samples.data(), raw.samples.size()));
                           *listing += std::string(body.name) + "\t" + body.model + "\t" + digest + "\n";
                           return std::move(raw.file);
                       }});
    all.push_back({"camera-raws.tsv", [listing] { return std::vector<std::uint8_t>(listing->begin(), listing->end()); }});
    return all;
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

    all.push_back({"ordinary.jpg", [] { return writeJpeg(64, 48, 128); }});
    all.push_back({"text.txt", [] {
                       const std::string text = "Not a picture: plain ASCII text for the RAW decoder.\n";
                       return std::vector<std::uint8_t>(text.begin(), text.end());
                   }});
    return all;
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
    return all;
}

}  // namespace tavimero::fixture
