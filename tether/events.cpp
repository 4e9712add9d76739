#include "events.h"

#include <wrl/client.h>

#include <algorithm>
#include <cstdint>
#include <cwchar>
#include <new>
#include <stdexcept>
#include <vector>

#include "com_memory.h"
#include "event_text.h"

namespace tavimero {

namespace {

using Microsoft::WRL::ComPtr;

std::u16string utf16(const wchar_t* text) {
    std::u16string copy(std::wcslen(text), u'\0');
    std::copy(text, text + copy.size(), copy.begin());
    return copy;
}

// The 38-character braced form with upper-case digits.
std::u16string guidText(const GUID& id) {
    wchar_t buffer[39] = {};
    StringFromGUID2(id, buffer, 39);
    return utf16(buffer);
}

std::uint32_t elementValue(const PROPVARIANT& element) {
    switch (element.vt) {
        case VT_UI4: return element.ulVal;
        case VT_I4: return static_cast<std::uint32_t>(element.lVal);
        case VT_UI2: return element.uiVal;
        default: return 0;
    }
}

// The values that one parameter carries: a collection's elements, or a VT_UI4 vector's.
void appendParameterValues(const PROPVARIANT& value, std::vector<std::uint32_t>& values) {
    if (value.vt == VT_UNKNOWN && value.punkVal != nullptr) {
        ComPtr<IPortableDevicePropVariantCollection> collection;
        if (FAILED(value.punkVal->QueryInterface(IID_IPortableDevicePropVariantCollection,
                                                 reinterpret_cast<void**>(collection.GetAddressOf()))))
            return;
        DWORD count = 0;
        if (FAILED(collection->GetCount(&count))) count = 0;
        for (DWORD i = 0; i < count; ++i) {
            PropVariant element;
            if (SUCCEEDED(collection->GetAt(i, &element))) values.push_back(elementValue(*element));
        }
    } else if (value.vt == (VT_VECTOR | VT_UI4)) {
        values.insert(values.end(), value.caul.pElems, value.caul.pElems + value.caul.cElems);
    }
}

std::u16string vendorText(IPortableDeviceValues& parameters, std::uint32_t code) {
    std::vector<std::uint32_t> values;
    std::u16string keyList;
    DWORD count = 0;
    if (FAILED(parameters.GetCount(&count))) count = 0;
    for (DWORD i = 0; i < count; ++i) {
        PROPERTYKEY key{};
        PropVariant value;
        if (FAILED(parameters.GetAt(i, &key, &value))) continue;
        appendKeyListEntry(keyList, guidText(key.fmtid), key.pid, value->vt);
        // Only the first parameter that yields values contributes them.
        if (values.empty()) appendParameterValues(*value, values);
    }
    return vendorEventText(code, values, keyList);
}

}  // namespace

std::u16string formatEvent(IPortableDeviceValues& parameters) {
    GUID id{};
    if (FAILED(parameters.GetGuidValue(WPD_EVENT_PARAMETER_EVENT_ID, &id))) return {};

    if (IsEqualGUID(id, WPD_EVENT_OBJECT_ADDED)) {
        std::u16string text = u"added\t";
        TaskMemSlot<wchar_t> objectId;
        if (SUCCEEDED(parameters.GetStringValue(WPD_OBJECT_ID, &objectId.out)) && objectId.get() != nullptr)
            text += utf16(objectId.get());
        return text;
    }
    if (IsEqualGUID(id, WPD_EVENT_DEVICE_REMOVED)) return u"removed";

    EventId fields{id.Data1, id.Data2, id.Data3, {}};
    std::copy(std::begin(id.Data4), std::end(id.Data4), fields.data4.begin());
    if (isVendorExtendedEvent(fields)) return vendorText(parameters, vendorEventCode(id.Data1));

    return u"other\t" + guidText(id);
}

void Events::create(std::shared_ptr<Queue> queue, ComPtr<Events>& slot) {
    slot.Reset();
    // The reference the sink is created with becomes the slot's. (MinGW-w64's ComPtr::Attach
    // would add one of its own, unlike the SDK's, so the pointer goes into the slot directly.)
    *slot.GetAddressOf() = new Events(std::move(queue));
    // The sink is the marshaler's outer object; the marshaler keeps no reference to it.
    const HRESULT made = CoCreateFreeThreadedMarshaler(static_cast<IPortableDeviceEventCallback*>(slot.Get()),
                                                       &slot->marshaler_);
    if (made == E_OUTOFMEMORY) throw std::bad_alloc();
    if (FAILED(made)) throw std::runtime_error("free-threaded marshaler");
}

Events::~Events() {
    if (marshaler_ != nullptr) marshaler_->Release();
}

HRESULT Events::QueryInterface(REFIID riid, void** object) {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IPortableDeviceEventCallback) ||
        IsEqualIID(riid, IID_IAgileObject)) {
        *object = static_cast<IPortableDeviceEventCallback*>(this);
        AddRef();
        return S_OK;
    }
    // IMarshal: the free-threaded marshaler hands the sink's own pointer to every apartment.
    if (IsEqualIID(riid, IID_IMarshal) && marshaler_ != nullptr) return marshaler_->QueryInterface(riid, object);
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG Events::AddRef() { return static_cast<ULONG>(++count_); }

ULONG Events::Release() {
    const LONG count = --count_;
    if (count == 0) {
        queue_.reset();  // the queue goes here when the session has let go of it already
        delete this;
    }
    return static_cast<ULONG>(count);
}

HRESULT Events::OnEvent(IPortableDeviceValues* parameters) {
    if (parameters == nullptr) return S_OK;
    // A reference of the call's own: a release on another thread meanwhile cannot delete the sink
    // (and its queue) under it.
    const ComPtr<Events> self(this);
    try {
        std::u16string text = formatEvent(*parameters);
        if (!text.empty()) pushEvent(*queue_, std::move(text));
    } catch (...) {
        // Out of memory: this event is lost, and WPD must not see the failure.
    }
    return S_OK;
}

}  // namespace tavimero
