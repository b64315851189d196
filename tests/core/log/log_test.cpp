/*
 * Tests the logging core. format_record turns a LogRecord into one line of local time with
 * comma-separated milliseconds, level, logger name and message, followed by a trace of any
 * attached exception. Logger passes records at info and above to the handlers registered on the
 * process-wide root. A handler that throws leaves the others working, and a RotatingFileHandler
 * written by several threads keeps each line whole. TimeZone switches TZ for one scope, record
 * builds records at the fixed kMoment, and thrown wraps any value in an exception_ptr.
 */
#include "core/log/log.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/engine/errors.hpp"
#include "core/log/log_capture.hpp"
#include "core/log/rotating_file.hpp"
#include "scoped_env.hpp"
#include "temp_dir.hpp"
#include "time_stamp.hpp"

namespace orvex {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::system_clock;
using test::ScopedEnv;

// 2026-03-04 05:06:07.089 UTC
const system_clock::time_point kMoment =
    system_clock::time_point(seconds(1772600767)) + milliseconds(89);

// TZ for one scope; the C library rereads it on the way in and on the way out.
class TimeZone {
  public:
    // tzset runs after ScopedEnv has set TZ, so the local-time conversion inside format_record
    // uses the new zone.
    explicit TimeZone(const std::string& zone) : env_("TZ", zone) { tzset(); }

  private:
    struct Reread {
        ~Reread() { tzset(); }
    } reread_;  // declared first, so destroyed after env_ has restored TZ
    ScopedEnv env_;
};

// Every record carries kMoment, so the expected strings differ only in zone, level, logger,
// message and trace.
LogRecord record(LogLevel level, std::string logger, std::string message,
                 std::exception_ptr error = nullptr) {
    return {kMoment, level, std::move(logger), std::move(message), error};
}

// Throwing the copy and capturing it with current_exception gives an exception_ptr whose object
// has type E. Non-class values work too, as thrown(42) shows.
template <class E>
std::exception_ptr thrown(const E& error) {
    try {
        throw error;
    } catch (...) {
        return std::current_exception();
    }
}

TEST(LogFormat, WritesLocalTimeLevelLoggerAndMessage) {
    struct Case {
        const char* zone;
        LogLevel level;
        std::string expected;
    };
    // POSIX TZ offsets count hours west of UTC. "XYZ-3" is three hours ahead, so 05:06 becomes
    // 08:06. "XYZ+6" is six hours behind, so the time crosses midnight back to 23:06 on the day
    // before.
    const Case cases[] = {
        {"UTC0", LogLevel::info, "2026-03-04 05:06:07,089 INFO orvexdm.engine: ready\n"},
        {"XYZ-3", LogLevel::warning, "2026-03-04 08:06:07,089 WARNING orvexdm.engine: ready\n"},
        {"XYZ+6", LogLevel::error, "2026-03-03 23:06:07,089 ERROR orvexdm.engine: ready\n"},
        {"UTC0", LogLevel::critical, "2026-03-04 05:06:07,089 CRITICAL orvexdm.engine: ready\n"},
    };
    for (const auto& c : cases) {
        TimeZone zone(c.zone);
        EXPECT_EQ(format_record(record(c.level, "orvexdm.engine", "ready")), c.expected) << c.zone;
    }
}

TEST(LogFormat, KeepsMillisecondsOfTimesBeforeTheEpoch) {
    TimeZone zone("UTC0");
    LogRecord early = record(LogLevel::info, "orvexdm", "x");
    // Truncating division would split -1 ms into 0 s and -1 ms. The expected 23:59:59,999 requires
    // flooring to -1 s with 999 ms left over.
    early.time = system_clock::time_point(milliseconds(-1));
    EXPECT_EQ(format_record(early), "1969-12-31 23:59:59,999 INFO orvexdm: x\n");
}

TEST(LogFormat, FollowsTheMessageWithTheErrorTrace) {
    TimeZone zone("UTC0");
    // std::nested_exception's constructor captures the exception being handled. Throwing Outer
    // inside the inner catch therefore stores the NetworkError, which the trace prints as a Caused
    // by line.
    struct Outer : std::runtime_error, std::nested_exception {
        Outer() : std::runtime_error("download crashed") {}
    };
    std::exception_ptr nested;
    try {
        try {
            throw NetworkError("connection reset");
        } catch (...) {
            throw Outer();
        }
    } catch (...) {
        nested = std::current_exception();
    }
    struct Case {
        std::exception_ptr error;
        std::string trace;
    };
    // The expected text spells out the full local-class name, so renaming this test or its
    // namespace changes the trace. An int has no message, so only its type name appears.
    const Case cases[] = {
        {thrown(NetworkError("connection reset")),
         "Traceback: orvex::NetworkError: connection reset\n"},
        {nested,
         "Traceback: orvex::(anonymous namespace)::LogFormat_FollowsTheMessageWithTheErrorTrace_"
         "Test::TestBody()::Outer: download crashed\n"
         "Caused by: orvex::NetworkError: connection reset\n"},
        {thrown(42), "Traceback: int\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_record(record(LogLevel::critical, "orvexdm", "uncaught", c.error)),
                  "2026-03-04 05:06:07,089 CRITICAL orvexdm: uncaught\n" + c.trace);
    }
}

TEST(Logger, PassesRecordsAtInfoAndAboveToTheRoot) {
    // The root level is still the default here, because setup_logging, which changes it, runs in a
    // test program of its own.
    ASSERT_EQ(root_level(), LogLevel::info);
    LogCapture capture;
    Logger log("orvexdm.manager");
    log.log(LogLevel::debug, "hidden");
    log.info("one");
    log.warning("two");
    log.error("three", thrown(std::runtime_error("boom")));
    log.critical("four");

    auto records = capture.records();
    // Four records arrive, not five, because the debug call falls below the info root level.
    ASSERT_EQ(records.size(), 4u);
    const std::pair<LogLevel, const char*> expected[] = {{LogLevel::info, "one"},
                                                         {LogLevel::warning, "two"},
                                                         {LogLevel::error, "three"},
                                                         {LogLevel::critical, "four"}};
    for (size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].level, expected[i].first);
        EXPECT_EQ(records[i].message, expected[i].second);
        EXPECT_EQ(records[i].logger, "orvexdm.manager");
    }
    EXPECT_EQ(format_trace(records[2].error), "Traceback: std::runtime_error: boom\n");
    // critical called without an error leaves the record's exception_ptr empty.
    EXPECT_FALSE(records[3].error);
}

TEST(Logger, AFailingHandlerDoesNotStopTheOthers) {
    struct Failing : LogHandler {
        void handle(const LogRecord&) override { throw std::runtime_error("disk gone"); }
    };
    auto failing = std::make_shared<Failing>();
    add_log_handler(failing);
    LogCapture capture;
    // The handler's exception must be contained inside the log call: the warning must not throw,
    // and the capture must still receive the record.
    EXPECT_NO_THROW(Logger("orvexdm").warning("still here"));
    // Handlers are process-wide, so the throwing one is removed before later tests run.
    remove_log_handler(failing);
    ASSERT_EQ(capture.records().size(), 1u);
    EXPECT_EQ(capture.records()[0].message, "still here");
}

// Four threads each write 250 lines of about 140 bytes, about 140,000 bytes in all. That stays
// under the 1,000,000-byte rotation limit, so every line stays in the one file that is read back.
TEST(Logger, RecordsFromManyThreadsStayWholeInTheFile) {
    test::TempDir tmp;
    auto file = std::make_shared<RotatingFileHandler>(tmp / "orvexdm.log");
    add_log_handler(file);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            Logger log("orvexdm.t" + std::to_string(t));
            for (int i = 0; i < 250; ++i) {
                log.info("record " + std::to_string(i) + " " + std::string(100, 'x'));
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    remove_log_handler(file);

    std::ifstream in(tmp / "orvexdm.log");
    int next[4] = {0, 0, 0, 0};
    int lines = 0;
    for (std::string line; std::getline(in, line); ++lines) {
        ASSERT_TRUE(test::is_time_stamp(line.substr(0, test::kStampLength))) << line;
        std::string rest = line.substr(test::kStampLength);
        ASSERT_TRUE(rest.starts_with(" INFO orvexdm.t")) << line;
        // " INFO orvexdm.t" is 15 characters, so rest[15] is the thread digit and substr(16)
        // starts at the colon.
        int t = rest[15] - '0';
        ASSERT_TRUE(t >= 0 && t < 4) << line;
        // Lines from different threads may interleave, but each thread's records must appear whole
        // and numbered 0 to 249 in order.
        EXPECT_EQ(rest.substr(16),
                  ": record " + std::to_string(next[t]++) + " " + std::string(100, 'x'))
            << "each thread's records whole and in order";
    }
    EXPECT_EQ(lines, 1000);
}

}  // namespace
}  // namespace orvex
