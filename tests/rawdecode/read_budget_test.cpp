// LibRaw's budgets tested by what they count, not by time: each call of LibRaw (open,
// unpack, unpack_thumb, dcraw_process) on an in-memory file may read four times the file's
// bytes, at least 64 KiB, and the metadata parse may read four times the directory
// entries that the file has room for, at least those of 64 KiB. What each call was allowed
// and took is read from LibRaw after the call, so a loosened bound fails here on any
// machine, whatever its speed; the real files show how far below the budget they read.
#include <gtest/gtest.h>
#include <libraw/libraw.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bomb_writer.h"
#include "budget_edge.h"
#include "develop_parameters.h"
#include "fake_jvm.h"
#include "fixture_set.h"
#include "raw_calls.h"
#include "raw_file.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/allocator_interface.h>
#define TAVIMERO_ASAN 1
#endif
#endif
#ifndef TAVIMERO_ASAN
#include <malloc.h>
#endif

namespace tavimero::testing {
namespace {

// The rules, as the budgets' notes document them.
constexpr long long readBytesPerFileByte = 4;
constexpr long long budgetFloorBytes = 64 * 1024;
constexpr long long entriesPerFileEntry = 4;

long long readsAllowed(std::size_t fileBytes) {
    return std::max(readBytesPerFileByte * static_cast<long long>(fileBytes), budgetFloorBytes);
}
long long entriesAllowed(std::size_t fileBytes) {
    return std::max(static_cast<long long>(fileBytes), budgetFloorBytes) / 12 * entriesPerFileEntry;
}

// A real file reads at most half its budget in any call: room of at least twice what the
// largest reader among the fixtures, the camera samples and the regression corpus reads.
constexpr long long realFileShare = 2;

struct CallReads {
    const char* call;
    int status;
    libraw_read_budget_t budget;
};

// The calls that the three exports make, each on a processor of its own as they do: open
// alone (whiteBalance); open and unpack_thumb (embeddedJpeg); open, unpack and
// dcraw_process (decode at full size), each within the pixel budget as the exports ask.
std::vector<CallReads> readsOfEachCall(const std::vector<std::uint8_t>& file) {
    std::vector<CallReads> calls;
    FakeJvm jvm;
    const jbyteArray bytes = jvm.byteArray(file);
    {
        RawFile raw;
        const bool opened = raw.open(jvm.env(), bytes);
        calls.push_back({"open", opened ? 0 : 1, raw.processor().read_budget_of_last_call()});
        if (!opened) return calls;
    }
    {
        RawFile raw;
        if (raw.open(jvm.env(), bytes) && raw.previewWithinPixelBudget()) {
            const int status = raw.processor().unpack_thumb();
            calls.push_back({"unpack_thumb", status, raw.processor().read_budget_of_last_call()});
        }
    }
    RawFile raw;
    if (!raw.open(jvm.env(), bytes) || !raw.withinPixelBudget()) return calls;
    LibRaw& processor = raw.processor();
    setDevelopParameters(processor.imgdata.params, false);
    const int unpacked = processor.unpack();
    calls.push_back({"unpack", unpacked, processor.read_budget_of_last_call()});
    if (unpacked != LIBRAW_SUCCESS) return calls;
#ifndef TAVIMERO_ASAN
    // (Developing every file at full size is minutes under the sanitizers; the product
    // build measures it.)
    calls.push_back({"dcraw_process", processor.dcraw_process(), processor.read_budget_of_last_call()});
#endif
    return calls;
}

bool refusedForItsReads(const libraw_read_budget_t& budget) { return budget.taken > budget.allowed; }

TEST(ReadBudget, RealFilesReadAtMostHalfTheirBudgetInEveryCall) {
    struct Named {
        std::string name;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Named> files;
    for (const auto& fixture : fixture::fixtureSet()) files.push_back({fixture.name, fixture.bytes()});
    for (const auto& path : filesIn({TAVIMERO_SAMPLES_DIR, TAVIMERO_REGRESSION_CORPUS}))
        files.push_back({path.filename().string(), readFile(path)});
    ASSERT_GT(files.size(), 20u);
    double largestRatio = 0;
    std::string largest;
    for (const Named& file : files) {
        SCOPED_TRACE(file.name);
        for (const CallReads& call : readsOfEachCall(file.bytes)) {
            EXPECT_EQ(call.budget.allowed, readsAllowed(file.bytes.size())) << call.call;
            EXPECT_LE(call.budget.taken * realFileShare, call.budget.allowed)
                << call.call << " read " << call.budget.taken << " of " << file.bytes.size() << " bytes";
            const double ratio = static_cast<double>(call.budget.taken) / static_cast<double>(file.bytes.size());
            std::printf("%-50s %-13s %10zu bytes %10lld read %6.3f x\n", file.name.c_str(), call.call,
                        file.bytes.size(), static_cast<long long>(call.budget.taken), ratio);
            if (readsAllowed(file.bytes.size()) > budgetFloorBytes && ratio > largestRatio) {
                largestRatio = ratio;
                largest = file.name + ", " + call.call;
            }
        }
    }
    std::printf("largest share of its bytes that a file read, where the rule and not the floor sets its budget: "
                "%.3f (%s)\n",
                largestRatio, largest.c_str());
}

// Every bomb's open is allowed what the rule gives its length, no more; those whose tags
// read the file again and again are refused for their reads, at the first read past the
// budget (no read of these files takes more than the file).
TEST(ReadBudget, EachBombsOpenIsAllowedWhatTheRuleGivesItsLength) {
    std::vector<SizedBomb> bombs = metadataBombs();
    for (auto& [name, file] : countBombs(true)) bombs.push_back({name, file, false});
    FakeJvm jvm;
    for (const SizedBomb& bomb : bombs) {
        SCOPED_TRACE(bomb.name);
        RawFile raw;
        const bool opened = raw.open(jvm.env(), jvm.byteArray(bomb.bytes));
        const libraw_read_budget_t& budget = raw.processor().read_budget_of_last_call();
        EXPECT_EQ(budget.allowed, readsAllowed(bomb.bytes.size()));
        if (bomb.readsPastItsBudget) {
            EXPECT_FALSE(opened);
            EXPECT_TRUE(refusedForItsReads(budget)) << budget.taken << " of " << budget.allowed;
        }
        if (refusedForItsReads(budget)) {
            EXPECT_LE(budget.taken - budget.allowed, static_cast<long long>(bomb.bytes.size()));
        }
        std::printf("%-50s %8zu bytes: open %s, %lld of %lld read\n", bomb.name.c_str(), bomb.bytes.size(),
                    opened ? "succeeded" : "refused", static_cast<long long>(budget.taken),
                    static_cast<long long>(budget.allowed));
    }
}

// Count bombs whose loops run in unpack and in processing, bounded by what they read there:
// the lossy DNG's opcode list (2^32 - 1 opcodes claimed in 1 KB) reads no more than the
// file holds, once; the Phase One flat fields (40 entries of one field of 65535 cells
// across, in 259 KiB) read none of the field's 256 KiB of values, since its grid is wider
// than the picture. On CPU time alone a lost bound was seen only after 211 s, or not at all
// on a machine twice as fast.
TEST(ReadBudget, LoopsOfUnpackAndProcessingReadWithinTheirBounds) {
    FakeJvm jvm;
    {
        const std::vector<std::uint8_t> file = fixture::writeOpcodeCountBomb(0xFFFFFFFF);
        RawFile raw;
        ASSERT_TRUE(raw.open(jvm.env(), jvm.byteArray(file)));
        ASSERT_TRUE(raw.withinPixelBudget());
        raw.processor().unpack();
        const libraw_read_budget_t& budget = raw.processor().read_budget_of_last_call();
        EXPECT_EQ(budget.allowed, readsAllowed(file.size()));
        EXPECT_LE(budget.taken, static_cast<long long>(file.size())) << "the opcode list read past the file";
    }
    constexpr long long flatFieldValueBytes = 2 * 65535 * 2;
    for (const auto& [name, file] : countBombs(true)) {
        if (name.find("flat fields") == std::string::npos) continue;
        SCOPED_TRACE(name);
        RawFile raw;
        ASSERT_TRUE(raw.open(jvm.env(), jvm.byteArray(file)));
        ASSERT_TRUE(raw.withinPixelBudget());
        LibRaw& processor = raw.processor();
        setDevelopParameters(processor.imgdata.params, false);
        ASSERT_EQ(processor.unpack(), LIBRAW_SUCCESS);
        processor.dcraw_process();
        const libraw_read_budget_t& budget = processor.read_budget_of_last_call();
        EXPECT_EQ(budget.allowed, readsAllowed(file.size()));
        EXPECT_LT(budget.taken, flatFieldValueBytes) << "a flat field's values were read";
    }
}

// The metadata parse's entries: a probe into LibRaw's budget of directory entries.
struct EntryBudgetProbe : LibRaw {
    EntryBudgetProbe() : LibRaw(0) {}
    long long entriesFor(std::size_t fileBytes) {
        metadata_budget_start(static_cast<INT64>(fileBytes));
        return metadata_entries_left;
    }
};

TEST(MetadataBudget, EntriesAllowedFollowTheRule) {
    auto probe = std::make_unique<EntryBudgetProbe>();
    for (const std::size_t size : {std::size_t{0}, std::size_t{325}, std::size_t{16} << 10, std::size_t{64} << 10,
                                   std::size_t{1} << 20, std::size_t{48} << 20}) {
        EXPECT_EQ(probe->entriesFor(size), entriesAllowed(size)) << size << " bytes";
    }
}

// What LibRaw holds after opening the file, measured by the heap.
long long heldAfterOpen(const std::vector<std::uint8_t>& file) {
    FakeJvm jvm;
    const jbyteArray bytes = jvm.byteArray(file);
    RawFile raw;
#ifdef TAVIMERO_ASAN
    const auto before = static_cast<long long>(__sanitizer_get_current_allocated_bytes());
    raw.open(jvm.env(), bytes);
    return static_cast<long long>(__sanitizer_get_current_allocated_bytes()) - before;
#else
    const auto before = static_cast<long long>(mallinfo2().uordblks + mallinfo2().hblkhd);
    raw.open(jvm.env(), bytes);
    return static_cast<long long>(mallinfo2().uordblks + mallinfo2().hblkhd) - before;
#endif
}

// An opcode list or XMP packet given again replaces the earlier one: a DNG that gives each
// three times holds what it holds when it gives each once.
TEST(KeptBlocks, ATagGivenAgainReplacesItsEarlierCopy) {
    constexpr std::size_t fileBytes = 400 * 1024;
    constexpr std::uint32_t blockBytes = 40000;
    const long long opcodesOnly = heldAfterOpen(fixture::writeRepeatedBlockBomb(fileBytes, 1, blockBytes));
    const long long once = heldAfterOpen(fixture::writeRepeatedBlockBomb(fileBytes, 2, blockBytes));
    const long long thrice = heldAfterOpen(fixture::writeRepeatedBlockBomb(fileBytes, 6, blockBytes));
    std::printf("held after open: %lld bytes more with an XMP packet, %lld more with each block three times\n",
                once - opcodesOnly, thrice - once);
    EXPECT_GT(once - opcodesOnly, blockBytes / 2) << "the XMP packet is not held at all";
    EXPECT_LT(thrice - once, blockBytes / 2) << "the earlier copies are kept";
}

}  // namespace
}  // namespace tavimero::testing
