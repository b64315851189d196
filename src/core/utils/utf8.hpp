#pragma once
// UTF-8 helpers shared by the core: lengths and cuts count code points, and invalid input
// decodes to U+FFFD the way Python's "replace" handler does (one per maximal invalid subpart).
#include <string>
#include <string_view>

namespace orvex {

inline constexpr char32_t kReplacementChar = 0xFFFD;

std::u32string utf8_decode(std::string_view bytes);
std::string utf8_encode(std::u32string_view text);
void utf8_append(std::string& out, char32_t cp);

// True when `bytes` is well-formed UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF).
bool utf8_valid(std::string_view bytes);

// Unicode White_Space property (what Python's str.isspace() accepts).
bool is_unicode_space(char32_t cp);

}  // namespace orvex
