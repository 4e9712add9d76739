#include "com_values.h"

#include <wrl/client.h>

#include "com_memory.h"

namespace tavimero {

std::wstring stringValue(IPortableDeviceValues& values, const PROPERTYKEY& key) {
    TaskMemSlot<wchar_t> text;
    if (FAILED(values.GetStringValue(key, &text.out)) || text.get() == nullptr) return {};
    return text.get();
}

std::optional<std::uint64_t> givenSizeValue(IPortableDeviceValues& values, const PROPERTYKEY& key) {
    ULONG narrow = 0;
    if (SUCCEEDED(values.GetUnsignedIntegerValue(key, &narrow))) return narrow;
    ULONGLONG wide = 0;
    if (SUCCEEDED(values.GetUnsignedLargeIntegerValue(key, &wide))) return wide;
    return std::nullopt;
}

std::uint64_t sizeValue(IPortableDeviceValues& values, const PROPERTYKEY& key) {
    return givenSizeValue(values, key).value_or(0);
}

HRESULT newKeyCollection(Microsoft::WRL::ComPtr<IPortableDeviceKeyCollection>& keys) {
    return CoCreateInstance(CLSID_PortableDeviceKeyCollection, nullptr, CLSCTX_INPROC_SERVER,
                            IID_IPortableDeviceKeyCollection, reinterpret_cast<void**>(keys.GetAddressOf()));
}

}  // namespace tavimero
