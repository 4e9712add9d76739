// Fujifilm's lossless compressed RAF (Bayer and X-Trans) decoded strip by strip from a file
// held in memory, exactly as LibRaw's fuji_decode_strip decodes it: the same samples into
// the same places of the raw image. Each strip (a block of the picture's width, all its
// lines) is read through a 64-bit window with a count of leading zeros for each code's run
// of zeros, instead of a bit at a time. A strip whose result this decoder cannot promise
// (a code out of range, which LibRaw reports as damage, or a read past the strip's bytes,
// where LibRaw stops the picture) is handed back to LibRaw, which decodes that strip again
// from its start. Compiled into LibRaw, called from fuji_decode_loop.
#ifndef FAST_FUJI_H
#define FAST_FUJI_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fast_fuji {

// The picture as LibRaw's fuji_compressed_params and unpacker data describe it.
struct Layout
{
  bool xtrans;                // fuji_raw_type 16; otherwise a Bayer mosaic
  int lineWidth;              // samples of one colour line of a strip (params->line_width)
  int lines;                  // lines of six rows (fuji_total_lines)
  int blockWidth, blocks;     // columns of a strip, strips (fuji_block_width, fuji_total_blocks)
  unsigned short *raw;        // the raw image, rawWidth samples a row
  int rawWidth, rawHeight;
  unsigned char colour[6][6]; // each row's and column's colour: 0 red, 2 blue, otherwise green
  // The lossless coding (params->qt[0] and the params around it).
  const signed char *qTable;  // quantisation of a difference v at qTable[maxValue + v]
  int qGradMult, totalValues, rawBits, maxBits, minValue, maxValue;
};

struct Plans; // what each pass works out of the lines before its codes

class StripDecoder
{
public:
  StripDecoder() = default;
  StripDecoder(const StripDecoder &) = delete;
  StripDecoder &operator=(const StripDecoder &) = delete;
  ~StripDecoder();

  // Whether this decoder takes the picture: a layout it reads the way LibRaw does, whose
  // strips all stay within the raw image.
  bool start(const Layout &layout);

  // Decodes strip `block` from its `size` bytes at `data` (what LibRaw's reads of the strip
  // reach: its bytes within the file). False: LibRaw must decode the strip; the lines written
  // before it stopped are LibRaw's own lines.
  bool decode(int block, const unsigned char *data, size_t size);

  // The bits that the last strip decoded took.
  uint64_t bitsTaken() const { return bits_; }

private:
  Layout layout_ = {};
  int stride_ = 0;                // a colour line with its two edge samples
  std::vector<unsigned short> lines_;
  std::vector<int> from_;         // for each of six rows and each column: its place in lines_
  Plans *plans_ = nullptr;
  int thresholds_[3] = {};        // where the quantisation reaches 2, 3 and 4
  uint64_t bits_ = 0;
};

} // namespace fast_fuji

#endif
