// LibRaw's processor, able to run the steps of its half-size development that compute
// values (the black levels, the maximum, the white-balance scale, the output matrix) without
// the steps that work on its working image, so that the picture can be made straight from
// the mosaic (mosaic_development.h).
#pragma once

#include <libraw/libraw.h>

#include <optional>

#include "mosaic_development.h"

namespace tavimero {

class HalfSizeChainLibRaw final : public LibRaw {
public:
    HalfSizeChainLibRaw() : LibRaw(0) {}

    // After unpack: when dcraw_process would develop the picture by the half-size chain
    // alone (a colour mosaic copied at half size, the camera's white balance, no step that
    // reads neighbouring pixels, crops, stretches or turns), runs that chain's own steps on
    // the processor's data, computing its values as dcraw_process does, and gives what the
    // picture is then made from; the processor then reports the developed picture's size and
    // orientation as after dcraw_process, without a working image. Nothing, with the
    // processor left as dcraw_process expects it, for any other file.
    std::optional<MosaicDevelopment> halfSizeDevelopment();

protected:
    // While the chain's values are computed, its loops over the working image only keep
    // their values.
    void scale_colors_loop(float scale_mul[4]) override;
    void convert_to_rgb_loop(float out_cam[3][4]) override;

private:
    bool developsByHalfSizeChain();

    bool capturing_ = false;
    float scale_[4] = {};
    float cameraToOutput_[3][4] = {};
};

}  // namespace tavimero
