#include "mtp_dataset.h"

#include <cstdio>

namespace tavimero::check {

namespace {

// Reads fields one after another; once a field runs past the end, every later read fails.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> data) : data_(data) {}

    bool ok() const { return ok_; }

    std::uint32_t unsignedOf(std::size_t bytes) {
        if (!ok_ || data_.size() - at_ < bytes) {
            ok_ = false;
            return 0;
        }
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < bytes; ++i) value |= std::uint32_t{data_[at_ + i]} << (8 * i);
        at_ += bytes;
        return value;
    }
    std::uint16_t u16() { return static_cast<std::uint16_t>(unsignedOf(2)); }
    std::uint32_t u32() { return unsignedOf(4); }

    // A count of 16-bit code units, the terminating zero among them, then the units.
    std::u16string string() {
        const std::uint32_t units = unsignedOf(1);
        std::u16string text;
        for (std::uint32_t i = 0; i < units && ok_; ++i) text.push_back(static_cast<char16_t>(u16()));
        if (!text.empty() && text.back() == u'\0') text.pop_back();
        return text;
    }

    std::vector<std::uint16_t> codes() {
        const std::uint32_t count = u32();
        std::vector<std::uint16_t> items;
        if (!ok_ || (data_.size() - at_) / 2 < count) {
            ok_ = false;
            return items;
        }
        for (std::uint32_t i = 0; i < count; ++i) items.push_back(u16());
        return items;
    }

private:
    std::span<const std::uint8_t> data_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

bool lists(const std::vector<std::uint16_t>& codes, std::uint16_t code) {
    for (const std::uint16_t listed : codes)
        if (listed == code) return true;
    return false;
}

}  // namespace

std::optional<CommandReply> parseReply(std::span<const std::uint8_t> reply) {
    Reader reader(reply);
    CommandReply parsed;
    parsed.response = reader.u32();
    const std::uint32_t count = reader.u32();
    if (!reader.ok() || (reply.size() - 8) / 4 < count) return std::nullopt;
    for (std::uint32_t i = 0; i < count; ++i) parsed.parameters.push_back(reader.u32());
    parsed.data.assign(reply.begin() + 8 + std::size_t{count} * 4, reply.end());
    return parsed;
}

std::optional<DeviceInfo> parseDeviceInfo(std::span<const std::uint8_t> data) {
    Reader reader(data);
    DeviceInfo info;
    info.standardVersion = reader.u16();
    info.vendorExtension = reader.u32();
    info.vendorExtensionVersion = reader.u16();
    info.vendorExtensionDescription = reader.string();
    info.functionalMode = reader.u16();
    info.operations = reader.codes();
    info.events = reader.codes();
    info.properties = reader.codes();
    info.captureFormats = reader.codes();
    info.playbackFormats = reader.codes();
    info.manufacturer = reader.string();
    info.model = reader.string();
    info.deviceVersion = reader.string();
    info.serialNumber = reader.string();
    if (!reader.ok()) return std::nullopt;
    return info;
}

std::vector<std::string> vendorCapturePaths(const DeviceInfo& info) {
    std::vector<std::string> paths;
    if (lists(info.operations, 0x9114) && lists(info.operations, 0x9115) && lists(info.operations, 0x9116))
        paths.push_back("canon");
    if (lists(info.operations, 0x90C7)) paths.push_back("nikon");
    if (lists(info.operations, 0x9201) || lists(info.events, 0xC201)) paths.push_back("sony");
    return paths;
}

std::string codeList(const std::vector<std::uint16_t>& codes) {
    if (codes.empty()) return "none";
    std::string text;
    for (const std::uint16_t code : codes) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%04X", static_cast<unsigned>(code));
        if (!text.empty()) text += ' ';
        text += hex;
    }
    return text;
}

std::vector<std::uint32_t> eosEvents(std::span<const std::uint8_t> data) {
    std::vector<std::uint32_t> events;
    for (std::size_t at = 0; data.size() - at >= 8;) {
        Reader record(data.subspan(at, 8));
        const std::uint32_t size = record.u32();
        const std::uint32_t type = record.u32();
        if (size == 8 && type == 0) break;
        if (size < 8 || size > data.size() - at) break;  // a record that cannot be one ends the list
        events.push_back(type);
        at += size;
    }
    return events;
}

std::vector<std::uint32_t> nikonEvents(std::span<const std::uint8_t> data) {
    Reader reader(data);
    const std::uint16_t count = reader.u16();
    std::vector<std::uint32_t> events;
    for (std::uint16_t i = 0; i < count; ++i) {
        const std::uint16_t code = reader.u16();
        reader.u32();
        if (!reader.ok()) break;
        events.push_back(code);
    }
    return events;
}

std::optional<std::uint32_t> mtpObjectHandle(std::u16string_view objectId) {
    if (objectId.size() < 2 || objectId.size() > 9 || objectId[0] != u'o') return std::nullopt;
    std::uint32_t handle = 0;
    for (const char16_t unit : objectId.substr(1)) {
        int digit = -1;
        if (unit >= u'0' && unit <= u'9') digit = unit - u'0';
        else if (unit >= u'A' && unit <= u'F') digit = unit - u'A' + 10;
        else if (unit >= u'a' && unit <= u'f') digit = unit - u'a' + 10;
        if (digit < 0) return std::nullopt;
        handle = handle << 4 | static_cast<std::uint32_t>(digit);
    }
    return handle;
}

}  // namespace tavimero::check
