#include "event_text.h"

#include <algorithm>

namespace tavimero {

namespace {

constexpr std::array<std::uint8_t, 8> vendorEventTail = {0x84, 0x45, 0xbe, 0x31, 0x26, 0x69, 0x10, 0x59};

}  // namespace

bool isVendorExtendedEvent(const EventId& id) {
    return id.data2 == 0x5738 && id.data3 == 0x4ff2 && id.data4 == vendorEventTail;
}

std::uint32_t vendorEventCode(std::uint32_t data1) {
    const std::uint32_t upper = data1 >> 16;
    return upper != 0 ? upper : data1 & 0xffffu;
}

void appendDecimal(std::u16string& text, std::uint64_t value) {
    char16_t digits[20];
    std::size_t count = 0;
    do {
        digits[count++] = static_cast<char16_t>(u'0' + value % 10);
        value /= 10;
    } while (value != 0);
    std::reverse(digits, digits + count);
    text.append(digits, count);
}

void appendKeyListEntry(std::u16string& keyList, std::u16string_view formatId, std::uint32_t propertyId,
                        std::uint16_t variantType) {
    keyList += u' ';
    keyList += formatId;
    keyList += u'/';
    appendDecimal(keyList, propertyId);
    keyList += u':';
    appendDecimal(keyList, variantType);
}

std::u16string vendorEventText(std::uint32_t code, const std::vector<std::uint32_t>& values,
                               std::u16string_view keyList) {
    std::u16string text = u"vendor\t";
    appendDecimal(text, code);
    if (values.empty()) {
        text += u"\tkeys";
        text += keyList;
        return text;
    }
    for (const std::uint32_t value : values) {
        text += u'\t';
        appendDecimal(text, value);
    }
    return text;
}

}  // namespace tavimero
