#pragma once
// Owning handles for libcurl's C objects, and the headers list in curl's form.
#include <curl/curl.h>

#include <memory>
#include <string>

#include "core/engine/http_headers.hpp"

namespace orvex::detail {

struct EasyDeleter {
    void operator()(CURL* easy) const noexcept { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
    void operator()(CURLM* multi) const noexcept { curl_multi_cleanup(multi); }
};
struct ShareDeleter {
    void operator()(CURLSH* share) const noexcept { curl_share_cleanup(share); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};

using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;
using ShareHandle = std::unique_ptr<CURLSH, ShareDeleter>;
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;

// curl_global_init, once per process, before the first handle.
void ensure_curl_global();

// Fails with HttpFailure "InvalidRequest" when a name or value holds CR, LF or NUL (a second
// header smuggled into the request) or a name is empty or holds ':' or blanks. Only the
// offending header's name is named in the message: values may be secrets (cookies).
void check_headers(const Headers& headers);

// The headers in curl's form; an empty value is sent as an empty header.
HeaderList make_header_list(const Headers& headers);

// Sends `easy` through `proxy`, the proxy setting's form ("http://host:port", "socks5://..."). An
// empty proxy turns off the environment's proxies too: the setting decides.
void use_proxy(CURL* easy, const std::string& proxy);

}  // namespace orvex::detail
