// The RawDecoder calls against LibRaw's own work with the same parameters, through the
// test JNI environment. In every mode the file is also held as the caller's Java array,
// as in the application, so that the references and the calls start from the same memory.
//
//   decode_bench peak CALL FILE LIMIT
//       one call in this process; prints the process's peak resident KiB (VmHWM) and the
//       bytes of the Java array that the call returned (0 for LibRaw's own work)
//   decode_bench count CALL FILE LIMIT [WARM-UP...]
//       the warm-up calls (CALL when none is named; the first decode builds the sRGB table),
//       then the call to count, through measuredCall: callgrind --toggle-collect='*measuredCall*'.
//       A call and its reference warmed up by the same calls start from the same heap: the
//       allocator clears a reused block that calloc hands out, but not fresh pages
//   decode_bench time CALL REFERENCE FILE LIMIT ROUNDS
//       ROUNDS rounds, each one call then one reference, alternating; prints the medians
//       of wall-clock milliseconds, of thread CPU milliseconds, of their kernel share and of
//       minor page faults: <call ms> <reference ms> <call CPU ms> <reference CPU ms>
//       <call kernel ms> <reference kernel ms> <call faults> <reference faults>
//   decode_bench threads FILE LIMIT THREADS ROUNDS
//       decode from THREADS threads at once (each with its own JNI environment, one decode
//       each) against one thread alone, alternating round by round; prints the medians:
//       <one thread ms> <THREADS threads ms> <CPU ms per decode alone> <CPU ms per decode among THREADS>
//       then, per decode alone and among THREADS: voluntary context switches, involuntary
//       ones, the kernel's share of the CPU milliseconds, minor page faults
//
// CALL and REFERENCE: decode (RawDecoder.decode), chain (decode with LibRaw's half-size
// chain always, where decode makes a half-size preview straight from the mosaic), libraw (LibRaw's open_buffer, unpack,
// dcraw_process, dcraw_make_mem_image, dcraw_clear_mem), rows (the same with LibRaw's own
// lossless-JPEG rows, LIBRAW_RAWOPTIONS_LJPEG_ROWS_OF_LIBRAW, instead of the project's
// table-driven ones), copied (the same as libraw on a copy of the file), unpack (LibRaw's
// open_buffer and unpack alone), unpack-rows (the same with LibRaw's own rows), jpeg
// (RawDecoder.embeddedJpeg),
// thumb (a copy of the file, LibRaw's open_buffer on it, unpack_thumb, dcraw_make_mem_thumb,
// dcraw_clear_mem), colour (RawDecoder.whiteBalance), parse (a copy of the file and LibRaw's
// open_buffer on it).
#include <jni.h>
#include <libraw/libraw.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <barrier>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "decode.h"
#include "develop_parameters.h"
#include "fake_jvm.h"
#include "libraw_pipeline.h"
#include "preview_size.h"

extern "C" {
jintArray Java_orvanel_tavimero_photo_platform_RawDecoder_decode(JNIEnv*, jclass, jbyteArray, jint);
jbyteArray Java_orvanel_tavimero_photo_platform_RawDecoder_embeddedJpeg(JNIEnv*, jclass, jbyteArray);
jfloatArray Java_orvanel_tavimero_photo_platform_RawDecoder_whiteBalance(JNIEnv*, jclass, jbyteArray);
}

namespace {

using tavimero::testing::FakeJvm;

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

struct LibRawRecordRelease {
    void operator()(libraw_processed_image_t* record) const { LibRaw::dcraw_clear_mem(record); }
};
using LibRawRecord = std::unique_ptr<libraw_processed_image_t, LibRawRecordRelease>;

// The references, each kept out of line so that an instruction counter can find it.
// LibRaw alone: open, the decode's processing parameters, develop, make the bitmap, free it.
bool libRawPipeline(const std::uint8_t* bytes, std::size_t size, int limit, bool libRawRows = false) {
    return tavimero::bench::libRawPipeline(bytes, size, limit, libRawRows ? LIBRAW_RAWOPTIONS_LJPEG_ROWS_OF_LIBRAW : 0);
}

// LibRaw's unpack alone, with the table-driven lossless-JPEG rows or its own.
[[gnu::noinline]] bool libRawUnpack(const std::uint8_t* bytes, std::size_t size, bool libRawRows) {
    auto processor = std::make_unique<LibRaw>(0);
    if (processor->open_buffer(bytes, size) != LIBRAW_SUCCESS) return false;
    if (libRawRows) processor->imgdata.rawparams.options |= LIBRAW_RAWOPTIONS_LJPEG_ROWS_OF_LIBRAW;
    return processor->unpack() == LIBRAW_SUCCESS;
}

// The thumbnail and the parse read a copy of the file, as any native caller handed a Java
// array must make one: their work is small beside it.
std::unique_ptr<std::uint8_t[]> nativeCopy(const std::vector<std::uint8_t>& file) {
    auto copy = std::make_unique_for_overwrite<std::uint8_t[]>(file.size());
    std::memcpy(copy.get(), file.data(), file.size());
    return copy;
}

// The pipeline on a copy of the file, as any native caller handed a Java array must read it.
[[gnu::noinline]] bool libRawPipelineOnCopy(const std::vector<std::uint8_t>& file, int limit) {
    const auto copy = nativeCopy(file);
    return libRawPipeline(copy.get(), file.size(), limit);
}

[[gnu::noinline]] bool libRawThumbnail(const std::vector<std::uint8_t>& file) {
    const auto copy = nativeCopy(file);
    auto processor = std::make_unique<LibRaw>(0);
    if (processor->open_buffer(copy.get(), file.size()) != LIBRAW_SUCCESS) return false;
    if (processor->unpack_thumb() != LIBRAW_SUCCESS) return false;
    int error = 0;
    return LibRawRecord(processor->dcraw_make_mem_thumb(&error)) != nullptr;
}

[[gnu::noinline]] bool libRawParse(const std::vector<std::uint8_t>& file) {
    const auto copy = nativeCopy(file);
    auto processor = std::make_unique<LibRaw>(0);
    return processor->open_buffer(copy.get(), file.size()) == LIBRAW_SUCCESS;
}

// One call of a mode, true when it succeeded; `result` is the Java array that a RawDecoder
// call returned. The JVM stand-in keeps every result it created; the caller makes a fresh
// one where results would pile up.
bool run(const std::string& mode, FakeJvm& jvm, jbyteArray array, const std::vector<std::uint8_t>& file, int limit,
         jobject* result = nullptr) {
    jobject returned = nullptr;
    bool ok = false;
    if (mode == "decode")
        ok = (returned = Java_orvanel_tavimero_photo_platform_RawDecoder_decode(jvm.env(), nullptr, array, limit));
    else if (mode == "chain")
        ok = (returned = tavimero::decode(jvm.env(), array, limit, tavimero::Development::libRawChain));
    else if (mode == "jpeg")
        ok = (returned = Java_orvanel_tavimero_photo_platform_RawDecoder_embeddedJpeg(jvm.env(), nullptr, array));
    else if (mode == "colour")
        ok = (returned = Java_orvanel_tavimero_photo_platform_RawDecoder_whiteBalance(jvm.env(), nullptr, array));
    else if (mode == "libraw")
        ok = libRawPipeline(file.data(), file.size(), limit);
    else if (mode == "rows")
        ok = libRawPipeline(file.data(), file.size(), limit, true);
    else if (mode == "unpack")
        ok = libRawUnpack(file.data(), file.size(), false);
    else if (mode == "unpack-rows")
        ok = libRawUnpack(file.data(), file.size(), true);
    else if (mode == "copied")
        ok = libRawPipelineOnCopy(file, limit);
    else if (mode == "thumb")
        ok = libRawThumbnail(file);
    else if (mode == "parse")
        ok = libRawParse(file);
    else
        std::fprintf(stderr, "unknown call %s\n", mode.c_str());
    if (result != nullptr) *result = returned;
    return ok;
}

// The bytes of a result array (0 for none), read only after the peak has been taken: the
// stand-in hands out a copy.
std::size_t resultBytes(const FakeJvm& jvm, const std::string& mode, jobject result) {
    if (result == nullptr) return 0;
    if (mode == "decode" || mode == "chain") return jvm.ints(result)->size() * sizeof(jint);
    if (mode == "jpeg") return jvm.bytes(result)->size();
    return jvm.floats(result)->size() * sizeof(float);
}

double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// What kept a thread off its core: waits of its own (a lock, a page that another thread
// is mapping) show as voluntary context switches, a machine busy with other work as
// involuntary ones.
struct Timed {
    double wallMs, cpuMs;
    long voluntarySwitches, involuntarySwitches;
    double systemMs;    // of the CPU time, the kernel's (page faults, mapping and unmapping)
    long minorFaults;
    bool ok;
};

double milliseconds(const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; }

rusage threadUsage() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage;
}

Timed timeOnce(const std::function<bool()>& body) {
    const rusage before = threadUsage();
    const double cpu = threadCpuMs();
    const auto start = std::chrono::steady_clock::now();
    const bool ok = body();
    const double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const double cpuUsed = threadCpuMs() - cpu;
    const rusage after = threadUsage();
    return {wall,
            cpuUsed,
            after.ru_nvcsw - before.ru_nvcsw,
            after.ru_nivcsw - before.ru_nivcsw,
            milliseconds(after.ru_stime) - milliseconds(before.ru_stime),
            after.ru_minflt - before.ru_minflt,
            ok};
}

int peak(const std::string& call, const char* path, int limit) {
    const std::vector<std::uint8_t> file = readFile(path);
    FakeJvm jvm;
    const jbyteArray array = jvm.byteArray(file);
    jobject result = nullptr;
    if (!run(call, jvm, array, file, limit, &result)) {
        std::fprintf(stderr, "%s: %s failed\n", path, call.c_str());
        return 1;
    }
    const long kib = peakResidentKib();
    std::printf("%ld %zu\n", kib, resultBytes(jvm, call, result));
    return 0;
}

[[gnu::noinline]] bool measuredCall(const std::string& call, FakeJvm& jvm, jbyteArray array,
                                    const std::vector<std::uint8_t>& file, int limit) {
    return run(call, jvm, array, file, limit);
}

int count(const std::string& call, const char* path, int limit, const std::vector<std::string>& warmUps) {
    const std::vector<std::uint8_t> file = readFile(path);
    bool ok = true;
    for (const std::string& warmUp : warmUps) {
        FakeJvm jvm;
        ok = run(warmUp, jvm, jvm.byteArray(file), file, limit) && ok;
    }
    FakeJvm jvm;
    const jbyteArray array = jvm.byteArray(file);
    if (!ok || !measuredCall(call, jvm, array, file, limit)) {
        std::fprintf(stderr, "%s: %s failed\n", path, call.c_str());
        return 1;
    }
    return 0;
}

int alternate(const std::string& call, const std::string& reference, const char* path, int limit, int rounds) {
    const std::vector<std::uint8_t> file = readFile(path);
    std::vector<double> wall[2], cpu[2], kernel[2], faults[2];
    for (int round = 0; round < rounds; ++round) {
        for (int side = 0; side < 2; ++side) {
            FakeJvm jvm;  // fresh each round, so that results do not pile up
            const jbyteArray array = jvm.byteArray(file);
            const std::string& mode = side == 0 ? call : reference;
            const Timed t = timeOnce([&] { return run(mode, jvm, array, file, limit); });
            if (!t.ok) {
                std::fprintf(stderr, "%s: %s failed\n", path, mode.c_str());
                return 1;
            }
            wall[side].push_back(t.wallMs);
            cpu[side].push_back(t.cpuMs);
            kernel[side].push_back(t.systemMs);
            faults[side].push_back(static_cast<double>(t.minorFaults));
        }
    }
    std::printf("%.2f %.2f %.2f %.2f %.1f %.1f %.0f %.0f\n", median(wall[0]), median(wall[1]), median(cpu[0]),
                median(cpu[1]), median(kernel[0]), median(kernel[1]), median(faults[0]), median(faults[1]));
    return 0;
}

// `threads` decodes at once, started together; the wall time of the batch and the CPU
// time of each decode.
struct BatchFigures {
    std::vector<double> wallMs, cpuMs, voluntary, involuntary, systemMs, faults;
};

bool decodeBatch(const std::vector<std::uint8_t>& file, int limit, int threads, BatchFigures& figures) {
    std::vector<std::unique_ptr<FakeJvm>> jvms;
    std::vector<jbyteArray> arrays;
    for (int i = 0; i < threads; ++i) {
        jvms.push_back(std::make_unique<FakeJvm>());
        arrays.push_back(jvms.back()->byteArray(file));
    }
    std::barrier start(threads + 1);
    std::vector<Timed> results(threads);
    std::vector<std::thread> workers;
    for (int i = 0; i < threads; ++i)
        workers.emplace_back([&, i] {
            start.arrive_and_wait();
            results[i] = timeOnce([&] { return run("decode", *jvms[i], arrays[i], file, limit); });
        });
    const auto begin = std::chrono::steady_clock::now();
    start.arrive_and_wait();
    for (std::thread& worker : workers) worker.join();
    figures.wallMs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count());
    for (const Timed& t : results) {
        if (!t.ok) return false;
        figures.cpuMs.push_back(t.cpuMs);
        figures.voluntary.push_back(static_cast<double>(t.voluntarySwitches));
        figures.involuntary.push_back(static_cast<double>(t.involuntarySwitches));
        figures.systemMs.push_back(t.systemMs);
        figures.faults.push_back(static_cast<double>(t.minorFaults));
    }
    return true;
}

int scaling(const char* path, int limit, int threads, int rounds) {
    const std::vector<std::uint8_t> file = readFile(path);
    BatchFigures alone, together;
    for (int round = 0; round < rounds; ++round) {
        if (!decodeBatch(file, limit, 1, alone) || !decodeBatch(file, limit, threads, together)) {
            std::fprintf(stderr, "%s: decode failed\n", path);
            return 1;
        }
    }
    std::printf("%.2f %.2f %.2f %.2f %.0f %.0f %.0f %.0f %.1f %.1f %.0f %.0f\n", median(alone.wallMs),
                median(together.wallMs), median(alone.cpuMs), median(together.cpuMs), median(alone.voluntary),
                median(together.voluntary), median(alone.involuntary), median(together.involuntary),
                median(alone.systemMs), median(together.systemMs), median(alone.faults), median(together.faults));
    return 0;
}

int usage(const char* self) {
    std::fprintf(stderr,
                 "usage: %s peak CALL FILE LIMIT\n"
                 "       %s count CALL FILE LIMIT [WARM-UP...]\n"
                 "       %s time CALL REFERENCE FILE LIMIT ROUNDS\n"
                 "       %s threads FILE LIMIT THREADS ROUNDS\n",
                 self, self, self, self);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "peak" && argc == 5) return peak(argv[2], argv[3], std::stoi(argv[4]));
    if (command == "count" && argc >= 5) {
        std::vector<std::string> warmUps(argv + 5, argv + argc);
        if (warmUps.empty()) warmUps.push_back(argv[2]);
        return count(argv[2], argv[3], std::stoi(argv[4]), warmUps);
    }
    if (command == "time" && argc == 7)
        return alternate(argv[2], argv[3], argv[4], std::stoi(argv[5]), std::max(1, std::stoi(argv[6])));
    if (command == "threads" && argc == 6)
        return scaling(argv[2], std::stoi(argv[3]), std::max(1, std::stoi(argv[4])), std::max(1, std::stoi(argv[5])));
    return usage(argv[0]);
}
