// LibRaw's Huffman decode tables (make_decoder's: the longest length, then an entry per
// value of that many bits) turned into a 12-bit lookup that gives a code and, where they
// fit, its difference's bits at once, with how far getbithuff would have looked for them.
// Shared by the table-driven decoders compiled into LibRaw: lossless JPEG's rows
// (fast_ljpeg.cpp) and Nikon's lossless NEF (fast_nikon.cpp), whose differences are coded
// alike (a length, then that many bits; a leading 0 bit makes it negative).
#ifndef FAST_HUFFMAN_H
#define FAST_HUFFMAN_H

#include <cstdint>
#include <cstring>

namespace fast_huffman {

enum
{
  LOOKUP_BITS = 12,
  MAX_CODES = 16 * 255 // a table's 16 counts of at most 255 codes each
};

// A lookup entry: the difference (signed, above bit 14), the largest bit position that
// getbithuff looks at relative to the code's start (bits 8 to 13), its kind (bits 6 and
// 7) and the bits it takes (bits 0 to 5, where a shift finds them without masking).
enum Kind
{
  COMPLETE = 0,       // code and difference bits within the lookup
  MORE_BITS = 1 << 6, // the code within it; the difference's length, in the difference field
  LONG_CODE = 2 << 6, // the code is longer than the lookup: LibRaw's own table decides
  KIND = 3 << 6
};

struct Table
{
  const unsigned short *huff; // LibRaw's table: max bits, then an entry per max-bit value
  int max;
  bool sixteen; // built for a difference of length 16 that reads no bits
  uint32_t lookup[1 << LOOKUP_BITS];
  // The codes it was built from, in LibRaw's order: a table with the same codes as the
  // last one (as every tile of a file has) need not be built again.
  int codes;
  unsigned short code[MAX_CODES];
};

// Builds `table` from LibRaw's `huff`; `sixteen`: a difference of length 16 is -32768 and
// reads no bits (lossless JPEG outside old DNGs). False for a table that ljpeg_diff's
// arithmetic would not give (no codes, a length above 16).
bool buildTable(Table &table, const unsigned short *huff, bool sixteen);

// Whether `huff` holds the codes `table` was built from.
bool sameCodes(const Table &table, const unsigned short *huff);

// ljpeg_diff's difference from the `len` bits read as `v`.
inline int difference(unsigned v, int len)
{
  int diff = int(v);
  if ((diff & (1 << (len - 1))) == 0)
    diff -= (1 << len) - 1;
  return diff;
}

inline uint64_t bigEndian64(const unsigned char *p)
{
  uint64_t w;
  memcpy(&w, p, 8);
  return __builtin_bswap64(w);
}

// Takes one code and its difference off the left-aligned bits in `buf`, which must hold at
// least 32 valid bits; gives the difference, in `take` the bits taken and in `reach` the
// farthest bit, from the code's start, that getbithuff looks at for them.
inline int takeDifference(const Table &table, uint64_t &buf, int &take, int &reach)
{
  const uint32_t e = table.lookup[buf >> (64 - LOOKUP_BITS)];
  if ((e & KIND) == COMPLETE)
  {
    reach = (e >> 8) & 63;
    take = e & 63;
    buf <<= take;
    return int32_t(e) >> 14;
  }
  int len, sym;
  if ((e & KIND) == MORE_BITS)
  {
    // The code within the lookup, its difference's bits after it.
    len = e & 63;
    sym = int32_t(e) >> 14;
    reach = (e >> 8) & 63;
  }
  else
  {
    const unsigned h = table.huff[1 + (buf >> (64 - table.max))];
    len = h >> 8;
    sym = h & 0xff;
    reach = table.max;
  }
  buf <<= len;
  take = len;
  if (sym == 0)
    return 0;
  if (sym == 16 && table.sixteen)
    return -32768;
  if (len + sym > reach)
    reach = len + sym;
  const unsigned v = unsigned(buf >> (64 - sym));
  buf <<= sym;
  take += sym;
  return difference(v, sym);
}

} // namespace fast_huffman

#endif
