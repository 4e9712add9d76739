// A digest of raw samples (FNV-1a over their little-endian bytes), by which a writer's
// samples and those that a LibRaw build in another process read back are compared, without
// writing the samples out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tavimero::fixture {

inline std::uint64_t sampleDigest(const std::uint16_t* samples, std::size_t count) {
    std::uint64_t hash = 0xcbf29ce484222325u;
    for (std::size_t i = 0; i < count; ++i)
        for (const int shift : {0, 8}) hash = (hash ^ ((samples[i] >> shift) & 0xFFu)) * 0x100000001b3u;
    return hash;
}

inline std::uint64_t sampleDigest(const std::vector<std::uint16_t>& samples) {
    return sampleDigest(samples.data(), samples.size());
}

}  // namespace tavimero::fixture
