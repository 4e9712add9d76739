// Times the RawDecoder calls, and LibRaw's own pipeline with the decode's parameters as
// the reference, one mode per process so that each reports its own peak memory.
//   decode_bench decode|libraw|jpeg|colour FILE LIMIT REPEATS
// prints: <fastest round in milliseconds> <peak resident KiB>
// The fastest round is the one least disturbed by the rest of the machine.
#include <jni.h>
#include <libraw/libraw.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "develop_parameters.h"
#include "fake_jvm.h"
#include "preview_size.h"

extern "C" {
jintArray Java_orvanel_tavimero_photo_platform_RawDecoder_decode(JNIEnv*, jclass, jbyteArray, jint);
jbyteArray Java_orvanel_tavimero_photo_platform_RawDecoder_embeddedJpeg(JNIEnv*, jclass, jbyteArray);
jfloatArray Java_orvanel_tavimero_photo_platform_RawDecoder_whiteBalance(JNIEnv*, jclass, jbyteArray);
}

namespace {

std::vector<std::uint8_t> readFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

long peakResidentKib() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// LibRaw alone: open, the same processing parameters, develop, make the bitmap, free it.
// Kept out of line so that an instruction counter can find it.
[[gnu::noinline]] bool libRawPipeline(std::vector<std::uint8_t>& file, int limit) {
    auto processor = std::make_unique<LibRaw>(0);
    if (processor->open_buffer(file.data(), file.size()) != LIBRAW_SUCCESS) return false;
    const libraw_image_sizes_t& sizes = processor->imgdata.sizes;
    const bool turned = (sizes.flip & 4) != 0;
    tavimero::setDevelopParameters(
        processor->imgdata.params,
        tavimero::developAtHalfSize(turned ? sizes.height : sizes.width, turned ? sizes.width : sizes.height, limit));
    if (processor->unpack() != LIBRAW_SUCCESS || processor->dcraw_process() != LIBRAW_SUCCESS) return false;
    int error = 0;
    libraw_processed_image_t* image = processor->dcraw_make_mem_image(&error);
    if (image == nullptr) return false;
    LibRaw::dcraw_clear_mem(image);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s decode|libraw|jpeg|colour FILE LIMIT REPEATS\n", argv[0]);
        return 2;
    }
    const std::string mode = argv[1];
    const bool ours = mode != "libraw";
    std::vector<std::uint8_t> file = readFile(argv[2]);
    const int limit = std::stoi(argv[3]);
    const int repeats = std::max(1, std::stoi(argv[4]));

    std::vector<double> millis;
    for (int i = 0; i < repeats; ++i) {
        // A fresh JVM stand-in each time, so that results of earlier rounds do not pile up.
        tavimero::testing::FakeJvm jvm;
        const jbyteArray array = ours ? jvm.byteArray(file) : nullptr;
        const auto start = std::chrono::steady_clock::now();
        bool ok = false;
        if (mode == "decode")
            ok = Java_orvanel_tavimero_photo_platform_RawDecoder_decode(jvm.env(), nullptr, array, limit) != nullptr;
        else if (mode == "jpeg")
            ok = Java_orvanel_tavimero_photo_platform_RawDecoder_embeddedJpeg(jvm.env(), nullptr, array) != nullptr;
        else if (mode == "colour")
            ok = Java_orvanel_tavimero_photo_platform_RawDecoder_whiteBalance(jvm.env(), nullptr, array) != nullptr;
        else
            ok = libRawPipeline(file, limit);
        millis.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        if (!ok) {
            std::fprintf(stderr, "%s: %s failed\n", argv[2], argv[1]);
            return 1;
        }
    }
    std::printf("%.1f %ld\n", *std::min_element(millis.begin(), millis.end()), peakResidentKib());
    return 0;
}
