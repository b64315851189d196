#include "core/engine/checksum_file.hpp"

#include <algorithm>
#include <cctype>

#include "core/engine/engine_log.hpp"
#include "core/engine/get_once.hpp"
#include "core/engine/http_failure.hpp"
#include "core/engine/link_redaction.hpp"
#include "core/utils/file_names.hpp"

namespace orvex {
namespace {

constexpr std::size_t kDigestLength = 64;

bool is_digest(std::string_view text) {
    return text.size() == kDigestLength &&
           std::all_of(text.begin(), text.end(),
                       [](unsigned char c) { return std::isxdigit(c) != 0; });
}

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::string_view trim(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

}  // namespace

std::vector<ChecksumLink> checksum_links(std::string_view url) {
    const std::size_t scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos) {
        return {};
    }
    const std::string scheme = lower(url.substr(0, scheme_end));
    if (scheme != "http" && scheme != "https") {
        return {};
    }
    std::string_view link = url.substr(0, url.find_first_of("?#"));
    const std::size_t path_start = link.find('/', scheme_end + 3);
    if (path_start == std::string_view::npos) {
        return {};
    }
    const std::size_t last_slash = link.rfind('/');
    if (last_slash + 1 == link.size()) {
        return {};  // a folder, not a file
    }
    return {{std::string(link) + ".sha256", true},
            {std::string(link.substr(0, last_slash + 1)) + "SHA256SUMS", false}};
}

std::optional<std::string> digest_in_listing(std::string_view listing, std::string_view name,
                                             bool bare_allowed) {
    std::optional<std::string> bare;
    bool names_a_file = false;
    while (!listing.empty()) {
        const std::size_t end = listing.find('\n');
        const std::string_view line = trim(listing.substr(0, end));
        listing = end == std::string_view::npos ? std::string_view() : listing.substr(end + 1);
        if (line.size() < kDigestLength || !is_digest(line.substr(0, kDigestLength))) {
            continue;
        }
        const std::string_view hash = line.substr(0, kDigestLength);
        std::string_view rest = line.substr(kDigestLength);
        if (rest.empty()) {
            bare = bare.value_or(lower(hash));
            continue;
        }
        // sha256sum's separator: a blank, then a blank (text) or '*' (binary) before the name.
        if (rest.size() < 3 || rest[0] != ' ' || (rest[1] != ' ' && rest[1] != '*')) {
            continue;
        }
        rest.remove_prefix(2);
        names_a_file = true;
        if (rest.starts_with("./")) {
            rest.remove_prefix(2);
        }
        if (rest == name) {
            return lower(hash);
        }
    }
    if (bare_allowed && !names_a_file) {
        return bare;
    }
    return std::nullopt;
}

std::optional<FoundDigest> find_published_sha256(const std::string& url, const Headers& headers,
                                                 const std::string& proxy,
                                                 const std::atomic<bool>& cancelled) {
    const std::string name = filename_from_url(url);
    for (const ChecksumLink& link : checksum_links(url)) {
        if (cancelled.load()) {
            return std::nullopt;
        }
        OnceOptions options;
        options.max_body = kChecksumFileMaxBody;
        options.headers = headers;
        options.proxy = proxy;
        const std::string shown = redact_link(link.url);
        try {
            const OnceResponse response = get_once(link.url, options);
            if (auto digest = digest_in_listing(response.body, name, link.bare_allowed)) {
                engine_log().info("SHA-256 of " + name + " found in " + shown);
                return FoundDigest{std::move(*digest), link.url};
            }
            engine_log().info("no SHA-256 line for " + name + " in " + shown);
        } catch (const HttpFailure& failure) {
            engine_log().info("no checksum file at " + shown + ": " + failure.text());
        }
    }
    return std::nullopt;
}

}  // namespace orvex
