// Fingerprints of the RawDecoder calls' results, one line per file and call, made so that a
// result that depends on memory the call never wrote shows: before each call the stack
// below the caller is painted with a byte that the run chooses. Two runs that paint (and,
// on the host, fill the heap) differently must list the same.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "fake_jvm.h"
#include "raw_calls.h"

namespace tavimero::testing {

// FNV-1a over 64 bits: plenty to tell two results apart.
inline std::uint64_t fingerprint(std::span<const std::uint8_t> bytes) {
    std::uint64_t hash = 0xcbf29ce484222325u;
    for (const std::uint8_t b : bytes) hash = (hash ^ b) * 0x100000001b3u;
    return hash;
}

// "null", or the result's length and fingerprint.
inline std::string describe(const RawResult& result) {
    if (!result.bytes) return "null";
    char text[48];
    std::snprintf(text, sizeof text, "%zu bytes %016llx", result.bytes->size(),
                  static_cast<unsigned long long>(fingerprint(*result.bytes)));
    return text;
}

// Writes `value` into the 256 KiB of stack below the caller's frame, deeper than any of
// LibRaw's call chains reaches, so that a call made next finds it in every stack byte it
// reads without having written it.
[[gnu::noinline]] inline void paintStack(std::uint8_t value) {
    volatile std::uint8_t area[256 * 1024];
    for (auto& b : area) b = value;
}

struct ListedResult {
    std::string file;  // the path as given
    std::string call;
    std::string result;  // as describe() gives it
};

inline std::string lineOf(const ListedResult& entry) { return entry.file + "\t" + entry.call + "\t" + entry.result; }

// The calls of rawCalls() on the file, each after painting the stack with `paint`. A fresh
// JNI environment for each file keeps only that file's results alive.
inline std::vector<ListedResult> listResults(const RawExports& exports, const std::filesystem::path& path,
                                             std::uint8_t paint, std::vector<std::string>& violations) {
    std::vector<ListedResult> entries;
    FakeJvm jvm;
    const jbyteArray file = jvm.byteArray(readFile(path));
    for (const RawCall& call : rawCalls()) {
        paintStack(paint);
        entries.push_back({path.generic_string(), call.name, describe(call.run(exports, jvm, file))});
    }
    for (const auto& violation : jvm.violations()) violations.push_back(path.generic_string() + ": " + violation);
    return entries;
}

}  // namespace tavimero::testing
