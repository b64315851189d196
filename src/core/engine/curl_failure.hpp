#pragma once
// The one place where libcurl's result codes become HttpFailure kinds.
#include <curl/curl.h>

#include "core/engine/http_failure.hpp"

namespace orvex::detail {

// `proxy_connect_code` is CURLINFO_HTTP_CONNECTCODE: a proxy that answered CONNECT with an error
// makes curl report a plain receive error.
HttpFailureKind failure_kind(CURLcode code, long proxy_connect_code = 0) noexcept;

// The failure for a finished transfer: curl's detailed text when it wrote one, else its generic
// text for the code.
HttpFailure curl_failure(CURLcode code, long proxy_connect_code, const char* error_buffer);

}  // namespace orvex::detail
