// Reading the values collections that WPD hands back: what is missing or of another type reads
// as empty or 0, and every string and buffer received is freed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <wrl/client.h>

#include "wpd_api.h"

namespace tavimero {

// The string value, copied; empty when it is missing, not a string or null.
std::wstring stringValue(IPortableDeviceValues& values, const PROPERTYKEY& key);

// An unsigned 32-bit value, else an unsigned 64-bit one; none when it is missing or of
// another type.
std::optional<std::uint64_t> givenSizeValue(IPortableDeviceValues& values, const PROPERTYKEY& key);

// The same, 0 when none is given.
std::uint64_t sizeValue(IPortableDeviceValues& values, const PROPERTYKEY& key);

// A new key collection; the HRESULT of its creation.
HRESULT newKeyCollection(Microsoft::WRL::ComPtr<IPortableDeviceKeyCollection>& keys);

}  // namespace tavimero
