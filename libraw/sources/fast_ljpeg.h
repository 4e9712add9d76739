// A table-driven decoder of lossless-JPEG rows that gives exactly the rows of LibRaw's
// ljpeg_row (its unrolled form) on a file held in memory, and keeps LibRaw's bit-reader
// state (getbithuff's bit buffer, bit count and marker flag, and the stream position) in
// step at every row boundary, so that any row it cannot promise is handed back to LibRaw
// from where that row begins. Compiled into LibRaw, called from its lossless-JPEG loaders.
#ifndef FAST_LJPEG_H
#define FAST_LJPEG_H

#include <cstddef>
#include <cstdint>

#include "fast_huffman.h"

namespace fast_ljpeg {

// getbithuff's state: the bit buffer, the number of its bits not yet read, and whether
// feeding stopped at a marker.
struct BitState
{
  unsigned bitbuf;
  int vbits;
  int reset;
};

// The frame as ljpeg_start left it in LibRaw's jhead.
struct Frame
{
  int bits, high, wide, clrs, sraw, psv, restart;
  const unsigned short *huff[4]; // LibRaw's decode table of each component
  bool sixteenWithoutBits;       // a difference of length 16 is -32768 and reads no bits
};

class RowDecoder
{
public:
  // Whether this decoder takes the frame, whose scan data starts at `pos` in the `size`
  // bytes at `file`. A frame it does not take (a form LibRaw decodes another way, or one
  // whose damage could only be reproduced by LibRaw itself) stays with ljpeg_row.
  bool start(const Frame &frame, const unsigned char *file, size_t size, size_t pos);

  // Decodes row `jrow` (rows in order from 0) into `row`, LibRaw's row buffer for it, with
  // `above` the previous row's buffer and `vpred` the frame's column predictors. False: the
  // row is not decoded (nothing of `vpred` changed); LibRaw goes on from `libRawState()`.
  bool decodeRow(int jrow, unsigned short *row, const unsigned short *above, int *vpred);

  // LibRaw's stream position and bit state at the last row boundary: after the last row
  // decoded, or before the row that decodeRow refused.
  size_t libRawPosition() const { return state_pos_; }
  BitState libRawBits() const { return state_bits_; }

private:
  void beginSegment(size_t pos);
  void refill();
  void noteRowBoundary();
  template <int PSV, int CLRS, bool FIRST>
  unsigned decodeSamples(unsigned short *row, const unsigned short *above, int *vpred);

  Frame frame_;
  const unsigned char *file_ = nullptr;
  size_t size_ = 0;
  fast_huffman::Table tables_[4];
  bool built_[4] = {false, false, false, false};
  const fast_huffman::Table *component_[4];

  // The bit reader: bits left-aligned in buf_, nb_ of them valid; fetched_ bits were
  // put in since the segment began (the zeros after its end included), hw_ the farthest
  // bit that getbithuff would have looked at.
  uint64_t buf_ = 0;
  int nb_ = 0;
  int64_t fetched_ = 0, hw_ = 0;
  const unsigned char *src_ = nullptr, *segment_ = nullptr, *end_ = nullptr;
  int64_t dataBytes_ = 0; // bytes of data taken from the segment
  bool stopped_ = false;  // reached the marker or the end: zeros from here on
  const unsigned char *stop_ = nullptr;

  size_t state_pos_ = 0;
  BitState state_bits_ = {0, 0, 0};
};

} // namespace fast_ljpeg

#endif
