// Tethering transfers under Wine, each against a reference measured in the same run, the two
// interleaved round by round:
//   - Wpd.download of a 100 MB object from the fake camera, against a plain copy of the same
//     bytes into a new buffer;
//   - a Wpd.command read of 100 MB in 262,144-byte chunks, against the same copy;
//   - the road of a captured photo for the generated 24-megapixel DNG (event to developed
//     preview at limit 1000), against RawDecoder.decode alone on the same file.
//   transfer_bench.exe [rounds]
// Prints the medians (and the fastest and slowest rounds) as a Markdown table, with the median of
// the rounds' ratios.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "capture_road.h"
#include "fake_wpd.h"
#include "wpd_exports.h"

namespace {

using namespace std::chrono;
using namespace tavimero::testing;
namespace fakewpd = tavimero::fakewpd;

constexpr std::size_t objectSize = 100u * 1000 * 1000;

struct Timing {
    std::vector<double> ms;
    double median() const {
        std::vector<double> sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        return sorted[sorted.size() / 2];
    }
    double low() const { return *std::min_element(ms.begin(), ms.end()); }
    double high() const { return *std::max_element(ms.begin(), ms.end()); }
};

double timed(const std::function<void()>& work) {
    const auto start = steady_clock::now();
    work();
    return duration<double, std::milli>(steady_clock::now() - start).count();
}

jbyteArray byteArrayFor(FakeJvm& jvm, const std::vector<std::uint8_t>& bytes) {
    JNIEnv* env = jvm.env();
    const jbyteArray array = env->NewByteArray(static_cast<jsize>(bytes.size()));
    if (array != nullptr)
        env->SetByteArrayRegion(array, 0, static_cast<jsize>(bytes.size()), reinterpret_cast<const jbyte*>(bytes.data()));
    return array;
}

// The ratio is the median of the rounds' own ratios: each round's call against the reference
// measured right beside it, so that the machine's load, which drifts from round to round,
// weighs on both sides of each ratio alike.
double roundRatio(const Timing& ours, const Timing& theirs) {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < ours.ms.size() && i < theirs.ms.size(); ++i) ratios.push_back(ours.ms[i] / theirs.ms[i]);
    std::sort(ratios.begin(), ratios.end());
    return ratios[ratios.size() / 2];
}

void row(const char* name, const Timing& ours, const char* reference, const Timing& theirs, const char* target) {
    std::printf("| %s | %.1f (%.1f-%.1f) | %s | %.1f (%.1f-%.1f) | %.2f | %s |\n", name, ours.median(), ours.low(),
                ours.high(), reference, theirs.median(), theirs.low(), theirs.high(), roundRatio(ours, theirs), target);
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    FakeJvm jvm;
    auto source = std::make_shared<std::vector<std::uint8_t>>(objectSize);
    for (std::size_t i = 0; i < objectSize; ++i) (*source)[i] = static_cast<std::uint8_t>(i * 2654435761u >> 13);

    fakewpd::FakeDevice device = camera(L"bench-camera");
    fakewpd::FakeObject object;
    object.contents = source;
    device.objects[L"big"] = object;
    device.mtp.totalSize = fakewpd::Value::ui4(static_cast<ULONG>(objectSize));
    device.mtp.data = *source;
    fakewpd::addDevice(device);
    const jlong handle = wpd().open(jvm.env(), nullptr, jvm.string(u"bench-camera"));
    if (handle == 0) {
        std::fprintf(stderr, "cannot open the fake camera: is the fake WPD registered?\n");
        return 1;
    }
    // The fake keeps no record of what goes through it: only the library's own copies count.
    fakewpd::keepRecords(false);
    const jstring big = jvm.string(u"big");
    const jintArray noParams = jvm.intArray(std::vector<jint>{});

    Timing copy, javaArray, download, command;
    bool same = true;
    for (int r = 0; r < rounds; ++r) {
        copy.ms.push_back(timed([&] {
            const std::vector<std::uint8_t> copied(*source);
            same = same && copied.size() == objectSize;
        }));
        // What the JVM's side costs of any byte[] result: a new array, filled with one region write.
        javaArray.ms.push_back(timed([&] { same = same && byteArrayFor(jvm, *source) != nullptr; }));
        download.ms.push_back(timed([&] { same = same && wpd().download(jvm.env(), nullptr, handle, big) != nullptr; }));
        command.ms.push_back(timed(
            [&] { same = same && wpd().command(jvm.env(), nullptr, handle, 0x9999, noParams, JNI_TRUE, nullptr) != nullptr; }));
    }
    wpd().close(jvm.env(), nullptr, handle);
    source.reset();
    device = {};

    const std::vector<Capture> captures = roadCaptures(false);
    const jbyteArray file = jvm.byteArray(*captures[0].bytes);  // as the JVM holds it after a download
    Timing road, decode;
    for (int r = 0; r < rounds; ++r) {
        const auto arrivals = runRoad(jvm, captures, milliseconds(0));
        if (!arrivals || !arrivals->front().preview) return 1;
        road.ms.push_back(arrivals->front().eventToPreviewMs);
        decode.ms.push_back(timed([&] { same = same && decodePreview(jvm, file, previewLimit) != nullptr; }));
        fakewpd::reset();
    }
    if (!same) {
        std::fprintf(stderr, "a call failed\n");
        return 1;
    }

    std::printf("%d rounds each: median (fastest-slowest) ms\n\n", rounds);
    std::printf("| call | ms | reference | reference ms | ratio | target |\n|---|---:|---|---:|---:|---|\n");
    row("download, 100 MB", download, "plain copy of the bytes", copy, "at most 2");
    row("(the JVM's part: a new byte[] of 100 MB, one region write)", javaArray, "plain copy of the bytes", copy, "-");
    row("command read, 100 MB in 262,144-byte chunks", command, "plain copy of the bytes", copy, "at most 2.5");
    row("road of the 24 MP DNG, event to preview", road, "decode at 1000 alone", decode, "under 1.10");
    return 0;
}
