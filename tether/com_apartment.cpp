#include "com_apartment.h"

#include <objbase.h>

#include <atomic>

namespace tavimero {

namespace {

std::atomic<bool> mtaKept{false};

// One usage of the MTA for the rest of the process. Nothing here blocks or throws: two
// threads that arrive together may both take a usage, and the second gives its own back.
HRESULT keepMultithreadedApartment() noexcept {
    if (mtaKept.load(std::memory_order_acquire)) return S_OK;
    CO_MTA_USAGE_COOKIE cookie = nullptr;
    const HRESULT kept = CoIncrementMTAUsage(&cookie);
    if (FAILED(kept)) return kept;
    if (mtaKept.exchange(true, std::memory_order_acq_rel)) CoDecrementMTAUsage(cookie);
    return S_OK;
}

}  // namespace

ComApartment::ComApartment() noexcept {
    result_ = keepMultithreadedApartment();
    if (FAILED(result_)) return;
    join_.emplace(COINIT_MULTITHREADED);
    // RPC_E_CHANGED_MODE: the thread's own single-threaded apartment serves.
    if (FAILED(join_->result()) && !join_->inOtherModel()) result_ = join_->result();
}

}  // namespace tavimero
