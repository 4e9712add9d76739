#include "start_decision.h"

namespace tavimero::opener {

bool markerIsFresh(std::uint64_t now, std::uint64_t lastWrite) {
    return now >= lastWrite && now - lastWrite < markerFreshness;
}

}  // namespace tavimero::opener
