// Cameras of 2022 to 2024 that LibRaw's colour table knows since its 0.22 release, with
// the bodies they followed, as DNGs that name the camera and carry no colour matrix of
// their own: LibRaw then takes its own matrix for the model, as it does for the camera's
// CR3, RAF, NEF, ARW or RW2 files.
#pragma once

#include <string>
#include <vector>

#include "dng_writer.h"

namespace tavimero::fixture {

struct RecentCamera {
    std::string file;  // the fixture's name
    std::string make, model, uniqueCameraModel;  // as the camera writes them
};

std::vector<RecentCamera> recentCameras();

// The camera's DNG: the default scene and white balance, no ColorMatrix1.
DngOptions recentCameraDng(const RecentCamera& camera);

// The listing that the JVM tests read: one line per camera, its file, make and model,
// separated by tabs.
std::string recentCameraListing();

}  // namespace tavimero::fixture
