// The field check's command line: which camera, how long to wait for the shutter, which
// image and video to decode, where to put what it writes.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tavimero::check {

struct CheckOptions {
    // The device: its number in the listing (from 1) or its identifier; the first one when none.
    std::u16string device;
    int shutterTimeoutSeconds = 60;
    std::u16string image;  // for wicDecode; skipped when empty
    std::u16string video;  // for videoFrame; skipped when empty
    std::u16string outFolder = u".";
    int sizeLimit = 1600;  // of the previews: decode, wicDecode and videoFrame
    bool noCamera = false;  // the tethering steps are skipped
    bool help = false;
};

// The options, or the text that says what is wrong with them.
struct ParsedOptions {
    std::optional<CheckOptions> options;
    std::string error;
};

// The arguments after the program's name.
ParsedOptions parseOptions(const std::vector<std::u16string>& arguments);

extern const char* const usageText;

}  // namespace tavimero::check
