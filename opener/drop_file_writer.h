// Puts a request into the inbox so that it appears there whole.
#pragma once

#include <string>
#include <string_view>

namespace tavimero::opener {

// Writes the content as UTF-8 to inbox\stem.tmp in one write, then renames it to
// inbox\stem.txt without replacing anything: the application only ever sees complete
// ".txt" requests. False on any failure; the ".tmp" file may then stay behind.
bool deliverDropFile(const std::wstring& inbox, const std::wstring& stem, std::wstring_view content);

}  // namespace tavimero::opener
