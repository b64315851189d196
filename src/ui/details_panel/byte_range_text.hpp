#pragma once
// A piece's byte range and a position in it, in one size unit with as many decimals as it takes
// to tell the range's ends apart: "1.953 – 1.957 GB" rather than "1.9 GB – 1.9 GB" for a 4 MB
// piece of a 6 GB file.
#include <cstdint>
#include <string>

namespace orvex::ui {

// The bytes [begin, end): both ends in the unit fmt_size would give `end`, with 1 to 3 decimals,
// or in the next smaller unit when 3 decimals do not set them apart; the unit written once.
std::string range_text(std::int64_t begin, std::int64_t end);

// `position` in the unit and decimals of range_text(begin, end), with its unit.
std::string position_text(std::int64_t position, std::int64_t begin, std::int64_t end);

}  // namespace orvex::ui
