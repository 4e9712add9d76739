// Rows of Sony's compressed ARW (ARW2) decoded in place from a file held in memory, exactly
// as LibRaw's sony_arw2_load_raw decodes them without special options: a row of raw_width
// bytes in blocks of 16, each coding 16 samples of one colour two columns apart as an 11-bit
// maximum and minimum, their 4-bit places and 7-bit steps above the minimum scaled by the
// block's spread, looked up in the tone curve. Compiled into LibRaw, called from
// sony_arw2_load_raw.
#ifndef FAST_SONY_H
#define FAST_SONY_H

namespace fast_sony {

// Decodes the `samples` bytes at `in` (a row in the file's little-endian order, in LibRaw's
// row buffer or where the file lies in memory; a 15th step past the row reads 0, as from
// the zeros past the row in LibRaw's buffer, and no byte past the row is read) into `out`,
// raw_width samples, where sony_arw2_load_raw puts them (columns its blocks do not reach
// keep what they hold), through `tone`: the sample of each coded value, 0x1000 of them
// (LibRaw's curve at twice the value; from 0x800 on, the curve of 0x7ff, where the loader
// clips a sample).
void decodeArw2Row(const unsigned char *in, int samples, unsigned short *out, const unsigned short *tone);

} // namespace fast_sony

#endif
