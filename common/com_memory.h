// Owners of what COM hands out besides interfaces (those are held by ComPtr): blocks of
// the COM task allocator and PROPVARIANTs, so that every path frees what it received.
#pragma once

#include <objbase.h>
#include <propidl.h>

#include <memory>

namespace tavimero {

struct TaskMemFree {
    void operator()(void* block) const noexcept { CoTaskMemFree(block); }
};

// A string, buffer or array from the COM task allocator.
template <typename T>
using TaskMem = std::unique_ptr<T, TaskMemFree>;

// Receives a task-allocator pointer from an out-parameter: `call(&slot.out)`.
template <typename T>
class TaskMemSlot {
public:
    TaskMemSlot() = default;
    TaskMemSlot(const TaskMemSlot&) = delete;
    TaskMemSlot& operator=(const TaskMemSlot&) = delete;
    ~TaskMemSlot() { CoTaskMemFree(out); }

    T* get() const { return out; }

    T* out = nullptr;
};

// A PROPVARIANT that is cleared when it goes.
class PropVariant {
public:
    PropVariant() noexcept { PropVariantInit(&value_); }
    PropVariant(const PropVariant&) = delete;
    PropVariant& operator=(const PropVariant&) = delete;
    ~PropVariant() { PropVariantClear(&value_); }

    PROPVARIANT* operator&() noexcept { return &value_; }
    const PROPVARIANT& operator*() const noexcept { return value_; }
    const PROPVARIANT* operator->() const noexcept { return &value_; }

private:
    PROPVARIANT value_;
};

}  // namespace tavimero
