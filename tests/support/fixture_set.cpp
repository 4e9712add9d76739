#include "fixture_set.h"

#include <utility>

#include "dng_writer.h"

namespace tavimero::fixture {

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

}  // namespace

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

    // The compressed DNGs that need LibRaw's zlib and libjpeg: tiles that reach past the
    // picture at the right and bottom edges.
    auto deflateFloat = sized(200, 150);
    deflateFloat.coding = RawCoding::DeflateFloat;
    add("deflate-float.dng", deflateFloat);
    auto lossyJpeg = sized(240, 160);
    lossyJpeg.coding = RawCoding::LossyJpeg;
    add("lossy-jpeg.dng", lossyJpeg);

    all.push_back({"ordinary.jpg", [] { return writeJpeg(64, 48, 128); }});
    all.push_back({"text.txt", [] {
                       const std::string text = "Not a picture: plain ASCII text for the RAW decoder.\n";
                       return std::vector<std::uint8_t>(text.begin(), text.end());
                   }});
    return all;
}

}  // namespace tavimero::fixture
