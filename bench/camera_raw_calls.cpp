// One call on a camera's RAW file per process, built twice: with the project's LibRaw and
// RawDecoder (bench/CMakeLists.txt) and against plain upstream LibRaw built its own way
// (bench/camera_raw_bench.sh), so that a script can alternate the two process by process.
//   camera_raw_calls time CALL FILE [LIMIT]    one warm-up call, then the timed one; prints
//                                              <wall ms> <thread CPU ms> <its kernel ms>
//   camera_raw_calls count CALL FILE [LIMIT]   the warm-up, then the call through measuredCall
//                                              (callgrind --toggle-collect='*measuredCall*')
//   camera_raw_calls check FILE                prints LibRaw's decoder, make, model, raw width,
//                                              raw height, unpack's result and the digest of
//                                              its raw store, tab-separated
// CALL: unpack (LibRaw's unpack after open_buffer; only the unpack is measured), pipeline
// (LibRaw's open_buffer, decode's processing parameters, unpack, dcraw_process,
// dcraw_make_mem_image, dcraw_clear_mem) and, in the project's build, decode
// (RawDecoder.decode through the test JNI environment).
#include <libraw/libraw.h>
#include <sys/resource.h>
#include <time.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "develop_parameters.h"
#include "preview_size.h"
#include "raw_store.h"
#include "sample_digest.h"

#ifdef CAMERA_RAW_CALLS_DECODE
#include <jni.h>

#include "fake_jvm.h"
extern "C" jintArray Java_orvanel_tavimero_photo_platform_RawDecoder_decode(JNIEnv*, jclass, jbyteArray, jint);
#endif

namespace {

double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// The calling thread's time in the kernel (page faults of fresh buffers above all).
double threadKernelMs() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_stime.tv_sec * 1e3 + usage.ru_stime.tv_usec / 1e3;
}

struct Call {
    std::string name;
    const std::vector<std::uint8_t>& file;
    int limit;
#ifdef CAMERA_RAW_CALLS_DECODE
    tavimero::testing::FakeJvm jvm;
    jbyteArray array = nullptr;
#endif
};

bool pipeline(const Call& call) {
    auto processor = std::make_unique<LibRaw>(0);
    if (processor->open_buffer(call.file.data(), call.file.size()) != LIBRAW_SUCCESS) return false;
    const libraw_image_sizes_t& sizes = processor->imgdata.sizes;
    const bool turned = (sizes.flip & 4) != 0;
    tavimero::setDevelopParameters(processor->imgdata.params,
                                   tavimero::developAtHalfSize(turned ? sizes.height : sizes.width,
                                                               turned ? sizes.width : sizes.height, call.limit));
    if (processor->unpack() != LIBRAW_SUCCESS || processor->dcraw_process() != LIBRAW_SUCCESS) return false;
    int error = 0;
    libraw_processed_image_t* image = processor->dcraw_make_mem_image(&error);
    LibRaw::dcraw_clear_mem(image);
    return image != nullptr;
}

bool perform(Call& call, LibRaw* opened) {
    if (opened) return opened->unpack() == LIBRAW_SUCCESS;
    if (call.name == "pipeline") return pipeline(call);
#ifdef CAMERA_RAW_CALLS_DECODE
    if (call.name == "decode")
        return Java_orvanel_tavimero_photo_platform_RawDecoder_decode(call.jvm.env(), nullptr, call.array, call.limit) !=
               nullptr;
#endif
    return false;
}

[[gnu::noinline]] bool measuredCall(Call& call, LibRaw* opened) { return perform(call, opened); }

// One call; the unpack's processor is opened outside what is measured.
bool runOnce(Call& call, bool timed, double& wallMs, double& cpuMs, double& kernelMs) {
    std::unique_ptr<LibRaw> opened;
    if (call.name == "unpack") {
        opened = std::make_unique<LibRaw>(0);
        if (opened->open_buffer(call.file.data(), call.file.size()) != LIBRAW_SUCCESS) return false;
    }
    const double cpu = threadCpuMs(), kernel = threadKernelMs();
    const auto start = std::chrono::steady_clock::now();
    const bool ok = timed ? measuredCall(call, opened.get()) : perform(call, opened.get());
    wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    cpuMs = threadCpuMs() - cpu;
    kernelMs = threadKernelMs() - kernel;
    return ok;
}

int check(const std::vector<std::uint8_t>& file) {
    auto processor = std::make_unique<LibRaw>(0);
    if (processor->open_buffer(file.data(), file.size()) != LIBRAW_SUCCESS) {
        std::printf("unopened\n");
        return 1;
    }
    libraw_decoder_info_t info{};
    processor->get_decoder_info(&info);
    const int status = processor->unpack();
    const std::vector<std::uint16_t> samples = tavimero::testing::rawStoreSamples(*processor);
    std::printf("%s\t%s\t%s\t%d\t%d\t%d\t%016" PRIx64 "\n", info.decoder_name ? info.decoder_name : "",
                processor->imgdata.idata.make, processor->imgdata.idata.model, processor->imgdata.sizes.raw_width,
                processor->imgdata.sizes.raw_height, status,
                tavimero::fixture::sampleDigest(samples.data(), samples.size()));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (!((mode == "check" && argc == 3) || ((mode == "time" || mode == "count") && (argc == 4 || argc == 5)))) {
        std::fprintf(stderr, "usage: %s time|count CALL FILE [LIMIT] | check FILE\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[mode == "check" ? 2 : 3], std::ios::binary);
    const std::vector<std::uint8_t> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (mode == "check") return check(file);
    const int limit = argc == 5 ? std::stoi(argv[4]) : 0;
#ifdef CAMERA_RAW_CALLS_DECODE
    Call call{argv[2], file, limit, {}, nullptr};
#else
    Call call{argv[2], file, limit};
#endif
#ifdef CAMERA_RAW_CALLS_DECODE
    call.array = call.jvm.byteArray(file);
#endif
    double wall = 0, cpu = 0, kernel = 0;
    if (!runOnce(call, false, wall, cpu, kernel) || !runOnce(call, true, wall, cpu, kernel)) {
        std::fprintf(stderr, "%s %s failed\n", argv[2], argv[3]);
        return 1;
    }
    if (mode == "time") std::printf("%.1f %.1f %.1f\n", wall, cpu, kernel);
    return 0;
}
