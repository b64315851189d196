// Which curl results are transport failures (retried by downloads) and which are not.
#include <gtest/gtest.h>

#include "core/engine/curl_failure.hpp"

namespace orvex {
namespace {

// One row pairs a curl result code and a connect code with the expected kind and transport flag.
struct KindCase {
    CURLcode code;
    long connect_code;
    HttpFailureKind kind;
    bool transport;
};

class FailureKindTest : public ::testing::TestWithParam<KindCase> {};

// Checks two things for each row: the kind failure_kind maps the codes to, and whether
// is_transport puts that kind among the retried failures.
TEST_P(FailureKindTest, Maps) {
    const KindCase& c = GetParam();
    EXPECT_EQ(detail::failure_kind(c.code, c.connect_code), c.kind) << c.code;
    EXPECT_EQ(is_transport(c.kind), c.transport) << kind_name(c.kind);
}

using K = HttpFailureKind;
// Every row that maps to connect, timeout, read, write, protocol, proxy or tls is a transport
// failure, while the redirect, decoding, invalid-request and other rows are not.
INSTANTIATE_TEST_SUITE_P(
    Codes, FailureKindTest,
    ::testing::Values(KindCase{CURLE_COULDNT_CONNECT, 0, K::connect, true},
                      KindCase{CURLE_COULDNT_RESOLVE_HOST, 0, K::connect, true},
                      KindCase{CURLE_OPERATION_TIMEDOUT, 0, K::timeout, true},
                      KindCase{CURLE_PARTIAL_FILE, 0, K::read, true},
                      KindCase{CURLE_RECV_ERROR, 0, K::read, true},
                      KindCase{CURLE_SEND_ERROR, 0, K::write, true},
                      KindCase{CURLE_GOT_NOTHING, 0, K::protocol, true},
                      KindCase{CURLE_WEIRD_SERVER_REPLY, 0, K::protocol, true},
                      KindCase{CURLE_UNSUPPORTED_PROTOCOL, 0, K::unsupported_protocol, true},
                      KindCase{CURLE_PROXY, 0, K::proxy, true},
                      KindCase{CURLE_COULDNT_RESOLVE_PROXY, 0, K::proxy, true},
                      // A proxy that refuses CONNECT shows as a receive error with its status.
                      KindCase{CURLE_RECV_ERROR, 403, K::proxy, true},
                      KindCase{CURLE_SSL_CONNECT_ERROR, 0, K::tls, true},
                      KindCase{CURLE_PEER_FAILED_VERIFICATION, 0, K::tls, true},
                      KindCase{CURLE_TOO_MANY_REDIRECTS, 0, K::too_many_redirects, false},
                      KindCase{CURLE_BAD_CONTENT_ENCODING, 0, K::decoding, false},
                      KindCase{CURLE_URL_MALFORMAT, 0, K::invalid_request, false},
                      KindCase{CURLE_OUT_OF_MEMORY, 0, K::other, false}));

TEST(HttpFailure, TextFallsBackToTheKindName) {
    // An empty message falls back to the kind name; a non-empty one is used as it is.
    EXPECT_EQ(HttpFailure(K::read_timeout, "").text(), "ReadTimeout");
    EXPECT_EQ(HttpFailure(K::read_timeout, "slow").text(), "slow");
    // pool_timeout counts as transport even though curl never produces it.
    EXPECT_TRUE(HttpFailure(K::pool_timeout, "").is_transport());
}

TEST(HttpFailure, CurlTextIsKeptWhenCurlWroteOne) {
    // The text curl wrote is passed through unchanged as what().
    EXPECT_STREQ(detail::curl_failure(CURLE_COULDNT_CONNECT, 0, "Failed to connect to x").what(),
                 "Failed to connect to x");
    // When curl wrote no text, what() is still not empty.
    EXPECT_STRNE(detail::curl_failure(CURLE_COULDNT_CONNECT, 0, "").what(), "");
}

}  // namespace
}  // namespace orvex
