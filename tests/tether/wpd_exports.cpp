/*
 * Resolves the library's JNI entry points and calls them with the fixture's JVM, and holds every
 * test to what the fake counts. SetUp records the fake's counters, the test runs through the thin
 * wrappers, and TearDown compares. Meanwhile the replacements that TaskMemWatch puts into the
 * library's ole32 imports report each block to the fake and then pass it to the real function. A
 * session must be closed before the comparison, or its objects count as leaks.
 */
#include "wpd_exports.h"

#include <windows.h>

#include "allocation_sweep.h"

namespace tavimero::testing {

namespace {

template <typename F>
F lookUp(const char* method) {
    const std::string name = std::string("Java_orvanel_tavimero_photo_tether_Wpd_") + method;
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(tavimeroRaw().module(), name.c_str())));
}

decltype(&CoTaskMemFree) realCoTaskMemFree = nullptr;
decltype(&PropVariantClear) realPropVariantClear = nullptr;

// The block is reported while it is still allocated; once freed, its address could already belong
// to another block.
void WINAPI noticingCoTaskMemFree(void* block) {
    fakewpd::noteFreed(block);
    realCoTaskMemFree(block);
}

// The pointer is read before the real call, because PropVariantClear frees the contents and zeroes
// the structure. Types outside these four are cleared without a note.
HRESULT WINAPI noticingPropVariantClear(PROPVARIANT* value) {
    if (value != nullptr) switch (value->vt) {
            case VT_LPWSTR: fakewpd::noteFreed(value->pwszVal); break;
            case VT_CLSID: fakewpd::noteFreed(value->puuid); break;
            case VT_VECTOR | VT_UI4: fakewpd::noteFreed(value->caul.pElems); break;
            case VT_VECTOR | VT_UI1: fakewpd::noteFreed(value->caub.pElems); break;
            default: break;
        }
    return realPropVariantClear(value);
}

}  // namespace

const WpdExports& wpd() {
    // Filled once, on the first call. The initialisers are positional, so their order must stay
    // that of the members of WpdExports.
    static const WpdExports exports{
        lookUp<decltype(WpdExports::open)>("open"),
        lookUp<decltype(WpdExports::close)>("close"),
        lookUp<decltype(WpdExports::lastError)>("lastError"),
        lookUp<decltype(WpdExports::deviceIds)>("deviceIds"),
        lookUp<decltype(WpdExports::describe)>("describe"),
        lookUp<decltype(WpdExports::objectName)>("objectName"),
        lookUp<decltype(WpdExports::download)>("download"),
        lookUp<decltype(WpdExports::hasEvents)>("hasEvents"),
        lookUp<decltype(WpdExports::nextEvent)>("nextEvent"),
        lookUp<decltype(WpdExports::command)>("command"),
    };
    return exports;
}

TaskMemWatch::TaskMemWatch() {
    const HMODULE library = tavimeroRaw().module();
    auto hook = [&](const char* name, void* replacement) {
        // A function that the library does not import gets no hook, so the watch may hold fewer
        // than two.
        if (importedAddress(library, "ole32.dll", name) != nullptr)
            hooks_.push_back(std::make_unique<ImportHook>(library, "ole32.dll", name, replacement));
    };
    // Both real pointers must be set before a hook goes in, since the replacements call through
    // them.
    realCoTaskMemFree = &CoTaskMemFree;
    realPropVariantClear = &PropVariantClear;
    hook("CoTaskMemFree", reinterpret_cast<void*>(&noticingCoTaskMemFree));
    hook("PropVariantClear", reinterpret_cast<void*>(&noticingPropVariantClear));
}

TaskMemWatch::~TaskMemWatch() = default;

fakewpd::FakeDevice camera(const std::wstring& id) {
    fakewpd::FakeDevice device;
    device.id = id;
    device.properties = {{WPD_DEVICE_TYPE, fakewpd::Value::ui4(1)},
                         {WPD_DEVICE_PROTOCOL, fakewpd::Value::string(L"MTP: 1.00")},
                         {WPD_DEVICE_MANUFACTURER, fakewpd::Value::string(L"Orvanel")},
                         {WPD_DEVICE_MODEL, fakewpd::Value::string(L"T-1")},
                         {WPD_DEVICE_FRIENDLY_NAME, fakewpd::Value::string(L"Studio camera")}};
    return device;
}

void TetherTest::SetUp() {
    // The reset comes first, so that the counts below are taken from an emptied fake; they need
    // not be zero, and TearDown looks for a difference.
    fakewpd::reset();
    objectsBefore = fakewpd::liveObjects();
    unadvisesMissingBefore = fakewpd::unadvisesMissing();
    referencesBefore = fakewpd::liveReferences();
}

void TetherTest::TearDown() {
    fakewpd::reset();  // the fake's own records hold references to what the library sent
    EXPECT_EQ(jvm.violations(), std::vector<std::string>{});
    EXPECT_EQ(jvm.liveStringChars(), 0);
    EXPECT_EQ(fakewpd::liveObjects(), objectsBefore) << "objects of the fake left alive";
    EXPECT_EQ(fakewpd::liveReferences(), referencesBefore) << "references to the fake left held";
    EXPECT_EQ(fakewpd::advisedSinks(), 0);
    EXPECT_EQ(fakewpd::liveTaskMemBlocks(), 0) << "blocks that the fake handed out were not freed";
    EXPECT_EQ(fakewpd::unadvisesMissing(), unadvisesMissingBefore) << "a connection closed without its Unadvise";
}

bool eventually(const std::function<bool()>& holds, std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        // The condition is looked at before the clock, so even a bound of zero gives it one look.
        if (holds()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        Sleep(5);
    }
}

jlong TetherTest::open(const std::u16string& deviceId) {
    return wpd().open(jvm.env(), nullptr, jvm.string(deviceId));
}

void TetherTest::close(jlong handle) { wpd().close(jvm.env(), nullptr, handle); }

std::optional<std::u16string> TetherTest::lastError() { return text(wpd().lastError(jvm.env(), nullptr)); }

std::optional<std::u16string> TetherTest::nextEvent(jlong handle, jint timeoutMs) {
    return text(wpd().nextEvent(jvm.env(), nullptr, handle, timeoutMs));
}

bool TetherTest::hasEvents(jlong handle) { return wpd().hasEvents(jvm.env(), nullptr, handle) == JNI_TRUE; }

std::optional<std::u16string> TetherTest::text(jstring string) {
    if (string == nullptr) return std::nullopt;
    return jvm.text(string);
}

void TetherTest::failEachAllocation(const char* call, const std::function<bool()>& succeeds) {
    SCOPED_TRACE(call);
    const std::string name(call);
    failEachAllocationInTurn(succeeds, [&](bool produced) {
        EXPECT_FALSE(produced);
        // For the call "Open" the expected text is "Open (0x8007000E)", the code being
        // E_OUTOFMEMORY.
        EXPECT_EQ(lastError(), std::u16string(name.begin(), name.end()) + u" (0x8007000E)");
        EXPECT_FALSE(jvm.exceptionPending()) << jvm.pendingException();
    });
    EXPECT_TRUE(succeeds()) << call << " afterwards";
}

void SessionTest::openSession(const fakewpd::FakeDevice& device) {
    fakewpd::addDevice(device);
    handle = open(std::u16string(device.id.begin(), device.id.end()));
    // A failed assertion leaves only this function; the calling test goes on with a handle of 0.
    ASSERT_NE(handle, 0);
}

void SessionTest::TearDown() {
    // Runs for a test that opened no session too, then with handle 0.
    close(handle);
    TetherTest::TearDown();
}

// Keeps the low byte of each UTF-16 unit, so only ASCII survives: U+4E2D becomes 0x2D, a hyphen.
std::string narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

}  // namespace tavimero::testing
