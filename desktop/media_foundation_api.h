// Media Foundation's entry points, looked up at run time. Windows N and KN editions without
// the Media Feature Pack, and Windows Server without its Media Foundation feature, have no
// mfplat.dll or mfreadwrite.dll: as static imports they would keep the whole library from
// loading, RAW previews and tethering with it. Only the video poster frame needs them.
#pragma once

#include <windows.h>
#include <mfapi.h>
#include <mfidl.h>
#include <mfreadwrite.h>

namespace tavimero {

struct MediaFoundationApi {
    decltype(&MFStartup) startup;
    decltype(&MFShutdown) shutdown;
    decltype(&MFCreateAttributes) createAttributes;
    decltype(&MFCreateMediaType) createMediaType;
    decltype(&MFCreateSourceReaderFromURL) createSourceReaderFromURL;
};

// Null when either DLL or any of the functions is missing. Both DLLs come from the system
// directory only. They are loaded on the first call in the process, once even when threads
// race to it, and stay loaded until the process ends, as static imports would have: Media
// Foundation's worker threads may still be winding down after MFShutdown, and its DLLs
// must not be unmapped under them. A failed load is not tried again.
const MediaFoundationApi* mediaFoundationApi() noexcept;

}  // namespace tavimero
