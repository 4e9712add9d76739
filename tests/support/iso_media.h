// The pieces of ISO base-media files (the box structure of MP4, and of Canon's CR3) that
// the fixture writers share: big-endian numbers and atoms.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "jpeg_coding.h"  // appendU16BigEndian

namespace tavimero::fixture {

void appendU32BigEndian(std::vector<std::uint8_t>& out, std::uint32_t value);
void appendU64BigEndian(std::vector<std::uint8_t>& out, std::uint64_t value);

// An atom: its size, its four-character name and its content.
std::vector<std::uint8_t> atom(const char* name, const std::vector<std::uint8_t>& content);
// An atom whose content is the atoms given, one after the other.
std::vector<std::uint8_t> atom(const char* name, std::initializer_list<std::vector<std::uint8_t>> children);

}  // namespace tavimero::fixture
