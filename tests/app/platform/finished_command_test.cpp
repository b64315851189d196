// The command run for each finished file: an argument vector without a shell, whatever the file
// is called; the time limit; its end in the log.
#include "app/platform/finished_command.hpp"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "core/log/log_capture.hpp"
#include "qt_app.hpp"
#include "temp_dir.hpp"

namespace orvex::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class FinishedCommandTest : public ::testing::Test {
  protected:
    void SetUp() override { test::qt_app(); }

    // A program that writes each of its arguments, ended by a NUL, to `args_file` and exits with
    // status 3.
    fs::path recorder() {
        const fs::path program = dir / "record args";
        test::write_text(program.string(), "#!/bin/sh\n: > '" + args_file.string() +
                                               "'\nfor a in \"$@\"; do printf '%s\\0' \"$a\" >> '" +
                                               args_file.string() + "'; done\nexit 3\n");
        ::chmod(program.c_str(), 0755);
        return program;
    }

    std::vector<std::string> recorded() const {
        const std::string text = test::read_text(args_file);
        std::vector<std::string> args;
        std::size_t start = 0;
        for (std::size_t end = text.find('\0'); end != std::string::npos;
             start = end + 1, end = text.find('\0', start)) {
            args.push_back(text.substr(start, end - start));
        }
        return args;
    }

    bool logged(const std::string& part) const {
        for (const LogRecord& record : logs.records()) {
            if (record.message.find(part) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    LogCapture logs;
    test::TempDir dir;
    fs::path args_file = dir / "args";
};

TEST_F(FinishedCommandTest, AHostileFileNameReachesTheProgramAsOneArgument) {
    const fs::path file =
        dir / "-rf a  b 'c' \"d\" $(touch pwned) `touch pwned2`; touch pwned3 & | * {file}.iso";
    const std::string path = file.string();
    struct Case {
        QString arguments;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases{
        {QStringLiteral("{file}"), {path}},
        {QString(), {path}},  // no placeholder: the file goes last
        {QStringLiteral("--scan \"{file}\" --quiet"), {"--scan", path, "--quiet"}},
        {QStringLiteral("--input={file} \"two words\""), {"--input=" + path, "two words"}},
    };
    const fs::path program = recorder();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.toStdString());
        FinishedCommand command;
        QSignalSpy ended(&command, &FinishedCommand::ended);
        command.run(QString::fromStdString(program.string()), c.arguments, file);
        ASSERT_TRUE(test::pump_until([&] { return ended.count() == 1; }));
        EXPECT_EQ(ended[0][0].toInt(), 3);
        EXPECT_EQ(recorded(), c.expected);
    }
    for (const char* planted : {"pwned", "pwned2", "pwned3"}) {
        EXPECT_FALSE(fs::exists(dir / planted)) << planted;
        EXPECT_FALSE(fs::exists(fs::current_path() / planted)) << planted;
    }
    EXPECT_TRUE(logged("ended with exit code 3"));
}

TEST_F(FinishedCommandTest, AProgramOverItsTimeLimitIsKilledAndLogged) {
    const fs::path program = dir / "slow";
    test::write_text(program.string(), "#!/bin/sh\nexec sleep 60\n");
    ::chmod(program.c_str(), 0755);
    FinishedCommand command(200ms);
    QSignalSpy ended(&command, &FinishedCommand::ended);
    command.run(QString::fromStdString(program.string()), QString(), dir / "a.iso");
    ASSERT_TRUE(test::pump_until([&] { return ended.count() == 1; }));
    EXPECT_EQ(ended[0][0].toInt(), -1);
    EXPECT_TRUE(logged("killed after its time limit"));
}

TEST_F(FinishedCommandTest, AMissingProgramIsLoggedAndNoProgramRunsNothing) {
    FinishedCommand command;
    QSignalSpy ended(&command, &FinishedCommand::ended);
    command.run(QString::fromStdString((dir / "no such program").string()), QString(),
                dir / "a.iso");
    ASSERT_TRUE(test::pump_until([&] { return ended.count() == 1; }));
    EXPECT_EQ(ended[0][0].toInt(), -1);
    EXPECT_TRUE(logged("could not start"));

    command.run(QStringLiteral("  "), QStringLiteral("{file}"), dir / "a.iso");
    test::pump_for(100ms);
    EXPECT_EQ(ended.count(), 1);
}

}  // namespace
}  // namespace orvex::platform
