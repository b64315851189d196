#include "core/engine/link_redaction.hpp"

namespace orvex {

namespace {

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";  // U+2026

bool is_scheme_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '-' || c == '.';
}

bool is_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool ends_link(char c) {
    return static_cast<unsigned char>(c) <= ' ' || c == '"' || c == '\'' || c == '<' || c == '>';
}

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

std::string redact_links_in(std::string_view text) {
    std::string out;
    std::size_t copied = 0;
    for (std::size_t mark = text.find("://"); mark != std::string_view::npos;
         mark = text.find("://", mark + 3)) {
        std::size_t start = mark;
        while (start > copied && is_scheme_char(text[start - 1])) {
            --start;
        }
        // A scheme starts with a letter: skip digits and signs that only lead up to it.
        while (start < mark && !is_letter(text[start])) {
            ++start;
        }
        if (start == mark) {
            continue;
        }
        std::size_t end = mark + 3;
        while (end < text.size() && !ends_link(text[end])) {
            ++end;
        }
        out.append(text.substr(copied, start - copied));
        out.append(redact_link(text.substr(start, end - start)));
        copied = end;
        mark = end - 3;  // the next search starts after this link
    }
    out.append(text.substr(copied));
    return out;
}

}  // namespace orvex
