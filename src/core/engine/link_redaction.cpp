#include "core/engine/link_redaction.hpp"

namespace orvex {

namespace {
constexpr std::string_view kEllipsis = "\xE2\x80\xA6";  // U+2026
}  // namespace

std::string redact_link(std::string_view url) {
    std::string out;
    std::size_t authority = 0;
    if (const auto scheme_end = url.find("://");
        scheme_end != std::string_view::npos && url.find_first_of("/?#") > scheme_end) {
        authority = scheme_end + 3;
    }
    const std::size_t authority_end = std::min(url.find_first_of("/?#", authority), url.size());
    out.append(url.substr(0, authority));
    std::string_view host = url.substr(authority, authority_end - authority);
    if (authority != 0) {
        if (const auto at = host.rfind('@'); at != std::string_view::npos) {
            out.append(kEllipsis);
            host.remove_prefix(at);
        }
    }
    out.append(host);
    std::string_view rest = url.substr(authority_end);
    const auto query = rest.find('?');
    const auto fragment = rest.find('#');
    if (query == std::string_view::npos ||
        (fragment != std::string_view::npos && fragment < query)) {
        out.append(rest);
        return out;
    }
    out.append(rest.substr(0, query + 1));
    out.append(kEllipsis);
    if (fragment != std::string_view::npos) {
        out.append(rest.substr(fragment));
    }
    return out;
}

}  // namespace orvex
