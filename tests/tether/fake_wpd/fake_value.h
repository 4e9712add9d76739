// An owned PROPVARIANT of the kinds that the fake WPD takes in and hands out, built by the
// tests and kept by the fake. Copies are deep: strings, identifiers and vectors are copied
// with the COM task allocator, interfaces get a reference of their own.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <propidl.h>

#include <cstdint>
#include <cstring>
#include <cwchar>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavimero::fakewpd {

// Marks an entry that cannot be read: GetAt on it fails with E_FAIL.
inline constexpr VARTYPE unreadableType = VT_ILLEGAL;

namespace detail {

template <typename T>
T* taskCopy(const T* items, std::size_t count) {
    auto* copy = static_cast<T*>(CoTaskMemAlloc(count == 0 ? 1 : count * sizeof(T)));
    if (copy == nullptr) throw std::bad_alloc();
    if (count != 0) std::memcpy(copy, items, count * sizeof(T));
    return copy;
}

// A deep copy of the kinds the fake knows; others are copied bit for bit (plain numbers).
inline void copyVariant(PROPVARIANT& to, const PROPVARIANT& from) {
    to = from;
    switch (from.vt) {
        case VT_LPWSTR:
            to.pwszVal = from.pwszVal == nullptr ? nullptr
                                                 : taskCopy(from.pwszVal, std::wcslen(from.pwszVal) + 1);
            break;
        case VT_CLSID: to.puuid = taskCopy(from.puuid, 1); break;
        case VT_UNKNOWN:
            if (from.punkVal != nullptr) from.punkVal->AddRef();
            break;
        case VT_VECTOR | VT_UI4: to.caul.pElems = taskCopy(from.caul.pElems, from.caul.cElems); break;
        case VT_VECTOR | VT_UI1: to.caub.pElems = taskCopy(from.caub.pElems, from.caub.cElems); break;
        default: break;
    }
}

// What PropVariantClear frees for these kinds.
inline void clearVariant(PROPVARIANT& value) {
    switch (value.vt) {
        case VT_LPWSTR: CoTaskMemFree(value.pwszVal); break;
        case VT_CLSID: CoTaskMemFree(value.puuid); break;
        case VT_UNKNOWN:
            if (value.punkVal != nullptr) value.punkVal->Release();
            break;
        case VT_VECTOR | VT_UI4: CoTaskMemFree(value.caul.pElems); break;
        case VT_VECTOR | VT_UI1: CoTaskMemFree(value.caub.pElems); break;
        default: break;
    }
    PropVariantInit(&value);
}

}  // namespace detail

class Value {
public:
    Value() noexcept { PropVariantInit(&value_); }
    explicit Value(const PROPVARIANT& value) { detail::copyVariant(value_, value); }
    Value(const Value& other) { detail::copyVariant(value_, other.value_); }
    Value(Value&& other) noexcept : value_(other.value_) { PropVariantInit(&other.value_); }
    Value& operator=(Value other) noexcept {
        std::swap(value_, other.value_);
        return *this;
    }
    ~Value() { detail::clearVariant(value_); }

    static Value ui4(ULONG v) { return plain(VT_UI4, [&](PROPVARIANT& p) { p.ulVal = v; }); }
    static Value i4(LONG v) { return plain(VT_I4, [&](PROPVARIANT& p) { p.lVal = v; }); }
    static Value ui2(USHORT v) { return plain(VT_UI2, [&](PROPVARIANT& p) { p.uiVal = v; }); }
    static Value ui8(ULONGLONG v) { return plain(VT_UI8, [&](PROPVARIANT& p) { p.uhVal.QuadPart = v; }); }
    static Value error(HRESULT v) { return plain(VT_ERROR, [&](PROPVARIANT& p) { p.scode = v; }); }
    static Value boolean(bool v) { return plain(VT_BOOL, [&](PROPVARIANT& p) { p.boolVal = v ? VARIANT_TRUE : VARIANT_FALSE; }); }
    static Value unreadable() { return plain(unreadableType, [](PROPVARIANT&) {}); }
    static Value string(std::wstring_view text) {
        Value v;
        v.value_.pwszVal = detail::taskCopy(std::wstring(text).c_str(), text.size() + 1);
        v.value_.vt = VT_LPWSTR;
        return v;
    }
    static Value guid(const GUID& id) {
        Value v;
        v.value_.puuid = detail::taskCopy(&id, 1);
        v.value_.vt = VT_CLSID;
        return v;
    }
    static Value ui4Vector(const std::vector<ULONG>& items) {
        Value v;
        v.value_.caul.pElems = detail::taskCopy(items.data(), items.size());
        v.value_.caul.cElems = static_cast<ULONG>(items.size());
        v.value_.vt = VT_VECTOR | VT_UI4;
        return v;
    }
    static Value bytes(const std::uint8_t* data, std::size_t size) {
        Value v;
        v.value_.caub.pElems = detail::taskCopy(data, size);
        v.value_.caub.cElems = static_cast<ULONG>(size);
        v.value_.vt = VT_VECTOR | VT_UI1;
        return v;
    }
    static Value bytes(const std::vector<std::uint8_t>& data) { return bytes(data.data(), data.size()); }
    // Takes a reference of its own.
    static Value unknown(IUnknown* object) {
        Value v;
        v.value_.punkVal = object;
        if (object != nullptr) object->AddRef();
        v.value_.vt = VT_UNKNOWN;
        return v;
    }

    const PROPVARIANT& get() const { return value_; }
    VARTYPE type() const { return value_.vt; }

private:
    template <typename Fill>
    static Value plain(VARTYPE type, Fill&& fill) {
        Value v;
        v.value_.vt = type;
        fill(v.value_);
        return v;
    }

    PROPVARIANT value_;
};

inline bool sameKey(const PROPERTYKEY& a, const PROPERTYKEY& b) {
    return IsEqualGUID(a.fmtid, b.fmtid) && a.pid == b.pid;
}

// Keyed values in the order they were set.
using Values = std::vector<std::pair<PROPERTYKEY, Value>>;

inline const Value* find(const Values& values, const PROPERTYKEY& key) {
    for (const auto& [k, v] : values)
        if (sameKey(k, key)) return &v;
    return nullptr;
}

}  // namespace tavimero::fakewpd
