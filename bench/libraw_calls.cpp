// LibRaw's own calls on one file, one process, built twice from this source: by CMake with the
// project's LibRaw and RawDecoder (build/host/bin/libraw_calls, with the call decode), and by
// the scripts against plain upstream LibRaw built its own way (bench/figures.sh's
// plain_bench_program: build/host/bin/libraw_calls_plain), or against another build of
// LibRaw (bench/stack_guard_bench.sh); the two LibRaws' symbols are the same, so each build
// has a process of its own and a script alternates them process by process.
//
//   libraw_calls check FILE
//       prints LibRaw's decoder, make, model, raw width, raw height, unpack's result and the
//       digest (sample_digest.h) of its raw store, tab-separated: the round trip against
//       make_fixtures DIR round-trip's listing
//   libraw_calls time CALL FILE LIMIT
//       one warm-up call, then the timed one; prints bench_clock.h's round:
//       <ok> <wall ms> <thread CPU ms> <its kernel ms> <minor page faults>
//   libraw_calls count CALL FILE LIMIT [WARM-UPS]
//       WARM-UPS calls (default 1), then the call through measuredCall:
//       callgrind --toggle-collect='*measuredCall*'
//   libraw_calls peak CALL FILE LIMIT
//       one call; prints the process's peak resident KiB (VmHWM) and 0 (no result array)
//   libraw_calls serve CALL FILE LIMIT
//       a call for each line read from standard input, its round printed as one line; ends
//       at the end of the input (decode_bench's reference `plain`)
//
// CALL: unpack (LibRaw's unpack; its processor opened outside what is measured), pipeline
// (bench/libraw_pipeline.h: open_buffer, decode's processing parameters, unpack,
// dcraw_process, dcraw_make_mem_image, dcraw_clear_mem) and, in the project's build, decode
// (RawDecoder.decode through the test JNI environment). Each call is handed the file as the
// caller's array, a copy of the file as decode's Java array is, so that the peaks of every
// build and call start from the same memory.
//
// Built against another LibRaw (PREFIX: its include/ and lib/):
//   g++ -O2 -std=c++20 -IPREFIX/include -Irawdecode -Ibench -Itests/rawdecode -Itests/support
//       bench/libraw_calls.cpp rawdecode/preview_size.cpp PREFIX/lib/{libraw_r,libjpeg,libz}.a
//       -lpthread -lm
#include <libraw/libraw.h>

#include <cinttypes>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench_clock.h"
#include "libraw_pipeline.h"
#include "raw_store.h"
#include "sample_digest.h"

#ifdef LIBRAW_CALLS_DECODE
#include <jni.h>

#include "fake_jvm.h"
extern "C" jintArray Java_orvanel_tavimero_photo_platform_RawDecoder_decode(JNIEnv*, jclass, jbyteArray, jint);
#endif

namespace {

using namespace tavimero::bench;

// What one call is handed: the caller's copy of the file (the Java array, in the project's
// build), and for unpack the processor opened beforehand. Made anew for every call, outside
// what is measured.
class Call {
public:
    Call(const std::string& name, const std::vector<std::uint8_t>& file, int limit) : name_(name), limit_(limit) {
#ifdef LIBRAW_CALLS_DECODE
        if (name_ == "decode") {
            array_ = jvm_.byteArray(file);
            return;
        }
#endif
        callersArray_ = file;
        if (name_ != "unpack") return;
        opened_ = std::make_unique<LibRaw>(0);
        if (opened_->open_buffer(callersArray_.data(), callersArray_.size()) != LIBRAW_SUCCESS) opened_.reset();
    }

    bool perform() {
        if (name_ == "unpack") return opened_ && opened_->unpack() == LIBRAW_SUCCESS;
        if (name_ == "pipeline") return libRawPipeline(callersArray_.data(), callersArray_.size(), limit_);
#ifdef LIBRAW_CALLS_DECODE
        if (name_ == "decode")
            return Java_orvanel_tavimero_photo_platform_RawDecoder_decode(jvm_.env(), nullptr, array_, limit_) != nullptr;
#endif
        return false;
    }

private:
    std::string name_;
    int limit_;
    std::vector<std::uint8_t> callersArray_;
    std::unique_ptr<LibRaw> opened_;
#ifdef LIBRAW_CALLS_DECODE
    tavimero::testing::FakeJvm jvm_;
    jbyteArray array_ = nullptr;
#endif
};

bool isCall(const std::string& name) {
#ifdef LIBRAW_CALLS_DECODE
    if (name == "decode") return true;
#endif
    return name == "unpack" || name == "pipeline";
}

[[gnu::noinline]] bool measuredCall(Call& call) { return call.perform(); }

bool once(const std::string& name, const std::vector<std::uint8_t>& file, int limit) {
    Call call(name, file, limit);
    return call.perform();
}

Timed timedOnce(const std::string& name, const std::vector<std::uint8_t>& file, int limit) {
    Call call(name, file, limit);
    return timeOnce([&] { return measuredCall(call); });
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
                processor->imgdata.sizes.raw_height, status, tavimero::fixture::sampleDigest(samples));
    return 0;
}

int usage(const char* self) {
    std::fprintf(stderr,
                 "usage: %s check FILE\n"
                 "       %s time|peak|serve CALL FILE LIMIT\n"
                 "       %s count CALL FILE LIMIT [WARM-UPS]\n"
                 "CALL: unpack, pipeline"
#ifdef LIBRAW_CALLS_DECODE
                 ", decode"
#endif
                 "\n",
                 self, self, self);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "check" && argc == 3) return check(readFile(argv[2]));
    const bool known = command == "time" || command == "peak" || command == "serve" || command == "count";
    if (!known || argc < 5 || argc > (command == "count" ? 6 : 5) || !isCall(argv[2])) return usage(argv[0]);
    const std::string name = argv[2];
    const std::vector<std::uint8_t> file = readFile(argv[3]);
    const int limit = std::stoi(argv[4]);
    if (command == "serve") {
        char line[64];
        while (std::fgets(line, sizeof line, stdin) != nullptr) printRound(stdout, timedOnce(name, file, limit));
        return 0;
    }
    bool ok = true;
    if (command == "peak") {
        ok = once(name, file, limit);
        if (ok) std::printf("%ld 0\n", peakResidentKib());
    } else if (command == "time") {
        ok = once(name, file, limit);
        const Timed t = timedOnce(name, file, limit);
        ok = ok && t.ok;
        if (ok) printRound(stdout, t);
    } else {
        const int warmUps = argc > 5 ? std::stoi(argv[5]) : 1;
        for (int i = 0; i < warmUps; ++i) ok = once(name, file, limit) && ok;
        Call call(name, file, limit);
        ok = ok && measuredCall(call);
    }
    if (!ok) std::fprintf(stderr, "%s: %s failed\n", argv[3], name.c_str());
    return ok ? 0 : 1;
}
