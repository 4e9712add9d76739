// One throw-away installation and APPDATA per test; each opener run waits for the end
// of everything it started, so tests see its whole effect.
#pragma once

#include "opener_harness.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

namespace tavimero::opener::test {

class OpenerRun : public ::testing::Test {
protected:
    OpenerRun() {
        fs::create_directories(appData);
        fs::create_directories(workingDirectory);
    }

    FinishedRun run(const std::wstring& arguments) {
        return runOpeners(install.opener, {arguments}, environment, workingDirectory).front();
    }

    std::vector<FinishedRun> runTogether(const std::vector<std::wstring>& arguments) {
        return runOpeners(install.opener, arguments, environment, workingDirectory);
    }

    StartedOpeners startTogether(const std::vector<std::wstring>& arguments) {
        return StartedOpeners(install.opener, arguments, environment, workingDirectory);
    }

    // The only drop file that the run left, checked for its name.
    std::string requestOf(const FinishedRun& finished) {
        std::vector<fs::path> matching;
        for (const fs::path& file : filesIn(inbox()))
            if (dropFileProcessId(file) == finished.processId) matching.push_back(file);
        if (matching.size() != 1) {
            ADD_FAILURE() << matching.size() << " drop files for process " << finished.processId;
            return {};
        }
        return readBytes(matching.front());
    }

    // Polls for the run's drop file while the opener is still running; the bound only
    // stops a hang.
    bool requestArrives(DWORD processId) {
        for (int attempt = 0; attempt < 6'000; ++attempt) {
            for (const fs::path& file : filesIn(inbox()))
                if (dropFileProcessId(file) == processId) return true;
            Sleep(10);
        }
        return false;
    }

    fs::path base() const { return appData / L"Tavimero Photo"; }
    fs::path inbox() const { return base() / L"inbox"; }
    fs::path marker() const { return inbox() / L"starting"; }
    fs::path lockFile() const { return base() / L"app.lock"; }

    tavimero::testing::TempFolder temporary;
    // Non-ASCII names, as in a user profile of a Jürgen or a 田中.
    fs::path appData = temporary.path() / L"Anwendungsdaten \u00dc";
    fs::path workingDirectory = temporary.path() / L"work";
    InstallTree install = installOpener(temporary.path() / L"install \u65e5\u672c");
    std::wstring environment = environmentWithAppData(appData.wstring());
};

}  // namespace tavimero::opener::test
