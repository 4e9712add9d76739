// The event sink that WPD calls on its own threads while a session is subscribed, and the
// conversion of each event into its text.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include <wrl/client.h>

#include "event_queue.h"
#include "wpd_api.h"

namespace tavimero {

// Appends each event's text to the session's queue. It shares the queue with the session
// record, so the queue lives until both have let go; WPD may hold, call and release the sink
// on any thread. The sink is agile (IAgileObject, with the free-threaded marshaler
// aggregated): whichever apartment subscribed it, WPD's threads call it directly, never
// through a message to a single-threaded apartment that may never pump one.
class Events final : public IPortableDeviceEventCallback {
public:
    // A new sink in the slot, with the one reference that the slot owns. Throws
    // std::bad_alloc when memory runs out, std::runtime_error when the marshaler cannot be had.
    static void create(std::shared_ptr<Queue> queue, Microsoft::WRL::ComPtr<Events>& slot);
    Events(const Events&) = delete;
    Events& operator=(const Events&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    // S_OK for every call: an event that gives no text, or that cannot be formatted or
    // queued for want of memory, is dropped.
    HRESULT STDMETHODCALLTYPE OnEvent(IPortableDeviceValues* parameters) override;

private:
    explicit Events(std::shared_ptr<Queue> queue) noexcept : queue_(std::move(queue)) {}
    ~Events();

    std::atomic<LONG> count_{1};
    std::shared_ptr<Queue> queue_;
    IUnknown* marshaler_ = nullptr;  // the free-threaded marshaler's inner object, owned
};

// The event's text; empty when the parameters carry no readable event identifier. Reads the
// parameters only. Throws std::bad_alloc when memory runs out, after freeing what it took.
std::u16string formatEvent(IPortableDeviceValues& parameters);

}  // namespace tavimero
