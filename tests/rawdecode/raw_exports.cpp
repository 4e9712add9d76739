#include "raw_exports.h"

#include <map>
#include <mutex>
#include <stdexcept>

#include "fixture_set.h"

namespace tavimero::testing {

std::vector<std::uint8_t> fixture(const std::string& name) {
    static std::mutex lock;
    static std::map<std::string, std::vector<std::uint8_t>> made;
    const std::lock_guard guard(lock);
    if (auto found = made.find(name); found != made.end()) return found->second;
    for (const auto& entry : fixture::fixtureSet())
        if (entry.name == name) return made[name] = entry.bytes();
    throw std::invalid_argument("no fixture " + name);
}

}  // namespace tavimero::testing
