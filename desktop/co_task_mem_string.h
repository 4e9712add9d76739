// A wide string that COM handed out with CoTaskMemAlloc, freed on every path.
#pragma once

#include <objbase.h>

namespace tavimero {

class CoTaskMemString {
public:
    CoTaskMemString() = default;
    ~CoTaskMemString() { reset(); }
    CoTaskMemString(const CoTaskMemString&) = delete;
    CoTaskMemString& operator=(const CoTaskMemString&) = delete;

    // For the out-argument of the call that allocates it.
    PWSTR* put() {
        reset();
        return &text_;
    }
    PCWSTR get() const { return text_; }
    void reset() {
        CoTaskMemFree(text_);
        text_ = nullptr;
    }

private:
    PWSTR text_ = nullptr;
};

}  // namespace tavimero
