// tavimero-check.exe: the field check of a Windows machine. It loads tavimeroraw.dll from its
// own folder, as the JVM loads it, and runs every export against the machine's own WPD,
// WIC, Media Foundation and power requests through a JNI environment of its own, printing
// one line a step (step_report.h). The camera part waits for the user to press the shutter.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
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
#include "library_exports.h"
#include "step_report.h"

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

// The version string of a binary's version resource ("1.0.0.412+1da8ecd0a1b2", ProductVersion),
// so that the lines name the build of the DLL that was checked; empty when it has none.
std::string productVersion(const std::wstring& file) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
    if (size == 0) return {};
    std::vector<unsigned char> block(size);
    void* value = nullptr;
    UINT length = 0;
    if (!GetFileVersionInfoW(file.c_str(), 0, size, block.data()) ||
        !VerQueryValueW(block.data(), L"\\StringFileInfo\\040904B0\\ProductVersion", &value, &length) || length == 0)
        return {};
    const std::wstring text(static_cast<const wchar_t*>(value), length - 1);
    return std::string(text.begin(), text.end());  // ASCII: digits, letters, dots and a plus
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
        if (!load()) return report_.finish();
        if (!prepareOutFolder()) return report_.finish();
        tether();
        pictureFile(u"wicDecode", options_.image, x_.wicDecode, L".preview.bmp");
        pictureFile(u"videoFrame", options_.video, x_.videoFrame, L".frame.bmp");
        keepAwake();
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

    bool load() {
        const std::wstring dll = libraryPath();
        // As the JVM's System.loadLibrary does: LoadLibrary with the full path.
        library_ = LoadLibraryW(dll.c_str());
        if (library_ == nullptr) {
            report_.failed("load tavimeroraw.dll", utf8(dll) + ": " + systemError(GetLastError()));
            return false;
        }
        const std::string version = productVersion(dll);
        report_.ok("load tavimeroraw.dll", utf8(dll) + ", version " + (version.empty() ? "unknown" : version));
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

    // What the environment noticed during the last export: misuse of JNI or an exception
    // left pending (the JVM's out-of-memory error, say). Empty when all was well.
    std::string jniTrouble() {
        std::string trouble;
        for (const std::string& misuse : jvm_.takeMisuse()) trouble += (trouble.empty() ? "JNI " : "; JNI ") + misuse;
        if (const std::string thrown = jvm_.takeException(); !thrown.empty())
            trouble += (trouble.empty() ? "" : "; ") + thrown + " pending";
        return trouble;
    }

    // Reports the step failed when the environment noticed trouble; true when it did.
    bool failedInJni(const std::string& step) {
        const std::string trouble = jniTrouble();
        if (trouble.empty()) return false;
        report_.failed(step, trouble);
        return true;
    }

    // A tethering call on a thread of its own, with Wpd.lastError read on that thread right
    // after it. The text belongs to its thread and is never cleared, so on a fresh thread it
    // is this call's failure alone, and empty when the call recorded none.
    template <typename Call>
    std::pair<std::invoke_result_t<Call>, std::string> tetherCall(Call call) {
        std::invoke_result_t<Call> result{};
        std::u16string error;
        const auto callThenAsk = [&] {
            result = call();
            error = jvm_.text(x_.lastError(env(), nullptr)).value_or(u"");
        };
        try {
            std::thread(callThenAsk).join();
        } catch (const std::system_error&) {
            callThenAsk();  // no thread to be had: the text may then be an earlier call's
        }
        return {result, shown(error)};
    }

    static std::string failureText(const std::string& error, const char* withoutText) {
        return error.empty() ? withoutText : error;
    }

    JNIEnv* env() { return jvm_.env(); }

    void tether() {
        const auto [ids, error] = tetherCall([&] { return x_.deviceIds(env(), nullptr); });
        if (failedInJni("deviceIds")) return;
        const auto elements = jvm_.elements(ids);
        if (!elements) {
            report_.failed("deviceIds", failureText(error, "null without an error text"));
            return;
        }
        std::vector<std::u16string> devices;
        for (const jobject id : *elements)
            if (const auto text = jvm_.text(id)) devices.push_back(*text);
        report_.ok("deviceIds", std::to_string(devices.size()) + (devices.size() == 1 ? " device" : " devices"));

        for (std::size_t i = 0; i < devices.size(); ++i) {
            const std::string step = "describe " + std::to_string(i + 1);
            const jstring id = jvm_.string(devices[i]);
            const auto [description, describeError] = tetherCall([&] { return x_.describe(env(), nullptr, id); });
            if (failedInJni(step)) continue;
            if (const auto text = jvm_.text(description))
                report_.ok(step, describedDevice(*text) + ", id " + shown(devices[i]));
            else
                report_.failed(step, failureText(describeError, "null without an error text") + ", id " + shown(devices[i]));
        }
        if (options_.noCamera) {
            report_.skipped("open", "--no-camera");
            return;
        }
        const std::u16string device = chosenDevice(devices);
        if (device.empty()) {
            report_.failed("open", devices.empty() ? "no device: connect the camera over USB, switch it on and set it to "
                                                     "PC (MTP/PTP) mode"
                                                   : "no device " + shown(options_.device) + " in the listing");
            return;
        }
        session(device);
    }

    std::u16string chosenDevice(const std::vector<std::u16string>& devices) const {
        if (options_.device.empty()) return devices.empty() ? u"" : devices.front();
        const bool number = options_.device.size() <= 9 &&
                            options_.device.find_first_not_of(u"0123456789") == std::u16string::npos;
        if (number) {
            const unsigned long index = std::stoul(std::string(options_.device.begin(), options_.device.end()));
            return index >= 1 && index <= devices.size() ? devices[index - 1] : u"";
        }
        return options_.device;  // an identifier, listed or not: open tells
    }

    void session(const std::u16string& device) {
        const jstring id = jvm_.string(device);
        const auto [handle, error] = tetherCall([&] { return x_.open(env(), nullptr, id); });
        if (failedInJni("open")) return;
        if (handle == 0) {
            report_.failed("open", failureText(error, "0 without an error text"));
            return;
        }
        report_.ok("open", shown(device));

        const jboolean subscribed = x_.hasEvents(env(), nullptr, handle);
        const bool jniFailed = failedInJni("hasEvents");
        const bool events = !jniFailed && subscribed;
        if (events) report_.ok("hasEvents", "the camera's events are subscribed");
        else if (!jniFailed) report_.failed("hasEvents", "false: the camera refused the event subscription, no capture will be seen");
        deviceInfo(handle);
        if (!events) report_.skipped("shutter", "no events to wait for");
        else if (const auto object = waitForShutter(handle)) capture(handle, *object);

        x_.close(env(), nullptr, handle);
        if (!failedInJni("close")) report_.ok("close");
    }

    // MTP GetDeviceInfo (0x1001), which every MTP and PTP camera answers, with its data phase.
    void deviceInfo(jlong handle) {
        const char* step = "command GetDeviceInfo";
        const jintArray noParameters = jvm_.intArray({});
        const auto [reply, error] =
            tetherCall([&] { return x_.command(env(), nullptr, handle, 0x1001, noParameters, JNI_TRUE, nullptr); });
        if (failedInJni(step)) return;
        const auto bytes = jvm_.bytes(reply);
        if (!bytes) {
            report_.failed(step, failureText(error, "null without an error text"));
            return;
        }
        const auto word = [&](std::size_t at) {
            return static_cast<std::uint32_t>((*bytes)[at]) | (static_cast<std::uint32_t>((*bytes)[at + 1]) << 8) |
                   (static_cast<std::uint32_t>((*bytes)[at + 2]) << 16) |
                   (static_cast<std::uint32_t>((*bytes)[at + 3]) << 24);
        };
        if (bytes->size() < 8 || bytes->size() - 8 < std::uint64_t{word(4)} * 4) {
            report_.failed(step, "a reply of " + std::to_string(bytes->size()) + " bytes is too short");
            return;
        }
        const std::uint32_t response = word(0);
        const std::string detail = "response " + hex(response, 4) + ", " +
                                   std::to_string(bytes->size() - 8 - std::size_t{word(4)} * 4) + " bytes of data";
        if (response == 0x2001) report_.ok(step, detail);
        else report_.failed(step, detail + " (0x2001 is OK)");
    }

    std::optional<std::u16string> waitForShutter(jlong handle) {
        report_.note("Press the camera's shutter now (waiting up to " + std::to_string(options_.shutterTimeoutSeconds) +
                     " s).");
        const Clock::time_point start = Clock::now();
        const Clock::time_point deadline = start + std::chrono::seconds(options_.shutterTimeoutSeconds);
        for (Clock::time_point now = start; now < deadline; now = Clock::now()) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
            const jstring event = x_.nextEvent(env(), nullptr, handle, static_cast<jint>(left));
            if (failedInJni("shutter")) return std::nullopt;
            const auto text = jvm_.text(event);
            if (!text) continue;  // no event within the wait
            if (const auto object = addedObject(*text)) {
                report_.ok("shutter", "added " + shown(*object) + " after " + seconds(Clock::now() - start));
                return object;
            }
            if (*text == u"removed") {
                report_.failed("shutter", "the camera went away (removed)");
                return std::nullopt;
            }
            report_.note("event: " + shown(*text));
        }
        report_.failed("shutter", "no capture within " + std::to_string(options_.shutterTimeoutSeconds) + " s");
        return std::nullopt;
    }

    void capture(jlong handle, const std::u16string& object) {
        const jstring id = jvm_.string(object);
        const auto [nameText, nameError] = tetherCall([&] { return x_.objectName(env(), nullptr, handle, id); });
        std::u16string name = object;
        if (!failedInJni("objectName")) {
            if (const auto text = jvm_.text(nameText)) {
                name = *text;
                report_.ok("objectName", shown(name));
            } else {
                report_.failed("objectName", failureText(nameError, "null: the camera gives the object no name"));
            }
        }

        const Clock::time_point start = Clock::now();
        const auto [file, error] = tetherCall([&] { return x_.download(env(), nullptr, handle, id); });
        const Clock::duration took = Clock::now() - start;
        if (failedInJni("download")) return;
        const auto bytes = jvm_.bytes(file);
        if (!bytes) {
            report_.failed("download", failureText(error, "null without an error text"));
            return;
        }
        const std::wstring saved = joined(out_, wide(safeFileName(name)));
        const std::string detail = std::to_string(bytes->size()) + " bytes in " + seconds(took);
        if (const std::string error = writeFile(saved, *bytes); !error.empty())
            report_.failed("download", detail + ", but " + error);
        else
            report_.ok("download", detail + ", saved as " + utf8(saved));
        develop(file, saved);
        jvm_.forget(file);
    }

    // The RAW calls on the downloaded file, handed in as the Java side hands its byte array.
    void develop(jbyteArray file, const std::wstring& saved) {
        const jintArray preview = x_.decode(env(), nullptr, file, options_.sizeLimit);
        if (!failedInJni("decode")) {
            const auto pixels = jvm_.ints(preview);
            if (!pixels) report_.failed("decode", "null: LibRaw cannot develop the file");
            else savePicture("decode", *pixels, saved + L".preview.bmp", Pair::fullSize);
        }

        const jbyteArray jpeg = x_.embeddedJpeg(env(), nullptr, file);
        if (!failedInJni("embeddedJpeg")) {
            if (const auto bytes = jvm_.bytes(jpeg)) {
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

        const jfloatArray colour = x_.whiteBalance(env(), nullptr, file);
        if (!failedInJni("whiteBalance")) {
            const auto values = jvm_.floats(colour);
            if (!values || values->size() != 12) {
                report_.failed("whiteBalance", "null: LibRaw reads no camera colour data");
            } else {
                char text[96];
                std::snprintf(text, sizeof text, "multipliers %.4g %.4g %.4g %.4g", (*values)[0], (*values)[1],
                              (*values)[2], (*values)[3]);
                report_.ok("whiteBalance", text);
            }
        }
        jvm_.forget(preview);
        jvm_.forget(jpeg);
        jvm_.forget(colour);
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
        const jintArray result = decodeFile(env(), nullptr, jvm_.string(path), options_.sizeLimit);
        if (failedInJni(step)) return;
        const auto pixels = jvm_.ints(result);
        if (!pixels) {
            report_.failed(step, call == u"wicDecode"
                                     ? "null: no WIC decoder on this machine reads " + shown(path)
                                     : "null: Media Foundation on this machine gives no frame of " + shown(path));
            return;
        }
        const std::wstring file = joined(out_, lastComponent(wide(path)) + suffix);
        savePicture(step, *pixels, file, call == u"wicDecode" ? Pair::fullSize : Pair::durationAndRotation);
        jvm_.forget(result);
    }

    void keepAwake() {
        for (const bool on : {true, false}) {
            const std::string step = on ? "keepAwake on" : "keepAwake off";
            const jboolean held = x_.keepAwake(env(), nullptr, on ? JNI_TRUE : JNI_FALSE);
            if (failedInJni(step)) continue;
            if (held) report_.ok(step);
            else report_.failed(step, "false: no power request could be made, or the system refused it");
        }
    }

    const CheckOptions& options_;
    StepReport& report_;
    CheckJvm jvm_;
    HMODULE library_ = nullptr;  // kept to the end of the process, as a JVM keeps it
    LibraryExports x_;
    std::wstring out_;  // full path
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
