// A fresh folder of its own under the system's temporary folder, removed with its content.
#pragma once

#include <windows.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace tavimero::testing {

class TempFolder {
public:
    TempFolder() {
        const std::filesystem::path root = std::filesystem::temp_directory_path();
        // Never one that exists already, so no test sees another's leftovers.
        for (unsigned attempt = 0;; ++attempt) {
            std::filesystem::path candidate =
                root / (L"tavimero-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(attempt));
            if (CreateDirectoryW(candidate.c_str(), nullptr)) {
                path_ = std::move(candidate);
                return;
            }
            if (GetLastError() != ERROR_ALREADY_EXISTS) throw std::runtime_error("cannot create a temporary folder");
        }
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::wstring& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

}  // namespace tavimero::testing
