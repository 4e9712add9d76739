// What the field check reads out of MTP replies: the layout of Wpd.command's reply, the
// DeviceInfo dataset of GetDeviceInfo (0x1001), and the event lists that the makers' own
// event polls return (Canon EOS GetEvent 0x9116, Nikon 0x90C7). All integers in MTP data
// are little-endian.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tavimero::check {

// Wpd.command's reply: response code, response parameters, then the data phase's bytes.
struct CommandReply {
    std::uint32_t response = 0;
    std::vector<std::uint32_t> parameters;
    std::vector<std::uint8_t> data;
};

// None when the reply is shorter than its own count of parameters says.
std::optional<CommandReply> parseReply(std::span<const std::uint8_t> reply);

// The DeviceInfo dataset, in the order of its fields.
struct DeviceInfo {
    std::uint16_t standardVersion = 0;
    std::uint32_t vendorExtension = 0;
    std::uint16_t vendorExtensionVersion = 0;
    std::u16string vendorExtensionDescription;
    std::uint16_t functionalMode = 0;
    std::vector<std::uint16_t> operations;
    std::vector<std::uint16_t> events;
    std::vector<std::uint16_t> properties;
    std::vector<std::uint16_t> captureFormats;
    std::vector<std::uint16_t> playbackFormats;
    std::u16string manufacturer;
    std::u16string model;
    std::u16string deviceVersion;  // the firmware
    std::u16string serialNumber;
};

// None when the data ends inside a field.
std::optional<DeviceInfo> parseDeviceInfo(std::span<const std::uint8_t> data);

// The makers' capture-event paths that the camera advertises, by the operations and events
// it lists: "canon" (SetRemoteMode 0x9114, SetEventMode 0x9115 and GetEvent 0x9116),
// "nikon" (the event poll 0x90C7), "sony" (the SDIO connection 0x9201 and its event 0xC201).
std::vector<std::string> vendorCapturePaths(const DeviceInfo& info);

// "0x1001 0x1002 ..." ("none" for an empty list).
std::string codeList(const std::vector<std::uint16_t>& codes);

// The events of one EOS GetEvent reply: records of a 32-bit size and a 32-bit type (the
// event's code), ended by a record of size 8 and type 0 or by the data's end.
std::vector<std::uint32_t> eosEvents(std::span<const std::uint8_t> data);
// The events of one Nikon 0x90C7 reply: a 16-bit count, then per event a 16-bit code and a
// 32-bit parameter.
std::vector<std::uint32_t> nikonEvents(std::span<const std::uint8_t> data);

// The MTP object handle in a WPD object identifier of the MTP class driver, "o" and the
// handle in hexadecimal ("o1A2B"); none for any other form.
std::optional<std::uint32_t> mtpObjectHandle(std::u16string_view objectId);

}  // namespace tavimero::check
