// How RawDecoder.decode asks LibRaw to develop: linear 16-bit sRGB-primaries output with
// the camera's as-shot white balance, clipped highlights and AHD interpolation.
#pragma once

#include <libraw/libraw.h>

namespace tavimero {

// Set after opening and before unpacking; every other parameter keeps LibRaw's default.
inline void setDevelopParameters(libraw_output_params_t& params, bool halfSize) {
    params.output_bps = 16;
    params.no_auto_bright = 1;
    params.use_camera_wb = 1;
    params.output_color = 1;  // sRGB primaries
    params.highlight = 0;     // clip
    params.user_qual = 3;     // AHD
    params.gamm[0] = 1.0;     // linear output curve
    params.gamm[1] = 1.0;
    if (halfSize) params.half_size = 1;
}

}  // namespace tavimero
