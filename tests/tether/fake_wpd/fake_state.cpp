// The fake's scripted world and what it records, shared by all its objects under one lock,
// and the control functions that the tests call.
#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <thread>
#include <unordered_set>

#include "fake_com.h"

namespace tavimero::fakewpd {

std::atomic<long> objectCount{0};
std::atomic<long> referenceCount{0};

namespace {

struct FailureRule {
    HRESULT hr;
    unsigned after;
    unsigned times;  // 0: for ever
};

// An advised sink lives in the process's global interface table, as a real event source keeps
// a callback to call from its own threads: each call takes the sink out in the caller's
// apartment, which for a sink that is not agile means a proxy into the apartment that
// advised it, served only while that apartment pumps messages.
struct Sink {
    std::wstring cookie;
    std::wstring deviceId;
    const void* connection;
    DWORD table;  // the sink's cookie in the global interface table
};

IGlobalInterfaceTable* interfaceTable() {
    IGlobalInterfaceTable* table = nullptr;
    if (FAILED(CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER, IID_IGlobalInterfaceTable,
                                reinterpret_cast<void**>(&table))))
        return nullptr;
    return table;
}

// Taking a sink out of the table and revoking it do not overlap: Wine's table unmarshals an
// agile sink's pointer after letting go of its own lock, so a revocation meanwhile could free
// the sink under the taking thread. A revoked cookie is then simply not found.
std::mutex& tableUse() {
    static std::mutex* const mutex = new std::mutex();
    return *mutex;
}

void revoke(const std::vector<DWORD>& cookies) {
    if (cookies.empty()) return;
    IGlobalInterfaceTable* table = interfaceTable();
    if (table == nullptr) return;
    {
        const std::lock_guard use(tableUse());
        for (const DWORD cookie : cookies) table->RevokeInterfaceFromGlobal(cookie);  // the sink may go now
    }
    table->Release();
}

struct Firing {
    std::thread thread;
    std::mutex mutex;
    std::condition_variable opened;
    bool gateOpen = false;
    std::vector<HRESULT> results;
};

struct State {
    std::mutex mutex;
    std::vector<std::shared_ptr<const FakeDevice>> devices;
    std::map<std::wstring, std::size_t> openAttempts;
    std::map<std::string, FailureRule> failures;
    std::vector<std::string> calls;
    std::vector<Values> clientInformation;
    std::vector<Values> commands;
    std::vector<ULONG> reads;
    std::vector<std::vector<std::uint8_t>> written;
    bool keepRecords = true;
    std::vector<Sink> sinks;
    unsigned nextCookie = 1;
    std::unordered_set<const void*> handedOut;
    std::map<unsigned, std::shared_ptr<Firing>> firings;
    unsigned nextFiring = 1;
};

State& state() {
    static State* const instance = new State();  // lives as long as the process, for late releases
    return *instance;
}

std::vector<IPortableDeviceEventCallback*> sinksFor(const std::wstring& deviceId) {
    std::vector<DWORD> cookies;
    {
        State& s = state();
        const std::lock_guard lock(s.mutex);
        for (const Sink& sink : s.sinks)
            if (sink.deviceId == deviceId) cookies.push_back(sink.table);
    }
    std::vector<IPortableDeviceEventCallback*> found;
    if (cookies.empty()) return found;
    IGlobalInterfaceTable* table = interfaceTable();
    if (table == nullptr) return found;
    {
        const std::lock_guard use(tableUse());
        for (const DWORD cookie : cookies) {
            IPortableDeviceEventCallback* sink = nullptr;
            if (SUCCEEDED(table->GetInterfaceFromGlobal(cookie, IID_IPortableDeviceEventCallback,
                                                        reinterpret_cast<void**>(&sink))))
                found.push_back(sink);
        }
    }
    table->Release();
    return found;
}

}  // namespace

HRESULT stepResult(const std::string& step, Link* link) {
    if (const HRESULT held = stepFaults(step, link); FAILED(held)) return held;
    State& s = state();
    const std::lock_guard lock(s.mutex);
    const auto found = s.failures.find(step);
    if (found == s.failures.end()) return S_OK;
    FailureRule& rule = found->second;
    if (rule.after > 0) {
        --rule.after;
        return S_OK;
    }
    const HRESULT hr = rule.hr;
    if (rule.times > 0 && --rule.times == 0) s.failures.erase(found);
    return hr;
}

void recordCall(const std::string& call) {
    State& s = state();
    const std::lock_guard lock(s.mutex);
    if (s.keepRecords) s.calls.push_back(call);
}

void recordClientInformation(Values values) {
    State& s = state();
    const std::lock_guard lock(s.mutex);
    s.clientInformation.push_back(std::move(values));
}

void recordCommand(Values values) {
    State& s = state();
    const std::lock_guard lock(s.mutex);
    if (s.keepRecords) s.commands.push_back(std::move(values));
}

void recordRead(ULONG size) {
    State& s = state();
    const std::lock_guard lock(s.mutex);
    if (s.keepRecords) s.reads.push_back(size);
}

void recordWritten(const std::vector<std::uint8_t>& bytes) {
    State& s = state();
    const std::lock_guard lock(s.mutex);
    if (s.keepRecords) s.written.push_back(bytes);
}

void noteHandedOut(const void* block) {
    if (block == nullptr) return;
    State& s = state();
    const std::lock_guard lock(s.mutex);
    s.handedOut.insert(block);
}

HRESULT handOutString(const wchar_t* text, LPWSTR* out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (text == nullptr) return S_OK;
    const std::size_t units = std::wcslen(text) + 1;
    auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc(units * sizeof(wchar_t)));
    if (copy == nullptr) return E_OUTOFMEMORY;
    std::copy_n(text, units, copy);
    noteHandedOut(copy);
    *out = copy;
    return S_OK;
}

HRESULT handOutValue(const Value& value, PROPVARIANT* out) {
    if (out == nullptr) return E_POINTER;
    PropVariantInit(out);
    if (value.type() == unreadableType) return E_FAIL;
    try {
        detail::copyVariant(*out, value.get());
    } catch (const std::bad_alloc&) {
        PropVariantInit(out);
        return E_OUTOFMEMORY;
    }
    switch (out->vt) {
        case VT_LPWSTR: noteHandedOut(out->pwszVal); break;
        case VT_CLSID: noteHandedOut(out->puuid); break;
        case VT_VECTOR | VT_UI4: noteHandedOut(out->caul.pElems); break;
        case VT_VECTOR | VT_UI1: noteHandedOut(out->caub.pElems); break;
        default: break;
    }
    return S_OK;
}

std::shared_ptr<const FakeDevice> deviceNamed(const std::wstring& id) {
    State& s = state();
    const std::lock_guard lock(s.mutex);
    for (const auto& device : s.devices)
        if (device->id == id) return pluggedIn(id) ? device : nullptr;
    return nullptr;
}

std::vector<std::wstring> deviceIdentifiers() {
    State& s = state();
    const std::lock_guard lock(s.mutex);
    std::vector<std::wstring> ids;
    for (const auto& device : s.devices)
        if (pluggedIn(device->id)) ids.push_back(device->id);
    return ids;
}

std::optional<HRESULT> nextOpenResult(const std::wstring& id) {
    State& s = state();
    const std::lock_guard lock(s.mutex);
    for (const auto& device : s.devices)
        if (device->id == id) {
            std::size_t& attempt = s.openAttempts[id];
            if (attempt >= device->openResults.size()) return std::nullopt;
            return device->openResults[attempt++];
        }
    return std::nullopt;
}

std::wstring addSink(const std::wstring& deviceId, const void* connection, IPortableDeviceEventCallback* sink) {
    IGlobalInterfaceTable* table = interfaceTable();
    if (table == nullptr) throw std::bad_alloc();
    DWORD cookie = 0;
    const HRESULT registered = table->RegisterInterfaceInGlobal(sink, IID_IPortableDeviceEventCallback, &cookie);
    table->Release();
    if (FAILED(registered)) throw std::bad_alloc();
    State& s = state();
    const std::lock_guard lock(s.mutex);
    std::wstring name = L"{advise-" + std::to_wstring(s.nextCookie++) + L"}";
    s.sinks.push_back({name, deviceId, connection, cookie});
    return name;
}

bool removeSink(const std::wstring& cookie) {
    DWORD released = 0;
    {
        State& s = state();
        const std::lock_guard lock(s.mutex);
        const auto found = std::ranges::find(s.sinks, cookie, &Sink::cookie);
        if (found == s.sinks.end()) return false;
        released = found->table;
        s.sinks.erase(found);
    }
    revoke({released});  // outside the lock: the sink may go now, and with it the library's queue
    return true;
}

void removeSinksOf(const void* connection) {
    std::vector<DWORD> released;
    {
        State& s = state();
        const std::lock_guard lock(s.mutex);
        for (auto it = s.sinks.begin(); it != s.sinks.end();)
            if (it->connection == connection) {
                released.push_back(it->table);
                it = s.sinks.erase(it);
            } else {
                ++it;
            }
    }
    revoke(released);
}

void failStep(const std::string& step, HRESULT hr, unsigned after, unsigned times) {
    State& s = state();
    const std::lock_guard lock(s.mutex);
    s.failures[step] = FailureRule{hr, after, times};
}

void reset() {
    resetFaults();
    State& s = state();
    {
        const std::lock_guard lock(s.mutex);
        s.devices.clear();
        s.openAttempts.clear();
        s.failures.clear();
    }
    forgetRecords();
}

void forgetRecords() {
    State& s = state();
    const std::lock_guard lock(s.mutex);
    s.calls.clear();
    s.clientInformation.clear();
    s.commands.clear();
    s.reads.clear();
    s.written.clear();
    s.keepRecords = true;
}

void addDevice(const FakeDevice& device) {
    auto made = std::make_shared<const FakeDevice>(device);
    State& s = state();
    const std::lock_guard lock(s.mutex);
    std::erase_if(s.devices, [&](const auto& d) { return d->id == device.id; });
    s.devices.push_back(std::move(made));
}

void setObject(const std::wstring& deviceId, const std::wstring& objectId, const FakeObject& object) {
    State& s = state();
    const std::lock_guard lock(s.mutex);
    for (auto& device : s.devices)
        if (device->id == deviceId) {
            auto changed = std::make_shared<FakeDevice>(*device);
            changed->objects[objectId] = object;
            device = std::move(changed);
        }
}

std::vector<std::string> calls() {
    State& s = state();
    const std::lock_guard lock(s.mutex);
    return s.calls;
}

std::vector<Values> clientInformation() {
    State& s = state();
    const std::lock_guard lock(s.mutex);
    return s.clientInformation;
}

std::vector<Values> sentCommands() {
    State& s = state();
    const std::lock_guard lock(s.mutex);
    return s.commands;
}

std::vector<Value> collectionElements(const Value& value) {
    if (value.type() != VT_UNKNOWN || value.get().punkVal == nullptr) return {};
    IPortableDevicePropVariantCollection* collection = nullptr;
    if (FAILED(value.get().punkVal->QueryInterface(IID_IPortableDevicePropVariantCollection,
                                                   reinterpret_cast<void**>(&collection))))
        return {};
    std::vector<Value> elements = elementsOf(collection);
    collection->Release();
    return elements;
}

std::vector<std::vector<std::uint8_t>> writtenData() {
    State& s = state();
    const std::lock_guard lock(s.mutex);
    return s.written;
}

bool keepingRecords() {
    State& s = state();
    const std::lock_guard lock(s.mutex);
    return s.keepRecords;
}

void keepRecords(bool keep) {
    State& s = state();
    const std::lock_guard lock(s.mutex);
    s.keepRecords = keep;
}

std::vector<ULONG> readRequests() {
    State& s = state();
    const std::lock_guard lock(s.mutex);
    return s.reads;
}

long liveObjects() { return objectCount.load(); }
long liveReferences() { return referenceCount.load(); }

long advisedSinks() {
    State& s = state();
    const std::lock_guard lock(s.mutex);
    return static_cast<long>(s.sinks.size());
}

IPortableDeviceEventCallback* sinkOf(const std::wstring& deviceId) {
    const std::vector<IPortableDeviceEventCallback*> sinks = sinksFor(deviceId);
    for (std::size_t i = 1; i < sinks.size(); ++i) sinks[i]->Release();
    return sinks.empty() ? nullptr : sinks.front();
}

long liveTaskMemBlocks() {
    State& s = state();
    const std::lock_guard lock(s.mutex);
    return static_cast<long>(s.handedOut.size());
}

void noteFreed(const void* block) {
    if (block == nullptr) return;
    State& s = state();
    const std::lock_guard lock(s.mutex);
    s.handedOut.erase(block);
}

unsigned startFiring(const std::wstring& deviceId, std::vector<EventParameters> events,
                     std::chrono::microseconds interval, bool gated, std::function<void(std::size_t)> beforeEach) {
    auto firing = std::make_shared<Firing>();
    firing->gateOpen = !gated;
    unsigned id = 0;
    {
        State& s = state();
        const std::lock_guard lock(s.mutex);
        id = s.nextFiring++;
        s.firings[id] = firing;
    }
    // A gated firing holds its first event's sinks from now on, as WPD does for an event under way.
    std::vector<IPortableDeviceEventCallback*> held;
    if (gated) held = sinksFor(deviceId);
    firing->thread = std::thread([firing, deviceId, events = std::move(events), interval, beforeEach, held, gated] {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        for (std::size_t i = 0; i < events.size(); ++i) {
            if (i > 0 && interval.count() > 0) std::this_thread::sleep_for(interval);
            const std::vector<IPortableDeviceEventCallback*> sinks = i == 0 && gated ? held : sinksFor(deviceId);
            {
                std::unique_lock lock(firing->mutex);
                firing->opened.wait(lock, [&] { return firing->gateOpen; });
            }
            IPortableDeviceValues* parameters = events[i] ? valuesOf(*events[i]) : nullptr;
            if (beforeEach) beforeEach(i);
            for (IPortableDeviceEventCallback* sink : sinks) {
                const HRESULT result = sink->OnEvent(parameters);
                const std::lock_guard lock(firing->mutex);
                firing->results.push_back(result);
            }
            if (parameters != nullptr) parameters->Release();
            for (IPortableDeviceEventCallback* sink : sinks) sink->Release();
        }
        CoUninitialize();
    });
    return id;
}

void openGate(unsigned id) {
    std::shared_ptr<Firing> firing;
    {
        State& s = state();
        const std::lock_guard lock(s.mutex);
        firing = s.firings.at(id);
    }
    {
        const std::lock_guard lock(firing->mutex);
        firing->gateOpen = true;
    }
    firing->opened.notify_all();
}

std::vector<HRESULT> finishFiring(unsigned id) {
    std::shared_ptr<Firing> firing;
    {
        State& s = state();
        const std::lock_guard lock(s.mutex);
        firing = s.firings.at(id);
        s.firings.erase(id);
    }
    firing->thread.join();
    return firing->results;
}

}  // namespace tavimero::fakewpd
