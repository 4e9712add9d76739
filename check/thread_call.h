// A call of an export on a thread of its own, as a JVM thread makes it, and what it left on
// that thread: Wpd.lastError's text and the pending exception are the calling thread's own,
// so both are asked for there, right after the call, and the exception is cleared there, so
// that no entry of a thread that has ended stays behind for a later thread of the same id.
#pragma once

#include <jni.h>

#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>

#include "check_jvm.h"
#include "step_report.h"

namespace tavimero::check {

using LastError = jstring(JNICALL*)(JNIEnv*, jclass);

// Runs the work on a thread of some kind and returns once it has ended. The plain kind is a
// fresh thread; when none can be had the work runs on the calling thread.
using ThreadStart = std::function<void(const std::function<void()>&)>;

inline void onFreshThread(const std::function<void()>& work) {
    try {
        std::thread(work).join();
    } catch (const std::system_error&) {
        work();
    }
}

template <typename R>
struct ThreadCall {
    R result{};
    std::string error;    // Wpd.lastError's text on the calling thread, empty when none
    std::string trouble;  // JNI misuse and the exception left pending, empty when all was well
};

// What the environment noticed: misuse, then "<class> pending".
std::string jniTrouble(std::vector<std::string> misuse, const std::string& pending);

// The call, then on the same thread the pending exception (taken, so cleared) and, when
// lastError is given, its text.
template <typename Call>
ThreadCall<std::invoke_result_t<Call>> callOnThread(CheckJvm& jvm, LastError lastError, Call call,
                                                    const ThreadStart& start = onFreshThread) {
    ThreadCall<std::invoke_result_t<Call>> outcome;
    std::string pending;
    start([&] {
        outcome.result = call();
        pending = jvm.takeException();
        if (lastError == nullptr) return;
        const jstring text = lastError(jvm.env(), nullptr);
        if (const std::string more = jvm.takeException(); pending.empty()) pending = more;
        outcome.error = shown(jvm.text(text).value_or(u""));
        jvm.forget(text);
    });
    outcome.trouble = jniTrouble(jvm.takeMisuse(), pending);
    return outcome;
}

}  // namespace tavimero::check
