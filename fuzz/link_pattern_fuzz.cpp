// LinkPattern::parse: a pasted or imported line is refused with a typed error or stands for 1 to
// kMostPatternLinks links, each made of the text around the brackets.
#include <cstdint>
#include <set>
#include <string>

#include "core/utils/link_pattern.hpp"
#include "fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = orvex::fuzz::bytes_of(data, size);
    orvex::LinkPattern pattern;
    try {
        pattern = orvex::LinkPattern::parse(text);
    } catch (const orvex::LinkPatternError& e) {
        if (e.fault() == orvex::PatternFault::too_many) {
            FUZZ_CHECK(e.count() > orvex::kMostPatternLinks);
        }
        return 0;
    }
    FUZZ_CHECK(pattern.count() >= 1 && pattern.count() <= orvex::kMostPatternLinks);
    if (text.find('[') == std::string_view::npos) {
        FUZZ_CHECK(!pattern.has_ranges());
        FUZZ_CHECK(pattern.count() == 1 && pattern.link(0) == text);
    }
    const std::string_view before = text.substr(0, text.find('['));
    // A few hundred links are enough; the whole cap would slow the fuzzer down.
    const std::uint64_t sampled = std::min<std::uint64_t>(pattern.count(), 300);
    std::set<std::string> seen;
    std::set<std::size_t> lengths;
    for (std::uint64_t i = 0; i < sampled; ++i) {
        const std::string link = pattern.link(i);
        FUZZ_CHECK(link.starts_with(before));
        seen.insert(link);
        lengths.insert(link.size());
    }
    // Links repeat only where numbers of changing width meet ("[1-11][1-11]" spells "111"
    // twice); when every link has one length each range keeps its place, so none may repeat.
    if (sampled == pattern.count() && lengths.size() == 1) {
        FUZZ_CHECK(seen.size() == sampled);
    }
    return 0;
}
