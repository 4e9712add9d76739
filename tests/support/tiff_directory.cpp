#include "tiff_directory.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace tavimero::fixture {

namespace {

enum : std::uint16_t {
    typeByte = 1,
    typeAscii = 2,
    typeShort = 3,
    typeLong = 4,
    typeRational = 5,
    typeSRational = 10,
    typeDouble = 12,
};

constexpr std::size_t entrySize = 12;
// Six decimal places: AsShotNeutral and colour matrices need no more.
constexpr double denominator = 1'000'000.0;

std::size_t padded(std::size_t size) { return size + (size & 1); }

std::int64_t scaled(double value, double lowest, double highest) {
    const double numerator = std::round(value * denominator);
    if (!(numerator >= lowest && numerator <= highest)) throw std::invalid_argument("rational value out of range");
    return static_cast<std::int64_t>(numerator);
}

std::uint32_t countOf(std::size_t size) {
    if (size > std::numeric_limits<std::uint32_t>::max()) throw std::invalid_argument("too many values");
    return static_cast<std::uint32_t>(size);
}

}  // namespace

void appendU16(std::vector<std::uint8_t>& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void appendU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    appendU16(out, static_cast<std::uint16_t>(value));
    appendU16(out, static_cast<std::uint16_t>(value >> 16));
}

void TiffDirectory::put(std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::vector<std::uint8_t> value) {
    const auto at = std::lower_bound(entries_.begin(), entries_.end(), tag,
                                     [](const Entry& entry, std::uint16_t t) { return entry.tag < t; });
    if (at != entries_.end() && at->tag == tag)
        *at = Entry{tag, type, count, std::move(value)};
    else
        entries_.insert(at, Entry{tag, type, count, std::move(value)});
}

void TiffDirectory::bytes(std::uint16_t tag, const std::vector<std::uint8_t>& values) {
    put(tag, typeByte, countOf(values.size()), values);
}

void TiffDirectory::ascii(std::uint16_t tag, const std::string& text) {
    std::vector<std::uint8_t> value(text.begin(), text.end());
    value.push_back(0);
    const std::uint32_t count = countOf(value.size());
    put(tag, typeAscii, count, std::move(value));
}

void TiffDirectory::shorts(std::uint16_t tag, const std::vector<std::uint16_t>& values) {
    std::vector<std::uint8_t> value;
    for (std::uint16_t v : values) appendU16(value, v);
    put(tag, typeShort, countOf(values.size()), std::move(value));
}

void TiffDirectory::longs(std::uint16_t tag, const std::vector<std::uint32_t>& values) {
    std::vector<std::uint8_t> value;
    for (std::uint32_t v : values) appendU32(value, v);
    put(tag, typeLong, countOf(values.size()), std::move(value));
}

void TiffDirectory::rationals(std::uint16_t tag, const std::vector<double>& values) {
    std::vector<std::uint8_t> value;
    for (double v : values) {
        appendU32(value, static_cast<std::uint32_t>(scaled(v, 0.0, std::numeric_limits<std::uint32_t>::max())));
        appendU32(value, static_cast<std::uint32_t>(denominator));
    }
    put(tag, typeRational, countOf(values.size()), std::move(value));
}

void TiffDirectory::signedRationals(std::uint16_t tag, const std::vector<double>& values) {
    std::vector<std::uint8_t> value;
    for (double v : values) {
        const std::int64_t numerator =
            scaled(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());
        appendU32(value, static_cast<std::uint32_t>(static_cast<std::int32_t>(numerator)));
        appendU32(value, static_cast<std::uint32_t>(denominator));
    }
    put(tag, typeSRational, countOf(values.size()), std::move(value));
}

void TiffDirectory::doubles(std::uint16_t tag, const std::vector<double>& values) {
    std::vector<std::uint8_t> value;
    for (double v : values) {
        const auto bits = std::bit_cast<std::uint64_t>(v);
        appendU32(value, static_cast<std::uint32_t>(bits));
        appendU32(value, static_cast<std::uint32_t>(bits >> 32));
    }
    put(tag, typeDouble, countOf(values.size()), std::move(value));
}

std::size_t TiffDirectory::size() const {
    std::size_t size = 2 + entries_.size() * entrySize + 4;
    for (const Entry& entry : entries_)
        if (entry.value.size() > 4) size += padded(entry.value.size());
    return size;
}

void TiffDirectory::appendTo(std::vector<std::uint8_t>& out, std::uint32_t next) const {
    if (out.size() & 1) throw std::logic_error("a directory must start on a word boundary");
    const std::size_t start = out.size();
    std::size_t overflow = start + 2 + entries_.size() * entrySize + 4;
    if (start + size() > std::numeric_limits<std::uint32_t>::max()) throw std::invalid_argument("file too large");

    appendU16(out, static_cast<std::uint16_t>(entries_.size()));
    for (const Entry& entry : entries_) {
        appendU16(out, entry.tag);
        appendU16(out, entry.type);
        appendU32(out, entry.count);
        if (entry.value.size() <= 4) {
            // Short values sit in the entry itself, left-justified.
            out.insert(out.end(), entry.value.begin(), entry.value.end());
            out.insert(out.end(), 4 - entry.value.size(), 0);
        } else {
            appendU32(out, static_cast<std::uint32_t>(overflow));
            overflow += padded(entry.value.size());
        }
    }
    appendU32(out, next);
    for (const Entry& entry : entries_) {
        if (entry.value.size() <= 4) continue;
        out.insert(out.end(), entry.value.begin(), entry.value.end());
        if (entry.value.size() & 1) out.push_back(0);
    }
}

}  // namespace tavimero::fixture
