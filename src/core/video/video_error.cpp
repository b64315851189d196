#include "core/video/video_error.hpp"

#include <utility>
#include <vector>

namespace orvex {

VideoError::VideoError(std::string code, std::string message)
    : std::runtime_error(message.empty() ? code : message),
      code_(std::move(code)),
      message_(std::move(message)) {}

namespace {

struct Rule {
    std::vector<std::string_view> needles;
    const char* code;
};

// Tried in order: the first row with any matching substring decides. The substrings fit the
// extractor's English failure messages.
const std::vector<Rule> kRules{
    {{"drm"}, error_codes::kDrm.code},
    {{"unsupported url", "no video formats", "is not a valid url"}, error_codes::kUnsupported.code},
    {{"sign in", "private video", "members-only", "login", "age-restricted", "confirm your age",
      "premium"},
     error_codes::kPrivate.code},
    {{"not available in your country", "geo"}, error_codes::kGeo.code},
    {{"urlopen error", "timed out", "unable to download webpage", "connection"},
     error_codes::kNetwork.code},
};

// ASCII lower case matches as full Unicode lower case would: every needle is ASCII, and the
// letters that lower into ASCII (the Kelvin sign to "k", capital dotted I to "i" followed by a
// combining dot) cannot complete any needle.
std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

}  // namespace

VideoError classify_error(std::string_view message) {
    const std::string lower = ascii_lower(message);
    for (const Rule& rule : kRules) {
        for (std::string_view needle : rule.needles) {
            if (lower.find(needle) != std::string::npos) {
                return VideoError(rule.code, std::string(message));
            }
        }
    }
    return VideoError(error_codes::kOther.code, std::string(message));
}

}  // namespace orvex
