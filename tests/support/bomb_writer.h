// Decompression bombs for the tests of the resource budget: DNG files that claim a large
// raw picture while holding the data of one small tile at most, padded with zeros to the
// length that puts them where the test wants them against the budget.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tavimero::fixture {

// How the bomb claims its pixels.
enum class BombCoding {
    Uncompressed,  // one strip of 16-bit samples, cut short by the end of the file
    DeflateFloat,  // every tile the same flat deflated floating-point tile
    LossyJpeg,     // every tile the same flat baseline JPEG tile
    // every tile the same lossless-JPEG tile, whose header is as costly as LibRaw lets one
    // be: 4 Huffman tables of 2^16 entries to build, and nearly 64 KiB of markers to read
    LosslessJpeg,
    // one lossless-JPEG strip whose Huffman table has no codes: LibRaw reads every
    // difference as 0 without consuming a bit
    EmptyHuffman,
};

const char* nameOf(BombCoding coding);

// A bomb of width × height raw pixels (sides 22 to 65535) and exactly fileBytes bytes; the
// tiled codings cut it into square tiles of that side (a multiple of 16). Throws
// std::invalid_argument when its own bytes do not fit in fileBytes.
std::vector<std::uint8_t> writeBomb(BombCoding coding, int width, int height, std::size_t fileBytes,
                                    int tileSide = 512);

// An empty-Huffman bomb whose lossless-JPEG frame claims frameWidth × frameHeight pixels,
// more or fewer than the picture's.
std::vector<std::uint8_t> writeFrameBomb(int width, int height, int frameWidth, int frameHeight, std::size_t fileBytes);

}  // namespace tavimero::fixture

namespace tavimero::fixture {

// Count bombs: files whose cost lies in a count that they give, not in their pixels.

// A little-endian TIFF whose directories (up to 10 of up to 500 entries) point `pointers`
// times at one EXIF directory of `entries` entries: pointers × entries entry reads in
// 12 (pointers + entries) bytes. With distinctOffsets, pointer i leads 12 i bytes into the
// directory instead, where the entry's tag (0x9999) reads as a count of 39321 entries:
// every pointer a directory of its own, which zeros behind the directory hold (472 KB).
std::vector<std::uint8_t> writeExifFanOut(int pointers, int entries, bool distinctOffsets = false);

// A TIFF whose one EXIF directory points `pointers` times at one interoperability
// directory of `entries` entries.
std::vector<std::uint8_t> writeInteropFanOut(int pointers, int entries);

// A TIFF with a single EXIF directory of `entries` entries, every one an
// interoperability pointer back at the directory itself: entries² entry reads in
// 12 × entries bytes, a cost that grows with the square of the file.
std::vector<std::uint8_t> writeSelfInteropExif(int entries);

// A lossy DNG of one 64 × 48 tile whose OpcodeList2 claims `opcodes` opcodes and holds
// none.
std::vector<std::uint8_t> writeOpcodeCountBomb(std::uint32_t opcodes);

// A DNG whose preview, in IFD 0 without a Compression tag (which LibRaw reads as a
// layered bitmap), claims width × height RGB pixels and holds 8 × 8.
std::vector<std::uint8_t> writeLayeredPreviewBomb(std::uint32_t width, std::uint32_t height);

// A CR3 whose one track gives its sample-size table (stsz) `tables` times, each atom of 20
// bytes claiming 1,000,000 sizes.
std::vector<std::uint8_t> writeCr3SampleTableBomb(int tables);

// Metadata bombs: files whose cost lies in what their tags make LibRaw read, copy, decrypt
// or keep, not in a count of entries. Each is exactly fileBytes long.

// A NEF whose EXIF directory points `pointers` times at one Nikon makernote of `pairs`
// pairs of tags: a ShotInfo block (0x0091, version 0208) and the shutter count (0x00a7)
// that makes LibRaw decrypt it. Each ShotInfo is the rest of the file from near its start,
// or with pastTheEnd as long as LibRaw lets one claim (twice the file, counted from its
// data), most of it past the end.
std::vector<std::uint8_t> writeNikonShotInfoBomb(std::size_t fileBytes, bool pastTheEnd = false, int pointers = 348,
                                                 int pairs = 500);

// An ARW of a DSC-F828 whose EXIF directory holds as many MakerNote entries as fit (up to
// 65535), each an SRF block that LibRaw copies and decrypts: about 200 KB of decryption
// whatever the block holds, and as much as LibRaw takes of the file (up to 1 MiB) copied.
// Below about 200 KB the blocks run past the end of the file.
std::vector<std::uint8_t> writeSonySrfBomb(std::size_t fileBytes);

// An ARW whose EXIF directory points `pointers` times at one Sony makernote of its model
// id and 998 tables
// (tags 0x9400, 0x9050, 0x9402, 0x9403, 0x9406, 0x940c, 0x940e, 0x2010 and 0x0116 in
// turn), each as long as LibRaw lets one claim (up to 255,999 bytes) 8 bytes before the
// end of the file, or with inTheFile the rest of the file from its 8th byte on (up to
// 65,535 bytes, which a table's 16-bit length holds).
std::vector<std::uint8_t> writeSonyTableBomb(std::size_t fileBytes, bool inTheFile, int pointers = 348);

// A DNG whose second directory gives OpcodeList1 and XMP in turn, `entries` times, each
// claiming `length` bytes from the file's 8th byte on; by default 500 entries, each as long
// as LibRaw copies of one (up to 4 MiB, and twice the file).
std::vector<std::uint8_t> writeRepeatedBlockBomb(std::size_t fileBytes, int entries = 500, std::uint32_t length = 0);

// A lossless-JPEG DNG whose scan's point transform (15) is not below its frame's
// precision (2).
std::vector<std::uint8_t> writePointTransformPastPrecision();

// An uncompressed DNG that gives `bits` as its BitsPerSample, and no white level.
std::vector<std::uint8_t> writeBitsPerSample(std::uint16_t bits);

// A Phase One IIQ of width × height raw pixels.
struct PhaseOneOptions {
    int width = 64, height = 48;
    // Compressed (format 3, the raw picture in rows of variable-length differences, and the
    // correction pass of its calibration entries) or 16-bit samples (format 0).
    bool compressed = true;
    // The correction pass's entry count; its entries are not there.
    std::uint32_t correctionEntries = 0;
    // Or this many entries that are there, each a polynomial curve (tag 0x41a) over the
    // whole picture, all of them pointing at one table: the identity.
    std::uint32_t curveEntries = 0;
    // Or this many flat fields (tag 0x410) of one table, whose grid claims 65535 columns of
    // cells one pixel wide and two rows of cells as high as the picture: each reads 256 KiB
    // of values and walks every column of the grid on every row.
    std::uint32_t flatFieldEntries = 0;
    // Each compressed row starts with the code that leaves the difference lengths as they
    // were: LibRaw then reads lengths that nothing set.
    bool lengthsUnset = false;
    // Bytes left out at the end of the file (of the uncompressed samples).
    std::size_t cutBytes = 0;
};
std::vector<std::uint8_t> writePhaseOne(const PhaseOneOptions& options);

}  // namespace tavimero::fixture
