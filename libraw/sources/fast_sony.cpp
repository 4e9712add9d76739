// ARW2's rows as sony_arw2_load_raw decodes them (see fast_sony.h): the same blocks, the
// same columns, the same clipping, with a block's fields taken out of two 64-bit words at
// once instead of through sget4 and sget2, which ask the byte order on every call.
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

} // namespace

void decodeArw2Row(const unsigned char *in, int samples, unsigned short *out, const unsigned short *tone)
{
  const unsigned char *dp = in;
  for (int col = 0; col < samples - 30; dp += 16)
  {
    const uint64_t lo = littleEndian64(dp), hi = littleEndian64(dp + 8);
    const int max = int(lo & 0x7ff), min = int(lo >> 11 & 0x7ff);
    const int imax = int(lo >> 22 & 0x0f), imin = int(lo >> 26 & 0x0f);
    int sh = 0;
    while (sh < 4 && (0x80 << sh) <= max - min)
      sh++;
    // The 14 steps at bits 30, 37, ... 121: nine in the bits from 30, five from 93, in the
    // order of the places that are neither the maximum's nor the minimum's; a block whose
    // maximum and minimum share a place has a 15th, at bit 128: the next byte's low bits
    // (the row's buffer holds two bytes past the row).
    const uint64_t first = lo >> 30 | hi << 34, second = hi >> 29;
    int k = 0;
#pragma GCC unroll 16
    for (int i = 0; i < 16; i++)
    {
      int pix;
      if (i == imax)
        pix = max;
      else if (i == imin)
        pix = min;
      else
      {
        const uint64_t steps = k < 9 ? first >> (7 * k) : k < 14 ? second >> (7 * (k - 9)) : dp[16];
        pix = (int(steps & 0x7f) << sh) + min;
        pix = pix > 0x7ff ? 0x7ff : pix;
        k++;
      }
      out[col + 2 * i] = tone[pix << 1];
    }
    col += 32;
    col -= col & 1 ? 1 : 31;
  }
}

} // namespace fast_sony
