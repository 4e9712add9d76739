/*
 * Builds a Canon CR3 file in memory, from scene or given samples to the finished boxes. writeCr3
 * takes the mosaic from cr3Samples, and crxSample cuts it into tiles and four colour planes, each
 * coded by crxLosslessPlane with a fresh coder. The coder must change its state exactly as the
 * decoder does, since nothing in the stream states it. The size of the tile headers, found while
 * coding, goes into the CMP1 box, so the samples are coded before the movie box is built. The
 * claimed values in the options change what the boxes and headers say, not the data stored.
 */
#include "cr3_writer.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "iso_media.h"
#include "tiff_directory.h"
#include "tiff_tags.h"

namespace tavimero::fixture {

namespace {

// The bits of a CRX stream, most significant first, as its reader takes them in big-endian
// 32-bit words; the last byte padded with zeros.
class CrxBits {
public:
    // Bytes are appended to the caller's vector, which has to outlive this object.
    explicit CrxBits(std::vector<std::uint8_t>& out) : out_(out) {}

    // Takes the lowest `length` bits, highest first, and ignores those above: put(5, 3) writes 1,
    // 0, 1. A length of 0 writes nothing.
    void put(std::uint32_t bits, int length) {
        for (int i = length - 1; i >= 0; --i) putBit((bits >> i) & 1);
    }
    void zeros(int count) {
        for (int i = 0; i < count; ++i) putBit(0);
    }
    // A byte reaches the output only when it is full, so without this the last few bits would be
    // lost. On a byte boundary it adds nothing.
    void flush() {
        while (filled_ != 0) putBit(0);
    }

private:
    void putBit(std::uint32_t bit) {
        byte_ = static_cast<std::uint8_t>(byte_ << 1 | bit);
        if (++filled_ == 8) {
            out_.push_back(byte_);
            byte_ = 0;
            filled_ = 0;
        }
    }
    std::vector<std::uint8_t>& out_;
    std::uint8_t byte_ = 0;
    int filled_ = 0;
};

// The run lengths' steps and the bits of their remainders, by the run state (LibRaw's JS, J).
constexpr std::uint32_t runStep[32] = {1,    1,    1,     1,     2,     2,     2,      2,      4,      4,     4,
                                       4,    8,    8,     8,     8,     0x10,  0x10,   0x20,   0x20,   0x40,  0x40,
                                       0x80, 0x80, 0x100, 0x200, 0x400, 0x800, 0x1000, 0x2000, 0x4000, 0x8000};
// Each step is 1 << runBits at the same index, so what is left of a run, less than one step, fits
// in these bits: at state 8 the step is 4 and the remainder 0 to 3 takes 2 bits.
constexpr int runBits[32] = {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,  2,  3,  3,  3,  3,
                             4, 4, 5, 5, 6, 6, 7, 7, 8, 9, 10, 11, 12, 13, 14, 15};

// One plane of one tile through the coder: the same line buffers, predictions and
// adaptation as the reader, so that every choice the reader makes from what it has decoded
// is the writer's too. A line buffer holds the line's values from index 1, the value left of
// the first at 0 and one past the last at width + 1.
class CrxPlaneCoder {
public:
    // Two more than the width, for the neighbour at each end.
    CrxPlaneCoder(std::vector<std::uint8_t>& out, int width)
        : bits_(out), width_(width), previous_(width + 2), current_(width + 2) {}

    // The first line has nothing above it, so a value is predicted from its left neighbour, and
    // runs are looked for only where that neighbour is 0. With 0 0 5 5, the run of two zeros is
    // coded first, then 5 against 0, then the last 5 against 5 as a difference of 0.
    void topLine(const std::int32_t* target) {
        std::vector<std::int32_t>& cur = current_;
        cur[0] = 0;
        int i = 0, length = width_;
        for (; length > 1; --length) {
            if (cur[i] != 0) {
                cur[i + 1] = cur[i];
            } else {
                const int run = runOf(target, i, length, cur[i]);
                std::fill(cur.begin() + i + 1, cur.begin() + i + 1 + run, cur[i]);
                i += run;
                length -= run;
                // The run reached the end of the line, so no differing value follows it.
                if (length <= 0) break;
                cur[i + 1] = 0;
            }
            // symbol writes with the present K; the new K holds from the next value on.
            k_ = nextK(k_, symbol(target[i] - cur[i + 1]));
            cur[i + 1] = target[i];
            ++i;
        }
        // The last value is coded without a run flag, even when its neighbour is 0, because the
        // reader expects no run there.
        if (length == 1) {
            cur[i + 1] = cur[i];
            k_ = nextK(k_, symbol(target[i] - cur[i + 1]));
            cur[i + 1] = target[i];
            ++i;
        }
        cur[width_ + 1] = cur[width_] + 1;
        // The finished line becomes the one above. The other buffer keeps old values, which do no
        // harm: a line sets an entry of its own before reading it.
        previous_.swap(current_);
    }

    // Codes a line that has another above it, in one of two modes chosen from values that the
    // reader already has: a predicted difference, or a run where the surroundings are flat.
    void line(const std::int32_t* target) {
        std::vector<std::int32_t>& cur = current_;
        const std::vector<std::int32_t>& prev = previous_;
        // The first value has no left neighbour, so the value above it stands in.
        cur[0] = prev[1];
        int i = 0, length = width_;
        for (; length > 1; --length) {
            // A run is expected only if the left value equals both the one above and the one above
            // to the right. Otherwise no run flag is written, and the reader expects none.
            if (cur[i] != prev[i + 1] || cur[i] != prev[i + 2]) {
                medianSymbol(target, i, true);
                ++i;
            } else {
                const int run = runOf(target, i, length, cur[i]);
                std::fill(cur.begin() + i + 1, cur.begin() + i + 1 + run, cur[i]);
                i += run;
                length -= run;
                if (length > 0) {
                    // The value that ended the run is predicted from the one above, not by the
                    // median rule.
                    const std::uint32_t code = symbol(target[i] - prev[i + 1]);
                    // The look-ahead reads the value above the next position, so it is used only
                    // if another value follows.
                    k_ = nextK(k_, length > 1 ? lookAhead(code, i) : code);
                    cur[i + 1] = target[i];
                    ++i;
                }
            }
        }
        if (length == 1) {
            medianSymbol(target, i, false);
            ++i;
        }
        cur[width_ + 1] = cur[width_] + 1;
        previous_.swap(current_);
    }

    void finish() { bits_.flush(); }

private:
    // K falls by one if the code is below half of 2^K, and rises by one if code >> K is at least
    // 3, by two if at least 6. From K = 2, code 1 gives 1, code 12 gives 3 and code 24 gives 4. At
    // K = 0 the lower limit is 0, so K never goes negative; the top is 15.
    static std::int32_t nextK(std::int32_t k, std::uint32_t code) {
        const std::int32_t next = k - (code < static_cast<std::uint32_t>(1 << k >> 1)) + ((code >> k) > 2) + ((code >> k) > 5);
        return std::min(next, 15);
    }

    // The reader's guess from the left, top and top-left values (a median-edge predictor).
    void medianSymbol(const std::int32_t* target, int i, bool notLast) {
        std::vector<std::int32_t>& cur = current_;
        const std::vector<std::int32_t>& prev = previous_;
        const std::int32_t delta = prev[i + 1] - prev[i];
        const std::int32_t guesses[4] = {delta + cur[i], delta + cur[i], cur[i], prev[i + 1]};
        // Picks left, top, or left + top - top-left without sorting. With left 10, top 14 and
        // top-left 8, delta is 6, both bits are set and pick 3 takes the top, 14. With top-left
        // 12, only the low bit is set and pick 1 gives 10 + 2 = 12.
        const int pick = (((prev[i] < cur[i]) ^ (delta < 0)) << 1) + ((cur[i] < prev[i + 1]) ^ (delta < 0));
        const std::uint32_t code = symbol(target[i] - guesses[pick]);
        k_ = nextK(k_, notLast ? lookAhead(code, i) : code);
        cur[i + 1] = target[i];
    }

    // Before the last value of a line the next K also weighs the step above the next value.
    std::uint32_t lookAhead(std::uint32_t code, int i) const {
        // Doubling puts the step on the scale of a zigzag code. Code 6 with a step of 5 above
        // gives (6 + 10) >> 1 = 8. It reads entry i + 2, so i must not be the line's last value.
        const std::int32_t nextDelta = (previous_[i + 2] - previous_[i + 1]) * 2;
        return (code + static_cast<std::uint32_t>(std::abs(nextDelta))) >> 1;
    }

    // A difference as its code: zigzagged, then Golomb-Rice of parameter K, or after 41
    // zeros the code itself in 21 bits.
    std::uint32_t symbol(std::int32_t difference) {
        // Signs alternate, so that small differences of either sign get small codes: 0, -1, 1, -2
        // become 0, 1, 2, 3.
        const std::uint32_t code = difference >= 0 ? static_cast<std::uint32_t>(difference) * 2
                                                   : static_cast<std::uint32_t>(-difference) * 2 - 1;
        // The long form has 21 bits, so a larger code could not be written whole. Callers of
        // crxLosslessPlane may pass values wide enough to reach this.
        if (code >= (1u << 21)) throw std::invalid_argument("difference out of the coding's range");
        // With K = 2, code 13 has quotient 3 and remainder 1, written as 000, 1, 01.
        const std::uint32_t quotient = code >> k_;
        if (quotient < 41) {
            bits_.zeros(static_cast<int>(quotient));
            bits_.put(1, 1);
            if (k_ != 0) bits_.put(code & ((1u << k_) - 1), k_);
        } else {
            // 41 zeros tell the reader that the whole code follows, not a remainder, so the length
            // no longer depends on K.
            bits_.zeros(41);
            bits_.put(1, 1);
            bits_.put(code, 21);
        }
        return code;
    }

    // Where the reader expects a run (the neighbours all alike): how many of the values from
    // i on repeat `value`, coded as the reader counts it (up to `length`, the rest of the line).
    int runOf(const std::int32_t* target, int i, int length, std::int32_t value) {
        // Both callers pass a length of at least 2; the single last value of a line takes another
        // path.
        int run = 0;
        while (run < length && target[i + run] == value) ++run;
        // The 0 says that there is no run; the caller then codes the differing value at once.
        if (run == 0) {
            bits_.put(0, 1);
            return 0;
        }
        bits_.put(1, 1);
        // The opening 1 already stands for the first repeated value.
        int counted = 1;
        for (;;) {
            // From state 0, a run of 6 in a line of 10 writes the opening 1, then four steps of 1
            // (counted 5, state 4). The next step of 2 would pass 6, so a 0 follows and the
            // remainder 1 in one bit, and the state falls to 3.
            if (counted + static_cast<int>(runStep[s_]) <= run) {
                bits_.put(1, 1);
                counted += static_cast<int>(runStep[s_]);
                if (s_ < 31) ++s_;
                // The count met the end of the line exactly, where the reader stops by itself, so
                // a closing 0 would be taken for the next value's bits.
                if (counted == length) return run;
            } else if (run == length) {
                // A whole step would pass the end, so the reader cuts it to the line's length. The
                // run state stays as it is on this path.
                bits_.put(1, 1);  // the reader stops at the end of the line
                return run;
            } else {
                bits_.put(0, 1);
                if (runBits[s_] != 0) bits_.put(static_cast<std::uint32_t>(run - counted), runBits[s_]);
                // Lowered after the remainder is written, since the remainder's width belongs to
                // the old state.
                if (s_ > 0) --s_;
                return run;
            }
        }
    }

    CrxBits bits_;
    int width_;
    std::vector<std::int32_t> previous_, current_;
    // K (0 to 15) and the run state below (0 to 31, the index into both tables) carry over from
    // line to line and start at 0 for each plane.
    std::int32_t k_ = 0;
    int s_ = 0;
};

// One plane for each place in the 2 x 2 mosaic cell: plane / 2 is its row and plane % 2 its
// column.
constexpr int planes = 4;

// All sizes are in plane samples, half the frame's pixels. The last column and row take what is
// left: a plane 100 wide with tiles of 36 has 3 columns of 36, 36 and 28.
struct TileGrid {
    int planeWidth, planeHeight, tileWidth, tileHeight, columns, rows;
    int width(int column) const { return column + 1 < columns ? tileWidth : planeWidth - tileWidth * (columns - 1); }
    int height(int row) const { return row + 1 < rows ? tileHeight : planeHeight - tileHeight * (rows - 1); }
};

// A tile size of 0 means one tile across the whole frame.
TileGrid tileGrid(const Cr3Options& o) {
    const int tw = o.tileWidth != 0 ? o.tileWidth : o.width, th = o.tileHeight != 0 ? o.tileHeight : o.height;
    // Sides must be even, as every plane takes half of them. 0xFFFE is the largest even number
    // that fits the 16-bit sizes in the track's sample entry.
    if (o.width < 44 || o.height < 44 || o.width % 2 != 0 || o.height % 2 != 0 || o.width > 0xFFFE ||
        o.height > 0xFFFE || tw % 2 != 0 || th % 2 != 0 || tw < 44 || th < 44 || tw > o.width || th > o.height)
        throw std::invalid_argument("CR3 frame or tile size");
    TileGrid grid{o.width / 2, o.height / 2, tw / 2, th / 2, 0, 0};
    grid.columns = (grid.planeWidth + grid.tileWidth - 1) / grid.tileWidth;
    grid.rows = (grid.planeHeight + grid.tileHeight - 1) / grid.tileHeight;
    // width() and height() depend on the counts, so these are set first. An edge tile must keep 22
    // plane samples, the same least size as 44 pixels for a full tile.
    if (grid.width(grid.columns - 1) < 22 || grid.height(grid.rows - 1) < 22 || grid.columns > 255 || grid.rows > 255)
        throw std::invalid_argument("CR3 edge tile too small");
    return grid;
}

// The raw track's sample: the headers of every tile, plane and band, then the streams.
std::vector<std::uint8_t> crxSample(const Cr3Options& o, const std::vector<std::uint16_t>& samples, std::uint32_t& headerBytes) {
    const TileGrid grid = tileGrid(o);
    // The middle of the range is taken off, so the coder sees signed values around 0: with 14
    // bits, sample 8192 becomes 0.
    const std::int32_t median = 1 << (o.bits - 1);
    // Collected apart, because the headers of all the tiles come before the first stream.
    std::vector<std::uint8_t> header, data;
    int tileNumber = 0;
    // `top` moves on by the height of the row just done, so it has to be added before `row` is
    // counted up; `left` works the same way below.
    for (int row = 0, top = 0; row < grid.rows; top += grid.height(row), ++row) {
        for (int column = 0, left = 0; column < grid.columns; left += grid.width(column), ++column, ++tileNumber) {
            const int w = grid.width(column), h = grid.height(row);
            std::vector<std::vector<std::uint8_t>> streams(planes);
            std::uint32_t tileBytes = 0;
            for (int plane = 0; plane < planes; ++plane) {
                std::vector<std::int32_t> values;
                values.reserve(static_cast<std::size_t>(w) * h);
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) {
                        // Plane 3 at x = 2, y = 1 of the first tile comes from row 3, column 5 of
                        // the frame.
                        const int fy = 2 * (top + y) + plane / 2, fx = 2 * (left + x) + plane % 2;
                        values.push_back(samples[static_cast<std::size_t>(fy) * o.width + fx] - median);
                    }
                streams[plane] = crxLosslessPlane(values, w, h);
                // The extra bytes are claimed but never stored. They are counted here as well as
                // per plane, so the tile's size stays the sum of its planes' sizes.
                tileBytes += static_cast<std::uint32_t>(streams[plane].size()) + o.claimedExtraBandBytes;
            }
            appendU16BigEndian(header, 0xFF01);  // the tile
            appendU16BigEndian(header, 8);
            appendU32BigEndian(header, tileBytes);
            appendU16BigEndian(header, static_cast<std::uint16_t>(tileNumber));
            appendU16BigEndian(header, 0);
            for (int plane = 0; plane < planes; ++plane) {
                const auto size = static_cast<std::uint32_t>(streams[plane].size()) + o.claimedExtraBandBytes;
                appendU16BigEndian(header, 0xFF02);  // the plane: its number, and lines that each read
                appendU16BigEndian(header, 8);       // the one before (no rounded bits)
                appendU32BigEndian(header, size);
                // The number and flags fill the top byte and the rest is 0: plane 2 gives
                // 0x28000000.
                appendU32BigEndian(header, static_cast<std::uint32_t>(plane << 4 | 8) << 24);
                appendU16BigEndian(header, 0xFF03);  // its one band: band 0, no padding
                appendU16BigEndian(header, 8);
                appendU32BigEndian(header, size);
                appendU32BigEndian(header, 0);
                // Streams are appended in the same order as their headers, since the headers give
                // sizes but no offsets.
                data.insert(data.end(), streams[plane].begin(), streams[plane].end());
            }
        }
    }
    // Measured before the streams are joined on. CMP1 carries this number so that a reader can
    // tell where the streams begin.
    headerBytes = static_cast<std::uint32_t>(header.size());
    header.insert(header.end(), data.begin(), data.end());
    return header;
}

// A TIFF of one directory, as CMT1 to CMT3 hold them: offsets from the TIFF's start.
std::vector<std::uint8_t> tiffOf(const TiffDirectory& directory) {
    // II marks little-endian numbers, unlike the boxes around it, and the 8 appended next puts the
    // directory right after this header.
    std::vector<std::uint8_t> out = {'I', 'I', 42, 0};
    appendU32(out, 8);
    directory.appendTo(out, 0);
    return out;
}

// Gives the visible size, without the black borders; the full frame stands in CMP1 and in the raw
// track.
std::vector<std::uint8_t> cameraDirectory(const Cr3Options& o) {
    TiffDirectory ifd;
    ifd.longs(tagImageWidth, {static_cast<std::uint32_t>(o.width - o.leftBlack)});
    ifd.longs(tagImageLength, {static_cast<std::uint32_t>(o.height - o.topBlack)});
    ifd.ascii(tagMake, "Canon");
    ifd.ascii(tagModel, o.model);
    ifd.shorts(tagOrientation, {1});
    ifd.ascii(0x0132, "2026:12:24 10:30:00");  // DateTime
    return tiffOf(ifd);
}

std::vector<std::uint8_t> exifDirectory() {
    TiffDirectory ifd;
    ifd.rationals(0x829a, {1.0 / 125});  // ExposureTime
    ifd.rationals(0x829d, {4.0});        // FNumber
    ifd.shorts(0x8827, {100});           // ISO
    ifd.rationals(0x920a, {50.0});       // FocalLength
    return tiffOf(ifd);
}

// The maker note: the model ID, and ColorData of the version that the EOS R6 Mark II, R7,
// R8, R10 and R50 write (3778 values): the as-shot white balance as RGGB levels, the black
// level of each channel and the white levels.
std::vector<std::uint8_t> makerNote(const Cr3Options& o) {
    std::vector<std::uint16_t> colour(3778, 0);
    colour[0] = 48;  // ColorDataSubVer
    // Indices into `colour`: four balance levels from 105, four black levels from 636, and the
    // white levels right after them at 640 and 641.
    constexpr int asShot = 0x69, blackLevels = 0x69 + 0x213, whiteLevels = 0x69 + 0x217;
    // Levels are the inverse of the neutral, scaled by 1024: 0.5 gives 2048, and green is entered
    // twice. A neutral must not be 0, and must stay above about 1/64 for its level to fit 16 bits.
    const double levels[4] = {1024 / o.asShotNeutral[0], 1024 / o.asShotNeutral[1], 1024 / o.asShotNeutral[1],
                              1024 / o.asShotNeutral[2]};
    for (int c = 0; c < 4; ++c) {
        colour[asShot + c] = static_cast<std::uint16_t>(levels[c] + 0.5);
        colour[blackLevels + c] = static_cast<std::uint16_t>(o.black);
    }
    colour[whiteLevels] = colour[whiteLevels + 1] = static_cast<std::uint16_t>((1 << o.bits) - 1);
    TiffDirectory ifd;
    ifd.longs(0x0010, {o.modelId});
    ifd.shorts(0x4001, colour);
    return tiffOf(ifd);
}

std::vector<std::uint8_t> zeros(std::size_t count) { return std::vector<std::uint8_t>(count, 0); }

// Makes only the content of a box, version and flags first; the callers wrap it with atom. An
// empty list leaves just those four bytes.
std::vector<std::uint8_t> fullBox(std::uint32_t versionAndFlags, std::initializer_list<std::uint32_t> words) {
    std::vector<std::uint8_t> out;
    appendU32BigEndian(out, versionAndFlags);
    for (std::uint32_t word : words) appendU32BigEndian(out, word);
    return out;
}

// A track of one sample at `offset`: a video track whose sample entry is Canon's CRAW,
// with `details` (CMP1 for the raw picture, an empty JPEG box for the preview) inside it.
std::vector<std::uint8_t> track(int width, int height, const std::vector<std::uint8_t>& details, std::uint64_t offset,
                                std::uint32_t size, std::uint32_t claimedSamples) {
    std::vector<std::uint8_t> craw = zeros(82);  // the visual sample entry; its size at 24
    craw[7] = 1;                                 // data reference index
    // Written by hand as 16 bits, high byte first, so a width over 65535 would lose its upper
    // bits.
    craw[24] = static_cast<std::uint8_t>(width >> 8), craw[25] = static_cast<std::uint8_t>(width);
    craw[26] = static_cast<std::uint8_t>(height >> 8), craw[27] = static_cast<std::uint8_t>(height);
    craw.reserve(craw.size() + details.size());  // (spares GCC 12 a false -Warray-bounds on the insert)
    craw.insert(craw.end(), details.begin(), details.end());
    std::vector<std::uint8_t> entries = fullBox(0, {1});
    const std::vector<std::uint8_t> entry = atom("CRAW", craw);
    entries.insert(entries.end(), entry.begin(), entry.end());

    std::vector<std::uint8_t> handler = fullBox(0, {0});
    handler.insert(handler.end(), {'v', 'i', 'd', 'e'});
    // Twelve reserved bytes and the terminator of an empty name.
    handler.resize(handler.size() + 13, 0);
    // The leading 0 says that sizes are listed one by one. With a claimed count other than 1, this
    // table disagrees with the other tables, which always describe one sample in one chunk.
    std::vector<std::uint8_t> sizes = fullBox(0, {0, claimedSamples});
    for (std::uint32_t i = 0; i < claimedSamples; ++i) appendU32BigEndian(sizes, size);
    std::vector<std::uint8_t> offsets = fullBox(0, {1});
    // An offset always takes 8 bytes, so the box's length does not depend on its value; writeCr3
    // relies on that.
    appendU64BigEndian(offsets, offset);
    return atom("trak", {atom("tkhd", fullBox(7, {0, 0, 1, 0, 0})),
                         atom("mdia", {atom("mdhd", fullBox(0, {0, 0, 1, 1, 0})), atom("hdlr", handler),
                                       atom("minf", {atom("vmhd", fullBox(1, {0, 0})),
                                                     atom("stbl", {atom("stsd", entries), atom("stts", fullBox(0, {1, 1, 1})),
                                                                   atom("stsc", fullBox(0, {1, 1, 1, 1})),
                                                                   atom("stsz", sizes), atom("co64", offsets)})})})});
}

std::vector<std::uint8_t> cmp1(const Cr3Options& o, std::uint32_t headerBytes) {
    const TileGrid grid = tileGrid(o);
    // A claimed size other than 0 replaces the real one in the box; the stored tiles do not
    // change.
    auto side = [](int claimed, int actual) { return static_cast<std::uint32_t>(claimed != 0 ? claimed : actual); };
    std::vector<std::uint8_t> out = fullBox(0, {});
    appendU16BigEndian(out, 0x100);  // the CRX version
    appendU16BigEndian(out, 0);
    appendU32BigEndian(out, side(o.claimedWidth, o.width));
    appendU32BigEndian(out, side(o.claimedHeight, o.height));
    appendU32BigEndian(out, side(o.claimedTileWidth, 2 * grid.tileWidth));
    appendU32BigEndian(out, side(o.claimedTileHeight, 2 * grid.tileHeight));
    out.push_back(static_cast<std::uint8_t>(o.bits));
    out.push_back(planes << 4 | 0);  // four planes, R G / G B
    out.push_back(0);                // encoding 0, no wavelet levels
    // The top bit says that there is more than one column of tiles, the next that there is more
    // than one row: a single tile gives 0, a 2 x 2 grid 0xC0.
    out.push_back(static_cast<std::uint8_t>((grid.columns > 1 ? 0x80 : 0) | (grid.rows > 1 ? 0x40 : 0)));
    appendU32BigEndian(out, headerBytes);
    // The fields above take 32 bytes; zeros fill the rest.
    out.resize(44, 0);
    return atom("CMP1", out);
}

}  // namespace

std::vector<std::uint8_t> crxLosslessPlane(const std::vector<std::int32_t>& values, int width, int height) {
    // The coder reads whole lines through plain pointers, so the count must match exactly, and
    // there must be a first line.
    if (width < 1 || height < 1 || values.size() != static_cast<std::size_t>(width) * height)
        throw std::invalid_argument("CRX plane size");
    std::vector<std::uint8_t> out;
    CrxPlaneCoder coder(out, width);
    // The first line has its own coding and must come first, as it fills the buffer that the next
    // line predicts from.
    coder.topLine(values.data());
    for (int y = 1; y < height; ++y) coder.line(values.data() + static_cast<std::size_t>(y) * width);
    coder.finish();
    return out;
}

std::vector<std::uint16_t> cr3Samples(const Cr3Options& o) {
    // A given rawSample decides the entire frame, borders included; the scene and the black noise
    // below are then not used.
    if (o.rawSample) {
        std::vector<std::uint16_t> samples;
        samples.reserve(static_cast<std::size_t>(o.width) * o.height);
        for (int y = 0; y < o.height; ++y)
            for (int x = 0; x < o.width; ++x) samples.push_back(o.rawSample(x, y));
        return samples;
    }
    DngOptions frame;
    frame.width = o.width;
    frame.height = o.height;
    frame.losslessBits = o.bits;
    frame.losslessBlack = o.black;
    frame.asShotNeutral = o.asShotNeutral;
    const int width = o.width, height = o.height;
    // The default scene captures copies of the sizes, so it holds no reference to `o`.
    frame.scene = o.scene ? o.scene : [width, height](int x, int y) { return texturedScene(x, y, width, height); };
    std::vector<std::uint16_t> samples = losslessSamples(frame);
    for (int y = 0; y < o.height; ++y)
        for (int x = 0; x < o.width; ++x) {
            // Inside the visible area the scene's samples stay; the left and top borders are
            // overwritten.
            if (x >= o.leftBlack && y >= o.topBlack) continue;
            // Noise that depends only on the position, so the same options give the same file. It
            // runs from black - 4 to black + 3: 508 to 515 for a black of 512.
            std::uint32_t h = static_cast<std::uint32_t>(x) * 0x27D4EB2Fu ^ static_cast<std::uint32_t>(y) * 0x165667B1u;
            // Brings higher bits down; without it the lowest three bits would repeat every 8
            // pixels.
            h ^= h >> 15;
            samples[static_cast<std::size_t>(y) * o.width + x] = static_cast<std::uint16_t>(o.black - 4 + (h & 7));
        }
    return samples;
}

std::vector<std::uint8_t> writeCr3(const Cr3Options& o) {
    // A black of at least 8 keeps the border noise above 0, and the borders must leave at least
    // one visible row and column. Frame and tile sizes are checked later, by tileGrid.
    if (o.bits < 9 || o.bits > 14 || o.black < 8 || o.black >= (1 << o.bits) || o.leftBlack < 0 || o.topBlack < 0 ||
        o.leftBlack >= o.width || o.topBlack >= o.height)
        throw std::invalid_argument("CR3 options");
    std::uint32_t headerBytes = 0;
    // This call also sets headerBytes, which the movie box below reads.
    const std::vector<std::uint8_t> raw = crxSample(o, cr3Samples(o), headerBytes);

    // The previews: the scene in the picture's area, as the camera renders it.
    DngOptions picture;
    picture.width = o.width - o.leftBlack;
    picture.height = o.height - o.topBlack;
    const Cr3Options copy = o;
    // The picture's (0, 0) is the frame's (leftBlack, topBlack), so the preview shows the same
    // part of the scene as the visible raw area.
    picture.scene = [copy](int x, int y) {
        return copy.scene ? copy.scene(x + copy.leftBlack, y + copy.topBlack)
                          : texturedScene(x + copy.leftBlack, y + copy.topBlack, copy.width, copy.height);
    };
    picture.preview = PreviewKind::SceneJpeg;
    picture.previewWidth = o.previewWidth;
    picture.previewHeight = o.previewHeight;
    const std::vector<std::uint8_t> preview = previewBytes(picture);
    // The same options serve again with the smaller size, so the thumbnail and the preview show
    // the same scene.
    picture.previewWidth = o.thumbWidth;
    picture.previewHeight = o.thumbHeight;
    const std::vector<std::uint8_t> thumb = previewBytes(picture);

    std::vector<std::uint8_t> thumbBox = fullBox(0, {});
    appendU16BigEndian(thumbBox, static_cast<std::uint16_t>(o.thumbWidth));
    appendU16BigEndian(thumbBox, static_cast<std::uint16_t>(o.thumbHeight));
    appendU32BigEndian(thumbBox, static_cast<std::uint32_t>(thumb.size()));
    appendU32BigEndian(thumbBox, 0x00010000);
    thumbBox.insert(thumbBox.end(), thumb.begin(), thumb.end());

    const std::vector<std::uint8_t> fileType = {'c', 'r', 'x', ' ', 0, 0, 0, 1, 'c', 'r', 'x', ' ', 'i', 's', 'o', 'm'};
    const std::vector<std::uint8_t> header = atom("ftyp", fileType);
    const std::string version = "CanonCR3_001/01.09.00/00.00.00";
    static constexpr std::uint8_t canonUuid[16] = {0x85, 0xc0, 0xb6, 0x87, 0x82, 0x0f, 0x11, 0xe0,
                                                   0x81, 0x11, 0xf4, 0xce, 0x46, 0x2b, 0x6a, 0x48};
    // Builds the whole movie box for a given start of the mdat content. The preview lies there and
    // the raw sample right behind it, which must match the order in which they are appended at the
    // end.
    auto movie = [&](std::uint64_t mdatContent) {
        std::vector<std::uint8_t> canon(canonUuid, canonUuid + 16);
        for (const auto& box : {atom("CNCV", std::vector<std::uint8_t>(version.begin(), version.end())),
                                atom("CMT1", cameraDirectory(o)), atom("CMT2", exifDirectory()), atom("CMT3", makerNote(o)),
                                atom("THMB", thumbBox)})
            canon.insert(canon.end(), box.begin(), box.end());
        const std::vector<std::uint8_t> jpegDetails = atom("JPEG", fullBox(0, {}));
        return atom("moov", {atom("uuid", canon), atom("mvhd", fullBox(0, {0, 0, 1, 1})),
                             track(o.previewWidth, o.previewHeight, jpegDetails, mdatContent,
                                   static_cast<std::uint32_t>(preview.size()), 1),
                             track(o.width, o.height, cmp1(o, headerBytes), mdatContent + preview.size(),
                                   static_cast<std::uint32_t>(raw.size()), o.claimedSamples)});
    };
    // The offsets depend on the box's own length, so it is built once with 0 only to measure it,
    // then again with the real start; both have the same length.
    const std::size_t movieBytes = movie(0).size();
    // The 8 is the size and type in front of the mdat content: after 24 bytes of ftyp and 5000 of
    // moov, the preview starts at 5032.
    const std::uint64_t mdatContent = header.size() + movieBytes + 8;
    std::vector<std::uint8_t> out = header;
    const std::vector<std::uint8_t> moov = movie(mdatContent);
    out.insert(out.end(), moov.begin(), moov.end());
    // The size counts its own 8-byte header and has 32 bits, so the preview and raw data together
    // must stay below 4 GiB.
    appendU32BigEndian(out, static_cast<std::uint32_t>(8 + preview.size() + raw.size()));
    out.insert(out.end(), {'m', 'd', 'a', 't'});
    out.insert(out.end(), preview.begin(), preview.end());
    out.insert(out.end(), raw.begin(), raw.end());
    return out;
}

}  // namespace tavimero::fixture
