// opener: hands the paths on its command line to Tavimero Photo through the inbox and
// starts the application when it is neither running nor already being started.
#include "application_start.h"
#include "application_state.h"
#include "command_line.h"
#include "drop_file.h"
#include "drop_file_writer.h"
#include "opener_mutex.h"
#include "start_decision.h"

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace tavimero::opener {
namespace {

// Holds "APPDATA" first and the module path later; any Windows path fits.
constexpr DWORD scratchCapacity = 32'768;

// Once the request is delivered the status is 0 whatever happens here.
void startUnlessRunningOrStarting(const std::wstring& base, const std::wstring& inbox,
                                  std::vector<wchar_t>& scratch) noexcept {
    try {
        const std::wstring lockFile = base + L"\\app.lock";
        const std::wstring marker = inbox + L"\\starting";
        const OpenerMutex mutex;
        if (startIsDue(probeLockFile(lockFile), [&] { return markerIsFreshOnDisk(marker); }))
            startApplication(marker, scratch);
    } catch (...) {
    }
}

int run() {
    const std::optional<SplitCommandLine> commandLine = splitCommandLine();
    if (!commandLine || commandLine->size() < 2) return 0;

    std::vector<wchar_t> scratch(scratchCapacity);
    const DWORD appDataLength = GetEnvironmentVariableW(L"APPDATA", scratch.data(), scratchCapacity);
    if (appDataLength == 0 || appDataLength > scratchCapacity - 1) return 1;

    // A path that has no UTF-8 form fails the run before anything is written.
    const std::optional<std::vector<char>> bytes = dropFileBytes(dropFileContent(commandLine->paths()));
    if (!bytes) return 1;

    const std::wstring base = std::wstring(scratch.data(), appDataLength) + L"\\Tavimero Photo";
    const std::wstring inbox = base + L"\\inbox";
    // Usually they exist already; a missing inbox shows when the drop file cannot be created.
    CreateDirectoryW(base.c_str(), nullptr);
    CreateDirectoryW(inbox.c_str(), nullptr);

    LARGE_INTEGER counter{};
    QueryPerformanceCounter(&counter);
    const std::wstring stem = dropFileStem(counter.QuadPart, GetCurrentProcessId());
    if (!deliverDropFile(inbox, stem, *bytes)) return 1;

    // Lets the application, running or about to start, bring its window to the front.
    AllowSetForegroundWindow(ASFW_ANY);
    startUnlessRunningOrStarting(base, inbox, scratch);
    return 0;
}

}  // namespace
}  // namespace tavimero::opener

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    // Only allocations before the delivery can throw: the request was not delivered.
    try {
        return tavimero::opener::run();
    } catch (...) {
        return 1;
    }
}
