// The parts of an event text that need no WPD call: which family an event identifier
// belongs to, the MTP event code, and the assembly of the vendor text.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavimero {

// The fields of an event identifier (a GUID).
struct EventId {
    std::uint32_t data1;
    std::uint16_t data2;
    std::uint16_t data3;
    std::array<std::uint8_t, 8> data4;
};

// WPD_EVENT_MTP_VENDOR_EXTENDED_EVENTS: every field but the first one, which carries the code.
bool isVendorExtendedEvent(const EventId& id);

// The 16-bit MTP event code in the first field: its upper half when that is not zero,
// otherwise its lower half.
std::uint32_t vendorEventCode(std::uint32_t data1);

// Unsigned decimal, no sign, no leading zeros.
void appendDecimal(std::u16string& text, std::uint64_t value);

// One entry of the key list: a blank, the key's format identifier (38 characters, braced),
// "/", its property identifier, ":", the value's variant type.
void appendKeyListEntry(std::u16string& keyList, std::u16string_view formatId, std::uint32_t propertyId,
                        std::uint16_t variantType);

// "vendor\t" and the code, then "\t" and each value, or "\tkeys" and the key list when no
// parameter gave values.
std::u16string vendorEventText(std::uint32_t code, const std::vector<std::uint32_t>& values,
                               std::u16string_view keyList);

}  // namespace tavimero
