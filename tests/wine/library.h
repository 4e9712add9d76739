// The library under test, loaded the way the JVM loads it, and its exports.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace tavimero::testing {

class Library {
public:
    // Loads the DLL of that name from the folder of the test executable; throws, and so
    // fails the test, when it cannot.
    explicit Library(const std::wstring& fileName);
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    HMODULE module() const { return module_; }

    // The export of that name as a function of type F; throws when there is none.
    template <typename F>
    F* exportOf(const char* jniName) const {
        return reinterpret_cast<F*>(reinterpret_cast<void*>(address(jniName)));
    }

    // The names in the DLL's export directory, in its (sorted) order; an export without
    // a name appears as "#<ordinal>".
    std::vector<std::string> exportNames() const;

private:
    FARPROC address(const char* name) const;

    std::wstring fileName_;
    HMODULE module_;
};

// tavimeroraw.dll, loaded on first use and kept for the process, as a JVM keeps it.
const Library& tavimeroRaw();

}  // namespace tavimero::testing
