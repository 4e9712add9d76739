// Fault injection and allocation accounting for one loaded module, by pointing entries
// of its import address table at functions of the test.
#pragma once

#include <windows.h>

#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tavimero::testing {

// The functions that the module imports by name from the DLL (named case-insensitively).
std::vector<std::string> importedFunctions(HMODULE module, std::string_view dllName);

// Where the module's import of the function points now (a replacement while hooked);
// null when it imports no such function. Calling it calls as the module would.
void* importedAddress(HMODULE module, std::string_view dllName, std::string_view functionName);

// Points the module's imports of one function at a replacement while it lives.
class ImportHook {
public:
    // Throws when the module does not import the function by name from that DLL.
    ImportHook(HMODULE module, std::string_view dllName, std::string_view functionName, void* replacement);
    ~ImportHook();
    ImportHook(const ImportHook&) = delete;
    ImportHook& operator=(const ImportHook&) = delete;

    // What the import pointed at before, for a replacement that calls through.
    template <typename F>
    F* original() const {
        return reinterpret_cast<F*>(original_);
    }

private:
    std::vector<void**> slots_;
    void* original_;
};

struct AllocationState;

// Hooks every C runtime (msvcrt.dll) function that the module imports and that hands out
// or frees heap blocks: malloc, calloc, realloc, free and, where imported, _strdup,
// _wcsdup and the _aligned_ family. Blocks that existed before the install are not
// counted, also when freed or reallocated later. One may be installed at a time; calls
// into the module on other threads must be over before it is destroyed.
class AllocationHooks {
public:
    explicit AllocationHooks(HMODULE module);
    ~AllocationHooks();
    AllocationHooks(const AllocationHooks&) = delete;
    AllocationHooks& operator=(const AllocationHooks&) = delete;

    // Blocks handed out since the install and not yet freed, and their requested sizes.
    std::size_t liveAllocations() const;
    std::size_t liveBytes() const;
    // Blocks handed out since the install, freed or not.
    std::size_t allocations() const;
    // The largest size asked for since the install.
    std::size_t largestAllocation() const;

    // The n-th allocation from now on, counted from 0, returns null; the others succeed.
    void failAllocation(std::size_t n);
    // Whether the armed failure has happened.
    bool allocationFailed() const;

    std::vector<std::string> hookedFunctions() const;

private:
    std::unique_ptr<AllocationState> state_;
    std::deque<ImportHook> hooks_;
};

}  // namespace tavimero::testing
