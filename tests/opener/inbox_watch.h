// Watches the inbox as the application does, through ReadDirectoryChangesW, and reads
// each request file at the moment it is reported: what an application would find there.
#pragma once

#include "unique_handle.h"

#include <windows.h>

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tavimero::opener::test {

// One change to a drop file's name in the inbox: a request (".txt") or one still being
// written (".tmp").
struct RequestFileChange {
    DWORD action;  // FILE_ACTION_ADDED, FILE_ACTION_MODIFIED, FILE_ACTION_RENAMED_NEW_NAME, ...
    std::wstring name;
    // For a name that came into being (added or renamed to): its bytes when the change was
    // reported, none when it could not be read then.
    std::optional<std::string> bytesOnArrival;
};

class InboxWatch {
public:
    // The inbox must exist: the watch starts before anything is delivered.
    explicit InboxWatch(const std::filesystem::path& inbox);
    ~InboxWatch();
    InboxWatch(const InboxWatch&) = delete;
    InboxWatch& operator=(const InboxWatch&) = delete;

    // Waits until every change made so far has been reported (a marker file of the watch's
    // own, created and removed, comes through last), stops watching and returns the
    // changes to drop file names in the order of their reports. Throws when the reports
    // overflowed the buffer, since changes would then be missing.
    std::vector<RequestFileChange> finish();

private:
    void watch();
    void record(const FILE_NOTIFY_INFORMATION& change);

    std::filesystem::path inbox_;
    UniqueHandle directory_;
    UniqueHandle changed_;
    UniqueHandle stop_;
    std::mutex lock_;
    std::vector<RequestFileChange> changes_;
    bool overflowed_ = false;
    bool endSeen_ = false;
    std::wstring endName_;
    std::thread thread_;
};

// A one-line description of a change for failure messages.
std::string describe(const RequestFileChange& change);

}  // namespace tavimero::opener::test
