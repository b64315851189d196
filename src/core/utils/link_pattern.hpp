#pragma once
// A numbered or lettered series of links written as one: "part[001-120].rar" stands for
// part001.rar to part120.rar, "img[a-f].png" for imga.png to imgf.png, "[0-100:5]" counts in
// steps of 5. Several brackets make every combination, the first bracket changing slowest.
// Numbers of changing width that meet can spell one link twice ("[1-11][1-11]" makes "111" from
// 1 and 11 and from 11 and 1), as in curl's globbing; whoever adds the links reports repeats.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace orvex {

// The most links one pattern may stand for, and the most one batch of links may hold.
inline constexpr std::uint64_t kMostPatternLinks = 10'000;

enum class PatternFault {
    unclosed,     // a "[" without its "]"
    empty,        // "[]"
    not_range,    // "[1-]", "[1-2-3]", "[aa-b]": not FROM-TO or FROM-TO:STEP
    reversed,     // "[9-1]", "[f-a]"
    mixed_kinds,  // "[1-f]", "[a-F]": a digit with a letter, or a small letter with a capital
    bad_step,     // "[1-9:0]", "[1-9:x]"
    too_many,     // more than kMostPatternLinks links
};

class LinkPatternError : public std::runtime_error {
  public:
    // `bracket` is the faulty bracket as written ("[9-1]"); `count` the links a too-big
    // pattern would make (saturated at the largest std::uint64_t).
    LinkPatternError(PatternFault fault, std::string bracket, std::uint64_t count = 0);

    PatternFault fault() const { return fault_; }
    const std::string& bracket() const { return bracket_; }
    std::uint64_t count() const { return count_; }

  private:
    PatternFault fault_;
    std::string bracket_;
    std::uint64_t count_;
};

class LinkPattern {
  public:
    // Reads the brackets of `link` after its host; an IPv6 host ("http://[::1]/") is no pattern,
    // and a bracket without a dash ("a[1].jpg") is kept as written. Throws LinkPatternError.
    static LinkPattern parse(std::string_view link);

    // Whether the link holds at least one range.
    bool has_ranges() const { return !ranges_.empty(); }
    // How many links it stands for: 1 without ranges, at most kMostPatternLinks.
    std::uint64_t count() const { return count_; }
    // The link at `index` (below count()), in order.
    std::string link(std::uint64_t index) const;
    std::vector<std::string> links() const;

  private:
    struct Range {
        std::uint64_t first = 0;
        std::uint64_t step = 1;
        std::uint64_t count = 1;
        bool letters = false;
        std::size_t width = 0;  // zero-padded to this many digits
    };

    // Text and ranges alternate: texts_[0], ranges_[0], texts_[1], ... texts_.back().
    // A pattern made without parse() stands for the one empty link.
    std::vector<std::string> texts_{std::string()};
    std::vector<Range> ranges_;
    std::uint64_t count_ = 1;
};

}  // namespace orvex
