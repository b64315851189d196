#include "core/engine/probe.hpp"

#include "core/engine/errors.hpp"
#include "core/engine/http_client.hpp"
#include "core/engine/http_status.hpp"
#include "core/engine/range_headers.hpp"
#include "core/utils/file_names.hpp"

namespace orvex {

asio::awaitable<FileInfo> probe(HttpClient& client, std::string url, Headers headers,
                                SignIn sign_in) {
    set_header(headers, "Range", "bytes=0-0");
    remove_header(headers, "If-Range");  // a caller's validator could turn the answer into a 200
    std::unique_ptr<HttpResponse> response;
    try {
        response = co_await client.get(url, std::move(headers), std::move(sign_in));
    } catch (const HttpFailure& failure) {
        if (failure.is_transport() && failure.kind() != HttpFailureKind::tls &&
            failure.kind() != HttpFailureKind::unsupported_protocol) {
            throw TransientProbeError(failure.text());
        }
        throw NetworkError(failure.text());
    }
    const int status = response->status();
    if (is_link_status(status)) {
        throw LinkError(http_status_text(status));
    }
    if (is_busy_status(status)) {
        throw TransientProbeError(http_status_text(status));
    }
    if (status >= 400 && status != 416) {
        throw NetworkError(http_status_text(status));
    }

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
        info.size = content_length_value(*length);
    }

    auto name = filename_from_content_disposition(response->header("Content-Disposition"));
    if (!name || name->empty()) {
        name = filename_from_url(info.final_url);
    }
    info.filename = sanitize_filename(name);
    info.etag = response->header("ETag");
    info.last_modified = response->header("Last-Modified");
    info.content_type = response->header("Content-Type");
    co_return info;
}

}  // namespace orvex
