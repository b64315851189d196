// filename_from_url and percent_decode: a URL's name is one segment (never a path), and decoding
// is exact for escapes of well-formed UTF-8.
#include <cstdint>
#include <string>

#include "core/utils/file_names.hpp"
#include "core/utils/utf8.hpp"
#include "fuzz_check.hpp"

namespace {

std::string percent_encode_all(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char b : bytes) {
        out += '%';
        out += kHex[b >> 4];
        out += kHex[b & 0xf];
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = orvex::fuzz::bytes_of(data, size);

    const std::string name = orvex::filename_from_url(text);
    FUZZ_CHECK(!name.empty());
    FUZZ_CHECK(name.find('/') == std::string::npos);
    FUZZ_CHECK(name != ".");

    const std::string decoded = orvex::percent_decode(text);
    if (text.find('%') == std::string_view::npos) {
        FUZZ_CHECK(decoded == text);
    }
    if (orvex::utf8_valid(text)) {
        FUZZ_CHECK(orvex::utf8_valid(decoded));
    }
    // Every byte escaped: well-formed UTF-8 comes back as it was, anything else as valid UTF-8.
    const std::string round = orvex::percent_decode(percent_encode_all(text));
    if (orvex::utf8_valid(text)) {
        FUZZ_CHECK(round == text);
    } else {
        FUZZ_CHECK(orvex::utf8_valid(round));
    }
    return 0;
}
