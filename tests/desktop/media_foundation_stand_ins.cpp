#include "media_foundation_stand_ins.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string_view>
#include <type_traits>

#include "import_hooks.h"
#include "library.h"

namespace tavimero::testing {

namespace {

MediaFoundationSlots slots{&MFStartup, &MFShutdown, &MFCreateAttributes, &MFCreateMediaType,
                           &MFCreateSourceReaderFromURL};

HRESULT WINAPI startupStandIn(ULONG version, DWORD flags) { return slots.startup.load()(version, flags); }
HRESULT WINAPI shutdownStandIn() { return slots.shutdown.load()(); }
HRESULT WINAPI createAttributesStandIn(IMFAttributes** attributes, UINT32 size) {
    return slots.createAttributes.load()(attributes, size);
}
HRESULT WINAPI createMediaTypeStandIn(IMFMediaType** type) { return slots.createMediaType.load()(type); }
HRESULT WINAPI createSourceReaderStandIn(LPCWSTR url, IMFAttributes* attributes, IMFSourceReader** reader) {
    return slots.createSourceReaderFromURL.load()(url, attributes, reader);
}

const std::map<std::string_view, void*> standIns = {
    {"MFStartup", reinterpret_cast<void*>(&startupStandIn)},
    {"MFShutdown", reinterpret_cast<void*>(&shutdownStandIn)},
    {"MFCreateAttributes", reinterpret_cast<void*>(&createAttributesStandIn)},
    {"MFCreateMediaType", reinterpret_cast<void*>(&createMediaTypeStandIn)},
    {"MFCreateSourceReaderFromURL", reinterpret_cast<void*>(&createSourceReaderStandIn)}};

struct Record {
    std::mutex lock;
    std::vector<LibraryLoad> loads;
    std::vector<std::string> names;
    decltype(&LoadLibraryExW) realLoad = nullptr;
    decltype(&GetProcAddress) realLookup = nullptr;
    std::atomic<DWORD> loadDelay{0};
};
Record record;

HMODULE WINAPI hookedLoad(LPCWSTR name, HANDLE file, DWORD flags) {
    Sleep(record.loadDelay);
    const HMODULE module = record.realLoad(name, file, flags);
    wchar_t path[MAX_PATH] = {};
    if (module != nullptr) GetModuleFileNameW(module, path, MAX_PATH);
    const std::scoped_lock hold(record.lock);
    record.loads.push_back({name, flags, path});
    return module;
}

// A stand-in only where Media Foundation's own function would have come back.
FARPROC WINAPI hookedLookup(HMODULE module, LPCSTR name) {
    const FARPROC real = record.realLookup(module, name);
    if (reinterpret_cast<std::uintptr_t>(name) >> 16 == 0) return real;  // by ordinal
    {
        const std::scoped_lock hold(record.lock);
        record.names.emplace_back(name);
    }
    const auto standIn = standIns.find(name);
    if (real == nullptr || standIn == standIns.end()) return real;
    return reinterpret_cast<FARPROC>(standIn->second);
}

// The hooks stay for the process: the library keeps what it looked up, and it is unloaded
// before the environment goes, when there is no import table left to put back.
class StandInEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        const HMODULE library = tavimeroRaw().module();
        const auto* load = new ImportHook(library, "kernel32.dll", "LoadLibraryExW", reinterpret_cast<void*>(&hookedLoad));
        record.realLoad = load->original<std::remove_pointer_t<decltype(&LoadLibraryExW)>>();
        const auto* lookup =
            new ImportHook(library, "kernel32.dll", "GetProcAddress", reinterpret_cast<void*>(&hookedLookup));
        record.realLookup = lookup->original<std::remove_pointer_t<decltype(&GetProcAddress)>>();
    }
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new StandInEnvironment());

}  // namespace

MediaFoundationSlots& mediaFoundationSlots() { return slots; }

void slowLibraryLoads(DWORD milliseconds) { record.loadDelay = milliseconds; }

std::vector<LibraryLoad> libraryLoads() {
    const std::scoped_lock hold(record.lock);
    return record.loads;
}

std::vector<std::string> lookedUpNames() {
    const std::scoped_lock hold(record.lock);
    return record.names;
}

}  // namespace tavimero::testing
