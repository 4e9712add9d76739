#include "fast_crx.h"

#include <cstring>
#include <vector>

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

// The band's bits, most significant first: n_ of them at the top of buf_. Past the band's
// end it reads zeros and counts them, so that a band whose reading reached them is refused.
class Bits
{
public:
  Bits(const unsigned char *data, size_t size) : p_(data), end_(data + size) { refill(); }

  // At least 57 bits in the buffer (64 at most).
  __attribute__((always_inline)) void refill()
  {
    if (n_ > 56)
      return;
    if (end_ - p_ >= 8)
    {
      uint64_t word;
      memcpy(&word, p_, 8);
      word = __builtin_bswap64(word);
      buf_ |= word >> n_;
      p_ += (63 - n_) >> 3;
      n_ |= 56;
      return;
    }
    while (n_ <= 56)
    {
      uint64_t byte = 0;
      if (p_ < end_)
        byte = *p_++;
      else
        padding_ += 8;
      buf_ |= byte << (56 - n_);
      n_ += 8;
    }
  }

  inline uint32_t take(int count) // 1 to 32 bits, with at least that many in the buffer
  {
    const uint32_t value = uint32_t(buf_ >> (64 - count));
    buf_ <<= count;
    n_ -= count;
    return value;
  }

  inline uint32_t bit()
  {
    refill();
    return take(1);
  }

  inline uint32_t bits(int count)
  {
    refill();
    return take(count);
  }

  // One code: zeros up to a one, then k bits, or after 41 zeros or more the code in 21 bits.
  __attribute__((always_inline)) uint32_t code(int k)
  {
    refill();
    if (buf_ != 0)
    {
      const int zeros = __builtin_clzll(buf_);
      if (zeros < 41)
      {
        // 41 bits at most so far, and k is 15 at most: the 57 bits of the refill hold both.
        // The k bits after the one, in two shifts so that k = 0 takes none.
        const uint32_t low = uint32_t(((buf_ << (zeros + 1)) >> 1) >> (63 - k));
        const int length = zeros + 1 + k;
        buf_ <<= length;
        n_ -= length;
        return uint32_t(zeros) << k | low;
      }
    }
    // A long run of zeros: count them across refills, in the bits counted as read in (a
    // refill puts in more of the next bytes than it counts).
    uint32_t zeros = 0;
    for (;;)
    {
      refill();
      const uint64_t counted = n_ >= 64 ? buf_ : buf_ & ~(~uint64_t(0) >> n_);  // 57 to 64 bits
      if (counted != 0)
      {
        const int z = __builtin_clzll(counted);
        zeros += uint32_t(z);
        buf_ <<= z + 1;
        n_ -= z + 1;
        break;
      }
      zeros += uint32_t(n_);
      buf_ = n_ >= 64 ? 0 : buf_ << n_;
      n_ = 0;
      if (overrun())
        return 0;
    }
    refill();
    if (zeros >= 41)
      return take(21);
    return k ? zeros << k | take(k) : zeros;
  }

  // Whether a bit past the band's end was read.
  bool overrun() const { return padding_ > n_; }

private:
  const unsigned char *p_, *end_;
  uint64_t buf_ = 0;
  int n_ = 0;
  int padding_ = 0;
};

inline int32_t nextK(int32_t k, uint32_t code)
{
  const int32_t next =
      k - (code < uint32_t(1 << k >> 1)) + ((code >> k) > 2) + ((code >> k) > 5);
  return next < 15 ? next : 15;
}

// The median-edge guess from the left, top and top-left values, picked as LibRaw's table
// picks it, with masks (a branch on it would be mispredicted half the time).
inline int32_t guess(int32_t left, int32_t top, int32_t topLeft)
{
  const int32_t delta = top - topLeft;
  const int32_t negative = delta < 0;
  const int32_t high = -(((topLeft < left) ^ negative)), low = -(((left < top) ^ negative));
  const int32_t edge = (top & low) | (left & ~low);
  return (edge & high) | ((delta + left) & ~high);
}

inline int32_t fromCode(uint32_t code) { return -int32_t(code & 1) ^ int32_t(code >> 1); }

inline bool outOfRange(int32_t value) { return uint32_t(value + valueBound) > uint32_t(2 * valueBound); }

// A run of values like the left one, as LibRaw counts it: false when it passes the line.
inline bool runLength(Bits &bits, int &s, int length, int &run)
{
  run = 0;
  if (!bits.bit())
    return true;
  run = 1;
  while (bits.bit())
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
      run += int(bits.bits(runBits[s]));
    if (s > 0)
      --s;
    if (run > length)
      return false;
  }
  return true;
}

class Band
{
public:
  Band(const unsigned char *data, size_t size, int width)
      : bits_(data, size), width_(width), lines_(2 * (size_t(width) + 2))
  {
  }

  // crxDecodeTopLine: each value from the left one, runs where the left one is 0.
  // The reader's state in locals while a line is decoded: stores into the line could alias
  // the members, and would keep them in memory.
  bool topLine(int32_t *cur)
  {
    Bits bits = bits_;
    int32_t k = k_;
    int s = s_;
    const bool decoded = topLine(cur, bits, k, s);
    bits_ = bits, k_ = k, s_ = s;
    return decoded;
  }

  bool line(int32_t *cur, const int32_t *prev)
  {
    Bits bits = bits_;
    int32_t k = k_;
    int s = s_;
    const bool decoded = line(cur, prev, bits, k, s);
    bits_ = bits, k_ = k, s_ = s;
    return decoded;
  }

  int32_t *buffer(int line) { return lines_.data() + (line & 1) * (size_t(width_) + 2); }

private:
  __attribute__((always_inline)) bool topLine(int32_t *cur, Bits &bits_, int32_t &k_, int &s_)
  {
    cur[0] = 0;
    int i = 0, length = width_;
    for (; length > 1; --length)
    {
      if (cur[i])
        cur[i + 1] = cur[i];
      else
      {
        int run;
        if (!runLength(bits_, s_, length, run))
          return false;
        for (int r = 0; r < run; ++r)
          cur[i + 1 + r] = cur[i];
        i += run;
        length -= run;
        if (length <= 0)
          break;
        cur[i + 1] = 0;
      }
      const uint32_t code = bits_.code(k_);
      cur[i + 1] += fromCode(code);
      k_ = nextK(k_, code);
      if (outOfRange(cur[i + 1]))
        return false;
      ++i;
    }
    if (length == 1)
    {
      const uint32_t code = bits_.code(k_);
      cur[i + 1] = cur[i] + fromCode(code);
      k_ = nextK(k_, code);
      if (outOfRange(cur[i + 1]))
        return false;
    }
    cur[width_ + 1] = cur[width_] + 1;
    return !bits_.overrun();
  }

  // crxDecodeLine: a median-edge guess from the left, top and top-left values, and runs
  // where the left, top and top-right ones are alike.
  __attribute__((always_inline)) bool line(int32_t *cur, const int32_t *prev, Bits &bits_, int32_t &k_, int &s_)
  {
    int32_t left = cur[0] = prev[1];
    int i = 0, length = width_;
    for (; length > 1; --length)
    {
      const int32_t top = prev[i + 1], topRight = prev[i + 2];
      if (left != top || left != topRight)
      {
        const uint32_t code = bits_.code(k_);
        left = guess(left, top, prev[i]) + fromCode(code);
        cur[i + 1] = left;
        const int32_t nextDelta = (topRight - top) * 2;
        k_ = nextK(k_, (code + uint32_t(nextDelta < 0 ? -nextDelta : nextDelta)) >> 1);
        if (outOfRange(left))
          return false;
        ++i;
      }
      else
      {
        int run;
        if (!runLength(bits_, s_, length, run))
          return false;
        for (int r = 0; r < run; ++r)
          cur[i + 1 + r] = left;
        i += run;
        length -= run;
        if (length > 0)
        {
          const uint32_t code = bits_.code(k_);
          left = prev[i + 1] + fromCode(code);
          cur[i + 1] = left;
          uint32_t weighed = code;
          if (length > 1)
          {
            const int32_t nextDelta = (prev[i + 2] - prev[i + 1]) * 2;
            weighed = (code + uint32_t(nextDelta < 0 ? -nextDelta : nextDelta)) >> 1;
          }
          k_ = nextK(k_, weighed);
          if (outOfRange(left))
            return false;
          ++i;
        }
      }
    }
    if (length == 1)
    {
      const uint32_t code = bits_.code(k_);
      cur[i + 1] = guess(cur[i], prev[i + 1], prev[i]) + fromCode(code);
      k_ = nextK(k_, code);
      if (outOfRange(cur[i + 1]))
        return false;
    }
    cur[width_ + 1] = cur[width_] + 1;
    return !bits_.overrun();
  }

  Bits bits_;
  int width_;
  std::vector<int32_t> lines_;
  int32_t k_ = 0;
  int s_ = 0;
};

} // namespace

bool decodeLosslessBand(const unsigned char *data, size_t size, int width, int height, int32_t median,
                        int32_t maxVal, uint16_t *out, ptrdiff_t lineStride)
{
  if (!data || width < 1 || height < 1)
    return false;
  Band band(data, size, width);
  for (int y = 0; y < height; ++y, out += lineStride)
  {
    int32_t *cur = band.buffer(y);
    if (!(y == 0 ? band.topLine(cur) : band.line(cur, band.buffer(y + 1))))
      return false;
    const int32_t *values = cur + 1;
    for (int x = 0; x < width; ++x)
    {
      const int32_t v = median + values[x];
      out[2 * x] = uint16_t(v < 0 ? 0 : (v > maxVal ? maxVal : v));
    }
  }
  return true;
}

} // namespace fast_crx
