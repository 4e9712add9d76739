#include "export_hooks.h"

#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "pe_image.h"

namespace tavimero::testing {

namespace {

// mov rax, <count>; lock inc dword ptr [rax]; mov rax, <function>; jmp rax. RAX carries no
// argument on entry, so the function finds its arguments as the caller left them.
constexpr std::size_t stubSize = 32;
void writeStub(std::uint8_t* stub, std::atomic<unsigned>* count, void* function) {
    const auto countAddress = reinterpret_cast<std::uint64_t>(count);
    const auto functionAddress = reinterpret_cast<std::uint64_t>(function);
    std::uint8_t* at = stub;
    *at++ = 0x48;
    *at++ = 0xB8;
    std::memcpy(at, &countAddress, 8);
    at += 8;
    *at++ = 0xF0;
    *at++ = 0xFF;
    *at++ = 0x00;
    *at++ = 0x48;
    *at++ = 0xB8;
    std::memcpy(at, &functionAddress, 8);
    at += 8;
    *at++ = 0xFF;
    *at++ = 0xE0;
    while (at < stub + stubSize) *at++ = 0xCC;
}

// Export table entries are 32-bit offsets from the module's base, so the stubs must lie
// above it and within 4 GiB of it.
std::uint8_t* stubsNear(HMODULE module, std::size_t bytes) {
    const auto* dos = atRva<const IMAGE_DOS_HEADER>(module, 0);
    const auto* nt = atRva<const IMAGE_NT_HEADERS64>(module, static_cast<DWORD>(dos->e_lfanew));
    const auto base = reinterpret_cast<std::uintptr_t>(module);
    constexpr std::uintptr_t granularity = 0x10000;
    std::uintptr_t candidate = (base + nt->OptionalHeader.SizeOfImage + granularity - 1) & ~(granularity - 1);
    for (; candidate + bytes - base < 0xFFFF'0000u; candidate += granularity) {
        void* placed = VirtualAlloc(reinterpret_cast<void*>(candidate), bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
        if (placed != nullptr) return static_cast<std::uint8_t*>(placed);
    }
    throw std::runtime_error("no room for stubs within reach of the module");
}

bool writeSlot(DWORD* slot, DWORD value) noexcept {
    DWORD previous = 0;
    if (!VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &previous)) return false;
    *slot = value;
    VirtualProtect(slot, sizeof *slot, previous, &previous);
    return true;
}

}  // namespace

ExportHooks::ExportHooks(const wchar_t* moduleName, const std::function<bool(std::string_view)>& chosen) {
    const HMODULE module = GetModuleHandleW(moduleName);
    if (module == nullptr) throw std::runtime_error("the module to hook is not loaded");
    const IMAGE_DATA_DIRECTORY& entry = dataDirectory(module, IMAGE_DIRECTORY_ENTRY_EXPORT);
    if (entry.Size == 0) throw std::runtime_error("the module exports nothing");
    const auto* directory = atRva<const IMAGE_EXPORT_DIRECTORY>(module, entry.VirtualAddress);
    const auto* nameRvas = atRva<const DWORD>(module, directory->AddressOfNames);
    const auto* ordinals = atRva<const WORD>(module, directory->AddressOfNameOrdinals);
    auto* functionRvas = atRva<DWORD>(module, directory->AddressOfFunctions);

    struct Chosen {
        const char* name;
        WORD index;
        FARPROC function;
    };
    std::vector<Chosen> picked;
    for (DWORD i = 0; i < directory->NumberOfNames; ++i) {
        const char* name = atRva<const char>(module, nameRvas[i]);
        if (!chosen(name)) continue;
        // Through GetProcAddress, so that a forwarded export's stub jumps to where it leads.
        const FARPROC function = GetProcAddress(module, name);
        if (function != nullptr) picked.push_back({name, ordinals[i], function});
    }
    if (picked.empty()) return;

    std::uint8_t* stubs = stubsNear(module, picked.size() * stubSize);
    // Never freed, as the stubs are not: a bound import may call through either at any time.
    auto* counts = new std::atomic<unsigned>[picked.size()]();
    for (std::size_t i = 0; i < picked.size(); ++i)
        writeStub(stubs + i * stubSize, &counts[i], reinterpret_cast<void*>(picked[i].function));
    DWORD previous = 0;
    VirtualProtect(stubs, picked.size() * stubSize, PAGE_EXECUTE_READ, &previous);
    FlushInstructionCache(GetCurrentProcess(), stubs, picked.size() * stubSize);

    const auto base = reinterpret_cast<std::uintptr_t>(module);
    for (std::size_t i = 0; i < picked.size(); ++i) {
        DWORD* slot = &functionRvas[picked[i].index];
        hooks_.push_back({picked[i].name, slot, *slot, &counts[i]});
        if (!writeSlot(slot, static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(stubs + i * stubSize) - base)))
            throw std::runtime_error("VirtualProtect failed on an export table entry");
    }
}

// Backwards: names that share an entry were hooked one over the other.
ExportHooks::~ExportHooks() {
    for (auto hook = hooks_.rbegin(); hook != hooks_.rend(); ++hook) writeSlot(hook->slot, hook->originalRva);
}

std::map<std::string, unsigned> ExportHooks::calls() const {
    std::map<std::string, unsigned> made;
    for (const Hook& hook : hooks_)
        if (const unsigned count = hook.count->load(); count > 0) made[hook.name] += count;
    return made;
}

}  // namespace tavimero::testing
