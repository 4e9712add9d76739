// Wpd.deviceIds and Wpd.describe: the devices that Windows knows, and five properties of one
// of them through a connection of the call's own.
#include <jni.h>

#include <algorithm>
#include <string>
#include <vector>

#include "com_apartment.h"
#include "com_values.h"
#include "java_array_limit.h"
#include "jni_output.h"
#include "open_device.h"
#include "tether_call.h"

namespace tavimero {

namespace {

using Microsoft::WRL::ComPtr;

// The identifiers that GetDevices writes, each freed with the COM task allocator.
class DeviceIdList {
public:
    explicit DeviceIdList(DWORD count) : ids_(count, nullptr) {}
    DeviceIdList(const DeviceIdList&) = delete;
    DeviceIdList& operator=(const DeviceIdList&) = delete;
    ~DeviceIdList() {
        for (wchar_t* id : ids_) CoTaskMemFree(id);
    }
    LPWSTR* data() { return ids_.data(); }
    const wchar_t* operator[](std::size_t i) const { return ids_[i]; }
    std::size_t size() const { return ids_.size(); }

private:
    std::vector<wchar_t*> ids_;
};

jobjectArray deviceIds(JNIEnv* env) {
    ComPtr<IPortableDeviceManager> manager;
    if (recordFailure("PortableDeviceManager",
                      CoCreateInstance(CLSID_PortableDeviceManager, nullptr, CLSCTX_INPROC_SERVER,
                                       IID_IPortableDeviceManager, reinterpret_cast<void**>(manager.GetAddressOf()))))
        return nullptr;
    manager->RefreshDeviceList();
    DWORD count = 0;
    if (recordFailure("GetDevices", manager->GetDevices(nullptr, &count))) return nullptr;
    if (count > javaArrayLimit) {
        recordFailure("deviceIds", HRESULT_FROM_WIN32(ERROR_ARITHMETIC_OVERFLOW));
        return nullptr;
    }
    DeviceIdList ids(count);
    if (count > 0 && recordFailure("GetDevices", manager->GetDevices(ids.data(), &count))) return nullptr;
    // The count now says how many were written, never more than there is room for.
    const std::size_t written = std::min<std::size_t>(count, ids.size());

    const jclass stringClass = env->FindClass("java/lang/String");
    if (stringClass == nullptr) return nullptr;
    const jobjectArray array = env->NewObjectArray(static_cast<jsize>(written), stringClass, nullptr);
    if (array == nullptr) return nullptr;
    for (std::size_t i = 0; i < written; ++i) {
        if (ids[i] == nullptr) continue;
        const jstring id = newString(env, std::wstring_view(ids[i]));
        if (id == nullptr) return nullptr;  // the JVM's out-of-memory error is pending
        env->SetObjectArrayElement(array, static_cast<jsize>(i), id);
        env->DeleteLocalRef(id);
    }
    return array;
}

void appendString(std::wstring& text, IPortableDeviceValues& values, const PROPERTYKEY& key) {
    text += stringValue(values, key);
}

// "type\tprotocol\tmanufacturer\tmodel\tfriendly name"; empty when the properties cannot be had.
std::wstring deviceDescription(IPortableDevice& device) {
    ComPtr<IPortableDeviceContent> content;
    ComPtr<IPortableDeviceProperties> properties;
    ComPtr<IPortableDeviceKeyCollection> keys;
    ComPtr<IPortableDeviceValues> values;
    if (FAILED(device.Content(content.GetAddressOf())) || FAILED(content->Properties(properties.GetAddressOf())) ||
        FAILED(newKeyCollection(keys)))
        return {};
    for (const PROPERTYKEY& key :
         {WPD_DEVICE_TYPE, WPD_DEVICE_PROTOCOL, WPD_DEVICE_MANUFACTURER, WPD_DEVICE_MODEL, WPD_DEVICE_FRIENDLY_NAME})
        keys->Add(key);
    if (FAILED(properties->GetValues(WPD_DEVICE_OBJECT_ID, keys.Get(), values.GetAddressOf()))) return {};

    ULONG type = 0;  // a missing value leaves 0
    values->GetUnsignedIntegerValue(WPD_DEVICE_TYPE, &type);
    std::wstring text = std::to_wstring(type);
    for (const PROPERTYKEY& key : {WPD_DEVICE_PROTOCOL, WPD_DEVICE_MANUFACTURER, WPD_DEVICE_MODEL}) {
        text += L'\t';
        appendString(text, *values.Get(), key);
    }
    text += L'\t';
    appendString(text, *values.Get(), WPD_DEVICE_FRIENDLY_NAME);
    return text;
}

// Closes the call's own connection on every path once it is open.
class OpenConnection {
public:
    explicit OpenConnection(IPortableDevice& device) : device_(device) {}
    OpenConnection(const OpenConnection&) = delete;
    OpenConnection& operator=(const OpenConnection&) = delete;
    ~OpenConnection() { device_.Close(); }

private:
    IPortableDevice& device_;
};

jstring describe(JNIEnv* env, jstring deviceId) {
    ComPtr<IPortableDevice> device;
    {
        const std::optional<std::wstring> id = identifier("describe", env, deviceId);
        if (!id) return nullptr;
        if (recordFailure("Open", openDevice(*id, device))) return nullptr;
    }
    std::wstring description;
    {
        const OpenConnection connection(*device.Get());
        description = deviceDescription(*device.Get());
    }
    if (description.empty()) {
        setErrorText("no device properties");
        return nullptr;
    }
    return newString(env, description);
}

}  // namespace

}  // namespace tavimero

extern "C" JNIEXPORT jobjectArray JNICALL Java_orvanel_tavimero_photo_tether_Wpd_deviceIds(JNIEnv* env, jclass) {
    return tavimero::comTetherCall<jobjectArray>("deviceIds", nullptr, [&] { return tavimero::deviceIds(env); });
}

extern "C" JNIEXPORT jstring JNICALL Java_orvanel_tavimero_photo_tether_Wpd_describe(JNIEnv* env, jclass,
                                                                                     jstring deviceId) {
    return tavimero::comTetherCall<jstring>("describe", nullptr, [&] { return tavimero::describe(env, deviceId); });
}
