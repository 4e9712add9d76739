// A RAW file opened by LibRaw from the bytes that the JVM handed in: the call-owned copy
// of the bytes and the one processor that reads them, released in that order's reverse.
#pragma once

#include <jni.h>
#include <libraw/libraw.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "processed_image.h"

namespace tavimero {

class RawFile {
public:
    RawFile() = default;
    RawFile(const RawFile&) = delete;
    RawFile& operator=(const RawFile&) = delete;

    // Copies the array, constructs the processor with no options, sets LibRaw's raw-memory
    // limit and opens the copy. False for a null array or a file that LibRaw cannot open.
    bool open(JNIEnv* env, jbyteArray file);

    LibRaw& processor() { return *processor_; }

    // Whether the opened file is worth developing within the pixel budget of its length;
    // asked before unpacking, so that a bomb is refused before it costs anything.
    bool withinPixelBudget() const;

private:
    // Declared first so that it is freed last: the processor reads from it until it is
    // destroyed.
    std::vector<std::uint8_t> bytes_;
    std::unique_ptr<LibRaw> processor_;
};

}  // namespace tavimero
