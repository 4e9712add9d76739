// The tethering soak: threads making random calls of all ten Wpd natives on a small pool of
// handles against fake cameras that fire event storms, fail random steps with random
// HRESULTs, delay and hang reads, and are unplugged and plugged back in. It holds when
// nothing crashes or hangs, everything is released once all is closed (no session lives on,
// the fake counts no object, reference or task-memory block), and the process's
// private memory and handle count end near their values after a warm-up.
//   wpd_soak.exe [--seconds N] [--threads N] [--seed N]
#include <windows.h>

#include <cstdio>
#include <deque>
#include <memory>
#include <optional>
#include <mutex>

#include "soak.h"
#include "wpd_exports.h"

namespace tavimero::testing {

namespace {

using namespace std::chrono_literals;
using fakewpd::Value;
using fakewpd::Values;

// After the warm-up the footprint may move by this much, whatever the number of calls.
constexpr std::size_t privateBytesSlack = std::size_t{16} << 20;
constexpr unsigned long handleSlack = 16;
// The longest a fault of the soak holds a call: a hang, or a delayed read among many.
constexpr auto callBound = 10s;

const std::wstring cameraIds[] = {L"soak-camera-1", L"soak-camera-2"};
const wchar_t* const objectIds[] = {L"photo", L"small", L"empty", L"trickle", L"missing"};

const HRESULT faults[] = {fakewpd::unknownDevice, fakewpd::deviceRemoved, fakewpd::generalFailure,
                          fakewpd::deviceIsHung,  fakewpd::notOpen,       E_FAIL,
                          E_ACCESSDENIED,         E_OUTOFMEMORY,          HRESULT_FROM_WIN32(ERROR_SEM_TIMEOUT),
                          HRESULT_FROM_WIN32(ERROR_BUSY)};
const char* const steps[] = {"Open",      "Advise",    "Unadvise",        "Content",         "Properties",
                             "Transfer",  "GetValues", "GetStream",       "Read",            "GetDevices",
                             "SendCommand:Execute",    "SendCommand:ReadData",               "SendCommand:WriteData",
                             "SendCommand:EndDataTransfer",               "create:Values",   "create:Keys",
                             "create:PropVariants",    "create:Device",   "create:Manager"};

// An event of no kind the library names ("other").
constexpr GUID otherEvent = {0x5e1f0c2a, 0x9b3d, 0x4c11, {0x8a, 0x07, 0x3e, 0x52, 0x6d, 0x19, 0xa4, 0x0b}};

std::shared_ptr<std::vector<std::uint8_t>> pattern(std::size_t size, std::uint8_t salt) {
    auto bytes = std::make_shared<std::vector<std::uint8_t>>(size);
    for (std::size_t i = 0; i < size; ++i) (*bytes)[i] = static_cast<std::uint8_t>(i * 31 + salt);
    return bytes;
}

fakewpd::FakeDevice soakCamera(const std::wstring& id) {
    fakewpd::FakeDevice device = camera(id);
    fakewpd::FakeObject photo;
    photo.contents = pattern(300000, 1);
    photo.optimalBufferSize = 0x10000;
    photo.properties = {{WPD_OBJECT_ORIGINAL_FILE_NAME, Value::string(L"IMG_0001.CR3")}};
    device.objects[L"photo"] = photo;
    fakewpd::FakeObject small;
    small.contents = pattern(1000, 2);
    small.properties = {{WPD_OBJECT_NAME, Value::string(L"small")}};
    device.objects[L"small"] = small;
    device.objects[L"empty"] = fakewpd::FakeObject{};
    fakewpd::FakeObject trickle;
    trickle.contents = pattern(20000, 3);
    trickle.readLimit = 1000;
    trickle.shortReadsGiveFalse = true;
    device.objects[L"trickle"] = trickle;
    device.mtp.data = *pattern(100000, 4);
    device.mtp.totalSize = Value::ui4(100000);
    device.mtp.optimalChunk = Value::ui4(0x8000);
    device.mtp.responseParams = std::vector<Value>{Value::ui4(7), Value::ui4(8)};
    return device;
}

// The handles the calls are made on: a few slots of live sessions (closed at random, also
// while other threads are inside calls on them), the handles closed lately, forged numbers
// and 0.
class HandlePool {
public:
    static constexpr std::size_t slots = 6;

    struct Taken {
        jlong handle;
        const char* kind;
    };

    template <typename Random>
    Taken take(Random& random) {
        switch (random() % 10) {
            case 0: return {0, "0"};
            case 1: {
                const std::lock_guard lock(mutex_);
                if (closed_.empty()) return {0, "0"};
                return {closed_[random() % closed_.size()], "closed"};
            }
            case 2: return {forged(random), "forged"};
            default: {
                const jlong handle = slots_[random() % slots].load();
                return {handle, handle != 0 ? "live" : "0"};
            }
        }
    }

    // Puts the new handle into a slot and closes what the slot held.
    template <typename Random>
    void put(Random& random, const WpdExports& wpd, JNIEnv* env, jlong handle) {
        close(wpd, env, slots_[random() % slots].exchange(handle));
    }

    // Closes a slot's handle, or one that is closed already, forged or 0.
    template <typename Random>
    const char* closeOne(Random& random, const WpdExports& wpd, JNIEnv* env) {
        if (random() % 4 == 0) {
            const Taken taken = take(random);
            wpd.close(env, nullptr, taken.handle);
            return taken.kind;
        }
        close(wpd, env, slots_[random() % slots].exchange(0));
        return "live";
    }

    void closeAll(const WpdExports& wpd, JNIEnv* env) {
        for (auto& slot : slots_) close(wpd, env, slot.exchange(0));
    }

private:
    template <typename Random>
    jlong forged(Random& random) {
        switch (random() % 4) {
            case 0: return static_cast<jlong>(random());
            case 1: return static_cast<jlong>(random() % 4096);
            case 2: return -1;
            default: {
                const jlong live = slots_[random() % slots].load();
                return live + 1 + static_cast<jlong>(random() % 3);
            }
        }
    }

    void close(const WpdExports& wpd, JNIEnv* env, jlong handle) {
        if (handle == 0) return;
        wpd.close(env, nullptr, handle);
        const std::lock_guard lock(mutex_);
        closed_.push_back(handle);
        if (closed_.size() > 16) closed_.pop_front();
    }

    std::atomic<jlong> slots_[slots] = {};
    std::mutex mutex_;
    std::deque<jlong> closed_;
};

struct Soak {
    SoakOptions options;
    Watchdog dog;
    HandlePool pool;
    Tally calls;
    Tally faultsInjected;
    std::atomic<bool> stop{false};

    explicit Soak(const SoakOptions& o) : options(o), dog(o.seed, o.threads + 1) {}

    // One random call of one of the ten natives; the JVM's objects are made in `jvm`.
    void call(std::mt19937_64& random, FakeJvm& jvm, unsigned slot) {
        const WpdExports& w = wpd();
        JNIEnv* env = jvm.env();
        const unsigned kind = random() % 10;
        auto objectId = [&] {
            const wchar_t* id = objectIds[random() % std::size(objectIds)];
            return jvm.string(std::u16string(id, id + std::wcslen(id)));
        };
        auto deviceId = [&]() -> jstring {
            const unsigned pick = random() % 8;
            if (pick == 0) return nullptr;
            if (pick == 1) return jvm.string(u"soak-nowhere");
            const std::wstring& id = cameraIds[pick % 2];
            return jvm.string(std::u16string(id.begin(), id.end()));
        };
        switch (kind) {
            case 0: {
                const Watchdog::Call watch(dog, slot, "open", callBound);
                const jlong handle = w.open(env, nullptr, deviceId());
                calls.add(handle != 0 ? "open" : "open (failed)");
                if (handle != 0) pool.put(random, w, env, handle);
                return;
            }
            case 1: {
                const Watchdog::Call watch(dog, slot, "close", callBound);
                calls.add(std::string("close on ") + pool.closeOne(random, w, env));
                return;
            }
            case 2: {
                const Watchdog::Call watch(dog, slot, "lastError", callBound);
                w.lastError(env, nullptr);
                calls.add("lastError");
                return;
            }
            case 3: {
                const Watchdog::Call watch(dog, slot, "deviceIds", callBound);
                calls.add(w.deviceIds(env, nullptr) != nullptr ? "deviceIds" : "deviceIds (none)");
                return;
            }
            case 4: {
                const Watchdog::Call watch(dog, slot, "describe", callBound);
                calls.add(w.describe(env, nullptr, deviceId()) != nullptr ? "describe" : "describe (none)");
                return;
            }
            default: break;
        }
        const HandlePool::Taken taken = pool.take(random);
        const std::string on = std::string(" on ") + taken.kind;
        // A handle that is 0 or closed is never a session's: null (false), and E_HANDLE under
        // the call's name from the calls that record failures.
        const bool dead = taken.kind == std::string("0") || taken.kind == std::string("closed");
        auto refused = [&](const char* name, bool got, bool recorded) {
            if (!dead) return;
            if (got) soakFailed(options.seed, std::string(name) + " on a " + taken.kind + " handle gave a result");
            if (!recorded) return;
            const std::optional<std::u16string> error = jvm.text(w.lastError(env, nullptr));
            const std::string expected = std::string(name) + " (0x80070006)";
            if (error != std::u16string(expected.begin(), expected.end()))
                soakFailed(options.seed, std::string(name) + " on a " + taken.kind + " handle left " +
                                             (error ? narrow(*error) : std::string("no error text")));
        };
        auto tally = [&](const char* name, bool got, bool recorded) {
            refused(name, got, recorded);
            calls.add(name + on + (got ? "" : " (none)"));
        };
        switch (kind) {
            case 5: {
                const Watchdog::Call watch(dog, slot, "objectName", callBound);
                tally("objectName", w.objectName(env, nullptr, taken.handle, objectId()) != nullptr, true);
                return;
            }
            case 6: {
                const Watchdog::Call watch(dog, slot, "download", callBound);
                tally("download", w.download(env, nullptr, taken.handle, objectId()) != nullptr, true);
                return;
            }
            case 7: {
                const Watchdog::Call watch(dog, slot, "hasEvents", callBound);
                tally("hasEvents", w.hasEvents(env, nullptr, taken.handle) == JNI_TRUE, false);
                return;
            }
            case 8: {
                const jint timeout = static_cast<jint>(random() % 4 == 0 ? 0 : random() % 200);
                const Watchdog::Call watch(dog, slot, "nextEvent", callBound + std::chrono::milliseconds(timeout));
                tally("nextEvent", w.nextEvent(env, nullptr, taken.handle, timeout) != nullptr, false);
                return;
            }
            default: {
                const unsigned phase = random() % 3;
                std::vector<jint> params(random() % 6);
                for (jint& p : params) p = static_cast<jint>(random());
                const std::vector<std::uint8_t> out(random() % 5000, 0xA5);
                const Watchdog::Call watch(dog, slot, "command", callBound);
                tally("command",
                      w.command(env, nullptr, taken.handle, 0x9000 + static_cast<jint>(random() % 16), jvm.intArray(params),
                                phase == 1 ? JNI_TRUE : JNI_FALSE, phase == 2 ? jvm.byteArray(out) : nullptr) != nullptr,
                      true);
                return;
            }
        }
    }

    void worker(unsigned index) {
        std::mt19937_64 random = soakRandom(options.seed, index);
        // The fake JVM keeps every object it made while it lives: a fresh one now and then.
        while (!stop) {
            FakeJvm jvm;
            for (int i = 0; i < 64 && !stop; ++i) call(random, jvm, index);
            if (!jvm.violations().empty()) soakFailed(options.seed, "JNI misuse: " + jvm.violations().front());
            if (jvm.liveStringChars() != 0) soakFailed(options.seed, "string characters not given back");
        }
    }

    static fakewpd::EventParameters randomEvent(std::mt19937_64& random) {
        switch (random() % 6) {
            case 0: return Values{{WPD_EVENT_PARAMETER_EVENT_ID, Value::guid(WPD_EVENT_DEVICE_REMOVED)}};
            case 1: return Values{{WPD_EVENT_PARAMETER_EVENT_ID, Value::guid(otherEvent)}};
            case 2: {
                GUID vendor = WPD_EVENT_MTP_VENDOR_EXTENDED_EVENTS;
                vendor.Data1 = static_cast<unsigned long>(random());
                return Values{{WPD_EVENT_PARAMETER_EVENT_ID, Value::guid(vendor)},
                              {WPD_OBJECT_ID, Value::ui4Vector({1, 2, 3})}};
            }
            case 3: return Values{};
            case 4: return std::nullopt;
            default:
                return Values{{WPD_EVENT_PARAMETER_EVENT_ID, Value::guid(WPD_EVENT_OBJECT_ADDED)},
                              {WPD_OBJECT_ID, Value::string(L"photo")}};
        }
    }

    // The camera's side: storms of events, failing steps, slow and hung reads, pulled cables.
    void chaos() {
        std::mt19937_64 random = soakRandom(options.seed, options.threads);
        std::deque<unsigned> firings;
        std::deque<std::pair<std::chrono::steady_clock::time_point, unsigned>> hangs;
        std::vector<std::pair<std::chrono::steady_clock::time_point, std::wstring>> unplugged;
        while (!stop) {
            Sleep(static_cast<DWORD>(10 + random() % 40));
            const auto now = std::chrono::steady_clock::now();
            const Watchdog::Call watch(dog, options.threads, "the camera's faults", callBound);
            const std::wstring& device = cameraIds[random() % 2];
            // Mostly storms and failing steps; a cable pulled about every second and a half.
            const unsigned dice = random() % 40;
            switch (dice < 12 ? 0 : dice < 24 ? 1 : dice < 30 ? 3 : dice < 36 ? 4 : dice < 39 ? 2 : 5) {
                case 0: {
                    std::vector<fakewpd::EventParameters> storm(10 + random() % 200);
                    for (auto& event : storm) event = randomEvent(random);
                    firings.push_back(fakewpd::startFiring(device, std::move(storm),
                                                           std::chrono::microseconds(random() % 100)));
                    faultsInjected.add("event storm");
                    break;
                }
                case 1:
                    fakewpd::failStep(steps[random() % std::size(steps)], faults[random() % std::size(faults)],
                                      static_cast<unsigned>(random() % 4), static_cast<unsigned>(1 + random() % 3));
                    faultsInjected.add("failed step");
                    break;
                case 2:
                case 3:
                    fakewpd::delayStep(random() % 2 ? "Read" : "SendCommand:ReadData",
                                       std::chrono::microseconds(random() % 3000));
                    faultsInjected.add("delayed reads");
                    break;
                case 4:
                    if (hangs.size() < 2) {
                        const char* hung = random() % 2 ? "Read" : "SendCommand:ReadData";
                        hangs.emplace_back(now + std::chrono::milliseconds(50 + random() % 250),
                                           fakewpd::hangStep(hung, static_cast<unsigned>(random() % 3)));
                        faultsInjected.add("hung read");
                    }
                    break;
                default:
                    if (unplugged.empty() || unplugged.front().second != device) {
                        fakewpd::unplug(device, faults[random() % 4]);
                        unplugged.emplace_back(now + std::chrono::milliseconds(50 + random() % 200), device);
                        faultsInjected.add("unplugged");
                    }
                    break;
            }
            while (firings.size() > 3) {
                fakewpd::finishFiring(firings.front());
                firings.pop_front();
            }
            while (!hangs.empty() && hangs.front().first <= now) {
                fakewpd::releaseHang(hangs.front().second, random() % 2 ? S_OK : fakewpd::deviceIsHung);
                hangs.pop_front();
            }
            std::erase_if(unplugged, [&](const auto& u) {
                if (u.first > now) return false;
                fakewpd::plugIn(u.second);
                return true;
            });
            fakewpd::forgetRecords();
        }
        for (unsigned firing : firings) fakewpd::finishFiring(firing);
        for (const auto& hang : hangs) fakewpd::releaseHang(hang.second);
        for (const auto& u : unplugged) fakewpd::plugIn(u.second);
    }

    void run(std::chrono::seconds length) {
        std::vector<std::thread> threads;
        for (unsigned i = 0; i < options.threads; ++i) threads.emplace_back([this, i] { worker(i); });
        std::thread camera([this] { chaos(); });
        Sleep(static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(length).count()));
        stop = true;
        for (auto& thread : threads) thread.join();
        camera.join();
    }
};

int soak(int argc, char** argv) {
    const SoakOptions options = soakOptions(argc, argv, 30s, 8);
    std::printf("tethering soak: %u threads, %lld s, seed %llu\n", options.threads,
                static_cast<long long>(options.length.count()), static_cast<unsigned long long>(options.seed));
    std::fflush(stdout);
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    TaskMemWatch taskMem;
    fakewpd::reset();
    for (const std::wstring& id : cameraIds) fakewpd::addDevice(soakCamera(id));
    const long objectsBefore = fakewpd::liveObjects();
    const long referencesBefore = fakewpd::liveReferences();

    Soak soak(options);
    const ProcessFootprint start = processFootprint();
    // The warm-up: the library's one-time state, the heap's and Wine's own grown to their run.
    const auto warmUp = std::max<std::chrono::seconds>(std::chrono::seconds(3), options.length / 6);
    soak.run(warmUp);
    {
        FakeJvm jvm;
        soak.pool.closeAll(wpd(), jvm.env());
    }
    const ProcessFootprint warm = processFootprint();
    soak.stop = false;
    soak.run(options.length - std::min(options.length, warmUp));
    {
        FakeJvm jvm;
        soak.pool.closeAll(wpd(), jvm.env());
    }
    fakewpd::reset();  // the records hold references to what the library sent
    const ProcessFootprint end = processFootprint();

    std::printf("calls: %llu (%s)\n", static_cast<unsigned long long>(soak.calls.total()), soak.calls.text().c_str());
    std::printf("faults injected: %llu (%s)\n", static_cast<unsigned long long>(soak.faultsInjected.total()),
                soak.faultsInjected.text().c_str());

    if (fakewpd::liveObjects() != objectsBefore)
        soakFailed(options.seed, std::to_string(fakewpd::liveObjects() - objectsBefore) + " objects of the fake alive");
    if (fakewpd::liveReferences() != referencesBefore)
        soakFailed(options.seed,
                   std::to_string(fakewpd::liveReferences() - referencesBefore) + " references to the fake held");
    if (fakewpd::advisedSinks() != 0) soakFailed(options.seed, "sinks still advised");
    if (fakewpd::openConnections() != 0)
        soakFailed(options.seed, std::to_string(fakewpd::openConnections()) + " sessions live on");
    if (fakewpd::liveTaskMemBlocks() != 0)
        soakFailed(options.seed, std::to_string(fakewpd::liveTaskMemBlocks()) + " task-memory blocks not freed");
    checkFootprint(options.seed, {start, warm, soak.dog.peakPrivateBytes(), end}, privateBytesSlack, handleSlack);
    std::printf("soak held (seed %llu)\n", static_cast<unsigned long long>(options.seed));
    return 0;
}

}  // namespace

}  // namespace tavimero::testing

int main(int argc, char** argv) { return tavimero::testing::soak(argc, argv); }
