// One throw-away installation and APPDATA per test; each opener run waits for the end
// of everything it started, so tests see its whole effect.
#pragma once

#include "inbox_watch.h"
#include "opener_harness.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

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
    std::optional<fs::path> requestFileOf(const FinishedRun& finished) {
        std::vector<fs::path> matching;
        for (const fs::path& file : filesIn(inbox()))
            if (dropFileProcessId(file) == finished.processId) matching.push_back(file);
        if (matching.size() != 1) {
            ADD_FAILURE() << matching.size() << " drop files for process " << finished.processId;
            return std::nullopt;
        }
        return matching.front();
    }

    std::string requestOf(const FinishedRun& finished) {
        const std::optional<fs::path> file = requestFileOf(finished);
        return file ? readBytes(*file) : std::string();
    }

    // Runs that all delivered, each its own text under its own name, with nothing of theirs
    // left behind as ".tmp".
    void expectOneRequestEach(const std::vector<FinishedRun>& runs, const std::vector<std::string>& texts) {
        ASSERT_EQ(runs.size(), texts.size());
        std::set<DWORD> processIds;
        for (std::size_t i = 0; i < runs.size(); ++i) {
            EXPECT_EQ(runs[i].exitCode, 0u) << "run " << i;
            EXPECT_EQ(requestOf(runs[i]), texts[i]) << "run " << i;
            processIds.insert(runs[i].processId);
        }
        EXPECT_EQ(processIds.size(), runs.size());
        std::size_t requests = 0;
        for (const fs::path& file : filesIn(inbox())) {
            EXPECT_NE(file.extension(), L".tmp") << file.string();
            if (file.extension() == L".txt") ++requests;
        }
        EXPECT_EQ(requests, runs.size());
    }

    // What a watcher of the inbox saw of the runs' requests, each run's expected text
    // beside it: every ".txt" came into being by a rename, once, never created or written
    // under its name, and held its whole text at the moment it appeared.
    //
    // Wine reports a rename as two changes of their own, the old name removed and the new one
    // added, when another change in the directory (another opener's write) lands between the
    // rename's two halves in the kernel's queue, or a read of the queue ends between them: its
    // server pairs the halves only when they come next to each other. Windows reports a rename
    // within a directory as its pair. So an addition counts as the rename when the same stem's
    // ".tmp" was reported removed before it, which only the rename's first half can be: the
    // opener never deletes its ".tmp", and a request written under its own name would show no
    // ".tmp" at all, besides a write of the ".txt".
    void expectArrivedWholeByRename(const std::vector<RequestFileChange>& changes,
                                    const std::vector<FinishedRun>& runs, const std::vector<std::string>& texts) {
        ASSERT_EQ(runs.size(), texts.size());
        std::map<std::wstring, std::string> expected;
        for (std::size_t i = 0; i < runs.size(); ++i)
            if (const std::optional<fs::path> file = requestFileOf(runs[i]))
                expected.emplace(file->filename().wstring(), texts[i]);
        const auto stemOf = [](const std::wstring& name) { return fs::path(name).stem().wstring(); };
        std::set<std::wstring> partialsGone;  // stems whose ".tmp" was reported removed
        std::map<std::wstring, int> arrivals;
        for (const RequestFileChange& change : changes) {
            if (fs::path(change.name).extension() != L".txt") {
                if (change.action == FILE_ACTION_REMOVED) partialsGone.insert(stemOf(change.name));
                continue;
            }
            const bool renamed = change.action == FILE_ACTION_RENAMED_NEW_NAME;
            const bool renamedInTwo = change.action == FILE_ACTION_ADDED && partialsGone.contains(stemOf(change.name));
            EXPECT_TRUE(renamed || renamedInTwo) << describe(change);
            if (!renamed && !renamedInTwo) continue;
            ++arrivals[change.name];
            const auto text = expected.find(change.name);
            if (text == expected.end()) {
                ADD_FAILURE() << "a request of no run: " << describe(change);
                continue;
            }
            EXPECT_EQ(change.bytesOnArrival, text->second) << describe(change);
        }
        for (const auto& [name, text] : expected)
            EXPECT_EQ(arrivals[name], 1) << "arrivals of " << fs::path(name).string();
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
