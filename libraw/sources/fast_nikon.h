// A table-driven decoder of the rows of Nikon's lossless NEF that gives exactly the samples
// of LibRaw's nikon_load_raw on a file held in memory, and keeps LibRaw's bit-reader state
// (getbithuff's bit buffer and bit count, and the stream position) in step at every row
// boundary, so that any row it cannot promise is handed back to LibRaw from where that row
// begins. Compiled into LibRaw, called from nikon_load_raw.
#ifndef FAST_NIKON_H
#define FAST_NIKON_H

#include <cstddef>
#include <cstdint>

#include "fast_huffman.h"
#include "fast_ljpeg.h"

namespace fast_nikon {

class RowDecoder
{
public:
  // Whether this decoder takes the picture: rows of `samples` samples coded with LibRaw's
  // table `huff` from `pos` in the `size` bytes at `file`, read without markers (LibRaw's
  // zero_after_ff clear). A tree whose symbols carry a shift (Nikon's lossy trees after
  // the split) stays with LibRaw.
  bool start(const unsigned short *huff, int samples, const unsigned char *file, size_t size, size_t pos);

  // Decodes the next row into `row` as nikon_load_raw does: `vpred` the predictions of the
  // first two columns for this row's parity, `hpred` the running ones; min, max and `tone` (its
  // curve) as there. False: the row is not decoded (none of the predictions changed); LibRaw goes
  // on from libRawPosition() and libRawBits().
  bool decodeRow(unsigned short *row, unsigned short *vpred, unsigned short *hpred, int min, int max,
                 const unsigned short *tone);

  size_t libRawPosition() const { return state_pos_; }
  fast_ljpeg::BitState libRawBits() const { return state_bits_; }

private:
  void noteRowBoundary();

  fast_huffman::Table table_;
  int width_ = 0;
  const unsigned char *file_ = nullptr, *data_ = nullptr;
  size_t size_ = 0;
  // Bits left-aligned in buf_, nb_ of them valid, src_ the next byte to put in; consumed_
  // bits taken since the data began, hw_ the farthest bit that getbithuff would have read.
  uint64_t buf_ = 0;
  int nb_ = 0;
  const unsigned char *src_ = nullptr;
  int64_t consumed_ = 0, hw_ = 0;

  size_t state_pos_ = 0;
  fast_ljpeg::BitState state_bits_ = {0, 0, 0};
};

} // namespace fast_nikon

#endif
