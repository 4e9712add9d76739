// GoogleTest names for the cases of the WIC tests, made from their descriptions.
#pragma once

#include <cctype>
#include <string>

namespace tavimero::testing {

// The description with every character but letters and digits turned into '_'.
inline std::string testName(const char* description) {
    std::string name = description;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

}  // namespace tavimero::testing
