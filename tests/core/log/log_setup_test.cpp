// setup_logging attaches to the process-wide root, so it has a test program of its own.
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "log/log.hpp"
#include "test_env.hpp"

namespace fs = std::filesystem;

namespace orvex {
namespace {

TEST(SetupLogging, WritesInfoAndAboveToTheLogFileOnce) {
    test::TempFolder tmp;
    test::ScopedEnv data("ORVEXDM_DATA", (tmp / "data").string());
    fs::path file = tmp / "data" / "logs" / "orvexdm.log";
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
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::regex layout(
        R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2},\d{3} INFO orvexdm: started\n)"
        R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2},\d{3} CRITICAL orvexdm: uncaught\n)"
        R"(Traceback: std::logic_error: bad state\n)");
    EXPECT_TRUE(std::regex_match(text, layout)) << text;
}

}  // namespace
}  // namespace orvex
