// A decoder of Canon's lossless CRX bands (no wavelet levels, each line read against the
// one before it, no rounded bits: what current bodies write for their RAW) that gives
// exactly the values of LibRaw's crxDecodeTopLine and crxDecodeLine on a band held in
// memory. It takes the band's bits out of a 64-bit buffer filled eight bytes at a time
// instead of LibRaw's bit reader, which refills a 64 KiB copy of the stream through the
// datastream and reads each code's bits in a call of their own. It promises LibRaw's values
// only for a band that it reads to the end within its bytes: a band that asks for a bit past
// them, whose run passes the end of its line or whose values leave the range that any
// sample reaches is refused, and LibRaw decodes the whole plane itself. Compiled into LibRaw,
// called from crxLoadRaw.
#ifndef FAST_CRX_H
#define FAST_CRX_H

#include <cstddef>
#include <cstdint>

namespace fast_crx {

// Decodes the `height` lines of `width` values of the band in the `size` bytes at `data`,
// and stores each value plus `median`, held to 0..maxVal, at out[2 * i] of its line, lines
// `lineStride` samples apart (a plane's place in LibRaw's raw image). False: the band is
// refused, and what was stored is not LibRaw's.
bool decodeLosslessBand(const unsigned char *data, size_t size, int width, int height, int32_t median,
                        int32_t maxVal, uint16_t *out, ptrdiff_t lineStride);

} // namespace fast_crx

#endif
