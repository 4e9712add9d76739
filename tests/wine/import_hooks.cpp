#include "import_hooks.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <unordered_map>

#include "pe_image.h"

namespace tavimero::testing {

namespace {

bool sameNameIgnoringCase(std::string_view a, std::string_view b) {
    const auto lower = [](char c) { return std::tolower(static_cast<unsigned char>(c)); };
    return std::ranges::equal(a, b, [&](char x, char y) { return lower(x) == lower(y); });
}

// Calls visit(name, slot) for each function that the module imports by name from the
// DLL, with the slot of the import address table that holds its address.
template <typename Visit>
void forEachImport(HMODULE module, std::string_view dllName, Visit&& visit) {
    const IMAGE_DATA_DIRECTORY& entry = dataDirectory(module, IMAGE_DIRECTORY_ENTRY_IMPORT);
    if (entry.Size == 0) return;
    for (auto* dll = atRva<const IMAGE_IMPORT_DESCRIPTOR>(module, entry.VirtualAddress); dll->Name != 0; ++dll) {
        // Without the lookup table the names are gone; MinGW's linker always writes one.
        if (!sameNameIgnoringCase(atRva<const char>(module, dll->Name), dllName) || dll->OriginalFirstThunk == 0)
            continue;
        const auto* lookup = atRva<const IMAGE_THUNK_DATA64>(module, dll->OriginalFirstThunk);
        auto* addresses = atRva<IMAGE_THUNK_DATA64>(module, dll->FirstThunk);
        for (; lookup->u1.AddressOfData != 0; ++lookup, ++addresses) {
            if (IMAGE_SNAP_BY_ORDINAL64(lookup->u1.Ordinal)) continue;
            const auto* byName =
                atRva<const IMAGE_IMPORT_BY_NAME>(module, static_cast<DWORD>(lookup->u1.AddressOfData));
            visit(std::string_view(reinterpret_cast<const char*>(byName->Name)),
                  reinterpret_cast<void**>(&addresses->u1.Function));
        }
    }
}

// Swaps one address in the import table, which the loader leaves read-only.
void* exchangeSlot(void** slot, void* value) {
    DWORD previousProtection = 0;
    if (!VirtualProtect(slot, sizeof(void*), PAGE_READWRITE, &previousProtection))
        throw std::runtime_error("VirtualProtect failed on an import slot");
    void* previous = InterlockedExchangePointer(slot, value);
    VirtualProtect(slot, sizeof(void*), previousProtection, &previousProtection);
    return previous;
}

}  // namespace

std::vector<std::string> importedFunctions(HMODULE module, std::string_view dllName) {
    std::vector<std::string> names;
    forEachImport(module, dllName, [&](std::string_view name, void**) { names.emplace_back(name); });
    return names;
}

void* importedAddress(HMODULE module, std::string_view dllName, std::string_view functionName) {
    void* address = nullptr;
    forEachImport(module, dllName, [&](std::string_view name, void** slot) {
        if (address == nullptr && name == functionName) address = *slot;
    });
    return address;
}

ImportHook::ImportHook(HMODULE module, std::string_view dllName, std::string_view functionName, void* replacement)
    : original_(nullptr) {
    forEachImport(module, dllName, [&](std::string_view name, void** slot) {
        if (name == functionName) slots_.push_back(slot);
    });
    if (slots_.empty())
        throw std::runtime_error("the module imports no " + std::string(functionName) + " from " +
                                 std::string(dllName));
    for (void** slot : slots_) original_ = exchangeSlot(slot, replacement);
}

ImportHook::~ImportHook() {
    for (void** slot : slots_) exchangeSlot(slot, original_);
}

struct AllocationState {
    mutable std::mutex mutex;
    std::unordered_map<void*, std::size_t> live;  // block to requested size
    std::size_t liveBytes = 0;
    std::size_t allocations = 0;
    std::size_t largest = 0;
    std::optional<std::size_t> failIn;
    bool failed = false;
    std::vector<std::string> hooked;

    // The callers hold the lock.
    bool failsNow() {
        if (!failIn) return false;
        if (*failIn > 0) {
            --*failIn;
            return false;
        }
        failIn.reset();
        failed = true;
        return true;
    }

    void track(void* block, std::size_t size) {
        if (block == nullptr) return;
        // A known address again means that its block went back unseen (freed inside the CRT).
        untrack(block);
        live.emplace(block, size);
        liveBytes += size;
        ++allocations;
        largest = std::max(largest, size);
    }

    bool untrack(void* block) {
        const auto found = live.find(block);
        if (found == live.end()) return false;
        liveBytes -= found->second;
        live.erase(found);
        return true;
    }
};

namespace {

constexpr const char* crtDll = "msvcrt.dll";

// The CRT's own functions, which the replacements call on to. They stay set after the
// hooks are gone, for a call that was already under way.
struct CrtFunctions {
    void* (*malloc)(std::size_t) noexcept = nullptr;
    void* (*calloc)(std::size_t, std::size_t) noexcept = nullptr;
    void* (*realloc)(void*, std::size_t) noexcept = nullptr;
    void (*free)(void*) noexcept = nullptr;
    char* (*strdup)(const char*) noexcept = nullptr;
    wchar_t* (*wcsdup)(const wchar_t*) noexcept = nullptr;
    void* (*alignedMalloc)(std::size_t, std::size_t) noexcept = nullptr;
    void* (*alignedRealloc)(void*, std::size_t, std::size_t) noexcept = nullptr;
    void (*alignedFree)(void*) noexcept = nullptr;
};
CrtFunctions crt;
std::atomic<AllocationState*> active{nullptr};

// The lock is held across the CRT's call so that no other thread sees an address between
// its free and its untracking.
template <typename Allocate>
auto allocation(std::size_t size, Allocate&& allocate) {
    AllocationState* state = active.load();
    if (state == nullptr) return allocate();
    const std::lock_guard lock(state->mutex);
    if (state->failsNow()) return decltype(allocate())(nullptr);
    auto* block = allocate();
    state->track(block, size);
    return block;
}

// A block that existed before the install stays uncounted when it moves.
template <typename Reallocate>
void* reallocation(void* block, std::size_t size, Reallocate&& reallocate) {
    AllocationState* state = active.load();
    if (state == nullptr) return reallocate();
    const std::lock_guard lock(state->mutex);
    if (block != nullptr && size == 0) {  // frees the block
        state->untrack(block);
        return reallocate();
    }
    if (state->failsNow()) return nullptr;
    void* moved = reallocate();
    if (moved != nullptr && (block == nullptr || state->untrack(block))) state->track(moved, size);
    return moved;
}

void release(void* block, void (*free)(void*) noexcept) {
    AllocationState* state = active.load();
    if (state == nullptr) return free(block);
    const std::lock_guard lock(state->mutex);
    state->untrack(block);
    free(block);
}

void* hookedMalloc(std::size_t size) noexcept {
    return allocation(size, [&] { return crt.malloc(size); });
}
void* hookedCalloc(std::size_t count, std::size_t size) noexcept {
    return allocation(count * size, [&] { return crt.calloc(count, size); });
}
void* hookedRealloc(void* block, std::size_t size) noexcept {
    return reallocation(block, size, [&] { return crt.realloc(block, size); });
}
void hookedFree(void* block) noexcept { release(block, crt.free); }
char* hookedStrdup(const char* text) noexcept {
    return allocation(text == nullptr ? 0 : std::strlen(text) + 1, [&] { return crt.strdup(text); });
}
wchar_t* hookedWcsdup(const wchar_t* text) noexcept {
    const std::size_t size = text == nullptr ? 0 : (std::wcslen(text) + 1) * sizeof(wchar_t);
    return allocation(size, [&] { return crt.wcsdup(text); });
}
void* hookedAlignedMalloc(std::size_t size, std::size_t alignment) noexcept {
    return allocation(size, [&] { return crt.alignedMalloc(size, alignment); });
}
void* hookedAlignedRealloc(void* block, std::size_t size, std::size_t alignment) noexcept {
    return reallocation(block, size, [&] { return crt.alignedRealloc(block, size, alignment); });
}
void hookedAlignedFree(void* block) noexcept { release(block, crt.alignedFree); }

}  // namespace

AllocationHooks::AllocationHooks(HMODULE module) : state_(std::make_unique<AllocationState>()) {
    AllocationState* expected = nullptr;
    if (!active.compare_exchange_strong(expected, state_.get()))
        throw std::logic_error("allocation hooks are installed already");

    const std::vector<std::string> imports = importedFunctions(module, crtDll);
    const HMODULE runtime = GetModuleHandleW(L"msvcrt.dll");
    auto hook = [&]<typename F>(const char* name, F* replacement, F*& original) {
        if (std::ranges::find(imports, name) == imports.end()) return;
        // Taken from the CRT itself before the table changes, so that no call finds it unset.
        original = reinterpret_cast<F*>(reinterpret_cast<void*>(GetProcAddress(runtime, name)));
        hooks_.emplace_back(module, crtDll, name, reinterpret_cast<void*>(replacement));
        state_->hooked.emplace_back(name);
    };
    try {
        hook("malloc", hookedMalloc, crt.malloc);
        hook("calloc", hookedCalloc, crt.calloc);
        hook("realloc", hookedRealloc, crt.realloc);
        hook("free", hookedFree, crt.free);
        hook("_strdup", hookedStrdup, crt.strdup);
        hook("strdup", hookedStrdup, crt.strdup);
        hook("_wcsdup", hookedWcsdup, crt.wcsdup);
        hook("_aligned_malloc", hookedAlignedMalloc, crt.alignedMalloc);
        hook("_aligned_realloc", hookedAlignedRealloc, crt.alignedRealloc);
        hook("_aligned_free", hookedAlignedFree, crt.alignedFree);
        const auto& hooked = state_->hooked;
        if (std::ranges::find(hooked, "malloc") == hooked.end() || std::ranges::find(hooked, "free") == hooked.end())
            throw std::runtime_error("the module does not allocate through msvcrt.dll's malloc and free");
    } catch (...) {
        hooks_.clear();
        active = nullptr;
        throw;
    }
}

AllocationHooks::~AllocationHooks() {
    hooks_.clear();
    active = nullptr;
}

std::size_t AllocationHooks::liveAllocations() const {
    const std::lock_guard lock(state_->mutex);
    return state_->live.size();
}

std::size_t AllocationHooks::liveBytes() const {
    const std::lock_guard lock(state_->mutex);
    return state_->liveBytes;
}

std::size_t AllocationHooks::allocations() const {
    const std::lock_guard lock(state_->mutex);
    return state_->allocations;
}

std::size_t AllocationHooks::largestAllocation() const {
    const std::lock_guard lock(state_->mutex);
    return state_->largest;
}

void AllocationHooks::failAllocation(std::size_t n) {
    const std::lock_guard lock(state_->mutex);
    state_->failIn = n;
    state_->failed = false;
}

bool AllocationHooks::allocationFailed() const {
    const std::lock_guard lock(state_->mutex);
    return state_->failed;
}

std::vector<std::string> AllocationHooks::hookedFunctions() const {
    const std::lock_guard lock(state_->mutex);
    return state_->hooked;
}

}  // namespace tavimero::testing
