#include "core/engine/link_origin.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <tuple>

#include "core/engine/curl_handles.hpp"

namespace orvex {
namespace {

struct UrlFree {
    void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
struct TextFree {
    void operator()(char* text) const { curl_free(text); }
};

std::optional<std::string> part_of(CURLU* handle, CURLUPart part, unsigned flags) {
    char* raw = nullptr;
    if (curl_url_get(handle, part, &raw, flags) != CURLUE_OK || raw == nullptr) {
        return std::nullopt;
    }
    const std::unique_ptr<char, TextFree> owned(raw);
    return std::string(raw);
}

using Origin = std::tuple<std::string, std::string, std::string>;

std::optional<Origin> origin_of(std::string_view url) {
    detail::ensure_curl_global();
    const std::unique_ptr<CURLU, UrlFree> handle(curl_url());
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, std::string(url).c_str(),
                                CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        return std::nullopt;
    }
    auto scheme = part_of(handle.get(), CURLUPART_SCHEME, 0);
    auto host = part_of(handle.get(), CURLUPART_HOST, 0);
    auto port = part_of(handle.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (!scheme || !host) {
        return std::nullopt;
    }
    auto lower = [](std::string text) {
        std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
            return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        });
        return text;
    };
    return Origin{lower(*scheme), lower(*host), port.value_or("")};
}

}  // namespace

bool same_origin(std::string_view a, std::string_view b) {
    const std::optional<Origin> first = origin_of(a);
    return first && first == origin_of(b);
}

}  // namespace orvex
