// Wpd.objectName and Wpd.download: an object's file name and its contents, through the
// session's connection.
#include <jni.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "com_apartment.h"
#include "com_values.h"
#include "gathered_bytes.h"
#include "java_array_limit.h"
#include "jni_output.h"
#include "tether_call.h"

namespace tavimero {

namespace {

using Microsoft::WRL::ComPtr;

// What a device gives no optimal transfer size for is read in pieces of this size.
constexpr DWORD defaultTransferSize = 0x40000;

// What both calls start with: the session (held by the caller until it returns), a copy of
// the object's identifier and the session's content; false, with the failure recorded, when
// one of them cannot be had.
bool objectContent(const char* call, JNIEnv* env, jlong handle, jstring objectId, std::shared_ptr<TetherSession>& session,
                   std::wstring& id, ComPtr<IPortableDeviceContent>& content) {
    session = liveSession(call, handle);
    if (session == nullptr) return false;
    std::optional<std::wstring> copy = identifier(call, env, objectId);
    if (!copy) return false;
    id = std::move(*copy);
    return !recordFailure("Content",
                          deviceStep(*session, [&] { return session->device->Content(content.GetAddressOf()); }));
}

// The object's values of the keys (those it has); false, with the failure recorded, when a
// step fails.
bool objectValues(TetherSession& session, IPortableDeviceContent& content, const std::wstring& id,
                  std::initializer_list<PROPERTYKEY> wanted, ComPtr<IPortableDeviceValues>& values) {
    ComPtr<IPortableDeviceProperties> properties;
    if (recordFailure("Properties", deviceStep(session, [&] { return content.Properties(properties.GetAddressOf()); })))
        return false;
    ComPtr<IPortableDeviceKeyCollection> keys;
    if (recordFailure("keys", newKeyCollection(keys))) return false;
    for (const PROPERTYKEY& key : wanted) keys->Add(key);
    return !recordFailure("GetValues", deviceStep(session, [&] {
                              return properties->GetValues(id.c_str(), keys.Get(), values.GetAddressOf());
                          }));
}

jstring objectName(JNIEnv* env, jlong handle, jstring objectId) {
    std::shared_ptr<TetherSession> session;  // first in, last out: outlives the device's objects
    std::wstring id;
    ComPtr<IPortableDeviceContent> content;
    if (!objectContent("objectName", env, handle, objectId, session, id, content)) return nullptr;
    ComPtr<IPortableDeviceValues> values;
    if (!objectValues(*session, *content.Get(), id, {WPD_OBJECT_ORIGINAL_FILE_NAME, WPD_OBJECT_NAME}, values))
        return nullptr;

    std::wstring name = stringValue(*values.Get(), WPD_OBJECT_ORIGINAL_FILE_NAME);
    if (name.empty()) name = stringValue(*values.Get(), WPD_OBJECT_NAME);
    // No name is no failure: the thread's error text stays as it was.
    return name.empty() ? nullptr : newString(env, name);
}

jbyteArray download(JNIEnv* env, jlong handle, jstring objectId) {
    std::shared_ptr<TetherSession> session;  // first in, last out: outlives the device's objects
    std::wstring id;
    ComPtr<IPortableDeviceContent> content;
    if (!objectContent("download", env, handle, objectId, session, id, content)) return nullptr;
    // The size first: an object that no Java array holds is refused before any of it crosses
    // the cable (a 3 GB movie would take a minute of transfer into native memory). An object
    // without a size is read to the stream's end, as any other.
    std::optional<std::uint64_t> size;
    {
        ComPtr<IPortableDeviceValues> values;
        if (!objectValues(*session, *content.Get(), id, {WPD_OBJECT_SIZE}, values)) return nullptr;
        size = givenSizeValue(*values.Get(), WPD_OBJECT_SIZE);
    }
    if (size && *size > javaArrayLimit) {
        recordFailure("download", HRESULT_FROM_WIN32(ERROR_ARITHMETIC_OVERFLOW));
        return nullptr;
    }
    ComPtr<IPortableDeviceResources> resources;
    if (recordFailure("Transfer", deviceStep(*session, [&] { return content->Transfer(resources.GetAddressOf()); })))
        return nullptr;
    DWORD optimalSize = 0;
    ComPtr<IStream> stream;
    if (recordFailure("GetStream", deviceStep(*session, [&] {
                          return resources->GetStream(id.c_str(), WPD_RESOURCE_DEFAULT, STGM_READ, &optimalSize,
                                                      stream.GetAddressOf());
                      })))
        return nullptr;

    const DWORD transferSize = optimalSize == 0 ? defaultTransferSize : optimalSize;
    // Each Read goes straight into the piece that keeps its bytes, so they are copied only
    // once more, into the Java array.
    GatheredBytes contents;
    for (;;) {
        const std::span<std::uint8_t> into = contents.room(transferSize);
        ULONG read = 0;
        // Fewer bytes than asked, also with S_FALSE, is no end; only a read of none is.
        if (recordFailure("Read", deviceStep(*session, [&] { return stream->Read(into.data(), transferSize, &read); })))
            return nullptr;
        if (read == 0) break;
        read = std::min<ULONG>(read, transferSize);  // never more than the buffer holds
        if (!fitsJavaArrayAfter(contents.size(), read)) {
            recordFailure("download", HRESULT_FROM_WIN32(ERROR_ARITHMETIC_OVERFLOW));
            return nullptr;
        }
        contents.keep(read);
    }
    // WPD_OBJECT_SIZE is the size of the object's data: a stream that ends before it has cut
    // the object short, and a short photo must not pass for a whole one. One that goes on
    // past it delivered all it announced and more (a size read while the object still grew),
    // and is kept whole.
    if (size && contents.size() < *size) {
        recordFailure("Read", HRESULT_FROM_WIN32(ERROR_HANDLE_EOF));
        return nullptr;
    }
    return contents.toJava(env);
}

}  // namespace

}  // namespace tavimero

extern "C" JNIEXPORT jstring JNICALL Java_orvanel_tavimero_photo_tether_Wpd_objectName(JNIEnv* env, jclass,
                                                                                       jlong handle, jstring objectId) {
    return tavimero::comTetherCall<jstring>("objectName", nullptr,
                                         [&] { return tavimero::objectName(env, handle, objectId); });
}

extern "C" JNIEXPORT jbyteArray JNICALL Java_orvanel_tavimero_photo_tether_Wpd_download(JNIEnv* env, jclass,
                                                                                        jlong handle, jstring objectId) {
    return tavimero::comTetherCall<jbyteArray>("download", nullptr,
                                            [&] { return tavimero::download(env, handle, objectId); });
}
