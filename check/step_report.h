// What the field check prints: one line a step, "<step>: OK", "<step>: OK (<detail>)",
// "<step>: FAILED: <text>" or "<step>: SKIPPED (<reason>)", notes for the user in between,
// and a last line with the tally. Texts from the library and the camera are UTF-16; the
// lines are UTF-8.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tavimero::check {

class StepReport {
public:
    // Each line goes to `write` with its line feed, as soon as it is known.
    explicit StepReport(std::function<void(std::string_view)> write) : write_(std::move(write)) {}

    void ok(std::string_view step, std::string_view detail = {});
    void failed(std::string_view step, std::string_view text);
    void skipped(std::string_view step, std::string_view reason);
    // A line that is no step: what the user is asked to do, an event on the way.
    void note(std::string_view text);

    int failures() const { return failures_; }
    // "<n> steps, <m> failed", and the exit status that goes with it: 0 or 1.
    int finish();

private:
    void line(std::string text);

    std::function<void(std::string_view)> write_;
    int steps_ = 0;
    int failures_ = 0;
};

// UTF-8 of UTF-16 text; a lone surrogate becomes U+FFFD.
std::string utf8(std::u16string_view text);
// For one line of output: UTF-8 with tabs and other control characters as blanks.
std::string shown(std::u16string_view text);

// Wpd.describe's line "<type>\t<protocol>\t<manufacturer>\t<model>\t<friendly name>" for
// people: type 1, protocol "MTP: 1.00", manufacturer "...", model "...", name "...".
std::string describedDevice(std::u16string_view description);

// The object identifier of an event text "added\t<id>"; none for any other event.
std::optional<std::u16string> addedObject(std::u16string_view eventText);

// What a Zone.Identifier stream ("[ZoneTransfer]\r\nZoneId=3\r\n...") says: "zone 3 (Internet)".
std::string zoneOfMark(std::string_view stream);

// A name that a camera gave (returned unchanged by Wpd.objectName) as a file name of its
// own in a Windows folder: the part after the last slash or backslash, characters that
// Windows refuses in names replaced with '_', no trailing dots or blanks, and the device
// names (CON, NUL, COM1, ...) made ordinary. "capture" when nothing is left.
std::u16string safeFileName(std::u16string_view name);

}  // namespace tavimero::check
