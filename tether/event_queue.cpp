#include "event_queue.h"

#include <utility>

namespace tavimero {

void pushEvent(Queue& queue, std::u16string&& text) {
    {
        const std::lock_guard lock(queue.mutex);
        if (queue.closed) return;  // nobody will ever take it
        queue.texts.push_back(std::move(text));
        while (queue.texts.size() > queueBound) queue.texts.pop_front();
    }
    queue.wake.notify_all();
}

void returnEvent(Queue& queue, std::u16string&& text) {
    {
        const std::lock_guard lock(queue.mutex);
        // Younger texts that arrived meanwhile keep their places when the queue is full.
        if (queue.closed || queue.texts.size() >= queueBound) return;
        queue.texts.push_front(std::move(text));
    }
    queue.wake.notify_all();
}

std::chrono::steady_clock::time_point eventDeadline(std::chrono::steady_clock::time_point now, int timeoutMs) {
    using namespace std::chrono;
    if (timeoutMs <= 0) return now;
    const auto wait = duration_cast<steady_clock::duration>(milliseconds(timeoutMs));
    if (now.time_since_epoch() > steady_clock::duration::max() - wait) return steady_clock::time_point::max();
    return now + wait;
}

std::optional<std::u16string> takeEvent(Queue& queue, int timeoutMs) {
    std::unique_lock lock(queue.mutex);
    const auto deadline = eventDeadline(std::chrono::steady_clock::now(), timeoutMs);
    for (;;) {
        if (queue.closed) return std::nullopt;
        if (!queue.texts.empty()) break;
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        queue.wake.wait_until(lock, deadline);
    }
    std::optional<std::u16string> text(std::move(queue.texts.front()));
    queue.texts.pop_front();
    return text;
}

void closeQueue(Queue& queue) {
    {
        const std::lock_guard lock(queue.mutex);
        queue.closed = true;
        queue.texts.clear();
    }
    queue.wake.notify_all();
}

}  // namespace tavimero
