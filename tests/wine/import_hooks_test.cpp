#include "import_hooks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "fake_jvm.h"
#include "library.h"

namespace tavimero::testing {

namespace {

using Decode = jintArray JNICALL(JNIEnv*, jclass, jbyteArray, jint);
constexpr const char* decodeName = "Java_orvanel_tavimero_photo_platform_RawDecoder_decode";

HMODULE library() { return tavimeroRaw().module(); }

template <typename F>
F* crtImport(const char* name) {
    return reinterpret_cast<F*>(importedAddress(library(), "msvcrt.dll", name));
}

// Bytes that no RAW format claims, so that a decode gives up early.
std::vector<std::uint8_t> garbage() {
    std::vector<std::uint8_t> bytes(256);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 37 + 11);
    return bytes;
}

TEST(ImportHooks, FindImportsByNameAndRefuseMissingOnes) {
    const std::vector<std::string> imports = importedFunctions(library(), "MSVCRT.DLL");
    EXPECT_NE(std::ranges::find(imports, "malloc"), imports.end());
    EXPECT_EQ(importedAddress(library(), "msvcrt.dll", "no_such_function"), nullptr);
    EXPECT_THROW(ImportHook(library(), "msvcrt.dll", "no_such_function", nullptr), std::runtime_error);
}

TEST(ImportHooks, AccountingFollowsBlocksThroughTheModulesImports) {
    auto* const realMalloc = crtImport<void*(std::size_t)>("malloc");
    void* olderBlock = realMalloc(16);  // from before the install: never counted
    {
        AllocationHooks hooks(library());
        const std::vector<std::string> hooked = hooks.hookedFunctions();
        for (const char* name : {"malloc", "calloc", "realloc", "free"})
            EXPECT_NE(std::ranges::find(hooked, name), hooked.end()) << name;

        auto* const malloc = crtImport<void*(std::size_t)>("malloc");
        auto* const realloc = crtImport<void*(void*, std::size_t)>("realloc");
        auto* const free = crtImport<void(void*)>("free");
        ASSERT_NE(malloc, realMalloc);

        void* block = malloc(24);
        EXPECT_EQ(hooks.liveAllocations(), 1u);
        EXPECT_EQ(hooks.liveBytes(), 24u);
        block = realloc(block, 40);
        olderBlock = realloc(olderBlock, 32);
        EXPECT_EQ(hooks.liveAllocations(), 1u);
        EXPECT_EQ(hooks.liveBytes(), 40u);
        free(olderBlock);
        free(block);
        EXPECT_EQ(hooks.liveAllocations(), 0u);
        EXPECT_EQ(hooks.liveBytes(), 0u);
        EXPECT_EQ(hooks.allocations(), 2u);

        hooks.failAllocation(1);
        void* first = malloc(8);
        EXPECT_FALSE(hooks.allocationFailed());
        void* second = malloc(8);
        void* third = malloc(8);
        EXPECT_TRUE(hooks.allocationFailed());
        EXPECT_NE(first, nullptr);
        EXPECT_EQ(second, nullptr);
        EXPECT_NE(third, nullptr);
        free(first);
        free(third);
        EXPECT_EQ(hooks.liveAllocations(), 0u);
    }
    EXPECT_EQ(crtImport<void*(std::size_t)>("malloc"), realMalloc);
}

TEST(ImportHooks, DecodeOfGarbageFreesAllItTook) {
    FakeJvm jvm;
    auto* const decode = tavimeroRaw().exportOf<Decode>(decodeName);
    const jbyteArray file = jvm.byteArray(garbage());
    AllocationHooks hooks(library());

    EXPECT_EQ(decode(jvm.env(), nullptr, file, 256), nullptr);
    EXPECT_GT(hooks.allocations(), 0u);
    EXPECT_EQ(hooks.liveAllocations(), 0u);
    EXPECT_EQ(hooks.liveBytes(), 0u);
    EXPECT_EQ(jvm.violations(), std::vector<std::string>{});
    EXPECT_FALSE(jvm.exceptionPending());
}

TEST(ImportHooks, FailedEarlyAllocationGivesNullWithoutCrash) {
    FakeJvm jvm;
    auto* const decode = tavimeroRaw().exportOf<Decode>(decodeName);
    const jbyteArray file = jvm.byteArray(garbage());
    {
        // The first C++ exception in the process sets up the runtime's exception and
        // thread-local state, which lives on; it is no part of what a call must give back.
        AllocationHooks priming(library());
        priming.failAllocation(0);
        decode(jvm.env(), nullptr, file, 256);
    }
    // The copy of the file and the decoder's own record: the first things any decode takes.
    for (const std::size_t failing : {0u, 1u}) {
        SCOPED_TRACE("allocation " + std::to_string(failing));
        AllocationHooks hooks(library());
        hooks.failAllocation(failing);
        EXPECT_EQ(decode(jvm.env(), nullptr, file, 256), nullptr);
        EXPECT_TRUE(hooks.allocationFailed());
        EXPECT_EQ(hooks.liveAllocations(), 0u);
    }
    EXPECT_EQ(jvm.violations(), std::vector<std::string>{});
    EXPECT_FALSE(jvm.exceptionPending());
}

}  // namespace

}  // namespace tavimero::testing
