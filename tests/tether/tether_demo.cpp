// The road of a captured photo as a demonstration (scripts/tether-demo.sh): the fake camera
// "shoots" the generated 24-megapixel DNG and the camera samples, one a second; each
// capture is found, named, downloaded and developed through the library's exports, its preview
// written as a PNG, and the time from the event to the developed preview printed.
//   tether_demo.exe OUTPUT-FOLDER
#include <windows.h>
#include <wincodec.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "capture_road.h"
#include "wic_images.h"

int main(int argc, char** argv) {
    using namespace tavimero::testing;
    if (argc < 2) {
        std::fprintf(stderr, "usage: tether_demo.exe OUTPUT-FOLDER\n");
        return 2;
    }
    const std::filesystem::path output = argv[1];
    std::filesystem::create_directories(output);
    const std::vector<Capture> captures = roadCaptures();
    std::printf("%zu captures on the camera\n\n", captures.size());
    std::printf("| capture | name | bytes | preview | event to preview ms | download ms | decode ms |\n");
    std::printf("|---|---|---:|---|---:|---:|---:|\n");
    FakeJvm jvm;
    int written = 0;
    const auto arrivals = runRoad(jvm, captures, std::chrono::milliseconds(1000), [&](const Arrival& arrival) {
        const std::string id(arrival.objectId.begin(), arrival.objectId.end());
        const std::string name = arrival.name ? std::string(arrival.name->begin(), arrival.name->end()) : "?";
        std::string preview = "none (LibRaw cannot develop it here)";
        if (arrival.preview) {
            const auto& p = *arrival.preview;
            const std::vector<std::uint32_t> pixels(p.begin() + 4, p.end());
            const ImageFrame frame = bgraFrame(static_cast<UINT>(p[0]), static_cast<UINT>(p[1]), pixels);
            const std::filesystem::path file = output / (name + "-preview.png");
            writeImage(file, GUID_ContainerFormatPng, std::span(&frame, 1));
            preview = std::to_string(p[0]) + " x " + std::to_string(p[1]) + " in " + file.filename().string();
            ++written;
        }
        std::printf("| %s | %s | %zu | %s | %.0f | %.0f | %.0f |\n", id.c_str(), name.c_str(), arrival.downloaded.size(),
                    preview.c_str(), arrival.eventToPreviewMs, arrival.downloadMs, arrival.decodeMs);
        std::fflush(stdout);
    });
    if (!arrivals) return 1;
    std::printf("\n%d previews written to %s\n", written, output.string().c_str());
    return 0;
}
