// How large a developed preview comes out for a size limit (the wanted longer side;
// 0 or below means full size).
#pragma once

namespace tavimero {

// Whether LibRaw should develop at half resolution: the picture is at least twice the
// limit. Widened so that no int limit can overflow the comparison.
bool developAtHalfSize(int fullWidth, int fullHeight, int sizeLimit);

// The integer box-filter factor (at least 1) that brings the longer side of a developed
// image down towards the limit, never below it.
int reductionFactor(int width, int height, int sizeLimit);

struct PreviewSize {
    int width;
    int height;
};

// The developed image's size divided by the factor, each side at least 1.
PreviewSize reducedSize(int width, int height, int factor);

}  // namespace tavimero
