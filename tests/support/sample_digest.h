// A digest of raw samples (FNV-1a over their little-endian bytes), by which a writer's
// samples and those that a LibRaw build in another process read back are compared.
#pragma once

#include <cstdint>
#include <vector>

namespace tavimero::fixture {

inline std::uint64_t sampleDigest(const std::vector<std::uint16_t>& samples) {
    std::uint64_t hash = 0xcbf29ce484222325u;
    for (const std::uint16_t sample : samples)
        for (const int shift : {0, 8}) hash = (hash ^ ((sample >> shift) & 0xFFu)) * 0x100000001b3u;
    return hash;
}

}  // namespace tavimero::fixture
