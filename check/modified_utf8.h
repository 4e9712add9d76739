// The modified UTF-8 of JNI's ...UTF functions: UTF-16 units written one by one in one to
// three bytes, with the null unit as two bytes.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tavimero::jni {

// None when the bytes are not modified UTF-8.
std::optional<std::u16string> decodeModifiedUtf8(std::string_view bytes);

std::size_t modifiedUtf8Length(std::u16string_view text);

}  // namespace tavimero::jni
