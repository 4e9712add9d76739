// The process's live sessions by handle. A handle is a number that the table gives out, not
// an address: a value that the table did not give out, or whose session has been removed,
// finds nothing, and no value is ever given out twice, so a stale or forged handle can never
// reach a session. Each device call takes a share of the session for its own duration; the
// one lock is held for the lookup only, never across a device call. Plain C++, so the same
// code runs on the host under the thread sanitizer.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace tavimero {

using SessionHandle = std::int64_t;

// The first handle given out; the others count up from it. Above every user-mode address of
// 64-bit Windows (below 2^47) and every small number, so neither is ever a live handle.
inline constexpr SessionHandle firstSessionHandle = (SessionHandle{1} << 48) + 1;

template <typename Record>
class SessionTable {
public:
    explicit SessionTable(SessionHandle first = firstSessionHandle) noexcept : next_(first) {}
    SessionTable(const SessionTable&) = delete;
    SessionTable& operator=(const SessionTable&) = delete;

    // Enters the record under a handle never given out before. 0, entering nothing, once the
    // handles up to the largest 64-bit value have all been given out. Throws std::bad_alloc,
    // entering nothing.
    SessionHandle add(std::shared_ptr<Record> record) {
        const std::lock_guard lock(mutex_);
        if (next_ <= 0) return 0;
        const SessionHandle handle = next_;
        live_.emplace(handle, std::move(record));
        next_ = handle == INT64_MAX ? 0 : handle + 1;
        return handle;
    }

    // A share of the session entered under the handle; null for any other value.
    std::shared_ptr<Record> find(SessionHandle handle) const {
        const std::lock_guard lock(mutex_);
        const auto found = live_.find(handle);
        return found == live_.end() ? nullptr : found->second;
    }

    // What `part` takes from the session entered under the handle (a share of one of its
    // fields, a flag), taken under the lock without a share of the session itself: the
    // caller can never be the one whose leaving ends the session. None for any other value.
    // `part` must not throw or block.
    template <typename Part>
    auto peek(SessionHandle handle, Part&& part) const -> std::optional<decltype(part(std::declval<const Record&>()))> {
        const std::lock_guard lock(mutex_);
        const auto found = live_.find(handle);
        if (found == live_.end()) return std::nullopt;
        return part(static_cast<const Record&>(*found->second));
    }

    // Takes the session out, so that every later lookup of the handle finds nothing; the
    // table's share goes to the caller (the record itself is never destroyed under the lock).
    // Null when the handle has no session, so of two removals of one handle only one gets it.
    std::shared_ptr<Record> remove(SessionHandle handle) {
        std::shared_ptr<Record> record;
        const std::lock_guard lock(mutex_);
        const auto found = live_.find(handle);
        if (found == live_.end()) return nullptr;
        record = std::move(found->second);
        live_.erase(found);
        return record;
    }

    // The sessions entered and not yet removed.
    std::size_t size() const {
        const std::lock_guard lock(mutex_);
        return live_.size();
    }

private:
    mutable std::mutex mutex_;
    // A map rather than a hash table: an empty map holds no memory, so a process whose
    // sessions are all closed holds nothing of the table's.
    std::map<SessionHandle, std::shared_ptr<Record>> live_;
    SessionHandle next_;  // 0 once exhausted
};

}  // namespace tavimero
