// Starts the application's launcher, leaving the start marker for openers that follow.
#pragma once

#include <string>
#include <vector>

namespace tavimero::opener {

// Rewrites the start marker, then starts "Tavimero Photo.exe" from the install
// directory through the shell, from a single-threaded COM apartment as the shell asks.
// The module path is read into the scratch buffer.
// Failures are ignored: the request is already in the inbox.
void startApplication(const std::wstring& marker, std::vector<wchar_t>& scratch);

}  // namespace tavimero::opener
