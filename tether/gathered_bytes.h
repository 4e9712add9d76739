// Bytes that arrive in pieces, kept in the pieces they came in: no buffer is regrown and
// nothing is copied again until the one copy into the Java array.
#pragma once

#include <jni.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

#include "com_memory.h"

namespace tavimero {

class GatheredBytes {
public:
    // Room for `size` bytes behind the last piece, in a new piece when the last one has less
    // left. Throws std::bad_alloc when memory runs out.
    std::span<std::uint8_t> room(std::size_t size);
    // The first `count` bytes of the last room handed out now hold data.
    void keep(std::size_t count) noexcept;
    // Takes over a block of the COM task allocator whose first `count` bytes hold data.
    void adopt(TaskMem<std::uint8_t> block, std::size_t count);

    std::size_t size() const noexcept { return size_; }

    // A new Java array of `head` followed by every piece, each written with one region write;
    // null when the JVM cannot create it (its error pending) or the whole is too long for one.
    jbyteArray toJava(JNIEnv* env, std::span<const std::uint8_t> head = {}) const;

private:
    struct FreeBlock {
        void operator()(std::uint8_t* block) const noexcept { std::free(block); }
    };
    struct Piece {
        std::unique_ptr<std::uint8_t, FreeBlock> own;
        TaskMem<std::uint8_t> adopted;
        std::uint8_t* data;
        std::size_t used;
        std::size_t capacity;
    };

    std::vector<Piece> pieces_;
    std::size_t size_ = 0;
};

}  // namespace tavimero
