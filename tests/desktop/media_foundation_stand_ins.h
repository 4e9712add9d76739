// The library looks Media Foundation's functions up (GetProcAddress) on its first poster
// frame and keeps them for the process. Before any test, this program hooks that lookup so
// that the library keeps stand-ins of the test's own; each calls on to the function that
// the test has put in its slot, Media Foundation's own by default. The environment also
// records how the library loaded the two DLLs.
#pragma once

#include <windows.h>
#include <mfapi.h>
#include <mfidl.h>
#include <mfreadwrite.h>

#include <atomic>
#include <string>
#include <vector>

namespace tavimero::testing {

struct MediaFoundationSlots {
    std::atomic<decltype(&MFStartup)> startup;
    std::atomic<decltype(&MFShutdown)> shutdown;
    std::atomic<decltype(&MFCreateAttributes)> createAttributes;
    std::atomic<decltype(&MFCreateMediaType)> createMediaType;
    std::atomic<decltype(&MFCreateSourceReaderFromURL)> createSourceReaderFromURL;
};

MediaFoundationSlots& mediaFoundationSlots();

// One slot's replacement while it lives.
template <typename F>
class SlotOverride {
public:
    SlotOverride(std::atomic<F>& slot, F replacement) : slot_(slot), original_(slot.exchange(replacement)) {}
    ~SlotOverride() { slot_ = original_; }
    SlotOverride(const SlotOverride&) = delete;
    SlotOverride& operator=(const SlotOverride&) = delete;

    F original() const { return original_; }

private:
    std::atomic<F>& slot_;
    F original_;
};

struct LibraryLoad {
    std::wstring name;
    DWORD flags;
    std::wstring path;  // of the module loaded, empty when none
};

// Makes each of the library's LoadLibraryExW calls take that much longer, so that threads
// racing to the first poster all arrive while Media Foundation is being loaded.
void slowLibraryLoads(DWORD milliseconds);

// The library's LoadLibraryExW calls, and the names that it looked up with GetProcAddress,
// since the program started.
std::vector<LibraryLoad> libraryLoads();
std::vector<std::string> lookedUpNames();

}  // namespace tavimero::testing
