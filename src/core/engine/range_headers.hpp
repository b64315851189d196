#pragma once
// Reading the length and range headers of a response.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvex {

// The value of a text made of decimal digits only (no sign, no blanks); absent otherwise.
std::optional<std::int64_t> decimal_value(std::string_view text);

// The If-Range value for a file described by these validators: a strong ETag, else the
// Last-Modified date, else none. A weak ETag ("W/...") is not allowed in If-Range, and strict
// servers answer such a request with the whole file.
std::optional<std::string> if_range_value(const std::optional<std::string>& etag,
                                          const std::optional<std::string>& last_modified);

// The number a Content-Length value spells with decimal digits only, up to the largest 63-bit
// number; absent for anything else (a sign, a blank, "*", an empty text or a number too large).
std::optional<std::int64_t> content_length_value(std::string_view text);

// The total after the last "/" of a Content-Range value when it is all digits (blanks around it
// ignored); absent for "*", a sign, no "/" or a number beyond 63 bits.
std::optional<std::int64_t> content_range_total(std::string_view value);

// Checks the Content-Range of a 206 answering "bytes={pos}-..." for a file of `size` bytes.
// Throws RangeNotSupported "bad Content-Range" when the header cannot be read (the text after
// its first blank split at "/" into a range and a total, the range's first byte a number), and
// "Content-Range mismatch (file changed?)" when the first byte is not `pos` or a numeric total
// is not `size`. A total of "*" is accepted; the range's last byte is not compared.
void check_content_range(std::string_view header, std::int64_t pos, std::int64_t size);

}  // namespace orvex
