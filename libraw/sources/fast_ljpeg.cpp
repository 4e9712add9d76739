// A table-driven decoder of lossless-JPEG rows, exact to LibRaw's ljpeg_row: see
// fast_ljpeg.h. getbithuff reads bytes only as far as each request needs (a code looks at
// its table's longest length, a difference at its own length), turns 0xFF 0x00 into 0xFF,
// stops feeding for good at any other 0xFF (reading the byte after it) and returns zeros
// from there on. This reader takes bytes further ahead, but counts how far getbithuff
// would have looked, so that at each row boundary LibRaw's own state can be told exactly:
// its stream position (for the restart search, which steps back two bytes from there, and
// for a row handed back to it), its bit buffer and its marker flag.
#include "fast_ljpeg.h"

#include <climits>
#include <cstring>

namespace fast_ljpeg {

using fast_huffman::bigEndian64;

bool RowDecoder::start(const Frame &frame, const unsigned char *file, size_t size, size_t pos)
{
  frame_ = frame;
  // The forms ljpeg_row decodes on its own path (sRAW's subsampled components), beyond
  // four components, or whose arithmetic LibRaw leaves undefined; and a restart interval
  // of 0, after which LibRaw never resets its bit reader.
  if (frame.sraw || frame.clrs < 1 || frame.clrs > 4 || frame.bits < 1 || frame.bits > 16 ||
      frame.wide < 1 || frame.high < 1 || frame.restart < 1 ||
      int64_t(frame.high) * frame.wide > INT_MAX || pos > size)
    return false;
  file_ = file;
  size_ = size;
  end_ = file + size;
  // Each component's table: one that another component of the frame already has, one
  // built earlier from the same codes, or one built now in a slot no component has.
  bool taken[4] = {false, false, false, false};
  for (int c = 0; c < frame.clrs; c++)
  {
    const unsigned short *huff = frame.huff[c];
    if (!huff)
      return false;
    int slot = -1;
    for (int t = 0; t < 4 && slot < 0; t++)
      if (taken[t] && tables_[t].huff == huff)
        slot = t;
    for (int t = 0; t < 4 && slot < 0; t++)
      if (built_[t] && tables_[t].sixteen == frame.sixteenWithoutBits &&
          fast_huffman::sameCodes(tables_[t], huff))
        slot = t;
    if (slot < 0)
    {
      for (int t = 0; t < 4 && slot < 0; t++)
        if (!taken[t])
          slot = t;
      built_[slot] = fast_huffman::buildTable(tables_[slot], huff, frame.sixteenWithoutBits);
      if (!built_[slot])
        return false;
    }
    tables_[slot].huff = huff;
    taken[slot] = true;
    component_[c] = &tables_[slot];
  }
  state_pos_ = pos;
  state_bits_ = BitState{0, 0, 0};
  return true;
}

void RowDecoder::beginSegment(size_t pos)
{
  segment_ = src_ = file_ + pos;
  buf_ = 0;
  nb_ = 0;
  fetched_ = hw_ = dataBytes_ = 0;
  stopped_ = false;
  stop_ = nullptr;
}

void RowDecoder::refill()
{
  while (nb_ <= 56)
  {
    if (stopped_)
    {
      fetched_ += 64 - nb_;
      nb_ = 64;
      return;
    }
    if (end_ - src_ >= 8)
    {
      const uint64_t w = bigEndian64(src_);
      if (!((~w - 0x0101010101010101ull) & w & 0x8080808080808080ull))
      {
        // Eight bytes without 0xFF: as many whole ones as fit.
        const int n = (64 - nb_) >> 3;
        const int rest = 64 - nb_ - 8 * n;
        buf_ |= (w >> nb_) & ~((uint64_t(1) << rest) - 1);
        nb_ += 8 * n;
        fetched_ += 8 * n;
        dataBytes_ += n;
        src_ += n;
        continue;
      }
    }
    if (src_ >= end_)
    {
      stopped_ = true;
      stop_ = src_;
      continue;
    }
    const unsigned b = *src_;
    if (b == 0xff)
    {
      if (src_ + 1 < end_ && src_[1] == 0)
        src_ += 2;
      else
      {
        stopped_ = true; // a marker, or 0xFF as the last byte
        stop_ = src_;
        continue;
      }
    }
    else
      src_++;
    buf_ |= uint64_t(b) << (56 - nb_);
    nb_ += 8;
    fetched_ += 8;
    dataBytes_++;
  }
}

void RowDecoder::noteRowBoundary()
{
  const int64_t consumed = fetched_ - nb_;
  const int64_t wanted = (hw_ + 7) >> 3; // bytes getbithuff has taken by now
  int64_t taken;
  if (stopped_ && wanted > dataBytes_)
  {
    // It reached the stop: at 0xFF it read the byte after it too (or met the end) and
    // set its marker flag; at the end of the file it just ran dry.
    taken = dataBytes_;
    if (stop_ < end_)
    {
      state_pos_ = (stop_ + 1 < end_ ? stop_ + 2 : end_) - file_;
      state_bits_.reset = 1;
    }
    else
    {
      state_pos_ = size_;
      state_bits_.reset = 0;
    }
  }
  else
  {
    // Step back from where this reader stands over the bytes it took beyond getbithuff
    // (a stuffed 0xFF is two bytes of the file). A pair 0xFF 0x00 within the segment is
    // always a stuffed byte: a 0xFF before it would have been a marker.
    taken = wanted;
    const unsigned char *p = src_;
    for (int64_t k = dataBytes_ - wanted; k > 0; k--)
      p -= (p - 2 >= segment_ && p[-1] == 0 && p[-2] == 0xff) ? 2 : 1;
    state_pos_ = p - file_;
    state_bits_.reset = 0;
  }
  const int vbits = int(taken * 8 - consumed);
  state_bits_.vbits = vbits;
  state_bits_.bitbuf = vbits > 0 ? unsigned(buf_ >> (64 - vbits)) : 0;
}

template <int PSV, int CLRS, bool FIRST>
unsigned RowDecoder::decodeSamples(unsigned short *row, const unsigned short *above, int *vpred)
{
  // The reader's state in locals for the loop; back in the members around the calls that
  // take the rare paths.
  uint64_t buf = buf_;
  int nb = nb_;
  int64_t consumed = fetched_ - nb_, hw = hw_;
  const unsigned char *src = src_;
  const unsigned char *const end = end_;
  unsigned any = 0;
  const int wide = frame_.wide;
  for (int col = 0; col < wide; col++)
    for (int c = 0; c < CLRS; c++)
    {
      const int i = col * CLRS + c;
      if (nb < 32)
      {
        uint64_t w;
        if (end - src >= 8 && !stopped_ &&
            !((~(w = bigEndian64(src)) - 0x0101010101010101ull) & w & 0x8080808080808080ull))
        {
          const int n = (64 - nb) >> 3;
          const int rest = 64 - nb - 8 * n;
          buf |= (w >> nb) & ~((uint64_t(1) << rest) - 1);
          nb += 8 * n;
          dataBytes_ += n;
          src += n;
        }
        else
        {
          buf_ = buf;
          nb_ = nb;
          fetched_ = consumed + nb;
          src_ = src;
          refill();
          buf = buf_;
          nb = nb_;
          src = src_;
        }
      }
      int take, reach;
      const int diff = fast_huffman::takeDifference(*component_[c], buf, take, reach);
      nb -= take;
      if (consumed + reach > hw)
        hw = consumed + reach;
      consumed += take;
      int pred;
      if (col == 0)
      {
        // The first column: each component from its own running value.
        pred = vpred[c];
        vpred[c] = int(unsigned(vpred[c]) + unsigned(diff));
      }
      else
      {
        const int left = row[i - CLRS];
        if (FIRST)
          pred = left;
        else
        {
          const int up = above[i], corner = above[i - CLRS];
          switch (PSV)
          {
          case 1:
            pred = left;
            break;
          case 2:
            pred = up;
            break;
          case 3:
            pred = corner;
            break;
          case 4:
            pred = left + up - corner;
            break;
          case 5:
            pred = left + ((up - corner) >> 1);
            break;
          case 6:
            pred = up + ((left - corner) >> 1);
            break;
          case 7:
            pred = (left + up) >> 1;
            break;
          default:
            pred = 0;
          }
        }
      }
      const unsigned short v = (unsigned short)(unsigned(pred) + unsigned(diff));
      row[i] = v;
      any |= v;
    }
  buf_ = buf;
  nb_ = nb;
  fetched_ = consumed + nb;
  hw_ = hw;
  src_ = src;
  return any;
}

bool RowDecoder::decodeRow(int jrow, unsigned short *row, const unsigned short *above, int *vpred)
{
  int saved[6];
  memcpy(saved, vpred, sizeof saved);
  // Without a restart interval (INT_MAX) only the first row starts one: jrow * wide stays
  // below INT_MAX.
  if (frame_.restart == INT_MAX ? jrow == 0 : int64_t(jrow) * frame_.wide % frame_.restart == 0)
  {
    for (int c = 0; c < 6; c++)
      vpred[c] = 1 << (frame_.bits - 1);
    size_t pos = state_pos_;
    if (jrow)
    {
      // LibRaw steps back two bytes and takes everything up to the next 0xFFDx.
      pos = pos <= 2 ? 0 : pos - 2;
      unsigned short mark = 0;
      while (pos < size_)
      {
        mark = (unsigned short)((mark << 8) + file_[pos++]);
        if (mark >> 4 == 0xffd)
          break;
      }
    }
    beginSegment(pos);
  }
  unsigned any;
  const int clrs = frame_.clrs;
#define FAST_LJPEG_CLRS(P, F)                                                                      \
  (clrs == 1   ? decodeSamples<P, 1, F>(row, above, vpred)                                         \
   : clrs == 2 ? decodeSamples<P, 2, F>(row, above, vpred)                                         \
   : clrs == 3 ? decodeSamples<P, 3, F>(row, above, vpred)                                         \
               : decodeSamples<P, 4, F>(row, above, vpred))
  if (jrow == 0)
    any = FAST_LJPEG_CLRS(1, true);
  else
    switch (frame_.psv)
    {
    case 1: any = FAST_LJPEG_CLRS(1, false); break;
    case 2: any = FAST_LJPEG_CLRS(2, false); break;
    case 3: any = FAST_LJPEG_CLRS(3, false); break;
    case 4: any = FAST_LJPEG_CLRS(4, false); break;
    case 5: any = FAST_LJPEG_CLRS(5, false); break;
    case 6: any = FAST_LJPEG_CLRS(6, false); break;
    case 7: any = FAST_LJPEG_CLRS(7, false); break;
    default: any = FAST_LJPEG_CLRS(0, false); break;
    }
#undef FAST_LJPEG_CLRS
  // A sample beyond the precision, or bits taken past the data: LibRaw reports the damage
  // (and at the end of the file gives up), and its decoder goes on differently from there.
  if ((any >> frame_.bits) != 0 || (stopped_ && fetched_ - nb_ > dataBytes_ * 8))
  {
    memcpy(vpred, saved, sizeof saved);
    return false;
  }
  noteRowBoundary();
  return true;
}

} // namespace fast_ljpeg
