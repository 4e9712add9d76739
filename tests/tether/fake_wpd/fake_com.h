// The COM plumbing of the fake's objects: reference counting that the tests can watch, and
// the fake's own state shared by its objects.
#pragma once

#include <atomic>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

#include "fake_wpd.h"

namespace tavimero::fakewpd {

extern std::atomic<long> objectCount;
extern std::atomic<long> referenceCount;

// Asked for by the fake's own code only, to reach one of its objects behind an interface.
inline constexpr IID fakeSelfIid = {0x7a3e0c11, 0x52d4, 0x4e0b, {0x9c, 0x61, 0x0e, 0x4f, 0x2b, 0x7d, 0x90, 0x13}};

// One interface (with its bases) per object. Every object and every reference is counted.
template <typename Interface, const IID*... ids>
class ComObject : public Interface {
public:
    ComObject() {
        ++objectCount;
        ++referenceCount;
    }
    virtual ~ComObject() { --objectCount; }
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (object == nullptr) return E_POINTER;
        bool known = IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, fakeSelfIid);
        for (const IID* id : {ids...}) known = known || IsEqualIID(riid, *id);
        if (!known) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        *object = static_cast<Interface*>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override {
        ++referenceCount;
        return ++count_;
    }
    ULONG STDMETHODCALLTYPE Release() override {
        --referenceCount;
        const ULONG count = --count_;
        if (count == 0) delete this;
        return count;
    }

private:
    std::atomic<ULONG> count_{1};
};

// The fake's own object behind an interface pointer, with a reference; null for another's.
template <typename Object, typename Interface>
Object* fakeObject(Interface* object) {
    void* found = nullptr;
    if (object == nullptr || FAILED(object->QueryInterface(fakeSelfIid, &found))) return nullptr;
    return static_cast<Object*>(static_cast<Interface*>(found));
}

struct Link;

// The fake's answer for a step: S_OK, or the failure that failStep scripted for this call,
// after the step's actions, delay and hang. A step of a connection names its link: a hang
// that heeds a cancel then lets the call go, with ERROR_CANCELLED, when the connection's
// IPortableDevice::Cancel comes.
HRESULT stepResult(const std::string& step, Link* link = nullptr);
// The scene of fake_scene.cpp, set up at the first class object that COM asks for.
void setUpSceneOnce() noexcept;
HRESULT stepFaults(const std::string& step, Link* link = nullptr);
void resetFaults();
// Lets go of the calls held in hangs on the link with ERROR_CANCELLED (those whose hang
// heeds a cancel), as the connection's Cancel does with its pending operations.
void cancelPending(Link& link);

// What a connection and the objects it handed out share: the device and the plug-in that
// the connection was opened on, whether it is still open, how often it was cancelled and how
// many of its calls a hang holds now.
struct Link {
    std::wstring deviceId;
    unsigned plugging = 0;
    std::atomic<bool> open{true};
    std::atomic<unsigned> cancels{0};
    std::atomic<unsigned> held{0};
};
std::shared_ptr<Link> linkTo(const std::wstring& deviceId);
// Returns once no call of the link is held in a hang: a driver's queue, in which a request
// waits behind the hung one until that one ends.
void waitBehindHeldCalls(const Link& link);
// S_OK while the device is plugged in as when the link was made and the connection is open;
// the unplugged device's loss, or E_WPD_DEVICE_NOT_OPEN after Close, otherwise.
HRESULT linkResult(const Link& link);
bool pluggedIn(const std::wstring& deviceId);
void recordCall(const std::string& call);
void recordClientInformation(Values values);
void recordCommand(Values values);
void recordRead(ULONG size);
void recordWritten(const std::vector<std::uint8_t>& bytes);
bool keepingRecords();

// Copies handed to the library, noted so that liveTaskMemBlocks can tell whether it freed them.
void noteHandedOut(const void* block);
HRESULT handOutString(const wchar_t* text, LPWSTR* out);
// A copy into an out-parameter; E_FAIL for an unreadable entry.
HRESULT handOutValue(const Value& value, PROPVARIANT* out);

// The device's description as it is now (changes replace it, so a snapshot never changes).
std::shared_ptr<const FakeDevice> deviceNamed(const std::wstring& id);
std::vector<std::wstring> deviceIdentifiers();
// The scripted result of the device's next Open attempt, if it has one left.
std::optional<HRESULT> nextOpenResult(const std::wstring& id);

// Sinks advised on connections; the cookie is the registration's name.
std::wstring addSink(const std::wstring& deviceId, const void* connection, IPortableDeviceEventCallback* sink);
bool removeSink(const std::wstring& cookie);
void removeSinksOf(const void* connection);

// Objects of the fake, made by the class factories and by each other.
HRESULT newValues(REFIID riid, void** object);
HRESULT newKeyCollection(REFIID riid, void** object);
HRESULT newPropVariantCollection(REFIID riid, void** object);
HRESULT newManager(REFIID riid, void** object);
HRESULT newDevice(REFIID riid, void** object);
// A values collection holding these values.
IPortableDeviceValues* valuesOf(Values values);
// What a values collection of the fake holds now (empty for one of another implementation).
Values contentsOf(IPortableDeviceValues* values);
// Lets `visit` read what a values collection of the fake holds, under its lock and without a
// copy; false for one of another implementation.
bool visitContents(IPortableDeviceValues* values, const std::function<void(const Values&)>& visit);
// The keys of a key collection of the fake.
std::vector<PROPERTYKEY> keysOf(IPortableDeviceKeyCollection* keys);
// The elements of a PropVariant collection of the fake.
std::vector<Value> elementsOf(IPortableDevicePropVariantCollection* collection);

}  // namespace tavimero::fakewpd
