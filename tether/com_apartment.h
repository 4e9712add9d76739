// The COM apartment of the tethering calls. The process keeps its multithreaded apartment
// (MTA) alive with one CoIncrementMTAUsage, so the objects of a session outlive the JVM
// threads that made them; each call joins its thread to the MTA for its own length and
// leaves only what it joined, so a pool thread or a virtual thread's carrier can still enter a
// single-threaded apartment afterwards. A thread that already sits in a single-threaded
// apartment stays there: the device object is the free-threaded one and the event sink is
// agile, so nothing that a call makes is tied to that apartment or waits for its messages.
#pragma once

#include <windows.h>

#include <optional>
#include <utility>

#include "com_apartment_join.h"
#include "error_text.h"
#include "tether_call.h"

namespace tavimero {

class ComApartment {
public:
    ComApartment() noexcept;
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

    // S_OK, or why the call cannot use COM (the MTA could not be kept, or the thread could
    // not join it); a later call tries again.
    HRESULT result() const noexcept { return result_; }

private:
    HRESULT result_ = S_OK;
    std::optional<ComApartmentJoin> join_;  // made once the MTA is kept
};

// The frame of a tethering export that uses COM (tetherCall inside the apartment), so that
// every object of the call is released before the thread leaves the apartment.
template <typename Result, typename Body>
Result comTetherCall(const char* name, Result failure, Body&& body) noexcept {
    const ComApartment apartment;
    if (recordFailure(name, apartment.result())) return failure;
    return tetherCall(name, failure, std::forward<Body>(body));
}

}  // namespace tavimero
