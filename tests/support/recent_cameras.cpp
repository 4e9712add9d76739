#include "recent_cameras.h"

namespace tavimero::fixture {

std::vector<RecentCamera> recentCameras() {
    // The predecessors are there because LibRaw before 0.22 matched a newer model by the
    // name it starts with: an EOS R5 Mark II got the EOS R5's matrix. Every model's
    // matrix must be its own.
    return {
        {"camera-canon-eos-r5-mark-ii.dng", "Canon", "Canon EOS R5 Mark II", "Canon EOS R5 Mark II"},
        {"camera-canon-eos-r5.dng", "Canon", "Canon EOS R5", "Canon EOS R5"},
        {"camera-canon-eos-r6-mark-ii.dng", "Canon", "Canon EOS R6 Mark II", "Canon EOS R6 Mark II"},
        {"camera-canon-eos-r6.dng", "Canon", "Canon EOS R6", "Canon EOS R6"},
        {"camera-fujifilm-x-m5.dng", "FUJIFILM", "X-M5", "Fujifilm X-M5"},
        {"camera-fujifilm-x-t5.dng", "FUJIFILM", "X-T5", "Fujifilm X-T5"},
        {"camera-nikon-z-8.dng", "NIKON CORPORATION", "NIKON Z 8", "Nikon Z 8"},
        {"camera-panasonic-dc-gh7.dng", "Panasonic", "DC-GH7", "Panasonic DC-GH7"},
        {"camera-sony-ilce-7rm5.dng", "SONY", "ILCE-7RM5", "Sony ILCE-7RM5"},
        {"camera-sony-ilce-7rm4.dng", "SONY", "ILCE-7RM4", "Sony ILCE-7RM4"},
    };
}

DngOptions recentCameraDng(const RecentCamera& camera) {
    DngOptions options;
    options.colorMatrix1.reset();
    options.make = camera.make;
    options.model = camera.model;
    options.uniqueCameraModel = camera.uniqueCameraModel;
    return options;
}

std::string recentCameraListing() {
    std::string listing;
    for (const auto& camera : recentCameras()) listing += camera.file + "\t" + camera.make + "\t" + camera.model + "\n";
    return listing;
}

}  // namespace tavimero::fixture
