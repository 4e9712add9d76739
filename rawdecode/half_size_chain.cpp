#include "half_size_chain.h"

#include <cstring>

namespace tavimero {

// Each condition names a step of dcraw_process (or of raw2image_ex, which it starts with)
// that would otherwise read or change the working image in a way the one pass does not.
bool HalfSizeChainLibRaw::developsByHalfSizeChain() {
    const libraw_output_params_t& params = imgdata.params;
    const libraw_internal_output_params_t& internal = libraw_internal_data.internal_output_params;
    const libraw_rawdata_t& raw = imgdata.rawdata;
    // A mosaic in raw_image, copied at half size by copy_bayer: a pattern of up to 8 rows
    // by 2 columns (filters above 1000: not Leaf's 16 × 16 one, not X-Trans) of three
    // colours.
    if (raw.raw_image == nullptr || raw.color3_image || raw.color4_image || raw.float_image || raw.float3_image ||
        raw.float4_image)
        return false;
    if (imgdata.idata.filters <= 1000 || imgdata.idata.colors != 3 || internal.shrink != 1 || !params.half_size)
        return false;
    // Copied without a crop, a Fuji layout, Phase One's black tables or the Canon 600's
    // correction; black subtracted as it is copied (no bad pixels, dark frame or zeroes
    // marked bad), from the file's levels alone.
    libraw_decoder_info_t decoder{};
    if ((~params.cropbox[2] && ~params.cropbox[3]) || internal.fuji_width || is_phaseone_compressed() ||
        get_decoder_info(&decoder) != LIBRAW_SUCCESS || decoder.decoder_name == nullptr ||
        std::strcmp(decoder.decoder_name, "canon_600_load_raw()") == 0)
        return false;
    if (params.bad_pixels || params.dark_frame || internal.zero_is_bad || params.user_black >= 0) return false;
    for (const int black : params.user_cblack)
        if (black > -1000000) return false;
    // No user step between them.
    if (callbacks.pre_subtractblack_cb || callbacks.pre_scalecolors_cb || callbacks.pre_preinterpolate_cb ||
        callbacks.pre_interpolate_cb || callbacks.post_interpolate_cb || callbacks.pre_converttorgb_cb ||
        callbacks.post_converttorgb_cb)
        return false;
    // scale_colors with the camera's multipliers, no automatic white balance over the
    // picture, no denoising, no chromatic aberration correction; no exposure correction,
    // median filter, highlight blending or rebuilding, colour profile or stretch; the
    // greens mixed (not kept as a fourth colour).
    const float* camMul = imgdata.color.cam_mul;
    const bool autoWhiteBalance =
        params.use_auto_wb ||
        (params.use_camera_wb &&
         (camMul[0] < -0.5 ||
          (camMul[0] <= 0.00001f && !(imgdata.rawparams.options & LIBRAW_RAWOPTIONS_CAMERAWB_FALLBACK_TO_DAYLIGHT))));
    if (params.no_auto_scale || autoWhiteBalance || params.threshold || params.aber[0] != 1 || params.aber[2] != 1)
        return false;
    if (params.four_color_rgb || params.exp_correc > 0 || params.med_passes > 0 || params.highlight != 0 ||
        params.camera_profile || imgdata.sizes.pixel_aspect != 1)
        return false;
    return true;
}

std::optional<MosaicDevelopment> HalfSizeChainLibRaw::halfSizeDevelopment() {
    // raw2image_ex: colour data and sizes restored from the unpacked picture (dcraw_process
    // restores them the same way, whatever happened here before), then the black levels.
    raw2image_start();
    if (!developsByHalfSizeChain()) return std::nullopt;
    libraw_colordata_t& colour = imgdata.color;
    const libraw_image_sizes_t& sizes = imgdata.sizes;
    adjust_bl();
    // A black pattern larger than 2 × 2 that scale_colors_loop would subtract.
    if (colour.cblack[4] && colour.cblack[5]) return std::nullopt;

    MosaicDevelopment mosaic;
    mosaic.raw = imgdata.rawdata.raw_image;
    mosaic.rawPitch = sizes.raw_pitch / 2;
    mosaic.rawWidth = sizes.raw_width;
    mosaic.rawHeight = sizes.raw_height;
    mosaic.topMargin = sizes.top_margin;
    mosaic.leftMargin = sizes.left_margin;
    mosaic.width = sizes.width;
    mosaic.height = sizes.height;
    for (int row = 0; row < 8; ++row)
        for (int column = 0; column < 2; ++column)
            mosaic.channel[row][column] = static_cast<std::uint8_t>(fcol(row, column) & 3);
    for (int c = 0; c < 4; ++c) mosaic.black[c] = static_cast<unsigned short>(colour.cblack[c]);

    // The end of raw2image_ex, the black taken out.
    colour.data_maximum = mosaicMaximum(mosaic);
    colour.maximum -= colour.black;
    colour.cblack[0] = colour.cblack[1] = colour.cblack[2] = colour.cblack[3] = 0;
    colour.black = 0;
    // dcraw_process subtracts the black again when the data maximum is 0; every sample is
    // 0 then, the black is already 0 and the maximum stays 0, so that changes nothing.
    libraw_decoder_info_t decoder{};
    get_decoder_info(&decoder);
    if (!(decoder.decoder_flags & LIBRAW_DECODER_FIXEDMAXC)) adjust_maximum();
    if (imgdata.params.user_sat > 0) colour.maximum = imgdata.params.user_sat;

    // scale_colors and convert_to_rgb each end in their loop, which keeps the values here.
    // pre_interpolate, at half size, makes the picture the half-size one and the greens two
    // colours (mix_green, as four_color_rgb is off), to be mixed back into three.
    capturing_ = true;
    scale_colors();
    pre_interpolate();
    imgdata.idata.colors = 3;
    convert_to_rgb();
    capturing_ = false;

    for (int c = 0; c < 4; ++c) mosaic.scale[c] = scale_[c];
    mosaic.convertColours = !libraw_internal_data.internal_output_params.raw_color;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) mosaic.cameraToOutput[i][j] = cameraToOutput_[i][j];
    return mosaic;
}

void HalfSizeChainLibRaw::scale_colors_loop(float scale_mul[4]) {
    if (!capturing_) return LibRaw::scale_colors_loop(scale_mul);
    for (int c = 0; c < 4; ++c) scale_[c] = scale_mul[c];
}

void HalfSizeChainLibRaw::convert_to_rgb_loop(float out_cam[3][4]) {
    if (!capturing_) return LibRaw::convert_to_rgb_loop(out_cam);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j) cameraToOutput_[i][j] = out_cam[i][j];
}

}  // namespace tavimero
