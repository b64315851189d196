// filename_from_content_disposition reads any header bytes as text and never yields bytes that
// are not UTF-8; what it gives is then sanitised like every name the probe finds.
#include <cstdint>
#include <string>

#include "core/utils/file_names.hpp"
#include "core/utils/utf8.hpp"
#include "fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string value(orvex::fuzz::bytes_of(data, size));
    const std::optional<std::string> name = orvex::filename_from_content_disposition(value);
    if (value.empty()) {
        FUZZ_CHECK(!name);
    }
    if (!name) {
        return 0;
    }
    FUZZ_CHECK(orvex::utf8_valid(*name));
    const std::string safe = orvex::sanitize_filename(name);
    FUZZ_CHECK(!safe.empty());
    FUZZ_CHECK(safe.find('/') == std::string::npos && safe.find('\0') == std::string::npos);
    FUZZ_CHECK(safe != "." && safe != "..");
    return 0;
}
