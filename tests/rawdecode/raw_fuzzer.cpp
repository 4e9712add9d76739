// libFuzzer target over the three RawDecoder calls, through the test JNI environment: any
// input must give null or a well-formed result, the same result every time, with no
// sanitizer report and no leak. Each input that LibRaw opens is also unpacked with the
// project's loaders and with each kind of LibRaw's own that they stand in for (ljpeg_row
// for the table-driven lossless-JPEG decoding, the loops of nikon_load_raw and
// sony_arw2_load_raw for Nikon's lossless NEF and Sony's compressed ARW, fuji_decode_strip
// for Fujifilm's compressed RAF, crxDecodePlane for Canon's lossless CRX tiles, the
// sample-by-sample loops for the whole-row copies of uncompressed and packed data): the
// result, the raw data and the report of damaged data must be the same. And each is decoded
// at a limit that develops it at half size both ways, the preview made in one pass from the
// mosaic and through LibRaw's chain: the results must be the same.
//
// Each input runs twice. Before each run the stack is painted, and every heap block of up to
// 60000 bytes is filled as it is handed out, with a byte of that run (0x5a, then 0xa5), so
// that a result byte that comes from memory the call never wrote differs between the runs.
// (Larger blocks may come from AddressSanitizer's mmap-backed allocator, whose fresh zero
// pages a calloc relies on without clearing them; they are left alone.)
//
// The call at limit 300 develops any picture whose longer side is below 600 pixels at full
// size (demosaicing, colour conversion at full resolution); a larger one it develops at half
// size, and the call at full size develops it as well when its raw picture has at most
// 400,000 pixels, whatever the input's length. This unoptimised, coverage-traced build
// develops about 70,000 pixels a second at full size, so larger pictures would take
// libFuzzer's time.
#include <jni.h>
#include <libraw/libraw.h>
#include <sanitizer/allocator_interface.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "decode.h"
#include "exports_under_test.h"
#include "fake_jvm.h"
#include "preview_size.h"
#include "raw_calls.h"
#include "raw_file.h"
#include "raw_store.h"
#include "result_listing.h"

namespace {

constexpr std::uint64_t maxFullSizePixels = 400'000;
constexpr std::size_t maxFilledBlock = 60000;
// The raw pictures unpacked both ways: at most 16 MB of raw data, unpacked in about a second.
constexpr std::uint64_t maxUnpackedPixels = 4'000'000;

std::uint8_t heapFill = 0;  // 0 while no run is under way
bool fillEveryBlock = false;  // blocks of any size, for the unpacks that compare raw data

void fillNewBlock(const volatile void* block, std::size_t size) {
    if (heapFill != 0 && (size <= maxFilledBlock || fillEveryBlock))
        std::memset(const_cast<void*>(block), heapFill, size);
}

// Whether the full-size call adds a development of its own that is small enough.
bool worthAFullSizeDecode(const std::uint8_t* data, std::size_t size) {
    const auto probe = std::make_unique<LibRaw>(0);
    if (probe->open_buffer(data, size) != LIBRAW_SUCCESS) return false;
    const libraw_image_sizes_t& sizes = probe->imgdata.sizes;
    return static_cast<std::uint64_t>(sizes.raw_width) * sizes.raw_height <= maxFullSizePixels &&
           tavimero::developAtHalfSize(sizes.width, sizes.height, tavimero::testing::reducedDecodeLimit);
}

[[noreturn]] void fail(const char* call, const std::string& problem) {
    std::fprintf(stderr, "%s: %s\n", call, problem.c_str());
    std::abort();
}

std::vector<tavimero::testing::RawResult> runCalls(const std::uint8_t* data, std::size_t size, bool fullSize,
                                                   std::uint8_t fill) {
    using namespace tavimero::testing;
    std::vector<RawResult> results;
    FakeJvm jvm;
    const jbyteArray file = jvm.byteArray(std::span(data, size));
    for (const RawCall& call : rawCalls()) {
        if (!fullSize && std::string(call.name) == fullSizeDecode) {
            results.emplace_back();
            continue;
        }
        paintStack(fill);
        heapFill = fill;
        results.push_back(call.run(exportsUnderTest(), jvm, file));
        heapFill = 0;
        if (!results.back().problem.empty()) fail(call.name, results.back().problem);
    }
    if (!jvm.violations().empty()) fail("JNI misuse", jvm.violations().front());
    return results;
}

struct Unpacked {
    int status = 0;
    std::vector<std::uint16_t> raw;
    std::vector<long long> dataErrors;
};

void noteDataError(void* errors, const char*, const INT64 offset) {
    static_cast<std::vector<long long>*>(errors)->push_back(offset);
}

// Unpacks the input as decode would (LibRaw's memory limit, the pixel budget), with the
// project's loaders or, through `options`, LibRaw's own; nothing when decode would not
// unpack it. Every heap block is handed out filled with the same byte, so that raw pixels
// that no frame reaches read the same after both.
std::optional<Unpacked> unpacked(const std::uint8_t* data, std::size_t size, unsigned options) {
    tavimero::testing::FakeJvm jvm;
    tavimero::RawFile file;
    if (!file.open(jvm.env(), jvm.byteArray(std::span(data, size))) || !file.withinPixelBudget()) return std::nullopt;
    LibRaw& processor = file.processor();
    const libraw_image_sizes_t& sizes = processor.imgdata.sizes;
    if (static_cast<std::uint64_t>(sizes.raw_width) * sizes.raw_height > maxUnpackedPixels) return std::nullopt;
    Unpacked out;
    processor.set_dataerror_handler(noteDataError, &out.dataErrors);
    processor.imgdata.rawparams.options |= options;
    heapFill = 0x3c;
    fillEveryBlock = true;
    out.status = processor.unpack();
    heapFill = 0;
    fillEveryBlock = false;
    out.raw = tavimero::testing::rawStoreSamples(processor);
    return out;
}

void expectSameRows(const std::uint8_t* data, std::size_t size) {
    const auto ours = unpacked(data, size, 0);
    if (!ours) return;
    const struct {
        unsigned option;
        const char* what;
    } ownLoaders[] = {{LIBRAW_RAWOPTIONS_LJPEG_ROWS_OF_LIBRAW, "lossless-JPEG rows"},
                      {LIBRAW_RAWOPTIONS_MAKER_ROWS_OF_LIBRAW, "Nikon and Sony rows"},
                      {LIBRAW_RAWOPTIONS_FUJI_OF_LIBRAW, "Fujifilm's strips"},
                      {LIBRAW_RAWOPTIONS_CRX_OF_LIBRAW, "CRX tiles"},
                      {LIBRAW_RAWOPTIONS_SAMPLE_COPIES_OF_LIBRAW, "row copies"}};
    for (const auto& own : ownLoaders) {
        const auto theirs = unpacked(data, size, own.option);
        if (!theirs) fail(own.what, "LibRaw's own loaders were not run");
        if (ours->status != theirs->status)
            fail(own.what, "unpack gave " + std::to_string(ours->status) + ", with LibRaw's own loaders " +
                               std::to_string(theirs->status));
        if (ours->dataErrors != theirs->dataErrors) fail(own.what, "another report of damaged data");
        if (ours->raw != theirs->raw) fail(own.what, "other raw data than with LibRaw's own loaders");
    }
}

unsigned long comparedInputs = 0, madeInOnePass = 0;

void reportOnePass() { std::fprintf(stderr, "one pass: %lu of %lu inputs compared\n", madeInOnePass, comparedInputs); }

// The two ways at one of three limits that the input's bytes pick, each developing at half
// size: through the table, reduced by 2, and down to one pixel; for raw pictures of up to
// maxUnpackedPixels, as LibRaw's chain takes seconds on larger ones in this build. Every so
// often and at exit, how many of them the one pass made goes to the standard error stream.
void expectOnePassAsChain(const std::uint8_t* data, std::size_t size) {
    int longer = 0;
    {
        const auto probe = std::make_unique<LibRaw>(0);
        if (probe->open_buffer(data, size) != LIBRAW_SUCCESS) return;
        const libraw_image_sizes_t& sizes = probe->imgdata.sizes;
        if (static_cast<std::uint64_t>(sizes.raw_width) * sizes.raw_height > maxUnpackedPixels) return;
        longer = std::max<int>(probe->imgdata.sizes.width, probe->imgdata.sizes.height);
    }
    const int limits[] = {longer / 2, longer / 5, 1};
    const int limit = std::max(1, limits[data[size / 2] % 3]);
    tavimero::testing::FakeJvm jvm;
    const jbyteArray file = jvm.byteArray(std::span(data, size));
    bool onePass = false;
    const jintArray ours = tavimero::decode(jvm.env(), file, limit, tavimero::Development::onePassWhereItFits, &onePass);
    const jintArray chain = tavimero::decode(jvm.env(), file, limit, tavimero::Development::libRawChain);
    const auto oursPixels = ours ? jvm.ints(ours) : std::nullopt;
    const auto chainPixels = chain ? jvm.ints(chain) : std::nullopt;
    if (oursPixels != chainPixels)
        fail("one pass", "other pixels than LibRaw's chain at limit " + std::to_string(limit) +
                             (oursPixels ? "" : " (none)") + (chainPixels ? "" : " (none from the chain)"));
    ++comparedInputs;
    madeInOnePass += onePass;
    if ((comparedInputs & (comparedInputs - 1)) == 0 || comparedInputs % 10000 == 0) reportOnePass();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The runtime takes a pair of hooks or none.
    if (__sanitizer_install_malloc_and_free_hooks(fillNewBlock, [](const volatile void*) {}) == 0)
        fail("setup", "the heap hooks were refused");
    std::atexit(reportOnePass);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const bool fullSize = worthAFullSizeDecode(data, size);
    const auto first = runCalls(data, size, fullSize, 0x5a);
    const auto second = runCalls(data, size, fullSize, 0xa5);
    const auto& calls = tavimero::testing::rawCalls();
    for (std::size_t i = 0; i < calls.size(); ++i)
        if (first[i].bytes != second[i].bytes)
            fail(calls[i].name, "a different result from the same input, " +
                                    tavimero::testing::describe(first[i]) + " then " +
                                    tavimero::testing::describe(second[i]));
    expectSameRows(data, size);
    expectOnePassAsChain(data, size);
    return 0;
}
