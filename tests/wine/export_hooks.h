// Counting the calls of a system DLL's functions made by modules that are loaded later:
// the DLL's export table is pointed at counting stubs, so the loader binds every new
// import of those functions (and GetProcAddress hands out) a stub that counts, then jumps
// to the function. Modules loaded before keep what they were bound to.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tavimero::testing {

class ExportHooks {
public:
    // Hooks the named exports of the loaded module for which `chosen` says yes. Throws when
    // the module is not loaded or the stubs cannot be placed within its reach.
    ExportHooks(const wchar_t* moduleName, const std::function<bool(std::string_view)>& chosen);
    // Puts the export table back. The stubs stay for the process: modules bound to them
    // go on calling through them.
    ~ExportHooks();
    ExportHooks(const ExportHooks&) = delete;
    ExportHooks& operator=(const ExportHooks&) = delete;

    std::size_t hookedCount() const { return hooks_.size(); }
    // The calls through the stubs so far, by function name; functions never called are left out.
    std::map<std::string, unsigned> calls() const;

private:
    struct Hook {
        std::string name;
        DWORD* slot;  // the entry of the export address table
        DWORD originalRva;
        std::atomic<unsigned>* count;
    };
    std::vector<Hook> hooks_;
};

}  // namespace tavimero::testing
