// A stand-in for the library with every native of the three classes, for the Java twin's test
// on Linux: a camera as the field check's fake on Windows plays it (a card reader and a phone
// listed before it; a DeviceInfo dataset listing the makers' operations; an unknown event, the
// capture's "added" and a vendor event 0xC201; GetObject with the file that
// TAVIMERO_STAND_IN_CAPTURE names; operations it does not list answered with 0x2005), so that
// the twin's tethering and desktop steps run through the real JVM under -Xcheck:jni. A download
// on a second session waits until that session's close, which it then answers as a cancelled
// Read; with TAVIMERO_STAND_IN_HANG set, objectName hangs. It uses JNI as the real library must.
#include <jni.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "mtp_data_writer.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Kept per thread, so lastError reports a failure only to the thread whose own call failed.
// describe, open and download write it just before they return their failure value, and a later
// success leaves the old text in place.
thread_local std::string errorText;

// An entry's position is its identity: descriptions[i] belongs to devices[i], so the two arrays
// must keep the same order and length.
const std::u16string devices[] = {u"\\\\?\\usbstor#card-reader", u"\\\\?\\usb#vid_18d1&pid_4ee1#phone",
                                  u"\\\\?\\usb#vid_04b0&pid_0000#camera"};
const std::u16string descriptions[] = {u"0\tMSC:\tOther\tCard reader\tCard reader", u"3\tMTP: 1.00\tOther\tPhone\tPhone",
                                       u"1\tMTP: 1.00\tOrvanel\tT-1\tStudio camera"};

// Guards closed, which close writes on one thread while download waits on another. eventsTaken is
// atomic and needs no lock.
std::mutex mutex;
std::condition_variable closedChanged;
// Handles are added and never taken out. That is enough because open never gives out the same
// number twice.
std::set<jlong> closed;
// Counts across the whole process, not per session, so the event script plays once however many
// sessions are opened.
std::atomic<int> eventsTaken{0};

// Reads the file anew on each call. An unset variable and a file that cannot be opened both give
// an empty result, not an error.
Bytes capture() {
    const char* path = std::getenv("TAVIMERO_STAND_IN_CAPTURE");
    if (path == nullptr) return {};
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Copies by explicit length, since JNI does not promise a terminating zero after the characters,
// and releases them before returning so that no caller has to.
std::u16string text(JNIEnv* env, jstring string) {
    const jsize length = env->GetStringLength(string);
    const jchar* chars = env->GetStringChars(string, nullptr);
    // Null means the JVM has an exception pending. The empty string returned here matches no
    // device, so describe and open take their failure path without another JNI call.
    if (chars == nullptr) return {};
    std::u16string copy(chars, chars + length);
    env->ReleaseStringChars(string, chars);
    return copy;
}

jstring javaString(JNIEnv* env, const std::u16string& value) {
    return env->NewString(reinterpret_cast<const jchar*>(value.data()), static_cast<jsize>(value.size()));
}

jbyteArray javaBytes(JNIEnv* env, const Bytes& bytes) {
    const jbyteArray array = env->NewByteArray(static_cast<jsize>(bytes.size()));
    // An empty vector may have a null data pointer. The copy is skipped and the caller still gets
    // an array of length zero, which differs from the null of a failure.
    if (array != nullptr && !bytes.empty())
        env->SetByteArrayRegion(array, 0, static_cast<jsize>(bytes.size()), reinterpret_cast<const jbyte*>(bytes.data()));
    return array;
}

// Puts the response code and a zero word in front of the data, so a reply without data is still a
// header and not an empty array.
Bytes reply(std::uint32_t response, const Bytes& data = {}) {
    Bytes bytes = tavimero::testing::MtpDataWriter{}.u32(response).u32(0).bytes;
    bytes.insert(bytes.end(), data.begin(), data.end());
    return bytes;
}

// The fields have no tags and are found by position, so their order must stay. The first code list
// must agree with the cases in command, and the second holds the event codes.
Bytes deviceInfo() {
    return tavimero::testing::MtpDataWriter{}
        .u16(100).u32(6).u16(100).text(u"microsoft.com: 1.0").u16(0)
        .codes({0x1001, 0x1009, 0x9114, 0x9115, 0x9116, 0x90C7})
        .codes({0x4002, 0xC201})
        .codes({})
        .codes({})
        .codes({0x3801})
        .text(u"Orvanel").text(u"T-1").text(u"1.2.0").text(u"0042")
        .bytes;
}

}  // namespace

extern "C" {

JNIEXPORT jobjectArray JNICALL Java_orvanel_tavimero_photo_tether_Wpd_deviceIds(JNIEnv* env, jclass) {
    const jclass stringClass = env->FindClass("java/lang/String");
    if (stringClass == nullptr) return nullptr;
    const jobjectArray ids = env->NewObjectArray(3, stringClass, nullptr);
    for (jsize i = 0; ids != nullptr && i < 3; ++i) {
        const jstring id = javaString(env, devices[i]);
        // A null string leaves an exception pending, and SetObjectArrayElement must not be called
        // in that state.
        if (id == nullptr) return nullptr;
        env->SetObjectArrayElement(ids, i, id);
        // The array now holds the string, so the local reference can go and the loop keeps at most
        // one at a time.
        env->DeleteLocalRef(id);
    }
    return ids;
}

JNIEXPORT jstring JNICALL Java_orvanel_tavimero_photo_tether_Wpd_describe(JNIEnv* env, jclass, jstring deviceId) {
    const std::u16string id = text(env, deviceId);
    for (int i = 0; i < 3; ++i)
        if (devices[i] == id) return javaString(env, descriptions[i]);
    errorText = "Open (0x8007048F)";
    return nullptr;
}

JNIEXPORT jlong JNICALL Java_orvanel_tavimero_photo_tether_Wpd_open(JNIEnv* env, jclass, jstring deviceId) {
    static std::atomic<jlong> sessions{0};
    const std::u16string id = text(env, deviceId);
    if (std::find(std::begin(devices), std::end(devices), id) == std::end(devices)) {
        errorText = "Open (0x8007048F)";
        return 0;
    }
    // The increment comes first, so handles run 1, 2, 3 and 0 stays free to mean failure. A failed
    // open uses up no number, which matters because download singles out handle 2.
    return ++sessions;
}

JNIEXPORT void JNICALL Java_orvanel_tavimero_photo_tether_Wpd_close(JNIEnv*, jclass, jlong handle) {
    {
        // Inserting under the lock keeps a waiting download from missing the close between its
        // check and its sleep. The block ends before the notification, so the woken thread need
        // not wait for this mutex.
        const std::lock_guard lock(mutex);
        closed.insert(handle);
    }
    closedChanged.notify_all();
}

JNIEXPORT jstring JNICALL Java_orvanel_tavimero_photo_tether_Wpd_lastError(JNIEnv* env, jclass) {
    return errorText.empty() ? nullptr : env->NewStringUTF(errorText.c_str());
}

JNIEXPORT jboolean JNICALL Java_orvanel_tavimero_photo_tether_Wpd_hasEvents(JNIEnv*, jclass, jlong) { return JNI_TRUE; }

JNIEXPORT jstring JNICALL Java_orvanel_tavimero_photo_tether_Wpd_nextEvent(JNIEnv* env, jclass, jlong, jint timeoutMs) {
    // The vendor event carries its code in decimal: 49665 is 0xC201, which deviceInfo lists too.
    static const std::u16string script[] = {u"other\t{7A3C1F00-1D2E-4C3B-9A10-5E6F708192A3}", u"added\to1",
                                            u"vendor\t49665\t1"};
    // The atomic step gives each scripted event to one caller only, even when several threads
    // poll.
    const int taken = eventsTaken++;
    if (taken < 3) return javaString(env, script[taken]);
    // Waits like a quiet camera but briefly: a timeout of 5000 sleeps 100 ms, and a negative one
    // does not sleep.
    std::this_thread::sleep_for(std::chrono::milliseconds(std::clamp<jint>(timeoutMs, 0, 100)));
    return nullptr;
}

JNIEXPORT jstring JNICALL Java_orvanel_tavimero_photo_tether_Wpd_objectName(JNIEnv* env, jclass, jlong, jstring) {
    if (std::getenv("TAVIMERO_STAND_IN_HANG") != nullptr) std::this_thread::sleep_for(std::chrono::minutes(1));
    return javaString(env, u"shot.dng");
}

JNIEXPORT jbyteArray JNICALL Java_orvanel_tavimero_photo_tether_Wpd_download(JNIEnv* env, jclass, jlong handle,
                                                                              jstring) {
    if (handle == 2) {  // the second session: a transfer that only a close ends
        std::unique_lock lock(mutex);
        // The wait releases the mutex so that close can get in. The condition is tested first, so
        // a close that came earlier ends it at once. After 30 seconds without a close the same
        // error is returned.
        closedChanged.wait_for(lock, std::chrono::seconds(30), [&] { return closed.count(handle) > 0; });
        errorText = "Read (0x800704C7)";
        return nullptr;
    }
    return javaBytes(env, capture());
}

JNIEXPORT jbyteArray JNICALL Java_orvanel_tavimero_photo_tether_Wpd_command(JNIEnv* env, jclass, jlong, jint operation,
                                                                             jintArray, jboolean, jbyteArray) {
    // Chooses by operation code alone; the session, the parameters and any data sent are ignored.
    // A case added here belongs in deviceInfo's operation list as well.
    switch (static_cast<std::uint32_t>(operation)) {
        case 0x1001: return javaBytes(env, reply(0x2001, deviceInfo()));
        case 0x1009: return javaBytes(env, reply(0x2001, capture()));
        case 0x9116:
            return javaBytes(env, reply(0x2001, tavimero::testing::MtpDataWriter{}.u32(16).u32(0xC181).u32(1).u32(0)
                                                    .u32(8).u32(0).bytes));
        case 0x90C7: return javaBytes(env, reply(0x2001, tavimero::testing::MtpDataWriter{}.u16(1).u16(0x4002).u32(1).bytes));
        case 0x9114:
        case 0x9115: return javaBytes(env, reply(0x2001));
        default: return javaBytes(env, reply(0x2005));
    }
}

JNIEXPORT jintArray JNICALL Java_orvanel_tavimero_photo_platform_RawDecoder_decode(JNIEnv* env, jclass, jbyteArray,
                                                                                     jint) {
    // The cast is needed because 0xFF204060 is above the largest jint, and braces refuse a
    // narrowing constant.
    const jint picture[5] = {1, 1, 1, 1, static_cast<jint>(0xFF204060)};
    const jintArray result = env->NewIntArray(5);
    if (result != nullptr) env->SetIntArrayRegion(result, 0, 5, picture);
    return result;
}

JNIEXPORT jbyteArray JNICALL Java_orvanel_tavimero_photo_platform_RawDecoder_embeddedJpeg(JNIEnv* env, jclass,
                                                                                           jbyteArray) {
    // JPEG's start and end markers with nothing between them.
    return javaBytes(env, {0xFF, 0xD8, 0xFF, 0xD9});
}

JNIEXPORT jfloatArray JNICALL Java_orvanel_tavimero_photo_platform_RawDecoder_whiteBalance(JNIEnv* env, jclass,
                                                                                            jbyteArray) {
    const jfloat colour[12] = {2, 1, 1.5f, 1, 1, 0, 0, 0, 1, 0, 0, 0};
    const jfloatArray result = env->NewFloatArray(12);
    // A failed allocation leaves an exception pending, so the copy is skipped and null goes back
    // to Java, where the exception is raised.
    if (result != nullptr) env->SetFloatArrayRegion(result, 0, 12, colour);
    return result;
}

JNIEXPORT void JNICALL Java_orvanel_tavimero_photo_platform_WindowsNative_darkTitleBar(JNIEnv*, jclass, jlong) {}

JNIEXPORT jboolean JNICALL Java_orvanel_tavimero_photo_platform_WindowsNative_keepAwake(JNIEnv*, jclass, jboolean) {
    return JNI_TRUE;
}

JNIEXPORT jstring JNICALL Java_orvanel_tavimero_photo_platform_WindowsNative_pickFolder(JNIEnv* env, jclass, jlong) {
    return javaString(env, u"C:\\Photos");
}

JNIEXPORT jintArray JNICALL Java_orvanel_tavimero_photo_platform_WindowsNative_wicDecode(JNIEnv*, jclass, jstring, jint) {
    // Null without a pending exception, so Java sees a missing result and nothing is thrown.
    return nullptr;
}

JNIEXPORT jintArray JNICALL Java_orvanel_tavimero_photo_platform_WindowsNative_videoFrame(JNIEnv*, jclass, jstring, jint) {
    return nullptr;
}
}
