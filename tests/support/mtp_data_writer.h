// MTP data as a camera sends it, for fakes and tests: little-endian integers, strings as a
// count of UTF-16 units with the terminating zero and then the units (an empty string is a
// count of 0), and lists of 16-bit codes after their 32-bit count.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace tavimero::testing {

struct MtpDataWriter {
    std::vector<std::uint8_t> bytes;

    MtpDataWriter& u16(unsigned value) {
        bytes.push_back(static_cast<std::uint8_t>(value));
        bytes.push_back(static_cast<std::uint8_t>(value >> 8));
        return *this;
    }
    MtpDataWriter& u32(std::uint32_t value) { return u16(value & 0xFFFF).u16(value >> 16); }
    template <typename Char>
    MtpDataWriter& text(std::basic_string_view<Char> units) {
        if (units.empty()) {
            bytes.push_back(0);
            return *this;
        }
        bytes.push_back(static_cast<std::uint8_t>(units.size() + 1));
        for (const Char unit : units) u16(static_cast<unsigned>(unit));
        return u16(0);
    }
    MtpDataWriter& text(const char16_t* units) { return text(std::u16string_view(units)); }
    MtpDataWriter& text(const wchar_t* units) { return text(std::wstring_view(units)); }
    MtpDataWriter& codes(std::initializer_list<unsigned> list) {
        u32(static_cast<std::uint32_t>(list.size()));
        for (const unsigned code : list) u16(code);
        return *this;
    }
};

}  // namespace tavimero::testing
