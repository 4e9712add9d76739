#include "gathered_bytes.h"

#include <algorithm>
#include <new>

#include "java_array_limit.h"
#include "jni_output.h"

namespace tavimero {

namespace {

// New pieces grow with what has come in so far up to this size (a larger room asked for
// gets a piece of its own size): below the 508 KiB from which Windows' heap, and Wine's, hand
// every block fresh pages of the system's, so that the pieces reuse the heap's memory.
constexpr std::size_t largestPiece = 256u << 10;

}  // namespace

std::span<std::uint8_t> GatheredBytes::room(std::size_t size) {
    if (!pieces_.empty()) {
        Piece& last = pieces_.back();
        if (last.capacity - last.used >= size) return {last.data + last.used, size};
    }
    const std::size_t capacity = std::max(size, std::min(size_, largestPiece));
    // Not zero-filled: every byte kept is one that the source wrote (or says it wrote), and a
    // pass over fresh memory costs as much as the copy itself.
    std::unique_ptr<std::uint8_t, FreeBlock> block(static_cast<std::uint8_t*>(std::malloc(capacity == 0 ? 1 : capacity)));
    if (!block) throw std::bad_alloc();
    std::uint8_t* data = block.get();
    pieces_.push_back(Piece{std::move(block), nullptr, data, 0, capacity});
    return {data, size};
}

void GatheredBytes::keep(std::size_t count) noexcept {
    Piece& last = pieces_.back();
    count = std::min(count, last.capacity - last.used);
    last.used += count;
    size_ += count;
}

void GatheredBytes::adopt(TaskMem<std::uint8_t> block, std::size_t count) {
    if (count == 0) return;
    std::uint8_t* data = block.get();
    pieces_.push_back(Piece{nullptr, std::move(block), data, count, count});
    size_ += count;
}

jbyteArray GatheredBytes::toJava(JNIEnv* env, std::span<const std::uint8_t> head) const {
    if (!fitsJavaArrayAfter(head.size(), size_)) return nullptr;
    const jbyteArray array = newByteArray(env, head.size() + size_);
    if (array == nullptr) return nullptr;
    jsize at = 0;
    const auto write = [&](const std::uint8_t* data, std::size_t count) {
        if (count == 0) return;
        env->SetByteArrayRegion(array, at, static_cast<jsize>(count), reinterpret_cast<const jbyte*>(data));
        at += static_cast<jsize>(count);
    };
    write(head.data(), head.size());
    for (const Piece& piece : pieces_) write(piece.data, piece.used);
    return array;
}

}  // namespace tavimero
