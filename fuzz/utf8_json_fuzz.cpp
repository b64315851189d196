// The UTF-8 decoder and the one JSON writer: decoding then encoding gives valid UTF-8 (and the
// input itself when it was valid), and every document the writer emits parses back to itself.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "core/utils/json_text.hpp"
#include "core/utils/utf8.hpp"
#include "fuzz_check.hpp"

namespace {

void check_dump(const nlohmann::ordered_json& value) {
    for (const bool ascii : {true, false}) {
        for (const int indent : {0, 2}) {
            const std::string text =
                orvex::dump_json(value, {.ascii_only = ascii, .indent = indent});
            if (ascii) {
                for (unsigned char c : text) {
                    FUZZ_CHECK(c < 0x80);
                }
            }
            const auto back = nlohmann::ordered_json::parse(text, nullptr, false);
            FUZZ_CHECK(!back.is_discarded());
            FUZZ_CHECK(back == value);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = orvex::fuzz::bytes_of(data, size);

    const std::u32string chars = orvex::utf8_decode(bytes);
    const std::string encoded = orvex::utf8_encode(chars);
    FUZZ_CHECK(orvex::utf8_valid(encoded));
    FUZZ_CHECK(chars.size() <= bytes.size());
    if (orvex::utf8_valid(bytes)) {
        FUZZ_CHECK(encoded == bytes);
        FUZZ_CHECK(chars.find(orvex::kReplacementChar) == std::u32string::npos ||
                   bytes.find("\xEF\xBF\xBD") != std::string_view::npos);
    } else {
        FUZZ_CHECK(chars.find(orvex::kReplacementChar) != std::u32string::npos);
    }
    for (char32_t c : chars) {
        FUZZ_CHECK(c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF));
    }

    // The decoded text as a JSON string, and the input as a JSON document when it is one.
    check_dump(nlohmann::ordered_json(encoded));
    const auto doc = nlohmann::ordered_json::parse(bytes, nullptr, false);
    if (!doc.is_discarded()) {
        check_dump(doc);
    }
    return 0;
}
