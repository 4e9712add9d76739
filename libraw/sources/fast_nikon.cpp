// Nikon's lossless rows, exact to nikon_load_raw: see fast_nikon.h. Without markers,
// getbithuff reads byte after byte, each only when a request needs it (a code looks at its
// table's longest length, a difference at its own length), so the bytes it has read are
// the farthest bit it looked at, rounded up; this reader takes bytes further ahead and
// counts that bit instead. Rows are decoded only while even the longest codes could not
// reach the end of the file, where getbithuff would run dry and report it.
#include "fast_nikon.h"

namespace fast_nikon {

using fast_huffman::bigEndian64;

bool RowDecoder::start(const unsigned short *huff, int samples, const unsigned char *file, size_t size, size_t pos)
{
  if (!huff || samples < 1 || pos > size || !fast_huffman::buildTable(table_, huff, false))
    return false;
  // A symbol's upper bits are a shift of its difference in Nikon's lossy trees, and 16 asks
  // getbits for -1 bits (a reset): those stay with LibRaw.
  for (int i = 0; i < table_.codes; i++)
    if ((table_.code[i] & 0xff) > 15)
      return false;
  width_ = samples;
  file_ = file;
  size_ = size;
  data_ = src_ = file + pos;
  buf_ = 0;
  nb_ = 0;
  consumed_ = hw_ = 0;
  state_pos_ = pos;
  state_bits_ = fast_ljpeg::BitState{0, 0, 0};
  return true;
}

void RowDecoder::noteRowBoundary()
{
  const int64_t taken = (hw_ + 7) >> 3; // bytes getbithuff has read by now
  const int vbits = int(taken * 8 - consumed_);
  state_pos_ = size_t(data_ - file_) + size_t(taken);
  // Its buffer holds the last four bytes read (zeros before the first).
  unsigned bitbuf = 0;
  for (int64_t k = taken < 4 ? 0 : taken - 4; k < taken; k++)
    bitbuf = (bitbuf << 8) + data_[k];
  state_bits_ = fast_ljpeg::BitState{bitbuf, vbits, 0};
}

bool RowDecoder::decodeRow(unsigned short *row, unsigned short *vpred, unsigned short *hpred, int min, int max,
                           const unsigned short *tone)
{
  // A code and its difference take at most 32 bits; the reader looks 8 bytes ahead.
  if (size_t(file_ + size_ - src_) < size_t(width_) * 4 + 16)
    return false;
  uint64_t buf = buf_;
  int nb = nb_;
  const unsigned char *src = src_;
  int64_t consumed = consumed_, hw = hw_;
  unsigned short v[2] = {vpred[0], vpred[1]}, h[2] = {hpred[0], hpred[1]};
  bool damaged = false;
  for (int col = 0; col < width_; col++)
  {
    if (nb < 32)
    {
      const int n = (64 - nb) >> 3;
      buf |= (bigEndian64(src) >> nb) & ~((uint64_t(1) << (64 - nb - 8 * n)) - 1);
      nb += 8 * n;
      src += n;
    }
    int take, reach;
    const int diff = fast_huffman::takeDifference(table_, buf, take, reach);
    nb -= take;
    if (consumed + reach > hw)
      hw = consumed + reach;
    consumed += take;
    unsigned short value;
    if (col < 2)
      value = h[col] = v[col] = (unsigned short)(v[col] + diff);
    else
      value = h[col & 1] = (unsigned short)(h[col & 1] + diff);
    damaged |= (unsigned short)(value + min) >= max;
    const int clipped = (short)value < 0 ? 0 : (short)value > 0x3fff ? 0x3fff : (short)value;
    row[col] = tone[clipped];
  }
  // A sample out of range: LibRaw reports it, from where it stands then.
  if (damaged)
    return false;
  buf_ = buf;
  nb_ = nb;
  src_ = src;
  consumed_ = consumed;
  hw_ = hw;
  vpred[0] = v[0], vpred[1] = v[1];
  hpred[0] = h[0], hpred[1] = h[1];
  noteRowBoundary();
  return true;
}

} // namespace fast_nikon
