// The device manager, the free-threaded device and what a connection hands out (content,
// properties, resources, a stream), after Microsoft's WPD API reference: GetDevices' count
// protocol (a null array asks for the count; the count comes back as the number written, with
// S_FALSE when the array was too small),
// identifiers, strings and cookies from the COM task allocator, E_WPD_DEVICE_NOT_OPEN before
// Open, IStream::Read answering S_FALSE for fewer bytes than asked.
#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>
#include <set>

#include "fake_com.h"
#include "fake_mtp.h"

namespace tavimero::fakewpd {

namespace {

template <typename Object, typename... Args>
HRESULT make(REFIID riid, void** object, Args&&... args) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    auto* made = new (std::nothrow) Object(std::forward<Args>(args)...);
    if (made == nullptr) return E_OUTOFMEMORY;
    const HRESULT result = made->QueryInterface(riid, object);
    made->Release();
    return result;
}

class FakeManager final : public ComObject<IPortableDeviceManager, &IID_IPortableDeviceManager> {
public:
    HRESULT STDMETHODCALLTYPE GetDevices(LPWSTR* ids, DWORD* count) override {
        recordCall("GetDevices");
        if (count == nullptr) return E_POINTER;
        if (const HRESULT failed = stepResult("GetDevices"); FAILED(failed)) return failed;
        const std::vector<std::wstring> known = deviceIdentifiers();
        if (ids == nullptr) {
            *count = static_cast<DWORD>(known.size());
            return S_OK;
        }
        const DWORD written = std::min<DWORD>(*count, static_cast<DWORD>(known.size()));
        for (DWORD i = 0; i < written; ++i)
            if (const HRESULT result = handOutString(known[i].c_str(), &ids[i]); FAILED(result)) return result;
        *count = written;
        return written < known.size() ? S_FALSE : S_OK;  // too small an array: those that fit
    }
    HRESULT STDMETHODCALLTYPE RefreshDeviceList() override {
        recordCall("RefreshDeviceList");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDeviceFriendlyName(LPCWSTR, WCHAR*, DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDeviceDescription(LPCWSTR, WCHAR*, DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDeviceManufacturer(LPCWSTR, WCHAR*, DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDeviceProperty(LPCWSTR, LPCWSTR, BYTE*, DWORD*, DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetPrivateDevices(LPWSTR*, DWORD*) override { return E_NOTIMPL; }
};

class FakeStream final : public ComObject<IStream, &IID_ISequentialStream, &IID_IStream> {
public:
    FakeStream(const FakeObject& object, std::shared_ptr<Link> link) : link_(std::move(link)), object_(object) {}

    HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG size, ULONG* read) override {
        recordRead(size);
        if (buffer == nullptr) return STG_E_INVALIDPOINTER;
        if (const HRESULT failed = stepResult("Read", link_.get()); FAILED(failed)) return failed;
        if (const HRESULT lost = linkResult(*link_); FAILED(lost)) return lost;
        const std::lock_guard lock(mutex_);
        if (position_ >= object_.failReadAfter) return object_.readFailure;
        const std::vector<std::uint8_t>& contents = *object_.contents;
        ULONG count = static_cast<ULONG>(std::min<std::uint64_t>(size, contents.size() - position_));
        if (object_.readLimit != 0) count = std::min(count, object_.readLimit);
        std::copy_n(contents.begin() + static_cast<std::ptrdiff_t>(position_), count, static_cast<BYTE*>(buffer));
        position_ += count;
        if (read != nullptr) *read = count;
        return count < size && (object_.shortReadsGiveFalse || position_ == contents.size()) ? S_FALSE : S_OK;
    }
    HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG*) override { return STG_E_ACCESSDENIED; }
    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Revert() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Clone(IStream**) override { return E_NOTIMPL; }

private:
    const std::shared_ptr<Link> link_;
    std::mutex mutex_;
    const FakeObject object_;
    std::uint64_t position_ = 0;
};

class FakeResources final : public ComObject<IPortableDeviceResources, &IID_IPortableDeviceResources> {
public:
    explicit FakeResources(std::shared_ptr<Link> link) : link_(std::move(link)) {}

    HRESULT STDMETHODCALLTYPE GetStream(LPCWSTR objectId, REFPROPERTYKEY key, const DWORD mode, DWORD* optimalSize,
                                        IStream** stream) override {
        recordCall("GetStream");
        if (objectId == nullptr || optimalSize == nullptr || stream == nullptr) return E_POINTER;
        *stream = nullptr;
        if (const HRESULT failed = stepResult("GetStream", link_.get()); FAILED(failed)) return failed;
        if (const HRESULT lost = linkResult(*link_); FAILED(lost)) return lost;
        if (!sameKey(key, WPD_RESOURCE_DEFAULT) || mode != STGM_READ) return E_INVALIDARG;
        const std::shared_ptr<const FakeDevice> device = deviceNamed(link_->deviceId);
        if (device == nullptr) return unknownDevice;
        const auto found = device->objects.find(objectId);
        if (found == device->objects.end()) return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
        *optimalSize = found->second.optimalBufferSize;
        return make<FakeStream>(IID_IStream, reinterpret_cast<void**>(stream), found->second, link_);
    }
    HRESULT STDMETHODCALLTYPE GetSupportedResources(LPCWSTR, IPortableDeviceKeyCollection**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetResourceAttributes(LPCWSTR, REFPROPERTYKEY, IPortableDeviceValues**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Delete(LPCWSTR, IPortableDeviceKeyCollection*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Cancel() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CreateResource(IPortableDeviceValues*, IStream**, DWORD*, LPWSTR*) override {
        return E_NOTIMPL;
    }

private:
    const std::shared_ptr<Link> link_;
};

class FakeProperties final : public ComObject<IPortableDeviceProperties, &IID_IPortableDeviceProperties> {
public:
    explicit FakeProperties(std::shared_ptr<Link> link) : link_(std::move(link)) {}

    // The values of the asked-for keys that the object has; the others are left out.
    HRESULT STDMETHODCALLTYPE GetValues(LPCWSTR objectId, IPortableDeviceKeyCollection* keys,
                                        IPortableDeviceValues** values) override {
        recordCall("GetValues");
        if (objectId == nullptr || values == nullptr) return E_POINTER;
        *values = nullptr;
        if (const HRESULT failed = stepResult("GetValues", link_.get()); FAILED(failed)) return failed;
        if (const HRESULT lost = linkResult(*link_); FAILED(lost)) return lost;
        const std::shared_ptr<const FakeDevice> device = deviceNamed(link_->deviceId);
        if (device == nullptr) return unknownDevice;
        const Values* properties = &device->properties;
        const FakeObject* object = nullptr;
        if (std::wstring_view(objectId) != WPD_DEVICE_OBJECT_ID) {
            const auto found = device->objects.find(objectId);
            if (found == device->objects.end()) return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
            object = &found->second;
            properties = &object->properties;
        }
        try {
            Values answer;
            for (const PROPERTYKEY& key : keysOf(keys))
                if (const Value* value = find(*properties, key))
                    answer.emplace_back(key, *value);
                else if (object != nullptr && object->announcesSize && sameKey(key, WPD_OBJECT_SIZE))
                    answer.emplace_back(key, Value::ui8(object->contents->size()));
            *values = valuesOf(std::move(answer));
            return S_OK;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }
    HRESULT STDMETHODCALLTYPE GetSupportedProperties(LPCWSTR, IPortableDeviceKeyCollection**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetPropertyAttributes(LPCWSTR, REFPROPERTYKEY, IPortableDeviceValues**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetValues(LPCWSTR, IPortableDeviceValues*, IPortableDeviceValues**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Delete(LPCWSTR, IPortableDeviceKeyCollection*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Cancel() override { return E_NOTIMPL; }

private:
    const std::shared_ptr<Link> link_;
};

class FakeContent final : public ComObject<IPortableDeviceContent, &IID_IPortableDeviceContent> {
public:
    explicit FakeContent(std::shared_ptr<Link> link) : link_(std::move(link)) {}

    HRESULT STDMETHODCALLTYPE Properties(IPortableDeviceProperties** properties) override {
        recordCall("Properties");
        if (properties == nullptr) return E_POINTER;
        *properties = nullptr;
        if (const HRESULT failed = stepResult("Properties", link_.get()); FAILED(failed)) return failed;
        if (const HRESULT lost = linkResult(*link_); FAILED(lost)) return lost;
        return make<FakeProperties>(IID_IPortableDeviceProperties, reinterpret_cast<void**>(properties), link_);
    }
    HRESULT STDMETHODCALLTYPE Transfer(IPortableDeviceResources** resources) override {
        recordCall("Transfer");
        if (resources == nullptr) return E_POINTER;
        *resources = nullptr;
        if (const HRESULT failed = stepResult("Transfer", link_.get()); FAILED(failed)) return failed;
        if (const HRESULT lost = linkResult(*link_); FAILED(lost)) return lost;
        return make<FakeResources>(IID_IPortableDeviceResources, reinterpret_cast<void**>(resources), link_);
    }
    HRESULT STDMETHODCALLTYPE EnumObjects(const DWORD, LPCWSTR, IPortableDeviceValues*,
                                          IEnumPortableDeviceObjectIDs**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE CreateObjectWithPropertiesOnly(IPortableDeviceValues*, LPWSTR*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE CreateObjectWithPropertiesAndData(IPortableDeviceValues*, IStream**, DWORD*,
                                                                LPWSTR*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Delete(const DWORD, IPortableDevicePropVariantCollection*,
                                     IPortableDevicePropVariantCollection**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetObjectIDsFromPersistentUniqueIDs(IPortableDevicePropVariantCollection*,
                                                                  IPortableDevicePropVariantCollection**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Cancel() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Move(IPortableDevicePropVariantCollection*, LPCWSTR,
                                   IPortableDevicePropVariantCollection**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Copy(IPortableDevicePropVariantCollection*, LPCWSTR,
                                   IPortableDevicePropVariantCollection**) override {
        return E_NOTIMPL;
    }

private:
    const std::shared_ptr<Link> link_;
};

std::atomic<long> openedConnections{0};
std::atomic<long> unadviseMissing{0};

bool asksForReadOnly(const Values& clientInfo) {
    const Value* access = find(clientInfo, WPD_CLIENT_DESIRED_ACCESS);
    return access != nullptr && access->type() == VT_UI4 && access->get().ulVal == GENERIC_READ;
}

class FakeDeviceConnection final : public ComObject<IPortableDevice, &IID_IPortableDevice> {
public:
    // The last release of a connection still open closes it, as WPD's does (with the delays
    // and hangs of "Close").
    ~FakeDeviceConnection() override {
        if (const std::shared_ptr<Link> link = openLink()) {
            stepFaults("Close", link.get());
            closeConnection();
        }
        removeSinksOf(this);
        recordCall("~Device");
    }

    HRESULT STDMETHODCALLTYPE Open(LPCWSTR id, IPortableDeviceValues* clientInfo) override {
        recordCall("Open");
        if (id == nullptr || clientInfo == nullptr) return E_POINTER;
        const Values info = contentsOf(clientInfo);
        recordClientInformation(info);
        const std::lock_guard lock(mutex_);
        if (opened_) return alreadyOpened;
        if (const HRESULT failed = stepResult("Open"); FAILED(failed)) return failed;
        const std::shared_ptr<const FakeDevice> device = deviceNamed(id);
        if (device == nullptr) return unknownDevice;
        if (const std::optional<HRESULT> scripted = nextOpenResult(id)) {
            if (FAILED(*scripted)) return *scripted;
        } else if (device->readOnly && !asksForReadOnly(info)) {
            return E_ACCESSDENIED;
        }
        opened_ = id;
        link_ = linkTo(id);
        ++openedConnections;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SendCommand(const DWORD flags, IPortableDeviceValues* parameters,
                                          IPortableDeviceValues** results) override {
        if (parameters == nullptr || results == nullptr) return E_POINTER;
        *results = nullptr;
        const std::shared_ptr<Link> link = openLink();
        if (!link) return notOpen;
        if (const HRESULT lost = linkResult(*link); FAILED(lost)) return lost;
        const HRESULT answered = answerCommand(*link, mtp_, flags, parameters, results);
        // A device lost while it answered (unplugged at this very step) answers with its loss.
        if (FAILED(answered))
            if (const HRESULT lost = linkResult(*link); FAILED(lost)) return lost;
        return answered;
    }
    HRESULT STDMETHODCALLTYPE Content(IPortableDeviceContent** content) override {
        recordCall("Content");
        if (content == nullptr) return E_POINTER;
        *content = nullptr;
        const std::shared_ptr<Link> link = openLink();
        if (!link) return notOpen;
        if (const HRESULT failed = stepResult("Content", link.get()); FAILED(failed)) return failed;
        if (const HRESULT lost = linkResult(*link); FAILED(lost)) return lost;
        return make<FakeContent>(IID_IPortableDeviceContent, reinterpret_cast<void**>(content), link);
    }
    HRESULT STDMETHODCALLTYPE Capabilities(IPortableDeviceCapabilities**) override { return E_NOTIMPL; }
    // Every operation pending on the connection fails with ERROR_CANCELLED; later ones go on.
    HRESULT STDMETHODCALLTYPE Cancel() override {
        recordCall("Cancel");
        const std::shared_ptr<Link> link = openLink();
        if (!link) return notOpen;
        cancelPending(*link);
        return S_OK;
    }
    // May be slowed, watched or hung like a step ("Close"; a hang that heeds a cancel lets it
    // go at a Cancel that comes while it is pending), but always closes.
    HRESULT STDMETHODCALLTYPE Close() override {
        recordCall("Close");
        stepFaults("Close", openLink().get());
        closeConnection();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Advise(const DWORD, IPortableDeviceEventCallback* sink, IPortableDeviceValues*,
                                     LPWSTR* cookie) override {
        recordCall("Advise");
        if (sink == nullptr || cookie == nullptr) return E_POINTER;
        *cookie = nullptr;
        const std::shared_ptr<Link> link = openLink();
        if (!link) return notOpen;
        if (const HRESULT failed = stepResult("Advise", link.get()); FAILED(failed)) return failed;
        if (const HRESULT lost = linkResult(*link); FAILED(lost)) return lost;
        try {
            const std::wstring name = addSink(link->deviceId, this, sink);
            const HRESULT result = handOutString(name.c_str(), cookie);
            if (FAILED(result)) {
                removeSink(name);
            } else {
                const std::lock_guard lock(mutex_);
                owed_.insert(name);
            }
            return result;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }
    // The driver queues the unregistration behind the requests of the connection that a hang
    // holds, as a driver that serves one request at a time does; it may hang like a step too.
    HRESULT STDMETHODCALLTYPE Unadvise(LPCWSTR cookie) override {
        recordCall("Unadvise");
        if (cookie == nullptr) return E_POINTER;
        const std::shared_ptr<Link> link = openLink();
        {
            // Called, whatever it answers: the client has kept its side of the contract.
            const std::lock_guard lock(mutex_);
            owed_.erase(cookie);
        }
        if (link) waitBehindHeldCalls(*link);
        if (const HRESULT failed = stepResult("Unadvise", link.get()); FAILED(failed)) return failed;
        // A device that went away answers so here too; its sinks go with the connection.
        if (link)
            if (const HRESULT lost = linkResult(*link); FAILED(lost)) return lost;
        return removeSink(cookie) ? S_OK : E_INVALIDARG;
    }
    HRESULT STDMETHODCALLTYPE GetPnPDeviceID(LPWSTR*) override { return E_NOTIMPL; }

private:
    std::shared_ptr<Link> openLink() {
        const std::lock_guard lock(mutex_);
        return link_;
    }

    // WPD requires a client that advised to call Unadvise: a connection closed with a cookie
    // never unadvised is counted (unadvisesMissing).
    void closeConnection() {
        const std::lock_guard lock(mutex_);
        if (opened_) --openedConnections;
        if (!owed_.empty()) ++unadviseMissing;
        owed_.clear();
        opened_.reset();
        if (link_) link_->open = false;
        link_.reset();
    }

    std::mutex mutex_;
    std::set<std::wstring> owed_;  // cookies handed out and not yet unadvised
    std::optional<std::wstring> opened_;
    std::shared_ptr<Link> link_;  // while open
    MtpConversation mtp_;
};

}  // namespace

long openConnections() { return openedConnections.load(); }
long unadvisesMissing() { return unadviseMissing.load(); }

HRESULT newManager(REFIID riid, void** object) { return make<FakeManager>(riid, object); }
HRESULT newDevice(REFIID riid, void** object) { return make<FakeDeviceConnection>(riid, object); }

}  // namespace tavimero::fakewpd
