// The updater's checks of what the feed says: the version order is a total order that ignores
// blanks and "v"s in front, the installer check takes exactly https addresses with 64-character
// digests, and the installer's name is one path component.
#include <array>
#include <cstdint>
#include <string>

#include "app/updater/updater.hpp"
#include "core/utils/utf8.hpp"
#include "fuzz_check.hpp"

namespace {

int sign(int v) {
    return (v > 0) - (v < 0);
}

// Three texts cut from the input at NUL bytes.
std::array<std::string_view, 3> three_parts(std::string_view text) {
    std::array<std::string_view, 3> parts;
    for (std::size_t i = 0; i < 2; ++i) {
        const std::size_t cut = text.find('\0');
        parts[i] = text.substr(0, cut);
        text = cut == std::string_view::npos ? std::string_view() : text.substr(cut + 1);
    }
    parts[2] = text;
    return parts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using orvex::updater::compare_versions;
    const auto [a, b, c] = three_parts(orvex::fuzz::bytes_of(data, size));

    FUZZ_CHECK(compare_versions(a, a) == 0);
    const int ab = sign(compare_versions(a, b));
    FUZZ_CHECK(ab == -sign(compare_versions(b, a)));
    const int bc = sign(compare_versions(b, c));
    if (ab == bc) {
        FUZZ_CHECK(sign(compare_versions(a, c)) == ab);
    }
    if (!a.empty() && !orvex::is_unicode_space(orvex::utf8_decode(a).front())) {
        FUZZ_CHECK(compare_versions(" \tv" + std::string(a) + "\n", a) == 0);
    }

    const orvex::updater::UpdateInfo info{std::string(a), std::string(b), std::string(c)};
    const bool safe = b.starts_with("https://") && orvex::utf8_decode(c).size() == 64;
    try {
        orvex::updater::require_safe_installer(info);
        FUZZ_CHECK(safe);
    } catch (const orvex::updater::UpdateError&) {
        FUZZ_CHECK(!safe);
    }

    const std::string name = orvex::updater::installer_name(b);
    FUZZ_CHECK(!name.empty() && name != "." && name != "..");
    FUZZ_CHECK(name.find('/') == std::string::npos);
    return 0;
}
