#include "soak.h"

#include <psapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tavimero::testing {

namespace {

std::int64_t nowNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

SoakOptions soakOptions(int argc, char** argv, std::chrono::seconds length, unsigned threads) {
    SoakOptions options{length, threads,
                        static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count())};
    for (int i = 1; i + 1 < argc; i += 2) {
        const unsigned long long value = std::strtoull(argv[i + 1], nullptr, 10);
        if (std::strcmp(argv[i], "--seconds") == 0) options.length = std::chrono::seconds(value);
        else if (std::strcmp(argv[i], "--threads") == 0) options.threads = static_cast<unsigned>(value);
        else if (std::strcmp(argv[i], "--seed") == 0) options.seed = value;
    }
    return options;
}

std::mt19937_64 soakRandom(std::uint64_t seed, unsigned index) {
    std::seed_seq sequence{static_cast<std::uint32_t>(seed), static_cast<std::uint32_t>(seed >> 32), index};
    return std::mt19937_64(sequence);
}

namespace {

std::atomic<std::uint64_t> crashSeed{0};

// A crash on any thread tells its seed and where it happened, and ends the soak with the
// exception's code, whatever Wine's debugger would make of it.
LONG WINAPI reportCrash(EXCEPTION_POINTERS* exception) {
    const EXCEPTION_RECORD& record = *exception->ExceptionRecord;
    HMODULE module = nullptr;
    char name[MAX_PATH] = "?";
    if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           static_cast<LPCSTR>(record.ExceptionAddress), &module))
        GetModuleFileNameA(module, name, sizeof name);
    std::fprintf(stderr, "soak failed (seed %llu): exception 0x%08lX at %s+0x%llx\n",
                 static_cast<unsigned long long>(crashSeed.load()), static_cast<unsigned long>(record.ExceptionCode),
                 name,
                 static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(record.ExceptionAddress) -
                                                 reinterpret_cast<std::uintptr_t>(module)));
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), record.ExceptionCode);
    return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

Watchdog::Watchdog(std::uint64_t seed, unsigned slots) : seed_(seed), slots_(slots), thread_([this] { watch(); }) {
    crashSeed = seed;
    SetUnhandledExceptionFilter(reportCrash);
}

Watchdog::~Watchdog() {
    stop_ = true;
    thread_.join();
}

Watchdog::Call::Call(Watchdog& dog, unsigned slot, const char* name, std::chrono::milliseconds bound)
    : dog_(dog), slot_(slot) {
    Slot& s = dog_.slots_[slot_];
    s.deadline = nowNanoseconds() + std::chrono::duration_cast<std::chrono::nanoseconds>(bound).count();
    s.call = name;
}

Watchdog::Call::~Call() { dog_.slots_[slot_].call = nullptr; }

void Watchdog::watch() {
    while (!stop_) {
        Sleep(100);
        const std::size_t now = privateBytes();  // the handle table is the server's: not that often
        if (now > peak_) peak_ = now;
        for (std::size_t i = 0; i < slots_.size(); ++i) {
            const char* call = slots_[i].call;
            if (call == nullptr || nowNanoseconds() <= slots_[i].deadline || slots_[i].call != call) continue;
            std::fprintf(stderr, "soak failed (seed %llu): thread %zu is stuck in %s past its bound\n",
                         static_cast<unsigned long long>(seed_), i, call);
            std::fflush(stderr);
            TerminateProcess(GetCurrentProcess(), 3);
        }
    }
}

void Tally::add(const std::string& name, std::uint64_t count) {
    const std::lock_guard lock(mutex_);
    counts_[name] += count;
}

std::uint64_t Tally::total() const {
    const std::lock_guard lock(mutex_);
    std::uint64_t sum = 0;
    for (const auto& [name, count] : counts_) sum += count;
    return sum;
}

std::string Tally::text() const {
    const std::lock_guard lock(mutex_);
    std::string out;
    for (const auto& [name, count] : counts_) out += (out.empty() ? "" : ", ") + name + " " + std::to_string(count);
    return out;
}

namespace {

// The committed private pages of the address space, walked with VirtualQuery: what Windows
// counts as private bytes, and what Wine, whose process counters stand still, tells this way.
std::size_t committedPrivateBytes() {
    std::size_t total = 0;
    MEMORY_BASIC_INFORMATION region{};
    for (const char* at = nullptr; VirtualQuery(at, &region, sizeof region) == sizeof region;
         at = static_cast<const char*>(region.BaseAddress) + region.RegionSize)
        if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) total += region.RegionSize;
    return total;
}

// The handles of this process, found by asking after each value that a handle can take
// (Wine hands out the lowest free multiple of 4, and a soak holds far fewer than 8192).
// GetProcessHandleCount answers 0 under Wine, and the system's handle table
// (SystemHandleInformation) is not to be walked while other Wine processes come and go: the
// server went down under it in parallel test runs.
unsigned long probedHandleCount() {
    unsigned long count = 0;
    for (std::uintptr_t value = 4; value < 0x8000; value += 4) {
        DWORD flags = 0;
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++count;
    }
    return count;
}

}  // namespace

std::size_t privateBytes() {
    PROCESS_MEMORY_COUNTERS_EX counters{};
    counters.cb = sizeof counters;
    K32GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters), sizeof counters);
    return counters.PrivateUsage != 0 ? counters.PrivateUsage : committedPrivateBytes();
}

ProcessFootprint processFootprint() {
    DWORD handles = 0;
    GetProcessHandleCount(GetCurrentProcess(), &handles);
    return {privateBytes(), handles != 0 ? handles : probedHandleCount()};
}

void soakFailed(std::uint64_t seed, const std::string& what) {
    std::fprintf(stderr, "soak failed (seed %llu): %s\n", static_cast<unsigned long long>(seed), what.c_str());
    std::fflush(stderr);
    std::_Exit(1);
}

namespace {

std::string mebibytes(std::size_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MiB", bytes / 1048576.0);
    return text;
}

}  // namespace

void checkFootprint(std::uint64_t seed, const FootprintRecord& r, std::size_t privateBytesSlack,
                    unsigned long handleSlack) {
    std::printf("private memory: start %s, after warm-up %s, peak %s, end %s; handles: start %lu, after warm-up %lu, "
                "end %lu\n",
                mebibytes(r.start.privateBytes).c_str(), mebibytes(r.warm.privateBytes).c_str(),
                mebibytes(r.peakPrivateBytes).c_str(), mebibytes(r.end.privateBytes).c_str(), r.start.handles,
                r.warm.handles, r.end.handles);
    std::fflush(stdout);
    if (r.end.privateBytes > r.warm.privateBytes + privateBytesSlack)
        soakFailed(seed, "private memory grew from " + mebibytes(r.warm.privateBytes) + " to " +
                             mebibytes(r.end.privateBytes));
    if (r.end.handles > r.warm.handles + handleSlack)
        soakFailed(seed, "handles grew from " + std::to_string(r.warm.handles) + " to " + std::to_string(r.end.handles));
}

}  // namespace tavimero::testing
