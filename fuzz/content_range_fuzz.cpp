// The range headers of a response: the probe's total, the check of a 206's Content-Range, and the
// request header list the probe edits. Only RangeNotSupported may escape the check.
#include <cstdint>
#include <cstring>
#include <string>

#include "core/engine/errors.hpp"
#include "core/engine/http_headers.hpp"
#include "core/engine/range_headers.hpp"
#include "fuzz_check.hpp"

namespace {

std::int64_t take_int64(std::string_view& text) {
    std::uint64_t raw = 0;
    const std::size_t n = std::min(sizeof raw, text.size());
    std::memcpy(&raw, text.data(), n);
    text.remove_prefix(n);
    return static_cast<std::int64_t>(raw >> 1);  // never negative, as positions and sizes
}

void check_range(std::string_view header, std::int64_t pos, std::int64_t size) {
    try {
        orvex::check_content_range(header, pos, size);
    } catch (const orvex::RangeNotSupported& e) {
        const std::string what = e.what();
        FUZZ_CHECK(what == "bad Content-Range" || what == "Content-Range mismatch (file changed?)");
        return;
    }
    // Accepted: the header names `pos` as its first byte.
    FUZZ_CHECK(header.find(std::to_string(pos)) != std::string_view::npos);
}

void check_header_list(std::string_view name, std::string_view value) {
    orvex::Headers headers{{"Range", "bytes=5-"}, {std::string(name), "first"}, {"If-Range", "x"}};
    orvex::set_header(headers, std::string(name), std::string(value));
    FUZZ_CHECK(orvex::find_header(headers, name) == std::string(value));
    std::size_t same = 0;
    for (const auto& [key, _] : headers) {
        same += orvex::iequals(key, name) ? 1 : 0;
    }
    FUZZ_CHECK(same == 1);
    orvex::remove_header(headers, name);
    FUZZ_CHECK(!orvex::find_header(headers, name));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text = orvex::fuzz::bytes_of(data, size);
    const std::int64_t pos = take_int64(text);
    const std::int64_t total = take_int64(text);

    if (const auto found = orvex::content_range_total(text)) {
        FUZZ_CHECK(*found >= 0);
        FUZZ_CHECK(text.find(std::to_string(*found)) != std::string_view::npos);
    }
    if (const auto length = orvex::content_length_value(text)) {
        FUZZ_CHECK(*length >= 0 && !text.empty() &&
                   text.find_first_not_of("0123456789") == std::string_view::npos);
    }
    if (const auto value = orvex::decimal_value(text)) {
        FUZZ_CHECK(*value >= 0 && text.size() <= 18);
    }
    check_range(text, pos, total);

    // What a conforming server sends for this request is accepted and read back; a first byte
    // beyond 18 digits is refused as unreadable, a total beyond 18 digits goes unchecked.
    const std::string well_formed =
        "bytes " + std::to_string(pos) + "-" + std::to_string(total) + "/" + std::to_string(total);
    const bool fits = std::to_string(pos).size() <= 18;
    try {
        orvex::check_content_range(well_formed, pos, total);
        FUZZ_CHECK(fits);
    } catch (const orvex::RangeNotSupported&) {
        FUZZ_CHECK(!fits);
    }
    FUZZ_CHECK(orvex::content_range_total(well_formed) == total);

    const std::size_t cut = text.find('\n');
    check_header_list(text.substr(0, cut),
                      cut == std::string_view::npos ? "" : text.substr(cut + 1));
    return 0;
}
