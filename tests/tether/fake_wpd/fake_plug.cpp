// A camera that goes away and one that hangs: the plug state of each device, the links of
// connections (and of what they handed out) to the plug-in they were opened on, and the
// actions, delays and hangs that a step meets before it answers.
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "fake_com.h"

namespace tavimero::fakewpd {

namespace {

struct Plug {
    unsigned plugging = 0;  // raised by each unplug: connections of an earlier plug-in stay lost
    bool present = true;
    HRESULT loss = S_OK;
};

struct StepAction {
    unsigned after;
    std::function<void()> action;
};

struct Hang {
    std::mutex mutex;
    std::condition_variable changed;
    unsigned held = 0;  // calls waiting in it now
    bool released = false;
    HRESULT result = S_OK;
    bool heedsCancel = true;  // a cancel of the held call's connection lets it go
};

struct HangRule {
    unsigned after;
    std::shared_ptr<Hang> hang;
};

struct Faults {
    std::mutex mutex;
    std::condition_variable heldChanged;  // a link's count of held calls fell
    std::map<std::wstring, Plug> plugs;
    std::multimap<std::string, StepAction> actions;
    std::map<std::string, HangRule> hangRules;
    std::map<unsigned, std::shared_ptr<Hang>> hangs;
    std::map<std::wstring, std::shared_ptr<Hang>> wedges;  // by device: every step of its connections
    unsigned nextHang = 1;
    std::map<std::string, std::chrono::microseconds> delays;
};

Faults& faults() {
    static Faults* const instance = new Faults();  // as long as the process: late calls still find it
    return *instance;
}

// `cancels` is the link's count of cancels when the call began.
HRESULT holdIn(Hang& hang, Link* link, unsigned cancels) {
    if (link != nullptr) ++link->held;
    HRESULT answer = S_OK;
    {
        std::unique_lock lock(hang.mutex);
        ++hang.held;
        hang.changed.notify_all();
        const auto cancelled = [&] { return hang.heedsCancel && link != nullptr && link->cancels.load() != cancels; };
        hang.changed.wait(lock, [&] { return hang.released || cancelled(); });
        --hang.held;
        answer = hang.released ? hang.result : HRESULT_FROM_WIN32(ERROR_CANCELLED);
    }
    if (link != nullptr) {
        Faults& f = faults();
        {
            const std::lock_guard lock(f.mutex);
            --link->held;
        }
        f.heldChanged.notify_all();
    }
    return answer;
}

void release(Hang& hang, HRESULT result) {
    {
        const std::lock_guard lock(hang.mutex);
        if (hang.released) return;
        hang.released = true;
        hang.result = result;
    }
    hang.changed.notify_all();
}

}  // namespace

std::shared_ptr<Link> linkTo(const std::wstring& deviceId) {
    Faults& f = faults();
    const std::lock_guard lock(f.mutex);
    auto link = std::make_shared<Link>();
    link->deviceId = deviceId;
    link->plugging = f.plugs[deviceId].plugging;
    return link;
}

void waitBehindHeldCalls(const Link& link) {
    Faults& f = faults();
    std::unique_lock lock(f.mutex);
    f.heldChanged.wait(lock, [&] { return link.held.load() == 0; });
}

HRESULT linkResult(const Link& link) {
    {
        Faults& f = faults();
        const std::lock_guard lock(f.mutex);
        const auto found = f.plugs.find(link.deviceId);
        if (found != f.plugs.end() && (found->second.plugging != link.plugging || !found->second.present))
            return found->second.loss;
    }
    // Closing a connection makes everything hosted on it cease to function.
    return link.open ? S_OK : notOpen;
}

bool pluggedIn(const std::wstring& deviceId) {
    Faults& f = faults();
    const std::lock_guard lock(f.mutex);
    const auto found = f.plugs.find(deviceId);
    return found == f.plugs.end() || found->second.present;
}

HRESULT stepFaults(const std::string& step, Link* link) {
    std::vector<std::function<void()>> due;
    std::shared_ptr<Hang> hang;
    std::chrono::microseconds delay{};
    {
        Faults& f = faults();
        const std::lock_guard lock(f.mutex);
        const auto [first, last] = f.actions.equal_range(step);
        for (auto it = first; it != last;) {
            if (it->second.after > 0) {
                --it->second.after;
                ++it;
            } else {
                due.push_back(std::move(it->second.action));
                it = f.actions.erase(it);
            }
        }
        if (const auto rule = f.hangRules.find(step); rule != f.hangRules.end()) {
            if (rule->second.after > 0) {
                --rule->second.after;
            } else {
                hang = rule->second.hang;
                f.hangRules.erase(rule);
            }
        }
        if (const auto found = f.delays.find(step); found != f.delays.end()) delay = found->second;
        if (link != nullptr && !hang)
            if (const auto wedged = f.wedges.find(link->deviceId); wedged != f.wedges.end()) hang = wedged->second;
    }
    // Outside the lock: an action may unplug a device and fire its removal, a hang may last.
    // The step is pending on its connection from after its actions on: a Cancel that an action
    // makes (a close arriving just before the operation reaches the driver) does not reach it.
    for (const auto& action : due) action();
    const unsigned cancels = link != nullptr ? link->cancels.load() : 0;
    if (delay.count() > 0) std::this_thread::sleep_for(delay);
    return hang ? holdIn(*hang, link, cancels) : S_OK;
}

void cancelPending(Link& link) {
    ++link.cancels;
    std::vector<std::shared_ptr<Hang>> hangs;
    {
        Faults& f = faults();
        const std::lock_guard lock(f.mutex);
        for (auto& [id, hang] : f.hangs) hangs.push_back(hang);
    }
    for (const auto& hang : hangs) {
        // Under the hang's lock, so that a call about to wait sees the new count or the wake-up.
        { const std::lock_guard lock(hang->mutex); }
        hang->changed.notify_all();
    }
}

void resetFaults() {
    std::vector<std::shared_ptr<Hang>> held;
    {
        Faults& f = faults();
        const std::lock_guard lock(f.mutex);
        f.plugs.clear();
        f.actions.clear();
        f.hangRules.clear();
        f.delays.clear();
        for (auto& [id, hang] : f.hangs) held.push_back(hang);
        f.hangs.clear();
        f.wedges.clear();
    }
    for (const auto& hang : held) release(*hang, E_ABORT);  // no call stays held by a forgotten hang
}

void unplug(const std::wstring& deviceId, HRESULT loss) {
    // The removal event first, as WPD sends it while the driver unloads; then every step fails.
    finishFiring(startFiring(deviceId, {Values{{WPD_EVENT_PARAMETER_EVENT_ID, Value::guid(WPD_EVENT_DEVICE_REMOVED)}}}));
    Faults& f = faults();
    const std::lock_guard lock(f.mutex);
    Plug& plug = f.plugs[deviceId];
    ++plug.plugging;
    plug.present = false;
    plug.loss = loss;
}

void plugIn(const std::wstring& deviceId) {
    Faults& f = faults();
    const std::lock_guard lock(f.mutex);
    f.plugs[deviceId].present = true;
}

void atStep(const std::string& step, unsigned after, std::function<void()> action) {
    Faults& f = faults();
    const std::lock_guard lock(f.mutex);
    f.actions.emplace(step, StepAction{after, std::move(action)});
}

unsigned hangStep(const std::string& step, unsigned after, bool heedsCancel) {
    Faults& f = faults();
    const std::lock_guard lock(f.mutex);
    const unsigned id = f.nextHang++;
    auto hang = std::make_shared<Hang>();
    hang->heedsCancel = heedsCancel;
    f.hangs[id] = hang;
    f.hangRules[step] = HangRule{after, std::move(hang)};
    return id;
}

unsigned wedge(const std::wstring& deviceId) {
    Faults& f = faults();
    const std::lock_guard lock(f.mutex);
    const unsigned id = f.nextHang++;
    auto hang = std::make_shared<Hang>();
    f.hangs[id] = hang;
    f.wedges[deviceId] = std::move(hang);
    return id;
}

bool waitUntilHung(unsigned id, std::chrono::milliseconds timeout) {
    std::shared_ptr<Hang> hang;
    {
        Faults& f = faults();
        const std::lock_guard lock(f.mutex);
        const auto found = f.hangs.find(id);
        if (found == f.hangs.end()) return false;
        hang = found->second;
    }
    std::unique_lock lock(hang->mutex);
    return hang->changed.wait_for(lock, timeout, [&] { return hang->held > 0; });
}

void releaseHang(unsigned id, HRESULT result) {
    std::shared_ptr<Hang> hang;
    {
        Faults& f = faults();
        const std::lock_guard lock(f.mutex);
        const auto found = f.hangs.find(id);
        if (found == f.hangs.end()) return;
        hang = found->second;
        f.hangs.erase(found);
        // A hang that no call has reached yet is forgotten too, and a wedged device is well again.
        for (auto it = f.hangRules.begin(); it != f.hangRules.end();)
            it = it->second.hang == hang ? f.hangRules.erase(it) : std::next(it);
        for (auto it = f.wedges.begin(); it != f.wedges.end();)
            it = it->second == hang ? f.wedges.erase(it) : std::next(it);
    }
    release(*hang, result);
}

void delayStep(const std::string& step, std::chrono::microseconds delay) {
    Faults& f = faults();
    const std::lock_guard lock(f.mutex);
    if (delay.count() > 0)
        f.delays[step] = delay;
    else
        f.delays.erase(step);
}

}  // namespace tavimero::fakewpd
