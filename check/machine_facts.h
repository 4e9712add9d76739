// What the field check prints about the machine and its own files before it calls anything:
// the Windows release, and per file its version, SHA-256 and Mark of the Web.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace tavimero::check {

// "Windows 10.0.22631.4169 (23H2)": the kernel's own numbers (RtlGetVersion, which no
// compatibility shim bends), the update revision and the display version from the registry
// where it has them.
std::string windowsVersion();

// The file's version resource, "1.0.0.0"; none when it has none.
std::optional<std::string> fileVersion(const std::wstring& path);

// The build's version string of the file's version resource, "1.0.0.412+1da8ecd0a1b2"
// (ProductVersion): the build number and the commit; none when it has none.
std::optional<std::string> productVersion(const std::wstring& path);

// The file's SHA-256 in lower-case hexadecimal; none, with `error` set, when it cannot be read.
std::optional<std::string> fileSha256(const std::wstring& path, std::string& error);

// The Mark of the Web: the Zone.Identifier stream that a browser or an unzip tool leaves on
// a downloaded file, "zone 3 (Internet)"; none when the file carries none.
std::optional<std::string> markOfTheWeb(const std::wstring& path);

}  // namespace tavimero::check
