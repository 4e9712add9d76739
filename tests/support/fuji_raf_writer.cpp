#include "fuji_raf_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

#include "camera_raws.h"
#include "iso_media.h"
#include "jpeg_coding.h"
#include "tiff_directory.h"
#include "tiff_tags.h"

namespace tavimero::fixture {

namespace {

constexpr int blockWidth = 768;  // the only block width the compressed header may give
constexpr int linesOfRows = 6;   // rows of a coded line

// Fujifilm's X-Trans pattern in the frame's coordinates, rows from the top.
constexpr int xtransPattern[6][6] = {{1, 1, 0, 1, 1, 2}, {1, 1, 2, 1, 1, 0}, {2, 0, 1, 0, 2, 1},
                                     {1, 1, 2, 1, 1, 0}, {1, 1, 0, 1, 1, 2}, {0, 2, 1, 2, 0, 1}};

// The line buffers of a block, in the decoder's order: the two lines above each colour's
// first (kept from the line before) and then the line's own buffers.
enum LineBuffer { R0, R1, R2, R3, R4, G0, G1, G2, G3, G4, G5, G6, G7, B0, B1, B2, B3, B4, lineBuffers };

// A quantisation of gradients and its code lengths, as LibRaw sets them up: the main table
// of a line's q_base (the only one of lossless data, q_base 0), and for lossy data the three
// fixed tables of q_base 0, 1 and 2 that flat places (gradients up to maxGrad) take.
struct QuantTable {
    int qBase = 0, maxGrad = 0, gradMult = 9, totalValues = 0, rawBits = 0;
    std::vector<std::int8_t> table;  // by difference + the maximum value

    int step() const { return 2 * qBase + 1; }
};

// The bits that value - 1 takes (and 1 for 1), as the decoder counts them.
int log2ceil(int value) {
    if (value-- == 0) return 0;
    int result = 1;
    while (value >>= 1) ++result;
    return result;
}

std::vector<std::int8_t> levels(const int (&points)[5]) {
    std::vector<std::int8_t> table;
    for (int v = -points[4]; v <= points[4]; ++v) {
        std::int8_t level;
        if (v <= -points[3])
            level = -4;
        else if (v <= -points[2])
            level = -3;
        else if (v <= -points[1])
            level = -2;
        else if (v < -points[0])
            level = -1;
        else if (v <= points[0])
            level = 0;
        else if (v < points[1])
            level = 1;
        else if (v < points[2])
            level = 2;
        else if (v < points[3])
            level = 3;
        else
            level = 4;
        table.push_back(level);
    }
    return table;
}

QuantTable mainTable(int maxValue, int qBase) {
    QuantTable q;
    int points[5] = {qBase, 3 * qBase + 0x12, 5 * qBase + 0x43, 7 * qBase + 0x114, maxValue};
    if (points[1] >= maxValue + 1 || points[1] < qBase + 1) points[1] = qBase + 1;
    if (points[2] < points[1] || points[2] >= maxValue + 1) points[2] = points[1];
    if (points[3] < points[2] || points[3] >= maxValue + 1) points[3] = points[2];
    q.table = levels(points);
    q.qBase = qBase;
    q.totalValues = (maxValue + 2 * qBase) / (2 * qBase + 1) + 1;
    q.rawBits = log2ceil(q.totalValues);
    return q;
}

std::array<QuantTable, 3> flatTables(int maxValue) {
    std::array<QuantTable, 3> tables;
    constexpr int bounds[3][3] = {{0x12, 0x43, 0x114}, {0x15, 0x48, 0x11B}, {0x18, 0x4D, 0x122}};
    for (int k = 0; k < 3; ++k) {
        QuantTable& q = tables[k];
        int points[5] = {k, 0, 0, 0, maxValue};
        points[1] = maxValue >= bounds[k][0] ? bounds[k][0] : k + 1;
        points[2] = maxValue >= bounds[k][1] ? bounds[k][1] : points[1];
        points[3] = maxValue >= bounds[k][2] ? bounds[k][2] : points[2];
        q.table = levels(points);
        q.qBase = k;
        q.maxGrad = 5 + k;
        q.gradMult = 3;
        q.totalValues = (maxValue + 2 * k) / (2 * k + 1) + 1;
        q.rawBits = log2ceil(q.totalValues);
    }
    return tables;
}

// A gradient's statistics: the sum of the magnitudes coded under it and their count.
struct Statistic {
    int sum, count;
};
// Those of one pass pair: the main table's 41 gradients and the flat tables' 5 each.
struct Statistics {
    std::array<Statistic, 41> main;
    std::array<std::array<Statistic, 5>, 3> flat;
};

// How a buffer's even places are filled on the decoder's side.
enum class EvenPlaces { Coded, Interpolated, CodedUnlessMultipleOf4, InterpolatedWhereTwoMod4 };

struct Pass {
    LineBuffer first, second;
    EvenPlaces firstEven, secondEven;
    int statistics;  // which of the three pairs of even and odd statistics
};

// The six passes of a line, in the decoder's order; after each, the two colours' buffers are
// extended at their ends.
constexpr Pass bayerPasses[6] = {
    {R2, G2, EvenPlaces::Coded, EvenPlaces::Coded, 0}, {G3, B2, EvenPlaces::Coded, EvenPlaces::Coded, 1},
    {R3, G4, EvenPlaces::Coded, EvenPlaces::Coded, 2}, {G5, B3, EvenPlaces::Coded, EvenPlaces::Coded, 0},
    {R4, G6, EvenPlaces::Coded, EvenPlaces::Coded, 1}, {G7, B4, EvenPlaces::Coded, EvenPlaces::Coded, 2}};
constexpr Pass xtransPasses[6] = {{R2, G2, EvenPlaces::Interpolated, EvenPlaces::Coded, 0},
                                  {G3, B2, EvenPlaces::Coded, EvenPlaces::Interpolated, 1},
                                  {R3, G4, EvenPlaces::CodedUnlessMultipleOf4, EvenPlaces::Interpolated, 2},
                                  {G5, B3, EvenPlaces::Coded, EvenPlaces::InterpolatedWhereTwoMod4, 0},
                                  {R4, G6, EvenPlaces::InterpolatedWhereTwoMod4, EvenPlaces::Coded, 1},
                                  {G7, B4, EvenPlaces::Interpolated, EvenPlaces::CodedUnlessMultipleOf4, 2}};

bool coded(EvenPlaces rule, int pos) {
    switch (rule) {
        case EvenPlaces::Coded: return true;
        case EvenPlaces::Interpolated: return false;
        case EvenPlaces::CodedUnlessMultipleOf4: return (pos & 3) != 0;
        case EvenPlaces::InterpolatedWhereTwoMod4: return (pos & 3) != 2;
    }
    return true;
}

// One block's coder: the decoder's line buffers and statistics, kept as the decoder keeps
// them, so that every prediction is the one the decoder makes.
class BlockCoder {
public:
    BlockCoder(int bits, bool lossy, FujiSensor sensor, std::vector<std::uint8_t>& out)
        : maxValue_((1 << bits) - 1),
          maxBits_(4 * log2ceil(maxValue_ + 1)),
          lossy_(lossy),
          main_(mainTable(maxValue_, 0)),
          flat_(flatTables(maxValue_)),
          sensor_(sensor),
          width_(sensor == FujiSensor::XTrans ? blockWidth * 2 / 3 : blockWidth / 2),
          stride_(width_ + 2),
          buffers_(static_cast<std::size_t>(lineBuffers) * stride_, 0),
          targets_(buffers_.size(), -1),
          bits_(out, false) {
        for (auto* set : {&even_, &odd_})
            for (Statistics& s : *set)
                for (int k = 0; k < 3; ++k) s.flat[k].fill({startingSum(flat_[k]), 1});
        resetMainStatistics();
    }

    // Codes one line: rows top to top + 5 of the frame, columns left to left + columns - 1,
    // and writes back into `decoded` what the decoder's copy puts there.
    // Lossy data quantises the line's differences by qBase, its main table and statistics
    // set up again whenever qBase changes.
    void codeLine(const std::vector<std::uint16_t>& frame, int frameWidth, int top, int left, int columns, int qBase,
                  std::vector<std::uint16_t>& decoded) {
        if (lossy_ && (top == 0 || qBase != main_.qBase)) {
            main_ = mainTable(maxValue_, qBase);
            resetMainStatistics();
        }
        std::fill(targets_.begin(), targets_.end(), -1);
        for (int r = 0; r < linesOfRows; ++r)
            for (int c = 0; c < columns; ++c) {
                const auto [buffer, place] = placeOf(r, c);
                targets_[static_cast<std::size_t>(buffer) * stride_ + 1 + place] =
                    frame[static_cast<std::size_t>(top + r) * frameWidth + left + c];
            }
        const Pass* passes = sensor_ == FujiSensor::XTrans ? xtransPasses : bayerPasses;
        for (int p = 0; p < 6; ++p) {
            const Pass& pass = passes[p];
            int evenPos = 0, oddPos = 1;
            while (evenPos < width_ || oddPos < width_) {
                if (evenPos < width_) {
                    even(pass.first, evenPos, pass.firstEven, even_[pass.statistics]);
                    even(pass.second, evenPos, pass.secondEven, even_[pass.statistics]);
                    evenPos += 2;
                }
                if (evenPos > 8) {
                    sample(pass.first, oddPos, false, odd_[pass.statistics]);
                    sample(pass.second, oddPos, false, odd_[pass.statistics]);
                    oddPos += 2;
                }
            }
            extend(colourOf(pass.first));
            extend(colourOf(pass.second));
        }
        // The decoder's copy into the frame, then its move to the next line.
        for (int r = 0; r < linesOfRows; ++r)
            for (int c = 0; c < columns; ++c) {
                const auto [buffer, place] = placeOf(r, c);
                decoded[static_cast<std::size_t>(top + r) * frameWidth + left + c] = line(buffer)[1 + place];
            }
        constexpr std::pair<LineBuffer, LineBuffer> kept[6] = {{R0, R3}, {R1, R4}, {G0, G6},
                                                               {G1, G7}, {B0, B3}, {B1, B4}};
        for (const auto& [to, from] : kept) std::copy(line(from), line(from) + stride_, line(to));
        for (const auto& [first, count] : {std::pair{R2, 3}, std::pair{G2, 6}, std::pair{B2, 3}}) {
            std::fill(line(first), line(first) + count * stride_, 0);
            line(first)[0] = line(first - 1)[1];
            line(first)[width_ + 1] = line(first - 1)[width_];
        }
    }

    void finish() { bits_.flush(); }

private:
    static int startingSum(const QuantTable& q) { return std::max(2, (q.totalValues + 0x20) >> 6); }

    void resetMainStatistics() {
        for (auto* set : {&even_, &odd_})
            for (Statistics& s : *set) s.main.fill({startingSum(main_), 1});
    }

    std::uint16_t* line(int buffer) { return buffers_.data() + static_cast<std::size_t>(buffer) * stride_; }

    static int colourOf(LineBuffer buffer) { return buffer < G0 ? 0 : buffer < B0 ? 1 : 2; }

    // Where the decoder's copy takes the sample of row r (of the line) and column c (of the
    // block) from: its colour's buffer for the row and the place in it.
    std::pair<int, int> placeOf(int r, int c) const {
        if (sensor_ == FujiSensor::XTrans) {
            const int colour = xtransPattern[r][c % 6];
            const int buffer = colour == 0 ? R2 + (r >> 1) : colour == 1 ? G2 + r : B2 + (r >> 1);
            return {buffer, (((c * 2 / 3) & 0x7FFFFFFE) | ((c % 3) & 1)) + ((c % 3) >> 1)};
        }
        const int colour = fujiSiteColour(FujiSensor::Bayer, c, r);
        const int buffer = colour == 0 ? R2 + (r >> 1) : colour == 1 ? G2 + r : B2 + (r >> 1);
        return {buffer, c >> 1};
    }

    void even(LineBuffer buffer, int pos, EvenPlaces rule, Statistics& statistics) {
        if (coded(rule, pos)) {
            sample(buffer, pos, true, statistics);
            return;
        }
        std::uint16_t* cur = line(buffer) + 1 + pos;
        const int rb = cur[-2 - width_], rc = cur[-3 - width_], rd = cur[-1 - width_], rf = cur[-4 - 2 * width_];
        *cur = static_cast<std::uint16_t>(evenPrediction(rb, rc, rd, rf) >> 2);
    }

    static int evenPrediction(int rb, int rc, int rd, int rf) {
        const int cb = std::abs(rc - rb), fb = std::abs(rf - rb), db = std::abs(rd - rb);
        if (cb > fb && cb > db) return rf + rd + 2 * rb;
        if (db > cb && db > fb) return rf + rc + 2 * rb;
        return rd + rc + 2 * rb;
    }

    // Codes the sample at the place: the difference, in steps of the table's quantisation,
    // that takes the decoder nearest to the target (where no sample of the frame lands: none),
    // in the code that the gradient's statistics choose. Flat places of lossy data take the
    // first fixed table whose gradients they stay within.
    void sample(LineBuffer buffer, int pos, bool evenPlace, Statistics& statistics) {
        std::uint16_t* cur = line(buffer) + 1 + pos;
        const int rb = cur[-2 - width_], rc = cur[-3 - width_], rd = cur[-1 - width_];
        int first, second, flatness, prediction;
        if (evenPlace) {
            const int rf = cur[-4 - 2 * width_];
            first = rb - rf, second = rc - rb, flatness = std::abs(rf - rb) + std::abs(rc - rb);
            prediction = evenPrediction(rb, rc, rd, rf) >> 2;
        } else {
            const int ra = cur[-1], rg = cur[1];
            first = rb - rc, second = rc - ra, flatness = std::abs(rb - rc) + std::abs(rc - ra);
            prediction = (rb > rc && rb > rd) || (rb < rc && rb < rd) ? (rg + ra + 2 * rb) >> 2 : (ra + rg) >> 1;
        }
        int flat = -1;
        for (int i = 1; main_.qBase >= i && i < 4; ++i)
            if (flatness <= flat_[i - 1].maxGrad) {
                flat = i - 1;
                break;
            }
        const QuantTable& q = flat < 0 ? main_ : flat_[flat];
        const int grad = q.gradMult * q.table[maxValue_ + first] + q.table[maxValue_ + second];
        Statistic& s = flat < 0 ? statistics.main[std::abs(grad)] : statistics.flat[flat][std::abs(grad)];
        const auto decode = [&](int difference) {
            int value = grad < 0 ? prediction - difference * q.step() : prediction + difference * q.step();
            if (value < -q.qBase)
                value += q.totalValues * q.step();
            else if (value > q.qBase + maxValue_)
                value -= q.totalValues * q.step();
            return std::clamp(value, 0, maxValue_);
        };
        const int target = targets_[static_cast<std::size_t>(cur - buffers_.data())];
        int difference = 0;
        if (target >= 0) {
            const int wanted = grad < 0 ? prediction - target : target - prediction;
            const int nearest = wanted >= 0 ? (wanted + q.qBase) / q.step() : -((q.qBase - wanted) / q.step());
            for (int candidate : {nearest, nearest - q.totalValues, nearest + q.totalValues}) {
                candidate = std::clamp(candidate, -(q.totalValues / 2), (q.totalValues - 1) / 2);
                const int error = std::abs(decode(candidate) - target), best = std::abs(decode(difference) - target);
                if (error < best || (error == best && std::abs(candidate) < std::abs(difference)))
                    difference = candidate;
            }
        }
        putCode(difference >= 0 ? 2 * difference : -2 * difference - 1, s, q);
        s.sum += std::abs(difference);
        if (s.count == 0x40) {
            s.sum >>= 1;
            s.count >>= 1;
        }
        ++s.count;
        *cur = static_cast<std::uint16_t>(decode(difference));
    }

    // A code: its high part in unary (zeros ended by a one) and its low bits, as many as the
    // statistics say; past the unary limit, the limit's zeros and the code less one in full.
    void putCode(int code, const Statistic& s, const QuantTable& q) {
        int lowBits = 0;
        if (s.count < s.sum)
            while (lowBits <= 14 && (s.count << ++lowBits) < s.sum) {}
        const int limit = maxBits_ - q.rawBits - 1;
        const int high = code >> lowBits;
        if (high < limit) {
            putZeros(high);
            bits_.put(1, 1);
            bits_.put(static_cast<std::uint32_t>(code) & ((1u << lowBits) - 1), lowBits);
        } else {
            putZeros(limit);
            bits_.put(1, 1);
            bits_.put(static_cast<std::uint32_t>(code - 1), q.rawBits);
        }
    }

    void putZeros(int count) {
        for (; count > 16; count -= 16) bits_.put(0, 16);
        bits_.put(0, count);
    }

    void extend(int colour) {
        const int first = colour == 0 ? R2 : colour == 1 ? G2 : B2, last = colour == 1 ? G7 : first + 2;
        for (int b = first; b <= last; ++b) {
            line(b)[0] = line(b - 1)[1];
            line(b)[width_ + 1] = line(b - 1)[width_];
        }
    }

    int maxValue_, maxBits_;
    bool lossy_;
    QuantTable main_;
    std::array<QuantTable, 3> flat_;
    FujiSensor sensor_;
    int width_, stride_;
    std::vector<std::uint16_t> buffers_;
    std::vector<int> targets_;  // the sample each place must decode to, -1 for none
    std::array<Statistics, 3> even_{}, odd_{};
    BitWriter bits_;
};

void putBig32(std::vector<std::uint8_t>& out, std::size_t at, std::size_t value) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

void padTo(std::vector<std::uint8_t>& out, std::size_t alignment) {
    while (out.size() % alignment != 0) out.push_back(0);
}

void validate(const FujiRafOptions& o) {
    if (o.width < blockWidth || o.width % 24 != 0 || o.width > 0x4200 || o.height < 24 || o.height % 6 != 0 ||
        o.height > 0x4002)
        throw std::invalid_argument("Fujifilm frame size");
    if (o.bits != 12 && o.bits != 14 && o.bits != 16) throw std::invalid_argument("Fujifilm bit depth");
    if (o.previewWidth < 1 || o.previewHeight < 1) throw std::invalid_argument("Fujifilm preview size");
    for (const int claim : {o.claimedWidth, o.claimedHeight, o.directoryWidth, o.directoryHeight})
        if (claim < 0 || claim > 0xFFFF) throw std::invalid_argument("Fujifilm claim");
    if (o.visibleWidth < 1 || o.visibleHeight < 1 ||
        o.visibleWidth > std::max({o.width, o.claimedWidth, o.directoryWidth}) ||
        o.visibleHeight > std::max({o.height, o.claimedHeight, o.directoryHeight}))
        throw std::invalid_argument("Fujifilm picture size");
    if (o.cameraId.size() != 12) throw std::invalid_argument("Fujifilm camera ID");
}

std::vector<std::uint16_t> frameSamples(const FujiRafOptions& o) {
    if (!o.samples.empty()) {
        if (o.samples.size() != static_cast<std::size_t>(o.width) * o.height)
            throw std::invalid_argument("Fujifilm samples");
        for (const std::uint16_t s : o.samples)
            if (s >> o.bits != 0) throw std::invalid_argument("Fujifilm sample past its depth");
        return o.samples;
    }
    const FujiSensor sensor = o.sensor;
    return sceneFrame(o.width, o.height, o.bits, o.black, o.asShotNeutral, o.scene,
                      [sensor](int x, int y) { return fujiSiteColour(sensor, x, y); });
}

// The compressed header, the blocks' lengths and the blocks; `decoded` gets the frame as the
// decoder rebuilds it.
std::vector<std::uint8_t> compressedData(const FujiRafOptions& o, const std::vector<std::uint16_t>& frame,
                                         std::vector<std::uint16_t>& decoded, std::vector<std::uint32_t>& blockBytes) {
    const bool lossy = !o.lossyQBases.empty();
    const auto qBaseOf = [&o, lossy](int line) { return lossy ? o.lossyQBases[line % o.lossyQBases.size()] : 0; };
    const int blocks = (o.width + blockWidth - 1) / blockWidth;
    decoded.assign(frame.size(), 0);
    std::vector<std::vector<std::uint8_t>> coded(blocks);
    for (int b = 0; b < blocks; ++b) {
        BlockCoder coder(o.bits, lossy, o.sensor, coded[b]);
        const int left = b * blockWidth, columns = std::min(blockWidth, o.width - left);
        for (int top = 0; top < o.height; top += linesOfRows)
            coder.codeLine(frame, o.width, top, left, columns, qBaseOf(top / linesOfRows), decoded);
        coder.finish();
    }
    const int width = o.claimedWidth ? o.claimedWidth : o.width;
    const int height = o.claimedHeight ? o.claimedHeight : o.height;
    const int roundedBlocks = (width + blockWidth - 1) / blockWidth;
    std::vector<std::uint8_t> out = {'I', 'S', static_cast<std::uint8_t>(lossy ? 0 : 1),
                                     static_cast<std::uint8_t>(o.sensor == FujiSensor::XTrans ? 16 : 0),
                                     static_cast<std::uint8_t>(o.bits)};
    appendU16BigEndian(out, static_cast<std::uint16_t>(height));
    appendU16BigEndian(out, static_cast<std::uint16_t>(roundedBlocks * blockWidth));
    appendU16BigEndian(out, static_cast<std::uint16_t>(width));
    appendU16BigEndian(out, static_cast<std::uint16_t>(blockWidth));
    out.push_back(static_cast<std::uint8_t>(roundedBlocks));
    appendU16BigEndian(out, static_cast<std::uint16_t>(height / linesOfRows));
    // The lengths of the blocks the header names: the written ones, then (for a claim of
    // more columns) the last written one's again.
    blockBytes.clear();
    for (int b = 0; b < roundedBlocks; ++b)
        blockBytes.push_back(static_cast<std::uint32_t>(coded[std::min(b, blocks - 1)].size()) +
                             o.claimedExtraBlockBytes);
    for (const std::uint32_t n : blockBytes) appendU32BigEndian(out, n);
    padTo(out, 16);
    // Lossy data: each block's q_base of every line the header names, 16 lines at a time.
    if (lossy)
        for (int b = 0; b < roundedBlocks; ++b) {
            const int lines = height / linesOfRows;
            for (int line = 0; line < (lines + 15) / 16 * 16; ++line)
                out.push_back(static_cast<std::uint8_t>(line < lines ? qBaseOf(line) : 0));
        }
    for (const auto& block : coded) out.insert(out.end(), block.begin(), block.end());
    return out;
}

// The FUJIFILM maker note: its header, the offset of its (little-endian) directory from the
// note's start, and the directory: the note's version.
std::vector<std::uint8_t> makerNote() {
    std::vector<std::uint8_t> note = {'F', 'U', 'J', 'I', 'F', 'I', 'L', 'M'};
    appendU32(note, 12);
    TiffDirectory directory;
    directory.bytes(0x0000, {'0', '1', '3', '0'});
    directory.appendTo(note, 0);
    return note;
}

// The preview with the camera's Exif segment right after its start-of-image marker: IFD 0
// (make, model, orientation) and the Exif directory with the maker note.
std::vector<std::uint8_t> previewWithExif(const FujiRafOptions& o) {
    std::vector<std::uint8_t> jpeg = scenePreviewJpeg(o.width, o.height, o.scene, o.previewWidth, o.previewHeight);
    constexpr std::uint16_t tagExifIfd = 34665, tagMakerNote = 37500;
    std::vector<std::uint8_t> tiff = {'I', 'I', 42, 0};
    appendU32(tiff, 8);
    TiffDirectory first, exif;
    first.ascii(tagMake, "FUJIFILM");
    first.ascii(tagModel, o.model);
    first.shorts(tagOrientation, {1});
    first.longs(tagExifIfd, {0});
    first.longs(tagExifIfd, {static_cast<std::uint32_t>(8 + first.size())});
    exif.bytes(tagMakerNote, makerNote());
    first.appendTo(tiff, 0);
    exif.appendTo(tiff, 0);
    std::vector<std::uint8_t> segment = {0xFF, 0xE1};
    appendU16BigEndian(segment, static_cast<std::uint16_t>(2 + 6 + tiff.size()));
    for (const char c : std::string("Exif\0\0", 6)) segment.push_back(static_cast<std::uint8_t>(c));
    segment.insert(segment.end(), tiff.begin(), tiff.end());
    jpeg.insert(jpeg.begin() + 2, segment.begin(), segment.end());
    return jpeg;
}

// The RAF directory: a count, then each entry's tag, length and big-endian values.
class RafDirectory {
public:
    void shorts(std::uint16_t tag, std::initializer_list<std::uint32_t> values) {
        std::vector<std::uint8_t> data;
        for (const std::uint32_t v : values) appendU16BigEndian(data, static_cast<std::uint16_t>(v));
        bytes(tag, data);
    }
    void bytes(std::uint16_t tag, const std::vector<std::uint8_t>& data) {
        ++count_;
        appendU16BigEndian(body_, static_cast<std::uint16_t>(tag));
        appendU16BigEndian(body_, static_cast<std::uint16_t>(data.size()));
        body_.insert(body_.end(), data.begin(), data.end());
    }
    std::vector<std::uint8_t> block() const {
        std::vector<std::uint8_t> out;
        appendU32BigEndian(out, count_);
        out.insert(out.end(), body_.begin(), body_.end());
        return out;
    }

private:
    std::uint32_t count_ = 0;
    std::vector<std::uint8_t> body_;
};

// RAFData: X-Trans bodies' table (its version, "WRTS", then the picture's width and height
// first), the Bayer bodies' 4096 bytes of white-balance presets (none here).
std::vector<std::uint8_t> rafData(const FujiRafOptions& o) {
    if (o.sensor == FujiSensor::Bayer) return std::vector<std::uint8_t>(4096, 0);
    std::vector<std::uint8_t> data = {0, 0, 0x66, 0x02, 'W', 'R', 'T', 'S'};
    appendU32(data, static_cast<std::uint32_t>(o.visibleWidth));
    appendU32(data, static_cast<std::uint32_t>(o.visibleHeight));
    data.resize(20480, 0);
    return data;
}

std::vector<std::uint8_t> rafDirectory(const FujiRafOptions& o, int width, int height) {
    const auto top = static_cast<std::uint32_t>((height - o.visibleHeight) / 2),
               left = static_cast<std::uint32_t>((width - o.visibleWidth) / 2);
    const auto w = static_cast<std::uint32_t>(width), h = static_cast<std::uint32_t>(height);
    RafDirectory d;
    d.shorts(0x0100, {h, w});
    d.shorts(0x0110, {top, left});
    d.shorts(0x0111, {static_cast<std::uint32_t>(o.visibleHeight), static_cast<std::uint32_t>(o.visibleWidth)});
    d.shorts(0x0115, {3, 2});
    d.shorts(0x0121, {static_cast<std::uint32_t>(o.visibleHeight), static_cast<std::uint32_t>(o.visibleWidth)});
    if (o.sensor == FujiSensor::XTrans) {
        // The layout's 36 colours, last site first.
        std::vector<std::uint8_t> layout(36);
        for (int i = 0; i < 36; ++i) layout[35 - i] = static_cast<std::uint8_t>(xtransPattern[i / 6][i % 6]);
        d.bytes(0x0131, layout);
    }
    const auto level = [&o](double n) { return static_cast<std::uint32_t>(std::lround(500 / n)); };
    d.shorts(0x2ff0, {level(o.asShotNeutral[1]), level(o.asShotNeutral[0]), level(o.asShotNeutral[1]),
                      level(o.asShotNeutral[2])});
    d.bytes(0xc000, rafData(o));
    return d.block();
}

// The CFA section: a TIFF whose first directory points (0xf000) at the raw directory.
std::vector<std::uint8_t> cfaSection(const FujiRafOptions& o, int width, int height,
                                     const std::vector<std::uint8_t>& raw) {
    TiffDirectory first, directory;
    first.longs(0xf000, {0});
    directory.longs(0xf001, {static_cast<std::uint32_t>(width)});
    directory.longs(0xf002, {static_cast<std::uint32_t>(height)});
    directory.longs(0xf003, {static_cast<std::uint32_t>(o.bits)});
    directory.longs(0xf007, {0});
    directory.longs(0xf008, {static_cast<std::uint32_t>(raw.size())});
    const int sites = o.sensor == FujiSensor::XTrans ? 36 : 4;
    directory.longs(0xf00a, std::vector<std::uint32_t>(sites, static_cast<std::uint32_t>(o.black)));
    const auto directoryAt = static_cast<std::uint32_t>(8 + first.size());
    const auto rawAt = static_cast<std::uint32_t>((directoryAt + directory.size() + 15) / 16 * 16);
    first.longs(0xf000, {directoryAt});
    directory.longs(0xf007, {rawAt});
    std::vector<std::uint8_t> out = {'I', 'I', 42, 0};
    appendU32(out, 8);
    first.appendTo(out, 0);
    directory.appendTo(out, 0);
    padTo(out, 16);
    out.insert(out.end(), raw.begin(), raw.end());
    return out;
}

}  // namespace

int fujiSiteColour(FujiSensor sensor, int x, int y) {
    if (sensor == FujiSensor::XTrans) return xtransPattern[y % 6][x % 6];
    return (y & 1) + (x & 1);  // red, green / green, blue
}

FujiRaf writeFujiRaf(const FujiRafOptions& o) {
    validate(o);
    FujiRaf result;
    const std::vector<std::uint16_t> frame = frameSamples(o);
    const int width = o.directoryWidth ? o.directoryWidth : o.claimedWidth ? o.claimedWidth : o.width;
    const int height = o.directoryHeight ? o.directoryHeight : o.claimedHeight ? o.claimedHeight : o.height;
    std::vector<std::uint8_t> raw = compressedData(o, frame, result.samples, result.blockBytes);
    // LibRaw takes raw data of exactly 2 bytes a sample of the directories' frame (or 7 of 4
    // samples) as uncompressed.
    const std::uint64_t samples = static_cast<std::uint64_t>(width) * height;
    if (raw.size() == samples * 2 || raw.size() * 4 == samples * 7) raw.push_back(0);

    const std::vector<std::uint8_t> preview = previewWithExif(o);
    const std::vector<std::uint8_t> directory = rafDirectory(o, width, height);

    std::vector<std::uint8_t>& out = result.file;
    const std::string magic = "FUJIFILMCCD-RAW ";
    out.assign(magic.begin(), magic.end());
    out.insert(out.end(), o.cameraId.begin(), o.cameraId.end());
    std::string model = o.model;
    model.resize(32, '\0');
    out.insert(out.end(), model.begin(), model.end());
    for (const char c : std::string("0100")) out.push_back(static_cast<std::uint8_t>(c));
    out.resize(0x94, 0);  // offsets and lengths at 0x54 to 0x6b, filled in below

    const std::size_t previewAt = out.size();
    out.insert(out.end(), preview.begin(), preview.end());
    padTo(out, 16);
    const std::size_t directoryAt = out.size();
    out.insert(out.end(), directory.begin(), directory.end());
    padTo(out, 16);
    const std::size_t cfaAt = out.size();
    const std::vector<std::uint8_t> cfa = cfaSection(o, width, height, raw);
    result.rawDataAt = cfaAt + cfa.size() - raw.size();
    out.insert(out.end(), cfa.begin(), cfa.end());

    putBig32(out, 0x54, previewAt);
    putBig32(out, 0x58, preview.size());
    putBig32(out, 0x5c, directoryAt);
    putBig32(out, 0x60, directory.size());
    putBig32(out, 0x64, cfaAt);
    putBig32(out, 0x68, cfa.size());
    if (o.fileBytes != 0) {
        if (o.fileBytes < out.size()) throw std::invalid_argument("Fujifilm RAF longer than its fileBytes");
        out.resize(o.fileBytes, 0);
    }
    return result;
}

FujiRafOptions fujiXT30II() { return {}; }

FujiRafOptions fujiXT200() {
    FujiRafOptions o;
    o.sensor = FujiSensor::Bayer;
    o.width = 6048;
    o.height = 4032;
    o.visibleWidth = 6000;
    o.visibleHeight = 4000;
    o.model = "X-T200";
    o.cameraId = "0201FF159502";
    return o;
}

FujiRafOptions smallFujiVariant(FujiRafOptions options, int width, int height) {
    options.width = width;
    options.height = height;
    options.visibleWidth = width - 12;
    options.visibleHeight = height - 12;
    options.previewWidth = 160;
    options.previewHeight = 120;
    return options;
}

}  // namespace tavimero::fixture
