#include "library_exports.h"

namespace tavimero::check {

namespace {

template <typename F>
void lookUp(HMODULE library, const char* javaClass, const char* method, F& slot, std::vector<std::string>& missing) {
    const std::string name = std::string("Java_orvanel_tavimero_photo_") + javaClass + "_" + method;
    slot = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(library, name.c_str())));
    if (slot == nullptr) missing.push_back(name);
}

}  // namespace

LibraryExports lookUpExports(HMODULE library, std::vector<std::string>& missing) {
    LibraryExports x;
    const char* raw = "platform_RawDecoder";
    const char* wpd = "tether_Wpd";
    const char* desktop = "platform_WindowsNative";
    lookUp(library, raw, "decode", x.decode, missing);
    lookUp(library, raw, "embeddedJpeg", x.embeddedJpeg, missing);
    lookUp(library, raw, "whiteBalance", x.whiteBalance, missing);
    lookUp(library, wpd, "open", x.open, missing);
    lookUp(library, wpd, "close", x.close, missing);
    lookUp(library, wpd, "lastError", x.lastError, missing);
    lookUp(library, wpd, "deviceIds", x.deviceIds, missing);
    lookUp(library, wpd, "describe", x.describe, missing);
    lookUp(library, wpd, "objectName", x.objectName, missing);
    lookUp(library, wpd, "download", x.download, missing);
    lookUp(library, wpd, "hasEvents", x.hasEvents, missing);
    lookUp(library, wpd, "nextEvent", x.nextEvent, missing);
    lookUp(library, wpd, "command", x.command, missing);
    lookUp(library, desktop, "darkTitleBar", x.darkTitleBar, missing);
    lookUp(library, desktop, "keepAwake", x.keepAwake, missing);
    lookUp(library, desktop, "pickFolder", x.pickFolder, missing);
    lookUp(library, desktop, "wicDecode", x.wicDecode, missing);
    lookUp(library, desktop, "videoFrame", x.videoFrame, missing);
    return x;
}

}  // namespace tavimero::check
