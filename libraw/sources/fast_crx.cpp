#include "fast_crx.h"

#include <cstring>
#include <memory>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace fast_crx {

namespace {

// LibRaw's run-length steps and the bits of their remainders, by the run state (JS, J).
const uint32_t runStep[32] = {1,    1,    1,     1,     2,     2,     2,      2,      4,      4,     4,
                              4,    8,    8,     8,     8,     0x10,  0x10,   0x20,   0x20,   0x40,  0x40,
                              0x80, 0x80, 0x100, 0x200, 0x400, 0x800, 0x1000, 0x2000, 0x4000, 0x8000};
const int runBits[32] = {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,  2,  3,  3,  3,  3,
                         4, 4, 5, 5, 6, 6, 7, 7, 8, 9, 10, 11, 12, 13, 14, 15};

// No sample of a 14- or 15-bit camera leaves this range; a damaged band whose values would
// (and, many lines on, overflow LibRaw's int arithmetic) is LibRaw's to decode.
const int32_t valueBound = 1 << 24;

// LibRaw's next Golomb-Rice parameter after a code of weight w (crxPredictKParameter, held to
// 15), by r = min(2w >> k, 15) and k: r = 0 lowers it (w < 2^k / 2, for k > 0), r from 6
// (w >> k above 2) raises it by one and r from 12 (w >> k above 5) by two.
struct NextK
{
  uint8_t of[16][16]; // [r][k]
  constexpr NextK() : of()
  {
    for (int r = 0; r < 16; ++r)
      for (int k = 0; k < 16; ++k)
      {
        const int next = k - (r == 0 && k > 0) + (r >= 6) + (r >= 12);
        of[r][k] = uint8_t(next < 15 ? next : 15);
      }
  }
};
constexpr NextK nextKTable;

inline int32_t nextKOfTwice(int32_t k, uint32_t twiceWeight)
{
  const uint32_t r = twiceWeight >> k;
  return nextKTable.of[r < 15 ? r : 15][k];
}

inline int32_t nextK(int32_t k, uint32_t weight) { return nextKOfTwice(k, weight << 1); }

// Sums of the line's values wrap instead of overflowing; a value out of range is refused
// at the end of its line, before any later value is computed from it.
inline int32_t add(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }

inline int32_t fromCode(uint32_t code) { return -int32_t(code & 1) ^ int32_t(code >> 1); }

// LibRaw's guess from the left, top and top-left values (the table in crxDecodeSymbolL1) is
// the median-edge one: the gradient left + top - topLeft held between left and top.
inline int32_t guess(int32_t left, int32_t top, int32_t topLeft)
{
  const int32_t low = left < top ? left : top, high = left < top ? top : left;
  const int32_t gradient = add(left, top - topLeft);
  return gradient < low ? low : (gradient > high ? high : gradient);
}

inline uint64_t bigEndian64(const unsigned char *p)
{
  uint64_t word;
  memcpy(&word, p, 8);
  return __builtin_bswap64(word);
}

// The buffer the bands lie in, read by bit position (most significant bit first): whole
// words where eight bytes are left, byte by byte near its end, zeros past it.
struct Stream
{
  const unsigned char *file;
  size_t size;
  uint64_t wholeWords; // positions below this have 8 bytes from their byte on

  // The 64 bits from `pos` on (at least 57 of them from the buffer, the rest zeros).
  inline uint64_t window(uint64_t pos) const
  {
    if (__builtin_expect(pos < wholeWords, 1))
      return bigEndian64(file + (pos >> 3)) << (pos & 7);
    return windowNearEnd(pos);
  }

  uint64_t windowNearEnd(uint64_t pos) const
  {
    uint64_t word = 0;
    const uint64_t at = pos >> 3;
    for (uint64_t j = 0; j < 8; ++j)
      word = word << 8 | (at + j < size ? file[at + j] : 0);
    return word << (pos & 7);
  }

  inline uint32_t bits(uint64_t &pos, int count) const // 1 to 32
  {
    const uint64_t word = window(pos);
    pos += uint64_t(count);
    return uint32_t(word >> (64 - count));
  }

  // Past any band: where a code ran off the end of the buffer.
  uint64_t beyond() const { return (uint64_t(size) + 8) * 8; }

  // A code whose zeros do not all lie in one word, or that starts near the buffer's end: the
  // code and the position after it (returned, not stored, so that the callers' positions stay
  // in registers).
  struct Read
  {
    uint32_t code;
    uint64_t pos;
  };
  __attribute__((noinline)) Read slowCode(uint64_t pos, int k) const
  {
    uint64_t zeros = 0;
    for (;;)
    {
      if ((pos >> 3) >= size || zeros > 0xFFFFFF)
        return {0, beyond()};
      const uint64_t word = window(pos);
      if (word != 0)
      {
        const int z = __builtin_clzll(word);
        zeros += uint64_t(z);
        pos += uint64_t(z) + 1;
        break;
      }
      const uint64_t taken = 64 - (pos & 7); // the bits that came from the buffer
      zeros += taken;
      pos += taken;
    }
    uint32_t code = uint32_t(zeros);
    if (zeros >= 41)
      code = bits(pos, 21);
    else if (k)
      code = code << k | bits(pos, k);
    return {code, pos};
  }

  // One code: zeros up to a one, then k bits, or after 41 zeros or more the code in 21 bits.
  // With z zeros, the z + k + 1 bits up to the code's end read as 2^k plus its k bits.
  inline __attribute__((always_inline)) uint32_t code(uint64_t &pos, int k) const
  {
    if (__builtin_expect(pos < wholeWords, 1))
    {
      const uint64_t word = bigEndian64(file + (pos >> 3)) << (pos & 7);
      if (__builtin_expect((word >> 23) != 0, 1)) // a one among the first 41 bits
      {
        const unsigned zeros = unsigned(__builtin_clzll(word)), end = zeros + unsigned(k);
        pos += end + 1;
        return ((zeros - 1) << k) + uint32_t(word >> (63 - end));
      }
    }
    const Read read = slowCode(pos, k);
    pos = read.pos;
    return read.code;
  }
};

// A run of values like the left one, as LibRaw counts it: false when it passes the line.
inline bool runLength(const Stream &stream, uint64_t &pos, int &s, int length, int &run)
{
  run = 0;
  if (!stream.bits(pos, 1))
    return true;
  run = 1;
  while (stream.bits(pos, 1))
  {
    run += int(runStep[s]);
    if (run > length)
    {
      run = length;
      break;
    }
    if (s < 31)
      ++s;
    if (run == length)
      break;
  }
  if (run < length)
  {
    if (runBits[s])
      run += int(stream.bits(pos, runBits[s]));
    if (s > 0)
      --s;
    if (run > length)
      return false;
  }
  return true;
}

// One plane's stream and lines: values at cur[1..width], cur[0] the first one above,
// cur[width + 1] the last plus one (LibRaw's line buffers).
struct Lane
{
  uint64_t pos, end; // bit positions in the buffer: the next code, the band's end
  int32_t k;
  int s;
  int32_t *cur;
  const int32_t *prev;
};

// crxDecodeTopLine: each value from the left one, runs where the left one is 0.
bool topLine(const Stream &stream, Lane &lane, int width)
{
  int32_t *cur = lane.cur;
  uint64_t pos = lane.pos;
  int32_t k = lane.k;
  int s = lane.s;
  cur[0] = 0;
  int i = 0, length = width;
  for (; length > 1; --length)
  {
    if (cur[i])
      cur[i + 1] = cur[i];
    else
    {
      int run;
      if (!runLength(stream, pos, s, length, run))
        return false;
      for (int r = 0; r < run; ++r)
        cur[i + 1 + r] = cur[i];
      i += run;
      length -= run;
      if (length <= 0)
        break;
      cur[i + 1] = 0;
    }
    const uint32_t code = stream.code(pos, k);
    cur[i + 1] = add(cur[i + 1], fromCode(code));
    k = nextK(k, code);
    ++i;
  }
  if (length == 1)
  {
    const uint32_t code = stream.code(pos, k);
    cur[i + 1] = add(cur[i], fromCode(code));
    k = nextK(k, code);
  }
  cur[width + 1] = add(cur[width], 1);
  lane.pos = pos, lane.k = k, lane.s = s;
  return true;
}

// Where a lane stands in a later line: its position in the stream, its parameter, the last
// value decoded and where it lies in the line.
struct Cursor
{
  uint64_t pos;
  int32_t k, left;
  int32_t *at;
};

// In a later line, where the left, top and top-right values are alike: a run of the left
// value, and the value after it guessed from the top one alone; `above` = prev - cur. False
// when the run passes the line's end.
__attribute__((noinline)) bool runInLine(const Stream &stream, Cursor &c, int &s, const int32_t *lineEnd,
                                         ptrdiff_t above)
{
  int length = int(lineEnd - c.at), run;
  if (!runLength(stream, c.pos, s, length, run))
    return false;
  for (int r = 0; r < run; ++r)
    c.at[1 + r] = c.left;
  c.at += run;
  length -= run;
  if (length > 0)
  {
    const int32_t *top = c.at + above;
    const uint32_t code = stream.code(c.pos, c.k);
    c.left = add(top[1], fromCode(code));
    c.at[1] = c.left;
    uint32_t weight = code;
    if (length > 1)
    {
      const int32_t delta = (top[2] - top[1]) * 2;
      weight = (code + uint32_t(delta < 0 ? -delta : delta)) >> 1;
    }
    c.k = nextK(c.k, weight);
    ++c.at;
  }
  return true;
}

// What the steps of a later line take from the line above, computed for the whole line
// before it: at [i], the top-left to top difference of the guess at i + 1 and twice the
// absolute top to top-right difference that weighs the code at i + 1.
void prepareAbove(const int32_t *prev, int width, int32_t *slope, int32_t *ahead)
{
  for (int i = 0; i < width; ++i)
    slope[i] = prev[i + 1] - prev[i];
  for (int i = 0; i < width; ++i)
  {
    const int32_t delta = prev[i + 2] - prev[i + 1];
    ahead[i] = (delta < 0 ? -delta : delta) * 2;
  }
}

// Where a lane's line lies against the lines above it (the same for every lane).
struct Offsets
{
  ptrdiff_t above, slope, ahead;
};

// One step of crxDecodeLine: the value after `at` from a code and the median-edge guess, its
// weight for the next parameter taken from the step ahead in the line above; or a run.
inline __attribute__((always_inline)) bool step(const Stream &stream, uint64_t &pos, int32_t &k, int &s,
                                                int32_t &left, int32_t *&at, const int32_t *lineEnd,
                                                const Offsets &offsets)
{
  const int32_t *top = at + offsets.above;
  const int32_t up = top[1], upRight = top[2];
  if (__builtin_expect(left == up && left == upRight, 0))
  {
    // Through a copy, so that the lane's own state never has its address taken.
    Cursor c{pos, k, left, at};
    const bool inLine = runInLine(stream, c, s, lineEnd, offsets.above);
    pos = c.pos, k = c.k, left = c.left, at = c.at;
    return inLine;
  }
  const uint32_t code = stream.code(pos, k);
  const int32_t low = left < up ? left : up, high = left < up ? up : left;
  const int32_t gradient = add(left, at[offsets.slope]);
  const int32_t guessed = gradient < low ? low : (gradient > high ? high : gradient);
  left = add(guessed, fromCode(code));
  at[1] = left;
  // (code + ahead) >> 1, doubled: the code's last bit dropped (ahead is even).
  k = nextKOfTwice(k, (code & ~1u) + uint32_t(at[offsets.ahead]));
  ++at;
  return true;
}

// The rest of a lane's line from `at` (the last value decoded).
bool finishLine(const Stream &stream, Lane &lane, const Offsets &offsets, int32_t left, int32_t *at, int width)
{
  uint64_t pos = lane.pos;
  int32_t k = lane.k;
  int32_t *cur = lane.cur;
  const int32_t *lineEnd = cur + width, *last = lineEnd - 1;
  while (at < last)
    if (!step(stream, pos, k, lane.s, left, at, lineEnd, offsets))
      return false;
  if (at == last)
  {
    const int32_t *top = at + offsets.above;
    const uint32_t code = stream.code(pos, k);
    at[1] = add(guess(left, top[1], top[0]), fromCode(code));
    k = nextK(k, code);
  }
  cur[width + 1] = add(cur[width], 1);
  lane.pos = pos, lane.k = k;
  return true;
}

// crxDecodeLine for two lanes, a step of each in turn while each has more than one value
// left, then each to its end: two chains side by side, their state in registers (with four,
// the compiler keeps part of it in memory, which costs more than the two chains gain). The
// lanes' lines lie at the same distances from the lines above them.
bool twoLines(const Stream &shared, Lane &lane0, Lane &lane1, const Offsets &where, int width)
{
  const Stream stream = shared;
  const Offsets offsets = where;
  uint64_t pos0 = lane0.pos, pos1 = lane1.pos;
  int32_t k0 = lane0.k, k1 = lane1.k;
  int32_t *at0 = lane0.cur, *at1 = lane1.cur;
  int32_t left0 = at0[0] = lane0.prev[1], left1 = at1[0] = lane1.prev[1];
  const int32_t *end0 = at0 + width, *end1 = at1 + width;
  const int32_t *last0 = end0 - 1, *last1 = end1 - 1;
  while (at0 < last0 && at1 < last1)
  {
    if (!step(stream, pos0, k0, lane0.s, left0, at0, end0, offsets) ||
        !step(stream, pos1, k1, lane1.s, left1, at1, end1, offsets))
      return false;
  }
  lane0.pos = pos0, lane0.k = k0, lane1.pos = pos1, lane1.k = k1;
  return finishLine(stream, lane0, offsets, left0, at0, width) &&
         finishLine(stream, lane1, offsets, left1, at1, width);
}

// (In unsigned arithmetic: a damaged line's values may lie anywhere.)
inline bool outOfRange(int32_t value) { return uint32_t(value) + uint32_t(valueBound) > uint32_t(2 * valueBound); }

inline uint16_t sample(int32_t value, int32_t median, int32_t maxVal)
{
  const int32_t v = add(value, median);
  return uint16_t(v < 0 ? 0 : (v > maxVal ? maxVal : v));
}

// Whether a line's values all lie within the range that any sample reaches.
bool lineInRange(const int32_t *values, int width)
{
  int x = 0;
  bool inRange = true;
#if defined(__SSE2__)
  const __m128i above = _mm_set1_epi32(valueBound), below = _mm_set1_epi32(-valueBound);
  __m128i outside = _mm_setzero_si128();
  for (; x + 4 <= width; x += 4)
  {
    const __m128i v = _mm_loadu_si128((const __m128i *)(values + x));
    outside = _mm_or_si128(outside, _mm_or_si128(_mm_cmpgt_epi32(v, above), _mm_cmplt_epi32(v, below)));
  }
  inRange = _mm_movemask_epi8(outside) == 0;
#endif
  for (; x < width; ++x)
    inRange &= !outOfRange(values[x]);
  return inRange;
}

// A plane's line into its cells of the raw image.
void storeLine(const int32_t *values, int width, int32_t median, int32_t maxVal, uint16_t *out)
{
  for (int x = 0; x < width; ++x)
    out[2 * x] = sample(values[x], median, maxVal);
}

// The lines of two planes whose cells alternate in a line of the raw image (`first` on the
// even cells), eight pairs at a time; their values within the range.
void storePair(const int32_t *first, const int32_t *second, int width, int32_t median, int32_t maxVal, uint16_t *out)
{
  int x = 0;
#if defined(__SSE2__)
  const __m128i offset = _mm_set1_epi32(median), zero = _mm_setzero_si128();
  const __m128i top = _mm_set1_epi16(int16_t(maxVal));
  for (; x + 8 <= width; x += 8)
  {
    const __m128i a0 = _mm_loadu_si128((const __m128i *)(first + x)),
                  a1 = _mm_loadu_si128((const __m128i *)(first + x + 4));
    const __m128i b0 = _mm_loadu_si128((const __m128i *)(second + x)),
                  b1 = _mm_loadu_si128((const __m128i *)(second + x + 4));
    // Within the range, value + median fits 16 bits signed before it is held to 0..maxVal.
    __m128i a = _mm_packs_epi32(_mm_add_epi32(a0, offset), _mm_add_epi32(a1, offset));
    __m128i b = _mm_packs_epi32(_mm_add_epi32(b0, offset), _mm_add_epi32(b1, offset));
    a = _mm_min_epi16(_mm_max_epi16(a, zero), top);
    b = _mm_min_epi16(_mm_max_epi16(b, zero), top);
    _mm_storeu_si128((__m128i *)(out + 2 * x), _mm_unpacklo_epi16(a, b));
    _mm_storeu_si128((__m128i *)(out + 2 * x + 8), _mm_unpackhi_epi16(a, b));
  }
#endif
  for (; x < width; ++x)
  {
    out[2 * x] = sample(first[x], median, maxVal);
    out[2 * x + 1] = sample(second[x], median, maxVal);
  }
}

} // namespace

bool decodeLosslessTile(const Band (&bands)[4], const unsigned char *file, const unsigned char *fileEnd, int width,
                        int height, int32_t median, int32_t maxVal, ptrdiff_t lineStride)
{
  if (!file || fileEnd < file || width < 1 || height < 1 || maxVal > 0x7FFF || median < 0 || median > maxVal)
    return false;
  const size_t size = size_t(fileEnd - file);
  const Stream stream{file, size, size >= 8 ? (uint64_t(size) - 7) * 8 : 0};
  const size_t lineLength = size_t(width) + 2;
  // Each lane's line and the line above it, and what the steps take from that one, side by
  // side with the other lanes' (so that all lie at the same distances).
  std::unique_ptr<int32_t[]> lines(new (std::nothrow) int32_t[16 * lineLength]);
  if (!lines)
    return false;
  Lane lanes[4];
  for (int p = 0; p < 4; ++p)
  {
    const Band &band = bands[p];
    if (!band.data || !band.out || band.data < file || band.size > size_t(fileEnd - band.data))
      return false;
    lanes[p].pos = uint64_t(band.data - file) * 8;
    lanes[p].end = lanes[p].pos + uint64_t(band.size) * 8;
    lanes[p].k = 0;
    lanes[p].s = 0;
  }
  // Pairs of planes whose cells alternate in the raw image's lines, stored together.
  int partner[4] = {-1, -1, -1, -1};
  bool paired = true;
  for (int a = 0; a < 4; ++a)
  {
    for (int b = 0; b < 4; ++b)
      if (bands[b].out == bands[a].out + 1)
        partner[a] = b;
    paired &= partner[a] >= 0 || [&] {
      for (int b = 0; b < 4; ++b)
        if (partner[b] == a)
          return true;
      return false;
    }();
  }
  for (int y = 0; y < height; ++y)
  {
    // The lines of the four lanes lie side by side, the lines above them and what the steps
    // take from those likewise.
    for (int p = 0; p < 4; ++p)
    {
      lanes[p].cur = lines.get() + ((y & 1) * 4 + p) * lineLength;
      lanes[p].prev = lines.get() + ((~y & 1) * 4 + p) * lineLength;
    }
    const Offsets offsets{4 * ptrdiff_t(lineLength) * ((y & 1) ? -1 : 1), (8 - 4 * (y & 1)) * ptrdiff_t(lineLength),
                          (12 - 4 * (y & 1)) * ptrdiff_t(lineLength)};
    if (y == 0)
    {
      for (Lane &lane : lanes)
        if (!topLine(stream, lane, width))
          return false;
    }
    else
    {
      for (Lane &lane : lanes)
        prepareAbove(lane.prev, width, lane.cur + offsets.slope, lane.cur + offsets.ahead);
      if (!twoLines(stream, lanes[0], lanes[1], offsets, width) || !twoLines(stream, lanes[2], lanes[3], offsets, width))
        return false;
    }
    // A line is stored only when all four are LibRaw's: every cell that is stored before a
    // band is refused, LibRaw's own decoder then stores again with the same value, and the
    // others keep what the raw store held.
    for (const Lane &lane : lanes)
      if (lane.pos > lane.end || !lineInRange(lane.cur + 1, width))
        return false;
    for (int p = 0; p < 4; ++p)
    {
      uint16_t *out = bands[p].out + ptrdiff_t(y) * lineStride;
      if (!paired)
        storeLine(lanes[p].cur + 1, width, median, maxVal, out);
      else if (partner[p] >= 0)
        storePair(lanes[p].cur + 1, lanes[partner[p]].cur + 1, width, median, maxVal, out);
    }
  }
  return true;
}

} // namespace fast_crx
