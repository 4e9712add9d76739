// The event sink that WPD calls on its own threads while a session is subscribed, and the
// conversion of each event into its text.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "event_queue.h"
#include "wpd_api.h"

namespace tavimero {

// Appends each event's text to the session's queue. It shares the queue with the session
// record, so the queue lives until both have let go; WPD may hold and release the sink on
// any thread.
class Events final : public IPortableDeviceEventCallback {
public:
    // The object starts with the one reference that its creator owns.
    explicit Events(std::shared_ptr<Queue> queue) noexcept : queue_(std::move(queue)) {}
    Events(const Events&) = delete;
    Events& operator=(const Events&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    // S_OK for every call: an event that gives no text, or that cannot be formatted or
    // queued for want of memory, is dropped.
    HRESULT STDMETHODCALLTYPE OnEvent(IPortableDeviceValues* parameters) override;

private:
    ~Events() = default;

    std::atomic<LONG> count_{1};
    std::shared_ptr<Queue> queue_;
};

// The event's text; empty when the parameters carry no readable event identifier. Reads the
// parameters only. Throws std::bad_alloc when memory runs out, after freeing what it took.
std::u16string formatEvent(IPortableDeviceValues& parameters);

}  // namespace tavimero
