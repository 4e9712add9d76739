// Owners of what a Media Foundation call takes: the platform's startup and a locked buffer,
// each given back on every path.
#pragma once

#include <windows.h>
#include <mfapi.h>
#include <mfobjects.h>

#include <cstddef>
#include <cstdint>
#include <span>

#include "media_foundation_api.h"

namespace tavimero {

// MFStartup for the length of one call, with MFShutdown at its end when the start succeeded.
class MediaFoundationSession {
public:
    explicit MediaFoundationSession(const MediaFoundationApi& api) noexcept
        : api_(api), started_(SUCCEEDED(api.startup(version, MFSTARTUP_LITE))) {}
    ~MediaFoundationSession() {
        if (started_) api_.shutdown();
    }
    MediaFoundationSession(const MediaFoundationSession&) = delete;
    MediaFoundationSession& operator=(const MediaFoundationSession&) = delete;

    bool started() const { return started_; }

private:
    // MF_VERSION of Windows 7 and later, whatever Windows version the headers aim at.
    static constexpr ULONG version = 0x20070;

    const MediaFoundationApi& api_;
    bool started_;
};

// A media buffer's bytes while it is locked.
class LockedBuffer {
public:
    LockedBuffer() = default;
    ~LockedBuffer() { unlock(); }
    LockedBuffer(const LockedBuffer&) = delete;
    LockedBuffer& operator=(const LockedBuffer&) = delete;

    bool lock(IMFMediaBuffer& buffer) {
        BYTE* start = nullptr;
        DWORD length = 0;
        if (FAILED(buffer.Lock(&start, nullptr, &length))) return false;
        buffer_ = &buffer;
        bytes_ = std::span<const std::uint8_t>(start, length);
        return true;
    }
    void unlock() {
        if (buffer_ != nullptr) buffer_->Unlock();
        buffer_ = nullptr;
        bytes_ = {};
    }
    // The current length of the valid data.
    std::span<const std::uint8_t> bytes() const { return bytes_; }

private:
    IMFMediaBuffer* buffer_ = nullptr;
    std::span<const std::uint8_t> bytes_;
};

}  // namespace tavimero
