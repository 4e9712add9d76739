// A byte buffer with inaccessible pages on both sides, so that a read one byte outside it
// crashes the test instead of passing unseen. The bytes lie flush against one of the two
// guards (pages are larger than most buffers, so they cannot touch both).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace tavimero::testing {

enum class Flush { end, start };

class GuardedBytes {
public:
    GuardedBytes(std::size_t length, Flush flush) : length_(length) {
        const std::size_t page = pageSize();
        const std::size_t dataPages = (length + page - 1) / page;
        reserved_ = (dataPages + 2) * page;
#ifdef _WIN32
        base_ = static_cast<std::uint8_t*>(VirtualAlloc(nullptr, reserved_, MEM_RESERVE, PAGE_NOACCESS));
        if (base_ == nullptr || (dataPages > 0 && VirtualAlloc(base_ + page, dataPages * page, MEM_COMMIT,
                                                               PAGE_READWRITE) == nullptr))
            throw std::runtime_error("cannot reserve guarded memory");
#else
        void* mapped = mmap(nullptr, reserved_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) throw std::runtime_error("cannot reserve guarded memory");
        base_ = static_cast<std::uint8_t*>(mapped);
        if (dataPages > 0 && mprotect(base_ + page, dataPages * page, PROT_READ | PROT_WRITE) != 0)
            throw std::runtime_error("cannot open guarded memory");
#endif
        data_ = flush == Flush::start ? base_ + page : base_ + page + dataPages * page - length;
    }
    ~GuardedBytes() {
#ifdef _WIN32
        VirtualFree(base_, 0, MEM_RELEASE);
#else
        munmap(base_, reserved_);
#endif
    }
    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;

    std::span<std::uint8_t> bytes() { return {data_, length_}; }

private:
    static std::size_t pageSize() {
#ifdef _WIN32
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        return info.dwPageSize;
#else
        return static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
#endif
    }

    std::size_t length_;
    std::size_t reserved_ = 0;
    std::uint8_t* base_ = nullptr;
    std::uint8_t* data_ = nullptr;
};

}  // namespace tavimero::testing
