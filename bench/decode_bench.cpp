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
//   decode_bench time CALL REFERENCE... FILE LIMIT ROUNDS
//       ROUNDS rounds, each one call then one of each reference, alternating; prints the
//       medians of wall-clock milliseconds, of thread CPU milliseconds, of their kernel
//       share and of minor page faults, each for the call then each reference: with one
//       reference <call ms> <reference ms> <call CPU ms> <reference CPU ms>
//       <call kernel ms> <reference kernel ms> <call faults> <reference faults>
//   decode_bench anchor-size FILE
//       the bytes of the anchor's full-size JPEG of the file (see anchor below)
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
// open_buffer on it), decode@LIBRARY, jpeg@LIBRARY and colour@LIBRARY (the calls of another
// build of the Linux library, loaded with dlopen: today's against a change), anchor (libjpeg-turbo decoding a full-size JPEG of the picture at 1/4
// scale: the JPEG made once per process from decode's full-size result, before any
// measured call); as a REFERENCE of `time` also plain (plain upstream LibRaw's pipeline,
// in a process of its own: libraw_calls_plain serve pipeline, found beside this program, one
// of its rounds between two of this process's), or plain:PROGRAM (another build of libraw_calls,
// such as one linked against another build of LibRaw).
#include <jni.h>
#include <libraw/libraw.h>
// clang-format off
#include <cstdio>  // before jpeglib.h, which needs FILE
#include <jpeglib.h>
// clang-format on
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <barrier>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_clock.h"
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
using namespace tavimero::bench;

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

// The embedded-JPEG anchor: what the camera's own full-size JPEG of the same picture would
// cost to show. The picture as decode develops it at full size, made once per process and
// encoded by libjpeg-turbo at quality 92 (4:2:0, as cameras store their fine JPEGs), then
// decoded at 1/4 scale, the DCT-domain scaling that a viewer of previews asks for.
std::vector<std::uint8_t> fullSizeJpeg(FakeJvm& jvm, jbyteArray array) {
    const jintArray pixels = Java_orvanel_tavimero_photo_platform_RawDecoder_decode(jvm.env(), nullptr, array, 0);
    if (pixels == nullptr) return {};
    const std::vector<jint> words = *jvm.ints(pixels);
    const int width = words[0], height = words[1];
    jpeg_compress_struct encoder{};
    jpeg_error_mgr errors{};
    encoder.err = jpeg_std_error(&errors);
    jpeg_create_compress(&encoder);
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    jpeg_mem_dest(&encoder, &out, &outSize);
    encoder.image_width = width;
    encoder.image_height = height;
    encoder.input_components = 3;
    encoder.in_color_space = JCS_RGB;
    jpeg_set_defaults(&encoder);
    jpeg_set_quality(&encoder, 92, TRUE);
    jpeg_start_compress(&encoder, TRUE);
    std::vector<JSAMPLE> row(static_cast<std::size_t>(width) * 3);
    while (encoder.next_scanline < encoder.image_height) {
        const jint* source = words.data() + 4 + static_cast<std::size_t>(encoder.next_scanline) * width;
        for (int x = 0; x < width; ++x) {
            row[3 * x] = static_cast<JSAMPLE>(source[x] >> 16);
            row[3 * x + 1] = static_cast<JSAMPLE>(source[x] >> 8);
            row[3 * x + 2] = static_cast<JSAMPLE>(source[x]);
        }
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&encoder, rows, 1);
    }
    jpeg_finish_compress(&encoder);
    jpeg_destroy_compress(&encoder);
    std::vector<std::uint8_t> jpeg(out, out + outSize);
    std::free(out);
    return jpeg;
}

const std::vector<std::uint8_t>& anchorJpeg(const std::vector<std::uint8_t>& file) {
    static const std::vector<std::uint8_t> jpeg = [&] {
        FakeJvm jvm;
        return fullSizeJpeg(jvm, jvm.byteArray(file));
    }();
    return jpeg;
}

// libjpeg-turbo's decode of the anchor at 1/4 scale into RGB rows.
[[gnu::noinline]] bool quarterScaleJpeg(const std::vector<std::uint8_t>& jpeg) {
    if (jpeg.empty()) return false;
    jpeg_decompress_struct decoder{};
    jpeg_error_mgr errors{};
    decoder.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&decoder);
    jpeg_mem_src(&decoder, jpeg.data(), jpeg.size());
    jpeg_read_header(&decoder, TRUE);
    decoder.scale_num = 1;
    decoder.scale_denom = 4;
    decoder.out_color_space = JCS_RGB;
    jpeg_start_decompress(&decoder);
    std::vector<JSAMPLE> pixels(static_cast<std::size_t>(decoder.output_width) * decoder.output_height * 3);
    while (decoder.output_scanline < decoder.output_height) {
        JSAMPROW rows[] = {pixels.data() + static_cast<std::size_t>(decoder.output_scanline) * decoder.output_width * 3};
        jpeg_read_scanlines(&decoder, rows, 1);
    }
    jpeg_finish_decompress(&decoder);
    jpeg_destroy_decompress(&decoder);
    return true;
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
// The RawDecoder exports of another build of the Linux library (CALL@LIBRARY), such as
// today's beside a change: loaded on their own (the library exports nothing but its JNI
// functions, so its LibRaw stays its own), once per process.
struct LoadedExports {
    decltype(&Java_orvanel_tavimero_photo_platform_RawDecoder_decode) decode = nullptr;
    decltype(&Java_orvanel_tavimero_photo_platform_RawDecoder_embeddedJpeg) embeddedJpeg = nullptr;
    decltype(&Java_orvanel_tavimero_photo_platform_RawDecoder_whiteBalance) whiteBalance = nullptr;
};

const LoadedExports* loadedExports(const std::string& library) {
    static std::map<std::string, LoadedExports> loaded;
    if (auto found = loaded.find(library); found != loaded.end()) return &found->second;
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        std::fprintf(stderr, "%s\n", dlerror());
        return nullptr;
    }
    LoadedExports exports;
    exports.decode = reinterpret_cast<decltype(exports.decode)>(
        dlsym(handle, "Java_orvanel_tavimero_photo_platform_RawDecoder_decode"));
    exports.embeddedJpeg = reinterpret_cast<decltype(exports.embeddedJpeg)>(
        dlsym(handle, "Java_orvanel_tavimero_photo_platform_RawDecoder_embeddedJpeg"));
    exports.whiteBalance = reinterpret_cast<decltype(exports.whiteBalance)>(
        dlsym(handle, "Java_orvanel_tavimero_photo_platform_RawDecoder_whiteBalance"));
    if (!exports.decode || !exports.embeddedJpeg || !exports.whiteBalance) return nullptr;
    return &loaded.emplace(library, exports).first->second;
}

bool run(const std::string& mode, FakeJvm& jvm, jbyteArray array, const std::vector<std::uint8_t>& file, int limit,
         jobject* result = nullptr) {
    jobject returned = nullptr;
    bool ok = false;
    if (const std::size_t at = mode.find('@'); at != std::string::npos) {
        const std::string call = mode.substr(0, at);
        const LoadedExports* other = loadedExports(mode.substr(at + 1));
        if (other == nullptr)
            ok = false;
        else if (call == "decode")
            ok = (returned = other->decode(jvm.env(), nullptr, array, limit));
        else if (call == "jpeg")
            ok = (returned = other->embeddedJpeg(jvm.env(), nullptr, array));
        else if (call == "colour")
            ok = (returned = other->whiteBalance(jvm.env(), nullptr, array));
        else
            std::fprintf(stderr, "unknown call %s\n", call.c_str());
    } else if (mode == "decode")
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
    else if (mode == "anchor")
        ok = quarterScaleJpeg(anchorJpeg(file));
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

// libraw_calls serve pipeline in a child process (the one beside this program, or another
// build of it): one pipeline of its LibRaw for each round asked of it, its figures read back.
class PlainServer {
public:
    PlainServer(const std::string& program, const char* path, int limit) {
        // Closed on exec: a server started later must not hold this one's input open.
        int down[2], up[2];
        if (pipe2(down, O_CLOEXEC) != 0) return;
        if (pipe2(up, O_CLOEXEC) != 0) {
            close(down[0]), close(down[1]);
            return;
        }
        const std::string limitText = std::to_string(limit);
        child_ = fork();
        if (child_ == 0) {
            dup2(down[0], 0);
            dup2(up[1], 1);
            close(down[0]), close(down[1]), close(up[0]), close(up[1]);
            execl(program.c_str(), program.c_str(), "serve", "pipeline", path, limitText.c_str(), static_cast<char*>(nullptr));
            std::fprintf(stderr, "cannot run %s\n", program.c_str());
            _exit(127);
        }
        close(down[0]), close(up[1]);
        if (child_ < 0) {
            close(down[1]), close(up[0]);
            return;
        }
        ask_ = fdopen(down[1], "w");
        answers_ = fdopen(up[0], "r");
    }
    ~PlainServer() {
        if (ask_ != nullptr) std::fclose(ask_);
        if (answers_ != nullptr) std::fclose(answers_);
        if (child_ > 0) waitpid(child_, nullptr, 0);
    }
    PlainServer(const PlainServer&) = delete;
    PlainServer& operator=(const PlainServer&) = delete;

    Timed round() {
        Timed t{};
        if (ask_ == nullptr || answers_ == nullptr) return t;
        std::fputs("round\n", ask_);
        std::fflush(ask_);
        if (!readRound(answers_, t)) t.ok = false;
        return t;
    }

private:
    pid_t child_ = -1;
    std::FILE* ask_ = nullptr;
    std::FILE* answers_ = nullptr;
};

// Each round one call of every mode in turn; the medians of each figure, mode by mode.
// plain, or plain:PROGRAM for another build of libraw_calls.
bool servedElsewhere(const std::string& mode) { return mode == "plain" || mode.rfind("plain:", 0) == 0; }

int alternate(const std::vector<std::string>& modes, const char* path, int limit, int rounds) {
    const std::vector<std::uint8_t> file = readFile(path);
    const std::size_t sides = modes.size();
    if (std::find(modes.begin(), modes.end(), "anchor") != modes.end() && anchorJpeg(file).empty()) {
        std::fprintf(stderr, "%s: no anchor JPEG\n", path);
        return 1;
    }
    std::vector<std::unique_ptr<PlainServer>> servers(sides);
    for (std::size_t side = 0; side < sides; ++side)
        if (servedElsewhere(modes[side]))
            servers[side] = std::make_unique<PlainServer>(
                modes[side] == "plain"
                    ? std::filesystem::read_symlink("/proc/self/exe").parent_path() / "libraw_calls_plain"
                    : std::filesystem::path(modes[side].substr(6)),
                path, limit);
    std::vector<std::vector<double>> wall(sides), cpu(sides), kernel(sides), faults(sides);
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t side = 0; side < sides; ++side) {
            FakeJvm jvm;  // fresh each round, so that results do not pile up
            const jbyteArray array = jvm.byteArray(file);
            const std::string& mode = modes[side];
            const Timed t = servers[side] ? servers[side]->round()
                                          : timeOnce([&] { return run(mode, jvm, array, file, limit); });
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
    const char* separator = "";
    for (const auto* figure : {&wall, &cpu, &kernel, &faults})
        for (const std::vector<double>& values : *figure) {
            const double m = median(values);
            if (figure == &faults)
                std::printf("%s%.0f", separator, m);
            else
                std::printf(figure == &kernel ? "%s%.1f" : "%s%.2f", separator, m);
            separator = " ";
        }
    std::printf("\n");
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
                 "       %s time CALL REFERENCE... FILE LIMIT ROUNDS\n"
                 "       %s threads FILE LIMIT THREADS ROUNDS\n"
                 "       %s anchor-size FILE\n",
                 self, self, self, self, self);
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
    if (command == "time" && argc >= 7)
        return alternate(std::vector<std::string>(argv + 2, argv + argc - 3), argv[argc - 3], std::stoi(argv[argc - 2]),
                         std::max(1, std::stoi(argv[argc - 1])));
    if (command == "anchor-size" && argc == 3) {
        const std::size_t size = anchorJpeg(readFile(argv[2])).size();
        std::printf("%zu\n", size);
        return size == 0;
    }
    if (command == "threads" && argc == 6)
        return scaling(argv[2], std::stoi(argv[3]), std::max(1, std::stoi(argv[4])), std::max(1, std::stoi(argv[5])));
    return usage(argv[0]);
}
