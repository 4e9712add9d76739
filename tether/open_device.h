// A new connection to a device, with the application's client information.
#pragma once

#include <wrl/client.h>

#include <string>

#include "wpd_api.h"

namespace tavimero {

// Opens the device into the slot, asking a device that refuses (E_ACCESSDENIED) a second
// time for read access only. The HRESULT of the last step tried; the slot may hold a device
// object also on failure, and the caller releases it either way.
HRESULT openDevice(const std::wstring& deviceId, Microsoft::WRL::ComPtr<IPortableDevice>& device);

}  // namespace tavimero
