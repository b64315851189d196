#include "core/engine/link_redaction.hpp"

#include <gtest/gtest.h>

namespace orvex {
namespace {

struct RedactCase {
    const char* url;
    const char* logged;
};

class RedactTable : public testing::TestWithParam<RedactCase> {};

TEST_P(RedactTable, HidesUserInformationAndQuery) {
    EXPECT_EQ(redact_link(GetParam().url), GetParam().logged);
}

INSTANTIATE_TEST_SUITE_P(
    Links, RedactTable,
    testing::Values(RedactCase{"http://127.0.0.1:8080/a/b.iso", "http://127.0.0.1:8080/a/b.iso"},
                    RedactCase{"https://user:secret@host/f.zip", "https://\u2026@host/f.zip"},
                    RedactCase{"https://user@host:443", "https://\u2026@host:443"},
                    RedactCase{"https://host/f.zip?token=abc&sig=x", "https://host/f.zip?\u2026"},
                    RedactCase{"https://u:p@host/f?t=1#part", "https://\u2026@host/f?\u2026#part"},
                    RedactCase{"https://host/f#frag?not-a-query",
                               "https://host/f#frag?not-a-query"},
                    RedactCase{"https://host?k=v", "https://host?\u2026"},
                    // An "@" after the host belongs to the path: nothing to hide there.
                    RedactCase{"https://host/a@b", "https://host/a@b"}, RedactCase{"", ""}));

}  // namespace
}  // namespace orvex
