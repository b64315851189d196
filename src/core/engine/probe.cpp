#include "engine/probe.hpp"

#include <charconv>

#include "engine/errors.hpp"
#include "engine/http_client.hpp"
#include "utils/file_names.hpp"

namespace orvex {

namespace {

// The number `text` spells with decimal digits only; nullopt for anything else (a sign, a
// blank, "*", an empty text or a number too large).
std::optional<std::int64_t> digits_only(std::string_view text) {
    if (text.empty())
        return std::nullopt;
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.front() == '-')
        return std::nullopt;
    return value;
}

std::string_view trim_blanks(std::string_view s) {
    constexpr std::string_view blanks = " \t\r\n\f\v";
    auto first = s.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

// The total after the last "/" of a Content-Range value, when it is all digits.
std::optional<std::int64_t> content_range_total(const std::string& value) {
    auto slash = value.rfind('/');
    if (slash == std::string::npos)
        return std::nullopt;
    return digits_only(trim_blanks(std::string_view(value).substr(slash + 1)));
}

}  // namespace

asio::awaitable<FileInfo> probe(HttpClient& client, std::string url, Headers headers) {
    set_header(headers, "Range", "bytes=0-0");
    remove_header(headers, "If-Range");  // a caller's validator could turn the answer into a 200
    std::unique_ptr<HttpResponse> response;
    try {
        response = co_await client.get(url, std::move(headers));
    } catch (const HttpFailure& failure) {
        throw NetworkError(failure.text());
    }
    const int status = response->status();
    if (status == 401 || status == 403 || status == 404 || status == 410)
        throw LinkError("HTTP " + std::to_string(status));
    if (status >= 400 && status != 416)
        throw NetworkError("HTTP " + std::to_string(status));

    FileInfo info;
    info.url = url;
    info.final_url = response->final_url();
    if (status == 206) {
        info.size = content_range_total(response->header("Content-Range").value_or(""));
        info.ranges = info.size.has_value();
    } else if (status == 416) {
        // "bytes */0" (or none) is an empty file. A known total above 0 means the file is not
        // empty and the server merely refused this range: keep its size, without ranges.
        auto total = content_range_total(response->header("Content-Range").value_or(""));
        info.size = total && *total > 0 ? *total : 0;
    } else if (auto length = response->header("Content-Length")) {
        info.size = digits_only(*length);
    }

    auto name = filename_from_content_disposition(response->header("Content-Disposition"));
    if (!name || name->empty())
        name = filename_from_url(info.final_url);
    info.filename = sanitize_filename(name);
    info.etag = response->header("ETag");
    info.last_modified = response->header("Last-Modified");
    info.content_type = response->header("Content-Type");
    co_return info;
}

}  // namespace orvex
