// The source reader's own first frame in RGB32 after the poster's seek, read straight
// through Media Foundation: what the real reader delivers, to compare the poster with and to
// time it against.
#pragma once

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace tavimero::testing {

struct ReferenceFrame {
    HRESULT rgb32 = E_FAIL;  // what SetCurrentMediaType answered to RGB32
    std::uint64_t duration = 0;
    UINT32 width = 0;
    UINT32 height = 0;
    std::optional<INT32> stride;     // MF_MT_DEFAULT_STRIDE, when the type states one
    std::vector<std::uint8_t> bytes;  // the locked buffer, when asked for
};

// None when the file cannot be opened or no sample comes; with rgb32 failed when the reader
// does not convert to RGB32. Starts and stops Media Foundation for itself.
std::optional<ReferenceFrame> referenceFrame(const std::filesystem::path& file, bool keepBytes = true);

}  // namespace tavimero::testing
