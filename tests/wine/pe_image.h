// Reading the headers of a module that Windows has loaded: its tables lie at their
// relative virtual addresses from the module's base.
#pragma once

#include <windows.h>

#include <cstdint>

namespace tavimero::testing {

template <typename T>
T* atRva(HMODULE module, DWORD rva) {
    return reinterpret_cast<T*>(reinterpret_cast<std::uint8_t*>(module) + rva);
}

// The module's data directory entry (IMAGE_DIRECTORY_ENTRY_EXPORT, ..._IMPORT, ...);
// its Size is 0 when the module has no such table.
inline const IMAGE_DATA_DIRECTORY& dataDirectory(HMODULE module, int entry) {
    const auto* dos = atRva<const IMAGE_DOS_HEADER>(module, 0);
    const auto* nt = atRva<const IMAGE_NT_HEADERS64>(module, static_cast<DWORD>(dos->e_lfanew));
    return nt->OptionalHeader.DataDirectory[entry];
}

}  // namespace tavimero::testing
