// The field check's command line: which camera, how long to wait for the shutter and to
// listen after it, which maker's event path to run, which image, video and RAW file to
// decode, where to put what it writes, and the steps that only run when asked for.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tavimero::check {

struct CheckOptions {
    // The device: its number in the listing (from 1) or its identifier; the first camera when none.
    std::u16string device;
    int shutterTimeoutSeconds = 60;
    int listenSeconds = 10;  // after the first capture, every event printed
    int callTimeoutSeconds = 120;  // for each tethering call, before the check ends as hung
    std::string vendor;      // "canon", "nikon", "sony": that maker's capture-event path; empty for none
    std::u16string raw;      // a RAW file for the RawDecoder steps besides the capture; none when empty
    std::u16string image;  // for wicDecode; skipped when empty
    std::u16string video;  // for videoFrame; skipped when empty
    std::u16string outFolder = u".";
    int sizeLimit = 1600;  // of the previews: decode, wicDecode and videoFrame
    bool noCamera = false;  // the tethering steps are skipped
    bool cancel = false;      // a close while a download runs
    bool concurrent = false;  // a download and a GetObject command on one session at once
    bool pick = false;        // the folder dialog, which wants someone to choose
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
