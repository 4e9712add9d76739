#include "inbox_watch.h"

#include <array>
#include <memory>
#include <stdexcept>
#include <string_view>

namespace tavimero::opener::test {
namespace {

constexpr DWORD watchedChanges = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_SIZE;

std::runtime_error failure(const std::string& what) {
    return std::runtime_error(what + " failed, error " + std::to_string(GetLastError()));
}

bool isDropFileName(std::wstring_view name) {
    return name.size() > 4 && (name.ends_with(L".txt") || name.ends_with(L".tmp"));
}

// None when the file cannot be opened, as for one that its writer still holds.
std::optional<std::string> bytesNow(const std::filesystem::path& file) {
    const UniqueHandle handle{CreateFileW(file.c_str(), GENERIC_READ,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (!handle) return std::nullopt;
    std::string bytes;
    char chunk[4096];
    DWORD read = 0;
    while (ReadFile(handle.get(), chunk, sizeof chunk, &read, nullptr) && read > 0) bytes.append(chunk, read);
    return bytes;
}

// The buffer and the pending read of one watch, owned by its thread.
struct PendingRead {
    alignas(DWORD) std::array<std::byte, 64 * 1024> buffer;
    OVERLAPPED overlapped{};
};

}  // namespace

InboxWatch::InboxWatch(const std::filesystem::path& inbox)
    : inbox_(inbox),
      directory_(CreateFileW(inbox.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr)),
      changed_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      stop_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      endName_(L"watch-end-" + std::to_wstring(GetCurrentProcessId())) {
    if (!directory_ || !changed_ || !stop_) throw failure("opening the inbox for watching");
    auto pending = std::make_unique<PendingRead>();
    pending->overlapped.hEvent = changed_.get();
    // Armed here, so that the watch covers everything that happens once it exists.
    if (!ReadDirectoryChangesW(directory_.get(), pending->buffer.data(), pending->buffer.size(), FALSE,
                               watchedChanges, nullptr, &pending->overlapped, nullptr))
        throw failure("ReadDirectoryChangesW");
    thread_ = std::thread([this, read = std::move(pending)]() mutable {
        const HANDLE events[] = {changed_.get(), stop_.get()};
        for (;;) {
            if (WaitForMultipleObjects(2, events, FALSE, INFINITE) != WAIT_OBJECT_0) break;
            DWORD size = 0;
            if (!GetOverlappedResult(directory_.get(), &read->overlapped, &size, FALSE)) break;
            const std::scoped_lock hold(lock_);
            if (size == 0) overflowed_ = true;  // the changes did not fit and are lost
            for (std::size_t offset = 0; size > 0;) {
                const auto& change = *reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(read->buffer.data() + offset);
                record(change);
                if (change.NextEntryOffset == 0) break;
                offset += change.NextEntryOffset;
            }
            ResetEvent(changed_.get());
            if (!ReadDirectoryChangesW(directory_.get(), read->buffer.data(), read->buffer.size(), FALSE,
                                       watchedChanges, nullptr, &read->overlapped, nullptr))
                break;
        }
        CancelIoEx(directory_.get(), &read->overlapped);
        DWORD ignored = 0;
        GetOverlappedResult(directory_.get(), &read->overlapped, &ignored, TRUE);
    });
}

InboxWatch::~InboxWatch() {
    SetEvent(stop_.get());
    if (thread_.joinable()) thread_.join();
}

void InboxWatch::record(const FILE_NOTIFY_INFORMATION& change) {
    const std::wstring name(change.FileName, change.FileNameLength / sizeof(wchar_t));
    if (name == endName_ && change.Action == FILE_ACTION_ADDED) endSeen_ = true;
    if (!isDropFileName(name)) return;
    RequestFileChange seen{change.Action, name, std::nullopt};
    // Read before the next report is taken, as close to the change as the watch can come. A
    // ".tmp" is left alone: its writer holds it unshared.
    if ((change.Action == FILE_ACTION_ADDED || change.Action == FILE_ACTION_RENAMED_NEW_NAME) &&
        name.ends_with(L".txt"))
        seen.bytesOnArrival = bytesNow(inbox_ / name);
    changes_.push_back(std::move(seen));
}

std::vector<RequestFileChange> InboxWatch::finish() {
    const std::filesystem::path end = inbox_ / endName_;
    if (!UniqueHandle{CreateFileW(end.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr)})
        throw failure("creating the end of the watch");
    // A hang guard, not a measurement: the report comes within milliseconds.
    bool seen = false;
    for (int attempt = 0; attempt < 6'000 && !seen; ++attempt) {
        Sleep(10);
        const std::scoped_lock hold(lock_);
        seen = endSeen_ || overflowed_;
    }
    SetEvent(stop_.get());
    thread_.join();
    DeleteFileW(end.c_str());
    if (overflowed_) throw std::runtime_error("the inbox's changes overflowed the watch's buffer");
    if (!seen) throw std::runtime_error("the watch never saw its own end");
    return std::move(changes_);
}

std::string describe(const RequestFileChange& change) {
    const char* action = "changed";
    switch (change.action) {
        case FILE_ACTION_ADDED: action = "created"; break;
        case FILE_ACTION_REMOVED: action = "removed"; break;
        case FILE_ACTION_MODIFIED: action = "written"; break;
        case FILE_ACTION_RENAMED_OLD_NAME: action = "renamed away"; break;
        case FILE_ACTION_RENAMED_NEW_NAME: action = "renamed to"; break;
    }
    std::string text = std::string(action) + " " + std::filesystem::path(change.name).string();
    if (change.bytesOnArrival) text += ", holding " + std::to_string(change.bytesOnArrival->size()) + " bytes";
    return text;
}

}  // namespace tavimero::opener::test
