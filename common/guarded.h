// Keeps every C++ exception inside the library: an export runs its body through
// guarded() and answers with its failure value instead.
#pragma once

namespace tavimero {

template <typename Result, typename Body>
Result guarded(Result failure, Body&& body) noexcept {
    try {
        return body();
    } catch (...) {
        return failure;
    }
}

}  // namespace tavimero
