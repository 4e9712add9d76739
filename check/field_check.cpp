// tavimero-check.exe: the field check of a Windows machine. It prints what the machine and
// its files are, loads tavimeroraw.dll from its own folder, as the JVM loads it, and runs
// every export against the machine's own WPD, WIC, Media Foundation, DWM and power requests
// through a JNI environment of its own, printing one line a step (step_report.h). The camera
// part waits for the user to press the shutter; the tethering steps run once more from a
// thread in a single-threaded apartment that pumps no messages, last, since a call that
// hangs there ends the check.
#include <windows.h>
#include <objbase.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "bitmap_file.h"
#include "check_jvm.h"
#include "check_options.h"
#include "check_threads.h"
#include "device_choice.h"
#include "library_exports.h"
#include "machine_facts.h"
#include "mtp_dataset.h"
#include "step_report.h"
#include "thread_call.h"

namespace tavimero::check {

namespace {

using Clock = std::chrono::steady_clock;

std::u16string u16(std::wstring_view text) { return std::u16string(text.begin(), text.end()); }
std::wstring wide(std::u16string_view text) { return std::wstring(text.begin(), text.end()); }

std::string hex(std::uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, static_cast<unsigned>(value));
    return text;
}

std::string seconds(Clock::duration elapsed) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", std::chrono::duration<double>(elapsed).count());
    return text;
}

// "error <n>: <the system's text>", for a failed Win32 call.
std::string systemError(DWORD error) {
    wchar_t* message = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
        reinterpret_cast<wchar_t*>(&message), 0, nullptr);
    std::u16string text = length == 0 ? u"" : u16(std::wstring_view(message, length));
    LocalFree(message);
    while (!text.empty() && (text.back() == u'\n' || text.back() == u'\r' || text.back() == u' ')) text.pop_back();
    return "error " + std::to_string(error) + (text.empty() ? "" : ": " + shown(text));
}

// Paths are plain wide strings: std::filesystem would bring the C++ locales into the program
// for no more than this.
std::wstring joined(const std::wstring& folder, std::wstring_view name) {
    const bool separated = !folder.empty() && (folder.back() == L'\\' || folder.back() == L'/');
    return folder + (separated || folder.empty() ? L"" : L"\\") + std::wstring(name);
}

std::wstring lastComponent(const std::wstring& path) {
    const std::size_t slash = path.find_last_of(L"\\/:");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

std::wstring programFolder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        if (length < path.size()) {
            path.resize(length);
            return path.substr(0, path.find_last_of(L'\\'));
        }
        path.resize(path.size() * 2);
    }
}

// The full path of a folder, made with the folders above it where they are missing; empty
// when that cannot be done.
std::wstring madeFolder(const std::wstring& folder) {
    const DWORD size = GetFullPathNameW(folder.c_str(), 0, nullptr, nullptr);
    if (size == 0) return {};
    std::wstring full(size, L'\0');
    full.resize(GetFullPathNameW(folder.c_str(), size, full.data(), nullptr));
    for (std::size_t at = full.find_first_of(L"\\/", 3); at != std::wstring::npos; at = full.find_first_of(L"\\/", at + 1))
        CreateDirectoryW(full.substr(0, at).c_str(), nullptr);  // the ones there already refuse
    CreateDirectoryW(full.c_str(), nullptr);
    const DWORD attributes = GetFileAttributesW(full.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return {};
    return full;
}

std::string utf8(const std::wstring& path) { return check::utf8(u16(path)); }

// The whole file; none, with `error` set, when it cannot be read.
std::optional<std::vector<std::uint8_t>> readFile(const std::wstring& file, std::string& error) {
    const HANDLE in = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (in == INVALID_HANDLE_VALUE) {
        error = "cannot read " + utf8(file) + ": " + systemError(GetLastError());
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[1 << 16];
    DWORD got = 0;
    BOOL read = FALSE;
    while ((read = ReadFile(in, chunk, sizeof chunk, &got, nullptr)) && got > 0) bytes.insert(bytes.end(), chunk, chunk + got);
    const DWORD failure = read ? ERROR_SUCCESS : GetLastError();
    CloseHandle(in);
    if (failure != ERROR_SUCCESS) {
        error = "cannot read " + utf8(file) + ": " + systemError(failure);
        return std::nullopt;
    }
    return bytes;
}

// "0xC189 x3, 0xC181": each code once, in the order first seen, with its count.
std::string tally(const std::vector<std::uint32_t>& events) {
    std::vector<std::pair<std::uint32_t, int>> counts;
    for (const std::uint32_t event : events) {
        const auto found = std::find_if(counts.begin(), counts.end(), [&](const auto& seen) { return seen.first == event; });
        if (found == counts.end()) counts.emplace_back(event, 1);
        else ++found->second;
    }
    std::string text;
    for (const auto& [event, count] : counts)
        text += (text.empty() ? "" : ", ") + hex(event, 4) + (count == 1 ? "" : " x" + std::to_string(count));
    return text;
}

// Empty when the bytes are the download's, else where the two differ.
std::string comparedWith(const std::vector<std::uint8_t>& bytes, const std::vector<std::uint8_t>& download) {
    if (bytes == download) return {};
    const auto [mine, theirs] = std::mismatch(bytes.begin(), bytes.end(), download.begin(), download.end());
    return std::to_string(bytes.size()) + " bytes where download gave " + std::to_string(download.size()) +
           ", the first difference at byte " + std::to_string(mine - bytes.begin());
}

// Ends the check at once, the tally printed: a call that never came back still holds the
// check's state on its thread, so nothing after it may run. The process is terminated, not
// exited: the DLLs' detach, which ExitProcess runs, could wait for what the stuck call holds.
[[noreturn]] void endWithStuckCall(StepReport& report, const std::string& step, const std::string& what) {
    report.failed(step, what);
    report.note("The check ends here: the call never came back.");
    const int status = report.finish();
    std::fflush(stdout);
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
    std::abort();  // not reached
}

// Empty on success, else what went wrong.
std::string writeFile(const std::wstring& file, std::span<const std::uint8_t> bytes) {
    const HANDLE out = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) return "cannot write " + utf8(file) + ": " + systemError(GetLastError());
    DWORD error = ERROR_SUCCESS;
    for (std::size_t at = 0; at < bytes.size() && error == ERROR_SUCCESS;) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - at, 1u << 30));
        DWORD written = 0;
        if (!WriteFile(out, bytes.data() + at, chunk, &written, nullptr)) error = GetLastError();
        at += written;
    }
    if (!CloseHandle(out) && error == ERROR_SUCCESS) error = GetLastError();
    if (error != ERROR_SUCCESS) return "cannot write " + utf8(file) + ": " + systemError(error);
    return {};
}

class FieldCheck {
public:
    FieldCheck(const CheckOptions& options, StepReport& report) : options_(options), report_(report) {}

    int run() {
        environment();
        if (!load()) return report_.finish();
        if (!prepareOutFolder()) return report_.finish();
        tether();
        rawFile();
        pictureFile(u"wicDecode", options_.image, x_.wicDecode, L".preview.bmp");
        pictureFile(u"videoFrame", options_.video, x_.videoFrame, L".frame.bmp");
        darkTitleBar();
        pickFolder();
        keepAwake();
        if (!chosen_.empty()) apartmentPass();
        return report_.finish();
    }

private:
    // The DLL beside the program, as a build tree has it; else where the package puts it,
    // bin\ beside the program's tools\ folder.
    static std::wstring libraryPath() {
        const std::wstring folder = programFolder();
        const std::wstring beside = joined(folder, L"tavimeroraw.dll");
        if (GetFileAttributesW(beside.c_str()) != INVALID_FILE_ATTRIBUTES) return beside;
        const std::size_t up = folder.find_last_of(L'\\');
        if (up == std::wstring::npos) return beside;
        const std::wstring packaged = joined(folder.substr(0, up), L"bin\\tavimeroraw.dll");
        return GetFileAttributesW(packaged.c_str()) != INVALID_FILE_ATTRIBUTES ? packaged : beside;
    }

    // The machine, and the two files that the check is made of: what a report from the field
    // must carry to be held against a build.
    void environment() {
        report_.ok("windows", windowsVersion());
        const std::wstring folder = programFolder();
        fileFacts("tavimero-check.exe", joined(folder, L"tavimero-check.exe"));
        fileFacts("tavimeroraw.dll", libraryPath());
    }

    void fileFacts(const char* step, const std::wstring& path) {
        std::string error;
        const auto digest = fileSha256(path, error);
        if (!digest) {
            report_.failed(step, utf8(path) + ": " + error);
            return;
        }
        const auto mark = markOfTheWeb(path);
        report_.ok(step, "version " + fileVersion(path).value_or("none") + " (" + productVersion(path).value_or("no build") + "), SHA-256 " + *digest + ", " +
                             (mark ? "Mark of the Web: " + *mark : "no Mark of the Web"));
    }

    bool load() {
        const std::wstring dll = libraryPath();
        // As the JVM's System.loadLibrary does: LoadLibrary with the full path.
        library_ = LoadLibraryW(dll.c_str());
        if (library_ == nullptr) {
            report_.failed("load tavimeroraw.dll", utf8(dll) + ": " + systemError(GetLastError()));
            return false;
        }
        report_.ok("load tavimeroraw.dll", utf8(dll) + ", version " + productVersion(dll).value_or("unknown"));
        std::vector<std::string> missing;
        x_ = lookUpExports(library_, missing);
        if (!missing.empty()) {
            std::string names;
            for (const std::string& name : missing) names += (names.empty() ? "" : ", ") + name;
            report_.failed("exports", "missing " + names);
            return false;
        }
        report_.ok("exports", "all 18 found");
        return true;
    }

    bool prepareOutFolder() {
        out_ = madeFolder(wide(options_.outFolder));
        if (out_.empty()) {
            report_.failed("output folder", "cannot make " + shown(options_.outFolder));
            return false;
        }
        return true;
    }

    // Reports the step failed when the environment noticed trouble; true when it did.
    bool failedInJni(const std::string& step, const std::string& trouble) {
        if (trouble.empty()) return false;
        report_.failed(step, trouble);
        return true;
    }
    // For a call made on the check's main thread.
    bool failedInJni(const std::string& step) { return failedInJni(step, jniTrouble(jvm_.takeMisuse(), jvm_.takeException())); }

    // A tethering call on a thread of its own, with the exception it left and Wpd.lastError
    // asked for on that thread right after it. The text belongs to its thread and is never
    // cleared, so on a fresh thread it is this call's failure alone.
    // Without a start of its own, the call has a fresh thread and --call-timeout to come back
    // in: a camera that hangs ends the check with the step's line rather than holding it.
    template <typename Call>
    auto tetherCall(const std::string& step, Call call, const ThreadStart& start = {}) {
        return callOnThread(jvm_, x_.lastError, std::move(call),
                            start ? start : [&](const std::function<void()>& work) { onWatchedThread(step, work); });
    }

    // The work on a fresh thread that must end within --call-timeout. It is waited for to
    // its very end, its DLLs' thread detach included, as a join does: a thread still ending
    // beside the next call's start can deadlock the two in COM's and the loader's locks.
    void onWatchedThread(const std::string& step, const std::function<void()>& work) {
        auto* handed = new std::function<void()>(work);
        const HANDLE thread = CreateThread(
            nullptr, 0,
            [](void* parameter) -> DWORD {
                const std::unique_ptr<std::function<void()>> own(static_cast<std::function<void()>*>(parameter));
                (*own)();
                return 0;
            },
            handed, 0, nullptr);
        if (thread == nullptr) {
            delete handed;
            work();  // no thread to be had: unwatched
            return;
        }
        const DWORD limit = static_cast<DWORD>(options_.callTimeoutSeconds) * 1000;
        if (WaitForSingleObject(thread, limit) != WAIT_OBJECT_0)
            endWithStuckCall(report_, step, "no return within " + std::to_string(options_.callTimeoutSeconds) +
                                                " s (--call-timeout): the camera or its driver hangs");
        CloseHandle(thread);
    }

    // A RawDecoder or WindowsNative call: they keep no error text.
    template <typename Call>
    auto plainCall(Call call, const ThreadStart& start = onFreshThread) {
        return callOnThread(jvm_, nullptr, std::move(call), start);
    }

    static std::string failureText(const std::string& error, const char* withoutText) {
        return error.empty() ? withoutText : error;
    }

    JNIEnv* env() { return jvm_.env(); }

    // The step names of the pass from the single-threaded apartment carry its mark.
    std::string named(const std::string& step) const { return prefix_ + step; }

    // Wpd.deviceIds; none after the step's failure.
    std::optional<std::vector<std::u16string>> listDevices(const ThreadStart& start = {}) {
        const std::string step = named("deviceIds");
        const auto call = tetherCall(step, [&] { return x_.deviceIds(env(), nullptr); }, start);
        if (failedInJni(step, call.trouble)) return std::nullopt;
        const auto elements = jvm_.elements(call.result);
        if (!elements) {
            report_.failed(step, failureText(call.error, "null without an error text"));
            return std::nullopt;
        }
        std::vector<std::u16string> devices;
        for (const jobject id : *elements)
            if (const auto text = jvm_.text(id)) devices.push_back(*text);
        report_.ok(step, std::to_string(devices.size()) + (devices.size() == 1 ? " device" : " devices"));
        return devices;
    }

    void tether() {
        const auto devices = listDevices();
        if (!devices) return;
        std::vector<std::optional<std::u16string>> descriptions;
        for (std::size_t i = 0; i < devices->size(); ++i) {
            const std::string step = "describe " + std::to_string(i + 1);
            const jstring id = jvm_.string((*devices)[i]);
            const auto call = tetherCall(step, [&] { return x_.describe(env(), nullptr, id); });
            descriptions.push_back(jvm_.text(call.result));
            if (failedInJni(step, call.trouble)) continue;
            if (const auto& text = descriptions.back())
                report_.ok(step, deviceKind(*text) + ": " + describedDevice(*text) + ", id " + shown((*devices)[i]));
            else
                report_.failed(step, failureText(call.error, "null without an error text") + ", id " + shown((*devices)[i]));
        }
        if (options_.noCamera) {
            report_.skipped("open", "--no-camera");
            return;
        }
        const auto [device, why] = chosenDevice(*devices, descriptions);
        if (device.empty()) {
            report_.failed("open", devices->empty() ? "no device: connect the camera over USB, switch it on and set it to "
                                                      "PC (MTP/PTP) mode"
                                                    : "no device " + shown(options_.device) + " in the listing");
            return;
        }
        session(device, why);
    }

    // The device, and why it is the one.
    std::pair<std::u16string, std::string> chosenDevice(const std::vector<std::u16string>& devices,
                                                        const std::vector<std::optional<std::u16string>>& descriptions) const {
        if (options_.device.empty()) {
            if (devices.empty()) return {};
            const auto found = chosenCamera(descriptions);
            if (!found) return {devices.front(), "device 1: none says camera, MTP or PTP"};
            const bool camera = deviceKind(*descriptions[*found]) == "camera";
            return {devices[*found], "device " + std::to_string(*found + 1) +
                                         (camera ? ", the first camera" : ", the first MTP or PTP device")};
        }
        const bool number = options_.device.size() <= 9 &&
                            options_.device.find_first_not_of(u"0123456789") == std::u16string::npos;
        if (number) {
            const unsigned long index = std::stoul(std::string(options_.device.begin(), options_.device.end()));
            if (index >= 1 && index <= devices.size()) return {devices[index - 1], "device " + std::to_string(index) + ", named"};
            return {};
        }
        return {options_.device, "named"};  // an identifier, listed or not: open tells
    }

    // Wpd.open; 0 after the step's failure.
    jlong openSession(const std::string& step, const std::u16string& device, const std::string& why,
                      const ThreadStart& start = {}) {
        const jstring id = jvm_.string(device);
        const auto call = tetherCall(step, [&] { return x_.open(env(), nullptr, id); }, start);
        if (failedInJni(step, call.trouble)) return 0;
        if (call.result == 0) {
            report_.failed(step, failureText(call.error, "0 without an error text"));
            return 0;
        }
        report_.ok(step, (why.empty() ? "" : why + ", ") + shown(device));
        return call.result;
    }

    void closeSession(const std::string& step, jlong handle, const ThreadStart& start = {}) {
        const auto call = tetherCall(
            step,
            [&] {
                x_.close(env(), nullptr, handle);
                return true;
            },
            start);
        if (!failedInJni(step, call.trouble)) report_.ok(step);
    }

    void session(const std::u16string& device, const std::string& why) {
        const jlong handle = openSession("open", device, why);
        if (handle == 0) return;
        chosen_ = device;

        const jboolean subscribed = x_.hasEvents(env(), nullptr, handle);
        const bool jniFailed = failedInJni("hasEvents");
        const bool events = !jniFailed && subscribed;
        if (events) report_.ok("hasEvents", "the camera's events are subscribed");
        else if (!jniFailed) report_.failed("hasEvents", "false: the camera refused the event subscription, no capture will be seen");
        deviceInfo(handle);
        startVendorPath(handle);
        std::optional<std::u16string> object;
        if (!events) report_.skipped("shutter", "no events to wait for");
        else object = waitForShutter(handle);
        if (object) listen(handle);  // the maker's path goes on meanwhile
        finishVendorPath();
        if (object) {
            capture(handle, *object);
            if (options_.cancel) cancel(device, *object);
            if (options_.concurrent) concurrent(handle, *object);
        }
        closeSession("close", handle);
    }

    // MTP GetDeviceInfo (0x1001), which every MTP and PTP camera answers, with its data phase.
    void deviceInfo(jlong handle, const ThreadStart& start = {}) {
        const std::string step = named("command GetDeviceInfo");
        const auto reply = mtpCommand(step, handle, 0x1001, {}, true, start);
        if (!reply) return;
        if (reply->response != 0x2001) {
            report_.failed(step, "response " + hex(reply->response, 4) + ", " + std::to_string(reply->data.size()) +
                                     " bytes of data (0x2001 is OK)");
            return;
        }
        const auto info = parseDeviceInfo(reply->data);
        if (!info) {
            report_.failed(step, "response 0x2001, but the " + std::to_string(reply->data.size()) +
                                     " bytes of data are no DeviceInfo dataset");
            return;
        }
        report_.ok(step, "response 0x2001, maker \"" + shown(info->manufacturer) + "\", model \"" + shown(info->model) +
                             "\", firmware \"" + shown(info->deviceVersion) + "\", serial \"" + shown(info->serialNumber) +
                             "\"");
        if (!prefix_.empty()) return;  // the lists once are enough
        report_.note("operations: " + codeList(info->operations));
        report_.note("events: " + codeList(info->events));
        std::string paths;
        for (const std::string& path : vendorCapturePaths(*info)) paths += (paths.empty() ? "" : ", ") + path;
        report_.note("vendor capture paths: " + (paths.empty() ? std::string("none") : paths) +
                     (paths.empty() ? "" : " (try --vendor with each)"));
    }

    // Wpd.command and its reply taken apart; none after the step's failure.
    std::optional<CommandReply> mtpCommand(const std::string& step, jlong handle, jint operation,
                                           std::vector<jint> parameters, bool dataIn,
                                           const ThreadStart& start = {}) {
        const jintArray array = jvm_.intArray(parameters);
        const auto call = tetherCall(
            step, [&] { return x_.command(env(), nullptr, handle, operation, array, dataIn ? JNI_TRUE : JNI_FALSE, nullptr); },
            start);
        jvm_.forget(array);
        if (failedInJni(step, call.trouble)) return std::nullopt;
        const auto bytes = jvm_.bytes(call.result);
        jvm_.forget(call.result);
        if (!bytes) {
            report_.failed(step, failureText(call.error, "null without an error text"));
            return std::nullopt;
        }
        auto reply = parseReply(*bytes);
        if (!reply) report_.failed(step, "a reply of " + std::to_string(bytes->size()) + " bytes is too short");
        return reply;
    }

    // The maker's capture-event path: set up before the shutter, polled while waiting.
    struct VendorPoll {
        jint operation = 0;
        std::vector<std::uint32_t> (*events)(std::span<const std::uint8_t>) = nullptr;
        int polls = 0;
        std::vector<std::uint32_t> seen;
        std::string failure;
    };

    void startVendorPath(jlong handle) {
        if (options_.vendor.empty()) return;
        const std::string& maker = options_.vendor;
        const auto setUp = [&](const char* name, jint operation, std::vector<jint> parameters, bool dataIn) {
            const std::string step = "vendor " + maker + " " + name;
            const auto reply = mtpCommand(step, handle, operation, std::move(parameters), dataIn);
            if (!reply) return false;
            const std::string detail = "response " + hex(reply->response, 4);
            if (reply->response == 0x2001) report_.ok(step, detail);
            else report_.failed(step, detail + " (0x2001 is OK): the camera does not take this path");
            return reply->response == 0x2001;
        };
        if (maker == "canon") {
            if (setUp("SetRemoteMode", 0x9114, {1}, false) && setUp("SetEventMode", 0x9115, {1}, false))
                poll_ = VendorPoll{0x9116, eosEvents, 0, {}, {}};
        } else if (maker == "nikon") {
            poll_ = VendorPoll{0x90C7, nikonEvents, 0, {}, {}};
        } else if (setUp("SDIOConnect 1", 0x9201, {1, 0, 0}, false) && setUp("SDIOConnect 2", 0x9201, {2, 0, 0}, false) &&
                   setUp("GetExtDeviceInfo", 0x9202, {0xC8}, true) && setUp("SDIOConnect 3", 0x9201, {3, 0, 0}, false)) {
            sonyEvents_ = 0;  // its captures come as vendor events 0xC201 through nextEvent
        }
        pollHandle_ = handle;
    }

    void pollVendor() {
        if (!poll_ || !poll_->failure.empty()) return;
        const auto call = tetherCall("vendor " + options_.vendor + " GetEvent", [&] {
            const jintArray none = jvm_.intArray({});
            return x_.command(env(), nullptr, pollHandle_, poll_->operation, none, JNI_TRUE, nullptr);
        });
        ++poll_->polls;
        if (!call.trouble.empty()) {
            poll_->failure = call.trouble;
            return;
        }
        const auto bytes = jvm_.bytes(call.result);
        jvm_.forget(call.result);
        const auto reply = bytes ? parseReply(*bytes) : std::nullopt;
        if (!reply) {
            poll_->failure = "poll " + std::to_string(poll_->polls) + ": " + failureText(call.error, "no reply");
            return;
        }
        if (reply->response != 0x2001) {
            poll_->failure = "poll " + std::to_string(poll_->polls) + ": response " + hex(reply->response, 4);
            return;
        }
        const std::vector<std::uint32_t> events = poll_->events(reply->data);
        if (events.empty()) return;
        report_.note("vendor events (poll " + std::to_string(poll_->polls) + "): " + tally(events));
        poll_->seen.insert(poll_->seen.end(), events.begin(), events.end());
    }

    void finishVendorPath() {
        const std::string step = "vendor " + options_.vendor;
        if (poll_) {
            const std::string detail = std::to_string(poll_->polls) + (poll_->polls == 1 ? " poll, " : " polls, ") +
                                       (poll_->seen.empty() ? "no events" : "events " + tally(poll_->seen));
            if (poll_->failure.empty()) report_.ok(step + " GetEvent", detail);
            else report_.failed(step + " GetEvent", poll_->failure + " (" + detail + ")");
        } else if (sonyEvents_) {
            if (*sonyEvents_ > 0)
                report_.ok(step + " events", std::to_string(*sonyEvents_) + (*sonyEvents_ == 1 ? " vendor event" : " vendor events") +
                                                 " 0xC201");
            else report_.failed(step + " events", "no vendor event 0xC201 came");
        }
        poll_.reset();
    }

    // One event text: printed, and what it tells the vendor path.
    void noteEvent(const std::u16string& text) {
        report_.note("event: " + shown(text));
        if (sonyEvents_ && text.starts_with(u"vendor\t49665")) ++*sonyEvents_;
    }

    // Waits for the next event until the deadline, polling the maker's path meanwhile; none
    // at the deadline.
    std::optional<std::u16string> nextEvent(jlong handle, Clock::time_point deadline, const char* step) {
        for (Clock::time_point now = Clock::now(); now < deadline; now = Clock::now()) {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
            if (poll_) left = std::min(left, std::chrono::milliseconds(250));
            const jstring event = x_.nextEvent(env(), nullptr, handle, static_cast<jint>(left.count()));
            if (failedInJni(step)) return std::nullopt;
            if (auto text = jvm_.text(event)) {
                jvm_.forget(event);
                return text;
            }
            pollVendor();
        }
        return std::nullopt;
    }

    std::optional<std::u16string> waitForShutter(jlong handle) {
        report_.note("Press the camera's shutter now (waiting up to " + std::to_string(options_.shutterTimeoutSeconds) +
                     " s).");
        const Clock::time_point start = Clock::now();
        const Clock::time_point deadline = start + std::chrono::seconds(options_.shutterTimeoutSeconds);
        while (const auto text = nextEvent(handle, deadline, "shutter")) {
            if (const auto object = addedObject(*text)) {
                report_.ok("shutter", "added " + shown(*object) + " after " + seconds(Clock::now() - start));
                return object;
            }
            if (*text == u"removed") {
                report_.failed("shutter", "the camera went away (removed)");
                return std::nullopt;
            }
            noteEvent(*text);
        }
        if (Clock::now() >= deadline)
            report_.failed("shutter", "no capture within " + std::to_string(options_.shutterTimeoutSeconds) + " s");
        return std::nullopt;
    }

    // What the camera says after its first capture: a second file (RAW and JPEG), an update
    // of the object, a vendor event.
    void listen(jlong handle) {
        if (options_.listenSeconds == 0) return;
        const Clock::time_point deadline = Clock::now() + std::chrono::seconds(options_.listenSeconds);
        int events = 0;
        while (const auto text = nextEvent(handle, deadline, "listen")) {
            ++events;
            noteEvent(*text);
            if (*text == u"removed") break;
        }
        report_.ok("listen", std::to_string(events) + (events == 1 ? " event" : " events") + " in the " +
                                 std::to_string(options_.listenSeconds) + " s after the capture");
    }

    // Wpd.download; none after the step's failure.
    std::optional<std::vector<std::uint8_t>> download(const std::string& step, jlong handle, const std::u16string& object,
                                                      Clock::duration& took, const ThreadStart& start = {}) {
        const jstring id = jvm_.string(object);
        const Clock::time_point begin = Clock::now();
        const auto call = tetherCall(step, [&] { return x_.download(env(), nullptr, handle, id); }, start);
        took = Clock::now() - begin;
        jvm_.forget(id);
        if (failedInJni(step, call.trouble)) return std::nullopt;
        auto bytes = jvm_.bytes(call.result);
        jvm_.forget(call.result);
        if (!bytes) report_.failed(step, failureText(call.error, "null without an error text"));
        return bytes;
    }

    std::optional<std::u16string> objectName(const std::string& step, jlong handle, const std::u16string& object,
                                             const ThreadStart& start = {}) {
        const jstring id = jvm_.string(object);
        const auto call = tetherCall(step, [&] { return x_.objectName(env(), nullptr, handle, id); }, start);
        if (failedInJni(step, call.trouble)) return std::nullopt;
        auto name = jvm_.text(call.result);
        if (name) report_.ok(step, shown(*name));
        else report_.failed(step, failureText(call.error, "null: the camera gives the object no name"));
        return name;
    }

    void capture(jlong handle, const std::u16string& object) {
        const std::u16string name = objectName("objectName", handle, object).value_or(object);
        Clock::duration took{};
        captureId_ = object;
        auto bytes = download("download", handle, object, took);
        if (!bytes) return;
        const std::wstring saved = joined(out_, wide(safeFileName(name)));
        const std::string detail = std::to_string(bytes->size()) + " bytes in " + seconds(took);
        if (const std::string error = writeFile(saved, *bytes); !error.empty())
            report_.failed("download", detail + ", but " + error);
        else
            report_.ok("download", detail + ", saved as " + utf8(saved));
        captured_ = std::move(*bytes);
        downloaded_ = true;
        getObject(handle, object);
        develop(captured_, saved);
    }

    // The object's MTP handle; none, after the step's SKIPPED line, when it has none.
    std::optional<std::uint32_t> handleFor(const std::string& step, const std::u16string& object) {
        const auto mtpHandle = mtpObjectHandle(object);
        if (!mtpHandle) report_.skipped(step, "the object identifier " + shown(object) + " names no MTP object handle");
        return mtpHandle;
    }

    // The same object through MTP's own GetObject (0x1009): a data phase of known length in
    // the device's chunks, which the application's vendor paths take too.
    void getObject(jlong handle, const std::u16string& object, const std::string& step = "command GetObject") {
        const auto mtpHandle = handleFor(step, object);
        if (!mtpHandle) return;
        const Clock::time_point begin = Clock::now();
        const auto reply = mtpCommand(step, handle, 0x1009, {static_cast<jint>(*mtpHandle)}, true);
        if (!reply) return;
        if (reply->response != 0x2001) {
            report_.failed(step, "response " + hex(reply->response, 4) + " (0x2001 is OK)");
            return;
        }
        if (const std::string difference = comparedWith(reply->data, captured_); !difference.empty())
            report_.failed(step, difference);
        else
            report_.ok(step, std::to_string(reply->data.size()) + " bytes in " + seconds(Clock::now() - begin) +
                                 ", the same as download");
    }

    // Close while a download runs on a second session of the same device: both come back,
    // and the process holds no more handles than before.
    void cancel(const std::u16string& device, const std::u16string& object) {
        const char* step = "cancel";
        const jlong handle = openSession("cancel open", device, "a second session");
        if (handle == 0) return;
        const DWORD handlesBefore = handleCount();
        const jstring id = jvm_.string(object);
        std::mutex mutex;
        std::condition_variable ended;
        bool done = false;
        ThreadCall<jbyteArray> outcome;
        Clock::time_point downloadEnd{};
        std::thread downloader([&] {
            auto result = tetherCall(step, [&] { return x_.download(env(), nullptr, handle, id); });
            const std::lock_guard lock(mutex);
            outcome = std::move(result);
            downloadEnd = Clock::now();
            done = true;
            ended.notify_all();
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // into its first reads
        const Clock::time_point closeStart = Clock::now();
        const auto closed = tetherCall(step, [&] {
            x_.close(env(), nullptr, handle);
            return true;
        });
        const Clock::duration closeTook = Clock::now() - closeStart;
        {
            std::unique_lock lock(mutex);
            if (!ended.wait_for(lock, std::chrono::seconds(10), [&] { return done; }))
                endWithStuckCall(report_, step, "the download did not come back within 10 s of the close");
        }
        downloader.join();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the driver's last releases
        const DWORD handlesAfter = handleCount();
        if (failedInJni(step, closed.trouble + (closed.trouble.empty() || outcome.trouble.empty() ? "" : "; ") + outcome.trouble))
            return;
        const auto bytes = jvm_.bytes(outcome.result);
        jvm_.forget(outcome.result);
        // A small file may be down before the close: then nothing was cancelled.
        const std::string when = downloadEnd < closeStart ? ", the download had ended before it with "
                                                          : ", the download " + seconds(downloadEnd - closeStart) +
                                                                " after the close with ";
        const std::string detail =
            "close came back in " + seconds(closeTook) + when +
            (bytes ? std::to_string(bytes->size()) + " bytes" : "null: " + failureText(outcome.error, "no error text")) +
            "; handles " + std::to_string(handlesBefore) + " before, " + std::to_string(handlesAfter) + " after";
        if (closeTook > std::chrono::seconds(1)) report_.failed(step, "close took too long: " + detail);
        else if (bytes && *bytes != captured_) report_.failed(step, "the download gave other bytes: " + detail);
        else if (handlesAfter > handlesBefore + 16) report_.failed(step, "handles left behind: " + detail);
        else report_.ok(step, detail);
    }

    static DWORD handleCount() {
        DWORD count = 0;
        GetProcessHandleCount(GetCurrentProcess(), &count);
        return count;
    }

    // A download and a GetObject command on one session at once, as the application's
    // import and its vendor paths may overlap.
    void concurrent(jlong handle, const std::u16string& object) {
        const char* step = "concurrent";
        const auto mtpHandle = handleFor(step, object);
        if (!mtpHandle) return;
        const jstring id = jvm_.string(object);
        const std::vector<jint> getObjectParameters = {static_cast<jint>(*mtpHandle)};
        const jintArray parameters = jvm_.intArray(getObjectParameters);
        const Clock::time_point begin = Clock::now();
        ThreadCall<jbyteArray> downloaded;
        std::thread first([&] { downloaded = tetherCall(step, [&] { return x_.download(env(), nullptr, handle, id); }); });
        const auto commanded =
            tetherCall(step, [&] { return x_.command(env(), nullptr, handle, 0x1009, parameters, JNI_TRUE, nullptr); });
        first.join();
        const Clock::duration took = Clock::now() - begin;
        const std::string trouble = downloaded.trouble + (downloaded.trouble.empty() || commanded.trouble.empty() ? "" : "; ") +
                                    commanded.trouble;
        if (failedInJni(step, trouble)) return;
        const auto file = jvm_.bytes(downloaded.result);
        const auto replyBytes = jvm_.bytes(commanded.result);
        const auto reply = replyBytes ? parseReply(*replyBytes) : std::nullopt;
        jvm_.forget(downloaded.result);
        jvm_.forget(commanded.result);
        if (!file) report_.failed(step, "download: " + failureText(downloaded.error, "null without an error text"));
        else if (!reply) report_.failed(step, "GetObject: " + failureText(commanded.error, "no reply"));
        else if (reply->response != 0x2001) report_.failed(step, "GetObject: response " + hex(reply->response, 4));
        else if (const std::string difference = comparedWith(*file, captured_); !difference.empty())
            report_.failed(step, "download: " + difference);
        else if (const std::string difference = comparedWith(reply->data, captured_); !difference.empty())
            report_.failed(step, "GetObject: " + difference);
        else report_.ok(step, "a download and GetObject at once, both " + std::to_string(file->size()) +
                                  " bytes, the same as download, in " + seconds(took));
    }

    // The RAW calls on a file, handed in as the Java side hands its byte array.
    void develop(const std::vector<std::uint8_t>& bytes, const std::wstring& saved) {
        const jbyteArray file = jvm_.byteArray(bytes);
        const auto decoded = plainCall([&] { return x_.decode(env(), nullptr, file, options_.sizeLimit); });
        std::optional<std::vector<jint>> pixels;
        if (!failedInJni("decode", decoded.trouble)) {
            pixels = jvm_.ints(decoded.result);
            if (!pixels) report_.failed("decode", "null: LibRaw cannot develop the file");
            else savePicture("decode", *pixels, saved + L".preview.bmp", Pair::fullSize);
        }
        jvm_.forget(decoded.result);

        const auto jpeg = plainCall([&] { return x_.embeddedJpeg(env(), nullptr, file); });
        if (!failedInJni("embeddedJpeg", jpeg.trouble)) {
            if (const auto bytes = jvm_.bytes(jpeg.result)) {
                const std::wstring jpegFile = saved + L".embedded.jpg";
                const std::string detail = std::to_string(bytes->size()) + " bytes";
                if (const std::string error = writeFile(jpegFile, *bytes); !error.empty())
                    report_.failed("embeddedJpeg", detail + ", but " + error);
                else
                    report_.ok("embeddedJpeg", detail + ", saved as " + utf8(jpegFile));
            } else {
                report_.failed("embeddedJpeg", "null: the file holds no JPEG preview that LibRaw finds");
            }
        }
        jvm_.forget(jpeg.result);

        const auto colour = plainCall([&] { return x_.whiteBalance(env(), nullptr, file); });
        if (!failedInJni("whiteBalance", colour.trouble)) {
            const auto values = jvm_.floats(colour.result);
            if (!values || values->size() != 12) {
                report_.failed("whiteBalance", "null: LibRaw reads no camera colour data");
            } else {
                char text[96];
                std::snprintf(text, sizeof text, "multipliers %.4g %.4g %.4g %.4g", (*values)[0], (*values)[1],
                              (*values)[2], (*values)[3]);
                report_.ok("whiteBalance", text);
            }
        }
        jvm_.forget(colour.result);

        // A Java thread's default stack is 1 MiB: the decode must fit in it. A stack overflow
        // ends the process here, after the lines above.
        const char* small = "decode on a 1 MiB stack";
        const auto again = plainCall([&] { return x_.decode(env(), nullptr, file, options_.sizeLimit); },
                                     [](const std::function<void()>& work) { onThreadWithStack(1 << 20, work); });
        if (!failedInJni(small, again.trouble)) {
            const auto second = jvm_.ints(again.result);
            if (!second) report_.failed(small, "null");
            else if (pixels && *second != *pixels) report_.failed(small, "other pixels than decode");
            else report_.ok(small, pixels ? "the same pixels as decode" : "a picture where decode gave none");
        }
        jvm_.forget(again.result);
        jvm_.forget(file);
        developed_ = true;
    }

    // The RawDecoder steps on a file from the disk, when no capture came.
    void rawFile() {
        if (options_.raw.empty()) return;
        if (developed_) {
            report_.skipped("raw file", "the capture was developed");
            return;
        }
        std::string error;
        const auto bytes = readFile(wide(options_.raw), error);
        if (!bytes) {
            report_.failed("raw file", error);
            return;
        }
        develop(*bytes, joined(out_, lastComponent(wide(options_.raw))));
    }

    // What the pair of entries 2 and 3 holds.
    enum class Pair { fullSize, durationAndRotation };

    // A PixelArray's size and pair, and the picture saved as a BMP.
    void savePicture(const std::string& step, const std::vector<jint>& pixels, const std::wstring& file, Pair pair) {
        const auto bitmap = bitmapFile(pixels);
        if (!bitmap) {
            report_.failed(step, "a malformed PixelArray of " + std::to_string(pixels.size()) + " entries");
            return;
        }
        std::string detail = std::to_string(pixels[0]) + "x" + std::to_string(pixels[1]);
        if (pair == Pair::fullSize)
            detail += " of " + std::to_string(pixels[2]) + "x" + std::to_string(pixels[3]);
        else
            detail += ", " + std::to_string(pixels[2]) + " ms, rotation " + std::to_string(pixels[3]);
        if (const std::string error = writeFile(file, *bitmap); !error.empty())
            report_.failed(step, detail + ", but " + error);
        else
            report_.ok(step, detail + ", saved as " + utf8(file));
    }

    void pictureFile(const std::u16string& call, const std::u16string& path,
                     jintArray(JNICALL* decodeFile)(JNIEnv*, jclass, jstring, jint), const wchar_t* suffix) {
        const std::string step = check::utf8(call);
        if (path.empty()) {
            report_.skipped(step, call == u"wicDecode" ? "name an image with --image" : "name a video with --video");
            return;
        }
        const jstring name = jvm_.string(path);
        const auto decoded = plainCall([&] { return decodeFile(env(), nullptr, name, options_.sizeLimit); });
        if (failedInJni(step, decoded.trouble)) return;
        const auto pixels = jvm_.ints(decoded.result);
        if (!pixels) {
            report_.failed(step, call == u"wicDecode"
                                     ? "null: no WIC decoder on this machine reads " + shown(path)
                                     : "null: Media Foundation on this machine gives no frame of " + shown(path));
            return;
        }
        const std::wstring file = joined(out_, lastComponent(wide(path)) + suffix);
        savePicture(step, *pixels, file, call == u"wicDecode" ? Pair::fullSize : Pair::durationAndRotation);
        jvm_.forget(decoded.result);
    }

    // On a window of the check's own, called from another thread than the window's, as the
    // application calls it from its own thread on the toolkit's window.
    void darkTitleBar() {
        const char* step = "darkTitleBar";
        const WindowThread window(L"tavimero-check: darkTitleBar");
        if (window.window() == nullptr) {
            report_.failed(step, "cannot make a window of its own: " + window.error());
            return;
        }
        const jlong handle = static_cast<jlong>(reinterpret_cast<std::intptr_t>(window.window()));
        const auto call = plainCall([&] {
            x_.darkTitleBar(env(), nullptr, handle);
            return true;
        });
        if (failedInJni(step, call.trouble)) return;
        std::this_thread::sleep_for(std::chrono::seconds(2));  // for someone to look at it
        report_.ok(step, "a window of its own, shown for 2 s: its title bar should have been dark");
    }

    // The folder dialog, owned by a window of another thread, as the application shows it.
    void pickFolder() {
        const char* step = "pickFolder";
        if (!options_.pick) {
            report_.skipped(step, "--pick shows the folder dialog");
            return;
        }
        const WindowThread owner(L"tavimero-check: owner of the folder dialog");
        if (owner.window() == nullptr) {
            report_.failed(step, "cannot make the owner window: " + owner.error());
            return;
        }
        report_.note("Choose a folder in the dialog.");
        const jlong handle = static_cast<jlong>(reinterpret_cast<std::intptr_t>(owner.window()));
        const auto call = plainCall([&] { return x_.pickFolder(env(), nullptr, handle); });
        if (failedInJni(step, call.trouble)) return;
        if (const auto path = jvm_.text(call.result)) report_.ok(step, shown(*path));
        else report_.failed(step, "null: the dialog was cancelled or could not be shown");
    }

    void keepAwake() {
        for (const bool on : {true, false}) {
            const std::string step = on ? "keepAwake on" : "keepAwake off";
            const auto call = plainCall([&] { return x_.keepAwake(env(), nullptr, on ? JNI_TRUE : JNI_FALSE); });
            if (failedInJni(step, call.trouble)) continue;
            if (call.result) report_.ok(step);
            else report_.failed(step, "false: no power request could be made, or the system refused it");
        }
    }

    // The tethering steps once more, each from one thread that lives in a single-threaded
    // apartment and pumps no messages: a JVM thread on which a library joined an STA. The
    // library's calls stay there, and nothing they wait for may need that thread's messages.
    void apartmentPass() {
        StaThread sta;
        prefix_ = "STA ";
        if (FAILED(sta.apartment())) {
            report_.failed("STA", "no thread in a single-threaded apartment: " + hex(static_cast<std::uint32_t>(sta.apartment()), 8));
            return;
        }
        APTTYPE type = APTTYPE_MTA;
        APTTYPEQUALIFIER qualifier = APTTYPEQUALIFIER_NONE;
        HRESULT asked = E_FAIL;
        sta.run([&] { asked = CoGetApartmentType(&type, &qualifier); }, std::chrono::seconds(5));
        if (FAILED(asked) || (type != APTTYPE_STA && type != APTTYPE_MAINSTA)) {
            report_.failed("STA", "the thread is in no single-threaded apartment");
            return;
        }
        report_.ok("STA", "the tethering steps again from a thread in a single-threaded apartment that pumps no messages");
        std::string current;
        const ThreadStart start = [&](const std::function<void()>& work) {
            if (!sta.run(work, std::chrono::seconds(30)))
                endWithStuckCall(report_, current,
                                 "no return within 30 s from a thread in a single-threaded apartment that pumps no messages");
        };
        current = named("deviceIds");
        if (!listDevices(start)) return;
        current = named("open");
        const jlong handle = openSession(current, chosen_, "", start);
        if (handle == 0) return;
        current = named("command GetDeviceInfo");
        deviceInfo(handle, start);
        if (!captureId_.empty()) {
            current = named("objectName");
            objectName(current, handle, captureId_, start);
            current = named("download");
            Clock::duration took{};
            if (const auto bytes = download(current, handle, captureId_, took, start)) {
                const std::string detail = std::to_string(bytes->size()) + " bytes in " + seconds(took);
                if (!downloaded_) report_.ok(current, detail + ", where the first download failed");
                else if (const std::string difference = comparedWith(*bytes, captured_); !difference.empty())
                    report_.failed(current, difference);
                else report_.ok(current, detail + ", the same as download");
            }
        }
        current = named("close");
        closeSession(current, handle, start);
    }

    const CheckOptions& options_;
    StepReport& report_;
    CheckJvm jvm_;
    HMODULE library_ = nullptr;  // kept to the end of the process, as a JVM keeps it
    LibraryExports x_;
    std::wstring out_;  // full path
    std::string prefix_;  // of the step names
    std::u16string chosen_;     // the device opened
    std::u16string captureId_;  // the captured object, once downloaded
    std::vector<std::uint8_t> captured_;  // its bytes
    bool downloaded_ = false;  // and captured_ holds its bytes
    bool developed_ = false;
    std::optional<VendorPoll> poll_;
    std::optional<int> sonyEvents_;
    jlong pollHandle_ = 0;
};

void writeOut(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);  // every line out at once: a hang still shows how far the run came
}

int runCommandLine(int argc, wchar_t** argv) {
    std::vector<std::u16string> arguments;
    for (int i = 1; i < argc; ++i) arguments.push_back(u16(argv[i]));
    const ParsedOptions parsed = parseOptions(arguments);
    if (!parsed.options) {
        std::fprintf(stderr, "tavimero-check: %s\n\n%s", parsed.error.c_str(), usageText);
        return 2;
    }
    if (parsed.options->help) {
        writeOut(usageText);
        return 0;
    }
    StepReport report(writeOut);
    report.note("tavimero-check " TAVIMERO_VERSION);
    return FieldCheck(*parsed.options, report).run();
}

}  // namespace

}  // namespace tavimero::check

int wmain(int argc, wchar_t** argv) {
    // Straight to the console, UTF-8 shows as it is once the console expects it; its own code
    // page comes back at the end, for the shell that the console goes on serving.
    const bool console = GetFileType(GetStdHandle(STD_OUTPUT_HANDLE)) == FILE_TYPE_CHAR;
    const UINT consoleCodePage = console ? GetConsoleOutputCP() : 0;
    if (console) SetConsoleOutputCP(CP_UTF8);
    const int status = tavimero::check::runCommandLine(argc, argv);
    if (consoleCodePage != 0) SetConsoleOutputCP(consoleCodePage);
    return status;
}
