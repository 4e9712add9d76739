#include "application_state.h"

#include "unique_handle.h"

#include <cstdint>

namespace tavimero::opener {
namespace {

std::uint64_t fileTimeUnits(const FILETIME& time) {
    return (std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
}

}  // namespace

LockProbe probeLockFile(const std::wstring& lockFile) {
    const UniqueHandle file{CreateFileW(lockFile.c_str(), GENERIC_READ | GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                        OPEN_EXISTING, 0, nullptr)};
    if (!file) return LockProbe::unavailable;
    if (!LockFile(file.get(), 0, 0, 1, 0)) return LockProbe::heldByApplication;
    UnlockFile(file.get(), 0, 0, 1, 0);
    return LockProbe::free;
}

bool markerIsFreshOnDisk(const std::wstring& marker) {
    WIN32_FILE_ATTRIBUTE_DATA attributes{};
    if (!GetFileAttributesExW(marker.c_str(), GetFileExInfoStandard, &attributes)) return false;
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    return markerIsFresh(fileTimeUnits(now), fileTimeUnits(attributes.ftLastWriteTime));
}

}  // namespace tavimero::opener
