// A session's queue of event texts: filled by the event sink on WPD's threads, emptied by
// JVM threads waiting in Wpd.nextEvent. Plain C++, so the same code runs on the host under
// the thread sanitizer.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

namespace tavimero {

// Keeps memory fixed while the camera reports and nobody consumes: a push beyond it loses
// the oldest text.
inline constexpr std::size_t queueBound = 512;

struct Queue {
    std::mutex mutex;
    std::condition_variable wake;  // signalled after each append
    std::deque<std::u16string> texts;  // front = oldest; never an empty text
    bool closed = false;               // set once by closeQueue: nothing more goes in or out
};

// Appends the text, taking it over, and drops the oldest beyond the bound; drops the text
// itself once the queue is closed. The waiters are woken after the unlock, so that they do
// not meet a held lock.
void pushEvent(Queue& queue, std::u16string&& text);

// Puts back at the front a text that was taken but could not be handed on (the JVM could not
// make its string), so that it is not lost.
void returnEvent(Queue& queue, std::u16string&& text);

// The absolute deadline of a wait of timeoutMs from now on the steady clock: now itself for 0
// or less, and the clock's largest value where the sum would pass it.
std::chrono::steady_clock::time_point eventDeadline(std::chrono::steady_clock::time_point now, int timeoutMs);

// The oldest text, waiting for one until the deadline of timeoutMs; none when none came, and
// none at once when the queue is or becomes closed. Wake-ups that find the queue empty go
// back to waiting for the rest of the same deadline.
std::optional<std::u16string> takeEvent(Queue& queue, int timeoutMs);

// Closes the queue for good when its session closes: the texts still in it go, later pushes
// are dropped, and every waiter returns at once with none.
void closeQueue(Queue& queue);

}  // namespace tavimero
