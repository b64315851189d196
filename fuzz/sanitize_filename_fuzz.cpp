// sanitize_filename turns any text into a name that can be created in a folder.
#include <cstdint>
#include <string>

#include "core/utils/file_names.hpp"
#include "core/utils/utf8.hpp"
#include "fuzz_check.hpp"

namespace {

using orvex::fuzz::bytes_of;

void check_name(const std::string& name) {
    FUZZ_CHECK(!name.empty());
    FUZZ_CHECK(name != "." && name != "..");
    FUZZ_CHECK(orvex::utf8_valid(name));
    FUZZ_CHECK(name.size() <= orvex::kMaxNameBytes);
    const std::u32string chars = orvex::utf8_decode(name);
    FUZZ_CHECK(chars.size() <= orvex::kMaxNameLength);
    for (char32_t c : chars) {
        FUZZ_CHECK(c >= 0x20 && c != 0x7f);
        FUZZ_CHECK(std::u32string_view(U"<>:\"/\\|?*").find(c) == std::u32string_view::npos);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(bytes_of(data, size));
    check_name(orvex::sanitize_filename(input));
    // The same text as a name's stem and as its extension: the length cuts keep a whole extension.
    check_name(orvex::sanitize_filename(input + "." + input));
    return 0;
}
