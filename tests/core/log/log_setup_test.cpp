// setup_logging attaches to the process-wide root, so it has a test program of its own.
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/log/log.hpp"
#include "scoped_env.hpp"
#include "temp_dir.hpp"
#include "time_stamp.hpp"

namespace fs = std::filesystem;

namespace orvex {
namespace {

// The debug level set first shows that setup_logging resets the root to info. The second call must
// not attach another file handler, or every line would be written twice.
TEST(SetupLogging, WritesInfoAndAboveToTheLogFileOnce) {
    test::TempDir tmp;
    test::ScopedEnv data("ORVEXDM_DATA", (tmp / "data").string());
    fs::path file = tmp / "data" / "logs" / "orvexdm.log";
    // The data folder is absent beforehand, so setup_logging must create data/logs itself before
    // it can write the file.
    ASSERT_FALSE(fs::exists(tmp / "data"));

    set_root_level(LogLevel::debug);
    setup_logging();
    setup_logging();
    EXPECT_EQ(root_level(), LogLevel::info);
    Logger log("orvexdm");
    log.log(LogLevel::debug, "not written");
    log.info("started");
    log.critical("uncaught", std::make_exception_ptr(std::logic_error("bad state")));

    std::ifstream in(file, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    // The count is three because the debug record is filtered out and the critical record's error
    // adds one trace line. That trace line has no time stamp, which is why only the first two
    // lines are checked for one.
    ASSERT_EQ(lines.size(), 3u);
    for (const auto& line : {lines[0], lines[1]}) {
        EXPECT_TRUE(test::is_time_stamp(line.substr(0, test::kStampLength))) << line;
    }
    EXPECT_EQ(lines[0].substr(test::kStampLength), " INFO orvexdm: started");
    EXPECT_EQ(lines[1].substr(test::kStampLength), " CRITICAL orvexdm: uncaught");
    EXPECT_EQ(lines[2], "Traceback: std::logic_error: bad state");
}

}  // namespace
}  // namespace orvex
