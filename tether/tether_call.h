// The frame of every tethering export: a failure that is not a step's (no session, no
// identifier, exhausted memory) becomes the call's failure result with an error text under
// the call's own name, and no exception leaves the library.
#pragma once

#include <jni.h>
#include <windows.h>

#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "error_text.h"
#include "jni_input.h"
#include "session.h"

namespace tavimero {

template <typename Result, typename Body>
Result tetherCall(const char* name, Result failure, Body&& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        recordFailure(name, E_OUTOFMEMORY);
    } catch (...) {
        recordFailure(name, E_UNEXPECTED);
    }
    return failure;
}

// A share of the live session behind the handle, which the call holds until it returns;
// null, with E_HANDLE recorded under the call's name, for any value that is not a live
// session's handle (0, never given out, closed or being closed). Every call that takes a
// handle refuses a dead one so, close included; hasEvents and nextEvent through livePart.
inline std::shared_ptr<TetherSession> liveSession(const char* name, jlong handle) {
    std::shared_ptr<TetherSession> session = sessions().find(handle);
    if (!session) recordFailure(name, E_HANDLE);
    return session;
}

// What `part` takes from the live session behind the handle, without a share of the
// session itself (SessionTable::peek); none, with E_HANDLE recorded under the call's name,
// for a dead handle, as liveSession.
template <typename Part>
auto livePart(const char* name, jlong handle, Part&& part) {
    auto taken = sessions().peek(handle, std::forward<Part>(part));
    if (!taken) recordFailure(name, E_HANDLE);
    return taken;
}

// A copy of an identifier string; none, with E_POINTER (null string) or E_OUTOFMEMORY (the
// JVM could not hand out its characters) recorded under the call's name.
inline std::optional<std::wstring> identifier(const char* name, JNIEnv* env, jstring text) {
    if (text == nullptr) {
        recordFailure(name, E_POINTER);
        return std::nullopt;
    }
    std::optional<std::wstring> copy = copyString(env, text);
    if (!copy) recordFailure(name, E_OUTOFMEMORY);
    return copy;
}

}  // namespace tavimero
