/*
 * Fills in a set of client values, creates a device object in the caller's slot and opens it with
 * those values; when the set itself cannot be created, the slot keeps what it held.
 */
#include "open_device.h"

namespace tavimero {

using Microsoft::WRL::ComPtr;

HRESULT openDevice(const std::wstring& deviceId, ComPtr<IPortableDevice>& device) {
    ComPtr<IPortableDeviceValues> clientInfo;
    HRESULT result = CoCreateInstance(CLSID_PortableDeviceValues, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_IPortableDeviceValues, reinterpret_cast<void**>(clientInfo.GetAddressOf()));
    if (FAILED(result)) return result;
    clientInfo->SetStringValue(WPD_CLIENT_NAME, L"Tavimero Photo");
    clientInfo->SetUnsignedIntegerValue(WPD_CLIENT_MAJOR_VERSION, 1);
    clientInfo->SetUnsignedIntegerValue(WPD_CLIENT_MINOR_VERSION, 0);
    clientInfo->SetUnsignedIntegerValue(WPD_CLIENT_REVISION, 0);
    clientInfo->SetUnsignedIntegerValue(WPD_CLIENT_SECURITY_QUALITY_OF_SERVICE, SECURITY_IMPERSONATION);

    // The free-threaded device object, usable from every JVM thread.
    device.Reset();
    // GetAddressOf does not release what the slot holds, so without the Reset before it an earlier
    // device object would leak.
    result = CoCreateInstance(CLSID_PortableDeviceFTM, nullptr, CLSCTX_INPROC_SERVER, IID_IPortableDevice,
                              reinterpret_cast<void**>(device.GetAddressOf()));
    if (FAILED(result)) return result;

    // Without a desired access WPD asks for its default, read and write.
    result = device->Open(deviceId.c_str(), clientInfo.Get());
    // Any other failure is returned at once. The retry reuses the same client values with the
    // access added, and its result replaces the refusal.
    if (result == E_ACCESSDENIED) {
        clientInfo->SetUnsignedIntegerValue(WPD_CLIENT_DESIRED_ACCESS, GENERIC_READ);
        result = device->Open(deviceId.c_str(), clientInfo.Get());
    }
    return result;
}

}  // namespace tavimero
