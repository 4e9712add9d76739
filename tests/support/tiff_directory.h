// One little-endian TIFF image file directory (IFD) and the values that do not fit in
// its entries, laid out as a block: entry count, entries, next-directory offset, values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tavimero::fixture {

class TiffDirectory {
public:
    void bytes(std::uint16_t tag, const std::vector<std::uint8_t>& values);
    void ascii(std::uint16_t tag, const std::string& text);
    void shorts(std::uint16_t tag, const std::vector<std::uint16_t>& values);
    void longs(std::uint16_t tag, const std::vector<std::uint32_t>& values);
    // Fractions with a fixed denominator; values out of the type's range throw
    // std::invalid_argument.
    void rationals(std::uint16_t tag, const std::vector<double>& values);
    void signedRationals(std::uint16_t tag, const std::vector<double>& values);
    // IEEE doubles (TIFF type 12), any value, infinities and NaN included.
    void doubles(std::uint16_t tag, const std::vector<double>& values);

    // The size of the whole block; it does not depend on the values, so offsets can be
    // planned before they are filled in.
    std::size_t size() const;

    // Appends the block at the end of out; out's size must be even, since TIFF offsets
    // point at word boundaries. next: offset of the following directory, 0 for none.
    void appendTo(std::vector<std::uint8_t>& out, std::uint32_t next) const;

private:
    struct Entry {
        std::uint16_t tag;
        std::uint16_t type;
        std::uint32_t count;
        std::vector<std::uint8_t> value;
    };
    // Entries are kept in ascending tag order, as TIFF requires; a tag set twice keeps the
    // later value.
    void put(std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::vector<std::uint8_t> value);
    std::vector<Entry> entries_;
};

void appendU16(std::vector<std::uint8_t>& out, std::uint16_t value);
void appendU32(std::vector<std::uint8_t>& out, std::uint32_t value);

}  // namespace tavimero::fixture
