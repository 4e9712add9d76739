// The options that keep LibRaw's own loaders where the project's decoders would take over
// (lossless JPEG, Sony's lossless ARW among it; Nikon's lossless NEF and Sony's compressed
// ARW; Fujifilm's compressed RAF; Canon's CRX): the reference of the differential tests and
// of the fuzzer's double unpack.
#pragma once

#include <libraw/libraw.h>

namespace tavimero::testing {

inline constexpr unsigned libRawsOwnDecoders =
    LIBRAW_RAWOPTIONS_LJPEG_ROWS_OF_LIBRAW | LIBRAW_RAWOPTIONS_MAKER_ROWS_OF_LIBRAW | LIBRAW_RAWOPTIONS_FUJI_OF_LIBRAW |
    LIBRAW_RAWOPTIONS_CRX_OF_LIBRAW;

}  // namespace tavimero::testing
