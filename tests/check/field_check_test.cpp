// The field check as the user runs it: tavimero-check.exe in a process of its own, against
// the fake camera (registered in the prefix; it sets itself up from the environment, see
// fake_scene.cpp, and presses its shutter by itself), Wine's WIC and Media Foundation. Its
// lines are read back, and what it saved is held to the library's own results.
#include <windows.h>
#include <bcrypt.h>
#include <wincodec.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "bitmap_file.h"
#include "fake_jvm.h"
#include "raw_exports.h"
#include "temp_folder.h"
#include "wic_images.h"

namespace tavimero::testing {

namespace {

namespace fs = std::filesystem;

// With a null module, GetModuleFileNameW gives the path of the running test program. The tests
// expect tavimero-check.exe and tavimeroraw.dll in that same folder, whatever the current
// directory is.
fs::path programFolder() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return fs::path(path).parent_path();
}

// The first call only measures, the second fills the string. The length is passed explicitly, so
// no terminating zero is counted or written, and an empty text gives an empty string. Paths go
// through this before they are compared, because the check's output is read as UTF-8 bytes.
std::string utf8(const std::wstring& text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                         nullptr);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size, nullptr, nullptr);
    return bytes;
}

// A file that is missing or cannot be opened gives an empty vector, not an exception; a comparison
// with the expected bytes then fails.
std::vector<std::uint8_t> readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Binary mode keeps the C runtime from turning each 0x0A into CR LF, which would damage the DNG
// fixture on its way to the check.
void writeFile(const fs::path& file, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// What one run left behind. The lines hold no line ends, and the error text has its CRs taken out,
// so patterns and comparisons need not mention them.
struct CheckRun {
    DWORD exitCode = 0;
    std::vector<std::string> lines;  // of its standard output
    std::string errors;              // its standard error
};

// Sets the variables for the check's process and takes them away again.
class ScopedEnvironment {
public:
    // A new process gets a copy of this process's variables at the moment it is created, so the
    // object has to be alive when runCheck calls CreateProcessW.
    explicit ScopedEnvironment(std::vector<std::pair<std::wstring, std::wstring>> variables)
        : variables_(std::move(variables)) {
        for (const auto& [name, value] : variables_) SetEnvironmentVariableW(name.c_str(), value.c_str());
    }
    // A null value deletes the variable instead of restoring an earlier one. Without this, the
    // scene of one run would still be set for the next, such as a run that expects no camera.
    ~ScopedEnvironment() {
        for (const auto& [name, value] : variables_) SetEnvironmentVariableW(name.c_str(), nullptr);
    }

private:
    std::vector<std::pair<std::wstring, std::wstring>> variables_;
};

// Reads until ReadFile fails, which happens once the last write handle of the pipe is closed and
// the buffered bytes are used up. The caller must therefore have closed its own copy of the write
// end, or this would wait forever.
std::string drain(HANDLE pipe) {
    std::string text;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
    return text;
}

// tavimero-check.exe with the arguments, its output gathered until it ends.
CheckRun runCheck(const std::vector<std::wstring>& arguments,
                  const fs::path& program = programFolder() / L"tavimero-check.exe") {
    // Quotes keep a path with spaces in one argument, and the program's path comes first because
    // the child sees it as argv[0]. Nothing is escaped, so an argument must hold no quote and must
    // not end in a backslash, which would swallow the closing quote.
    std::wstring commandLine = L"\"" + program.native() + L"\"";
    for (const std::wstring& argument : arguments) commandLine += L" \"" + argument + L"\"";

    // TRUE makes both ends of each pipe inheritable. The child needs the write ends alone, so the
    // read ends are taken out of inheritance again below.
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE outRead = nullptr, outWrite = nullptr, errRead = nullptr, errWrite = nullptr;
    if (!CreatePipe(&outRead, &outWrite, &inherited, 0) || !CreatePipe(&errRead, &errWrite, &inherited, 0))
        throw std::runtime_error("CreatePipe failed");
    SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = outWrite;
    startup.hStdError = errWrite;
    PROCESS_INFORMATION started{};
    // Handles are inherited so that the child can use the pipes, and the null environment hands it
    // this process's variables, including those of a ScopedEnvironment. The command line has to be
    // a writable buffer, since CreateProcessW may change it.
    const BOOL made = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                     &startup, &started);
    // The child has its own copies by now. If these stayed open, the pipes would still have a
    // writer after the child ended, and drain would not return. They are closed before the result
    // is looked at, so a failed start closes them too.
    CloseHandle(outWrite);
    CloseHandle(errWrite);
    if (!made) throw std::runtime_error("cannot start tavimero-check.exe");
    // Standard error is small (a usage text); standard output is read to its end first.
    CheckRun run;
    // The order relies on that small size: if the child filled the error pipe, it would block in
    // its write with standard output still open, and both processes would wait for each other.
    const std::string out = drain(outRead);
    run.errors = drain(errRead);
    // The end of the pipes comes before the end of the process. Without the wait,
    // GetExitCodeProcess could give STILL_ACTIVE (259) in place of the real exit code.
    WaitForSingleObject(started.hProcess, INFINITE);
    GetExitCodeProcess(started.hProcess, &run.exitCode);
    CloseHandle(started.hProcess);
    CloseHandle(started.hThread);
    CloseHandle(outRead);
    CloseHandle(errRead);
    // Lines end in CR LF, as the C runtime writes text to a file or pipe.
    std::erase(run.errors, '\r');
    // Splits at each CR LF and steps over both characters. For "a\r\nb\r\n" the starts are 0, 3
    // and 6; 6 is the size, so the result is "a" and "b" with no empty line at the end. A last
    // line without a line end is kept, and so is an empty line in the middle.
    for (std::size_t start = 0; start < out.size();) {
        const std::size_t end = out.find("\r\n", start);
        run.lines.push_back(out.substr(start, end == std::string::npos ? std::string::npos : end - start));
        start = end == std::string::npos ? out.size() : end + 2;
    }
    return run;
}

// The one line of the step ("<step>: ..."); empty when there is none, and a failure when
// there are several.
std::string stepLine(const CheckRun& run, const std::string& step) {
    // The prefix is compared from the start of the line and with its colon, so "open" finds
    // neither "STA open: ..." nor "cancel open: ...". With several matches the last one is
    // returned, after the failure has been recorded.
    std::string found;
    for (const std::string& line : run.lines)
        if (line.starts_with(step + ": ")) {
            EXPECT_TRUE(found.empty()) << "two lines for " << step;
            found = line;
        }
    return found;
}

// The text as a regular expression that matches it alone.
std::string literal(const std::string& text) {
    // In the replacement, $& stands for the matched character and the backslash before it is plain
    // text, so C:\a.b becomes C:\\a\.b. Paths and version texts need this before they are joined
    // to a pattern.
    return std::regex_replace(text, std::regex(R"([\\^$.|?*+()\[\]{}])"), R"(\$&)");
}

// The whole output as one text, added to failure messages so that a failed run can be understood
// from the test log.
std::string allLines(const CheckRun& run) {
    std::string text;
    for (const std::string& line : run.lines) text += line + "\n";
    return text + run.errors;
}

// The pattern has to match the whole line, not a part of it. An empty pattern therefore matches
// only the empty text that stepLine gives for a missing step, and the tables below use "" to say
// that a step must not be printed. As a macro it reports a failure at the line of the test that
// used it.
#define EXPECT_LINE(run, step, pattern)                                                                \
    EXPECT_TRUE(std::regex_match(stepLine(run, step), std::regex(pattern)))                           \
        << "step " << (step) << " wanted " << (pattern) << ", got \"" << stepLine(run, step) << "\"\n" \
        << allLines(run)

constexpr char cameraId[] = R"(\\\\\?\\usb#vid_04b0&pid_0000#field-check#\{6ac27878-a6fa-4155-ba85-f98f491d4f33\})";

// Gives each test a temporary folder of its own with a shot for the fake camera and an image. The
// output folder is only named here, not made, so each run depends on the check to create it.
class FieldCheck : public ::testing::Test {
protected:
    void SetUp() override {
        shot = folder.path() / L"shot.dng";
        writeFile(shot, fixture("jpeg-preview.dng"));
        image = folder.path() / L"chart.png";
        std::vector<std::uint32_t> pixels(64 * 48);
        // The multiplication scatters the index over the colour bits, so that neighbouring pixels
        // differ and a shifted or swapped row would show. Index 1 gives 0x9E3779B1, shifted right
        // by 8 it is 0x9E3779, and the pixel is 0xFF9E3779. The OR sets the alpha byte to 0xFF
        // whatever the product leaves there.
        for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = 0xFF000000u | static_cast<std::uint32_t>(i * 2654435761u >> 8);
        const ImageFrame frame = bgraFrame(64, 48, pixels);
        writeImage(image, GUID_ContainerFormatPng, std::span(&frame, 1));
        // A fatal failure in SetUp makes GoogleTest skip the test's body, so without this variable
        // no test of the fixture runs, even one that uses no video.
        const char* videos = std::getenv("TAVIMERO_VIDEOS");
        ASSERT_NE(videos, nullptr) << "TAVIMERO_VIDEOS names no folder of test videos";
        video = fs::path(videos) / L"pattern-3s-bgra.avi";
        out = folder.path() / L"out";
    }

    // The check's usual unattended command line.
    std::vector<std::wstring> arguments(std::vector<std::wstring> extra = {}) const {
        // The numbers here come back in the expected lines: 100 is the longest side of the video
        // frame, 2 the seconds of listening. Extra arguments go to the end, and the failure cases
        // count on a later --shutter-timeout replacing the 20 given here.
        std::vector<std::wstring> all = {L"--image", image.native(), L"--video", video.native(), L"--out",
                                         out.native(), L"--shutter-timeout", L"20", L"--size", L"100",
                                         L"--listen", L"2"};
        all.insert(all.end(), extra.begin(), extra.end());
        return all;
    }

    // Naming the shot in TAVIMERO_FAKE_WPD_SCENE is what makes the fake camera appear; a run
    // without it lists no devices. The variables stay set until runCheck has returned, because
    // scene is destroyed after the return value is made.
    CheckRun runWithCamera(std::vector<std::pair<std::wstring, std::wstring>> more = {},
                      std::vector<std::wstring> extra = {}) {
        more.emplace_back(L"TAVIMERO_FAKE_WPD_SCENE", shot.native());
        const ScopedEnvironment scene(std::move(more));
        return runCheck(arguments(std::move(extra)));
    }

    TempFolder folder;
    fs::path shot;
    fs::path image;
    fs::path video;
    fs::path out;
};

// Every line that matches, in order.
std::vector<std::string> linesMatching(const CheckRun& run, const std::string& pattern) {
    std::vector<std::string> found;
    for (const std::string& line : run.lines)
        if (std::regex_match(line, std::regex(pattern))) found.push_back(line);
    return found;
}

// A missing line gives the number of lines, which is larger than any real index. In
// EXPECT_LT(lineIndex(a), lineIndex(b)) a missing a therefore fails, but a missing b passes, so
// the presence of b needs an expectation of its own.
std::size_t lineIndex(const CheckRun& run, const std::string& prefix) {
    for (std::size_t i = 0; i < run.lines.size(); ++i)
        if (run.lines[i].starts_with(prefix)) return i;
    return run.lines.size();
}

std::string sha256(const fs::path& file) {
    const std::vector<std::uint8_t> bytes = readFile(file);
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
    UCHAR digest[32] = {};
    // BCryptHash takes a pointer to non-const input but only reads it, hence the cast.
    BCryptHash(algorithm, nullptr, 0, const_cast<UCHAR*>(bytes.data()), static_cast<ULONG>(bytes.size()), digest, sizeof digest);
    BCryptCloseAlgorithmProvider(algorithm, 0);
    std::string text;
    for (const UCHAR byte : digest) {
        // Two digits and the terminating zero. The width of two keeps a leading zero, so 0x0A
        // becomes "0a" and the 32 bytes give 64 lower-case digits. These hold no special character
        // and can go into a pattern without literal().
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", byte);
        text += hex;
    }
    return text;
}

TEST_F(FieldCheck, RunsEveryExportAndSavesWhatTheLibraryGave) {
    const CheckRun run = runWithCamera();
    const std::string outPath = literal(utf8(out.native()));
    // at() throws when the check printed nothing, so that case is reported as a failed test
    // instead of reading past an empty vector.
    EXPECT_EQ(run.lines.at(0), "tavimero-check " TAVIMERO_VERSION) << allLines(run);
    // The machine and the files first, before anything is loaded; each file with its build.
    EXPECT_LINE(run, "windows", R"(windows: OK \(Windows \d+\.\d+\.\d+.*\))");
    // The hash is worked out here from the same file that runCheck starts, so the line must
    // describe the program that really ran.
    EXPECT_LINE(run, "tavimero-check.exe",
                R"(tavimero-check\.exe: OK \(version \d+\.\d+\.\d+\.\d+ \()" + literal(TAVIMERO_VERSION) +
                    R"(\), SHA-256 )" + sha256(programFolder() / L"tavimero-check.exe") + ", no Mark of the Web\\)");
    EXPECT_LINE(run, "tavimeroraw.dll",
                R"(tavimeroraw\.dll: OK \(version \d+\.\d+\.\d+\.\d+ \()" + literal(TAVIMERO_VERSION) +
                    R"(\), SHA-256 )" + sha256(programFolder() / L"tavimeroraw.dll") + ", no Mark of the Web\\)");
    EXPECT_LT(lineIndex(run, "tavimeroraw.dll: "), lineIndex(run, "load tavimeroraw.dll: "));
    EXPECT_LINE(run, "load tavimeroraw.dll", R"(load tavimeroraw.dll: OK \(.*\\tavimeroraw\.dll, version )" + literal(TAVIMERO_VERSION) + R"(\))");
    EXPECT_LINE(run, "exports", R"(exports: OK \(all 18 found\))");
    // A card reader and a phone come first; the camera is chosen by its kind.
    EXPECT_LINE(run, "deviceIds", R"(deviceIds: OK \(3 devices\))");
    EXPECT_LINE(run, "describe 1", R"(describe 1: OK \(generic: type 0, protocol "MSC:", .*, id \\\\\?\\usbstor#card-reader\))");
    EXPECT_LINE(run, "describe 2", R"(describe 2: OK \(phone: type 3, protocol "MTP: 1\.00", .*\))");
    EXPECT_LINE(run, "describe 3",
                std::string(R"(describe 3: OK \(camera: type 1, protocol "MTP: 1\.00", manufacturer "Orvanel", model "T-1", )"
                            R"(name "Studio camera", id )") +
                    cameraId + R"(\))");
    EXPECT_LINE(run, "open", std::string(R"(open: OK \(device 3, the first camera, )") + cameraId + R"(\))");
    EXPECT_LINE(run, "hasEvents", R"(hasEvents: OK \(the camera's events are subscribed\))");
    EXPECT_LINE(run, "command GetDeviceInfo",
                R"(command GetDeviceInfo: OK \(response 0x2001, maker "Orvanel", model "T-1", firmware "1\.2\.0", serial "0042"\))");
    EXPECT_LINE(run, "operations",
                "operations: 0x1001 0x1002 0x1003 0x1004 0x1007 0x1008 0x1009 0x9114 0x9115 0x9116 0x90C7 0x9201 0x9202");
    // The vendor event printed as 49665 is the 0xC201 of this list in decimal: 0xC200 is 49664,
    // plus 1.
    EXPECT_LINE(run, "events", "events: 0x4002 0x4003 0xC201");
    EXPECT_LINE(run, "vendor capture paths", R"(vendor capture paths: canon, nikon, sony \(try --vendor with each\))");
    // Every event is printed, also the one after the capture, within the time to listen.
    EXPECT_EQ(linesMatching(run, "event: .*"),
              (std::vector<std::string>{"event: other {7A3C1F00-1D2E-4C3B-9A10-5E6F708192A3}", "event: vendor 49665 1"}))
        << allLines(run);
    EXPECT_LT(lineIndex(run, "shutter: OK"), lineIndex(run, "event: vendor"));
    EXPECT_LINE(run, "shutter", R"(shutter: OK \(added o1 after \d+\.\d s\))");
    // Of the two events expected above, only the vendor one falls into this count; the other is
    // not part of the time after the capture.
    EXPECT_LINE(run, "listen", R"(listen: OK \(1 event in the 2 s after the capture\))");
    EXPECT_LINE(run, "objectName", R"(objectName: OK \(shot\.dng\))");
    const std::vector<std::uint8_t> raw = fixture("jpeg-preview.dng");
    EXPECT_LINE(run, "download",
                "download: OK \\(" + std::to_string(raw.size()) + R"( bytes in \d+\.\d s, saved as )" + outPath +
                    R"(\\shot\.dng\))");
    // The fake hands GetObject's data out in chunks of 4 KiB: more than one for the file.
    ASSERT_GT(raw.size(), 4096u);
    // The same object is fetched a second way, as a raw MTP command, and must give the same number
    // of bytes as the download did.
    EXPECT_LINE(run, "command GetObject",
                "command GetObject: OK \\(" + std::to_string(raw.size()) + R"( bytes in \d+\.\d s, the same as download\))");
    EXPECT_LINE(run, "decode", R"(decode: OK \(\d+x\d+ of \d+x\d+, saved as .*\\shot\.dng\.preview\.bmp\))");
    EXPECT_LINE(run, "embeddedJpeg", R"(embeddedJpeg: OK \(\d+ bytes, saved as .*\\shot\.dng\.embedded\.jpg\))");
    EXPECT_LINE(run, "whiteBalance", R"(whiteBalance: OK \(multipliers [0-9.e+-]+ [0-9.e+-]+ [0-9.e+-]+ [0-9.e+-]+\))");
    EXPECT_LINE(run, "decode on a 1 MiB stack", R"(decode on a 1 MiB stack: OK \(the same pixels as decode\))");
    EXPECT_LINE(run, "close", "close: OK");
    // The size of 100 is an upper limit: the 64x48 image is not enlarged. That is why its saved
    // pixels can be compared one by one with the original at the end of this test.
    EXPECT_LINE(run, "wicDecode", R"(wicDecode: OK \(64x48 of 64x48, saved as .*\\chart\.png\.preview\.bmp\))");
    EXPECT_LINE(run, "videoFrame",
                R"(videoFrame: OK \(100x75, 3000 ms, rotation 0, saved as .*\\pattern-3s-bgra\.avi\.frame\.bmp\))");
    EXPECT_LINE(run, "darkTitleBar", R"(darkTitleBar: OK \(a window of its own, shown for 2 s: .*\))");
    EXPECT_LINE(run, "pickFolder", R"(pickFolder: SKIPPED \(--pick shows the folder dialog\))");
    // Wine makes no power request (PowerCreateRequest gives the invalid handle): the check
    // says so, in the words a user on Windows would read.
    EXPECT_LINE(run, "keepAwake on",
                R"(keepAwake on: FAILED: false: no power request could be made, or the system refused it)");
    EXPECT_LINE(run, "keepAwake off",
                R"(keepAwake off: FAILED: false: no power request could be made, or the system refused it)");
    // The tethering steps once more from a single-threaded apartment that pumps nothing, last.
    EXPECT_LINE(run, "STA", R"(STA: OK \(the tethering steps again from a thread in a single-threaded apartment .*\))");
    EXPECT_LINE(run, "STA deviceIds", R"(STA deviceIds: OK \(3 devices\))");
    EXPECT_LINE(run, "STA open", std::string(R"(STA open: OK \()") + cameraId + R"(\))");
    EXPECT_LINE(run, "STA command GetDeviceInfo", R"(STA command GetDeviceInfo: OK \(response 0x2001, maker "Orvanel", .*\))");
    EXPECT_LINE(run, "STA objectName", R"(STA objectName: OK \(shot\.dng\))");
    EXPECT_LINE(run, "STA download", "STA download: OK \\(" + std::to_string(raw.size()) +
                                         R"( bytes in \d+\.\d s, the same as download\))");
    EXPECT_LINE(run, "STA close", "STA close: OK");
    EXPECT_LT(lineIndex(run, "keepAwake off: "), lineIndex(run, "STA: "));
    // The total is fixed, so a step added to the check or taken from it has to be counted here as
    // well. The two failures are the keepAwake steps, and they alone are enough to make the exit
    // code 1.
    EXPECT_EQ(run.lines.back(), "34 steps, 2 failed") << allLines(run);
    EXPECT_EQ(run.exitCode, 1u);

    // What it saved is what the library gave.
    EXPECT_EQ(readFile(out / L"shot.dng"), raw);
    // The library's exports are called in the test's own process with the same file, and their
    // results are compared with what the check wrote to disk.
    FakeJvm jvm;
    const jbyteArray file = jvm.byteArray(raw);
    // The 100 must stay equal to the --size in arguments(), or the two previews would have
    // different dimensions.
    const auto preview = jvm.ints(decodeExport()(jvm.env(), nullptr, file, 100));
    ASSERT_TRUE(preview);
    EXPECT_EQ(readFile(out / L"shot.dng.preview.bmp"), check::bitmapFile(*preview).value());
    EXPECT_EQ(readFile(out / L"shot.dng.embedded.jpg"), jvm.bytes(embeddedJpegExport()(jvm.env(), nullptr, file)));
    // Compared as decoded pixels because the files differ in format: the source is a PNG, the
    // saved preview a BMP.
    const WicPixels chart = wicPixels(out / L"chart.png.preview.bmp");
    EXPECT_EQ(chart.width, 64u);
    EXPECT_EQ(chart.height, 48u);
    const WicPixels original = wicPixels(image);
    EXPECT_EQ(chart.words, original.words);
}

// Each maker's capture-event path through Wpd.command, against a camera that answers all three.
TEST_F(FieldCheck, RunsTheMakersCaptureEventPaths) {
    // Each entry pairs a step with the pattern of its line. For nikon the "" says that no
    // SetRemoteMode is printed; for sony it says that nothing is polled, since the event arrives
    // as an ordinary vendor event.
    const struct {
        const wchar_t* vendor;
        std::vector<std::pair<const char*, std::string>> lines;
    } cases[] = {
        {L"canon",
         {{"vendor canon SetRemoteMode", R"(vendor canon SetRemoteMode: OK \(response 0x2001\))"},
          {"vendor canon SetEventMode", R"(vendor canon SetEventMode: OK \(response 0x2001\))"},
          {"vendor events (poll 1)", R"(vendor events \(poll 1\): 0xC181)"},
          {"vendor canon GetEvent", R"(vendor canon GetEvent: OK \((\d+) polls?, events 0xC181( x\d+)?\))"}}},
        {L"nikon",
         {{"vendor nikon SetRemoteMode", ""},
          {"vendor events (poll 1)", R"(vendor events \(poll 1\): 0x4002)"},
          {"vendor nikon GetEvent", R"(vendor nikon GetEvent: OK \(\d+ polls?, events 0x4002( x\d+)?\))"}}},
        {L"sony",
         {{"vendor sony SDIOConnect 1", R"(vendor sony SDIOConnect 1: OK \(response 0x2001\))"},
          {"vendor sony SDIOConnect 2", R"(vendor sony SDIOConnect 2: OK \(response 0x2001\))"},
          {"vendor sony GetExtDeviceInfo", R"(vendor sony GetExtDeviceInfo: OK \(response 0x2001\))"},
          {"vendor sony SDIOConnect 3", R"(vendor sony SDIOConnect 3: OK \(response 0x2001\))"},
          {"vendor sony events", R"(vendor sony events: OK \(1 vendor event 0xC201\))"},
          {"vendor events (poll 1)", ""}}},
    };
    for (const auto& c : cases) {
        // The cases share the same source lines, so a failure needs the vendor's name to tell
        // which run it belongs to.
        SCOPED_TRACE(utf8(c.vendor));
        const CheckRun run = runWithCamera({}, {L"--vendor", c.vendor});
        for (const auto& [step, line] : c.lines) EXPECT_LINE(run, step, line);
        EXPECT_LINE(run, "shutter", R"(shutter: OK .*)");
        // The poll's result comes once the wait and the listening are over, before the download.
        EXPECT_LT(lineIndex(run, "listen: "), lineIndex(run, "objectName: "));
    }
    // A camera that refuses the vendor's operation: the path stops there, the standard one goes on.
    const CheckRun refused =
        runWithCamera({{L"TAVIMERO_FAKE_WPD_FAIL", L"SendCommand:Execute:8007000D"}}, {L"--vendor", L"canon"});
    // The code set in the scene must come back in the text. The two canon steps after it must
    // leave no line at all, while the shutter line shows that the run went on.
    EXPECT_LINE(refused, "vendor canon SetRemoteMode", R"(vendor canon SetRemoteMode: FAILED: SendCommand \(0x8007000D\))");
    EXPECT_LINE(refused, "vendor canon SetEventMode", "");
    EXPECT_LINE(refused, "vendor canon GetEvent", "");
    EXPECT_LINE(refused, "shutter", R"(shutter: OK .*)");
}

// Opt-in: a close while a download runs, and a download beside a GetObject command.
TEST_F(FieldCheck, ClosesWhileADownloadRunsAndOverlapsTwoCalls) {
    // The download's second Read (the first on the second session, after the two of the
    // first download) hangs until the close cancels it.
    const CheckRun run = runWithCamera({{L"TAVIMERO_FAKE_WPD_HANG", L"Read:2"}}, {L"--cancel", L"--concurrent"});
    EXPECT_LINE(run, "cancel open", std::string(R"(cancel open: OK \(a second session, )") + cameraId + R"(\))");
    // The pattern sets time limits too: 0\.\d lets the close take less than one second, and \d\.\d
    // lets the download end less than ten seconds after it. 0x800704C7 is the HRESULT for
    // ERROR_CANCELLED. The handle counts have to be printed but are not compared.
    EXPECT_LINE(run, "cancel",
                R"(cancel: OK \(close came back in 0\.\d s, the download \d\.\d s after the close with null: )"
                R"(Read \(0x800704C7\); handles \d+ before, \d+ after\))");
    EXPECT_LINE(run, "concurrent",
                R"(concurrent: OK \(a download and GetObject at once, both \d+ bytes, the same as download, in \d+\.\d s\))");
    // The first session must have survived the cancelled second one, and the camera must still
    // open again for the STA steps.
    EXPECT_LINE(run, "close", "close: OK");
    EXPECT_LINE(run, "STA download", R"(STA download: OK .*)");
}

TEST_F(FieldCheck, ReportsEachFailureWithItsText) {
    using Lines = std::vector<std::pair<const char*, std::string>>;  // step, its line
    // Each case is one run: scene holds variables added to the usual camera, extra holds arguments
    // put after the usual ones, and lines gives the steps to look at. In the scenes, a number
    // after a call says how many calls pass before one hangs, so GetValues:3 stops the fourth.
    const struct {
        const char* name;
        std::vector<std::pair<std::wstring, std::wstring>> scene;
        std::vector<std::wstring> extra;
        Lines lines;
        // For the refused download, the download and the STA download fail besides keepAwake,
        // which makes 4. With opening refused it is three describe steps, open and keepAwake,
        // which makes 6. The hanging camera has 1, because that run ends before keepAwake is
        // reached.
        int failures;  // with the two keepAwake failures of Wine
    } cases[] = {
        {"shutter never pressed", {{L"TAVIMERO_FAKE_WPD_SHUTTER", L"never"}}, {L"--shutter-timeout", L"1"},
         {{"shutter", R"(shutter: FAILED: no capture within 1 s)"}, {"listen", ""}, {"download", ""}, {"close", "close: OK"},
          {"STA download", ""}},
         3},
        {"download refused", {{L"TAVIMERO_FAKE_WPD_FAIL", L"GetStream:80070005"}}, {},
         {{"download", R"(download: FAILED: GetStream \(0x80070005\))"}, {"command GetObject", ""}, {"decode", ""},
          {"close", "close: OK"}, {"STA download", R"(STA download: FAILED: GetStream \(0x80070005\))"}},
         4},
        {"camera refuses opening", {{L"TAVIMERO_FAKE_WPD_FAIL", L"Open:8007048F"}}, {},
         {{"describe 1", R"(describe 1: FAILED: Open \(0x8007048F\), id .*)"},
          {"describe 3", R"(describe 3: FAILED: Open \(0x8007048F\), id .*)"},
          {"open", R"(open: FAILED: Open \(0x8007048F\))"},
          {"hasEvents", ""},
          {"STA", ""}},
         6},
        {"no event subscription", {{L"TAVIMERO_FAKE_WPD_FAIL", L"Advise:80004005"}}, {},
         {{"hasEvents", R"(hasEvents: FAILED: false: the camera refused the event subscription, no capture will be seen)"},
          {"shutter", R"(shutter: SKIPPED \(no events to wait for\))"},
          {"close", "close: OK"},
          {"STA close", "STA close: OK"}},
         3},
        {"device not listed", {}, {L"--device", L"4"}, {{"open", R"(open: FAILED: no device 4 in the listing)"}}, 3},
        // The phone of the listing, named: no DeviceInfo dataset, and no shutter to press.
        {"device by number", {}, {L"--device", L"2", L"--shutter-timeout", L"1"},
         {{"open", R"(open: OK \(device 2, named, \\\\\?\\usb#vid_18d1&pid_4ee1#phone\))"},
          {"command GetDeviceInfo", R"(command GetDeviceInfo: FAILED: response 0x2001, but the 0 bytes of data are no DeviceInfo dataset)"},
          {"shutter", R"(shutter: FAILED: no capture within 1 s)"}},
         5},
        {"device by identifier", {}, {L"--device", L"\\\\?\\usb#vid_04b0&pid_0000#field-check#{6ac27878-a6fa-4155-ba85-f98f491d4f33}"},
         {{"open", R"(open: OK \(named, .*\))"}, {"shutter", R"(shutter: OK .*)"}}, 2},
        // The fourth GetValues, after the three of describe, is objectName's: it never comes back.
        {"camera hangs", {{L"TAVIMERO_FAKE_WPD_HANG", L"GetValues:3"}}, {L"--call-timeout", L"2"},
         {{"objectName", R"(objectName: FAILED: no return within 2 s \(--call-timeout\): the camera or its driver hangs)"},
          {"The check ends here", "The check ends here: the call never came back."},
          {"download", ""},
          {"keepAwake on", ""}},
         1},
        {"MTP command refused", {{L"TAVIMERO_FAKE_WPD_FAIL", L"SendCommand:Execute:80070032"}}, {},
         {{"command GetDeviceInfo", R"(command GetDeviceInfo: FAILED: SendCommand \(0x80070032\))"},
          {"shutter", R"(shutter: OK .*)"},
          {"command GetObject", R"(command GetObject: FAILED: SendCommand \(0x80070032\))"},
          {"STA command GetDeviceInfo", R"(STA command GetDeviceInfo: FAILED: SendCommand \(0x80070032\))"}},
         5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ignored;
        // The fixture is set up once for all the cases, so the folder is emptied by hand: no run
        // then finds files that an earlier one saved. The error code keeps a failed removal from
        // throwing.
        fs::remove_all(out, ignored);
        const CheckRun run = runWithCamera(c.scene, c.extra);
        for (const auto& [step, line] : c.lines) EXPECT_LINE(run, step, line);
        // The number of steps is left open, since it depends on how far each run gets; the number
        // of failures is exact.
        EXPECT_TRUE(std::regex_match(run.lines.back(), std::regex(R"(\d+ steps, )" + std::to_string(c.failures) +
                                                                   " failed")))
            << allLines(run);
        EXPECT_EQ(run.exitCode, 1u);
    }
}

// Answers the folder dialog that the check shows over its owner window, once it is up: with
// a folder typed into its name box and OK, or with Cancel; false when no dialog came within
// the time. A dialog that is still up 10 s after OK is cancelled, so that the run ends.
bool answerFolderDialog(const wchar_t* folder, std::chrono::seconds within) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (std::chrono::steady_clock::now() < deadline) {
        // Looked up again on every pass, because the check may not have made its window yet. The
        // class name and the title must both be the ones the check uses, or no dialog is ever
        // found.
        const HWND owner = FindWindowW(L"TavimeroCheckWindow", L"tavimero-check: owner of the folder dialog");
        struct Search {
            // Carries the owner into the callback and the dialog out of it through the LPARAM. The
            // lambda cannot capture them, as only one without captures converts to the function
            // pointer EnumWindows takes.
            HWND owner;
            HWND dialog = nullptr;
        } search{owner};
        // The test for null matters: GetWindow gives null for a window without an owner, so with a
        // null owner the first visible window of that kind on the desktop would be taken for the
        // dialog.
        if (owner != nullptr)
            EnumWindows(
                [](HWND window, LPARAM parameter) -> BOOL {
                    auto* found = reinterpret_cast<Search*>(parameter);
                    // Hidden windows can have the same owner and are passed over. Returning FALSE
                    // at the first match ends the enumeration, and EnumWindows then returns FALSE
                    // as well, so its result says nothing here.
                    if (GetWindow(window, GW_OWNER) != found->owner || !IsWindowVisible(window)) return TRUE;
                    found->dialog = window;
                    return FALSE;
                },
                reinterpret_cast<LPARAM>(&search));
        if (search.dialog != nullptr) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));  // its folder view filled
            if (folder == nullptr) {
                // Posted, not sent, so this thread does not wait for the dialog to handle its own
                // closing.
                PostMessageW(search.dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
                return true;
            }
            constexpr int nameBox = 0x480;  // edt1, the dialog's file name box
            // The text box belongs to another process, but Windows copies the string of WM_SETTEXT
            // across, so a pointer into this process works. It is sent, not posted, so the text is
            // in place before OK arrives.
            SendDlgItemMessageW(search.dialog, nameBox, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(folder));
            PostMessageW(search.dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
            // 100 waits of 100 ms make the 10 s. If the dialog is then cancelled, the result is
            // still true, which means that a dialog was answered; whether the folder was accepted
            // shows in the pickFolder line.
            for (int i = 0; i < 100 && IsWindow(search.dialog); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (IsWindow(search.dialog)) PostMessageW(search.dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// Opt-in: the folder dialog, shown over a window that another thread of the check owns.
TEST_F(FieldCheck, ShowsTheFolderDialogOverAWindowOfAnotherThread) {
    const std::wstring chosen = folder.path().native();
    // Null stands for Cancel, the other value for a folder to type in. The cast gives the braced
    // list a single element type.
    for (const wchar_t* answer : {static_cast<const wchar_t*>(nullptr), chosen.c_str()}) {
        SCOPED_TRACE(answer == nullptr ? "cancelled" : "chosen");
        bool answered = false;
        // The presser has to run before the check starts, because runCheck returns only when the
        // process has ended, and that process waits for its dialog.
        std::thread presser([&] { answered = answerFolderDialog(answer, std::chrono::seconds(30)); });
        const CheckRun run = runCheck({L"--no-camera", L"--pick", L"--out", out.native()});
        // The join comes before answered is read, so the plain bool needs no lock.
        presser.join();
        EXPECT_TRUE(answered) << "no folder dialog over the owner window\n" << allLines(run);
        EXPECT_LT(lineIndex(run, "Choose a folder"), lineIndex(run, "pickFolder: "));
        if (answer == nullptr)
            EXPECT_LINE(run, "pickFolder", R"(pickFolder: FAILED: null: the dialog was cancelled or could not be shown)");
        else
            EXPECT_LINE(run, "pickFolder", "pickFolder: OK \\(" + literal(utf8(chosen)) + "\\)");
    }
}

TEST_F(FieldCheck, WithoutCameraSaysWhatToDo) {
    // Called without runWithCamera, so no scene is set. The image step must still succeed, which
    // shows that a missing camera does not end the run.
    const CheckRun run = runCheck(arguments());
    EXPECT_LINE(run, "deviceIds", R"(deviceIds: OK \(0 devices\))");
    EXPECT_LINE(run, "open", R"(open: FAILED: no device: connect the camera over USB, .*)");
    EXPECT_EQ(stepLine(run, "shutter"), "");
    EXPECT_LINE(run, "wicDecode", R"(wicDecode: OK .*)");

    // With --no-camera the same open step counts as skipped, not failed, and the steps without an
    // input file say which option would supply it.
    const CheckRun listing = runCheck({L"--no-camera"});
    EXPECT_LINE(listing, "open", R"(open: SKIPPED \(--no-camera\))");
    EXPECT_LINE(listing, "wicDecode", R"(wicDecode: SKIPPED \(name an image with --image\))");
    EXPECT_LINE(listing, "videoFrame", R"(videoFrame: SKIPPED \(name a video with --video\))");
}

// As the package lays them out: the check in tools\, the DLL in bin\ beside it; with no DLL
// in either place the load fails, naming the path beside the program.
TEST_F(FieldCheck, FindsTheDllInTheBinFolderBesideItsToolsFolder) {
    const fs::path package = folder.path() / L"package";
    fs::create_directories(package / L"tools");
    fs::create_directories(package / L"bin");
    fs::copy_file(programFolder() / L"tavimero-check.exe", package / L"tools" / L"tavimero-check.exe");
    // This run has to come before the DLL is copied. The program is started from the copied tools
    // folder, since the original has the DLL right beside it.
    const CheckRun alone = runCheck({L"--no-camera", L"--out", out.native()}, package / L"tools" / L"tavimero-check.exe");
    EXPECT_LINE(alone, "load tavimeroraw.dll", R"(load tavimeroraw.dll: FAILED: .*\\tools\\tavimeroraw\.dll: .*)");
    EXPECT_EQ(alone.exitCode, 1u);

    fs::copy_file(programFolder() / L"tavimeroraw.dll", package / L"bin" / L"tavimeroraw.dll");
    const CheckRun run = runCheck({L"--no-camera", L"--out", out.native()}, package / L"tools" / L"tavimero-check.exe");
    EXPECT_LINE(run, "load tavimeroraw.dll", R"(load tavimeroraw.dll: OK \(.*\\package\\bin\\tavimeroraw\.dll, version )" +
                                                 literal(TAVIMERO_VERSION) + R"(\))");
    EXPECT_LINE(run, "exports", R"(exports: OK \(all 18 found\))");
}

TEST_F(FieldCheck, NamesTheFilesItCannotRead) {
    const fs::path missing = folder.path() / L"missing.jpg";
    const fs::path notVideo = folder.path() / L"notes.txt";
    writeFile(notVideo, {'h', 'i'});
    // The first path does not exist and the second file holds two letters of text. Both lines are
    // expected from a single run, so the failed image must not stop the video step.
    const CheckRun run = runCheck({L"--no-camera", L"--image", missing.native(), L"--video", notVideo.native(), L"--out",
                              out.native()});
    EXPECT_LINE(run, "wicDecode", R"(wicDecode: FAILED: null: no WIC decoder on this machine reads .*\\missing\.jpg)");
    EXPECT_LINE(run, "videoFrame",
                R"(videoFrame: FAILED: null: Media Foundation on this machine gives no frame of .*\\notes\.txt)");
    EXPECT_EQ(run.exitCode, 1u);
}

TEST_F(FieldCheck, MakesTheOutputFolderWithTheFoldersAboveIt) {
    // None of the three levels exists yet. The accented letter must be printed as UTF-8, the bytes
    // C3 A9, to match the path that utf8() gives.
    const fs::path deep = folder.path() / L"runs" / L"caf\u00e9" / L"first";
    const CheckRun run = runCheck({L"--no-camera", L"--image", image.native(), L"--out", deep.native()});
    const std::string deepPath = literal(utf8(deep.native()));
    EXPECT_LINE(run, "wicDecode", "wicDecode: OK \\(64x48 of 64x48, saved as " + deepPath + R"(\\chart\.png\.preview\.bmp\))");
    EXPECT_TRUE(fs::is_regular_file(deep / L"chart.png.preview.bmp"));

    // A file where the folder should be: nothing else runs.
    const CheckRun blocked = runCheck({L"--no-camera", L"--out", image.native()});
    // The output folder is checked before any device is listed, so deviceIds has no line. The exit
    // code is 1, as for a failed step; 2 is what a bad command line gives.
    EXPECT_LINE(blocked, "output folder", R"(output folder: FAILED: cannot make .*\\chart\.png)");
    EXPECT_EQ(stepLine(blocked, "deviceIds"), "");
    EXPECT_EQ(blocked.exitCode, 1u);
}

TEST_F(FieldCheck, RefusesABadCommandLine) {
    const CheckRun run = runCheck({L"--shutter-timeout", L"soon"});
    // The message goes to standard error and standard output stays empty. The "\n" in the expected
    // text matches because runCheck has removed the CR before it.
    EXPECT_EQ(run.exitCode, 2u);
    EXPECT_TRUE(run.lines.empty());
    EXPECT_TRUE(run.errors.starts_with("tavimero-check: --shutter-timeout takes 1 to 3600 seconds\n")) << run.errors;
    // The usage text must follow the message; an option that has nothing to do with the mistake
    // shows that it is there.
    EXPECT_NE(run.errors.find("--device"), std::string::npos);

    // Help that was asked for is a success: exit code 0, and the text goes to standard output
    // instead of standard error.
    const CheckRun help = runCheck({L"--help"});
    EXPECT_EQ(help.exitCode, 0u);
    ASSERT_FALSE(help.lines.empty());
    EXPECT_TRUE(help.lines[0].starts_with("tavimero-check: runs every export")) << allLines(help);
}

}  // namespace

}  // namespace tavimero::testing
