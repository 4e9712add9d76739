// The lookup of fast_huffman.h. make_decoder lays the codes out by length, each over
// 2^(max - length) entries from the first, so the codes are visited by stepping over their
// entries; the entries after the last code are 0.
#include "fast_huffman.h"

namespace fast_huffman {

namespace {

uint32_t entry(int diff, int reach, int take, Kind kind)
{
  return uint32_t(diff) << 14 | uint32_t(reach) << 8 | kind | uint32_t(take);
}

} // namespace

bool sameCodes(const Table &table, const unsigned short *huff)
{
  const int max = huff[0];
  if (max != table.max)
    return false;
  int n = 0;
  for (int i = 0; i < (1 << max); n++)
  {
    const int len = huff[1 + i] >> 8;
    if (len == 0)
      break;
    if (n >= table.codes || huff[1 + i] != table.code[n])
      return false;
    i += 1 << (max - len);
  }
  return n == table.codes;
}

bool buildTable(Table &table, const unsigned short *huff, bool sixteen)
{
  const int max = huff[0];
  if (max < 1 || max > 16)
    return false; // a table of no codes: gethuff reads nothing at all
  // Symbols above 16 take getbits past what a difference can be; LibRaw's own decoder keeps
  // those.
  table.codes = 0;
  for (int i = 0; i < (1 << max); table.codes++)
  {
    const int len = huff[1 + i] >> 8;
    if (len == 0)
      break;
    if ((huff[1 + i] & 0xff) > 16 || table.codes >= MAX_CODES)
      return false;
    table.code[table.codes] = huff[1 + i];
    i += 1 << (max - len);
  }
  table.huff = huff;
  table.max = max;
  table.sixteen = sixteen;
  for (int p = 0; p < (1 << LOOKUP_BITS); p++)
  {
    // The codes are laid out aligned to their own span, so a code no longer than the
    // lookup covers every entry that starts with these bits.
    const unsigned e = max >= LOOKUP_BITS ? huff[1 + (p << (max - LOOKUP_BITS))]
                                          : huff[1 + (p >> (LOOKUP_BITS - max))];
    const int len = e >> 8, sym = e & 0xff;
    if (len > LOOKUP_BITS)
    {
      table.lookup[p] = entry(0, 0, 0, LONG_CODE);
      continue;
    }
    if (sym == 0 || (sym == 16 && sixteen))
    {
      table.lookup[p] = entry(sym ? -32768 : 0, max, len, COMPLETE);
      continue;
    }
    const int reach = max > len + sym ? max : len + sym;
    if (len + sym <= LOOKUP_BITS)
    {
      const unsigned v = (p >> (LOOKUP_BITS - len - sym)) & ((1u << sym) - 1);
      table.lookup[p] = entry(difference(v, sym), reach, len + sym, COMPLETE);
    }
    else
      table.lookup[p] = entry(sym, reach, len, MORE_BITS);
  }
  return true;
}

} // namespace fast_huffman
