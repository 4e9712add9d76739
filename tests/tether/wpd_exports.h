// The Wpd exports of the loaded library, called as the JVM calls them, with a fake JVM and
// the fake WPD; and the watch on what the library frees of what the fake handed out.
#pragma once

#include <jni.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fake_jvm.h"
#include "fake_wpd.h"
#include "import_hooks.h"
#include "library.h"

namespace tavimero::testing {

struct WpdExports {
    jlong(JNICALL* open)(JNIEnv*, jclass, jstring);
    void(JNICALL* close)(JNIEnv*, jclass, jlong);
    jstring(JNICALL* lastError)(JNIEnv*, jclass);
    jobjectArray(JNICALL* deviceIds)(JNIEnv*, jclass);
    jstring(JNICALL* describe)(JNIEnv*, jclass, jstring);
    jstring(JNICALL* objectName)(JNIEnv*, jclass, jlong, jstring);
    jbyteArray(JNICALL* download)(JNIEnv*, jclass, jlong, jstring);
    jboolean(JNICALL* hasEvents)(JNIEnv*, jclass, jlong);
    jstring(JNICALL* nextEvent)(JNIEnv*, jclass, jlong, jint);
    jbyteArray(JNICALL* command)(JNIEnv*, jclass, jlong, jint, jintArray, jboolean, jbyteArray);
};

// Looked up by JNI name; an export that the library lacks is null (and fails its test).
const WpdExports& wpd();

// Notes, for the fake's block count, every block that the library frees through its own
// imports of CoTaskMemFree and PropVariantClear, while it lives.
class TaskMemWatch {
public:
    TaskMemWatch();
    ~TaskMemWatch();
    TaskMemWatch(const TaskMemWatch&) = delete;
    TaskMemWatch& operator=(const TaskMemWatch&) = delete;

private:
    std::vector<std::unique_ptr<ImportHook>> hooks_;
};

// A camera of the fake with a name and model, no objects.
fakewpd::FakeDevice camera(const std::wstring& id);

// A fresh fake (no devices, failures or records) and JVM per test, and at the end: no JNI
// misuse, every string's characters given back, every object, reference and block of the
// fake that the test's calls obtained released.
class TetherTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The calls as the JVM makes them; texts as UTF-16, none for null.
    jlong open(const std::u16string& deviceId);
    void close(jlong handle);
    std::optional<std::u16string> lastError();
    std::optional<std::u16string> nextEvent(jlong handle, jint timeoutMs);
    bool hasEvents(jlong handle);
    std::optional<std::u16string> text(jstring string);

    // Fails each allocation that an unhindered `succeeds` makes, in turn: every round must
    // fail with "<call> (0x8007000E)", keep no memory and leave nothing pending, and the
    // call must succeed again afterwards.
    void failEachAllocation(const char* call, const std::function<bool()>& succeeds);

    FakeJvm jvm;
    TaskMemWatch taskMem;
    long objectsBefore = 0;
    long referencesBefore = 0;
    long unadvisesMissingBefore = 0;
};

// A TetherTest with a session on a device of the fake, closed before the test's checks.
class SessionTest : public TetherTest {
protected:
    void openSession(const fakewpd::FakeDevice& device);
    void TearDown() override;

    jlong handle = 0;
};

std::string narrow(const std::u16string& text);

// Whether `holds` comes true within the bound, looked at every few milliseconds: for what the
// release thread of a session that close found with calls inside does after the last of
// them has left (the bound only stops a hang).
bool eventually(const std::function<bool()>& holds, std::chrono::milliseconds bound = std::chrono::seconds(10));

// Once the session that close found with calls inside has gone, on its release thread: the
// connection's last two device-side calls.
inline bool sessionGone() {
    const std::vector<std::string> calls = fakewpd::calls();
    return fakewpd::openConnections() == 0 && !calls.empty() && calls.back() == "~Device";
}

}  // namespace tavimero::testing
