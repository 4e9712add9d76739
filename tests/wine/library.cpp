#include "library.h"

#include <set>
#include <stdexcept>

#include "pe_image.h"

namespace tavimero::testing {

namespace {

std::wstring executableFolder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) throw std::runtime_error("GetModuleFileNameW failed");
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    return path.substr(0, path.find_last_of(L"\\/") + 1);
}

// For messages only: the names here are ASCII.
std::string narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

}  // namespace

Library::Library(const std::wstring& fileName)
    : fileName_(fileName), module_(LoadLibraryW((executableFolder() + fileName).c_str())) {
    if (module_ == nullptr)
        throw std::runtime_error("cannot load " + narrow(executableFolder() + fileName) + ", error " +
                                 std::to_string(GetLastError()));
}

Library::~Library() { FreeLibrary(module_); }

FARPROC Library::address(const char* name) const {
    const FARPROC found = GetProcAddress(module_, name);
    if (found == nullptr) throw std::runtime_error(narrow(fileName_) + " has no export " + name);
    return found;
}

std::vector<std::string> Library::exportNames() const {
    const IMAGE_DATA_DIRECTORY& entry = dataDirectory(module_, IMAGE_DIRECTORY_ENTRY_EXPORT);
    if (entry.Size == 0) return {};
    const auto* directory = atRva<const IMAGE_EXPORT_DIRECTORY>(module_, entry.VirtualAddress);
    const auto* nameRvas = atRva<const DWORD>(module_, directory->AddressOfNames);
    const auto* nameOrdinals = atRva<const WORD>(module_, directory->AddressOfNameOrdinals);
    const auto* functionRvas = atRva<const DWORD>(module_, directory->AddressOfFunctions);

    std::vector<std::string> names;
    std::set<DWORD> named;
    for (DWORD i = 0; i < directory->NumberOfNames; ++i) {
        names.emplace_back(atRva<const char>(module_, nameRvas[i]));
        named.insert(nameOrdinals[i]);
    }
    for (DWORD i = 0; i < directory->NumberOfFunctions; ++i)
        if (functionRvas[i] != 0 && !named.contains(i))
            names.push_back(std::string(1, '#').append(std::to_string(directory->Base + i)));
    return names;
}

const Library& tavimeroRaw() {
    static const Library library(L"tavimeroraw.dll");
    return library;
}

}  // namespace tavimero::testing
