// A RAW file opened by LibRaw from the bytes that the JVM handed in: the call-owned copy
// of the bytes and the one processor that reads them, released in that order's reverse.
#pragma once

#include <jni.h>
#include <libraw/libraw.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "half_size_chain.h"
#include "jni_input.h"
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

    HalfSizeChainLibRaw& processor() { return *processor_; }

    // Whether the opened file is worth developing within the pixel budget of its length;
    // asked before unpacking, so that a bomb is refused before it costs anything.
    bool withinPixelBudget() const;

    // Whether the preview that unpack_thumb would read is worth reading within the same
    // budget: a JPEG is copied as it stands, any other preview is built at its claimed size.
    // Asked before unpack_thumb, so that a preview bomb is refused before its buffers exist.
    bool previewWithinPixelBudget() const;

    // Frees everything that LibRaw holds for the file (its raw data, its working image,
    // the parsed metadata) and closes its reading of the copy. Records that LibRaw handed
    // out (a developed image, a preview) are not the processor's and stay valid.
    void releaseLibRawData() { processor_->recycle(); }

private:
    // Declared first so that it is freed last: the processor reads from it until it is
    // destroyed.
    ByteCopy bytes_;
    std::unique_ptr<HalfSizeChainLibRaw> processor_;
};

}  // namespace tavimero
