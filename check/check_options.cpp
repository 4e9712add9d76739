/*
 * Turns the command line into a CheckOptions, or into one line of text that says what is wrong
 * with it. parseOptions walks the arguments once from left to right: switches stand alone, and
 * every other option takes the argument after it as its value. The first mistake ends the walk,
 * and the options gathered so far are dropped with it. Numbers go through one digits-only reader
 * that is given each option's range, and names are narrowed to ASCII for the messages.
 */
#include "check_options.h"

#include <charconv>

namespace tavimero::check {

// The defaults in this text (60 s, 10 s, 1600, 120 s) are written out by hand, so a change to the
// initial values in CheckOptions must be made here too. The header's extern declaration is what
// lets other files link to this: a const at namespace scope is otherwise local to its own file.
const char* const usageText =
    "tavimero-check: runs every export of tavimeroraw.dll on this machine, one line a step.\n"
    "\n"
    "  tavimero-check [--device N|ID] [--shutter-timeout SECONDS] [--listen SECONDS]\n"
    "                 [--vendor canon|nikon|sony] [--image FILE] [--video FILE] [--raw FILE]\n"
    "                 [--out FOLDER] [--size PIXELS] [--call-timeout SECONDS] [--no-camera] [--cancel]\n"
    "                 [--concurrent] [--pick]\n"
    "\n"
    "  --device           the camera: its number in the listing (from 1) or its identifier;\n"
    "                     the first camera, else the first MTP or PTP device, when not given\n"
    "  --shutter-timeout  how long to wait for the shutter (default 60 s)\n"
    "  --listen           how long to go on listening after the first capture (default 10 s)\n"
    "  --vendor           runs that maker's capture-event path through Wpd.command while waiting\n"
    "  --image            an image file for wicDecode (JPEG, PNG, TIFF, HEIC, ...)\n"
    "  --video            a video file for videoFrame (MP4, MOV, ...)\n"
    "  --raw              a RAW file for decode, embeddedJpeg and whiteBalance besides the capture\n"
    "  --out              where the capture and the previews go (default: this folder)\n"
    "  --size             the longer side of the previews (default 1600)\n"
    "  --call-timeout     how long a tethering call may take before the check ends as hung (default 120 s)\n"
    "  --no-camera        skip the camera: list and describe the devices only\n"
    "  --cancel           close a session while a download on it runs\n"
    "  --concurrent       a download and a GetObject command on one session at once\n"
    "  --pick             the folder dialog, owned by a window of another thread: choose a folder\n"
    "\n"
    "The exit status is 0 when every step passed, 1 when one failed, 2 for a bad command line.\n";

namespace {

// Accepts plain decimal digits only, so a sign, a space or a unit gives none: "60" gives 60, while
// "-1", "+5" and "10s" give none. Both bounds are themselves allowed.
std::optional<int> number(const std::u16string& text, int lowest, int highest) {
    std::string ascii;
    for (const char16_t unit : text) {
        if (unit < u'0' || unit > u'9') return std::nullopt;
        ascii.push_back(static_cast<char>(unit));
    }
    int value = 0;
    const auto [end, error] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
    // A number too large for an int makes from_chars report an error and leave the value at 0. The
    // error must therefore be checked besides the range, or --listen, whose lowest value is 0,
    // would accept it.
    if (ascii.empty() || error != std::errc() || end != ascii.data() + ascii.size() || value < lowest ||
        value > highest)
        return std::nullopt;
    return value;
}

// For messages and known ASCII words only: each UTF-16 unit outside ASCII becomes a question mark,
// so a character made of a surrogate pair shows as two.
std::string narrow(const std::u16string& text) {
    std::string ascii;
    for (const char16_t unit : text) ascii.push_back(unit < 0x80 ? static_cast<char>(unit) : '?');
    return ascii;
}

}  // namespace

// An option given twice keeps its last value, and a switch given twice stays on.
ParsedOptions parseOptions(const std::vector<std::u16string>& arguments) {
    CheckOptions options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::u16string& name = arguments[i];
        if (name == u"--help" || name == u"-h" || name == u"/?") {
            options.help = true;
            // The walk goes on after a request for help, so a mistake further along still gives
            // the error instead of the help.
            continue;
        }
        if (name == u"--no-camera" || name == u"--cancel" || name == u"--concurrent" || name == u"--pick") {
            bool& flag = name == u"--no-camera" ? options.noCamera
                         : name == u"--cancel"  ? options.cancel
                         : name == u"--concurrent" ? options.concurrent
                                                   : options.pick;
            flag = true;
            continue;
        }
        if (i + 1 == arguments.size())
            return {std::nullopt, name.starts_with(u"--") ? narrow(name) + " needs a value" : "unknown argument " + narrow(name)};
        // Stepping i here keeps the loop from reading the value as the next option's name.
        const std::u16string& value = arguments[++i];
        if (name == u"--device") {
            options.device = value;
        } else if (name == u"--image") {
            options.image = value;
        } else if (name == u"--video") {
            options.video = value;
        } else if (name == u"--raw") {
            options.raw = value;
        } else if (name == u"--vendor") {
            if (value != u"canon" && value != u"nikon" && value != u"sony")
                return {std::nullopt, "--vendor takes canon, nikon or sony"};
            // The value is one of three ASCII words by now, so narrowing loses nothing.
            options.vendor = narrow(value);
        } else if (name == u"--call-timeout") {
            // With at most 3600 s, the caller's conversion to milliseconds gives 3,600,000 at the
            // most, well within a DWORD.
            const auto seconds = number(value, 1, 3600);
            if (!seconds) return {std::nullopt, "--call-timeout takes 1 to 3600 seconds"};
            options.callTimeoutSeconds = *seconds;
        } else if (name == u"--listen") {
            // Zero is allowed here, unlike for the two timeouts: it leaves the listening step out.
            const auto seconds = number(value, 0, 3600);
            if (!seconds) return {std::nullopt, "--listen takes 0 to 3600 seconds"};
            options.listenSeconds = *seconds;
        } else if (name == u"--out") {
            options.outFolder = value;
        } else if (name == u"--shutter-timeout") {
            const auto seconds = number(value, 1, 3600);
            if (!seconds) return {std::nullopt, "--shutter-timeout takes 1 to 3600 seconds"};
            options.shutterTimeoutSeconds = *seconds;
        } else if (name == u"--size") {
            const auto pixels = number(value, 1, 100000);
            if (!pixels) return {std::nullopt, "--size takes 1 to 100000 pixels"};
            options.sizeLimit = *pixels;
        } else {
            return {std::nullopt, "unknown argument " + narrow(name)};
        }
        // Only the options that take free text can get here with an empty value, as the numbers
        // and the vendor have refused it above. An empty string in CheckOptions means that the
        // option was not given, so it must not come from the user.
        if (value.empty()) return {std::nullopt, narrow(name) + " needs a value"};
    }
    return {options, {}};
}

}  // namespace tavimero::check
