// Fujifilm's lossless compressed strips, exact to fuji_decode_strip: see fast_fuji.h.
//
// A strip's line of six rows is held as LibRaw holds it: 18 colour lines of lineWidth
// samples and an edge sample at each end (red 0 to 4, green 0 to 7, blue 0 to 4), the lines
// 0 and 1 of each colour being the last of the line before. The line is decoded in six
// passes over two colour lines each, in LibRaw's order (the even places run five ahead of
// the odd ones, which read their even neighbours), and every sample is predicted, coded and
// clipped with LibRaw's arithmetic, with the same adaptive statistics per pass and parity.
//
// LibRaw reads a strip's bytes through a 64 KiB buffer, then one zero byte, and throws when
// a read takes the byte after that: here the bits come from the file in place, the zeros
// past the strip's bytes from a small copy of its end, and a strip whose bits reach that
// byte is handed back, as is one with a code out of range (LibRaw's report of damage says
// where its reads stood).
#include "fast_fuji.h"
#include "fast_huffman.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace fast_fuji {

namespace {

#if defined(__GNUC__)
#define FUJI_INLINE inline __attribute__((always_inline))
#else
#define FUJI_INLINE inline
#endif

enum Line
{
  R0, R1, R2, R3, R4,
  G0, G1, G2, G3, G4, G5, G6, G7,
  B0, B1, B2, B3, B4,
  LINES
};

enum
{
  LINE_MAX = 1024 // the widest colour line taken (LibRaw's strips have 384 or 512)
};

struct Grad
{
  int value1, value2; // sum of the codes' magnitudes, and their count
};

// The adaptive statistics of one pass and parity, by quantised gradient.
struct Grads
{
  Grad g[41];
};

using fast_huffman::bigEndian64;

// The strip's bits: those of its bytes, then zeros. The position is kept apart, in a
// register of the loops.
struct Source
{
  const unsigned char *data;
  size_t size;
  uint64_t end; // the bit at which LibRaw's reads stop: the end of its zero byte
  size_t tailStart;
  unsigned char tail[40]; // the strip's last bytes from tailStart, then zeros

  void start(const unsigned char *bytes, size_t n)
  {
    data = bytes;
    size = n;
    end = (uint64_t(n) + 1) * 8;
    tailStart = n < 8 ? 0 : n - 8;
    memset(tail, 0, sizeof tail);
    if (n)
      memcpy(tail, bytes + tailStart, n - tailStart);
  }

  // At least the 57 bits from `pos`, left-aligned (zeros below them).
  FUJI_INLINE uint64_t peek(uint64_t pos) const
  {
    const size_t byte = size_t(pos >> 3);
    uint64_t w;
    if (byte + 8 <= size)
      w = bigEndian64(data + byte);
    else if (byte - tailStart <= sizeof tail - 8)
      w = bigEndian64(tail + (byte - tailStart));
    else
      w = 0;
    return w << (pos & 7);
  }
};

// The coding of the lossless main table.
struct Coding
{
  const signed char *q; // q[v] for v from -maxValue to maxValue
  int t1, t2, t3;       // where q's magnitude reaches 2, 3 and 4 (its steps at 0 are fixed)
  int mult, total, rawBits, threshold, minValue, maxValue;
};

// q[v] as arithmetic, which the loops over a line's places compute several at once.
FUJI_INLINE int quantised(int v, const Coding &c)
{
  const int negative = v >> 31, m = (v ^ negative) - negative;
  const int level = (m > 0) + (m >= c.t1) + (m >= c.t2) + (m >= c.t3);
  return (level ^ negative) - negative;
}

// LibRaw's bitDiff: the least d from 1 to 15 with value2 << d at least value1, 0 when
// value2 is already.
FUJI_INLINE int bitDiff(int value1, int value2)
{
  if (value2 >= value1)
    return 0;
  int d = __builtin_clz(unsigned(value2)) - __builtin_clz(unsigned(value1));
  d += (unsigned(value2) << d) < unsigned(value1);
  return d < 15 ? d : 15;
}

// A code as fuji_zerobits and fuji_read_code read it from `pos`, turned into LibRaw's signed
// difference, with the gradient's statistics brought up to date; the code is or-ed into
// `codes`, which holds a bit at or above the table's size (a power of two) once a code was
// out of range.
FUJI_INLINE int readDifference(const Source &s, uint64_t &pos, const Coding &c, Grad &g, unsigned &codes)
{
  uint64_t w = s.peek(pos);
  int64_t zeros = 0;
  while (w < 0x80) // 57 zeros: the run goes on past them
  {
    if (pos >= s.end)
    {
      w = ~uint64_t(0); // LibRaw has stopped already; the strip goes back to it
      break;
    }
    zeros += 56;
    pos += 56;
    w = s.peek(pos);
  }
  const int z = __builtin_clzll(w);
  zeros += z;
  pos += unsigned(z + 1);
  uint64_t rest = w << z << 1;
  int n, code;
  if (zeros < c.threshold)
  {
    n = bitDiff(g.value1, g.value2);
    code = int(zeros) << n;
  }
  else
  {
    n = c.rawBits;
    code = 1;
  }
  if (z + 1 + n > 57)
    rest = s.peek(pos);
  code += int((rest >> 1) >> (63 - n));
  pos += unsigned(n);
  codes |= unsigned(code);
  g.value1 += (code + 1) >> 1; // the difference's magnitude
  if (g.value2 == c.minValue)
  {
    g.value1 >>= 1;
    g.value2 >>= 1;
  }
  ++g.value2;
  return (code >> 1) ^ -(code & 1); // odd codes negative: -1 - code / 2
}

// The prediction plus the difference (minus it where the gradient is negative: `negative`
// all ones), brought back into range as LibRaw does: a lossless table has a base of 0 and
// 2^bits values, so a code within it moves a prediction of 0 to 2^bits - 1 by at most half of
// that, and LibRaw's one step of 2^bits back into range is the sample modulo 2^bits, which
// its clipping leaves alone. (A code past the table, whose strip goes back to LibRaw, gives a
// sample in range too, which later predictions read safely.)
FUJI_INLINE unsigned short settle(int value, int negative, int diff, const Coding &c)
{
  return (unsigned short)((value + ((diff ^ negative) - negative)) & c.maxValue);
}

FUJI_INLINE int magnitude(int v) { return v < 0 ? -v : v; }

// What fuji_decode_sample_even and fuji_decode_interpolation_even compute of the previous
// lines at each even place of the line `cur` (whose previous lines are a stride and two
// strides before it): the prediction (an uncoded place's sample) and the gradient. They
// read no place of this line, so a whole line of them is worked out before its codes.
struct EvenPlan
{
  int value[LINE_MAX / 2], gradient[LINE_MAX / 2], negative[LINE_MAX / 2];
};

void planEven(const unsigned short *cur, int stride, int half, const Coding &c, EvenPlan &plan)
{
  const unsigned short *prev = cur - stride, *prev2 = cur - 2 * stride;
  for (int k = 0; k < half; k++)
  {
    const int Rb = prev[2 * k], Rc = prev[2 * k - 1], Rd = prev[2 * k + 1], Rf = prev2[2 * k];
    const int dCB = magnitude(Rc - Rb), dFB = magnitude(Rf - Rb), dDB = magnitude(Rd - Rb);
    const int sum = dCB > dFB && dCB > dDB ? Rf + Rd : dDB > dCB && dDB > dFB ? Rf + Rc : Rd + Rc;
    plan.value[k] = (sum + 2 * Rb) >> 2;
    const int grad = c.mult * quantised(Rb - Rf, c) + quantised(Rc - Rb, c);
    plan.negative[k] = grad >> 31;
    plan.gradient[k] = magnitude(grad);
  }
}

// What fuji_decode_sample_odd takes of the previous line at each odd place: the choice of
// prediction, twice the sample above, and the gradient's part of it.
struct OddPlan
{
  int peak[LINE_MAX / 2], above2[LINE_MAX / 2], left[LINE_MAX / 2], grad[LINE_MAX / 2];
};

void planOdd(const unsigned short *cur, int stride, int half, const Coding &c, OddPlan &plan)
{
  const unsigned short *prev = cur - stride;
  for (int j = 0; j < half; j++)
  {
    const int Rb = prev[2 * j + 1], Rc = prev[2 * j], Rd = prev[2 * j + 2];
    plan.peak[j] = (Rb > Rc && Rb > Rd) || (Rb < Rc && Rb < Rd);
    plan.above2[j] = 2 * Rb;
    plan.left[j] = Rc;
    plan.grad[j] = c.mult * quantised(Rb - Rc, c);
  }
}

FUJI_INLINE void evenSample(unsigned short *cur, int k, const EvenPlan &plan, Grads &grads, const Source &s,
                            uint64_t &pos, const Coding &c, unsigned &codes)
{
  const int diff = readDifference(s, pos, c, grads.g[plan.gradient[k]], codes);
  cur[2 * k] = settle(plan.value[k], plan.negative[k], diff, c);
}

// fuji_decode_sample_odd at 2j + 1: its even neighbours on the line are decoded.
FUJI_INLINE void oddSample(unsigned short *cur, int j, const OddPlan &plan, Grads &grads, const Source &s,
                           uint64_t &pos, const Coding &c, unsigned &codes)
{
  const int Ra = cur[2 * j], Rg = cur[2 * j + 2];
  const int grad = plan.grad[j] + c.q[plan.left[j] - Ra];
  const int value = plan.peak[j] ? (Rg + Ra + plan.above2[j]) >> 2 : (Ra + Rg) >> 1;
  const int negative = grad >> 31;
  const int diff = readDifference(s, pos, c, grads.g[(grad ^ negative) - negative], codes);
  cur[2 * j + 1] = settle(value, negative, diff, c);
}

// What a pass does at a line's even places (the k-th at 2k).
enum EvenPlaces
{
  CODED,        // every one coded
  INTERPOLATED, // none
  CODED_ODD_K,  // coded at odd k, interpolated at even k
  CODED_EVEN_K  // coded at even k, interpolated at odd k
};

template <EvenPlaces kind>
FUJI_INLINE void evenPlace(unsigned short *cur, int k, const EvenPlan &plan, Grads &grads, const Source &s,
                           uint64_t &pos, const Coding &c, unsigned &codes)
{
  const bool coded = kind == CODED || (kind == CODED_ODD_K && (k & 1)) || (kind == CODED_EVEN_K && !(k & 1));
  if (coded)
    evenSample(cur, k, plan, grads, s, pos, c, codes);
  else
    cur[2 * k] = (unsigned short)plan.value[k];
}

} // namespace

struct Plans
{
  EvenPlan evenA, evenB;
  OddPlan oddA, oddB;
};

namespace {

// One pass over the lines a and b (each at its first sample), as the loops of
// xtrans_decode_block and fuji_bayer_decode_block take them: the even places of both,
// and from the fifth on the odd places of both four places behind.
template <EvenPlaces kindA, EvenPlaces kindB>
FUJI_INLINE void pass(unsigned short *a, unsigned short *b, int stride, int half, Grads &even, Grads &odd,
                      Plans &p, const Source &s, uint64_t &pos, const Coding &c, unsigned &codes)
{
  planEven(a, stride, half, c, p.evenA);
  planEven(b, stride, half, c, p.evenB);
  planOdd(a, stride, half, c, p.oddA);
  planOdd(b, stride, half, c, p.oddB);
  for (int k = 0; k < 4; k++)
  {
    evenPlace<kindA>(a, k, p.evenA, even, s, pos, c, codes);
    evenPlace<kindB>(b, k, p.evenB, even, s, pos, c, codes);
  }
  for (int k = 4; k < half; k++)
  {
    evenPlace<kindA>(a, k, p.evenA, even, s, pos, c, codes);
    evenPlace<kindB>(b, k, p.evenB, even, s, pos, c, codes);
    oddSample(a, k - 4, p.oddA, odd, s, pos, c, codes);
    oddSample(b, k - 4, p.oddB, odd, s, pos, c, codes);
  }
  for (int j = half - 4; j < half; j++)
  {
    oddSample(a, j, p.oddA, odd, s, pos, c, codes);
    oddSample(b, j, p.oddB, odd, s, pos, c, codes);
  }
}

// fuji_extend_generic: each line's edge samples from the line before it.
FUJI_INLINE void extend(unsigned short *lines, int stride, int first, int last)
{
  const int width = stride - 2;
  for (int i = first; i <= last; i++)
  {
    unsigned short *line = lines + i * stride;
    line[0] = line[1 - stride];
    line[width + 1] = line[width - stride];
  }
}

// A line of six rows: xtrans_decode_block's or fuji_bayer_decode_block's six passes, each
// over a pair of lines with its statistics, then the edges of the lines it reached. A Bayer
// mosaic codes every place; an X-Trans one interpolates some even places.
template <bool xtrans>
void decodeLine(unsigned short *lines, int stride, Grads *even, Grads *odd, Plans &p, const Source &s,
                uint64_t &bitPos, const Coding &c, unsigned &codes)
{
  const int half = (stride - 2) / 2;
  uint64_t pos = bitPos;
  unsigned lineCodes = 0;
  auto at = [&](int line) { return lines + line * stride + 1; };
  constexpr EvenPlaces interpolated = xtrans ? INTERPOLATED : CODED, codedOddK = xtrans ? CODED_ODD_K : CODED,
                       codedEvenK = xtrans ? CODED_EVEN_K : CODED;
  pass<interpolated, CODED>(at(R2), at(G2), stride, half, even[0], odd[0], p, s, pos, c, lineCodes);
  extend(lines, stride, R2, R4);
  extend(lines, stride, G2, G7);
  pass<CODED, interpolated>(at(G3), at(B2), stride, half, even[1], odd[1], p, s, pos, c, lineCodes);
  extend(lines, stride, G2, G7);
  extend(lines, stride, B2, B4);
  pass<codedOddK, interpolated>(at(R3), at(G4), stride, half, even[2], odd[2], p, s, pos, c, lineCodes);
  extend(lines, stride, R2, R4);
  extend(lines, stride, G2, G7);
  pass<CODED, codedEvenK>(at(G5), at(B3), stride, half, even[0], odd[0], p, s, pos, c, lineCodes);
  extend(lines, stride, G2, G7);
  extend(lines, stride, B2, B4);
  pass<codedEvenK, CODED>(at(R4), at(G6), stride, half, even[1], odd[1], p, s, pos, c, lineCodes);
  extend(lines, stride, R2, R4);
  extend(lines, stride, G2, G7);
  pass<interpolated, codedOddK>(at(G7), at(B4), stride, half, even[2], odd[2], p, s, pos, c, lineCodes);
  extend(lines, stride, G2, G7);
  extend(lines, stride, B2, B4);
  bitPos = pos;
  codes |= lineCodes;
}

} // namespace

bool StripDecoder::start(const Layout &layout)
{
  const Layout &l = layout;
  if (!l.raw || !l.qTable || l.lineWidth < 10 || l.lineWidth > LINE_MAX || (l.lineWidth & 1) || l.lines < 1 || l.blocks < 1 ||
      l.blockWidth < 1 || l.rawWidth < 1 || l.maxValue < 1 || l.maxValue > 0xffff || l.totalValues < 1 ||
      l.rawBits < 0 || l.rawBits > 16 || l.minValue < 1 || l.qGradMult != 9)
    return false;
  // A lossless table: 2^bits values, one for each sample (see settle).
  if (l.totalValues != l.maxValue + 1 || (l.totalValues & l.maxValue))
    return false;
  // Every strip within the raw image, the last one reaching its right edge (LibRaw's
  // arithmetic), and each strip's columns within its colour lines.
  const int64_t lastStart = int64_t(l.blockWidth) * (l.blocks - 1);
  const int64_t lastWidth = l.rawWidth - lastStart;
  if (lastWidth < 1 || lastWidth > l.blockWidth || int64_t(l.lines) * 6 > l.rawHeight)
    return false;
  // The columns a line's places fill: LibRaw's index of column c, half of c in a Bayer
  // mosaic, two of every three in an X-Trans one.
  std::vector<int> index;
  try
  {
    index.resize(size_t(l.blockWidth));
    lines_.assign(size_t(LINES) * size_t(l.lineWidth + 2), 0);
    from_.resize(size_t(6) * size_t(l.blockWidth));
  }
  catch (const std::bad_alloc &)
  {
    return false;
  }
  // The quantisation as arithmetic: LibRaw's table with a base of 0 has steps at 0 (to 1
  // and -1) and at three more magnitudes.
  int t[3];
  for (int level = 2; level <= 4; level++)
  {
    int v = 1;
    while (v <= l.maxValue && l.qTable[l.maxValue + v] < level)
      v++;
    t[level - 2] = v;
  }
  Coding c = {};
  c.t1 = t[0], c.t2 = t[1], c.t3 = t[2];
  for (int v = -l.maxValue; v <= l.maxValue; v++)
    if (quantised(v, c) != l.qTable[l.maxValue + v])
      return false;
  for (unsigned c = 0; c < unsigned(l.blockWidth); c++)
  {
    index[c] = l.xtrans ? int((((c * 2 / 3) & 0x7FFFFFFE) | ((c % 3) & 1)) + ((c % 3) >> 1)) : int(c >> 1);
    if (index[c] >= l.lineWidth)
      return false;
  }
  if (!plans_ && !(plans_ = new (std::nothrow) Plans))
    return false;
  layout_ = layout;
  thresholds_[0] = t[0], thresholds_[1] = t[1], thresholds_[2] = t[2];
  stride_ = l.lineWidth + 2;
  for (int r = 0; r < 6; r++)
    for (int c = 0; c < l.blockWidth; c++)
    {
      const int colour = l.colour[r][c % 6];
      const int line = colour == 0 ? R2 + (r >> 1) : colour == 2 ? B2 + (r >> 1) : G2 + r;
      from_[size_t(r) * size_t(l.blockWidth) + size_t(c)] = line * stride_ + 1 + index[c];
    }
  return true;
}

StripDecoder::~StripDecoder() { delete plans_; }

bool StripDecoder::decode(int block, const unsigned char *data, size_t size)
{
  const Layout &l = layout_;
  if (block < 0 || block >= l.blocks)
    return false;
  unsigned short *lines = lines_.data();
  const int stride = stride_, width = l.lineWidth;
  std::fill(lines_.begin(), lines_.end(), 0);

  Coding c;
  c.q = l.qTable + l.maxValue;
  c.t1 = thresholds_[0], c.t2 = thresholds_[1], c.t3 = thresholds_[2];
  c.mult = l.qGradMult;
  c.total = l.totalValues;
  c.rawBits = l.rawBits;
  c.threshold = l.maxBits - l.rawBits - 1;
  c.minValue = l.minValue;
  c.maxValue = l.maxValue;

  // init_main_grads, once a strip for a lossless picture.
  Grads even[3], odd[3];
  const int maxDiff = (c.total + 0x20) >> 6 > 2 ? (c.total + 0x20) >> 6 : 2;
  for (int j = 0; j < 3; j++)
    for (int i = 0; i < 41; i++)
      even[j].g[i] = odd[j].g[i] = Grad{maxDiff, 1};

  Source source;
  source.start(data, size);
  uint64_t pos = 0;
  const int columns = block + 1 == l.blocks ? l.rawWidth - l.blockWidth * block : l.blockWidth;
  unsigned short *raw = l.raw + size_t(l.blockWidth) * size_t(block);
  const size_t line = size_t(stride);
  for (int cur = 0; cur < l.lines; cur++)
  {
    unsigned codes = 0; // every code of the line or-ed
    if (l.xtrans)
      decodeLine<true>(lines, stride, even, odd, *plans_, source, pos, c, codes);
    else
      decodeLine<false>(lines, stride, even, odd, *plans_, source, pos, c, codes);
    // A code out of range (LibRaw reports it from where its reads stand), or the bits ran
    // past the strip (LibRaw stops there): LibRaw decodes the strip.
    if (codes >= unsigned(c.total) || pos >= source.end)
      return false;
    // The last two lines of each colour become the first two of the next line.
    static const int moves[6][2] = {{R0, R3}, {R1, R4}, {G0, G6}, {G1, G7}, {B0, B3}, {B1, B4}};
    for (const auto &m : moves)
      memcpy(lines + m[0] * line, lines + m[1] * line, line * sizeof *lines);
    // The six rows into the raw image.
    for (int r = 0; r < 6; r++)
    {
      unsigned short *row = raw + (size_t(cur) * 6 + size_t(r)) * size_t(l.rawWidth);
      const int *from = from_.data() + size_t(r) * size_t(l.blockWidth);
      for (int col = 0; col < columns; col++)
        row[col] = lines[from[col]];
    }
    // The lines to decode start from zeros, their edges from the line before.
    static const int fresh[3][2] = {{R2, 3}, {G2, 6}, {B2, 3}};
    for (const auto &f : fresh)
    {
      unsigned short *first = lines + f[0] * line;
      memset(first, 0, size_t(f[1]) * line * sizeof *lines);
      first[0] = first[1 - stride];
      first[width + 1] = first[width - stride];
    }
  }
  bits_ = pos;
  return true;
}

} // namespace fast_fuji
