#include <algorithm>
#include <string>
#include <vector>

#include "app/updater/updater.hpp"
#include "core/engine/get_once.hpp"
#include "core/utils/utf8.hpp"

namespace orvex::updater {

namespace {

// The numbers of a version text as decimal strings without leading zeros, so that numbers of
// any length compare exactly.
std::vector<std::string> ver(std::string_view text) {
    std::u32string chars = utf8_decode(text);
    std::size_t begin = 0;
    std::size_t end = chars.size();
    while (begin < end && is_unicode_space(chars[begin])) {
        ++begin;
    }
    while (end > begin && is_unicode_space(chars[end - 1])) {
        --end;
    }
    while (begin < end && chars[begin] == U'v') {
        ++begin;
    }
    const std::string trimmed = utf8_encode(std::u32string_view(chars).substr(begin, end - begin));
    std::vector<std::string> numbers;
    std::size_t start = 0;
    while (start <= trimmed.size()) {
        std::size_t dot = trimmed.find('.', start);
        if (dot == std::string::npos) {
            dot = trimmed.size();
        }
        std::string_view part(trimmed.data() + start, dot - start);
        if (!part.empty() &&
            std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            const std::size_t nonzero = std::min(part.find_first_not_of('0'), part.size() - 1);
            numbers.emplace_back(part.substr(nonzero));
        }
        start = dot + 1;
    }
    return numbers;
}

int compare_numbers(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) {
        return a.size() < b.size() ? -1 : 1;
    }
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

std::string text_field(const nlohmann::json& feed, const char* key) {
    const auto found = feed.find(key);
    return found != feed.end() && found->is_string() ? found->get<std::string>() : std::string();
}

}  // namespace

void require_safe_installer(const UpdateInfo& info) {
    if (!info.url.starts_with("https://") || utf8_decode(info.sha256).size() != 64) {
        throw UpdateError("update info is missing a https url or sha256");
    }
}

int compare_versions(std::string_view a, std::string_view b) {
    const std::vector<std::string> left = ver(a);
    const std::vector<std::string> right = ver(b);
    for (std::size_t i = 0; i < left.size() && i < right.size(); ++i) {
        if (const int order = compare_numbers(left[i], right[i]); order != 0) {
            return order;
        }
    }
    if (left.size() == right.size()) {
        return 0;
    }
    return left.size() < right.size() ? -1 : 1;
}

std::optional<UpdateInfo> check(const std::string& url, const std::string& ca_file) {
    OnceOptions options;
    options.ca_file = ca_file;
    options.https_only = true;
    const nlohmann::json feed = get_once(url, options).json();
    if (!feed.is_object() || !feed.contains("version") || !feed["version"].is_string()) {
        throw UpdateError("update info is missing a version");
    }
    UpdateInfo info{feed["version"].get<std::string>(), text_field(feed, "url"),
                    text_field(feed, "sha256")};
    if (compare_versions(info.version, program::kVersion) <= 0) {
        return std::nullopt;
    }
    require_safe_installer(info);
    return info;
}

}  // namespace orvex::updater
