#include <gtest/gtest.h>

#include <limits>
#include <set>

#include "cli/get_options.hpp"
#include "cli/progress_line.hpp"
#include "core/utils/error_codes.hpp"

namespace orvex::cli {
namespace {

TEST(ParseRate, BinarySuffixes) {
    EXPECT_EQ(parse_rate("0"), 0);
    EXPECT_EQ(parse_rate("500"), 500);
    EXPECT_EQ(parse_rate("64K"), 65536);
    EXPECT_EQ(parse_rate("64k"), 65536);
    EXPECT_EQ(parse_rate("1.5M"), 1572864);
    EXPECT_EQ(parse_rate("2G"), 2147483648);
    EXPECT_FALSE(parse_rate(""));
    EXPECT_FALSE(parse_rate("K"));
    EXPECT_FALSE(parse_rate("-5K"));
    EXPECT_FALSE(parse_rate("5KB"));
    EXPECT_FALSE(parse_rate("1e3"));
    EXPECT_FALSE(parse_rate("1.2.3"));
    // Above 0 but below 1 byte per second would silently mean "no limit".
    EXPECT_FALSE(parse_rate("0.5"));
    EXPECT_EQ(parse_rate("0.0"), 0);
    EXPECT_EQ(parse_rate("1"), 1);
}

TEST(ParseHeader, SplitsAtTheFirstColon) {
    EXPECT_EQ(parse_header("Referer: http://a/b:c"),
              (std::pair<std::string, std::string>{"Referer", "http://a/b:c"}));
    EXPECT_EQ(parse_header("X-Empty:"), (std::pair<std::string, std::string>{"X-Empty", ""}));
    EXPECT_FALSE(parse_header("no colon"));
    EXPECT_FALSE(parse_header(": value"));
    // Anything that could add a header or a request of its own.
    EXPECT_FALSE(parse_header("X-A: 1\r\nX-B: 2"));
    EXPECT_FALSE(parse_header("X-A: 1\nGET / HTTP/1.1"));
    EXPECT_FALSE(parse_header(std::string("X-A: a\0b", 9)));
    EXPECT_FALSE(parse_header("Bad Name: v"));
    EXPECT_FALSE(parse_header("Bad(name): v"));
    EXPECT_FALSE(parse_header("X\r\nY: v"));
    EXPECT_EQ(parse_header("X-Token_1.a~!: v"),
              (std::pair<std::string, std::string>{"X-Token_1.a~!", "v"}));
}

TEST(Delay, FiniteAndNotNegative) {
    EXPECT_TRUE(is_delay(0.0));
    EXPECT_TRUE(is_delay(2.5));
    EXPECT_FALSE(is_delay(-0.1));
    EXPECT_FALSE(is_delay(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_FALSE(is_delay(std::numeric_limits<double>::infinity()));
}

TEST(MibToBytes, RefusesWhatDoesNotFit) {
    EXPECT_EQ(mib_to_bytes(0), 0);
    EXPECT_EQ(mib_to_bytes(500), 524288000);
    EXPECT_EQ(mib_to_bytes(8796093022207), 9223372036853727232);
    EXPECT_FALSE(mib_to_bytes(8796093022208));
    EXPECT_FALSE(mib_to_bytes(-1));
}

TEST(Sha256Hex, SixtyFourHexDigits) {
    EXPECT_TRUE(is_sha256_hex(std::string(64, 'a')));
    EXPECT_TRUE(is_sha256_hex(std::string(64, 'F')));
    EXPECT_FALSE(is_sha256_hex(std::string(63, 'a')));
    EXPECT_FALSE(is_sha256_hex(std::string(64, 'g')));
}

TEST(ExitStatus, DistinctPerCodeAndListedInHelp) {
    std::set<int> seen{kExitOk, kExitOther, kExitUsage};
    std::set<std::string_view> codes;
    for (const ErrorCode* row : error_codes::kAll) {
        EXPECT_TRUE(codes.insert(row->code).second) << row->code;
        const int status = exit_status_for(row->code);
        if (!row->exit_status) {
            EXPECT_EQ(status, kExitOther) << row->code;
            continue;
        }
        EXPECT_EQ(status, *row->exit_status) << row->code;
        EXPECT_TRUE(seen.insert(status).second) << row->code;
        EXPECT_NE(exit_status_help().find(std::to_string(status) + "    " + row->code + ": " +
                                          std::string(row->meaning) + "\n"),
                  std::string::npos)
            << row->code;
    }
    EXPECT_EQ(exit_status_for("made_up"), kExitOther);
}

// Scripts branch on these numbers.
TEST(ExitStatus, TheNumbersScriptsRelyOn) {
    const struct {
        std::string_view code;
        int status;
    } cases[] = {{"link", 3},        {"range", 4},   {"space", 5}, {"integrity", 6},
                 {"finalize", 7},    {"network", 8}, {"error", 1}, {"drm", 1},
                 {"unsupported", 1}, {"private", 1}, {"geo", 1},   {"other", 1}};
    for (const auto& c : cases) {
        EXPECT_EQ(exit_status_for(c.code), c.status) << c.code;
    }
}

// --help's wording is read by people and scripts alike; it is kept word for word.
TEST(ExitStatus, HelpListsEveryStatusInOrder) {
    EXPECT_EQ(
        exit_status_help(),
        "Exit status:\n"
        "  0    the file is complete at its destination\n"
        "  1    error: any other failure\n"
        "  2    invalid command line\n"
        "  3    link: the link is dead, forbidden or needs a login (HTTP 401/403/404/410)\n"
        "  4    range: the server stopped honouring byte ranges\n"
        "  5    space: not enough free disk space\n"
        "  6    integrity: size or SHA-256 check failed\n"
        "  7    finalize: the finished file could not be moved into place\n"
        "  8    network: network failure after all retries\n"
        "  128+N  paused by signal N (130 SIGINT, 129 SIGHUP, 141 SIGPIPE, 143 SIGTERM): the\n"
        "       same command resumes; a second signal ends the program at once\n"
        "On failure the last line on stderr is \"code:detail\".");
}

TEST(ProgressLine, ShowsPercentBytesSpeedEtaAndConnections) {
    EXPECT_EQ(progress_line(1572864, 3145728, 524288.0, 3.0, 8),
              " 50.0%  1.5 MB / 3.0 MB  512.0 KB/s  ETA 00:03  8 conn");
    EXPECT_EQ(progress_line(1024, std::nullopt, 0.0, std::nullopt, 1),
              "1.0 KB  0 B/s  ETA --  1 conn");
}

}  // namespace
}  // namespace orvex::cli
