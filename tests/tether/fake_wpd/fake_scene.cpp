// A scene that the fake sets itself up with when a program that knows nothing of it loads
// the fake through COM: the field check (tavimero-check.exe), run by its test. The
// environment describes it:
//   TAVIMERO_FAKE_WPD_SCENE    the file that the camera "shoots"; no scene when unset
//   TAVIMERO_FAKE_WPD_SHUTTER  "never": the shutter is not pressed
//   TAVIMERO_FAKE_WPD_FAIL     "<step>:<HRESULT in hex>": every call of that step fails with it
//   TAVIMERO_FAKE_WPD_HANG     "<step>:<n>": the call of that step after n others hangs until
//                              the connection's Cancel
// A card reader and a phone are listed before the camera. The camera answers MTP
// GetDeviceInfo with a DeviceInfo dataset that lists the three makers' capture-event
// operations, GetObject (0x1009) with the file in chunks of 4 KiB, EOS GetEvent (0x9116) and
// Nikon's poll (0x90C7) with one "object added" each, the other operations that it lists
// with 300 bytes, and those it does not list with 0x2005 (Operation Not Supported). A moment after a session subscribes to its events it sends an event of no known
// kind, the capture's "object added", and then a vendor event 0xC201 with the parameter 1.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>

#include "fake_com.h"
#include "mtp_data_writer.h"

namespace tavimero::fakewpd {

namespace {

constexpr wchar_t cameraId[] = L"\\\\?\\usb#vid_04b0&pid_0000#field-check#{6ac27878-a6fa-4155-ba85-f98f491d4f33}";
constexpr wchar_t captureId[] = L"o1";
// An event of no kind that the library knows, as cameras send for their own reasons.
constexpr GUID unknownEvent = {0x7A3C1F00, 0x1D2E, 0x4C3B, {0x9A, 0x10, 0x5E, 0x6F, 0x70, 0x81, 0x92, 0xA3}};
// WPD_PROPERTY_MTP_EXT_EVENT_PARAMS, here with the parameters as a vector of VT_UI4.
constexpr PROPERTYKEY eventParameters = {{0x4D545058, 0xEF88, 0x4E4D, {0x95, 0xC3, 0x4F, 0x32, 0x7F, 0x72, 0x8A, 0x96}},
                                         1011};

std::optional<std::wstring> environment(const wchar_t* name) {
    std::wstring value(32767, L'\0');
    const DWORD length = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    if (length == 0 || length >= value.size()) return std::nullopt;
    value.resize(length);
    return value;
}

std::wstring fileName(const std::wstring& path) {
    const std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// Once the session's sink is advised: the unknown event, the capture, a vendor event.
void pressShutterSoon() {
    std::thread([] {
        for (int i = 0; i < 1000 && advisedSinks() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // after the check asked for it
        fireEvents(cameraId, {Values{{WPD_EVENT_PARAMETER_EVENT_ID, Value::guid(unknownEvent)}},
                              Values{{WPD_EVENT_PARAMETER_EVENT_ID, Value::guid(WPD_EVENT_OBJECT_ADDED)},
                                     {WPD_OBJECT_ID, Value::string(captureId)}}});
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        GUID vendorEvent = WPD_EVENT_MTP_VENDOR_EXTENDED_EVENTS;
        vendorEvent.Data1 = 0xC2010000;  // the MTP class driver puts the code in the upper half
        fireEvents(cameraId, {Values{{WPD_EVENT_PARAMETER_EVENT_ID, Value::guid(vendorEvent)},
                                     {eventParameters, Value::ui4Vector({1})}}});
    }).detach();
}

using Dataset = tavimero::testing::MtpDataWriter;

std::vector<std::uint8_t> deviceInfo() {
    return Dataset{}
        .u16(100).u32(6).u16(100).text(L"microsoft.com: 1.0").u16(0)
        .codes({0x1001, 0x1002, 0x1003, 0x1004, 0x1007, 0x1008, 0x1009, 0x9114, 0x9115, 0x9116, 0x90C7, 0x9201,
                0x9202})
        .codes({0x4002, 0x4003, 0xC201})
        .codes({0x5001})
        .codes({})
        .codes({0x3801, 0xB103})
        .text(L"Orvanel").text(L"T-1").text(L"1.2.0").text(L"0042")
        .bytes;
}

FakeDevice otherDevice(const wchar_t* id, ULONG type, const wchar_t* protocol, const wchar_t* name) {
    FakeDevice device;
    device.id = id;
    device.properties = {{WPD_DEVICE_TYPE, Value::ui4(type)},
                         {WPD_DEVICE_PROTOCOL, Value::string(protocol)},
                         {WPD_DEVICE_MANUFACTURER, Value::string(L"Other")},
                         {WPD_DEVICE_MODEL, Value::string(name)},
                         {WPD_DEVICE_FRIENDLY_NAME, Value::string(name)}};
    return device;
}

void setUpScene() {
    const auto shot = environment(L"TAVIMERO_FAKE_WPD_SCENE");
    if (!shot) return;
    std::ifstream in(std::filesystem::path(*shot), std::ios::binary);
    auto contents = std::make_shared<std::vector<std::uint8_t>>(std::istreambuf_iterator<char>(in),
                                                                std::istreambuf_iterator<char>());
    FakeDevice camera;
    camera.id = cameraId;
    camera.properties = {{WPD_DEVICE_TYPE, Value::ui4(1)},
                         {WPD_DEVICE_PROTOCOL, Value::string(L"MTP: 1.00")},
                         {WPD_DEVICE_MANUFACTURER, Value::string(L"Orvanel")},
                         {WPD_DEVICE_MODEL, Value::string(L"T-1")},
                         {WPD_DEVICE_FRIENDLY_NAME, Value::string(L"Studio camera")}};
    for (int i = 0; i < 300; ++i) camera.mtp.data.push_back(static_cast<std::uint8_t>(i));
    camera.mtp.totalSize = Value::ui4(300);
    camera.mtp.optimalChunk = Value::ui4(4096);
    camera.mtp.operations = std::vector<ULONG>{0x1001, 0x1002, 0x1003, 0x1004, 0x1007, 0x1008, 0x1009,
                                              0x9114, 0x9115, 0x9116, 0x90C7, 0x9201, 0x9202};
    camera.mtp.operationData[0x1001] = deviceInfo();
    camera.mtp.operationData[0x1009] = *contents;
    camera.mtp.operationData[0x9116] = Dataset{}.u32(16).u32(0xC181).u32(1).u32(0).u32(8).u32(0).bytes;
    camera.mtp.operationData[0x90C7] = Dataset{}.u16(1).u16(0x4002).u32(1).bytes;
    FakeObject capture;
    capture.properties = {{WPD_OBJECT_ORIGINAL_FILE_NAME, Value::string(fileName(*shot))},
                          {WPD_OBJECT_NAME, Value::string(L"capture")}};
    capture.contents = std::move(contents);
    camera.objects.emplace(captureId, std::move(capture));
    addDevice(otherDevice(L"\\\\?\\usbstor#card-reader", 0, L"MSC:", L"Card reader"));
    addDevice(otherDevice(L"\\\\?\\usb#vid_18d1&pid_4ee1#phone", 3, L"MTP: 1.00", L"Phone"));
    addDevice(camera);

    if (environment(L"TAVIMERO_FAKE_WPD_SHUTTER") != L"never") atStep("Advise", 0, pressShutterSoon);
    if (const auto failure = environment(L"TAVIMERO_FAKE_WPD_FAIL")) {
        const std::size_t colon = failure->rfind(L':');  // step names may hold colons
        if (colon != std::wstring::npos) {
            const std::wstring step = failure->substr(0, colon);
            const auto hr = static_cast<HRESULT>(std::stoul(failure->substr(colon + 1), nullptr, 16));
            failStep(std::string(step.begin(), step.end()), hr, 0, 0);
        }
    }
    if (const auto hang = environment(L"TAVIMERO_FAKE_WPD_HANG")) {
        const std::size_t colon = hang->rfind(L':');
        if (colon != std::wstring::npos) {
            const std::wstring step = hang->substr(0, colon);
            hangStep(std::string(step.begin(), step.end()), static_cast<unsigned>(std::stoul(hang->substr(colon + 1))));
        }
    }
}

}  // namespace

void setUpSceneOnce() noexcept {
    static const bool done = [] {
        try {
            setUpScene();
        } catch (...) {
            // A scene that cannot be made leaves the fake empty: the check then finds no camera.
        }
        return true;
    }();
    (void)done;
}

}  // namespace tavimero::fakewpd
