// A decoder of Canon's lossless CRX tiles (no wavelet levels, each line read against the one
// before it, no rounded bits: what current bodies write for their RAW) that gives exactly the
// values of LibRaw's crxDecodeTopLine and crxDecodeLine, from bands held in memory. The four
// planes of a tile are independent streams of the same size, each one chain of dependent
// steps (a code's length depends on the parameter that the code before it set); the decoder
// takes a step of each of two planes in turn, their state in registers, so that the processor
// runs two chains side by side, and reads each code out of the eight bytes at its bit position
// instead of LibRaw's bit reader, which refills a 64 KiB copy of the stream through the
// datastream. It promises LibRaw's values only for a band that it reads to the end within its
// bytes: a band that asks for a bit past them, whose run passes the end of its line or whose
// values leave the range that any sample reaches is refused, and LibRaw decodes the image
// itself. Compiled into LibRaw, called from crxLoadRaw.
#ifndef FAST_CRX_H
#define FAST_CRX_H

#include <cstddef>
#include <cstdint>

namespace fast_crx {

// One plane of a tile: its band's `size` bytes at `data`, and where its values go: the plane's
// cell of the tile's first line in the raw image (the plane's cells are two samples apart).
struct Band
{
  const unsigned char *data;
  size_t size;
  uint16_t *out;
};

// Decodes the `height` lines of `width` values of the four bands, which lie in the buffer
// [file, fileEnd) (the decoder reads whole words at a code's position there, up to its end),
// and stores each value plus `median`, held to 0..maxVal, at out[2 * x] of its line, lines
// `lineStride` samples apart. False: a band is refused; what was stored before (whole lines
// of all four planes) is LibRaw's, and nothing of the line that was refused.
bool decodeLosslessTile(const Band (&bands)[4], const unsigned char *file, const unsigned char *fileEnd, int width,
                        int height, int32_t median, int32_t maxVal, ptrdiff_t lineStride);

} // namespace fast_crx

#endif
