#include "core/utils/link_pattern.hpp"

#include <limits>

namespace orvex {
namespace {

// Numbers longer than this could overflow while counting.
constexpr std::size_t kMostDigits = 18;

bool all_digits(std::string_view text) {
    if (text.empty() || text.size() > kMostDigits) {
        return false;
    }
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

std::uint64_t number_of(std::string_view digits) {
    std::uint64_t value = 0;
    for (char c : digits) {
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

bool is_lower(std::string_view text) {
    return text.size() == 1 && text[0] >= 'a' && text[0] <= 'z';
}

bool is_upper(std::string_view text) {
    return text.size() == 1 && text[0] >= 'A' && text[0] <= 'Z';
}

bool is_letter(std::string_view text) {
    return is_lower(text) || is_upper(text);
}

std::uint64_t times_saturated(std::uint64_t a, std::uint64_t b) {
    constexpr std::uint64_t kMost = std::numeric_limits<std::uint64_t>::max();
    return b != 0 && a > kMost / b ? kMost : a * b;
}

std::string message_of(PatternFault fault, const std::string& bracket, std::uint64_t count) {
    switch (fault) {
        case PatternFault::unclosed:
            return "the bracket " + bracket + " is not closed";
        case PatternFault::empty:
            return "the bracket [] is empty";
        case PatternFault::not_range:
            return "the bracket " + bracket + " is not a range such as [1-10] or [a-f]";
        case PatternFault::reversed:
            return "the range " + bracket + " runs backwards";
        case PatternFault::mixed_kinds:
            return "the range " + bracket + " mixes digits, small letters or capitals";
        case PatternFault::bad_step:
            return "the step of " + bracket + " is not a whole number above 0";
        case PatternFault::too_many:
            return "the pattern would make " + std::to_string(count) + " links, more than " +
                   std::to_string(kMostPatternLinks);
    }
    return "bad pattern";
}

}  // namespace

LinkPatternError::LinkPatternError(PatternFault fault, std::string bracket, std::uint64_t count)
    : std::runtime_error(message_of(fault, bracket, count)),
      fault_(fault),
      bracket_(std::move(bracket)),
      count_(count) {}

LinkPattern LinkPattern::parse(std::string_view link) {
    LinkPattern pattern;
    // An IPv6 host is written in brackets right after "://" or after the user name's "@".
    const std::size_t scheme_end = link.find("://");
    const std::size_t host_start = scheme_end == std::string_view::npos ? 0 : scheme_end + 3;
    const std::size_t host_end = link.find_first_of("/?#", host_start);

    std::size_t i = 0;
    while (i < link.size()) {
        if (link[i] != '[') {
            pattern.texts_.back() += link[i++];
            continue;
        }
        // Only a bracket within the host can be one: a bracket before "://" is never read as
        // one, and has no character before it to look at when it opens the text.
        const bool ipv6 = scheme_end != std::string_view::npos && i >= host_start && i < host_end &&
                          (i == host_start || link[i - 1] == '@');
        const std::size_t close = link.find(']', i + 1);
        if (ipv6) {
            const std::size_t end = close == std::string_view::npos ? link.size() : close + 1;
            pattern.texts_.back().append(link.substr(i, end - i));
            i = end;
            continue;
        }
        if (close == std::string_view::npos) {
            throw LinkPatternError(PatternFault::unclosed, std::string(link.substr(i)));
        }
        const std::string bracket(link.substr(i, close + 1 - i));
        const std::string_view inside = link.substr(i + 1, close - i - 1);
        i = close + 1;
        if (inside.empty()) {
            throw LinkPatternError(PatternFault::empty, bracket);
        }
        const std::size_t dash = inside.find('-');
        if (dash == std::string_view::npos) {
            // "a[1].jpg": a bracket that names no range is part of the link.
            pattern.texts_.back() += bracket;
            continue;
        }

        const std::size_t colon = inside.find(':');
        const std::string_view span = inside.substr(0, colon);
        const std::string_view from = span.substr(0, dash);
        const std::string_view to = span.substr(std::min(dash + 1, span.size()));
        if (dash >= span.size() || to.find('-') != std::string_view::npos) {
            throw LinkPatternError(PatternFault::not_range, bracket);
        }
        const bool numbers = all_digits(from) && all_digits(to);
        const bool letters = (is_lower(from) && is_lower(to)) || (is_upper(from) && is_upper(to));
        if (!numbers && !letters) {
            const bool known =
                (all_digits(from) || is_letter(from)) && (all_digits(to) || is_letter(to));
            throw LinkPatternError(known ? PatternFault::mixed_kinds : PatternFault::not_range,
                                   bracket);
        }
        Range range;
        range.letters = letters;
        range.first = letters ? static_cast<std::uint64_t>(from[0]) : number_of(from);
        const std::uint64_t last = letters ? static_cast<std::uint64_t>(to[0]) : number_of(to);
        if (last < range.first) {
            throw LinkPatternError(PatternFault::reversed, bracket);
        }
        if (colon != std::string_view::npos) {
            const std::string_view step = inside.substr(colon + 1);
            if (!all_digits(step) || number_of(step) == 0) {
                throw LinkPatternError(PatternFault::bad_step, bracket);
            }
            range.step = number_of(step);
        }
        range.count = (last - range.first) / range.step + 1;
        // "[001-120]" keeps its zeros: every number is written with as many digits.
        range.width = numbers && from.size() > 1 && from[0] == '0' ? from.size() : 0;
        pattern.ranges_.push_back(range);
        pattern.texts_.emplace_back();
        pattern.count_ = times_saturated(pattern.count_, range.count);
    }
    if (pattern.count_ > kMostPatternLinks) {
        throw LinkPatternError(PatternFault::too_many, std::string(link), pattern.count_);
    }
    return pattern;
}

std::string LinkPattern::link(std::uint64_t index) const {
    // The last range changes fastest: the index read as a number whose digits are the ranges.
    std::vector<std::uint64_t> positions(ranges_.size());
    for (std::size_t r = ranges_.size(); r-- > 0;) {
        positions[r] = index % ranges_[r].count;
        index /= ranges_[r].count;
    }
    std::string out = texts_[0];
    for (std::size_t r = 0; r < ranges_.size(); ++r) {
        const Range& range = ranges_[r];
        const std::uint64_t value = range.first + positions[r] * range.step;
        if (range.letters) {
            out += static_cast<char>(value);
        } else {
            const std::string digits = std::to_string(value);
            if (digits.size() < range.width) {
                out.append(range.width - digits.size(), '0');
            }
            out += digits;
        }
        out += texts_[r + 1];
    }
    return out;
}

std::vector<std::string> LinkPattern::links() const {
    std::vector<std::string> out;
    out.reserve(count_);
    for (std::uint64_t i = 0; i < count_; ++i) {
        out.push_back(link(i));
    }
    return out;
}

}  // namespace orvex
