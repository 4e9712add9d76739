// A scene that the fake sets itself up with when a program that knows nothing of it loads
// the fake through COM: the field check (tavimero-check.exe), run by its test. The
// environment describes it:
//   TAVIMERO_FAKE_WPD_SCENE    the file that the camera "shoots"; no scene when unset
//   TAVIMERO_FAKE_WPD_SHUTTER  "never": the shutter is not pressed
//   TAVIMERO_FAKE_WPD_FAIL     "<step>:<HRESULT in hex>": every call of that step fails with it
// The camera answers MTP GetDeviceInfo with 300 bytes, and a moment after a session
// subscribes to its events it sends an event of no known kind and then the capture's
// "object added".
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>

#include "fake_com.h"

namespace tavimero::fakewpd {

namespace {

constexpr wchar_t cameraId[] = L"\\\\?\\usb#vid_04b0&pid_0000#field-check#{6ac27878-a6fa-4155-ba85-f98f491d4f33}";
constexpr wchar_t captureId[] = L"o1";
// An event of no kind that the library knows, as cameras send for their own reasons.
constexpr GUID unknownEvent = {0x7A3C1F00, 0x1D2E, 0x4C3B, {0x9A, 0x10, 0x5E, 0x6F, 0x70, 0x81, 0x92, 0xA3}};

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

// Once the session's sink is advised: the unknown event, then the capture.
void pressShutterSoon() {
    std::thread([] {
        for (int i = 0; i < 1000 && advisedSinks() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // after the check asked for it
        fireEvents(cameraId, {Values{{WPD_EVENT_PARAMETER_EVENT_ID, Value::guid(unknownEvent)}},
                              Values{{WPD_EVENT_PARAMETER_EVENT_ID, Value::guid(WPD_EVENT_OBJECT_ADDED)},
                                     {WPD_OBJECT_ID, Value::string(captureId)}}});
    }).detach();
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
    FakeObject capture;
    capture.properties = {{WPD_OBJECT_ORIGINAL_FILE_NAME, Value::string(fileName(*shot))},
                          {WPD_OBJECT_NAME, Value::string(L"capture")}};
    capture.contents = std::move(contents);
    camera.objects.emplace(captureId, std::move(capture));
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
