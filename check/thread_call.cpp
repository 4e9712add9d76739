#include "thread_call.h"

namespace tavimero::check {

std::string jniTrouble(std::vector<std::string> misuse, const std::string& pending) {
    std::string trouble;
    for (const std::string& each : misuse) trouble += (trouble.empty() ? "JNI " : "; JNI ") + each;
    if (!pending.empty()) trouble += (trouble.empty() ? "" : "; ") + pending + " pending";
    return trouble;
}

}  // namespace tavimero::check
