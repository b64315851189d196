#pragma once
// The probe: asks the server, before anything is written, how large the file is, whether byte
// ranges are honoured and what the file is called.
#include <asio/awaitable.hpp>
#include <string>

#include "core/engine/errors.hpp"
#include "core/engine/file_info.hpp"
#include "core/engine/http_headers.hpp"
#include "core/engine/sign_in.hpp"

namespace orvex {

class HttpClient;

// The probe's NetworkError when asking again soon may help: the server was busy (429, 500, 502,
// 503, 504, as for a piece) or the connection failed. A certificate that is not trusted, a scheme
// the client does not speak and the other statuses fail as a plain NetworkError.
class TransientProbeError : public NetworkError {
  public:
    using NetworkError::NetworkError;
};

// A one-byte ranged GET whose body is never read. Fails with LinkError for 401/403/404/410,
// NetworkError for every other status of 400 or above but 416 and for every client failure
// (TransientProbeError for those worth another try).
// A 416 means an empty file, unless its Content-Range names a total above 0: then that total is
// the size and ranges are off. `sign_in` answers a 401 (a refused one is still the LinkError).
asio::awaitable<FileInfo> probe(HttpClient& client, std::string url, Headers headers,
                                SignIn sign_in);
inline asio::awaitable<FileInfo> probe(HttpClient& client, std::string url, Headers headers = {}) {
    SignIn none;
    return probe(client, std::move(url), std::move(headers), std::move(none));
}

}  // namespace orvex
