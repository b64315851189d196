#include <gtest/gtest.h>

#include <limits>
#include <set>

#include "cli/get_options.hpp"
#include "cli/progress_line.hpp"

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
    for (const char* code : {"link", "range", "space", "integrity", "finalize", "network"}) {
        const int status = exit_status_for(code);
        EXPECT_TRUE(seen.insert(status).second) << code;
        EXPECT_NE(exit_status_help().find(std::to_string(status) + "    " + code + ":"),
                  std::string::npos)
            << code;
    }
    EXPECT_EQ(exit_status_for("error"), kExitOther);
    EXPECT_EQ(exit_status_for("drm"), kExitOther);
}

TEST(ProgressLine, ShowsPercentBytesSpeedEtaAndConnections) {
    EXPECT_EQ(progress_line(1572864, 3145728, 524288.0, 3.0, 8),
              " 50.0%  1.5 MB / 3.0 MB  512.0 KB/s  ETA 00:03  8 conn");
    EXPECT_EQ(progress_line(1024, std::nullopt, 0.0, std::nullopt, 1),
              "1.0 KB  0 B/s  ETA --  1 conn");
}

}  // namespace
}  // namespace orvex::cli
