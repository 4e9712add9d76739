// Runs the real opener.exe as separate processes in a throw-away installation and
// APPDATA, and reads back what it left behind.
#pragma once

#include "unique_handle.h"

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavimero::opener::test {

namespace fs = std::filesystem;

inline constexpr wchar_t mutexName[] = L"Local\\TavimeroPhotoOpen";

// A copy of opener.exe two levels below the install directory, and the stand-in
// launcher as "Tavimero Photo.exe" in it; the stand-in logs its starts to startLog.
struct InstallTree {
    fs::path directory;
    fs::path opener;
    fs::path startLog;
};
InstallTree installOpener(const fs::path& installDirectory);

// This process's environment with APPDATA set to the value, or without it.
std::wstring environmentWithAppData(const std::optional<std::wstring>& appData);

struct FinishedRun {
    DWORD processId;
    DWORD exitCode;
};

// Openers started at once, one per argument text (what follows the program's path on
// its command line), inside one job so that waiting covers what they start too. What
// still runs when the object goes is ended.
class StartedOpeners {
public:
    StartedOpeners(const fs::path& opener, const std::vector<std::wstring>& arguments,
                   const std::wstring& environment, const fs::path& workingDirectory);

    const std::vector<DWORD>& processIds() const { return processIds_; }
    // Returns when the openers and every program they started have ended.
    std::vector<FinishedRun> wait();

private:
    UniqueHandle job_;
    UniqueHandle port_;
    std::vector<UniqueHandle> processes_;
    std::vector<DWORD> processIds_;
};

// StartedOpeners(...).wait().
std::vector<FinishedRun> runOpeners(const fs::path& opener, const std::vector<std::wstring>& arguments,
                                    const std::wstring& environment, const fs::path& workingDirectory);

struct StartRecord {
    std::wstring workingDirectory;
    std::wstring appData;
    std::wstring commandLine;
};
// One record per start of the stand-in launcher; none when it never ran.
std::vector<StartRecord> startRecords(const fs::path& startLog);

std::string readBytes(const fs::path& file);
void writeFile(const fs::path& file, std::string_view bytes, std::uint64_t lastWriteTime);
std::uint64_t lastWriteTime(const fs::path& file);
std::uint64_t systemTimeNow();
std::vector<fs::path> filesIn(const fs::path& directory);

// The process id in a drop file name "<counter>-<process id>.txt", when the name has
// that form with a decimal counter.
std::optional<DWORD> dropFileProcessId(const fs::path& file);

std::wstring wide(std::string_view utf8);

inline constexpr std::uint64_t fileTimeUnitsPerSecond = 10'000'000;

}  // namespace tavimero::opener::test
