// Puts a request into the inbox so that it appears there whole.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavimero::opener {

// The content as UTF-8, or nothing when it has none: a lone surrogate (a path that is not
// valid UTF-16, which NTFS names may be) has no UTF-8 form, and a replacement character in
// its place would send the application a path that does not exist.
std::optional<std::vector<char>> dropFileBytes(std::wstring_view content);

// Writes the bytes to inbox\stem.tmp in one write, then renames it to inbox\stem.txt
// without replacing anything (moveIntoPlace): the application only ever sees complete
// ".txt" requests. False on any failure; the ".tmp" file may then stay behind.
bool deliverDropFile(const std::wstring& inbox, const std::wstring& stem, const std::vector<char>& bytes);

// A virus scanner or indexer may open the fresh ".tmp" for a moment without sharing
// delete access, and the rename then fails with a sharing violation. It is tried again
// every renameRetryPause for up to renameRetryTime; any other failure, or one that lasts
// longer, ends it at once.
inline constexpr std::chrono::milliseconds renameRetryTime{2'000};
inline constexpr std::chrono::milliseconds renameRetryPause{25};

// MoveFileW(partial, complete), retried as above. False when the move did not happen.
bool moveIntoPlace(const std::wstring& partial, const std::wstring& complete);

}  // namespace tavimero::opener
