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

class RedactInTextTable : public testing::TestWithParam<RedactCase> {};

TEST_P(RedactInTextTable, RedactsEveryLinkAndKeepsTheRest) {
    EXPECT_EQ(redact_links_in(GetParam().url), GetParam().logged);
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

INSTANTIATE_TEST_SUITE_P(
    LinksInText, RedactInTextTable,
    testing::Values(RedactCase{"no link here", "no link here"},
                    RedactCase{"failed on https://u:p@h/a?t=1 at once",
                               "failed on https://\u2026@h/a?\u2026 at once"},
                    RedactCase{"'http://h/x?sig=2' and \"ftp://h/y?k\"",
                               "'http://h/x?\u2026' and \"ftp://h/y?\u2026\""},
                    RedactCase{"<socks5h://user:pw@proxy:1080>", "<socks5h://\u2026@proxy:1080>"},
                    RedactCase{"1https://h/?a\nnext", "1https://h/?\u2026\nnext"},
                    RedactCase{"ends with https://h/p?q", "ends with https://h/p?\u2026"},
                    // "://" with no scheme before it is no link.
                    RedactCase{"odd ://h/?q and :// alone", "odd ://h/?q and :// alone"}));

}  // namespace
}  // namespace orvex
