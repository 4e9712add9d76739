// A digest of raw samples (FNV-1a over their little-endian bytes), by which a program linked
// to another LibRaw build says which samples it read without writing them out.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tavimero::fixture {

inline std::uint64_t sampleDigest(const std::uint16_t* samples, std::size_t count) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (std::size_t i = 0; i < count; ++i)
        for (int shift : {0, 8}) {
            h ^= static_cast<std::uint8_t>(samples[i] >> shift);
            h *= 0x100000001b3ull;
        }
    return h;
}

}  // namespace tavimero::fixture
