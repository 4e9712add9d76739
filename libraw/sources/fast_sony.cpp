// ARW2's rows as sony_arw2_load_raw decodes them (see fast_sony.h): the same blocks, the
// same columns, the same clipping. A block's fields are taken out of two 64-bit words at
// once instead of through sget4 and sget2 (which ask the byte order on every call), its
// steps turned into samples in order, and the 16 places filled through a table of where
// each place's sample comes from, for each place of the maximum and of the minimum, instead
// of a comparison with both at every place; each sample is looked up in a curve that runs
// past the clip, instead of being compared with 0x7ff.
#include "fast_sony.h"

#include <cstdint>
#include <cstring>

namespace fast_sony {

namespace {

inline uint64_t littleEndian64(const unsigned char *p)
{
  uint64_t w;
  memcpy(&w, p, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  w = __builtin_bswap64(w);
#endif
  return w;
}

// The block's values: its steps' samples 0 to 14 in order, then the maximum and the minimum.
enum
{
  MAXIMUM = 15,
  MINIMUM = 16
};

// For each place of the maximum and of the minimum, the value of each of the 16 places: the
// maximum's place takes the maximum (also when the minimum shares it), the minimum's the
// minimum, the others the steps in order (15 of them when the two share a place).
struct Places
{
  unsigned char from[16][16][16];
};

constexpr Places places()
{
  Places p{};
  for (int imax = 0; imax < 16; imax++)
    for (int imin = 0; imin < 16; imin++)
      for (int i = 0, k = 0; i < 16; i++)
        p.from[imax][imin][i] = i == imax ? MAXIMUM : i == imin ? MINIMUM : (unsigned char)(k++);
  return p;
}

constexpr Places placeTable = places();

} // namespace

void decodeArw2Row(const unsigned char *in, int samples, unsigned short *out, const unsigned short *tone)
{
  const unsigned char *dp = in, *end = in + samples;
  for (int col = 0; col < samples - 30; dp += 16)
  {
    const uint64_t lo = littleEndian64(dp), hi = littleEndian64(dp + 8);
    const unsigned max = unsigned(lo & 0x7ff), min = unsigned(lo >> 11 & 0x7ff);
    const unsigned imax = unsigned(lo >> 22 & 0x0f), imin = unsigned(lo >> 26 & 0x0f);
    // The loader's shift: the least of 0 to 4 for which 0x80 << sh exceeds the spread, that
    // is from 0x80 on its highest bit less 6 (the spread is below 0x800), with no branch
    // for the processor to guess from block to block.
    const int spread = int(max) - int(min);
    const unsigned sh = spread < 0x80 ? 0 : unsigned(25 - __builtin_clz(unsigned(spread)));
    // The steps at bits 30, 37, ... 121: nine in the bits from 30, five from 93; a block
    // whose maximum and minimum share a place has a 15th, at bit 128: the next byte's low
    // bits, 0 past the row (what LibRaw's row buffer holds there).
    const uint64_t first = lo >> 30 | hi << 34, second = hi >> 29;
    const unsigned last = dp + 16 < end ? dp[16] : 0;
    // Each sample through the curve as soon as it is made: (step << sh) + min is below
    // 0x1000, and the table past 0x7ff holds the curve of the clipped value.
    unsigned short value[17];
#pragma GCC unroll 15
    for (unsigned k = 0; k < 15; k++)
    {
      const unsigned step = unsigned(k < 9 ? first >> (7 * k) : k < 14 ? second >> (7 * (k - 9)) : last) & 0x7f;
      value[k] = tone[(step << sh) + min];
    }
    value[MAXIMUM] = tone[max];
    value[MINIMUM] = tone[min];
    const unsigned char *from = placeTable.from[imax][imin];
    unsigned short *block = out + col;
#pragma GCC unroll 16
    for (unsigned i = 0; i < 16; i++)
      block[2 * i] = value[from[i]];
    col += 32;
    col -= col & 1 ? 1 : 31;
  }
}

} // namespace fast_sony
